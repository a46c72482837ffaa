// Which chips the Tazren/Fozrel and Azkelor windows take. The Azkelor window
// takes the group's Cortex-M23 parts, which carry the group's word below their
// system registers, and programs them; any other core is refused with the
// window's own text. A customer id must be a plain part id; the part name it
// carries is the Part No. text, else the catalogue's name of the part.
#include "tests/dialogs_families/gate_endpoint.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

constexpr std::array<uint32_t, 4> kBlankCustomerId{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
// "ACME12" in words 2 and 1 (most significant byte first), kind bits of word 3: 01.
constexpr std::array<uint32_t, 4> kNamedCustomerId{0xFFFFFFFFu, 0x3132FFFFu, 0x41434D45u, 0x10000000u};

class TazrenGroupChipTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.ryxvol_algorithm = (bin / "FlashAlgorithm_Ryxvol.a").string();
    config.ryxvol_algorithm_rnd = (bin / "RandAlgorithm_Ryxvol.a").string();
    config.azkelor_algorithm = (bin / "FlashAlgorithm_Azkelor.a").string();
    config.azkelor_algorithm_rnd = (bin / "RandAlgorithm_Azkelor.a").string();
    config.azkelor_program_option_erase = config.azkelor_program_option_write = true;
    config.azkelor_program_option_verify = true;
    config.azkelor_program_option_offline_specific_program = false;
    config.ryxvol_io_voltage_mv = config.azkelor_io_voltage_mv = 3300;
  }
  bool HaveGroupImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Azkelor.a"); }
  std::string WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  // The adapter now holds this chip.
  void Attach(const sim::ChipProfile& profile) {
    link::InProcessHub::Instance().DetachAll();
    chip = std::make_shared<sim::SimTarget>(profile);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
  static sim::ChipProfile Chip(const char* name) {
    auto p = sim::FindChip(name);
    EXPECT_TRUE(p.has_value()) << name;
    return p.value_or(sim::ChipProfile{});
  }
  std::unique_ptr<families::CFlowFamilyDialog> Window(uint32_t seriesId) {
    const bool azkelor = seriesId == families::kSeriesAzkelor || seriesId == families::kSeriesLozrin ||
                         seriesId == families::kSeriesNezvar;
    std::unique_ptr<families::CFlowFamilyDialog> d;
    if (azkelor)
      d = std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, seriesId, seriesId);
    else
      d = std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, seriesId, seriesId);
    d->m_bBatchQuestionSuppressed = 1;
    return d;
  }
  bool Connected(families::CFlowFamilyDialog& d) {
    // The connected state's controls shown: the caption alone already reads
    // "Disconnect" while the connect runs.
    return PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect" &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
  }
};

TEST_F(TazrenGroupChipTest, AzkelorWindowProgramsItsCortexM23Part) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  sim::ChipProfile profile = Chip("NZV120SG3AE");
  ASSERT_EQ(profile.cpuid & 0xFFF0u, 0xD200u) << "the Nezvar parts are Cortex-M23 chips";
  Attach(profile);
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_TRUE(aprom);
  ASSERT_TRUE(chip->Load(aprom->base + 0x3000, std::vector<uint8_t>(0x100, 0x42)));  // erased by the whole-chip erase
  const auto data = RandomBytes(0x1804, 7);
  const std::string file = WriteBin("ap.bin", data);
  auto d = Window(families::kSeriesNezvar);
  std::string part;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(Connected(*d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    part = Text(*d, families::IDC_FAMILY_PART_NO);
    host.AnswerFileDialog(file);
    ui::ClickDlgItem(*d, families::IDC_TZ_APROM_FILE);
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_APROM);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d->IsState(kStateConnected); }));
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(data.size())), data);
  EXPECT_EQ(chip->Peek(aprom->base + 0x3000, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(part, "NZV120SG3AE");
}

struct ForeignCore {
  const char* name;
  uint32_t seriesId;
  const char* chip;
  const char* text;
};

class ForeignCoreTest : public TazrenGroupChipTest, public ::testing::WithParamInterface<ForeignCore> {};

// A chip of another core gets the window's text and the window disconnects; it
// is never taken for a chip that does not answer (no erase question).
TEST_P(ForeignCoreTest, IsRefusedWithTheWindowsText) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const ForeignCore& c = GetParam();
  sim::ChipProfile profile = Chip(c.chip);
  profile.dpm = false;  // the core's own debug port is open
  Attach(profile);
  auto d = Window(c.seriesId);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.text});
}

