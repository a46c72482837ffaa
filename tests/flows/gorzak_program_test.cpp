// The Gorzak family: its CONFIG slots, its secure key files, and a run through
// the session on its simulated chip that writes a CONFIG set into the next
// free slot, the secure key and the board's flash at its start address. What
// the chip and the board hold is read from the simulator itself.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "common/crypto/evp.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/gorzak.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "flows/program.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

using Slot = std::array<uint32_t, 4>;
constexpr Slot kErasedSlot{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

TEST(GorzakSlots, TheFirstErasedSlotTakesTheNextSetAndRetiresTheOneBelow) {
  std::vector<Slot> slots(8, kErasedSlot);
  slots[0] = {0, 0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  slots[1] = {0xFFFFFFFFu, 0x12345678u, 0xFFFFFFFFu, 0xFFFFFFFFu};
  const flows::GorzakSlots s = flows::ScanGorzakSlots(slots);
  EXPECT_EQ(s.current, 0x300020u);
  ASSERT_TRUE(s.next.has_value());
  EXPECT_EQ(*s.next, 0x300020u);
  EXPECT_EQ(s.config, (std::array<uint32_t, 3>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
  const std::vector<flows::AreaWrite> w = flows::GorzakConfigWrites(s, {1, 2, 3});
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].address, 0x300020u);
  const uint32_t record[4] = {0xFFFFFFFFu, 1, 2, 3};
  EXPECT_EQ(std::memcmp(w[0].bytes.data(), record, 16), 0);
  EXPECT_EQ(w[1].address, 0x300010u);
  EXPECT_EQ(w[1].bytes, std::vector<uint8_t>(4, 0));
  // The first slot retires nothing.
  EXPECT_EQ(flows::GorzakConfigWrites(flows::ScanGorzakSlots(std::vector<Slot>(8, kErasedSlot)), {1, 2, 3}).size(), 1u);
}

// With every slot used the chip's words are the last slot's, and a further set
// is refused before anything is written (it would land on a used slot).
TEST(GorzakSlots, AllEightUsedRefusesAFurtherSet) {
  std::vector<Slot> slots(8, Slot{0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  slots[7] = {0xFFFFFFFFu, 0xAABBCCDDu, 0x11223344u, 0x55667788u};
  const flows::GorzakSlots s = flows::ScanGorzakSlots(slots);
  EXPECT_EQ(s.current, 0x300070u);
  EXPECT_FALSE(s.next.has_value());
  EXPECT_EQ(s.config, (std::array<uint32_t, 3>{0xAABBCCDDu, 0x11223344u, 0x55667788u}));
  try {
    flows::GorzakConfigWrites(s, {1, 2, 3});
    FAIL() << "a set was placed with no slot free";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "The config programming count exceeded!");
  }
}

TEST(GorzakSecureKey, TheNameChoosesAnEncryptedOrAPlainFile) {
  const std::vector<uint8_t> key = Bytes(288, 7);
  uint8_t* sealed = nullptr;
  CEVP evp;
  ASSERT_EQ(evp.EncryptDefault(key.data(), 288, &sealed), 304);
  const std::vector<uint8_t> encrypted(sealed, sealed + 304);
  delete[] sealed;
  EXPECT_EQ(flows::GorzakSecureKey(encrypted, "boot.key"), key);
  EXPECT_EQ(flows::GorzakSecureKey(key, "boot.bin"), key);
  // The case of the name counts: "KEY" is a plain file.
  EXPECT_EQ(flows::GorzakSecureKey(key, "boot.KEY"), key);
  const struct {
    const std::vector<uint8_t>* bytes;
    const char* name;
  } refused[] = {{&key, "boot.key"}, {&encrypted, "boot.bin"}, {&encrypted, "boot.KEY"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    try {
      flows::GorzakSecureKey(*r.bytes, r.name);
      FAIL() << "taken";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), "Invalid Secure Boot Key file!");
    }
  }
  // A 304-byte ".key" file that does not decrypt is refused the same way.
  std::vector<uint8_t> damaged = encrypted;
  damaged.back() ^= 0x5A;
  EXPECT_THROW(flows::GorzakSecureKey(damaged, "boot.key"), CICEException);
}

class GorzakSession : public ::testing::Test {
 protected:
  void SetUp() override { Attach(true); }
  void Attach(bool signature) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    std::optional<sim::ChipProfile> profile = sim::FindChip("GZK001KE2AE");
    ASSERT_TRUE(profile.has_value());
    if (!signature)
      for (auto& [address, value] : profile->fixedWords)
        if (address == flows::kGorzakSignatureAddress) value = 0x20171012u;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    if (!chip_->ExternalFlash()) {
      ASSERT_TRUE(chip_->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x400000)));
    }
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    series_ = flows::FindFamilySeries("Gorzak");
    ASSERT_TRUE(series_.has_value());
    ASSERT_STREQ(series_->family->name, "Gorzak");
    session_.emplace(*series_, &settings_);
  }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    session_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  flows::ConnectResult Connect(flows::FlowEvents& events) {
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    if (session_->Open(owner_, {}, hooks, events, nullptr) != flows::OpenResult::Opened) return {};
    if (!session_->Probe(5000)) return {};
    flows::ConnectOptions o;
    o.batch = true;
    o.batchErase = false;
    return session_->Connect(session_->layout, o, events, nullptr);
  }
  static void Add(flows::FamilyJob& job, int kind, const std::vector<uint8_t>& bytes, const std::string& file = {}) {
    flows::JobRegion r;
    r.kind = kind;
    r.file = file;
    r.segments = std::vector<flows::ImageSegment>{flows::ImageSegment{0, bytes}};
    job.regions.push_back(r);
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  std::optional<flows::Session> session_;
  CICEGlobalMutex owner_;
};

