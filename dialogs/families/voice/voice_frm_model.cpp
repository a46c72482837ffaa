#include "dialogs/families/voice/voice_frm_model.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>

namespace quillon::families {
namespace {

constexpr SpiMaskRomPart kSpiParts[] = {
    {"Skorvel", 0x200000, false},    {"Skarmin", 0x400000, true},   {"Skelvant", 0x800000, false},
    {"Skovrilan", 0x1000000, false}, {"Skirnadel", 0x400000, true},
};
constexpr FrmPartRow kJivraxRows[] = {{"Jivrax", true, 0x0B320000u}};
constexpr FrmPartRow kLexvornRows[] = {{"Worvazil(USB)", true, 0x0B650000u}};
constexpr FrmPartRow kMizrokRows[] = {
    {"Mizrok", true, 0x0B720000u}, {"Xivrozal", false, 0x0B720000u}, {"Velmorin", false, 0x0B720000u}};
constexpr uint32_t kMizrokFullLength = 0x12000;

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

std::span<const SpiMaskRomPart> SpiMaskRomParts() { return kSpiParts; }

const SpiMaskRomPart* FindSpiMaskRomPart(const std::string& name) {
  for (const SpiMaskRomPart& p : kSpiParts)
    if (name == p.name) return &p;
  return nullptr;
}

std::vector<SpiMaskRomPart> SpiPartsFor(uint32_t spiLength) {
  std::vector<SpiMaskRomPart> parts;
  for (const SpiMaskRomPart& p : kSpiParts)
    if (p.capacity >= spiLength) parts.push_back(p);
  return parts;
}

std::optional<uint32_t> SpiPaddingCount(const SpiMaskRomPart& part, uint32_t spiLength) {
  const uint32_t room = part.capacity - (part.checksum ? 2u : 0u);
  if (spiLength > room) return std::nullopt;
  return room - spiLength;
}

uint16_t SpiFormChecksum(const SpiMaskRomPart& part, uint32_t spiLength, uint32_t spiSum) {
  if (!part.checksum) return static_cast<uint16_t>(spiSum);
  return static_cast<uint16_t>(spiSum + 255u * (part.capacity - spiLength) - 510u);
}

std::string SpiInfoText(const SpiMaskRomPart* part, uint32_t spiLength, uint32_t spiSum) {
  if (spiLength == 0) return "none";
  char text[80];
  const unsigned sum = part ? SpiFormChecksum(*part, spiLength, spiSum) : (spiSum & 0xFFFFu);
  std::snprintf(text, sizeof text, "Length: 0x%x Bytes\tCheckSum: 0x%04X", spiLength, sum);
  return text;
}

std::span<const FrmPartRow> FrmPartRows(FrmFamily family) {
  switch (family) {
    case FrmFamily::Jivrax:
      return kJivraxRows;
    case FrmFamily::Lexvorn:
      return kLexvornRows;
    case FrmFamily::Mizrok:
      break;
  }
  return kMizrokRows;
}

std::vector<std::string> FrmAlternativeNames(FrmFamily family) {
  if (family == FrmFamily::Jivrax) return {"Drovask-Tal"};
  if (family == FrmFamily::Mizrok) return {"Drovask-Mer", "Drovask-Pim"};
  return {};
}

std::string FrmPartNumber(FrmFamily family, int index, bool alternatives, bool* partFlag) {
  *partFlag = false;
  const auto rows = FrmPartRows(family);
  if (index >= 0 && static_cast<size_t>(index) < rows.size()) {
    *partFlag = rows[static_cast<size_t>(index)].partFlag;
    return rows[static_cast<size_t>(index)].partNumber;
  }
  const std::vector<std::string> more = FrmAlternativeNames(family);
  const size_t at = static_cast<size_t>(index) - rows.size();
  // The alternative parts carry no flag of their own: they are mask parts.
  if (alternatives && index >= 0 && at < more.size()) return more[at];
  return {};
}

uint32_t PKeyValue(const std::string& text) {
  std::string digits = text;
  if (digits.rfind("0x", 0) == 0) digits = digits.substr(2);
  unsigned value = 0;
  if (std::sscanf(digits.c_str(), "%x", &value) != 1) return 0;
  return value & 0xFFFFu;
}

uint32_t Map2WithPKey(uint32_t map2, const std::string& pKeyText) {
  if (pKeyText.empty()) return map2;
  return (map2 & 0xFFFF0000u) | PKeyValue(pKeyText);
}

uint32_t Config0WithLock(uint32_t config0, bool locked) { return locked ? config0 & ~2u : config0 | 2u; }

uint32_t LexvornMap0(bool partFlag) { return partFlag ? 0xFFFFFFFFu : 0xFFFFFFDFu; }

MizrokChoice MizrokPartChoice(int index, uint32_t map0) {
  map0 &= ~0xFu;
  switch (index) {
    case 0:
      return {map0 | 0x3Fu, kMizrokFullLength};
    case 1:
    case 3:
      return {(map0 & ~0x20u) | 0x1Fu, kMizrokFullLength};
    case 2:
    case 4:
      return {(map0 & ~0x30u) | 0x0Du, 0xC000u};
    default:
      return {map0, kMizrokFullLength};
  }
}

uint32_t ImageSum(std::span<const uint8_t> image, uint32_t length) {
  const size_t have = std::min<size_t>(image.size(), length);
  const uint32_t sum = std::accumulate(image.begin(), image.begin() + static_cast<long>(have), 0u);
  return sum + 0xFFu * static_cast<uint32_t>(length - have);
}

uint32_t JivraxImageSum(std::span<const uint8_t> image) {
  if (image.size() < 16) return ImageSum(image, static_cast<uint32_t>(image.size()));
  const uint32_t body = static_cast<uint32_t>(image.size() - 16);
  return ImageSum(image, body) + 16u * 0xFFu;
}

bool MizrokImageBeyond(std::span<const uint8_t> image, uint32_t from) {
  for (size_t i = from; i < kMizrokFullLength && i < image.size(); ++i)
    if (image[i] != 0xFF) return true;
  return false;
}

std::string FrmSizeText(uint32_t length) {
  if (length >= 0xA00000u) return std::to_string(length / 1048576u) + "M";
  if (length >= 0x2800u) return std::to_string(length / 1024u) + "K";
  return std::to_string(length);
}

std::vector<std::string> ReadSupportedSeries(const std::filesystem::path& iniFile) {
  std::ifstream in(iniFile);
  std::vector<std::string> series;
  if (!in) return series;
  std::string line, section;
  std::vector<std::pair<std::string, std::string>> keys;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string bare = Trim(line);
    if (bare.empty() || bare[0] == ';') continue;
    if (bare.front() == '[' && bare.back() == ']') {
      section = Trim(bare.substr(1, bare.size() - 2));
      continue;
    }
    // A value is taken as written after the '=': a trailing blank is part of it.
    const size_t eq = line.find('=');
    if (section == "SUPPORT_CHIPSERIES" && eq != std::string::npos) {
      std::string value = line.substr(eq + 1);
      value.erase(0,
                  value.find_first_not_of(" \t") == std::string::npos ? value.size() : value.find_first_not_of(" \t"));
      keys.emplace_back(Trim(line.substr(0, eq)), value);
    }
  }
  for (int n = 1;; ++n) {
    const std::string key = "CHIPSERIES" + std::to_string(n);
    const auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == key; });
    if (it == keys.end() || it->second.empty()) break;
    series.push_back(it->second.substr(0, 255));
  }
  return series;
}

}  // namespace quillon::families
