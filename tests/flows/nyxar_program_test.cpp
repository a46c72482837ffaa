// The Nyxar family on its simulated chip: a secure connect that finds the 1 MiB
// flash, the data flash, the one-time area and the CONFIG words; a program
// operation over APROM, the data flash and the one-time area read from the
// simulated chip itself; an entry written twice named by its index; the CONFIG
// words that split the flash and the data-flash banks at the next reset; a
// data-flash file over both secure ranges.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/lookup.hpp"
#include "common/hex_sums.hpp"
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

bool AllErased(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

flows::RegionImage NyxarImage(int kind, const char* name, std::vector<flows::ImageSegment> segments, bool hex) {
  flows::RegionImage r;
  r.kind = kind;
  r.name = name;
  r.hex = r.namedRanges = hex;
  r.segments = std::move(segments);
  return r;
}

class NyxarSession : public TzChipSession {
 protected:
  NyxarSession() : TzChipSession("Nyxar") {}
  void MakeChip(bool secureDebug) { TzChipSession::MakeChip(secureDebug, "Morzik"); }
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.nyxar_algorithm_s)) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.nyxar_algorithm_ns));
  }
  // The request as the family's hooks shape it for the chip.
  flows::ProgramOutcome Run(flows::ProgramRequest request, flows::ChipLayout chip) {
    const flows::FamilyHooks hooks = flows::NyxarHooks(flows::kSeriesNyxar);
    hooks.shapeRequest(chip, flows::FamilyJob{}, request);
    return session_->Program(request, chip, events_);
  }
};

TEST_F(NyxarSession, SecureConnectProgramsFlashDataFlashAndOtp) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  ASSERT_TRUE(flows::NyxarSecure(chip));
  ASSERT_NE(chip.Find(flows::kRegionAprom), nullptr);
  EXPECT_EQ(chip.Find(flows::kRegionAprom)->size, 0x100000u);
  EXPECT_EQ(chip.Find(flows::kRegionAprom)->pageSize, 8192u);
  EXPECT_EQ(chip.Find(flows::kRegionApromNs), nullptr);
  ASSERT_NE(chip.Find(flows::kRegionDataFlash), nullptr);
  EXPECT_EQ(chip.Find(flows::kRegionDataFlash)->base, 0x200000u);
  EXPECT_EQ(chip.Find(flows::kRegionDataFlash)->size, 0x8000u);
  EXPECT_EQ(chip.Find(flows::kRegionDataFlashNs), nullptr);
  ASSERT_NE(chip.Find(flows::kRegionOtp), nullptr);
  ASSERT_NE(chip.Find(flows::kRegionConfig), nullptr);
  EXPECT_EQ(chip.Find(flows::kRegionConfig)->base, 0x208000u);

  // A HEX image with a gap of whole pages: the page between keeps its bytes.
  const std::vector<uint8_t> kept = Bytes(0x2000, 9);
  ASSERT_TRUE(chip_->Load(0x4000, kept));
  const std::vector<uint8_t> a0 = Bytes(0x2345, 1), a1 = Bytes(0x300, 2), d = Bytes(0x2100, 3), otp = Bytes(0x20, 4);
  flows::ProgramRequest request;
  flows::ProgramOptions& o = request.options;
  o.erase = o.partialErase = o.program = o.verify = true;
  flows::RegionImage aprom = NyxarImage(flows::kRegionAprom, "APROM", {{0x0000, a0}, {0x6000, a1}}, true);
  aprom.pageMap = true;
  request.images = {aprom, NyxarImage(flows::kRegionDataFlash, "Data Flash", {{0, d}}, false),
                    NyxarImage(flows::kRegionOtp, "OTP", {{0, otp}}, false)};
  ASSERT_TRUE(Run(request, chip).completed) << Told();
  EXPECT_EQ(chip_->Peek(0x0000, 0x2345), a0);
  EXPECT_EQ(chip_->Peek(0x6000, 0x300), a1);
  EXPECT_EQ(chip_->Peek(0x4000, 0x2000), kept);
  EXPECT_TRUE(AllErased(chip_->Peek(0x2345, 0x2000 - 0x345)));
  EXPECT_EQ(chip_->Peek(0x200000, 0x2100), d);
  EXPECT_EQ(chip_->Peek(flows::kNyxarOtpBase, 0x20), otp);

  // The same entries again: the second write is refused with the first
  // entry's index.
  flows::ProgramRequest again;
  again.options.program = true;
  const std::vector<uint8_t> later = Bytes(0x10, 5);
  std::vector<uint8_t> entries(0x30, 0xFF);
  std::copy(later.begin(), later.end(), entries.begin() + 0x20);
  std::copy(later.begin(), later.end(), entries.begin() + 0x10);
  again.images = {NyxarImage(flows::kRegionOtp, "OTP", {{0, entries}}, false)};
  try {
    Run(again, chip);
    ADD_FAILURE() << "a written entry was taken again";
  } catch (const CICEException& e) {
    EXPECT_STREQ(e.GetText(), "The OTP Index 1 is already programmed!");
  }
  EXPECT_EQ(chip_->Peek(flows::kNyxarOtpBase, 0x20), otp);
}

