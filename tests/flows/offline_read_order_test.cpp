// Reading back the offline image an adapter holds, for the Zelvix and the
// key-code windows against the Yoxmer window's shared order: those two
// describe the adapter's data before they open it with the password (so the
// pane shows the statistics line alone while the password held does not open
// it, and a cancelled prompt adds nothing), and every reading of an opened
// image waits its 500 ms before the offline flash is left, also when the
// block is another series' or the password is not given; the reading hands
// its result over to the window before that pause. The image is the one
// the session built into the simulated adapter for the connected chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flows/families/keycode_offline.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/families/zelvix.hpp"
#include "flows/family_job.hpp"
#include "flows/offline_reader.hpp"
#include "link/protocol.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct OrderCase {
  const char* name;
  const char* series;
  const flows::OfflineFamilyTable& (*table)();
  // The data is described before it is opened.
  bool describedFirst;
  // The pause ends a reading that stops before the regions too.
  bool pausesAtEveryEnd;
  // The result is handed over before the pause (the window refreshes its
  // views and goes on to the chip search then).
  bool handsOverFirst;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

const OrderCase kOrderCases[] = {
    {"Zelvix", "Zelvix", flows::ZelvixOfflineTable, true, true, true},
    {"Jaxtor", "Jaxtor", flows::JaxtorOfflineTable, true, true, true},
    {"Kezrel", "Kezrel", flows::KezrelOfflineTable, true, true, true},
    {"Gavzorn", "Gavzorn", flows::PexlorOfflineTable, true, true, true},
    {"Yoxmer", "Yoxmer", flows::YoxmerOfflineTable, false, false, false},
};

constexpr const char* kPassword = "order-pw5";

class OfflineReadOrder : public TzChipSession, public ::testing::WithParamInterface<OrderCase> {
 protected:
  OfflineReadOrder() : TzChipSession(GetParam().series) {}
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    std::optional<sim::ChipProfile> profile = sim::FindChip(GetParam().series);
    ASSERT_TRUE(profile.has_value());
    profile->secureDebug = true;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  }
  bool HaveImages() {
    std::optional<flows::FamilySeries> s = flows::FindFamilySeries(GetParam().series);
    return s && std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(s->keys->algorithm))) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(s->keys->algorithmRandom)));
  }
  // The chip connected and an image of its first region, guarded by
  // kPassword, built into the adapter.
  void BuildImage() {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::RegionLayout* first = session_->layout.Find(flows::kRegionAprom);
    ASSERT_NE(first, nullptr);
    pageSize_ = first->pageSize;
    flows::FamilyJob job;
    flows::JobRegion r;
    r.kind = flows::kRegionAprom;
    r.segments = std::vector<flows::ImageSegment>{{0, image_}};
    job.regions = {r};
    job.offline.partName = "ORDER";
    job.offline.voltageMv = 3300;
    job.offline.usePassword = true;
    job.offline.password = kPassword;
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
    ASSERT_EQ(work, kPassword);
  }
  // A reader of the case's table: its prompt gives the answers in turn (none
  // left: cancelled); the prompts, the pane's texts and the pauses (with the
  // adapter's flash mode then) go into the log in the order they came.
  flows::OfflineReader Reader(std::string& work, std::vector<std::string> answers) {
    flows::OfflineReader r{*session_->ice,
                           GetParam().table(),
                           static_cast<int>(session_->series.seriesId),
                           session_->ice->GetFirmwareVersion(),
                           pageSize_,
                           work,
                           [this, answers](uint32_t) -> std::optional<std::string> {
                             log_.push_back("prompt");
                             if (asked_ >= answers.size()) return std::nullopt;
                             return answers[asked_++];
                           },
                           events_,
                           [this](const std::string& text) { log_.push_back("pane:" + text); },
                           0,
                           [this](uint32_t ms) {
                             log_.push_back("pause");
                             pauses_.push_back({ms, adapter_->FlashMode()});
                           }};
    // The hand-over copies what it is given, with the adapter's flash mode then.
    r.handOver = [this](flows::OfflineReadResult& out) {
      log_.push_back("handover");
      handedOver_.push_back({out, adapter_->FlashMode()});
    };
    return r;
  }
  // The log's entries from the first hand-over or pause on.
  std::vector<std::string> LogEnd() const {
    auto first =
        std::find_if(log_.begin(), log_.end(), [](const std::string& e) { return e == "handover" || e == "pause"; });
    return {first, log_.end()};
  }
  std::vector<std::string> ExpectedEnding(bool paused) const {
    std::vector<std::string> e;
    if (GetParam().handsOverFirst) e.push_back("handover");
    if (paused) e.push_back("pause");
    return e;
  }
  static bool IsStatistics(const std::string& entry) { return entry.rfind("pane:* Statistics", 0) == 0; }
  std::string Log() const {
    std::string text;
    for (const std::string& e : log_) text += "[" + e + "]\n";
    return text;
  }
  // The pause a reading that ends with the offline flash opened waits.
  std::vector<std::pair<uint32_t, int>> OnePause() const { return {{500u, link::proto::kFlashModeOffline}}; }

  const std::vector<uint8_t> image_ = Bytes(0x604, 91);
  uint32_t pageSize_ = 0;
  std::vector<std::string> log_;
  size_t asked_ = 0;
  std::vector<std::pair<uint32_t, int>> pauses_;
  std::vector<std::pair<flows::OfflineReadResult, int>> handedOver_;
};

