// The words a window gives the chip through a dialog of its own where it keeps
// no CONFIG texts (see window_sweep.hpp for the sweep this extends): Kezrel's
// Setting, the key-code setting words its chip takes as its key code at the
// next reset; Quzane's Setting, the life-cycle stage its chip raises through
// its stage register; and Key Code, the key the connect writes into the
// key-code mailboxes of a chip locked with one (the Jaxtor and Pexlor windows
// have no chip-setting words: their chips are given none of Kezrel's, even
// with the settings holding them). Each dialog is first changed and
// cancelled, then changed and confirmed; a Start after each shows in the
// simulated chip what the dialog left.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/families/keycode/dialog_keycode.hpp"
#include "dialogs/settings/security/chip_setting_container.hpp"
#include "flows/families/quzane.hpp"
#include "sim/target/key_code_lock.hpp"
#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {
namespace {

enum class Words {
  KeyCodeSetting,  // Setting: the key-code setting words, a Start with "Chip Setting" writes them
  LifeCycleStage,  // Setting: the life-cycle stage a Start with "Chip Setting" raises the chip to
  ConnectKey,      // Key Code: the key the connect presents to the chip
};

struct ChipWordsRow {
  const char* series;  // as the chooser names it
  Words words;
};
constexpr ChipWordsRow kChipWordsRows[] = {
    {"Kezrel Series", Words::KeyCodeSetting},    {"Quzane Series", Words::LifeCycleStage},
    {"Jaxtor Series", Words::ConnectKey},        {"Gavzorn Series", Words::ConnectKey},
    {"Hyzvol/Irzmar Series", Words::ConnectKey},
};

using Key = std::array<uint32_t, 4>;
// The key a chip of the key-code windows is locked with.
constexpr Key kChipKey{0x13572468u, 0x0F1E2D3Cu, 0x00000001u, 0x7FFFFFFEu};
// The key-code setting words Kezrel's Setting gives; those of the cancelled round.
constexpr Key kSettingWords{0x0BADCAFEu, 0x12345678u, 0x00000000u, 0x7FFFFFFFu};
constexpr Key kCancelledWords{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
// Quzane's stage radio for Deployed (its stage 3), above the chip's first stage.
constexpr int kDeployedRadio = 1382;
constexpr uint32_t kDeployedStage = 3;
// The Setting page's controls: the key-code page's update box and words, the
// stage page's update box.
constexpr int kKeyUpdate = 1815, kFirstKeyWord = 1289, kPlmUpdate = 1384;
// Key Code's box that enables the key.
constexpr int kKeyEnable = 1079;

std::vector<SweepCase> ChipWordsWindows() {
  std::vector<SweepCase> out;
  for (const SweepCase& c : ChooserWindows())
    for (const ChipWordsRow& r : kChipWordsRows)
      if (c.name == r.series) out.push_back(c);
  return out;
}

Words WordsOfSeries(const std::string& name) {
  for (const ChipWordsRow& r : kChipWordsRows)
    if (name == r.series) return r.words;
  return Words::ConnectKey;
}

// A chip locked with its key, whose flash controller would take key-code
// setting words as well (as Kezrel's does): a Start that gave it Kezrel's
// would change its key.
void LockedChip(sim::ChipProfile& p) {
  p.keyCode = kChipKey;
  p.keyCodeSetting = true;
}

class ChipWordsSweep : public WindowSweep {
 protected:
  // Opens the dialog behind `opener`, lets `edit` change it, then ends it
  // with OK (Enter in its last edit where `enter` names one) or Cancel.
  void ThroughDialog(SweptWindow& w, int opener, const std::function<void(CDialog&)>& edit, Answer answer,
                     int enter = 0) {
    CDialogMain& d = w.d;
    CWnd* control = d.GetDlgItem(opener);
    ASSERT_TRUE(control && ShownAndEnabled(control->m_hWnd, d.m_hWnd)) << "control " << opener << " is greyed";
    bool edited = false;
    Host().answer = Answer::Confirm;
    Host().explored.clear();
    Host().explore = [&](CDialog& dialog) {
      edited = true;
      edit(dialog);
      if (!dialog.IsModalRunning()) return;
      if (answer == Answer::Cancel)
        ui::ClickDlgItem(dialog, IDCANCEL);
      else if (enter)
        ui::PressKey(PageOf(dialog).GetDlgItem(enter)->m_hWnd, VK_RETURN);
    };
    ui::ClickDlgItem(d, opener);
    Host().explore = nullptr;
    ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
    ASSERT_TRUE(edited) << "control " << opener << " opened no dialog";
  }
  // The page of a chip-setting container that holds its controls (a plain dialog: itself).
  static CWnd& PageOf(CDialog& dialog) {
    if (auto* container = dynamic_cast<settings::CChipSettingContainer*>(&dialog))
      if (CDialog* page = container->Page(0)) return *page;
    return dialog;
  }
  static void TypeWords(CWnd& page, const Key& words) {
    for (int i = 0; i < 4; ++i) {
      CWnd* edit = page.GetDlgItem(kFirstKeyWord + i);
      ASSERT_NE(edit, nullptr);
      ASSERT_TRUE(ui::Click(edit->m_hWnd));
      edit->SetWindowText("");
      ui::TypeText(edit->m_hWnd, text::SafeFormat("%08X", words[i]));
    }
  }
  static void Tick(CWnd& page, int id) {
    ASSERT_NE(page.GetDlgItem(id), nullptr) << "no control " << id;
    if (page.IsDlgButtonChecked(id) != BST_CHECKED) ui::ClickDlgItem(page, id);
    ASSERT_EQ(page.IsDlgButtonChecked(id), BST_CHECKED) << "control " << id << " cannot be ticked";
  }
  // Key Code: the key typed and enabled.
  void KeyCodeDialog(SweptWindow& w, const Key& key, Answer answer) {
    ThroughDialog(
        w, families::IDC_KC_KEY_CODE,
        [&](CDialog& dialog) {
          Tick(dialog, kKeyEnable);
          for (int i = 0; i < 4; ++i)
            dialog.SetDlgItemText(kFirstKeyWord + i, text::SafeFormat("%08X", key[i]).c_str());
          if (answer == Answer::Confirm) ui::ClickDlgItem(dialog, IDOK);
        },
        answer);
  }
  // The window's main region with a file of its own and "Chip Setting" ticked
  // as asked, every other row unticked: the bytes the Start writes.
  std::vector<uint8_t> ChooseMainFile(SweptWindow& w, bool chipSetting, uint32_t seed) {
    CDialogMain& d = w.d;
    const auto rows = w.Rows();
    const auto main = std::find_if(rows.begin(), rows.end(),
                                   [&](const families::RegionFileRow& r) { return r.kind == w.MainRegionKind(); });
    EXPECT_NE(main, rows.end()) << "no row of the main region";
    if (main == rows.end()) return {};
    const auto bytes = RandomBytes(0x200, seed);
    const fs::path file = home_ / ("main" + std::to_string(seed) + ".bin");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 0x200);
    Host().answer = Answer::Confirm;
    Host().openFile = file.string();
    ui::ClickDlgItem(d, main->button);
    EXPECT_TRUE(Rests(w));
    for (const families::RegionFileRow& r : rows) {
      const bool wanted = r.check == main->check;
      if (CWnd* box = d.GetDlgItem(r.check);
          box && box->IsWindowEnabled() && (d.IsDlgButtonChecked(r.check) == BST_CHECKED) != wanted)
        ui::ClickDlgItem(d, r.check);
    }
    EXPECT_EQ(d.IsDlgButtonChecked(main->check), BST_CHECKED) << main->name << " cannot be ticked";
    if (CWnd* box = d.GetDlgItem(families::IDC_FAMILY_CHECK_CONFIG); box && box->IsWindowEnabled())
      if ((d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG) == BST_CHECKED) != chipSetting)
        ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
    if (chipSetting) {
      EXPECT_EQ(d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG), BST_CHECKED)
          << "Chip Setting cannot be ticked";
    }
    return bytes;
  }
  // A Start confirmed and ended: what its boxes said, and whether one was an error.
  std::pair<std::string, bool> StartAndEnd(SweptWindow& w) {
    CDialogMain& d = w.d;
    Host().answer = Answer::Confirm;
    w.SpareQuestions();
    const size_t boxes = Host().MessageBoxes().size();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    EXPECT_TRUE(ui::PumpUntil([&] { return PostsHandled() && w.StartEnded(boxes); }, 120000))
        << "the Start did not end: " << WorkerStateName(d.GetState());
    const auto said = BoxesSince(boxes);
    Say("  " + said.first);
    return said;
  }
  // The main region's bytes where the window places them.
  std::vector<uint8_t> InMainRegion(SweptWindow& w, size_t n) {
    const std::optional<uint32_t> place = w.RegionPlace(w.MainRegionKind());
    EXPECT_TRUE(place.has_value());
    return place ? chip_->Peek(*place, static_cast<uint32_t>(n)) : std::vector<uint8_t>{};
  }
  // The key the chip's mailboxes were last given, word by word (0 where none was).
  Key LastMailboxKey() {
    Key key{};
    for (const auto& [address, value] : chip_->MailboxWrites())
      if (address >= sim::KeyCodeLock::kFirst && address < sim::KeyCodeLock::kFirst + 16)
        key[(address - sim::KeyCodeLock::kFirst) / 4] = value;
    return key;
  }
  uint32_t ChipStage() {
    std::array<uint8_t, 4> b{};
    EXPECT_TRUE(chip_->Read(flows::kQuzanePlmStatus, b));
    return WordsOf({b.begin(), b.end()})[0] & 7u;
  }
  // A disconnect and a connect: the chip is reset on the way.
  bool ConnectAgain(SweptWindow& w) {
    CDialogMain& d = w.d;
    if (!w.Stopped()) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      if (!ui::PumpUntil([&] { return PostsHandled() && w.Stopped(); }, 60000)) return false;
    }
    return Connect(w);
  }

  void KeyCodeSetting(SweptWindow& w);
  void LifeCycleStage(SweptWindow& w);
  void ConnectKey(SweptWindow& w);
};

