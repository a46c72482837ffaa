/*
 * Stands in for a user and a screen: scripted answers wait in queues, the call that needs one
 * takes it from the front, and what was shown is stored for later reading. One mutex guards the
 * scripts, records and settings, and getters return copies. Caller-supplied functions run outside
 * the lock, since they may call the host again and the mutex is not recursive. Answers have to be
 * queued before the box, dialog or menu appears, or the default is used.
 */
#include "platform/ui/headless_host.hpp"

#include <algorithm>

#include "platform/ui/dialog.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/window.hpp"

namespace quillon::ui {

namespace {
int FirstButton(UINT type) {
  // The mask drops icon and default-button flags, so MB_YESNO with MB_DEFBUTTON2 still gives
  // IDYES. OK and OK/Cancel boxes take the default branch.
  switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return IDYES;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    case MB_RETRYCANCEL:
      return IDRETRY;
    default:
      return IDOK;
  }
}

// Lists one level only, without entering submenus. Separators keep their place in the list, so an
// index matches the menu position.
void Describe(const CMenu& menu, std::vector<std::string>& out) {
  for (const auto& item : menu.Items()) {
    if (item.flags & MF_SEPARATOR)
      out.emplace_back();
    else
      out.push_back(((item.flags & (MF_GRAYED | MF_DISABLED)) ? "~" : "") + item.text);
  }
}
}  // namespace

void HeadlessHost::AnswerMessageBox(int answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A fixed answer is wrapped as a function so that it shares one queue, and so one order, with
  // the computed answers.
  m_boxAnswers.push_back([answer](const MessageBoxRecord&) { return answer; });
}
void HeadlessHost::AnswerMessageBoxWith(std::function<int(const MessageBoxRecord&)> answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_boxAnswers.push_back(std::move(answer));
}
void HeadlessHost::AnswerBoxesAlways(std::function<std::optional<int>(const MessageBoxRecord&)> answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_standingAnswer = std::move(answer);
}
void HeadlessHost::AnswerFileDialog(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A queued nullopt cancels just as an empty queue does, but it uses up a turn: nullopt followed
  // by a path cancels the first dialog and accepts the second.
  m_fileAnswers.push_back(std::move(path));
}
void HeadlessHost::OnNextModal(std::function<void(CDialog&)> action) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_modalActions.push_back(std::move(action));
}
void HeadlessHost::ChoosePopupCommand(UINT id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_popupAnswers.push_back(id);
}
void HeadlessHost::SetClipboard(std::optional<std::string> text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_clipboard = std::move(text);
}
void HeadlessHost::SetClipboardFails(bool fails) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // While set, reading and writing both fail and the stored text is left as it is.
  m_clipboardFails = fails;
}
void HeadlessHost::SetOpenUrlResult(int result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_urlResult = result;
}
void HeadlessHost::SetModalTimeout(int ms) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_modalTimeout = ms;
}
void HeadlessHost::SetScreen(const CRect& screen, int panelHeight) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_screen = screen;
  m_panel = panelHeight;
}
void HeadlessHost::SetTextMetrics(int charWidth, int lineHeight) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_charWidth = charWidth;
  m_lineHeight = lineHeight;
}

std::vector<HeadlessHost::MessageBoxRecord> HeadlessHost::MessageBoxes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_boxes;
}
std::vector<HeadlessHost::FileDialogRecord> HeadlessHost::FileDialogs() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_files;
}
std::vector<std::string> HeadlessHost::OpenedUrls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_urls;
}
std::vector<UINT> HeadlessHost::Beeps() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_beeps;
}
std::vector<std::vector<std::string>> HeadlessHost::PopupMenus() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_popups;
}
std::optional<std::string> HeadlessHost::Clipboard() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_clipboard;
}
// Drops unused answers along with the records. The standing box answer, modal timeout, screen and
// text metrics stay as they were set.
void HeadlessHost::ClearRecords() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_boxAnswers.clear();
  m_fileAnswers.clear();
  m_modalActions.clear();
  m_popupAnswers.clear();
  m_boxes.clear();
  m_files.clear();
  m_urls.clear();
  m_beeps.clear();
  m_tips.clear();
  m_popups.clear();
  m_clipboard.reset();
  m_clipboardFails = false;
  m_urlResult = 42;
}

