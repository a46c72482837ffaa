// Connect, program and verify through the flows on the simulated Sylvex chip; the
// chip's own flash is what the tests check.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "flows/connect.hpp"
#include "flows/program.hpp"
#include "flows/region_transfer.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {
namespace {

class ConnectProgram : public SylvexFlowTest {
 protected:
  flows::ConnectResult Connect(bool readBack = false, bool batch = false) {
    LoadImages();
    flows::ConnectOptions o;
    o.readBack = readBack;
    o.batch = batch;
    return flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock_, o, events_, &readBack_);
  }
  flows::ProgramRequest ApromPlan(const std::vector<uint8_t>& data, uint32_t start = 0) {
    flows::ProgramRequest plan;
    flows::RegionImage r;
    r.kind = flows::kRegionAprom;
    r.name = "APROM";
    r.segments.push_back({0, data});
    r.start = start;
    r.pageMap = true;
    plan.images.push_back(r);
    return plan;
  }
  // Progress events posted, in order, without repeats in a row.
  std::vector<flows::ProgressEvent> Codes() {
    std::vector<flows::ProgressEvent> out;
    for (auto& p : events_.posts)
      if (out.empty() || out.back() != p.first) out.push_back(p.first);
    return out;
  }

  flows::ChipLayout layout_;
  flows::ReadBackBuffers readBack_;
  uint32_t clock_ = 4000;
};

TEST_F(ConnectProgram, ConnectIdentifiesTheCataloguePart) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  EXPECT_EQ(layout_.productId, 0x01131B00u);
  EXPECT_EQ(layout_.partCode, 0x4F93u);
  const flows::RegionLayout* aprom = layout_.Find(flows::kRegionAprom);
  ASSERT_NE(aprom, nullptr);
  EXPECT_EQ(aprom->size, 0x80000u);
  EXPECT_EQ(aprom->pageSize, 0x800u);
  EXPECT_EQ(layout_.config[0], 0xFFFFFFFFu);
  EXPECT_TRUE(events_.questions.empty());
  EXPECT_EQ(clock_, 4000u);
}

TEST_F(ConnectProgram, ConnectReadsTheChipBackWhenAsked) {
  if (!HaveImages()) GTEST_SKIP();
  auto data = RandomBytes(0x2000, 3);
  ASSERT_TRUE(chip_->Load(0x00100000u, data));  // LDROM
  ASSERT_EQ(Connect(true), flows::ConnectResult::Connected);
  EXPECT_EQ(readBack_[flows::kRegionLdrom], data);
  EXPECT_EQ(readBack_[flows::kRegionAprom].size(), 0x80000u);
}

TEST_F(ConnectProgram, ConnectRetriesAtHalvingClocks) {
  if (!HaveImages()) GTEST_SKIP();
  adapter_->SetTargetMaxClockKHz(1000);
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  EXPECT_EQ(clock_, 1000u);
}

TEST_F(ConnectProgram, TargetThatNeverAnswersEndsInTheEraseQuestion) {
  if (!HaveImages()) GTEST_SKIP();
  adapter_->SetTargetMaxClockKHz(100);
  events_.answers = {flows::Answer::Cancel};
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  EXPECT_EQ(clock_, 250u);
  ASSERT_EQ(events_.questions.size(), 1u);
  // The link's own text comes first (the reset that found no target), then the question.
  EXPECT_NE(events_.questions[0].text.find("\n\nPress \"Yes\" to try to erase the whole chip"), std::string::npos)
      << events_.questions[0].text;
  EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::YesNoCancel);
}

struct LockCase {
  uint32_t config0, config2;
  bool batch;
  flows::Answer answer;
  flows::ConnectResult result;
};

class Locked : public ConnectProgram, public ::testing::WithParamInterface<LockCase> {};

