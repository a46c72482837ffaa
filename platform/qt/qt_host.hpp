#pragma once
// The desktop backend: real Qt widgets built from the window model and kept in
// step with it. The model stays the truth: user input on a widget is turned
// into the model's input (clicks, keys, selections), and every model change is
// copied back to the widget. Runs under QT_QPA_PLATFORM=offscreen as well.
#include <future>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/host.hpp"
#include "platform/ui/window.hpp"

class QApplication;
class QImage;
class QObject;
class QWidget;

namespace quillon::ui {

class QtHost : public IUiHost {
 public:
  // The exit status of a program whose window system could not start.
  static constexpr int kWindowSystemFailed = 2;

  // Creates the application object when there is none yet; call on the
  // thread that runs the interface. When the window system cannot start (a
  // display that does not answer) the program ends with kWindowSystemFailed
  // and the reason on stderr.
  QtHost();
  ~QtHost() override;
  QtHost(const QtHost&) = delete;
  QtHost& operator=(const QtHost&) = delete;

  // The widget that mirrors a window (null when none).
  QWidget* WidgetOf(HWND hwnd) const;
  // Renders a window (with its children) into an image and saves it as PNG.
  bool SaveScreenshot(HWND hwnd, const std::string& pngPath) const;
  // The same, with only the rendering on the calling (window) thread: the PNG
  // is written on a thread of its own, so the caller can go on (close the
  // window) meanwhile. The future says whether it was saved.
  std::future<bool> SaveScreenshotInBackground(HWND hwnd, const std::string& pngPath) const;
  // Makes the canvas of a window's next SaveScreenshotInBackground and draws
  // the window into it once, at a time the window thread has to spare: a fresh
  // image of a whole window costs hundreds of first touches of new memory, and
  // a window's first drawing lays out and draws every text for the first time.
  void PrepareScreenshot(HWND hwnd);
  // Under the offscreen platform nobody sees a window: one shown after this
  // call keeps its widgets, their layout and its screenshots, but is not drawn
  // on every change (a job's progress would repaint it many times a second).
  // No effect on a real display.
  void DrawOnlyForScreenshots(HWND hwnd);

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
  CRect TabItemRect(HWND tab, int index) override;
  CRect ScreenRect() override;
  int PanelHeight() override;
  void WindowCreated(HWND hwnd) override;
  void WindowDestroying(HWND hwnd) override;
  void WindowChanged(HWND hwnd, unsigned changes) override;
  void FocusChanged(HWND hwnd) override;
  void ModalStarted(CDialog& dialog) override;
  bool PollsEvents() override { return true; }
  void ProcessEvents(int maxWaitMs) override;
  std::thread::id InterfaceThread() override { return m_thread; }

  // Converts "Text (*.txt)|*.txt|All|*.*||" into Qt's "Text (*.txt);;All (*.*)".
  static std::string ConvertFilter(const std::string& filter);

 private:
  struct Impl;
  void Build(HWND hwnd, QWidget* parent);
  void Sync(HWND hwnd, unsigned changes);
  void RebuildMenuBar(HWND hwnd);
  std::unique_ptr<Impl> m_impl;
  std::thread::id m_thread;
};

}  // namespace quillon::ui
