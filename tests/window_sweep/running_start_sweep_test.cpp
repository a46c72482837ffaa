// What a user does to a running Start, and between Starts, on every window of
// the chooser's list (see window_sweep.hpp for the sweep this one extends):
// the chip taken off its socket while the Start writes it, the Start stopped
// and the window closed while it writes, the main file changed on disk
// between two Starts, and the board swapped for another part of the series
// between two connects. No Start may say it programmed a chip that does not
// hold the file, and none may leave the window hanging; the simulated chip's
// memory tells what each Start left.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {
namespace {

// A part the catalogue lists under a window's series that another window
// serves: the board swap leaves it out (the window offers the switch).
constexpr PartOfSeries kPartsOfAnotherWindow[] = {
    {"Jovreziv_Series", "JOVREZIV521KG"},  // its second part-number group: the Drazmir window's
};

class RunningStartSweep : public WindowSweep {
 protected:
  static void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The file written again with new bytes of the same size: a later
  // modification time than any it had, as an editor's save leaves it.
  static void Rewrite(const fs::path& path, const std::vector<uint8_t>& bytes) {
    const auto was = fs::last_write_time(path);
    WriteFile(path, bytes);
    fs::last_write_time(path, was + std::chrono::seconds(3));
  }
  // The row's box alone ticked among the region rows and CONFIG.
  static bool TickOnly(SweptWindow& w, int check) {
    CDialogMain& d = w.d;
    std::vector<int> all = {families::IDC_FAMILY_CHECK_CONFIG};
    for (const families::RegionFileRow& r : w.Rows()) all.push_back(r.check);
    for (const int id : all) {
      CWnd* box = d.GetDlgItem(id);
      if (box && box->IsWindowEnabled() && (d.IsDlgButtonChecked(id) == BST_CHECKED) != (id == check))
        ui::ClickDlgItem(d, id);
    }
    return Rests(w) && d.IsDlgButtonChecked(check) == BST_CHECKED;
  }
  // The row of the series' main flash, as the program's job picks it: the
  // series' main region, else APROM, else the board's flash.
  static std::optional<families::RegionFileRow> MainRow(const SweptWindow& w) {
    const auto rows = w.Rows();
    for (const int kind :
         {w.MainRegionKind(), static_cast<int>(flows::kRegionAprom), static_cast<int>(flows::kRegionExternalFlash)})
      for (const families::RegionFileRow& r : rows)
        if (r.kind == kind) return r;
    return std::nullopt;
  }
  // The connected window with the main row's file (new bytes of `size`,
  // capped by the row) chosen and alone ticked; the bytes.
  std::vector<uint8_t> ChooseMainFile(SweptWindow& w, const families::RegionFileRow& main, uint32_t size,
                                      uint32_t seed) {
    CDialogMain& d = w.d;
    EXPECT_TRUE(Connect(w)) << "does not connect: " << WorkerStateName(d.GetState());
    const uint32_t n = std::min<uint32_t>(size, main.capacity ? main.capacity : size);
    const auto bytes = RandomBytes(n, seed);
    WriteFile(file_, bytes);
    Host().openFile = file_.string();
    ui::ClickDlgItem(d, main.button);
    EXPECT_TRUE(Rests(w));
    EXPECT_TRUE(TickOnly(w, main.check)) << main.name << " cannot be ticked";
    return bytes;
  }
  // Clicks Start and, once the worker runs the Start, does `meanwhile` on
  // the window's thread; true when `ended` then holds within the limit.
  static bool StartAndMeanwhile(SweptWindow& w, const std::function<void()>& meanwhile,
                                const std::function<bool()>& ended) {
    bool done = false;
    ui::ClickDlgItem(w.d, families::IDC_FAMILY_START);
    return ui::PumpUntil(
        [&] {
          if (!done && w.d.IsState(kStateProgram)) {
            done = true;
            meanwhile();
          }
          return done && ended();
        },
        60000);
  }
  // A Start of the main file that must succeed: its bytes are on the board.
  void StartWrites(SweptWindow& w, const families::RegionFileRow& main, const std::vector<uint8_t>& bytes,
                   const std::string& what) {
    const size_t before = Host().MessageBoxes().size();
    ASSERT_TRUE(StartAndWait(w)) << what << ": the Start did not end";
    bool refused = false;
    const std::string said = SaidSince(before, refused);
    EXPECT_FALSE(refused) << what << ": " << said;
    std::string where;
    EXPECT_TRUE(OnTheBoard(w, main, bytes, where)) << what << ": " << where << "; " << said;
  }

