// The word pages in a container, driven through the headless host: words in,
// clicks and typed text, words out.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "dialogs/settings/word_pages.hpp"
#include "tests/support/headless_dialog_test.hpp"
#include "platform/ui/resources.hpp"
#include "platform/ui/ui.hpp"

namespace quillon::settings {
namespace {

// A bare frame for the page under test. The number 9310 must match the one Container passes to
// CDialog, and 1200 is the tab control that becomes the page's parent.
constexpr const char* kContainer = R"(
DIALOG 9310 0 0 640 380 CAPTION "Chip Settings" FONT "MS Sans Serif" 8
  TAB 1200 "" 5 5 630 350
  DEFPUSHBUTTON 1 "OK" 530 360 50 14
  PUSHBUTTON 2 "Cancel" 585 360 50 14
END
)";

// Hosts one page for one modal run. It holds a reference and does not own the page, so the page
// has to outlive it; Run sees to that by declaring the page first.
class Container : public CDialog {
 public:
  explicit Container(CConfigPage& page) : CDialog(9310), m_page(page) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The parent control exists only once the dialog has its window, so the page is created here
    // and not in the constructor. Its words and adjusted members are already set by then.
    m_page.Create(m_page.GetTemplateId(), GetDlgItem(1200));
    return TRUE;
  }
  CConfigPage& m_page;
};

// One user action on a page.
struct Step {
  enum Kind { Click, Type, Spin } kind;
  int id;
  std::string text = {};  // Type: the text, left by clicking the page's first word display
  int delta = 0;
};
// These helpers only describe a step and touch no control. Click(int) makes a Step, while
// ui::Click acts on a window at once, which is why the check lambdas spell out the namespace.
Step Click(int id) { return {Step::Click, id}; }
Step Type(int id, std::string text) { return {Step::Type, id, std::move(text)}; }
Step Spin(int delta) { return {Step::Spin, kIdDataFlashSpin, {}, delta}; }

// One run of a page: in goes into its words, the steps are played in order, and the words are then
// compared with out. The lengths are compared too, so out has to list each word of the page, even
// those that must not change.
struct PageCase {
  const char* name;
  // A factory and not a page, so cases that share one, such as apwprot256k, still start from
  // separate objects.
  std::function<std::unique_ptr<CConfigPage>()> make;
  Words in;
  std::vector<Step> steps;
  Words out;
  // Extra checks on the open page, after the steps.
  std::function<void(CConfigPage&)> check = {};
};

// Returns a factory for one page type. adjust receives the page as its own type, before it is
// handed on as a CConfigPage and before it has a window, so it can set members such as
// m_uApromSize in time.
template <class Page>
std::function<std::unique_ptr<CConfigPage>()> Make(std::function<void(Page&)> adjust = {}) {
  return [adjust] {
    auto p = std::make_unique<Page>();
    // The default adjust is empty, and calling an empty std::function throws
    // std::bad_function_call.
    if (adjust) adjust(*p);
    return std::unique_ptr<CConfigPage>(std::move(p));
  };
}

