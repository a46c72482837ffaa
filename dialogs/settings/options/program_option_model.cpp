#include "dialogs/settings/options/program_option_model.hpp"

#include "dialogs/settings/options/option_pages.hpp"
#include "flows/offline_area.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::settings {

namespace {
constexpr int kRadios[] = {ProgramOptionModel::kVoltage18, ProgramOptionModel::kVoltage25,
                           ProgramOptionModel::kVoltage33, ProgramOptionModel::kVoltage50};

std::string Text(unsigned id, const char* fallback) { return LoadResString(id, fallback).str(); }
}  // namespace

std::string AttentionText() {
  return Text(IDS_OFFLINE_TEST,
              "When \"Auto-programming\" is used, \nVarrow will start to program immediately after it detects "
              "target chips plugged out and plugged in again.\n\nTarget chip may have an application that "
              "emulates the action of plug out/in, \nbut in fact, it is always connected on Varrow indeed.\nIn "
              "this case, Varrow will be misled to program the target chip ceaselessly.\n\nSo, if you tested and "
              "found the situration, \nplease uncheck the options of \"Auto-programming\" or \"Reset chip after "
              "programming\".");
}

std::optional<OptionMessage> OfflinePasswordLengthRefusal(const std::string& password, bool used) {
  // Refused, never cut: an image kept with a cut password would refuse the
  // whole one typed later, and each refusal counts toward the adapter's erase
  // of its offline data.
  if (!used || flows::OfflinePasswordFits(password)) return std::nullopt;
  return OptionMessage{
      IDS_OFFLINE_PASSWORD_TOO_LONG,
      Text(IDS_OFFLINE_PASSWORD_TOO_LONG, "The password for offline data can be at most 32 bytes long.")};
}

ProgramOptionModel::ProgramOptionModel(const ProgramOptions& record, const ProgramOptionContext& context)
    : m_record(record), m_context(context) {
  for (int id : {kBlankCheck, kDisableCipher, kCheckDpm, kChecksumVerify, kVerifySpi}) m_controls.Show(id, false);
  ShowKpromGroup(false);
}

void ProgramOptionModel::ShowKpromGroup(bool shown) {
  for (int id : {kKpromGroup, kKey0Label, kKey1Label, kKey2Label, kKey0, kKey1, kKey2}) m_controls.Show(id, shown);
}

void ProgramOptionModel::OptionsToControls(bool withRepeat) {
  auto& c = m_controls;
  const auto& r = m_record;
  c.Set(kBlankCheck, r.blankCheck);
  c.Set(kErase, r.erase);
  c.Set(kProgram, r.program);
  c.Set(kDisableCipher, r.disableCipher);
  c.Set(kCheckDpm, r.checkDpm);
  c.Set(kVerify, r.verify);
  c.Set(kVerifySpi, r.verifySpi);
  c.Set(kChecksumVerify, r.checksumVerify);
  c.Set(kWriteSn, r.writeSerialNumber);
  c.Set(kReset, r.resetAfterProgramming);
  c.Set(kOfflineMode, r.offlineMode);
  c.Set(kEraseWholeChip, !r.partialErase);
  c.Set(kUsePassword, r.useOfflinePassword);
  c.Set(kLimitCount, r.limitOfflineCount);
  c.Set(kAutoProgramming, r.autoProgramming);
  c.Set(kDirectMode, r.directProgrammingMode);
  c.Set(kPowerOff, m_context.voltageChoiceMask != 0 && !r.supplyPowerAfterDisconnect);
  c.SetText(kSnAddress, FormatHex8(r.serialNumberAddress));
  c.SetText(kSnStart, FormatHex8(r.serialNumberStart));
  c.SetText(kKey0, FormatHex8(r.kpromKeys[0]));
  c.SetText(kKey1, FormatHex8(r.kpromKeys[1]));
  c.SetText(kKey2, FormatHex8(r.kpromKeys[2]));
  c.SetText(kMaxCount, std::to_string(r.maxOfflineCount));
  c.SetText(kPassword, r.offlinePassword);
  if (withRepeat) c.SetText(kPasswordRepeat, r.offlinePassword);

  c.Enable(kEraseWholeChip, c.On(kErase));
  m_voltageIndex = VoltageToRadioIndex(r.targetVoltage);

  EnableSerialNumberGroup(c, c.On(kWriteSn));
  const bool offline = c.On(kOfflineMode);
  EnableOfflineGroup(c, offline, Is(0x10a));

  // Chip-type rules.
  if (Is(0x402)) c.Enable(kChecksumVerify, !offline);
  if (Is(0x500)) {
    c.Enable(kDisableCipher, !offline);
    c.Enable(kVerify, c.On(kDisableCipher) || (m_context.variant & 4) != 0 || offline);
  }
  if (Is(0x411)) {
    if (offline) {
      c.Enable(kDisableCipher, false);
      c.Enable(kVerifySpi, false);
    } else {
      c.Enable(kDisableCipher, true);
      c.Enable(kWriteSn, true);
      c.Enable(kVerifySpi, c.On(kDisableCipher) || m_context.variant != 1);
    }
  }
  if (Is(0x104) && m_context.variant == 1) {
    c.Enable(kEraseWholeChip, !offline);
    if (offline) c.Set(kEraseWholeChip, true);
  }
  if (Is(0x10c)) {
    c.Enable(kEraseWholeChip, false);
    // These chips take no serial number: the box is offered greyed and clear,
    // so no OK keeps one chosen.
    c.Enable(kWriteSn, false);
    c.Set(kWriteSn, false);
    EnableSerialNumberGroup(c, false);
    c.Set(kEraseWholeChip, false);
  }
  if ((Is(0x321) || Is(0x322) || Is(0x39a) || Is(0xaaa) || Is(0x603)) && Variant0()) c.Enable(kEraseWholeChip, false);

  if (m_context.voltageChoiceMask == 0) {
    if (Is(0x411) || Is(0x201)) {
      c.Set(kPowerOff, !r.supplyPowerAfterDisconnect);
      c.Enable(kPowerOff, true);
    } else {
      c.Set(kPowerOff, false);
      c.Enable(kPowerOff, false);
    }
  }
}

