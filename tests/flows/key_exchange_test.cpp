// The key exchange against a simulated chip that really runs the random image:
// both sides agree, and neither the target's secret nor the key crosses the link.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "drivers/axf.hpp"
#include "drivers/pow_mod.hpp"
#include "flows/key_exchange.hpp"
#include "link/hub_transport.hpp"
#include "link/ice_m4.hpp"
#include "link/port_registry.hpp"
#include "platform/os/crt_random.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/drivers_axf/product_chips.hpp"
#include "tests/flows/recording_endpoint.hpp"

namespace quillon::test {
namespace {

using link::proto::kCmdReadBlock;
using link::proto::kCmdWordAccess;

std::filesystem::path AlgorithmImageFile(const std::string& name) {
  return std::filesystem::path(QUILLON_BINARY_DIR) / name;
}

struct ExchangeCase {
  const char* name;
  sim::ChipProfile (*profile)();
  const char* image;
  uint32_t ramBase, ramSize;
};

void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class KeyExchange : public ::testing::TestWithParam<ExchangeCase> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(AlgorithmImageFile(GetParam().image))) GTEST_SKIP() << "target images not built";
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    chip_ = std::make_shared<sim::SimTarget>(GetParam().profile());
    log_ = std::make_shared<RecordingEndpoint>(std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_));
    link::InProcessHub::Instance().Attach("a0", log_);
    ice_ = std::make_unique<CICE_M4_Cache>();
    ice_->Open(0);
    ASSERT_TRUE(ice_->IsOpen());
    ice_->MCU_RESET(0, 0, 0, 0);
  }
  void TearDown() override {
    ice_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }

  // Requests that fetch target memory overlapping [from, from + n).
  int ReadsOf(uint32_t from, uint32_t n) {
    int hits = 0;
    for (const auto& r : log_->Requests()) {
      if (r.command == kCmdReadBlock && r.words.size() >= 2) {
        const uint64_t a = r.words[0], len = r.words[1];
        if (a < uint64_t{from} + n && from < a + len) ++hits;
      }
      // Every word access answers the word's value, writes included.
      if (r.command == kCmdWordAccess && !r.words.empty()) {
        for (std::size_t i = 0; i < r.words[0] && 1 + 3 * i < r.words.size(); ++i) {
          const uint32_t a = r.words[1 + 3 * i];
          if (a + 4 > from && a < from + n) ++hits;
        }
      }
    }
    return hits;
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<RecordingEndpoint> log_;
  std::unique_ptr<CICE_M4_Cache> ice_;
};

drivers::U128 WordsAt(sim::SimTarget& chip, uint32_t address) {
  auto b = chip.Peek(address, 16);
  drivers::U128 x{};
  for (int i = 0; i < 16; ++i) x[i / 4] |= uint32_t(b[i]) << (8 * (i % 4));
  return x;
}

TEST_P(KeyExchange, BothSidesAgreeWithoutTheSecretOrTheKeyOnTheLink) {
  using namespace drivers;
  const auto& c = GetParam();
  CAxf_M0 rnd(ice_.get());
  ASSERT_TRUE(rnd.LoadFile(AlgorithmImageFile(c.image))) << rnd.GetLoadError();
  ASSERT_TRUE(rnd.DownloadToRam(c.ramBase, c.ramSize, 192, 36));
  const uint32_t reserved = rnd.GetReservedAddress();
  log_->Clear();

  flows::TransferKey key{};
  try {
    key = flows::RunRandomAlgorithm(rnd);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }

  // The chip's own memory: its secret t beside the last power it computed,
  // which is the key ((g^h)^t). Our key must be that value and g^(h t) at all.
  const U128 t = WordsAt(*chip_, reserved + 16);
  const U128 targetKey = WordsAt(*chip_, reserved);
  U128 hostKey{};
  for (int i = 0; i < 16; ++i) hostKey[i / 4] |= uint32_t(key[i]) << (8 * (i % 4));
  EXPECT_EQ(hostKey, targetKey);
  EXPECT_NE(t, (U128{0, 0, 0, 0}));
  EXPECT_NE(hostKey, (U128{1, 0, 0, 0}));

  // On the link: the target's secret never, its result area exactly once (the
  // public power g^t, read before the key is computed there).
  EXPECT_EQ(ReadsOf(reserved + 16, 16), 0);
  EXPECT_EQ(ReadsOf(reserved, 16), 1);
  const auto requests = log_->Requests();
  std::size_t lastPowMod = 0, resultRead = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    if (r.command == kCmdReadBlock && r.words.size() >= 2 && r.words[0] == reserved) resultRead = i;
    // The request block goes to the runner's buffer, outside the reserved area.
    if (r.command == link::proto::kCmdWriteBlock && r.words.size() >= 2 && r.words[1] == CAxf::kPowModRequestSize)
      lastPowMod = i;
  }
  EXPECT_GT(lastPowMod, resultRead);  // the one read happened before the second power started
}