TEST_P(Locked, LockedChipLeadsToTheEraseQuestionWithoutRetries) {
  if (!HaveImages()) GTEST_SKIP();
  const LockCase& c = GetParam();
  uint8_t words[12];
  const uint32_t w[3] = {c.config0, 0xFFFFFFFFu, c.config2};
  for (int i = 0; i < 12; ++i) words[i] = uint8_t(w[i / 4] >> (8 * (i % 4)));
  ASSERT_TRUE(chip_->Load(0x00300000u, words));
  events_.answers = {c.answer};
  EXPECT_EQ(Connect(false, c.batch), c.result);
  EXPECT_EQ(clock_, 4000u);  // a locked chip is no link fault
  if (c.batch) {
    EXPECT_TRUE(events_.questions.empty());
  } else {
    ASSERT_EQ(events_.questions.size(), 1u);
    EXPECT_EQ(events_.questions[0].text.rfind("Target flash is in security lock mode.\n", 0), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lock, Locked,
    ::testing::Values(LockCase{0xFFFFFFFDu, 0xFFFFFFFFu, false, flows::Answer::Yes, flows::ConnectResult::EraseChip},
                      LockCase{0xFFFFFFFFu, 0xFFFFFF00u, false, flows::Answer::No, flows::ConnectResult::Reconnect},
                      LockCase{0xFFFFFFFDu, 0xFFFFFFFFu, true, flows::Answer::Cancel,
                               flows::ConnectResult::EraseChip}));

TEST_F(ConnectProgram, ForeignCoreIsRefused) {
  if (!HaveImages()) GTEST_SKIP();
  desc_.cpuParts = {0xD210u};
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_EQ(events_.questions[0].text, "Target CPUID is not a Cortex-M0/M23/M4 device.");
  EXPECT_FALSE(events_.Posted(flows::ProgressEvent::OperationEnd));
}

// A family whose failure question covers a core of another kind: the core's
// text goes into the question to connect again (asked once, no slower clock
// tried); in batch mode nobody is asked and the connect ends.
TEST_F(ConnectProgram, AForeignCoreAsksToConnectAgainWhereTheFamilyAsks) {
  if (!HaveImages()) GTEST_SKIP();
  desc_.cpuParts = {0xD210u};
  desc_.foreignCoreAsks = true;
  desc_.noEraseOnFailure = true;
  struct Case {
    bool batch;
    flows::Answer answer;
    flows::ConnectResult result;
  } const cases[] = {{false, flows::Answer::Yes, flows::ConnectResult::Reconnect},
                     {false, flows::Answer::No, flows::ConnectResult::Disconnect},
                     {true, flows::Answer::Yes, flows::ConnectResult::Disconnect}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.batch << " " << static_cast<int>(c.answer));
    events_.questions.clear();
    events_.answers = {c.answer};
    clock_ = 4000;
    EXPECT_EQ(Connect(false, c.batch), c.result);
    EXPECT_EQ(clock_, 4000u);
    if (c.batch) {
      EXPECT_TRUE(events_.questions.empty());
      continue;
    }
    ASSERT_EQ(events_.questions.size(), 1u);
    EXPECT_EQ(events_.questions[0].text,
              "Target CPUID is not a Cortex-M0/M23/M4 device.\n\nPress \"Yes\" to try to connect again,\nPress "
              "\"No\" to disconnect.");
  }
}

TEST_F(ConnectProgram, ProgramsAndVerifiesTheChipsOwnFlash) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  std::vector<uint8_t> pattern(0x4000, 0x33);
  ASSERT_TRUE(chip_->Load(0x20000, pattern));  // old content the erase must clear
  auto data = RandomBytes(0x3000 + 6, 7);
  // A page in the middle holds only erased bytes: the page map skips it.
  std::fill(data.begin() + 0x800, data.begin() + 0x1000, 0xFF);
  auto plan = ApromPlan(data, 0x800);
  plan.options.resetAfter = true;
  events_.posts.clear();
  auto out = flows::ProgramChip(*ice_, desc_, algorithms_, layout_, plan, events_);
  EXPECT_TRUE(out.completed);
  EXPECT_TRUE(out.chipReset);
  EXPECT_EQ(ChipBytes(0x800, uint32_t(data.size())), data);
  EXPECT_EQ(ChipBytes(0, 0x800), std::vector<uint8_t>(0x800, 0xFF));
  EXPECT_EQ(ChipBytes(0x800 + uint32_t(data.size()), 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(ChipBytes(0x20000, 0x4000), std::vector<uint8_t>(0x4000, 0xFF));
  EXPECT_EQ(out.readBack[flows::kRegionAprom], data);
  // Six pages hold data; the blank one is neither programmed nor compared.
  std::set<uint32_t> pages;
  for (const flows::Step& s : flows::PlanProgram(desc_, layout_, plan.images, plan.options).steps)
    if (const auto* p = std::get_if<flows::step::Program>(&s))
      for (uint32_t a = p->address; a < p->address + p->bytes.size(); ++a) pages.insert(a / 0x800);
  EXPECT_EQ(pages.size(), 6u);
  EXPECT_TRUE(algorithms_.keyFresh);
  auto codes = Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), flows::ProgressEvent::WriteConfigPercent), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), flows::ProgressEvent::ProgramPercent), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), flows::ProgressEvent::VerifyPercent), codes.end());
}

