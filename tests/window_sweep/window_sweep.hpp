// Every family window of the chooser's list (and the Luzmor window, which no
// name lists), opened headless on the simulated chip of its series (of a part
// of it that has the regions the window writes, where the default part lacks
// one) as a new user would meet it: connected, then every enabled button and menu command
// pressed, each dialog it opens confirmed in one round and cancelled in the
// next (the test answers every box and file dialog), and, disconnected, each part group the Setting popup offers.
// Before that, a Start for each region file on its own, whose bytes must be in the simulated chip afterwards (with the
// first, CONFIG words of the window's own, not the chip's, in the chip where it keeps them); then, with the main
// region's file ticked, a Start with each check box toggled and with a value
// typed into each edit (whose context menu is opened first), each either
// leaving the file's bytes on the board or refused with the board unchanged;
// then a Start with each key or secure area the window writes beside its
// region files (a KPROM record, a root key...), found in the chip's memory.
// Nothing may crash, hang, or end with the window gone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/family_factory.hpp"
#include "catalogue/chooser_models.hpp"
#include "catalogue/known_chips.hpp"
#include "catalogue/series.hpp"
#include "common/crypto/rc4.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "dialogs/base/dialog_hex.hpp"
#include "dialogs/base/dialog_main.hpp"
#include "dialogs/base/hex_edit.hpp"
#include "dialogs/base/update_fw.hpp"
#include "dialogs/families/cazmir/dialog_cazmir.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/families/common/tz_bank_window.hpp"
#include "dialogs/families/common/tz_m55_window.hpp"
#include "dialogs/families/frazzik/dialog_frazzik.hpp"
#include "dialogs/families/gorzak/dialog_gorzak.hpp"
#include "dialogs/families/hozmar/dialog_hozmar.hpp"
#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"
#include "dialogs/families/luzmor/dialog_luzmor.hpp"
#include "dialogs/families/ozlenar/dialog_ozlenar.hpp"
#include "dialogs/families/rexmol/dialog_rexmol.hpp"
#include "dialogs/families/rozvek/dialog_rozvek.hpp"
#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"
#include "dialogs/families/voice/dialog_voice.hpp"
#include "dialogs/families/wazrel/dialog_wazrel.hpp"
#include "dialogs/families/wexlor/dialog_wexlor.hpp"
#include "dialogs/settings/keys/dialog_image_keys.hpp"
#include "dialogs/settings/keys/dialog_keystore_otp.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/options/dialog_file_list.hpp"
#include "dialogs/settings/options/dialog_small_options.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "flows/families/gorzak.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/pravex.hpp"
#include "flows/families/registry.hpp"
#include "flows/plan.hpp"
#include "flows/region_kind.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "platform/os/os.hpp"
#include "platform/os/shell.hpp"
#include "platform/ui/headless_host.hpp"
#include "platform/ui/res_strings.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"
#include "platform/ui/ui.hpp"
#include "sim/chip8051.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/family_profiles.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace sweep {

namespace fs = std::filesystem;
using families::CFlowFamilyDialog;

// One window of the sweep: a series the chooser lists, by its index.
struct SweepCase {
  std::string name;  // as the chooser lists it
  int index;
};

inline void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

// A test's name for a window: its index and its name, '_' for what is no letter or digit.
inline std::string SweepCaseName(const ::testing::TestParamInfo<SweepCase>& info) {
  std::string name = std::to_string(info.param.index) + "_" + info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// The chooser's windows, and those of the series without a name (the Luzmor
// window), which only the settings' default series opens.
inline std::vector<SweepCase> ChooserWindows() {
  std::vector<SweepCase> out;
  text::UseBuiltInLanguage();
  const auto list = catalogue::BuildSeriesChooserList(
      [](int, uint32_t seriesId) { return LoadResString(seriesId, "uChipSeries[i]").str(); });
  for (const auto& e : list)
    if (e.seriesIndex != catalogue::kAutoDetectIndex && catalogue::SeriesHasDialog(e.seriesIndex))
      out.push_back({e.name, e.seriesIndex});
  for (const catalogue::SeriesEntry& e : catalogue::SeriesTable())
    if (e.seriesId == 0 && e.dialogClass)
      out.push_back(
          {catalogue::EngineSeriesName(e.index) ? catalogue::EngineSeriesName(e.index) : e.dialogClass, e.index});
  return out;
}

// A case's name as a test's name: its letters and digits, '_' for the rest.
inline std::string CaseTestName(const ::testing::TestParamInfo<SweepCase>& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// How the test answers what a command opens.
enum class Answer { Confirm, Cancel };

// The buttons that end a dialog with OK and with Cancel: IDOK and IDCANCEL,
// but for the dialogs whose own buttons do (the file lists' check the list
// before they end it).
struct EndButtons {
  int ok, cancel;
};
// A window the sweep is done with: disconnected if it is not, then closed
// (nothing to do once a command closed it).
inline void EndSweptWindow(CDialogMain& d) {
  if (!d.IsModalRunning()) return;
  if (!d.IsState(kStateDisconnected) && !d.IsState(kStateIdle)) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(ui::PumpUntil([&] { return d.IsState(kStateDisconnected); }, 60000));
  }
  d.EndDialog(IDOK);
}

inline EndButtons EndButtonsOf(const CDialog& dialog) {
  if (dialog.GetTemplateId() == quillon::settings::FileListModel::kTemplateId)
    return {CFileListDialog::kOk, CFileListDialog::kCancel};
  return {IDOK, IDCANCEL};
}

// The headless host with the test at the screen: beside the family window,
// every modal window is a dialog a command opened, answered as
// the round asks (OK or Cancel; a dialog that stays open after its OK is
// closed). Message boxes take their first button when confirming, their last
// when cancelling; file dialogs take the round's file or are cancelled.
class SweepHost : public ui::HeadlessHost {
 public:
  // How long a dialog a command opened may stay open (answered, explored, or
  // the firmware update run through) before the sweep calls it a hang.
  static constexpr int kModalLimitMs = 60000;
  Answer answer = Answer::Confirm;
  std::function<void(CDialog&)> onFamilyWindow;
  std::string openFile;              // what an open-file dialog takes when confirming
  fs::path saveFolder;               // where a save-file dialog writes when confirming
  std::vector<std::string> dialogs;  // the templates of the dialogs opened, with their answers

  void Reset() {
    ClearRecords();
    answer = Answer::Confirm;
    onFamilyWindow = nullptr;
    familyWindow = nullptr;
    familyShown_ = false;
    dialogs.clear();
    opened_.clear();
    lastPopup.clear();
    choose.reset();
    explore = nullptr;
    beforeCancel = nullptr;
    explored.clear();
    replugAdapter = nullptr;
    answerItself = nullptr;
    answerBox = nullptr;
  }
  // A dialog a test answers itself (set by the test): true when it answered it.
  std::function<bool(CDialog&)> answerItself;
  // A message box a test answers itself (set by the test): its answer, or none.
  std::function<std::optional<int>(const std::string& text, UINT type)> answerBox;
  void ModalStarted(CDialog& dialog) override {
    CDialog* shown = &dialog;
    const HWND hwnd = dialog.m_hWnd;
    if (shown == familyWindow) {
      familyShown_ = true;
      ui::PostTask([this, shown, hwnd] {
        if (CWnd::FromHandle(hwnd) == shown && onFamilyWindow) onFamilyWindow(*shown);
      });
      return;
    }
    opened_[shown] = std::chrono::steady_clock::now();
    // A question the window asks as it opens (which part group) keeps the
    // series the chooser gave: the sweep is for that series' window.
    const Answer a = familyShown_ ? answer : Answer::Cancel;
    dialogs.push_back(std::to_string(dialog.GetTemplateId()) + (a == Answer::Confirm ? " OK" : " Cancel"));
    const UINT templateId = dialog.GetTemplateId();
    ui::PostTask([this, shown, hwnd, a, templateId] {
      if (CWnd::FromHandle(hwnd) != shown || !shown->IsModalRunning()) return;
      if (answerItself && answerItself(*shown)) return;
      // The first time a dialog opens in the confirming round, what is inside
      // it is pressed before its OK.
      if (a == Answer::Confirm && explore && explored.insert(templateId).second) {
        explore(*shown);
        if (CWnd::FromHandle(hwnd) != shown || !shown->IsModalRunning()) return;
      }
      if (a == Answer::Cancel && beforeCancel) {
        beforeCancel(*shown);
        if (CWnd::FromHandle(hwnd) != shown || !shown->IsModalRunning()) return;
      }
      const EndButtons ends = EndButtonsOf(*shown);
      const int button = a == Answer::Confirm ? ends.ok : ends.cancel;
      CWnd* item = shown->GetDlgItem(button);
      if (item && item->IsWindowEnabled())
        ui::ClickDlgItem(*shown, button);
      else
        shown->EndDialog(a == Answer::Confirm ? IDOK : IDCANCEL);
      // OK refused what the dialog holds (it said so in a box): the dialog is
      // closed through its title bar's X, as a user closes it. A dialog that
      // ignores closing stays open and ends by itself: the firmware update's,
      // which an end in its middle would leave with the adapter in its boot
      // loader.
      ui::PostTask([this, shown, hwnd, templateId] {
        if (CWnd::FromHandle(hwnd) != shown || !shown->IsModalRunning()) return;
        ::SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        if (templateId == CDialogUpdateFW::kTemplate) WaitForUpdate(*shown);
      });
    });
  }
  // A dialog that stayed open past the limit was cancelled by the modal
  // loop's time-out, not by the sweep: a hang, named.
  void ModalEnded(CDialog& dialog) override {
    const auto at = opened_.find(&dialog);
    if (at == opened_.end()) return;
    const auto open = std::chrono::steady_clock::now() - at->second;
    opened_.erase(at);
    if (open < std::chrono::milliseconds(kModalLimitMs)) return;
    CString title;
    dialog.GetWindowText(title);
    ADD_FAILURE() << "dialog " << dialog.GetTemplateId() << " \"" << title.str() << "\" stayed open for "
                  << std::chrono::duration_cast<std::chrono::seconds>(open).count() << " s and was cancelled";
  }
  // Plugs the adapter out and in (set by the test).
  std::function<void()> replugAdapter;
  // The user of the firmware update's window: waits for its end, plugging the
  // adapter out and in when the window says so.
  void WaitForUpdate(CDialog& window) {
    const std::string plug[2] = {
        LoadResString(IDS_PLUGOUTIN_USB, "IDS_PLUGOUTIN_USB").str(),
        LoadResString(IDS_FM_UPDATE_PLUGOUTIN_USB_WARNING, "IDS_FM_UPDATE_PLUGOUTIN_USB_WARNING").str()};
    std::string last;
    const bool ended = ui::PumpUntil(
        [&] {
          if (!window.IsModalRunning()) return true;
          CString status;
          window.GetDlgItemText(1117, status);
          if (status.str() != last && (status.str() == plug[0] || status.str() == plug[1]) && replugAdapter)
            replugAdapter();
          last = status.str();
          return false;
        },
        kModalLimitMs);
    if (!ended)
      ADD_FAILURE() << "the firmware update's window did not end within " << kModalLimitMs / 1000 << " s; it says \""
                    << last << "\"";
  }
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
    if (const std::optional<int> own = answerBox ? answerBox(text, type) : std::nullopt) {
      AnswerMessageBox(*own);
      return HeadlessHost::MessageBox(owner, text, caption, type);
    }
    // A sweep never waits for a next chip: a window that asks about batch
    // programming every time (no box to spare the question) is told No.
    if (answer == Answer::Confirm && text.rfind("Do you want to use batch programming mode?", 0) == 0)
      AnswerMessageBox(IDNO);
    if (answer == Answer::Cancel) {
      AnswerMessageBoxWith([](const MessageBoxRecord& box) {
        switch (box.type & 0xF) {
          case MB_OKCANCEL:
          case MB_YESNOCANCEL:
          case MB_RETRYCANCEL:
            return IDCANCEL;
          case MB_YESNO:
            return IDNO;
          case MB_ABORTRETRYIGNORE:
            return IDIGNORE;
          default:
            return IDOK;
        }
      });
    }
    return HeadlessHost::MessageBox(owner, text, caption, type);
  }
  bool FileDialog(ui::FileDialogRequest& request) override {
    if (answer == Answer::Confirm && !request.pickFolder) {
      if (request.open)
        AnswerFileDialog(openFile);
      else
        AnswerFileDialog((saveFolder / ("sweep." + (request.defaultExtension.empty() ? std::string("bin")
                                                                                     : request.defaultExtension)))
                             .string());
    } else if (answer == Answer::Confirm) {
      AnswerFileDialog(saveFolder.string());
    }
    return HeadlessHost::FileDialog(request);
  }
  // Presses what is inside a dialog (set by the test), once per template.
  std::function<void(CDialog&)> explore;
  std::set<UINT> explored;
  // Changes what is inside a dialog before the cancelling round cancels it (set by the test).
  std::function<void(CDialog&)> beforeCancel;
  // The commands the last popup menu offered, greyed ones left out.
  std::vector<UINT> lastPopup;
  UINT TrackPopupMenu(const CMenu& menu, HWND owner, CPoint screenPoint) override {
    lastPopup.clear();
    std::function<void(const CMenu&)> walk = [&](const CMenu& m) {
      for (const CMenu::Item& item : m.Items()) {
        if (item.popup)
          walk(*item.popup);
        else if (item.id != 0 && !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)))
          lastPopup.push_back(item.id);
      }
    };
    walk(menu);
    const UINT queued = HeadlessHost::TrackPopupMenu(menu, owner, screenPoint);
    if (!choose) return queued;
    // A user chooses only a command the menu offers.
    const UINT chosen = *choose;
    choose.reset();
    return std::find(lastPopup.begin(), lastPopup.end(), chosen) != lastPopup.end() ? chosen : 0;
  }
  // The command to choose from the next popup menu, where it is not greyed.
  std::optional<UINT> choose;
  // The family window; every other modal window is a dialog to answer (the
  // choice of a part group the window may ask for as it opens among them).
  CDialog* familyWindow = nullptr;

 private:
  bool familyShown_ = false;
  std::map<const CDialog*, std::chrono::steady_clock::time_point> opened_;  // the open dialogs, since when
};

inline SweepHost& Host() {
  static SweepHost* host = new SweepHost;
  return *host;
}

inline std::string TextOf(const CWnd& w, int id) {
  CString s;
  w.GetDlgItemText(id, s);
  return s.str();
}

// A push button (or a label that acts as one) of the window (or of a page inside it), by its parent and id.
struct Button {
  HWND parent;
  int id;
  std::string text;
};

inline bool ShownAndEnabled(HWND hwnd, HWND top) {
  for (HWND h = hwnd; h; h = ui::GetState(h) ? ui::GetState(h)->parent : nullptr) {
    const ui::WindowState* s = ui::GetState(h);
    if (!s || !s->visible || !s->enabled) return false;
    if (h == top) return true;
  }
  return false;
}

inline void CollectButtons(HWND hwnd, std::vector<Button>& out) {
  const ui::WindowState* s = ui::GetState(hwnd);
  if (!s) return;
  for (HWND child : s->children) {
    const ui::WindowState* c = ui::GetState(child);
    if (!c) continue;
    // Push buttons, and the labels that act as buttons (a link's text).
    if (c->kind == ui::ControlKind::PushButton || c->kind == ui::ControlKind::DefPushButton ||
        (c->kind == ui::ControlKind::Static && (c->style & SS_NOTIFY)))
      out.push_back({hwnd, c->id, c->text});
    CollectButtons(child, out);
  }
}

// The check boxes of the window (and of the pages inside it).
inline void CollectCheckBoxes(HWND hwnd, std::vector<Button>& out) {
  const ui::WindowState* s = ui::GetState(hwnd);
  if (!s) return;
  for (HWND child : s->children) {
    const ui::WindowState* c = ui::GetState(child);
    if (!c) continue;
    if (ui::IsCheckKind(c->kind)) out.push_back({hwnd, c->id, c->text});
    CollectCheckBoxes(child, out);
  }
}

inline void Say(const std::string& line);
inline void CollectKind(HWND hwnd, ui::ControlKind kind, std::vector<HWND>& out);

// The radio buttons of the window (and of the pages inside it).
inline void CollectRadios(HWND hwnd, std::vector<Button>& out) {
  const ui::WindowState* s = ui::GetState(hwnd);
  if (!s) return;
  for (HWND child : s->children) {
    const ui::WindowState* c = ui::GetState(child);
    if (!c) continue;
    if (ui::IsRadioKind(c->kind)) out.push_back({hwnd, c->id, c->text});
    CollectRadios(child, out);
  }
}

// The radio buttons ticked under a window: what a sweep that clicks each puts back.
inline std::vector<HWND> TickedRadios(HWND hwnd) {
  std::vector<Button> radios;
  CollectRadios(hwnd, radios);
  std::vector<HWND> out;
  for (const Button& r : radios)
    if (CWnd* parent = CWnd::FromHandle(r.parent); parent && parent->IsDlgButtonChecked(r.id) == BST_CHECKED)
      if (CWnd* item = parent->GetDlgItem(r.id)) out.push_back(item->m_hWnd);
  return out;
}

// The radio buttons ticked again as they were (where they are still usable).
inline void PutBackRadios(const std::vector<HWND>& ticked, HWND top) {
  for (HWND h : ticked) {
    const ui::WindowState* s = ui::GetState(h);
    CWnd* parent = s ? CWnd::FromHandle(s->parent) : nullptr;
    if (parent && ShownAndEnabled(h, top) && parent->IsDlgButtonChecked(s->id) != BST_CHECKED)
      ui::ClickDlgItem(*parent, s->id);
  }
}

// Each item of an enabled combo box chosen in turn, then the one it showed
// chosen again; `after` runs after each choice.
inline void ChooseEachComboItem(HWND combo, HWND top, const std::string& where, const std::function<void()>& after) {
  if (!ShownAndEnabled(combo, top)) return;
  const int was = static_cast<int>(::SendMessage(combo, CB_GETCURSEL, 0, 0));
  const int items = static_cast<int>(::SendMessage(combo, CB_GETCOUNT, 0, 0));
  const ui::WindowState* s = ui::GetState(combo);
  for (int i = 0; i < items && ShownAndEnabled(combo, top); ++i) {
    if (i == was) continue;
    Say(where + "combo box " + std::to_string(s ? s->id : 0) + " item " + std::to_string(i));
    ui::SelectComboItem(combo, i);
    if (after) after();
  }
  if (was >= 0 && ShownAndEnabled(combo, top) && ::SendMessage(combo, CB_GETCURSEL, 0, 0) != was) {
    ui::SelectComboItem(combo, was);
    if (after) after();
  }
}

// The edits of the window (and of the pages inside it) a user may type into.
inline void CollectEdits(HWND hwnd, std::vector<Button>& out) {
  const ui::WindowState* s = ui::GetState(hwnd);
  if (!s) return;
  for (HWND child : s->children) {
    const ui::WindowState* c = ui::GetState(child);
    if (!c) continue;
    if (c->kind == ui::ControlKind::Edit && !(c->style & ES_READONLY)) out.push_back({hwnd, c->id, c->text});
    CollectEdits(child, out);
  }
}

// The windows of a kind under a window (the window's own tab controls, say).
inline void CollectKind(HWND hwnd, ui::ControlKind kind, std::vector<HWND>& out) {
  const ui::WindowState* s = ui::GetState(hwnd);
  if (!s) return;
  for (HWND child : s->children) {
    const ui::WindowState* c = ui::GetState(child);
    if (!c) continue;
    if (c->kind == kind) out.push_back(child);
    CollectKind(child, kind, out);
  }
}

// The hex views under a window.
inline void CollectHexViews(HWND hwnd, std::vector<CDialogHex*>& out) {
  const ui::WindowState* s = ui::GetState(hwnd);
  if (!s) return;
  for (HWND child : s->children) {
    if (auto* view = dynamic_cast<CDialogHex*>(CWnd::FromHandle(child))) out.push_back(view);
    CollectHexViews(child, out);
  }
}

// What a user sees of a window and the controls inside it, one line per
// control: its id, kind, text, state, items and rows. The hex views' dumps,
// given a line at a time, are left out.
inline std::vector<std::string> ControlsSnapshot(HWND hwnd) {
  std::vector<std::string> out;
  const std::function<void(HWND)> walk = [&](HWND h) {
    const ui::WindowState* s = ui::GetState(h);
    if (!s) return;
    std::string line = std::to_string(s->id) + " kind " + std::to_string(static_cast<int>(s->kind)) + ": \"" +
                       (s->lines ? std::string("(lines)") : s->text) + "\"" + (s->visible ? "" : " hidden") +
                       (s->enabled ? "" : " greyed") + " check " + std::to_string(s->check) + " sel " +
                       std::to_string(s->curSel);
    for (const std::string& item : s->items) line += " | " + item;
    for (size_t r = 0; r < s->rows.size(); ++r) {
      line += " || row";
      if (r < s->rowChecks.size()) line += s->rowChecks[r] ? " [x]" : " [ ]";
      for (const std::string& cell : s->rows[r]) line += " " + cell;
    }
    out.push_back(line);
    for (HWND child : s->children) walk(child);
  };
  walk(hwnd);
  return out;
}

// The first line two snapshots differ in ("nothing" when none).
inline std::string FirstChange(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
    const std::string a = i < before.size() ? before[i] : "(none)", b = i < after.size() ? after[i] : "(none)";
    if (a != b) return "\"" + a + "\" became \"" + b + "\"";
  }
  return "nothing";
}