class WordPagesTest : public HeadlessDialogTest {
 protected:
  // Runs once before the first test of the suite, so template 9310 is registered when a Container
  // asks for it.
  static void SetUpTestSuite() {
    for (auto& t : ui::ParseDialogTemplates(kContainer, "word_pages_test")) ui::RegisterDialogTemplate(t);
  }
  static void Run(const PageCase& c) {
    SCOPED_TRACE(c.name);
    auto page = c.make();
    // Stops at the shorter of the two lists; words of the page beyond in keep the values they were
    // constructed with.
    for (std::size_t i = 0; i < c.in.size() && i < page->m_uConfig.size(); ++i) page->m_uConfig[i] = c.in[i];
    Container box(*page);
    // This only sets the lambda up, so it has to come before DoModal, which runs it. The captures
    // by reference hold because page and c live until Run returns.
    host().OnNextModal([&](CDialog& d) {
      CWnd& p = *page;
      for (const Step& s : c.steps) {
        CWnd* control = p.GetDlgItem(s.id);
        ASSERT_NE(control, nullptr) << "control " << s.id;
        switch (s.kind) {
          case Step::Click:
            ASSERT_TRUE(ui::Click(control->m_hWnd)) << "control " << s.id;
            break;
          case Step::Type:
            // Puts the focus in the edit first, so that the click on 1200 below has a focus to
            // take away.
            ui::Click(control->m_hWnd);
            control->SetWindowText(s.text);
            ui::Click(d.GetDlgItem(1200)->m_hWnd);  // focus leaves the edit
            break;
          case Step::Spin:
            ASSERT_TRUE(ui::SpinDelta(control->m_hWnd, s.delta));
            break;
        }
      }
      // Comes after the steps but before the words are compared, so clicks made in a check count
      // towards out. The LDROM lock case clicks 1870 and then 1871 here, and its out describes the
      // state after the second click.
      if (c.check) c.check(*page);
      d.EndDialog(IDOK);
    });
    ASSERT_EQ(box.DoModal(), IDOK);
    // An assertion that stops the run, because the loop below indexes the page's words by the
    // length of out.
    ASSERT_EQ(page->m_uConfig.size(), c.out.size());
    for (std::size_t i = 0; i < c.out.size(); ++i)
      EXPECT_EQ(page->m_uConfig[i], c.out[i]) << "word " << i << " is 0x" << std::hex << page->m_uConfig[i];
  }
};

// All ones, the state of an erased word and the usual starting value in the cases below.
constexpr std::uint32_t F = 0xFFFFFFFFu;

// Region n has its check box at 1698 + n, and a 0 bit n protects it. Clicking 1700 therefore
// clears bit 2 and turns all ones into 0xFFFFFFFB.
TEST_F(WordPagesTest, ProtectionPages) {
  const auto apwprot256k = Make<CDialogChipSetting_APWPROT>([](auto& p) { p.m_uApromSize = 0x40000; });
  const PageCase cases[] = {
      {"regions beyond 256 KB are written unprotected; the level 1 code stays",
       apwprot256k,
       {0xFFFFFFFEu, 0, 0xFFFF3359u},
       {Click(1698)},
       {F, F, 0xFFFF3359u},
       [](CConfigPage& p) {
         // Select all clears the whole first word for this size, so 0x40000 bytes make 32 regions
         // of 0x2000. Region 32 would start right at the end: its box is disabled, and the second
         // word, given as 0, comes out as all ones.
         EXPECT_FALSE(p.GetDlgItem(1698 + 32)->IsWindowEnabled());
         EXPECT_FALSE(p.GetDlgItem(1766)->IsWindowEnabled());
         // 0x3359 is read as level 1, though a change from level 2 to level 1 writes 0x005A. A
         // click on a region alone must not replace the stored code.
         EXPECT_TRUE(p.IsDlgButtonChecked(1685));
       }},
      {"level 3 with GPC.14", apwprot256k, {F, F, F}, {Click(1687), Click(1691)}, {F, F, 0xFFFF995Cu}},
      {"level 2 back to level 1", apwprot256k, {F, F, 0xFFFF335Au}, {Click(1685)}, {F, F, 0xFFFF005Au}},
      {"select all protects what is available, clear all undoes it",
       apwprot256k,
       {F, F, F},
       {Click(1763), Click(1699), Click(1699)},
       {0, F, F}},
      {"an unknown part has no regions and divides by nothing",
       Make<CDialogChipSetting_APWPROT>([](auto& p) { p.m_uRegionSize = 0; }),
       {0, 0, F},
       {Click(1684)},
       {F, F, F},
       [](CConfigPage& p) { EXPECT_FALSE(p.GetDlgItem(1698)->IsWindowEnabled()); }},
      {"two levels, 32 regions: the second word keeps its bits",
       Make<CDialogChipSetting_APWPROT2>([](auto& p) {
         p.m_uApromSize = 0x80000;
         // 32 regions fill the first word exactly, so the page has no use for the second and must
         // hand 0x12345678 back.
         p.m_nRegionCount = 32;
       }),
       {F, 0x12345678u, F},
       {Click(1700)},
       {0xFFFFFFFBu, 0x12345678u, F},
       [](CConfigPage& p) {
         EXPECT_FALSE(p.GetDlgItem(1686)->IsWindowEnabled());
         EXPECT_FALSE(p.GetDlgItem(1689)->IsWindowVisible());
         // Region 32 lies past the region count and is hidden, whereas the 256 KB case above only
         // disables it.
         EXPECT_FALSE(p.GetDlgItem(1730)->IsWindowVisible());
       }},
      {"LDROM lock level 1 then 0, upper bits carried",
       Make<CDialogChipSetting_LDWPROT>(),
       {0x1234567Fu, F, 0xABCDEF0Fu},
       {Click(1871)},
       {0x1234567Fu, 0xFFFF005Au, 0xABCDEF0Fu},
       [](CConfigPage& p) {
         EXPECT_FALSE(p.GetDlgItem(1868)->IsWindowVisible());  // 8 KB LDROM, 8 KB regions
         // One region of 0x2000 bytes: 0x0F100000 + 0x2000 - 1 = 0x0F101FFF.
         EXPECT_EQ(Text(p, 1867), "Region 0: 0x0F100000 - 0x0F101FFF");
         ui::Click(p.GetDlgItem(1870)->m_hWnd);
         // The word changes with the click itself, while the dialog is still open. The next click
         // brings back the lock that out expects.
         EXPECT_EQ(p.m_uConfig[1], F);
         ui::Click(p.GetDlgItem(1871)->m_hWnd);
       }},
      {"LDROM regions protect with a 0 bit",
       Make<CDialogChipSetting_LDWPROT>(),
       {F, 0x00001234u, F},
       {Click(1867), Click(1874)},
       {0xFFFFFFFEu, 0xFFFF1234u, 0xFFFFFFFDu}},
  };
  for (const auto& c : cases) Run(c);
}

