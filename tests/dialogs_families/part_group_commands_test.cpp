// The part-group popup of the family windows and its commands: before a chip is
// identified Setting offers the series' groups, each command opens the
// configuration dialog of its group with the group's part, and a command the
// series does not have does nothing.
#include "common/mfile.hpp"
#include "dialogs/families/bexlorn/dialog_bexlorn.hpp"
#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"
#include "dialogs/families/common/part_groups.hpp"
#include "dialogs/settings/config_windows.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/ryxvol.hpp"
#include "flows/families/vizmar.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

using families::kPartGroupCommandFirst;

// What a configuration dialog opened for: its name and the flash size it got.
struct Opened {
  std::string name;
  uint64_t flashSize = 0;
};

class PartGroupCommandTest : public SylvexDialogTest {
 protected:
  std::unique_ptr<families::CFlowFamilyDialog> NewGroupDialog(uint32_t series, std::string* project = nullptr) {
    if (series == families::kSeriesBexlorn || series == families::kSeriesJurvexa)
      return std::make_unique<CDialog_Bexlorn>(&config, project, series, series);
    if (series == families::kSeriesTazren || series == families::kSeriesExzolt)
      return std::make_unique<families::CDialogTazrenGroup>(&config, project, series, series);
    return std::make_unique<families::CDialogTazrenGroup>(&config, project, series, series);
  }
  // Arms the host for the next configuration dialog: it is recorded and ended
  // with the answer.
  void ExpectConfigDialog(std::optional<Opened>& opened, int answer) {
    host.OnNextModal([&opened, answer](CDialog& c) {
      auto* frame = dynamic_cast<settings::CDialogConfiguration*>(&c);
      opened = frame ? Opened{frame->Table().name, frame->Table().sizes.flashSize} : Opened{"?", 0};
      c.EndDialog(answer);
    });
  }
  // Setting pressed on a window without a chip (the button enabled as a
  // connected chip would leave it); the popup, when one shows, answers command.
  static void PressSetting(CDialog& d) {
    d.GetDlgItem(families::IDC_FAMILY_SETTING)->EnableWindow(TRUE);
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
  }
  static void SendCommand(CDialog& d, UINT command) { d.SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0); }
};

struct SeriesCase {
  const char* name;
  uint32_t series;
  std::vector<std::string> popup;  // empty: Setting opens the dialog at once
  const char* direct;              // the dialog Setting opens without a popup
  uint64_t directFlash;
  // Command -> dialog and flash size; nullptr: the series has no such command.
  std::vector<std::tuple<UINT, const char*, uint64_t>> commands;
};

class SeriesPartGroupTest : public PartGroupCommandTest, public ::testing::WithParamInterface<SeriesCase> {};

TEST_P(SeriesPartGroupTest, PopupAndEachCommandsDialog) {
  const SeriesCase& c = GetParam();
  auto d = NewGroupDialog(c.series);
  std::optional<Opened> direct;
  std::vector<std::optional<Opened>> opened(c.commands.size());
  std::vector<std::vector<std::string>> popups;
  host.OnNextModal([&](CDialog&) {
    // Setting without a chip: the popup, or the series' one dialog.
    if (c.popup.empty()) ExpectConfigDialog(direct, IDCANCEL);
    PressSetting(*d);
    popups = host.PopupMenus();
    host.ClearRecords();
    for (size_t i = 0; i < c.commands.size(); ++i) {
      ExpectConfigDialog(opened[i], IDCANCEL);
      SendCommand(*d, std::get<0>(c.commands[i]));
      host.ClearRecords();  // a command that opened nothing leaves its answer unused
    }
    d->EndDialog(IDOK);
  });
  d->DoModal();
  if (c.popup.empty()) {
    EXPECT_TRUE(popups.empty());
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->name, c.direct);
    EXPECT_EQ(direct->flashSize, c.directFlash);
  } else {
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0], c.popup);
  }
  for (size_t i = 0; i < c.commands.size(); ++i) {
    const auto& [command, name, flash] = c.commands[i];
    if (!name) {
      EXPECT_FALSE(opened[i].has_value()) << command;
      continue;
    }
    ASSERT_TRUE(opened[i].has_value()) << command;
    EXPECT_EQ(opened[i]->name, name) << command;
    EXPECT_EQ(opened[i]->flashSize, flash) << command;
  }
}

