// The Nyxar connect on its simulated chip: the unlock codes the settings keep
// open a locked side at every connect, the ids, protection states and
// life-cycle stage read from the chip, and the clock search that starts at the
// chosen clock and steps down through the family's clocks.
#include <gtest/gtest.h>

#include "drivers/family_target.hpp"
#include "flows/families/nyxar.hpp"
#include "flows/families/registry.hpp"
#include "flows/session.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

// Builds simulated Morzik and Quzane chips and runs sessions against them up to the end of a
// connect, one test going on to a program run. The fixtures share settings_, chip_, adapter_,
// session_ and events_: a test shapes the chip and the settings first, then opens the session.
// Plain cases go through the Connect() helper. Cases that must step in between take the stages
// themselves, in the order Open, Probe, Connect, because Probe settles the clock that Connect then
// uses. Results are checked on the session's layout, on the adapter's list of resets and on the
// questions recorded in events_.
constexpr std::array<uint32_t, 4> kSecureCode{0x13572468u, 0x24681357u, 0x0BADF00Du, 0x600DCAFEu};
// Differs from kSecureCode in every word, so it also serves as a wrong code for the secure side.
constexpr std::array<uint32_t, 4> kNsCode{0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F00u};

class NyxarConnect : public TzChipSession {
 protected:
  NyxarConnect() : TzChipSession("Nyxar") {}
  // A side gets a password only when its flag is set, and the life-cycle stage stays at the
  // profile's own value when plmStage is empty. The debugger has secure access in either case, so
  // what closes the secure side is the password alone.
  void MakeLockedChip(bool secureLocked, bool nsLocked, std::optional<uint32_t> plmStage = std::nullopt) {
    MakeChip(true, "Morzik", [&](sim::ChipProfile& p) {
      if (secureLocked) p.dpmSecurePassword = kSecureCode;
      if (nsLocked) p.dpmNsPassword = kNsCode;
      if (plmStage) p.plmStage = *plmStage;
    });
  }
  // Writes the words of both sides even when a side is switched off, so a test can keep the right
  // code in the settings and still expect it not to be used.
  void KeepCodes(bool secure, bool ns, const std::array<uint32_t, 4>& s, const std::array<uint32_t, 4>& n) {
    settings_.nyxar_dpms_keycode_enable = secure;
    settings_.nyxar_dpms_keycode0 = s[0], settings_.nyxar_dpms_keycode1 = s[1];
    settings_.nyxar_dpms_keycode2 = s[2], settings_.nyxar_dpms_keycode3 = s[3];
    settings_.nyxar_dpmns_keycode_enable = ns;
    settings_.nyxar_dpmns_keycode0 = n[0], settings_.nyxar_dpmns_keycode1 = n[1];
    settings_.nyxar_dpmns_keycode2 = n[2], settings_.nyxar_dpmns_keycode3 = n[3];
  }
  // Both the secure and the non-secure image must exist; the tests that need them skip when either
  // is absent rather than fail on a machine without the target build.
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.nyxar_algorithm_s)) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.nyxar_algorithm_ns));
  }
};

