// The Zelvix family on its simulated Cortex-M85 chip (the series' default
// part): a secure connect that finds the data flash beside LDROM and programs
// APROM, LDROM and the data flash through one job; the chip setting's CONFIG
// and protection words; the data flash a whole-chip erase leaves, erased page
// by page when chosen; a chip without secure debug refused. Everything is
// checked in the simulated chip's memory.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/app_config.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/tz_m33_start.hpp"
#include "flows/families/zelvix.hpp"
#include "flows/family_job.hpp"
#include "flows/offline_area.hpp"
#include "flows/session.hpp"
#include "sim/target/sim_target.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/key_events.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kZxAprom = 0x100000u, kZxLdrom = 0x0F100000u, kZxData = 0x0F400000u, kZxConfig = 0x0F300000u;

std::vector<uint8_t> ZxLe(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return out;
}

bool ZxErased(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

flows::JobRegion ZxRegion(int kind, std::vector<uint8_t> image, uint32_t start = 0) {
  flows::JobRegion r;
  r.kind = kind;
  r.segments = std::vector<flows::ImageSegment>{{0, std::move(image)}};
  r.start = start;
  return r;
}

class ZelvixProgram : public TzChipSession {
 protected:
  ZelvixProgram() : TzChipSession("Zelvix") {}
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.zelvix_algorithm_s)) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.zelvix_algorithm_rnd_s));
  }
};

