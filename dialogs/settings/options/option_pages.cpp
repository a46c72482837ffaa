#include "dialogs/settings/options/option_pages.hpp"

#include <cstdio>

#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::settings {

namespace {
using Id = ProgramOptionModel;
constexpr int kRadios[] = {Id::kVoltage18, Id::kVoltage25, Id::kVoltage33, Id::kVoltage50};
constexpr int kCrc = OptionPageModel::kCrcVerify, kExport = OptionPageModel::kExportScrambling;

std::string Text(unsigned id, const char* fallback) { return LoadResString(id, fallback).str(); }

const OptionPageVariant kPages[] = {
    {OptionPageKind::Tavrel,
     298,
     {Id::kErase, Id::kEraseWholeChip, Id::kProgram, Id::kVerify, Id::kWriteSn, Id::kReset, Id::kOfflineMode,
      Id::kUsePassword, Id::kLimitCount, Id::kAutoProgramming, Id::kDirectMode, Id::kPowerOff},
     false,
     true,
     true,
     false,
     {Id::kEraseWholeChip, Id::kProgram, Id::kWriteSn, Id::kReset, Id::kOfflineMode},
     {Id::kWriteSn, Id::kOfflineMode, Id::kReset},
     {Id::kOfflineMode},
     {},
     {Id::kErase, Id::kEraseWholeChip, Id::kProgram, Id::kVerify},
     {},
     {Id::kEraseWholeChip},
     {Id::kWriteSn, Id::kReset},
     true,
     0x7FFFu},
    {OptionPageKind::Xezvol,
     173,
     {Id::kErase, Id::kEraseWholeChip, Id::kProgram, Id::kVerify, kCrc, Id::kWriteSn, Id::kOfflineMode,
      Id::kUsePassword, Id::kLimitCount, Id::kAutoProgramming, kExport},
     false,
     true,
     true,
     true,
     {Id::kEraseWholeChip, Id::kProgram, kCrc, Id::kOfflineMode, Id::kWriteSn},
     {kCrc, Id::kOfflineMode, Id::kWriteSn, kExport},
     {kCrc, Id::kOfflineMode},
     {kCrc},
     {Id::kErase, Id::kProgram, Id::kVerify, Id::kEraseWholeChip},
     {},
     {kCrc, Id::kEraseWholeChip},
     {Id::kWriteSn},
     true,
     0x7FFFu},
    {OptionPageKind::Klozar,
     165,
     {Id::kBlankCheck, Id::kErase, Id::kProgram, Id::kVerify, Id::kOfflineMode, Id::kUsePassword, Id::kWriteSn,
      Id::kLimitCount},
     true,
     false,
     false,
     false,
     {Id::kProgram, Id::kOfflineMode, Id::kWriteSn},
     {Id::kOfflineMode, Id::kWriteSn},
     {Id::kOfflineMode},
     {},
     {Id::kErase, Id::kProgram, Id::kVerify},
     {Id::kBlankCheck},
     {},
     {Id::kWriteSn},
     false,
     0xFFFFu},
};

bool Contains(const std::vector<int>& ids, int id) {
  for (int i : ids)
    if (i == id) return true;
  return false;
}
}  // namespace

const OptionPageVariant& OptionPageVariantOf(OptionPageKind kind) { return kPages[static_cast<int>(kind)]; }

void DisableAdapterVoltages(ControlStates& c, uint32_t adapterMask) {
  for (int i = 0; i < 4; ++i)
    if ((adapterMask & (1u << i)) == 0) c.Enable(kRadios[i], false);
}

void EnableSerialNumberGroup(ControlStates& c, bool on) {
  for (int id : {Id::kSnGroup, Id::kSnStart, Id::kSnAddress, Id::kSnStartLabel, Id::kSnAddressLabel, Id::kSnStartPrefix,
                 Id::kSnAddressPrefix})
    c.Enable(id, on);
}

