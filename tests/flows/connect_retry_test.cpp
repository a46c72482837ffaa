// The Ozlenar, Yoxmer, Zelvix and key-code connects on their simulated chips
// when the chip stops answering after the search found it, when the adapter
// goes away, and when the chip is one no series knows: the retries at half the
// clock leave the adapter at the clock the search found (the halved clock is
// only remembered), a link that closed is retried and asked about like a
// failing chip, and "Target flash is unknown." stands alone. Each attempt asks
// the adapter for its firmware build and Pro flag before its reset and sends
// no clock, and a reset that fails is the attempt's failure.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "flows/connect.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/protocol.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {
namespace {

struct RetryCase {
  const char* name;
  const char* series;
  const char* chip;
  // The question after the last retry: its buttons and a piece of its text.
  flows::Buttons buttons;
  const char* question;
  // The reset each attempt starts with.
  std::array<uint32_t, 4> connectReset;
  // The reset the family's adapter class itself sends when that one fails
  // (none: it sends no other).
  std::optional<std::array<uint32_t, 4>> adapterRetry = std::nullopt;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kErase = "to try to erase the whole chip";
constexpr const char* kAgain = "to try to connect again,\nPress";

const RetryCase kRetryCases[] = {
    {"Ozlenar", "Ozlenar", "Ozlenar", flows::Buttons::YesNoCancel, kErase, {5, 0, 1, 0}, {{1, 0, 1, 0}}},
    {"Yoxmer", "Yoxmer", "Yoxmer", flows::Buttons::YesNo, kAgain, {5, 0, 1, 0}},
    {"Zelvix", "Zelvix", "Zelvix", flows::Buttons::YesNo, kAgain, {5, 0, 1, 0}},
    {"Jaxtor", "Jaxtor", "Jaxtor", flows::Buttons::YesNo, kAgain, {2, 0, 1, 0}},
    {"Kezrel", "Kezrel", "Kezrel", flows::Buttons::YesNo, kAgain, {2, 0, 1, 0}},
    {"Gavzorn", "Gavzorn", "Gavzorn", flows::Buttons::YesNo, kAgain, {2, 0, 1, 0}},
};

class ConnectRetry : public TzChipSession, public ::testing::WithParamInterface<RetryCase> {
 protected:
  ConnectRetry() : TzChipSession(GetParam().series) {}
  void Make(const std::function<void(sim::ChipProfile&)>& adjust = nullptr) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    std::optional<sim::ChipProfile> profile = sim::FindChip(GetParam().chip);
    ASSERT_TRUE(profile.has_value());
    profile->secureDebug = true;
    if (adjust) adjust(*profile);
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
  // Opens the session and finds the chip; the clock the search found.
  uint32_t Found() {
    std::optional<flows::FamilySeries> series = flows::FindFamilySeries(GetParam().series);
    EXPECT_TRUE(series.has_value());
    session_ = std::make_unique<flows::Session>(*series, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    EXPECT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    EXPECT_TRUE(session_->Probe(3300));
    return session_->clockKHz;
  }
  flows::ConnectResult ConnectFound() {
    return session_->Connect(session_->layout, flows::ConnectOptions{}, events_, nullptr);
  }
  // The clock after the halvings from `from` while it was at least 500 kHz.
  static uint32_t Halved(uint32_t from) {
    while (from >= 500) from /= 2;
    return from;
  }
  // The attempts a connect that keeps failing makes from `from`: the first
  // and one after each halving.
  static size_t Attempts(uint32_t from) {
    size_t n = 1;
    for (; from >= 500; from /= 2) ++n;
    return n;
  }
};

// A chip that stops answering after the search: the connect is tried again at
// half the clock while that is at least 500 kHz, each attempt resetting the
// chip at the clock the search found; the halved clock is what the session
// keeps for the adapter's next opening. Then the family's question.
TEST_P(ConnectRetry, ASilentChipIsRetriedAtTheClockTheSearchFound) {
  const RetryCase& c = GetParam();
  Make();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const uint32_t found = Found();
  ASSERT_GE(found, 500u);
  adapter_->SetTargetPresent(false);
  const size_t before = adapter_->Resets().size();
  events_.answers = {flows::Answer::No};
  const flows::ConnectResult r = ConnectFound();
  EXPECT_EQ(r, c.buttons == flows::Buttons::YesNo ? flows::ConnectResult::Disconnect : flows::ConnectResult::Reconnect)
      << Told();
  EXPECT_EQ(session_->clockKHz, Halved(found));
  const auto resets = adapter_->Resets();
  ASSERT_GT(resets.size(), before);
  for (size_t i = before; i < resets.size(); ++i) EXPECT_EQ(resets[i][4], found) << "reset " << i - before;
  EXPECT_EQ(adapter_->ClockKHz(), found);
  ASSERT_EQ(events_.questions.size(), 1u) << Told();
  EXPECT_EQ(events_.questions[0].buttons, c.buttons);
  EXPECT_NE(events_.questions[0].text.find(c.question), std::string::npos) << Told();
  // The halved clock takes effect when the window opens the adapter again.
  session_->Close(owner_);
  flows::SessionSettings reopen;
  reopen.clockKHz = session_->clockKHz;
  flows::SessionHooks hooks;
  hooks.claim = ClaimFirst;
  ASSERT_EQ(session_->Open(owner_, reopen, hooks, events_, nullptr), flows::OpenResult::Opened);
  EXPECT_EQ(adapter_->ClockKHz(), Halved(found));
}

// The adapter pulled after the search: the connect fails as a silent chip
// does, with the same retries and then the same question (the link's text in
// it), not the link's error told on its own.
TEST_P(ConnectRetry, AnAdapterGoneIsRetriedThenAskedAboutAsTheChip) {
  const RetryCase& c = GetParam();
  Make();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const uint32_t found = Found();
  ASSERT_GE(found, 500u);
  adapter_->Unplug();
  events_.answers = {flows::Answer::No};
  const flows::ConnectResult r = ConnectFound();
  EXPECT_EQ(r, c.buttons == flows::Buttons::YesNo ? flows::ConnectResult::Disconnect : flows::ConnectResult::Reconnect)
      << Told();
  EXPECT_EQ(session_->clockKHz, Halved(found));
  ASSERT_EQ(events_.questions.size(), 1u) << Told();
  EXPECT_EQ(events_.questions[0].buttons, c.buttons) << Told();
  EXPECT_NE(events_.questions[0].text.find(c.question), std::string::npos) << Told();
  adapter_->Replug();
}

// Every attempt first asks the adapter what it is (the firmware build and the
// Pro flag it tells then are what the session knows of it afterwards: an
// adapter given other firmware since it was opened), then resets the chip; no
// attempt sends the adapter a clock. A reset that fails, with the chip there,
// fails the attempt: the next attempt follows, and no reset holding the chip
// is sent in its place.
TEST_P(ConnectRetry, EachAttemptAsksTheAdapterAndAFailedResetFailsIt) {
  const RetryCase& c = GetParam();
  Make();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const uint32_t found = Found();
  ASSERT_GE(found, 500u);
  ASSERT_NE(session_->OpenAdapter()->firmwareVersion, 7311u);
  ASSERT_EQ(session_->OpenAdapter()->pro, 0);
  adapter_->SetIdentity(7311, true);
  adapter_->SetResetFailClockKHz(found);
  const size_t before = adapter_->Resets().size();
  adapter_->SetFault({});
  events_.answers = {flows::Answer::No};
  ConnectFound();
  const std::vector<uint32_t> commands = adapter_->FaultCommands();
  adapter_->ClearFault();
  ASSERT_EQ(events_.questions.size(), 1u) << Told();
  EXPECT_NE(events_.questions[0].text.find(c.question), std::string::npos) << Told();

  // Each attempt's resets: the connect's, and the adapter class's own retry.
  std::vector<std::array<uint32_t, 4>> perAttempt = {c.connectReset};
  if (c.adapterRetry) perAttempt.push_back(*c.adapterRetry);
  const auto resets = adapter_->Resets();
  ASSERT_EQ(resets.size() - before, Attempts(found) * perAttempt.size());
  for (size_t i = before; i < resets.size(); ++i) {
    EXPECT_EQ((std::array<uint32_t, 4>{resets[i][0], resets[i][1], resets[i][2], resets[i][3]}),
              perAttempt[(i - before) % perAttempt.size()])
        << "reset " << i - before;
    EXPECT_EQ(resets[i][4], found) << "reset " << i - before;
  }
  // Each attempt's first reset comes after a question to the adapter of its own.
  bool asked = false;
  size_t resetsSeen = 0;
  for (uint32_t command : commands) {
    EXPECT_NE(command, uint32_t{link::proto::kCmdSetConfig});
    if (command == link::proto::kCmdIdentify) asked = true;
    if (command != link::proto::kCmdMcuReset) continue;
    if (resetsSeen++ % perAttempt.size() != 0) continue;
    EXPECT_TRUE(asked) << "reset " << resetsSeen - 1;
    asked = false;
  }
  EXPECT_EQ(resetsSeen, Attempts(found) * perAttempt.size());
  ASSERT_TRUE(session_->OpenAdapter().has_value());
  EXPECT_EQ(session_->OpenAdapter()->firmwareVersion, 7311u);
  EXPECT_EQ(session_->OpenAdapter()->pro, 1);
  EXPECT_EQ(session_->ice->GetFirmwareVersion(), 7311u);
  adapter_->SetResetFailClockKHz(0);
}

// A chip that gives a device id no series knows, its product id another
// family's part's (or none the catalogue knows): "Target flash is unknown."
// alone, naming nothing after it, and the connect ends without a retry.
TEST_P(ConnectRetry, AnUnknownChipIsToldWithTheTextAlone) {
  const std::optional<sim::ChipProfile> other = sim::PartChip("Sylvex");
  ASSERT_TRUE(other.has_value());
  for (const uint32_t productId : {other->pdid, 0x0BAD5A00u}) {
    SCOPED_TRACE(productId);
    if (session_) Disconnect();
    events_.questions.clear();
    Make([productId](sim::ChipProfile& p) {
      p.pdid = productId;
      p.partId2 = 0x0BAD5A01u;
    });
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    const uint32_t found = Found();
    EXPECT_EQ(ConnectFound(), flows::ConnectResult::Disconnect) << Told();
    EXPECT_EQ(session_->clockKHz, found);
    ASSERT_EQ(events_.questions.size(), 1u) << Told();
    EXPECT_EQ(events_.questions[0].text, "Target flash is unknown.");
    EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::Ok);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, ConnectRetry, ::testing::ValuesIn(kRetryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
