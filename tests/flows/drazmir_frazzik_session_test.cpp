// The Drazmir and Frazzik records on their simulated chips: the connect reads
// the Drazmir chip's execute-only area from its registers and the Frazzik
// chip's from the algorithm's chip-information block; the program operation
// writes APROM around an active execute-only area, in 512-byte pages on the
// Drazmir chips, each checked in the simulated chip's memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/connect.hpp"
#include "flows/families/drazmir.hpp"
#include "flows/families/frazzik.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/families/registry.hpp"
#include "flows/session.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/key_events.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  return out;
}

bool AllErased(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

using KeyEvents = KeyTypingEvents;

class DrazmirFrazzikSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1")); }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    session_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  bool HaveImages() const { return std::filesystem::exists(ImageFile("FlashAlgorithm_Drazmir.a")); }
  void Attach(const char* chipName) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip(chipName);
    ASSERT_TRUE(profile) << chipName;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
  }
  void Plug() {
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
  }
  void Open(const char* series) {
    series_ = flows::FindFamilySeries(series);
    ASSERT_TRUE(series_.has_value());
    session_ = std::make_unique<flows::Session>(*series_, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = [](CICE& ice, CICEGlobalMutex& owner) {
      const std::vector<uint32_t> ids = flows::ListAdapterIds(&ice);
      if (ids.empty()) return flows::kClaimNone;
      flows::SelectAdapterIndex(&ice, 0, ids);
      owner.SetAdapterId(ids[0]);
      return flows::kClaimChosen;
    };
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    session_->LoadAlgorithms();
  }
  flows::ConnectResult Connect() {
    uint32_t clock = 4000;
    flows::ConnectOptions o;
    return flows::ConnectTarget(*session_->ice, session_->description, session_->algorithms, session_->layout, clock, o,
                                events_, nullptr);
  }
  static flows::RegionImage Image(int kind, const char* name, uint32_t at, std::vector<uint8_t> bytes) {
    flows::RegionImage i;
    i.kind = kind;
    i.name = name;
    i.segments = {{at, std::move(bytes)}};
    return i;
  }

  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  std::unique_ptr<flows::Session> session_;
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CICEGlobalMutex owner_;
  KeyEvents events_;
};

// A partial erase from an offset one 512-byte page into APROM leaves the page
// below it as it was: the chip erases in 512-byte pages.
TEST_F(DrazmirFrazzikSession, DrazmirOffsetProgramKeepsThePageBelow) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Drazmir"));
  const std::vector<uint8_t> below = Bytes(0x200, 9);
  ASSERT_TRUE(chip_->Load(0, below));
  Plug();
  ASSERT_NO_FATAL_FAILURE(Open("Drazmir"));
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    const std::vector<uint8_t> image = Bytes(0x703, 1);
    flows::ProgramRequest request;
    request.options.partialErase = true;
    request.options.offsets[flows::kRegionAprom] = 0x200;
    request.images = {Image(flows::kRegionAprom, "APROM", 0, image)};
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
    EXPECT_EQ(chip_->Peek(0, 0x200), below);
    EXPECT_EQ(chip_->Peek(0x200, static_cast<uint32_t>(image.size())), image);
    EXPECT_TRUE(AllErased(chip_->Peek(0x903, 0x1000 - 0x903)));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// An active execute-only area: the connect finds it in the controller's
// registers, and an APROM image over it has the area erased with its own
// command before the image goes in.
TEST_F(DrazmirFrazzikSession, DrazmirImageOverTheExecuteOnlyAreaErasesItFirst) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Drazmir"));
  // Three pages at 0x2000 hold code the debugger cannot read; the record at
  // 0x200000 makes them an execute-only area at the next reset.
  ASSERT_TRUE(chip_->Load(0x2000, std::vector<uint8_t>(0x600, 0x5C)));
  ASSERT_TRUE(chip_->Load(0x200000, Words({0x2000, 3, 0xA5})));
  chip_->ResetChip(true);
  Plug();
  ASSERT_NO_FATAL_FAILURE(Open("Drazmir"));
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    ASSERT_EQ(session_->layout.xom.size(), 1u);
    EXPECT_EQ(session_->layout.xom[0].base, 0x2000u);
    EXPECT_EQ(session_->layout.xom[0].length, 0x600u);

    const std::vector<uint8_t> image = Bytes(0x2400, 2);
    flows::ProgramRequest request;
    request.options.partialErase = true;
    request.images = {Image(flows::kRegionAprom, "APROM", 0, image)};
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
    EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
    // The record went with the area: it does not come back.
    EXPECT_TRUE(AllErased(chip_->Peek(0x200000, 12)));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The chip settings with an execute-only area: its record follows the CONFIG
