#pragma once
// CDialogExportOption: asked before a project is exported. For the series that
// can lock a project it offers "Lock ICP file" and, with the lock, "Hide File
// Data"; for the others it only confirms the export.
#include <cstdint>

#include "dialogs/base/hyperlink.hpp"
#include "platform/ui/ui.hpp"

class CDialogExportOption : public CDialog {
 public:
  static constexpr UINT kTemplate = 130;
  enum Control : int { kLockProject = 1820, kHelp = 1821, kHideFileData = 1941 };

  explicit CDialogExportOption(uint32_t seriesId, CWnd* parent = nullptr);
  // offlineOptions: the exporting window's offline protections (bit 0 the
  // offline password, bit 1 the count limit, both only in offline mode).
  CDialogExportOption(uint32_t seriesId, int offlineOptions, CWnd* parent);
  int OfflineOptions() const { return m_nOfflineOptions; }
  ~CDialogExportOption() override = default;

  // Whether the series offers the lock options.
  static bool SeriesCanLock(uint32_t seriesId);

  // Results, read after IDOK; hide file data is only ever set with the lock.
  int m_bLockProject = 0;
  int m_bHideFileData = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnLock();
  void OnHideFileData();
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  uint32_t m_uSeriesId;
  int m_nOfflineOptions = 0;
  CHyperLink m_linkHelp;
};