// Several cases click one check box twice. The box ends as it began, but the page has rewritten
// its words, which shows how a stored value is normalized when nothing else changes.
TEST_F(WordPagesTest, NyxarAndBrixolTree) {
  // In the first case 0xFEBFFFFF holds 0101 in bits 24 to 21; after the two clicks they hold 0111,
  // which gives 0xFEFFFFFF. For the Nyxar boundary a page is 0x2000 bytes, so the typed end 100000
  // becomes 0x100000 - 0x2000 = 0xFE000.
  const PageCase cases[] = {
      {"Nyxar: level 0101 reads 1.5V and is written 0111",
       Make<CDialogChipSetting_CFG_Nyxar>(),
       {0xFEBFFFFFu, F, F},
       {Click(3056), Click(3056)},
       {0xFEFFFFFFu, F, F}},
      {"Nyxar boundary: all ones stays",
       Make<CDialogChipSetting_CFG_Nyxar>(),
       {F, 0x4000, F},
       {Type(3082, "FFFFFFFF")},
       {F, F, F}},
      {"Nyxar boundary: 0 gives one page",
       Make<CDialogChipSetting_CFG_Nyxar>(),
       {F, F, F},
       {Type(3082, "0")},
       {F, 8192, F}},
      {"Nyxar boundary: the memory's end gives its last page",
       Make<CDialogChipSetting_CFG_Nyxar>(),
       {F, F, F},
       {Type(3082, "100000"), Click(1912)},
       {F, 0x000FE000u, 0xFFFFFFFDu}},
      {"Brixol: data flash on gives a one-page region at the top",
       Make<CDialogChipSetting_CFG_Brixol>(),
       {F, F, F, 0x1234},
       {Click(kIdDataFlashEnable)},
       {0xFFFFFFFEu, 0x7E00, 0xFFFFFF5Au, 0x1234},
       [](CConfigPage& p) { EXPECT_EQ(Text(p, kIdDataFlashSize), "0.50K"); }},
      {"Brixol: a cleared word is rebuilt on the next click",
       Make<CDialogChipSetting_CFG_Brixol>(),
       {0, F, F, F},
       {Click(3057), Click(3057)},
       {0x7587E824u, 0x7E00, 0xFFFFFF00u, F}},
      {"Rizvol: the second watchdog radio, then the first",
       Make<CDialogChipSetting_CFG_Rizvol>(),
       {0x7FFFFFE7u, F, F, F},
       {Click(3136)},
       {F, F, 0xFFFFFF5Au, F},
       [](CConfigPage& p) { EXPECT_TRUE(p.IsDlgButtonChecked(3136)); }},
      {"Crozen: 100 reads 3.7V and is written 101",
       Make<CDialogChipSetting_CFG_Crozen>(),
       {0xFF9FFFFFu, F, F, F},
       {Click(3056), Click(3056)},
       {0xFFBFFFFFu, F, 0xFFFFFF5Au, F}},
      {"Pravex writes bit 16 clear",
       Make<CDialogChipSetting_CFG_Pravex>(),
       {F, F, 0x12345678u, F},
       {Click(3057), Click(3057)},
       {0xFFFEFFFFu, F, 0x12345678u, F}},
      {"Trezmo has no data flash",
       Make<CDialogChipSetting_CFG_Trezmo>(),
       {0xFFFFFFFEu, 0x4000, F, F},
       {Click(3090), Click(3090)},
       {F, F, 0xFFFFFF5Au, F},
       [](CConfigPage& p) { EXPECT_FALSE(p.GetDlgItem(kIdDataFlashEnable)->IsWindowVisible()); }},
      {"Brixol: spin and typed base stay inside the memory",
       Make<CDialogChipSetting_CFG_Brixol>(),
       {0xFFFFFFFEu, 0x4000, F, F},
       {Spin(1), Type(kIdDataFlashBase, "0"), Spin(-1)},
       {0xFFFFFFFEu, 0x200, F, F}},
  };
  // In the last Brixol case the base goes from 0x4000 to 0x4200 with the first spin, the typed 0
  // is raised to the first page at 0x200, and the spin down leaves it there.
  for (const auto& c : cases) Run(c);
}