// An entry the chip already holds is refused before anything is written,
// however the flash is erased: the flash and the data flash keep what they
// held, and so does every other entry.
TEST_F(NyxarSession, AnOtpEntryAlreadyWrittenIsRefusedBeforeTheFlash) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  ASSERT_TRUE(flows::NyxarSecure(chip));
  const std::vector<uint8_t> held = Bytes(0x10, 20), aprom = Bytes(0x4000, 21), data = Bytes(0x800, 22);
  ASSERT_TRUE(chip_->Load(flows::kNyxarOtpBase, held));
  ASSERT_TRUE(chip_->Load(0, aprom));
  ASSERT_TRUE(chip_->Load(0x200000, data));
  struct Case {
    const char* what;
    bool erase, partialErase;
  };
  for (const Case& c :
       {Case{"page erase", true, true}, Case{"whole-chip erase", true, false}, Case{"no erase", false, false}}) {
    SCOPED_TRACE(c.what);
    flows::ProgramRequest request;
    flows::ProgramOptions& o = request.options;
    o.erase = c.erase;
    o.partialErase = c.partialErase;
    o.program = o.verify = true;
    // Entry 1 is free and would be written first were the run not refused.
    std::vector<uint8_t> entries = Bytes(0x20, 23);
    request.images = {NyxarImage(flows::kRegionAprom, "APROM", {{0, Bytes(0x2000, 24)}}, false),
                      NyxarImage(flows::kRegionDataFlash, "Data Flash", {{0, Bytes(0x100, 25)}}, false),
                      NyxarImage(flows::kRegionOtp, "OTP", {{0, entries}}, false)};
    try {
      Run(request, chip);
      ADD_FAILURE() << "a written entry was taken again";
    } catch (const CICEException& e) {
      EXPECT_STREQ(e.GetText(), "The OTP Index 0 is already programmed!");
    }
    EXPECT_EQ(chip_->Peek(0, 0x4000), aprom);
    EXPECT_EQ(chip_->Peek(0x200000, 0x800), data);
    EXPECT_EQ(chip_->Peek(flows::kNyxarOtpBase, 0x10), held);
    EXPECT_TRUE(AllErased(chip_->Peek(flows::kNyxarOtpBase + 0x10, 0x10)));
  }
  // An entry the image leaves erased is not looked at: the free one is taken.
  std::vector<uint8_t> second(0x20, 0xFF);
  const std::vector<uint8_t> entry = Bytes(0x10, 26);
  std::copy(entry.begin(), entry.end(), second.begin() + 0x10);
  flows::ProgramRequest request;
  request.options.program = request.options.verify = true;
  request.images = {NyxarImage(flows::kRegionOtp, "OTP", {{0, second}}, false)};
  ASSERT_TRUE(Run(request, chip).completed) << Told();
  EXPECT_EQ(chip_->Peek(flows::kNyxarOtpBase, 0x10), held);
  EXPECT_EQ(chip_->Peek(flows::kNyxarOtpBase + 0x10, 0x10), entry);
}

// A run with a serial number and no CONFIG words writes the serial number and
// then the OTP entries, last, while the algorithm still runs: just before the
// chip reset (or release) that ends the run.
TEST_F(NyxarSession, OtpEntriesGoLastAfterTheSerialNumber) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Nyxar");
  ASSERT_TRUE(series.has_value());
  for (bool resetAfter : {false, true}) {
    flows::ProgramRequest request;
    flows::ProgramOptions& o = request.options;
    o.erase = o.partialErase = o.program = o.verify = true;
    o.resetAfter = resetAfter;
    o.serialNumber = true;
    o.serialAddress = 0x3000;
    o.serialValue = 0x12345678u;
    request.images = {NyxarImage(flows::kRegionAprom, "APROM", {{0, Bytes(0x400, 6)}}, true),
                      NyxarImage(flows::kRegionOtp, "OTP", {{0, Bytes(0x10, 7)}}, false)};
    flows::NyxarHooks(flows::kSeriesNyxar).shapeRequest(chip, flows::FamilyJob{}, request);
    const flows::ProgramPlan plan = flows::PlanProgram(series->description, chip, request.images, request.options);
    std::vector<std::string> steps;
    for (const flows::Step& s : plan.steps) steps.push_back(flows::DescribeStep(s));
    auto where = [&](auto is) { return std::find_if(plan.steps.begin(), plan.steps.end(), is) - plan.steps.begin(); };
    const auto sn = where([](const flows::Step& s) { return std::holds_alternative<flows::step::SerialNumber>(s); });
    const auto otp = where([](const flows::Step& s) {
      const auto* f = std::get_if<flows::step::Family>(&s);
      return f && f->what == "OTP";
    });
    ASSERT_LT(sn, static_cast<ptrdiff_t>(plan.steps.size())) << ::testing::PrintToString(steps);
    ASSERT_LT(otp, static_cast<ptrdiff_t>(plan.steps.size())) << ::testing::PrintToString(steps);
    EXPECT_LT(sn, otp) << ::testing::PrintToString(steps);
    for (auto i = otp + 1; i < static_cast<ptrdiff_t>(plan.steps.size()); ++i)
      EXPECT_TRUE(std::holds_alternative<flows::step::ChipReset>(plan.steps[static_cast<size_t>(i)]) ||
                  std::holds_alternative<flows::step::Release>(plan.steps[static_cast<size_t>(i)]))
          << ::testing::PrintToString(steps);
  }
}

