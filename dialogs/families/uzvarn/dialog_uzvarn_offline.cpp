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
  in.vexlin = VexlinKind();
  in.programConfig = m_programConfig;
  in.config = ConfigTextWords();
  const flows::ChipLayout layout = PartLayout();
  if (m_multiBinary) in.multiBinary = MultiBinaryEntries();
  const std::optional<flows::SpiFlashCommands> spiCommands = m_spiCommands;
  const uint32_t spiKey0 = m_spiKey0, spiKey1 = m_spiKey1;
  Unlock();
  in.programAprom = c.Wozrik_program_aprom;
  in.regions = flows::OfflineRegionsOf(b.request.images, layout);
  // The external flash goes into the image when the adapter can keep it: its
  // algorithm always, its data when selected.
  std::optional<CAxf_M0> spi;
  if (flows::OfflineSpiCapable(m_adapter) && !in.vexlin) {
    spi.emplace(m_ice.get());
    if (!spi->LoadFile(ProgramFile(c.Wozrik_algorithm_spi))) QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 1);
    in.spiAlgorithm = &*spi;
    if (c.Wozrik_program_spi) {
      CHexBinFile image(kUzvarnSpiImageCapacity);
      CString err;
      if (!image.Load(MFilePath(c.Wozrik_file_spi, c.Wozrik_name_spi), &err, 0xFF, 4) || image.m_length == 0)
        QFLOW_FAIL(IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING, 1);
      in.regions.push_back({flows::kRegionExternalFlash,
                            std::vector<uint8_t>(image.m_data.begin(), image.m_data.begin() + image.m_length)});
    }
  }
  in.spiKey0 = spiKey0;
  in.spiKey1 = spiKey1;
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
  if (c.Wozrik_program_securekey && !c.Wozrik_file_securekey.empty() && c.Wozrik_program_spi && !in.vexlin) {
    // The info block tells the chip the commands of the flash it boots from;
    // only a flash a run has found is known.
    if (!spiCommands) QFLOW_FAIL(IDS_NOT_SUPPORTED_SPIFLASH, 1);
    in.spiParameters = flows::UzvarnSpiInfoWords(&*spiCommands);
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
