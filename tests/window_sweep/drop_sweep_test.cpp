// Files dropped on every window of the chooser's list (see window_sweep.hpp
// for the sweep this one extends).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {
namespace {

// A file dropped from the desktop on a window, as the platform's drop event
// brings it: on a region row's file name, the first of the files becomes the
// row's file as if chosen in its file dialog, and a Start writes it into the
// chip; a file that is no image is the row's file too, but shown as "File not
// load." and refused by a Start, which leaves the chip as it was; a drop beside
// every name changes nothing.
class DropSweep : public WindowSweep {
 protected:
  // Drops files on the middle of a control, in the control's own client area.
  static bool DropOn(CWnd& control, const std::vector<std::string>& files) {
    CRect r;
    control.GetClientRect(&r);
    return ui::DropFiles(control.m_hWnd, CPoint(r.Width() / 2, r.Height() / 2), files);
  }
  static void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The row's box alone ticked among the region rows and CONFIG; false when
  // it cannot be ticked.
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
  // The path and size texts of every row: what a drop beside them leaves.
  static std::vector<std::string> RowTexts(SweptWindow& w) {
    std::vector<std::string> out;
    for (const families::RegionFileRow& r : w.Rows()) {
      out.push_back(TextOf(w.d, r.path));
      out.push_back(TextOf(w.d, r.size));
    }
    return out;
  }
  // A Start with the row alone ticked: what its boxes said, and whether it
  // was refused (then the board is as it was).
  bool StartWithRow(SweptWindow& w, const families::RegionFileRow& row, std::string& said) {
    CDialogMain& d = w.d;
    said.clear();
    EXPECT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
    if (!TickOnly(w, row.check)) {
      said = "its box cannot be ticked";
      return true;
    }
    EXPECT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
    const size_t boxes = Host().MessageBoxes().size();
    const auto before = BoardMemories();
    EXPECT_TRUE(StartAndWait(w)) << "the Start did not end: " << WorkerStateName(d.GetState());
    bool refused = false;
    said = SaidSince(boxes, refused);
    if (refused) {
      const auto after = BoardMemories();
      EXPECT_TRUE(after == before) << row.name << ": refused, yet the board changed (" << FirstDifference(before, after)
                                   << "); " << said;
    }
    return refused;
  }