void ChipWordsSweep::KeyCodeSetting(SweptWindow& w) {
  CDialogMain& d = w.d;
  ASSERT_TRUE(Connect(w)) << WorkerStateName(d.GetState());
  ASSERT_FALSE(chip_->KeyCode().has_value()) << "the chip starts with a key";
  auto setting = [&](const Key& words, Answer answer) {
    ThroughDialog(
        w, families::IDC_FAMILY_SETTING,
        [&](CDialog& dialog) {
          CWnd& page = PageOf(dialog);
          Tick(page, kKeyUpdate);
          TypeWords(page, words);
        },
        answer, kFirstKeyWord + 3);
  };
  // Changed and cancelled: the words stay as they were and unmarked, and a
  // Start with "Chip Setting" has nothing to write: refused, the chip as it was.
  const Key kept{config_.Pexlor_iflash_option0, config_.Pexlor_iflash_option1, config_.Pexlor_iflash_option2,
                 config_.Pexlor_iflash_option3};
  setting(kCancelledWords, Answer::Cancel);
  if (HasFatalFailure()) return;
  EXPECT_EQ(config_.Pexlor_flash_option_write_flag & 1u, 0u) << "a cancelled Setting marked the words";
  EXPECT_EQ((Key{config_.Pexlor_iflash_option0, config_.Pexlor_iflash_option1, config_.Pexlor_iflash_option2,
                 config_.Pexlor_iflash_option3}),
            kept)
      << "a cancelled Setting changed the words";
  ChooseMainFile(w, true, 301);
  const auto before = BoardMemories();
  auto [said, refused] = StartAndEnd(w);
  EXPECT_TRUE(refused) << said;
  EXPECT_NE(said.find("No operation selected for KeyCode Setting!"), std::string::npos) << said;
  EXPECT_TRUE(BoardMemories() == before) << "refused, yet the board changed";
  ASSERT_TRUE(ConnectAgain(w)) << WorkerStateName(d.GetState());
  EXPECT_FALSE(chip_->KeyCode().has_value()) << "a cancelled Setting gave the chip a key";
  // Changed and confirmed: the Start writes the words after the region, and
  // the chip takes them as its key at the reset that lets it go.
  setting(kSettingWords, Answer::Confirm);
  if (HasFatalFailure()) return;
  EXPECT_EQ(config_.Pexlor_flash_option_write_flag & 1u, 1u) << "the confirmed Setting left the words unmarked";
  const auto bytes = ChooseMainFile(w, true, 302);
  std::tie(said, refused) = StartAndEnd(w);
  EXPECT_FALSE(refused) << said;
  EXPECT_TRUE(ui::PumpUntil(
      [&] { return PostsHandled() && w.Stopped() && chip_->KeyCode() == std::optional<Key>(kSettingWords); }, 20000))
      << "the chip's key is not the Setting's words once the window let it go: " << WorkerStateName(d.GetState());
  EXPECT_EQ(InMainRegion(w, bytes.size()), bytes) << "the main region does not hold its file";
  // The chip now opens to those words only: Key Code gives them, and the
  // connect presents them.
  KeyCodeDialog(w, kSettingWords, Answer::Confirm);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Connect(w)) << "the chip does not open to the key it was given: " << WorkerStateName(d.GetState());
  EXPECT_EQ(LastMailboxKey(), kSettingWords);
}

