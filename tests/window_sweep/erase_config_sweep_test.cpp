// After a whole-chip erase the chip's CONFIG words are erased: every family
// window of the chooser's list, on its simulated chip with a data flash carved
// out by its CONFIG words where the part has such a data flash, must take the
// chip's new words as its record of the chip. Two ways to erase: a Start with
// "Erase Whole Chip" chosen and CONFIG not ticked, and the menu's "Erase Whole
// Target Chip". After each, the chip's row of the CONFIG history box gives the
// words the chip holds, and a Start writing APROM and the data flash puts them
// where the chip's memory map now has them (no data flash where the erased
// words give none), read in the simulated chip's memory. Then a Start that
// erases the whole chip (or its pages) and writes CONFIG words that carve the
// data flash (or take it away): the window shows the data flash as the chip
// now has it, as a fresh connect does.
//
// The same for the windows whose CONFIG words place other regions (a
// non-secure boundary, the data-flash banks of each side, an 8051 part's
// LDROM and data flash), one row of kWordsThatPlaceRegions each: after the
// Start every region of the chip is offered and placed as a fresh connect
// shows it, with the chip's texts a connect gives, and a Start of the regions
// that moved lands where the connect places them, in the simulated chip's
// memory.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <map>
#include <memory>
#include <set>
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
    EXPECT_TRUE(ui::PumpUntil([&] { return w.StartEnded(boxes) && PostsHandled(); }, 120000))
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
  // What the window holds of each flash region of the chip after a Start (the
  // bytes it wrote and verified, the blank its erase left, what it read) is
  // what the simulated chip holds there, as a fresh connect's read shows it.
  void ExpectHeldRegionsAreTheChips(SweptWindow& w, const std::string& after) {
    CFlowFamilyDialog* kit = w.Kit();
    if (!kit) return;
    ASSERT_TRUE(Rests(w));
    for (const auto& [region, bytes] : kit->HeldRegions()) {
      // A region shown joined to another holds more than its own bytes.
      if (bytes.size() != region.size) continue;
      EXPECT_TRUE(chip_->Peek(region.base, region.size) == bytes)
          << after << ": the window holds region " << region.kind << " at 0x" << std::hex << region.base
          << " otherwise than the chip";
    }
  }
  // A region as the window shows it: whether its row can be ticked, and
  // where the window places it.
  static std::pair<bool, std::optional<uint32_t>> RegionShown(SweptWindow& w, const families::RegionFileRow& row) {
    CWnd* check = w.d.GetDlgItem(row.check);
    return {check && check->IsWindowEnabled(), w.RegionPlace(row.kind)};
  }
  // A Start that erases the whole chip (wholeChip), or the pages it writes,
  // and writes CONFIG words that place the data flash otherwise than the
  // words the window connected on: `to` (the first two words) asked for
  // through the chip's row of the history box while the chip held them, then
  // the chip given `from` and connected again. After the Start the window
  // offers and places the data flash as the chip now has it (a Start of it
  // lands there, in the simulated chip's memory), and as a fresh connect then
  // shows it.
  void ConfigStartMovesTheDataFlash(SweptWindow& w, const std::vector<uint32_t>& from, const std::vector<uint32_t>& to,
                                    const std::string& what, bool wholeChip) {
    SCOPED_TRACE(what + (wholeChip ? ", the whole chip erased" : ", page by page"));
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
    ChooseErase(wholeChip);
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
    const std::pair<bool, std::optional<uint32_t>> after = RegionShown(w, *data);
    ASSERT_NO_FATAL_FAILURE(StartLandsWhereTheChipHasIt(w, what, false));
    ASSERT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
    EXPECT_EQ(after, RegionShown(w, *data))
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
          ASSERT_NO_FATAL_FAILURE(ExpectHeldRegionsAreTheChips(*w, "a Start that erased the whole chip"));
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
              for (const bool wholeChip : {true, false}) {
                ASSERT_NO_FATAL_FAILURE(ConfigStartMovesTheDataFlash(
                    *w, plain, carved, "a CONFIG Start that carves the data flash", wholeChip));
                ASSERT_NO_FATAL_FAILURE(ConfigStartMovesTheDataFlash(
                    *w, carved, plain, "a CONFIG Start that takes the data flash away", wholeChip));
              }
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
      if (!menu || (menu->GetMenuState(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED))) {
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

// Bits of a CONFIG text of the window, asked for in place of the chip's:
// (the chip's word & ~mask) | value.
struct AskedBits {
  int text = -1;  // -1: none
  uint32_t mask = 0, value = 0;
};
// The settings a window writes the chip's non-secure boundary word from.
struct BoundaryKeys {
  bool CAppConfig_All::*write;
  uint32_t CAppConfig_All::*address;
  bool CAppConfig_All::*mirror;
};
constexpr BoundaryKeys kTavrelM33Boundary{&CAppConfig_All::TavrelM33_nscba_write,
                                          &CAppConfig_All::TavrelM33_nscba_address,
                                          &CAppConfig_All::TavrelM33_nscba_mirror_boundary};
constexpr BoundaryKeys kTavrelM55Boundary{&CAppConfig_All::TavrelM55_nscba_write,
                                          &CAppConfig_All::TavrelM55_nscba_address,
                                          &CAppConfig_All::TavrelM55_nscba_mirror_boundary};
// A Start of APROM and CONFIG whose words place the chip's regions otherwise
// than the words the window connected on: other bits of the window's CONFIG
// texts, or a non-secure boundary this many eighths into the main flash
// (the chip's mirror bit kept), in a CONFIG text or in the settings the
// window writes it from.
struct WordsThatPlaceRegions {
  const char* series;  // the chooser's name, '_' for the rest
  const char* what;
  std::array<AskedBits, 2> bits{};
  uint32_t boundaryEighths = 0;  // 0: no boundary asked for
  int boundaryText = -1;
  const BoundaryKeys* boundaryKeys = nullptr;
};
const WordsThatPlaceRegions kWordsThatPlaceRegions[] = {
    {"Nyxar_Series", "CONFIG4 puts the non-secure boundary a quarter into the flash", {}, 2, 4},
    {"Nyxar_Series", "CONFIG5 gives data-flash banks 0 and 1 to the non-secure side", {{{5, 0xFu, 0xCu}}}},
    {"Novrix_Series", "the boundary word an eighth into each bank", {}, 1, -1, &kTavrelM33Boundary},
    {"Abzirel_Series", "the boundary word an eighth into each bank", {}, 1, -1, &kTavrelM33Boundary},
    {"Yoxmer_Series", "the boundary word an eighth into the flash", {}, 1, -1, &kTavrelM55Boundary},
    {"Nivzoran_Series", "the boundary word an eighth into the flash", {}, 1, -1, &kTavrelM55Boundary},
    {"Zelvix_Series", "the boundary word an eighth into the flash", {}, 1, -1, &kTavrelM55Boundary},
    // CONFIG0 bits 2-0 size the LDROM (7: none, each step down 1 KiB more;
    // bit 1 clear would lock the chip).
    {"8051_Uvendar_Series", "CONFIG0 sizes a 4 KiB LDROM", {{{0, 7u, 3u}}}},
    {"8051_Uvendar_Series", "CONFIG0 takes the LDROM away", {{{0, 7u, 7u}}}},
    {"Nozvaril_Series", "CONFIG0 sizes a 4 KiB LDROM", {{{0, 7u, 3u}}}},
    {"Vaskorn_Series", "CONFIG0 takes the LDROM away", {{{0, 7u, 7u}}}},
    // CONFIG1 places the data flash in 256-byte steps while CONFIG0 bit 0 is
    // clear (the sweep gives the 16 KiB part's data flash its top 4 KiB).
    {"Harvozil_Quavex_Izvalorn_Series", "CONFIG1 starts the data flash 4 KiB lower", {{{1, 0xFFu, 0x20u}}}},
    {"Harvozil_Quavex_Izvalorn_Series", "CONFIG0 bit 0 takes the data flash away", {{{0, 1u, 1u}}}},
};

// The chooser's windows the table has rows for.
std::vector<SweepCase> WindowsWithWordsThatPlaceRegions() {
  std::vector<SweepCase> out;
  for (const SweepCase& c : ChooserWindows()) {
    std::string name = c.name;
    for (char& ch : name)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    if (std::any_of(std::begin(kWordsThatPlaceRegions), std::end(kWordsThatPlaceRegions),
                    [&](const WordsThatPlaceRegions& r) { return name == r.series; }))
      out.push_back(c);
  }
  return out;
}

// After each such Start, with the whole chip erased and page by page: the
// window shows the regions where the chip now has them, a Start of them
// lands there in the simulated chip's memory, and a fresh connect shows them
// as the window did.
class ConfigPlacesRegionsSweep : public EraseConfigSweep {
 protected:
  using Shown = std::map<int, std::pair<bool, std::optional<uint32_t>>>;
  // The window's rows of the chip's own memories (not the board's SPI flash).
  static std::vector<families::RegionFileRow> ChipRows(const SweptWindow& w) {
    std::vector<families::RegionFileRow> out;
    for (const families::RegionFileRow& row : w.Rows())
      if (row.port == flows::PortKind::Algorithm || row.port == flows::PortKind::Icp) out.push_back(row);
    return out;
  }
  static Shown RegionsShown(SweptWindow& w) {
    Shown out;
    for (const families::RegionFileRow& row : ChipRows(w)) out[row.kind] = RegionShown(w, row);
    return out;
  }
  static std::string Described(const Shown& shown) {
    std::string out;
    for (const auto& [kind, s] : shown)
      out += text::SafeFormat("[%d %s %s] ", kind, s.first ? "offered" : "not offered",
                              s.second ? text::SafeFormat("0x%08X", *s.second).c_str() : "nowhere");
    return out;
  }
  // Where the simulated chip, as its words now stand, has a region the rows
  // move; nullopt: none, or a region the sweep knows no place of.
  std::optional<uint32_t> ChipHasItAt(int kind) {
    if (!chip_) {
      const sim::Chip8051& c = adapter_->Target8051();
      if (kind == flows::kRegionLdrom && c.LdromSize()) return c.LdromBase();
      if (kind == flows::kRegionDataFlash && c.DataFlash().second) return c.DataFlash().first;
      return std::nullopt;
    }
    const sim::ChipProfile& p = chip_->Profile();
    if (kind == flows::kRegionApromNs && p.nscbaAddress) {
      const uint32_t word = WordsOf(chip_->Peek(p.nscbaAddress, 4))[0];
      if (word == 0xFFFFFFFFu) return std::nullopt;
      return word & ~kMirrorBoundary;
    }
    // A data flash of four banks, each secure while its mask bit is set: each
    // side's data flash starts at its first bank.
    if ((kind == flows::kRegionDataFlash || kind == flows::kRegionDataFlashNs) && p.dataFlashBankMaskAddress)
      if (const sim::ChipRegion* data = p.FindRegion("DATA")) {
        const uint32_t mask = WordsOf(chip_->Peek(p.dataFlashBankMaskAddress, 4))[0];
        for (uint32_t bank = 0; bank < 4; ++bank)
          if (((mask >> bank) & 1u) == (kind == flows::kRegionDataFlash ? 1u : 0u))
            return data->base + bank * (data->size / 4);
      }
    return std::nullopt;
  }
  // The chip's CONFIG bytes, to be put back between the rows.
  std::vector<std::vector<uint8_t>> ConfigBytes() {
    std::vector<std::vector<uint8_t>> out;
    if (!chip_) {
      out.push_back(adapter_->Target8051().Peek(sim::Chip8051::kConfigBase, part8051_.configSize));
      return out;
    }
    for (const sim::ChipRegion& r : chip_->Profile().regions)
      if (r.kind == sim::RegionKind::Config) out.push_back(chip_->Peek(r.base, r.size));
    return out;
  }
  void PutBack(const std::vector<std::vector<uint8_t>>& bytes) {
    if (!chip_) {
      ASSERT_TRUE(adapter_->Target8051().Load(sim::Chip8051::kConfigBase, bytes.at(0)));
      return;
    }
    size_t i = 0;
    for (const sim::ChipRegion& r : chip_->Profile().regions)
      if (r.kind == sim::RegionKind::Config) {
        ASSERT_TRUE(chip_->Load(r.base, bytes.at(i++)));
      }
  }
  std::vector<uint8_t> Held(uint32_t address, uint32_t length) {
    return chip_ ? chip_->Peek(address, length) : adapter_->Target8051().Peek(address, length);
  }
  // The row's Start, the whole chip erased or page by page; then a Start of
  // the regions it moved, and a fresh connect.
  void StartPlacesTheRegions(SweptWindow& w, const WordsThatPlaceRegions& r, bool wholeChip) {
    const std::string what = std::string(r.what) + (wholeChip ? ", the whole chip erased" : ", page by page");
    SCOPED_TRACE(what);
    CDialogMain& d = w.d;
    ASSERT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
    const Shown before = RegionsShown(w);
    Say(what + ": before " + Described(before));
    // The words asked for: each asked text's word as the chip holds it, with
    // the row's bits.
    std::map<size_t, uint32_t> from, to;
    for (const AskedBits& b : r.bits) {
      if (b.text < 0) continue;
      const auto held = ChipConfigWord(static_cast<size_t>(b.text));
      ASSERT_TRUE(held.has_value()) << "the chip has no CONFIG" << b.text;
      from[b.text] = *held;
      to[b.text] = (*held & ~b.mask) | b.value;
    }
    std::optional<uint32_t> boundary;
    if (r.boundaryEighths) {
      const auto flash = MainFlash();
      ASSERT_TRUE(flash && nsBoundary_) << "no non-secure boundary on the chip";
      const uint32_t page = std::max<uint32_t>(flash->pageSize, 0x800);
      const uint32_t span = (*nsBoundary_ & kMirrorBoundary) ? flash->size / 2 : flash->size;
      boundary = (flash->base + (span / 8 * r.boundaryEighths) / page * page) | (*nsBoundary_ & kMirrorBoundary);
      if (r.boundaryText >= 0) {
        const auto held = ChipConfigWord(static_cast<size_t>(r.boundaryText));
        ASSERT_TRUE(held.has_value());
        from[r.boundaryText] = *held;
        to[r.boundaryText] = *boundary;
      }
    }
    const auto chipWords = ConfigBytes();
    CAppConfig_All& c = config_;
    const CAppConfig_All settingsWere = c;
    if (!to.empty()) {
      // Asked for through the chip's row of the history box while the chip
      // held them; then the chip gets its words back.
      for (const auto& [n, word] : to) StoreChipConfigWord(n, word);
      ASSERT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
      CWnd* box = d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY);
      ASSERT_TRUE(box && ShownAndEnabled(box->m_hWnd, d.m_hWnd)) << "no history box to ask for the words";
      box->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(families::kHistoryRowChip));
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_FAMILY_CONFIG_HISTORY, CBN_SELCHANGE), 0);
      ASSERT_TRUE(Rests(w));
      ASSERT_NO_FATAL_FAILURE(PutBack(chipWords));
      ASSERT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
      ASSERT_EQ(RegionsShown(w), before) << "the chip's words put back place the regions otherwise";
    }
    if (r.boundaryKeys) {
      c.*r.boundaryKeys->write = true;
      c.*r.boundaryKeys->address = *boundary & ~kMirrorBoundary;
      c.*r.boundaryKeys->mirror = (*boundary & kMirrorBoundary) != 0;
    }
    // The words as the window writes them.
    const std::map<size_t, uint32_t> asked = AllShownConfig(d);
    for (const auto& [n, word] : to) {
      const auto shown = asked.find(n);
      ASSERT_TRUE(shown != asked.end() && (shown->second & ~TopTextBit()) == (word & ~TopTextBit()))
          << "the window does not ask for CONFIG" << n << " as the row does: it shows "
          << (shown != asked.end() ? text::SafeFormat("0x%08X", shown->second) : std::string("nothing"))
          << text::SafeFormat(", the row asks for 0x%08X", word);
    }
    ChooseErase(wholeChip);
    const auto rows = ChipRows(w);
    const auto main = std::find_if(rows.begin(), rows.end(),
                                   [&](const families::RegionFileRow& row) { return row.kind == w.MainRegionKind(); });
    ASSERT_NE(main, rows.end());
    bool refused = false;
    std::string said = StartWith(w, {{*main, RandomBytes(0x200, 21)}}, refused, true);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(refused) << "the Start of APROM and CONFIG was refused: " << said;
    for (const auto& [n, word] : to)
      EXPECT_EQ(ChipConfigWord(n), asked.at(n)) << "the Start did not leave CONFIG" << n << " as shown; " << said;
    if (r.boundaryKeys) {
      EXPECT_EQ(WordsOf(chip_->Peek(chip_->Profile().nscbaAddress, 4))[0], *boundary)
          << "the Start did not write the boundary word; " << said;
    }
    const Shown after = RegionsShown(w);
    const std::string info = TextOf(d, IDC_CHIP_INFO), tip = d.m_strPartInfoTip.str();
    Say(what + ": after the Start " + Described(after));
    // A Start of every region the words moved, with APROM, page by page.
    ChooseErase(false);
    std::vector<std::pair<families::RegionFileRow, std::vector<uint8_t>>> chosen{{*main, RandomBytes(0x100, 22)}};
    // A second bank shares its first bank's file button (the bank switch
    // chooses): a connect places it, compared below.
    std::set<int> buttons{main->button};
    for (const families::RegionFileRow& row : rows) {
      const auto was = before.find(row.kind), now = after.find(row.kind);
      if (now->second.first && now->second.second && was->second != now->second && !BankSwitchOf(row.kind) &&
          buttons.insert(row.button).second)
        chosen.push_back({row, RandomBytes(0x100, 23 + static_cast<uint32_t>(chosen.size()))});
    }
    said = StartWith(w, chosen, refused);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(refused) << "the Start of the regions the words moved was refused: " << said;
    ASSERT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
    const Shown fresh = RegionsShown(w);
    Say(what + ": a fresh connect " + Described(fresh));
    EXPECT_NE(fresh, before) << "the row's words move no region of the chip";
    for (const auto& [kind, shown] : fresh)
      EXPECT_EQ(after.at(kind), shown) << "region " << kind
                                       << ": after the Start the window showed it otherwise than a connect shows it";
    EXPECT_EQ(info, TextOf(d, IDC_CHIP_INFO)) << "the chip's text after the Start is not a connect's";
    EXPECT_EQ(tip, d.m_strPartInfoTip.str()) << "the chip's tip after the Start is not a connect's";
    if (!refused)
      for (const auto& [row, bytes] : chosen) {
        const std::optional<uint32_t> at = fresh.at(row.kind).second;
        if (const auto chipHas = ChipHasItAt(row.kind)) {
          EXPECT_EQ(at, chipHas) << row.name << ": a connect places it elsewhere than the chip has it";
        }
        if (!at) {
          ADD_FAILURE() << row.name << " was written, yet a connect places it nowhere; " << said;
          continue;
        }
        EXPECT_TRUE(Held(*at, static_cast<uint32_t>(bytes.size())) == bytes)
            << row.name << " is not where a connect places it, at 0x" << std::hex << *at << "; " << said;
      }
    // The next row starts from the chip and settings as they were.
    c = settingsWere;
    ASSERT_NO_FATAL_FAILURE(PutBack(chipWords));
    ASSERT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
  }
};

