#include "common/hex_bin_file.hpp"
#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"
#include "dialogs/settings/keys/key_file.hpp"
#include "flows/families/uzvarn_offline.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::families {

flows::OfflinePlan CDialog_Uzvarn::PlanOffline(OfflineBuild& b) {
  const CAppConfig_All& c = *m_pConfig;
  flows::UzvarnOfflineInput in;
  in.seriesId = m_uChipSeries;
  in.generation = b.generation;
  in.imageFile = b.imageFile;
  Lock();
  in.productId = m_layout.productId;
  in.deviceId = m_layout.partCode;
  in.partName = in.productId != 0 ? PartNumberText().str() : std::string();
  in.vexlin = flows::IsVexlinKind(m_layout);
  in.programConfig = m_programConfig;
  in.config = ConfigTextWords();
  const flows::ChipLayout layout = PartLayout();
  Unlock();
  in.regions = flows::OfflineRegionsOf(b.request.images, layout);
  if (const flows::RegionLayout* sprom = layout.Find(flows::kRegionSprom)) in.spromSize = sprom->size;
  if (c.Wozrik_program_kprom)
    in.kprom = std::array<uint32_t, 6>{c.Uzvarn_kprom_key0,
                                       c.Uzvarn_kprom_key1,
                                       c.Uzvarn_kprom_key2,
                                       static_cast<uint32_t>(c.Uzvarn_kprom_kemax),
                                       static_cast<uint32_t>(c.Uzvarn_kprom_kpmax),
                                       static_cast<uint32_t>(c.Uzvarn_kprom_keyen)};
  if (c.Wozrik_program_otp && !c.Wozrik_file_otp.empty()) {
    CHexBinFile otp(flows::kUzvarnOtpSize);
    CString err;
    if (!otp.Load(MFilePath(c.Wozrik_file_otp, c.Wozrik_name_otp), &err, 0xFF, 4) ||
        otp.m_length > flows::kUzvarnOtpSize)
      QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
    in.otp = std::vector<uint8_t>(otp.m_data.begin(), otp.m_data.begin() + otp.m_length);
  }
  if (c.Wozrik_program_securekey && !c.Wozrik_file_securekey.empty()) {
    std::vector<uint8_t> key(in.vexlin ? 64 : 32, 0xFF);
    CString err;
    if (!KeyFileIO::LoadKeyFile(MFilePath(c.Wozrik_file_securekey, c.Wozrik_name_securekey), key.data(), &err,
                                static_cast<unsigned>(key.size())))
      throw CICEException(err.str(), 1);
    in.secureKey = std::move(key);
  }
  in.xom = in.vexlin;
  in.xomWriteFlag = c.Wozrik_xom_write_flag;
  in.xomSettings = {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2, c.Wozrik_xom_setting3};
  const flows::ProgramOptions& o = b.request.options;
  in.resetAfter = o.resetAfter;
  in.serialNumber = o.serialNumber;
  in.specificProgram = o.partialErase;
  in.snStart = o.serialValue;
  in.snAddress = o.serialAddress;
  in.offlineAuto = c.*m_keys.offlineAuto;
  in.supplyPower = c.*m_keys.supplyPower;
  in.common = b.common;
  return flows::PlanUzvarnOffline(in);
}

}  // namespace quillon::families
