// The key-code families on their simulated chips (each series' default part):
// a chip that hides its core behind a key code is refused with a wrong key
// or none, opened with the right one, identified with its regions, and
// programmed and compared through one job. Checked in the simulated chip's
// memory.
#include <gtest/gtest.h>

#include <algorithm>

#include "flows/families/keycode.hpp"
#include "flows/families/keycode_offline.hpp"
#include "flows/family_job.hpp"
#include "flows/session.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/job_offline_build.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

constexpr std::array<uint32_t, 4> kKcKey{0x13572468u, 0x0BADF00Du, 0x2468ACE0u, 0x76543210u};

struct KcCase {
  const char* series;
  uint32_t seriesId;
  uint32_t first;   // the first region's base (APROM, I-Flash)
  int secondKind;   // the second region the window offers
  uint32_t second;  // its base
  // The offline image's family code, words 424 and 428.
  uint32_t family, pageWord, seriesWord;
};

const KcCase kKcCases[] = {
    {"Jaxtor", flows::kSeriesJaxtor, 0x0u, flows::kRegionDataFlash, 0x100000u, 0x601, 0x0001008Bu, 0x40001200u},
    {"Kezrel", flows::kSeriesKezrel, 0x0u, flows::kRegionOption, 0x200800u, 0x601, 0x0001008Bu, 0x40001200u},
    {"Gavzorn", flows::kSeriesGavzorn, 0x800000u, flows::kRegionDataFlash, 0x10800000u, 0x600, 0x0009008Cu,
     0x40002000u},
    {"Hyzvol/Irzmar", flows::kSeriesHyzvol, 0x800000u, flows::kRegionDataFlash, 0x10800000u, 0x600, 0x0008008Cu,
     0x40001000u},
};

uint32_t KcWord(const std::vector<uint8_t>& b, uint32_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

std::string KcName(const ::testing::TestParamInfo<KcCase>& info) {
  std::string n = info.param.series;
  n.erase(std::remove(n.begin(), n.end(), '/'), n.end());
  return n;
}

flows::JobRegion KcRegion(int kind, std::vector<uint8_t> image) {
  flows::JobRegion r;
  r.kind = kind;
  r.segments = std::vector<flows::ImageSegment>{{0, std::move(image)}};
  return r;
}

class KeyCodeChip : public TzChipSession, public ::testing::WithParamInterface<KcCase> {
 protected:
  KeyCodeChip() : TzChipSession(GetParam().series) {}
  // The series' chip, locked by kKcKey; the settings hold the key given.
  void MakeLockedChip(std::optional<std::array<uint32_t, 4>> settingsKey) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::FindChip(GetParam().series);
    ASSERT_TRUE(profile.has_value());
    profile->keyCode = kKcKey;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    settings_.Pexlor_EnableKeyCode = settingsKey.has_value();
    if (settingsKey) {
      settings_.Pexlor_KeyCode0 = (*settingsKey)[0];
      settings_.Pexlor_KeyCode1 = (*settingsKey)[1];
      settings_.Pexlor_KeyCode2 = (*settingsKey)[2];
      settings_.Pexlor_KeyCode3 = (*settingsKey)[3];
    }
  }
  bool HaveImages() const {
    const flows::FamilyKeys& k = flows::KeyCodeKeys(GetParam().seriesId);
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.*k.algorithm)) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.*k.algorithmRandom));
  }
  size_t KeyWordsWritten() const {
    const auto writes = chip_->MailboxWrites();
    return static_cast<size_t>(std::count_if(writes.begin(), writes.end(), [](const auto& w) {
      return w.first >= flows::kKeyCodeMailbox && w.first < flows::kKeyCodeControl;
    }));
  }
};