TEST_P(KeyExchange, EveryRunAgreesOnAFreshKey) {
  CAxf_M0 rnd(ice_.get());
  ASSERT_TRUE(rnd.LoadFile(AlgorithmImageFile(GetParam().image))) << rnd.GetLoadError();
  ASSERT_TRUE(rnd.DownloadToRam(GetParam().ramBase, GetParam().ramSize, 192, 36));
  std::set<flows::TransferKey> keys;
  for (int run = 0; run < 3; ++run) {
    const auto key = flows::RunRandomAlgorithm(rnd);
    auto target = chip_->Peek(rnd.GetReservedAddress(), 16);
    EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.end()), target) << run;
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 3u);
}

// The host's public power g^h is the base of the second PowMod request; with
// the C generator restarted at the same seed it still differs from run to run.
TEST_P(KeyExchange, TheHostSecretDoesNotComeFromTheCGenerator) {
  CAxf_M0 rnd(ice_.get());
  ASSERT_TRUE(rnd.LoadFile(AlgorithmImageFile(GetParam().image))) << rnd.GetLoadError();
  ASSERT_TRUE(rnd.DownloadToRam(GetParam().ramBase, GetParam().ramSize, 192, 36));
  std::vector<std::vector<uint32_t>> hostPowers;
  for (int run = 0; run < 2; ++run) {
    log_->Clear();
    os::Srand(1);
    flows::RunRandomAlgorithm(rnd);
    std::vector<std::vector<uint32_t>> requests;
    for (const auto& r : log_->Requests())
      if (r.command == link::proto::kCmdWriteBlock && r.words.size() >= 2 && r.words[1] == CAxf::kPowModRequestSize)
        requests.push_back(r.words);
    ASSERT_EQ(requests.size(), 2u);
    hostPowers.push_back(requests[1]);
  }
  EXPECT_NE(hostPowers[0], hostPowers[1]);
}

TEST_P(KeyExchange, AMissingImageFunctionIsTheRunnersError) {
  CAxf_M0 rnd(ice_.get());
  ASSERT_TRUE(rnd.LoadFile(AlgorithmImageFile("FlashAlgorithm_Zelvix.a")));
  ASSERT_TRUE(rnd.DownloadToRam(GetParam().ramBase, GetParam().ramSize, 1024, 100));
  try {
    flows::RunRandomAlgorithm(rnd);
    FAIL() << "a flash algorithm has no random functions";
  } catch (const CICEException& e) {
    EXPECT_STREQ(e.GetText(), "StartRand: no function.");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cores, KeyExchange,
    ::testing::Values(ExchangeCase{"M85", ZelvixChip, "RandAlgorithm_CoreM85.a", 0x20000000u, 0x20000u},
                      ExchangeCase{"M23", LyxenChip, "RandAlgorithm_CoreM23.a", 0x20000000u, 0x4000u}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