TEST_F(NyxarSession, ConfigWordsSplitFlashAndDataFlashAtTheNextReset) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  flows::ChipLayout chip = session_->layout;
  // CONFIG4: the non-secure flash from 0x80000; CONFIG5: banks 0 and 2 secure.
  flows::ProgramRequest words;
  words.options.erase = words.options.partialErase = words.options.program = words.options.verify = true;
  words.options.config = std::array<uint32_t, 4>{0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  words.options.configTail = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x80000u, 0xFFFFFFFFu, 0x5u};
  ASSERT_TRUE(session_->Program(words, chip, events_).completed) << Told();
  EXPECT_EQ(chip_->Peek(0x208000, 4), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(chip_->Peek(0x208020, 4), (std::vector<uint8_t>{0x00, 0x00, 0x08, 0x00}));
  EXPECT_EQ(chip_->Peek(0x208028, 4), (std::vector<uint8_t>{0x05, 0x00, 0x00, 0x00}));
  Disconnect();

  chip_->ResetChip(false);
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout after = session_->layout;
  ASSERT_NE(after.Find(flows::kRegionAprom), nullptr);
  EXPECT_EQ(after.Find(flows::kRegionAprom)->size, 0x80000u);
  ASSERT_NE(after.Find(flows::kRegionApromNs), nullptr);
  EXPECT_EQ(after.Find(flows::kRegionApromNs)->base, 0x80000u);
  ASSERT_NE(after.Find(flows::kRegionDataFlashPart1), nullptr);
  EXPECT_EQ(after.Find(flows::kRegionDataFlashPart1)->base, 0x204000u);
  ASSERT_NE(after.Find(flows::kRegionDataFlashNs), nullptr);
  EXPECT_EQ(after.Find(flows::kRegionDataFlashNs)->base, 0x202000u);

  // A secure data-flash HEX file over both secure ranges, an APROM NS binary.
  const std::vector<uint8_t> r0 = Bytes(0x1000, 6), r1 = Bytes(0x800, 7), ns = Bytes(0x1234, 8);
  flows::ProgramRequest request;
  flows::ProgramOptions& o = request.options;
  o.erase = o.partialErase = o.program = o.verify = true;
  request.images = {NyxarImage(flows::kRegionDataFlash, "Data Flash", {{0x201000, r0}, {0x204000, r1}}, true),
                    NyxarImage(flows::kRegionApromNs, "APROM_NS", {{0, ns}}, false)};
  ASSERT_TRUE(Run(request, after).completed) << Told();
  EXPECT_EQ(chip_->Peek(0x201000, 0x1000), r0);
  EXPECT_EQ(chip_->Peek(0x204000, 0x800), r1);
  EXPECT_TRUE(AllErased(chip_->Peek(0x202000, 0x2000)));
  EXPECT_EQ(chip_->Peek(0x80000, 0x1234), ns);

  // Bytes that would land in a non-secure bank are refused before the chip is touched.
  flows::ProgramRequest across;
  across.options.program = true;
  across.images = {NyxarImage(flows::kRegionDataFlash, "Data Flash", {{0x201F00, Bytes(0x200, 9)}}, true)};
  try {
    Run(across, after);
    ADD_FAILURE() << "a file across the non-secure bank was taken";
  } catch (const CICEException& e) {
    EXPECT_STREQ(e.GetText(), "The write address or size exceeds the range of Data Flash!");
  }
  EXPECT_TRUE(AllErased(chip_->Peek(0x202000, 0x100)));
}

// Data-flash scrambling: the secure data flash holds the bytes XOR-ed with the
// key by address, the verify compares the plain bytes through the scrambler,
// and the non-secure banks after it take their bytes as they are.
TEST_F(NyxarSession, ScrambledSecureDataFlashAndPlainNonSecureBanks) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // Banks 0 and 1 secure, 2 and 3 non-secure.
  ASSERT_TRUE(chip_->Load(0x208028, std::vector<uint8_t>{0x03, 0x00, 0x00, 0x00}));
  chip_->ResetChip(false);
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  ASSERT_NE(chip.Find(flows::kRegionDataFlashNs), nullptr);
  constexpr uint32_t kKey = 0xA55A1234u;
  flows::NyxarJob job;
  job.scramble = true;
  job.scrambleKey = kKey;
  const std::vector<uint8_t> secure = Bytes(0x1003, 41), ns = Bytes(0x200, 42);
  flows::ProgramRequest request;
  flows::ProgramOptions& o = request.options;
  o.erase = o.partialErase = o.program = o.verify = true;
  request.images = {NyxarImage(flows::kRegionDataFlash, "Data Flash", {{0x200001u, secure}}, true),
                    NyxarImage(flows::kRegionDataFlashNs, "Data Flash NS", {{0, ns}}, false)};
  flows::AddNyxarDataScrambling(job, o);
  try {
    ASSERT_TRUE(Run(request, chip).completed) << Told();
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  std::vector<uint8_t> stored = secure;
  for (size_t i = 0; i < stored.size(); ++i) stored[i] ^= static_cast<uint8_t>(kKey >> (8 * ((1 + i) % 4)));
  EXPECT_EQ(chip_->Peek(0x200001, 0x1003), stored);
  EXPECT_EQ(chip_->Peek(0x204000, 0x200), ns);

  // The secure data flash alone: the run still leaves the scrambler off.
  flows::ProgramRequest alone;
  alone.options.erase = alone.options.partialErase = alone.options.program = alone.options.verify = true;
  alone.images = {NyxarImage(flows::kRegionDataFlash, "Data Flash", {{0x200001u, secure}}, true)};
  flows::AddNyxarDataScrambling(job, alone.options);
  try {
    ASSERT_TRUE(Run(alone, chip).completed) << Told();
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0x200001, 0x1003), stored);
  EXPECT_EQ(chip_->MmioRead(flows::kNyxarScramblerControl, 4) & 1u, 0u);
}