int HeadlessHost::MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  std::function<int(const MessageBoxRecord&)> answer;
  // The answer field is still 0 when the answering functions see this record.
  MessageBoxRecord record{owner, text, caption, type, 0};
  std::function<std::optional<int>(const MessageBoxRecord&)> standing;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copied, not moved, because the standing answer also serves later boxes.
    standing = m_standingAnswer;
  }
  const std::optional<int> own = standing ? standing(record) : std::nullopt;
  // The queue is touched only if the standing answer declines, so a box it handles leaves the
  // queued answers for others.
  if (!own) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_boxAnswers.empty()) {
      answer = std::move(m_boxAnswers.front());
      m_boxAnswers.pop_front();
    }
  }
  // The standing answer goes first, then the queued one, then the first button. If the standing
  // function returns nullopt and IDNO is queued, the result is IDNO.
  record.answer = own ? *own : answer ? answer(record) : FirstButton(type);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Stored after the answer is known, so a box raised by an answering function is listed before
  // the one it answers.
  m_boxes.push_back(record);
  return record.answer;
}

bool HeadlessHost::FileDialog(FileDialogRequest& request) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::optional<std::string> answer;
  if (!m_fileAnswers.empty()) {
    answer = std::move(m_fileAnswers.front());
    m_fileAnswers.pop_front();
  }
  // Set before the record is made, so the record shows the accepted path. On cancel the caller's
  // path is unchanged.
  if (answer) request.path = *answer;
  m_files.push_back(FileDialogRecord{request, answer.has_value()});
  return answer.has_value();
}

UINT HeadlessHost::TrackPopupMenu(const CMenu& menu, HWND, CPoint) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> texts;
  Describe(menu, texts);
  // The menu is recorded even when no choice is queued. A queued id is returned without checking
  // that the menu contains it.
  m_popups.push_back(std::move(texts));
  if (m_popupAnswers.empty()) return 0;
  const UINT id = m_popupAnswers.front();
  m_popupAnswers.pop_front();
  return id;
}

bool HeadlessHost::GetClipboardText(std::string& text, bool& hasText) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // hasText is set even when the read fails; text is then left untouched. An empty clipboard is a
  // successful read with hasText false and text "".
  hasText = m_clipboard.has_value();
  if (m_clipboardFails) return false;
  text = m_clipboard.value_or("");
  return true;
}

bool HeadlessHost::SetClipboardText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_clipboardFails) return false;
  m_clipboard = text;
  return true;
}

int HeadlessHost::OpenUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_urls.push_back(url);
  return m_urlResult;
}

void HeadlessHost::Beep(UINT type) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_beeps.push_back(type);
}

void HeadlessHost::ShowTip(HWND owner, CPoint screenPoint, const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A window has one such tip: a new one takes the shown one's place.
  for (TipRecord& t : m_tips)
    if (t.owner == owner) t.hidden = true;
  // Earlier tips are marked, not erased, so the list keeps the whole sequence.
  m_tips.push_back({owner, screenPoint, text, false});
}

void HeadlessHost::HideTip(HWND owner) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (TipRecord& t : m_tips)
    if (t.owner == owner) t.hidden = true;
}

std::vector<HeadlessHost::TipRecord> HeadlessHost::Tips() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tips;
}

// With the initial metrics of 6 by 13, "ab" and "cde" on two lines measure 18 by 26: the widest
// line, and the line count times the height. Empty text is 0 wide and one line high.
CSize HeadlessHost::MeasureText(HWND, const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  int width = 0, lines = 1, current = 0;
  for (char c : text) {
    if (c == '\n') {
      ++lines;
      current = 0;
      continue;
    }
    // Skips UTF-8 continuation bytes, so a character of several bytes counts once: for C3 A9 only
    // the C3 adds width.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    current += m_charWidth;
    width = std::max(width, current);
  }
  return CSize(width, lines * m_lineHeight);
}

CRect HeadlessHost::ScreenRect() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_screen;
}

int HeadlessHost::PanelHeight() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_panel;
}

void HeadlessHost::ModalStarted(CDialog& dialog) {
  std::function<void(CDialog&)> action;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without a queued action the dialog runs until something else ends it or the timeout does.
    if (m_modalActions.empty()) return;
    action = std::move(m_modalActions.front());
    m_modalActions.pop_front();
  }
  const HWND hwnd = dialog.m_hWnd;
  CDialog* target = &dialog;
  // DoModal calls this before its loop starts, so the action is posted and runs inside the pump,
  // where it can press buttons or end the dialog.
  PostTask([hwnd, target, action] {
    // The dialog may be gone by the time the task runs. The pointer is only compared until the
    // handle is found to still belong to it; otherwise the action is dropped.
    if (CWnd::FromHandle(hwnd) == target) action(*target);
  });
}

// DoModal reads this once before its loop, so a change affects the next dialog, not the running
// one.
int HeadlessHost::ModalTimeoutMs() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_modalTimeout;
}

}  // namespace quillon::ui