  void DropOnEachRow(SweptWindow& w) {
    CDialogMain& d = w.d;
    Host().answer = Answer::Confirm;
    w.SpareQuestions();
    ASSERT_TRUE(Connect(w)) << "does not connect: " << WorkerStateName(d.GetState());
    const ui::WindowState* window = ui::GetState(d.m_hWnd);
    ASSERT_TRUE(window && window->acceptFiles) << "the window takes no dropped files";
    const auto rows = w.Rows();
    const fs::path image = home_ / "dropped.bin";
    WriteFile(image, RandomBytes(0x100, 600));
    {
      SCOPED_TRACE("a drop beside every file name");
      const std::vector<std::string> was = RowTexts(w);
      EXPECT_TRUE(ui::DropFiles(d.m_hWnd, CPoint(1, 1), {image.string()})) << "the drop reached no window";
      ASSERT_TRUE(Rests(w));
      EXPECT_EQ(RowTexts(w), was) << "a drop beside every file name changed a row";
    }
    const std::string notLoaded = LoadResString(IDS_FILE_NOT_LOAD, "IDS_FILE_NOT_LOAD").str();
    std::set<int> names;
    for (size_t i = 0; i < rows.size(); ++i) {
      const families::RegionFileRow& row = rows[i];
      if (!d.IsModalRunning()) return;
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      // A name shared by several rows (the banks of one row) shows one of
      // them, and a drop on it goes there: the first row of the name only.
      if (row.kind == flows::kRegionSecureKey || !names.insert(row.path).second) {
        Say(std::string("no drop on ") + row.name + ": a key file, or its name is an earlier row's");
        continue;
      }
      CWnd* edit = d.GetDlgItem(row.path);
      CWnd* button = d.GetDlgItem(row.button);
      if (!edit || !button || !ShownAndEnabled(button->m_hWnd, d.m_hWnd) || !edit->IsWindowVisible()) {
        Say(std::string("no drop on ") + row.name + ": its row is greyed");
        continue;
      }
      SCOPED_TRACE(std::string("a drop on ") + row.name);
      Say(std::string("a drop on ") + row.name);
      // An image, with a second file behind it: the first is the row's file.
      const uint32_t size = std::min<uint32_t>(0x200, row.capacity ? row.capacity : 0x200);
      const std::vector<uint8_t> bytes = RandomBytes(size, 700 + static_cast<uint32_t>(i));
      const fs::path file = home_ / ("drop" + std::to_string(i) + ".bin");
      const fs::path second = home_ / ("drop" + std::to_string(i) + "-second.bin");
      WriteFile(file, bytes);
      WriteFile(second, RandomBytes(size, 800 + static_cast<uint32_t>(i)));
      const size_t fileDialogs = Host().FileDialogs().size();
      EXPECT_TRUE(DropOn(*edit, {file.string(), second.string()})) << "the drop reached no window";
      ASSERT_TRUE(Rests(w));
      EXPECT_EQ(Host().FileDialogs().size(), fileDialogs) << "a drop asked for a file";
      EXPECT_EQ(TextOf(d, row.path), file.string()) << row.name << " did not take the dropped file";
      std::vector<uint8_t> shown = bytes;
      if (row.view) {
        shown = w.ShownFile(row);
        EXPECT_TRUE(shown == bytes) << row.name << ": the window shows " << shown.size()
                                    << " bytes that are not the dropped file's " << bytes.size();
      }
      std::string said;
      if (StartWithRow(w, row, said)) {
        // The region the series' job programs takes its file; another may be
        // refused (a region the chip's CONFIG words leave empty).
        EXPECT_NE(row.kind, w.MainRegionKind()) << "the dropped file was refused: " << said;
      } else {
        std::string where;
        EXPECT_TRUE(OnTheBoard(w, row, shown, where))
            << row.name << ": the dropped file is not on the board (" << where << "); " << said;
      }
      if (HasFatalFailure() || !d.IsModalRunning()) return;
      // A file that is no image: the row names it and says it does not load,
      // shows no data, and a Start refuses it.
      ASSERT_TRUE(Connect(w)) << "no longer connects: " << WorkerStateName(d.GetState());
      const fs::path text = home_ / ("drop" + std::to_string(i) + ".hex");
      std::ofstream(text) << "no image, a note\n";
      EXPECT_TRUE(DropOn(*edit, {text.string()})) << "the drop reached no window";
      ASSERT_TRUE(Rests(w));
      EXPECT_EQ(TextOf(d, row.path), text.string()) << row.name << " does not name the dropped file";
      // A row with a size line says so there; one without (an OTP file) is
      // refused by the Start alone.
      if (CWnd* line = row.size ? d.GetDlgItem(row.size) : nullptr; line && line->IsWindowVisible()) {
        EXPECT_EQ(TextOf(d, row.size).rfind(notLoaded, 0), 0u)
            << row.name << ": a file that is no image shows \"" << TextOf(d, row.size) << "\" in control " << row.size;
      } else {
        Say(std::string(row.name) + " has no size line");
      }
      if (row.view) {
        EXPECT_TRUE(w.ShownFile(row).empty()) << row.name << ": the window shows data of no image";
      }
      // A file dialog the Start opens for a file that holds nothing gets the same file.
      Host().openFile = text.string();
      EXPECT_TRUE(StartWithRow(w, row, said)) << row.name << ": a Start took a file that is no image: " << said;
      if (HasFatalFailure()) return;
    }
  }
};

TEST_P(DropSweep, DroppedImageIsTheRowsFileAndAnythingElseIsRefused) {
  const SweepCase& c = GetParam();
  series_ = c.name;
  const auto* row = catalogue::GetSeries(c.index);
  seriesId_ = row->seriesId;
  ASSERT_TRUE(AttachChip(c)) << "no simulated chip for " << c.name;
  const CFamilyFactory factory;
  std::unique_ptr<CDialog> window = factory.Create(c.index, &config_, &projectPath_, row->seriesId);
  auto* main = dynamic_cast<CDialogMain*>(window.get());
  ASSERT_NE(main, nullptr);
  const std::unique_ptr<SweptWindow> w = SweptWindowOf(*main);
  ASSERT_NE(w, nullptr) << "the sweep knows no window of this kind";
  // The engine's window takes no dropped files: its files come from its
  // buttons alone.
  if (!w->Kit()) GTEST_SKIP() << "the Luzmor window takes no dropped files";
  bool swept = false;
  Host().familyWindow = window.get();
  Host().onFamilyWindow = [&](CDialog&) {
    CDialogMain& d = *main;
    DropOnEachRow(*w);
    swept = !HasFatalFailure() && d.IsModalRunning();
    if (!d.IsModalRunning()) return;
    if (!d.IsState(kStateDisconnected) && !d.IsState(kStateIdle)) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(ui::PumpUntil([&] { return d.IsState(kStateDisconnected); }, 60000));
    }
    d.EndDialog(IDOK);
  };
  window->DoModal();
  for (const auto& box : Host().MessageBoxes()) Say("box: " + box.text);
  EXPECT_TRUE(swept);
  window.reset();
}

INSTANTIATE_TEST_SUITE_P(ChooserList, DropSweep, ::testing::ValuesIn(ChooserWindows()), SweepCaseName);

}  // namespace
}  // namespace quillon::test::sweep