void ProgramOptionModel::ControlsToOptions() {
  const auto& c = m_controls;
  auto& r = m_record;
  r.blankCheck = c.On(kBlankCheck);
  r.erase = c.On(kErase);
  r.program = c.On(kProgram);
  r.disableCipher = c.On(kDisableCipher);
  r.checkDpm = c.On(kCheckDpm);
  r.verify = c.On(kVerify);
  r.verifySpi = c.On(kVerifySpi);
  r.checksumVerify = c.On(kChecksumVerify);
  r.writeSerialNumber = c.On(kWriteSn);
  r.resetAfterProgramming = c.On(kReset);
  r.offlineMode = c.On(kOfflineMode);
  r.partialErase = !c.On(kEraseWholeChip);
  r.useOfflinePassword = c.On(kUsePassword);
  r.limitOfflineCount = c.On(kLimitCount);
  r.autoProgramming = c.On(kAutoProgramming);
  r.directProgrammingMode = c.On(kDirectMode);
  r.supplyPowerAfterDisconnect = !c.On(kPowerOff);
  r.externalTrigger = false;
  r.serialNumberAddress = ParseHexField(c.Text(kSnAddress));
  r.serialNumberStart = ParseHexField(c.Text(kSnStart));
  r.kpromKeys = {ParseHexField(c.Text(kKey0)), ParseHexField(c.Text(kKey1)), ParseHexField(c.Text(kKey2))};
  r.maxOfflineCount = ParseDecimalField(c.Text(kMaxCount));
  r.offlinePassword = c.Text(kPassword);
  r.targetVoltage = RadioIndexToVoltage(m_voltageIndex);
}