void EnableOfflineGroup(ControlStates& c, bool offline, bool directModeAllowed) {
  for (int id : {Id::kOfflineGroup, Id::kLimitCount, Id::kUsePassword, Id::kAutoProgramming, Id::kAttentionLink})
    c.Enable(id, offline);
  c.Enable(Id::kDirectMode, offline && directModeAllowed);
  const bool password = offline && c.On(Id::kUsePassword);
  for (int id : {Id::kPassword, Id::kPasswordRepeat, Id::kPasswordLabel, Id::kRepeatLabel}) c.Enable(id, password);
  const bool limit = offline && c.On(Id::kLimitCount);
  for (int id : {Id::kMaxCount, Id::kMaxCountLabel}) c.Enable(id, limit);
}

OptionPageModel::OptionPageModel(OptionPageKind kind, const PageOptions& record, const OptionPageContext& context)
    : m_variant(&OptionPageVariantOf(kind)), m_record(record), m_context(context) {
  if (kind == OptionPageKind::Xezvol) m_controls.Show(kCrc, false);
  if (kind == OptionPageKind::Klozar) m_controls.Show(Id::kBlankCheck, false);
}

bool OptionPageModel::Has(int id) const { return Contains(m_variant->checks, id); }

bool* OptionPageModel::Field(int id) {
  auto& r = m_record;
  switch (id) {
    case Id::kErase:
      return &r.erase;
    case Id::kEraseWholeChip:
      return &r.eraseWholeChip;
    case Id::kProgram:
      return &r.program;
    case Id::kVerify:
      return &r.verify;
    case kCrc:
      return &r.crcVerify;
    case Id::kBlankCheck:
      return &r.blankCheck;
    case Id::kWriteSn:
      return &r.writeSerialNumber;
    case Id::kReset:
      return &r.resetAfterProgramming;
    case Id::kOfflineMode:
      return &r.offlineMode;
    case Id::kUsePassword:
      return &r.useOfflinePassword;
    case Id::kLimitCount:
      return &r.limitOfflineCount;
    case Id::kAutoProgramming:
      return &r.autoProgramming;
    case Id::kDirectMode:
      return &r.directProgrammingMode;
    case Id::kPowerOff:
      return &r.disablePowerAfterDisconnect;
    case kExport:
      return &r.exportDataScrambling;
    default:
      return nullptr;
  }
}

void OptionPageModel::SetAll(const std::vector<int>& ids, bool on) {
  for (int id : ids) m_controls.Set(id, on);
}

void OptionPageModel::OptionsToControls(bool withRepeat) {
  auto& c = m_controls;
  const auto& r = m_record;
  for (int id : m_variant->checks) c.Set(id, *Field(id));
  c.SetText(Id::kSnStart, FormatHex8(r.serialNumberStart));
  c.SetText(Id::kSnAddress, FormatHex8(r.serialNumberAddress));
  c.SetText(Id::kMaxCount, std::to_string(r.maxOfflineCount));
  c.SetText(Id::kPassword, r.offlinePassword);
  if (withRepeat || m_variant->repeatAtEveryRefresh) c.SetText(Id::kPasswordRepeat, r.offlinePassword);

  if (Has(Id::kEraseWholeChip)) c.Enable(Id::kEraseWholeChip, c.On(Id::kErase));
  if (Has(kCrc)) c.Enable(kCrc, c.On(Id::kEraseWholeChip) && c.On(Id::kProgram) && c.On(Id::kVerify));
  if (Has(kExport)) c.Enable(kExport, c.On(Id::kProgram));
  EnableSerialNumberGroup(c, c.On(Id::kWriteSn));
  EnableOfflineGroup(c, c.On(Id::kOfflineMode), m_context.chipType == 0x10a);

  const int index = VoltageToRadioIndex(r.targetVoltage);
  for (int i = 0; i < 4; ++i) c.Set(kRadios[i], i == index);
}

