/*
 * Holds the installed host and routes requests for a user's answer to it. The global functions at
 * the end reach the host through Host(), while message boxes and file dialogs also pass through
 * OnInterfaceThread, which hands the call to the host's own thread and blocks until it is done.
 * SetHost has to run on that thread for the hand-over to work, because the queue it stores is the
 * calling thread's.
 */
#include "platform/ui/host.hpp"

#include <algorithm>
#include <atomic>

#include "platform/ui/dialog.hpp"
#include "platform/ui/headless_host.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/queue.hpp"
#include "platform/ui/window.hpp"

namespace quillon::ui {

namespace {
std::atomic<IUiHost*> g_host{nullptr};
std::shared_ptr<UiQueue> g_interfaceQueue;  // set with the host
std::mutex g_hostMutex;

// Message boxes and file dialogs of a host bound to one thread are run there,
// answered like a sent message (the modal loops of that thread serve it).
template <typename Fn>
void OnInterfaceThread(IUiHost& host, Fn&& fn) {
  const std::thread::id tid = host.InterfaceThread();
  std::shared_ptr<UiQueue> q;
  {
    std::lock_guard<std::mutex> lock(g_hostMutex);
    q = g_interfaceQueue;
  }
  // A caller already on the interface thread must run fn here, or it would wait for a queue that
  // it serves itself. Without a stored queue fn also runs on the calling thread.
  if (tid == std::thread::id() || tid == std::this_thread::get_id() || !q) {
    fn();
    return;
  }
  auto call = std::make_shared<SentCall>();
  // The task refers to the caller's locals, which stay alive because this function does not return
  // before the call is done.
  call->task = [&] { fn(); };
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    // With the queue closed fn does not run and the caller's preset answer stands: IDCANCEL for a
    // message box, false for a file dialog.
    if (q->closed) return;
    q->sent.push_back(call);
  }
  q->Wake();
  std::unique_lock<std::mutex> lock(call->mutex);
  call->cv.wait(lock, [&] { return call->done; });
}
}  // namespace

CSize IUiHost::MeasureText(HWND, const std::string& text) {
  int width = 0, lines = 1, current = 0;
  for (char c : text) {
    if (c == '\n') {
      ++lines;
      current = 0;
      continue;
    }
    // UTF-8 continuation bytes add no width, so a character counts once. The text "ab\ncde"
    // measures 18 by 26.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    current += 6;
    width = std::max(width, current);
  }
  return CSize(width, lines * 13);
}

CRect IUiHost::TabItemRect(HWND tab, int index) {
  // Items side by side from the left, each its text and a margin on both sides,
  // as tall as the row above the display area.
  constexpr int kMargin = 6, kRow = 21;
  const WindowState* st = GetState(tab);
  int left = 2;
  for (int i = 0; st && i < index && i < static_cast<int>(st->items.size()); ++i)
    left += MeasureText(tab, st->items[static_cast<size_t>(i)]).cx + 2 * kMargin;
  // An index outside the items gives a rectangle of zero width. For the items "ab" and "cde",
  // index 1 starts at 2 + 24 = 26 and is 18 + 12 = 30 wide.
  const int width = st && index >= 0 && index < static_cast<int>(st->items.size())
                        ? MeasureText(tab, st->items[static_cast<size_t>(index)]).cx + 2 * kMargin
                        : 0;
  return CRect(left, 0, left + width, kRow);
}

IUiHost& Host() {
  IUiHost* h = g_host.load();
  return h ? *h : DefaultHeadlessHost();
}

void SetHost(IUiHost* host) {
  std::lock_guard<std::mutex> lock(g_hostMutex);
  g_host.store(host);
  g_interfaceQueue = host && host->InterfaceThread() == std::this_thread::get_id() ? ThisThreadQueue() : nullptr;
}

HeadlessHost& DefaultHeadlessHost() {
  // Allocated once and not deleted, so the reference stays valid even while static objects are
  // being destroyed at exit.
  static HeadlessHost* host = new HeadlessHost;
  return *host;
}

int RunMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  IUiHost& host = Host();
  int answer = IDCANCEL;
  OnInterfaceThread(host, [&] { answer = host.MessageBox(owner, text, caption, type); });
  return answer;
}

bool RunFileDialog(FileDialogRequest& request) {
  IUiHost& host = Host();
  bool ok = false;
  OnInterfaceThread(host, [&] { ok = host.FileDialog(request); });
  return ok;
}

}  // namespace quillon::ui

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  return quillon::ui::RunMessageBox(owner, text ? text : "", caption ? caption : quillon::ui::AppName(), type);
}

int AfxMessageBox(const char* text, UINT type) { return MessageBox(nullptr, text, nullptr, type); }

void MessageBeep(UINT type) { quillon::ui::Host().Beep(type); }

int GetSystemMetrics(int index) {
  const CRect screen = quillon::ui::Host().ScreenRect();
  if (index == SM_CXSCREEN) return screen.Width();
  if (index == SM_CYSCREEN) return screen.Height();
  return 0;
}
