#pragma once
// The desktop program's window system: Qt on the desktop's display, or Qt's
// offscreen platform where there is none.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/qt/qt_host.hpp"

class DesktopHost : public quillon::ui::QtHost {
 public:
  // The next window the program shows is saved to path as an image and then
  // closed as the user would close it; a run without any display still shows
  // what the program shows.
  void ScreenshotNextWindow(std::string path);
  void ModalStarted(CDialog& dialog) override;
  // While a screenshot is still to be taken nobody is there to answer: the text
  // goes to standard output and the box takes its first button.
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
  // Answers the file dialog of the image choice; any other goes to Qt.
  bool FileDialog(quillon::ui::FileDialogRequest& request) override;

  // The next family window opens with this image file chosen for its main
  // flash (APROM) as a user chooses it: the region's file button, the file in
  // the file dialog, the region's program box ticked.
  void ChooseImageInNextFamilyWindow(std::string path);

  // The next family window is driven as a user would: Connect, Start once a
  // chip is connected, and when the operation has ended, a picture of the window
  // saved to screenshotPath before it closes. Progress and result texts go to
  // standard output as they appear. Until that window opens, any other window
  // (the series chooser after a refused series) ends the run.
  void ProgramNextFamilyWindow(std::string screenshotPath);
  // The scripted run presses Connect only once this file exists: the adapter
  // it drives may still be starting while the program starts.
  void ConnectOnceFileExists(std::string path);
  // False once a job (an image to choose or a run to drive) was asked for and
  // it did not end with the program's success message: the run failed, ended
  // before its end, or no family window opened.
  bool JobSucceeded() const;
  // Waits for the scripted run's screenshot to be written, and says where.
  void FinishScreenshot();
  // Whether a family window opened for the job.
  bool FamilyWindowOpened() const { return m_familyOpened; }
  // Every change to a window moves the scripted run on.
  void WindowChanged(HWND hwnd, unsigned changes) override;
  ~DesktopHost() override;

 private:
  void RunProgramScript(CDialog* dialog);
  // Asks for one step of the scripted run on the window thread (any thread; at
  // most one waits at a time).
  void PostScriptStep();
  // Window thread: the run's next step, when the window shows it is due.
  void ScriptStep();
  // Whether the file ConnectOnceFileExists named is there (any thread).
  bool AdapterReady();
  void FinishScript(bool ok);
  // Window thread: whether the worker has handed the window back after the
  // run's result (a failure is waited for a few seconds at most).
  bool HandedBack(CDialog& dialog);
  // A question the run cannot answer for its user: told, and the run ends
  // as failed once the window has taken the answer.
  void EndOnUnansweredQuestion();
  void EndScriptClock();
  // Window thread: the image chosen in the family window; false (with the
  // reason printed) when it could not be.
  bool ChooseImage(CDialog& dialog);
  // Window thread: the family window's progress line, when it shows one not
  // told yet.
  void TellProgress();

  std::string m_screenshot;
  std::string m_programShot;
  // The scripted run's screenshot while it is being written.
  std::future<bool> m_programShotWritten;
  std::string m_image;
  // The main row's selection, made once the chip is connected (0: none waits).
  int m_pendingCheck = 0;
  std::string m_pendingCheckName;
  // The image while its file dialog is being answered.
  std::string m_fileAnswer;
  bool m_programming = false;
  bool m_inStart = false;  // the run's Start click is being handled
  // When the run's result was seen (window thread).
  std::optional<std::chrono::steady_clock::time_point> m_resultAt;
  bool m_restingSeen = false;  // the window showed its worker at rest at the last look
  bool m_imageJob = false;
  bool m_programJob = false;
  std::atomic<bool> m_familyOpened{false};
  std::atomic<bool> m_imageFailed{false};
  std::atomic<bool> m_resultOk{false};
  std::atomic<bool> m_resultSeen{false};
  std::atomic<bool> m_finishedOk{false};
  std::unique_ptr<std::thread> m_script;  // keeps the run's clock
  enum class Step { Connect, WaitConnected, Running, Done };
  // The scripted run's state, window thread only.
  CDialog* m_scriptDialog = nullptr;
  Step m_step = Step::Connect;
  std::string m_lastProgress;
  std::string m_lastProgressTold;
  bool m_buildTold = false;  // the build line was shown
  HWND m_scriptWindow{};
  std::atomic<bool> m_scriptActive{false};
  std::atomic<bool> m_stepPosted{false};
  std::mutex m_scriptMutex;
  std::condition_variable m_scriptCv;
  bool m_scriptEnded = false;
  std::string m_readyFile;
  std::atomic<bool> m_adapterReady{true};
};

// Installs the Qt window system. False (with the reason on stderr) when no
// display is there and no Qt platform was chosen. With QUILLON_SCREENSHOT set to
// a file name, the first window is saved there and closed; with
// QUILLON_PROGRAM_SCREENSHOT, the first family window runs Connect and Start and is
// saved there after the operation; with QUILLON_PROGRAM_FILE, that window opens
// with the file chosen for its main flash; with QUILLON_ADAPTER_READY as well,
// the run presses Connect once that file exists.
bool InstallDesktopHost();

// Before anything starts: a job (QUILLON_PROGRAM_FILE or
// QUILLON_PROGRAM_SCREENSHOT) whose chip switch names a series without a family
// window is refused at once (false, the reason on stderr).
bool CheckDesktopJob(int argc, char** argv);

// The program's exit status after RunQuillon returned status: a job the
// environment asked for that did not succeed makes it a failure.
int FinishDesktopRun(int status);