// What is inside a dialog pressed as a user would try it: each push button
// (and link) but OK and Cancel, each check box toggled and back, each page of
// its tab controls chosen with the buttons it shows, and each command of the
// context menu of its hex edits chosen, the edit's text selected whole.
inline void Say(const std::string& line);
inline void ExploreDialog(CDialog& dialog, SweepHost& host) {
  std::set<HWND> pressed;
  const std::string name = std::to_string(dialog.GetTemplateId());
  auto pressShown = [&] {
    std::vector<Button> buttons, boxes, radios;
    CollectButtons(dialog.m_hWnd, buttons);
    CollectCheckBoxes(dialog.m_hWnd, boxes);
    CollectRadios(dialog.m_hWnd, radios);
    // The radio buttons go back as they were: the dialog's OK keeps what it opened with.
    const std::vector<HWND> ticked = TickedRadios(dialog.m_hWnd);
    for (const auto* list : {&buttons, &boxes, &radios})
      for (const Button& b : *list) {
        if (!dialog.IsModalRunning()) return;
        if (b.id == IDOK || b.id == IDCANCEL || b.id == EndButtonsOf(dialog).ok || b.id == EndButtonsOf(dialog).cancel)
          continue;
        CWnd* parent = CWnd::FromHandle(b.parent);
        CWnd* item = parent ? parent->GetDlgItem(b.id) : nullptr;
        if (!item || !ShownAndEnabled(item->m_hWnd, dialog.m_hWnd) || !pressed.insert(item->m_hWnd).second) continue;
        Say("in dialog " + name + ": " + std::to_string(b.id) + " \"" + b.text + "\"");
        const size_t opened = host.dialogs.size();
        const size_t files = host.FileDialogs().size();
        const size_t asked = host.MessageBoxes().size();
        ui::ClickDlgItem(*parent, b.id);
        if (list == &boxes && dialog.IsModalRunning() && ShownAndEnabled(item->m_hWnd, dialog.m_hWnd))
          ui::ClickDlgItem(*parent, b.id);
        // A dialog the button opened (a file dialog, mostly), confirmed, is
        // opened again and cancelled: the cancelling round ends the outer
        // dialog before it opens. The cancel changes nothing the dialog shows.
        const auto boxes = host.MessageBoxes();
        const bool question = std::any_of(boxes.begin() + static_cast<std::ptrdiff_t>(std::min(asked, boxes.size())),
                                          boxes.end(), [](const auto& box) { return (box.type & 0xF) != MB_OK; });
        if (list == &buttons && (host.dialogs.size() > opened || host.FileDialogs().size() > files || question) &&
            dialog.IsModalRunning() && ShownAndEnabled(item->m_hWnd, dialog.m_hWnd)) {
          Say("in dialog " + name + ": " + std::to_string(b.id) + " again, cancelled");
          const std::vector<std::string> before = ControlsSnapshot(dialog.m_hWnd);
          host.answer = Answer::Cancel;
          ui::ClickDlgItem(*parent, b.id);
          host.answer = Answer::Confirm;
          if (dialog.IsModalRunning()) {
            const std::vector<std::string> after = ControlsSnapshot(dialog.m_hWnd);
            EXPECT_TRUE(after == before) << "in dialog " << name << ", button " << b.id << " \"" << b.text
                                         << "\": what it opened, cancelled, changed " << FirstChange(before, after);
          }
        }
      }
    if (!dialog.IsModalRunning()) return;
    PutBackRadios(ticked, dialog.m_hWnd);
    std::vector<HWND> combos;
    CollectKind(dialog.m_hWnd, ui::ControlKind::ComboBox, combos);
    for (HWND combo : combos)
      if (dialog.IsModalRunning() && ShownAndEnabled(combo, dialog.m_hWnd) && pressed.insert(combo).second)
        ChooseEachComboItem(combo, dialog.m_hWnd, "in dialog " + name + ": ", nullptr);
    std::vector<HWND> edits;
    CollectKind(dialog.m_hWnd, ui::ControlKind::Edit, edits);
    for (HWND e : edits) {
      auto* edit = dynamic_cast<CHexEdit*>(CWnd::FromHandle(e));
      if (!edit || !dialog.IsModalRunning() || !ShownAndEnabled(e, dialog.m_hWnd) || !pressed.insert(e).second)
        continue;
      host.lastPopup.clear();
      edit->SendMessage(EM_SETSEL, 0, -1);
      ui::RightClick(e, CPoint(0, 0));
      for (const UINT command : std::vector<UINT>(host.lastPopup)) {
        if (!dialog.IsModalRunning()) return;
        Say("in dialog " + name + ": context menu command " + std::to_string(command));
        host.choose = command;
        edit->SendMessage(EM_SETSEL, 0, -1);
        ui::RightClick(e, CPoint(0, 0));
      }
    }
  };
  pressShown();
  std::vector<HWND> tabs;
  CollectKind(dialog.m_hWnd, ui::ControlKind::Tab, tabs);
  for (HWND tab : tabs) {
    const int pages = static_cast<int>(::SendMessage(tab, TCM_GETITEMCOUNT, 0, 0));
    for (int page = 0; page < pages && dialog.IsModalRunning(); ++page) {
      if (!ShownAndEnabled(tab, dialog.m_hWnd)) break;
      ui::SelectTab(tab, page);
      pressShown();
    }
  }
}

// The menu's commands, with the path of their texts.
inline void CollectCommands(const CMenu& menu, const std::string& path,
                            std::vector<std::pair<UINT, std::string>>& out) {
  for (const CMenu::Item& item : menu.Items()) {
    if (item.popup) {
      CollectCommands(*item.popup, path + item.text + " > ", out);
    } else if (item.id != 0 && !(item.flags & MF_SEPARATOR)) {
      out.emplace_back(item.id, path + item.text);
    }
  }
}

// Commands the sweep leaves alone: they leave the window for another one (a
// series; a language, unless its question is answered No), or start a program
// of their own beside this one (the merge tool, the version check). The
// manual's viewer is the test's own opener (SetUp).
inline bool LeavesTheWindow(UINT id, Answer answer) {
  if (id == ID_TOOL_MERGE_FILE || id == ID_HELP_VERSION_CHECK) return true;
  if (id >= ID_LANGUAGE_ENGLISH && id <= ID_LANGUAGE_TRADITIONAL_CHINESE) return answer == Answer::Confirm;
  return catalogue::FindSeriesIndexByCommand(id) >= 0;
}

// With QUILLON_SWEEP_VERBOSE set, the sweep says what it presses and what
// the window answered.
inline void Say(const std::string& line) {
  static const bool verbose = std::getenv("QUILLON_SWEEP_VERBOSE") != nullptr;
  if (verbose) std::printf("  %s\n", line.c_str());
}

// The radio button that shows a second bank in its first bank's row (the
// first bank's is the id before it); 0 for a region that is no second bank.
inline int BankSwitchOf(int kind) {
  switch (kind) {
    case flows::kRegionAprom1:
      return 1377;
    case flows::kRegionApromNs1:
    case flows::kRegionDataFlashBank1:
      return 1380;
    default:
      return 0;
  }
}

// Bit 31 of a non-secure boundary word: the boundary mirrored in the second bank.
constexpr uint32_t kMirrorBoundary = 0x80000000u;

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(g());
  return v;
}

