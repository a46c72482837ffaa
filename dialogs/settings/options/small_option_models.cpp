#include "dialogs/settings/options/small_option_models.hpp"

#include <cstdio>

#include "dialogs/settings/options/option_fields.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::settings {

namespace {
const std::array<SpimPinColumn, 4> kSpimColumns = {{
    {"SS", 1595, 1599, 6, {"PA.3", "PC.3", "PE.5", "PG.11", "PI.12", "PJ.8", nullptr}},
    {"CLK", 1596, 1605, 6, {"PA.2", "PC.2", "PE.4", "PG.12", "PJ.0", "PJ.12", nullptr}},
    {"MISO", 1597, 1611, 6, {"PA.1", "PC.1", "PE.3", "PG.13", "PI.13", "PJ.9", nullptr}},
    {"MOSI", 1598, 1617, 7, {"PA.0", "PC.0", "PE.2", "PG.14", "PJ.1", "PJ.13", "PA.15"}},
}};

const char* const kSpiSets[] = {"SPI0 (PA.3/PA.2/PA.1/PA.0)", "SPI1 (PC.0/PC.1/PC.7/PC.6)",
                                "SPI2 (PA.11/PA.10/PA.9/PA.8)", "SPI3 (PB.10/PB.11/PB.9/PB.8)"};
}  // namespace

const std::array<SpimPinColumn, 4>& SpimPinColumns() { return kSpimColumns; }

std::array<int, 4> SpimPinsToRadios(uint32_t selection) {
  std::array<int, 4> rows{};
  for (int f = 0; f < 4; ++f) {
    const int value = static_cast<int>((selection >> (4 * f)) & 0xF);
    rows[f] = value < kSpimColumns[f].radioCount ? value : 0;
  }
  return rows;
}

uint32_t RadiosToSpimPins(const std::array<int, 4>& rows) {
  uint32_t selection = 0;
  for (int f = 0; f < 4; ++f) {
    const int row = rows[f] >= 0 && rows[f] < kSpimColumns[f].radioCount ? rows[f] : 0;
    selection |= static_cast<uint32_t>(row) << (4 * f);
  }
  return selection;
}

std::array<std::string, 4> SpimPinNames(uint32_t selection) {
  const auto rows = SpimPinsToRadios(selection);
  std::array<std::string, 4> names;
  for (int f = 0; f < 4; ++f) names[f] = kSpimColumns[f].pins[rows[f]];
  return names;
}

int SpiSetToRadio(uint32_t value) { return value <= 2 ? static_cast<int>(value) : 3; }
uint32_t RadioToSpiSet(int row) { return row >= 0 && row <= 3 ? static_cast<uint32_t>(row) : 0; }
const char* SpiSetText(int row) { return row >= 0 && row <= 3 ? kSpiSets[row] : ""; }

InfoBlockModel::InfoBlockModel(uint32_t firstAreaSize, uint32_t secondAreaSize)
    : m_firstSize(firstAreaSize), m_secondSize(secondAreaSize) {}

uint32_t InfoBlockModel::FirstEnd() const {
  return m_firstSize > kFirstAreaReserved ? m_firstSize - kFirstAreaReserved : 0;
}

void InfoBlockModel::Start(const std::array<InfoRegion, kRegions>& regions) {
  m_regions = regions;
  for (auto& r : m_regions) {
    const bool inFirst = uint64_t{r.start} + r.size <= FirstEnd();
    const bool inSecond = r.start >= kSecondAreaStart && uint64_t{r.start} < uint64_t{kSecondAreaStart} + m_secondSize;
    if (r.size == 0 || !(inFirst || inSecond)) r = InfoRegion{};
  }
}

std::string InfoBlockModel::StartText(int k) const { return FormatHex8(m_regions.at(k).start); }

std::string InfoBlockModel::SizeText(int k) const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05X", m_regions.at(k).size);
  return buf;
}

void InfoBlockModel::Normalise(int k, const std::array<int, kRegions>& enabled,
                               const std::array<std::string, kRegions>& starts,
                               const std::array<std::string, kRegions>& sizes) {
  for (int j = 0; j < kRegions; ++j) {
    m_regions[j].enabled = enabled[j];
    m_regions[j].start = ParseHexField(starts[j]);
    m_regions[j].size = ParseHexField(sizes[j]);
  }
  InfoRegion& r = m_regions.at(k);
  const uint64_t secondEnd = uint64_t{kSecondAreaStart} + m_secondSize;
  if (!(r.start < m_firstSize || (r.start >= kSecondAreaStart && r.start < secondEnd))) {
    r.start = 0xFFFFFFFF;
    r.size = 0;
    return;
  }
  uint64_t s = r.start & ~0x7FFu;
  uint64_t z = r.size & ~3u;
  if (z == 0) z = 4;
  const uint64_t end = s < m_firstSize ? FirstEnd() : secondEnd;
  // A start in the reserved tail of the first area leaves no room at all.
  if (s >= end) {
    r.start = 0xFFFFFFFF;
    r.size = 0;
    return;
  }
  if (s + z > end) z = end - s;
  for (int j = 0; j < kRegions; ++j) {
    if (j == k) continue;
    const uint64_t sj = m_regions[j].start, zj = m_regions[j].size;
    // Computed without 32-bit wrap, so an empty or unset region never spans everything.
    if (zj != 0 && s >= sj && s <= sj + zj - 1) {
      r.start = 0xFFFFFFFF;
      r.size = 0;
      return;
    }
    if (s < sj && s + z > sj) z = sj - s;
  }
  r.start = static_cast<uint32_t>(s);
  r.size = static_cast<uint32_t>(z);
}

void InfoBlockModel::Edit(int k, int enabled, const std::string& start, const std::string& size) {
  std::array<int, kRegions> en;
  std::array<std::string, kRegions> starts, sizes;
  for (int j = 0; j < kRegions; ++j) {
    en[j] = m_regions[j].enabled;
    starts[j] = StartText(j);
    sizes[j] = SizeText(j);
  }
  en.at(k) = enabled;
  starts.at(k) = start;
  sizes.at(k) = size;
  Normalise(k, en, starts, sizes);
}

std::optional<std::string> CheckKaromOption(bool loadFile, const std::string& path) {
  if (loadFile && path.empty()) return std::string("Can not load KAROM file!");
  return std::nullopt;
}

std::string PasswordAttemptWarning(uint32_t failedCount) {
  if (failedCount == 0) return {};
  return text::FormatResString(IDS_WRONG_PASSWORD_ATTEMPT,
                               "Failed Password Count(s) = %d!\nThe offline data will be erased after %d failed "
                               "password attempts.",
                               {text::FormatArg::From(failedCount), text::FormatArg::From(5)});
}

}  // namespace quillon::settings