TEST_P(KeyCodeChip, TheRightKeyOpensTheChipAndAJobProgramsBothRegions) {
  const KcCase& k = GetParam();
  MakeLockedChip(kKcKey);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::ChipLayout& chip = session_->layout;
    ASSERT_NE(chip.Find(flows::kRegionAprom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionAprom)->base, k.first);
    ASSERT_NE(chip.Find(k.secondKind), nullptr);
    EXPECT_EQ(chip.Find(k.secondKind)->base, k.second);
    // The connect left the chip's debug access open.
    EXPECT_EQ(chip_->MailboxWrites().back(), std::make_pair(flows::kKeyCodeControl, flows::kKeyCodeControlBits));

    const std::vector<uint8_t> a = Bytes(0x1A40, 11), b = Bytes(0x300, 12);
    flows::FamilyJob job;
    job.regions = {KcRegion(flows::kRegionAprom, a), KcRegion(k.secondKind, b)};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(chip_->Peek(k.first, static_cast<uint32_t>(a.size())), a);
    EXPECT_EQ(chip_->Peek(k.second, static_cast<uint32_t>(b.size())), b);
    // The run reset the chip at its end, the series word written just before.
    const flows::KeyCodeVariant& v = *flows::FindKeyCodeVariant(k.seriesId);
    uint8_t word[4] = {};
    ASSERT_TRUE(chip_->Read(v.seriesWordAddress, word));
    EXPECT_EQ(KcWord(std::vector<uint8_t>(word, word + 4), 0), v.seriesWordValue);

    flows::FamilyJob compare = job;
    compare.action = flows::JobAction::Compare;
    EXPECT_TRUE(session_->Program(compare, session_->layout, events_).completed) << Told();
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The algorithms run from the settings' RAM address: the RAM below it keeps
// what it held through a connect and a run.
TEST_P(KeyCodeChip, TheSettingsRamAddressPlacesTheAlgorithms) {
  const KcCase& k = GetParam();
  MakeLockedChip(kKcKey);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  settings_.Pexlor_ram_address = 0x20000400u;
  const std::vector<uint8_t> below = Bytes(0x400, 13);
  ASSERT_TRUE(chip_->Load(0x20000000u, below));
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> a = Bytes(0x900, 14);
    flows::FamilyJob job;
    job.regions = {KcRegion(flows::kRegionAprom, a)};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(chip_->Peek(k.first, static_cast<uint32_t>(a.size())), a);
    EXPECT_EQ(chip_->Peek(0x20000000u, 0x400), below);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A wrong key, or none, leaves the core hidden: the connect ends with the
// key-code text and no erase question; no key is written without one.
TEST_P(KeyCodeChip, AWrongKeyOrNoneIsRefused) {
  std::array<uint32_t, 4> wrong = kKcKey;
  wrong[2] ^= 0x10u;
  // On the Jaxtor and Kezrel chips the watch's two resets with the key (the
  // first and the one at 4000 kHz) present it too, besides the connect.
  const uint32_t id = GetParam().seriesId;
  const size_t presented = id == flows::kSeriesJaxtor || id == flows::kSeriesKezrel ? 3 : 1;
  struct Case {
    const char* name;
    std::optional<std::array<uint32_t, 4>> key;
    size_t wordsWritten;
  } const cases[] = {{"wrong key", wrong, 4 * presented}, {"no key", std::nullopt, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeLockedChip(c.key);
    events_.questions.clear();
    EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
    ASSERT_FALSE(events_.questions.empty());
    EXPECT_EQ(events_.questions.back().text, "Please confirm the Key Code is correct.");
    EXPECT_EQ(KeyWordsWritten(), c.wordsWritten);
    Disconnect();
  }
}

// A run starts from a reset that may hide the core again: a chip whose
// mailboxes no longer hold the key takes it once more and is programmed, its
// control word set past the run's resets; without a usable key the run ends
// before anything is erased.
TEST_P(KeyCodeChip, ARunPresentsTheKeyAgainBeforeItErases) {
  const KcCase& k = GetParam();
  MakeLockedChip(kKcKey);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const std::vector<uint8_t> old = Bytes(0x1000, 21), fresh = Bytes(0x1000, 22);
  ASSERT_TRUE(chip_->Load(k.first, old));
  const struct {
    const char* name;
    bool enabled;
    uint32_t word1;
    bool programs;
  } rows[] = {{"the key switched off", false, kKcKey[1], false},
              {"a key word unset", true, 0xFFFFFFFFu, false},
              {"the settings' key", true, kKcKey[1], true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The chip forgets the key it was shown, as after a power cycle.
    for (uint32_t i = 0; i < 4; ++i) chip_->MmioWrite(flows::kKeyCodeMailbox + 4 * i, 4, 0);
    settings_.Pexlor_EnableKeyCode = row.enabled;
    settings_.Pexlor_KeyCode1 = row.word1;
    const size_t before = chip_->MailboxWrites().size();
    flows::FamilyJob job;
    job.regions = {KcRegion(flows::kRegionAprom, fresh)};
    if (!row.programs) {
      try {
        session_->Program(job, session_->layout, events_);
        ADD_FAILURE() << "a hidden core was programmed";
      } catch (const CICEException& e) {
        EXPECT_STREQ(e.GetText(), "Failed to connect to target chip.");
      }
      EXPECT_EQ(chip_->Peek(k.first, 0x1000), old);
      continue;
    }
    try {
      ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    EXPECT_EQ(chip_->Peek(k.first, 0x1000), fresh);
    const auto writes = chip_->MailboxWrites();
    ASSERT_GE(writes.size(), before + 5);
    for (uint32_t i = 0; i < 4; ++i)
      EXPECT_EQ(writes[before + i], std::make_pair(flows::kKeyCodeMailbox + 4 * i, kKcKey[i]));
    EXPECT_EQ(writes[before + 4].first, flows::kKeyCodeControl);
    EXPECT_EQ(writes[before + 4].second & flows::kKeyCodeControlBits, flows::kKeyCodeControlBits);
  }
}

// An erase without programming takes the first region whole, from its base,
// whatever the offset setting and the image loaded say; the blank check
// reads it all.
TEST_P(KeyCodeChip, AnEraseOnlyRunTakesTheRegionFromItsBase) {
  const KcCase& k = GetParam();
  MakeLockedChip(kKcKey);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Row {
    const char* name;
    std::vector<uint8_t> image;
  } const rows[] = {{"no image", {}}, {"an image loaded", Bytes(0x200, 31)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(chip_->Load(k.first, Bytes(0x3000, 32)));
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      const uint32_t size = session_->layout.Find(flows::kRegionAprom)->size;
      ASSERT_TRUE(chip_->Load(k.first + size - 0x100, Bytes(0x100, 33)));
      flows::FamilyJob job;
      job.program = false;
      job.offsets = {{flows::kRegionAprom, 0x2000}};
      job.regions = {KcRegion(flows::kRegionAprom, row.image)};
      ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
      EXPECT_EQ(chip_->Peek(k.first, 0x3000), std::vector<uint8_t>(0x3000, 0xFF));
      EXPECT_EQ(chip_->Peek(k.first + size - 0x100, 0x100), std::vector<uint8_t>(0x100, 0xFF));
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    Disconnect();
  }
}

// An image built on the identified chip carries the family's words and
// programs both regions when the adapter runs it alone.
TEST_P(KeyCodeChip, AnOfflineImageCarriesTheSeriesWordsAndRunsOnTheAdapterAlone) {
  const KcCase& k = GetParam();
  MakeLockedChip(kKcKey);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> a = Bytes(0x1804, 21), b = Bytes(0x204, 22);
    flows::FamilyJob job;
    job.regions = {KcRegion(flows::kRegionAprom, a), KcRegion(k.secondKind, b)};
    job.offline.partName = "KEYPART";
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
    EXPECT_NE(chip_->Peek(k.first, static_cast<uint32_t>(a.size())), a);

    const std::vector<uint8_t> info = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
    ASSERT_EQ(info.size(), flows::kOfflineInfoSize);
    EXPECT_EQ(KcWord(info, 8), k.family);
    EXPECT_EQ(KcWord(info, 360), k.first);
    EXPECT_EQ(KcWord(info, 368), k.first);
    EXPECT_EQ(KcWord(info, 376), 0x1804u);
    EXPECT_EQ(KcWord(info, 424), k.pageWord);
    EXPECT_EQ(KcWord(info, 428), k.seriesWord);
    EXPECT_EQ(KcWord(info, 488), 0x20000000u);
    EXPECT_EQ(KcWord(info, 356), 0xFFFFFFFFu);
    // Each region's 16-bit byte sum: the first region's at 16, D-Flash's at
    // 18, Kezrel's Option block's at 24.
    auto sum16 = [](const std::vector<uint8_t>& bytes) {
      uint32_t s = 0;
      for (uint8_t x : bytes) s += x;
      return s & 0xFFFFu;
    };
    auto u16 = [&](uint32_t at) { return uint32_t{info[at]} | uint32_t{info[at + 1]} << 8; };
    EXPECT_EQ(u16(16), sum16(a));
    EXPECT_EQ(u16(k.secondKind == flows::kRegionOption ? 24 : 18), sum16(b));
    EXPECT_EQ(u16(k.secondKind == flows::kRegionOption ? 18 : 24), 0u);
    EXPECT_EQ(u16(26), 0u);
    // A chip was identified: option bit 8 stays clear.
    EXPECT_EQ(info[154 + 1] & 0x1u, 0u);
    EXPECT_TRUE(flows::CheckKeyCodeOfflineInfoBlock(info.data(), static_cast<int>(k.seriesId)));

    const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip_->Peek(k.first, static_cast<uint32_t>(a.size())), a);
    EXPECT_EQ(chip_->Peek(k.second, static_cast<uint32_t>(b.size())), b);

    // A first region programming a file list records the list's sum instead.
    job.offline.listSums = {{flows::kRegionAprom, 0xBEEF}};
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
    const std::vector<uint8_t> listed = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
    ASSERT_EQ(listed.size(), flows::kOfflineInfoSize);
    EXPECT_EQ(uint32_t{listed[16]} | uint32_t{listed[17]} << 8, 0xBEEFu);
    const uint32_t second = k.secondKind == flows::kRegionOption ? 24 : 18;
    EXPECT_EQ(uint32_t{listed[second]} | uint32_t{listed[second + 1]} << 8, sum16(b));
    EXPECT_TRUE(flows::CheckKeyCodeOfflineInfoBlock(listed.data(), static_cast<int>(k.seriesId)));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

INSTANTIATE_TEST_SUITE_P(Series, KeyCodeChip, ::testing::ValuesIn(kKcCases), KcName);

// A Jaxtor chip takes its three option blocks with APROM and D-Flash in one
// job; a block larger than its region is refused before the chip is touched.
class JaxtorOptionBlocks : public TzChipSession {
 protected:
  JaxtorOptionBlocks() : TzChipSession("Jaxtor") {}
};

TEST_F(JaxtorOptionBlocks, OneJobProgramsEveryRegion) {
  MakeChip(true, "Izmora");
  if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.Jaxtor_algorithm))) GTEST_SKIP() << "no images";
  struct Block {
    int kind;
    uint32_t base;
    std::vector<uint8_t> bytes;
  } const blocks[] = {{flows::kRegionAprom, 0x0u, Bytes(0x900, 41)},
                      {flows::kRegionDataFlash, 0x100000u, Bytes(0x120, 42)},
                      {flows::kRegionOption, 0x200800u, Bytes(0x700, 43)},
                      {flows::kRegionSOption, 0x201000u, Bytes(0x40, 44)},
                      {flows::kRegionDOption, 0x300800u, Bytes(0x800, 45)}};
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::FamilyJob job;
    for (const Block& b : blocks) job.regions.push_back(KcRegion(b.kind, b.bytes));
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    for (const Block& b : blocks)
      EXPECT_EQ(chip_->Peek(b.base, static_cast<uint32_t>(b.bytes.size())), b.bytes) << std::hex << b.base;

    flows::FamilyJob tooLong;
    tooLong.regions = {KcRegion(flows::kRegionOption, Bytes(0x704, 46))};
    try {
      session_->Program(tooLong, session_->layout, events_);
      ADD_FAILURE() << "a block past its region was taken";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), "The write size exceeds the limitation of Option size.");
    }
    EXPECT_EQ(chip_->Peek(0x200800u, 0x700), blocks[2].bytes);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Jaxtor's A-Option/OTP block is one-time programmable: a run that programs
// it, or erases and checks it, leaves what the block already held; the
// S-Option block beside it is erased as before.
TEST_F(JaxtorOptionBlocks, TheOtpBlockIsNeitherErasedNorBlankChecked) {
  MakeChip(true, "Izmora");
  if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.Jaxtor_algorithm))) GTEST_SKIP() << "no images";
  const std::vector<uint8_t> held = Bytes(0x80, 51), sHeld = Bytes(0x40, 52);
  struct Case {
    const char* name;
    bool program;
  } const cases[] = {{"program", true}, {"erase and check", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(chip_->Load(0x200C00u, held));
    ASSERT_TRUE(chip_->Load(0x201000u, sHeld));
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      flows::FamilyJob job;
      job.program = k.program;
      job.regions = {KcRegion(flows::kRegionOption, Bytes(0x100, 53)),
                     KcRegion(flows::kRegionSOption, k.program ? Bytes(0x20, 54) : std::vector<uint8_t>(0x20, 0xFF))};
      ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
      EXPECT_EQ(chip_->Peek(0x200C00u, 0x80), held);
      if (k.program) {
        EXPECT_EQ(chip_->Peek(0x200800u, 0x100), Bytes(0x100, 53));
      }
      // The S-Option block was erased (and programmed where asked).
      EXPECT_EQ(chip_->Peek(0x201020u, 0x20), std::vector<uint8_t>(0x20, 0xFF));
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
  }
}