  // The chip taken away while the Start writes it: the Start ends with an
  // error (or, had it written everything first, with the file in the chip),
  // and the window takes the chip when it is back. The file then changed on
  // disk: the next Start says so and writes the new bytes.
  void ChipLostWhileWriting(SweptWindow& w) {
    CDialogMain& d = w.d;
    const auto main = MainRow(w);
    ASSERT_TRUE(main) << "the window has no main flash row";
    auto bytes = ChooseMainFile(w, *main, 0x2000, 11);
    if (HasFatalFailure()) return;
    StartWrites(w, *main, bytes, "the first Start");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Connect(w)) << WorkerStateName(d.GetState());
    bytes = RandomBytes(static_cast<uint32_t>(bytes.size()), 12);
    Rewrite(file_, bytes);
    // Slow replies, so that the chip goes while the Start still writes.
    adapter_->SetReplyDelayMs(1);
    const size_t before = Host().MessageBoxes().size();
    const bool ended = StartAndMeanwhile(
        w, [&] { adapter_->SetTargetPresent(false); }, [&] { return w.StartEnded(before) && PostsHandled(); });
    adapter_->SetReplyDelayMs(0);
    bool refused = false;
    const std::string said = SaidSince(before, refused);
    adapter_->SetTargetPresent(true);
    ASSERT_TRUE(ended) << "the Start that lost its chip did not end: " << WorkerStateName(d.GetState());
    std::string where;
    if (!refused) {
      EXPECT_TRUE(OnTheBoard(w, *main, bytes, where)) << "the chip was lost, yet the Start said: " << said;
    }
    ASSERT_TRUE(Connect(w)) << "the chip back, the window does not take it: " << WorkerStateName(d.GetState());
    StartWrites(w, *main, bytes, "the Start after the chip was back");
    if (HasFatalFailure()) return;
    // The file changes while the window is connected and at rest (a connect
    // after the change would read the new file as the window's own). A window
    // that watches its files while connected may tell the change before the
    // Start does.
    ASSERT_TRUE(Connect(w)) << WorkerStateName(d.GetState());
    const size_t changed = Host().MessageBoxes().size();
    bytes = RandomBytes(static_cast<uint32_t>(bytes.size()), 13);
    Rewrite(file_, bytes);
    StartWrites(w, *main, bytes, "the Start after the file changed");
    const std::string notice =
        ui::FormatRes(IDS_FILE_CHANGED_RELOAD, "IDS_FILE_CHANGED_RELOAD", file_.string().c_str()).str();
    bool noticed = false;
    for (size_t b = changed; b < Host().MessageBoxes().size(); ++b)
      noticed = noticed || Host().MessageBoxes()[b].text == notice;
    EXPECT_TRUE(noticed) << "the Start did not say the file had changed";
  }

  // Stop pressed while the Start writes: the window ends disconnected and at
  // rest, and says it programmed the chip only when the chip holds the file.
  // Then the window closed while a Start writes: it ends.
  void StoppedAndClosedWhileWriting(SweptWindow& w) {
    CDialogMain& d = w.d;
    const auto main = MainRow(w);
    ASSERT_TRUE(main) << "the window has no main flash row";
    const auto bytes = ChooseMainFile(w, *main, 0x4000, 31);
    if (HasFatalFailure()) return;
    adapter_->SetReplyDelayMs(1);
    const size_t before = Host().MessageBoxes().size();
    const bool stopped = StartAndMeanwhile(
        w, [&] { ui::ClickDlgItem(d, IDC_CONNECT); }, [&] { return w.Rests() && PostsHandled(); });
    adapter_->SetReplyDelayMs(0);
    ASSERT_TRUE(stopped) << "the stopped Start did not end: " << WorkerStateName(d.GetState());
    EXPECT_TRUE(w.Stopped()) << "stopped, the window is " << WorkerStateName(d.GetState());
    bool refused = false;
    const std::string said = SaidSince(before, refused);
    std::string where;
    if (said.find(LoadResString(IDS_PROGRAM_FLASH_OK, "IDS_PROGRAM_FLASH_OK").str()) != std::string::npos) {
      EXPECT_TRUE(OnTheBoard(w, *main, bytes, where)) << "stopped, yet the Start said: " << said;
    }
    ASSERT_TRUE(Connect(w)) << WorkerStateName(d.GetState());
    adapter_->SetReplyDelayMs(1);
    const bool closed = StartAndMeanwhile(
        w, [&] { d.SendMessage(WM_CLOSE, 0, 0); }, [&] { return !d.IsModalRunning(); });
    adapter_->SetReplyDelayMs(0);
    EXPECT_TRUE(closed) << "closed while a Start writes, the window stays: " << WorkerStateName(d.GetState());
  }

