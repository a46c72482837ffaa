#include "flows/adapter_claim.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"
#include "tests/link/sim_fixture.hpp"

namespace quillon::test {
namespace {

using flows::AdapterChoice;

// Ids unique to this test process: several test processes run at once and the
// adapters' ownership mutexes are shared between processes.
uint32_t TestId(uint32_t n) { return 0x10000000u | ((static_cast<uint32_t>(::getpid()) & 0xFFFFF) << 8) | n; }

// A child process that owns an adapter id until destroyed.
class OtherOwner {
 public:
  explicit OtherOwner(uint32_t id) {
    int up[2], down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      CICEGlobalMutex m;
      m.SetAdapterId(id);
      char ok = m.Claim() ? 1 : 0;
      (void)!::write(up[1], &ok, 1);
      char go;
      (void)!::read(down[0], &go, 1);
      m.Release();
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    toChild_ = down[1];
    char ok = 0;
    EXPECT_EQ(::read(up[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1);
    ::close(up[0]);
  }
  ~OtherOwner() {
    (void)!::write(toChild_, "r", 1);
    ::close(toChild_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
};

// Stands in for the chooser window: it builds the window's view and answers as a
// user who presses OK on the preselected radio (or OK on the error text).
class RecordingChooser : public flows::IAdapterChooser {
 public:
  AdapterChoice Choose(CICE* ice, CICEGlobalMutex* holder, const std::vector<uint32_t>& ids, int initial) override {
    ++calls;
    shownIds = ids;
    view = flows::BuildChooserView(ids, initial, CICEGlobalMutex::IsIdInUse);
    if (beforeAnswer) beforeAnswer();
    AdapterChoice choice;
    if (view.error) {
      choice.cancelled = true;
      return choice;
    }
    choice.radio = pick >= 0 ? pick : view.preselect;
    if (runBlinkRound) {
      flows::BlinkLoop loop;
      loop.ice = ice;
      loop.holder = holder;
      loop.ids = ids;
      choice.workerError = !loop.Round(choice.radio, -1);
    }
    return choice;
  }
  int calls = 0;
  int pick = -1;
  bool runBlinkRound = false;
  std::function<void()> beforeAnswer;
  std::vector<uint32_t> shownIds;
  flows::ChooserView view;
};

class AdapterClaimTest : public HubFixture {
 protected:
  std::vector<std::shared_ptr<sim::SimAdapter>> AddAdapters(std::vector<uint32_t> ids) {
    std::vector<std::shared_ptr<sim::SimAdapter>> out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      sim::SimAdapterConfig cfg;
      cfg.adapterId = ids[i];
      char name[24];
      std::snprintf(name, sizeof name, "a%02zu", i);
      out.push_back(AddAdapter(name, cfg));
    }
    return out;
  }
  CICE ice_;
  CICEGlobalMutex holder_;
  RecordingChooser chooser_;
};

TEST_F(AdapterClaimTest, OneAdapterIsClaimedWithoutTheChooser) {
  AddAdapters({TestId(1)});
  ice_.Open(0);
  EXPECT_EQ(flows::ClaimAdapter(&ice_, &holder_, chooser_), flows::kClaimChosen);
  EXPECT_EQ(chooser_.calls, 0);
  uint32_t held = 0;
  ASSERT_TRUE(holder_.GetAdapterIdHeld(&held));
  EXPECT_EQ(held, TestId(1));
  EXPECT_EQ(holder_.lastSeenIds, std::vector<uint32_t>{TestId(1)});
}

TEST_F(AdapterClaimTest, NoAdapterGivesOneAndClearsTheHolder) {
  holder_.SetAdapterId(TestId(9));
  ice_.Open(0);
  EXPECT_EQ(flows::ClaimAdapter(&ice_, &holder_, chooser_), flows::kClaimNone);
  EXPECT_FALSE(holder_.GetAdapterIdHeld(nullptr));
}

// An adapter whose id does not read keeps its place in the list (entry i is
// adapter i), shows in the chooser without being choosable, and is never
// claimed; the adapter after it is chosen and selected by its own index.
TEST_F(AdapterClaimTest, AnAdapterWhoseIdFailsKeepsItsPlace) {
  AddAdapters({TestId(6), 0, TestId(7)});
  ice_.Open(0);
  EXPECT_EQ(flows::ListAdapterIds(&ice_), (std::vector<uint32_t>{TestId(6), 0, TestId(7)}));
  chooser_.pick = 2;
  ASSERT_EQ(flows::ClaimAdapter(&ice_, &holder_, chooser_), flows::kClaimChosen);
  EXPECT_EQ(chooser_.shownIds, (std::vector<uint32_t>{TestId(6), 0, TestId(7)}));
  EXPECT_TRUE(chooser_.view.radios[1].shown);
  EXPECT_FALSE(chooser_.view.radios[1].enabled);
  EXPECT_EQ(ice_.GetSelectedDevice(), 2);
  EXPECT_EQ(ice_.GetAdapterId(), TestId(7));
  uint32_t held = 0;
  ASSERT_TRUE(holder_.GetAdapterIdHeld(&held));
  EXPECT_EQ(held, TestId(7));
  // Picking the unreadable one claims nothing.
  holder_.ClearAdapterId();
  holder_.lastSeenIds.clear();
  chooser_.pick = 1;
  EXPECT_EQ(flows::ClaimAdapter(&ice_, &holder_, chooser_), flows::kClaimNone);
  EXPECT_FALSE(holder_.GetAdapterIdHeld(nullptr));
}

TEST_F(AdapterClaimTest, ALoneAdapterWhoseIdFailsIsNotClaimed) {
  AddAdapters({0});
  ice_.Open(0);
  EXPECT_EQ(flows::ListAdapterIds(&ice_), std::vector<uint32_t>{0});
  EXPECT_EQ(flows::ClaimAdapter(&ice_, &holder_, chooser_), flows::kClaimNone);
  EXPECT_EQ(chooser_.calls, 0);
  EXPECT_FALSE(holder_.GetAdapterIdHeld(nullptr));
}

TEST_F(AdapterClaimTest, TheSameAdaptersKeepTheChoiceWithoutAsking) {
  AddAdapters({TestId(3), TestId(2)});
  ice_.Open(0);
  chooser_.pick = 1;
  ASSERT_EQ(flows::ClaimAdapter(&ice_, &holder_, chooser_), flows::kClaimChosen);
  EXPECT_EQ(chooser_.calls, 1);
  EXPECT_EQ(ice_.GetSelectedDevice(), 1);
  // Another device selected meanwhile: the claim selects the held adapter again.
  ice_.SelectDevice(0);
  ASSERT_EQ(flows::ClaimAdapter(&ice_, &holder_, chooser_), flows::kClaimChosen);
  EXPECT_EQ(chooser_.calls, 1);
  EXPECT_EQ(ice_.GetSelectedDevice(), 1);
  EXPECT_EQ(ice_.GetAdapterId(), TestId(2));
}

TEST_F(AdapterClaimTest, HeldAdapterOwnedElsewhereOpensTheChooserOnTheFirstFreeOne) {
  AddAdapters({TestId(4), TestId(5)});
  ice_.Open(0);
  chooser_.pick = 0;
  ASSERT_EQ(flows::ClaimAdapter(&ice_, &holder_, chooser_), flows::kClaimChosen);
  OtherOwner other(TestId(4));
  chooser_.pick = -1;
  ASSERT_EQ(flows::ClaimAdapter(&ice_, &holder_, chooser_), flows::kClaimChosen);
  EXPECT_EQ(chooser_.calls, 2);
  EXPECT_FALSE(chooser_.view.radios[0].enabled);
  EXPECT_TRUE(chooser_.view.radios[1].enabled);
  EXPECT_EQ(chooser_.view.preselect, 1);
  uint32_t held = 0;
  ASSERT_TRUE(holder_.GetAdapterIdHeld(&held));
  EXPECT_EQ(held, TestId(5));
}

TEST_F(AdapterClaimTest, AllAdaptersOwnedElsewhereDisableEveryChoice) {
  AddAdapters({TestId(6), TestId(7)});
  ice_.Open(0);
  OtherOwner first(TestId(6)), second(TestId(7));
  EXPECT_EQ(flows::ClaimAdapter(&ice_, &holder_, chooser_), flows::kClaimNone);
  EXPECT_EQ(chooser_.calls, 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(chooser_.view.radios[i].shown);
    EXPECT_FALSE(chooser_.view.radios[i].enabled);
  }
  EXPECT_FALSE(chooser_.view.radios[2].shown);
  EXPECT_EQ(chooser_.view.preselect, -1);
  EXPECT_FALSE(holder_.GetAdapterIdHeld(nullptr));
}

TEST_F(AdapterClaimTest, ElevenAdaptersOrDuplicateIdsShowOnlyTheirErrorAndCancel) {
  struct Case {
    std::vector<uint32_t> ids;
    unsigned text;
    const char* name;
  };
  std::vector<uint32_t> eleven;
  for (uint32_t i = 0; i < 11; ++i) eleven.push_back(TestId(0x20 + i));
  const Case cases[] = {{eleven, IDS_TOO_MANY_ICE, "IDS_TOO_MANY_ICE"},
                        {{TestId(0x40), TestId(0x41), TestId(0x40)}, IDS_DUP_ICE_ID, "IDS_DUP_ICE_ID"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    AddAdapters(c.ids);
    CICE ice;
    ice.Open(0);
    CICEGlobalMutex holder;
    RecordingChooser chooser;
    EXPECT_EQ(flows::ClaimAdapter(&ice, &holder, chooser), flows::kClaimCancelled);
    EXPECT_EQ(chooser.shownIds.size(), c.ids.size());
    EXPECT_TRUE(chooser.view.error);
    EXPECT_EQ(chooser.view.errorText, text::Load(c.text, c.name));
    EXPECT_NE(chooser.view.errorText.find("Please remove some of them to continue"), std::string::npos);
  }
}

TEST_F(AdapterClaimTest, AdapterLostWhileTheChooserIsOpenGivesThree) {
  AddAdapters({TestId(8), TestId(9)});
  ice_.Open(0);
  chooser_.pick = 1;
  chooser_.runBlinkRound = true;
  chooser_.beforeAnswer = [] { link::InProcessHub::Instance().Detach("a01"); };
  EXPECT_EQ(flows::ClaimAdapter(&ice_, &holder_, chooser_), flows::kClaimLost);
  EXPECT_FALSE(holder_.GetAdapterIdHeld(nullptr));
}

TEST_F(AdapterClaimTest, BlinkWorkerBlinksTheFreeAdapterOnlyAndStopsOnRequest) {
  auto adapters = AddAdapters({TestId(10), TestId(11)});
  ice_.Open(0);
  OtherOwner other(TestId(11));
  flows::BlinkLoop loop;
  loop.ice = &ice_;
  loop.holder = &holder_;
  loop.ids = {TestId(10), TestId(11)};
  EXPECT_TRUE(loop.Round(0, -1));
  EXPECT_TRUE(loop.Round(1, 0));
  ASSERT_EQ(adapters[0]->Blinks().size(), 1u);
  EXPECT_EQ(adapters[0]->Blinks()[0].mask, 15u);
  EXPECT_EQ(adapters[0]->Blinks()[0].delayMs, 70u);
  EXPECT_EQ(adapters[0]->Blinks()[0].count, 7u);
  EXPECT_TRUE(adapters[1]->Blinks().empty());
  EXPECT_FALSE(holder_.IsClaimed());  // the blink's own claim is given back

  // The loop ends soon after stop, and an error ends it by itself with the flag.
  std::atomic<bool> stop{false}, error{false};
  std::atomic<int> closes{0};
  loop.stop = &stop;
  loop.workerError = &error;
  loop.active = [] { return 0; };
  loop.onError = [&] { ++closes; };
  loop.roundPause = std::chrono::milliseconds(5);
  loop.errorPause = std::chrono::milliseconds(1);
  std::thread worker([&] { loop.Run(); });
  while (adapters[0]->Blinks().size() < 3) std::this_thread::yield();
  adapters[0]->Unplug();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (closes.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(error.load());
  EXPECT_EQ(closes.load(), 1);
  stop = true;
  worker.join();
}

TEST(AdapterIdsTest, DuplicatesAndTexts) {
  EXPECT_FALSE(flows::HasDuplicateIds({}));
  EXPECT_FALSE(flows::HasDuplicateIds({1, 2, 3}));
  EXPECT_TRUE(flows::HasDuplicateIds({3, 1, 3}));
  EXPECT_FALSE(flows::HasDuplicateIds({0, 1, 0}));
  EXPECT_EQ(flows::AdapterIdText(0x77880001u), "ID: 77880001");
  EXPECT_EQ(flows::AdapterIdText(0xA), "ID: 0000000a");
}

TEST(ChooserViewTest, InitialIndexWinsWhenValid) {
  auto free = [](uint32_t) { return false; };
  EXPECT_EQ(flows::BuildChooserView({1, 2, 3}, 2, free).preselect, 2);
  EXPECT_EQ(flows::BuildChooserView({1, 2, 3}, 3, free).preselect, 0);
  auto v = flows::BuildChooserView({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, -1, [](uint32_t id) { return id < 4; });
  EXPECT_FALSE(v.error);
  EXPECT_EQ(v.preselect, 3);
  EXPECT_TRUE(v.radios[9].shown);
  EXPECT_EQ(v.radios[9].text, "ID: 0000000a");
}

}  // namespace
}  // namespace quillon::test