// No path erases a Jaxtor chip whole: the session refuses the whole-chip
// erase before the adapter is told anything, a job that asks for it erases
// only its images' pages, and a plan asked for it has no whole-chip erase.
// The one-time block keeps what it held, read in the simulated chip.
TEST_F(JaxtorOptionBlocks, NothingErasesTheChipWhole) {
  MakeChip(true, "Izmora");
  if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.Jaxtor_algorithm))) GTEST_SKIP() << "no images";
  const std::vector<uint8_t> held = Bytes(0x700, 61), far = Bytes(0x100, 62), app = Bytes(0x300, 63);
  ASSERT_TRUE(chip_->Load(0x200800u, held));
  ASSERT_TRUE(chip_->Load(0x40000u, far));
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::string refusal = session_->EraseChipRefusal(session_->layout);
    EXPECT_NE(refusal.find("its one-time A-Option/OTP block would be lost"), std::string::npos) << refusal;
    // A chip not identified is refused alike.
    EXPECT_EQ(session_->EraseChipRefusal(flows::ChipLayout{}), refusal);
    try {
      session_->EraseChip(3300, 0, events_);
      ADD_FAILURE() << "the whole-chip erase ran";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), refusal);
    }
    flows::FamilyJob job;
    job.partialErase = false;
    job.regions = {KcRegion(flows::kRegionAprom, app)};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(app.size())), app);
    EXPECT_EQ(chip_->Peek(0x40000u, 0x100), far);
    EXPECT_EQ(chip_->Peek(0x200800u, 0x700), held);
    const auto erases = adapter_->TargetErases();
    EXPECT_TRUE(std::none_of(erases.begin(), erases.end(), [](const auto& e) { return e.wholeChip; }));

    flows::ProgramOptions whole;
    whole.erase = true;
    whole.partialErase = false;
    flows::RegionImage image;
    image.kind = flows::kRegionOption;
    image.segments = {{0, Bytes(0x40, 64)}};
    const flows::ProgramPlan plan =
        flows::PlanProgram(flows::KeyCodeSeriesDescription(flows::kSeriesJaxtor), session_->layout, {image}, whole);
    for (const flows::Step& step : plan.steps) {
      EXPECT_FALSE(std::holds_alternative<flows::step::ChipErase>(step));
      if (const auto* e = std::get_if<flows::step::Erase>(&step)) {
        EXPECT_NE(e->kind, flows::kRegionOption);
      }
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A Jaxtor window meeting a chip of another core asks whether to connect
// again, naming the core it wants; No ends the connect.
TEST_F(JaxtorOptionBlocks, AChipOfAnotherCoreAsksToConnectAgain) {
  link::InProcessHub::Instance().DetachAll();
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  auto profile = sim::FindChip("Jaxtor");
  ASSERT_TRUE(profile.has_value());
  profile->cpuid = 0x410FC241u;  // a Cortex-M4
  chip_ = std::make_shared<sim::SimTarget>(*profile);
  adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
  link::InProcessHub::Instance().Attach("a0", adapter_);
  ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.Jaxtor_algorithm))) GTEST_SKIP() << "no images";
  events_.answers = {flows::Answer::No};
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_EQ(events_.questions[0].text,
            "Target CPUID is not a Cortex-M0+ device.\n\nPress \"Yes\" to try to connect again,\nPress \"No\" to "
            "disconnect.");
}