constexpr UINT k0 = kPartGroupCommandFirst;

INSTANTIATE_TEST_SUITE_P(
    Series, SeriesPartGroupTest,
    ::testing::Values(
        // Without a chip the Tazren dialogs get the sizes of an unknown part
        // (only Pozvix places a data flash; the others keep no sizes).
        SeriesCase{"Tazren",
                   families::kSeriesTazren,
                   {"Xandor Series", "Yzmeral Series", "Zorvex Series", "Vorzel Series"},
                   nullptr,
                   0,
                   {{k0, "Xandor", 0},
                    {k0 + 1, "Zorvex", 0},
                    {k0 + 2, "Vorzel", 0},
                    {k0 + 3, "Yzmeral", 0},
                    {k0 + 4, "Pozvix", 0x10000},
                    {k0 + 5, nullptr, 0}}},
        SeriesCase{"Exzolt", families::kSeriesExzolt, {}, "Zorvex", 0, {{k0 + 5, nullptr, 0}}},
        // Azkelor groups: the flash size of the group's part.
        SeriesCase{"Azkelor",
                   families::kSeriesAzkelor,
                   {"AZK564SE3AE", "AZK564SD3AE"},
                   nullptr,
                   0,
                   {{k0, "Azkelor", 0x20000},
                    {k0 + 1, "Azkelor", 0x10000},
                    {k0 + 2, nullptr, 0},
                    {k0 + 3, nullptr, 0},
                    {k0 + 4, nullptr, 0}}},
        SeriesCase{"Lozrin",
                   families::kSeriesLozrin,
                   {"LZR052SE3AE", "LZR120SD3AE", "LZR812SC3AE"},
                   nullptr,
                   0,
                   {{k0, "Azkelor", 0x20000},
                    {k0 + 1, "Azkelor", 0x10000},
                    {k0 + 2, "Myxol", 0x8000},
                    {k0 + 3, nullptr, 0},
                    {k0 + 4, nullptr, 0}}},
        // Bexlorn: the sub-series, each with its configuration dialog and,
        // without a chip, the dialog's own fixed flash size (the Dexmarn
        // sub-series' Zorvex dialog takes none); the Jurvexa series offers the
        // first three.
        SeriesCase{"Bexlorn",
                   families::kSeriesBexlorn,
                   {"Valdrin Series", "Oszmere Series", "Erzvin Series", "Dexmarn Series", "Cruzvel Series"},
                   nullptr,
                   0,
                   {{k0, "Pozvix", 0x10000},
                    {k0 + 1, "Tovrex", 0x20000},
                    {k0 + 2, "Azkelor", 0x40000},
                    {k0 + 3, "Zorvex", 0},
                    {k0 + 4, "Bizrel", 0x4000},
                    {k0 + 5, nullptr, 0}}},
        SeriesCase{
            "Jurvexa",
            families::kSeriesJurvexa,
            {"JurvexaM Series", "JurvexaR/JurvexaS Series", "JurvexaQ/JurvexaV Series"},
            nullptr,
            0,
            {{k0, "Pozvix", 0x10000}, {k0 + 1, "Tovrex", 0x20000}, {k0 + 2, "Azkelor", 0x40000}, {k0 + 3, nullptr, 0}}},
        SeriesCase{"Nezvar", families::kSeriesNezvar, {}, "Nezvar", 0x40000, {{k0, nullptr, 0}, {k0 + 4, nullptr, 0}}},
        // Fozrel: one sub-series per configuration dialog, each with the
        // dialog's own sizes (no part decodes without a chip); the other
        // Ryxvol series and Uxlor open their one dialog at once.
        SeriesCase{
            "Fozrel",
            flows::kSeriesFozrel,
            {"Fozrel Series", "Gyxmor Series", "Helvoran Series", "Jyxmor Series", "Tovrex Series", "Pozvix Series"},
            nullptr,
            0,
            {{k0, "Ryxvol", 0x20000},
             {k0 + 1, "Gyxmor", 0},
             {k0 + 2, "Kazvel", 0x10000},
             {k0 + 3, "Jyxmor", 0x10000},
             {k0 + 4, "Tovrex", 0x20000},
             {k0 + 5, "Pozvix", 0x10000},
             {k0 + 6, nullptr, 0}}},
        SeriesCase{"Sezmir", flows::kSeriesSezmir, {}, "Tovrex", 0x20000, {{k0, nullptr, 0}}},
        SeriesCase{"Lorzevin", flows::kSeriesLorzevin, {}, "Pozvix", 0x10000, {{k0, nullptr, 0}}},
        SeriesCase{"Uxlor", flows::kSeriesUxlor, {}, "Vizmar", 0x80000, {{k0, nullptr, 0}}}),
    [](const auto& i) { return std::string(i.param.name); });

