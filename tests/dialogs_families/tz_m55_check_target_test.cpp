// The Yoxmer, Nivzoran and Zelvix windows waiting for a chip while the views
// wait to read one whole: the first round that finds no chip lets the chip
// run its program with a (5, 4, 1, 0) reset and drops the read asked for; the
// rounds after it send that reset no more.
#include "dialogs/families/yoxmer/dialog_yoxmer.hpp"
#include "dialogs/families/zelvix/dialog_zelvix.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/families/zelvix.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

// The window with the whole read the user asks for in reach.
struct ReadRequest {
  virtual ~ReadRequest() = default;
  virtual void Ask() = 0;
  virtual bool Asked() = 0;
};

template <class Window>
struct Reading : Window, ReadRequest {
  using Window::Window;
  void Ask() override {
    this->Lock();
    this->m_readChipRequest = true;
    this->Unlock();
  }
  bool Asked() override {
    this->Lock();
    const bool asked = this->m_readChipRequest;
    this->Unlock();
    return asked;
  }
};

struct WatchCase {
  const char* name;
  const char* chip;
  uint32_t series;
  bool zelvix;
};

void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

const WatchCase kWatchCases[] = {
    {"Yoxmer", "Yoxmer", flows::kSeriesYoxmer, false},
    {"Nivzoran", "Yoxmer", flows::kSeriesNivzoran, false},
    {"Zelvix", "Zelvix", flows::kSeriesZelvix, true},
};

class TzM55CheckTarget : public SylvexDialogTest, public ::testing::WithParamInterface<WatchCase> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    UseChip(GetParam().chip);
    config.TavrelM55_io_voltage_mv = 3300;
  }
  size_t Releases() {
    size_t n = 0;
    for (const auto& r : adapter->Resets()) n += r[0] == 5 && r[1] == 4 && r[2] == 1 && r[3] == 0;
    return n;
  }
  // Waits for `rounds` more resets of the watch.
  bool Rounds(size_t rounds) {
    const size_t from = adapter->Resets().size();
    return PumpUntil([&] { return adapter->Resets().size() >= from + rounds; });
  }
};

TEST_P(TzM55CheckTarget, AWholeReadWaitingLetsTheChipRunOnceAndIsDropped) {
  const WatchCase& c = GetParam();
  adapter->SetTargetPresent(false);
  std::unique_ptr<CDialog> window;
  ReadRequest* read = nullptr;
  if (c.zelvix) {
    auto w = std::make_unique<Reading<CDialog_Zelvix>>(&config, nullptr, c.series, c.series);
    read = w.get();
    window = std::move(w);
  } else {
    auto w = std::make_unique<Reading<CDialog_Yoxmer>>(&config, nullptr, c.series, c.series);
    read = w.get();
    window = std::move(w);
  }
  auto& d = static_cast<families::CFlowFamilyDialog&>(*window);
  size_t before = 0, after = 0;
  bool dropped = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateCheckTarget); })) << WorkerStateName(d.GetState());
    // Rounds without a request send no such reset.
    EXPECT_TRUE(Rounds(3));
    before = Releases();
    read->Ask();
    dropped = PumpUntil([&] { return !read->Asked(); }, 20000);
    EXPECT_TRUE(Rounds(5));
    after = Releases();
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(window->DoModal(), IDOK);
  EXPECT_EQ(before, 0u);
  EXPECT_TRUE(dropped);
  EXPECT_EQ(after, 1u);
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
}

INSTANTIATE_TEST_SUITE_P(Windows, TzM55CheckTarget, ::testing::ValuesIn(kWatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
