// A family window's Start that loses its adapter in the middle of the erase,
// the programming or the verify: the error box says what failed and then what
// the chip holds, in the command line's words, and the simulated chip holds
// what the box says. Once the adapter is back the window connects again and
// a Start writes the image.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/families/sylvex/dialog_sylvex.hpp"
#include "dialogs/families/zelvix/dialog_zelvix.hpp"
#include "flows/families/registry.hpp"
#include "link/transport.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

using sim::LinkFault;
using sim::LinkPhase;

constexpr const char* kAgain = " Press Start again once the chip is connected.";
constexpr const char* kLinkErrors[] = {"ICE read error or time-out.", "ICE write error."};

struct WindowCase {
  const char* name;
  const char* mainRegion;  // the row's name, as the box names it
  uint32_t size;           // the image: several frames, so that each phase has a middle
};

class LinkLossWindowTest : public SylvexDialogTest, public ::testing::WithParamInterface<WindowCase> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    // Half a second for a reply: a silent adapter is noticed soon, and a
    // loaded machine still answers a sound request in time.
    link::SetTimeoutPercentForTesting(10);
    const std::string name = GetParam().name;
    file_ = home_ / "image.bin";
    if (name == "Sylvex") {
      // The whole chip erased: a request of its own.
      config.axmoor_program_option_offline_specific_program = false;
      config.axmoor_file_aprom = file_.string();
      images_ = {config.TavrelM0_algorithm, config.TavrelM0_algorithm_rnd};
    } else {
      UseTzM55Chip("Zelvix", {&CAppConfig_All::zelvix_algorithm_s, &CAppConfig_All::zelvix_algorithm_rnd_s,
                              &CAppConfig_All::zelvix_algorithm_ns, &CAppConfig_All::zelvix_algorithm_rnd_ns});
      config.TavrelM55_file_aprom = file_.string();
      config.TavrelM55_program_aprom = true;
      config.TavrelM55_program_option_erase_all = true;
      images_ = {config.zelvix_algorithm_s, config.zelvix_algorithm_rnd_s};
    }
  }
  void TearDown() override {
    link::SetTimeoutPercentForTesting(100);
    SylvexDialogTest::TearDown();
  }
  bool HaveWindowImages() const {
    return std::all_of(images_.begin(), images_.end(), [](const std::string& f) { return fs::exists(f); });
  }
  std::unique_ptr<families::CFlowFamilyDialog> NewWindow() {
    std::unique_ptr<families::CFlowFamilyDialog> d;
    if (std::string(GetParam().name) == "Sylvex")
      d = std::make_unique<CDialog_Sylvex>(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
    else
      d = std::make_unique<CDialog_Zelvix>(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
    d->m_bBatchQuestionSuppressed = d->m_bConfirmSuppressed = 1;
    return d;
  }
  // The main flash as the simulated chip holds it, as long as the image.
  std::vector<uint8_t> Held() const {
    const sim::ChipRegion* aprom = chip->Profile().FindRegion("APROM");
    return aprom ? chip->Peek(aprom->base, GetParam().size) : std::vector<uint8_t>();
  }
  // A window connected, `armed` set on the adapter, Start pressed: the box
  // the Start ended with ("" when it told none in time). `after` runs once
  // the Start ended, on the window's thread, before the window closes.
  // `watch` is called on the window's thread, between its posts, while the
  // Start runs.
  std::string StartWith(const LinkFault& armed, const std::function<void(families::CFlowFamilyDialog&)>& after = {},
                        const std::function<void(families::CFlowFamilyDialog&)>& watch = {}) {
    auto d = NewWindow();
    std::string said;
    host.OnNextModal([&](CDialog&) {
      if (!ConnectUntilStart(*d)) {
        ADD_FAILURE() << "does not connect: " << WorkerStateName(d->GetState());
        d->EndDialog(IDOK);
        return;
      }
      const size_t before = host.MessageBoxes().size();
      adapter->SetFault(armed);
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      if (PumpUntil([&] {
            if (watch) watch(*d);
            return PostsHandled() && host.MessageBoxes().size() > before && !d->IsState(kStateProgram);
          }))
        said = host.MessageBoxes().back().text;
      if (after) after(*d);
      if (!d->IsState(kStateDisconnected)) {
        ui::ClickDlgItem(*d, IDC_CONNECT);
        PumpUntil([&] { return d->IsState(kStateDisconnected); });
      }
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    return said;
  }
  void WriteImage(const std::vector<uint8_t>& bytes) { WriteBytes(file_, bytes); }
  void FreshAdapter() {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }

  fs::path file_;
  std::vector<std::string> images_;
};

struct Fault {
  const char* name;
  LinkFault::Kind kind;
};
struct PhaseRow {
  const char* name;
  std::string (*says)(const std::string& region);
  // What the simulated chip must hold after it, given the image.
  bool holdsTheImage;
};

TEST_P(LinkLossWindowTest, TheBoxSaysWhatTheChipHoldsAfterTheLinkIsLost) {
  if (!HaveWindowImages()) GTEST_SKIP() << "target images not built";
  const WindowCase& w = GetParam();
  // A clean Start counts the requests. The erase of the whole chip is a
  // request of its own; the writing ends with the image's last block, and the
  // verify with the last read of it: each phase is struck there.
  // Counted as the run tells its end, while the worker waits for the box to
  // be answered: what the window does after it (a read of the chip) is no
  // part of the run.
  WriteImage(RandomBytes(w.size, 1));
  uint32_t erases = 0, writes = 0, reads = 0;
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord&) {
    erases = adapter->PhaseFrames(LinkPhase::kErase);
    writes = adapter->PhaseFrames(LinkPhase::kProgram);
    reads = adapter->PhaseFrames(LinkPhase::kVerify);
    return IDOK;
  });
  LinkFault counting;
  ASSERT_EQ(StartWith(counting), "Programming flash, OK!");
  ASSERT_EQ(Held(), RandomBytes(w.size, 1));
  ASSERT_EQ(erases, 1u) << "the whole chip is not erased by one request";
  ASSERT_GT(writes, 0u);
  ASSERT_GT(reads, 0u);
  const struct {
    LinkPhase phase;
    uint32_t after;
  } strikes[] = {{LinkPhase::kErase, 0}, {LinkPhase::kProgram, writes - 1}, {LinkPhase::kVerify, reads - 1}};

  const PhaseRow phases[] = {
      {"erase", [](const std::string&) { return std::string("The chip is partly erased."); }, false},
      {"program", [](const std::string& r) { return r + " holds part of the image only."; }, false},
      {"verify", [](const std::string&) { return std::string("The image was programmed but not verified."); }, true},
  };
  const Fault faults[] = {{"adapter gone", LinkFault::Kind::kGone}, {"adapter silent", LinkFault::Kind::kSilent}};
  uint32_t seed = 10;
  for (size_t p = 0; p < std::size(phases); ++p)
    for (const Fault& fault : faults) {
      SCOPED_TRACE(std::string(fault.name) + " in the " + phases[p].name);
      // A fresh adapter on the same board: nothing a fault left in the last
      // one (an answer held back) reaches this row.
      FreshAdapter();
      const std::vector<uint8_t> image = RandomBytes(w.size, ++seed);
      WriteImage(image);
      LinkFault armed;
      armed.kind = fault.kind;
      armed.phase = strikes[p].phase;
      armed.after = strikes[p].after;
      bool reconnected = false, struck = false;
      const bool gone = fault.kind == LinkFault::Kind::kGone;
      const std::string said = StartWith(armed, [&](families::CFlowFamilyDialog& d) {
        struck = adapter->FaultStruck();
        adapter->ClearFault();
        // Plugged back in: the window finds the chip again by itself.
        if (!gone) return;
        adapter->Replug();
        reconnected = PumpUntil([&] {
          return PostsHandled() && d.IsState(kStateConnected) &&
                 d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
        });
      });
      EXPECT_TRUE(struck);
      if (gone) {
        EXPECT_TRUE(reconnected) << "the window does not connect again";
      }
      const size_t cut = said.find("\n\n");
      ASSERT_NE(cut, std::string::npos) << said;
      EXPECT_TRUE(std::find(std::begin(kLinkErrors), std::end(kLinkErrors), said.substr(0, cut)) !=
                  std::end(kLinkErrors))
          << said;
      const std::string chip = said.substr(cut + 2);
      if (phases[p].holdsTheImage) {
        // A verify told in the programming's progress is not told apart from
        // it: the box then says the chip holds part of the image, less than
        // it does, never more.
        EXPECT_TRUE(chip == phases[p].says(w.mainRegion) + kAgain || chip == phases[1].says(w.mainRegion) + kAgain)
            << chip;
      } else {
        EXPECT_EQ(chip, phases[p].says(w.mainRegion) + kAgain);
      }
      if (phases[p].holdsTheImage) {
        EXPECT_EQ(Held(), image) << "the box says the image was programmed";
      } else {
        EXPECT_NE(Held(), image) << "the box says the chip holds part of the image at most";
      }
      // The next Start writes the image.
      EXPECT_EQ(StartWith({}), "Programming flash, OK!");
      EXPECT_EQ(Held(), image);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, LinkLossWindowTest,
                         ::testing::Values(WindowCase{"Sylvex", "APROM", 0x2400},
                                           WindowCase{"Zelvix", "APROM", 0x2400}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