INSTANTIATE_TEST_SUITE_P(
    Cores, ForeignCoreTest,
    ::testing::Values(ForeignCore{"TazrenCortexM23", families::kSeriesTazren, "NZV120SG3AE",
                                  "Target CPUID is not a Cortex-M0 device."},
                      ForeignCore{"TazrenCortexM4", families::kSeriesTazren, "m4",
                                  "Target CPUID is not a Cortex-M0 device."},
                      // A Cortex-M23 chip of another family: nothing answers where the group's word is.
                      ForeignCore{"AzkelorCrozenCortexM23", families::kSeriesNezvar, "Crozen",
                                  "Target CPUID is not a Cortex-M0/M23/M4 device."},
                      ForeignCore{"AzkelorCortexM4", families::kSeriesAzkelor, "m4",
                                  "Target CPUID is not a Cortex-M0/M23/M4 device."}),
    [](const auto& i) { return std::string(i.param.name); });

// While the connect reads the chip its button reads "Disconnect" (it ends the
// connect) and no offline image file can be made.
TEST_F(TazrenGroupChipTest, TheConnectShowsDisconnectAndNoOfflineFile) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  Attach(Chip("TZR120ZE2AE"));
  auto gate = std::make_shared<GateEndpoint>(adapter);
  link::InProcessHub::Instance().DetachAll();
  link::InProcessHub::Instance().Attach("a0", gate);
  auto d = Window(families::kSeriesTazren);
  std::string caption;
  bool offlineFileOn = true, held = false;
  host.OnNextModal([&](CDialog&) {
    gate->Arm([&] { return d->IsState(kStateConnect); });
    ui::ClickDlgItem(*d, IDC_CONNECT);
    held = PumpUntil([&] { return gate->Held() && Text(*d, IDC_CONNECT) == "Disconnect"; });
    caption = Text(*d, IDC_CONNECT);
    offlineFileOn = (d->GetMenu()->GetMenuState(ID_TOOL_OFFLINE_FILE, MF_BYCOMMAND) & MF_GRAYED) == 0;
    gate->Release();
    EXPECT_TRUE(Connected(*d));
    ui::ClickDlgItem(*d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  gate->Release();
  EXPECT_TRUE(held);
  EXPECT_EQ(caption, "Disconnect");
  EXPECT_FALSE(offlineFileOn);
}

// Each connect in the Tazren/Fozrel window tells whether its part is a
// Falvrix one: an image built later without a chip is for that group.
TEST_F(TazrenGroupChipTest, TheConnectSetsTheFalvrixChoiceByThePart) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  auto d = std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, families::kSeriesTazren,
                                                          families::kSeriesTazren);
  d->m_bBatchQuestionSuppressed = 1;
  std::vector<bool> falvrix;
  host.OnNextModal([&](CDialog&) {
    for (const char* part : {"FVX130ZE2AE", "TZR120ZE2AE"}) {
      Attach(Chip(part));
      ui::ClickDlgItem(*d, IDC_CONNECT);
      EXPECT_TRUE(Connected(*d)) << part;
      falvrix.push_back(d->FalvrixChosen());
      ui::ClickDlgItem(*d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    }
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(falvrix, (std::vector<bool>{true, false}));
}

struct OtherSeriesChip {
  const char* name;
  uint32_t seriesId;
  const char* chip;
  const char* series;  // the series the question names
};

class OtherSeriesChipTest : public TazrenGroupChipTest, public ::testing::WithParamInterface<OtherSeriesChip> {};

// A part of the group's other series is not taken: the question names its
// series and offers the switch; No leaves the window disconnected.
TEST_P(OtherSeriesChipTest, IsOfferedTheSwitchNotTaken) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const OtherSeriesChip& c = GetParam();
  Attach(Chip(c.chip));
  auto d = Window(c.seriesId);
  host.AnswerMessageBox(IDNO);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_NE(BoxTexts()[0].find(c.series), std::string::npos) << BoxTexts()[0];
  EXPECT_NE(BoxTexts()[0].find("Switch to correct chip series?"), std::string::npos) << BoxTexts()[0];
}

INSTANTIATE_TEST_SUITE_P(
    Series, OtherSeriesChipTest,
    ::testing::Values(OtherSeriesChip{"NezvarInAzkelor", families::kSeriesAzkelor, "NZV120SG3AE", "Nezvar Series"},
                      OtherSeriesChip{"ExzoltInTazren", families::kSeriesTazren, "EXZ581ZE2AE", "Exzolt Series"},
                      OtherSeriesChip{"TazrenInExzolt", families::kSeriesExzolt, "TZR120ZE2AE", "Tazren Series"}),
    [](const auto& i) { return std::string(i.param.name); });

// A Falvrix part in the Exzolt window: the group's own decoder knows it, but
// no series the window could switch to names it, so it is an unknown chip
// there and no switch is offered. The switch a chip before it named (and the
// user declined) is not kept for it: a switch now stays on the window's series.
TEST_F(TazrenGroupChipTest, AChipNoOtherWindowNamesIsUnknownAndForgetsTheLastSwitch) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  config.default_chip = 22;  // the Exzolt series
  Attach(Chip("TZR120ZE2AE"));
  auto d = Window(families::kSeriesExzolt);
  int named = -1, afterUnknown = -1;
  host.AnswerMessageBox(IDNO);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return BoxTexts().size() == 1 && d->IsState(kStateDisconnected); }));
    named = d->m_nDetectedSeries;
    Attach(Chip("FVX130ZE2AE"));
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return BoxTexts().size() == 2 && d->IsState(kStateDisconnected); }));
    afterUnknown = d->m_nDetectedSeries;
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_NE(BoxTexts()[0].find("Tazren Series"), std::string::npos) << BoxTexts()[0];
  EXPECT_EQ(named, 2);
  EXPECT_EQ(BoxTexts()[1].rfind("Target flash is unknown. The chip attached is FVX130ZE2AE", 0), 0u) << BoxTexts()[1];
  EXPECT_EQ(afterUnknown, 22);
}

