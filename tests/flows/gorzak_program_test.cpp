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
#include "tests/flows/board_flash_session_fixture.hpp"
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
  // The chip runs on the words of the slot written last (its marker still erased).
  EXPECT_EQ(s.config, (std::array<uint32_t, 3>{0x12345678u, 0xFFFFFFFFu, 0xFFFFFFFFu}));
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

struct GorzakChannelCase {
  int channel;
  bool namedModes;
  bool adapterMode;  // the board flash went through the adapter's own mode
};
class GorzakSession : public BoardFlashSessionTest<GorzakChannelCase> {
 protected:
  void SetUp() override { Attach(true); }
  void Attach(bool signature, bool namedModes = true) {
    std::optional<sim::ChipProfile> profile = sim::FindChip("GZK001KE2AE");
    ASSERT_TRUE(profile.has_value());
    if (!signature)
      for (auto& [address, value] : profile->fixedWords)
        if (address == flows::kGorzakSignatureAddress) value = 0x20171012u;
    sim::SimAdapterConfig adapterConfig;
    adapterConfig.namedSpiModes = namedModes;
    AttachProfile("Gorzak", "Gorzak", *profile, adapterConfig);
  }
};

// Two runs: the first CONFIG set goes to slot 0, the second to slot 1 and
// retires slot 0; the key lands at its place and the board's flash keeps what
// was around the image. On the internal SPI channel the adapter's own named
// SPI-flash mode serves the board flash where the adapter takes it, else the
// algorithm does; on the external channel only the algorithm does.
class GorzakChannel : public GorzakSession {};

TEST_P(GorzakChannel, ConfigSlotsSecureKeyAndTheBoardFlash) {
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Gorzak_Ext.a"))) GTEST_SKIP() << "no target images";
  const GorzakChannelCase c = GetParam();
  if (!c.namedModes) {
    TearDown();
    Attach(true, false);
  }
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
    job.family = flows::GorzakJobChoice{c.channel};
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
  const auto modes = adapter_->SpiModesOpened();
  if (c.adapterMode) {
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.front(), (std::pair<int, std::string>{4, "435A425031"}));
  } else {
    EXPECT_TRUE(modes.empty());
  }
  // The adapter is back in its normal mode.
  EXPECT_EQ(adapter_->FlashMode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, GorzakChannel,
                         ::testing::Values(GorzakChannelCase{0, true, true}, GorzakChannelCase{0, false, false},
                                           GorzakChannelCase{1, true, false}),
                         [](const auto& info) {
                           return "channel" + std::to_string(info.param.channel) +
                                  (info.param.namedModes ? "" : "NoNamedModes");
                         });