void OptionPageModel::ControlsToOptions() {
  const auto& c = m_controls;
  auto& r = m_record;
  for (int id : m_variant->checks) *Field(id) = c.On(id);
  r.serialNumberStart = ParseHexField(c.Text(Id::kSnStart));
  r.serialNumberAddress = ParseHexField(c.Text(Id::kSnAddress));
  r.maxOfflineCount = ParseDecimalField(c.Text(Id::kMaxCount));
  r.offlinePassword = c.Text(Id::kPassword);
  int index = -1;
  for (int i = 0; i < 4 && index < 0; ++i)
    if (c.On(kRadios[i])) index = i;
  r.targetVoltage = RadioIndexToVoltage(index);
}

void OptionPageModel::Start() {
  auto& c = m_controls;
  OptionsToControls(true);
  const uint32_t adapterMask = m_context.adapterVoltageMask;
  if (!m_variant->adapterLimitsNeedFirmware) {
    DisableAdapterVoltages(c, adapterMask);
  } else if (m_context.firmwareVersion != 0) {
    if (adapterMask == 0) {
      c.Enable(Id::kPowerNote, false);
      c.Enable(Id::kVoltageGroup, false);
    }
    DisableAdapterVoltages(c, adapterMask);
  }
  if (Has(Id::kPowerOff))
    c.Enable(Id::kPowerOff,
             m_context.firmwareVersion != 0 && adapterMask != 0 && (m_context.chipVoltageMask & 0x01000000) != 0);
  if (Has(kCrc)) c.Show(kCrc, (m_context.crcVerifyFlag & 1) != 0);
  if (m_variant->chipVoltageMask) {
    for (int i = 0; i < 4; ++i) {
      if (m_context.chipVoltageMask & (1u << i)) continue;
      c.Enable(kRadios[i], false);
      if (c.On(kRadios[i])) {
        c.Set(kRadios[i], false);
        c.Set(Id::kVoltage33, true);
      }
    }
  }
}

bool OptionPageModel::ApplyClickRule(int id) {
  auto& c = m_controls;
  const auto& v = *m_variant;
  const bool on = c.On(id);
  if (id == Id::kErase && !on) SetAll(v.eraseOffClears, false);
  if (id == Id::kProgram) {
    if (on)
      c.Set(Id::kErase, true);
    else
      SetAll(v.programOffClears, false);
  }
  if (id == Id::kVerify && !on) SetAll(v.verifyOffClears, false);
  if (id == Id::kEraseWholeChip && !on) SetAll(v.eraseWholeChipOffClears, false);
  if (Contains(v.needProgram, id) && on && !c.On(Id::kProgram)) SetAll({Id::kErase, Id::kProgram}, true);
  if (id == Id::kOfflineMode) {
    if (on) {
      SetAll(v.offlineOnSets, true);
      SetAll(v.offlineOnClears, false);
      if (Has(Id::kPowerOff) && c.On(Id::kAutoProgramming) && c.On(Id::kPowerOff)) c.Set(Id::kPowerOff, false);
    } else {
      SetAll(v.offlineOffClears, false);
    }
  }
  if (Has(id)) return true;
  // The radios are read at the next refresh; the voice-chip page has no handler for them.
  for (int radio : kRadios)
    if (id == radio) return v.kind != OptionPageKind::Klozar;
  return false;
}

void OptionPageModel::EditLeft(int id) {
  if (id == Id::kPassword || id == Id::kPasswordRepeat) {
    m_record.offlinePassword = m_controls.Text(Id::kPassword);
    return;
  }
  if (id == Id::kSnStart || id == Id::kSnAddress || id == Id::kMaxCount) Refresh();
}

void OptionPageModel::Default(const std::function<unsigned()>& random15) {
  auto& r = m_record;
  const std::pair<int, bool> checks[] = {
      {Id::kErase, true},
      {Id::kEraseWholeChip, false},
      {Id::kProgram, true},
      {Id::kVerify, m_variant->defaultVerify},
      {kCrc, false},
      {Id::kWriteSn, false},
      {Id::kReset, true},
      {Id::kOfflineMode, false},
      {Id::kUsePassword, false},
      {Id::kLimitCount, m_variant->defaultLimitCount},
      {Id::kAutoProgramming, false},
      {Id::kDirectMode, false},
      {Id::kPowerOff, false},
      {kExport, false},
  };
  for (const auto& [id, value] : checks)
    if (Has(id)) *Field(id) = value;
  r.serialNumberStart = (random15() & m_variant->serialRandomMask) << 16;
  r.serialNumberAddress = r.defaultSerialNumberAddress;
  r.offlinePassword.clear();
  r.maxOfflineCount = 100;
  r.targetVoltage = r.defaultTargetVoltage;
  OptionsToControls(true);
}