TEST_F(ConnectProgram, ProgramWithoutEraseStillExchangesTheKeyAndInitialises) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  EXPECT_FALSE(algorithms_.keyFresh);  // connect loads no random image
  auto data = RandomBytes(0x1000, 9);
  auto plan = ApromPlan(data);
  plan.options.erase = false;
  auto out = flows::ProgramChip(*ice_, desc_, algorithms_, layout_, plan, events_);
  EXPECT_TRUE(out.completed);
  EXPECT_TRUE(algorithms_.keyFresh);
  EXPECT_EQ(ChipBytes(0, 0x1000), data);
}

// A HEX image whose records begin inside a word: the algorithm gets whole
// words, erased-state around the image's bytes, and the chip holds the image
// at its own address.
TEST_F(ConnectProgram, HexImageInsideAWordLandsAtItsAddress) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  auto plan = ApromPlan({});
  plan.images[0].hex = true;
  plan.images[0].segments = {{0x1003, {1, 2, 3, 4, 5}}};
  auto out = flows::ProgramChip(*ice_, desc_, algorithms_, layout_, plan, events_);
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(ChipBytes(0x1000, 0x10),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(out.readBack[flows::kRegionAprom], (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(out.readBackStart[flows::kRegionAprom], 0x1003u);
}

// An image's segments are programmed and compared; what lies between them is
// the chip's own and stays (here without an erase), and the read-back buffer
// shows it as the chip holds it.
TEST_F(ConnectProgram, WhatLiesBetweenSegmentsIsLeftAlone) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const std::vector<uint8_t> between(0x800, 0x5A);
  ASSERT_TRUE(chip_->Load(0x2000, between));
  const auto first = RandomBytes(0x800, 31), second = RandomBytes(0x100, 32);
  auto plan = ApromPlan({});
  plan.images[0].hex = true;
  plan.images[0].segments = {{0x1800, first}, {0x2800, second}};
  plan.options.erase = false;
  auto out = flows::ProgramChip(*ice_, desc_, algorithms_, layout_, plan, events_);
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(ChipBytes(0x1800, 0x800), first);
  EXPECT_EQ(ChipBytes(0x2000, 0x800), between);
  EXPECT_EQ(ChipBytes(0x2800, 0x100), second);
  auto expected = first;
  expected.insert(expected.end(), between.begin(), between.end());
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(out.readBack[flows::kRegionAprom], expected);
}

TEST_F(ConnectProgram, FailedChipEraseEndsTheOperation) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  std::vector<uint8_t> pattern(0x800, 0x5A);
  ASSERT_TRUE(chip_->Load(0, pattern));
  // The target drops off just before the adapter's chip erase.
  events_.onPost = [&](flows::ProgressEvent code, uint32_t value) {
    if (code == flows::ProgressEvent::WriteConfigPercent && value == 30) adapter_->SetTargetPresent(false);
  };
  auto data = RandomBytes(0x800, 1);
  EXPECT_THROW(flows::ProgramChip(*ice_, desc_, algorithms_, layout_, ApromPlan(data), events_), CICEException);
  EXPECT_FALSE(events_.Posted(flows::ProgressEvent::ProgramPercent));
  EXPECT_EQ(ChipBytes(0, 0x800), pattern);
}

struct RangeCase {
  bool hex;
  uint32_t start;
  uint32_t length;
  const char* text;  // "" passes
};