// Kezrel's chip settings: a run that chooses them with the setting words
// marked gives the chip a new key code after its regions (the chip takes it
// at its reset, and the run asks for a fresh connect); unmarked words are not
// written. The adapter's image carries the words and its own run gives them.
class KezrelKeyCodeSetting : public TzChipSession {
 protected:
  KezrelKeyCodeSetting() : TzChipSession("Kezrel") {}
  static constexpr std::array<uint32_t, 4> kNewKey{0x01020304u, 0xCAFEF00Du, 0x0000FFFFu, 0x7F7F7F7Fu};
  void MakeKezrel(uint32_t writeFlag) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::FindChip("Kezrel");
    ASSERT_TRUE(profile.has_value());
    profile->keyCode = kKcKey;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    settings_.Pexlor_EnableKeyCode = true;
    settings_.Pexlor_KeyCode0 = kKcKey[0];
    settings_.Pexlor_KeyCode1 = kKcKey[1];
    settings_.Pexlor_KeyCode2 = kKcKey[2];
    settings_.Pexlor_KeyCode3 = kKcKey[3];
    settings_.Pexlor_program_config = true;
    settings_.Pexlor_flash_option_write_flag = writeFlag;
    settings_.Pexlor_iflash_option0 = kNewKey[0];
    settings_.Pexlor_iflash_option1 = kNewKey[1];
    settings_.Pexlor_iflash_option2 = kNewKey[2];
    settings_.Pexlor_iflash_option3 = kNewKey[3];
  }
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.Izmora_algorithm)) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.Izmora_algorithm_rnd));
  }
};

