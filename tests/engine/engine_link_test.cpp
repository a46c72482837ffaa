// The session engine's link on simulated adapters: the connect's stages and
// clock ladder, the open's retry budgets and the adapter list, the attach that
// reopens an adapter whose ports were closed, the checked key exchange and its
// retries, the whole-chip erase, and the identity, checksum and chip-information
// reads. Results are checked against the simulated chip and adapter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <span>

#include "common/hex_sums.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "engine/engine_factory.hpp"
#include "engine/session_engine.hpp"
#include "flows/key_exchange.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "link/transport.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/hub_link.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

using namespace quillon::engine;
namespace fs = std::filesystem;

constexpr int kTazren = 2;
constexpr int kAxmoor = 4;
constexpr int kDrazmir = 34;  // its transfers are scrambled with the exchanged key

bool HaveLinkImages() {
  for (const char* image : {"FlashAlgorithm_Axmoor.a", "FlashAlgorithm_Drazmir.a", "RandAlgorithm_M4.a"})
    if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / image)) return false;
  return true;
}

// Adapter ids of this test process (claims are seen by every process).
uint32_t LinkId(uint32_t n) { return (n << 28) | (static_cast<uint32_t>(::getpid()) & 0xFFFFFF) << 4 | 0x9; }

class EngineLink : public TempFolder, public ::testing::Test {
 protected:
  EngineLink() : TempFolder("engine-link") {}
  void SetUp() override { ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1")); }

  struct Plugged {
    std::shared_ptr<sim::SimTarget> chip;
    std::shared_ptr<sim::SimAdapter> adapter;
    sim::ChipProfile profile;
  };
  Plugged Plug(const char* part, const char* name, uint32_t id, uint32_t maxClockKHz = 0) {
    Plugged p;
    auto profile = sim::PartChip(part);
    EXPECT_TRUE(profile) << part;
    if (!profile) return p;
    p.profile = *profile;
    p.chip = std::make_shared<sim::SimTarget>(*profile);
    sim::SimAdapterConfig c;
    c.adapterId = id;
    c.targetMaxClockKHz = maxClockKHz;
    p.adapter = std::make_shared<sim::SimAdapter>(c, p.chip);
    link::InProcessHub::Instance().Attach(name, p.adapter);
    return p;
  }
  // An engine whose retry pauses are counted, not waited, and whose log and
  // progress are kept.
  std::unique_ptr<CChipProgrammerSession> Engine(int familyId) {
    std::unique_ptr<CChipProgrammer> e;
    CreateCommandLineProgrammer(e, familyId, 0, &settings_);
    auto* session = dynamic_cast<CChipProgrammerSession*>(e.get());
    EXPECT_NE(session, nullptr);
    if (!session) return nullptr;
    e.release();
    std::unique_ptr<CChipProgrammerSession> engine(session);
    engine->pause = [this](std::chrono::milliseconds ms) {
      EXPECT_GE(ms.count(), 20);
      EXPECT_LE(ms.count(), 99);
      ++pauses_;
    };
    engine->logSink = [this](const std::string& line) { log_.push_back(line); };
    engine->progressSink = [this](int p) { progress_.push_back(p); };
    return engine;
  }
  bool Logged(const std::string& line) const { return std::find(log_.begin(), log_.end(), line) != log_.end(); }
  size_t Count(const std::string& line) const { return std::count(log_.begin(), log_.end(), line); }
  void Clear() {
    log_.clear();
    progress_.clear();
    pauses_ = 0;
  }

  HubLink link_{20};
  CAppConfig_All settings_;
  std::vector<std::string> log_;
  std::vector<int> progress_;
  int pauses_ = 0;
};

// A transport whose channel to one adapter breaks with something that is no
// exception of the adapter layer at the first request.
class BreakingTransport : public link::ITransport {
 public:
  BreakingTransport(std::shared_ptr<link::ITransport> inner, std::string path)
      : inner_(std::move(inner)), path_(std::move(path)) {}
  const char* Kind() const override { return inner_->Kind(); }
  std::vector<link::DeviceInfo> Enumerate(bool loader) override { return inner_->Enumerate(loader); }
  std::unique_ptr<link::IChannel> Open(const link::DeviceInfo& device) override {
    if (device.path != path_) return inner_->Open(device);
    struct Broken : link::IChannel {
      void WriteFrame(std::span<const uint8_t>) override { throw 7; }
      bool ReadFrame(std::vector<uint8_t>&, std::chrono::milliseconds) override { throw 7; }
      uint32_t MaxTransfer() const override { return link::kDefaultMaxTransfer; }
      void Close() override {}
    };
    return std::make_unique<Broken>();
  }

