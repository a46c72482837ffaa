#pragma once
// The host for tests and command-line tools: no screen. Message boxes, file
// dialogs and popup menus are answered from a script (or a default) and every
// one is recorded, so a test can drive a whole dialog and read what it showed.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/host.hpp"

namespace quillon::ui {

class HeadlessHost : public IUiHost {
 public:
  struct MessageBoxRecord {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT type = 0;
    int answer = 0;
  };
  // A window's own tip as shown (hidden: no longer on screen).
  struct TipRecord {
    HWND owner = nullptr;
    CPoint at;
    std::string text;
    bool hidden = false;
  };
  struct FileDialogRecord {
    FileDialogRequest request;
    bool accepted = false;
  };

  // Answers for the next message boxes, in order; when none is queued the
  // first button of the box (OK, Yes, Abort, Retry) is the answer.
  void AnswerMessageBox(int answer);
  void AnswerMessageBoxWith(std::function<int(const MessageBoxRecord&)> answer);
  // A standing answer, asked before the queue for every box from now on: the
  // boxes it answers (a value) take no queued answer (null: none).
  void AnswerBoxesAlways(std::function<std::optional<int>(const MessageBoxRecord&)> answer);
  // Next file dialog: a path to accept, or nullopt to cancel (default: cancel).
  void AnswerFileDialog(std::optional<std::string> path);
  // Runs inside the next modal loop (after OnInitDialog), once.
  void OnNextModal(std::function<void(CDialog&)> action);
  // Command chosen from the next popup menu (0: none).
  void ChoosePopupCommand(UINT id);
  void SetClipboard(std::optional<std::string> text);  // nullopt: holds no text
  void SetClipboardFails(bool fails);
  void SetOpenUrlResult(int result);
  void SetModalTimeout(int ms);
  void SetScreen(const CRect& screen, int panelHeight);
  void SetTextMetrics(int charWidth, int lineHeight);

  std::vector<MessageBoxRecord> MessageBoxes() const;
  std::vector<FileDialogRecord> FileDialogs() const;
  std::vector<std::string> OpenedUrls() const;
  std::vector<UINT> Beeps() const;
  // Every tip windows showed, in order, each marked when it was hidden.
  std::vector<TipRecord> Tips() const;
  std::vector<std::vector<std::string>> PopupMenus() const;  // item texts, "" for separators, "~" prefix when greyed
  std::optional<std::string> Clipboard() const;
  void ClearRecords();

  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
  bool FileDialog(FileDialogRequest& request) override;
  UINT TrackPopupMenu(const CMenu& menu, HWND owner, CPoint screenPoint) override;
  bool GetClipboardText(std::string& text, bool& hasText) override;
  bool SetClipboardText(const std::string& text) override;
  int OpenUrl(const std::string& url) override;
  void Beep(UINT type) override;
  void ShowTip(HWND owner, CPoint screenPoint, const std::string& text) override;
  void HideTip(HWND owner) override;
  CSize MeasureText(HWND hwnd, const std::string& text) override;
  CRect ScreenRect() override;
  int PanelHeight() override;
  void ModalStarted(CDialog& dialog) override;
  int ModalTimeoutMs() override;

 private:
  mutable std::mutex m_mutex;
  std::deque<std::function<int(const MessageBoxRecord&)>> m_boxAnswers;
  std::function<std::optional<int>(const MessageBoxRecord&)> m_standingAnswer;
  std::deque<std::optional<std::string>> m_fileAnswers;
  std::deque<std::function<void(CDialog&)>> m_modalActions;
  std::deque<UINT> m_popupAnswers;
  std::vector<MessageBoxRecord> m_boxes;
  std::vector<FileDialogRecord> m_files;
  std::vector<std::string> m_urls;
  std::vector<UINT> m_beeps;
  std::vector<TipRecord> m_tips;
  std::vector<std::vector<std::string>> m_popups;
  std::optional<std::string> m_clipboard;
  bool m_clipboardFails = false;
  int m_urlResult = 42;
  int m_modalTimeout = 30000;
  CRect m_screen{0, 0, 1920, 1080};
  int m_panel = 0;
  int m_charWidth = 6;
  int m_lineHeight = 13;
};

// The headless host behind Host() when no other host is installed.
HeadlessHost& DefaultHeadlessHost();

}  // namespace quillon::ui