// words into an erased record page, replacing the area the chip had (which
// goes first, with its own command), and makes the new area at the next reset;
// with a whole-chip erase as well as with a page erase.
class DrazmirXomRecordWrite : public DrazmirFrazzikSession, public ::testing::WithParamInterface<bool> {};

TEST_P(DrazmirXomRecordWrite, TheNewAreaReplacesTheOldAtTheNextReset) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const bool partialErase = GetParam();
  ASSERT_NO_FATAL_FAILURE(Attach("Drazmir"));
  ASSERT_TRUE(chip_->Load(0x2000, std::vector<uint8_t>(0x600, 0x5C)));
  ASSERT_TRUE(chip_->Load(0x200000, Words({0x2000, 3, 0xA5})));
  chip_->ResetChip(true);
  Plug();
  ASSERT_NO_FATAL_FAILURE(Open("Drazmir"));
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    ASSERT_EQ(session_->layout.xom.size(), 1u);
    const std::vector<uint8_t> image = Bytes(0x800, 3);
    flows::ProgramRequest request;
    request.options.partialErase = partialErase;
    request.options.config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    // Area of four pages at 0x4000; flag 1 (state 0xA5).
    const std::optional<flows::AreaWrite> record = flows::DrazmirXomRecordWrite(1, (0x4000u << 9) | 4u);
    ASSERT_TRUE(record.has_value());
    request.options.areas = {*record};
    request.images = {Image(flows::kRegionAprom, "APROM", 0x4000, image)};
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
    EXPECT_EQ(chip_->Peek(0x200000, 12), Words({0x4000, 4, 0xA5}));
    EXPECT_EQ(chip_->Peek(0x4000, static_cast<uint32_t>(image.size())), image);
    // The old area's code is gone with it.
    EXPECT_TRUE(AllErased(chip_->Peek(0x2000, 0x600)));
    chip_->ResetChip(true);
    const flows::DrazmirXom xom = flows::ReadDrazmirXom(*session_->ice);
    EXPECT_TRUE(xom.active);
    EXPECT_EQ(xom.base, 0x4000u);
    EXPECT_EQ(xom.pages, 4u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

INSTANTIATE_TEST_SUITE_P(Drazmir, DrazmirXomRecordWrite, ::testing::Values(false, true));

// The Frazzik connect learns the chip from the algorithm's block: part, ids,
// CONFIG words and the execute-only regions, whose pages the read-back and the
// page erase leave alone.
TEST_F(DrazmirFrazzikSession, FrazzikChipInformationGivesThePartAndItsExecuteOnlyRegions) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Frazzik"));
  const std::vector<uint8_t> code(0x1000, 0x3C);
  ASSERT_TRUE(chip_->Load(0x1000, code));
  // Region 0: two 2 KB pages from 0x1000.
  ASSERT_TRUE(chip_->Load(0x200000, Words({0, 0x1000, 2, 0})));
  chip_->ResetChip(true);
  Plug();
  ASSERT_NO_FATAL_FAILURE(Open("Frazzik"));
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    const flows::ChipLayout& chip = session_->layout;
    EXPECT_EQ(chip.productId, 0x00260000u);
    EXPECT_EQ(chip.partCode, 0x3941u);
    ASSERT_EQ(chip.chipInfo.size(), 20u);
    EXPECT_EQ(chip.chipInfo[8], 0x00100002u);
    ASSERT_EQ(chip.xom.size(), 1u);
    EXPECT_EQ(chip.xom[0].base, 0x1000u);
    EXPECT_EQ(chip.xom[0].length, 0x1000u);
    ASSERT_NE(chip.Find(flows::kRegionAprom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionAprom)->size, 0x40000u);

    // An image around the region: the pages before and after it are written,
    // the region keeps its code.
    const std::vector<uint8_t> head = Bytes(0x1000, 3), tail = Bytes(0x900, 4);
    flows::ProgramRequest request;
    request.options.partialErase = true;
    flows::RegionImage image;
    image.kind = flows::kRegionAprom;
    image.name = "APROM";
    image.hex = true;
    image.pageMap = true;  // the window's APROM row skips pages without data
    image.segments = {{0, head}, {0x2000, tail}};
    request.images = {image};
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
    EXPECT_EQ(chip_->Peek(0, 0x1000), head);
    EXPECT_EQ(chip_->Peek(0x2000, 0x900), tail);
    EXPECT_EQ(chip_->Peek(0x1000, 0x1000), code);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The Frazzik chip settings' records after the APROM: the execute-only region
// record, the KPROM keys (checked by the key status they set) and the lock of
// all regions, each standing in the chip.
TEST_F(DrazmirFrazzikSession, FrazzikChipSettingsWriteTheirRecordsAfterTheRegions) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Frazzik"));
  Plug();
  ASSERT_NO_FATAL_FAILURE(Open("Frazzik"));
  const std::vector<uint8_t> image = Bytes(0x1203, 21);
  flows::JozrekSecurity s;
  s.chipSetting = true;
  s.allLock = true;
  // Region 0 at 0x10000, two pages.
  s.xomFlag = 0x1;
  s.xom = {0x01000002u, 0, 0, 0};
  s.kprom = std::array<uint32_t, 6>{0x11111111u, 0x22222222u, 0x33333333u, 3, 7, 0xFE};
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    flows::ProgramRequest request;
    request.options.partialErase = true;
    request.options.config = session_->layout.config;
    request.images = {Image(flows::kRegionAprom, "APROM", 0, image)};
    flows::AddJozrekSecurity(s, session_->layout, request.options);
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0x200000, 16), Words({0, 0x10000, 2, 0}));
  EXPECT_EQ(chip_->Peek(0x311000, 24), Words({0x11111111u, 0x22222222u, 0x33333333u, 3, 7, 0xFE}));
  EXPECT_EQ(chip_->Peek(0x210804, 4), Words({0xA5}));
}