// Two runs: the first CONFIG set goes to slot 0, the second to slot 1 and
// retires slot 0; the key lands at its place and the board's flash keeps what
// was around the image.
TEST_F(GorzakSession, ConfigSlotsSecureKeyAndTheBoardFlash) {
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Gorzak_Ext.a"))) GTEST_SKIP() << "no target images";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
      << (events.questions.empty() ? "" : events.questions.back().text);
  const std::vector<uint8_t> around = Bytes(0x3000, 5);
  ASSERT_TRUE(chip_->ExternalFlash()->Program(0x1000, around));
  const std::vector<uint8_t> key = Bytes(288, 9), ext = Bytes(0x321, 10);
  for (const uint32_t config0 : {0xFFFFFFFEu, 0xFFFFFF7Fu}) {
    SCOPED_TRACE(config0);
    flows::FamilyJob job;
    job.erase = job.program = job.verify = true;
    Add(job, flows::kRegionSecureKey, key, "boot.bin");
    Add(job, flows::kRegionExternalFlash, ext);
    job.offsets[flows::kRegionExternalFlash] = 0x1234;
    job.config = std::array<uint32_t, 4>{config0, 0x11111111u, 0x22222222u, 0xFFFFFFFFu};
    try {
      ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
  }
  std::vector<uint8_t> slots(32);
  const uint32_t words[8] = {0,           0xFFFFFFFEu, 0x11111111u, 0x22222222u,
                             0xFFFFFFFFu, 0xFFFFFF7Fu, 0x11111111u, 0x22222222u};
  std::memcpy(slots.data(), words, 32);
  EXPECT_EQ(chip_->Peek(0x300000, 32), slots);
  EXPECT_EQ(chip_->Peek(0x300020, 16), std::vector<uint8_t>(16, 0xFF));
  EXPECT_EQ(chip_->Peek(flows::kGorzakKeyAddress, 288), key);
  std::vector<uint8_t> board = around;
  std::copy(ext.begin(), ext.end(), board.begin() + 0x234);
  EXPECT_EQ(chip_->ExternalFlash()->Read(0x1000, 0x3000), board);
}

// A chip without the signature word is not one of these.
TEST_F(GorzakSession, AChipWithoutTheSignatureIsRefused) {
  TearDown();
  Attach(false);
  RecordingEvents events;
  EXPECT_NE(Connect(events), flows::ConnectResult::Connected);
}

}  // namespace
}  // namespace quillon::test
