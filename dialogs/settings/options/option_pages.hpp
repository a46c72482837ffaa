#pragma once
// Window-free models of the tabbed option dialogs: the program-option page the
// Tavrel, Xezvol and voice-chip dialogs share (one model, one table row per
// page), the margin-read page, the customised serial-number page, the SPIM
// device-mode and on-the-fly cipher pages, and the checks their containers
// run at OK.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/settings/options/option_fields.hpp"
#include "dialogs/settings/options/program_option_model.hpp"

namespace quillon::settings {

// The option values of a program-option page. A page uses the fields of its
// controls; the others pass through unchanged.
struct PageOptions {
  bool erase = true;
  bool eraseWholeChip = false;
  bool program = true;
  bool verify = true;
  bool crcVerify = false;
  bool blankCheck = false;
  bool writeSerialNumber = false;
  bool resetAfterProgramming = true;
  bool offlineMode = false;
  bool useOfflinePassword = false;
  bool limitOfflineCount = true;
  bool autoProgramming = false;
  bool directProgrammingMode = false;
  bool disablePowerAfterDisconnect = false;
  bool exportDataScrambling = false;
  bool supplyPower = true;  // no control: carried through
  uint32_t serialNumberStart = 0;
  uint32_t serialNumberAddress = 0x100010;
  uint32_t maxOfflineCount = 100;
  uint32_t targetVoltage = 3300;
  std::string offlinePassword;  // UTF-8, stored exactly as typed
  uint32_t defaultSerialNumberAddress = 0x100010;
  uint32_t defaultTargetVoltage = 3300;
};

enum class OptionPageKind { Tavrel, Xezvol, Klozar };

// What differs between the three program-option pages.
struct OptionPageVariant {
  OptionPageKind kind;
  unsigned templateId;
  std::vector<int> checks;         // check boxes of the page, exchanged with the record
  bool repeatAtEveryRefresh;       // both password fields rewritten at every refresh
  bool adapterLimitsNeedFirmware;  // adapter voltage limits only once an adapter is known
  bool chipVoltageMask;            // the family's mask restricts the radios
  bool defaultVerify;              // Default turns "Verify" on
  std::vector<int> eraseOffClears;
  std::vector<int> programOffClears;
  std::vector<int> verifyOffClears;
  std::vector<int> eraseWholeChipOffClears;
  std::vector<int> offlineOnSets;
  std::vector<int> offlineOnClears;
  std::vector<int> offlineOffClears;
  std::vector<int> needProgram;  // turned on while "Program" is off: "Erase" and "Program" on
  bool defaultLimitCount;        // Default turns "Limit" on
  unsigned serialRandomMask;     // the random part of Default's serial-number start
};
const OptionPageVariant& OptionPageVariantOf(OptionPageKind kind);

struct OptionPageContext {
  unsigned firmwareVersion = 0;     // 0: no adapter identified
  uint32_t adapterVoltageMask = 0;  // third word of the adapter description
  int chipType = 0;                 // 0x10a enables the direct programming mode
  uint32_t chipVoltageMask = 0;     // bits 0-3 allowed voltages, bit 24 the power-off option
  uint32_t crcVerifyFlag = 0;       // bit 0 shows "APROM CRC Verify"
};

class OptionPageModel : public OptionBinder {
 public:
  using Id = ProgramOptionModel;
  static constexpr int kCrcVerify = 1333, kExportScrambling = 1287;

  OptionPageModel(OptionPageKind kind, const PageOptions& record, const OptionPageContext& context);

  const OptionPageVariant& Variant() const { return *m_variant; }
  const OptionPageContext& Context() const { return m_context; }
  PageOptions& Record() { return m_record; }
  const PageOptions& Record() const { return m_record; }
  bool Has(int id) const;

  void Start();
  void OptionsToControls(bool withRepeat) override;
  void ControlsToOptions() override;
  // An edit left: serial-number and count edits refresh; the password edits
  // only take the typed password.
  void EditLeft(int id);
  // Default: the page's values reset; `random15` gives the random part of the
  // serial-number start (as many of its bits as the page's variant takes).
  void Default(const std::function<unsigned()>& random15);
  // The container's OK checks on this page. `snAddressBound` 0: no bound.
  std::optional<OptionMessage> Check(uint32_t snAddressBound = 0);

 protected:
  bool ApplyClickRule(int id) override;

 private:
  bool* Field(int id);
  void SetAll(const std::vector<int>& ids, bool on);