TEST_F(WordPagesTest, JozrekHozmarIxtralRozvek) {
  // Variant 802 turns the Jozrek page into the one the Krivax cases test, so both share a class
  // but not their visible controls.
  const auto krivax = Make<CDialogChipSetting_CFG_Jozrek>([](auto& p) { p.m_nVariant = 802; });
  const auto hozmar = Make<CDialogChipSetting_CFG_Hozmar>();
  // Hozmar works in pages of 0x1000. A conceal region of 4 pages at 0x10000 ends at 0x14000, so a
  // data RRAM base of 0x15000 moves down once to 0x14000 and the second spin changes nothing.
  const PageCase cases[] = {
      {"Jozrek: erased CONFIG3 stays erased",
       Make<CDialogChipSetting_CFG_Jozrek>(),
       {F, 1, 2, F},
       {Click(3057)},
       {0xFFEFFFFFu, 1, 2, F}},
      {"Jozrek: pins 011 switched to PA.3/PA.2 become 111",
       Make<CDialogChipSetting_CFG_Jozrek>(),
       {F, F, F, 0xFFFFFFFBu},
       {Click(3164)},
       {F, F, F, F}},
      {"Jozrek: pins 110 stay",
       Make<CDialogChipSetting_CFG_Jozrek>(),
       {F, F, F, 0xFFFFFFFEu},
       {Click(3164)},
       {F, F, F, 0xFFFFFFFEu}},
      {"Krivax: tamper off over 0x5AA5, the loader bit written 1",
       krivax,
       {0xFFFFFFDFu, F, F, 0x5AA50007u},
       {Click(3180)},
       {F, F, F, 0xFFFF0007u},
       [](CConfigPage& p) {
         EXPECT_TRUE(p.IsDlgButtonChecked(3030));
         // The pin control that the Jozrek cases click is hidden in this variant.
         EXPECT_FALSE(p.GetDlgItem(3164)->IsWindowVisible());
       }},
      {"Krivax: tamper off elsewhere changes nothing",
       krivax,
       {F, F, F, 0x12340007u},
       {Click(3057), Click(3057)},
       {F, F, F, 0x12340007u}},
      {"Hozmar: conceal on from erased words",
       hozmar,
       {F, F, F, F, F, F, F},
       {Click(kIdConcealEnable)},
       {F, F, 0xFFFF5A5Au, F, 0x0F101000u, 1, 0x55AA5AA5u}},
      {"Hozmar: a conceal region at the memory's end turns the data RRAM off",
       hozmar,
       {0xFFFFFFFEu, 0x10000, F, F, F, F, F},
       {Click(kIdConcealEnable), Type(kIdConcealBase, "7F000")},
       {F, F, 0xFFFF5A5Au, F, 0x7F000, 1, 0x55AA5AA5u}},
      {"Hozmar: a window region is cut to the window",
       hozmar,
       {F, F, F, F, 0x0F101800u, 5, 0x55AA5AA5u},
       {Click(3057), Click(3057)},
       {F, F, 0xFFFF5A5Au, F, 0x0F101000u, 1, 0x55AA5AA5u}},
      {"Hozmar: the data RRAM stops at the conceal region",
       hozmar,
       {0xFFFFFFFEu, 0x15000, F, F, 0x10000, 4, 0x55AA5AA5u},
       {Spin(-1), Spin(-1)},
       {0xFFFFFFFEu, 0x14000, F, F, 0x10000, 4, 0x55AA5AA5u}},
      {"Hozmar: USB off sets bit 9, UART off clears bit 8, pins 10 stay",
       hozmar,
       {F, F, F, 0xFFFFFDFEu, F, F, F},
       {Click(1540), Click(1539)},
       {F, F, 0xFFFF5A5Au, 0xFFFFFEFEu, F, F, F}},
      {"Ixtral: 0,1,1 reads index 2 and is written 000",
       Make<CDialogChipSetting_CFG_Ixtral>(),
       {0x7FFFFFFFu, F, F},
       {Click(3057), Click(3057)},
       {0x7FFFFFE7u, F, 0xFFFFFF5Au}},
      {"Ixtral: the second 4.4V writes 110; bit 30 stays 1",
       Make<CDialogChipSetting_CFG_Ixtral>(),
       {0xBFFFFFFFu, F, F},
       {Click(3046)},
       {0xFFDFFFFFu, F, 0xFFFFFF5Au}},
      {"Rozvek: lock bytes keep their 0x5A bits",
       Make<CDialogChipSetting_CFG_Rozvek>(),
       {F, F, 0x12345678u, F},
       {Click(3057), Click(3057)},
       {F, F, 0x12345258u, F}},
      {"Rozvek: typed FF and 00",
       Make<CDialogChipSetting_CFG_Rozvek>(),
       {F, F, F, F},
       {Type(kIdAdvanceLock, "FF"), Type(kIdKeyStoreLock, "00"), Click(1540)},
       {F, F, 0xFFFF005Au, 0xFFFFFDFFu}},
  };
  // Rozvek's lock bytes are masked one by one: 0x56 & 0x5A = 0x52 and 0x78 & 0x5A = 0x58, so
  // 0x5678 becomes 0x5258 while the upper half 0x1234 is carried over. A typed FF ends as 5A for
  // the same reason.
  for (const auto& c : cases) Run(c);
}