class Ranges : public ConnectProgram, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(Ranges, AreCheckedBeforeTheChipIsErased) {
  if (!HaveImages()) GTEST_SKIP();
  const RangeCase& c = GetParam();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  std::vector<uint8_t> pattern(0x800, 0x5A);
  ASSERT_TRUE(chip_->Load(0x7F800, pattern));
  std::vector<uint8_t> data(c.length, 0x00);
  auto plan = ApromPlan(data, c.hex ? 0 : c.start);
  plan.images[0].hex = c.hex;
  if (c.hex) plan.images[0].segments[0].address = c.start;
  std::string text;
  try {
    flows::PlanProgram(desc_, layout_, plan.images, plan.options);
  } catch (const CICEException& e) {
    text = e.GetText();
  }
  EXPECT_EQ(text, c.text);
  if (*c.text) {
    EXPECT_THROW(flows::ProgramChip(*ice_, desc_, algorithms_, layout_, plan, events_), CICEException);
    EXPECT_EQ(ChipBytes(0x7F800, 0x800), pattern);  // nothing erased
    EXPECT_TRUE(events_.posts.size() == 0 || !events_.Posted(flows::ProgressEvent::WriteConfigPercent));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Aprom, Ranges,
    ::testing::Values(RangeCase{true, 0x80000, 4,
                                "The start address 0x00080000 of Hex file for APROM programming is out of range."},
                      RangeCase{true, 0x7F000, 0x1000, ""},
                      RangeCase{true, 0x7F000, 0x1001, "The write address or size exceeds the range of APROM."},
                      RangeCase{false, 0x7F800, 0x801, "The write address or size exceeds the range of APROM."}));

TEST_F(ConnectProgram, VerifyMismatchNamesTheAddress) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  auto data = RandomBytes(0x1000, 11);
  ASSERT_TRUE(chip_->Load(0x1000, data));
  auto expected = data;
  expected[0x123] ^= 0x01;
  ASSERT_EQ(algorithms_.flash->Init(0, 0, 4), 0u);
  flows::RegionTransfer t(*ice_, *algorithms_.flash, desc_, algorithms_.transferKey, events_);
  std::vector<uint8_t> back;
  std::string text;
  desc_.scrambled = false;  // the read the connect left: plain
  try {
    t.VerifyRegion(back, 0x1000, 0x1000, 0x800, expected.data(), nullptr, {0, 0x1000}, "Failed to verify APROM!",
                   "APROM");
  } catch (const CICEException& e) {
    text = e.GetText();
  }
  EXPECT_EQ(text, "Failed to verify APROM!\nFirst difference at 0x00001123.");
}

// A verify longer than the buffer reads piece by piece with the next piece read
// ahead: the bytes are the chip's, and a difference is named at its first address
// wherever it lies (first piece, either side of a piece's end, the shorter last
// piece, an unaligned end).
TEST_F(ConnectProgram, VerifyReadingAheadIsByteExactAndNamesTheFirstDifference) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  ASSERT_EQ(algorithms_.flash->Init(0, 0, 4), 0u);
  desc_.scrambled = false;  // the read the connect left: plain
  desc_.pipelined = true;   // as the families that read ahead
  flows::RegionTransfer t(*ice_, *algorithms_.flash, desc_, algorithms_.transferKey, events_);
  const uint32_t page = 0x800, piece = algorithms_.flash->GetPipelinedPieceSize() / page * page;
  ASSERT_GT(piece, 0u);
  struct Case {
    uint32_t length;
    std::vector<uint32_t> flipped;  // offsets whose byte differs from the chip's
  };
  const Case cases[] = {
      {3 * piece, {}},
      {3 * piece + 0x806, {}},
      {2 * piece + 0x123, {5}},
      {2 * piece + 0x123, {piece - 1, piece + 7}},
      {2 * piece + 0x123, {piece}},
      {2 * piece + 0x123, {2 * piece + 0x122}},
      {3 * piece + 0x806, {3 * piece + 0x805}},
  };
  const uint32_t base = 0x1000;
  uint32_t seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length 0x" << std::hex << c.length);
    auto data = RandomBytes(c.length, ++seed);
    ASSERT_TRUE(chip_->Load(base, data));
    auto expected = data;
    for (uint32_t o : c.flipped) expected[o] ^= 0x40;
    std::vector<uint8_t> back;
    std::string text;
    try {
      EXPECT_TRUE(t.VerifyRegion(back, base, c.length, page, expected.data(), nullptr, {0, c.length},
                                 "Failed to verify APROM!", "APROM"));
    } catch (const CICEException& e) {
      text = e.GetText();
    }
    if (c.flipped.empty()) {
      EXPECT_EQ(text, "");
      EXPECT_EQ(back, data);
    } else {
      char want[80];
      std::snprintf(want, sizeof want, "Failed to verify APROM!\nFirst difference at 0x%08X.", base + c.flipped[0]);
      EXPECT_EQ(text, want);
    }
  }
  // The runner is idle afterwards: nothing was left reading ahead.
  EXPECT_EQ(algorithms_.flash->UnInit(4), 0u);
}

