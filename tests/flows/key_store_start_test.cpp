// The key store of a simulated Krivax chip started through the adapter: clocked,
// started and found ready with its written slots; a store that never gets ready
// ends the wait with an error instead of holding the worker for good.
#include <gtest/gtest.h>

#include "drivers/family_target.hpp"
#include "flows/key_store.hpp"
#include "link/ice_m4.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {
namespace {

class KeyStoreStart : public ::testing::Test {
 protected:
  void Attach(sim::ChipProfile profile) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    chip_ = std::make_shared<sim::SimTarget>(profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ice_.Open(0);
    ASSERT_TRUE(ice_.IsOpen());
    ASSERT_TRUE(ice_.SetClockAndPower(4000, 3300, true));
    ice_.MCU_RESET(5, 0, 1, 0);
  }
  void TearDown() override {
    ice_.Close();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CICE_Krivax<CICE_M4_Cache> ice_;
};

TEST_F(KeyStoreStart, TheStoreIsClockedStartedAndReady) {
  sim::ChipProfile profile = *sim::PartChip("Krivax");
  profile.keyStoreInfo = 0x05;  // two slots written at the factory
  ASSERT_NO_FATAL_FAILURE(Attach(profile));
  try {
    EXPECT_EQ(flows::StartKeyStore(ice_, flows::kKrivaxKeyStore), 0x05u);
    EXPECT_NE(ice_.ReadMemWord(0x40000204u) & (1u << 13), 0u);
    EXPECT_EQ(ice_.ReadMemWord(0x40035008u) & 0x84u, 0x80u);
    // Started already: a second call finds it ready at once.
    EXPECT_EQ(flows::StartKeyStore(ice_, flows::kKrivaxKeyStore), 0x05u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

TEST_F(KeyStoreStart, AStoreThatNeverGetsReadyEndsTheWait) {
  sim::ChipProfile profile = *sim::PartChip("Krivax");
  // Its clock is not where the host sets it: the store never answers.
  profile.keyStoreClockRegister = 0x40000208u;
  ASSERT_NO_FATAL_FAILURE(Attach(profile));
  try {
    flows::StartKeyStore(ice_, flows::kKrivaxKeyStore, std::chrono::milliseconds(200));
    FAIL() << "the wait for a silent key store ended as if it were ready";
  } catch (const CICEException& e) {
    EXPECT_STREQ(e.GetText(), "The key store of the chip does not get ready.");
    EXPECT_EQ(e.GetCode(), 1);
  }
}

}  // namespace
}  // namespace quillon::test