TEST_F(KezrelKeyCodeSetting, AMarkedSettingGivesTheChipItsNewKeyAfterTheRegions) {
  struct Case {
    uint32_t writeFlag;
    bool written;
  } const cases[] = {{0x5u, true}, {0x4u, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writeFlag);
    MakeKezrel(c.writeFlag);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      const std::vector<uint8_t> a = Bytes(0x900, 51);
      flows::FamilyJob job;
      job.regions = {KcRegion(flows::kRegionAprom, a)};
      // A window's job with its Chip Setting ticked.
      job.chipSetting = true;
      const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
      ASSERT_TRUE(out.completed) << Told();
      EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(a.size())), a);
      EXPECT_EQ(chip_->KeyCode(), c.written ? kNewKey : kKcKey);
      EXPECT_EQ(out.reconnect, c.written);
      Disconnect();
      // The chip now opens with its new key only.
      if (c.written) {
        EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
        Disconnect();
        settings_.Pexlor_KeyCode0 = kNewKey[0];
        settings_.Pexlor_KeyCode1 = kNewKey[1];
        settings_.Pexlor_KeyCode2 = kNewKey[2];
        settings_.Pexlor_KeyCode3 = kNewKey[3];
        EXPECT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
        Disconnect();
      }
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
  }
}