inline std::optional<uint32_t> ParseWord(std::string text) {
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text = text.substr(2);
  if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return std::nullopt;
  return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

// The window's CONFIG texts, CONFIG0 to CONFIG10: every second control id.
inline std::vector<int> ConfigTextIds() {
  std::vector<int> ids;
  for (int i = 0; i < 11; ++i) ids.push_back(families::IDC_FAMILY_CONFIG0 + 2 * i);
  return ids;
}

// What the sweep asks of a family window. The kit's flow windows and the
// Luzmor window (its own worker steps over the programming engine) rest,
// connect, end a Start and name their region rows each in their own way.
class SweptWindow {
 public:
  explicit SweptWindow(CDialogMain& dialog) : d(dialog) {}
  virtual ~SweptWindow() = default;
  SweptWindow(const SweptWindow&) = delete;
  SweptWindow& operator=(const SweptWindow&) = delete;

  CDialogMain& d;

  // The worker rests between steps (the window's thread may still hold posts).
  virtual bool Rests() const = 0;
  // The worker waits for a command (a Luzmor window's with its engine linked).
  virtual bool Stopped() const { return d.IsState(kStateDisconnected) || d.IsState(kStateIdle); }
  // Connected, though the connect's update may not be shown yet.
  virtual bool Linked() const = 0;
  // Connected and the connect's update shown: a Start takes the chip.
  virtual bool Ready() const = 0;
  // A Start clicked after `boxes` message boxes has ended.
  virtual bool StartEnded(size_t boxes) const = 0;
  // A Start clicked after `before` message boxes, whose click returned after
  // `clicked`, has ended: its own end, not a box the click showed before the
  // run began (a file read again, a notice).
  virtual bool StartEndedSince(size_t before, size_t clicked) const {
    (void)clicked;
    return StartEnded(before);
  }
  // The rows of the region files a Start writes, with their controls.
  virtual std::vector<families::RegionFileRow> Rows() const = 0;
  // The region the series' job programs: its file is never refused.
  virtual int MainRegionKind() const = 0;
  // Where the window places a region's bytes; nullopt: not on this chip.
  virtual std::optional<uint32_t> RegionPlace(int kind) const = 0;
  // The bytes the window's file view shows for the row.
  virtual std::vector<uint8_t> ShownFile(const families::RegionFileRow& row) const = 0;
  // Whether its Start writes the CONFIG words it shows.
  virtual bool WritesConfig() const = 0;
  // Starts then ask no question a sweep would have to answer each time.
  virtual void SpareQuestions() = 0;
  // The kit's window, for what only the kit's windows offer; null otherwise.
  virtual CFlowFamilyDialog* Kit() { return nullptr; }
  // The file rows of the window its Start never writes, with why.
  virtual std::vector<std::pair<std::string, std::string>> RowsTheStartLeaves() const { return {}; }
};

// A window of the family kit.
class KitWindow : public SweptWindow {
 public:
  explicit KitWindow(CFlowFamilyDialog& dialog) : SweptWindow(dialog), k_(dialog) {}
  bool Rests() const override { return CDialogMain::IsRestingState(d.GetState()); }
  bool Linked() const override { return d.IsState(kStateConnected); }
  bool Ready() const override {
    return d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
  }
  bool StartEnded(size_t boxes) const override {
    // Every Start of the kit ends with a box (the result or the refusal) or at
    // the window's quiet refusal.
    if (!CDialogMain::IsRestingState(d.GetState())) return false;
    return Host().MessageBoxes().size() > boxes || EndedQuietly();
  }
  // A Start ended at the window's quiet refusal (nothing to say, nothing
  // begun) since the last look.
  bool EndedQuietly() const {
    if (k_.QuietStartEnds() == quietEndsSeen_) return false;
    quietEndsSeen_ = k_.QuietStartEnds();
    return true;
  }
  bool StartEndedSince(size_t before, size_t clicked) const override {
    const auto boxes = Host().MessageBoxes();
    if (!CDialogMain::IsRestingState(d.GetState())) return false;
    if (EndedQuietly()) return true;
    // Refused before it began: an error box within the click, and the
    // worker never left its rest.
    for (size_t b = before; b < clicked && b < boxes.size(); ++b)
      if ((boxes[b].type & MB_ICONMASK) == MB_ICONERROR) return true;
    // Begun: the run ends with a box that asks nothing (its result or its
    // refusal), which the worker shows only once the window pumps again,
    // after the click; the state may rest before the box comes.
    for (size_t b = clicked; b < boxes.size(); ++b)
      if ((boxes[b].type & 0xF) == MB_OK) return true;
    return false;
  }
  std::vector<families::RegionFileRow> Rows() const override {
    const auto rows = k_.RegionFileRows();
    std::vector<families::RegionFileRow> out(rows.begin(), rows.end());
    // A region file a window keeps in controls of its own beside the kit's
    // rows: the Uzvarn group's board SPI flash, its pages after the rows'.
    if (dynamic_cast<const families::CDialog_Uzvarn*>(&k_)) {
      const families::RegionControls spi{flows::kRegionExternalFlash, families::IDC_UZ_SPI_FILE,
                                         families::IDC_UZ_SPI_PATH,   families::IDC_UZ_SPI_SIZE,
                                         families::IDC_UZ_CHECK_SPI,  true};
      for (const families::RegionFileRow& row :
           families::JoinRegionRows(flows::FamilyOfDialog("CDialog_Uzvarn"), std::span(&spi, 1)))
        out.push_back(row);
    }
    // The Rozvek window's SPIM flash on the board, in controls of its own.
    if (dynamic_cast<const families::CDialog_Rozvek*>(&k_)) {
      const families::RegionControls spim{flows::kRegionExternalFlash, families::IDC_RZ_SPIM_FILE,
                                          families::IDC_RZ_SPIM_PATH,  families::IDC_RZ_SPIM_INFO,
                                          families::IDC_RZ_CHECK_SPIM, false};
      for (const families::RegionFileRow& row :
           families::JoinRegionRows(flows::FamilyOfDialog("CDialog_Rozvek"), std::span(&spim, 1)))
        out.push_back(row);
    }
    return out;
  }
  int MainRegionKind() const override { return k_.MainRegionKind(); }
  std::optional<uint32_t> RegionPlace(int kind) const override { return k_.RegionPlace(kind); }
  std::vector<uint8_t> ShownFile(const families::RegionFileRow& row) const override {
    if (!row.view) return {};
    // Rows with one file-name control share one view, in the order of the rows.
    std::vector<int> paths;
    for (const families::RegionFileRow& r : k_.RegionFileRows())
      if (r.view && std::find(paths.begin(), paths.end(), r.path) == paths.end()) paths.push_back(r.path);
    const size_t at = static_cast<size_t>(std::find(paths.begin(), paths.end(), row.path) - paths.begin());
    const auto view = k_.Views().Shown(families::ViewGroup::File, at);
    return {view.begin(), view.end()};
  }
  bool WritesConfig() const override { return true; }
  void SpareQuestions() override {
    k_.m_bConfirmSuppressed = 1;
    k_.m_bBatchQuestionSuppressed = 1;
  }
  CFlowFamilyDialog* Kit() override { return &k_; }

 private:
  CFlowFamilyDialog& k_;
  mutable int quietEndsSeen_ = 0;
};

// The Luzmor window: every step returns to Disconnected, the engine it made
// keeps the adapter open and linked between steps, and a Start that
// succeeds ends without a box. It writes the three regions it ticks, from the
// files the settings name, where the chip's geometry places them.
class LuzmorWindow : public SweptWindow {
 public:
  explicit LuzmorWindow(CDialog_Luzmor& dialog) : SweptWindow(dialog), l_(dialog) {}
  bool Rests() const override { return Stopped(); }
  // The state is read first: the worker sets the engine up before it rests.
  bool Linked() const override { return Stopped() && l_.Engine() && l_.Engine()->linked && l_.Engine()->ice; }
  // The link step ends with the part's name shown.
  bool Ready() const override { return Linked() && !TextOf(l_, CDialog_Luzmor::IDC_LZ_PART).empty(); }
  bool StartEnded(size_t) const override { return Rests(); }
  std::vector<families::RegionFileRow> Rows() const override {
    std::vector<families::RegionFileRow> rows;
    for (const Row& r : kRows) {
      families::RegionFileRow row{};
      row.kind = r.kind;
      row.name = r.name;
      row.button = r.button;
      row.path = r.path;
      row.check = r.check;
      rows.push_back(row);
    }
    return rows;
  }
  int MainRegionKind() const override { return flows::kRegionAprom; }
  std::optional<uint32_t> RegionPlace(int kind) const override {
    const auto& g = l_.m_geometry;
    for (const auto& [k, base, size] : {std::tuple{flows::kRegionAprom, g.apromBase, g.apromSize},
                                        std::tuple{flows::kRegionLdrom, g.ldromBase, g.ldromSize},
                                        std::tuple{flows::kRegionDataFlash, g.nvmBase, g.nvmSize}})
      if (k == kind && size) return base;
    return std::nullopt;
  }
  std::vector<uint8_t> ShownFile(const families::RegionFileRow& row) const override {
    for (const Row& r : kRows)
      if (r.kind == row.kind) {
        const auto view = l_.Views().Shown(families::ViewGroup::File, r.view);
        return {view.begin(), view.end()};
      }
    return {};
  }
  bool WritesConfig() const override { return false; }
  void SpareQuestions() override {}
  // Its program step writes APROM, LDROM and the data flash only; the other
  // three file rows feed the engine's own commands.
  std::vector<std::pair<std::string, std::string>> RowsTheStartLeaves() const override {
    return {{"APROMNS", "its Start writes APROM, LDROM and the data flash only"},
            {"OTP", "its Start writes APROM, LDROM and the data flash only"},
            {"ROTPK", "its Start writes APROM, LDROM and the data flash only"}};
  }

 private:
  struct Row {
    int kind;
    const char* name;
    int button, path, check;
    size_t view;  // APROM, APROMNS, LDROM, data flash
  };
  static constexpr Row kRows[] = {
      {flows::kRegionAprom, "APROM", CDialog_Luzmor::IDC_LZ_APROM_FILE, CDialog_Luzmor::IDC_LZ_APROM_PATH,
       CDialog_Luzmor::IDC_LZ_CHECK_APROM, 0},
      {flows::kRegionLdrom, "LDROM", CDialog_Luzmor::IDC_LZ_LDROM_FILE, CDialog_Luzmor::IDC_LZ_LDROM_PATH,
       CDialog_Luzmor::IDC_LZ_CHECK_LDROM, 2},
      {flows::kRegionDataFlash, "Data Flash", CDialog_Luzmor::IDC_LZ_DFLASH_FILE, CDialog_Luzmor::IDC_LZ_DFLASH_PATH,
       CDialog_Luzmor::IDC_LZ_CHECK_DFLASH, 3},
  };
  CDialog_Luzmor& l_;
};

inline std::unique_ptr<SweptWindow> SweptWindowOf(CDialogMain& d) {
  if (auto* kit = dynamic_cast<CFlowFamilyDialog*>(&d)) return std::make_unique<KitWindow>(*kit);
  if (auto* luzmor = dynamic_cast<CDialog_Luzmor*>(&d)) return std::make_unique<LuzmorWindow>(*luzmor);
  return nullptr;
}

// A control of a dialog shown: its page's tab chosen again where the
// exploring left another page on top.
inline void ShowOnItsTab(CDialog& d, HWND item) {
  std::vector<HWND> tabs;
  CollectKind(d.m_hWnd, ui::ControlKind::Tab, tabs);
  for (HWND tab : tabs)
    for (int page = 0; page < static_cast<int>(::SendMessage(tab, TCM_GETITEMCOUNT, 0, 0)); ++page)
      if (!ShownAndEnabled(item, d.m_hWnd)) ui::SelectTab(tab, page);
}

// "Boot Loader" (CONFIG0 bit 5, ticked when clear) ticked in a chip setting
// dialog, on the dialog or on its CONFIG page.
inline void TickBootLoader(CDialog& d) {
  std::vector<Button> boxes;
  CollectCheckBoxes(d.m_hWnd, boxes);
  const auto box = std::find_if(boxes.begin(), boxes.end(), [](const Button& b) { return b.id == 3030; });
  ASSERT_NE(box, boxes.end()) << "no Boot Loader box";
  CWnd& parent = *CWnd::FromHandle(box->parent);
  const HWND item = parent.GetDlgItem(box->id)->m_hWnd;
  ShowOnItsTab(d, item);
  ASSERT_TRUE(ShownAndEnabled(item, d.m_hWnd)) << "Boot Loader is not offered";
  if (parent.IsDlgButtonChecked(box->id) != BST_CHECKED) ui::ClickDlgItem(parent, box->id);
  EXPECT_EQ(parent.IsDlgButtonChecked(box->id), BST_CHECKED) << "Boot Loader cannot be ticked";
}

// The region rows a window's Start cannot write, with the chip set up so
// that every region it has exists: the series (as the chooser names it), the
// row, and why the family cannot write it there.
struct CannotWrite {
  const char* series;
  const char* row;
  const char* why;
};
constexpr CannotWrite kCannotWrite[] = {
    {"Haxvel_Series", "APROM", "the window programs the board's SPI flash; its APROM row stays greyed"},
    {"Zelvix_Series", "SPIM", "no Zelvix part has the SPIM interface: the row and its Settings stay greyed"},
    // No part of these series has an SPROM (the catalogue's parts of each).
    {"Brixol_Belvorn_Series", "SPROM", "no part of the series has an SPROM"},
    {"Jurvexa_Series", "SPROM", "no part of the series has an SPROM"},
    {"Pelzovar_Series", "SPROM", "no part of the series has an SPROM"},
    {"Pravex_Series", "SPROM", "no part of the series has an SPROM"},
    {"Tixmar_Series", "SPROM", "no part of the series has an SPROM"},
    {"Xorvim_Series", "SPROM", "no part of the series has an SPROM"},
    // The window's second bank is that of its series' dual-bank parts; these series have none.
    {"Brixol_Belvorn_Series", "APROM BANK1", "no part of the series has a second bank"},
    {"Crozen_Series", "APROM BANK1", "no part of the series has a second bank"},
    {"Orzmel_Series", "APROM BANK1", "no part of the series has a second bank"},
    {"Quorvane_Series", "APROM BANK1", "no part of the series has a second bank"},
    {"Rizvol_Series", "APROM BANK1", "no part of the series has a second bank"},
    {"Wiltrax_Series", "APROM BANK1", "no part of the series has a second bank"},
    {"Zelvix_Series", "SPI Flash",
     "the general SPI port's flash is reached through the SPIM's window, which no Zelvix part has: the row stays "
     "greyed in SPI mode too"},
    {"Crozen_Series", "Data Flash", "no Crozen part has a data flash: the row stays greyed"},
    // The SPI flash row shares the SPIM row's Load File: the Start in the
    // window's SPI mode (its radio, RadioModesOf) writes and checks it.
    {"Yoxmer_Series", "SPI Flash", "shares SPIM's Load File: written by the Start in the SPI mode"},
    {"Nivzoran_Series", "SPI Flash", "shares SPIM's Load File: written by the Start in the SPI mode"},
    // The Gorzak secure key is a key file, no image: StartEachKeyArea writes it.
    {"Gorzak_Series", "Secure Key", "a key file, no image: the Start with each key area writes and checks it"},
    // The Luzmor window's program step writes three regions only.
    {"Luzmor_Shared_Driver_Sample", "APROMNS", "its Start writes APROM, LDROM and the data flash only"},
    {"Luzmor_Shared_Driver_Sample", "OTP", "its Start writes APROM, LDROM and the data flash only"},
    {"Luzmor_Shared_Driver_Sample", "ROTPK", "its Start writes APROM, LDROM and the data flash only"},
    {"Wiltrax_Series", "Data Flash", "no Wiltrax part has a data flash: the row stays greyed"},
};

// The CONFIG words a window shows but never takes from the chip, so that it
// cannot be asked for another value through the chip's row of its history
// box: the series (as the chooser names it), the word's number, and why.
struct WordTheWindowKeeps {
  const char* series;
  size_t word;
  const char* why;
};
constexpr WordTheWindowKeeps kWordsTheWindowKeeps[] = {
    {"Orzmel_Series", 3, "the window's Start writes CONFIG3 erased, and its connect reads CONFIG0 to CONFIG2 only"},
};

// The error and warning boxes a button or menu command may show in the sweep:
// the series (as the tables name it, "*": every one), a part of the command's
// name ("*": any command), the start of the box's text, and why it is right
// there. Any other error or warning box fails the sweep.
struct ExpectedBoxRow {
  const char* series;
  const char* command;
  const char* text;
  const char* why;
};
constexpr ExpectedBoxRow kExpectedBoxes[] = {
    {"*", "Erase Whole Target Chip", "Attempt to erase the chip",
     "the erase warns before it starts, and the sweep goes on"},
    {"*", "Language", "To change language will restart the application",
     "the question before the restart: the cancelling round answers No (the confirming round leaves it alone)"},
    {"*", "Project > &Import", "Failed to load project.",
     "the file dialog gives the last region image, no project; ImportSavedProject imports a real one"},
    // The random image every file dialog takes is no key, key file or
    // image of the kind asked for.
    {"*", "Create Secure Boot Key File", "Invalid Secure Boot Key file!", "the sweep's image is no key file"},
    {"*", "Create Keypair and Signed Image", "Failed to parse public key!", "the sweep's image is no public key"},
    {"*", "Create Keypair and Signed Image", "The image was failed to validated!",
     "the sweep's image is no key pair's signed image"},
    {"*", "Create Keypair and Signed Image", "Can not create signed image file!",
     "the key the sweep's image gives signs nothing"},
    {"*", "Create Offline USB/SD File", "Can not load SPROM file for programming!",
     "every file dialog took the main row's 512-byte image, too large for the SPROM row"},
    {"*", "Create Offline USB/SD File", "Can not load OTP KeyArea file for programming!",
     "every file dialog took the main row's 512-byte image, too large for the OTP key area"},
    // What the window holds when the commands come, after the Starts.
    {"*", "Create Offline USB/SD File", "You did not select any operation.",
     "the key-area Starts left no region ticked"},
    {"*", "Key Store OTP Key", "No Operation Selected for OTP Key!",
     "the dialog opens with no operation ticked, and the sweep ticks none"},
    {"Rozvek_Series", "Create Offline USB/SD File", "a) After ROTPK is written",
     "the root key ticked for the offline image: the warning of what a cold reset then does"},
    {"Wazrel_Series", "Create Offline USB/SD File", "The write size exceeds the limitation of Code Area size.",
     "the delivered settings place the Data area at address 0, below any code, and the Data row holds an image"},
    {"*", "Create Offline USB/SD File", "The write size exceeds the limitation of Offline Flash size.",
     "the External Flash file button ticked the board flash's row, and the simulated adapter's small offline "
     "flash takes no board flash algorithm: the image is refused rather than built without the data"},
    {"*", "Create Offline USB/SD File", "Can not load file for SPI flash!",
     "the Device menu switched the SPI flash to a channel whose file was never chosen, its row still ticked"},
    {"Jozrek_Series", "Project > &Export", "Project has been saved to",
     "the Secure Key row, ticked by the check box round, has no key file chosen: the export names it unsaved"},
    // The key store's root key button takes a file as the key: the sweep's
    // random image is no key file of 64 bytes.
    {"Yoxmer_Series", "button 1367 \"ROTPK\"", "Invalid Secure Boot Key file!",
     "the sweep's image is no root key file"},
    {"Zelvix_Series", "button 1367 \"ROTPK\"", "Invalid Secure Boot Key file!",
     "the sweep's image is no root key file"},
    {"Nivzoran_Series", "button 1367 \"ROTPK\"", "Invalid Secure Boot Key file!",
     "the sweep's image is no root key file"},
    // A project takes the root key alone: the key-area round left the key
    // store ticked with its OTP keys' operation, which no project carries.
    {"Yoxmer_Series", "Project > &Export", "The options of Key Store OTP Key can not be exported!",
     "the key store stays ticked with its OTP keys after the key-area Start"},
    {"Zelvix_Series", "Project > &Export", "The options of Key Store OTP Key can not be exported!",
     "the key store stays ticked with its OTP keys after the key-area Start"},
    {"Nivzoran_Series", "Project > &Export", "The options of Key Store OTP Key can not be exported!",
     "the key store stays ticked with its OTP keys after the key-area Start"},
    // The voice windows' SPI flash settings as delivered: no length to write or read.
    {"Klozar_Series", "Options", "Write length is zero, please reassign!!",
     "the SPI flash write settings the dialog opens with give no length: its OK refuses them"},
    {"Haxvel_Series", "Options", "Write length is zero, please reassign!!",
     "the SPI flash write settings the dialog opens with give no length: its OK refuses them"},
    {"*", "Export as FRM (with SPIFlash)", "Read length is zero, please reassign!!",
     "the SPI flash read settings as delivered give no length to read"},
    {"*", "Upload SPIFlash", "Read length is zero, please reassign!!",
     "the exploring of the partial read's dialog cut its length edit's text: its OK refuses no length"},
};
inline bool ExpectedBox(const std::string& series, const std::string& command, const std::string& text) {
  return std::any_of(std::begin(kExpectedBoxes), std::end(kExpectedBoxes), [&](const ExpectedBoxRow& row) {
    return (std::string(row.series) == "*" || series == row.series) &&
           (std::string(row.command) == "*" || command.find(row.command) != std::string::npos) &&
           text.rfind(row.text, 0) == 0;
  });
}

// The radio button that shows a row among those sharing one file button: the
// Wexlor group's three SPROM pages; none for a row of its own.
inline std::optional<int> SwitchShowing(const CDialogMain& d, int kind) {
  if (!dynamic_cast<const families::CDialog_Wexlor*>(&d)) return std::nullopt;
  if (kind == flows::kRegionSprom) return families::IDC_WX_SPROM_PAGE0;
  if (kind == flows::kRegionSprom1) return families::IDC_WX_SPROM_PAGE0 + 1;
  if (kind == flows::kRegionSprom2) return families::IDC_WX_SPROM_PAGE2;
  return std::nullopt;
}

// Rows that share their file button with others, each shown by a radio of
// the window: the radio is clicked before the button, which then loads the
// row's file (the series as the chooser names it, the row, the radio).
struct RowRadio {
  const char* series;
  const char* row;
  int radio;
};
constexpr RowRadio kRowRadios[] = {
    {"Ozlenar_Series", "D-Flash 0", families::IDC_OZ_DFLASH_0},
    {"Ozlenar_Series", "D-Flash 1", families::IDC_OZ_DFLASH_1},
    {"Ozlenar_Series", "EEPROM", families::IDC_OZ_DFLASH_EEPROM},
    {"Ozlenar_Series", "D-Flash 1 NS", families::IDC_OZ_DFLASHNS_1},
    {"Ozlenar_Series", "EEPROM NS", families::IDC_OZ_DFLASHNS_EEPROM},
};

// The EEPROM emulation serves one side at a time, as the chip's data-flash
// controller word says (bit 5 clear: on; bit 6 set: the secure side; bits
// 0-3: the second data flash's secure part, 16 KiB here). Before an EEPROM
// row's Start the chip holds the word for that row's side and the window is
// connected again, as a user sets it up; the window's chip settings name the
// same word, so that a Start that writes them keeps it.
struct EmulationSide {
  int kind;
  uint32_t dataFlashWord;
};
constexpr EmulationSide kEmulationSides[] = {
    {flows::kRegionEeprom, 0xFFFFFFD3u},
    {flows::kRegionEepromNs, 0xFFFFFF93u},
};

// The part the sweep makes for a series whose default part lacks a region
// its window writes: a part of the series (as the catalogue lists it) that has it.
struct PartOfSeries {
  const char* series;
  const char* part;
};
constexpr PartOfSeries kPartWithTheRegions[] = {
    {"8051_Uvendar_Series", "UVD211AT20"},  // an SPROM
    {"Axmoor_Series", "CLV130DE2AE"},       // an SPROM
    {"Bexlorn_Series", "ERZ295FD2AE"},      // an SPROM
    {"Rexmol_Series", "URZ2852AE"},         // an SPROM
    {"Trezmo_Series", "TZM480KJ6AE"},       // a second bank
};

// A window radio button that changes what a Start writes: the region row a
// Start in that mode writes, the bytes the board then holds for the file's,
// and the board memory they are in (0: the chip's serial flash, 1: its second
// one, on the chip's general SPI port).
struct RadioMode {
  int radio;
  int kind;
  std::vector<uint8_t> (*held)(std::vector<uint8_t>);
  int flash;
};
inline std::vector<uint8_t> AsTheyAre(std::vector<uint8_t> bytes) { return bytes; }
inline std::vector<RadioMode> RadioModesOf(const CDialogMain& d) {
  // Big endian: each 32-bit word of the serial flash's file byte-swapped.
  if (dynamic_cast<const families::CDialog_Cazmir*>(&d))
    return {{families::IDC_CZ_BIG_ENDIAN, flows::kRegionExternalFlash, &flows::BigEndianWordBytes, 0},
            {families::IDC_CZ_LITTLE_ENDIAN, flows::kRegionExternalFlash, &AsTheyAre, 0}};
  // The program in the board's flash, through the chip's external interface.
  if (dynamic_cast<const families::CDialog_Wazrel*>(&d))
    return {{families::IDC_WZ_EXTERNAL, flows::kRegionAprom, &AsTheyAre, 0},
            {families::IDC_WZ_INTERNAL, flows::kRegionAprom, &AsTheyAre, 0}};
  // The SPIM row writes the SPIM's flash, or in SPI mode the flash on the general SPI port.
  if (dynamic_cast<const families::CTzM55Window*>(&d))
    return {{families::kTzM55SpiRadio, flows::kRegionExternalFlash1, &AsTheyAre, 1},
            {families::kTzM55SpimRadio, flows::kRegionExternalFlash, &AsTheyAre, 0}};
  return {};
}

class WindowSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("quillon-sweep-" + std::to_string(::getpid()));
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    Host().Reset();
    Host().SetModalTimeout(SweepHost::kModalLimitMs);
    Host().saveFolder = home_;
    // What the rounds' file dialogs choose: a small image.
    const auto image = RandomBytes(0x100, 7);
    std::ofstream(home_ / "image.bin", std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 0x100);
    Host().openFile = (home_ / "image.bin").string();
    ui::SetHost(&Host());
    // The user manual installed beside the program, as an install leaves it,
    // and what opens it: a program that notes what it was asked to open.
    fs::create_directories(home_ / "install");
    CDialogMain::SetUserManualFolder(home_ / "install");
    std::ofstream(CDialogMain::UserManualPath()) << "%PDF-1.4\n%%EOF\n";
    {
      std::ofstream opener(home_ / "opener.sh");
      opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << OpenedList().string() << "'\n";
    }
    fs::permissions(home_ / "opener.sh", fs::perms::owner_all, fs::perm_options::replace);
    os::SetShellOpener(home_ / "opener.sh");
    text::UseBuiltInLanguage();
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    // The settings a first start reads: the delivered defaults beside the program.
    ASSERT_TRUE(config_.Load(GetDefaultConfigPath(0).c_str(), ""));
  }
  void TearDown() override {
    ui::PumpPending();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    ui::SetHost(nullptr);
    os::SetShellOpener({});
    CDialogMain::SetUserManualFolder({});
    Host().Reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  // The series' chip on a simulated adapter: the chip of its default part, or
  // its first 8051 part, or the part kPartWithTheRegions names.
  bool AttachChip(const SweepCase& c) {
    // The chip's setup follows its series (a mirrored non-secure boundary
    // where the family has a non-secure second bank), so it is known first.
    seriesId_ = catalogue::GetSeries(c.index)->seriesId;
    std::optional<catalogue::KnownChip> part;
    for (const PartOfSeries& p : kPartWithTheRegions) {
      if (Sanitized(c.name) != p.series) continue;
      for (const catalogue::KnownChip& k : catalogue::KnownChips())
        if (k.partName == p.part && k.seriesIndex == c.index) part = k;
      if (!part) return false;
    }
    if (part && part->kind == catalogue::ChipKind::Part8051) {
      const auto part8051 = sim::Chip8051ForPart(*part);
      if (!part8051) return false;
      Make8051(*part8051);
    } else if (auto profile = part ? sim::ChipForPart(*part) : sim::SeriesChip(c.index)) {
      if (choosePart_) choosePart_(*profile);
      chip_ = std::make_shared<sim::SimTarget>(*profile);
      // A board with a serial flash beside the chip, for the windows that
      // write one.
      if (!chip_->ExternalFlash()) chip_->AttachExternalFlash(std::make_shared<sim::SpiFlash>(1u << 20));
      MakeRegionsExist();
      // The record of the part on the board, for the areas its map places
      // inside another (a fixed data flash at the flash's end).
      for (const catalogue::KnownChip& k : catalogue::KnownChips()) {
        ::ChipFlashInfo record{};
        if (k.seriesIndex == c.index && k.productId == chip_->Profile().pdid &&
            k.deviceId == chip_->Profile().partId2 && catalogue::DescribeKnownChip(k, &record)) {
          partRecord_ = record;
          break;
        }
      }
      adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    } else {
      std::string name = c.name;
      if (const size_t at = name.find(" Series"); at != std::string::npos) name.erase(at);
      const auto part8051 = sim::Part8051Chip(name);
      if (!part8051) return false;
      Make8051(*part8051);
    }
    link::InProcessHub::Instance().Attach("a0", adapter_);
    Host().replugAdapter = [adapter = adapter_] {
      adapter->Unplug();
      adapter->Replug();
    };
    return true;
  }
  void Make8051(const sim::Chip8051Config& chip) {
    sim::SimAdapterConfig cfg;
    cfg.only8051 = true;
    cfg.chip8051 = chip;
    adapter_ = std::make_shared<sim::SimAdapter>(cfg);
    MakeRegionsExist();
    MakeDataFlashExist8051(chip);
    part8051_ = chip;
  }
  static std::string Sanitized(std::string name) {
    for (char& ch : name)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
  }
  // The chip's main flash: the flash region at the lowest address.
  std::optional<sim::ChipRegion> MainFlash() const {
    std::optional<sim::ChipRegion> out;
    for (const sim::ChipRegion& r : chip_->Profile().regions)
      if (r.kind == sim::RegionKind::Flash && r.size && (!out || r.base < out->base)) out = r;
    return out;
  }
  // The chip set up as a user sets it up to use every region the window
  // offers: CONFIG words that carve a data flash out of the flash's end, and a
  // non-secure boundary in the flash's middle; on an 8051 part, CONFIG0 sizes
  // an LDROM of 1 KiB (bits 2-0: 7 none, each step down 1 KiB more). The chip
  // takes them at the connect's reset.
  void MakeRegionsExist() {
    if (!chip_) {
      std::vector<uint32_t> words = ChipConfig(1);
      if (words.size() == 1 && adapter_->Target8051().LdromSize() == 0) {
        words[0] = (words[0] & ~7u) | 6u;
        StoreChipConfig(words);
      }
      return;
    }
    const sim::ChipProfile& p = chip_->Profile();
    const auto flash = MainFlash();
    if (!flash) return;
    const uint32_t page = std::max<uint32_t>(flash->pageSize, 0x800);
    if (p.dataFlashByConfig) {
      std::vector<uint32_t> words = ChipConfig(2);
      if (words.size() == 2) {
        words[0] &= ~1u;
        for (uint32_t size = page; size <= flash->size / 4; size *= 2) {
          const uint32_t base = flash->base + flash->size - size;
          if (p.dataFlashByConfig(words[0], base).second == 0) continue;
          words[1] = base;
          StoreChipConfig(words);
          carvedDataFlash_ = base;
          break;
        }
      }
    }
    if (p.trustZone && p.nscbaAddress) {
      // A family with a non-secure second bank: the boundary a quarter into
      // the flash, mirrored in the second bank (bit 31), so that each bank
      // holds a secure and a non-secure part.
      const auto series = flows::SeriesOf(seriesId_);
      const bool mirrored =
          series && std::any_of(series->family->regions.begin(), series->family->regions.end(),
                                [](const flows::RegionRow& r) { return r.kind == flows::kRegionApromNs1; });
      const uint32_t boundary = mirrored ? (flash->base + (flash->size / 4) / page * page) | kMirrorBoundary
                                         : flash->base + (flash->size / 2) / page * page;
      const uint8_t word[4] = {uint8_t(boundary), uint8_t(boundary >> 8), uint8_t(boundary >> 16),
                               uint8_t(boundary >> 24)};
      chip_->Load(p.nscbaAddress, word);
      nsBoundary_ = boundary;
    }
    // A data flash of banks each secure or not: the first two kept secure, the
    // last two given to the non-secure side (a clear bit).
    if (p.dataFlashBankMaskAddress) {
      const uint8_t mask[4] = {0xF3, 0xFF, 0xFF, 0xFF};
      chip_->Load(p.dataFlashBankMaskAddress, mask);
    }
  }
  // The 8051 parts whose data flash CONFIG0 bit 0 turns on, at the base
  // CONFIG1 gives in 256-byte steps, get one: the top 4 KiB of their flash.
  // A part with a fixed data flash has it anyway.
  void MakeDataFlashExist8051(const sim::Chip8051Config& part) {
    if (!part.dataFlashByConfig1 || part.dataSize || part.configSize < 2 || part.flashSize <= 0x1000) return;
    std::vector<uint8_t> config(part.configSize, 0xFF);
    config[0] = 0xFE;
    config[1] = static_cast<uint8_t>((part.flashSize - 0x1000) / 256);
    EXPECT_TRUE(adapter_->Target8051().Load(sim::Chip8051::kConfigBase, config));
  }
  // The chip's memories a Start leaves its data in: not its RAM, which the
  // flash algorithm and its buffers use on the way.
  static bool KeepsWhatIsWritten(const sim::ChipRegion& r) {
    return r.kind != sim::RegionKind::Ram && r.size <= (64u << 20);
  }
  // Every memory of the board the window's Start may write: the chip's regions,
  // its serial flashes, the adapter's SPI flash.
  std::vector<std::vector<uint8_t>> BoardMemories() {
    std::vector<std::vector<uint8_t>> out;
    if (chip_) {
      for (const auto* regions : {&chip_->Profile().regions, &chip_->Profile().familyAreas})
        for (const sim::ChipRegion& r : *regions)
          if (KeepsWhatIsWritten(r)) out.push_back(chip_->Peek(r.base, r.size));
      for (const auto& flash : {chip_->ExternalFlash(), chip_->SecondExternalFlash()})
        if (flash) out.push_back(flash->Read(0, flash->Size()));
    } else {
      out.push_back(adapter_->Target8051().Peek(0, 0x20000));
      out.push_back(adapter_->Target8051().Sprom());
    }
    return out;
  }
  // Where two views of the board differ first: the memory, by the names
  // BoardMemories reads them in, and the offset in it.
  std::string FirstDifference(const std::vector<std::vector<uint8_t>>& a, const std::vector<std::vector<uint8_t>>& b) {
    std::vector<std::string> names;
    if (chip_) {
      for (const auto* regions : {&chip_->Profile().regions, &chip_->Profile().familyAreas})
        for (const sim::ChipRegion& r : *regions)
          if (KeepsWhatIsWritten(r)) names.push_back(r.name);
      names.push_back("SPI flash");
      names.push_back("second SPI flash");
    } else {
      names = {"flash", "SPROM"};
    }
    for (size_t m = 0; m < a.size() && m < b.size(); ++m) {
      const auto at = std::mismatch(a[m].begin(), a[m].end(), b[m].begin(), b[m].end());
      if (at.first == a[m].end() && at.second == b[m].end()) continue;
      char offset[16];
      std::snprintf(offset, sizeof offset, "0x%zX", static_cast<size_t>(at.first - a[m].begin()));
      return (m < names.size() ? names[m] : std::to_string(m)) + " at offset " + offset;
    }
    return "nothing";
  }
  // Where the chip keeps the CONFIG words in force: a chip that writes each
  // new set into the next 16-byte slot {marker, words} has them after the
  // marker of the slot in use (slot 0's while none is); others at the start of
  // their CONFIG region. nullopt: the chip has no CONFIG words.
  std::optional<uint32_t> ConfigWordsAt() {
    if (!chip_) return sim::Chip8051::kConfigBase;
    const sim::ChipProfile& p = chip_->Profile();
    if (p.configSlots) {
      for (uint32_t i = 0; i < p.configSlots; ++i) {
        const uint32_t slot = p.configBase + 16 * i;
        if (WordsOf(chip_->Peek(slot, 8)) == std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu}) continue;
        if (WordsOf(chip_->Peek(slot, 4))[0] == 0xFFFFFFFFu) return slot + 4;
      }
      return p.configBase + 4;
    }
    for (const sim::ChipRegion& r : p.regions)
      if (r.kind == sim::RegionKind::Config) return r.base;
    return std::nullopt;
  }
  static std::vector<uint32_t> WordsOf(const std::vector<uint8_t>& b) {
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
      words.push_back(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24);
    return words;
  }
  // The chip's first n CONFIG words in force, read in its memory (its first n
  // bytes where the window shows a text a byte).
  std::vector<uint32_t> ChipConfig(size_t n) {
    const auto at = ConfigWordsAt();
    if (!at) return {};
    const uint32_t length = static_cast<uint32_t>(configTextBytes_ * n);
    const std::vector<uint8_t> held = chip_ ? chip_->Peek(*at, length) : adapter_->Target8051().Peek(*at, length);
    if (configTextBytes_ == 1) return std::vector<uint32_t>(held.begin(), held.end());
    return WordsOf(held);
  }
  // The chip's CONFIG word of the window's text n: the n-th word where the
  // chip keeps its words, but for the words the chip keeps at places of their
  // own (the Nyxar chips' non-secure boundary and data-flash bank mask, shown
  // as CONFIG4 and CONFIG5). nullopt: the chip has no such word.
  std::optional<uint32_t> ChipConfigWord(size_t n) {
    if (chip_ && chip_->Profile().dataFlashBankMaskAddress && (n == 4 || n == 5)) {
      const sim::ChipProfile& p = chip_->Profile();
      return WordsOf(chip_->Peek(n == 4 ? p.nscbaAddress : p.dataFlashBankMaskAddress, 4))[0];
    }
    const std::vector<uint32_t> words = ChipConfig(n + 1);
    if (words.size() != n + 1) return std::nullopt;
    return words[n];
  }
  // Puts the CONFIG word of the window's text n into the chip where
  // ChipConfigWord reads it, as another tool would have left it.
  void StoreChipConfigWord(size_t n, uint32_t word) {
    const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    if (chip_ && chip_->Profile().dataFlashBankMaskAddress && (n == 4 || n == 5)) {
      const sim::ChipProfile& p = chip_->Profile();
      ASSERT_TRUE(chip_->Load(n == 4 ? p.nscbaAddress : p.dataFlashBankMaskAddress, bytes));
      return;
    }
    const auto at = ConfigWordsAt();
    ASSERT_TRUE(at.has_value());
    const uint32_t place = *at + static_cast<uint32_t>(configTextBytes_ * n);
    const std::span<const uint8_t> held(bytes, configTextBytes_);
    ASSERT_TRUE(chip_ ? chip_->Load(place, held) : adapter_->Target8051().Load(place, held));
  }
  // Puts CONFIG words into the chip's memory as another tool would have left them.
  void StoreChipConfig(const std::vector<uint32_t>& words) {
    const auto at = ConfigWordsAt();
    ASSERT_TRUE(at.has_value());
    std::vector<uint8_t> bytes;
    for (const uint32_t w : words)
      for (size_t k = 0; k < configTextBytes_; ++k) bytes.push_back(static_cast<uint8_t>(w >> (8 * k)));
    ASSERT_TRUE(chip_ ? chip_->Load(*at, bytes) : adapter_->Target8051().Load(*at, bytes));
  }
  // How many bytes of the chip's CONFIG area one CONFIG text of the window
  // shows: a word's (4), or one (1) in a window that shows its CONFIG as a
  // row of bytes ("0x%02X" each).
  static size_t BytesPerConfigText(CWnd& d) {
    const std::string text = TextOf(d, families::IDC_FAMILY_CONFIG0);
    return text.size() == 4 && ParseWord(text) ? 1 : 4;
  }
  // The top bit of the value of one text.
  uint32_t TopTextBit() const { return configTextBytes_ == 1 ? 0x80u : 0x80000000u; }
  // The first four CONFIG words of the values of the window's texts (bytes
  // packed little-endian), erased past them.
  std::array<uint32_t, 4> ConfigCandidate(const std::vector<uint32_t>& values) const {
    std::array<uint32_t, 4> words{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    for (size_t i = 0; i < values.size() && i < 4 * 4 / configTextBytes_; ++i) {
      if (configTextBytes_ == 4) {
        words[i] = values[i];
        continue;
      }
      const uint32_t shift = 8 * static_cast<uint32_t>(i % 4);
      words[i / 4] = (words[i / 4] & ~(0xFFu << shift)) | (values[i] & 0xFFu) << shift;
    }
    return words;
  }
  // CONFIG0 with a bit cleared that does not lock the chip, the bits of
  // `avoid` left as they are; nullopt when no such bit is found.
  std::optional<uint32_t> ClearedConfig0(const std::vector<uint32_t>& words, uint32_t avoid = 0) {
    const auto series = flows::SeriesOf(seriesId_);
    for (const uint32_t bit : {0x80u, 0x40u, 0x20u, 0x10u, 0x8u, 0x4u, 0x80000000u, 0x40000000u}) {
      if (!(words[0] & bit) || (avoid & bit)) continue;
      std::vector<uint32_t> cleared = words;
      cleared[0] &= ~bit;
      if (series && series->description.isLocked && series->description.isLocked(ConfigCandidate(cleared))) continue;
      return cleared[0];
    }
    return std::nullopt;
  }
  // Where the sweep itself expects a region's bytes, from the simulated chip
  // it made: the chip's region of that name, the data flash its CONFIG words
  // carve as MakeRegionsExist set them, the non-secure flash from the
  // boundary it set (in both banks when mirrored), a second bank at the
  // flash's upper half; on the board's SPI flash, its start. nullopt: the sweep
  // knows no place of its own for that region.
  std::optional<uint32_t> ExpectedPlace(const families::RegionFileRow& row) const {
    const int kind = row.kind;
    if (row.port == flows::PortKind::SpiFlash || row.port == flows::PortKind::AdapterSpi)
      return kind == flows::kRegionDataFlash && spiDataBase_ ? *spiDataBase_ : 0u;
    if (!chip_) {
      const sim::Chip8051Config& p = part8051_;
      switch (kind) {
        case flows::kRegionAprom:
          return 0u;
        case flows::kRegionLdrom:
          return adapter_->Target8051().LdromBase();
        case flows::kRegionDataFlash:
          if (p.dataSize) return p.dataBase ? p.dataBase : p.flashSize;
          if (p.dataFlashByConfig1) return p.flashSize - 0x1000;
          return std::nullopt;
        case flows::kRegionSprom:
          return sim::Chip8051::kSpromBase;
        default:
          return std::nullopt;
      }
    }
    const sim::ChipProfile& p = chip_->Profile();
    auto named = [&](const char* name) -> std::optional<uint32_t> {
      for (const auto* regions : {&p.regions, &p.familyAreas})
        for (const sim::ChipRegion& r : *regions)
          if (r.name == name && r.size) return r.base;
      return std::nullopt;
    };
    switch (kind) {
      case flows::kRegionAprom:
        if (const auto aprom = named("APROM")) return aprom;
        if (const auto flash = MainFlash()) return flash->base;
        return std::nullopt;
      case flows::kRegionLdrom:
        return named("LDROM");
      case flows::kRegionDataFlash:
      case flows::kRegionDataFlashInAprom:
        if (const auto data = named("DATA")) return data;
        // A part with a DATAROM keeps its data there, not in the flash the
        // CONFIG words would carve from APROM.
        if (kind == flows::kRegionDataFlash)
          if (const auto dataRom = named("DATAROM")) return dataRom;
        if (carvedDataFlash_) return carvedDataFlash_;
        // A data flash of fixed place inside the flash: the part's record has it.
        if (partRecord_ && partRecord_->dataFlash.size && partRecord_->dataFlash.base != ::kNoAddress)
          return partRecord_->dataFlash.base;
        return std::nullopt;
      case flows::kRegionDataFlashNs:
        // The banks the mask MakeRegionsExist set gives the non-secure side:
        // the last two of four.
        if (const sim::ChipRegion* data = p.FindRegion("DATA"); data && p.dataFlashBankMaskAddress)
          return data->base + 2 * (data->size / 4);
        return std::nullopt;
      case flows::kRegionDataFlash1Ns:
        // The second data flash is secure up to 4 KiB steps of its control
        // word's bits 0-3, as the chip holds the word (the EEPROM emulation,
        // on while bit 5 is clear, takes its last 8 KiB).
        if (const sim::ChipRegion* df1 = p.FindRegion("DFLASH1"); df1 && p.dataFlashControlAddress) {
          const uint32_t control = WordsOf(chip_->Peek(p.dataFlashControlAddress, 4))[0];
          const uint32_t avail = df1->size - ((control & 0x20u) == 0 && df1->size > 0x2000 ? 0x2000u : 0u);
          return df1->base + std::min<uint32_t>(4096u * ((control & 0xFu) + 1), avail);
        }
        return std::nullopt;
      // The boundary word holds the address in bits 0-30; bit 31 asks the
      // chip to repeat the split in the second bank.
      case flows::kRegionApromNs:
        if (const auto boundary = HeldBoundary()) return *boundary & ~kMirrorBoundary;
        return std::nullopt;
      // A dual-bank flash is split in two equal banks; with the boundary
      // mirrored, the second bank's non-secure part lies as far into it as
      // the first bank's does.
      case flows::kRegionAprom1:
        return SecondBank();
      case flows::kRegionApromNs1:
        if (const auto bank1 = SecondBank(), boundary = HeldBoundary();
            bank1 && boundary && (*boundary & kMirrorBoundary)) {
          const auto flash = MainFlash();
          return *bank1 + ((*boundary & ~kMirrorBoundary) - flash->base);
        }
        return std::nullopt;
      case flows::kRegionSprom:
        return named("SPROM");
      case flows::kRegionSprom1:
        return named("SPROM1");
      case flows::kRegionSprom2:
        return named("SPROM2");
      case flows::kRegionOtp:
        return named("OTP");
      case flows::kRegionEeprom:
        return named("EEPROM");
      case flows::kRegionEepromNs:
        // The same emulation area, while the data-flash controller word, as
        // the chip holds it, keeps the emulation on (bit 5 clear) and gives it
        // to the non-secure side (bit 6 clear).
        if (p.dataFlashControlAddress) {
          const uint32_t control = WordsOf(chip_->Peek(p.dataFlashControlAddress, 4))[0];
          if ((control & 0x60u) == 0) return named("EEPROM");
        }
        return std::nullopt;
      case flows::kRegionDataFlash1:
        return named("DFLASH1");
      case flows::kRegionDataFlashBank1:
        return named("DFLASH_BANK1");
      case flows::kRegionOption:
        return named("OPTION");
      case flows::kRegionSOption:
        return named("S_OPTION");
      case flows::kRegionDOption:
        return named("D_OPTION");
      case flows::kRegionOtpOption:
        return named("OTP_OPTION");
      case flows::kRegionOtpKey:
        return named("OTP_KEY");
      default:
        return std::nullopt;
    }
  }
  // The non-secure boundary MakeRegionsExist set, while the chip still holds
  // its word: the boundary the chip takes at its next reset (a Start that
  // erased the word leaves non-secure images in what is then secure flash).
  std::optional<uint32_t> HeldBoundary() const {
    if (!nsBoundary_ || WordsOf(chip_->Peek(chip_->Profile().nscbaAddress, 4))[0] != *nsBoundary_) return std::nullopt;
    return nsBoundary_;
  }
  // The second bank of the chip's main flash: its upper half.
  std::optional<uint32_t> SecondBank() const {
    const auto flash = MainFlash();
    if (!flash || flash->size < 2 * flash->pageSize) return std::nullopt;
    return flash->base + flash->size / 2;
  }
  // Whether the bytes are where the window places the row's region, and the
  // window places it where the sweep expects it: at the region's own address
  // in the chip, or at its place in the board's SPI flash.
  bool OnTheBoard(const SweptWindow& w, const families::RegionFileRow& row, const std::vector<uint8_t>& bytes,
                  std::string& where) {
    const std::optional<uint32_t> place = w.RegionPlace(row.kind);
    if (!place) {
      where = std::string("the window places no ") + row.name + " on the chip";
      return false;
    }
    const std::optional<uint32_t> expected = ExpectedPlace(row);
    Say(text::SafeFormat("%s: the window places it at 0x%08X, the sweep expects %s", row.name, *place,
                         expected ? text::SafeFormat("0x%08X", *expected).c_str() : "no place"));
    // Whether the bytes are at an address of the chip, or at an offset of the board's SPI flash.
    const bool spi = row.port == flows::PortKind::SpiFlash || row.port == flows::PortKind::AdapterSpi;
    auto holds = [&](uint32_t address) {
      const auto n = static_cast<uint32_t>(bytes.size());
      if (!spi) return (chip_ ? chip_->Peek(address, n) : adapter_->Target8051().Peek(address, n)) == bytes;
      for (const auto& flash :
           {chip_ ? chip_->ExternalFlash() : nullptr, chip_ ? chip_->SecondExternalFlash() : nullptr})
        if (flash && uint64_t(address) + n <= flash->Size() && flash->Read(address, n) == bytes) return true;
      return false;
    };
    auto name = [&](uint32_t address) {
      return text::SafeFormat(spi ? "SPI flash offset 0x%08X" : "chip address 0x%08X", address);
    };
    if (!expected) {
      const bool nonSecure = row.kind == flows::kRegionApromNs || row.kind == flows::kRegionApromNs1;
      where = std::string("the window places ") + row.name + " at its " + name(*place) +
              (nonSecure && nsBoundary_ && !HeldBoundary() ? ", but the chip no longer holds its non-secure boundary"
                                                           : ", a place the sweep does not know");
      return false;
    }
    // A value typed into an offset edit moves the start by that much.
    const uint32_t wanted = typedOffset_ && *place == *expected + *typedOffset_ ? *place : *expected;
    if (*place != wanted) {
      where = std::string("the window places ") + row.name + " at its " + name(*place) + ", the chip has it at its " +
              name(wanted) + (holds(wanted) ? " (the bytes are there)" : " (the bytes are not there either)");
      return false;
    }
    if (holds(*place)) return true;
    where = std::string(row.name) + " is not at its " + name(*place);
    return false;
  }

  // What the boxes since the `from`th said, one after the other; `refused`:
  // one of them was an error.
  static std::string SaidSince(size_t from, bool& refused) {
    const auto boxes = Host().MessageBoxes();
    std::string said;
    refused = false;
    for (size_t b = from; b < boxes.size(); ++b) {
      said += boxes[b].text + " | ";
      refused = refused || (boxes[b].type & MB_ICONMASK) == MB_ICONERROR;
    }
    Say("  " + said);
    return said;
  }

  // Clicks Start and waits for the Start's own end (StartEndedSince): boxes
  // shown before the run began (a file read again) do not end it. False
  // after the limit.
  static bool StartAndWait(SweptWindow& w, int limitMs = 120000) {
    const size_t before = Host().MessageBoxes().size();
    ui::ClickDlgItem(w.d, families::IDC_FAMILY_START);
    const size_t clicked = Host().MessageBoxes().size();
    return ui::PumpUntil([&] { return w.StartEndedSince(before, clicked) && PostsHandled(); }, limitMs);
  }

  // The window thread waits until the worker rests and the window has taken
  // every post; false after the limit (a hang). Here and in every wait like
  // it the worker's state is asked first: it posts before it changes state,
  // so once it is seen resting every post it made is queued, and the posts
  // asked after it are all of them.
  static bool Rests(SweptWindow& w, int limitMs = 60000) {
    return ui::PumpUntil([&] { return !w.d.IsModalRunning() || (w.Rests() && PostsHandled()); }, limitMs);
  }
  // Waits for the connect's update: a click before it may start nothing.
  static bool Connected(SweptWindow& w) {
    return ui::PumpUntil([&] { return w.Ready() && PostsHandled(); }, 60000);
  }
  // Connects the window when it is not (a command may have disconnected it).
  static bool Connect(SweptWindow& w) {
    CDialogMain& d = w.d;
    if (w.Linked()) return Connected(w);
    if (!w.Stopped()) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      if (!ui::PumpUntil([&] { return PostsHandled() && d.IsState(kStateDisconnected); }, 60000)) return false;
    }
    ui::ClickDlgItem(d, IDC_CONNECT);
    return Connected(w);
  }

  // Presses every enabled button and menu command of the connected window,
  // answering what they open as the round says.
  void PressEverything(SweptWindow& w, Answer answer) {
    CDialogMain& d = w.d;
    Host().answer = answer;
    if (answer == Answer::Confirm) Host().explore = [](CDialog& dialog) { ExploreDialog(dialog, Host()); };
    struct Unexplore {
      ~Unexplore() { Host().explore = nullptr; }
    } unexplore;
    std::vector<Button> buttons;
    CollectButtons(d.m_hWnd, buttons);
    std::vector<std::pair<UINT, std::string>> commands;
    if (const CMenu* menu = d.GetMenu()) CollectCommands(*menu, "", commands);
    const char* round = answer == Answer::Confirm ? "confirming: " : "cancelling: ";
    for (const Button& b : buttons) {
      if (!d.IsModalRunning()) return;
      if (b.parent == d.m_hWnd &&
          (b.id == IDC_CONNECT || b.id == families::IDC_FAMILY_START || b.id == IDOK || b.id == IDCANCEL))
        continue;
      CWnd* parent = CWnd::FromHandle(b.parent);
      CWnd* item = parent ? parent->GetDlgItem(b.id) : nullptr;
      if (!item || !ShownAndEnabled(item->m_hWnd, d.m_hWnd)) {
        Say(round + std::string("passed over ") + std::to_string(b.id) + " \"" + b.text + "\"");
        continue;
      }
      const std::string command = std::string("button ") + std::to_string(b.id) + " \"" + b.text + "\"";
      SCOPED_TRACE(round + command);
      Say(round + command);
      const size_t boxes = Host().MessageBoxes().size();
      ui::ClickDlgItem(*parent, b.id);
      ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
      ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
      CheckBoxes(boxes, command);
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
    }
    // The menu's state is read again before each command: one may grey
    // another (a device without an upload chosen). A command offered as the
    // round began but greyed when its turn comes gets the earlier commands
    // chosen again, latest first, until it is offered.
    auto greyed = [&](UINT id) {
      const CMenu* menu = d.GetMenu();
      return !menu || (menu->GetMenuState(id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
    };
    std::set<UINT> offeredAtStart;
    for (const auto& command : commands)
      if (!greyed(command.first)) offeredAtStart.insert(command.first);
    std::vector<std::pair<UINT, std::string>> chosen;
    auto choose = [&](UINT id, const std::string& text) {
      const std::string command = std::string("menu ") + text;
      SCOPED_TRACE(round + command);
      Say(round + command);
      const size_t boxes = Host().MessageBoxes().size();
      std::error_code ec;
      fs::remove(OpenedList(), ec);
      d.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
      ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
      ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
      const bool failed = CheckBoxes(boxes, command);
      // The manual went to the opener, as it stands beside the program.
      if (id == ID_HELP_USER_MANUAL) {
        std::string opened;
        ui::PumpUntil(
            [&] {
              std::ifstream in(OpenedList());
              return std::getline(in, opened) && !opened.empty();
            },
            10000);
        EXPECT_EQ(opened, fs::absolute(CDialogMain::UserManualPath()).string()) << "the manual reached no opener";
      }
      // An erase that told no failure left the chip blank.
      if (id == ID_OPERATION_ERASE_CHIP && !failed) ExpectChipBlank();
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
    };
    for (const auto& [id, text] : commands) {
      if (!d.IsModalRunning()) return;
      if (LeavesTheWindow(id, answer)) continue;
      for (auto earlier = chosen.rbegin(); greyed(id) && offeredAtStart.count(id) && earlier != chosen.rend();
           ++earlier) {
        Say(round + std::string("to offer ") + text + " again:");
        choose(earlier->first, earlier->second);
        if (HasFatalFailure() || !d.IsModalRunning()) return;
      }
      if (greyed(id)) {
        EXPECT_FALSE(offeredAtStart.count(id)) << text << " was offered, and no earlier command offers it again";
        greyedConnected_.insert(id);
        continue;
      }
      choose(id, text);
      if (HasFatalFailure()) return;
      chosen.emplace_back(id, text);
    }
    PressHexViewButtons(w, answer);
    if (HasFatalFailure() || !d.IsModalRunning()) return;
    // Each row of the CONFIG history chosen (no Start follows to write the words it shows).
    if (CWnd* history = d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY); history && answer == Answer::Confirm) {
      ChooseEachComboItem(history->m_hWnd, d.m_hWnd, round, [&] {
        if (HasFatalFailure() || !d.IsModalRunning()) return;
        ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
      });
      if (HasFatalFailure() || !d.IsModalRunning()) return;
    }
    // The About item of the window's system menu.
    SCOPED_TRACE(round + std::string("About"));
    d.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    ASSERT_TRUE(Rests(w));
    ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
  }

  // Each page of each tab control chosen in turn, and the buttons of the hex
  // views it shows pressed: Save As (confirmed, the file holds the view's
  // bytes) and Refresh EXT.
  void PressHexViewButtons(SweptWindow& w, Answer answer) {
    CDialogMain& d = w.d;
    std::vector<HWND> tabs;
    CollectKind(d.m_hWnd, ui::ControlKind::Tab, tabs);
    std::set<CDialogHex*> pressed;
    for (HWND tab : tabs) {
      const ui::WindowState* state = ui::GetState(tab);
      if (!state || !ShownAndEnabled(tab, d.m_hWnd)) continue;
      const int was = static_cast<int>(::SendMessage(tab, TCM_GETCURSEL, 0, 0));
      const int pages = static_cast<int>(::SendMessage(tab, TCM_GETITEMCOUNT, 0, 0));
      for (int page = 0; page < pages; ++page) {
        if (!d.IsModalRunning()) return;
        ui::SelectTab(tab, page);
        ASSERT_TRUE(Rests(w));
        std::vector<CDialogHex*> views;
        CollectHexViews(d.m_hWnd, views);
        for (CDialogHex* view : views) {
          if (!ShownAndEnabled(view->m_hWnd, d.m_hWnd) || !pressed.insert(view).second) continue;
          // Save As and Refresh EXT (no family window's view shows the checksum's link).
          for (const int id : {1092, 1100}) {
            CWnd* item = view->GetDlgItem(id);
            if (!item || !ShownAndEnabled(item->m_hWnd, d.m_hWnd)) continue;
            SCOPED_TRACE("hex view button " + std::to_string(id) + " on tab page " + std::to_string(page));
            Say("hex view button " + std::to_string(id) + " on tab page " + std::to_string(page));
            const fs::path saved = Host().saveFolder / "sweep.bin";
            std::error_code ec;
            fs::remove(saved, ec);
            const std::vector<uint8_t> bytes(view->m_data.begin(), view->m_data.end());
            ui::ClickDlgItem(*view, id);
            ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
            ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
            if (id == 1092 && answer == Answer::Confirm) {
              std::ifstream in(saved, std::ios::binary);
              const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
              EXPECT_TRUE(in.is_open()) << "Save As wrote no file";
              EXPECT_TRUE(file == bytes) << "Save As wrote " << file.size() << " bytes, the view shows "
                                         << bytes.size();
            }
            if (id == 1092 && answer == Answer::Cancel) {
              EXPECT_FALSE(fs::exists(saved)) << "a cancelled Save As wrote";
            }
            ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
          }
        }
      }
      if (was >= 0 && ShownAndEnabled(tab, d.m_hWnd)) ui::SelectTab(tab, was);
      ASSERT_TRUE(Rests(w));
    }
  }

  // The window's project exported, then imported: the import takes it and
  // ends the window, which names the project as the one in use. Last of the
  // sweep, since it leaves the window.
  void ImportSavedProject(SweptWindow& w) {
    CDialogMain& d = w.d;
    auto offered = [&] {
      const CMenu* menu = d.GetMenu();
      return menu && !(menu->GetMenuState(ID_PROJECT_EXPORT, MF_BYCOMMAND) & MF_GRAYED) &&
             !(menu->GetMenuState(ID_PROJECT_IMPORT, MF_BYCOMMAND) & MF_GRAYED);
    };
    // Greyed without a chip: connected again.
    if (!offered()) {
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
    }
    if (!offered()) {
      Say("Project Import not offered");
      return;
    }
    Host().answer = Answer::Confirm;
    const size_t asked = Host().FileDialogs().size();
    d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_PROJECT_EXPORT, 0), 0);
    ASSERT_TRUE(Rests(w));
    std::string saved;
    const auto files = Host().FileDialogs();
    for (size_t i = asked; i < files.size(); ++i)
      if (!files[i].request.open && files[i].accepted) saved = files[i].request.path;
    ASSERT_FALSE(saved.empty()) << "the export asked for no file";
    ASSERT_TRUE(fs::exists(saved)) << "the export wrote no project: " << saved;
    SCOPED_TRACE("Project Import of " + saved);
    Say("Project Import of " + saved);
    Host().openFile = saved;
    const size_t boxes = Host().MessageBoxes().size();
    // The worker at rest first: a state it was passing through (a connect
    // under way) is not what the import finds.
    ASSERT_TRUE(ui::PumpUntil([&] { return w.Rests() && PostsHandled(); }, 60000)) << WorkerStateName(d.GetState());
    d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_PROJECT_IMPORT, 0), 0);
    ASSERT_TRUE(ui::PumpUntil([&] { return !d.IsModalRunning(); }, 60000))
        << "the import did not take the saved project: "
        << (Host().MessageBoxes().size() > boxes ? Host().MessageBoxes().back().text : std::string("no box"));
    EXPECT_EQ(projectPath_, saved);
  }

  // A window whose Setting asks in a popup of its own while it knows no chip
  // (which kind of chip): each of its commands chosen, the settings it opens
  // confirmed, then cancelled.
  void ChooseEachSettingPopupCommand(SweptWindow& w) {
    CDialogMain& d = w.d;
    CWnd* setting = d.GetDlgItem(families::IDC_FAMILY_SETTING);
    if (!w.Kit() || !setting || !ShownAndEnabled(setting->m_hWnd, d.m_hWnd)) {
      Say(std::string("Setting not offered in ") + WorkerStateName(d.GetState()));
      return;
    }
    Host().answer = Answer::Cancel;
    Host().lastPopup.clear();
    const size_t opened = Host().dialogs.size();
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    ASSERT_TRUE(Rests(w));
    const std::vector<UINT> offered = Host().lastPopup;
    Say("Setting before a chip: " + std::to_string(Host().PopupMenus().size()) + " popups, " +
        std::to_string(offered.size()) + " commands; " + WorkerStateName(d.GetState()));
    // A Setting that opens the settings directly: they are confirmed too,
    // what is inside them pressed first.
    if (offered.empty() && Host().dialogs.size() > opened && d.IsModalRunning() &&
        ShownAndEnabled(setting->m_hWnd, d.m_hWnd)) {
      SCOPED_TRACE("Setting before a chip, confirmed");
      Say("Setting before a chip, confirmed");
      Host().answer = Answer::Confirm;
      Host().explore = [](CDialog& dialog) { ExploreDialog(dialog, Host()); };
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      Host().explore = nullptr;
      ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
      ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
      EXPECT_GT(Host().dialogs.size(), opened + 1) << "Setting opened its settings once only";
      return;
    }
    for (const Answer answer : {Answer::Confirm, Answer::Cancel})
      for (const UINT id : offered) {
        if (!d.IsModalRunning() || !ShownAndEnabled(setting->m_hWnd, d.m_hWnd)) return;
        SCOPED_TRACE("Setting's popup command " + std::to_string(id));
        Say("Setting's popup command " + std::to_string(id));
        Host().answer = answer;
        Host().ChoosePopupCommand(id);
        ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
        ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
        ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
      }
  }

  // Without a chip, Setting offers the series' part groups in a popup: each
  // one chosen, and the settings it opens confirmed, then cancelled.
  void ChooseEachPartGroup(SweptWindow& w) {
    if (!w.Kit()) return;
    CFlowFamilyDialog& d = *w.Kit();
    // A state is taken once the window shows it: its Connect text and its
    // menu as the state has them.
    const std::string connectText = LoadResString(IDS_CONNECT, "IDS_CONNECT").str();
    const std::string stopText = LoadResString(IDS_STOP_CHECK, "IDS_STOP_CHECK").str();
    const auto shows = [&](quillon::dlg::StateId state, const std::string& text) {
      return ui::PumpUntil([&] { return PostsHandled() && d.IsState(state) && TextOf(d, IDC_CONNECT) == text; }, 60000);
    };
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(shows(kStateDisconnected, connectText)) << WorkerStateName(d.GetState());
    // The menu commands greyed while connected, tried disconnected and then
    // with no chip on the socket.
    std::set<UINT> tried;
    const auto tryGreyed = [&](quillon::dlg::StateId state, const std::string& text, const char* where) {
      for (const Answer answer : {Answer::Confirm, Answer::Cancel})
        for (const UINT id : greyedConnected_) {
          const CMenu* menu = d.GetMenu();
          if (tried.count(id) && answer == Answer::Confirm) continue;
          if (!d.IsModalRunning() || !menu || (menu->GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED)) {
            Say(std::string(where) + ", still greyed: menu command " + std::to_string(id));
            continue;
          }
          tried.insert(id);
          SCOPED_TRACE(std::string(where) + ": menu command " + std::to_string(id));
          Say(std::string(where) + ": menu command " + std::to_string(id));
          Host().answer = answer;
          d.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
          ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
          ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
          if (!d.IsState(state)) {
            if (!d.IsState(kStateDisconnected)) ui::ClickDlgItem(d, IDC_CONNECT);
            ASSERT_TRUE(shows(kStateDisconnected, connectText)) << WorkerStateName(d.GetState());
            if (state != kStateDisconnected) ui::ClickDlgItem(d, IDC_CONNECT);
            ASSERT_TRUE(shows(state, text)) << WorkerStateName(d.GetState());
          }
        }
    };
    tryGreyed(kStateDisconnected, connectText, "disconnected");
    if (HasFatalFailure() || !d.IsModalRunning()) return;
    if (!d.PartGroupPopup().HasPopup()) ChooseEachSettingPopupCommand(w);
    if (HasFatalFailure() || !d.IsModalRunning()) return;
    // No chip on the socket: the adapter looks for one (Setting offers the
    // part groups then; it is greyed without an adapter).
    adapter_->SetTargetPresent(false);
    struct ChipBack {
      std::shared_ptr<sim::SimAdapter> adapter;
      ~ChipBack() { adapter->SetTargetPresent(true); }
    } chipBack{adapter_};
    if (!d.IsState(kStateDisconnected)) ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(shows(kStateDisconnected, connectText)) << WorkerStateName(d.GetState());
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(shows(kStateCheckTarget, stopText)) << "no chip on the socket, yet " << WorkerStateName(d.GetState());
    tryGreyed(kStateCheckTarget, stopText, "no chip");
    if (HasFatalFailure() || !d.IsModalRunning()) return;
    // A window without part groups: what its Setting opens with no chip.
    if (!d.PartGroupPopup().HasPopup()) return ChooseEachSettingPopupCommand(w);
    // Every part group chosen, in each round.
    for (const Answer answer : {Answer::Confirm, Answer::Cancel})
      for (const UINT id : d.PartGroupPopup().Commands()) {
        const std::string text = std::to_string(id);
        SCOPED_TRACE(std::string(answer == Answer::Confirm ? "confirming" : "cancelling") + ": part group " + text);
        Say("part group " + text);
        const auto setting = [&] { return d.GetDlgItem(families::IDC_FAMILY_SETTING); };
        ASSERT_TRUE(ui::PumpUntil(
            [&] { return PostsHandled() && setting() && ShownAndEnabled(setting()->m_hWnd, d.m_hWnd); }, 10000))
            << "Setting greyed without a chip, in " << WorkerStateName(d.GetState());
        Host().answer = answer;
        if (answer == Answer::Confirm) Host().explore = [](CDialog& dialog) { ExploreDialog(dialog, Host()); };
        Host().lastPopup.clear();
        const size_t opened = Host().dialogs.size();
        Host().ChoosePopupCommand(id);
        ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
        Host().explore = nullptr;
        ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
        ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
        EXPECT_NE(std::find(Host().lastPopup.begin(), Host().lastPopup.end(), id), Host().lastPopup.end())
            << "the popup offers the part group, yet Setting does not reach it";
        EXPECT_GT(Host().dialogs.size(), opened) << "the part group opened no settings";
        if (HasFailure()) return;
      }
  }

  // The CONFIG words the window shows, the first n (fewer: a text is no word).
  static std::vector<uint32_t> ShownConfig(CWnd& d, size_t n) {
    std::vector<uint32_t> words;
    for (const int id : ConfigTextIds()) {
      const auto value = words.size() < n ? ParseWord(TextOf(d, id)) : std::nullopt;
      if (!value) break;
      words.push_back(*value);
    }
    return words;
  }
  // Every CONFIG word the window shows (a visible text that reads as a word), by its number.
  static std::map<size_t, uint32_t> AllShownConfig(CWnd& d) {
    std::map<size_t, uint32_t> words;
    const std::vector<int> ids = ConfigTextIds();
    for (size_t n = 0; n < ids.size(); ++n) {
      CWnd* text = d.GetDlgItem(ids[n]);
      if (!text || !text->IsWindowVisible()) continue;
      if (const auto value = ParseWord(TextOf(d, ids[n]))) words[n] = *value;
    }
    return words;
  }
  static bool Reconnect(SweptWindow& w) {
    CDialogMain& d = w.d;
    if (d.IsState(kStateConnected)) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      if (!ui::PumpUntil([&] { return PostsHandled() && d.IsState(kStateDisconnected); }, 60000)) return false;
    }
    return Connect(w);
  }
  // Makes the connected window ask for CONFIG words of its own, distinct from
  // the erased ones and from what the chip holds when the Start runs: the
  // chip's words with a bit of CONFIG0 cleared, put in the chip and taken from
  // the chip's row of the history box once a connect has read them. Then the
  // chip gets its words back and the window connects again (its texts stay
  // what the next Start writes), and after that connect CONFIG0 changes in the
  // chip (another bit cleared), as another tool would leave it. Returns the
  // words the window shows; a Start must leave them in the chip.
  std::vector<uint32_t> AskForDistinctConfig(SweptWindow& w, size_t n) {
    CDialogMain& d = w.d;
    std::vector<uint32_t> asked;
    const std::vector<uint32_t> was = ChipConfig(n);
    if (was.size() != n) {
      ADD_FAILURE() << "the chip has no CONFIG words for the window's " << n;
      return asked;
    }
    const auto cleared = ClearedConfig0(was);
    if (!cleared) {
      ADD_FAILURE() << "no bit of CONFIG0 to clear that leaves the chip open";
      return asked;
    }
    std::vector<uint32_t> wanted = was;
    wanted[0] = *cleared;
    StoreChipConfig(wanted);
    if (HasFatalFailure()) return asked;
    // The words the window shows past that run are asked for unerased too
    // (their top bit cleared), so that a Start that skips one leaves another
    // value in the chip, even after an erase.
    std::map<size_t, uint32_t> pastWas, pastWanted;
    for (const auto& [k, shown] : AllShownConfig(d)) {
      const auto held = k < n ? std::nullopt : ChipConfigWord(k);
      if (!held) continue;
      pastWas[k] = *held;
      pastWanted[k] = *held & ~0x80000000u;
      StoreChipConfigWord(k, pastWanted[k]);
    }
    if (HasFatalFailure()) return asked;
    EXPECT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
    CWnd* box = d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY);
    if (!box || !ShownAndEnabled(box->m_hWnd, d.m_hWnd)) {
      ADD_FAILURE() << "the connected window offers no history box to take the chip's CONFIG words";
      return ShownConfig(d, n);
    }
    box->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(families::kHistoryRowChip));
    d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_FAMILY_CONFIG_HISTORY, CBN_SELCHANGE), 0);
    EXPECT_TRUE(Rests(w));
    asked = ShownConfig(d, n);
    Say("the window asks for CONFIG words " + TextOf(d, families::IDC_FAMILY_CONFIG0) + " " +
        TextOf(d, families::IDC_FAMILY_CONFIG1) + " ...");
    // The texts show what a Start writes: the chip's words, with the bits a
    // part keeps clear cleared.
    const uint32_t bit = was[0] & ~*cleared;
    EXPECT_TRUE(asked.size() == n && (asked[0] & bit) == 0)
        << "the chip's row of the history box does not show the words the connect read";
    for (const auto& [k, word] : pastWanted) {
      const bool kept =
          std::any_of(std::begin(kWordsTheWindowKeeps), std::end(kWordsTheWindowKeeps),
                      [&](const WordTheWindowKeeps& r) { return Sanitized(series_) == r.series && r.word == k; });
      if (!kept)
        EXPECT_EQ(AllShownConfig(d)[k], word) << "the chip's row of the history box does not show CONFIG" << k;
      else
        EXPECT_NE(AllShownConfig(d)[k], word)
            << "CONFIG" << k << " is taken from the chip, unlike kWordsTheWindowKeeps";
    }
    const std::map<size_t, uint32_t> askedPast = AllShownConfig(d);
    StoreChipConfig(was);
    for (const auto& [k, word] : pastWas) StoreChipConfigWord(k, word);
    EXPECT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
    EXPECT_EQ(ShownConfig(d, n), asked) << "a connect changed the words the next Start writes";
    EXPECT_EQ(AllShownConfig(d), askedPast) << "a connect changed the words the next Start writes";
    std::vector<uint32_t> changed = was;
    const auto other = ClearedConfig0(was, was[0] & ~*cleared);
    EXPECT_TRUE(other.has_value()) << "no second bit of CONFIG0 to clear that leaves the chip open";
    if (other) changed[0] = *other;
    // The words after CONFIG0 differ in the chip too (their top bit flipped,
    // where the chip stays open): a Start that skips one leaves it changed.
    for (size_t k = 1; k < changed.size(); ++k) {
      std::vector<uint32_t> candidate = changed;
      candidate[k] ^= TopTextBit();
      const auto series = flows::SeriesOf(seriesId_);
      if (series && series->description.isLocked && series->description.isLocked(ConfigCandidate(candidate))) continue;
      changed[k] ^= TopTextBit();
    }
    StoreChipConfig(changed);
    // The chip's CONFIG bytes past those the window shows differ too: a Start
    // writes them erased.
    if (configTextBytes_ == 1 && !chip_) {
      for (uint32_t k = static_cast<uint32_t>(n); k < part8051_.configSize; ++k) {
        const uint8_t cleared = adapter_->Target8051().Peek(sim::Chip8051::kConfigBase + k, 1)[0] & 0x7Fu;
        EXPECT_TRUE(adapter_->Target8051().Load(sim::Chip8051::kConfigBase + k, std::span(&cleared, 1)));
      }
    }
    // So do the words the window shows past that run (CONFIG8 and CONFIG10
    // after CONFIG2, a boundary the chip keeps at a place of its own).
    for (const auto& [k, word] : AllShownConfig(d)) {
      if (k < n) continue;
      StoreChipConfigWord(k, word ^ 0x80000000u);
      char text[64];
      std::snprintf(text, sizeof text, "CONFIG%zu shown as 0x%08X, changed in the chip", k, word);
      Say(text);
    }
    return ShownConfig(d, n);
  }

  // A Start for each region file on its own: the row's file chosen (random
  // bytes of its own) and ticked, every other row unticked; with the first
  // row the CONFIG words as well. Then what the window shows for the row is on
  // the board, and the CONFIG words it showed are in the chip.
  void StartEachRegion(SweptWindow& w) {
    CDialogMain& d = w.d;
    Host().answer = Answer::Confirm;
    configTextBytes_ = BytesPerConfigText(d);
    w.SpareQuestions();
    const auto rows = w.Rows();
    auto untick = [&](int id) {
      CWnd* box = d.GetDlgItem(id);
      if (box && box->IsWindowEnabled() && d.IsDlgButtonChecked(id)) ui::ClickDlgItem(d, id);
    };
    // Connected, every row of a region the chip has offers its file, also
    // where rows share one button (a part without the second bank keeps the
    // APROM button of the first).
    ASSERT_TRUE(Connect(w)) << "does not connect: " << WorkerStateName(d.GetState());
    for (const families::RegionFileRow& row : rows) {
      const bool spi = row.port == flows::PortKind::SpiFlash || row.port == flows::PortKind::AdapterSpi;
      if (spi || row.kind == flows::kRegionSecureKey || !w.RegionPlace(row.kind)) continue;
      CWnd* button = d.GetDlgItem(row.button);
      EXPECT_TRUE(button && button->IsWindowEnabled()) << "the chip has " << row.name << " but its Load File is greyed";
    }
    for (const auto& [name, why] : w.RowsTheStartLeaves()) NotWritten(name, why);
    std::set<int> buttonsUsed;
    std::optional<int> firstSwitch;
    bool configDone = false;
    // The second banks last: the chip has them only without a data flash
    // carved out by its CONFIG words, which it gets back after them.
    std::vector<size_t> order;
    for (const bool second : {false, true})
      for (size_t i = 0; i < rows.size(); ++i)
        if ((BankSwitchOf(rows[i].kind) != 0) == second) order.push_back(i);
    std::vector<uint32_t> wordsWithDataFlash;
    for (const size_t i : order) {
      const families::RegionFileRow& row = rows[i];
      // A flash's second bank shares its file button with the first: the
      // bank switch beside the button chooses which bank the file is for.
      const int bankSwitch = BankSwitchOf(row.kind);
      // A row shown by a switch or radio the sweep knows (the Wexlor SPROM
      // pages, the Ozlenar data flashes) is shown through it.
      const std::optional<int> switchTo = SwitchShowing(d, row.kind);
      if (switchTo && !firstSwitch) firstSwitch = switchTo;
      const int radio = switchTo ? *switchTo : RadioOf(row.name);
      // A row that shares its file button with an earlier one otherwise (one
      // file for two regions) and a key file, which is no image, are left out.
      if ((!buttonsUsed.insert(row.button).second && !bankSwitch && !radio) || row.kind == flows::kRegionSecureKey) {
        NotWritten(row.name, row.kind == flows::kRegionSecureKey
                                 ? std::string("left out: a key file, no image")
                                 : "left out: it shares its Load File (button " + std::to_string(row.button) +
                                       ") with an earlier row");
        continue;
      }
      // The window connected again after the last Start, its controls as the
      // connection leaves them.
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      ShowFirstBanks(w);
      if (HasFatalFailure()) return;
      ASSERT_NO_FATAL_FAILURE(SetUpEmulationFor(w, row.kind));
      if (row.kind == flows::kRegionDataFlash || row.kind == flows::kRegionDataFlashInAprom) {
        ASSERT_NO_FATAL_FAILURE(CarveDataFlashAgain(w));
      }
      if (bankSwitch) {
        // A second bank exists only while the CONFIG words carve no data
        // flash out of the flash: the chip's words set so, as another tool
        // would leave them, and read by a connect (the window's record of
        // them may be older than an erase of the chip since).
        if (chip_ && chip_->Profile().dataFlashByConfig) {
          std::vector<uint32_t> words = ChipConfig(2);
          if (words.size() == 2 && !(words[0] & 1u)) {
            if (wordsWithDataFlash.empty()) wordsWithDataFlash = words;
            words[0] |= 1u;
            StoreChipConfig(words);
          }
          ASSERT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
        }
        CWnd* second = d.GetDlgItem(bankSwitch);
        if (!second || !ShownAndEnabled(second->m_hWnd, d.m_hWnd)) {
          NotWritten(row.name, "its bank switch is greyed");
          continue;
        }
        if (!d.IsDlgButtonChecked(bankSwitch)) ui::ClickDlgItem(d, bankSwitch);
        ASSERT_TRUE(Rests(w));
        ASSERT_TRUE(d.IsDlgButtonChecked(bankSwitch)) << row.name << ": its bank cannot be chosen";
      }
      if (CWnd* shows = radio ? d.GetDlgItem(radio) : nullptr; shows && shows->IsWindowEnabled()) {
        ui::ClickDlgItem(d, radio);
        ASSERT_TRUE(Rests(w));
        ASSERT_TRUE(d.IsDlgButtonChecked(radio)) << "the radio of " << row.name << " cannot be chosen";
      }
      CWnd* button = d.GetDlgItem(row.button);
      CWnd* check = d.GetDlgItem(row.check);
      if (!button || !check || !button->IsWindowEnabled() || !check->IsWindowEnabled()) {
        NotWritten(row.name, "its row is greyed");
        continue;
      }
      SCOPED_TRACE(std::string("Start with ") + row.name);
      for (const families::RegionFileRow& other : rows) untick(other.check);
      if (w.WritesConfig()) untick(families::IDC_FAMILY_CHECK_CONFIG);
      const uint32_t size = std::min<uint32_t>(0x200, row.capacity ? row.capacity : 0x200);
      const fs::path file = home_ / ("region" + std::to_string(i) + ".bin");
      const auto bytes = RandomBytes(size, 100 + static_cast<uint32_t>(i));
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), size);
      Host().openFile = file.string();
      ui::ClickDlgItem(d, row.button);
      ASSERT_TRUE(Rests(w));
      if (!d.IsDlgButtonChecked(row.check)) ui::ClickDlgItem(d, row.check);
      ASSERT_TRUE(d.IsDlgButtonChecked(row.check)) << row.name << " cannot be ticked";
      Say(std::string("Start with ") + row.name + ": " + TextOf(d, row.path));
      // The CONFIG words as the window shows them (a window whose box of
      // that place ticks something else shows none).
      std::vector<uint32_t> shownConfig;
      for (const int id : ConfigTextIds()) {
        if (!w.WritesConfig()) break;
        CWnd* word = d.GetDlgItem(id);
        const auto value = word && word->IsWindowVisible() ? ParseWord(TextOf(d, id)) : std::nullopt;
        if (!value) break;
        shownConfig.push_back(*value);
      }
      CWnd* config = d.GetDlgItem(families::IDC_FAMILY_CHECK_CONFIG);
      if (!configDone && !shownConfig.empty() && config && config->IsWindowVisible() && config->IsWindowEnabled()) {
        configDone = true;
        shownConfig = AskForDistinctConfig(w, shownConfig.size());
        if (HasFatalFailure()) return;
        ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
        ASSERT_TRUE(d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG));
        Say("with CONFIG words " + TextOf(d, families::IDC_FAMILY_CONFIG0) + " " +
            TextOf(d, families::IDC_FAMILY_CONFIG1) + " " + TextOf(d, families::IDC_FAMILY_CONFIG2) + " " +
            TextOf(d, families::IDC_FAMILY_CONFIG3));
      } else {
        // Why the CONFIG words are not written with this row (a window whose
        // box of that place ticks something else shows no words).
        if (!configDone && w.WritesConfig())
          Say("no CONFIG Start: " + std::to_string(shownConfig.size()) + " words shown, the box " +
              (!config                      ? "absent"
               : !config->IsWindowVisible() ? "hidden"
               : config->IsWindowEnabled()  ? "usable"
                                            : "greyed"));
        shownConfig.clear();
        // A data flash the CONFIG words carve out of the flash, a non-secure
        // region their boundary or bank mask gives that side, and an 8051
        // part's LDROM, which CONFIG0 sizes, exist after a Start that erases
        // the chip only with the words written again.
        const bool placedByConfig = row.kind == flows::kRegionDataFlash || row.kind == flows::kRegionDataFlashInAprom ||
                                    row.kind == flows::kRegionApromNs || row.kind == flows::kRegionDataFlashNs ||
                                    (!chip_ && row.kind == flows::kRegionLdrom);
        if (configDone && placedByConfig && config && config->IsWindowVisible() && config->IsWindowEnabled())
          ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
      }
      ASSERT_TRUE(Rests(w));
      ASSERT_TRUE(Connect(w));
      // Every CONFIG word the window shows, by its number: a window may show
      // words past a gap (CONFIG8 and CONFIG10 after CONFIG2).
      const std::map<size_t, uint32_t> allShown =
          shownConfig.empty() ? std::map<size_t, uint32_t>{} : AllShownConfig(d);
      const size_t boxes = Host().MessageBoxes().size();
      const auto before = BoardMemories();
      ASSERT_TRUE(StartAndWait(w)) << "the Start did not end: " << WorkerStateName(d.GetState());
      const auto after = Host().MessageBoxes();
      std::string said;
      bool refused = false;
      for (size_t b = boxes; b < after.size(); ++b) {
        said += after[b].text + " | ";
        refused = refused || (after[b].type & MB_ICONMASK) == MB_ICONERROR;
      }
      Say("  " + said);
      if (refused) {
        // The region the series' job programs must take its file; another
        // may be refused (a region the chip's CONFIG words leave empty), and
        // then nothing on the board changed.
        EXPECT_NE(row.kind, w.MainRegionKind()) << said;
        EXPECT_TRUE(BoardMemories() == before) << row.name << ": refused, yet the board changed; " << said;
        if (WrittenBesideTheMain(w, row, bytes, i)) continue;
        if (HasFatalFailure()) return;
        NotWritten(row.name, "refused: " + said);
        continue;
      }
      std::vector<uint8_t> shown = bytes;
      if (row.view) {
        shown = w.ShownFile(row);
        EXPECT_FALSE(shown.empty()) << row.name << ": the window shows no file data";
        // The view shows the file chosen, not another one or a stale one.
        EXPECT_TRUE(shown == bytes) << row.name << ": the window shows " << shown.size()
                                    << " bytes that are not the file's " << bytes.size();
      }
      std::string where;
      EXPECT_TRUE(OnTheBoard(w, row, shown.empty() ? bytes : shown, where))
          << row.name << ": what the window shows is not on the board (" << where << "); " << said;
      if (!shownConfig.empty()) {
        const std::vector<uint32_t> inChip = ChipConfig(shownConfig.size());
        ASSERT_EQ(inChip.size(), shownConfig.size());
        for (size_t n = 0; n < shownConfig.size(); ++n)
          EXPECT_EQ(inChip[n], shownConfig[n]) << "CONFIG" << n << " in the chip; " << said;
        // The chip's CONFIG bytes past those the window shows are written erased.
        if (configTextBytes_ == 1 && !chip_) {
          for (uint32_t k = static_cast<uint32_t>(shownConfig.size()); k < part8051_.configSize; ++k) {
            EXPECT_EQ(adapter_->Target8051().Peek(sim::Chip8051::kConfigBase + k, 1)[0], 0xFFu)
                << "CONFIG" << k << " in the chip, past the window's texts; " << said;
          }
        }
        ASSERT_FALSE(allShown.empty());
        Say("the chip's CONFIG words checked: " + std::to_string(allShown.size()));
        for (const auto& [n, word] : allShown)
          EXPECT_EQ(ChipConfigWord(n), word) << "CONFIG" << n << " in the chip, as the window showed it; " << said;
        // The window's record of the chip follows the Start: its row in the
        // history box, taken, gives the words the chip now holds.
        ASSERT_TRUE(Connect(w)) << WorkerStateName(d.GetState());
        CWnd* box = d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY);
        if (box && ShownAndEnabled(box->m_hWnd, d.m_hWnd)) {
          box->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(families::kHistoryRowChip));
          d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_FAMILY_CONFIG_HISTORY, CBN_SELCHANGE), 0);
          ASSERT_TRUE(Rests(w));
          EXPECT_EQ(ShownConfig(d, inChip.size()), inChip)
              << "after the Start the chip's row of the history box shows other words than the chip holds";
        }
      }
    }
    // The rows that share a button shown as the window opened: the first one.
    if (CWnd* shows = firstSwitch ? d.GetDlgItem(*firstSwitch) : nullptr; shows && shows->IsWindowEnabled()) {
      ASSERT_TRUE(Connect(w));
      ui::ClickDlgItem(d, *firstSwitch);
      ASSERT_TRUE(Rests(w));
    }
    // The first banks shown again, the data flash back: the later Starts are for them.
    ShowFirstBanks(w);
    if (HasFatalFailure() || wordsWithDataFlash.empty()) return;
    StoreChipConfig(wordsWithDataFlash);
    ASSERT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
  }

  // The data flash MakeRegionsExist carved, carved again where a Start that
  // erased the whole chip took the CONFIG words that carve it: the words set
  // as another tool would leave them, and read by a connect.
  void CarveDataFlashAgain(SweptWindow& w) {
    if (!chip_ || !carvedDataFlash_) return;
    std::vector<uint32_t> words = ChipConfig(2);
    if (words.size() != 2 || (!(words[0] & 1u) && words[1] == *carvedDataFlash_)) return;
    words[0] &= ~1u;
    words[1] = *carvedDataFlash_;
    StoreChipConfig(words);
    ASSERT_TRUE(Reconnect(w)) << WorkerStateName(w.d.GetState());
  }

  // The bank switches of the window's second banks showing each first bank,
  // the connected window ready.
  void ShowFirstBanks(SweptWindow& w) {
    CDialogMain& d = w.d;
    std::set<int> switches;
    for (const families::RegionFileRow& row : w.Rows())
      if (BankSwitchOf(row.kind)) switches.insert(BankSwitchOf(row.kind));
    for (const int second : switches) {
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      CWnd* first = d.GetDlgItem(second - 1);
      if (!first || !d.IsDlgButtonChecked(second)) continue;
      ASSERT_TRUE(ShownAndEnabled(first->m_hWnd, d.m_hWnd)) << "the first bank cannot be chosen again";
      ui::ClickDlgItem(d, second - 1);
      ASSERT_TRUE(Rests(w));
      ASSERT_FALSE(d.IsDlgButtonChecked(second)) << "the second bank is still shown";
    }
  }

  // A region a family writes only with the main one (the Wazrel Data area
  // with its Code): a Start with the main region's file ticked as well. True
  // when it wrote both, what the window shows of each where the chip has it;
  // false when it was refused too (the board unchanged).
  bool WrittenBesideTheMain(SweptWindow& w, const families::RegionFileRow& row, const std::vector<uint8_t>& bytes,
                            size_t i) {
    CDialogMain& d = w.d;
    const auto rows = w.Rows();
    const auto main = std::find_if(rows.begin(), rows.end(), [&](const families::RegionFileRow& r) {
      return r.kind == w.MainRegionKind() && r.check != row.check && r.button != row.button;
    });
    if (main == rows.end()) return false;
    CWnd* button = d.GetDlgItem(main->button);
    CWnd* check = d.GetDlgItem(main->check);
    if (!button || !check || !button->IsWindowEnabled() || !check->IsWindowEnabled()) return false;
    SCOPED_TRACE(std::string("Start with ") + row.name + " and " + main->name);
    // The Wazrel data area lies where its address box says; a user puts it
    // past the 16 KiB block the code takes at least.
    if (CWnd* base = dynamic_cast<families::CDialog_Wazrel*>(&d) ? d.GetDlgItem(families::IDC_WZ_DATA_BASE) : nullptr) {
      ui::Click(base->m_hWnd);
      base->SendMessage(EM_SETSEL, 0, -1);
      ui::TypeText(base->m_hWnd, "010000");
      ui::Click(check->m_hWnd);
      ui::Click(check->m_hWnd);
      EXPECT_TRUE(Rests(w));
      spiDataBase_ = 0x10000;
    }
    const uint32_t size = std::min<uint32_t>(0x200, main->capacity ? main->capacity : 0x200);
    const std::vector<uint8_t> mainBytes = RandomBytes(size, 300 + static_cast<uint32_t>(i));
    const fs::path file = home_ / ("beside" + std::to_string(i) + ".bin");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(mainBytes.data()), size);
    Host().openFile = file.string();
    ui::ClickDlgItem(d, main->button);
    EXPECT_TRUE(Rests(w));
    if (!d.IsDlgButtonChecked(main->check)) ui::ClickDlgItem(d, main->check);
    EXPECT_TRUE(d.IsDlgButtonChecked(main->check) && d.IsDlgButtonChecked(row.check))
        << main->name << " and " << row.name << " cannot be ticked together";
    EXPECT_TRUE(Connect(w)) << WorkerStateName(d.GetState());
    const size_t boxes = Host().MessageBoxes().size();
    const auto before = BoardMemories();
    EXPECT_TRUE(StartAndWait(w)) << "the Start did not end: " << WorkerStateName(d.GetState());
    std::string said;
    bool refused = false;
    for (size_t b = boxes; b < Host().MessageBoxes().size(); ++b) {
      said += Host().MessageBoxes()[b].text + " | ";
      refused = refused || (Host().MessageBoxes()[b].type & MB_ICONMASK) == MB_ICONERROR;
    }
    Say("  with " + std::string(main->name) + ": " + said);
    if (!refused) {
      for (const auto& [r, chosen] : {std::pair{&row, &bytes}, std::pair{&*main, &mainBytes}}) {
        const std::vector<uint8_t> shown = r->view ? w.ShownFile(*r) : *chosen;
        EXPECT_TRUE(shown == *chosen) << r->name << ": the window shows " << shown.size()
                                      << " bytes that are not the file's " << chosen->size();
        std::string where;
        EXPECT_TRUE(OnTheBoard(w, *r, shown, where))
            << r->name << ": what the window shows is not on the board (" << where << "); " << said;
      }
    } else {
      EXPECT_TRUE(BoardMemories() == before) << row.name << ": refused, yet the board changed; " << said;
    }
    if (d.IsDlgButtonChecked(main->check)) ui::ClickDlgItem(d, main->check);
    EXPECT_TRUE(Rests(w));
    return !refused;
  }

  // A key or secure area a window writes from what a dialog or a file button
  // of its own sets, not from a region row's image: a KPROM record (Uzvarn
  // group, Tixmar, Jozrek and Frazzik), the Uzvarn group's OTP file, the
  // Gorzak secure key, the secure OTP's device secret (Cortex-M33 bank
  // windows), the root-of-trust key a 64-byte key file gives the chip's
  // key store (Hozmar, Rozvek, Krivax, Cortex-M55/M85) and the OTP keys the
  // key store's dialog gives it (Krivax, Cortex-M55/M85).
  struct KeyArea {
    const char* name;
    int options, check;           // the control that opens its dialog (or file dialog), its box
    std::vector<int> alsoTicked;  // further boxes the write needs
    // What the dialog opens with (the settings a user confirmed last time, the
    // file the file dialog takes).
    std::function<void(CAppConfig_All&)> prepare;
    // Where the chip holds it: "" when what was set is there.
    std::function<std::string(sim::SimTarget&)> misses;
    // The chip as new again where the area lies (a whole-chip erase empties a KPROM).
    std::function<void(sim::SimTarget&)> empty;
    // What the user enters in the area's dialog where the window keeps it
    // only while it is open (none: the dialog is confirmed as it opens).
    std::function<bool(CDialog&)> enter{};
  };
  std::vector<KeyArea> KeyAreasOf(const CDialogMain& d) {
    std::vector<KeyArea> out;
    if (dynamic_cast<const families::CDialog_Uzvarn*>(&d)) {
      static constexpr uint32_t kKey[3] = {0x13579BDFu, 0x2468ACE0u, 0x0F1E2D3Cu};
      out.push_back({"KPROM",
                     families::IDC_UZ_KPROM_OPTIONS,
                     families::IDC_UZ_CHECK_KPROM,
                     {},
                     [](CAppConfig_All& c) {
                       c.Uzvarn_kprom_key0 = kKey[0];
                       c.Uzvarn_kprom_key1 = kKey[1];
                       c.Uzvarn_kprom_key2 = kKey[2];
                     },
                     [](sim::SimTarget& chip) -> std::string {
                       // The record starts with the key.
                       const sim::ChipRegion* kprom = chip.Profile().FindRegion("KPROM");
                       if (!kprom) return "the chip has no KPROM";
                       return WordsOf(chip.Peek(kprom->base, 12)) == std::vector<uint32_t>(kKey, kKey + 3)
                                  ? ""
                                  : "the KPROM Options' key is not at the start of the chip's KPROM";
                     },
                     [](sim::SimTarget& chip) {
                       if (const sim::ChipRegion* kprom = chip.Profile().FindRegion("KPROM"))
                         chip.Load(kprom->base, std::vector<uint8_t>(kprom->size, 0xFF));
                     },
                     // The window keeps the KPROM Options' key only while it
                     // is open: the key is entered in the dialog.
                     [](CDialog& dlg) {
                       auto* options = dynamic_cast<CDialogKeyOption*>(&dlg);
                       if (!options) return false;
                       options->m_setting.key = {kKey[0], kKey[1], kKey[2]};
                       options->EndDialog(IDOK);
                       return true;
                     }});
      // The one-time area's file, written as it is.
      const fs::path file = home_ / "otp.bin";
      const std::vector<uint8_t> otp = RandomBytes(0x40, 78);
      out.push_back({"OTP",
                     families::IDC_UZ_OTP_FILE,
                     families::IDC_UZ_CHECK_OTP,
                     {},
                     [file, otp](CAppConfig_All&) {
                       std::ofstream(file, std::ios::binary)
                           .write(reinterpret_cast<const char*>(otp.data()), static_cast<std::streamsize>(otp.size()));
                       Host().openFile = file.string();
                     },
                     [otp](sim::SimTarget& chip) -> std::string {
                       return chip.Peek(flows::kUzvarnOtpBase, static_cast<uint32_t>(otp.size())) == otp
                                  ? ""
                                  : "the OTP file is not in the chip's OTP area";
                     },
                     nullptr});
    }
    // The Jozrek and Frazzik windows' KPROM record goes with the chip settings:
    // the KPROM page of their Setting dialog keeps the key and what it guards
    // (0xA5: KPROM, LDROM and APROM), and a Start with Config writes it.
    if (dynamic_cast<const families::CDialog_Jozrek*>(&d) || dynamic_cast<const families::CDialog_Frazzik*>(&d)) {
      static constexpr uint32_t kKey[3] = {0x0BADC0DEu, 0x600DF00Du, 0x13572468u};
      out.push_back({"KPROM",
                     families::IDC_FAMILY_SETTING,
                     families::IDC_FAMILY_CHECK_CONFIG,
                     {},
                     [](CAppConfig_All& c) {
                       c.jozrek_program_kprom = true;
                       c.jozrek_kprom_option_key0 = kKey[0];
                       c.jozrek_kprom_option_key1 = kKey[1];
                       c.jozrek_kprom_option_key2 = kKey[2];
                       c.jozrek_kprom_option_keyen = 0xA5;
                     },
                     [](sim::SimTarget& chip) -> std::string {
                       const sim::ChipRegion* kprom = chip.Profile().FindRegion("KPROM");
                       if (!kprom) return "the chip has no KPROM";
                       return WordsOf(chip.Peek(kprom->base, 12)) == std::vector<uint32_t>(kKey, kKey + 3)
                                  ? ""
                                  : "the chip setting's KPROM key is not at the start of the chip's KPROM";
                     },
                     [](sim::SimTarget& chip) {
                       if (const sim::ChipRegion* kprom = chip.Profile().FindRegion("KPROM"))
                         chip.Load(kprom->base, std::vector<uint8_t>(kprom->size, 0xFF));
                     }});
    }
    // The Gorzak secure key: a key file as long as the key, which the chip
    // keeps in its information page; its row takes no image, only the key.
    if (dynamic_cast<const families::CDialog_Gorzak*>(&d)) {
      const families::CFlowFamilyDialog& kit = dynamic_cast<const families::CFlowFamilyDialog&>(d);
      const auto rows = kit.RegionFileRows();
      const auto row = std::find_if(rows.begin(), rows.end(),
                                    [](const families::RegionFileRow& r) { return r.kind == flows::kRegionSecureKey; });
      const fs::path file = home_ / "secure.bin";
      const std::vector<uint8_t> key = RandomBytes(flows::kGorzakKeySize, 79);
      if (row != rows.end())
        out.push_back({"Secure Key",
                       row->button,
                       row->check,
                       {},
                       [file, key](CAppConfig_All&) {
                         std::ofstream(file, std::ios::binary)
                             .write(reinterpret_cast<const char*>(key.data()),
                                    static_cast<std::streamsize>(key.size()));
                         Host().openFile = file.string();
                       },
                       [key](sim::SimTarget& chip) -> std::string {
                         return chip.Peek(flows::kGorzakKeyAddress, static_cast<uint32_t>(key.size())) == key
                                    ? ""
                                    : "the key file is not at the chip's secure key";
                       },
                       nullptr});
    }
    // The Tixmar series' KPROM record, as its Key Options confirmed unchanged
    // give it: the erased key, then the power-on and entry limits (2 and 3).
    // Its controls are the Tixmar series' only.
    if (CWnd* options =
            dynamic_cast<const families::CDialog_Rexmol*>(&d) ? d.GetDlgItem(families::IDC_RX_KEY_OPTIONS) : nullptr;
        options && options->IsWindowVisible())
      out.push_back({"KPROM",
                     families::IDC_RX_KEY_OPTIONS,
                     families::IDC_RX_CHECK_KPROM,
                     {},
                     [](CAppConfig_All&) {},
                     [](sim::SimTarget& chip) -> std::string {
                       const sim::ChipRegion* kprom = chip.Profile().FindRegion("KPROM");
                       if (!kprom) return "the chip has no KPROM";
                       const std::vector<uint32_t> record{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 2, 3};
                       return WordsOf(chip.Peek(kprom->base, 20)) == record
                                  ? ""
                                  : "the Key Options' key and limits are not at the start of the chip's KPROM";
                     },
                     [](sim::SimTarget& chip) {
                       if (const sim::ChipRegion* kprom = chip.Profile().FindRegion("KPROM"))
                         chip.Load(kprom->base, std::vector<uint8_t>(kprom->size, 0xFF));
                     }});
    // The secure OTP area of the Cortex-M33 bank windows: the device secret
    // its SOTP Settings have the chip generate.
    if (dynamic_cast<const families::CTzBankWindow*>(&d))
      out.push_back({"SOTP",
                     families::IDC_NV_SOTP_SETTINGS,
                     families::IDC_NV_CHECK_SOTP,
                     {},
                     [](CAppConfig_All& c) { c.TavrelM33_sotp_write_flag = 0x8u; },
                     [](sim::SimTarget& chip) -> std::string {
                       return chip.Peek(flows::kNovrixUds, flows::kNovrixUdsSize) !=
                                      std::vector<uint8_t>(flows::kNovrixUdsSize, 0xFF)
                                  ? ""
                                  : "the chip's SOTP holds no device secret";
                     },
                     nullptr});
    // The Cortex-M55/M85 and Krivax windows' box is the key store's: their
    // ROTPK has a "Select" of its own, the Krivax key store an operation.
    const bool m55 = dynamic_cast<const families::CTzM55Window*>(&d) != nullptr;
    const bool krivax = dynamic_cast<const families::CDialog_Krivax*>(&d) != nullptr;
    const bool rootKey = m55 || krivax || dynamic_cast<const families::CDialog_Hozmar*>(&d) ||
                         dynamic_cast<const families::CDialog_Rozvek*>(&d);
    if (rootKey) {
      const fs::path file = home_ / "rotpk.bin";
      const std::vector<uint8_t> key = RandomBytes(64, 77);
      out.push_back({"ROTPK", families::IDC_HZ_ROTPK_FILE, families::IDC_HZ_CHECK_ROTPK,
                     m55      ? std::vector<int>{families::IDC_TZM55_ROTPK_SELECT}
                     : krivax ? std::vector<int>{families::IDC_KV_OP_ROTPK}
                              : std::vector<int>{},
                     [file, key](CAppConfig_All&) {
                       std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(key.data()), 64);
                       Host().openFile = file.string();
                     },
                     [key](sim::SimTarget& chip) -> std::string {
                       // Slots 0 and 1 take the file's two halves, each with its bytes reversed.
                       for (uint32_t slot = 0; slot < 2; ++slot) {
                         const auto held = chip.KeyStoreSlot(slot);
                         if (!held) return "the key store's slot " + std::to_string(slot) + " is empty";
                         const std::vector<uint8_t> half(key.rend() - 32 * (slot + 1), key.rend() - 32 * slot);
                         if (std::vector<uint32_t>(held->key.begin(), held->key.end()) != WordsOf(half))
                           return "the key store's slot " + std::to_string(slot) + " holds another key";
                       }
                       return "";
                     },
                     nullptr});
    }
    // The key store's OTP keys, entered in its dialog as a user enters them:
    // per slot a key file, owner ECC, 256 bits, boot state BL1 (what these
    // chips take), the slot ticked. Slot 2 takes its file reversed (the
    // dialog's default), slot 5 as it is and, where the dialog offers it
    // (Cortex-M55/M85), locked; no other slot is ticked.
    if (m55 || krivax) {
      struct OtpKey {
        int slot;
        bool reversed, locked;
        fs::path file;
        std::vector<uint8_t> bytes;
      };
      std::vector<OtpKey> keys;
      for (const auto& [slot, reversed] : {std::pair{2, true}, std::pair{5, false}})
        keys.push_back({slot, reversed, m55 && !reversed, home_ / ("otpkey" + std::to_string(slot) + ".bin"),
                        RandomBytes(32, 90 + static_cast<uint32_t>(slot))});
      const uint32_t slots = krivax ? 8 : 16;
      out.push_back(
          {"OTP Keys", families::IDC_KV_KEYSTORE_OTPKEY, families::IDC_HZ_CHECK_ROTPK,
           m55 ? std::vector<int>{families::IDC_TZM55_KS_SELECT} : std::vector<int>{families::IDC_KV_OP_OTPKEY},
           [keys](CAppConfig_All&) {
             for (const OtpKey& k : keys)
               std::ofstream(k.file, std::ios::binary)
                   .write(reinterpret_cast<const char*>(k.bytes.data()), static_cast<std::streamsize>(k.bytes.size()));
             Host().explored.clear();
             Host().explore = [keys](CDialog& dlg) { EnterOtpKeys(dlg, keys); };
           },
           [keys, slots](sim::SimTarget& chip) -> std::string {
             for (uint32_t slot = 2; slot < slots; ++slot) {
               const auto key =
                   std::find_if(keys.begin(), keys.end(), [&](const OtpKey& k) { return k.slot == int(slot); });
               const auto held = chip.KeyStoreSlot(slot);
               const std::string name = "the key store's slot " + std::to_string(slot);
               if (key == keys.end()) {
                 if (held) return name + " holds a key no slot of the dialog gave";
                 continue;
               }
               if (!held) return name + " is empty";
               if (held->meta != (slot << 20 | 0x80040610u)) return name + " holds other metadata";
               // The request's first word carries the locks in its upper half.
               if (((held->flags >> 16 >> slot) & 1u) != (key->locked ? 1u : 0u))
                 return name + (key->locked ? " is not locked" : " is locked");
               std::vector<uint8_t> want = key->bytes;
               if (key->reversed) std::reverse(want.begin(), want.end());
               if (std::vector<uint32_t>(held->key.begin(), held->key.end()) != WordsOf(want))
                 return name + " holds another key";
             }
             return "";
           },
           nullptr});
    }
    return out;
  }
  // Enters OTP keys into the key store's dialog: for each, its row chosen,
  // its owner, size and flags set, its file added, its box ticked; every
  // other row unticked.
  template <typename Keys>
  static void EnterOtpKeys(CDialog& dlg, const Keys& keys) {
    using K = CDialogKeyStoreOTPKey;
    if (dlg.GetTemplateId() != K::kTemplateId) return;
    auto& list = *static_cast<CListCtrl*>(dlg.GetDlgItem(K::kList));
    for (int row = 0; row < list.GetItemCount(); ++row)
      if (list.GetCheck(row)) ui::ToggleListCheck(list.m_hWnd, row);
    auto choose = [&](int combo, const char* text) {
      auto& box = *static_cast<CComboBox*>(dlg.GetDlgItem(combo));
      for (int at = 0; at < box.GetCount(); ++at) {
        CString shown;
        box.GetLBText(at, shown);
        if (shown.str() == text) {
          ui::SelectComboItem(box.m_hWnd, at);
          return;
        }
      }
      ADD_FAILURE() << "the dialog offers no " << text;
    };
    auto tick = [&](int id, bool on) {
      CWnd* box = dlg.GetDlgItem(id);
      if (box && box->IsWindowVisible() && (dlg.IsDlgButtonChecked(id) == BST_CHECKED) != on) ui::ClickDlgItem(dlg, id);
    };
    for (const auto& k : keys) {
      ASSERT_TRUE(ui::ClickListRow(list.m_hWnd, k.slot)) << "no row for key " << k.slot;
      choose(K::kOwner, "ECC");
      choose(K::kSize, "256 bits");
      tick(K::kBootState, true);
      for (const int flag : {K::kReadable, K::kPrivilege, K::kSecure}) tick(flag, false);
      tick(K::kLock, k.locked);
      tick(K::kReverse, k.reversed);
      Host().openFile = k.file.string();
      ui::ClickDlgItem(dlg, K::kAddFile);
      EXPECT_EQ(list.GetItemText(k.slot, 9).str(), k.file.string()) << "Add File took no file for key " << k.slot;
      if (!list.GetCheck(k.slot)) ui::ToggleListCheck(list.m_hWnd, k.slot);
    }
  }
  // A Start with each key area alone, its dialog confirmed first: what it
  // set is in the chip's memory of the area. A KPROM is then emptied as a
  // whole-chip erase empties it, so that the chip asks no key of the rest of
  // the sweep; a key store keeps its keys.
  void StartEachKeyArea(SweptWindow& w) {
    CDialogMain& d = w.d;
    Host().answer = Answer::Confirm;
    w.SpareQuestions();
    for (const KeyArea& area : KeyAreasOf(d)) {
      SCOPED_TRACE(std::string("Start with ") + area.name);
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      CWnd* check = d.GetDlgItem(area.check);
      CWnd* options = d.GetDlgItem(area.options);
      if (!check || !options || !check->IsWindowEnabled() || !options->IsWindowEnabled()) {
        NotWritten(area.name, "its controls are greyed");
        continue;
      }
      for (const families::RegionFileRow& r : w.Rows()) {
        CWnd* box = d.GetDlgItem(r.check);
        if (box && box->IsWindowEnabled() && d.IsDlgButtonChecked(r.check)) ui::ClickDlgItem(d, r.check);
      }
      if (CWnd* config = d.GetDlgItem(families::IDC_FAMILY_CHECK_CONFIG);
          config && config->IsWindowEnabled() && d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG))
        ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
      area.prepare(config_);
      Host().answerItself = area.enter;
      ui::ClickDlgItem(d, area.options);
      ASSERT_TRUE(Rests(w));
      Host().answerItself = nullptr;
      // What a dialog of the area is given is for its own opening.
      Host().explore = nullptr;
      for (const int box : area.alsoTicked)
        if (!d.IsDlgButtonChecked(box)) ui::ClickDlgItem(d, box);
      if (!d.IsDlgButtonChecked(area.check)) ui::ClickDlgItem(d, area.check);
      ASSERT_TRUE(d.IsDlgButtonChecked(area.check)) << area.name << " cannot be ticked";
      ASSERT_TRUE(Connect(w));
      const size_t boxes = Host().MessageBoxes().size();
      const auto before = BoardMemories();
      // The Start ends with a box that asks nothing: its result or its
      // refusal (the questions before a run are answered on the way).
      ASSERT_TRUE(StartAndWait(w) && w.Rests()) << "the Start did not end: " << WorkerStateName(d.GetState());
      std::string said;
      bool refused = false;
      for (size_t b = boxes; b < Host().MessageBoxes().size(); ++b) {
        said += Host().MessageBoxes()[b].text + " | ";
        refused = refused || (Host().MessageBoxes()[b].type & MB_ICONMASK) == MB_ICONERROR;
      }
      Say("Start with " + std::string(area.name) + ": " + said);
      if (refused) {
        EXPECT_TRUE(BoardMemories() == before) << area.name << ": refused, yet the board changed; " << said;
        NotWritten(area.name, "refused: " + said);
      } else {
        EXPECT_EQ(area.misses(*chip_), "") << area.name << "; " << said;
      }
      // The boxes go back once the window has given them back to the user.
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      for (const int box : area.alsoTicked)
        if (d.IsDlgButtonChecked(box)) ui::ClickDlgItem(d, box);
      if (d.IsDlgButtonChecked(area.check)) ui::ClickDlgItem(d, area.check);
      ASSERT_TRUE(Rests(w));
      if (area.empty) area.empty(*chip_);
    }
  }

  // Each check box of the connected window toggled in turn, with the main
  // region's file ticked, and a Start confirmed: it ends, and either the
  // main file's bytes are on the board or it was refused and the board is
  // as it was. The box then goes back as it was.
  void StartWithEachCheckBoxToggled(SweptWindow& w) {
    CDialogMain& d = w.d;
    Host().answer = Answer::Confirm;
    w.SpareQuestions();
    const auto rows = w.Rows();
    ASSERT_TRUE(Connect(w)) << WorkerStateName(d.GetState());
    // The main region's row, else (its controls greyed on this part) the
    // first row whose file the window takes. A one-time area takes one write:
    // its row is not the main one and starts unticked; ticked with the main
    // file, a Start writes it, or is refused and the board is as it was.
    std::set<int> oneTime;
    for (const families::RegionFileRow& r : rows)
      if (r.kind == flows::kRegionOtp) {
        oneTime.insert(r.check);
        CWnd* check = d.GetDlgItem(r.check);
        if (check && check->IsWindowEnabled() && d.IsDlgButtonChecked(r.check)) ui::ClickDlgItem(d, r.check);
      }
    auto usable = [&](const families::RegionFileRow& r) {
      CWnd* button = d.GetDlgItem(r.button);
      CWnd* check = d.GetDlgItem(r.check);
      return r.kind != flows::kRegionSecureKey && !oneTime.count(r.check) && button && check &&
             button->IsWindowEnabled() && check->IsWindowEnabled();
    };
    auto main = std::find_if(rows.begin(), rows.end(), [&](const families::RegionFileRow& r) {
      return r.kind == w.MainRegionKind() && usable(r);
    });
    if (main == rows.end()) main = std::find_if(rows.begin(), rows.end(), usable);
    if (main == rows.end()) return;
    // Each Start gets bytes of its own: the bytes of an earlier Start still
    // on the board prove nothing about this one.
    std::vector<uint8_t> bytes;
    uint32_t seed = 500;
    const fs::path file = home_ / "main.bin";
    auto chooseNewBytes = [&] {
      bytes = RandomBytes(std::min<uint32_t>(0x200, main->capacity ? main->capacity : 0x200), seed++);
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      Host().openFile = file.string();
      ui::ClickDlgItem(d, main->button);
      ASSERT_TRUE(Rests(w));
    };
    chooseNewBytes();
    if (HasFatalFailure()) return;
    // A Start confirmed: it ends, and the main file's bytes are on the board,
    // or it was refused and the board is as it was.
    auto startAndCheck = [&](const families::RegionFileRow* toggled = nullptr) {
      CWnd* mainButton = d.GetDlgItem(main->button);
      if (mainButton && mainButton->IsWindowEnabled()) chooseNewBytes();
      if (HasFatalFailure()) return;
      CWnd* mainCheck = d.GetDlgItem(main->check);
      if (mainCheck->IsWindowEnabled() && !d.IsDlgButtonChecked(main->check)) ui::ClickDlgItem(d, main->check);
      // The main region's box as the Start takes it: ticked, unless the box
      // toggled greyed it (another mode of the window).
      const bool mainTicked = d.IsDlgButtonChecked(main->check) == BST_CHECKED;
      EXPECT_TRUE(mainTicked || !mainCheck->IsWindowEnabled()) << main->name << " cannot be ticked";
      if (!mainTicked) Say(std::string("  ") + main->name + " greyed and unticked");
      const size_t said = Host().MessageBoxes().size();
      const auto before = BoardMemories();
      const int quietBefore = w.Kit() ? w.Kit()->QuietStartEnds() : 0;
      ASSERT_TRUE(StartAndWait(w)) << "the Start did not end: " << WorkerStateName(d.GetState());
      std::string text;
      // Ended at the window's quiet refusal: as refused, with nothing to say.
      bool refused = w.Kit() && w.Kit()->QuietStartEnds() != quietBefore;
      for (size_t i = said; i < Host().MessageBoxes().size(); ++i) {
        text += Host().MessageBoxes()[i].text + " | ";
        refused = refused || (Host().MessageBoxes()[i].type & MB_ICONMASK) == MB_ICONERROR;
      }
      Say("  " + text);
      if (refused) {
        const auto after = BoardMemories();
        EXPECT_TRUE(after == before) << "refused, yet the board changed (" << FirstDifference(before, after) << "); "
                                     << text;
      } else if (mainTicked) {
        std::vector<uint8_t> shown = bytes;
        if (main->view) {
          const auto view = w.ShownFile(*main);
          EXPECT_TRUE(view == bytes) << main->name << ": the window shows " << view.size()
                                     << " bytes that are not the file's " << bytes.size();
          if (!view.empty()) shown = view;
        }
        std::string where;
        EXPECT_TRUE(OnTheBoard(w, *main, shown, where))
            << main->name << ": the Start wrote other bytes than the window shows (" << where << "); " << text;
      }
      // The region whose box was ticked is written too, with what its view
      // shows (a second bank's view is its first bank's while that is shown).
      if (!refused && toggled && !BankSwitchOf(toggled->kind) && d.IsDlgButtonChecked(toggled->check)) {
        // A row among those sharing one view shows its file once its switch
        // chose it; then the first one is shown again.
        const std::optional<int> shows = SwitchShowing(d, toggled->kind);
        if (shows) ui::ClickDlgItem(d, *shows);
        ASSERT_TRUE(Rests(w));
        // A row without a view: the file its row names, as the sweep chose it.
        std::vector<uint8_t> shown = w.ShownFile(*toggled);
        std::ifstream in(TextOf(d, toggled->path), std::ios::binary);
        const std::vector<uint8_t> chosen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(shown.empty() || shown == chosen) << toggled->name << ": the window shows " << shown.size()
                                                      << " bytes that are not the file's " << chosen.size();
        if (shown.empty()) shown = chosen;
        std::string where;
        EXPECT_FALSE(shown.empty()) << toggled->name << ": ticked, yet its row names no file: \""
                                    << TextOf(d, toggled->path) << "\"";
        EXPECT_TRUE(shown.empty() || OnTheBoard(w, *toggled, shown, where))
            << toggled->name << ": ticked, yet what its view shows is not on the board (" << where << "); " << text;
        for (const families::RegionFileRow& r : rows)
          if (const std::optional<int> first = shows ? SwitchShowing(d, r.kind) : std::nullopt) {
            ui::ClickDlgItem(d, *first);
            ASSERT_TRUE(Rests(w));
            break;
          }
      }
    };
    std::vector<Button> boxes;
    CollectCheckBoxes(d.m_hWnd, boxes);
    for (const Button& b : boxes) {
      if (!d.IsModalRunning()) return;
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      CWnd* parent = CWnd::FromHandle(b.parent);
      CWnd* item = parent ? parent->GetDlgItem(b.id) : nullptr;
      if (b.id == main->check || !item || !ShownAndEnabled(item->m_hWnd, d.m_hWnd)) continue;
      SCOPED_TRACE("Start with check box " + std::to_string(b.id) + " \"" + b.text + "\" toggled");
      Say("Start with check box " + std::to_string(b.id) + " \"" + b.text + "\" toggled");
      const size_t opened = Host().dialogs.size();
      ui::ClickDlgItem(*parent, b.id);
      ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
      ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      const families::RegionFileRow* toggled = nullptr;
      for (const families::RegionFileRow& r : rows)
        if (parent == &d && r.check == b.id && r.kind != flows::kRegionSecureKey) toggled = &r;
      // A row that shares its view with others shows its own file in it.
      if (const int radio = toggled ? RadioOf(toggled->name) : 0; radio && d.GetDlgItem(radio)->IsWindowEnabled()) {
        ui::ClickDlgItem(d, radio);
        ASSERT_TRUE(Rests(w));
      }
      // A file list the box's mode has the main row's button open
      // (Multi-File Mode's) takes the main file: the Start writes the list.
      const std::set<UINT> explored = Host().explored;
      Host().explored.clear();
      Host().explore = [](CDialog& dlg) {
        if (dlg.GetTemplateId() == quillon::settings::FileListModel::kTemplateId)
          ui::ClickDlgItem(dlg, CFileListDialog::kAddFile);
      };
      startAndCheck(toggled);
      Host().explore = nullptr;
      Host().explored = explored;
      if (HasFatalFailure()) return;
      if (Host().dialogs.size() > opened && d.IsModalRunning()) CancelledDialogLeavesTheStart(w, *main);
      if (HasFatalFailure()) return;
      // Back as it was.
      if (!d.IsModalRunning()) return;
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      if (ShownAndEnabled(item->m_hWnd, d.m_hWnd)) {
        ui::ClickDlgItem(*parent, b.id);
        ASSERT_TRUE(Rests(w));
      }
    }
    // Each radio button not ticked chosen in turn and a Start confirmed (a
    // hex view's only shows its bytes otherwise: no Start); then the radio
    // buttons ticked again as they were. A radio button a window offers only
    // disconnected (what the connect's reset takes) is chosen disconnected.
    std::vector<Button> radios;
    CollectRadios(d.m_hWnd, radios);
    const std::vector<HWND> ticked = TickedRadios(d.m_hWnd);
    // Disconnected, with the controls as that state has them (its Connect text shown).
    const std::string connectText = LoadResString(IDS_CONNECT, "IDS_CONNECT").str();
    auto disconnect = [&] {
      if (d.IsState(kStateConnected)) ui::ClickDlgItem(d, IDC_CONNECT);
      return ui::PumpUntil(
          [&] { return PostsHandled() && d.IsState(kStateDisconnected) && TextOf(d, IDC_CONNECT) == connectText; },
          60000);
    };
    for (const Button& r : radios) {
      if (!d.IsModalRunning()) return;
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      CWnd* parent = CWnd::FromHandle(r.parent);
      CWnd* item = parent ? parent->GetDlgItem(r.id) : nullptr;
      if (!item || parent->IsDlgButtonChecked(r.id) == BST_CHECKED) continue;
      bool disconnected = false;
      if (!ShownAndEnabled(item->m_hWnd, d.m_hWnd)) {
        ASSERT_TRUE(disconnect()) << WorkerStateName(d.GetState());
        disconnected = ShownAndEnabled(item->m_hWnd, d.m_hWnd);
        if (!disconnected) continue;
      }
      const bool view = dynamic_cast<CDialogHex*>(parent) != nullptr;
      SCOPED_TRACE("radio button " + std::to_string(r.id) + " \"" + r.text + "\" chosen");
      Say((view ? "hex view radio button " : "Start with radio button ") + std::to_string(r.id) + " \"" + r.text +
          "\" chosen" + (disconnected ? " disconnected" : ""));
      ui::ClickDlgItem(*parent, r.id);
      ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
      ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      const auto modes = RadioModesOf(d);
      const auto mode = std::find_if(modes.begin(), modes.end(), [&](const RadioMode& m) { return m.radio == r.id; });
      if (mode != modes.end()) {
        StartInMode(w, *mode);
        if (HasFatalFailure() || !d.IsModalRunning()) return;
        ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      } else if (!view) {
        startAndCheck();
        if (HasFatalFailure() || !d.IsModalRunning()) return;
        ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      }
      if (disconnected) {
        ASSERT_TRUE(disconnect()) << WorkerStateName(d.GetState());
      }
      PutBackRadios(ticked, d.m_hWnd);
      ASSERT_TRUE(Rests(w));
    }
    // Each item of each combo box chosen in turn, and a Start confirmed; then
    // the item it showed chosen again. The CONFIG history's rows, which
    // change the words shown for good, are chosen with the commands.
    std::vector<HWND> combos;
    CollectKind(d.m_hWnd, ui::ControlKind::ComboBox, combos);
    for (HWND combo : combos) {
      const ui::WindowState* s = ui::GetState(combo);
      if (!d.IsModalRunning() || !s) return;
      if (s->id == families::IDC_FAMILY_CONFIG_HISTORY) continue;
      SCOPED_TRACE("combo box " + std::to_string(s->id));
      // A combo box a window offers only disconnected (the clock the connect
      // uses) is chosen disconnected, the Start connected.
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      bool disconnected = false;
      if (!ShownAndEnabled(combo, d.m_hWnd)) {
        ASSERT_TRUE(disconnect()) << WorkerStateName(d.GetState());
        disconnected = ShownAndEnabled(combo, d.m_hWnd);
      }
      ChooseEachComboItem(combo, d.m_hWnd, disconnected ? "disconnected, Start with " : "Start with ", [&] {
        if (HasFatalFailure() || !d.IsModalRunning()) return;
        ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
        ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
        startAndCheck();
        if (disconnected && !HasFatalFailure()) {
          ASSERT_TRUE(disconnect()) << WorkerStateName(d.GetState());
        }
      });
      if (HasFatalFailure()) return;
    }
    // Each edit a user may type into: its context menu opened (and left), a
    // value typed over its text, and a Start confirmed; then its text back.
    std::vector<Button> edits;
    CollectEdits(d.m_hWnd, edits);
    for (const Button& e : edits) {
      if (!d.IsModalRunning()) return;
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      CWnd* parent = CWnd::FromHandle(e.parent);
      CWnd* item = parent ? parent->GetDlgItem(e.id) : nullptr;
      if (!item || !ShownAndEnabled(item->m_hWnd, d.m_hWnd)) continue;
      SCOPED_TRACE("Start with edit " + std::to_string(e.id) + " typed into");
      const std::string was = TextOf(*parent, e.id);
      auto typeOver = [&](const std::string& text) {
        ui::Click(item->m_hWnd);
        item->SendMessage(EM_SETSEL, 0, -1);
        ui::TypeText(item->m_hWnd, text);
        // The focus moves on: the window takes the edit's value.
        ui::Click(d.GetDlgItem(main->check)->m_hWnd);
        ui::Click(d.GetDlgItem(main->check)->m_hWnd);
        ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
      };
      // Its context menu with the whole text selected, and each command it
      // offers then chosen once, the text selected again before each.
      Host().lastPopup.clear();
      item->SendMessage(EM_SETSEL, 0, -1);
      ui::RightClick(item->m_hWnd, CPoint(0, 0));
      ASSERT_TRUE(Rests(w));
      for (const UINT command : std::vector<UINT>(Host().lastPopup)) {
        SCOPED_TRACE("context menu command " + std::to_string(command));
        Say("context menu command " + std::to_string(command) + " on \"" + TextOf(*parent, e.id) + "\"");
        Host().choose = command;
        item->SendMessage(EM_SETSEL, 0, -1);
        ui::RightClick(item->m_hWnd, CPoint(0, 0));
        ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
        ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
      }
      typeOver("200");
      Say("Start with edit " + std::to_string(e.id) + " \"" + TextOf(*parent, e.id) + "\"");
      ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      typedOffset_ = 0x200;
      startAndCheck();
      typedOffset_.reset();
      if (HasFatalFailure() || !d.IsModalRunning()) return;
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      if (ShownAndEnabled(item->m_hWnd, d.m_hWnd)) typeOver(was);
    }
    // A right click on the window's own background: its system menu, with About chosen.
    Host().ChoosePopupCommand(IDM_ABOUTBOX);
    ui::RightClick(d.m_hWnd, CPoint(0, 0));
    ASSERT_TRUE(Rests(w));
    ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
  }

  // A dialog the main row's button opens in a window's mode (Multi-File
  // Mode's file list), after a Start wrote what it holds: opened again,
  // changed (a file added to a list) and cancelled. The window shows what it
  // showed, and a Start writes that again: it is found in the chip where the
  // test blanked it before.
  void CancelledDialogLeavesTheStart(SweptWindow& w, const families::RegionFileRow& main) {
    CDialogMain& d = w.d;
    SCOPED_TRACE(std::string("the dialog of ") + main.name + "'s button, cancelled");
    Say(std::string("the dialog of ") + main.name + "'s button, changed and cancelled");
    ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
    const std::string shownPath = TextOf(d, main.path), shownSize = TextOf(d, main.size);
    const std::vector<uint8_t> held = w.ShownFile(main);
    ASSERT_FALSE(held.empty()) << main.name << ": the window shows nothing a Start wrote";
    const fs::path other = home_ / "other.bin";
    const std::vector<uint8_t> otherBytes = RandomBytes(0x100, 999);
    std::ofstream(other, std::ios::binary)
        .write(reinterpret_cast<const char*>(otherBytes.data()), static_cast<std::streamsize>(otherBytes.size()));
    bool changed = false;
    Host().beforeCancel = [&](CDialog& dlg) {
      if (dlg.GetTemplateId() != quillon::settings::FileListModel::kTemplateId) return;
      const auto rows = [&] {
        const ui::WindowState* list = ui::GetState(dlg.GetDlgItem(CFileListDialog::kList)->m_hWnd);
        return list ? list->rows.size() : 0;
      };
      const size_t was = rows();
      Host().answer = Answer::Confirm;
      Host().openFile = other.string();
      ui::ClickDlgItem(dlg, CFileListDialog::kAddFile);
      Host().answer = Answer::Cancel;
      changed = rows() > was;
    };
    Host().answer = Answer::Cancel;
    const size_t opened = Host().dialogs.size();
    ui::ClickDlgItem(d, main.button);
    Host().answer = Answer::Confirm;
    Host().beforeCancel = nullptr;
    ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
    ASSERT_GT(Host().dialogs.size(), opened) << main.name << "'s button opened no dialog again";
    EXPECT_TRUE(changed) << "the file list took no file before its Cancel";
    EXPECT_EQ(TextOf(d, main.path), shownPath) << "a cancelled dialog changed the file " << main.name << " names";
    EXPECT_EQ(TextOf(d, main.size), shownSize) << "a cancelled dialog changed " << main.name << "'s size line";
    EXPECT_TRUE(w.ShownFile(main) == held) << "a cancelled dialog changed what " << main.name << " shows";
    // Blank where the window places the row, then a Start.
    const std::optional<uint32_t> place = w.RegionPlace(main.kind);
    ASSERT_TRUE(place.has_value()) << "the window places no " << main.name;
    const bool spi = main.port == flows::PortKind::SpiFlash || main.port == flows::PortKind::AdapterSpi;
    const std::vector<uint8_t> blank(held.size(), 0xFF);
    if (spi)
      Say("the board's SPI flash is not blanked");
    else
      ASSERT_TRUE(chip_ ? chip_->Load(*place, blank) : adapter_->Target8051().Load(*place, blank));
    ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
    const size_t boxes = Host().MessageBoxes().size();
    ASSERT_TRUE(StartAndWait(w)) << "the Start did not end: " << WorkerStateName(d.GetState());
    bool refused = false;
    const std::string said = SaidSince(boxes, refused);
    EXPECT_FALSE(refused) << "after a cancelled dialog the Start was refused: " << said;
    std::string where;
    EXPECT_TRUE(refused || OnTheBoard(w, main, held, where))
        << main.name << ": after a cancelled dialog the Start did not write what it wrote before (" << where << "); "
        << said;
  }

  // The file the test's opener notes each document it was asked to open in.
  fs::path OpenedList() const { return home_ / "opened.txt"; }

  // The error and warning boxes shown since the `from`th: each one listed in
  // kExpectedBoxes, or a failure. True when one of them was an error.
  bool CheckBoxes(size_t from, const std::string& command) {
    const auto boxes = Host().MessageBoxes();
    bool error = false;
    for (size_t b = from; b < boxes.size(); ++b) {
      const UINT icon = boxes[b].type & MB_ICONMASK;
      if (icon != MB_ICONERROR && icon != MB_ICONWARNING) continue;
      error = error || icon == MB_ICONERROR;
      if (!ExpectedBox(SeriesKey(), command, boxes[b].text))
        ADD_FAILURE() << command << " showed an unexpected " << (icon == MB_ICONERROR ? "error" : "warning")
                      << " box: \"" << boxes[b].text << "\"";
    }
    return error;
  }
  // After a whole-chip erase: the chip's flash all erased.
  void ExpectChipBlank() {
    Say("the chip after the whole-chip erase, looked at");
    auto firstWritten = [](const std::vector<uint8_t>& bytes) {
      return static_cast<size_t>(std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0xFF; }) -
                                 bytes.begin());
    };
    if (chip_) {
      for (const sim::ChipRegion& r : chip_->Profile().regions) {
        // Flash the chip erases only page by page (its SPROM) keeps its bytes.
        const auto& keeps = chip_->Profile().chipEraseKeeps;
        if (r.kind != sim::RegionKind::Flash || !KeepsWhatIsWritten(r) ||
            std::find(keeps.begin(), keeps.end(), r.name) != keeps.end())
          continue;
        const size_t at = firstWritten(chip_->Peek(r.base, r.size));
        EXPECT_EQ(at, r.size) << r.name << " is not blank after the whole-chip erase: offset 0x" << std::hex << at;
      }
    } else {
      const sim::Chip8051& chip = adapter_->Target8051();
      const size_t at = firstWritten(chip.Peek(0, chip.CodeSize()));
      EXPECT_EQ(at, chip.CodeSize()) << "the flash is not blank after the whole-chip erase: address 0x" << std::hex
                                     << at;
    }
  }
  // The series as the tables name it: the chooser's name, '_' for the rest.
  std::string SeriesKey() const {
    std::string series = series_;
    for (char& ch : series)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return series;
  }
  // The radio that shows a row (kRowRadios); 0: none.
  int RadioOf(const std::string& row) const {
    for (const RowRadio& r : kRowRadios)
      if (SeriesKey() == r.series && row == r.row) return r.radio;
    return 0;
  }
  // The chip set up with the EEPROM emulation on the side of the row
  // (kEmulationSides) and the window connected to it again.
  void SetUpEmulationFor(SweptWindow& w, int kind) {
    if (!chip_ || !chip_->Profile().dataFlashControlAddress) return;
    for (const EmulationSide& e : kEmulationSides) {
      if (e.kind != kind) continue;
      const uint32_t v = e.dataFlashWord;
      const uint8_t word[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
      ASSERT_TRUE(chip_->Load(chip_->Profile().dataFlashControlAddress, word));
      config_.TavrelM33_dfmc_cfg = v;
      CDialogMain& d = w.d;
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(ui::PumpUntil([&] { return PostsHandled() && w.Stopped(); }, 60000))
          << "does not disconnect: " << WorkerStateName(d.GetState());
      ASSERT_TRUE(Connect(w)) << "does not connect: " << WorkerStateName(d.GetState());
      char text[16];
      std::snprintf(text, sizeof text, "0x%08X", v);
      Say(std::string("the chip's data-flash controller word set to ") + text);
    }
  }
  // A Start in a radio button's mode with its row's file alone ticked: the
  // board's flash holds the file's bytes as the mode writes them, where the
  // window places the row. The rows are ticked as they were afterwards.
  void StartInMode(SweptWindow& w, const RadioMode& mode) {
    CDialogMain& d = w.d;
    const auto rows = w.Rows();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const families::RegionFileRow& r) {
      CWnd* button = d.GetDlgItem(r.button);
      return r.kind == mode.kind && button && button->IsWindowEnabled();
    });
    if (row == rows.end()) {
      const auto named =
          std::find_if(rows.begin(), rows.end(), [&](const families::RegionFileRow& r) { return r.kind == mode.kind; });
      NotWritten(named == rows.end() ? "row of kind " + std::to_string(mode.kind) : std::string(named->name),
                 "its row is greyed in the radio button's mode");
      return;
    }
    SCOPED_TRACE(std::string("Start in the mode with ") + row->name);
    std::map<int, bool> was;
    for (const int id : [&] {
           std::vector<int> ids{families::IDC_FAMILY_CHECK_CONFIG};
           for (const families::RegionFileRow& r : rows) ids.push_back(r.check);
           return ids;
         }()) {
      CWnd* box = d.GetDlgItem(id);
      if (!box || !box->IsWindowEnabled()) continue;
      was[id] = d.IsDlgButtonChecked(id) == BST_CHECKED;
      if (was[id] != (id == row->check)) ui::ClickDlgItem(d, id);
    }
    const std::vector<uint8_t> file =
        RandomBytes(std::min<uint32_t>(0x200, row->capacity ? row->capacity : 0x200), 900);
    std::ofstream(home_ / "mode.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    Host().openFile = (home_ / "mode.bin").string();
    ui::ClickDlgItem(d, row->button);
    ASSERT_TRUE(Rests(w));
    if (d.IsDlgButtonChecked(row->check) != BST_CHECKED) ui::ClickDlgItem(d, row->check);
    ASSERT_EQ(d.IsDlgButtonChecked(row->check), BST_CHECKED) << row->name << " cannot be ticked";
    ASSERT_TRUE(Connect(w));
    const size_t boxes = Host().MessageBoxes().size();
    ASSERT_TRUE(StartAndWait(w) && w.Rests()) << "the Start did not end: " << WorkerStateName(d.GetState());
    std::string said;
    bool refused = false;
    for (size_t b = boxes; b < Host().MessageBoxes().size(); ++b) {
      said += Host().MessageBoxes()[b].text + " | ";
      refused = refused || (Host().MessageBoxes()[b].type & MB_ICONMASK) == MB_ICONERROR;
    }
    Say("  " + said);
    EXPECT_FALSE(refused) << said;
    const std::optional<uint32_t> place = w.RegionPlace(row->kind);
    const auto flash = mode.flash ? chip_->SecondExternalFlash() : chip_->ExternalFlash();
    EXPECT_TRUE(place.has_value()) << "the window places no " << row->name;
    EXPECT_NE(flash, nullptr) << "the board has no such flash";
    const std::vector<uint8_t> held = mode.held(file);
    if (!refused && place && flash) {
      EXPECT_TRUE(uint64_t(*place) + held.size() <= flash->Size() &&
                  flash->Read(*place, static_cast<uint32_t>(held.size())) == held)
          << row->name << ": the board's flash does not hold the file as the mode writes it; " << said;
    }
    ASSERT_TRUE(Connect(w));
    for (const auto& [id, on] : was)
      if (CWnd* box = d.GetDlgItem(id);
          box && box->IsWindowEnabled() && (d.IsDlgButtonChecked(id) == BST_CHECKED) != on)
        ui::ClickDlgItem(d, id);
    ASSERT_TRUE(Rests(w));
  }

  // What the message boxes shown since the first `from` said, and whether one was an error.
  static std::pair<std::string, bool> BoxesSince(size_t from) {
    std::string said;
    bool error = false;
    for (size_t b = from; b < Host().MessageBoxes().size(); ++b) {
      said += Host().MessageBoxes()[b].text + " | ";
      error = error || (Host().MessageBoxes()[b].type & MB_ICONMASK) == MB_ICONERROR;
    }
    return {said, error};
  }
  // Opens the series' window on its chip (AttachChip first) and runs `sweep`
  // on it once it shows; then lets the chip go and closes the window.
  void OpenWindow(const SweepCase& c, const std::function<void(SweptWindow&)>& sweep) {
    const auto* row = catalogue::GetSeries(c.index);
    seriesId_ = row->seriesId;
    const CFamilyFactory factory;
    std::unique_ptr<CDialog> window = factory.Create(c.index, &config_, &projectPath_, row->seriesId);
    auto* main = dynamic_cast<CDialogMain*>(window.get());
    ASSERT_NE(main, nullptr);
    const std::unique_ptr<SweptWindow> w = SweptWindowOf(*main);
    ASSERT_NE(w, nullptr) << "the sweep knows no window of this kind";
    bool shown = false;
    Host().familyWindow = window.get();
    Host().onFamilyWindow = [&](CDialog&) {
      CDialogMain& d = *main;
      shown = true;
      sweep(*w);
      EndSweptWindow(d);
    };
    window->DoModal();
    for (const auto& box : Host().MessageBoxes()) Say("box: " + box.text);
    for (const auto& dialog : Host().dialogs) Say("dialog: " + dialog);
    EXPECT_TRUE(shown) << "the window never showed";
  }

  // A region row a Start did not write: a failure unless the family cannot
  // write it (kCannotWrite).
  void NotWritten(const std::string& row, const std::string& what) {
    Say("not written: " + row + " (" + what + ")");
    const std::string series = Sanitized(series_);
    for (const CannotWrite& c : kCannotWrite)
      if ((series == c.series || std::string(c.series) == "*") && row == c.row) return;
    for (const CannotWrite& c : cannotWriteHere_)
      if (row == c.row) return;
    ADD_FAILURE() << row << " is never written: " << what;
  }

  // The series' window opened on its chip (series_ and choosePart_ set
  // first), `sweep` run on it once it shows, and the window then let go of
  // its chip and closed; `sweep` returns whether it went through.
  void RunWindow(const SweepCase& c, const std::function<bool(SweptWindow&)>& sweep) {
    ASSERT_TRUE(AttachChip(c)) << "no simulated chip for " << c.name;
    bool swept = false;
    OpenWindow(c, [&](SweptWindow& w) { swept = sweep(w); });
    EXPECT_TRUE(swept);
  }
  // The whole sweep of one window: its Setting before a chip, each region's
  // Start, the Starts with each box, radio, combo item and edit, each key
  // area, every command confirmed and cancelled, the part groups and the
  // project's export and import.
  void SweepEveryCommand(const SweepCase& c) {
    RunWindow(c, [this](SweptWindow& w) {
      CDialogMain& d = w.d;
      bool swept = false;
      [&] {
        // Before any chip: what Setting offers.
        ChooseEachSettingPopupCommand(w);
        if (HasFatalFailure() || !d.IsModalRunning()) return;
        ui::ClickDlgItem(d, IDC_CONNECT);
        ASSERT_TRUE(Connected(w)) << WorkerStateName(d.GetState()) << " "
                                  << (Host().MessageBoxes().empty() ? "" : Host().MessageBoxes().back().text);
        // The Starts first, on the window as it opened; then the commands.
        StartEachRegion(w);
        if (HasFatalFailure() || !d.IsModalRunning()) return;
        StartWithEachCheckBoxToggled(w);
        if (HasFatalFailure() || !d.IsModalRunning()) return;
        StartEachKeyArea(w);
        if (HasFatalFailure() || !d.IsModalRunning()) return;
        PressEverything(w, Answer::Confirm);
        if (HasFatalFailure() || !d.IsModalRunning()) return;
        PressEverything(w, Answer::Cancel);
        if (HasFatalFailure() || !d.IsModalRunning()) return;
        ChooseEachPartGroup(w);
        if (HasFatalFailure() || !d.IsModalRunning()) return;
        swept = true;
        ImportSavedProject(w);
      }();
      return swept;
    });
  }
  // The rows the part on the board leaves the window no way to write (its series
  // ignored), beside kCannotWrite.
  std::vector<CannotWrite> cannotWriteHere_;

  std::string series_;
  // Makes the series' chip another part of it before it is made (none: the default part's).
  void (*choosePart_)(sim::ChipProfile&) = nullptr;
  std::set<UINT> greyedConnected_;  // menu commands greyed while connected
  fs::path home_;
  CAppConfig_All config_;
  std::string projectPath_;
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  uint32_t seriesId_ = 0;
  sim::Chip8051Config part8051_;               // the 8051 part on the board
  size_t configTextBytes_ = 4;                 // the chip's CONFIG bytes one text of the window shows
  std::optional<uint32_t> carvedDataFlash_;    // the data flash base the chip's CONFIG words were given
  std::optional<uint32_t> nsBoundary_;         // the non-secure boundary the chip was given
  std::optional<::ChipFlashInfo> partRecord_;  // the record the chip's part was made from
  std::optional<uint32_t> typedOffset_;        // a value typed into an edit before the Start
  std::optional<uint32_t> spiDataBase_;        // the data area's address typed into the Wazrel window
};

}  // namespace sweep
}  // namespace quillon::test
