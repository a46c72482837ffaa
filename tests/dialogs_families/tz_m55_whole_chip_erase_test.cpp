// The Yoxmer, Nivzoran and Zelvix windows on a simulated chip whose
// non-secure boundary word splits its flash: a Start that programs after the
// whole-chip erase, with no boundary written, places its images where the
// erased word leaves the banks (the whole flash the secure side's), and the
// window's map after it is the one a fresh connect finds. An APROM_NS image,
// which would then lie in secure flash, is refused before the chip is touched.
#include <tuple>

#include "dialogs/families/yoxmer/dialog_yoxmer.hpp"
#include "dialogs/families/zelvix/dialog_zelvix.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/families/zelvix.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

// The map the window keeps, for whichever window of the design.
struct MapView {
  virtual ~MapView() = default;
  virtual flows::ChipLayout Map() const = 0;
};

template <class Window>
struct Probe : Window, MapView {
  using Window::Window;
  flows::ChipLayout Map() const override { return this->m_layout; }
};

struct Family {
  const char* name;
  uint32_t series;
  bool zelvix;
};

// The chip's boundary: a secure APROM of 64 KiB, the rest of the flash the
// non-secure side's.
constexpr uint32_t kBoundary = 0x110000u;

class TzM55WholeChipErase : public SylvexDialogTest, public ::testing::WithParamInterface<Family> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    UseChip(GetParam().name);
    const fs::path bin(QUILLON_BINARY_DIR);
    const std::string a = GetParam().zelvix ? "Zelvix" : "Yoxmer";
    std::string& s = GetParam().zelvix ? config.zelvix_algorithm_s : config.yoxmer_algorithm_s;
    std::string& rnd = GetParam().zelvix ? config.zelvix_algorithm_rnd_s : config.yoxmer_algorithm_rnd_s;
    std::string& ns = GetParam().zelvix ? config.zelvix_algorithm_ns : config.yoxmer_algorithm_ns;
    std::string& rndNs = GetParam().zelvix ? config.zelvix_algorithm_rnd_ns : config.yoxmer_algorithm_rnd_ns;
    s = (bin / ("FlashAlgorithm_" + a + ".a")).string();
    rnd = (bin / ("RandAlgorithm_" + a + ".a")).string();
    ns = (bin / ("FlashAlgorithm_" + a + "_NS.a")).string();
    rndNs = (bin / ("RandAlgorithm_" + a + "_NS.a")).string();
    images_ = fs::exists(s);
    config.TavrelM55_program_option_erase = true;
    config.TavrelM55_program_option_erase_all = true;
    config.TavrelM55_program_option_write = true;
    config.TavrelM55_program_option_verify = true;
    config.TavrelM55_program_option_reset_after_program = false;
    config.TavrelM55_program_option_dpm_check = false;
    config.TavrelM55_program_chip_setting = false;
    config.TavrelM55_program_aprom = config.TavrelM55_program_apromns = false;
    config.TavrelM55_program_aprom_bank1 = false;
    config.TavrelM55_program_nvm = false;
    config.TavrelM55_aprom_offset = config.TavrelM55_apromns_offset = 0;
    config.TavrelM55_io_voltage_mv = 3300;
    // The boundary word takes effect at the next reset.
    ASSERT_TRUE(chip->Load(flows::kYoxmerNscba, Le({kBoundary})));
    chip->ResetChip(false);
  }
  fs::path WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    const fs::path file = home_ / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  std::unique_ptr<families::CTzM55Window> NewWindow(const MapView*& map) {
    std::unique_ptr<families::CTzM55Window> d;
    if (GetParam().zelvix) {
      auto w = std::make_unique<Probe<CDialog_Zelvix>>(&config, nullptr, GetParam().series, GetParam().series);
      map = w.get();
      d = std::move(w);
    } else {
      auto w = std::make_unique<Probe<CDialog_Yoxmer>>(&config, nullptr, GetParam().series, GetParam().series);
      map = w.get();
      d = std::move(w);
    }
    d->m_bBatchQuestionSuppressed = d->m_bConfirmSuppressed = 1;
    return d;
  }
  // One Start on a connected window, with the row of check box tick (0: none)
  // ticked: the maps at the connect, after the run and at a fresh connect,
  // and the run's last message.
  struct Outcome {
    bool done = false;
    RegionMap atConnect, afterRun, fresh;
    std::string told;
  };
  Outcome StartOnce(int tick = 0) {
    Outcome o;
    const MapView* map = nullptr;
    auto d = NewWindow(map);
    // Connected once the connect's update has enabled Start: a click before
    // that lands on a greyed button and starts nothing.
    const auto connect = [&] {
      ui::ClickDlgItem(*d, IDC_CONNECT);
      return PumpUntil([&] {
        return PostsHandled() && d->IsState(kStateConnected) &&
               d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      });
    };
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(connect());
      o.atConnect = Regions(map->Map());
      // The row of a bank the part the window started with has not (the
      // non-secure one) is ticked once the chip shows it.
      if (tick && d->IsDlgButtonChecked(tick) != BST_CHECKED) ui::ClickDlgItem(*d, tick);
      const size_t before = host.MessageBoxes().size();
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      // Done, or refused: either way the window is connected again.
      o.done = PumpUntil([&] {
        return PostsHandled() && host.MessageBoxes().size() > before && d->IsState(kStateConnected) &&
               d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      });
      if (host.MessageBoxes().size() > before) o.told = host.MessageBoxes().back().text;
      o.afterRun = Regions(map->Map());
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
      ASSERT_TRUE(connect());
      o.fresh = Regions(map->Map());
      ui::ClickDlgItem(*d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    return o;
  }
  bool images_ = false;
};