  const OptionPageVariant* m_variant;
  PageOptions m_record;
  OptionPageContext m_context;
};

// The adapter's and the family's voltage limits on the radio group (shared
// by the program option dialog and the pages).
void DisableAdapterVoltages(ControlStates& controls, uint32_t adapterMask);
// The software serial-number group and the offline group follow their boxes.
void EnableSerialNumberGroup(ControlStates& controls, bool on);
void EnableOfflineGroup(ControlStates& controls, bool offline, bool directModeAllowed);

// Margin-read page: 0 normal read, 9 program-verify margin, 10 erase-verify margin.
int MarginModeToRadio(int mode);
int RadioToMarginMode(int radio);

// Customised serial number: each byte from a unique-ID byte through three
// 8-bit steps, written at up to twelve addresses.
struct FormulaRecord {
  std::array<uint8_t, 12> uid{};
  std::array<uint8_t, 3> operators{};
  std::array<uint8_t, 3> operands{};
  uint32_t writeFlags = 0;
  std::array<uint32_t, 12> addresses{};
  FormulaRecord();
};
// Operators 0 "+", 1 "-", 2 "|", 3 "&", any other "^".
uint8_t FormulaPreview(uint8_t uid, const std::array<uint8_t, 3>& operators, const std::array<uint8_t, 3>& operands);

class CustomFormulaModel : public OptionBinder {
 public:
  static constexpr unsigned kTemplateId = 174;
  static constexpr int kFirstAddressCheck = 1525, kFirstAddress = 1544, kFirstDataLabel = 1556, kFirstPreview = 1568,
                       kFirstOperand = 1588, kFirstOperator = 1592, kAttention = 1586;
  static const char* const kOperatorTexts[5];

  CustomFormulaModel(const FormulaRecord& record, uint32_t addressBound);
  FormulaRecord& Record() { return m_record; }
  const FormulaRecord& Record() const { return m_record; }
  void OptionsToControls(bool withRepeat = false) override;
  void ControlsToOptions() override;
  void Default();
  // Two written bytes at one address refuse OK.
  std::optional<OptionMessage> Check() const;

 protected:
  bool ApplyClickRule(int id) override;

 private:
  FormulaRecord m_record;
  uint32_t m_bound;
};

// The container's OK checks: the page the record is read from comes first.
std::optional<OptionMessage> CheckSerialNumberBound(const PageOptions& options, uint32_t bound);

// SPIM device mode: 0 SPI flash, 2 HyperFlash.
int DeviceModeToRadio(uint32_t mode);
uint32_t RadioToDeviceMode(int radio);

// On-the-fly cipher protection region: start, size, keys 0-3, key swap,
// scramble key, nonces 0-2.
struct OtfcRegion {
  enum : int { kStart, kSize, kKey0, kKey1, kKey2, kKey3, kKeySwap, kScramble, kNonce0, kNonce1, kNonce2, kWords };
  std::array<uint32_t, kWords> words{};
};
struct OtfcWindow {
  uint32_t base = 0;
  uint32_t size = 0x2000000;
  uint32_t alignment = 16;
};
// Start and size aligned, the start moved into the window and the size cut at its end.
void NormaliseOtfcRange(uint32_t& start, uint32_t& size, const OtfcWindow& window);
// A used region without a size, or two used regions that overlap.
std::optional<OptionMessage> CheckOtfcRegions(const std::array<int, 4>& enabled,
                                              const std::array<OtfcRegion, 4>& regions);

class OtfcPageModel : public OptionBinder {
 public:
  static constexpr unsigned kTemplateId = 277;
  enum : int {
    kGroup = 1833,
    kKeyGroup = 1834,
    kEnable = 1835,
    kKeySwap = 1836,
    kStart = 1839,
    kSize = 1840,
    kScramble = 1288,
    kKey0 = 1289,
    kNonce0 = 1844,
  };
  static const std::vector<int>& FollowersOfEnable();  // every control enabled with "Enable"

  OtfcPageModel(int regionIndex, int enabled, const OtfcRegion& region, const OtfcWindow& window = {});
  int Enabled() const { return m_enabled; }
  const OtfcRegion& Region() const { return m_region; }
  std::string GroupTitle() const;
  void OptionsToControls(bool withRepeat = false) override;
  // Start and size taken, aligned and clamped (also takes "Enable" and "Key Swap").
  void ControlsToOptions() override;
  // A key, scramble-key or nonce edit changed: its value taken, the text left alone.
  void KeyEdited(int id);

 protected:
  bool ApplyClickRule(int id) override;

 private:
  int m_index;
  int m_enabled;
  OtfcRegion m_region;
  OtfcWindow m_window;
};

}  // namespace quillon::settings
