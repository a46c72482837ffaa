#pragma once
// CDialog_HaxvelEx and CDialog_KlozarEx: the windows of the voice chips, one
// view over the voice record and the session for both series (templates 220
// and 221). APROM and the board's SPI flash are region files, the CONFIG words
// go with "Config"; the session identifies the part, loads the image its part
// runs and programs each region through the one plan.
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "flows/families/voice_record.hpp"

namespace quillon::families {

inline constexpr UINT kHaxvelTemplate = 220;
inline constexpr UINT kKlozarTemplate = 221;

enum VoiceControl : int {
  IDC_VC_APROM_FILE = 1009,
  IDC_VC_APROM_PATH = 1048,
  IDC_VC_APROM_SIZE = 1026,
  IDC_VC_CHECK_APROM = 1013,
  IDC_VC_NAME_APROM = 1023,
  IDC_VC_SPI_FILE = 1119,
  IDC_VC_SPI_PATH = 1120,
  IDC_VC_SPI_SIZE = 1121,
  IDC_VC_CHECK_SPI = 1122,
  IDC_VC_NAME_SPI = 1024,
};

// The region files of the window, in the record's order.
enum VoiceFile : int { kVcFileAprom, kVcFileSpi };

class CDialogVoiceEx : public CFlowFamilyDialog {
 public:
  BOOL OnInitDialog() override;
  void OnAprom() { OnRegionFile(kVcFileAprom); }
  void OnSpi() { OnRegionFile(kVcFileSpi); }

  DECLARE_MESSAGE_MAP()

 protected:
  CDialogVoiceEx(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 UINT templateId, const char* dialogClass, CWnd* parent);
  void DoDataExchange(CDataExchange* dx) override;
  // The CONFIG words a Start writes: those the window shows, the chip's words
  // after them.
  std::vector<uint32_t> ConfigTailToProgram() const override;
  size_t ConfigWordsShown() const override { return 1; }
  bool OptionsWithoutAdapter() const override { return m_uChipSeries == flows::kSeriesHaxvel; }

  CHyperLink m_linkNames[2], m_linkOptions;
};

class CDialog_HaxvelEx : public CDialogVoiceEx {
 public:
  CDialog_HaxvelEx(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                   CWnd* parent = nullptr);
  ~CDialog_HaxvelEx() override;
};

class CDialog_KlozarEx : public CDialogVoiceEx {
 public:
  CDialog_KlozarEx(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                   CWnd* parent = nullptr);
  ~CDialog_KlozarEx() override;
};

}  // namespace quillon::families

using quillon::families::CDialog_HaxvelEx;
using quillon::families::CDialog_KlozarEx;