void ProgramOptionModel::Start() {
  auto& c = m_controls;
  OptionsToControls(true);

  const uint32_t adapterMask = m_context.adapterVoltageMask;
  if (m_context.firmwareVersion != 0) {
    if (adapterMask == 0) {
      c.Enable(kPowerNote, false);
      c.Enable(kVoltageGroup, false);
      c.Enable(kPowerOff, false);
    }
    DisableAdapterVoltages(c, adapterMask);
  } else {
    c.Enable(kPowerOff, false);
  }

  const uint32_t mask = m_context.voltageChoiceMask;
  if (mask != 0) {
    if (mask < 0x10000000) {
      for (int i = 0; i < 4; ++i)
        if ((mask & (1u << i)) == 0) {
          c.Enable(kRadios[i], false);
          if (m_voltageIndex == i) m_voltageIndex = 2;
        }
    } else {
      for (int i = 0; i < 4; ++i) {
        if (mask & (1u << i))
          m_voltageIndex = i;
        else
          c.Enable(kRadios[i], false);
      }
    }
    if ((mask & 0x01000000) == 0) c.Enable(kPowerOff, false);
  }

  const int v = m_context.variant;
  if (Is(0x101)) {
    c.Enable(kVoltage25, false);
    c.Enable(kVoltage50, false);
    if (v == 1) ShowKpromGroup(true);
  }
  if (Is(0x411)) {
    if (v == 2) {
      c.Show(kVerifySpi, false);
      c.Show(kDisableCipher, false);
      m_record.verifySpi = m_record.disableCipher = false;
      c.Set(kVerifySpi, false);
      c.Set(kDisableCipher, false);
    } else {
      c.Show(kVerifySpi, true);
    }
    ShowKpromGroup(true);
    if (v == 1) {
      c.Show(kDisableCipher, true);
      c.Enable(kDisableCipher, true);
    }
  }
  if (Is(0x104) && v == 2) c.Enable(kVoltage50, false);
  if (Is(0x121)) c.Enable(kVoltage18, false);
  if (Is(0x402)) c.Show(kChecksumVerify, true);
  if (Is(0x500)) {
    c.Show(kDisableCipher, true);
    for (int id : {kReset, kVoltage18, kVoltage25, kVoltage50}) c.Enable(id, false);
    if ((v & 4) == 0) c.Enable(kVerify, m_record.disableCipher);
  }
  if (Is(0x321) && v == 0) c.Enable(kReset, false);
  if (Is(0x322) || Is(0xaaa)) {
    c.Show(kCheckDpm, true);
    c.Enable(kCheckDpm, true);
  }
  if (Is(0x600) || Is(0x601)) c.Show(kEraseWholeChip, false);
}

bool ProgramOptionModel::ApplyClickRule(int id) {
  auto& c = m_controls;
  const bool variant1 = m_context.variant == 1;
  switch (id) {
    case kErase:
      if (!c.On(kErase)) {
        for (int off : {kProgram, kOfflineMode, kWriteSn, kReset}) c.Set(off, false);
        if (Is(0x321) && Variant0()) c.Set(kReset, true);
      }
      return true;
    case kProgram:
      if (c.On(kProgram)) {
        c.Set(kErase, true);
      } else {
        for (int off : {kOfflineMode, kWriteSn, kReset}) c.Set(off, false);
        if (Is(0x321) && Variant0()) c.Set(kReset, true);
        if (Is(0x49a) && variant1 && c.On(kVerify)) c.Set(kEraseWholeChip, true);
      }
      return true;
    case kVerify:
      if (!c.On(kVerify))
        c.Set(kOfflineMode, false);
      else if (Is(0x49a) && variant1 && !c.On(kProgram))
        c.Set(kEraseWholeChip, true);
      return true;
    case kWriteSn:
    case kReset:
      if (c.On(id) && !c.On(kProgram)) {
        c.Set(kProgram, true);
        c.Set(kErase, true);
      }
      return true;
    case kEraseWholeChip:
      if (!c.On(kEraseWholeChip) && Is(0x49a) && variant1 && !c.On(kProgram) && c.On(kVerify))
        c.Set(kEraseWholeChip, true);
      return true;
    case kDisableCipher:
      if (c.On(kDisableCipher)) {
        if (c.On(kOfflineMode)) c.Set(kVerify, true);
      } else if (Is(0x411)) {
        c.Set(kVerifySpi, false);
        c.Set(kVerify, false);
      } else if (Is(0x500) && (m_context.variant & 4) == 0) {
        c.Set(kVerify, false);
      }
      return true;
    case kAutoProgramming:
      if (!c.On(kAutoProgramming) && c.On(kDirectMode)) c.Set(kDirectMode, false);
      if (c.On(kOfflineMode) && c.On(kAutoProgramming) && c.On(kPowerOff)) c.Set(kPowerOff, false);
      return true;
    case kDirectMode:
      if (c.On(kDirectMode) && !c.On(kAutoProgramming)) c.Set(kAutoProgramming, true);
      return true;
    case kPowerOff:
      if (c.On(kPowerOff) && c.On(kOfflineMode) && c.On(kAutoProgramming)) c.Set(kPowerOff, false);
      return true;
    case kOfflineMode:
      OfflineClicked();
      return true;
    case kVerifySpi:
    case kChecksumVerify:
    case kLimitCount:
    case kUsePassword:
      return true;
    default:
      return false;
  }
}

