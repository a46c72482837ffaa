// The Setting popups of the Gluvex and Hozmar windows without a chip: one item a
// part, each command opens the family's CONFIG dialog for its part, and OK
// makes the chosen part the window's.
#include "dialogs/families/common/part_groups.hpp"
#include "dialogs/families/gluvex/dialog_gluvex.hpp"
#include "dialogs/families/hozmar/dialog_hozmar.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "flows/families/gluvex.hpp"
#include "flows/families/hozmar.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

// One window and the parts its popup has to offer. The order of the list counts: the test sends
// the command of item k and expects the CONFIG dialog for parts[k].
struct MenuCase {
  const char* family;
  uint32_t seriesId;
  std::vector<std::pair<uint32_t, uint32_t>> parts;  // part code, product id of item k
};

// GoogleTest finds this overload by argument-dependent lookup, so a failure shows the family name
// instead of the struct's raw bytes.
void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.family; }

class GluvexHozmarPartMenuTest : public SylvexDialogTest, public ::testing::WithParamInterface<MenuCase> {};

// The outer callback runs inside DoModal, while the window is open. What it sees goes into locals
// that outlive it, and most of the checks follow once the window has closed.
TEST_P(GluvexHozmarPartMenuTest, EachItemEditsItsPartAndOkChoosesIt) {
  const MenuCase& c = GetParam();
  std::unique_ptr<families::CBankWindow> d;
  if (c.seriesId == flows::kSeriesGluvex)
    d = std::make_unique<CDialog_Gluvex>(&config, nullptr, c.seriesId, c.seriesId);
  else
    d = std::make_unique<CDialog_Hozmar>(&config, nullptr, c.seriesId, c.seriesId);
  std::vector<std::pair<uint32_t, uint32_t>> opened;
  // -1 is no valid position, so a callback that never ran fails the checks below.
  int checkedAtOpen = -1, checkedAfterOk = -1;
  const UINT kPartMenuFirst = families::kPartGroupCommandFirst;
  host.OnNextModal([&](CDialog&) {
    checkedAtOpen = d->PartGroupPopup().CheckedPosition();
    // The test connects no chip, so it enables the Setting button itself before clicking it.
    d->GetDlgItem(families::IDC_SY_SETTING)->EnableWindow(TRUE);
    ui::ClickDlgItem(*d, families::IDC_SY_SETTING);
    for (UINT n = 0; n < c.parts.size(); ++n) {
      const bool last = n + 1 == c.parts.size();
      host.OnNextModal([&opened, last](CDialog& box) {
        // The family's own CONFIG dialog, for the item's part.
        if (auto* g = dynamic_cast<settings::CDialogChipSetting_Gluvex*>(&box))
          opened.emplace_back(g->m_uPartCode, g->m_uPartId);
        else if (auto* h = dynamic_cast<settings::CDialogChipSetting_Hozmar*>(&box))
          opened.emplace_back(h->m_uPartCode, h->m_uPartId);
        else
          opened.emplace_back(0, 0);
        // Only the last dialog is confirmed. For Gluvex, items 0 and 1 end in IDCANCEL and item 2
        // in IDOK, so the mark has to end at position 2.
        box.EndDialog(last ? IDOK : IDCANCEL);
      });
      // SendMessage returns only after the command is handled, so the dialog's callback has to be
      // registered first, and the entries land in menu order.
      d->SendMessage(WM_COMMAND, MAKEWPARAM(kPartMenuFirst + n, 0), 0);
    }
    // A command past the list is none of the series'.
    EXPECT_EQ(d->PartGroupPopup().Choice(kPartMenuFirst + static_cast<UINT>(c.parts.size())), nullptr);
    checkedAfterOk = d->PartGroupPopup().CheckedPosition();
    d->EndDialog(IDOK);
  });
  d->DoModal();
  // One popup, from the click on Setting; the commands sent directly show no further one. This has
  // to be an ASSERT because the next line indexes the first popup.
  ASSERT_EQ(host.PopupMenus().size(), 1u);
  EXPECT_EQ(host.PopupMenus()[0].size(), c.parts.size());
  EXPECT_EQ(checkedAtOpen, 0);
  // Comparing the whole lists checks the number of dialogs, their order and both ids of each. A
  // dialog of another type was recorded as 0, 0, which matches no part.
  EXPECT_EQ(opened, c.parts);
  EXPECT_EQ(checkedAfterOk, static_cast<int>(c.parts.size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(GluvexHozmar, GluvexHozmarPartMenuTest,
                         ::testing::Values(MenuCase{"Gluvex",
                                                    flows::kSeriesGluvex,
                                                    {{0x7170, 0x02100000}, {0x7150, 0x02100001}, {0x7140, 0x02100002}}},
                                           MenuCase{"Hozmar",
                                                    flows::kSeriesHozmar,
                                                    {{0x6C90, 0x01F31000},
                                                     {0x6C70, 0x01F31001},
                                                     {0x6D70, 0x01F31002},
                                                     {0x6D50, 0x01F31003},
                                                     {0x6D40, 0x01F31004},
                                                     {0x8160, 0x01F31005},
                                                     {0x8150, 0x01F31006},
                                                     {0x8140, 0x01F31007}}}),
                         [](const auto& info) { return std::string(info.param.family); });

}  // namespace
}  // namespace quillon::test
