// The session engine on simulated adapters: a family without an engine of its
// own programs, verifies and reads its chip through the session; two engines
// in one process each open, claim and close only their own adapter, and
// program their chips at the same time. Every check reads the simulated chip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "engine/engine_factory.hpp"
#include "engine/session_engine.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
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

bool HaveEngineImages() {
  for (const char* image : {"FlashAlgorithm_Ryxvol.a", "FlashAlgorithm_Krivax.a", "FlashAlgorithm_Axmoor.a"})
    if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / image)) return false;
  return true;
}

// Adapter ids of this test process (claims are seen by every process).
uint32_t OwnId(uint32_t n) { return (n << 28) | (static_cast<uint32_t>(::getpid()) & 0xFFFFFF) << 4 | 0x5; }

class EngineSession : public TempFolder, public ::testing::Test {
 protected:
  EngineSession() : TempFolder("engine-session") {}
  void SetUp() override { ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1")); }
  std::shared_ptr<sim::SimTarget> Plug(const char* part, const char* name, uint32_t id) {
    auto profile = sim::PartChip(part);
    EXPECT_TRUE(profile) << part;
    if (!profile) return nullptr;
    auto chip = std::make_shared<sim::SimTarget>(*profile);
    sim::SimAdapterConfig c;
    c.adapterId = id;
    link::InProcessHub::Instance().Attach(name, std::make_shared<sim::SimAdapter>(c, chip));
    return chip;
  }
  std::unique_ptr<CChipProgrammer> Engine(int familyId, uint32_t adapterId) {
    std::unique_ptr<CChipProgrammer> e;
    CreateCommandLineProgrammer(e, familyId, 0, &settings_);
    e->adapterChoice.byId = true;
    e->adapterChoice.id = adapterId;
    return e;
  }

  HubLink link_{100};
  CAppConfig_All settings_;
};

// The Tazren engine (a family the engine table leaves without an engine of its
// own) programs, verifies and reads back through the session, and refuses an
// image the chip does not hold.
TEST_F(EngineSession, AFamilyWithoutItsOwnEngineProgramsThroughTheSession) {
  if (!HaveEngineImages()) GTEST_SKIP() << "target images not built";
  auto chip = Plug("Tazren_Fozrel", "t0", OwnId(1));
  ASSERT_TRUE(chip);
  auto engine = Engine(2, OwnId(1));
  std::vector<int> progress;
  engine->progressSink = [&](int p) { progress.push_back(p); };
  const std::vector<uint8_t> image = Bytes(0xB03, 11);
  const std::string file = Write("aprom.bin", image);
  std::string err;
  ASSERT_TRUE(engine->TryLink(1000, err)) << err;
  EXPECT_TRUE(engine->linked);
  ASSERT_TRUE(engine->ProgramRegion("aprom", file, true, true, err, 0)) << err;
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(image.size())), image);
  EXPECT_FALSE(progress.empty());
  EXPECT_TRUE(engine->Verify(file, err)) << err;
  std::vector<uint8_t> other = image;
  other[0x300] ^= 0x5A;
  EXPECT_FALSE(engine->Verify(Write("other.bin", other), err));
  EXPECT_EQ(err, "Verify FAILED at address 0x00000300");
  const std::string back = PathOf("back.bin");
  ASSERT_TRUE(engine->Read(back, err)) << err;
  std::ifstream in(back, std::ios::binary);
  std::vector<uint8_t> read((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(read.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), read.begin()));
  // A region the family has not.
  EXPECT_FALSE(engine->ProgramRegion("OTPKeyArea", file, true, true, err, 0));
  EXPECT_NE(err.find("Unknown region 'OTPKeyArea'"), std::string::npos) << err;
  EXPECT_FALSE(engine->ProgramRegion("APROM", PathOf("missing.bin"), true, true, err, 0));
  EXPECT_EQ(err, "Cannot open file: " + PathOf("missing.bin"));
  engine->CloseAdapter();
  EXPECT_FALSE(engine->linked);
  EXPECT_EQ(engine->ice, nullptr);
}

