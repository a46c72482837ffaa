#pragma once
// Window-free model of the "Program Option" dialog (template 105): the option
// record, the control states with their enabling rules, the chip-type rules,
// the click rules, Default and the checks of OK. The dialog exchanges the
// control states with its controls and calls the model; Enter and the OK
// button both go through Ok().
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dialogs/settings/options/option_fields.hpp"

namespace quillon::settings {

// The information the "(Attention!)" link of the option dialogs shows.
std::string AttentionText();

// The option record a family dialog fills before the dialog and reads after IDOK.
struct ProgramOptions {
  bool erase = false;
  bool blankCheck = false;
  bool program = false;
  bool disableCipher = false;
  bool checkDpm = false;
  bool verify = false;
  bool verifySpi = false;
  bool checksumVerify = false;
  bool writeSerialNumber = false;
  bool resetAfterProgramming = false;
  bool offlineMode = false;
  bool partialErase = false;
  uint32_t serialNumberAddress = 0;
  uint32_t serialNumberStart = 0;
  bool useOfflinePassword = false;
  std::string offlinePassword;  // UTF-8, stored exactly as typed
  bool limitOfflineCount = false;
  uint32_t maxOfflineCount = 0;
  bool autoProgramming = false;
  bool directProgrammingMode = false;
  bool externalTrigger = false;
  bool supplyPowerAfterDisconnect = false;
  uint32_t targetVoltage = 0;
  uint32_t defaultTargetVoltage = 0;
  uint32_t defaultSerialNumberAddress = 0;
  std::array<uint32_t, 3> kpromKeys{};
};

// What the dialog is built for.
struct ProgramOptionContext {
  unsigned firmwareVersion = 0;     // 0: no adapter identified
  uint32_t adapterVoltageMask = 0;  // third word of the adapter description
  int chipType = 0;
  int variant = 0;
  uint32_t voltageChoiceMask = 0;
};

// A refusal of OK: the string id and its text.
struct OptionMessage {
  unsigned id;
  std::string text;
  bool errorIcon = true;  // false: a plain message box
};

// OK's refusal of a used offline password longer than the 32 bytes an image
// keeps of it (counted in its stored UTF-8 form); none when it fits or is not
// used (used: offline mode on and the password ticked).
std::optional<OptionMessage> OfflinePasswordLengthRefusal(const std::string& password, bool used);

class ProgramOptionModel : public OptionBinder {
 public:
  static constexpr unsigned kTemplateId = 105;
  // Control ids of template 105.
  enum : int {
    kBlankCheck = 1070,
    kErase = 1068,
    kProgram = 1072,
    kDisableCipher = 1074,
    kCheckDpm = 1081,
    kVerify = 1075,
    kVerifySpi = 1076,
    kChecksumVerify = 1333,
    kOfflineMode = 1077,
    kUsePassword = 1078,
    kLimitCount = 1161,
    kWriteSn = 1159,
    kAutoProgramming = 1179,
    kDirectMode = 1768,
    kReset = 1178,
    kEraseWholeChip = 1224,
    kPowerOff = 1810,
    kVoltage18 = 1142,
    kVoltage25 = 1143,
    kVoltage33 = 1144,
    kVoltage50 = 1145,
    kPowerNote = 1146,
    kVoltageGroup = 1147,
    kPassword = 1114,
    kPasswordRepeat = 1115,
    kKey0 = 1300,
    kKey1 = 1301,
    kKey2 = 1302,
    kMaxCount = 1163,
    kSnAddress = 1157,
    kSnStart = 1155,
    kSnGroup = 1165,
    kSnStartLabel = 1167,
    kSnAddressLabel = 1169,
    kSnStartPrefix = 1171,
    kSnAddressPrefix = 1173,
    kOfflineGroup = 1174,
    kPasswordLabel = 1175,
    kRepeatLabel = 1176,
    kMaxCountLabel = 1177,
    kAttentionLink = 1180,
    kKpromGroup = 1331,
    kKey0Label = 1319,
    kKey1Label = 1320,
    kKey2Label = 1321,
    kDefault = 1060,
  };
  static constexpr unsigned kRefusedTextId = 0;  // the unstorable-password refusal has no string id

  ProgramOptionModel(const ProgramOptions& record, const ProgramOptionContext& context);
  // Whether the dialog offers the power-off choice (otherwise it is greyed and
  // clear, and the record says the supply stays on).
  static bool OffersPowerOff(const ProgramOptionContext& context) {
    return context.voltageChoiceMask != 0 || context.chipType == 0x411 || context.chipType == 0x201;
  }

  ProgramOptions& Record() { return m_record; }
  const ProgramOptions& Record() const { return m_record; }
  const ProgramOptionContext& Context() const { return m_context; }
  // Voltage radio index (-1: none chosen).
  int VoltageIndex() const { return m_voltageIndex; }
  void SetVoltageIndex(int index) { m_voltageIndex = index; }

  // The dialog's start: the record shown, adapter and family voltage limits,
  // the chip-type rules at start.
  void Start();
  void OptionsToControls(bool withRepeat) override;
  void ControlsToOptions() override;
  // Default button; `random15` gives the serial-number start's random part (0-32767).
  void Default(const std::function<unsigned()>& random15);
  // OK (button or Enter): nothing when the dialog may end with IDOK.
  std::optional<OptionMessage> Ok();

 protected:
  bool ApplyClickRule(int id) override;

 private:
  bool Is(int code) const { return m_context.chipType == code; }
  bool Variant0() const { return m_context.variant == 0; }
  void OfflineClicked();
  void ShowKpromGroup(bool shown);

  ProgramOptions m_record;
  ProgramOptionContext m_context;
  int m_voltageIndex = -1;
};

}  // namespace quillon::settings
