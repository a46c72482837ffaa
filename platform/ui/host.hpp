#pragma once
// The one interface through which the window model reaches a real (or a
// scripted) user: message boxes, file dialogs, menus, the clipboard, opening
// links, and the notifications a backend needs to mirror the model.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/win_types.hpp"

class CDialog;
class CMenu;

namespace quillon::ui {

struct FileDialogRequest {
  bool open = true;              // false: save
  std::string defaultExtension;  // without the dot
  std::string fileName;          // initial name
  DWORD flags = 0;
  std::string filter;  // "Text (*.txt)|*.txt|All (*.*)|*.*||"
  std::string title;
  std::string initialFolder;
  bool pickFolder = false;  // an existing folder is chosen, not a file
  HWND owner = nullptr;
  std::string path;  // the answer
};

class IUiHost {
 public:
  virtual ~IUiHost() = default;
  virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) = 0;
  virtual bool FileDialog(FileDialogRequest& request) = 0;
  // The command chosen from a popup menu, 0 when none.
  virtual UINT TrackPopupMenu(const CMenu& menu, HWND owner, CPoint screenPoint) = 0;
  // Clipboard: false when it cannot be opened.
  virtual bool GetClipboardText(std::string& text, bool& hasText) = 0;
  virtual bool SetClipboardText(const std::string& text) = 0;
  // Opens an address with the desktop's handler; a result above 32 is success,
  // otherwise one of the classic shell error codes.
  virtual int OpenUrl(const std::string& url) = 0;
  virtual void Beep(UINT type) { (void)type; }
  // A tip a window shows by itself at a screen point (one per window: a new
  // one replaces it), and hides.
  virtual void ShowTip(HWND owner, CPoint screenPoint, const std::string& text) {
    (void)owner, (void)screenPoint, (void)text;
  }
  virtual void HideTip(HWND owner) { (void)owner; }
  // Pixel size of a text in a window's font.
  virtual CSize MeasureText(HWND hwnd, const std::string& text);
  // Where a tab control draws its item (client area of the control).
  virtual CRect TabItemRect(HWND tab, int index);
  virtual CRect ScreenRect() { return CRect(0, 0, 1920, 1080); }
  // Height of the desktop's panel that the work area excludes (0 when none).
  virtual int PanelHeight() { return 0; }

  // Model notifications (on the window's thread).
  virtual void WindowCreated(HWND hwnd) { (void)hwnd; }
  virtual void WindowDestroying(HWND hwnd) { (void)hwnd; }
  virtual void WindowChanged(HWND hwnd, unsigned changes) {
    (void)hwnd;
    (void)changes;
  }
  virtual void FocusChanged(HWND hwnd) { (void)hwnd; }
  virtual void ModalStarted(CDialog& dialog) { (void)dialog; }
  virtual void ModalEnded(CDialog& dialog) { (void)dialog; }
  // A modal loop that runs longer than this is ended with IDCANCEL (-1: never).
  virtual int ModalTimeoutMs() { return -1; }

  // Event integration: a backend with its own event loop processes it here,
  // waiting at most maxWaitMs; true when the queue must be polled meanwhile.
  virtual bool PollsEvents() { return false; }
  virtual void ProcessEvents(int maxWaitMs) { (void)maxWaitMs; }
  // Message boxes and file dialogs must run on this thread (default thread id: any).
  virtual std::thread::id InterfaceThread() { return {}; }
};

// The installed host; a headless one is created on first use when none was set.
IUiHost& Host();
// Installs a host (not owned; null restores the default headless host).
void SetHost(IUiHost* host);

}  // namespace quillon::ui
