#include "app/desktop_host.hpp"
#include "platform/os/trace_log.hpp"

#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "app/chip_names.hpp"
#include "app/command_line.hpp"
#include "app/quillon_app.hpp"
#include "catalogue/series_names.hpp"
#include "dialogs/base/part_no_select.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "flows/family_description.hpp"
#include "flows/flow_texts.hpp"
#include "platform/ui/resources.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"
#include "platform/ui/ui.hpp"

void DesktopHost::ScreenshotNextWindow(std::string path) { m_screenshot = std::move(path); }

void DesktopHost::ProgramNextFamilyWindow(std::string screenshotPath) {
  m_programShot = std::move(screenshotPath);
  m_programming = true;
  m_programJob = true;
}

void DesktopHost::ConnectOnceFileExists(std::string path) {
  m_readyFile = std::move(path);
  m_adapterReady = m_readyFile.empty();
}

bool DesktopHost::AdapterReady() {
  if (!m_adapterReady && ::access(m_readyFile.c_str(), F_OK) == 0) m_adapterReady = true;
  return m_adapterReady;
}

void DesktopHost::ChooseImageInNextFamilyWindow(std::string path) {
  m_image = std::move(path);
  m_imageJob = true;
}

bool DesktopHost::JobSucceeded() const {
  if (!m_imageJob && !m_programJob) return true;
  // With a display the user presses Start; the job succeeded when the last
  // program operation reported success.
  if (!m_familyOpened || m_imageFailed || !m_resultOk) return false;
  return !m_programJob || m_finishedOk;
}

DesktopHost::~DesktopHost() {
  EndScriptClock();
  if (m_script && m_script->joinable()) m_script->join();
}

namespace {
constexpr int kConnect = 1004, kStart = 1006, kVersionText = 1045;
// The question dialog: its text, its "do not show again" box and its No button.
constexpr int kQuestionText = 1104, kQuestionNoPrompt = 1628, kQuestionNo = 1627;
constexpr char kProgramOk[] = "Programming flash, OK!";

std::string DlgText(CDialog* d, int id) {
  CString s;
  d->GetDlgItemText(id, s);
  return s.str();
}

// The Connect button's text while a chip is connected.
std::string DisconnectText() { return LoadResString(IDS_DISCONNECT, "IDS_DISCONNECT").str(); }

// Whether the window shows the state its worker rests in, as its user sees
// it: the Connect button's text of that state (a search for the adapter or the
// chip offers to stop it), and Start offered once connected. A Start's own
// controls offer to disconnect with Start greyed.
bool ShowsItsState(CDialogMain& window) {
  const std::string connect = DlgText(&window, kConnect);
  if (window.IsState(kStateNoAdapter) || window.IsState(kStateCheckTarget))
    return connect == LoadResString(IDS_STOP_CHECK, "IDS_STOP_CHECK").str();
  if (window.IsState(kStateDisconnected) || window.IsState(kStateIdle))
    return connect == LoadResString(IDS_CONNECT, "IDS_CONNECT").str();
  const CWnd* start = window.GetDlgItem(kStart);
  return connect == DisconnectText() && start && start->IsWindowEnabled();
}

bool IsFamilyWindow(CDialog& dialog) { return dialog.GetDlgItem(kStart) && dialog.GetDlgItem(kConnect); }
bool IsQuestion(CDialog& dialog) { return dialog.GetDlgItem(kQuestionText) && dialog.GetDlgItem(kQuestionNoPrompt); }

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The question that offers batch mode: the run programs one chip.
bool IsBatchQuestion(const std::string& text) {
  return text == LoadResString(IDS_SELECT_BATCH_MODE, "IDS_SELECT_BATCH_MODE").str();
}

// A box's text as its lines: the first after its label, the rest (a report
// of what was written) indented beneath it; the blank lines that space the
// box's text out say nothing in a terminal.
std::string BoxLines(const std::string& label, const std::string& text) {
  std::string lines = label;
  bool first = true;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (!first) lines += "\n  ";
    lines += line;
    first = false;
  }
  return lines;
}

void SayMessage(const std::string& text) { Say(BoxLines("message: ", text)); }

// A question, and the answer the run gave it.
void SayQuestion(const std::string& text, const char* answer) {
  Say(BoxLines("question: ", text) + "\n  answered: " + answer);
}
}  // namespace

void DesktopHost::EndOnUnansweredQuestion() {
  Say("result: the window asks a question this run cannot answer for its user; it answered as above, and the run "
      "ends");
  m_resultOk = false;
  m_resultSeen = true;
  PostScriptStep();
}