 private:
  std::shared_ptr<link::ITransport> inner_;
  std::string path_;
};

// The adapter list keeps every id read: an adapter whose id read breaks in a
// way the adapter layer does not know is listed as 0 in its place, and the
// ones after it are still read.
TEST_F(EngineLink, AdapterListKeepsTheIdsAroundOneThatBreaks) {
  Plug("Tazren_Fozrel", "a", LinkId(1));
  Plug("Axmoor", "b", LinkId(2));
  Plug("Axmoor", "c", LinkId(3));
  link::PortRegistry::Instance().SetTransports(
      {std::make_shared<BreakingTransport>(std::make_shared<link::HubTransport>(), "hub:b")});
  auto engine = Engine(kTazren);
  EXPECT_EQ(engine->ListAdapterIds(), (std::vector<uint32_t>{LinkId(1), 0, LinkId(3)}));
  EXPECT_EQ(pauses_, 0);
}

// The connect: its stage lines and progress, the probe at the lowest clock,
// the ladder from the highest clock down to the first one the target follows,
// and the attach at the lowest clock when the ladder finds none.
TEST_F(EngineLink, ConnectFindsTheFastestClockTheTargetFollows) {
  if (!HaveLinkImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    uint32_t targetMaxKHz;  // 0: any clock
    uint32_t minKHz;
    std::vector<uint32_t> ladder;  // clocks of the connect's resets, in order
    uint32_t settled;              // 0: the connect fails
  };
  const Case cases[] = {
      {0, 500, {500, 4000}, 4000},
      {500, 500, {500, 4000, 2000, 1000, 500}, 500},
      // The ladder stops above 300 (4000 halves to 250); the attach at 300 decides.
      {300, 300, {300, 4000, 2000, 1000, 500}, 300},
      {100, 500, {500}, 0},
  };
  uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targetMaxKHz);
    link::InProcessHub::Instance().DetachAll();
    const uint32_t id = LinkId(1 + n++);
    Plugged p = Plug("Tazren_Fozrel", "t", id, c.targetMaxKHz);
    ASSERT_TRUE(p.chip);
    auto engine = Engine(kTazren);
    engine->linkProfile.swdClockMinKHz = c.minKHz;
    Clear();
    std::string err;
    const bool ok = engine->TryLink(0, err);
    ASSERT_EQ(ok, c.settled != 0) << err;
    std::vector<uint32_t> ladder;
    for (const auto& r : p.adapter->Resets())
      if (r[0] == 0 && r[1] == 0) ladder.push_back(r[4]);
    // The connect's own resets come first (the family's connect may add more).
    ASSERT_GE(ladder.size(), c.ladder.size());
    EXPECT_EQ(std::vector<uint32_t>(ladder.begin(), ladder.begin() + static_cast<long>(c.ladder.size())), c.ladder);
    EXPECT_EQ(log_.front(), "Opening USB port...");
    EXPECT_TRUE(Logged("Varrow found (1 device(s))"));
    EXPECT_TRUE(Logged("Initializing Varrow communication..."));
    EXPECT_TRUE(Logged("Connecting to target MCU..."));
    if (ok) {
      EXPECT_EQ(log_.back(), "Target MCU connected (SWD freq: " + std::to_string(c.settled) + " kHz)");
      EXPECT_EQ(progress_, (std::vector<int>{20, 50, 60, 100}));
      EXPECT_EQ(engine->swdClockKHz, c.settled);
      EXPECT_TRUE(engine->linked);
    } else {
      EXPECT_EQ(err, "Target MCU connection failed. Check target power, SWDIO/SWCLK/RST wiring, and ICE state.");
      // The target answers no reset: the attach at the lowest clock says so.
      EXPECT_EQ(log_.back().rfind("ERROR: target attach failed: ", 0), 0u) << log_.back();
      EXPECT_EQ(progress_, (std::vector<int>{20, 50, 60}));
      // A connect that did not reach the target leaves the engine unlinked.
      EXPECT_FALSE(engine->linked);
    }
  }
}

