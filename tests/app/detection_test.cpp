// The chip auto-detection against simulated adapters and chips.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "app/dialog_general.hpp"
#include "app/quillon_app.hpp"
#include "dialogs/base/varrow_select.hpp"
#include "platform/ui/headless_host.hpp"
#include "platform/ui/ui.hpp"
#include "test_support.hpp"
#include "config/app_config.hpp"
#include "flows/adapter_claim.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/hub_link.hpp"

namespace {

using quillon::sim::ChipProfile;

constexpr std::array<uint32_t, 4> kNoCustomerId{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

class DetectionTest : public ::testing::Test {
 protected:
  HubLink hub_{10};  // short, but not shorter than a loaded machine needs
  // An adapter with a chip of the family's profile, changed by edit.
  std::shared_ptr<quillon::sim::SimAdapter> Attach(const char* family,
                                                   const std::function<void(ChipProfile&)>& edit = {}) {
    auto p = quillon::sim::PartChip(family);
    EXPECT_TRUE(p) << family;
    p->ucid = kNoCustomerId;
    if (edit) edit(*p);
    auto adapter = std::make_shared<quillon::sim::SimAdapter>(Config(), std::make_shared<quillon::sim::SimTarget>(*p));
    quillon::link::InProcessHub::Instance().Attach("a0", adapter);
    return adapter;
  }
  // The detection claims its adapter across processes: an id of this test's
  // own keeps tests that run at the same time from holding it.
  static quillon::sim::SimAdapterConfig Config() {
    static uint32_t next = 0;
    quillon::sim::SimAdapterConfig cfg;
    cfg.adapterId = 0x66000000u | ((static_cast<uint32_t>(getpid()) & 0xFFFFu) << 8) | (++next & 0xFFu);
    return cfg;
  }
  CAppConfig_All settings_;
};

struct Branch {
  const char* name;
  const char* family;
  std::function<void(ChipProfile&)> edit;
  uint32_t seriesId;
  uint32_t displaySeriesId;
  std::string partName;
  int partNumberIndex;  // -1: not set
};

TEST_F(DetectionTest, EachBranchOfTheDecisionTreeNamesItsSeries) {
  const Branch branches[] = {
      // Cortex-M0 with the marker word: product id at 0x40000000.
      {"Sylvex", "Sylvex", {}, 2197, 2197, "SYX132SD4AE", -1},
      {"Brixol", "Brixol", {}, 2196, 2196, "BXL031FD2AE", -1},
      // Cortex-M0 without it: product id at 0x50000000, the Axmoor controller.
      {"Axmoor", "Axmoor", {}, 2191, 2191, "AXM120AN2AE", -1},
      {"DyzmarJovreziv", "Wexlor", [](ChipProfile& p) { p.pdid = 0x00B05100u, p.partId2 = 0x5A41u; }, 2461, 2461,
       "JOVREZIV051SE", 0},
      // A Dyzmar part whose customer id holds a name is shown under that name.
      {"DyzmarNamed", "Wexlor",
       [](ChipProfile& p) {
         p.pdid = 0x00B05100u, p.partId2 = 0x5A41u;
         p.ucid = {0x30313233u, 0x4D594348u, 0xFF4F5552u, 0x10000000u};  // "OUR" "MYCH" "0123"
       },
       2460, 2460, "OURMYCH0123", -1},
      // Cortex-M4: the Vizmar access; a Drazmir part named Jovreziv shows as that series.
      {"DrazmirJovreziv", "Drazmir", [](ChipProfile& p) { p.pdid = 0x00D52100u, p.partId2 = 0xD521u; }, 2198, 2461,
       "JOVREZIV521KG", 1},
      {"Drazmir", "Drazmir", {}, 2198, 2198, "DRZ520KG6AE", -1},
      {"Uxlor", "Vizmar", {}, 2207, 2207, "UXL510KG6AE", -1},
      // Cortex-M23 without secure debug, with the Azkelor group's word: the Azkelor access.
      {"Nezvar", "Nezvar", {}, 2477, 2477, "NZV120SG3AE", -1},
      // Cortex-M23 with secure debug: the Jozrek access.
      {"Jozrek", "Jozrek", [](ChipProfile& p) { p.dauthStatus = 0x30u; }, 2214, 2214, "JZK350KG4AE", -1},
  };
  for (const Branch& b : branches) {
    SCOPED_TRACE(b.name);
    settings_.default_partno_index = -1;
    Attach(b.family, b.edit);
    CDialog_General detector(&settings_);
    EXPECT_TRUE(detector.Succeeded());
    EXPECT_EQ(detector.GetSeriesId(), b.seriesId);
    EXPECT_EQ(detector.GetDisplaySeriesIdResult(), b.displaySeriesId);
    EXPECT_EQ(detector.GetPartName(), b.partName);
    EXPECT_EQ(settings_.default_partno_index, b.partNumberIndex);
    quillon::link::PortRegistry::Instance().CloseAll();
    quillon::link::InProcessHub::Instance().DetachAll();
  }
}

// The families whose parts the catalogue names but whose series the detection
// used to leave unnamed, and the Tazren chips, which the Axmoor access does not
// reach: each is found with its series, so that the chooser's Auto Detect and
// quillon-prog's check before an operation name them. The catalogue names the
// Trezmo parts as Pravex parts: their series is their record's.
TEST_F(DetectionTest, TheLaterFamiliesAreNamedWithTheirSeries) {
  struct Case {
    const char* chip;  // the simulated chip: a family or a catalogue part
    uint32_t seriesId;
    const char* partName;
    const char* family;
  };
  const Case cases[] = {
      {"Tazren_Fozrel", 2190, "TZR120ZE2AE", "Tazren"}, {"Ixtral", 2543, "IXT470KG3AE", "Ixtral"},
      {"ZMV470KG3AE", 2552, "ZMV470KG3AE", "Zamvorn"},  {"Gluvex", 2495, "GLV170KI5AE", "Gluvex"},
      {"Hozmar", 2480, "HZM690KJ8AE", "Hozmar"},        {"XTL204KG6AE", 2569, "XTL204KG6AE", "Xantrel"},
      {"Trezmo", 2211, "TZM471KI6AE", "Pravex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    Attach(c.chip);
    CDialog_General detector(&settings_);
    EXPECT_TRUE(detector.Succeeded());
    EXPECT_EQ(detector.GetSeriesId(), c.seriesId);
    EXPECT_EQ(detector.GetDisplaySeriesIdResult(), c.seriesId);
    EXPECT_EQ(detector.GetPartName(), c.partName);
    EXPECT_EQ(detector.GetFamilyName(), c.family);
    quillon::link::PortRegistry::Instance().CloseAll();
    quillon::link::InProcessHub::Instance().DetachAll();
  }
}

// The TrustZone Cortex-M33 chips, with a debugger that has secure access and
// with one the chip's debug protection keeps to the non-secure side: each is
// named with its series.
TEST_F(DetectionTest, TheCortexM33ChipsAreNamedWithTheirSeriesOnEitherSide) {
  struct Case {
    const char* chip;
    uint32_t seriesId;
    const char* partName;
    const char* family;
  };
  const Case cases[] = {
      {"Novrix", 2544, "NVX640KG5AE", "Novrix"},
      {"ABZ780KI5AE", 2553, "ABZ780KI5AE", "Abzirel"},
      {"Ozlenar", 2571, "OZL510KJ8AE", "Ozlenar"},
  };
  for (const Case& c : cases) {
    for (const bool secure : {true, false}) {
      SCOPED_TRACE(std::string(c.chip) + (secure ? " secure" : " non-secure"));
      Attach(c.chip, [&](ChipProfile& p) {
        p.secureDebug = secure;
        // The secure side locked by the debug protection, as such chips leave the factory.
        if (!secure) {
          p.dpm = true;
          p.dpmSecurePassword = std::array<uint32_t, 4>{1, 2, 3, 4};
        }
      });
      CDialog_General detector(&settings_);
      EXPECT_TRUE(detector.Succeeded());
      EXPECT_EQ(detector.GetSeriesId(), c.seriesId);
      EXPECT_EQ(detector.GetDisplaySeriesIdResult(), c.seriesId);
      EXPECT_EQ(detector.GetPartName(), c.partName);
      EXPECT_EQ(detector.GetFamilyName(), c.family);
      quillon::link::PortRegistry::Instance().CloseAll();
      quillon::link::InProcessHub::Instance().DetachAll();
    }
  }
}

TEST_F(DetectionTest, An8051OnlyTargetIsFoundAfterTheCortexProbeFails) {
  quillon::sim::SimAdapterConfig cfg = Config();
  cfg.only8051 = true;
  cfg.chip8051.deviceId = 0x5211;  // a part the catalogue knows
  quillon::link::InProcessHub::Instance().Attach("a0", std::make_shared<quillon::sim::SimAdapter>(cfg));
  CDialog_General detector(&settings_);
  EXPECT_TRUE(detector.Succeeded());
  EXPECT_EQ(detector.GetSeriesId(), 2210u);
  EXPECT_EQ(detector.GetDisplaySeriesIdResult(), 2210u);
}

TEST_F(DetectionTest, AWazrelChipAnswersWithItsOwnDebugPortId) {
  Attach("Wazrel");
  CDialog_General detector(&settings_);
  EXPECT_TRUE(detector.Succeeded());
  EXPECT_EQ(detector.GetSeriesId(), 2209u);
  EXPECT_EQ(detector.GetDebugPortDeviceId() >> 16, 0x0505u);
}

TEST_F(DetectionTest, FailsForAnUnknownPartAnUnknownFamilyAndNoAdapter) {
  {
    SCOPED_TRACE("unknown part");
    Attach("Vizmar", [](ChipProfile& p) { p.pdid = 0x7E570000u, p.partId2 = 0x1234u; });
    CDialog_General detector(&settings_);
    EXPECT_FALSE(detector.Succeeded());
    quillon::link::PortRegistry::Instance().CloseAll();
    quillon::link::InProcessHub::Instance().DetachAll();
  }
  {
    SCOPED_TRACE("no adapter");
    CDialog_General detector(&settings_);
    EXPECT_FALSE(detector.Succeeded());
  }
}

TEST_F(DetectionTest, AFailedFamilyOpenIsAFailedDetectionAndLeavesNothingClaimed) {
  const auto adapter = Attach("Sylvex");
  int claims = 0;
  // The generic probe gets the adapter; the family's own open does not.
  auto claimOnce = [&](CICE* ice, CICEGlobalMutex* holder) {
    return ++claims == 1 ? ClaimFirstAdapter(ice, holder) : 1;
  };
  CDialog_General detector(&settings_, claimOnce);
  EXPECT_FALSE(detector.Succeeded());
  EXPECT_EQ(claims, 2);
  // Other test processes may hold adapters of their own at this moment.
  EXPECT_FALSE(CICEGlobalMutex::IsIdInUse(adapter->Config().adapterId));
}

TEST_F(DetectionTest, PowersTheChipWithTheConfiguredSupply) {
  auto adapter = Attach("Sylvex");
  settings_.axmoor_io_voltage_mv = 3300;
  settings_.azkelor_io_voltage_mv = 3300;
  settings_.drazmir_io_voltage_mv = 3300;
  settings_.jozrek_io_voltage_mv = 3300;
  settings_.vizmar_io_voltage_mv = 1800;
  settings_.wazrel_io_voltage_mv = 3300;
  settings_.Pyzrel_io_voltage_mv = 0;  // not a supply: left out
  CDialog_General detector(&settings_);
  EXPECT_TRUE(detector.Succeeded());
  CICE ice;
  ice.Open(0);
  unsigned clock = 0;
  int second = 0;
  short mv = 0;
  ASSERT_TRUE(ice.Get_Config(&clock, &second, &mv));
  EXPECT_EQ(mv, 1800);
  EXPECT_EQ(CDialog_General::DetectionVoltageMv(nullptr), 3300u);
}

TEST_F(DetectionTest, StartUpReportsAnUnknownChipAndShowsTheChooser) {
  Attach("Vizmar", [](ChipProfile& p) { p.pdid = 0x7E570000u, p.partId2 = 0x1234u; });
  image_test::TempDir dir;
  {
    CAppConfig_All user;
    ASSERT_TRUE(user.Load((std::string(QUILLON_BINARY_DIR) + "/config/ostrelICP-8017.lua").c_str(), "project_v1"));
    user.default_chip = 53;  // "- Auto Detect -"
    ASSERT_TRUE(user.Save(dir.Path("user.lua").c_str()));
  }
  quillon::ui::SetHost(nullptr);
  auto& host = quillon::ui::DefaultHeadlessHost();
  host.ClearRecords();
  int choosers = 0;
  host.OnNextModal([&](CDialog& d) {
    ++choosers;
    quillon::ui::ClickDlgItem(d, IDCANCEL);
  });
  CQuillonApp app;
  app.userConfigPath = dir.Path("user.lua");
  char name[] = "quillon", skip[] = "/skip";
  char* argv[] = {name, skip};
  app.StartUp(2, argv);
  app.ExitInstance();
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Detect target chip failed!\nChip series is unrecognizable.\nPlease reselect the chip series manually.");
  EXPECT_EQ(choosers, 1);
  host.ClearRecords();
}

TEST(CustomerPartName, FromTheUniqueCustomerIdWords) {
  struct Case {
    std::array<uint32_t, 4> u;
    std::string name;
  } cases[] = {
      {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, ""},
      {{0x41424344u, 0x45464748u, 0x494A4B4Cu, 0x20000000u}, ""},              // bits 29:28 = 10
      {{0x41424344u, 0x45464748u, 0x494A4B4Cu, 0x00000000u}, "[01234567]"},    // bits 29:28 = 00
      {{0x41424344u, 0x45464748u, 0x494A4B4Cu, 0x10000000u}, "IJKLEFGHABCD"},  // u2, u1, u0, MSB first
      {{0xFFFF4344u, 0xFF46FFFFu, 0x4A4BFFFFu, 0x30000000u}, "JKFCD"},         // 0xFF bytes left out
      {{0x41424344u, 0x45460047u, 0x4A4BFFFFu, 0x10000000u}, "JKEF"},          // ends at a NUL
      {{0x41424344u, 0x450A1B7Fu, 0x4A4BFFFFu, 0x10000000u}, "JKE???ABCD"},    // control codes
      {{0x41424344u, 0xFFFFFFE9u, 0x4A4BFF9Bu, 0x10000000u},
       "JK?\xC3\xA9"
       "ABCD"},  // C1 code, Latin-1 é
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CDialog_General::GetCustomerPartName(0x01234567u, c.u.data()), c.name);
  }
}

}  // namespace

namespace {

// With several adapters attached the detection asks which one to use, in the
// adapter chooser, and identifies the chip on the one chosen; a cancelled
// choice is a failed detection that leaves no adapter claimed.
class DetectionChooserTest : public DetectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DetectionChooserTest, AsksWhichAdapterWhenSeveralAreAttached) {
  const bool choose = GetParam();
  Attach("Sylvex");
  auto p = quillon::sim::PartChip("Brixol");
  ASSERT_TRUE(p);
  auto second = std::make_shared<quillon::sim::SimAdapter>(Config(), std::make_shared<quillon::sim::SimTarget>(*p));
  quillon::link::InProcessHub::Instance().Attach("a1", second);
  const std::string wanted = quillon::flows::AdapterIdText(second->Config().adapterId);
  quillon::ui::HeadlessHost& host = quillon::ui::DefaultHeadlessHost();
  host.SetModalTimeout(20000);
  std::vector<std::string> offered;
  int modals = 0;
  // Whatever the detection opens next, the user is asked only once.
  for (int i = 0; i < 3; ++i)
    host.OnNextModal([&](CDialog& d) {
      ++modals;
      offered.clear();
      for (int id = CDialogVarrowSelect::kFirstRadio; id < CDialogVarrowSelect::kFirstRadio + 10; ++id) {
        if (!d.GetDlgItem(id)->IsWindowVisible()) continue;
        offered.push_back(d.GetDlgItem(id)->GetWindowTextString().str());
        if (offered.back() == wanted) quillon::ui::ClickDlgItem(d, id);
      }
      quillon::ui::ClickDlgItem(d, choose ? IDOK : IDCANCEL);
    });
  CDialog_General detector(&settings_);
  host.ClearRecords();
  EXPECT_EQ(modals, 1);
  EXPECT_EQ(offered.size(), 2u);
  EXPECT_EQ(detector.Succeeded(), choose);
  if (choose) {
    EXPECT_EQ(detector.GetSeriesId(), 2196u);  // the Brixol chip on the chosen adapter
    EXPECT_EQ(detector.GetPartName(), "BXL031FD2AE");
  }
  EXPECT_FALSE(CICEGlobalMutex::IsIdInUse(second->Config().adapterId));
}

INSTANTIATE_TEST_SUITE_P(Choice, DetectionChooserTest, ::testing::Bool(),
                         [](const auto& i) { return std::string(i.param ? "Chosen" : "Cancelled"); });

}  // namespace