// Lozrin without a chip: the third group opens the Myxol dialog; its OK makes
// that group's device id the chosen one, checks its item and forgets an open
// project, which no longer describes the part; the same group again keeps the
// project, and Cancel changes nothing.
TEST_F(PartGroupCommandTest, ChosenGroupFollowsOkAndForgetsTheProject) {
  MFile container;
  const fs::path project = home_ / "p.icp";
  ASSERT_TRUE(container.Save(project.c_str()));
  ASSERT_TRUE(IsMultiFile(project.c_str()));
  std::string projectPath = project.string();
  families::CDialogTazrenGroup d(&config, &projectPath, families::kSeriesLozrin, families::kSeriesLozrin);
  std::optional<Opened> opened;
  std::vector<uint32_t> chosen;
  std::vector<int> checked;
  std::vector<std::string> projects;
  const auto record = [&] {
    chosen.push_back(d.ChosenPartGroup().partCode);
    checked.push_back(d.PartGroupPopup().CheckedPosition());
    projects.push_back(projectPath);
  };
  host.OnNextModal([&](CDialog&) {
    record();
    ExpectConfigDialog(opened, IDCANCEL);
    SendCommand(d, k0 + 2);
    record();
    ExpectConfigDialog(opened, IDOK);
    SendCommand(d, k0 + 2);
    record();
    projectPath = project.string();
    ExpectConfigDialog(opened, IDOK);
    SendCommand(d, k0 + 2);
    record();
    d.EndDialog(IDOK);
  });
  d.DoModal();
  EXPECT_EQ(chosen, (std::vector<uint32_t>{0x4D90, 0x4D90, 0x5E5D, 0x5E5D}));
  EXPECT_EQ(checked, (std::vector<int>{0, 0, 2, 2}));
  EXPECT_EQ(projects, (std::vector<std::string>{project.string(), project.string(), "", project.string()}));
}

// Tazren: the kind opened is remembered at once (an image built without a chip
// names its part code); command 8004 chooses the Falvrix parts' group, and
// Setting, before it shows the popup again, forgets that choice.
TEST_F(PartGroupCommandTest, TazrenKindAndFalvrixChoice) {
  families::CDialogTazrenGroup d(&config, nullptr, families::kSeriesTazren, families::kSeriesTazren);
  std::optional<Opened> opened;
  families::PartGroup initial, afterVorzel, afterFalvrix;
  bool falvrix = false, falvrixAfterSetting = true;
  host.OnNextModal([&](CDialog&) {
    initial = d.ChosenPartGroup();
    ExpectConfigDialog(opened, IDCANCEL);
    SendCommand(d, k0 + 2);
    afterVorzel = d.ChosenPartGroup();
    ExpectConfigDialog(opened, IDCANCEL);
    SendCommand(d, k0 + 4);
    afterFalvrix = d.ChosenPartGroup();
    falvrix = d.FalvrixChosen();
    PressSetting(d);  // the popup shows; nothing is chosen
    falvrixAfterSetting = d.FalvrixChosen();
    d.EndDialog(IDOK);
  });
  d.DoModal();
  EXPECT_EQ(initial.configKind, 0);
  EXPECT_EQ(initial.partCode, 0x1600u);
  EXPECT_EQ(afterVorzel.configKind, 2);
  EXPECT_EQ(afterVorzel.partCode, 0x2200u);
  EXPECT_EQ(afterFalvrix.configKind, 4);
  EXPECT_EQ(afterFalvrix.partCode, 0x5400u);
  EXPECT_TRUE(falvrix);
  EXPECT_FALSE(falvrixAfterSetting);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->name, "Pozvix");
}

