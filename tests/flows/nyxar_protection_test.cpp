// The Nyxar chip settings that change the chip's debug protection and its
// life-cycle stage: the request block the choices make for the chip's state,
// and a program run on the simulated chip that leaves the chip with them, read
// from the chip's own registers.
#include <gtest/gtest.h>

#include "flows/dpm_request.hpp"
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

// Checks the protection settings at two levels. The DpmRequest tests pass made-up choices and chip
// states straight to the request functions, and DpmBlockWord takes the block they return apart as
// little-endian words. The NyxarProtection tests run a whole session in a fixed order: MakeChip,
// Connect, settings, Program, then the registers. Job hands the settings to NyxarJobOf at the
// moment it is called, so a setting has to be in place before that.
uint32_t DpmBlockWord(const std::vector<uint8_t>& b, size_t i) {
  return uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 | uint32_t(b[4 * i + 3]) << 24;
}

TEST(DpmRequest, BlockFollowsTheChoicesAndTheChipsState) {
  // The password words count up from 1 to 8 so that a word can be told by its place: s[0] is
  // expected in block word 1 and n[3] in word 8, right after the flags in word 0.
  const std::array<uint32_t, 4> s{1, 2, 3, 4}, n{5, 6, 7, 8};
  struct Row {
    const char* name;
    flows::DpmChoices choices;
    flows::DpmState chip;
    bool secure;
    // The secure side uses the low half and the non-secure side the same bits 16 higher: disable
    // is 0x1 and 0x10000, lock 0x2 and 0x20000, update 0x8 and 0x80000. Both updates together give
    // 0x80008.
    uint32_t flags;  // 0: no block
    bool securePassword, nsPassword;
  };
  // Within one side a lock displaces disable and update. A chip state of 0x700 has its update
  // count (bits 8 to 10) at 7, and then no further update is asked for. With bit 16 set in a
  // side's state, no disable is asked for.
  const Row rows[] = {
      {"nothing chosen", {}, {}, true, 0, false, false},
      {"non-secure lock goes alone", {{true, true, true, s}, {true, true, true, n}}, {}, true, 0x20000u, false, false},
      {"both updates", {{false, false, true, s}, {false, false, true, n}}, {}, true, 0x80008u, true, true},
      {"secure lock wins over its update", {{true, true, true, s}, {}}, {}, true, 0x2u, false, false},
      {"updates used up",
       {{false, false, true, s}, {false, false, true, n}},
       {0x700u, 0x700u, 0},
       true,
       0,
       false,
       false},
      {"disable of an open side",
       {{false, true, false, s}, {false, true, false, n}},
       {0x10000u, 0x10000u, 0},
       true,
       0,
       false,
       false},
      {"disables", {{false, true, false, s}, {false, true, false, n}}, {}, true, 0x10001u, false, false},
      {"secure choices need secure access",
       {{true, true, true, s}, {false, false, true, n}},
       {},
       false,
       0x80000u,
       false,
       true},
      {"secure choices alone without secure access", {{true, true, true, s}, {}}, {}, false, 0, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<uint8_t> block = flows::DpmRequestBlock(r.choices, r.chip, r.secure);
    if (r.flags == 0) {
      EXPECT_TRUE(block.empty());
      continue;
    }
    // Fatal on purpose: DpmBlockWord does not check its index, and word 8 ends exactly at byte 36.
    ASSERT_EQ(block.size(), 36u);
    EXPECT_EQ(DpmBlockWord(block, 0), r.flags);
    EXPECT_EQ(DpmBlockWord(block, 1), r.securePassword ? 1u : 0u);
    EXPECT_EQ(DpmBlockWord(block, 8), r.nsPassword ? 8u : 0u);
  }
}

TEST(DpmRequest, ChoicesThatChangeDebugAccessEndTheConnection) {
  flows::DpmChoices update;
  update.secure.update = true;
  // The same secure update is asked twice and only the chip's state differs: with state 0 the
  // connection is kept, with bit 16 set in the secure state it ends.
  EXPECT_FALSE(flows::DpmChoicesEndConnection(update, {}, true, false));
  EXPECT_TRUE(flows::DpmChoicesEndConnection(update, {0x10000u, 0, 0}, true, false));
  // With no choice made, the last argument alone ends the connection, but only while the third one
  // is true as well.
  EXPECT_TRUE(flows::DpmChoicesEndConnection({}, {}, true, true));
  EXPECT_FALSE(flows::DpmChoicesEndConnection({}, {}, false, true));
  flows::DpmChoices nsLock;
  nsLock.nonSecure.lock = true;
  EXPECT_TRUE(flows::DpmChoicesEndConnection(nsLock, {}, false, false));
}

class NyxarProtection : public TzChipSession {
 protected:
  NyxarProtection() : TzChipSession("Nyxar") {}
  // Both algorithm images are needed, whichever side a test programs. Without them the tests skip
  // before they connect.
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.nyxar_algorithm_s)) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.nyxar_algorithm_ns));
  }
  // Builds a job with one region. The segment offset counts from the start of the region, so
  // offset 0 lands at address 0 for kRegionAprom and at ns->base for kRegionApromNs.
  flows::FamilyJob Job(const std::vector<uint8_t>& aprom, int kind) {
    flows::FamilyJob job;
    flows::JobRegion r;
    r.kind = kind;
    r.segments = {{0, aprom}};
    job.regions = {r};
    job.resetAfter = false;
    flows::NyxarJob n = flows::NyxarJobOf(settings_, session_->layout, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    job.family = n;
    return job;
  }
  // Reads the simulated chip directly and not through the adapter, so it still works after a run
  // has changed what the debugger may reach.
  uint32_t Register(uint32_t address) { return chip_->MmioRead(address, 4); }
};