// Opening retries as long as the last failure allows: 5 after none was found,
// 20 after the id asked for is missing, 40 when some adapter's id did not read;
// the id list keeps its places, an unreadable id listed as 0.
TEST_F(EngineLink, OpenRetriesWithinTheBudgetOfItsLastFailure) {
  {
    auto engine = Engine(kTazren);
    std::string err;
    EXPECT_FALSE(engine->OpenAdapter(err));
    EXPECT_EQ(err, "No Varrow adapter found. Check USB connection and drivers.");
    EXPECT_EQ(pauses_, 5);
    EXPECT_EQ(engine->ice, nullptr);
    Clear();
    EXPECT_TRUE(engine->ListAdapterIds().empty());
    EXPECT_EQ(pauses_, 10);
    Clear();
    EXPECT_FALSE(engine->Connect(err));
    EXPECT_EQ(log_, (std::vector<std::string>{"Opening USB port..."}));
    EXPECT_EQ(progress_, (std::vector<int>{20}));
  }
  Plug("Tazren_Fozrel", "a", LinkId(1));
  Plug("Axmoor", "b", LinkId(2));
  struct Case {
    bool byId;
    uint32_t id;
    int index;
    int pauses;
    std::string error;             // empty: opens
    std::optional<uint32_t> held;  // the adapter it opens
  };
  const Case cases[] = {
      {true, 0xABCD, -1, 20, "Requested Varrow ID 0x0000ABCD not found among 2 adapter(s).", {}},
      {true, LinkId(2), -1, 0, "", LinkId(2)},
      {false, 0, 1, 0, "", LinkId(2)},
      {false, 0, 7, 0, "", LinkId(1)},  // out of range: the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error + std::to_string(c.index));
    auto engine = Engine(kTazren);
    engine->adapterChoice.byId = c.byId;
    engine->adapterChoice.id = c.id;
    engine->adapterChoice.index = c.index;
    Clear();
    std::string err;
    EXPECT_EQ(engine->OpenAdapter(err), c.error.empty()) << err;
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(pauses_, c.pauses);
    EXPECT_EQ(engine->HeldAdapterId(), c.held);
    EXPECT_FALSE(engine->linked);
  }
  // An adapter whose id does not read: listed as 0 in its place, and a missing
  // id then allows 40 retries.
  Plug("Axmoor", "c", 0);
  auto engine = Engine(kTazren);
  EXPECT_EQ(engine->ListAdapterIds(), (std::vector<uint32_t>{LinkId(1), LinkId(2), 0}));
  engine->adapterChoice.byId = true;
  engine->adapterChoice.id = 0xABCD;
  Clear();
  std::string err;
  EXPECT_FALSE(engine->OpenAdapter(err));
  EXPECT_EQ(err, "Requested Varrow ID 0x0000ABCD not found among 3 adapter(s).");
  EXPECT_EQ(pauses_, 40);
}