// Words 4, 5 and 6 hold the conceal region's base, page count and enabling code 0x55AA5AA5. While
// concealing is off, all three stay at all ones.
TEST_F(WordPagesTest, YoxmerTree) {
  const auto yoxmer = Make<CDialogChipSetting_CFG_Yoxmer>();
  // The watchdog cases concern bits 31, 4 and 3. The same radio gives 1,1,0 on Novrix, hence
  // 0xFFFFFFF7, and 0,0,0 on Yoxmer, hence 0x7FFFFFE7.
  const PageCase cases[] = {
      {"erased words come back unchanged",
       yoxmer,
       {F, F, F, F, F, F, F},
       {Click(3057), Click(3057)},
       {F, F, F, F, F, F, F},
       [](CConfigPage& p) {
         EXPECT_TRUE(p.IsDlgButtonChecked(1539));
         EXPECT_FALSE(p.IsDlgButtonChecked(1540));
         EXPECT_EQ(Text(p, kIdConcealBase), "FFFFFFFF");
         // The erased count is shown as 0 but stays all ones in its word; the displayed number
         // must not be written back.
         EXPECT_EQ(Text(p, kIdConcealCount), "0");
         // The base can be edited only after concealing is enabled, so the cases that type one
         // click kIdConcealEnable first.
         EXPECT_FALSE(p.GetDlgItem(kIdConcealBase)->IsWindowEnabled());
       }},
      {"Novrix: the second watchdog radio writes 1,1,0",
       Make<CDialogChipSetting_CFG_Novrix>(),
       {F, F, F, F, F, F, F},
       {Click(3138)},
       {0xFFFFFFF7u, F, F, F, F, F, F}},
      {"Yoxmer: the same radio clears all three",
       yoxmer,
       {F, F, F, F, F, F, F},
       {Click(3138)},
       {0x7FFFFFE7u, F, F, F, F, F, F}},
      {"Ozlenar: 010 reads Reserved and is written 000",
       Make<CDialogChipSetting_CFG_Ozlenar>(),
       {0xFF5FFFFFu, F, F, F, F, F, F},
       {Click(3044)},
       {0xFF1FFFFFu, F, F, F, F, F, F}},
      {"conceal on: one page at the start of the LDROM",
       yoxmer,
       {F, F, F, F, F, F, F},
       {Click(kIdConcealEnable)},
       {F, F, F, F, 0x0F100000u, 1, 0x55AA5AA5u}},
      {"a typed base below the APROM is raised to it",
       yoxmer,
       {F, F, F, F, F, F, F},
       {Click(kIdConcealEnable), Type(kIdConcealBase, "2000")},
       {F, F, F, F, 0x100000u, 1, 0x55AA5AA5u}},
      {"three LDROM pages in an 8 KB LDROM give one",
       yoxmer,
       {F, F, F, F, F, F, F},
       {Click(kIdConcealEnable), Type(kIdConcealCount, "3")},
       {F, F, F, F, 0x0F100000u, 1, 0x55AA5AA5u}},
      {"a huge stored count is cut to the APROM's end",
       yoxmer,
       {F, F, F, F, 0x1F0000u, 0x80000u, 0x55AA5AA5u},
       {Click(3057), Click(3057)},
       {F, F, F, F, 0x1F0000u, 0x88u, 0x55AA5AA5u}},
      {"a part whose flash starts at 0 keeps its region there",
       Make<CDialogChipSetting_CFG_Novrix>([](auto& p) { p.m_uFlashBase = 0; }),
       {F, F, F, F, F, F, F},
       {Click(kIdConcealEnable), Type(kIdConcealBase, "2000")},
       {F, F, F, F, 0x2000u, 1, 0x55AA5AA5u}},
  };
  // The typed base 2000 gives two results: Yoxmer raises it to its flash start at 0x100000, while
  // the part with m_uFlashBase set to 0 keeps 0x2000. The lower bound has to come from that member
  // and not from a constant.
  for (const auto& c : cases) Run(c);
}

}  // namespace
}  // namespace quillon::settings
