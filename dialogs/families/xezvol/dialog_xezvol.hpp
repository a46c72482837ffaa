#pragma once
// CDialog_Xezvol: the window of the 8051 chips (8051 Uvendar, Nozvaril and
// Vaskorn series), a view over the family's record and the session: APROM at
// its offset, LDROM and SPROM whole, the CONFIG bytes as two words (CONFIG0-3,
// CONFIG4), the 8051 configuration dialog and the tabbed options with the
// custom serial-number formula. The adapter's own commands do the work on the
// chip; the window only chooses what they write.
#include <array>
#include <cstdint>
#include <string>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "flows/families/xezvol.hpp"

namespace quillon::families {

inline constexpr UINT kXezvolTemplate = 199;

enum XezvolControl : int {
  IDC_XZ_LDROM_FILE = 1008,
  IDC_XZ_APROM_FILE = 1009,
  IDC_XZ_CHECK_LDROM = 1012,
  IDC_XZ_CHECK_APROM = 1013,
  IDC_XZ_SPROM_FILE = 1018,
  IDC_XZ_NAME_APROM = 1022,
  IDC_XZ_NAME_LDROM = 1023,
  IDC_XZ_NAME_SPROM = 1024,
  IDC_XZ_LDROM_SIZE = 1025,
  IDC_XZ_APROM_SIZE = 1026,
  IDC_XZ_CHECK_SPROM = 1033,
  IDC_XZ_SPROM_SIZE = 1036,
  IDC_XZ_LDROM_PATH = 1046,
  IDC_XZ_APROM_PATH = 1048,
  IDC_XZ_SPROM_PATH = 1050,
  IDC_XZ_READ_LENGTH = 1149,
  IDC_XZ_APROM_OFFSET = 1295,
};

// The region files of the window, in the record's order.
enum XezvolFile : int { kXzFileAprom, kXzFileLdrom, kXzFileSprom };

class CDialog_Xezvol : public CFlowFamilyDialog {
 public:
  CDialog_Xezvol(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Xezvol() override;

  BOOL OnInitDialog() override;
  void OnAprom() { OnRegionFile(kXzFileAprom); }
  void OnLdrom() { OnRegionFile(kXzFileLdrom); }
  void OnSprom() { OnRegionFile(kXzFileSprom); }
  // The offset or read-length edit left: the offset whole pages inside the
  // part's APROM, kept in the settings; the read length inside the APROM from
  // the offset on (0: all of it).
  void OnApromOffsetDone();
  // How much of the APROM, from the offset on, a connect that reads the chip reads.
  uint32_t ReadLength();
  // Setting: the 8051 configuration dialog for the part (the chip's, else the
  // series' default part) edits the CONFIG bytes a Start writes.
  void OnSetting();
  // Ctrl+Alt+M (8051 Uvendar series): the options offer the margin-read page,
  // or no longer do and the chip is read normally again.
  LRESULT OnHotKey(WPARAM, LPARAM);
  bool MarginReadOffered() const { return m_marginOffered; }
  // The part the window works for: the chip's, else the one chosen (takes the lock).
  uint32_t ShownPartId();
  int MarginLevel() const { return m_marginLevel; }

  DECLARE_MESSAGE_MAP()

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  std::array<uint32_t, 4> ConfigToProgram() const override;
  void FillJob(flows::FamilyJob& job) const override;
  void ReadWindowValues() override;
  UiProfile UiForState(StateId state) override;
  // The tabbed options: the program options, and the custom serial-number
  // formula on parts with a unique id.
  bool RunOptionDialog(::quillon::settings::ProgramOptions& options,
                       const ::quillon::settings::ProgramOptionContext& context) override;
  std::string StartConfigWarning(bool program) const override;
  // A part of the popup: its configuration dialog; OK makes it the window's part.
  void OnPartGroup(UINT command, const PartGroup& group) override;
  // The margin level the options chose, for the connect's reads.
  uint32_t ConnectReadFunction(bool readBack) const override;
  // The 8051 Uvendar series takes its period from "8051.ini".
  uint32_t PollPeriodMs() const override { return m_pollMs; }
  // The offset as the part takes it, shown again (window thread).
  void OnRefreshConfig() override;
  // A new APROM file: the read length becomes its length.
  void RegionFileTaken(int file) override;
  // A connect that reads the chip reads the APROM from the offset over the read length.
  void ShapeConnect(flows::ConnectOptions& options) const override;

 private:
  // The part a Start plans on: the chip, else the series' default part (under the lock).
  flows::ChipLayout ShownLayout() const;
  // The settings' APROM offset made sound for the shown part (under the lock).
  uint32_t SoundOffset() const;
  void ShowOffset();
  // The read length as the shown part takes it from the offset on (under the lock).
  uint32_t SoundReadLength() const;
  void TakeReadLength(const CString& typed);
  // The configuration dialog for a part; true with the words taken on OK.
  bool RunConfigDialog(const flows::ChipLayout& part);

  CHyperLink m_linkNames[3], m_linkOptions;
  uint32_t m_pollMs = flows::kXezvolPollMs;
  // Window thread; the level is read by the worker under the lock.
  bool m_marginOffered = false;
  int m_marginLevel = 0;
  // As typed (0: the whole APROM from the offset); read by the worker under the lock.
  uint32_t m_readLength = 0;
};

}  // namespace quillon::families

using quillon::families::CDialog_Xezvol;
