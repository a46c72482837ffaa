// The Drazmir, Frazzik, Gluvex and Hozmar windows on their simulated chips:
// the options' power choice is the family's supply flag (shown from it, kept
// by OK, followed when the link is let go, and by the Gluvex probe); a file too
// large for its region is refused once the Start's questions are answered; and
// a look that finds no chip drops the whole read a Refresh asked for.
#include "config/config.hpp"
#include "dialogs/base/dialog_message.hpp"
#include "dialogs/families/drazmir/dialog_drazmir.hpp"
#include "dialogs/families/frazzik/dialog_frazzik.hpp"
#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "dialogs/settings/options/program_option_model.hpp"
#include "flows/families/registry.hpp"
#include "tests/dialogs_families/gluvex_hozmar_fixture.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

// A window with what the tests look at.
template <class Window>
struct Probe : Window {
  using CDialogMain::Lock;
  using CDialogMain::Unlock;
  using families::CFlowFamilyDialog::m_onBoard;
  using families::CFlowFamilyDialog::m_readChipRequest;
  using Window::Window;
};

bool Frazzik(const std::string& family) { return family == "Frazzik"; }
bool Gluvex(const std::string& family) { return family == "Gluvex"; }
bool Drazmir(const std::string& family) { return family == "Drazmir"; }