// A serial number in the scrambled secure data flash is stored scrambled as the
// bytes around it, so that the chip reads the number itself; one in the
// non-secure banks is stored as it is.
TEST_F(NyxarSession, ASerialNumberInTheScrambledDataFlashIsStoredScrambled) {
  constexpr uint32_t kKey = 0xA55A1234u, kNumber = 0x12345678u;
  struct Case {
    uint32_t address;
    bool scrambled;
  };
  for (const Case& c : {Case{0x200010u, true}, Case{0x200ABDu, true}, Case{0x204020u, false}}) {
    SCOPED_TRACE(c.address);
    MakeChip(true);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    // Banks 0 and 1 secure, 2 and 3 non-secure.
    ASSERT_TRUE(chip_->Load(0x208028, std::vector<uint8_t>{0x03, 0x00, 0x00, 0x00}));
    chip_->ResetChip(false);
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::ChipLayout chip = session_->layout;
    flows::NyxarJob job;
    job.scramble = true;
    job.scrambleKey = kKey;
    const std::vector<uint8_t> secure = Bytes(0x1000, 51), ns = Bytes(0x100, 52);
    flows::ProgramRequest request;
    flows::ProgramOptions& o = request.options;
    o.erase = o.partialErase = o.program = o.verify = true;
    o.serialNumber = true;
    o.serialAddress = c.address;
    o.serialValue = kNumber;
    request.images = {NyxarImage(flows::kRegionDataFlash, "Data Flash", {{0, secure}}, false),
                      NyxarImage(flows::kRegionDataFlashNs, "Data Flash NS", {{0, ns}}, false)};
    flows::AddNyxarDataScrambling(job, o);
    try {
      ASSERT_TRUE(Run(request, chip).completed) << Told();
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    // What the chip's descrambler gives back at every byte of the secure data
    // flash: the file, with the number at its address.
    std::vector<uint8_t> plain = secure;
    std::vector<uint8_t> plainNs(0x2000, 0xFF);
    std::copy(ns.begin(), ns.end(), plainNs.begin());
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t at = c.address + i;
      (c.scrambled ? plain[at - 0x200000] : plainNs[at - 0x204000]) = static_cast<uint8_t>(kNumber >> (8 * i));
    }
    std::vector<uint8_t> stored = chip_->Peek(0x200000, 0x1000);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] ^= static_cast<uint8_t>(kKey >> (8 * (i % 4)));
    EXPECT_EQ(stored, plain);
    EXPECT_EQ(chip_->Peek(0x204000, 0x2000), plainNs);
    EXPECT_EQ(chip_->MmioRead(flows::kNyxarScramblerControl, 4) & 1u, 0u);
    Disconnect();
  }
}

