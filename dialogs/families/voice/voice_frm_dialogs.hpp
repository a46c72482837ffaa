#pragma once
// The order-form dialogs of the voice windows ("Export as form file (FRM)"):
// the user completes the form of the connected chip's form family - part,
// customer, P-Key, the security lock, the form file and, with the board's
// SPI flash, its mask-ROM part. One dialog over the three templates.
#include <cstdint>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "dialogs/base/dialog_resize.hpp"
#include "dialogs/families/voice/voice_frm_model.hpp"
#include "platform/ui/ui.hpp"

namespace quillon::families {

class CDialogExportFRM : public CDialogResize {
 public:
  // The controls of one template (0: the template has none).
  struct Ids {
    int part, customer, customerCode, pKey, config, checksum, map0, map2, lock, open, path, spiGroup, spiCombo, spiInfo,
        otpLabel, otpCombo, flashLabel, flashCombo;
  };
  struct Input {
    uint32_t imageChecksum = 0, config0 = 0xFFFFFFFFu, map0 = 0, map2 = 0;
    uint32_t spiLength = 0, spiSum = 0;
    bool withSpi = false;
    std::vector<uint8_t> image;  // the read-back APROM (the Mizrok form sums it)
  };

  // The part number and its flag as chosen (after IDOK).
  std::string GetPartNumber(bool* partFlag) const;
  uint32_t GetMap0Word() const { return m_map0; }
  uint32_t GetMap2Word() const { return m_map2; }
  uint32_t GetConfig0() const { return m_config0; }
  uint32_t GetImageChecksum() const { return m_checksum; }
  uint32_t GetImageLength() const { return m_imageLength; }
  const std::string& GetSpiPartName() const { return m_spiPart; }
  bool SpiChecksum() const { return m_spiChecksum; }
  // 0xFF bytes after the SPI image in the chosen part; none when no part holds it.
  std::optional<uint32_t> GetSpiPaddingCount() const;
  std::string m_customer, m_customerCode, m_pKey, m_formPath;

 protected:
  CDialogExportFRM(FrmFamily family, UINT templateId, const Ids& ids, CAppConfig_All* settings, Input input,
                   CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowValues();
  void OnSpiPart();
  void OnPart();
  void OnOpen();
  void OnPKeyChanged();
  FrmFamily m_family;
  Ids m_ids;
  CAppConfig_All* m_settings;
  Input m_in;
  int m_partIndex = 0;
  bool m_alternatives = false;
  uint32_t m_config0, m_map0, m_map2, m_checksum;
  uint32_t m_imageLength = 0x12000;
  std::string m_spiPart;
  bool m_spiChecksum = false;
  bool m_showing = false;  // the dialog sets its own texts: no change handlers meanwhile
  CComboBox m_partBox, m_spiBox, m_otpBox, m_flashBox;
};

class CDialogExportFRM_Jivrax : public CDialogExportFRM {
 public:
  static constexpr unsigned kTemplateId = 169;
  CDialogExportFRM_Jivrax(CAppConfig_All* settings, Input input, CWnd* parent = nullptr);
};
class CDialogExportFRM_Lexvorn : public CDialogExportFRM {
 public:
  static constexpr unsigned kTemplateId = 133;
  CDialogExportFRM_Lexvorn(CAppConfig_All* settings, Input input, CWnd* parent = nullptr);
};
class CDialogExportFRM_Mizrok : public CDialogExportFRM {
 public:
  static constexpr unsigned kTemplateId = 134;
  CDialogExportFRM_Mizrok(CAppConfig_All* settings, Input input, CWnd* parent = nullptr);
};

}  // namespace quillon::families