// CONFIG3 keeps only its low three bits, on these chips as on the Jozrek ones.
TEST_F(DrazmirFrazzikSession, FrazzikConfig3IsWrittenWithItsUpperBitsSet) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Frazzik"));
  Plug();
  ASSERT_NO_FATAL_FAILURE(Open("Frazzik"));
  uint32_t base = 0;
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    const flows::RegionLayout* config = session_->layout.Find(flows::kRegionConfig);
    ASSERT_NE(config, nullptr);
    base = config->base;
    flows::ProgramRequest request;
    request.options.partialErase = true;
    request.options.config = std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x12345672u};
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(base + 12, 4), Words({0xFFFFFFFAu}));
}

// The OTP file goes into the chip's one-time area after the APROM, never
// erased; a file longer than the area is refused before anything is touched.
TEST_F(DrazmirFrazzikSession, FrazzikOtpFileGoesIntoTheOneTimeArea) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Frazzik"));
  Plug();
  ASSERT_NO_FATAL_FAILURE(Open("Frazzik"));
  const std::vector<uint8_t> image = Bytes(0x900, 31), otp = Bytes(0x40, 32);
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    flows::ProgramRequest tooLong;
    tooLong.images = {Image(flows::kRegionOtp, "OTP", 0, Bytes(0x1001, 33))};
    EXPECT_THROW(flows::TakeFrazzikOtpAsArea(tooLong), CICEException);
    flows::ProgramRequest request;
    request.options.partialErase = true;
    request.images = {Image(flows::kRegionAprom, "APROM", 0, image), Image(flows::kRegionOtp, "OTP", 0, otp)};
    flows::TakeFrazzikOtpAsArea(request);
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0x310000, static_cast<uint32_t>(otp.size())), otp);
  EXPECT_TRUE(AllErased(chip_->Peek(0x310040, 0x40)));
}