TEST_F(KezrelKeyCodeSetting, TheOfflineImageCarriesTheWordsAndTheAdapterGivesThem) {
  MakeKezrel(0x5u);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  settings_.Pexlor_program_option_reset_after_program = false;
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> a = Bytes(0x804, 52);
    flows::FamilyJob job;
    job.regions = {KcRegion(flows::kRegionAprom, a)};
    job.resetAfter = false;
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
    const std::vector<uint8_t> info = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
    ASSERT_EQ(info.size(), flows::kOfflineInfoSize);
    // The adapter resets the chip to give it the words, reset option or not.
    EXPECT_EQ(info[154] & 0x2u, 0x2u);
    const uint32_t block = link::proto::mcu::OfflineHeaderAddress(1);
    EXPECT_EQ(adapter_->McuWord(block + 508), 1u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(adapter_->McuWord(block + 512 + 4 * i), kNewKey[i]) << i;
    EXPECT_EQ(adapter_->McuWord(block + 544), 1u);
    EXPECT_EQ(chip_->KeyCode(), kKcKey);

    const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(a.size())), a);
    EXPECT_EQ(chip_->KeyCode(), kNewKey);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The M0+ chips' flash-protection pairs are read at connect: Jaxtor both
// groups, Kezrel the first; the layout keeps them beside the unique id.
class KeyCodeProtection : public TzChipSession {
 protected:
  KeyCodeProtection() : TzChipSession("Jaxtor") {}
};

TEST_F(KeyCodeProtection, TheConnectReadsThePairsEachSeriesHas) {
  struct Case {
    const char* series;
    std::array<uint32_t, 6> low, high;  // as the layout keeps them
  } const cases[] = {
      {"Jaxtor",
       {0xA0000000u, 0xA0000008u, 0xA0000010u, 0u, 0xA0000020u, 0xA0000028u},
       {0xA0000004u, 0xA000000Cu, 0xA0000014u, 0u, 0xA0000024u, 0xA000002Cu}},
      {"Kezrel",
       {0xA0000000u, 0xA0000008u, 0xA0000010u, 0u, 0u, 0u},
       {0xA0000004u, 0xA000000Cu, 0xA0000014u, 0u, 0u, 0u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.series);
    series_ = c.series;
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::FindChip(c.series);
    ASSERT_TRUE(profile.has_value());
    // Each word of the pairs tells its own offset.
    for (auto& [address, value] : profile->resetWords)
      if (address >= 0x4000E030u && address < 0x4000E060u) value = 0xA0000000u + (address - 0x4000E030u);
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.Izmora_algorithm))) GTEST_SKIP() << "no images";
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint32_t>& info = session_->layout.chipInfo;
    ASSERT_EQ(info.size(), flows::kChipInfoWords);
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(info[flows::kChipInfoProtLow + i], c.low[i]) << i;
      EXPECT_EQ(info[flows::kChipInfoProtHigh + i], c.high[i]) << i;
    }
    Disconnect();
  }
}

// The page map of the key-code images: one mark per page of each bank (bank 2
// from byte 256), bit 7 clear for a page with data, bit 0 clear for a page
// inside a named range (whole pages from the range's page start), 0xFF for a
// blank page before the first data; the count of data pages modulo 256.
uint32_t KcOddRandom() { return 0x5Bu; }