// The Sylvex window's series: the popup offers the series' parts with the
// opening item checked, each command opens the CONFIG dialog for its part, and
// OK checks the chosen item.
struct SylvexCase {
  const char* name;
  int series;
  size_t items;
  int checked;
};

class SylvexPartGroupTest : public PartGroupCommandTest, public ::testing::WithParamInterface<SylvexCase> {};

TEST_P(SylvexPartGroupTest, PopupAndCommandsChooseTheParts) {
  const SylvexCase& c = GetParam();
  const uint32_t series = static_cast<uint32_t>(c.series);
  CDialog_Sylvex d(&config, nullptr, series, series);
  std::vector<std::pair<uint32_t, uint32_t>> parts;
  int checkedAtOpen = -1, checkedAfterOk = -1;
  host.OnNextModal([&](CDialog&) {
    checkedAtOpen = d.PartGroupPopup().CheckedPosition();
    d.GetDlgItem(families::IDC_SY_SETTING)->EnableWindow(TRUE);
    ui::ClickDlgItem(d, families::IDC_SY_SETTING);
    for (UINT n = 0; n < c.items; ++n) {
      const bool last = n + 1 == c.items;
      host.OnNextModal([&parts, last](CDialog& box) {
        auto& s = static_cast<settings::CDialogChipSetting_Tavrel&>(box);
        parts.emplace_back(s.m_uPartCode, s.m_uPartId);
        box.EndDialog(last ? IDOK : IDCANCEL);
      });
      SendCommand(d, k0 + n);
    }
    checkedAfterOk = d.PartGroupPopup().CheckedPosition();
    d.EndDialog(IDOK);
  });
  d.DoModal();
  ASSERT_EQ(host.PopupMenus().size(), 1u);
  EXPECT_EQ(host.PopupMenus()[0].size(), c.items);
  EXPECT_EQ(checkedAtOpen, c.checked);
  ASSERT_EQ(parts.size(), c.items);
  for (size_t n = 0; n < c.items; ++n) {
    const families::PartGroup* g = families::PartGroupOfCommand(series, k0 + static_cast<UINT>(n));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(parts[n], std::make_pair(g->partCode, g->productId)) << n;
  }
  EXPECT_EQ(checkedAfterOk, static_cast<int>(c.items) - 1);
}