std::optional<OptionMessage> OptionPageModel::Check(uint32_t snAddressBound) {
  ControlsToOptions();
  const auto& c = m_controls;
  const auto& r = m_record;
  if (!r.erase && !r.program)
    return OptionMessage{IDS_PLS_SELECT_OPERATION2,
                         Text(IDS_PLS_SELECT_OPERATION2, "Please select at least one from \"Erase\" and \"Program\".")};
  if (snAddressBound != 0)
    if (auto refusal = CheckSerialNumberBound(r, snAddressBound)) return refusal;
  if (r.useOfflinePassword && c.Text(Id::kPassword).empty())
    return OptionMessage{IDS_INPUT_PASSWORD_FOR_OFFLINE_DATA,
                         Text(IDS_INPUT_PASSWORD_FOR_OFFLINE_DATA, "Please input password for\noffline flash data")};
  if (c.Text(Id::kPassword) != c.Text(Id::kPasswordRepeat))
    return OptionMessage{IDS_PASSWORD_NOT_SAME, Text(IDS_PASSWORD_NOT_SAME, "Please input the same password!")};
  // The password goes to the settings and to the adapter byte for byte; a
  // text that would not come back as typed is refused, never altered.
  if (!IsStorableText(c.Text(Id::kPassword)))
    return OptionMessage{ProgramOptionModel::kRefusedTextId, "The password contains characters that cannot be stored."};
  // Only a password that goes into images: with offline mode off its edits are
  // disabled, and a long one kept from a settings file is not the user's to fix.
  if (auto refusal = OfflinePasswordLengthRefusal(c.Text(Id::kPassword), r.offlineMode && r.useOfflinePassword))
    return refusal;
  if (r.limitOfflineCount && r.maxOfflineCount == 0)
    return OptionMessage{IDS_INPUT_MAX_NUMBER,
                         Text(IDS_INPUT_MAX_NUMBER, "Please input the maximum number of programming!")};
  return std::nullopt;
}

std::optional<OptionMessage> CheckSerialNumberBound(const PageOptions& r, uint32_t bound) {
  if (r.writeSerialNumber && r.serialNumberAddress >= bound)
    return OptionMessage{0, "The SN address exceeds Flash range!", false};
  return std::nullopt;
}

int MarginModeToRadio(int mode) { return mode == 9 ? 1 : mode == 10 ? 2 : 0; }
int RadioToMarginMode(int radio) { return radio == 1 ? 9 : radio == 2 ? 10 : 0; }

// ---- customised serial number ----

const char* const CustomFormulaModel::kOperatorTexts[5] = {"+", "-", "|", "&", "^"};

FormulaRecord::FormulaRecord() {
  uid.fill(0xFF);
  for (uint32_t n = 0; n < 12; ++n) addresses[n] = 0x1FF4 + n;
}

uint8_t FormulaPreview(uint8_t uid, const std::array<uint8_t, 3>& operators, const std::array<uint8_t, 3>& operands) {
  uint8_t v = uid;
  for (int k = 0; k < 3; ++k) {
    const uint8_t x = operands[k];
    switch (operators[k]) {
      case 0:
        v = static_cast<uint8_t>(v + x);
        break;
      case 1:
        v = static_cast<uint8_t>(v - x);
        break;
      case 2:
        v = static_cast<uint8_t>(v | x);
        break;
      case 3:
        v = static_cast<uint8_t>(v & x);
        break;
      default:
        v = static_cast<uint8_t>(v ^ x);
        break;
    }
  }
  return v;
}

CustomFormulaModel::CustomFormulaModel(const FormulaRecord& record, uint32_t addressBound)
    : m_record(record), m_bound(addressBound) {}