TEST(KeyCodePageMap, MarksPagesOfEachBankAndCountsTheirData) {
  constexpr uint32_t kPage = 0x800;
  std::vector<uint8_t> first(16 * kPage, 0xFF), second(8 * kPage, 0xFF);
  first[3 * kPage + 5] = 0x12;  // page 3
  first[9 * kPage] = 0x34;      // page 9
  second[0] = 0x56;             // page 0
  std::vector<uint8_t> full(256 * kPage, 0x00);
  struct Case {
    const char* name;
    std::vector<flows::KeyCodeBank> banks;
    std::vector<std::pair<size_t, uint8_t>> marks;  // byte, mark
    uint32_t firstCount, secondCount, regionBits;
  };
  const Case cases[] = {
      {"data pages only",
       {{0, 0x0, kPage, first, {}}},
       {{2, 0xFF}, {3, 0x5B & 0x7F}, {4, 0x5B | 0x80}, {9, 0x5B & 0x7F}, {15, 0x5B | 0x80}},
       2,
       0,
       0},
      {"a range from mid-page marks the whole page",
       {{0, 0x0, kPage, first, {{kPage + 0x10, 2 * kPage + 1}}}},
       {{0, 0xFF}, {1, 0x5A | 0x80}, {2, 0x5A | 0x80}, {3, 0x5B & 0x7F}},
       2,
       0,
       1},
      {"bank 2 from byte 256",
       {{0, 0x0, kPage, first, {}}, {2, 0x100000, kPage, second, {{0x100000, 0x100004}}}},
       {{256, 0x5A & 0x7F}, {257, 0x5B | 0x80}, {3, 0x5B & 0x7F}},
       2,
       1,
       4},
      {"256 data pages count 0", {{0, 0x0, kPage, full, {}}}, {{0, 0x5B & 0x7F}, {255, 0x5B & 0x7F}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const flows::PageMap map = flows::BuildKeyCodePageMap(c.banks, KcOddRandom);
    for (const auto& [at, mark] : c.marks) EXPECT_EQ(map.pages[at], mark) << at;
    EXPECT_EQ(flows::KeyCodeDataPages(map, 0), c.firstCount);
    EXPECT_EQ(flows::KeyCodeDataPages(map, 2), c.secondCount);
    EXPECT_EQ(map.regionBits, c.regionBits);
    const std::array<uint8_t, 520> bytes = map.Bytes();
    EXPECT_EQ(bytes[512], c.firstCount);
    EXPECT_EQ(bytes[514], c.secondCount);
  }
}

// A download scrambles the banks with data page by page (word 436 says which,
// with the banks whose HEX ranges were marked); the adapter's own run and the
// reading of its data back both undo it.
TEST_P(KeyCodeChip, ADownloadScramblesItsBanksPageByPage) {
  const KcCase& k = GetParam();
  MakeLockedChip(kKcKey);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::RegionLayout& region = *session_->layout.Find(flows::kRegionAprom);
    // A HEX image of two ranges in the first region, a binary in the second.
    flows::JobRegion hex;
    hex.kind = flows::kRegionAprom;
    hex.hex = true;
    const std::vector<uint8_t> low = Bytes(0x300, 61), high = Bytes(0x1010, 62), b = Bytes(0x204, 63);
    hex.segments = std::vector<flows::ImageSegment>{{region.base + 0x100, low}, {region.base + 0x3000, high}};
    flows::FamilyJob job;
    job.regions = {hex, KcRegion(k.secondKind, b)};
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
    const std::vector<uint8_t> info = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
    ASSERT_EQ(info.size(), flows::kOfflineInfoSize);
    // Bank 0's ranges marked; bank 0 page by page; D-Flash too where it is a bank.
    const bool dflash = k.secondKind == flows::kRegionDataFlash;
    EXPECT_EQ(KcWord(info, 436), 0x1u | 0x10u | (dflash ? 0x40u : 0u));
    EXPECT_EQ(info[154] & 0x40u, 0x40u);

    std::string text;
    const flows::OfflineReadResult back = session_->ReadOfflineData(
        text, region.pageSize, [](uint32_t) { return std::nullopt; }, events_);
    ASSERT_TRUE(back.accepted);
    ASSERT_TRUE(back.regions.count(flows::kRegionAprom));
    const std::vector<uint8_t>& first = back.regions.at(flows::kRegionAprom);
    ASSERT_GE(first.size(), 0x3000u - 0x100u + high.size());
    EXPECT_TRUE(std::equal(low.begin(), low.end(), first.begin()));
    EXPECT_TRUE(std::equal(high.begin(), high.end(), first.begin() + (0x3000 - 0x100)));
    ASSERT_TRUE(back.regions.count(k.secondKind));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), back.regions.at(k.secondKind).begin()));

    const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip_->Peek(region.base + 0x100, static_cast<uint32_t>(low.size())), low);
    EXPECT_EQ(chip_->Peek(region.base + 0x3000, static_cast<uint32_t>(high.size())), high);
    EXPECT_EQ(chip_->Peek(k.second, static_cast<uint32_t>(b.size())), b);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A chip of the other Pexlor series is named for the switch, whichever core
// it has: the window of either series takes both cores.
class PexlorOtherSeries : public TzChipSession {
 protected:
  PexlorOtherSeries() : TzChipSession("Hyzvol/Irzmar") {}
};

TEST_F(PexlorOtherSeries, AGavzornChipIsNamedNotRefusedForItsCore) {
  link::InProcessHub::Instance().DetachAll();
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  auto profile = sim::FindChip("Gavzorn");
  ASSERT_TRUE(profile.has_value());
  chip_ = std::make_shared<sim::SimTarget>(*profile);
  adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
  link::InProcessHub::Instance().Attach("a0", adapter_);
  ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.Pexlor_algorithm))) GTEST_SKIP() << "no images";
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  ASSERT_FALSE(events_.questions.empty());
  EXPECT_NE(events_.questions.front().text.find("Gavzorn Series"), std::string::npos) << Told();
  EXPECT_EQ(events_.questions.front().text.find("Cortex-M7"), std::string::npos) << Told();
}