// A protected adapter met with no password held: the window that describes
// first shows the statistics line (its open refused) before it asks; the
// shared order asks first. Typed right, the image is read, and the pause
// comes with the offline flash still open.
TEST_P(OfflineReadOrder, TheDescriptionComesBeforeThePrompt) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(BuildImage());
  std::string work;
  flows::OfflineReader r = Reader(work, {kPassword});
  flows::OfflineReadResult out;
  try {
    out = flows::ReadAdapterOfflineData(r);
  } catch (const CICEException& e) {
    FAIL() << e.GetText() << "\n" << Log();
  }
  ASSERT_GE(log_.size(), 3u) << Log();
  EXPECT_EQ(log_[0], "pane:") << Log();
  if (GetParam().describedFirst) {
    EXPECT_TRUE(IsStatistics(log_[1])) << Log();
    EXPECT_EQ(log_[2], "prompt") << Log();
    // The description made before the open describes no image.
    EXPECT_EQ(out.settingsText, "");
  } else {
    EXPECT_EQ(log_[1], "prompt") << Log();
    EXPECT_NE(out.settingsText.find("Offline programming data created on"), std::string::npos) << out.settingsText;
  }
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "prompt"), 1) << Log();
  EXPECT_EQ(work, kPassword);
  EXPECT_TRUE(out.accepted);
  EXPECT_TRUE(out.completed);
  ASSERT_EQ(out.regions.count(flows::kRegionAprom), 1u);
  const std::vector<uint8_t>& back = out.regions.at(flows::kRegionAprom);
  ASSERT_GE(back.size(), image_.size());
  EXPECT_TRUE(std::equal(image_.begin(), image_.end(), back.begin()));
  EXPECT_EQ(pauses_, OnePause());
  // Handed over before the pause, the result is whole and the offline flash
  // still open.
  EXPECT_EQ(LogEnd(), ExpectedEnding(true)) << Log();
  if (GetParam().handsOverFirst) {
    ASSERT_EQ(handedOver_.size(), 1u);
    const flows::OfflineReadResult& given = handedOver_[0].first;
    EXPECT_EQ(handedOver_[0].second, link::proto::kFlashModeOffline);
    EXPECT_TRUE(given.accepted);
    EXPECT_TRUE(given.completed);
    ASSERT_EQ(given.regions.count(flows::kRegionAprom), 1u);
    const std::vector<uint8_t>& seen = given.regions.at(flows::kRegionAprom);
    ASSERT_GE(seen.size(), image_.size());
    EXPECT_TRUE(std::equal(image_.begin(), image_.end(), seen.begin()));
  }

  // Held from then on, the password describes the image before anything is asked.
  log_.clear();
  pauses_.clear();
  flows::OfflineReader again = Reader(work, {});
  const flows::OfflineReadResult second = flows::ReadAdapterOfflineData(again);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "prompt"), 0) << Log();
  EXPECT_NE(second.settingsText.find("Offline programming data created on"), std::string::npos);
  EXPECT_TRUE(second.completed);
}