TEST_F(NyxarConnect, UnlockCodesOpenBothLockedSidesAtTheConnect) {
  MakeLockedChip(true, true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  KeepCodes(true, true, kSecureCode, kNsCode);
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  ASSERT_TRUE(flows::NyxarSecure(chip));
  ASSERT_NE(chip.Find(flows::kRegionAprom), nullptr);
  // The secure flash is the debugger's: the algorithm reads what the chip holds.
  const std::vector<uint8_t> bytes(0x100, 0x5A);
  // Loaded after the connect, so the words read below cannot come from anything fetched earlier.
  ASSERT_TRUE(chip_->Load(0x0, bytes));
  std::vector<uint8_t> read(bytes.size());
  for (size_t i = 0; i < read.size(); i += 4) {
    const uint32_t w = session_->ice->ReadMemWord(static_cast<uint32_t>(i), false);
    // Unpacks the word lowest byte first: 0x44332211 at i = 0 gives read[0] = 0x11 and read[3] =
    // 0x44. The length, 0x100, is a multiple of 4, so read[i + b] stays in range.
    for (int b = 0; b < 4; ++b) read[i + b] = static_cast<uint8_t>(w >> (8 * b));
  }
  EXPECT_EQ(read, bytes);

  // A program run resets the chip on its way: the sides stay open for it.
  const std::vector<uint8_t> image = Bytes(0x300, 11);
  // No erase, program or verify flag is set here, so the run rests on the defaults of FamilyJob.
  flows::FamilyJob job;
  flows::JobRegion r;
  r.kind = flows::kRegionAprom;
  r.segments = {{0, image}};
  job.regions = {r};
  job.family = flows::NyxarJobOf(settings_, chip, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
  // Peek looks into the simulated chip directly, which keeps this check independent of the
  // session's own reading.
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
}

TEST_F(NyxarConnect, WithoutTheSecureCodesTheLockedSecureSideStaysClosed) {
  struct Row {
    bool enable;
    std::array<uint32_t, 4> code;
  };
  // The first row has the right code with the switch off, the second the switch on with the wrong
  // code. Either one alone must keep the side closed.
  const Row rows[] = {{false, kSecureCode}, {true, kNsCode}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.enable);
    MakeLockedChip(true, false);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    KeepCodes(row.enable, false, row.code, kNsCode);
    const flows::ConnectResult r = Connect();
    // Whatever the connect makes of it, the secure side is not reached.
    if (r == flows::ConnectResult::Connected) {
      EXPECT_FALSE(flows::NyxarSecure(session_->layout));
    }
    // The link has to outlast a refused connect as well, since the status word is read through it
    // whatever r is.
    ASSERT_NE(session_->ice, nullptr);
    // Only bits 16 to 18 count, and of these bit 16 alone must be set: a status of 0x10300 would
    // pass too, as 0x10300 & 0x70000 is 0x10000.
    EXPECT_EQ(session_->ice->ReadMemWord(drivers::kDpmSecureBase + drivers::kDpmStatusOffset, false) & 0x70000u,
              0x10000u);
    Disconnect();
  }
}

TEST_F(NyxarConnect, ReadsFourUidWordsProtectionAndStage) {
  MakeChip(true, "Morzik", [](sim::ChipProfile& p) {
    // Only the UCID and the stage are set here; the UID words expected below are the simulated
    // chip's own defaults.
    p.ucid = {0xA1A2A3A4u, 0xB1B2B3B4u, 0xC1C2C3C4u, 0xD1D2D3D4u};
    p.plmStage = 3;
  });
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  EXPECT_EQ(chip.uid[0], 0x11223344u);
  // The layout's uid array holds three words, so the fourth has its own field. The info text joins
  // them again into one line.
  EXPECT_EQ(chip.uid3, 0xDDEEFF00u);
  EXPECT_EQ(chip.ucid[3], 0xD1D2D3D4u);
  EXPECT_EQ(chip.dpm.plmStage, 3u);
  const std::string tip = flows::NyxarChipInfoText(chip, true);
  EXPECT_NE(tip.find("UID:11223344-55667788-99AABBCC-DDEEFF00\nUCID:A1A2A3A4-B1B2B3B4-C1C2C3C4-D1D2D3D4"),
            std::string::npos)
      << tip;
  EXPECT_NE(
      tip.find("\nDPM_S:DEFAULT state, Updated Times:0/7\nDPM_NS:DEFAULT state, Updated Times:0/7\nPLM:OEM Stage"),
      std::string::npos)
      << tip;
  // With false the text puts a placeholder line where the details would stand.
  EXPECT_NE(flows::NyxarChipInfoText(chip, false).find("\nUID/UCID/XOM/DPM/PLM: ..."), std::string::npos);
}

TEST_F(NyxarConnect, NonSecureConnectShowsOnlyTheNonSecureProtection) {
  MakeChip(false, "Morzik");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  ASSERT_FALSE(flows::NyxarSecure(chip));
  // The layout carries a value for the secure side even here; it is the info text that must leave
  // it out.
  EXPECT_EQ(chip.dpm.secure, 0x20000u);
  EXPECT_EQ(chip.dpm.plmStage, 0u);
  EXPECT_EQ(chip.uid3, 0xDDEEFF00u);
  const std::string tip = flows::NyxarChipInfoText(chip, true);
  // The search cannot hit the non-secure line by accident: "DPM_NS:" does not contain "DPM_S:", as
  // the N stands between.
  EXPECT_EQ(tip.find("DPM_S:"), std::string::npos) << tip;
  EXPECT_NE(tip.find("\nDPM_NS:DEFAULT state, Updated Times:0/7\nPLM:Vendor Stage"), std::string::npos) << tip;
}

// Stops after Probe and never connects, so it does not ask for the target images.
TEST_F(NyxarConnect, ClockSearchStartsAtTheChosenClockAndStepsDownTheTable) {
  struct Row {
    int setting;
    // The fastest clock, in kHz, at which the target still answers. With 0 the rows expect the
    // starting clock itself to be found.
    uint32_t targetMax;
    uint32_t found;
  };
  // The search ends at the first clock of the table that the target can follow: from 6000 with a
  // limit of 1500 that is 1000.
  const Row rows[] = {
      {12000, 4000, 4000},  // 12000, 8000, 6000, 4000
      {12000, 9000, 8000},  // a halving search would have found 6000
      {5000, 0, 4000},      // a value the window does not offer starts at 4 MHz
      {8000, 0, 8000},     {6000, 1500, 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting);
    MakeChip(true, "Morzik");
    // An adapter that drives the clock up to 12 MHz.
    sim::SimAdapterConfig fast;
    fast.generation = 2;
    fast.targetMaxClockKHz = row.targetMax;
    // Empties the hub first, so that the adapter attached here is the only one the session can
    // claim.
    link::InProcessHub::Instance().DetachAll();
    adapter_ = std::make_shared<sim::SimAdapter>(fast, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    // Must be set before Probe, which runs the clock search.
    settings_.nyxar_ice_max_clock = row.setting;
    std::optional<flows::FamilySeries> series = flows::FindFamilySeries(series_);
    ASSERT_TRUE(series.has_value());
    session_ = std::make_unique<flows::Session>(*series, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(session_->Probe(3300));
    EXPECT_EQ(session_->clockKHz, row.found);
    Disconnect();
  }
}

TEST_F(NyxarConnect, AFailedConnectIsTriedAgainAtTheClockTheSearchFound) {
  MakeLockedChip(true, true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  KeepCodes(true, true, kSecureCode, kNsCode);
  std::optional<flows::FamilySeries> series = flows::FindFamilySeries(series_);
  ASSERT_TRUE(series.has_value());
  session_ = std::make_unique<flows::Session>(*series, &settings_);
  int settingsReads = 0;
  // The hook has to call read itself; counting the calls shows how often the session goes back to
  // the settings.
  session_->settingsLock = [&](const std::function<void()>& read) {
    ++settingsReads;
    read();
  };
  flows::SessionHooks hooks;
  hooks.claim = ClaimFirst;
  ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
  ASSERT_TRUE(session_->Probe(3300));
  const uint32_t found = session_->clockKHz;
  // Marks where the probe's resets end, so that only those of the connect are examined below.
  const size_t probeResets = adapter_->Resets().size();
  // The chip stops answering at the clock just found, as a loose wire would.
  adapter_->SetTargetMaxClockKHz(found / 2);
  EXPECT_EQ(session_->Connect(session_->layout, flows::ConnectOptions{}, events_, nullptr),
            flows::ConnectResult::Disconnect);
  // Half the clock would have worked, so a retry that stepped down would show here and in the
  // clocks of the resets.
  EXPECT_EQ(session_->clockKHz, found);
  const std::vector<std::array<uint32_t, 5>> resets = adapter_->Resets();
  size_t unlockResets = 0;
  for (size_t i = probeResets; i < resets.size(); ++i) {
    // Element 4 of a reset record is the clock it was made at; the elements before it tell the
    // unlock reset from the others.
    EXPECT_EQ(resets[i][4], found) << "reset " << i;
    if (resets[i][0] == 1 && resets[i][1] == 3 && resets[i][2] == 1) ++unlockResets;
  }
  // The first attempt and two more, each opening with the unlock reset.
  EXPECT_EQ(unlockResets, 3u);
  // The codes were taken from the settings once, under the window's lock.
  EXPECT_EQ(settingsReads, 1);
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find("try to connect again"), std::string::npos) << events_.questions[0].text;
}

TEST_F(NyxarConnect, AFailedConnectOnlyOffersToConnectAgainAtEveryStage) {
  // Vendor, OEM, Deployed and RMA: none offers the whole-chip erase or ends
  // the connect without asking.
  for (const uint32_t stage : {0u, 3u, 7u, 15u}) {
    SCOPED_TRACE(stage);
    MakeLockedChip(true, true, stage);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    KeepCodes(true, true, kSecureCode, kNsCode);
    std::optional<flows::FamilySeries> series = flows::FindFamilySeries(series_);
    ASSERT_TRUE(series.has_value());
    session_ = std::make_unique<flows::Session>(*series, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(session_->Probe(3300));
    adapter_->SetTargetMaxClockKHz(session_->clockKHz / 2);
    // events_ serves all four stages, so questions from an earlier pass must not count towards the
    // single one expected below.
    events_.questions.clear();
    // Queued before the call because Connect asks while it runs. Yes comes back as Reconnect; the
    // new connect itself is left to the caller.
    events_.answers.push_back(flows::Answer::Yes);
    EXPECT_EQ(session_->Connect(session_->layout, flows::ConnectOptions{}, events_, nullptr),
              flows::ConnectResult::Reconnect);
    ASSERT_EQ(events_.questions.size(), 1u);
    EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::YesNo);
    EXPECT_NE(events_.questions[0].text.find("try to connect again"), std::string::npos) << events_.questions[0].text;
    Disconnect();
  }
}

TEST(NyxarClocks, SearchStartFollowsTheWindowsChoices) {
  // The four offered clocks come back unchanged and anything else gives 4000. A value above the
  // range is not clamped to the top: 16000 gives 4000, not 12000.
  const std::pair<int, uint32_t> rows[] = {{4000, 4000}, {6000, 6000}, {8000, 8000}, {12000, 12000},
                                           {5000, 4000}, {0, 4000},    {-1, 4000},   {16000, 4000}};
  for (const auto& [setting, start] : rows) EXPECT_EQ(flows::NyxarSearchStart(setting), start) << setting;
  EXPECT_STREQ(flows::NyxarPlmStageName(0), "Vendor");
  EXPECT_STREQ(flows::NyxarPlmStageName(7), "Deployed");
  EXPECT_STREQ(flows::NyxarPlmStageName(15), "RMA");
  EXPECT_STREQ(flows::NyxarPlmStageName(1), "ERROR");
}

// A chip of another core behind the Nyxar or the Quzane window: the refusal
// asks whether to connect again (Yes: connect afresh), not retried at a slower
// clock; a batch asks nothing and disconnects.
struct ForeignCoreCase {
  const char* series;
  const char* chip;
  // The opening sentence of the expected question; left empty in the batch rows, where no text is
  // compared.
  const char* refusal;
  bool batch;
  flows::Answer answer;
  flows::ConnectResult result;
};

class ForeignCore : public TzChipSession, public ::testing::WithParamInterface<ForeignCoreCase> {
 protected:
  // The parameter is already available during construction, so the base fixture can be given the
  // series of the case.
  ForeignCore() : TzChipSession(GetParam().series) {}
};

TEST_P(ForeignCore, AsksWhetherToConnectAgain) {
  const ForeignCoreCase& c = GetParam();
  MakeChip(true, c.chip);
  events_.answers = {c.answer};
  std::optional<flows::FamilySeries> series = flows::FindFamilySeries(c.series);
  ASSERT_TRUE(series.has_value());
  session_ = std::make_unique<flows::Session>(*series, &settings_);
  session_->settingsLock = settingsLock_;
  flows::SessionHooks hooks;
  hooks.claim = ClaimFirst;
  ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
  // The probe succeeds although the core is the wrong one; the refusal comes only from Connect.
  ASSERT_TRUE(session_->Probe(3300));
  flows::ConnectOptions o;
  o.batch = c.batch;
  EXPECT_EQ(session_->Connect(session_->layout, o, events_, nullptr), c.result);
  if (c.batch) {
    EXPECT_TRUE(events_.questions.empty()) << Told();
    return;
  }
  ASSERT_EQ(events_.questions.size(), 1u) << Told();
  EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::YesNo);
  // Compared in full, so a change to the wording or the line breaks of the question fails here.
  EXPECT_EQ(events_.questions[0].text,
            std::string(c.refusal) + "\n\nPress \"Yes\" to try to connect again,\nPress \"No\" to disconnect.");
}

// The batch rows queue a Yes and still expect Disconnect, which shows that the answer plays no
// part there. The two Quzane rows without batch differ only in the answer, and so in the result.
INSTANTIATE_TEST_SUITE_P(
    Series, ForeignCore,
    ::testing::Values(
        ForeignCoreCase{"Nyxar", "Quzane", "Target CPUID is not a Cortex-M33 device.", false, flows::Answer::Yes,
                        flows::ConnectResult::Reconnect},
        ForeignCoreCase{"Nyxar", "Quzane", "", true, flows::Answer::Yes, flows::ConnectResult::Disconnect},
        ForeignCoreCase{"Quzane", "Morzik", "Target CPUID is not a Cortex-M7 device.", false, flows::Answer::No,
                        flows::ConnectResult::Disconnect},
        ForeignCoreCase{"Quzane", "Morzik", "Target CPUID is not a Cortex-M7 device.", false, flows::Answer::Yes,
                        flows::ConnectResult::Reconnect},
        ForeignCoreCase{"Quzane", "Morzik", "", true, flows::Answer::Yes, flows::ConnectResult::Disconnect}));

}  // namespace
}  // namespace quillon::test