void CustomFormulaModel::OptionsToControls(bool) {
  auto& c = m_controls;
  const auto& r = m_record;
  char buf[16];
  for (int k = 0; k < 3; ++k) {
    std::snprintf(buf, sizeof buf, "%02X", r.operands[k]);
    c.SetText(kFirstOperand + k, buf);
    c[kFirstOperator + k].check = r.operators[k] < 5 ? r.operators[k] : 0;
  }
  for (int n = 0; n < 12; ++n) {
    std::snprintf(buf, sizeof buf, "%04X", r.addresses[n]);
    c.SetText(kFirstAddress + n, buf);
    c.Set(kFirstAddressCheck + n, (r.writeFlags >> n) & 1);
    std::snprintf(buf, sizeof buf, "%02X", FormulaPreview(r.uid[n], r.operators, r.operands));
    c.SetText(kFirstPreview + n, buf);
  }
}

void CustomFormulaModel::ControlsToOptions() {
  auto& c = m_controls;
  auto& r = m_record;
  r.writeFlags = 0;
  for (int k = 0; k < 3; ++k) {
    r.operands[k] = static_cast<uint8_t>(ParseHexField(c.Text(kFirstOperand + k)) & 0xFF);
    const int sel = c.Get(kFirstOperator + k).check;
    r.operators[k] = sel >= 0 && sel < 5 ? static_cast<uint8_t>(sel) : 0xFF;
  }
  for (int n = 0; n < 12; ++n) {
    r.addresses[n] = ParseHexField(c.Text(kFirstAddress + n));
    if (r.addresses[n] >= m_bound) c.Set(kFirstAddressCheck + n, false);
    if (c.On(kFirstAddressCheck + n)) r.writeFlags |= 1u << n;
  }
}

void CustomFormulaModel::Default() {
  auto& r = m_record;
  r.operators.fill(0);
  r.operands.fill(0);
  r.writeFlags = 0;
  for (uint32_t n = 0; n < 12; ++n) r.addresses[n] = 0x1FF4 + n;
  OptionsToControls();
}

bool CustomFormulaModel::ApplyClickRule(int id) {
  return (id >= kFirstAddressCheck && id < kFirstAddressCheck + 12) ||
         (id >= kFirstOperator && id < kFirstOperator + 3);
}

std::optional<OptionMessage> CustomFormulaModel::Check() const {
  const auto& r = m_record;
  for (int n = 0; n < 12; ++n) {
    if (!((r.writeFlags >> n) & 1)) continue;
    for (int m = 0; m < n; ++m)
      if (((r.writeFlags >> m) & 1) && r.addresses[m] == r.addresses[n])
        return OptionMessage{IDS_CUSTOM_SN_ADDR_OVERLAP,
                             text::FormatResString(IDS_CUSTOM_SN_ADDR_OVERLAP, "Address %X and Address %X overlap!",
                                                   {text::FormatArg::From(m), text::FormatArg::From(n)}),
                             false};
  }
  return std::nullopt;
}

// ---- SPIM device mode and on-the-fly cipher regions ----

int DeviceModeToRadio(uint32_t mode) { return static_cast<int>(mode / 2); }
uint32_t RadioToDeviceMode(int radio) { return radio == 1 ? 2 : 0; }

void NormaliseOtfcRange(uint32_t& start, uint32_t& size, const OtfcWindow& w) {
  const uint32_t mask = w.alignment ? ~(w.alignment - 1) : ~0u;
  start &= mask;
  size &= mask;
  const uint64_t end = uint64_t{w.base} + w.size;
  if (start < w.base || start >= end) start = w.base;
  if (uint64_t{start} + size > end) size = static_cast<uint32_t>(end - start);
}

