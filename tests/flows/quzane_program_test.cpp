// The Quzane family on its simulated Cortex-M7 chip: the connect finds the six
// regions and the life-cycle stage; one job programs both APROM banks, both
// data-flash banks and both OTP areas; the "0+1" choice writes one image over
// both banks; the stage update goes last; the offline image runs on the
// simulated adapter alone. Checked in the simulated chip's memory.
#include <gtest/gtest.h>

#include <algorithm>

#include "flows/families/keycode.hpp"
#include "flows/families/quzane.hpp"
#include "flows/families/quzane_offline.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "flows/offline_area.hpp"
#include "flows/page_map.hpp"
#include "flows/session.hpp"
#include "link/protocol.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/job_offline_build.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kQzBank = 0x40000;  // the simulated part's bank size
constexpr uint32_t kQzAprom0 = 0x00800000u, kQzAprom1 = kQzAprom0 + kQzBank;
constexpr uint32_t kQzData0 = 0x00C04000u, kQzData1 = 0x00E04000u, kQzOtpO = 0x01C00080u, kQzOtpK = 0x01E00080u;

uint32_t QzWord(const std::vector<uint8_t>& b, uint32_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

flows::JobRegion QzRegion(int kind, std::vector<flows::ImageSegment> segments, bool hex = false) {
  flows::JobRegion r;
  r.kind = kind;
  r.hex = r.namedRanges = hex;
  r.segments = std::move(segments);
  return r;
}

class QuzaneSession : public TzChipSession {
 protected:
  QuzaneSession() : TzChipSession("Quzane") {}
  void MakeChip(uint32_t plmStage = 1) {
    TzChipSession::MakeChip(true, "Quzane", [plmStage](sim::ChipProfile& p) { p.plmStage = plmStage; });
  }
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.Quzane_algorithm)) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.Pexlor_algorithm_rnd));
  }
  flows::FamilyJob Job(flows::QuzaneBanks banks, std::vector<flows::JobRegion> regions) {
    flows::FamilyJob job;
    job.erase = job.program = job.verify = job.partialErase = true;
    job.regions = std::move(regions);
    job.family = flows::QuzaneJob{banks, false, 0};
    return job;
  }
  uint32_t Stage() {
    uint8_t w[4] = {};
    EXPECT_TRUE(chip_->Read(flows::kQuzanePlmStatus, w));
    return QzWord(std::vector<uint8_t>(w, w + 4), 0);
  }
};

TEST_F(QuzaneSession, ConnectFindsTheSixRegionsAndTheStage) {
  MakeChip(1);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout& chip = session_->layout;
  const struct {
    int kind;
    uint32_t base, size;
  } expected[] = {{flows::kRegionAprom, kQzAprom0, kQzBank},   {flows::kRegionAprom1, kQzAprom1, kQzBank},
                  {flows::kRegionDataFlash, kQzData0, 0x4000}, {flows::kRegionDataFlashBank1, kQzData1, 0x4000},
                  {flows::kRegionOtpOption, kQzOtpO, 384},     {flows::kRegionOtpKey, kQzOtpK, 384}};
  for (const auto& e : expected) {
    const flows::RegionLayout* r = chip.Find(e.kind);
    ASSERT_NE(r, nullptr) << e.kind;
    EXPECT_EQ(r->base, e.base) << e.kind;
    EXPECT_EQ(r->size, e.size) << e.kind;
  }
  EXPECT_EQ(chip.Find(flows::kRegionAprom)->pageSize, flows::kQuzanePage);
  EXPECT_EQ(chip.dpm.plmStage, 1u);
  EXPECT_EQ(chip.chipInfo.size(), 4u);
  EXPECT_NE(flows::QuzaneChipInfoText(chip, true).find(" LCS:1\nUID:"), std::string::npos)
      << flows::QuzaneChipInfoText(chip, true);
}

