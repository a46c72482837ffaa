#include "flows/operation_start.hpp"

#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {
constexpr unsigned kChipEraseRemark = 2138;
constexpr unsigned kNotSelectOperation = 2022, kSelectAtLeastOne = 2023, kEraseBeforeProgram = 2024, kNoVerify = 2026,
                   kOfflineWarning = 2027, kCheckConfig = 2028, kContinue = 2108;
}  // namespace

std::string StartRefusal(const StartSelection& s) {
  const bool imageFileRefuses = s.offlineToFile && s.imageFileRefusesSerialAndLimits;
  if (imageFileRefuses && s.serialNumber) return QFLOW_TEXT(IDS_ERROR_US_FILE_WRITE_SN);
  if (imageFileRefuses && s.offlinePasswordOrLimit) return QFLOW_TEXT(IDS_ERROR_US_FILE_OFFLINE_PASSWORD_LIMIT);
  if (s.offline && !s.offlineToFile && s.offlinePasswordTooLong) return QFLOW_TEXT(IDS_OFFLINE_PASSWORD_TOO_LONG);
  if (!s.anyRegion) return Text(kNotSelectOperation, "IDS_NOT_SELECT_OPERATION");
  if (!s.erase && !s.program && !(s.verifyAlone && s.verify))
    return s.programOptionsLink ? QFLOW_TEXT(IDS_PLS_SELECT_OPERATION1)
                                : Text(kSelectAtLeastOne, "IDS_PLS_SELECT_OPERATION");
  if (!s.program && s.otpSelected) return QFLOW_TEXT(IDS_CAN_NOT_ERASE_OTP);
  return {};
}

std::vector<std::string> ConfirmationItems(const StartSelection& s) {
  std::vector<std::string> items;
  if (s.chipEraseRemark) items.push_back(Text(kChipEraseRemark, "IDS_WARNING_CHIP_ERASE"));
  if (!s.leadWarning.empty()) items.push_back(s.leadWarning);
  if (s.program && !s.erase) items.push_back(Text(kEraseBeforeProgram, "IDS_NOT_SELECT_OPEATION_CONTINUE"));
  if (!s.verify && s.confirmNoVerify) items.push_back(Text(kNoVerify, "IDS_NO_VERIFY_NO_READ_BACK"));
  if (s.offline && !s.offlineToFile)
    items.push_back(s.offlineWarning.empty() ? Text(kOfflineWarning, "IDS_OFFLINEMODE_WARNING") : s.offlineWarning);
  if (!s.keyNote.empty()) items.push_back(s.keyNote);
  items.insert(items.end(), s.familyWarnings.begin(), s.familyWarnings.end());
  if (!s.configWarning.empty()) items.push_back(TextWithText(kCheckConfig, "IDS_CHECK_CONFIG", s.configWarning));
  if (!s.lockNote.empty()) items.push_back(s.lockNote);
  if (s.configEraseNote) items.push_back(QFLOW_TEXT(IDS_KEEP_IO_INITIAL_STATE));
  items.insert(items.end(), s.lastWarnings.begin(), s.lastWarnings.end());
  return items;
}

std::string ChipEraseNotice(const StartSelection& s) {
  if (!s.chipEraseRemark) return {};
  return ConfirmationItems(s).size() == 1 ? Text(kChipEraseRemark, "IDS_WARNING_CHIP_ERASE") : std::string();
}

std::string XomStartRefusal(const std::vector<XomSpan>& spans, std::optional<uint32_t> serialAddress,
                            std::optional<std::pair<uint32_t, uint32_t>> dataFlash) {
  if (serialAddress && FindXomOverlap(spans, *serialAddress, 4)) return QFLOW_TEXT(IDS_SN_OVERLAP_XOM);
  if (dataFlash && dataFlash->second && FindXomOverlap(spans, dataFlash->first, dataFlash->second))
    return QFLOW_TEXT(IDS_XOM_OVERLAP_DATA_FLASH);
  return {};
}

std::string KeyStoreLockRefusal(uint32_t config2, uint32_t keyBits) {
  if ((config2 & 0x5A00u) == 0x5A00u || (keyBits & 3u) == 3u) return {};
  return QFLOW_TEXT(IDS_ERROR_CAN_NOT_KSPLOCK_WITHOUT_ROTPK);
}

std::string ConfirmationText(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  std::string text;
  char letter = 'a';
  for (const std::string& item : items) {
    text += letter++;
    text += ") " + item + "\n\n";
  }
  return text + Text(kContinue, "IDS_CONTINUE");
}

}  // namespace quillon::flows