INSTANTIATE_TEST_SUITE_P(Series, SylvexPartGroupTest,
                         ::testing::Values(SylvexCase{"Sylvex", flows::kSeriesSylvex, 10, 0},
                                           SylvexCase{"Brixol", flows::kSeriesBrixol, 2, 0},
                                           SylvexCase{"Rizvol", flows::kSeriesRizvol, 5, 1},
                                           SylvexCase{"Quorvane", flows::kSeriesQuorvane, 2, 0},
                                           SylvexCase{"Crozen", flows::kSeriesCrozen, 7, 2},
                                           SylvexCase{"Wiltrax", flows::kSeriesWiltrax, 4, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// Commands past a Sylvex series' list choose its last part; Orzmel, without a
// popup, has its one part for every command.
TEST(PartGroupTable, CommandsPastTheListAndSeriesWithoutAPopup) {
  const auto* brixol = families::PartGroupOfCommand(flows::kSeriesBrixol, k0 + 9);
  ASSERT_NE(brixol, nullptr);
  EXPECT_EQ(brixol->partCode, 0x5823u);
  EXPECT_EQ(families::PartGroupOfCommand(flows::kSeriesBrixol, k0 + 10), nullptr);
  EXPECT_EQ(families::PartGroupOfCommand(flows::kSeriesOrzmel, k0 + 5)->partCode, 0x7F42u);
  EXPECT_EQ(families::PartGroupOfCommand(families::kSeriesAzkelor, k0 + 2), nullptr);
  EXPECT_EQ(families::PartGroupOfCommand(families::kSeriesNezvar, k0), nullptr);
  EXPECT_EQ(families::PartGroupOfKind(families::kSeriesNezvar, 3)->partCode, 0x6B40u);
  EXPECT_EQ(families::PartGroupOfCommand(12345, k0), nullptr);
}

// Every item of every series' popup is a command the windows take: an item
// past their range would close the popup and choose nothing.
TEST(PartGroupTable, EveryPopupItemIsACommandTheWindowsTake) {
  for (const flows::FamilyRecord& f : flows::Families()) {
    if (!f.partGroups) continue;
    for (const families::SeriesPartGroups& s : f.partGroups()) {
      families::CPartGroupPopup popup;
      popup.Load(s.seriesId);
      for (const UINT command : popup.Commands()) {
        EXPECT_GE(command, families::kPartGroupCommandFirst) << "series " << s.seriesId;
        EXPECT_LE(command, families::kPartGroupCommandLast) << "series " << s.seriesId;
        EXPECT_NE(families::PartGroupOfCommand(s.seriesId, command), nullptr)
            << "series " << s.seriesId << " command " << command;
      }
    }
  }
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// The kind of configuration dialog a connected chip's Setting opens, by series,
// product id and device id; -1: the popup chooses.
template <class Dialog>
struct KindProbe : Dialog {
  using Dialog::ConfigKind;
  using Dialog::Dialog;
};

TEST_F(PartGroupCommandTest, KindOfTheIdentifiedPart) {
  struct Case {
    uint32_t series, productId, deviceId;
    int kind;
  };
  const Case tazren[] = {
      {families::kSeriesTazren, 0, 0, -1},
      {families::kSeriesTazren, 0x5000, 0x1000, 0},
      {families::kSeriesTazren, 0x6000, 0x1000, 3},
      {families::kSeriesTazren, 0x20005000, 0x1600, 1},
      {families::kSeriesTazren, 0x20006000, 0x1600, 3},
      {families::kSeriesTazren, 1, 0x2200, 2},
      {families::kSeriesTazren, 1, 0x2540, 1},
      {families::kSeriesTazren, 1, 0x5400, 4},
      {families::kSeriesTazren, 0x10012000, 0x1B40, 3},
      {families::kSeriesExzolt, 0, 0, 1},
      {families::kSeriesExzolt, 1, 0x5400, 1},
  };
  for (const Case& c : tazren) {
    KindProbe<families::CDialogTazrenGroup> d(&config, nullptr, c.series, c.series);
    EXPECT_EQ(d.ConfigKind(c.productId, c.deviceId), c.kind) << std::hex << c.productId << " " << c.deviceId;
  }
  const Case azkelor[] = {
      {families::kSeriesAzkelor, 0, 0, -1},
      {families::kSeriesLozrin, 0, 0, -1},
      {families::kSeriesNezvar, 0, 0, 3},
      {families::kSeriesLozrin, 0x01812600, 0x5E5D, 2},
      {families::kSeriesAzkelor, 0x01D12000, 0x6B40, 3},
      {families::kSeriesNezvar, 0x00C56412, 0x3390, 0},
  };
  for (const Case& c : azkelor) {
    KindProbe<families::CDialogTazrenGroup> d(&config, nullptr, c.series, c.series);
    EXPECT_EQ(d.ConfigKind(c.productId, c.deviceId), c.kind) << std::hex << c.productId << " " << c.deviceId;
  }
}

}  // namespace
}  // namespace quillon::test