TEST_F(NyxarProtection, ChipSettingsUpdatePasswordsLockAndStepTheStage) {
  MakeChip(true, "Morzik");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  settings_.nyxar_program_chip_setting = true;
  settings_.nyxar_program_option_write = true;
  settings_.nyxar_dpmns_update = true;
  settings_.nyxar_dpmns_psw0 = 0x11u, settings_.nyxar_dpmns_psw1 = 0x22u;
  settings_.nyxar_dpmns_psw2 = 0x33u, settings_.nyxar_dpmns_psw3 = 0x44u;
  // A secure lock leaves a non-secure update standing, unlike a non-secure lock, which goes alone.
  // One run therefore has to show both, and the stage step besides.
  settings_.nyxar_dpms_lock = true;
  settings_.nyxar_plm_update = true;
  settings_.nyxar_plm_stage = 3;
  const std::vector<uint8_t> aprom = Bytes(0x400, 5);
  const flows::ProgramOutcome out = session_->Program(Job(aprom, flows::kRegionAprom), session_->layout, events_);
  ASSERT_TRUE(out.completed) << Told();
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(aprom.size())), aprom);
  // The non-secure side took its first password update; the secure side is
  // locked with the factory password; the chip is in its OEM stage.
  EXPECT_EQ((Register(flows::kNyxarDpmNsState) >> 8) & 7u, 1u);
  // Bit 17 of a side's state register is its lock; bits 8 to 10 count its password updates, so one
  // update reads as 1 there.
  EXPECT_NE(Register(flows::kNyxarDpmSecureState) & 0x20000u, 0u);
  EXPECT_EQ(Register(flows::kNyxarPlmStage) & 0xFu, 3u);
  // The debugger's access changed: the window connects afresh.
  EXPECT_TRUE(out.reconnect);
}