TEST_F(QuzaneSession, TheOtpCopiesStayEmptyOnceTheStageClosesTheOtp) {
  const struct {
    uint32_t stage;
    bool otpRead;
  } rows[] = {{0, true}, {1, true}, {2, false}, {3, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stage);
    MakeChip(row.stage);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    const std::vector<uint8_t> aprom = Bytes(0x200, 60), option = Bytes(384, 61), key = Bytes(384, 62);
    ASSERT_TRUE(chip_->Load(kQzAprom0, aprom));
    ASSERT_TRUE(chip_->Load(kQzOtpO, option));
    ASSERT_TRUE(chip_->Load(kQzOtpK, key));
    std::optional<flows::FamilySeries> series = flows::FindFamilySeries(series_);
    ASSERT_TRUE(series.has_value());
    session_ = std::make_unique<flows::Session>(*series, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(session_->Probe(3300));
    flows::ConnectOptions whole;
    whole.readBack = true;
    flows::ReadBackBuffers read;
    ASSERT_EQ(session_->Connect(session_->layout, whole, events_, &read), flows::ConnectResult::Connected) << Told();
    EXPECT_EQ(session_->layout.dpm.plmStage, row.stage);
    ASSERT_EQ(read[flows::kRegionAprom].size(), kQzBank);
    EXPECT_TRUE(std::equal(aprom.begin(), aprom.end(), read[flows::kRegionAprom].begin()));
    EXPECT_EQ(read[flows::kRegionOtpOption], row.otpRead ? option : std::vector<uint8_t>{});
    EXPECT_EQ(read[flows::kRegionOtpKey], row.otpRead ? key : std::vector<uint8_t>{});
    Disconnect();
  }
}

TEST_F(QuzaneSession, OneJobProgramsBothBanksOfEachFlashAndBothOtpAreas) {
  MakeChip(1);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  // A page between two HEX records keeps what it held.
  const std::vector<uint8_t> kept = Bytes(0x2000, 30);
  ASSERT_TRUE(chip_->Load(kQzAprom0 + 0x2000, kept));
  const std::vector<uint8_t> a0 = Bytes(0x1F00, 31), a0b = Bytes(0x123, 32), a1 = Bytes(0x2345, 33),
                             d0 = Bytes(0x900, 34), d1 = Bytes(0x1000, 35), o = Bytes(0x40, 36), k = Bytes(0x180, 37);
  flows::FamilyJob job = Job(flows::QuzaneBanks::Bank0,
                             {QzRegion(flows::kRegionAprom, {{kQzAprom0, a0}, {kQzAprom0 + 0x4000, a0b}}, true),
                              QzRegion(flows::kRegionAprom1, {{0, a1}}), QzRegion(flows::kRegionDataFlash, {{0, d0}}),
                              QzRegion(flows::kRegionDataFlashBank1, {{0, d1}}),
                              QzRegion(flows::kRegionOtpOption, {{0, o}}), QzRegion(flows::kRegionOtpKey, {{0, k}})});
  ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
  EXPECT_EQ(chip_->Peek(kQzAprom0, 0x1F00), a0);
  EXPECT_EQ(chip_->Peek(kQzAprom0 + 0x2000, 0x2000), kept);
  EXPECT_EQ(chip_->Peek(kQzAprom0 + 0x4000, 0x123), a0b);
  EXPECT_EQ(chip_->Peek(kQzAprom1, 0x2345), a1);
  EXPECT_EQ(chip_->Peek(kQzData0, 0x900), d0);
  EXPECT_EQ(chip_->Peek(kQzData1, 0x1000), d1);
  EXPECT_EQ(chip_->Peek(kQzOtpO, 0x40), o);
  EXPECT_EQ(chip_->Peek(kQzOtpK, 0x180), k);
  // The run reset the chip through its reset register.
  uint8_t word[4] = {};
  ASSERT_TRUE(chip_->Read(flows::kQuzaneResetRegister, word));
  EXPECT_EQ(QzWord(std::vector<uint8_t>(word, word + 4), 0), flows::kQuzaneResetWord);
}

// The run's end: with "reset after programming", and in a batch, the reset
// word goes to the chip's reset register and the adapter resets the chip with
// (5, 4, 1); without either, neither.
TEST_F(QuzaneSession, ABatchRunEndsWithTheResetWordAndTheAdaptersReset) {
  struct Case {
    bool resetAfter, batch, resets;
  };
  for (const Case& c : {Case{true, false, true}, Case{false, true, true}, Case{false, false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.resetAfter << c.batch);
    MakeChip(1);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> a0 = Bytes(0x200, 38);
    flows::FamilyJob job = Job(flows::QuzaneBanks::Bank0, {QzRegion(flows::kRegionAprom, {{0, a0}})});
    job.resetAfter = c.resetAfter;
    job.batch = c.batch;
    const size_t before = adapter_->Resets().size();
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(chip_->Peek(kQzAprom0, 0x200), a0);
    uint8_t word[4] = {};
    ASSERT_TRUE(chip_->Read(flows::kQuzaneResetRegister, word));
    EXPECT_EQ(QzWord(std::vector<uint8_t>(word, word + 4), 0) == flows::kQuzaneResetWord, c.resets);
    const auto resets = adapter_->Resets();
    bool adapterReset = false;
    for (size_t i = before; i < resets.size(); ++i)
      adapterReset = adapterReset || (resets[i][0] == 5 && resets[i][1] == 4 && resets[i][2] == 1);
    EXPECT_EQ(adapterReset, c.resets);
    Disconnect();
  }
}

// A file list's pages are read first: one whose file bytes are erased on the
// chip is not erased (what else it holds stays), one with data there is.
TEST_F(QuzaneSession, ListPagesErasedOnTheChipAreNotErasedAgain) {
  MakeChip(1);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const std::vector<uint8_t> beside = Bytes(0x100, 40), stale = Bytes(0x200, 41), tail = Bytes(0x100, 42);
  ASSERT_TRUE(chip_->Load(kQzAprom0 + 0x2000, beside));
  ASSERT_TRUE(chip_->Load(kQzAprom0 + 0x6000, stale));
  ASSERT_TRUE(chip_->Load(kQzAprom0 + 0x7000, tail));
  const std::vector<uint8_t> first = Bytes(0x100, 43), second = Bytes(0x200, 44);
  flows::JobRegion list = QzRegion(flows::kRegionAprom, {{0x2100, first}, {0x6000, second}});
  list.namedRanges = true;
  ASSERT_TRUE(session_->Program(Job(flows::QuzaneBanks::Bank0, {list}), session_->layout, events_).completed) << Told();
  EXPECT_EQ(chip_->Peek(kQzAprom0 + 0x2000, 0x100), beside);
  EXPECT_EQ(chip_->Peek(kQzAprom0 + 0x2100, 0x100), first);
  EXPECT_EQ(chip_->Peek(kQzAprom0 + 0x6000, 0x200), second);
  EXPECT_EQ(chip_->Peek(kQzAprom0 + 0x7000, 0x100), std::vector<uint8_t>(0x100, 0xFF));
}

// "0+1": an image longer than one bank goes over both as one region; for bank
// 0 alone it exceeds the bank, and one longer than both exceeds them.
TEST_F(QuzaneSession, ZeroPlusOneWritesOneImageOverBothBanks) {
  MakeChip(1);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const std::vector<uint8_t> image = Bytes(0x60000, 40);
  const std::vector<uint8_t> other = Bytes(0x100, 41);
  // The second bank's own file is not written over the first's image.
  flows::FamilyJob both = Job(flows::QuzaneBanks::Both, {QzRegion(flows::kRegionAprom, {{0, image}}),
                                                         QzRegion(flows::kRegionAprom1, {{0, other}})});
  ASSERT_TRUE(session_->Program(both, session_->layout, events_).completed) << Told();
  EXPECT_EQ(chip_->Peek(kQzAprom0, 0x60000), image);

  const struct {
    flows::QuzaneBanks banks;
    size_t length;
    const char* text;
  } refused[] = {{flows::QuzaneBanks::Bank0, 0x60000, "The write size exceeds the limitation of APROM Bank0 size."},
                 {flows::QuzaneBanks::Both, 0x80001,
                  "The write size exceeds the limitation of (APROM Bank0 + APROM Bank1) size."}};
  for (const auto& r : refused) {
    flows::FamilyJob job = Job(r.banks, {QzRegion(flows::kRegionAprom, {{0, Bytes(r.length, 42)}})});
    try {
      session_->Program(job, session_->layout, events_);
      ADD_FAILURE() << "taken: " << r.text;
    } catch (const CICEException& e) {
      EXPECT_STREQ(e.GetText(), r.text);
    }
  }
  EXPECT_EQ(chip_->Peek(kQzAprom0, 0x60000), image);
}

// The stage update comes after everything is written and checked; the chip
// then shows the new stage, and the run asks for a fresh connect.
TEST_F(QuzaneSession, ThePlmUpdateRaisesTheStageAfterTheRegions) {
  MakeChip(1);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const std::vector<uint8_t> d0 = Bytes(0x400, 50);
  flows::FamilyJob job = Job(flows::QuzaneBanks::Bank0, {QzRegion(flows::kRegionDataFlash, {{0, d0}})});
  job.family = flows::QuzaneJob{flows::QuzaneBanks::Bank0, true, 3};
  const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
  ASSERT_TRUE(out.completed) << Told();
  // The chip takes the stage at its next reset: the debugger connects afresh.
  EXPECT_TRUE(out.reconnect);
  EXPECT_EQ(chip_->Peek(kQzData0, 0x400), d0);
  EXPECT_EQ(Stage() & 7u, 3u);
  EXPECT_TRUE(Stage() & flows::kQuzanePlmDone);
  // The same stage again is no update: refused before the chip is touched.
  const std::vector<uint8_t> later = Bytes(0x400, 52);
  flows::FamilyJob again = Job(flows::QuzaneBanks::Bank0, {QzRegion(flows::kRegionDataFlash, {{0, later}})});
  again.family = flows::QuzaneJob{flows::QuzaneBanks::Bank0, true, 3};
  flows::ChipLayout now = session_->layout;
  now.dpm.plmStage = 3;
  try {
    session_->Program(again, now, events_);
    ADD_FAILURE() << "a stage set twice";
  } catch (const CICEException& e) {
    EXPECT_STREQ(e.GetText(), "Cannot update PLM from Deployed to Deployed stage.");
  }
  EXPECT_EQ(chip_->Peek(kQzData0, 0x400), d0);
}

// In the Deployed stage the OTP areas take nothing: the run is refused before
// the chip is touched.
TEST_F(QuzaneSession, OtpAreasAreRefusedInTheDeployedStage) {
  MakeChip(3);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  EXPECT_EQ(session_->layout.dpm.plmStage, 3u);
  flows::FamilyJob job = Job(flows::QuzaneBanks::Bank0, {QzRegion(flows::kRegionOtpOption, {{0, Bytes(0x10, 51)}})});
  try {
    session_->Program(job, session_->layout, events_);
    ADD_FAILURE() << "OTP taken in the Deployed stage";
  } catch (const CICEException& e) {
    EXPECT_STREQ(e.GetText(), "OTP area cannot be programmed when PLM is in Deployed or RMA stage.");
  }
  EXPECT_EQ(chip_->Peek(kQzOtpO, 0x10), std::vector<uint8_t>(0x10, 0xFF));
}

// A chip whose core hides behind its DPM password: a password with a word
// 0xFFFFFFFF is none, and the mailbox is not written; the settings' password
// opens it.
TEST_F(QuzaneSession, TheDpmPasswordOpensALockedChip) {
  constexpr std::array<uint32_t, 4> kKey{0x10203040u, 0x50607080u, 0x90A0B0C0u, 0x0D0E0F00u};
  TzChipSession::MakeChip(true, "Quzane", [&](sim::ChipProfile& p) { p.keyCode = kKey; });
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  settings_.Pexlor_EnableKeyCode = true;
  settings_.Pexlor_KeyCode0 = kKey[0];
  settings_.Pexlor_KeyCode1 = 0xFFFFFFFFu;
  settings_.Pexlor_KeyCode2 = kKey[2];
  settings_.Pexlor_KeyCode3 = kKey[3];
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  ASSERT_FALSE(events_.questions.empty());
  EXPECT_EQ(events_.questions.back().text, "Please confirm the DPM Password is correct.");
  const auto writes = chip_->MailboxWrites();
  EXPECT_TRUE(std::none_of(writes.begin(), writes.end(), [](const auto& w) { return w.first < 0xF0102010u; }));
  Disconnect();
  settings_.Pexlor_KeyCode1 = kKey[1];
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  EXPECT_EQ(session_->layout.productId, 0x08701100u);
  Disconnect();
  // The password is read while the window holds its lock: outside it the
  // window may be halfway through writing another one.
  settings_.Pexlor_KeyCode1 = 0xFFFFFFFFu;
  settingsLock_ = [&](const std::function<void()>& read) {
    settings_.Pexlor_KeyCode1 = kKey[1];
    read();
    settings_.Pexlor_KeyCode1 = 0xFFFFFFFFu;
  };
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
}

// Every run starts from a reset that may hide the core again: a chip whose
// mailbox no longer holds the password takes it once more and is programmed,
// the debug access opened past the run's resets; without a usable password
// the run ends before anything is erased.
TEST_F(QuzaneSession, ARunPresentsTheDpmPasswordAgainBeforeItErases) {
  constexpr std::array<uint32_t, 4> kKey{0x0A1B2C3Du, 0x4E5F6071u, 0x8293A4B5u, 0xC6D7E8F9u};
  TzChipSession::MakeChip(true, "Quzane", [&](sim::ChipProfile& p) { p.keyCode = kKey; });
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  settings_.Pexlor_EnableKeyCode = true;
  settings_.Pexlor_KeyCode0 = kKey[0];
  settings_.Pexlor_KeyCode1 = kKey[1];
  settings_.Pexlor_KeyCode2 = kKey[2];
  settings_.Pexlor_KeyCode3 = kKey[3];
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const std::vector<uint8_t> old = Bytes(0x2000, 70), fresh = Bytes(0x2000, 71);
  ASSERT_TRUE(chip_->Load(kQzAprom0, old));
  const struct {
    const char* name;
    bool enabled;
    uint32_t word1;
    bool programs;
  } rows[] = {{"the password switched off", false, kKey[1], false},
              {"a password word unset", true, 0xFFFFFFFFu, false},
              {"the settings' password", true, kKey[1], true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The chip forgets the password it was shown, as after a power cycle.
    for (uint32_t i = 0; i < 4; ++i) chip_->MmioWrite(0xF0102000u + 4 * i, 4, 0);
    settings_.Pexlor_EnableKeyCode = row.enabled;
    settings_.Pexlor_KeyCode1 = row.word1;
    const size_t before = chip_->MailboxWrites().size();
    flows::FamilyJob job = Job(flows::QuzaneBanks::Bank0, {QzRegion(flows::kRegionAprom, {{0, fresh}})});
    if (!row.programs) {
      try {
        session_->Program(job, session_->layout, events_);
        ADD_FAILURE() << "a hidden core was programmed";
      } catch (const CICEException& e) {
        EXPECT_STREQ(e.GetText(), "Failed to connect to target chip.");
      }
      EXPECT_EQ(chip_->Peek(kQzAprom0, 0x2000), old);
      continue;
    }
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(chip_->Peek(kQzAprom0, 0x2000), fresh);
    const auto writes = chip_->MailboxWrites();
    ASSERT_GE(writes.size(), before + 5);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(writes[before + i].first, 0xF0102000u + 4 * i);
      EXPECT_EQ(writes[before + i].second, kKey[i]);
    }
    EXPECT_EQ(writes[before + 4].first, 0xF0102010u);
    EXPECT_EQ(writes[before + 4].second & flows::kKeyCodeControlBits, flows::kKeyCodeControlBits);
  }
}

// An offline image with a password (its banks go in scrambled 256-byte pieces,
// the first cut short by an unaligned HEX start), built on the connected chip,
// programmed by the simulated adapter alone and read back through the session.
TEST_F(QuzaneSession, OfflineImageProgramsTheChipOnTheAdapterAlone) {
  MakeChip(1);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  settings_.Pexlor_program_option_partial_erase = true;
  // The adapter sets the Deployed stage once everything is written.
  settings_.Pexlor_program_config = true;
  settings_.Pexlor_flash_option_write_flag = 0x400;
  settings_.Pexlor_iflash_option10 = 3;
  const std::vector<uint8_t> a0 = Bytes(0x1234, 60), a1 = Bytes(0x700, 61), d1 = Bytes(0x300, 62), o = Bytes(0x20, 63);
  flows::FamilyJob job =
      Job(flows::QuzaneBanks::Bank0,
          {QzRegion(flows::kRegionAprom, {{kQzAprom0 + 0x10, a0}}, true),
           QzRegion(flows::kRegionAprom1, {{kQzAprom1 + 0x6000, a1}}, true),
           QzRegion(flows::kRegionDataFlashBank1, {{0, d1}}), QzRegion(flows::kRegionOtpOption, {{0, o}})});
  job.offline.partName = "QZN711KF5AE";
  job.offline.usePassword = true;
  job.offline.password = "quzane-pw";
  std::string work;
  flows::Session::OfflineOutcome out;
  try {
    out = session_->CreateOffline(job, chip, chip, work, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed);
  const std::vector<uint8_t> info = adapter_->OfflineFlash(0, 576);
  EXPECT_EQ(QzWord(info, 8), 0x600u);
  EXPECT_EQ(QzWord(info, 12), 0x08701100u);
  EXPECT_EQ(QzWord(info, 360), kQzAprom0);
  EXPECT_EQ(QzWord(info, 364), kQzAprom1);
  EXPECT_EQ(QzWord(info, 368), kQzAprom0 + 0x10);
  EXPECT_EQ(QzWord(info, 372), kQzAprom1 + 0x6000);
  EXPECT_EQ(QzWord(info, 376), 0x1234u);
  EXPECT_EQ(QzWord(info, 392), kQzData0);  // not chosen: its base, no length
  EXPECT_EQ(QzWord(info, 400), 0u);
  EXPECT_EQ(QzWord(info, 404), 0x300u);
  EXPECT_EQ(QzWord(info, 408), kQzOtpO);
  EXPECT_EQ(QzWord(info, 412), 0x20u);
  EXPECT_EQ(QzWord(info, 424), 0x000D008Du);
  EXPECT_EQ(QzWord(info, 428), 0x40001000u);
  // Both APROM banks were marked from their records; banks 0, 1 and D-Flash 1 hold data.
  EXPECT_EQ(QzWord(info, 436), 0x3u | (0xBu << 4));
  EXPECT_EQ(QzWord(info, 488), 0x20000000u);
  EXPECT_EQ(QzWord(info, 492), 0x10000u);
  // Always-set bits, the reset the stage update asks for, the page map.
  EXPECT_EQ(QzWord(info, 152) >> 16 & 0xC063u, 0xC063u);
  EXPECT_EQ(Stage() & 7u, 1u);

  const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(kQzAprom0 + 0x10, 0x1234), a0);
  EXPECT_EQ(chip_->Peek(kQzAprom1 + 0x6000, 0x700), a1);
  EXPECT_EQ(chip_->Peek(kQzData1, 0x300), d1);
  EXPECT_EQ(chip_->Peek(kQzOtpO, 0x20), o);
  EXPECT_EQ(Stage() & 7u, 3u);

  const flows::OfflineReadResult back = session_->ReadOfflineData(work, 256, nullptr, events_);
  EXPECT_TRUE(back.accepted);
  const auto readAprom = back.regions.find(flows::kRegionAprom);
  ASSERT_NE(readAprom, back.regions.end());
  EXPECT_TRUE(std::equal(a0.begin(), a0.end(), readAprom->second.begin()));
  const auto readData = back.regions.find(flows::kRegionDataFlashBank1);
  ASSERT_NE(readData, back.regions.end());
  EXPECT_TRUE(std::equal(d1.begin(), d1.end(), readData->second.begin()));
}

// Each bank goes in pieces by its own used-pages bit: beside an APROM bank
// with data, a D-Flash bank whose file is all erased has no used pages and
// goes whole, though the image's map option is set. The image's bytes, the
// adapter's own run and the read-back (with the window's page size of 0 and
// with the map option cleared by another builder) all follow the bank's bit.
TEST_F(QuzaneSession, OnlyABankWithUsedPagesGoesInPieces) {
  MakeChip(1);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  settings_.Pexlor_program_option_partial_erase = true;
  const std::vector<uint8_t> a0 = Bytes(0x1234, 90), blank(0x1000, 0xFF);
  flows::FamilyJob job = Job(flows::QuzaneBanks::Bank0, {QzRegion(flows::kRegionAprom, {{kQzAprom0 + 0x10, a0}}, true),
                                                         QzRegion(flows::kRegionDataFlash, {{0, blank}})});
  const std::string key = "quzane-pw";
  job.offline.usePassword = true;
  job.offline.password = key;
  std::string work;
  flows::Session::OfflineOutcome out;
  try {
    out = session_->CreateOffline(job, chip, chip, work, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed);
  std::vector<uint8_t> info = adapter_->OfflineFlash(0, 576);
  // Bank 0 of APROM was marked from its records and holds data; D-Flash bank 0 neither.
  EXPECT_EQ(QzWord(info, 436), 0x11u);
  EXPECT_EQ(QzWord(info, 152) >> 16 & 0x40u, 0x40u);
  ASSERT_EQ(QzWord(info, 376), 0x1234u);
  ASSERT_EQ(QzWord(info, 400), 0x1000u);
  const uint32_t seed = QzWord(info, 352), time = QzWord(info, 148);
  const uint32_t apromAt = 576 + QzWord(info, 172) + QzWord(info, 176) + QzWord(info, 180) + QzWord(info, 188) +
                           QzWord(info, 192) + QzWord(info, 196);
  const uint32_t dataAt = apromAt + 0x1234;
  // The bank with data: 256-byte pieces cut at the target's 256-byte steps,
  // each with the seed of its place in the image.
  std::vector<uint8_t> aprom = adapter_->OfflineFlash(apromAt, 0x1234);
  const uint32_t target = QzWord(info, 368);
  ASSERT_EQ(target, kQzAprom0 + 0x10);
  for (uint32_t o = 0; o < aprom.size();) {
    const uint32_t n = std::min<uint32_t>(256 - (target + o) % 256, static_cast<uint32_t>(aprom.size()) - o);
    const uint32_t k = ((apromAt + o) / 256) % 4;
    std::vector<uint8_t> piece(aprom.begin() + o, aprom.begin() + o + n);
    flows::ScrambleBuffer(seed + k + ((time >> (8 * k)) & 0xFF), piece, key);
    std::copy(piece.begin(), piece.end(), aprom.begin() + o);
    o += n;
  }
  EXPECT_EQ(aprom, a0);
  // The bank without used pages: whole, with the block's seed.
  std::vector<uint8_t> data = adapter_->OfflineFlash(dataAt, 0x1000);
  flows::ScrambleBuffer(seed, data, key);
  EXPECT_EQ(data, blank);

  const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(kQzAprom0 + 0x10, 0x1234), a0);
  EXPECT_EQ(chip_->Peek(kQzData0, 0x1000), blank);

  auto readBack = [&](const char* when) {
    SCOPED_TRACE(when);
    const flows::OfflineReadResult back = session_->ReadOfflineData(work, 0, nullptr, events_);
    ASSERT_TRUE(back.accepted) << Told();
    const auto readAprom = back.regions.find(flows::kRegionAprom);
    ASSERT_NE(readAprom, back.regions.end());
    EXPECT_EQ(readAprom->second, a0);
    const auto readData = back.regions.find(flows::kRegionDataFlash);
    ASSERT_NE(readData, back.regions.end());
    EXPECT_EQ(readData->second, blank);
  };
  readBack("as built");
  // The same image with the map option cleared: the banks' own bits decide.
  info[154] &= static_cast<uint8_t>(~0x40u);
  uint32_t sum = 0;
  for (uint32_t at = 4; at < 576; at += 4) sum += QzWord(info, at);
  for (int b = 0; b < 4; ++b) info[b] = static_cast<uint8_t>(sum >> (8 * b));
  adapter_->PokeOfflineFlash(0, info);
  readBack("without the map option");
}

// A HEX bank whose bytes are all erased: its section is marked in the map's
// mask, though none of its pages is used; the map still goes to the adapter
// beside its record (its first page marked, and blank), while the bank goes
// whole, without the page map's option. The same bank from a binary file marks
// nothing, and no map is stored.
TEST_F(QuzaneSession, OfflineImageTellsAMarkedSectionWithoutUsedPages) {
  struct Case {
    bool hex;
    uint32_t mapBits;
    bool mapStored;
  };
  const Case cases[] = {{true, 0x1u, true}, {false, 0u, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex ? "HEX" : "binary");
    MakeChip(1);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::ChipLayout chip = session_->layout;
    flows::FamilyJob job =
        Job(flows::QuzaneBanks::Bank0,
            {QzRegion(flows::kRegionAprom, {{c.hex ? kQzAprom0 : 0u, std::vector<uint8_t>(0x100, 0xFF)}}, c.hex)});
    std::string work;
    flows::Session::OfflineOutcome out;
    try {
      out = session_->CreateOffline(job, chip, chip, work, events_);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    ASSERT_TRUE(out.completed);
    const std::vector<uint8_t> info = adapter_->OfflineFlash(0, 576);
    EXPECT_EQ(QzWord(info, 436), c.mapBits);
    EXPECT_EQ(QzWord(info, 152) >> 16 & 0x40u, 0u);
    // The adapter keeps the map's 512 page bytes eight of its pages below its top.
    const auto& mcuLayout = link::proto::mcu::LayoutFor(adapter_->Config().generation);
    const std::vector<uint8_t> map = adapter_->McuBytes(mcuLayout.flashSize - 8 * mcuLayout.pageSize, 512);
    if (c.mapStored) {
      EXPECT_EQ(map[0] & 0x81u, 0x80u);
      EXPECT_TRUE(std::all_of(map.begin() + 128, map.end(), [](uint8_t b) { return b == 0xFF; }));
    } else {
      EXPECT_TRUE(std::all_of(map.begin(), map.end(), [](uint8_t b) { return b == 0xFF; }));
    }
    TearDown();
  }
}

// A file list whose first file lies past the bank's start: the region begins at
// the lowest file, so the adapter leaves the pages in front of it alone.
TEST_F(QuzaneSession, OfflineListStartsAtItsLowestFile) {
  MakeChip(1);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  settings_.Pexlor_program_option_partial_erase = true;
  const std::vector<uint8_t> before = Bytes(0x4000, 70), first = Bytes(0x1800, 71), second = Bytes(0x600, 72);
  ASSERT_TRUE(chip_->Program(kQzAprom0, before));
  flows::JobRegion list = QzRegion(flows::kRegionAprom, {{0x4000, first}, {0x9000, second}});
  list.namedRanges = true;
  flows::FamilyJob job = Job(flows::QuzaneBanks::Bank0, {list});
  std::string work;
  flows::Session::OfflineOutcome out;
  try {
    out = session_->CreateOffline(job, chip, chip, work, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed);
  const std::vector<uint8_t> info = adapter_->OfflineFlash(0, 576);
  EXPECT_EQ(QzWord(info, 368), kQzAprom0 + 0x4000);
  EXPECT_EQ(QzWord(info, 376), 0x9600u - 0x4000u);

  const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(kQzAprom0, 0x4000), before);
  EXPECT_EQ(chip_->Peek(kQzAprom0 + 0x4000, 0x1800), first);
  EXPECT_EQ(chip_->Peek(kQzAprom0 + 0x5800, 0x3800), std::vector<uint8_t>(0x3800, 0xFF));
  EXPECT_EQ(chip_->Peek(kQzAprom0 + 0x9000, 0x600), second);
}

// Without a chip read the image names the family's default part; "0+1" makes
// one region of both banks: a HEX record across the banks' border goes whole.
TEST_F(QuzaneSession, OfflineImageWithoutAChipWritesBothBanksAsOne) {
  MakeChip(1);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  flows::ChipLayout part;
  ASSERT_TRUE(flows::QuzanePartLayout(0, part));
  const std::vector<uint8_t> image = Bytes(0x200, 64);
  flows::FamilyJob job =
      Job(flows::QuzaneBanks::Both, {QzRegion(flows::kRegionAprom, {{kQzAprom1 - 0x100, image}}, true)});
  std::string work;
  flows::Session::OfflineOutcome out;
  try {
    out = session_->CreateOffline(job, flows::ChipLayout{}, part, work, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed);
  const std::vector<uint8_t> info = adapter_->OfflineFlash(0, 576);
  EXPECT_EQ(QzWord(info, 12), flows::kQuzaneDefaultProductId);
  EXPECT_TRUE((QzWord(info, 152) >> 16) & 0x100u);  // no part id was read
  EXPECT_EQ(QzWord(info, 364), kQzAprom1);
  EXPECT_EQ(QzWord(info, 368), kQzAprom1 - 0x100);
  EXPECT_EQ(QzWord(info, 376), 0x200u);
  EXPECT_EQ(QzWord(info, 380), 0u);
  const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(kQzAprom1 - 0x100, 0x200), image);

  // For the first bank alone the same record runs past its end.
  job.family = flows::QuzaneJob{flows::QuzaneBanks::Bank0, false, 0};
  try {
    session_->CreateOffline(job, flows::ChipLayout{}, part, work, events_);
    ADD_FAILURE() << "a record past bank 0 taken";
  } catch (const CICEException& e) {
    EXPECT_STREQ(e.GetText(), "The write size exceeds the limitation of APROM Bank0 size.");
  }
}

// What Start refuses before anything is touched.
TEST(QuzaneRecord, StartRefusals) {
  flows::ChipLayout chip;
  ASSERT_TRUE(flows::QuzanePartLayout(0x08701100u, chip));
  auto start = [] {
    flows::QuzaneStart s;
    s.regions[2] = true;
    return s;
  };
  const struct {
    const char* what;
    std::function<void(flows::QuzaneStart&)> set;
    const char* text;
  } cases[] = {
      {"nothing", [](flows::QuzaneStart& s) { s.regions[2] = false; }, "You did not select any operation."},
      {"sn 2 below the end",
       [](flows::QuzaneStart& s) { s.serialNumber = true, s.serialAddress = kQzData0 + 0x4000 - 2; },
       "The SN address exceeds the limitation of I-Flash or D-Flash size."},
      {"sn 4 below the end",
       [](flows::QuzaneStart& s) { s.serialNumber = true, s.serialAddress = kQzData0 + 0x4000 - 4; }, ""},
      {"deployed to deployed",
       [](flows::QuzaneStart& s) { s.chipSetting = s.plmFlag = true, s.plmTarget = 3, s.plmStage = 3; },
       "Cannot update PLM from Deployed to Deployed stage."},
      {"stage 2", [](flows::QuzaneStart& s) { s.chipSetting = s.plmFlag = true, s.plmTarget = 2; },
       "Unknown PLM stage setting!"},
      {"no update flag", [](flows::QuzaneStart& s) { s.chipSetting = true, s.plmTarget = 3; },
       "No operation selected for PLM Update!"},
      {"oem to deployed",
       [](flows::QuzaneStart& s) { s.chipSetting = s.plmFlag = true, s.plmTarget = 3, s.plmStage = 1; }, ""},
      {"0+1 with bank 0 only", [](flows::QuzaneStart& s) { s.regions[0] = true, s.banks = flows::QuzaneBanks::Both; },
       "Please select \"0+1\" and check \"APROM BAN0\" and \"APROM BANK1\" if ARPOM BANK0 and BANK1 are treated as a "
       "whole APROM."},
      {"otp in deployed", [](flows::QuzaneStart& s) { s.regions[4] = true, s.plmStage = 3; },
       "OTP area cannot be programmed when PLM is in Deployed or RMA stage."},
      {"otp erased", [](flows::QuzaneStart& s) { s.regions[5] = true, s.program = false; },
       "OTP area cannot be erased."},
      {"file with a key code", [](flows::QuzaneStart& s) { s.imageFile = s.keyCode = true; },
       "The Offline USB/SD File does not support DPM Password input!"},
      {"file with plm", [](flows::QuzaneStart& s) { s.imageFile = s.chipSetting = s.plmFlag = true, s.plmTarget = 3; },
       "The Offline USB/SD File does not support PLM settings!"},
  };
  for (const auto& c : cases) {
    flows::QuzaneStart s = start();
    c.set(s);
    EXPECT_EQ(flows::QuzaneStartRefusal(s, chip), c.text) << c.what;
  }
}

// The page map of a 20 KiB image whose first page is blank, whose second holds
// data and whose third is blank again; marks of address ranges are even.
TEST(QuzaneRecord, PageMapSectionsClassifyPagesByContent) {
  flows::SectionedPageMap map;
  std::vector<uint8_t> image(20 * 1024, 0xFF);
  image[0x2000 + 5] = 0x12;
  flows::UpdateSection(image, 0, flows::kQuzanePage, map);
  EXPECT_EQ(map.map.pages[0], 0xFF);
  EXPECT_EQ(map.map.pages[1] & 0x81, 0x01);
  EXPECT_EQ(map.map.pages[2] & 0x81, 0x81);
  EXPECT_EQ(map.counts[0], 1u);
  EXPECT_EQ(map.map.pages[3], 0xFF);

  const std::vector<uint32_t> starts{kQzData1 + 0x2100}, ends{kQzData1 + 0x2200};
  flows::MarkSectionRanges(starts, ends, 3, kQzData1, flows::kQuzanePage, map);
  EXPECT_EQ(map.map.pages[3 * 128 + 1] & 1, 0);
  EXPECT_EQ(map.map.pages[3 * 128], 0xFF);
  EXPECT_EQ(map.sectionMask, 8u);
  const std::array<uint8_t, 520> bytes = map.Bytes();
  EXPECT_EQ(bytes[512], 1u);
  EXPECT_EQ(bytes[516], 8u);
}

// A block read back from the adapter sizes nothing beyond its region: each
// part's recorded length is bounded by the largest image the region takes.
TEST(QuzaneRecord, OfflineLengthsAreBoundedByTheRegions) {
  for (const flows::RegionRow& row : flows::QuzaneRegions()) {
    const flows::OfflineRegionSlot* slot = flows::QuzaneOfflineTable().Slot(row.kind);
    ASSERT_NE(slot, nullptr) << row.name;
    EXPECT_EQ(slot->capacity, row.capacity) << row.name;
  }
}

// The adapter's record carries the DPM password whenever it is enabled, its
// words as the user keeps them (the adapter judges them); a password
// switched off leaves the record's flag clear.
TEST(QuzaneRecord, TheAdapterRecordCarriesAnEnabledPasswordAsItStands) {
  const struct {
    const char* name;
    bool enabled;
    uint32_t word1;
  } rows[] = {{"complete", true, 0x22222222u}, {"a word unset", true, 0xFFFFFFFFu}, {"off", false, 0x22222222u}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    JobOfflineBuild in(flows::kSeriesQuzane);
    in.build.generation = 2;
    in.Options(false, true);
    in.settings.Pexlor_EnableKeyCode = row.enabled;
    in.settings.Pexlor_KeyCode0 = 0x11111111u;
    in.settings.Pexlor_KeyCode1 = row.word1;
    in.settings.Pexlor_KeyCode2 = 0x33333333u;
    in.settings.Pexlor_KeyCode3 = 0x44444444u;
    in.AddImage(flows::kRegionAprom, Bytes(0x100, 80));
    const flows::OfflinePlan plan = in.Plan();
    const std::vector<uint8_t>& block = plan.target.settingsBlock;
    ASSERT_GE(block.size(), 948u);
    if (!row.enabled) {
      EXPECT_NE(QzWord(block, 928), 1u);
      continue;
    }
    EXPECT_EQ(QzWord(block, 928), 1u);
    EXPECT_EQ(QzWord(block, 932), 0x11111111u);
    EXPECT_EQ(QzWord(block, 936), row.word1);
    EXPECT_EQ(QzWord(block, 940), 0x33333333u);
    EXPECT_EQ(QzWord(block, 944), 0x44444444u);
  }
}

TEST(QuzaneRecord, OffsetsAndOfflineBlocks) {
  EXPECT_EQ(flows::RegionOffset("1234F", 0x40000, flows::kQuzaneOffset), 0x12340u);
  EXPECT_EQ(flows::RegionOffset("40000", 0x40000, flows::kQuzaneOffset), 0u);
  // The block's part id: the family's parts only.
  std::array<uint8_t, 576> block{};
  auto put = [&](uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const struct {
    uint32_t id;
    bool ours;
  } ids[] = {{0x08701100u, true}, {0x08705000u, true}, {0x08706000u, false}, {0x08401100u, false}};
  for (const auto& c : ids) {
    block.fill(0);
    put(32, flows::kOfflineStamp);
    put(8, 0x600);
    put(12, c.id);
    put(0, flows::InfoChecksum(block.data()));
    EXPECT_EQ(flows::CheckQuzaneOfflineInfoBlock(block.data(), flows::kSeriesQuzane), c.ours) << std::hex << c.id;
  }
}

}  // namespace
}  // namespace quillon::test