// Two engines, each on its own adapter chosen by id, program their chips at
// the same time; closing one leaves the other's adapter open and working, and
// a third engine cannot take an adapter the first holds.
TEST_F(EngineSession, TwoEnginesInOneProcessEachOwnTheirAdapter) {
  if (!HaveEngineImages()) GTEST_SKIP() << "target images not built";
  auto chipA = Plug("Tazren_Fozrel", "a", OwnId(2));
  auto chipB = Plug("Axmoor", "b", OwnId(3));
  ASSERT_TRUE(chipA && chipB);
  auto a = Engine(2, OwnId(2));
  auto b = Engine(4, OwnId(3));
  std::string errA, errB;
  ASSERT_TRUE(a->Connect(errA)) << errA;
  // Listing the adapters through a third object leaves the first one's open.
  EXPECT_EQ(b->ListAdapterIds(), (std::vector<uint32_t>{OwnId(2), OwnId(3)}));
  ASSERT_TRUE(b->Connect(errB)) << errB;
  const std::vector<uint8_t> imageA = Bytes(0xA00, 21), imageB = Bytes(0x1400, 22);
  const std::string fileA = Write("a.bin", imageA), fileB = Write("b.bin", imageB);
  bool okA = false, okB = false;
  std::thread ta([&] { okA = a->ProgramRegion("APROM", fileA, true, true, errA, 0); });
  std::thread tb([&] { okB = b->ProgramRegion("APROM", fileB, true, true, errB, 0); });
  ta.join();
  tb.join();
  ASSERT_TRUE(okA) << errA;
  ASSERT_TRUE(okB) << errB;
  EXPECT_EQ(chipA->Peek(0, static_cast<uint32_t>(imageA.size())), imageA);
  EXPECT_EQ(chipB->Peek(0, static_cast<uint32_t>(imageB.size())), imageB);
  EXPECT_EQ(dynamic_cast<CChipProgrammerSession&>(*a).HeldAdapterId(), OwnId(2));
  EXPECT_EQ(dynamic_cast<CChipProgrammerSession&>(*b).HeldAdapterId(), OwnId(3));

  // The first adapter is this process's: another engine is refused it.
  auto c = Engine(2, OwnId(2));
  std::string errC;
  EXPECT_FALSE(c->Connect(errC));
  EXPECT_EQ(errC, "The selected Varrow is already in use by another Quillon.");

  // Closing one engine closes its own adapter only.
  a->CloseAdapter();
  EXPECT_FALSE(dynamic_cast<CChipProgrammerSession&>(*a).HeldAdapterId());
  EXPECT_TRUE(b->Verify(fileB, errB)) << errB;
  const std::vector<uint8_t> second = Bytes(0x800, 23);
  ASSERT_TRUE(b->ProgramRegion("APROM", Write("b2.bin", second), true, true, errB, 0)) << errB;
  EXPECT_EQ(chipB->Peek(0, 0x800), second);
  // And the adapter it let go is free for the next engine.
  ASSERT_TRUE(c->Connect(errC)) << errC;
  EXPECT_TRUE(c->Verify(fileA, errC)) << errC;
}

// The engine's adapter services on a simulated adapter: resets, pins and the
// offline error query; without a Pro adapter the power request is refused.
TEST_F(EngineSession, AdapterServicesOfEveryEngine) {
  if (!HaveEngineImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(Plug("Tazren_Fozrel", "s", OwnId(4)));
  auto e = Engine(2, OwnId(4));
  std::vector<std::string> log;
  e->logSink = [&](const std::string& l) { log.push_back(l); };
  std::string err;
  ASSERT_TRUE(e->OpenAdapter(err)) << err;
  EXPECT_EQ(e->GetAdapterCount(), 1);
  EXPECT_TRUE(e->Reset(false, err)) << err;
  EXPECT_EQ(log.back(), "Reset done.");
  EXPECT_FALSE(e->SetTargetPower(true, err));
  EXPECT_EQ(err, "This Varrow cannot control target power (Varrow Pro hardware required).");
  EXPECT_FALSE(e->ReleaseIcePins(true, err));
  EXPECT_TRUE(e->ReleaseIcePins(false, err)) << err;
  EXPECT_EQ(log.back(), "ICE pins tri-stated");
  int code = -1;
  EXPECT_TRUE(e->ReadOfflineErrorCode(code, err)) << err;
  const std::vector<uint32_t> ids = e->ListAdapterIds();
  EXPECT_EQ(ids, std::vector<uint32_t>{OwnId(4)});
}

}  // namespace
}  // namespace quillon::test