class SupplyChoiceWindowTest : public SylvexDialogTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const std::string family = GetParam();
    const std::optional<flows::FamilySeries> s = flows::FindFamilySeries(family);
    ASSERT_TRUE(s.has_value());
    series = *s;
    if (family == "Drazmir" || family == "Frazzik") {
      ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
      const flows::FamilyKeys& k = *series.keys;
      for (auto flag : {k.erase, k.write, k.verify}) config.*flag = true;
      for (const flows::RegionRow& r : series.family->regions) config.*r.program = false;
    } else {
      PrepareGluvexHozmarSettings(config, family.c_str());
    }
    UseChip(family);
  }
  bool ImagesBuilt() const {
    const std::string family = GetParam();
    if (family == "Drazmir" || family == "Frazzik")
      return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Drazmir.a");
    return GluvexHozmarImagesBuilt();
  }
  std::unique_ptr<families::CFlowFamilyDialog> Window() {
    const std::string family = GetParam();
    const uint32_t id = series.seriesId;
    std::unique_ptr<families::CFlowFamilyDialog> d;
    if (family == "Drazmir") d = std::make_unique<Probe<CDialog_Drazmir>>(&config, nullptr, id, id);
    if (family == "Frazzik") d = std::make_unique<Probe<CDialog_Frazzik>>(&config, nullptr, id, id);
    if (family == "Gluvex") d = std::make_unique<Probe<CDialog_Gluvex>>(&config, nullptr, id, id);
    if (family == "Hozmar") d = std::make_unique<Probe<CDialog_Hozmar>>(&config, nullptr, id, id);
    return d;
  }
  // The probe's members, whatever the family's window.
  template <class F>
  auto WithProbe(families::CFlowFamilyDialog& d, F f) {
    if (auto* p = dynamic_cast<Probe<CDialog_Drazmir>*>(&d)) return f(*p);
    if (auto* p = dynamic_cast<Probe<CDialog_Frazzik>*>(&d)) return f(*p);
    if (auto* p = dynamic_cast<Probe<CDialog_Gluvex>*>(&d)) return f(*p);
    return f(dynamic_cast<Probe<CDialog_Hozmar>&>(d));
  }
  bool ConnectUntilReady(families::CFlowFamilyDialog& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    return PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect" &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
  }
  // A Pro adapter, which switches the target supply, in place of the plain one.
  void UseProAdapter() {
    sim::SimAdapterConfig pro;
    pro.pro = true;
    link::InProcessHub::Instance().DetachAll();
    adapter = std::make_shared<sim::SimAdapter>(pro, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
  // Options opened: whether the power-off item is offered and ticked; it is
  // clicked when `flip`, then OK (or Cancel).
  struct PowerItem {
    bool offered = false, ticked = false;
  };
  PowerItem RunOptions(families::CFlowFamilyDialog& d, bool flip, int answer = IDOK) {
    PowerItem item;
    host.OnNextModal([&](CDialog& o) {
      CDialog* page = &o;
      if (auto* tabs = dynamic_cast<COptionTabs*>(&o)) page = tabs->OptionsPage();
      ASSERT_NE(page, nullptr);
      CWnd* box = page->GetDlgItem(settings::ProgramOptionModel::kPowerOff);
      ASSERT_NE(box, nullptr);
      item.offered = box->IsWindowEnabled() != FALSE;
      item.ticked = page->IsDlgButtonChecked(settings::ProgramOptionModel::kPowerOff) == BST_CHECKED;
      if (flip && item.offered) ui::ClickDlgItem(*page, settings::ProgramOptionModel::kPowerOff);
      ui::ClickDlgItem(o, answer);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_OPTIONS);
    return item;
  }
  static bool PowerOffReset(const std::array<uint32_t, 5>& r) {
    return r[0] == 6 && r[1] == 4 && r[2] == 2 && r[3] == 0;
  }
  flows::FamilySeries series;
};

// The item shows the supply flag, its OK changes the flag (where the dialog
// offers it) and a new window shows it again; the Gluvex probe supplies the
// target as the flag says; letting the link go with the flag cleared switches
// the supply off (Drazmir) or sends the power-off reset (Frazzik, Hozmar), and
// with it set leaves the target supplied.
TEST_P(SupplyChoiceWindowTest, ThePowerChoiceIsTheFamilysSupplyFlag) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::string family = GetParam();
  const flows::FamilyKeys& k = *series.keys;
  for (const bool supplied : {true, false}) {
    SCOPED_TRACE(supplied ? "supplied" : "not supplied");
    UseProAdapter();
    config.*k.supplyPower = supplied;
    auto d = Window();
    PowerItem shown, again;
    bool poweredConnected = false, poweredAfter = false;
    size_t resetsBefore = 0;
    bool kept = supplied;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilReady(*d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      poweredConnected = adapter->TargetPowered();
      shown = RunOptions(*d, true);
      kept = config.*k.supplyPower;
      resetsBefore = adapter->Resets().size();
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected) && Text(*d, IDC_CONNECT) == "Connect"; }));
      // The window shows itself disconnected as its worker begins to let the
      // link go; the supply is switched off right after.
      if (Drazmir(family) && !kept) {
        EXPECT_TRUE(PumpUntil([&] { return !adapter->TargetPowered(); }));
      }
      poweredAfter = adapter->TargetPowered();
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    // Frazzik's options do not offer the item: the flag stays as it was.
    EXPECT_EQ(shown.offered, !Frazzik(family));
    if (shown.offered) {
      EXPECT_EQ(shown.ticked, !supplied);
      EXPECT_EQ(kept, !supplied);
    } else {
      EXPECT_EQ(kept, supplied);
    }
    EXPECT_EQ(poweredConnected, Gluvex(family) ? supplied : true);
    const std::vector<std::array<uint32_t, 5>> resets = adapter->Resets();
    const bool powerOffSent = std::any_of(resets.begin() + static_cast<ptrdiff_t>(resetsBefore), resets.end(),
                                          [](const auto& r) { return PowerOffReset(r); });
    const bool resetsPowerOff = family == "Frazzik" || family == "Hozmar";
    EXPECT_EQ(powerOffSent, resetsPowerOff && !kept);
    if (Drazmir(family)) {
      EXPECT_EQ(poweredAfter, kept);
    }
    if (Gluvex(family)) {
      EXPECT_EQ(poweredAfter, supplied);
    }
    // A new window's options show the flag as the last OK left it.
    auto next = Window();
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilReady(*next)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      again = RunOptions(*next, false, IDCANCEL);
      ui::ClickDlgItem(*next, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return next->IsState(kStateDisconnected); }));
      next->EndDialog(IDOK);
    });
    EXPECT_EQ(next->DoModal(), IDOK);
    if (again.offered) {
      EXPECT_EQ(again.ticked, !kept);
    }
    EXPECT_EQ(config.*k.supplyPower, kept);
  }
}