std::optional<OptionMessage> CheckOtfcRegions(const std::array<int, 4>& enabled,
                                              const std::array<OtfcRegion, 4>& regions) {
  for (int i = 0; i < 4; ++i) {
    if (!enabled[i]) continue;
    const uint64_t si = regions[i].words[OtfcRegion::kStart], zi = regions[i].words[OtfcRegion::kSize];
    if (zi == 0)
      return OptionMessage{
          IDS_OTFC_PR_NO_SIZE,
          text::FormatResString(IDS_OTFC_PR_NO_SIZE, "The Size of Protection Region %d has not yet been specified!",
                                {text::FormatArg::From(i)}),
          false};
    for (int j = 0; j < i; ++j) {
      if (!enabled[j]) continue;
      const uint64_t sj = regions[j].words[OtfcRegion::kStart], zj = regions[j].words[OtfcRegion::kSize];
      if (si < sj + zj && sj < si + zi)
        return OptionMessage{
            IDS_OTFC_PR_OVERLAP,
            text::FormatResString(IDS_OTFC_PR_OVERLAP, "Protection Region %d overlaps Protection Region %d!",
                                  {text::FormatArg::From(i), text::FormatArg::From(j)}),
            false};
    }
  }
  return std::nullopt;
}

const std::vector<int>& OtfcPageModel::FollowersOfEnable() {
  static const std::vector<int> kIds = {1837, 1839, 1838, 1840, 1319, 1320, 1321, 1322, 1289, 1290, 1291,
                                        1292, 1836, 1318, 1288, 1841, 1842, 1843, 1844, 1845, 1846};
  return kIds;
}

OtfcPageModel::OtfcPageModel(int regionIndex, int enabled, const OtfcRegion& region, const OtfcWindow& window)
    : m_index(regionIndex), m_enabled(enabled), m_region(region), m_window(window) {}

std::string OtfcPageModel::GroupTitle() const {
  if (m_index < 0) return "Protection Region";
  return text::FormatResString(IDS_OTFC_PR, "Protection Region %d", {text::FormatArg::From(m_index)});
}

void OtfcPageModel::OptionsToControls(bool) {
  auto& c = m_controls;
  const auto& w = m_region.words;
  c.Set(kEnable, m_enabled != 0);
  c.Set(kKeySwap, w[OtfcRegion::kKeySwap] != 0);
  for (int id : FollowersOfEnable()) c.Enable(id, m_enabled != 0);
  c.SetText(kStart, FormatHex8(w[OtfcRegion::kStart]));
  c.SetText(kSize, FormatHex(w[OtfcRegion::kSize]));
  for (int k = 0; k < 4; ++k) c.SetText(kKey0 + k, FormatHex8(w[OtfcRegion::kKey0 + k]));
  c.SetText(kScramble, FormatHex8(w[OtfcRegion::kScramble]));
  for (int k = 0; k < 3; ++k) c.SetText(kNonce0 + k, FormatHex8(w[OtfcRegion::kNonce0 + k]));
}

void OtfcPageModel::ControlsToOptions() {
  const auto& c = m_controls;
  auto& w = m_region.words;
  m_enabled = c.On(kEnable) ? 1 : 0;
  w[OtfcRegion::kKeySwap] = c.On(kKeySwap) ? 1 : 0;
  uint32_t start = ParseHexField(c.Text(kStart)), size = ParseHexField(c.Text(kSize));
  NormaliseOtfcRange(start, size, m_window);
  w[OtfcRegion::kStart] = start;
  w[OtfcRegion::kSize] = size;
  for (int id :
       std::initializer_list<int>{kKey0, kKey0 + 1, kKey0 + 2, kKey0 + 3, kScramble, kNonce0, kNonce0 + 1, kNonce0 + 2})
    KeyEdited(id);
}

void OtfcPageModel::KeyEdited(int id) {
  auto& w = m_region.words;
  const uint32_t value = ParseHexField(m_controls.Text(id));
  if (id >= kKey0 && id < kKey0 + 4)
    w[OtfcRegion::kKey0 + (id - kKey0)] = value;
  else if (id == kScramble)
    w[OtfcRegion::kScramble] = value;
  else if (id >= kNonce0 && id < kNonce0 + 3)
    w[OtfcRegion::kNonce0 + (id - kNonce0)] = value;
}

bool OtfcPageModel::ApplyClickRule(int id) { return id == kEnable || id == kKeySwap; }

}  // namespace quillon::settings