// Ports the adapter layer closed after a lost request: the next attach
// reopens the adapter once and goes on, here to erase the chip whole; the
// chip-information read recovers the same way. A link error of another kind
// is not recovered from.
TEST_F(EngineLink, AttachReopensAnAdapterWhosePortsWereClosed) {
  if (!HaveLinkImages()) GTEST_SKIP() << "target images not built";
  Plugged p = Plug("Tazren_Fozrel", "t", LinkId(3));
  ASSERT_TRUE(p.chip);
  auto engine = Engine(kTazren);
  const std::vector<uint8_t> image = Bytes(0x900, 31);
  std::string err;
  ASSERT_TRUE(engine->ProgramRegion("APROM", Write("a.bin", image), true, true, err, 0)) << err;
  ASSERT_EQ(p.chip->Peek(0, 0x900), image);

  // A request the link loses: that operation fails and the adapter layer
  // closes its ports.
  unsigned sum = 1;
  p.adapter->DropRequests(1);
  EXPECT_FALSE(engine->ReadChecksum(0, 0x100, sum, err));
  EXPECT_EQ(err, "Read Checksum error: ICE read error or time-out.");
  Clear();
  ASSERT_TRUE(engine->ChipErase(err)) << err;
  EXPECT_EQ(progress_, (std::vector<int>{10, 30, 100}));
  EXPECT_EQ(log_.front(), "Connecting to target MCU...");
  EXPECT_EQ(Count("WARNING: ICE port state lost; reopening Varrow adapter and retrying..."), 1u);
  const std::vector<std::string> tail(log_.end() - 3, log_.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Target MCU connected.", "Erasing all flash (chip erase)...",
                                            "Erase complete."}));
  EXPECT_EQ(p.chip->Peek(0, 0x900), std::vector<uint8_t>(0x900, 0xFF));
  EXPECT_TRUE(engine->linked);

  // Attached (the checksum attaches), then the ports go: the chip-information
  // read warns, attaches again through a reopened adapter and reads the id.
  ASSERT_TRUE(engine->ReadChecksum(0, 0x100, sum, err)) << err;
  EXPECT_EQ(sum, 0xFFu * 0x100);
  p.adapter->DropRequests(1);
  EXPECT_FALSE(engine->ReadChecksum(0, 0x100, sum, err));
  Clear();
  char expected[96];
  std::snprintf(expected, sizeof expected, "Device ID: 0x%08X\nFirmware version: %u\n", p.profile.pdid, 8062u);
  EXPECT_EQ(engine->GetChipInfo(), expected);
  EXPECT_TRUE(Logged("WARNING: chip-info read hit ICE port-state loss; retrying target attach..."));
  EXPECT_TRUE(Logged("WARNING: ICE port state lost; reopening Varrow adapter and retrying..."));

  // An adapter that stops answering: its read times out, which is no lost
  // port state; the erase is refused without reopening.
  p.adapter->StopAnsweringFrom(sim::SimAdapter::kAnyCommand);
  Clear();
  EXPECT_FALSE(engine->ChipErase(err));
  EXPECT_EQ(err, "Cannot connect to target MCU. Check target power, SWD wiring, or algorithm file.");
  EXPECT_TRUE(Logged("ERROR: Reset_Cmd_Serial failed: ICE read error or time-out.")) << ::testing::PrintToString(log_);
  EXPECT_EQ(Count("WARNING: ICE port state lost; reopening Varrow adapter and retrying..."), 0u);
  EXPECT_EQ(progress_, (std::vector<int>{10}));
}

// The algorithms are placed only with a key both sides hold: a mismatch resets
// the chip and exchanges again, three times at most; the target's key is the
// host's after the check; a refused exchange programs nothing.
TEST_F(EngineLink, KeyExchangeIsRetriedOnAMismatchAndRefusedAfterThree) {
  if (!HaveLinkImages()) GTEST_SKIP() << "target images not built";
  for (int mismatches : {0, 1, 3}) {
    SCOPED_TRACE(mismatches);
    link::InProcessHub::Instance().DetachAll();
    Plugged p = Plug("Drazmir", "x", LinkId(4 + mismatches));
    ASSERT_TRUE(p.chip);
    auto engine = Engine(kDrazmir);
    int calls = 0;
    bool targetHoldsKey = false;
    engine->exchange = [&](drivers::CAxf& random, std::array<uint8_t, 16>& key) {
      const bool agreed = flows::RunCheckedExchange(random, key);
      std::vector<uint8_t> seen = p.chip->Peek(random.GetReservedAddress(), 16);
      targetHoldsKey = agreed && std::equal(key.begin(), key.end(), seen.begin());
      return agreed && calls++ >= mismatches;
    };
    std::string err;
    ASSERT_TRUE(engine->TryLink(0, err)) << err;
    Clear();
    const size_t resetsBefore = p.adapter->Resets().size();
    const std::vector<uint8_t> image = Bytes(0x700, 40 + mismatches);
    const bool ok = engine->ProgramRegion("APROM", Write("x.bin", image), true, true, err, 0);
    EXPECT_TRUE(targetHoldsKey);
    for (int attempt = 1; attempt <= 3; ++attempt)
      EXPECT_EQ(Count("Password exchange mismatch (attempt " + std::to_string(attempt) + "/3), retrying..."),
                attempt <= mismatches ? 1u : 0u);
    const auto resets = p.adapter->Resets();
    const auto algorithmResets = std::count_if(resets.begin() + static_cast<long>(resetsBefore), resets.end(),
                                               [](const auto& r) { return r[0] == 2; });
    if (mismatches < 3) {
      ASSERT_TRUE(ok) << err;
      EXPECT_EQ(p.chip->Peek(0, 0x700), image);
      EXPECT_GE(algorithmResets, 1 + mismatches);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(err, "Failed to load algorithm");
      EXPECT_EQ(Count("ERROR: password exchange failed; aborting to avoid corrupt flash reads/writes."), 1u);
      EXPECT_NE(p.chip->Peek(0, 0x700), image);
      // The reset before the first exchange and one after each mismatch.
      EXPECT_GE(algorithmResets, 4);
    }
  }
}