void ChipWordsSweep::LifeCycleStage(SweptWindow& w) {
  CDialogMain& d = w.d;
  ASSERT_TRUE(Connect(w)) << WorkerStateName(d.GetState());
  const uint32_t first = ChipStage();
  ASSERT_LT(first, kDeployedStage) << "the chip starts past the stage the sweep raises it to";
  auto setting = [&](Answer answer) {
    ThroughDialog(
        w, families::IDC_FAMILY_SETTING,
        [&](CDialog& dialog) {
          CWnd& page = PageOf(dialog);
          Tick(page, kPlmUpdate);
          ASSERT_TRUE(page.GetDlgItem(kDeployedRadio) && page.GetDlgItem(kDeployedRadio)->IsWindowEnabled())
              << "the Deployed stage is not offered";
          ui::ClickDlgItem(page, kDeployedRadio);
          EXPECT_EQ(page.IsDlgButtonChecked(kDeployedRadio), BST_CHECKED);
        },
        answer, kDeployedRadio);
  };
  // Changed and cancelled: no update asked for; a Start with "Chip Setting"
  // is refused and leaves the chip's stage.
  const uint32_t target = config_.Pexlor_iflash_option10;
  setting(Answer::Cancel);
  if (HasFatalFailure()) return;
  EXPECT_EQ(config_.Pexlor_flash_option_write_flag & 0x400u, 0u) << "a cancelled Setting asked for an update";
  EXPECT_EQ(config_.Pexlor_iflash_option10, target) << "a cancelled Setting changed the stage asked for";
  ChooseMainFile(w, true, 401);
  const auto before = BoardMemories();
  auto [said, refused] = StartAndEnd(w);
  EXPECT_TRUE(refused) << said;
  EXPECT_NE(said.find("No operation selected for PLM Update!"), std::string::npos) << said;
  EXPECT_TRUE(BoardMemories() == before) << "refused, yet the board changed";
  EXPECT_EQ(ChipStage(), first) << "a cancelled Setting changed the chip's stage";
  // Changed and confirmed: the Start writes the region, then raises the stage.
  ASSERT_TRUE(Connect(w)) << WorkerStateName(d.GetState());
  setting(Answer::Confirm);
  if (HasFatalFailure()) return;
  EXPECT_EQ(config_.Pexlor_flash_option_write_flag & 0x400u, 0x400u) << "the confirmed Setting asked for no update";
  EXPECT_EQ(config_.Pexlor_iflash_option10, kDeployedStage);
  const auto bytes = ChooseMainFile(w, true, 402);
  std::tie(said, refused) = StartAndEnd(w);
  EXPECT_FALSE(refused) << said;
  EXPECT_EQ(InMainRegion(w, bytes.size()), bytes) << "the main region does not hold its file";
  EXPECT_EQ(ChipStage(), kDeployedStage) << "the chip's stage is not the one the Setting chose";
}