TEST_F(NyxarProtection, StageStepsOnlyForwardToTheRmaStage) {
  // The stage is planted in the profile, so Connect has to find it on the chip: the layout must
  // then hold 7.
  MakeChip(true, "Morzik", [](sim::ChipProfile& p) { p.plmStage = 7; });
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  EXPECT_EQ(session_->layout.dpm.plmStage, 7u);
  EXPECT_NE(flows::NyxarChipInfoText(session_->layout, true).find("PLM:Deployed Stage"), std::string::npos);
  settings_.nyxar_program_chip_setting = true;
  settings_.nyxar_program_option_write = true;
  settings_.nyxar_plm_update = true;
  // A stage before the chip's is not asked for; the RMA stage is.
  for (uint32_t stage : {3u, 15u}) {
    SCOPED_TRACE(stage);
    // 3 is below 7, so the chip stays at 7 and the run still completes; 15 is above it and is
    // taken. The order matters: after the 3 the chip is unchanged, so the layout read at Connect
    // still fits when 15 is tried.
    settings_.nyxar_plm_stage = stage;
    const flows::ProgramOutcome out =
        session_->Program(Job(Bytes(0x100, 8), flows::kRegionAprom), session_->layout, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_EQ(Register(flows::kNyxarPlmStage) & 0xFu, stage == 3 ? 7u : 15u);
  }
}

TEST_F(NyxarProtection, NoChipSettingsNoRequests) {
  MakeChip(true, "Morzik");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  // This switch alone holds back the lock and the stage step set below it: both registers stay as
  // they were, and no reconnect is asked for.
  settings_.nyxar_program_chip_setting = false;
  settings_.nyxar_dpms_lock = true;
  settings_.nyxar_plm_update = true;
  settings_.nyxar_plm_stage = 7;
  const flows::ProgramOutcome out =
      session_->Program(Job(Bytes(0x100, 6), flows::kRegionAprom), session_->layout, events_);
  ASSERT_TRUE(out.completed) << Told();
  EXPECT_EQ(Register(flows::kNyxarDpmSecureState) & 0x20000u, 0u);
  EXPECT_EQ(Register(flows::kNyxarPlmStage) & 0xFu, 0u);
  EXPECT_FALSE(out.reconnect);
}

TEST_F(NyxarProtection, NonSecureDebuggerLocksOnlyTheNonSecureSide) {
  MakeChip(false, "Morzik");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // Non-secure flash from 0xC0000, as a secure program's CONFIG4 left it.
  ASSERT_TRUE(chip_->Load(0x208020, std::vector<uint8_t>{0x00, 0x00, 0x0C, 0x00}));
  // The four bytes are 0x000C0000, low byte first. Loading and resetting come before Connect, so
  // that the layout looked up below is made from the new split.
  chip_->ResetChip(false);
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  ASSERT_FALSE(flows::NyxarSecure(session_->layout));
  settings_.nyxar_program_chip_setting = true;
  settings_.nyxar_program_option_write = true;
  settings_.nyxar_dpms_lock = true;  // not the debugger's to make
  settings_.nyxar_dpmns_lock = true;
  // The stage step needs secure access just as the secure lock does. Both are dropped without
  // failing the run, while the non-secure lock goes through and by itself calls for a reconnect.
  settings_.nyxar_plm_update = true;
  settings_.nyxar_plm_stage = 7;
  const flows::RegionLayout* ns = session_->layout.Find(flows::kRegionApromNs);
  // The base address is needed for the read-back after programming, so a layout without this
  // region ends the test here.
  ASSERT_NE(ns, nullptr);
  const std::vector<uint8_t> image = Bytes(0x200, 7);
  const flows::ProgramOutcome out = session_->Program(Job(image, flows::kRegionApromNs), session_->layout, events_);
  ASSERT_TRUE(out.completed) << Told();
  EXPECT_EQ(chip_->Peek(ns->base, static_cast<uint32_t>(image.size())), image);
  EXPECT_NE(Register(flows::kNyxarDpmNsState) & 0x20000u, 0u);
  EXPECT_EQ(Register(flows::kNyxarDpmSecureState) & 0x20000u, 0u);
  EXPECT_EQ(Register(flows::kNyxarPlmStage) & 0xFu, 0u);
  EXPECT_TRUE(out.reconnect);
}

}  // namespace
}  // namespace quillon::test