// The reads of a linked engine: refused before the link, a checksum of no
// bytes refused, the checksum, the identity and the chip information as the
// simulated chip holds them.
TEST_F(EngineLink, IdentityChecksumAndChipInformationOfTheAttachedChip) {
  if (!HaveLinkImages()) GTEST_SKIP() << "target images not built";
  Plugged p = Plug("Axmoor", "y", LinkId(9));
  ASSERT_TRUE(p.chip);
  auto engine = Engine(kAxmoor);
  std::string err;
  unsigned sum = 0;
  ChipIdentity id;
  EXPECT_FALSE(engine->ReadChecksum(0, 0, sum, err));
  EXPECT_EQ(err, "Read Checksum requires an established link.");
  EXPECT_FALSE(engine->ReadIdentity(id, err));
  EXPECT_EQ(err, "Read Identity requires an established link.");
  EXPECT_EQ(engine->GetChipInfo(), "Error reading chip info: Varrow is not connected.");

  const std::vector<uint8_t> image = Bytes(0x600, 50);
  ASSERT_TRUE(engine->ProgramRegion("APROM", Write("y.bin", image), true, true, err, 0)) << err;
  EXPECT_FALSE(engine->ReadChecksum(0, 0, sum, err));
  EXPECT_EQ(err, "Read Checksum: size must be greater than zero.");
  ASSERT_TRUE(engine->ReadChecksum(0x100, 0x400, sum, err)) << err;
  const std::vector<uint8_t> chip = p.chip->Peek(0x100, 0x400);
  EXPECT_EQ(sum, ByteSum32(chip.data(), chip.size()));
  ASSERT_TRUE(engine->ReadIdentity(id, err)) << err;
  EXPECT_EQ(id.DID, p.profile.partId2 ? p.profile.partId2 : p.profile.pdid);
  EXPECT_EQ(id.UID, std::vector<uint32_t>(p.profile.uid.begin(), p.profile.uid.begin() + 3));
  EXPECT_EQ(id.UCID, std::vector<uint32_t>(p.profile.ucid.begin(), p.profile.ucid.end()));
  EXPECT_EQ(id.CID, p.profile.companyId);
  char expected[96];
  std::snprintf(expected, sizeof expected, "Device ID: 0x%08X\nFirmware version: %u\n", p.profile.pdid, 8062u);
  EXPECT_EQ(engine->GetChipInfo(), expected);
}

// An adapter that reports firmware version 0 is opened but not linked: the
// connect names the identification's answer.
TEST_F(EngineLink, AnAdapterWithoutFirmwareVersionIsNotLinked) {
  auto profile = sim::PartChip("Tazren_Fozrel");
  ASSERT_TRUE(profile);
  sim::SimAdapterConfig c;
  c.adapterId = LinkId(12);
  c.firmwareVersion = 0;
  link::InProcessHub::Instance().Attach(
      "f", std::make_shared<sim::SimAdapter>(c, std::make_shared<sim::SimTarget>(*profile)));
  auto engine = Engine(kTazren);
  std::string err;
  EXPECT_FALSE(engine->TryLink(0, err));
  EXPECT_EQ(err, "Varrow communication failed: Reset_Cmd_Serial returned firmware version 0");
  EXPECT_FALSE(engine->linked);
  EXPECT_NE(engine->ice, nullptr);
  EXPECT_EQ(progress_, (std::vector<int>{20, 50}));
}

}  // namespace
}  // namespace quillon::test