void ChipWordsSweep::ConnectKey(SweptWindow& w) {
  CDialogMain& d = w.d;
  // The Setting button and "Chip Setting" belong to Kezrel's window.
  for (const int id : {families::IDC_FAMILY_SETTING, families::IDC_FAMILY_CHECK_CONFIG}) {
    CWnd* control = d.GetDlgItem(id);
    EXPECT_FALSE(control && control->IsWindowVisible()) << "the window offers control " << id;
  }
  // Changed and cancelled: the settings keep no key, and the connect finds the chip closed.
  KeyCodeDialog(w, kChipKey, Answer::Cancel);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(config_.Pexlor_EnableKeyCode) << "a cancelled Key Code enabled the key";
  Host().answer = Answer::Cancel;
  const size_t boxes = Host().MessageBoxes().size();
  ui::ClickDlgItem(d, IDC_CONNECT);
  EXPECT_TRUE(
      ui::PumpUntil([&] { return PostsHandled() && (w.Ready() || Host().MessageBoxes().size() > boxes); }, 60000));
  EXPECT_FALSE(w.Ready()) << "the chip locked with its key opened without it";
  EXPECT_EQ(LastMailboxKey(), Key{}) << "the connect presented a key the settings do not hold";
  Host().answer = Answer::Confirm;
  // The closed chip's box ends the connect: the window disconnected.
  ASSERT_TRUE(ui::PumpUntil([&] { return PostsHandled() && w.Stopped(); }, 60000)) << WorkerStateName(d.GetState());
  EXPECT_EQ(Host().MessageBoxes().size(), boxes + 1) << "the closed chip was told more than once";
  // Changed and confirmed: the connect presents the key, and the Start writes
  // the main region; the chip's key stays its own.
  KeyCodeDialog(w, kChipKey, Answer::Confirm);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(config_.Pexlor_EnableKeyCode);
  ASSERT_TRUE(Connect(w)) << "the chip does not open to its key: " << WorkerStateName(d.GetState());
  EXPECT_EQ(LastMailboxKey(), kChipKey) << "the chip's mailboxes do not hold the key Key Code took";
  const auto bytes = ChooseMainFile(w, false, 501);
  const auto [said, refused] = StartAndEnd(w);
  EXPECT_FALSE(refused) << said;
  EXPECT_EQ(InMainRegion(w, bytes.size()), bytes) << "the main region does not hold its file";
  ASSERT_TRUE(ConnectAgain(w)) << WorkerStateName(d.GetState());
  EXPECT_EQ(chip_->KeyCode(), std::optional<Key>(kChipKey)) << "the Start gave the chip key-code setting words";
  EXPECT_EQ(config_.Pexlor_flash_option_write_flag, 0u) << "the window keeps Kezrel's mark of the setting words";
}