// OTP words the chip holds already: a file that gives one of them another
// value is refused before the chip is erased or written (with a whole-chip
// erase as with a page erase), the text naming the word; a file that repeats
// what they hold and goes on past them is written.
TEST_F(DrazmirFrazzikSession, FrazzikOtpFileOverWrittenWordsIsRefusedFirst) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Frazzik"));
  const std::vector<uint8_t> old = Bytes(0x900, 41), held = Bytes(0x40, 42);
  ASSERT_TRUE(chip_->Load(0, old));
  ASSERT_TRUE(chip_->Load(0x310000, held));
  std::vector<uint8_t> other = held, more = held;
  other[0x13] ^= 0x10;
  const std::vector<uint8_t> tail = Bytes(0x20, 43);
  more.insert(more.end(), tail.begin(), tail.end());
  std::vector<uint8_t> kept = held;
  kept.resize(more.size(), 0xFF);
  Plug();
  ASSERT_NO_FATAL_FAILURE(Open("Frazzik"));
  struct Row {
    bool partialErase;
    const std::vector<uint8_t>& otp;
    const char* refusal;  // nullptr: written
  };
  const Row rows[] = {
      {false, other, "The OTP is already programmed at 0x00310010!"},
      {true, other, "The OTP is already programmed at 0x00310010!"},
      {false, more, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.partialErase ? "page erase" : "whole-chip erase") +
                 (row.refusal ? ", another value" : ", the same words and more"));
    std::string said;
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
      flows::ProgramRequest request;
      request.options.partialErase = row.partialErase;
      request.images = {Image(flows::kRegionAprom, "APROM", 0, Bytes(0x900, 44)),
                        Image(flows::kRegionOtp, "OTP", 0, row.otp)};
      flows::TakeFrazzikOtpAsArea(request);
      EXPECT_TRUE(session_->Program(request, session_->layout, events_).completed);
    } catch (const CICEException& e) {
      said = e.GetText();
    }
    EXPECT_EQ(said, row.refusal ? row.refusal : "");
    EXPECT_EQ(chip_->Peek(0x310000, static_cast<uint32_t>(more.size())), row.refusal ? kept : more);
    if (row.refusal) {
      EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(old.size())), old);
    }
    EXPECT_EQ(chip_->OneTimeRefusals(), 0u);
  }
}

// The KaBL2 record goes into APROM with the APROM HEX file: lying below the
// file it widens the range downwards, the two are programmed (checked in the
// chip's memory) and the page between them, which neither names, stays as it was.
TEST_F(DrazmirFrazzikSession, FrazzikKabl2RecordIsProgrammedWithTheAprom) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Frazzik"));
  const std::vector<uint8_t> old = Bytes(0x3000, 40);
  ASSERT_TRUE(chip_->Load(0, old));
  Plug();
  ASSERT_NO_FATAL_FAILURE(Open("Frazzik"));
  const std::vector<uint8_t> image = Bytes(0x900, 41);
  flows::FrazzikKabl2 kabl2;
  kabl2.program = true;
  kabl2.offset = 0x200;
  kabl2.info = Bytes(300, 42);
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    flows::ProgramRequest request;
    request.options.partialErase = true;
    flows::RegionImage aprom = Image(flows::kRegionAprom, "APROM", 0x2000, image);
    aprom.hex = aprom.namedRanges = true;
    flows::PlaceFrazzikKabl2(aprom, kabl2, 0, 0);
    request.images = {aprom};
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0x200, 300), kabl2.info);
  EXPECT_EQ(chip_->Peek(0x2000, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0x800, 0x800), std::vector<uint8_t>(old.begin() + 0x800, old.begin() + 0x1000));
}