void DesktopHost::FinishScreenshot() {
  if (!m_programShotWritten.valid()) return;
  if (m_programShotWritten.get()) Say("screenshot: " + m_programShot);
}

bool DesktopHost::ChooseImage(CDialog& dialog) {
  const std::string image = std::exchange(m_image, std::string());
  auto* family = dynamic_cast<quillon::families::CFlowFamilyDialog*>(&dialog);
  const quillon::families::RegionFileRow* main = nullptr;
  if (family) {
    // The series' main flash first (the flash its default part keeps its
    // program in); else APROM; a chip without a flash of its own for code runs
    // from its board's flash.
    for (int kind : {family->MainRegionKind(), static_cast<int>(quillon::flows::kRegionAprom),
                     static_cast<int>(quillon::flows::kRegionExternalFlash)})
      for (const auto& row : family->RegionFileRows())
        if (!main && row.kind == kind) main = &row;
  }
  if (!main) {
    Say("result: this window has no main flash (APROM) to choose " + image + " for");
    return false;
  }
  m_fileAnswer = image;
  const bool clicked = quillon::ui::ClickDlgItem(dialog, main->button);
  const bool answered = m_fileAnswer.empty();
  m_fileAnswer.clear();
  if (!clicked || !answered) {
    Say("result: the window did not let " + image + " be chosen for " + main->name);
    return false;
  }
  if (!dialog.IsDlgButtonChecked(main->check)) quillon::ui::ClickDlgItem(dialog, main->check);
  // A row the window offers for selection only once a chip is there (the
  // board's flash) is selected then, as a user would.
  const CWnd* check = dialog.GetDlgItem(main->check);
  if (!dialog.IsDlgButtonChecked(main->check) && check && !check->IsWindowEnabled()) {
    m_pendingCheck = main->check;
    m_pendingCheckName = main->name;
  } else if (!dialog.IsDlgButtonChecked(main->check)) {
    Say(std::string("result: the window did not let ") + main->name + " be selected for programming");
    return false;
  }
  Say(std::string(main->name) + " image: " + image);
  return true;
}

bool DesktopHost::FileDialog(quillon::ui::FileDialogRequest& request) {
  if (!m_fileAnswer.empty() && request.open) {
    request.path = std::exchange(m_fileAnswer, std::string());
    return true;
  }
  return quillon::ui::QtHost::FileDialog(request);
}

// The scripted run follows the window's own events: every change to the window
// (a text, a button enabled) and every message asks for one step on the window
// thread, which looks at the window as a user would and acts. A helper thread
// keeps the clock: a run that has not ended after two minutes is ended. It also
// asks for a step every tenth of a second, as a user glances at a window that
// has not changed: a window that searches for an adapter in vain changes
// nothing on screen.
void DesktopHost::RunProgramScript(CDialog* dialog) {
  m_scriptDialog = dialog;
  m_scriptWindow = dialog->m_hWnd;
  m_step = Step::Connect;
  m_scriptActive = true;
  PostScriptStep();  // Connect, after the image choice posted before
  const HWND window = m_scriptWindow;
  m_script = std::make_unique<std::thread>([this, window] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::unique_lock lock(m_scriptMutex);
    // The adapter comes up beside the program: Connect waits for its word.
    while (!m_adapterReady && std::chrono::steady_clock::now() < end) {
      if (AdapterReady()) {
        lock.unlock();
        PostScriptStep();
        lock.lock();
        break;
      }
      if (m_scriptCv.wait_for(lock, std::chrono::milliseconds(2), [this] { return m_scriptEnded; })) return;
    }
    while (std::chrono::steady_clock::now() < end) {
      if (m_scriptCv.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_scriptEnded; })) return;
      lock.unlock();
      PostScriptStep();
      lock.lock();
    }
    if (m_scriptEnded) return;
    lock.unlock();
    // Tasks go to the window: once it is gone they are dropped.
    quillon::ui::PostTask(window, [this] {
      if (m_step == Step::Done || !m_scriptDialog->m_hWnd) return;
      Say("result: no answer from the program");
      FinishScript(false);
    });
  });
}

void DesktopHost::PostScriptStep() {
  if (!m_scriptActive || m_stepPosted.exchange(true)) return;
  if (!quillon::ui::PostTask(m_scriptWindow, [this] {
        m_stepPosted = false;
        ScriptStep();
      }))
    m_stepPosted = false;
}

void DesktopHost::WindowChanged(HWND hwnd, unsigned changes) {
  quillon::ui::QtHost::WindowChanged(hwnd, changes);
  PostScriptStep();
}