// Erase without Program on the board flash erases all the flash the connect
// found, on either channel; the chip's slots are left as they are.
TEST_F(GorzakSession, AnEraseWithoutProgramErasesTheWholeBoardFlash) {
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Gorzak_Ext.a"))) GTEST_SKIP() << "no target images";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
  for (const int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    flows::FamilyJob job;
    job.erase = job.verify = true;
    job.program = false;
    Add(job, flows::kRegionExternalFlash, Bytes(0x40, 23));
    job.family = flows::GorzakJobChoice{channel};
    // The connect's own step finds the board flash's size.
    session_->ChipConnected(job, session_->layout, false, events);
    ASSERT_EQ(flows::GorzakBoardFlashAtConnect(session_->FamilySteps()), 0x400000u);
    const std::vector<uint8_t> low = Bytes(0x200, 21), high = Bytes(0x200, 22);
    ASSERT_TRUE(chip_->ExternalFlash()->Program(0x10, low));
    ASSERT_TRUE(chip_->ExternalFlash()->Program(0x3FFE00, high));
    const std::vector<uint8_t> slotBefore = chip_->Peek(0x300000, 16);
    try {
      ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    EXPECT_EQ(chip_->ExternalFlash()->Read(0x10, 0x200), std::vector<uint8_t>(0x200, 0xFF));
    EXPECT_EQ(chip_->ExternalFlash()->Read(0x3FFE00, 0x200), std::vector<uint8_t>(0x200, 0xFF));
    EXPECT_EQ(chip_->Peek(0x300000, 16), slotBefore);
  }
}

uint32_t Word(const std::vector<uint8_t>& b, uint32_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// An offline image that the simulated adapter runs alone, twice on one chip:
// the board flash gets the image from its start (the adapter keeps it only
// with 8 MiB offline: with less, a job with a board image is refused, and one
// without builds), the key its place, and the CONFIG set the first free slot,
// then the next one with the first retired. With CONFIG off the image still
// carries the record but counts no bytes of it, and the slots stay erased.
TEST_F(GorzakSession, AnOfflineImageRunByTheAdapterAloneWritesTheSlotsTheKeyAndTheBoardFlash) {
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Gorzak_Ext.a"))) GTEST_SKIP() << "no target images";
  const struct {
    uint32_t capacity;
    bool config;
    int channel;
  } cases[] = {{0x800000u, true, 1}, {0x400000u, true, 0}, {0x800000u, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << " config " << c.config);
    TearDown();
    Attach(true);
    adapter_->SetOfflineCapacity(c.capacity);
    RecordingEvents events;
    ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
    const std::vector<uint8_t> key = Bytes(288, 41), ext = Bytes(0x1001, 42);
    flows::FamilyJob job;
    Add(job, flows::kRegionSecureKey, key, "boot.bin");
    Add(job, flows::kRegionExternalFlash, ext);
    job.family = flows::GorzakJobChoice{c.channel};
    job.offline.shownConfig = {0xFFFFFFFEu, 0x11111111u, 0x22222222u};
    job.offline.programConfig = c.config;
    std::string work;
    const bool withBoard = c.capacity >= 0x800000u;
    if (!withBoard) {
      try {
        session_->CreateOffline(job, session_->layout, session_->layout, work, events);
        ADD_FAILURE() << "built without the board image";
      } catch (const CICEException& e) {
        EXPECT_EQ(std::string(e.GetText()), "The write size exceeds the limitation of Offline Flash size.");
      }
      job.regions.pop_back();
    }
    try {
      ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    const std::vector<uint8_t> info = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
    ASSERT_EQ(info.size(), flows::kOfflineInfoSize);
    EXPECT_EQ(Word(info, 8), 0x10Cu);
    EXPECT_EQ(Word(info, 4 * 90), c.config ? 16u : 0u);
    EXPECT_EQ(Word(info, 4 * 98), 288u);
    EXPECT_EQ(Word(info, 4 * 99), 0xFFFFFFFFu);
    EXPECT_EQ(Word(info, 4 * 100), 0xFFFFFFFEu);
    EXPECT_EQ(Word(info, 4 * 102), 0x22222222u);
    EXPECT_EQ(Word(info, 4 * 107), withBoard ? 0x1004u : 0u);
    EXPECT_EQ(Word(info, 4 * 105), withBoard ? uint32_t(c.channel) : 0u);
    EXPECT_EQ(Word(info, 4 * 106) != 0, withBoard);
    EXPECT_EQ(Word(info, 4 * 36), withBoard ? 25000u : 0u);
    // Without the board flash's algorithm its entries are marked absent.
    EXPECT_EQ(Word(info, 4 * 23), withBoard ? Word(info, 4 * 23) : 0xFFFFFFFFu);
    EXPECT_EQ(Word(info, 4 * 28), 0u);
    // Building the image touches neither the chip nor the board.
    EXPECT_EQ(chip_->Peek(flows::kGorzakKeyAddress, 288), std::vector<uint8_t>(288, 0xFF));
    for (int run = 0; run < 2; ++run) {
      auto result = adapter_->RunOfflineImage();
      ASSERT_TRUE(result.ok) << result.error;
    }
    EXPECT_EQ(chip_->Peek(flows::kGorzakKeyAddress, 288), key);
    const std::vector<uint8_t> board = chip_->ExternalFlash()->Read(0, uint32_t(ext.size()));
    if (withBoard)
      EXPECT_EQ(board, ext);
    else
      EXPECT_EQ(board, std::vector<uint8_t>(ext.size(), 0xFF));
    std::vector<uint8_t> slots(48, 0xFF);
    if (c.config) {
      const uint32_t words[8] = {0,           0xFFFFFFFEu, 0x11111111u, 0x22222222u,
                                 0xFFFFFFFFu, 0xFFFFFFFEu, 0x11111111u, 0x22222222u};
      std::memcpy(slots.data(), words, 32);
    }
    EXPECT_EQ(chip_->Peek(0x300000, 48), slots);
  }
}

// The adapter refuses a CONFIG set when the chip has no slot left, and the
// chip's slots stay as they were.
TEST_F(GorzakSession, AnOfflineRunOnAChipWithEverySlotUsedIsRefused) {
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Gorzak_Ext.a"))) GTEST_SKIP() << "no target images";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
  flows::FamilyJob job;
  job.offline.shownConfig = {0xFFFFFFFEu, 0x11111111u, 0x22222222u};
  job.offline.programConfig = true;
  std::string work;
  ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events).completed);
  std::vector<uint8_t> used(128);
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t words[4] = {i == 7 ? 0xFFFFFFFFu : 0u, 0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::memcpy(used.data() + 16 * i, words, 16);
  }
  ASSERT_TRUE(chip_->Program(0x300000, used));
  auto result = adapter_->RunOfflineImage();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(chip_->Peek(0x300000, 128), used);
}

// The chip's secure key and CONFIG slots share its only flash: a whole-chip
// erase asked of the session is refused and both stay on the chip.
TEST_F(GorzakSession, AWholeChipEraseIsRefusedAndTheKeyAndSlotsStay) {
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
  const std::vector<uint8_t> key = Bytes(288, 17);
  std::vector<uint8_t> slots(32);
  const uint32_t words[8] = {0,           0xFFFFFFFEu, 0x11111111u, 0x22222222u,
                             0xFFFFFFFFu, 0xFFFFFF7Fu, 0x33333333u, 0x44444444u};
  std::memcpy(slots.data(), words, 32);
  ASSERT_TRUE(chip_->Program(0x300000, slots));
  ASSERT_TRUE(chip_->Program(flows::kGorzakKeyAddress, key));
  try {
    session_->EraseChip(3300, session_->layout.ramSize, events);
    ADD_FAILURE() << "the whole chip was erased";
  } catch (const CICEException& e) {
    EXPECT_NE(std::string(e.GetText()).find("no whole-chip erase"), std::string::npos) << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0x300000, 32), slots);
  EXPECT_EQ(chip_->Peek(flows::kGorzakKeyAddress, 288), key);
}