TEST_P(ConfigPlacesRegionsSweep, TheWindowPlacesTheRegionsAsTheWordsItWrote) {
  const SweepCase& c = GetParam();
  series_ = c.name;
  const auto* row = catalogue::GetSeries(c.index);
  seriesId_ = row->seriesId;
  ASSERT_TRUE(AttachChip(c)) << "no simulated chip for " << c.name;
  const CFamilyFactory factory;
  std::unique_ptr<CDialog> window = factory.Create(c.index, &config_, &projectPath_, row->seriesId);
  ASSERT_NE(window, nullptr);
  auto* main = dynamic_cast<CDialogMain*>(window.get());
  ASSERT_NE(main, nullptr);
  const std::unique_ptr<SweptWindow> w = SweptWindowOf(*main);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->Kit()) << "not a window of the family kit";
  Host().familyWindow = window.get();
  Host().answer = Answer::Confirm;
  Host().onFamilyWindow = [&](CDialog&) {
    CDialogMain& d = *main;
    [&] {
      w->SpareQuestions();
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(*w)) << WorkerStateName(d.GetState());
      configTextBytes_ = BytesPerConfigText(d);
      for (const WordsThatPlaceRegions& r : kWordsThatPlaceRegions) {
        if (Sanitized(series_) != r.series) continue;
        for (const bool wholeChip : {true, false}) {
          ASSERT_NO_FATAL_FAILURE(StartPlacesTheRegions(*w, r, wholeChip));
          if (!d.IsModalRunning()) return;
        }
      }
    }();
    EndSweptWindow(d);
  };
  window->DoModal();
  window.reset();
}

INSTANTIATE_TEST_SUITE_P(ChooserList, ConfigPlacesRegionsSweep, ::testing::ValuesIn(WindowsWithWordsThatPlaceRegions()),
                         SweepCaseName);

INSTANTIATE_TEST_SUITE_P(ChooserList, EraseConfigSweep, ::testing::ValuesIn(ChooserWindows()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           std::string name = std::to_string(info.param.index) + "_" + info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace quillon::test::sweep