void DesktopHost::EndScriptClock() {
  {
    std::lock_guard lock(m_scriptMutex);
    m_scriptEnded = true;
  }
  m_scriptCv.notify_all();
}

// The picture of the window as the run left it, and the window closed.
void DesktopHost::FinishScript(bool ok) {
  CDialog* dialog = m_scriptDialog;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(m_programShot).parent_path(), ec);
  // Written while the window closes; the program waits for it before it ends.
  m_programShotWritten = SaveScreenshotInBackground(dialog->m_hWnd, m_programShot);
  m_finishedOk = ok;
  m_step = Step::Done;
  m_scriptActive = false;
  EndScriptClock();
  dialog->EndDialog(IDCANCEL);
}

void DesktopHost::TellProgress() {
  CDialog* dialog = m_scriptDialog;
  if (!dialog || m_step == Step::Done || !dialog->m_hWnd) return;
  const std::string text = DlgText(dialog, kVersionText);
  if (text == m_lastProgress) return;
  m_lastProgress = text;
  // Between operations the line shows the program's build: told once. A
  // connect that goes through its stages twice shows the same figure again
  // after the build line: told once too.
  const bool build = text.rfind("Build: ", 0) == 0;
  if (build) {
    if (!m_buildTold) Say("progress: " + text);
    m_buildTold = true;
    return;
  }
  if (text == m_lastProgressTold) return;
  m_lastProgressTold = text;
  Say("progress: " + text);
}

bool DesktopHost::HandedBack(CDialog& dialog) {
  // Start enabled again after a success; after a failure the worker at rest,
  // so that the picture shows the window as its user then sees it (not the
  // connect's green line over a refused chip). A failure that leaves the
  // worker busy is not waited for long.
  const auto now = std::chrono::steady_clock::now();
  if (!m_resultAt) m_resultAt = now;
  if (m_resultOk) return dialog.GetDlgItem(kStart)->IsWindowEnabled();
  auto* main = dynamic_cast<CDialogMain*>(&dialog);
  const bool resting =
      main && (main->IsState(kStateConnected) || main->IsState(kStateCheckTarget) ||
               main->IsState(kStateDisconnected) || main->IsState(kStateNoAdapter) || main->IsState(kStateIdle));
  // The window shows the state its worker rests in once it has applied the
  // controls the worker published for that state (until then a failed Start
  // still shows its own: every control greyed, the chip connected; the
  // worker's posts may come after the step that saw it at rest). The step
  // after the one that first saw them lets the posts that came with them (the
  // part number cleared) be handled as well.
  const bool showing = resting && ShowsItsState(*main);
  const bool shown = showing && m_restingSeen;
  m_restingSeen = showing;
  if (showing && !shown) PostScriptStep();
  return shown || now - *m_resultAt > std::chrono::seconds(5);
}

void DesktopHost::ScriptStep() {
  CDialog* dialog = m_scriptDialog;
  if (m_step == Step::Done || !dialog->m_hWnd) return;
  TellProgress();
  // An error before Start (the adapter, the connect) ends the run once the
  // worker has handed the window back; an image that could not be chosen at once.
  const bool failedEarly = m_step != Step::Running && m_resultSeen && !m_resultOk;
  if (m_imageFailed || failedEarly) {
    if (m_imageFailed || HandedBack(*dialog)) FinishScript(false);
    return;
  }
  switch (m_step) {
    case Step::Connect:
      if (!AdapterReady()) break;
      m_step = Step::WaitConnected;
      quillon::ui::ClickDlgItem(*dialog, kConnect);
      break;
    case Step::WaitConnected:
      // No adapter (none attached, or the one there went before the window
      // could open it): the window searches for one to be plugged in, which
      // nobody does in this run. The window's own search decides: a look at
      // the adapters from here would race with it.
      if (auto* main = dynamic_cast<CDialogMain*>(dialog);
          main && main->IsState(kStateNoAdapter) && main->FailedAdapterSearches() >= 2) {
        Say("result: " + quillon::flows::NoAdapterText());
        FinishScript(false);
        return;
      }
      // As a user waits for it: the window shows the chip connected (its
      // Connect button offers to disconnect). Start alone is enabled while
      // the adapter still looks for the chip, for batch mode.
      if (CWnd* start = dialog->GetDlgItem(kStart);
          start && start->IsWindowEnabled() && DlgText(dialog, kConnect) == DisconnectText()) {
        if (const int pending = std::exchange(m_pendingCheck, 0); pending && !dialog->IsDlgButtonChecked(pending)) {
          quillon::ui::ClickDlgItem(*dialog, pending);
          if (!dialog->IsDlgButtonChecked(pending)) {
            Say("result: the window did not let " + m_pendingCheckName + " be selected for programming");
            FinishScript(false);
            return;
          }
        }
        Say("status: " + DlgText(dialog, 1017));
        m_step = Step::Running;
        m_inStart = true;
        quillon::ui::ClickDlgItem(*dialog, kStart);
        m_inStart = false;
        // The window's picture is taken when the run ends; its canvas is made
        // while the operation runs, once the window has taken the Start.
        const HWND window = dialog->m_hWnd;
        quillon::ui::PostTask(window, [this, window] { PrepareScreenshot(window); });
      }
      break;
    case Step::Running:
      if (m_resultSeen && HandedBack(*dialog)) FinishScript(m_resultOk);
      break;
    case Step::Done:
      break;
  }
}