TEST_F(ConnectProgram, FailedAlgorithmResultNamesTheRegion) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  ASSERT_EQ(algorithms_.flash->Init(0, 0, 1), 0u);
  flows::RegionTransfer t(*ice_, *algorithms_.flash, desc_, algorithms_.transferKey, events_);
  std::vector<uint8_t> data(0x800, 0);
  // Beyond the device the algorithm knows: it refuses with a non-zero result.
  std::string text;
  try {
    t.ProgramRegion(0x00900000u, 0x800, 0x800, data.data(), nullptr, {0, 0x800}, "APROM");
  } catch (const CICEException& e) {
    text = e.GetText();
  }
  EXPECT_EQ(text.rfind("Failed to program APROM at 0x00900000", 0), 0u) << text;
}

TEST_F(ConnectProgram, BufferSmallerThanAPageIsRefused) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  flows::RegionTransfer t(*ice_, *algorithms_.flash, desc_, algorithms_.transferKey, events_);
  const uint32_t huge = algorithms_.flash->GetBufferSize() + 4;
  EXPECT_THROW(t.Chunk(huge), CICEException);
  std::vector<uint8_t> out(16);
  EXPECT_THROW(t.ReadRegion(0, 16, huge, out.data(), {0, 16}, flows::ProgressEvent::ReadPercent, false, "APROM"),
               CICEException);
}

TEST_F(ConnectProgram, StopBetweenChunksSendsNoMore) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  auto data = RandomBytes(0x40000, 5);
  int programPosts = 0;
  events_.onPost = [&](flows::ProgressEvent code, uint32_t) {
    if (code == flows::ProgressEvent::ProgramPercent && ++programPosts == 1) events_.stop = true;
  };
  auto out = flows::ProgramChip(*ice_, desc_, algorithms_, layout_, ApromPlan(data), events_);
  EXPECT_FALSE(out.completed);
  EXPECT_EQ(programPosts, 1);
  EXPECT_EQ(ChipBytes(0x3F000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
}

// An adapter that went away (unplugged, its simulator killed) or hangs before the
// connect: the user is told the link's own error, once, and is not asked to erase
// a chip nobody can reach.
TEST_F(ConnectProgram, AnAdapterGoneBeforeConnectIsToldWithTheLinkError) {
  if (!HaveImages()) GTEST_SKIP();
  struct Case {
    const char* name;
    bool frozen;
    const char* text;
  };
  for (const Case& c :
       {Case{"unplugged", false, "ICE write error."}, Case{"frozen", true, "ICE read error or time-out."}}) {
    SCOPED_TRACE(c.name);
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ice_->Open(0);
    ASSERT_TRUE(ice_->IsOpen());
    LoadImages();
    events_.questions.clear();
    if (c.frozen)
      adapter_->StopAnsweringFrom(sim::SimAdapter::kAnyCommand);
    else
      adapter_->Unplug();
    EXPECT_EQ(flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock_, {}, events_, &readBack_),
              flows::ConnectResult::Disconnect);
    ASSERT_EQ(events_.questions.size(), 1u);
    EXPECT_EQ(events_.questions[0].text, c.text);
    EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::Ok);
    EXPECT_EQ(events_.questions[0].icon, flows::Icon::Error);
  }
}

