#include "flows/families/eleven_config.hpp"

namespace quillon::flows {

ConfigWords11 ElevenConfigToWrite(const ElevenConfigFacts& f, const ConfigWords11& typed, bool program) {
  ConfigWords11 words = f.erased;
  if (!program) return words;
  for (size_t i = 0; i < words.size(); ++i)
    if (f.editedMask & (1u << i)) words[i] = typed[i];
  return words;
}

void PutElevenConfig(ProgramOptions& o, const ConfigWords11& words) {
  o.config = std::array<uint32_t, 4>{words[0], words[1], words[2], words[3]};
  o.configTail.assign(words.begin() + 4, words.end());
}

namespace {

constexpr uint32_t kFirstOfflineWord = 102;

}  // namespace

void PutElevenOfflineConfig(uint8_t* info, const ConfigWords11& words) {
  for (size_t i = 0; i < words.size(); ++i)
    for (size_t b = 0; b < 4; ++b) info[4 * (kFirstOfflineWord + i) + b] = static_cast<uint8_t>(words[i] >> (8 * b));
}

std::vector<uint32_t> ElevenOfflineConfigOffsets() {
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < kElevenConfigWords; ++i) offsets.push_back(4 * (kFirstOfflineWord + i));
  return offsets;
}

}  // namespace quillon::flows