// The connect's whole read shows the secure data flash as the user wrote it:
// with scrambling on, the chip's scrambler turns the stored bytes back while
// they are read, and is off again after; with it off, the view shows the
// bytes as the chip stores them.
TEST_F(NyxarSession, AWholeReadAtConnectShowsTheDataFlashUnscrambled) {
  constexpr uint32_t kKey = 0x5AC3E1F7u;
  const std::vector<uint8_t> plain = Bytes(0x1000, 43);
  std::vector<uint8_t> stored = plain;
  for (size_t i = 0; i < stored.size(); ++i) stored[i] ^= static_cast<uint8_t>(kKey >> (8 * (i % 4)));
  for (const bool scrambling : {true, false}) {
    SCOPED_TRACE(scrambling);
    MakeChip(true);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    ASSERT_TRUE(chip_->Load(0x200000, stored));
    settings_.nyxar_dflash_scramble_enable = scrambling;
    settings_.nyxar_dflash_scramble_key = kKey;
    std::optional<flows::FamilySeries> series = flows::FindFamilySeries(series_);
    ASSERT_TRUE(series.has_value());
    session_ = std::make_unique<flows::Session>(*series, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(session_->Probe(3300));
    flows::ConnectOptions o;
    o.readBack = true;
    flows::ReadBackBuffers read;
    ASSERT_EQ(session_->Connect(session_->layout, o, events_, &read), flows::ConnectResult::Connected) << Told();
    ASSERT_GE(read[flows::kRegionDataFlash].size(), plain.size());
    read[flows::kRegionDataFlash].resize(plain.size());
    EXPECT_EQ(read[flows::kRegionDataFlash], scrambling ? plain : stored);
    // The chip still holds the scrambled bytes, and reads plain again.
    EXPECT_EQ(chip_->Peek(0x200000, static_cast<uint32_t>(stored.size())), stored);
    EXPECT_EQ(chip_->MmioRead(flows::kNyxarScramblerControl, 4) & 1u, 0u);
    Disconnect();
  }
}

// The connect's whole read shows each side's data flash as one: both of its
// ranges, the second at its distance from the first with erased bytes
// between; a debugger without secure access reads the non-secure side only.
TEST_F(NyxarSession, AWholeReadAtConnectJoinsTheDataFlashRangesOfEachSide) {
  for (const bool secure : {true, false}) {
    SCOPED_TRACE(secure);
    MakeChip(secure);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    // CONFIG5: of the four 8 KB banks at 0x200000, banks 0 and 2 are secure.
    ASSERT_TRUE(chip_->Load(0x208028, std::vector<uint8_t>{0x05, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(chip_->Load(0x200000, Bytes(0x8000, 47)));
    chip_->ResetChip(false);
    std::optional<flows::FamilySeries> series = flows::FindFamilySeries(series_);
    ASSERT_TRUE(series.has_value());
    session_ = std::make_unique<flows::Session>(*series, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(session_->Probe(3300));
    flows::ConnectOptions o;
    o.readBack = true;
    flows::ReadBackBuffers read;
    ASSERT_EQ(session_->Connect(session_->layout, o, events_, &read), flows::ConnectResult::Connected) << Told();
    const auto joined = [&](uint32_t first, uint32_t second) {
      std::vector<uint8_t> v = chip_->Peek(first, 0x2000);
      v.resize(second - first, 0xFF);
      const std::vector<uint8_t> b = chip_->Peek(second, 0x2000);
      v.insert(v.end(), b.begin(), b.end());
      return v;
    };
    EXPECT_EQ(read[flows::kRegionDataFlash], secure ? joined(0x200000, 0x204000) : std::vector<uint8_t>{});
    EXPECT_EQ(read[flows::kRegionDataFlashNs], joined(0x202000, 0x206000));
    EXPECT_EQ(read.count(flows::kRegionDataFlashPart1), 0u);
    EXPECT_EQ(read.count(flows::kRegionDataFlashNsPart1), 0u);
    Disconnect();
  }
}

// A debugger without secure access: the non-secure algorithms in the
// non-secure SRAM the mask names, the non-secure side only, and a HEX file
// linked for the non-secure alias lands at its flash address.
TEST_F(NyxarSession, NonSecureConnectProgramsTheNonSecureSide) {
  MakeChip(false);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // CONFIG4 and CONFIG5 as a secure program left them: non-secure flash from
  // 0xC0000, banks 2 and 3 non-secure.
  ASSERT_TRUE(chip_->Load(0x208020, std::vector<uint8_t>{0x00, 0x00, 0x0C, 0x00}));
  ASSERT_TRUE(chip_->Load(0x208028, std::vector<uint8_t>{0x03, 0x00, 0x00, 0x00}));
  chip_->ResetChip(false);
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  EXPECT_FALSE(flows::NyxarSecure(chip));
  EXPECT_EQ(chip.Find(flows::kRegionAprom), nullptr);
  EXPECT_EQ(chip.Find(flows::kRegionDataFlash), nullptr);
  EXPECT_EQ(chip.Find(flows::kRegionOtp), nullptr);
  EXPECT_EQ(chip.Find(flows::kRegionConfig), nullptr);
  ASSERT_NE(chip.Find(flows::kRegionApromNs), nullptr);
  EXPECT_EQ(chip.Find(flows::kRegionApromNs)->base, 0xC0000u);
  EXPECT_EQ(chip.Find(flows::kRegionApromNs)->size, 0x40000u);
  ASSERT_NE(chip.Find(flows::kRegionDataFlashNs), nullptr);
  EXPECT_EQ(chip.Find(flows::kRegionDataFlashNs)->base, 0x204000u);
  EXPECT_GE(chip.ramBase, 0x30000000u);

  const std::vector<uint8_t> ns = Bytes(0x1100, 31), d = Bytes(0x300, 32);
  flows::ProgramRequest request;
  flows::ProgramOptions& o = request.options;
  o.erase = o.partialErase = o.program = o.verify = true;
  request.images = {NyxarImage(flows::kRegionApromNs, "APROM_NS", {{0x100C2000u, ns}}, true),
                    NyxarImage(flows::kRegionDataFlashNs, "Data Flash NS", {{0, d}}, false)};
  try {
    ASSERT_TRUE(Run(request, chip).completed) << Told();
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0xC2000, 0x1100), ns);
  EXPECT_EQ(chip_->Peek(0x204000, 0x300), d);
}

// An erase with partial erase off: the whole-chip erase only for a debugger
// with secure access to a chip in its Vendor or OEM stage, which then places
// the image by the erased CONFIG words; any other chip is erased page by page
// and keeps every page the image does not touch. The whole chip goes through
// the chip's own flash controller, not the adapter's erase, and the chip is
// reset after it without unlock codes (reset kind 0), with no debugger reset
// (kind 2) before it; the one-time entries stay.
TEST_F(NyxarSession, WholeChipEraseOnlyWithSecureAccessInAnEarlyStage) {
  const struct {
    bool secure;
    uint32_t stage;
    int kind;
    bool wholeChip;
  } cases[] = {
      {false, 0, flows::kRegionApromNs, false},  // the secure side is not the debugger's to wipe
      {true, 7, flows::kRegionApromNs, false},   // a deployed chip keeps what it holds
      {true, 3, flows::kRegionAprom, true},      // the OEM stage: the whole chip, all of it secure after
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "secure " << c.secure << ", stage " << c.stage);
    TzChipSession::MakeChip(c.secure, "Morzik", [&](sim::ChipProfile& p) { p.plmStage = c.stage; });
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    // Non-secure flash from 0xC0000, data-flash banks 0 and 1 non-secure.
    ASSERT_TRUE(chip_->Load(0x208020, std::vector<uint8_t>{0x00, 0x00, 0x0C, 0x00}));
    ASSERT_TRUE(chip_->Load(0x208028, std::vector<uint8_t>{0x0C, 0x00, 0x00, 0x00}));
    const std::vector<uint8_t> secureKept = Bytes(0x100, 41), nsKept = Bytes(0x100, 42), dataKept = Bytes(0x80, 43);
    ASSERT_TRUE(chip_->Load(0x40000, secureKept));
    ASSERT_TRUE(chip_->Load(0xE0000, nsKept));
    ASSERT_TRUE(chip_->Load(0x200000, dataKept));
    const std::vector<uint8_t> otpKept = Bytes(0x10, 45);
    ASSERT_TRUE(chip_->Load(0x602000, otpKept));
    chip_->ResetChip(false);
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    ASSERT_EQ(session_->layout.dpm.plmStage, c.stage);
    const size_t resetsBefore = adapter_->Resets().size();

    settings_.nyxar_program_chip_setting = false;
    const std::vector<uint8_t> image = Bytes(0x1000, 44);
    flows::FamilyJob job;
    job.erase = job.program = job.verify = true;
    job.partialErase = false;
    flows::JobRegion region;
    region.kind = c.kind;
    region.segments = std::vector<flows::ImageSegment>{{0, image}};
    region.start = 0xC2000;
    job.regions = {region};
    job.family = flows::NyxarJobOf(settings_, session_->layout, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    try {
      ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    EXPECT_EQ(chip_->Peek(0xC2000, 0x1000), image);
    for (const auto& [at, kept] :
         {std::pair{0x40000u, secureKept}, std::pair{0xE0000u, nsKept}, std::pair{0x200000u, dataKept}}) {
      const std::vector<uint8_t> now = chip_->Peek(at, static_cast<uint32_t>(kept.size()));
      if (c.wholeChip)
        EXPECT_TRUE(AllErased(now)) << std::hex << at;
      else
        EXPECT_EQ(now, kept) << std::hex << at;
    }
    // The erase took the CONFIG words with it, or left them alone.
    EXPECT_EQ(chip_->Peek(0x208020, 4),
              c.wholeChip ? std::vector<uint8_t>(4, 0xFF) : (std::vector<uint8_t>{0x00, 0x00, 0x0C, 0x00}));
    EXPECT_EQ(chip_->Peek(0x602000, 0x10), otpKept);
    if (c.wholeChip) {
      // The resets of the run in order, by kind; the run starts with the
      // unlock-code reset (kind 1) and ends with its reset after programming.
      std::vector<uint32_t> kinds;
      const auto resets = adapter_->Resets();
      for (size_t i = resetsBefore; i < resets.size(); ++i) kinds.push_back(resets[i][0]);
      const auto zero = std::find(kinds.begin(), kinds.end(), 0u);
      ASSERT_NE(zero, kinds.end()) << testing::PrintToString(kinds);
      EXPECT_EQ(std::find(kinds.begin(), zero, 2u), zero) << testing::PrintToString(kinds);
    }
    TearDown();
  }
}

// An offline image of APROM (HEX with a gap), the data flash, the one-time
// entries and the CONFIG words, built on the connected chip, programmed by the
// simulated adapter alone and read back through the session.
TEST_F(NyxarSession, OfflineImageProgramsTheChipOnTheAdapterAlone) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  settings_.nyxar_program_chip_setting = true;
  settings_.nyxar_program_option_partial_erase = true;
  const std::vector<uint8_t> a0 = Bytes(0x1234, 21), a1 = Bytes(0x100, 22), d = Bytes(0x900, 23), otp = Bytes(0x30, 24);
  flows::FamilyJob job;
  job.erase = job.program = job.verify = job.partialErase = true;
  job.config = std::array<uint32_t, 4>{0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  flows::JobRegion aprom;
  aprom.kind = flows::kRegionAprom;
  aprom.hex = aprom.namedRanges = true;
  aprom.segments = std::vector<flows::ImageSegment>{{0x0000, a0}, {0x8000, a1}};
  flows::JobRegion data;
  data.kind = flows::kRegionDataFlash;
  data.segments = std::vector<flows::ImageSegment>{{0, d}};
  flows::JobRegion entries;
  entries.kind = flows::kRegionOtp;
  entries.segments = std::vector<flows::ImageSegment>{{0, otp}};
  job.regions = {aprom, data, entries};
  job.family = flows::NyxarJobOf(settings_, chip, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  job.offline.partName = "NYX301KJ8AE";
  job.offline.voltageMv = 3300;
  std::string work;
  flows::Session::OfflineOutcome out;
  try {
    out = session_->CreateOffline(job, chip, chip, work, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed);
  EXPECT_NE(chip_->Peek(0x0000, 0x1234), a0);
  // The information block as the adapter holds it.
  const std::vector<uint8_t> info = adapter_->OfflineFlash(0, 576);
  auto word = [&](uint32_t at) {
    return uint32_t(info[at]) | uint32_t(info[at + 1]) << 8 | uint32_t(info[at + 2]) << 16 |
           uint32_t(info[at + 3]) << 24;
  };
  EXPECT_EQ(word(0x008), 0x603u);
  EXPECT_EQ(word(0x00C), 0x08301000u);
  EXPECT_EQ(word(0x178), 0x8100u);  // APROM, the gap included
  EXPECT_EQ(word(0x190), 0x900u);
  EXPECT_EQ(word(0x188), 0x200000u);
  EXPECT_EQ(word(0x1D4), 0x30u);
  EXPECT_EQ(word(0x1D8), 0xFFFFFFFFu);  // no second secure data-flash part
  EXPECT_EQ(word(0x1A8), 0x0005008Du);
  EXPECT_EQ(word(0x1AC), 0x40000008u);
  EXPECT_EQ(word(0x1F0) & 0xFFu, 0x31u);
  EXPECT_EQ(word(0x1F4), 0xFFFFFFFEu);
  EXPECT_EQ(word(0x09A) & 0x6001u, 0x6001u);

  const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(0x0000, 0x1234), a0);
  EXPECT_EQ(chip_->Peek(0x8000, 0x100), a1);
  EXPECT_EQ(chip_->Peek(0x200000, 0x900), d);
  EXPECT_EQ(chip_->Peek(flows::kNyxarOtpBase, 0x30), otp);
  EXPECT_EQ(chip_->Peek(0x208000, 4), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));

  const flows::OfflineReadResult back = session_->ReadOfflineData(work, flows::kNyxarPage, nullptr, events_);
  EXPECT_TRUE(back.accepted);
  const auto readAprom = back.regions.find(flows::kRegionAprom);
  ASSERT_NE(readAprom, back.regions.end());
  ASSERT_GE(readAprom->second.size(), 0x8100u);
  EXPECT_TRUE(std::equal(a0.begin(), a0.end(), readAprom->second.begin()));
  EXPECT_TRUE(std::equal(a1.begin(), a1.end(), readAprom->second.begin() + 0x8000));
  ASSERT_TRUE(back.config.has_value());
  EXPECT_EQ((*back.config)[0], 0xFFFFFFFEu);
}

// A file list whose first file lies past the flash's start: with a partial
// erase the adapter erases only from the lowest file on, so the pages in front
// of it keep their bytes.
TEST_F(NyxarSession, OfflineListStartsAtItsLowestFile) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  settings_.nyxar_program_option_partial_erase = true;
  const std::vector<uint8_t> before = Bytes(0x4000, 25), first = Bytes(0x1800, 26), second = Bytes(0x600, 27);
  ASSERT_TRUE(chip_->Program(0, before));
  flows::FamilyJob job;
  job.erase = job.program = job.verify = job.partialErase = true;
  flows::JobRegion list;
  list.kind = flows::kRegionAprom;
  list.namedRanges = true;
  list.segments = std::vector<flows::ImageSegment>{{0x4000, first}, {0x9000, second}};
  job.regions = {list};
  job.family = flows::NyxarJobOf(settings_, chip, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  std::string work;
  flows::Session::OfflineOutcome out;
  try {
    out = session_->CreateOffline(job, chip, chip, work, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed);
  const std::vector<uint8_t> info = adapter_->OfflineFlash(0, 576);
  auto word = [&](uint32_t at) {
    return uint32_t(info[at]) | uint32_t(info[at + 1]) << 8 | uint32_t(info[at + 2]) << 16 |
           uint32_t(info[at + 3]) << 24;
  };
  EXPECT_EQ(word(0x170), 0x4000u);
  EXPECT_EQ(word(0x178), 0x9600u - 0x4000u);

  const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(0, 0x4000), before);
  EXPECT_EQ(chip_->Peek(0x4000, 0x1800), first);
  EXPECT_EQ(chip_->Peek(0x5800, 0x3800), std::vector<uint8_t>(0x3800, 0xFF));
  EXPECT_EQ(chip_->Peek(0x9000, 0x600), second);
}

// With the whole chip erased the adapter's settings carry each region's CRC
// over its page-padded span, and the secure data flash goes into the image as
// the chip's scrambler stores it: the adapter writes it as it stands, checks
// the CRCs against the chip, and the views show the plain bytes. A CRC word
// that does not match the chip fails the run.
TEST_F(NyxarSession, OfflineImageCarriesRegionCrcsAndTheScrambledDataFlash) {
  MakeChip(true);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::ChipLayout chip = session_->layout;
  constexpr uint32_t kKey = 0xA55A1234u;
  settings_.nyxar_program_option_partial_erase = false;
  settings_.nyxar_dflash_scramble_enable = true;
  settings_.nyxar_dflash_scramble_key = kKey;
  const std::vector<uint8_t> a0 = Bytes(0x1234, 51), d = Bytes(0x1003, 52);
  flows::FamilyJob job;
  job.erase = job.program = job.verify = true;
  flows::JobRegion aprom;
  aprom.kind = flows::kRegionAprom;
  aprom.segments = std::vector<flows::ImageSegment>{{0, a0}};
  flows::JobRegion data;
  data.kind = flows::kRegionDataFlash;
  data.hex = data.namedRanges = true;
  data.segments = std::vector<flows::ImageSegment>{{0x200001u, d}};
  job.regions = {aprom, data};
  flows::NyxarJob nyxar = flows::NyxarJobOf(settings_, chip, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  // APROM as a list of files records the list's first file's sum.
  nyxar.listSums[flows::kRegionAprom] = 0xBEEF;
  job.family = nyxar;
  job.offline.partName = "NYX301KJ8AE";
  std::string work;
  try {
    ASSERT_TRUE(session_->CreateOffline(job, chip, chip, work, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  const std::vector<uint8_t> info = adapter_->OfflineFlash(0, 576);
  EXPECT_EQ(
      uint32_t(info[0x1B0]) | uint32_t(info[0x1B1]) << 8 | uint32_t(info[0x1B2]) << 16 | uint32_t(info[0x1B3]) << 24,
      kKey);
  EXPECT_EQ(info[0x010] | info[0x011] << 8, 0xBEEF);
  // The CRC words behind the generation's gap: APROM, then the secure data
  // flash four words on; the regions not written stay erased.
  const auto& mcu = adapter_->Mcu().Layout();
  const uint32_t crcs = mcu.flashSize - 2 * mcu.pageSize + 0x100 + 340;
  const flows::RegionLayout* dataFlash = chip.Find(flows::kRegionDataFlash);
  ASSERT_NE(dataFlash, nullptr);
  EXPECT_EQ(adapter_->McuWord(crcs), PaddedCrc32(a0.data(), a0.size(), flows::kNyxarPage));
  EXPECT_EQ(adapter_->McuWord(crcs + 4), 0xFFFFFFFFu);
  EXPECT_EQ(adapter_->McuWord(crcs + 20), PaddedCrc32(d.data(), d.size(), dataFlash->pageSize));
  EXPECT_EQ(adapter_->McuWord(crcs + 24), 0xFFFFFFFFu);

  const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(0, 0x1234), a0);
  std::vector<uint8_t> stored = d;
  for (size_t i = 0; i < stored.size(); ++i) stored[i] ^= static_cast<uint8_t>(kKey >> (8 * ((1 + i) % 4)));
  EXPECT_EQ(chip_->Peek(0x200001, 0x1003), stored);

  const flows::OfflineReadResult back = session_->ReadOfflineData(work, flows::kNyxarPage, nullptr, events_);
  ASSERT_TRUE(back.accepted);
  const auto view = back.regions.find(flows::kRegionDataFlash);
  ASSERT_NE(view, back.regions.end());
  ASSERT_GE(view->second.size(), d.size());
  EXPECT_TRUE(std::equal(d.begin(), d.end(), view->second.begin()));

  adapter_->SetMcuWord(crcs + 20, adapter_->McuWord(crcs + 20) ^ 1u);
  const sim::SimAdapter::OfflineRun wrong = adapter_->RunOfflineImage();
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.error, "CRC mismatch");
}

// An image built with partial erase off: the adapter erases the whole chip
// (option bit 4 clear) and places the regions by erased CONFIG4 and CONFIG5
// only for a chip in its Vendor or OEM stage; a deployed chip is erased page by
// page and keeps its own words.
TEST_F(NyxarSession, OfflineWholeChipEraseOnlyInAnEarlyStage) {
  for (const uint32_t stage : {0u, 7u}) {
    SCOPED_TRACE(stage);
    TzChipSession::MakeChip(true, "Morzik", [&](sim::ChipProfile& p) { p.plmStage = stage; });
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    ASSERT_TRUE(chip_->Load(0x208020, std::vector<uint8_t>{0x00, 0x00, 0x0C, 0x00}));
    ASSERT_TRUE(chip_->Load(0x208028, std::vector<uint8_t>{0x0C, 0x00, 0x00, 0x00}));
    chip_->ResetChip(false);
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::ChipLayout chip = session_->layout;
    settings_.nyxar_program_chip_setting = false;
    settings_.nyxar_program_option_partial_erase = false;
    settings_.nyxar_dflash_scramble_enable = false;
    flows::FamilyJob job;
    job.erase = job.program = job.verify = true;
    job.partialErase = false;
    flows::JobRegion aprom;
    aprom.kind = flows::kRegionAprom;
    aprom.segments = std::vector<flows::ImageSegment>{{0, Bytes(0x400, 61)}};
    job.regions = {aprom};
    job.family = flows::NyxarJobOf(settings_, chip, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    job.offline.partName = "NYX301KJ8AE";
    std::string work;
    try {
      ASSERT_TRUE(session_->CreateOffline(job, chip, chip, work, events_).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    const std::vector<uint8_t> info = adapter_->OfflineFlash(0, 576);
    auto word = [&](uint32_t at) {
      return uint32_t(info[at]) | uint32_t(info[at + 1]) << 8 | uint32_t(info[at + 2]) << 16 |
             uint32_t(info[at + 3]) << 24;
    };
    EXPECT_EQ(info[0x09A] & 0x10u, stage == 0 ? 0u : 0x10u);
    EXPECT_EQ(word(0x204), stage == 0 ? 0xFFFFFFFFu : 0xC0000u);
    EXPECT_EQ(word(0x208), stage == 0 ? 0xFFFFFFFFu : 0xCu);
    TearDown();
  }
}

TEST(NyxarRecord, NonSecureRamAndOtpRefusal) {
  const struct {
    uint32_t mask, base, size;
  } cases[] = {{0x0000000Cu, 0x30008000u, 0x8000u},
               {0x0u, 0x30000000u, 0u},
               {0x1u, 0x30000000u, 0x4000u},
               {0x0000001Bu, 0x30000000u, 0x8000u}};
  for (const auto& c : cases) {
    const flows::NyxarNsRam ram = flows::NyxarNonSecureRam(c.mask);
    EXPECT_EQ(ram.base, c.base) << c.mask;
    EXPECT_EQ(ram.size, c.size) << c.mask;
  }
  EXPECT_EQ(flows::NyxarOtpRefusal(0x00070001u), "The OTP Index 7 is already programmed!");
}

TEST(NyxarRecord, ChipInfoNamesSizesAndXomRanges) {
  ChipFlashInfo record{};
  ASSERT_EQ(GetPartInfo_Nyxar(0x08301000u, 0x80000u, 0x1u, true, &record), 0);
  flows::ChipLayout chip;
  chip.productId = record.productId;
  chip.record = record;
  flows::NyxarLayoutFromRecord(record, true, chip);
  chip.uid = {0x11u, 0x22u, 0x33u};
  chip.uid3 = 0x44u;
  chip.ucid = {0xAu, 0xBu, 0xCu, 0xDu};
  chip.xom = {{1, 0x10000u, 2 * flows::kNyxarPage}};
  // The secure side opened with its password (bit 16), three updates made; the
  // chip in its OEM stage.
  chip.dpm = {0x10300u, 0x00100u, 3u};
  EXPECT_EQ(flows::NyxarChipInfoText(chip, false),
            "APROM:512K, APROM_NS:512K, DATA:8K, DATA_NS:24K, RAM:96K\nUID/UCID/XOM/DPM/PLM: ...");
  EXPECT_EQ(flows::NyxarChipInfoText(chip, true),
            "APROM:512K, APROM_NS:512K, DATA:8K, DATA_NS:24K, RAM:96K\nUID:00000011-00000022-00000033-00000044"
            "\nUCID:0000000A-0000000B-0000000C-0000000D\nXOM0:Inactive\nXOM1:0x00010000-0x00013FFF"
            "\nXOM2:Inactive\nXOM3:Inactive\nDPM_S:OPEN state, Updated Times:3/7"
            "\nDPM_NS:DEFAULT state, Updated Times:1/7\nPLM:OEM Stage");
  // Without secure access: the non-secure side only.
  chip.record.variant = 'N';
  chip.dpm = {0x20000u, 0u, 0u};
  flows::NyxarLayoutFromRecord(record, false, chip);
  EXPECT_EQ(flows::NyxarChipInfoText(chip, false), "APROM_NS:512K, DATA_NS:24K, RAM:96K\nUID/UCID/DPM/PLM: ...");
  EXPECT_EQ(flows::NyxarChipInfoText(chip, true),
            "APROM_NS:512K, DATA_NS:24K, RAM:96K\nUID:00000011-00000022-00000033-00000044"
            "\nUCID:0000000A-0000000B-0000000C-0000000D\nDPM_NS:DEFAULT state, Updated Times:0/7\nPLM:Vendor Stage");
}

}  // namespace
}  // namespace quillon::test
