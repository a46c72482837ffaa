// What the window shows when an operation's OK box comes up: the progress bar
// and its text at 100% of the operation's last step, whatever the worker posted
// before the box (the box is a request the window serves before its posts).
#include "platform/ui/queue.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

struct Job {
  const char* name;
  bool erase, program, verify;
  const char* lastStep;  // the progress text the window shows at the end
};

const Job kJobs[] = {
    {"program and verify", true, true, true, "Verify 100%"},
    {"program only", true, true, false, "Program 100%"},
    {"erase only", true, false, false, "Erase 100%"},
    {"erase only, checked", true, false, true, "Verify 100%"},
};

// The bar and its text as the window shows them when a box comes up.
struct AtBox {
  std::string box, text;
  int position = -1;
  bool barShown = false;
};

// Answers every box as its first button would and records the window under it.
void RecordBoxes(ui::HeadlessHost& host, CDialog& d, std::vector<AtBox>& seen, int count = 40) {
  for (int i = 0; i < count; ++i)
    host.AnswerMessageBoxWith([&d, &seen](const ui::HeadlessHost::MessageBoxRecord& r) {
      AtBox at;
      at.box = r.text;
      CString text;
      d.GetDlgItemText(IDC_VERSION_TEXT, text);
      at.text = text.str();
      CWnd* bar = d.GetDlgItem(IDC_PROGRESS);
      at.position = static_cast<int>(bar->SendMessage(PBM_GETPOS));
      at.barShown = bar->IsWindowVisible();
      seen.push_back(at);
      const UINT buttons = r.type & 0xF;
      return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
    });
}

// Keeps the window thread off its queue while the worker runs, as a window busy
// elsewhere would, until the worker is done with the chip and waits for the
// window: before a box it posts a task of its own (the mark the window reaches
// once it has handled every earlier post) and posts nothing more until the
// window runs it.
void HoldWindowWhileWorkerRuns() {
  const auto q = ui::ThisThreadQueue();
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < end) {
    {
      std::lock_guard<std::mutex> lock(q->mutex);
      if (!q->sent.empty() || (!q->posted.empty() && q->posted.back().task)) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

using TazrenGroupProgressTest = TazrenGroupDialogTest;

TEST_P(TazrenGroupProgressTest, TheOkBoxComesOverTheLastStepAtItsEnd) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const GroupCase& c = GetParam();
  bool CAppConfig_All::*erase =
      c.azkelor ? &CAppConfig_All::azkelor_program_option_erase : &CAppConfig_All::ryxvol_program_option_erase;
  bool CAppConfig_All::*write =
      c.azkelor ? &CAppConfig_All::azkelor_program_option_write : &CAppConfig_All::ryxvol_program_option_write;
  bool CAppConfig_All::*verify =
      c.azkelor ? &CAppConfig_All::azkelor_program_option_verify : &CAppConfig_All::ryxvol_program_option_verify;
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const auto apromData = RandomBytes(0x3000, 7), ldromData = RandomBytes(0x500, 8);
  const std::string apromFile = WriteBin("ap.bin", apromData), ldromFile = WriteBin("ld.bin", ldromData);
  auto d = NewDialog();
  d->m_bBatchQuestionSuppressed = d->m_bConfirmSuppressed = 1;
  std::vector<AtBox> seen;
  RecordBoxes(host, *d, seen);
  std::vector<std::string> jobs;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    Choose(*d, families::IDC_TZ_APROM_FILE, apromFile);
    Choose(*d, families::IDC_TZ_LDROM_FILE, ldromFile);
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_APROM);
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_LDROM);
    for (const Job& job : kJobs) {
      SCOPED_TRACE(job.name);
      config.*erase = job.erase;
      config.*write = job.program;
      config.*verify = job.verify;
      const size_t before = seen.size();
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d->IsState(kStateConnected) &&
               d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      }));
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      HoldWindowWhileWorkerRuns();
      ASSERT_TRUE(PumpUntil([&] {
        return seen.size() > before && seen.back().box == "Programming flash, OK!" && d->IsState(kStateConnected);
      }));
      jobs.push_back(job.name);
      const AtBox& at = seen.back();
      EXPECT_EQ(at.text, job.lastStep);
      EXPECT_EQ(at.position, 100);
      EXPECT_TRUE(at.barShown);
      // Every job left the chip as it was asked to.
      const std::vector<uint8_t> expected = job.program ? apromData : std::vector<uint8_t>(apromData.size(), 0xFF);
      EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(apromData.size())), expected);
    }
    // After the box the bar is put away and the build text is back.
    ASSERT_TRUE(PumpUntil([&] { return !d->GetDlgItem(IDC_PROGRESS)->IsWindowVisible(); }));
    EXPECT_EQ(Text(*d, IDC_VERSION_TEXT).rfind("Build: ", 0), 0u) << Text(*d, IDC_VERSION_TEXT);
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(jobs.size(), std::size(kJobs));
}

INSTANTIATE_TEST_SUITE_P(Groups, TazrenGroupProgressTest, TazrenGroupCases(),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SylvexDialogTest, TheOkBoxComesOverTheLastStepAtItsEnd) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // Pages of the image that hold no data are not sent: the program step still
  // ends at 100%.
  auto data = RandomBytes(0x2345, 9);
  data.insert(data.end(), 0x1000, 0xFF);
  const fs::path hex = WriteHex(0x800, data);
  config.axmoor_program_option_reset_after_program = false;
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  std::vector<AtBox> seen;
  RecordBoxes(host, d, seen);
  std::vector<std::string> jobs;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    host.AnswerFileDialog(hex.string());
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    // Whole-chip erase and partial erase both end where their last step does.
    for (bool partial : {false, true}) {
      for (const Job& job : kJobs) {
        SCOPED_TRACE(std::string(job.name) + (partial ? ", partial erase" : ""));
        config.axmoor_program_option_erase = job.erase;
        config.axmoor_program_option_write = job.program;
        config.axmoor_program_option_verify = job.verify;
        config.axmoor_program_option_offline_specific_program = partial;
        const size_t before = seen.size();
        ASSERT_TRUE(PumpUntil([&] {
          return PostsHandled() && d.IsState(kStateConnected) &&
                 d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled();
        }));
        ui::ClickDlgItem(d, families::IDC_SY_START);
        HoldWindowWhileWorkerRuns();
        ASSERT_TRUE(PumpUntil([&] {
          return seen.size() > before && seen.back().box == "Programming flash, OK!" && d.IsState(kStateConnected);
        }));
        jobs.push_back(job.name);
        const AtBox& at = seen.back();
        EXPECT_EQ(at.text, job.lastStep);
        EXPECT_EQ(at.position, 100);
        EXPECT_TRUE(at.barShown);
        const std::vector<uint8_t> expected = job.program ? data : std::vector<uint8_t>(data.size(), 0xFF);
        EXPECT_EQ(chip->Peek(0x800, static_cast<uint32_t>(data.size())), expected);
      }
    }
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(jobs.size(), 2 * std::size(kJobs));
}

}  // namespace
}  // namespace quillon::test
