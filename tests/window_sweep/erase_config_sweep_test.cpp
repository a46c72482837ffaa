// After a whole-chip erase the chip's CONFIG words are erased: every family
// window of the chooser's list, on its simulated chip with a data flash carved
// out by its CONFIG words where the part has such a data flash, must take the
// chip's new words as its record of the chip. Two ways to erase: a Start with
// "Erase Whole Chip" chosen and CONFIG not ticked, and the menu's "Erase Whole
// Target Chip". After each, the chip's row of the CONFIG history box gives the
// words the chip holds, and a Start writing APROM and the data flash puts them
// where the chip's memory map now has them (no data flash where the erased
// words give none), read in the simulated chip's memory. Then a Start that
// erases the whole chip and writes CONFIG words that carve the data flash (or
// take it away): the window shows the data flash as the chip now has it, as a
// fresh connect does.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {

class EraseConfigSweep : public WindowSweep {
 protected:
  // The options of a Start that erases (the whole chip, or page by page),
  // programs and verifies, without serial number or offline mode.
  void ChooseErase(bool wholeChip) {
    const auto series = flows::SeriesOf(seriesId_);
    ASSERT_TRUE(series && series->keys);
    const flows::FamilyKeys& k = *series->keys;
    config_.*k.erase = true;
    flows::SetPartialErase(config_, k, !wholeChip);
    config_.*k.write = true;
    config_.*k.verify = true;
    config_.*k.serialNumber = false;
    config_.*k.offlineMode = false;
  }
  // The data flash row of the window (its APROM-carved one first), if any.
  static std::optional<families::RegionFileRow> DataFlashRow(const SweptWindow& w) {
    std::optional<families::RegionFileRow> out;
    for (const families::RegionFileRow& row : w.Rows())
      if ((row.kind == flows::kRegionDataFlashInAprom || row.kind == flows::kRegionDataFlash) &&
          row.port == flows::PortKind::Algorithm && (!out || row.kind == flows::kRegionDataFlashInAprom))
        out = row;
    return out;
  }
  // Where the chip, as its CONFIG words now stand, keeps the data flash:
  // the carved one by those words, else a fixed one; nullopt: none.
  std::optional<uint32_t> ChipDataFlash(const families::RegionFileRow& row) {
    const sim::ChipProfile& p = chip_->Profile();
    // A data flash of its own, which no CONFIG word places.
    for (const sim::ChipRegion& r : p.regions)
      if (r.size && (r.name == "DATA" || (row.kind == flows::kRegionDataFlash && r.name == "DATAROM"))) return r.base;
    if (p.dataFlashByConfig) {
      const std::vector<uint32_t> words = ChipConfig(2);
      if (words.size() != 2) return std::nullopt;
      const auto [base, size] = p.dataFlashByConfig(words[0], words[1]);
      if (size == 0) return std::nullopt;
      return base;
    }
    return ExpectedPlace(row);
  }
  // The window's record of the chip's CONFIG words: the chip's row of the
  // history box, taken, shows the words the chip holds.
  void ExpectChipRowIsTheChips(SweptWindow& w, const std::string& after) {
    CDialogMain& d = w.d;
    CWnd* box = d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY);
    if (!box || !ShownAndEnabled(box->m_hWnd, d.m_hWnd)) {
      Say("no history box to read the window's record of the chip's CONFIG words");
      return;
    }
    box->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(families::kHistoryRowChip));
    d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_FAMILY_CONFIG_HISTORY, CBN_SELCHANGE), 0);
    ASSERT_TRUE(Rests(w));
    const std::map<size_t, uint32_t> shown = AllShownConfig(d);
    EXPECT_FALSE(shown.empty()) << after << ": the window shows no CONFIG words";
    for (const auto& [n, word] : shown)
      EXPECT_EQ(ChipConfigWord(n), word) << after << ": the window's record of CONFIG" << n
                                         << " is not what the chip holds";
  }
  // A Start of the rows with a file each (random bytes of their own), every
  // other row and CONFIG unticked. The boxes it showed; refused: an error box.
  std::string StartWith(SweptWindow& w,
                        const std::vector<std::pair<families::RegionFileRow, std::vector<uint8_t>>>& rows,
                        bool& refused, bool config = false) {
    CDialogMain& d = w.d;
    refused = false;
    EXPECT_TRUE(Connect(w)) << WorkerStateName(d.GetState());
    for (const families::RegionFileRow& other : w.Rows())
      if (CWnd* box = d.GetDlgItem(other.check); box && box->IsWindowEnabled() && d.IsDlgButtonChecked(other.check))
        ui::ClickDlgItem(d, other.check);
    if (CWnd* box = d.GetDlgItem(families::IDC_FAMILY_CHECK_CONFIG);
        box && box->IsWindowEnabled() && d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG))
      ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
    for (const auto& [row, bytes] : rows) {
      const fs::path file = home_ / ("erase" + std::to_string(row.kind) + ".bin");
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      Host().openFile = file.string();
      ui::ClickDlgItem(d, row.button);
      EXPECT_TRUE(Rests(w));
      if (!d.IsDlgButtonChecked(row.check)) ui::ClickDlgItem(d, row.check);
      EXPECT_TRUE(d.IsDlgButtonChecked(row.check)) << row.name << " cannot be ticked";
    }
    if (config) {
      ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
      EXPECT_TRUE(Rests(w));
      EXPECT_TRUE(d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG)) << "CONFIG cannot be ticked";
    }
    EXPECT_TRUE(Rests(w));
    EXPECT_TRUE(Connect(w)) << WorkerStateName(d.GetState());
    const size_t boxes = Host().MessageBoxes().size();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    EXPECT_TRUE(ui::PumpUntil([&] { return PostsHandled() && w.StartEnded(boxes); }, 120000))
        << "the Start did not end: " << WorkerStateName(d.GetState());
    EXPECT_TRUE(Rests(w));
    // Connected again by the window itself, not by the sweep: a connect would
    // read the chip's words whatever the window did after the Start.
    EXPECT_TRUE(Connected(w)) << "the Start does not end connected: " << WorkerStateName(d.GetState());
    std::string said;
    for (size_t b = boxes; b < Host().MessageBoxes().size(); ++b) {
      said += Host().MessageBoxes()[b].text + " | ";
      refused = refused || (Host().MessageBoxes()[b].type & MB_ICONMASK) == MB_ICONERROR;
    }
    Say("  " + said);
    return said;
  }
  // A Start of APROM, and of the data flash where the window offers it, each
  // then where the chip's map has it. A page erase: the window offers the
  // data flash the chip has and no other, and places it where the chip has
  // it. A whole-chip
  // erase: the data flash the Start writes is where the chip, as the erase
  // leaves it, has one; a Start that cannot place it so is refused, the
  // board unchanged.
  void StartLandsWhereTheChipHasIt(SweptWindow& w, const std::string& after, bool wholeChip) {
    SCOPED_TRACE(after);
    CDialogMain& d = w.d;
    ChooseErase(wholeChip);
    const auto rows = w.Rows();
    const auto main = std::find_if(rows.begin(), rows.end(), [&](const families::RegionFileRow& r) {
      return r.kind == w.MainRegionKind() && r.port == flows::PortKind::Algorithm;
    });
    if (main == rows.end()) {
      Say("the main region is no flash of the chip: no Start after the erase");
      return;
    }
    std::vector<std::pair<families::RegionFileRow, std::vector<uint8_t>>> chosen{{*main, RandomBytes(0x200, 11)}};
    const std::optional<families::RegionFileRow> data = DataFlashRow(w);
    if (data) {
      const std::optional<uint32_t> chipData = ChipDataFlash(*data);
      CWnd* check = d.GetDlgItem(data->check);
      const bool offered = check && check->IsWindowEnabled();
      const std::optional<uint32_t> place = w.RegionPlace(data->kind);
      Say(text::SafeFormat("%s: the chip has it at %s, the window places it at %s", data->name,
                           chipData ? text::SafeFormat("0x%08X", *chipData).c_str() : "no place",
                           place ? text::SafeFormat("0x%08X", *place).c_str() : "no place"));
      if (!wholeChip) {
        EXPECT_EQ(place, chipData) << data->name << ": the window places it elsewhere than the chip has it";
        EXPECT_EQ(offered, chipData.has_value())
            << data->name << (offered ? ": offered, yet the chip has none" : ": not offered, yet the chip has it");
      }
      if (offered && (wholeChip || chipData)) chosen.push_back({*data, RandomBytes(0x100, 12)});
    }
    const auto before = BoardMemories();
    bool refused = false;
    const std::string said = StartWith(w, chosen, refused);
    if (refused) {
      EXPECT_TRUE(BoardMemories() == before) << "refused, yet the board changed; " << said;
      if (!wholeChip || chosen.size() == 1)
        ADD_FAILURE() << "the Start of APROM" << (chosen.size() > 1 ? " and the data flash" : "")
                      << " was refused: " << said;
      return;
    }
    for (const auto& [row, bytes] : chosen) {
      const std::optional<uint32_t> at = data && row.kind == data->kind ? ChipDataFlash(*data) : ExpectedPlace(row);
      if (!at) {
        ADD_FAILURE() << row.name << " was written, yet the chip as the Start leaves it has none; " << said;
        continue;
      }
      EXPECT_TRUE(chip_->Peek(*at, static_cast<uint32_t>(bytes.size())) == bytes)
          << row.name << " is not where the chip has it, at 0x" << std::hex << *at << "; " << said;
    }
  }
  // The data flash as the window shows it: whether its row can be ticked, and
  // where the window places it.
  static std::pair<bool, std::optional<uint32_t>> DataFlashShown(SweptWindow& w, const families::RegionFileRow& row) {
    CWnd* check = w.d.GetDlgItem(row.check);
    return {check && check->IsWindowEnabled(), w.RegionPlace(row.kind)};
  }
  // A Start that erases the whole chip and writes CONFIG words that place the
  // data flash otherwise than the words the window connected on: `to` (the
  // first two words) asked for through the chip's row of the history box
  // while the chip held them, then the chip given `from` and connected
  // again. After the Start the window offers and places the data flash as
  // the chip now has it (a Start of it lands there, in the simulated chip's
  // memory), and as a fresh connect then shows it.
  void ConfigStartMovesTheDataFlash(SweptWindow& w, const std::vector<uint32_t>& from, const std::vector<uint32_t>& to,
                                    const std::string& what) {
    SCOPED_TRACE(what);
    CDialogMain& d = w.d;
    const std::optional<families::RegionFileRow> data = DataFlashRow(w);
    CWnd* box = d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY);
    if (!data || !w.WritesConfig() || !box) {
      Say(what + ": no data flash row, CONFIG words or history box");
      return;
    }
    StoreChipConfig(to);
    ASSERT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
    if (!ShownAndEnabled(box->m_hWnd, d.m_hWnd)) {
      Say(what + ": the history box is not offered");
      return;
    }
    box->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(families::kHistoryRowChip));
    d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_FAMILY_CONFIG_HISTORY, CBN_SELCHANGE), 0);
    ASSERT_TRUE(Rests(w));
    StoreChipConfig(from);
    ASSERT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
    // The words as the window writes them (with the bits a part keeps clear
    // cleared): they carve the data flash as `to` does.
    const std::vector<uint32_t> asked = ShownConfig(d, to.size());
    const auto& carve = chip_->Profile().dataFlashByConfig;
    ASSERT_EQ(asked.size(), to.size()) << "the window shows no CONFIG words to write";
    ASSERT_EQ(carve(asked[0], asked[1]), carve(to[0], to[1]))
        << "the window does not ask for the words the Start is to write";
    const std::optional<uint32_t> had = ChipDataFlash(*data);
    ChooseErase(true);
    const auto rows = w.Rows();
    const auto main = std::find_if(rows.begin(), rows.end(), [&](const families::RegionFileRow& r) {
      return r.kind == w.MainRegionKind() && r.port == flows::PortKind::Algorithm;
    });
    ASSERT_NE(main, rows.end());
    bool refused = false;
    const std::string said = StartWith(w, {{*main, RandomBytes(0x200, 13)}}, refused, true);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(refused) << "the Start of APROM and CONFIG was refused: " << said;
    ASSERT_EQ(ChipConfig(to.size()), asked) << "the Start did not leave the words it showed in the chip; " << said;
    if (ChipDataFlash(*data) == had) Say(std::string(data->name) + ": not one the words place; it stays where it was");
    const std::pair<bool, std::optional<uint32_t>> after = DataFlashShown(w, *data);
    ASSERT_NO_FATAL_FAILURE(StartLandsWhereTheChipHasIt(w, what, false));
    ASSERT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
    EXPECT_EQ(after, DataFlashShown(w, *data))
        << data->name << ": after the Start the window showed it otherwise than a connect shows it";
  }
};

