#pragma once
// CDialog_Quavex: the window of the Quavex 8051 chips (the Harvozil/Quavex/
// Izvalorn series), a view over the family's record and the session: APROM at
// its offset, the data flash and the LDROM whole, the four CONFIG bytes CONFIG0
// to CONFIG3 (a text each, kept as one word with CONFIG0 in its low byte), the
// Quavex configuration dialog and the program options. The adapter's own
// commands do the work on the chip; the window only chooses what they write.
#include <array>
#include <cstdint>
#include <string>

#include "dialogs/families/common/dialog_8051.hpp"
#include "flows/families/quavex.hpp"

namespace quillon::families {

inline constexpr UINT kQuavexTemplate = 278;

enum QuavexControl : int {
  IDC_QV_LDROM_FILE = 1008,
  IDC_QV_APROM_FILE = 1009,
  IDC_QV_DATA_FILE = 1010,
  IDC_QV_CHECK_LDROM = 1012,
  IDC_QV_CHECK_APROM = 1013,
  IDC_QV_CHECK_DATA = 1014,
  IDC_QV_NAME_APROM = 1022,
  IDC_QV_NAME_DATA = 1023,
  IDC_QV_NAME_LDROM = 1024,
  IDC_QV_LDROM_SIZE = 1025,
  IDC_QV_APROM_SIZE = 1026,
  IDC_QV_DATA_SIZE = 1027,
  IDC_QV_LDROM_PATH = 1046,
  IDC_QV_APROM_PATH = 1048,
  IDC_QV_DATA_PATH = 1049,
  IDC_QV_APROM_OFFSET = 1295,
};

// The region files of the window, in the record's order.
enum QuavexFile : int { kQvFileAprom, kQvFileData, kQvFileLdrom };

class CDialog_Quavex : public CDialog8051 {
 public:
  CDialog_Quavex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Quavex() override;

  void OnAprom() { OnRegionFile(kQvFileAprom); }
  void OnData() { OnRegionFile(kQvFileData); }
  void OnLdrom() { OnRegionFile(kQvFileLdrom); }
  // The offset edit left: whole pages inside the part's APROM, kept in the settings.
  void OnApromOffsetDone();
  // The chip is kept in programming mode while it is connected: a window that
  // closes lets it run first, as its disconnect does.
  void CloseAdapter() override;
  // The window has no SPROM: the shared SPROM choice of the 8051 settings is
  // left unticked, so the Xezvol window never finds it chosen from here.
  void StoreSettings() override;

  DECLARE_MESSAGE_MAP()

 protected:
  size_t ConfigWordsShown() const override { return 1; }
  // CONFIG0 to CONFIG3, a text each: the chip's whole CONFIG.
  size_t ConfigByteTexts() const override { return flows::kQuavexConfigSize; }
  std::array<uint32_t, 4> ConfigToProgram() const override;
  void ReadWindowValues() override;
  bool RunOptionDialog(::quillon::settings::ProgramOptions& options,
                       const ::quillon::settings::ProgramOptionContext& context) override;
  // The part's memories by its record; these parts have no unique ids.
  std::string ChipInfoText(bool withIds) const override;
  uint32_t SoundOffset() const override;
  // The APROM size the CONFIG bytes to be written give the shown part.
  uint32_t CarvedApromSize() const;
  void ShowOffset() override;
  bool RunConfigDialog(const flows::ChipLayout& part) override;
};

}  // namespace quillon::families

using quillon::families::CDialog_Quavex;