// The serial-number setting is shared with the Cazmir window, but these chips
// take no number: a run with it on writes the CONFIG set and the key and leaves
// the rest of the CONFIG page (the slot markers, the key's page) as it was.
TEST_F(GorzakSession, ARunWithTheSerialNumberOnWritesNoNumberIntoTheChip) {
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Gorzak_Ext.a"))) GTEST_SKIP() << "no target images";
  RecordingEvents events;
  const std::vector<uint8_t> key = Bytes(288, 33);
  for (const uint32_t address : {0x300020u, 0x300010u, flows::kGorzakKeyAddress + 0x120u}) {
    SCOPED_TRACE(address);
    TearDown();
    Attach(true);
    ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
    flows::FamilyJob job;
    job.erase = job.program = job.verify = true;
    Add(job, flows::kRegionSecureKey, key, "boot.bin");
    job.config = std::array<uint32_t, 4>{0xFFFFFFFEu, 0x11111111u, 0x22222222u, 0xFFFFFFFFu};
    job.serialNumber = flows::FamilyJob::SerialNumber{address, 0x11223344u};
    job.family = flows::GorzakJobChoice{0};
    try {
      ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    std::vector<uint8_t> slots(0x100, 0xFF);
    const uint32_t words[4] = {0xFFFFFFFFu, 0xFFFFFFFEu, 0x11111111u, 0x22222222u};
    std::memcpy(slots.data(), words, 16);
    EXPECT_EQ(chip_->Peek(0x300000, 0x100), slots);
    std::vector<uint8_t> keyPage(0x200, 0xFF);
    std::copy(key.begin(), key.end(), keyPage.begin());
    EXPECT_EQ(chip_->Peek(flows::kGorzakKeyAddress, 0x200), keyPage);
  }
}

// A chip without the signature word is not one of these: the failure is told
// in a box with OK and Cancel, in a batch too, and the connect disconnects.
TEST_F(GorzakSession, AChipWithoutTheSignatureIsRefused) {
  TearDown();
  Attach(false);
  RecordingEvents events;
  EXPECT_EQ(Connect(events), flows::ConnectResult::Disconnect);
  ASSERT_EQ(events.questions.size(), 1u);
  EXPECT_EQ(events.questions[0].buttons, flows::Buttons::OkCancel);
}

}  // namespace
}  // namespace quillon::test