// An adapter that hangs while the flash algorithm runs a piece: the program fails
// with the link's error once the reply is overdue, not after the minute a whole
// piece may take. (The bound is generous; it tells seconds from a minute.)
TEST_F(ConnectProgram, AnAdapterThatStopsAnsweringMidProgramFailsWithTheLinkError) {
  if (!HaveImages()) GTEST_SKIP();
  ice_->GetAdapterInfo(0xFFFFFFFFu);  // as the session does: its firmware runs whole calls
  ASSERT_TRUE(ice_->HasCoreCalls());
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  auto data = RandomBytes(0x40000, 9);
  events_.onPost = [&](flows::ProgressEvent event, uint32_t) {
    if (event == flows::ProgressEvent::ProgramPercent) adapter_->StopAnsweringFrom(link::proto::kCmdCoreCall);
  };
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  try {
    flows::ProgramChip(*ice_, desc_, algorithms_, layout_, ApromPlan(data), events_);
  } catch (const CICEException& e) {
    error = e.GetText();
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(adapter_->Frozen());
  EXPECT_EQ(error, "ICE read error or time-out.");
  EXPECT_LT(took, std::chrono::seconds(30));
  // What the chip holds past the first piece was never programmed.
  EXPECT_EQ(ChipBytes(0x3F000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
}

TEST_F(ConnectProgram, SerialNumberAcrossAPageEnd) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  auto data = RandomBytes(0x1000, 13);
  auto plan = ApromPlan(data);
  plan.options.serialNumber = true;
  plan.options.serialAddress = 0x7FE;
  plan.options.serialValue = 0x44332211u;
  auto out = flows::ProgramChip(*ice_, desc_, algorithms_, layout_, plan, events_);
  ASSERT_TRUE(out.completed);
  auto chip = ChipBytes(0x7FC, 8);
  EXPECT_EQ(chip[0], data[0x7FC]);
  EXPECT_EQ(chip[2], 0x11);
  EXPECT_EQ(chip[3], 0x22);
  EXPECT_EQ(chip[4], 0x33);
  EXPECT_EQ(chip[5], 0x44);
  EXPECT_EQ(chip[6], data[0x802]);
}

// The serial number the chip got is in the read-back buffer of its region too,
// at its address, so the shown chip data matches the chip.
TEST_F(ConnectProgram, SerialNumberLandsInTheReadBackBuffer) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  auto data = RandomBytes(0x1000, 17);
  auto plan = ApromPlan(data, 0x800);
  plan.options.serialNumber = true;
  plan.options.serialAddress = 0xA00;
  plan.options.serialValue = 0xA1B2C3D4u;
  auto out = flows::ProgramChip(*ice_, desc_, algorithms_, layout_, plan, events_);
  ASSERT_TRUE(out.completed);
  const auto& back = out.readBack[flows::kRegionAprom];
  ASSERT_EQ(out.readBackStart[flows::kRegionAprom], 0x800u);
  ASSERT_EQ(back.size(), data.size());
  const std::vector<uint8_t> sn{0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 0x200, back.begin() + 0x204), sn);
  EXPECT_EQ(ChipBytes(0xA00, 4), sn);
  EXPECT_EQ(back[0x1FF], data[0x1FF]);
  EXPECT_EQ(back[0x204], data[0x204]);

  // Four bytes that a buffer only partly reaches change only what it holds.
  flows::ProgramOutcome partial;
  partial.readBack[flows::kRegionAprom] = std::vector<uint8_t>(2, 0xFF);
  partial.readBackStart[flows::kRegionAprom] = 0x100;
  flows::CopySerialNumber(layout_, 0x101, 0x44332211u, partial);
  EXPECT_EQ(partial.readBack[flows::kRegionAprom], (std::vector<uint8_t>{0xFF, 0x11}));
}

// With the SPROM secured after programming, the chip's controller reports the
// SPROM secured; without, it does not.
TEST_F(ConnectProgram, SpromSecurityBitIsSetAfterTheSprom) {
  if (!HaveImages()) GTEST_SKIP();
  for (bool secure : {false, true}) {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    const flows::RegionLayout* sprom = layout_.Find(flows::kRegionSprom);
    ASSERT_NE(sprom, nullptr);
    std::vector<uint8_t> data(sprom->size, 0xFF);
    data[0] = 0x12;
    data.back() = 0x00;
    flows::ProgramRequest plan;
    flows::RegionImage r;
    r.kind = flows::kRegionSprom;
    r.name = "SPROM";
    r.segments.push_back({0, data});
    plan.images.push_back(r);
    // A SPROM closed by its last byte is secured.
    if (secure) plan.options.spromLastByte = data.back();
    auto out = flows::ProgramChip(*ice_, desc_, algorithms_, layout_, plan, events_);
    ASSERT_TRUE(out.completed);
    EXPECT_EQ(ChipBytes(sprom->base, sprom->size), data);
    EXPECT_EQ(chip_->SpromSecured(), secure);
  }
}

}  // namespace
}  // namespace quillon::test