struct CustomerIdCase {
  const char* name;
  uint32_t seriesId;
  const char* part;
  std::array<uint32_t, 4> ucid;
  const char* partNo;  // nullptr: the chip is refused as not answering
};

class CustomerIdTest : public TazrenGroupChipTest, public ::testing::WithParamInterface<CustomerIdCase> {};

TEST_P(CustomerIdTest, NamesThePartOrRefusesTheLink) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const CustomerIdCase& c = GetParam();
  sim::ChipProfile profile = Chip(c.part);
  profile.ucid = c.ucid;
  Attach(profile);
  // The erase question: Cancel disconnects.
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDCANCEL; });
  auto d = Window(c.seriesId);
  std::string partNo;
  bool connected = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return (d->IsState(kStateConnected) && Text(*d, IDC_CONNECT) == "Disconnect") ||
             (!BoxTexts().empty() && d->IsState(kStateDisconnected));
    }));
    connected = d->IsState(kStateConnected);
    if (connected) {
      ASSERT_TRUE(PumpUntil([&] { return !Text(*d, families::IDC_FAMILY_PART_NO).empty(); }));
      partNo = Text(*d, families::IDC_FAMILY_PART_NO);
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    }
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  if (c.partNo) {
    EXPECT_TRUE(connected);
    EXPECT_EQ(partNo, c.partNo);
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  } else {
    EXPECT_FALSE(connected);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0].rfind("Cannot connect to target chip.\n\nPress \"Yes\" to try to erase the whole chip", 0),
              0u)
        << BoxTexts()[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Ids, CustomerIdTest,
                         ::testing::Values(CustomerIdCase{"TazrenBlank", families::kSeriesTazren, "TZR120ZE2AE",
                                                          kBlankCustomerId, "TZR120ZE2AE"},
                                           CustomerIdCase{"TazrenNamed", families::kSeriesTazren, "TZR120ZE2AE",
                                                          kNamedCustomerId, "ACME12"},
                                           CustomerIdCase{"AzkelorNamed", families::kSeriesAzkelor, "AZK564SE3AE",
                                                          kNamedCustomerId, "ACME12"},
                                           // Word 3 with 9 in its top bits and a part number in its low half is no
                                           // plain part id: the link is not trusted.
                                           CustomerIdCase{"TazrenNotPlain",
                                                          families::kSeriesTazren,
                                                          "TZR120ZE2AE",
                                                          {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x90001234u},
                                                          nullptr},
                                           CustomerIdCase{"AzkelorNotPlain",
                                                          families::kSeriesAzkelor,
                                                          "AZK564SE3AE",
                                                          {0x11111111u, 0x22222222u, 0x33333333u, 0x9ABC0001u},
                                                          nullptr}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quillon::test