// An APROM image longer than the secure APROM the chip had: the erase takes
// the boundary, APROM is the whole flash, and the image goes from its base
// across where the boundary was.
TEST_P(TzM55WholeChipErase, AnApromImageGoesWhereTheErasedBoundaryLeavesApromAndTheMapIsTheChips) {
  if (!images_) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> app = RandomBytes(0x12000, 41);
  config.TavrelM55_file_aprom = WriteFile("app.bin", app).string();
  config.TavrelM55_program_aprom = true;
  const Outcome o = StartOnce();
  ASSERT_TRUE(o.done);
  EXPECT_EQ(o.told, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0x100000u, static_cast<uint32_t>(app.size())), app);
  EXPECT_EQ(chip->Peek(flows::kYoxmerNscba, 4), std::vector<uint8_t>(4, 0xFF));
  EXPECT_NE(o.atConnect, o.fresh) << "the boundary word was not taken by the erase";
  EXPECT_EQ(o.afterRun, o.fresh);
  EXPECT_TRUE(std::none_of(o.afterRun.begin(), o.afterRun.end(),
                           [](const auto& r) { return std::get<0>(r) == flows::kRegionApromNs; }));
}

// An APROM_NS image: after the erase the chip has no non-secure flash, and
// the image would lie in flash it runs as secure. Refused before the chip is
// touched: its boundary word and what its non-secure flash held stay.
TEST_P(TzM55WholeChipErase, AnApromNsImageIsRefusedAndTheChipKeepsItsBoundary) {
  if (!images_) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> held = RandomBytes(0x800, 42), ns = RandomBytes(0x800, 43);
  ASSERT_TRUE(chip->Load(kBoundary, held));
  config.TavrelM55_file_apromns = WriteFile("ns.bin", ns).string();
  config.TavrelM55_program_apromns = true;
  // The APROM_NS row's box, the same in both windows.
  static_assert(int{families::IDC_YX_CHECK_APROMNS} == int{families::IDC_ZX_CHECK_APROMNS});
  const Outcome o = StartOnce(families::IDC_YX_CHECK_APROMNS);
  ASSERT_TRUE(o.done);
  EXPECT_EQ(o.told,
            "APROM_NS: the whole-chip erase takes the boundary word and leaves no non-secure flash; write a boundary "
            "or erase pages.");
  EXPECT_EQ(chip->Peek(flows::kYoxmerNscba, 4), Le({kBoundary}));
  EXPECT_EQ(chip->Peek(kBoundary, static_cast<uint32_t>(held.size())), held);
  EXPECT_EQ(o.afterRun, o.atConnect);
  EXPECT_EQ(o.afterRun, o.fresh);
}

// A chip past its first two life-cycle stages takes no whole-chip erase: the
// Start erases the pages its APROM_NS image needs, and the chip keeps its
// boundary word, the image lands where that word puts the non-secure flash,
// and the chip's other pages, secure and non-secure, hold what they held.
TEST_P(TzM55WholeChipErase, AChipInALaterStageHasItsPagesErasedAndKeepsItsBoundary) {
  if (!images_) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(UseChip(GetParam().name, [](sim::ChipProfile& p) { p.plmStage = 3; }));
  ASSERT_TRUE(chip->Load(flows::kYoxmerNscba, Le({kBoundary})));
  const std::vector<uint8_t> secure = RandomBytes(0x800, 44), nsHeld = RandomBytes(0x800, 45),
                             ns = RandomBytes(0x900, 46);
  ASSERT_TRUE(chip->Load(0x104000u, secure));
  ASSERT_TRUE(chip->Load(kBoundary + 0x20000u, nsHeld));
  chip->ResetChip(false);
  config.TavrelM55_file_apromns = WriteFile("ns.bin", ns).string();
  config.TavrelM55_program_apromns = true;
  const Outcome o = StartOnce(families::IDC_YX_CHECK_APROMNS);
  ASSERT_TRUE(o.done);
  EXPECT_EQ(o.told, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(kBoundary, static_cast<uint32_t>(ns.size())), ns);
  EXPECT_EQ(chip->Peek(flows::kYoxmerNscba, 4), Le({kBoundary}));
  EXPECT_EQ(chip->Peek(0x104000u, static_cast<uint32_t>(secure.size())), secure);
  EXPECT_EQ(chip->Peek(kBoundary + 0x20000u, static_cast<uint32_t>(nsHeld.size())), nsHeld);
  const auto erases = adapter->TargetErases();
  EXPECT_TRUE(std::none_of(erases.begin(), erases.end(), [](const auto& e) { return e.wholeChip; }));
  EXPECT_EQ(o.afterRun, o.atConnect);
  EXPECT_EQ(o.afterRun, o.fresh);
}

INSTANTIATE_TEST_SUITE_P(Families, TzM55WholeChipErase,
                         ::testing::Values(Family{"Yoxmer", flows::kSeriesYoxmer, false},
                                           Family{"Nivzoran", flows::kSeriesNivzoran, false},
                                           Family{"Zelvix", flows::kSeriesZelvix, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