// The offline data of one series is not another's: the family code and the
// series' part ids decide, then the sum.
TEST(KeyCodeOfflineBlock, EachSeriesTakesOnlyItsOwnParts) {
  struct Case {
    uint32_t family, productId;
    uint32_t seriesId;
    bool accepted;
  } const cases[] = {
      {0x601, 0x08004012u, flows::kSeriesJaxtor, false},  {0x601, 0x08004012u, flows::kSeriesKezrel, true},
      {0x601, 0x08001000u, flows::kSeriesJaxtor, true},   {0x600, 0x00600000u, flows::kSeriesHyzvol, true},
      {0x600, 0x00500000u, flows::kSeriesHyzvol, false},  {0x600, 0x08403000u, flows::kSeriesGavzorn, true},
      {0x601, 0x08403000u, flows::kSeriesGavzorn, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.productId << " in " << std::dec << c.seriesId);
    std::array<uint8_t, flows::kOfflineInfoSize> b{};
    auto put = [&](uint32_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(flows::offinfo::kStamp, flows::kOfflineStamp);
    put(flows::offinfo::kFamily, c.family);
    put(flows::offinfo::kProductId, c.productId);
    put(flows::offinfo::kChecksum, flows::InfoChecksum(b.data()));
    EXPECT_EQ(flows::CheckKeyCodeOfflineInfoBlock(b.data(), static_cast<int>(c.seriesId)), c.accepted);
    // A block whose sum does not hold is no image at all.
    b[400] ^= 1;
    EXPECT_FALSE(flows::CheckKeyCodeOfflineInfoBlock(b.data(), static_cast<int>(c.seriesId)));
  }
}

// The settings block names the identified part, or the series when no part
// was identified (the Hyzvol/Irzmar image always names its series), and
// carries the key code whenever it is on, its words as the user keeps them.
TEST(KeyCodeOfflineSettings, TheBlockNamesThePartOrTheSeriesAndCarriesAnEnabledKey) {
  const struct {
    const char* name;
    bool chipRead;
    bool keyOn;
    uint32_t word1;
  } rows[] = {{"no chip, key on", false, true, 0x22222222u},
              {"a chip, a key word unset", true, true, 0xFFFFFFFFu},
              {"a chip, key off", true, false, 0x22222222u}};
  for (const KcCase& k : kKcCases) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(k.series) + ": " + row.name);
      const flows::KeyCodeVariant& v = *flows::FindKeyCodeVariant(k.seriesId);
      JobOfflineBuild in(k.seriesId);
      in.build.generation = 2;
      in.Options(false, true);
      ASSERT_TRUE(flows::KeyCodePartLayout(v, v.defaultProductId, in.build.part));
      in.build.chipRead = row.chipRead;
      if (row.chipRead) in.build.chip = in.build.part;
      in.job.offline.partName = "KEYPART";
      in.settings.Pexlor_EnableKeyCode = row.keyOn;
      in.settings.Pexlor_KeyCode0 = 0x11111111u;
      in.settings.Pexlor_KeyCode1 = row.word1;
      in.settings.Pexlor_KeyCode2 = 0x33333333u;
      in.settings.Pexlor_KeyCode3 = 0x44444444u;
      in.AddImage(flows::kRegionAprom, Bytes(0x100, 90));
      const flows::OfflinePlan plan = in.Plan();
      const std::vector<uint8_t>& block = plan.target.settingsBlock;
      ASSERT_GE(block.size(), 948u);
      const std::string name = row.chipRead && k.seriesId != flows::kSeriesHyzvol ? "KEYPART"
                               : k.seriesId == flows::kSeriesJaxtor               ? "Jaxtor Series"
                               : k.seriesId == flows::kSeriesKezrel               ? "Kezrel Series"
                               : k.seriesId == flows::kSeriesGavzorn              ? "Gavzorn Series"
                                                                                  : "Hyzvol/B Series";
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 12)), name);
      if (!row.keyOn) {
        EXPECT_NE(KcWord(block, 928), 1u);
        continue;
      }
      EXPECT_EQ(KcWord(block, 928), 1u);
      EXPECT_EQ(KcWord(block, 932), 0x11111111u);
      EXPECT_EQ(KcWord(block, 936), row.word1);
      EXPECT_EQ(KcWord(block, 940), 0x33333333u);
      EXPECT_EQ(KcWord(block, 944), 0x44444444u);
    }
  }
}

// A connect that is not asked to read the chip looks at no more than 256
// bytes of any region of the series.
TEST(KeyCodeConnect, AProbeReadsNoMoreThan256BytesOfEachRegion) {
  for (const KcCase& k : kKcCases) {
    SCOPED_TRACE(k.series);
    const flows::FamilyDescription d = flows::KeyCodeSeriesDescription(k.seriesId);
    for (int kind : {flows::kRegionAprom, flows::kRegionDataFlash, flows::kRegionOption, flows::kRegionDOption,
                     flows::kRegionSOption}) {
      const auto it = std::find_if(d.probeBytes.begin(), d.probeBytes.end(),
                                   [&](const std::pair<int, uint32_t>& p) { return p.first == kind; });
      ASSERT_NE(it, d.probeBytes.end()) << kind;
      EXPECT_EQ(it->second, 256u) << kind;
    }
  }
}

}  // namespace
}  // namespace quillon::test