void DesktopHost::ModalStarted(CDialog& dialog) {
  const bool jobWaiting = (m_imageJob || m_programJob) && !m_familyOpened;
  const bool jobWindow = jobWaiting && IsFamilyWindow(dialog);
  const bool scriptQuestion = !m_programShot.empty() && IsQuestion(dialog);
  // The scripted job's window is looked at through its screenshot alone, and
  // the questions the script answers are not looked at at all.
  if ((jobWindow && m_programming) || scriptQuestion) DrawOnlyForScreenshots(dialog.m_hWnd);
  quillon::ui::QtHost::ModalStarted(dialog);
  if (jobWindow) {
    m_familyOpened = true;
    CDialog* shown = &dialog;
    // The image first: the posted steps of the run come after it.
    if (!m_image.empty())
      quillon::ui::PostTask(dialog.m_hWnd, [this, shown] {
        if (!ChooseImage(*shown)) m_imageFailed = true;
      });
    if (m_programming) {
      m_programming = false;
      RunProgramScript(&dialog);
    }
    return;
  }
  if (scriptQuestion) {
    // A question with its "do not show again" box, answered like the boxes.
    CDialog* shown = &dialog;
    quillon::ui::PostTask([this, shown] {
      const bool yesNo = shown->GetDlgItem(kQuestionNo)->IsWindowVisible();
      const std::string text = DlgText(shown, kQuestionText);
      if (!yesNo) {
        SayMessage(text);
      } else {
        if (m_scriptActive) TellProgress();
        SayQuestion(text, "No");
        // Batch mode declined is the run's own answer; any other Yes/No is
        // the user's.
        if (!IsBatchQuestion(text)) EndOnUnansweredQuestion();
      }
      quillon::ui::ClickDlgItem(*shown, yesNo ? kQuestionNo : IDOK);
    });
    return;
  }
  if (jobWaiting && dynamic_cast<CDialogPartNoSelect*>(&dialog)) {
    // A window that asks for its series' part group as it opens (the Jovreziv
    // parts): closed without a choice, the window stays on the series the job
    // names. Nothing changes: a trace, not news.
    quillon::trace::Line("part-group question closed: the window keeps its series");
    CDialog* shown = &dialog;
    quillon::ui::PostTask([shown] { shown->EndDialog(IDCANCEL); });
    return;
  }
  if (jobWaiting) {
    // The job is for a family window; anything else in its place (the chooser
    // after a refused series) would wait for a user the job does not have.
    Say("result: the program showed another window instead of the family window");
    CDialog* shown = &dialog;
    quillon::ui::PostTask([shown] { shown->EndDialog(IDCANCEL); });
    return;
  }
  if (m_screenshot.empty()) return;
  const std::string path = std::exchange(m_screenshot, std::string());
  CDialog* shown = &dialog;
  // Once the window has laid itself out.
  quillon::ui::PostTask([this, shown, path] {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (SaveScreenshot(shown->m_hWnd, path))
      Say("screenshot: " + path);
    else
      std::fprintf(stderr, "quillon: could not save the screenshot %s\n", path.c_str());
    std::fflush(stdout);
    shown->EndDialog(IDCANCEL);
  });
}