TEST_F(ZelvixProgram, SecureConnectProgramsApromLdromAndDataFlashThroughOneJob) {
  MakeChip(true, "Zelvix");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::ChipLayout& chip = session_->layout;
    const flows::RegionLayout* aprom = chip.Find(flows::kRegionAprom);
    ASSERT_NE(aprom, nullptr);
    EXPECT_EQ(aprom->base, kZxAprom);
    EXPECT_EQ(aprom->pageSize, flows::kYoxmerPageUnit);
    const flows::RegionLayout* data = chip.Find(flows::kRegionDataFlash);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->base, kZxData);
    EXPECT_EQ(data->size, 0x4000u);
    ASSERT_NE(chip.Find(flows::kRegionLdrom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionLdrom)->base, kZxLdrom);
    ASSERT_NE(chip.Find(flows::kRegionConfig), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionConfig)->base, kZxConfig);
    // The chip's CONFIG record: the words the connect does not read keep all
    // ones, but for words 11 and 13, whose unread value is 0xFFFFFF5A.
    ASSERT_EQ(chip.configArea.size(), 19u);
    for (size_t slot : {1u, 2u, 7u, 14u, 15u}) EXPECT_EQ(chip.configArea[slot], 0xFFFFFFFFu) << slot;
    EXPECT_EQ(chip.configArea[11], 0xFFFFFF5Au);
    EXPECT_EQ(chip.configArea[13], 0xFFFFFF5Au);

    const std::vector<uint8_t> a = Bytes(0x2345, 1), ld = Bytes(0x1234, 2), df = Bytes(0x2100, 3);
    flows::FamilyJob job;
    job.regions = {ZxRegion(flows::kRegionAprom, a), ZxRegion(flows::kRegionLdrom, ld),
                   ZxRegion(flows::kRegionDataFlash, df)};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(chip_->Peek(kZxAprom, static_cast<uint32_t>(a.size())), a);
    EXPECT_EQ(chip_->Peek(kZxLdrom, static_cast<uint32_t>(ld.size())), ld);
    EXPECT_EQ(chip_->Peek(kZxData, static_cast<uint32_t>(df.size())), df);
    EXPECT_TRUE(ZxErased(chip_->Peek(kZxData + 0x2100, 0x4000 - 0x2100)));

    flows::FamilyJob compare = job;
    compare.action = flows::JobAction::Compare;
    EXPECT_TRUE(session_->Program(compare, session_->layout, events_).completed);
    // A data-flash image that differs from the chip fails the compare with the
    // data flash's text.
    compare.regions = {ZxRegion(flows::kRegionDataFlash, Bytes(0x100, 4))};
    try {
      session_->Program(compare, session_->layout, events_);
      ADD_FAILURE() << "the compare passed";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()).rfind("Failed to verify Data Flash!", 0), 0u) << e.GetText();
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The adapter's whole-chip erase leaves the data flash as it was; a run that
// chose the data flash erases it page by page after it, whether it writes or not.
TEST_F(ZelvixProgram, WholeChipEraseTakesTheDataFlashOnlyWhenChosen) {
  MakeChip(true, "Zelvix");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> held = Bytes(0x4000, 30), code = Bytes(0x800, 31);
  struct Case {
    const char* name;
    bool chooseData;
    bool program;
    bool dataErased;
  } const cases[] = {
      {"data flash not chosen", false, true, false},
      {"data flash chosen, written", true, true, false},
      {"data flash chosen, erase only", true, false, true},
  };
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      ASSERT_TRUE(chip_->Load(kZxData, held));
      ASSERT_TRUE(chip_->Load(kZxAprom, code));
      const std::vector<uint8_t> image = Bytes(0x300, 32);
      flows::FamilyJob job;
      job.partialErase = false;
      job.program = k.program;
      job.verify = k.program;
      job.regions = {ZxRegion(flows::kRegionAprom, Bytes(0x100, 33))};
      if (k.chooseData) job.regions.push_back(ZxRegion(flows::kRegionDataFlash, image));
      ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
      const std::vector<uint8_t> data = chip_->Peek(kZxData, 0x4000);
      if (!k.chooseData) {
        EXPECT_EQ(data, held);
      } else if (k.dataErased) {
        EXPECT_TRUE(ZxErased(data));
      } else {
        EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 0x300), image);
        EXPECT_TRUE(ZxErased(std::vector<uint8_t>(data.begin() + 0x300, data.end())));
      }
      // The application flash went with the whole-chip erase.
      if (!k.program) {
        EXPECT_TRUE(ZxErased(chip_->Peek(kZxAprom, 0x800)));
      }
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The chip setting writes the eleven CONFIG words and after them the three
// protection words the settings hold; an execute-only record carries no
// data-region boundary on this family.
TEST_F(ZelvixProgram, ChipSettingWritesConfigProtectionWordsAndXomRecord) {
  MakeChip(true, "Zelvix");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    CAppConfig_All& c = settings_;
    c.TavrelM55_program_chip_setting = true;
    c.TavrelM33_ldproen = 0x5A5A0001u;
    c.TavrelM33_ldwpls = 0x00000003u;
    c.TavrelM33_dfproen = 0xFFFF5AA5u;
    c.TavrelM55_xom_write_flag = 0x1;
    c.TavrelM55_xom0_address = 0x120000;
    c.TavrelM55_xom0_count = 1;
    c.TavrelM55_xom0_ctrl = 10;
    c.TavrelM55_xom3_drboundary = 0x130000;

    flows::FamilyJob job;
    job.chipSetting = true;
    job.regions = {ZxRegion(flows::kRegionAprom, Bytes(0x400, 8))};
    std::array<uint32_t, 11> words{};
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0xFFFFFFFFu - (i << 4);
    job.config = std::array<uint32_t, 4>{words[0], words[1], words[2], words[3]};
    job.configTail.assign(words.begin() + 4, words.end());
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();

    std::vector<uint8_t> configBytes;
    for (uint32_t w : words) {
      const std::vector<uint8_t> b = ZxLe({w});
      configBytes.insert(configBytes.end(), b.begin(), b.end());
    }
    EXPECT_EQ(chip_->Peek(kZxConfig, 44), configBytes);
    EXPECT_EQ(chip_->Peek(flows::kZelvixProtectionWords, 12), ZxLe({0x5A5A0001u, 0x00000003u, 0xFFFF5AA5u}));
    EXPECT_EQ(chip_->Peek(kZxConfig + 0x40, 16), ZxLe({0x120000u, 1, 10, 0xFFFFFFFFu}));
    Disconnect();

    // The next connect reads the protection words the run left.
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint32_t>& area = session_->layout.configArea;
    ASSERT_GE(area.size(), 19u);
    EXPECT_EQ(area[16], 0x5A5A0001u);
    EXPECT_EQ(area[17], 0x00000003u);
    EXPECT_EQ(area[18], 0xFFFF5AA5u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A run whose chip setting writes a boundary word plans on the banks that
// word makes: a binary APROM_NS image at its offset in the new non-secure
// bank, an APROM offset past the shortened secure bank at the bank's base,
// and the data flash beside them where it was.
TEST_F(ZelvixProgram, ARunPlansOnTheBanksTheBoundaryItWritesMakes) {
  MakeChip(true, "Zelvix");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    ASSERT_EQ(session_->layout.Find(flows::kRegionApromNs), nullptr);
    const flows::RegionLayout* aprom = session_->layout.Find(flows::kRegionAprom);
    ASSERT_NE(aprom, nullptr);
    const uint32_t half = aprom->size / 2, boundary = kZxAprom + half;
    CAppConfig_All& c = settings_;
    c.TavrelM55_program_chip_setting = true;
    c.TavrelM55_nscba_write = true;
    c.TavrelM55_nscba_address = boundary;
    c.TavrelM55_nscba_mirror_boundary = false;
    c.TavrelM55_program_aprom_bank1 = false;
    c.TavrelM55_aprom_offset = half + 0x4000;
    c.TavrelM55_apromns_offset = 0x2000;
    const std::vector<uint8_t> secure = Bytes(0x700, 61), nonSecure = Bytes(0x1100, 62), data = Bytes(0x300, 63);
    flows::FamilyJob job;
    job.regions = {ZxRegion(flows::kRegionAprom, secure), ZxRegion(flows::kRegionApromNs, nonSecure),
                   ZxRegion(flows::kRegionDataFlash, data)};
    job.chipSetting = true;
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(chip_->Peek(kZxConfig + 0x30, 4), ZxLe({boundary}));
    EXPECT_EQ(chip_->Peek(kZxAprom, static_cast<uint32_t>(secure.size())), secure);
    EXPECT_TRUE(ZxErased(chip_->Peek(kZxAprom + half + 0x4000, 0x100)));
    EXPECT_EQ(chip_->Peek(boundary + 0x2000, static_cast<uint32_t>(nonSecure.size())), nonSecure);
    EXPECT_TRUE(ZxErased(chip_->Peek(boundary, 0x2000)));
    EXPECT_EQ(chip_->Peek(kZxData, static_cast<uint32_t>(data.size())), data);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A serial number's word fits in the flash, LDROM or the data flash of the
// connected chip; a word that runs past the data flash's end is refused.
TEST_F(ZelvixProgram, SerialNumberFitsTheDataFlash) {
  MakeChip(true, "Zelvix");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  struct Case {
    uint32_t address;
    bool accepted;
  } const cases[] = {
      {kZxData, true},          {kZxData + 0x4000 - 4, true}, {kZxData + 0x4000 - 3, false},
      {kZxLdrom + 0x100, true}, {kZxAprom + 0x1FFFFC, true},  {0x0F500000u, false},
  };
  for (const Case& k : cases)
    EXPECT_EQ(flows::TzM33SerialRangeRefusal(session_->layout, k.address).empty(), k.accepted) << std::hex << k.address;
}

// A chip whose secure side's debug protection is locked (the family's unit at
// its own registers): with the check on, the connect asks for the password,
// the chip takes it and the run programs the data flash; a password nobody
// gives leaves the chip as it was.
TEST_F(ZelvixProgram, ADpmLockedChipOpensWithItsPasswordOnly) {
  constexpr std::array<uint32_t, 4> kPassword{0x5A5A0001u, 0x5A5A0002u, 0x5A5A0003u, 0x5A5A0004u};
  const std::vector<uint8_t> held = Bytes(0x400, 80);
  auto makeLocked = [&] {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip("Zelvix");
    ASSERT_TRUE(profile.has_value());
    profile->secureDebug = true;
    profile->dpmSecurePassword = kPassword;
    profile->plmStage = 1;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(chip_->Load(kZxData, held));
    chip_->PowerCycle();
  };
  auto open = [&] {
    std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Zelvix");
    ASSERT_TRUE(series.has_value());
    session_ = std::make_unique<flows::Session>(*series, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(session_->Probe(3300));
  };
  ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::ConnectOptions checked;
  checked.dpmCheck = true;

  ASSERT_NO_FATAL_FAILURE(makeLocked());
  ASSERT_NO_FATAL_FAILURE(open());
  {
    KeyTypingEvents declining;
    declining.answers = {flows::Answer::Cancel};
    EXPECT_EQ(session_->Connect(session_->layout, checked, declining, nullptr), flows::ConnectResult::Disconnect);
    ASSERT_FALSE(declining.sides.empty());
    EXPECT_TRUE(declining.sides.back());
  }
  EXPECT_EQ(chip_->Peek(kZxData, 0x400), held);
  Disconnect();

  ASSERT_NO_FATAL_FAILURE(makeLocked());
  ASSERT_NO_FATAL_FAILURE(open());
  try {
    KeyTypingEvents typing;
    typing.passwords = {kPassword};
    ASSERT_EQ(session_->Connect(session_->layout, checked, typing, nullptr), flows::ConnectResult::Connected)
        << (typing.questions.empty() ? "" : typing.questions.back().text);
    EXPECT_EQ(session_->layout.dpm.plmStage, 1u);
    const std::vector<uint8_t> image = Bytes(0x900, 81);
    flows::FamilyJob job;
    job.regions = {ZxRegion(flows::kRegionDataFlash, image)};
    ASSERT_TRUE(session_->Program(job, session_->layout, typing).completed);
    EXPECT_EQ(chip_->Peek(kZxData, 0x900), image);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// An image built on a chip whose secure debug the connect opened with its
// password: the adapter alone opens the next such chip with the same password
// before it writes, and the chip takes the image.
TEST_F(ZelvixProgram, TheAdapterOpensALockedChipWithThePasswordOfTheConnect) {
  constexpr std::array<uint32_t, 4> kPassword{0x5A5A0011u, 0x5A5A0012u, 0x5A5A0013u, 0x5A5A0014u};
  ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  link::InProcessHub::Instance().DetachAll();
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  auto profile = sim::PartChip("Zelvix");
  ASSERT_TRUE(profile.has_value());
  profile->secureDebug = true;
  profile->dpmSecurePassword = kPassword;
  profile->plmStage = 1;
  chip_ = std::make_shared<sim::SimTarget>(*profile);
  adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
  link::InProcessHub::Instance().Attach("a0", adapter_);
  chip_->PowerCycle();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Zelvix");
  ASSERT_TRUE(series.has_value());
  session_ = std::make_unique<flows::Session>(*series, &settings_);
  flows::SessionHooks hooks;
  hooks.claim = ClaimFirst;
  ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
  ASSERT_TRUE(session_->Probe(3300));
  flows::ConnectOptions checked;
  checked.dpmCheck = true;
  KeyTypingEvents typing;
  typing.passwords = {kPassword};
  ASSERT_EQ(session_->Connect(session_->layout, checked, typing, nullptr), flows::ConnectResult::Connected)
      << (typing.questions.empty() ? "" : typing.questions.back().text);
  const std::vector<uint8_t> image = Bytes(0x700, 90);
  flows::FamilyJob job;
  job.regions = {ZxRegion(flows::kRegionDataFlash, image)};
  job.offline.partName = "ZVX";
  job.offline.voltageMv = 3300;
  std::string work;
  try {
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, typing).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  // The chip in front of the adapter is locked again, as a new one would be.
  chip_->PowerCycle();
  ASSERT_TRUE(ZxErased(chip_->Peek(kZxData, 0x700)));
  const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(kZxData, 0x700), image);
}

// No part of the family has a SPIM window: a job that chooses the SPIM row is
// refused before anything is written, the data flash it also names included.
TEST_F(ZelvixProgram, ASpimRegionIsRefusedBeforeAnythingIsWritten) {
  MakeChip(true, "Zelvix");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const std::vector<uint8_t> data = Bytes(0x200, 91);
  flows::FamilyJob job;
  job.regions = {ZxRegion(flows::kRegionDataFlash, data), ZxRegion(flows::kRegionExternalFlash, Bytes(0x100, 92))};
  std::string refusal;
  try {
    session_->Program(job, session_->layout, events_);
  } catch (const CICEException& e) {
    refusal = e.GetText();
  }
  // The part's lack is the reason: the chip grants secure debug already.
  EXPECT_NE(refusal.find("This part has no SPIM interface"), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find("secure debug"), std::string::npos) << refusal;
  EXPECT_TRUE(ZxErased(chip_->Peek(kZxData, 0x200)));
}

// Without secure debug the chip is refused before anything is written; the
// refusal is a failure of the connect like any other: with the protection
// check, a chip in its first two stages offers the whole-chip erase, one
// whose stage was not read asks whether to connect again.
TEST_F(ZelvixProgram, NonSecureDebugIsRefused) {
  const std::string refusal = "No Non-Secure RAM!";
  struct Case {
    bool dpmCheck;
    flows::Answer answer;
    flows::ConnectResult result;
    flows::Buttons buttons;
    std::string text;
  };
  const Case cases[] = {
      {false, flows::Answer::No, flows::ConnectResult::Disconnect, flows::Buttons::YesNo,
       refusal + "\n\nPress \"Yes\" to try to connect again,\nPress \"No\" to disconnect."},
      {false, flows::Answer::Yes, flows::ConnectResult::Reconnect, flows::Buttons::YesNo,
       refusal + "\n\nPress \"Yes\" to try to connect again,\nPress \"No\" to disconnect."},
      {true, flows::Answer::Cancel, flows::ConnectResult::Disconnect, flows::Buttons::YesNoCancel,
       refusal + "\n\nPress \"Yes\" to try to erase the whole chip,\n\"No\" to try to connect again,\n\"Cancel\" to "
                 "disconnect."},
      {true, flows::Answer::Yes, flows::ConnectResult::EraseChip, flows::Buttons::YesNoCancel,
       refusal + "\n\nPress \"Yes\" to try to erase the whole chip,\n\"No\" to try to connect again,\n\"Cancel\" to "
                 "disconnect."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "protection check " << k.dpmCheck << " answer " << static_cast<int>(k.answer));
    MakeChip(false, "Zelvix");
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    const std::vector<uint8_t> held = Bytes(0x400, 50);
    ASSERT_TRUE(chip_->Load(kZxAprom, held));
    std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Zelvix");
    ASSERT_TRUE(series.has_value());
    session_ = std::make_unique<flows::Session>(*series, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(session_->Probe(3300));
    flows::ConnectOptions options;
    options.dpmCheck = k.dpmCheck;
    events_.questions.clear();
    events_.answers = {k.answer};
    EXPECT_EQ(session_->Connect(session_->layout, options, events_, nullptr), k.result);
    ASSERT_EQ(events_.questions.size(), 1u) << Told();
    EXPECT_EQ(events_.questions[0].text, k.text);
    EXPECT_EQ(events_.questions[0].buttons, k.buttons);
    EXPECT_EQ(chip_->Peek(kZxAprom, 0x400), held);
    Disconnect();
  }
}

// A chip the connect cannot take is erased whole; the erase holds only when
// the chip comes back with secure debug, which the connect then needs.
TEST_F(ZelvixProgram, AWholeChipEraseHoldsOnlyWhenTheChipGivesSecureDebugBack) {
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "the erase opens the chip" : "the chip stays without secure debug");
    MakeChip(false, "Zelvix", [&](sim::ChipProfile& p) { p.chipEraseOpensSecureDebug = opens; });
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    ASSERT_TRUE(chip_->Load(kZxAprom, Bytes(0x400, 51)));
    std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Zelvix");
    ASSERT_TRUE(series.has_value());
    session_ = std::make_unique<flows::Session>(*series, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(session_->Probe(3300));
    std::string failure;
    try {
      EXPECT_EQ(session_->EraseChip(3300, 0, events_), flows::EraseResult::Erased);
    } catch (const CICEException& e) {
      failure = e.GetText();
    }
    EXPECT_EQ(failure, opens ? "" : "Failed to erase whole chip!");
    EXPECT_TRUE(ZxErased(chip_->Peek(kZxAprom, 0x400)));
    Disconnect();
    // Only a chip that took the erase connects afterwards.
    EXPECT_EQ(Connect() == flows::ConnectResult::Connected, opens) << Told();
    Disconnect();
  }
}

TEST_F(ZelvixProgram, TheWholeChipEraseWritesOnlyIntoTheSettingsRamWindow) {
  MakeChip(true, "Zelvix");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  EraseAfterTheRamWindowMoved();
}

// The requests of the chip setting go to the family's own blocks.
TEST(ZelvixSettingsWrites, RequestBlocksAtTheFamilysAddresses) {
  CAppConfig_All c;
  c.TavrelM55_program_chip_setting = true;
  c.TavrelM55_dpms_lock = true;
  c.TavrelM55_plm_update = true;
  c.TavrelM55_plm_stage = 3;
  flows::ChipLayout chip;
  chip.regions = {{flows::kRegionConfig, kZxConfig, 76, 8192}};
  flows::ProgramOptions o;
  o.program = true;
  flows::AddTzM55SettingsWrites(flows::ZelvixDesign(), c, chip, true, o);
  std::vector<uint32_t> addresses;
  for (const flows::AreaWrite& a : o.areas) addresses.push_back(a.address);
  EXPECT_EQ(addresses,
            (std::vector<uint32_t>{flows::kZelvixProtectionWords, flows::kZelvixDpmRequest, flows::kZelvixPlmRequest}));
}

// An offline information block is the family's with the stamp, family 2730,
// a Zelvix part's product id and its sum: a Yoxmer image is not.
TEST(ZelvixOfflineBlock, StampFamilyPartIdsAndSum) {
  auto block = [](uint32_t family, uint32_t productId) {
    std::vector<uint8_t> b(576, 0);
    auto put = [&](uint32_t offset, uint32_t w) {
      for (int k = 0; k < 4; ++k) b[offset + k] = static_cast<uint8_t>(w >> (8 * k));
    };
    put(flows::offinfo::kStamp, flows::kOfflineStamp);
    put(flows::offinfo::kFamily, family);
    put(flows::offinfo::kProductId, productId);
    put(flows::offinfo::kChecksum, flows::InfoChecksum(b.data()));
    return b;
  };
  struct Case {
    uint32_t family, productId;
    bool accepted;
  } const cases[] = {
      {2730, 0x0E422000u, true}, {2730, 0x0E421055u, true},  {2730, 0xA2000100u, false},
      {922, 0x0E422000u, false}, {2730, 0x12345678u, false},
  };
  for (const Case& k : cases)
    EXPECT_EQ(flows::CheckZelvixOfflineInfoBlock(block(k.family, k.productId).data(), 2573), k.accepted)
        << std::hex << k.productId;
  std::vector<uint8_t> bad = block(2730, 0x0E422000u);
  bad[0x100] ^= 1;
  EXPECT_FALSE(flows::CheckZelvixOfflineInfoBlock(bad.data(), 2573));
}

}  // namespace
}  // namespace quillon::test
