#pragma once
// CDialog_Xezvol: the window of the 8051 chips (8051 Uvendar, Nozvaril and
// Vaskorn series), a view over the family's record and the session: APROM at
// its offset, LDROM and SPROM whole, the CONFIG bytes CONFIG0 to CONFIG4 (kept
// as two words: CONFIG0-3, and CONFIG4 with the bytes after it erased), the
// 8051 configuration dialog and the tabbed options with the
// custom serial-number formula. The adapter's own commands do the work on the
// chip; the window only chooses what they write.
#include <array>
#include <cstdint>
#include <string>

#include "dialogs/families/common/dialog_8051.hpp"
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

class CDialog_Xezvol : public CDialog8051 {
 public:
  CDialog_Xezvol(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Xezvol() override;

  void OnAprom() { OnRegionFile(kXzFileAprom); }
  void OnLdrom() { OnRegionFile(kXzFileLdrom); }
  void OnSprom() { OnRegionFile(kXzFileSprom); }
  // The offset or read-length edit left: the offset whole pages inside the
  // part's APROM, kept in the settings; the read length inside the APROM from
  // the offset on (0: all of it).
  void OnApromOffsetDone();
  // The Config box clicked: the offset kept is checked against the APROM the
  // box now leaves (the edit shows the offset a Start takes, not the one kept).
  void OnConfigBox();
  // How much of the APROM, from the offset on, a connect that reads the chip reads.
  uint32_t ReadLength();
  // Ctrl+Alt+M (8051 Uvendar series): the options offer the margin-read page,
  // or no longer do and the chip is read normally again.
  LRESULT OnHotKey(WPARAM, LPARAM);
  bool MarginReadOffered() const { return m_marginOffered; }
  int MarginLevel() const { return m_marginLevel; }

  DECLARE_MESSAGE_MAP()

 protected:
  std::array<uint32_t, 4> ConfigToProgram() const override;
  // CONFIG0 to CONFIG4, a text each; the chip's three bytes after them are
  // written erased.
  size_t ConfigByteTexts() const override { return flows::kXezvolConfigTexts; }
  void ReadWindowValues() override;
  // The tabbed options: the program options, and the custom serial-number
  // formula on parts with a unique id.
  bool RunOptionDialog(::quillon::settings::ProgramOptions& options,
                       const ::quillon::settings::ProgramOptionContext& context) override;
  std::string StartConfigWarning(bool program) const override;
  // The adapter's CRC-8 check counts whole 256-byte units from where the
  // APROM image starts: an offset off them is refused before the run.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  // The margin level the options chose, for the connect's reads.
  uint32_t ConnectReadFunction(bool readBack) const override;
  void FillJob(flows::FamilyJob& job) const override;
  // The 8051 Uvendar series takes its period from "8051.ini".
  uint32_t PollPeriodMs() const override { return m_pollMs; }
  // The APROM file's text adds the CRC-8 the adapter's check computes over it.
  std::string FileSizeText(int kind, const CHexBinFile& image, uint32_t length) const override;
  // A new APROM file: the read length becomes its length.
  void RegionFileTaken(int file) override;
  // A connect that reads the chip reads the APROM from the offset over the
  // read length, both as the chip identified takes them.
  void ShapeConnect(flows::ConnectOptions& options) const override;
  void ChipConnected() override;

  uint32_t SoundOffset() const override;
  // The offset and the read length, as kept.
  void ShowOffset() override;
  // The read length made sound for the part with the offset (under the lock).
  void ClampOwnValues() override;
  // The configuration dialog for a part: CONFIG0-3 and CONFIG4.
  bool RunConfigDialog(const flows::ChipLayout& part) override;
  // The read length starts as the APROM file's length (0 without one).
  void InitOwnValues() override;
  // The margin-read shortcut on the 8051 Uvendar series.
  void InitOwnWindow() override;

 private:
  // The part the offset is kept inside: the shown one, or with Config chosen
  // the one the CONFIG bytes a Start writes lay out.
  flows::ChipLayout OffsetLayout() const;
  // A typed offset as whole pages inside that part's APROM (0 past it).
  uint32_t ClampedOffset(uint32_t typed) const;
  // The read length as that part takes it from the offset on (under the lock).
  uint32_t SoundReadLength() const;
  void TakeReadLength(const CString& typed);

  uint32_t m_pollMs = flows::kXezvolPollMs;
  // Window thread; the level is read by the worker under the lock.
  bool m_marginOffered = false;
  int m_marginLevel = 0;
  // As kept (0: the whole APROM from the offset): the APROM file's length
  // until the chip connects or the edit is left; read by the worker under the lock.
  uint32_t m_readLength = 0;
};

}  // namespace quillon::families

using quillon::families::CDialog_Xezvol;