int DesktopHost::MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  // The success box may carry a report of what was written after its text.
  const bool programOk = text.rfind(kProgramOk, 0) == 0;
  if ((m_imageJob || m_programJob) && m_familyOpened) {
    if (programOk)
      m_resultOk = true;
    else if ((type & MB_ICONMASK) == MB_ICONERROR)
      m_resultOk = false;
  }
  if (!m_programShot.empty()) {
    // A scripted run answers as a careful user: no batch mode, OK to notices
    // and to the confirmation of the Start it pressed. Errors end the run, and
    // so does any other question: its answer is the user's, whom the run does
    // not have. Every box is told, with the answer it got.
    // The progress the window showed before the box comes first.
    if (m_scriptActive) TellProgress();
    const UINT buttons = type & 0xF;
    if (buttons == MB_OK) {
      SayMessage(text);
      if (programOk || (type & MB_ICONMASK) == MB_ICONERROR) {
        m_resultSeen = true;
        PostScriptStep();
      }
      return IDOK;
    }
    if (buttons == MB_YESNO && IsBatchQuestion(text)) {
      SayQuestion(text, "No");
      return IDNO;
    }
    if (buttons == MB_OKCANCEL && m_inStart) {
      SayQuestion(text, "OK");
      return IDOK;
    }
    const int answer = buttons == MB_YESNO ? IDNO : buttons == MB_ABORTRETRYIGNORE ? IDABORT : IDCANCEL;
    SayQuestion(text, answer == IDNO ? "No" : answer == IDABORT ? "Abort" : "Cancel");
    EndOnUnansweredQuestion();
    return answer;
  }
  if (m_screenshot.empty()) return quillon::ui::QtHost::MessageBox(owner, text, caption, type);
  SayMessage(text);
  switch (type & 0xF) {
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
      return IDYES;
    case MB_RETRYCANCEL:
      return IDRETRY;
    default:
      return IDOK;
  }
}

namespace {
bool HasEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

DesktopHost* g_host = nullptr;
}  // namespace

bool InstallDesktopHost() {
  if (!HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY") && !HasEnv("QT_QPA_PLATFORM")) {
    // A job already names the file its window is saved to; a plain start
    // saves its first window to QUILLON_SCREENSHOT.
    const bool job = HasEnv("QUILLON_PROGRAM_FILE") || HasEnv("QUILLON_PROGRAM_SCREENSHOT");
    std::fprintf(stderr,
                 "quillon: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); to run without one, set %s\n",
                 job ? "QT_QPA_PLATFORM=offscreen (the job's window is saved to QUILLON_PROGRAM_SCREENSHOT=<file.png>)"
                     : "QT_QPA_PLATFORM=offscreen and QUILLON_SCREENSHOT=<file.png>");
    return false;
  }
  // The first window's templates are read while Qt starts.
  quillon::ui::PreloadTemplates();
  // Lives as long as the program: windows may still close at exit.
  static DesktopHost* host = new DesktopHost;
  g_host = host;
  if (HasEnv("QUILLON_PROGRAM_FILE")) host->ChooseImageInNextFamilyWindow(std::getenv("QUILLON_PROGRAM_FILE"));
  if (HasEnv("QUILLON_PROGRAM_SCREENSHOT")) {
    host->ProgramNextFamilyWindow(std::getenv("QUILLON_PROGRAM_SCREENSHOT"));
    if (HasEnv("QUILLON_ADAPTER_READY")) host->ConnectOnceFileExists(std::getenv("QUILLON_ADAPTER_READY"));
  } else if (const char* shot = std::getenv("QUILLON_SCREENSHOT"))
    host->ScreenshotNextWindow(shot);
  quillon::ui::SetHost(host);
  return true;
}

bool CheckDesktopJob(int argc, char** argv) {
  if (!HasEnv("QUILLON_PROGRAM_FILE") && !HasEnv("QUILLON_PROGRAM_SCREENSHOT")) return true;
  CMyCommandLineInfo info;
  ParseCommandLine(info, argc, argv);
  if (!info.m_runInterface || !info.m_chipGiven || !info.m_error.empty()) return true;
  const int index = ResolveChipText(info.m_chipText);
  if (index < 0 || HasFamilyWindow(index)) return true;
  std::string name = quillon::catalogue::SeriesShortName(index);
  if (name.empty()) name = quillon::catalogue::SeriesFamilyName(index);
  std::string offered;
  for (const std::string& n : UsageChipNames()) offered += (offered.empty() ? "" : ", ") + n;
  std::fprintf(stderr, "quillon: the %s series (\"%s\") has no family window yet; the series with one: %s\n",
               name.c_str(), info.m_chipText.c_str(), offered.c_str());
  return false;
}

int FinishDesktopRun(int status) {
  if (g_host) g_host->FinishScreenshot();
  if (status != kExitOk || !g_host || g_host->JobSucceeded()) return status;
  if (!g_host->FamilyWindowOpened()) std::fprintf(stderr, "quillon: no family window opened for the job\n");
  return kExitFailed;
}