TEST_P(EraseConfigSweep, TheWindowTakesTheErasedChipsConfig) {
  const SweepCase& c = GetParam();
  series_ = c.name;
  const auto* row = catalogue::GetSeries(c.index);
  seriesId_ = row->seriesId;
  ASSERT_TRUE(AttachChip(c)) << "no simulated chip for " << c.name;
  if (!chip_) GTEST_SKIP() << "an 8051 part: its window erases through the adapter's own commands";
  const CFamilyFactory factory;
  std::unique_ptr<CDialog> window = factory.Create(c.index, &config_, &projectPath_, row->seriesId);
  ASSERT_NE(window, nullptr);
  auto* main = dynamic_cast<CDialogMain*>(window.get());
  ASSERT_NE(main, nullptr);
  const std::unique_ptr<SweptWindow> w = SweptWindowOf(*main);
  ASSERT_NE(w, nullptr);
  if (!w->Kit()) GTEST_SKIP() << "not a window of the family kit";
  const std::vector<uint32_t> carved = ChipConfig(2);
  Host().familyWindow = window.get();
  Host().answer = Answer::Confirm;
  Host().onFamilyWindow = [&](CDialog&) {
    CDialogMain& d = *main;
    [&] {
      w->SpareQuestions();
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(*w)) << WorkerStateName(d.GetState());
      // A Start that erases the whole chip, where the series' main region is
      // the chip's own flash.
      const auto flash = MainFlash();
      const auto rows = w->Rows();
      const auto aprom = std::find_if(rows.begin(), rows.end(), [&](const families::RegionFileRow& r) {
        return r.kind == w->MainRegionKind() && r.port == flows::PortKind::Algorithm;
      });
      if (!flash || aprom == rows.end()) {
        Say("the main region is no flash of the chip: no Start that erases it whole");
      } else {
        // A mark the whole-chip erase takes, far from what the Start writes.
        const uint32_t mark = flash->base + flash->size / 2 - 0x10;
        const std::vector<uint8_t> marked(0x10, 0x5A);
        chip_->Load(mark, marked);
        ASSERT_NO_FATAL_FAILURE(ChooseErase(true));
        bool refused = false;
        const std::string said = StartWith(*w, {{*aprom, RandomBytes(0x200, 10)}}, refused);
        if (HasFatalFailure()) return;
        if (refused || chip_->Peek(mark, 0x10) == marked) {
          Say("no whole-chip erase by a Start: " + said);
        } else {
          ASSERT_NO_FATAL_FAILURE(ExpectChipRowIsTheChips(*w, "a Start that erased the whole chip"));
          ASSERT_NO_FATAL_FAILURE(StartLandsWhereTheChipHasIt(*w, "after a Start that erased the whole chip", false));
          // The data flash carved again, and a Start that erases the whole
          // chip with the data flash ticked as well.
          if (!carved.empty()) {
            StoreChipConfig(carved);
            ASSERT_TRUE(Reconnect(*w)) << WorkerStateName(d.GetState());
            ASSERT_NO_FATAL_FAILURE(StartLandsWhereTheChipHasIt(*w, "a Start that erases the whole chip", true));
            // The same Start writing CONFIG words that carve the data flash
            // where the chip has none, then words that give it none.
            std::vector<uint32_t> plain = carved;
            plain[0] |= 1u;
            if (chip_->Profile().dataFlashByConfig &&
                chip_->Profile().dataFlashByConfig(plain[0], plain[1]).second == 0) {
              ASSERT_NO_FATAL_FAILURE(
                  ConfigStartMovesTheDataFlash(*w, plain, carved, "a CONFIG Start that carves the data flash"));
              ASSERT_NO_FATAL_FAILURE(
                  ConfigStartMovesTheDataFlash(*w, carved, plain, "a CONFIG Start that takes the data flash away"));
            }
            StoreChipConfig(carved);
          }
        }
      }
      // The data flash carved again, as another tool would leave it, then
      // the menu's erase.
      if (!carved.empty()) StoreChipConfig(carved);
      ASSERT_TRUE(Reconnect(*w)) << WorkerStateName(d.GetState());
      const CMenu* menu = d.GetMenu();
      if (!menu || (menu->GetMenuState(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND) & MF_GRAYED)) {
        Say("no Erase Whole Target Chip in the menu");
        return;
      }
      const size_t boxes = Host().MessageBoxes().size();
      d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_OPERATION_ERASE_CHIP, 0), 0);
      ASSERT_TRUE(
          ui::PumpUntil([&] { return PostsHandled() && w->Ready() && Host().MessageBoxes().size() > boxes; }, 120000))
          << "the erase did not end connected: " << WorkerStateName(d.GetState());
      for (size_t b = boxes; b < Host().MessageBoxes().size(); ++b) Say("  " + Host().MessageBoxes()[b].text);
      ASSERT_NO_FATAL_FAILURE(ExpectChipRowIsTheChips(*w, "Erase Whole Target Chip"));
      ASSERT_NO_FATAL_FAILURE(StartLandsWhereTheChipHasIt(*w, "after Erase Whole Target Chip", false));
    }();
    EndSweptWindow(d);
  };
  window->DoModal();
  window.reset();
}

INSTANTIATE_TEST_SUITE_P(ChooserList, EraseConfigSweep, ::testing::ValuesIn(ChooserWindows()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           std::string name = std::to_string(info.param.index) + "_" + info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace quillon::test::sweep