// A file too large for its region, on a connected chip: the confirmation and
// the batch question come first, then the refusal; the chip keeps what it held.
TEST_P(SupplyChoiceWindowTest, AFileTooLargeIsRefusedAfterTheQuestions) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::string family = GetParam();
  const flows::FamilyKeys& k = *series.keys;
  const auto row = std::find_if(series.family->regions.begin(), series.family->regions.end(),
                                [](const flows::RegionRow& r) { return r.kind == flows::kRegionLdrom; });
  ASSERT_NE(row, series.family->regions.end());
  const auto* ldrom = chip->Profile().FindRegion("LDROM");
  ASSERT_NE(ldrom, nullptr);
  const auto held = RandomBytes(ldrom->size, 90);
  ASSERT_TRUE(chip->Load(ldrom->base, held));
  // Verify off: the confirmation has an item to show. A run on the chip, not
  // into the adapter's image.
  config.*k.verify = false;
  config.*k.offlineMode = false;
  config.*row->program = true;
  config.*row->file = WriteBytes("big.bin", RandomBytes(std::max<uint32_t>(row->capacity, ldrom->size) + 16, 91));
  // Hozmar asks both questions in plain boxes; the others in their message dialog.
  const bool plain = family == "Hozmar";
  std::vector<std::string> asked;
  // The batch question answered No, anything else OK.
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord& box) {
    return box.text.find("batch programming mode") != std::string::npos ? IDNO : IDOK;
  });
  auto d = Window();
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilReady(*d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    if (!plain) {
      host.OnNextModal([&](CDialog& confirmation) {
        if (auto* box = dynamic_cast<CDialogMessage*>(&confirmation)) asked.push_back(box->m_strMessage.str());
        host.OnNextModal([&](CDialog& batch) {
          if (auto* box = dynamic_cast<CDialogMessage*>(&batch)) asked.push_back(box->m_strMessage.str());
          ui::ClickDlgItem(batch, 1627);
        });
        ui::ClickDlgItem(confirmation, IDOK);
      });
    }
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] {
      const std::vector<std::string> boxes = BoxTexts();
      return PostsHandled() && boxes.size() > before && boxes.back().find("Can not load") != std::string::npos &&
             d->IsState(kStateConnected);
    })) << (BoxTexts().empty() ? "" : BoxTexts().back());
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  const std::vector<std::string> boxes = BoxTexts();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "Can not load LDROM file for programming!");
  // The questions before it: the confirmation, then the batch question.
  const std::vector<std::string> questions = plain ? std::vector<std::string>(boxes.begin(), boxes.end() - 1) : asked;
  ASSERT_GE(questions.size(), 2u) << ::testing::PrintToString(boxes);
  EXPECT_NE(questions[questions.size() - 2].find("You did not select option \"Verify\""), std::string::npos);
  EXPECT_NE(questions.back().find("batch programming mode"), std::string::npos) << questions.back();
  EXPECT_EQ(chip->Peek(ldrom->base, ldrom->size), held);
}

INSTANTIATE_TEST_SUITE_P(Families, SupplyChoiceWindowTest, ::testing::Values("Drazmir", "Frazzik", "Gluvex", "Hozmar"));

// A Refresh while the adapter finds no chip asks for the whole chip to be
// read; the Frazzik and Hozmar windows drop that request on the first look
// that finds none, so the chip that comes next is connected as at any connect.
// A chip there at the Refresh is read whole.
using DroppedReadWindowTest = SupplyChoiceWindowTest;

TEST_P(DroppedReadWindowTest, ALookWithoutAChipDropsTheReadARefreshAskedFor) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const auto held = RandomBytes(0x2000, 92);
  ASSERT_TRUE(chip->Load(aprom->base, held));
  for (const bool chipAtRefresh : {true, false}) {
    SCOPED_TRACE(chipAtRefresh ? "chip there" : "no chip");
    adapter->SetTargetPresent(true);
    auto d = Window();
    bool requestAfterLook = true;
    std::vector<uint8_t> shown;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilReady(*d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      if (!chipAtRefresh) {
        adapter->SetTargetPresent(false);
        ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateCheckTarget); }));
      }
      d->PostMessage(WM_PROGRESS, kCodeReloadRegions, 0);
      if (!chipAtRefresh) {
        // The adapter's data read again (a short state a loaded machine may
        // pass before it is seen), then looks for the chip.
        PumpUntil([&] { return PostsHandled() && d->IsState(kStateReadAdapterData); }, 3000);
        ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateCheckTarget); }));
        const size_t looks = adapter->Resets().size();
        ASSERT_TRUE(PumpUntil([&] { return adapter->Resets().size() >= looks + 4; }));
        requestAfterLook = WithProbe(*d, [](auto& p) {
          p.Lock();
          const bool asked = p.m_readChipRequest;
          p.Unlock();
          return asked;
        });
        adapter->SetTargetPresent(true);
      }
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d->IsState(kStateConnected) &&
               d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
               (!chipAtRefresh || WithProbe(*d, [&](auto& p) {
                 const auto it = p.m_onBoard.find(flows::kRegionAprom);
                 return it != p.m_onBoard.end() && it->second.size() >= held.size();
               }));
      }));
      shown = WithProbe(*d, [](auto& p) {
        const auto it = p.m_onBoard.find(flows::kRegionAprom);
        return it == p.m_onBoard.end() ? std::vector<uint8_t>{} : it->second;
      });
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    const std::vector<uint8_t> prefix(shown.begin(),
                                      shown.begin() + static_cast<ptrdiff_t>(std::min(shown.size(), held.size())));
    if (chipAtRefresh) {
      EXPECT_EQ(prefix, held);
    } else {
      EXPECT_FALSE(requestAfterLook);
      EXPECT_NE(prefix, held);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, DroppedReadWindowTest, ::testing::Values("Frazzik", "Hozmar"));

}  // namespace
}  // namespace quillon::test
