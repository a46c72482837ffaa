#pragma once
// Dialogs built from templates: modal (DoModal/EndDialog with a nested message
// loop) or child pages (Create), OnInitDialog/OnOK/OnCancel, and the data
// exchange between controls and members.
#include <string>

#include "platform/os/cstring.hpp"
#include "platform/ui/host.hpp"
#include "platform/ui/window.hpp"

class CDataExchange;

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
  ~CDialog() override;

  virtual INT_PTR DoModal();
  // Creates the dialog as a window without a modal loop (child pages).
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  void EndDialog(int result);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* dx);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  CWnd* GetDefaultParent() const { return m_pParentWnd; }
  UINT GetTemplateId() const { return m_nIDTemplate; }
  bool IsModalRunning() const { return m_bContinueModal; }
  int GetModalResult() const { return m_nModalResult; }

 protected:
  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;
  CMenu* m_pTemplateMenu = nullptr;

  DECLARE_MESSAGE_MAP()

 private:
  BOOL CreateFromTemplate(bool modal);
  LRESULT HandleInitDialog(WPARAM, LPARAM);
  bool m_bContinueModal = false;
  int m_nModalResult = -1;
};

class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  // Marks the exchange failed (after the user was told why).
  void Fail() { m_bFailed = true; }
  bool Failed() const { return m_bFailed; }
  HWND PrepareCtrl(int id);

  CDialog* m_pDlgWnd;
  BOOL m_bSaveAndValidate;

 private:
  bool m_bFailed = false;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, std::string& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, unsigned& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// Index of the checked radio button of the group that starts at id, in
// creation order, -1 when none is checked; hidden buttons take part.
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& value);
// Attaches a control object to the template's control (once).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// The open and save dialogs, answered by the host.
class CFileDialog {
 public:
  CFileDialog(BOOL open, const char* defaultExtension = nullptr, const char* fileName = nullptr, DWORD flags = 0,
              const char* filter = nullptr, CWnd* parent = nullptr);
  INT_PTR DoModal();
  CString GetPathName() const { return CString(m_request.path); }
  CString GetFileName() const;
  quillon::ui::FileDialogRequest& Request() { return m_request; }

 private:
  quillon::ui::FileDialogRequest m_request;
};

// The folder picker: an existing folder, chosen under the title.
class CFolderPickerDialog {
 public:
  explicit CFolderPickerDialog(const char* title = nullptr, const char* initialFolder = nullptr,
                               CWnd* parent = nullptr);
  INT_PTR DoModal();
  CString GetFolderPath() const { return CString(m_request.path); }
  quillon::ui::FileDialogRequest& Request() { return m_request; }

 private:
  quillon::ui::FileDialogRequest m_request;
};

constexpr DWORD OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_NOCHANGEDIR = 0x8,
                OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000, OFN_EXPLORER = 0x80000,
                OFN_ENABLESIZING = 0x800000;

namespace quillon::ui {
bool RunFileDialog(FileDialogRequest& request);
int RunMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);
}  // namespace quillon::ui
