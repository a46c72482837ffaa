#include "dialogs/families/common/bank_offsets.hpp"

#include <cstdio>

#include "common/hex_text.hpp"

namespace quillon::families {

std::array<std::string, 2> AlignBankOffsetTexts(const std::array<std::string, 2>& typed,
                                                const std::array<uint32_t, 2>& bankSizes, uint32_t pageSize) {
  std::array<std::string, 2> out;
  const uint64_t page = pageSize ? pageSize : 512;
  for (size_t b = 0; b < 2; ++b) {
    uint64_t offset = HexPrefixValue(typed[b]);
    offset = offset < bankSizes[b] ? offset / page * page : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(offset));
    out[b] = text;
  }
  return out;
}

void BankOffsets::Align(const std::array<uint32_t, 2>& bankSizes, uint32_t pageSize) {
  const auto texts = AlignBankOffsetTexts({text[0].str(), text[1].str()}, bankSizes, pageSize);
  for (size_t b = 0; b < 2; ++b) {
    text[b] = texts[b].c_str();
    value[b] = static_cast<uint32_t>(HexPrefixValue(texts[b]));
  }
}

}  // namespace quillon::families