TEST_P(ChipWordsSweep, TheDialogsWordsReachTheChipAndACancelLeavesThem) {
  const SweepCase& c = GetParam();
  series_ = c.name;
  const Words words = WordsOfSeries(c.name);
  if (words == Words::ConnectKey) {
    choosePart_ = &LockedChip;
    // Kezrel's setting words, marked, as a session of its window leaves them
    // in the settings the windows share.
    config_.Pexlor_program_config = true;
    config_.Pexlor_flash_option_write_flag = 5;
    config_.Pexlor_iflash_option0 = kCancelledWords[0];
    config_.Pexlor_iflash_option1 = kCancelledWords[1];
    config_.Pexlor_iflash_option2 = kCancelledWords[2];
    config_.Pexlor_iflash_option3 = kCancelledWords[3];
  }
  config_.Pexlor_EnableKeyCode = false;
  ASSERT_TRUE(AttachChip(c)) << "no simulated chip for " << c.name;
  bool done = false;
  OpenWindow(c, [&](SweptWindow& w) {
    switch (words) {
      case Words::KeyCodeSetting:
        KeyCodeSetting(w);
        break;
      case Words::LifeCycleStage:
        LifeCycleStage(w);
        break;
      case Words::ConnectKey:
        ConnectKey(w);
        break;
    }
    done = !HasFatalFailure();
  });
  EXPECT_TRUE(done);
}

INSTANTIATE_TEST_SUITE_P(ChipWords, ChipWordsSweep, ::testing::ValuesIn(ChipWordsWindows()), CaseTestName);

}  // namespace
}  // namespace quillon::test::sweep
