#pragma once
// "Load Multiple Binary File" (template 184): CDialogMultiFile2,
// CDialogMultiFile1 and CDialog_IAP over one file-list frame. The caller sets
// the rows, runs DoModal and reads Results() (with the loaded bytes),
// FirstFileSum() and LowestOffset() after IDOK. Enter runs the OK button's
// checks: the dialog never ends with IDOK without them.
#include <vector>

#include "dialogs/base/num_edit.hpp"
#include "dialogs/settings/options/file_list_model.hpp"
#include "platform/ui/ui.hpp"

class CFileListDialog : public CDialog {
 public:
  enum : int {
    kOk = 1466,
    kAddFile = 1467,
    kRemoveFile = 1468,
    kCancel = 1469,
    kList = 1470,
    kModify = 1471,
    kOffset = 1472
  };

  CFileListDialog(quillon::settings::FileListKind kind, uint32_t capacity, uint32_t alignment, CWnd* parent,
                  quillon::settings::FileLoader loader = quillon::settings::LoadBinaryImage);

  void SetRows(const std::vector<quillon::settings::FileListRow>& rows) { m_model.SetRows(rows); }
  const std::vector<quillon::settings::FileListRow>& Results() const { return m_model.Results(); }
  uint32_t FirstFileSum() const { return m_model.FirstFileSum(); }
  uint32_t LowestOffset() const { return m_model.LowestOffset(); }
  const quillon::settings::FileListModel& Model() const { return m_model; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;  // Enter: the OK button's checks
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  CListCtrl& List() { return *static_cast<CListCtrl*>(GetDlgItem(kList)); }
  void TakeChecks();
  void ShowRows();
  void ShowOffset();
  void TakeOffset();
  void Tell(const quillon::settings::FileListMessage& message);
  void OnAddFile();
  void OnModify();
  void OnRemoveFile();
  void OnOkButton();

  quillon::settings::FileListModel m_model;
  CNumEdit m_offset{16, 8};
  bool m_updating = false;
};

class CDialogMultiFile2 : public CFileListDialog {
 public:
  CDialogMultiFile2(uint32_t capacity, uint32_t alignment, CWnd* parent = nullptr)
      : CFileListDialog(quillon::settings::FileListKind::MultiFile2, capacity, alignment, parent) {}
};

class CDialogMultiFile1 : public CFileListDialog {
 public:
  explicit CDialogMultiFile1(uint32_t capacity, CWnd* parent = nullptr)
      : CFileListDialog(quillon::settings::FileListKind::MultiFile1, capacity, 4, parent) {}
};

class CDialog_IAP : public CFileListDialog {
 public:
  explicit CDialog_IAP(uint32_t alignment, CWnd* parent = nullptr)
      : CFileListDialog(quillon::settings::FileListKind::Iap, 0, alignment, parent) {}
};