// The prompt cancelled: the reading ends without opening the data and without
// the pause; the window that described first adds nothing to the pane after
// the prompt, the shared order shows the statistics line then.
TEST_P(OfflineReadOrder, ACancelledPromptEndsTheReading) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(BuildImage());
  std::string work;
  flows::OfflineReader r = Reader(work, {});
  EXPECT_THROW(flows::ReadAdapterOfflineData(r), CICEException);
  ASSERT_FALSE(log_.empty());
  if (GetParam().describedFirst) {
    ASSERT_EQ(log_.size(), 3u) << Log();
    EXPECT_TRUE(IsStatistics(log_[1])) << Log();
    EXPECT_EQ(log_.back(), "prompt") << Log();
  } else {
    ASSERT_EQ(log_.size(), 3u) << Log();
    EXPECT_EQ(log_[1], "prompt") << Log();
    EXPECT_TRUE(IsStatistics(log_.back())) << Log();
  }
  EXPECT_TRUE(pauses_.empty());
  // Nothing opened: the window takes what the reading leaves after it ends.
  EXPECT_TRUE(handedOver_.empty());
  EXPECT_EQ(work, "");
  EXPECT_NE(adapter_->FlashMode(), link::proto::kFlashModeOffline);
}

// A reading of the opened image that stops before the regions: the block is
// damaged (its sum no longer holds), or the image's password is not given
// (the adapter's firmware opens to any password; the prompt for the image's
// own is cancelled). Where the pause ends every reading, it comes then too,
// with the offline flash still open; nothing is read.
TEST_P(OfflineReadOrder, AReadingEndingBeforeTheRegionsPausesWhereTheFamilyDoes) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(BuildImage());
  const std::vector<uint8_t> sum = adapter_->OfflineFlash(0, 4);
  ASSERT_EQ(sum.size(), 4u);
  struct Ending {
    const char* name;
    std::function<void()> arrange;
    std::string held;
    size_t prompts;
  };
  const std::vector<Ending> endings = {
      {"damaged block",
       [&] {
         adapter_->PokeOfflineFlash(0, {static_cast<uint8_t>(sum[0] ^ 0x5A), sum[1], sum[2], sum[3]});
       },
       kPassword, 0},
      {"password not given",
       [&] {
         adapter_->PokeOfflineFlash(0, sum);
         adapter_->GuardOfflineOpens(false);
       },
       "another-pw", 1},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    e.arrange();
    log_.clear();
    pauses_.clear();
    handedOver_.clear();
    asked_ = 0;
    std::string work = e.held;
    flows::OfflineReader r = Reader(work, {});
    flows::OfflineReadResult out;
    try {
      out = flows::ReadAdapterOfflineData(r);
    } catch (const CICEException& ex) {
      ADD_FAILURE() << ex.GetText() << "\n" << Log();
      continue;
    }
    EXPECT_FALSE(out.accepted);
    EXPECT_TRUE(out.regions.empty());
    EXPECT_EQ(static_cast<size_t>(std::count(log_.begin(), log_.end(), "prompt")), e.prompts) << Log();
    const std::vector<std::pair<uint32_t, int>> none;
    EXPECT_EQ(pauses_, GetParam().pausesAtEveryEnd ? OnePause() : none);
    EXPECT_EQ(LogEnd(), ExpectedEnding(GetParam().pausesAtEveryEnd)) << Log();
    for (const auto& [given, mode] : handedOver_) {
      EXPECT_FALSE(given.accepted);
      EXPECT_EQ(mode, link::proto::kFlashModeOffline);
    }
    EXPECT_NE(adapter_->FlashMode(), link::proto::kFlashModeOffline);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, OfflineReadOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
