#pragma once
// Window-free models of the small option dialogs: the SPIM pin selection and
// the SPI set, the information-block regions, the KAROM file choice and the
// offline password prompt's warning.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quillon::settings {

// SPIM multi-function pins: four 4-bit fields SS, CLK, MISO, MOSI.
struct SpimPinColumn {
  const char* label;
  int labelId;
  int firstRadioId;
  int radioCount;
  std::array<const char*, 7> pins;
};
const std::array<SpimPinColumn, 4>& SpimPinColumns();
// Radio row checked per column; a field value without a radio checks row 0.
std::array<int, 4> SpimPinsToRadios(uint32_t selection);
// Back from the checked rows (-1: none checked, taken as 0); bits 16-31 are 0.
uint32_t RadiosToSpimPins(const std::array<int, 4>& rows);
// Pin text of each field of a selection, as the radios show it.
std::array<std::string, 4> SpimPinNames(uint32_t selection);

// SPI set: 0, 1, 2 check their radio, anything else the last one.
int SpiSetToRadio(uint32_t value);
uint32_t RadioToSpiSet(int row);  // -1 (none checked) gives 0
const char* SpiSetText(int row);

// Information-block regions in two flash areas.
struct InfoRegion {
  int enabled = 0;
  uint32_t start = 0xFFFFFFFF;
  uint32_t size = 0;
};

class InfoBlockModel {
 public:
  static constexpr unsigned kTemplateId = 224;
  static constexpr int kRegions = 6;
  static constexpr uint32_t kSecondAreaStart = 0x00100000;
  static constexpr uint32_t kFirstAreaReserved = 144;  // the last bytes of the first area

  InfoBlockModel(uint32_t firstAreaSize, uint32_t secondAreaSize);
  // The caller's regions; the ones that cannot be placed start reset.
  void Start(const std::array<InfoRegion, kRegions>& regions);
  // The edits' texts (start "%08X", size "%05X") as shown.
  std::string StartText(int k) const;
  std::string SizeText(int k) const;
  // Region k's enable box clicked or one of its edits left, with the
  // controls' texts: the region is aligned, clipped and kept off the others.
  void Normalise(int k, const std::array<int, kRegions>& enabled, const std::array<std::string, kRegions>& starts,
                 const std::array<std::string, kRegions>& sizes);
  // Normalise with only region k's texts changed.
  void Edit(int k, int enabled, const std::string& start, const std::string& size);
  const std::array<InfoRegion, kRegions>& Regions() const { return m_regions; }

 private:
  uint32_t FirstEnd() const;
  std::array<InfoRegion, kRegions> m_regions{};
  uint32_t m_firstSize;
  uint32_t m_secondSize;
};

// KAROM option: OK refused while the box is checked without a path.
std::optional<std::string> CheckKaromOption(bool loadFile, const std::string& path);

// The offline password prompt's red warning; empty for a count of 0.
std::string PasswordAttemptWarning(uint32_t failedCount);

}  // namespace quillon::settings