void ProgramOptionModel::OfflineClicked() {
  auto& c = m_controls;
  if (c.On(kOfflineMode)) {
    for (int on : {kErase, kProgram, kVerify, kEraseWholeChip}) c.Set(on, true);
    c.Set(kBlankCheck, false);
    if (c.On(kAutoProgramming) && c.On(kPowerOff)) c.Set(kPowerOff, false);
    if (Is(0x402)) c.Set(kChecksumVerify, false);
    if (Is(0x10c)) c.Set(kEraseWholeChip, false);
    if (Is(0x500)) c.Set(kDisableCipher, true);
    if (Is(0x321) && Variant0()) {
      c.Set(kReset, true);
      c.Set(kEraseWholeChip, false);
    }
    if ((Is(0x322) || Is(0xaaa)) && Variant0()) c.Set(kEraseWholeChip, false);
  } else {
    c.Set(kEraseWholeChip, false);
  }
  if (Is(0x411)) {
    c.Set(kDisableCipher, false);
    c.Set(kVerifySpi, false);
  }
}

void ProgramOptionModel::Default(const std::function<unsigned()>& random15) {
  auto& r = m_record;
  r.erase = true;
  r.blankCheck = r.disableCipher = r.checkDpm = r.verify = r.verifySpi = r.checksumVerify = false;
  r.program = true;
  r.writeSerialNumber = false;
  r.resetAfterProgramming = true;
  r.offlineMode = false;
  r.partialErase = true;
  r.externalTrigger = false;
  r.serialNumberAddress = r.defaultSerialNumberAddress;
  r.serialNumberStart = (random15() & 0x7FFFu) << 16;
  r.useOfflinePassword = false;
  r.offlinePassword.clear();
  r.limitOfflineCount = true;
  r.maxOfflineCount = 100;
  r.autoProgramming = false;
  r.directProgrammingMode = false;
  r.supplyPowerAfterDisconnect = true;
  r.targetVoltage = r.defaultTargetVoltage;
  r.kpromKeys = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  if (Is(0x500)) r.resetAfterProgramming = false;
  if (Is(0x321)) r.resetAfterProgramming = Variant0();
  OptionsToControls(true);
}

std::optional<OptionMessage> ProgramOptionModel::Ok() {
  ControlsToOptions();
  const auto& c = m_controls;
  if (c.Text(kPassword) != c.Text(kPasswordRepeat))
    return OptionMessage{IDS_PASSWORD_NOT_SAME, Text(IDS_PASSWORD_NOT_SAME, "Please input the same password!")};
  // The password goes to the settings and to the adapter byte for byte; a
  // text that would not come back as typed is refused, never altered.
  if (!IsStorableText(c.Text(kPassword)))
    return OptionMessage{kRefusedTextId, "The password contains characters that cannot be stored."};
  // Only a password that goes into images: with offline mode off its edits are
  // disabled, and a long one kept from a settings file is not the user's to fix.
  if (auto refusal = OfflinePasswordLengthRefusal(c.Text(kPassword), c.On(kOfflineMode) && c.On(kUsePassword)))
    return refusal;
  if (c.On(kUsePassword) && c.Text(kPassword).empty())
    return OptionMessage{IDS_INPUT_PASSWORD_FOR_OFFLINE_DATA,
                         Text(IDS_INPUT_PASSWORD_FOR_OFFLINE_DATA, "Please input password for\noffline flash data")};
  if (m_record.limitOfflineCount && m_record.maxOfflineCount == 0)
    return OptionMessage{IDS_INPUT_MAX_NUMBER,
                         Text(IDS_INPUT_MAX_NUMBER, "Please input the maximum number of programming!")};
  if (!c.On(kProgram) && !c.On(kErase))
    return OptionMessage{IDS_PLS_SELECT_OPERATION2,
                         Text(IDS_PLS_SELECT_OPERATION2, "Please select at least one from \"Erase\" and \"Program\".")};
  return std::nullopt;
}

}  // namespace quillon::settings