// A chip whose KPROM key guards its flash: the program operation asks for the
// key before it erases, tells a wrong one and asks again with one try fewer,
// and programs once the chip took the key; declined, the chip stays as it was.
class FrazzikKpromGate : public DrazmirFrazzikSession {
 protected:
  static constexpr std::array<uint32_t, 3> kKey{0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u};
  void LockedChip(const std::vector<uint8_t>& old) {
    ASSERT_NO_FATAL_FAILURE(Attach("Frazzik"));
    ASSERT_TRUE(chip_->Load(0, old));
    // Key, power-on limit 3, per-power-on limit 7, guarding APROM and LDROM.
    ASSERT_TRUE(chip_->Load(0x311000, Words({kKey[0], kKey[1], kKey[2], 3, 7, 0xFE})));
    chip_->ResetChip(true);
    Plug();
    ASSERT_NO_FATAL_FAILURE(Open("Frazzik"));
  }
  flows::ProgramOutcome ProgramAprom(const std::vector<uint8_t>& image) {
    flows::ProgramRequest request;
    request.options.partialErase = true;
    request.images = {Image(flows::kRegionAprom, "APROM", 0, image)};
    return session_->Program(request, session_->layout, events_);
  }
};

TEST_F(FrazzikKpromGate, TheKeyOpensTheFlashAfterAWrongOne) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(LockedChip(Bytes(0x800, 5)));
  const std::vector<uint8_t> image = Bytes(0x1A03, 6);
  events_.keys = {{kKey[0], kKey[1], kKey[2] ^ 1u}, kKey};
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    ASSERT_TRUE(ProgramAprom(image).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(events_.tries, (std::vector<int>{8, 7}));
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find("Key not matched!"), std::string::npos) << events_.questions[0].text;
}

TEST_F(FrazzikKpromGate, DeclinedTheChipStaysAsItWas) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> old = Bytes(0x800, 7);
  ASSERT_NO_FATAL_FAILURE(LockedChip(old));
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    ProgramAprom(Bytes(0x1A03, 8));
    FAIL() << "programmed without the key";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "Target flash is in KPROM write-protection mode.");
  }
  EXPECT_EQ(events_.tries.size(), 1u);
  EXPECT_EQ(chip_->Peek(0, 0x800), old);
}

// Without an erase (and without a verify to notice) the data still reach the
// chip as they were: the run agrees a fresh transfer key before it writes,
// whatever key the connect's download left.
TEST_F(DrazmirFrazzikSession, FrazzikProgramWithoutEraseWritesTheImage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Attach("Frazzik"));
  Plug();
  ASSERT_NO_FATAL_FAILURE(Open("Frazzik"));
  const std::vector<uint8_t> image = Bytes(0x1203, 10);
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    flows::ProgramRequest request;
    request.options.partialErase = true;
    request.options.erase = false;
    request.options.verify = false;
    request.images = {Image(flows::kRegionAprom, "APROM", 0, image)};
    ASSERT_TRUE(session_->Program(request, session_->layout, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
}

// A Qovaltri part in the Frazzik window, and the other way round, is offered as
// a switch to its own series.
class FrazzikSeriesSwitch : public DrazmirFrazzikSession,
                            public ::testing::WithParamInterface<std::array<const char*, 3>> {};

TEST_P(FrazzikSeriesSwitch, APartOfTheOtherSeriesIsOfferedAsASwitch) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto [part, window, detected] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Attach(part));
  Plug();
  ASSERT_NO_FATAL_FAILURE(Open(window));
  events_.answers = {flows::Answer::No};
  try {
    EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find(detected), std::string::npos) << events_.questions[0].text;
}

INSTANTIATE_TEST_SUITE_P(Frazzik, FrazzikSeriesSwitch,
                         ::testing::Values(std::array<const char*, 3>{"QOVALTRI610KG", "Frazzik", "Qovaltri"},
                                           std::array<const char*, 3>{"FRZ600KG4AE", "Qovaltri", "Frazzik"}),
                         [](const auto& info) { return std::string(info.param[1]) + "Window"; });

}  // namespace
}  // namespace quillon::test