  // Another part of the series than the board's, with a main flash of
  // another size; none when the catalogue has none the simulator makes.
  std::optional<std::pair<std::string, sim::ChipProfile>> OtherPart(const SweepCase& c) const {
    std::optional<sim::ChipRegion> was = MainFlash();
    if (!was) return std::nullopt;
    for (const catalogue::KnownChip& k : catalogue::KnownChips()) {
      if (k.seriesIndex != c.index || k.kind == catalogue::ChipKind::Part8051) continue;
      const bool elsewhere =
          std::any_of(std::begin(kPartsOfAnotherWindow), std::end(kPartsOfAnotherWindow),
                      [&](const PartOfSeries& p) { return p.series == Sanitized(c.name) && p.part == k.partName; });
      if (elsewhere) continue;
      const auto profile = sim::ChipForPart(k);
      if (!profile || (profile->pdid == chip_->Profile().pdid && profile->partId2 == chip_->Profile().partId2))
        continue;
      for (const sim::ChipRegion& r : profile->regions)
        if (r.kind == sim::RegionKind::Flash && r.base == was->base && r.size != was->size)
          return std::make_pair(k.partName, *profile);
    }
    return std::nullopt;
  }

  // The board swapped, between two connects, for one with another part of
  // the series: the window takes the new chip as it is, and its Start writes
  // the file there.
  void AnotherPartBetweenConnects(SweptWindow& w, const SweepCase& c) {
    CDialogMain& d = w.d;
    const auto other = OtherPart(c);
    if (!other) {
      Say("no other part of the series with another main flash");
      return;
    }
    const auto main = MainRow(w);
    ASSERT_TRUE(main) << "the window has no main flash row";
    auto bytes = ChooseMainFile(w, *main, 0x400, 21);
    if (HasFatalFailure()) return;
    StartWrites(w, *main, bytes, "the Start on the first board");
    if (HasFatalFailure()) return;
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(ui::PumpUntil([&] { return PostsHandled() && w.Stopped(); }, 60000));
    SCOPED_TRACE("on " + other->first);
    Say("the board swapped for one with " + other->first);
    adapter_->Unplug();
    link::InProcessHub::Instance().DetachAll();
    chip_ = std::make_shared<sim::SimTarget>(other->second);
    if (!chip_->ExternalFlash()) chip_->AttachExternalFlash(std::make_shared<sim::SpiFlash>(1u << 20));
    MakeRegionsExist();
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(Connect(w)) << "does not connect: " << WorkerStateName(d.GetState()) << " "
                            << (Host().MessageBoxes().empty() ? "" : Host().MessageBoxes().back().text);
    const auto mainNow = MainRow(w);
    ASSERT_TRUE(mainNow);
    bytes = RandomBytes(static_cast<uint32_t>(bytes.size()), 22);
    Rewrite(file_, bytes);
    ASSERT_TRUE(TickOnly(w, mainNow->check));
    StartWrites(w, *mainNow, bytes, "the Start on the other board");
  }

  // Runs `sequence` on the kit's windows; the Luzmor window has no Start of
  // the kit's to interrupt.
  void RunOnKitWindow(const std::function<void(SweptWindow&)>& sequence) {
    const SweepCase& c = GetParam();
    series_ = c.name;
    file_ = home_ / "main.bin";
    bool kit = true;
    RunWindow(c, [&](SweptWindow& w) {
      if (!w.Kit()) {
        kit = false;
        return true;
      }
      Host().answer = Answer::Confirm;
      w.SpareQuestions();
      sequence(w);
      return !HasFatalFailure();
    });
    if (!kit) GTEST_SKIP() << "the Luzmor window runs no Start of the kit's";
  }

  fs::path file_;
};

TEST_P(RunningStartSweep, ChipLostWhileWritingThenTheFileChanged) {
  RunOnKitWindow([this](SweptWindow& w) { ChipLostWhileWriting(w); });
}

TEST_P(RunningStartSweep, StoppedAndClosedWhileWriting) {
  RunOnKitWindow([this](SweptWindow& w) { StoppedAndClosedWhileWriting(w); });
}

TEST_P(RunningStartSweep, AnotherPartOfTheSeriesBetweenConnects) {
  RunOnKitWindow([this](SweptWindow& w) {
    if (chip_) AnotherPartBetweenConnects(w, GetParam());
  });
}

INSTANTIATE_TEST_SUITE_P(ChooserList, RunningStartSweep, ::testing::ValuesIn(ChooserWindows()), SweepCaseName);

}  // namespace
}  // namespace quillon::test::sweep
