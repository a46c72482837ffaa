// Every family class against a chip of its own: chip type, unlock, identification
// through its flash driver, programming, lock detection and the secure/non-secure view.
#include <zlib.h>

#include <functional>
#include <memory>

#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "tests/drivers/test_support.hpp"

namespace quillon::test {
namespace {

using drivers::CFlash_Isp;

constexpr uint32_t kM0 = 0x410CC200u, kM4 = 0x410FC240u, kM23 = 0x410CD200u, kM55 = 0x410FD220u, kM85 = 0x410FD230u;
const std::vector<uint8_t> kSeq5916{0x59, 0x16, 0x88};
const std::vector<uint8_t> kSeq2037{0x20, 0x37, 0x66};

// The family object seen through what the test needs; one implementation per class.
struct Harness {
  virtual ~Harness() = default;
  virtual TestCore& Core() = 0;
  virtual int ChipType() = 0;
  virtual void Unlock() = 0;
  virtual bool Locked() = 0;
  virtual uint32_t Alias() = 0;
  virtual uint32_t DeviceId(bool secure) = 0;
  virtual void Uid(bool secure, uint32_t uid[3]) = 0;
  virtual void ProgramWord(bool secure, uint32_t address, uint32_t value) = 0;
  virtual uint32_t Checksum(bool secure, uint32_t start, uint32_t size) = 0;
};

// Owns the family object and builds a flash driver on it for each call, so no driver state carries
// over from one call to the next. The secure argument picks the view for drivers that take one.
template <class F>
struct HarnessFor : Harness {
  using MakeDriver = std::function<std::unique_ptr<CFlash_Isp<F>>(F*, bool)>;
  explicit HarnessFor(MakeDriver m) : make(std::move(m)) {}
  F ice;
  MakeDriver make;
  TestCore& Core() override { return ice; }
  int ChipType() override { return ice.GetChipType(); }
  void Unlock() override { ice.UnlockRegisters(); }
  bool Locked() override { return ice.IsChipLocked(); }
  uint32_t Alias() override { return ice.GetAlias(); }
  uint32_t DeviceId(bool secure) override { return make(&ice, secure)->ReadDeviceId(); }
  void Uid(bool secure, uint32_t uid[3]) override { make(&ice, secure)->ReadUniqueId(uid); }
  void ProgramWord(bool secure, uint32_t address, uint32_t value) override {
    auto d = make(&ice, secure);
    // The erase needs the start of a page, so the low nine bits are masked off: 0x204 gives 0x200.
    // It comes first because programming can only clear bits. The rest of the page is lost.
    d->IspCommand(ISP_CMD_PAGE_ERASE, address & ~(FamilyChip::kPage - 1));
    d->IspCommand(ISP_CMD_PROGRAM, address, &value);
  }
  uint32_t Checksum(bool secure, uint32_t start, uint32_t size) override {
    return make(&ice, secure)->CalcChecksum(start, size);
  }
};

// Expands to a factory for one table row. The DRIVER text is pasted inside the inner lambda, so it
// can use F, f and secure by name. Commas in its parentheses are fine, but one between angle
// brackets would split the macro argument. The void cast quiets the unused warning for drivers
// without a view.
#define HARNESS(FAMILY, DRIVER)                                               \
  [] {                                                                        \
    using F = FAMILY<TestCore>;                                               \
    return std::unique_ptr<Harness>(new HarnessFor<F>([](F* f, bool secure) { \
      (void)secure;                                                           \
      return std::unique_ptr<CFlash_Isp<F>>(new DRIVER);                      \
    }));                                                                      \
  }

// How the test makes a chip look locked to its family: Connection takes the target away from the
// adapter, while Ram keeps it connected and makes flash and RAM unreadable.
enum class Lock { Connection, Ram };

// One row of the table. The chip type is both the code expected from the class and a seed for the
// identification values that Connect sets.
struct FamilyCase {
  const char* name;
  int chipType;
  ChipShape shape;
  // True when a second unlock is expected to leave an open lock alone, false when the sequence is
  // sent again.
  bool skipWhenOpen;
  Lock lock;
  std::function<std::unique_ptr<Harness>()> make;
};

// Covers the part of a shape that belongs in the table. The name, ids and secure-debug state are
// left for Connect.
ChipShape Shape(uint32_t pb, std::vector<uint8_t> unlock, uint32_t isp, uint32_t sts, uint32_t cpuid, bool tz = false) {
  ChipShape s;
  s.peripheralBase = pb;
  s.unlock = std::move(unlock);
  s.ispBase = isp;
  s.statusOffset = sts;
  s.cpuid = cpuid;
  s.trustZone = tz;
  return s;
}

// P4 and P5 are peripheral bases. I4 and I5 are the controller bases 0xC000 above them, and I44
// lies 0x44000 above P4.
const uint32_t P4 = 0x40000000u, P5 = 0x50000000u, I4 = 0x4000C000u, I5 = 0x5000C000u, I44 = 0x40044000u;

// A row's shape and its driver must agree on where the controller sits. Pravex, for instance,
// passes 0x40000000, 0xC000 and 0xC0 to its driver, matching I4 and the status offset in its
// shape. An empty sequence stands for a chip whose registers are never locked.
std::vector<FamilyCase> Cases() {
  return {
      {"Sylvex", 0x10A, Shape(P4, kSeq5916, I4, 0x40, kM0), true, Lock::Connection,
       HARNESS(CICE_Sylvex, CFlash_Tavrel<F>(f))},
      {"Brixol", 0x10E, Shape(P4, kSeq5916, I4, 0x40, kM0), true, Lock::Connection,
       HARNESS(CICE_Brixol, CFlash_Tavrel<F>(f))},
      {"Rizvol", 0x10F, Shape(P4, kSeq5916, I4, 0x40, kM0), true, Lock::Connection,
       HARNESS(CICE_Rizvol, CFlash_Tavrel<F>(f))},
      {"Crozen", 0x20E, Shape(P4, kSeq5916, I4, 0x40, kM0), true, Lock::Connection,
       HARNESS(CICE_Crozen, CFlash_Tavrel<F>(f))},
      {"Orzmel", 0x202, Shape(P5, kSeq5916, I5, 0x40, kM0), true, Lock::Connection,
       HARNESS(CICE_Orzmel, CFlash_Tavrel<F>(f, 0x50000000u))},
      {"Tazren_Fozrel", 0, Shape(P5, kSeq5916, I5, 0x40, kM0), true, Lock::Connection,
       HARNESS(CICE_Tazren_Fozrel, CFlash_Tazren_Fozrel<F>(f))},
      {"Azkelor", 0x121, Shape(P5, kSeq5916, I5, 0x40, kM0), true, Lock::Connection,
       HARNESS(CICE_Azkelor, CFlash_Azkelor<F>(f))},
      {"Axmoor", 0x102, Shape(P5, kSeq2037, I5, 0x40, kM0), false, Lock::Ram,
       HARNESS(CICE_Axmoor, CFlash_Axmoor<F>(f, false))},
      {"Ryxvol", 0x103, Shape(P5, kSeq2037, I5, 0x40, kM0), false, Lock::Connection,
       HARNESS(CICE_Ryxvol, CFlash_Ryxvol<F>(f))},
      {"Bexlorn", 0x102, Shape(P5, kSeq2037, I5, 0x40, kM0), false, Lock::Connection,
       HARNESS(CICE_Bexlorn, CFlash_Bexlorn<F>(f))},
      {"Wexlor", 0x103, Shape(P5, kSeq2037, I5, 0x40, kM0), false, Lock::Connection,
       HARNESS(CICE_Wexlor, CFlash_Wexlor<F>(f))},
      {"Rexmol", 0x101, Shape(P5, kSeq2037, I5, 0x40, kM0), false, Lock::Connection,
       HARNESS(CICE_Rexmol, CFlash_Rexmol<F>(f))},
      {"Balqor", 0x10C, Shape(P5, kSeq2037, I5, 0x40, kM0), false, Lock::Connection,
       HARNESS(CICE_Balqor, CFlash_Balqor<F>(f, false))},
      {"Grizvo", 0x10C, Shape(P5, kSeq2037, I5, 0x40, kM0), false, Lock::Connection,
       HARNESS(CICE_Grizvo, CFlash_Balqor<F>(f, false))},
      {"Zymvex", 0x204, Shape(P4, kSeq2037, I4, 0x40, kM0), false, Lock::Connection,
       HARNESS(CICE_Zymvex, CFlash_Tavrel<F>(f))},
      {"Gorzak", 0x10C, Shape(P4, kSeq2037, I4, 0x40, kM0), false, Lock::Connection,
       HARNESS(CICE_Gorzak, CFlash_Balqor<F>(f, true))},
      {"Gluvex", 0x221, Shape(P4, kSeq2037, I4, 0x40, kM0), true, Lock::Connection,
       HARNESS(CICE_Gluvex, CFlash_Tavrel<F>(f))},
      {"Klozar", 0x004, Shape(P5, kSeq2037, I5, 0x40, kM0), false, Lock::Connection,
       HARNESS(CICE_Klozar, CFlash_Klozar<F>(f))},
      {"Pravex", 0x402, Shape(P4, kSeq2037, I4, 0xC0, kM4), true, Lock::Connection,
       HARNESS(CICE_Pravex, CFlash_Tavrel<F>(f, 0x40000000u, 0xC000u, 0xC0u))},
      {"Trezmo", 0x40A, Shape(P4, kSeq2037, I4, 0xC0, kM4), true, Lock::Connection,
       HARNESS(CICE_Trezmo, CFlash_Tavrel<F>(f, 0x40000000u, 0xC000u, 0xC0u))},
      {"Rozvek", 0x49A, Shape(P4, kSeq2037, I4, 0xC0, kM4), true, Lock::Connection,
       HARNESS(CICE_Rozvek, CFlash_Tavrel<F>(f, 0x40000000u, 0xC000u, 0xC0u))},
      {"Wozrik", 0x411, Shape(P4, kSeq2037, I4, 0xC0, kM4), false, Lock::Connection,
       HARNESS(CICE_Wozrik, CFlash_Vizmar<F>(f))},
      {"Fyndor", 0x414, Shape(P4, kSeq2037, I4, 0xC0, kM4), false, Lock::Connection,
       HARNESS(CICE_Fyndor, CFlash_Vizmar<F>(f))},
      {"Jozrek", 0x321, Shape(P4, kSeq2037, I4, 0x40, kM23), true, Lock::Connection,
       HARNESS(CICE_Jozrek, CFlash_Jozrek<F>(f, secure))},
      {"Krivax", 0x322, Shape(P4, kSeq2037, I4, 0x40, kM23, true), true, Lock::Connection,
       HARNESS(CICE_Krivax, CFlash_Jozrek<F>(f, secure))},
      {"Drazmir", 0x201, Shape(P4, kSeq2037, I4, 0xC0, kM4), true, Lock::Ram,
       HARNESS(CICE_Drazmir, CFlash_Vizmar<F>(f))},
      {"Vizmar", 0x201, Shape(P4, kSeq2037, I4, 0xC0, kM4), false, Lock::Connection,
       HARNESS(CICE_Vizmar, CFlash_Vizmar<F>(f))},
      {"Wazrel", 0x500, Shape(P4, {}, I4, 0x40, kM4), false, Lock::Connection,
       HARNESS(CICE_Wazrel, CFlash_Tavrel<F>(f))},
      {"Hozmar", 0x49A, Shape(P4, kSeq2037, I4, 0x40, kM4), true, Lock::Connection,
       HARNESS(CICE_Hozmar, CFlash_Tavrel<F>(f))},
      {"Ixtral", 0x28A, Shape(P4, kSeq2037, I4, 0x40, kM4), true, Lock::Connection,
       HARNESS(CICE_Ixtral, CFlash_Tavrel<F>(f))},
      {"Novrix", 0x39A, Shape(P4, kSeq2037, I4, 0x40, kM23, true), true, Lock::Connection,
       HARNESS(CICE_Novrix, CFlash_Novrix<F>(f, secure))},
      {"Ozlenar", 0x39A, Shape(P4, kSeq2037, I4, 0x40, kM23, true), true, Lock::Connection,
       HARNESS(CICE_Ozlenar, CFlash_Novrix<F>(f, secure))},
      {"Yoxmer", 0x322, Shape(P4, kSeq2037, I44, 0x40, kM55, true), true, Lock::Connection,
       HARNESS(CICE_Yoxmer, CFlash_Yoxmer<F>(f, secure))},
      {"Zelvix", 0x322, Shape(P4, kSeq5916, I44, 0x40, kM85, true), true, Lock::Connection,
       HARNESS(CICE_Zelvix, CFlash_Yoxmer<F>(f, secure))},
      {"Pexlor", 0x600, Shape(P4, {}, I4, 0x40, kM4), false, Lock::Connection,
       HARNESS(CICE_Pexlor, CFlash_Tavrel<F>(f))},
      {"Morzik", 0x603, Shape(P4, kSeq2037, I4, 0x40, kM23, true), false, Lock::Connection,
       HARNESS(CICE_Morzik, CFlash_Morzik<F>(f, secure))},
  };
}

class FamilyClassTest : public HubTest, public ::testing::WithParamInterface<FamilyCase> {
 protected:
  // Builds the row's chip, attaches it and opens the family's core on it. The chip must be
  // attached before Open, which needs a target to talk to.
  std::unique_ptr<Harness> Connect(bool secureDebug = true) {
    // Works on a copy, since the test parameter is const and is shared by the tests of that row.
    ChipShape shape = GetParam().shape;
    shape.family = GetParam().name;
    shape.secureDebug = secureDebug;
    // Mixes in the chip type so that the id varies between types: 0x10A gives 0x00C0FEE4. The last
    // uid word carries the type too.
    shape.pdid = 0x00C0FFEEu ^ static_cast<uint32_t>(GetParam().chipType);
    shape.uid = {0x11111111u, 0x22222222u, static_cast<uint32_t>(GetParam().chipType)};
    AttachChip(shape);
    auto h = GetParam().make();
    // A plain pointer is enough here, because the fixture that holds the chip outlives the harness
    // local to each test body.
    h->Core().chip = chip_.get();
    h->Core().Open();
    // ASSERT_TRUE can't be used in a function that returns a value, so a failed open is reported
    // and the test goes on.
    EXPECT_TRUE(h->Core().IsOpen());
    return h;
  }
};

TEST_P(FamilyClassTest, ReportsItsChipTypeToTheAdapter) {
  auto h = Connect();
  EXPECT_EQ(h->ChipType(), GetParam().chipType);
  EXPECT_TRUE(h->Core().SetClockAndPower(1000, 3300, false));
  unsigned clock = 0;
  // Starts at -1 because 0 is a real expected type, that of Tazren_Fozrel. A config call that
  // stored nothing would otherwise pass for it.
  int chipType = -1;
  short mv = 0;
  ASSERT_TRUE(h->Core().Get_Config(&clock, &chipType, &mv));
  EXPECT_EQ(chipType, GetParam().chipType);
}

TEST_P(FamilyClassTest, UnlockSendsTheFamilySequenceOnce) {
  auto h = Connect();
  const auto& seq = GetParam().shape.unlock;
  h->Unlock();
  if (seq.empty()) {
    EXPECT_TRUE(chip_->LockWordWrites().empty());
    return;
  }
  // Compares every value written to the lock word, so an extra or repeated write fails even if the
  // lock opened. The bytes are widened to match the recorded words.
  EXPECT_EQ(chip_->LockWordWrites(), std::vector<uint32_t>(seq.begin(), seq.end()));
  EXPECT_EQ(chip_->RegisterLockWrites(), 1u);
  // Nothing resets the chip in between, so the lock is still open here. The chip counts a
  // completed sequence on an open lock as well, which gives 1 for Sylvex and 2 for Axmoor.
  h->Unlock();
  // Families that read the lock word first leave an open lock alone.
  EXPECT_EQ(chip_->RegisterLockWrites(), GetParam().skipWhenOpen ? 1u : 2u);
}

TEST_P(FamilyClassTest, IdentifiesAndProgramsThroughItsController) {
  auto h = Connect();
  EXPECT_EQ(h->DeviceId(true), chip_->Shape().pdid);
  uint32_t uid[3] = {};
  h->Uid(true, uid);
  EXPECT_EQ(uid[0], 0x11111111u);
  EXPECT_EQ(uid[2], static_cast<uint32_t>(GetParam().chipType));
  // Address 0x204 is not the start of its page, so this also covers the masking in ProgramWord.
  // The word before it, at 0x200, must stay erased.
  h->ProgramWord(true, 0x204, 0x12345678u);
  EXPECT_EQ(chip_->FlashWord(0x204), 0x12345678u);
  EXPECT_EQ(chip_->FlashWord(0x200), 0xFFFFFFFFu);
  // The eight bytes from 0x200: four erased ones, then the programmed word with its lowest byte
  // first.
  const uint8_t expect[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12};
  // The chip model uses the same zlib function, so this checks that the driver passes the right
  // range and returns the result, not the CRC method itself.
  EXPECT_EQ(h->Checksum(true, 0x200, 8), static_cast<uint32_t>(crc32(0, expect, 8)));
  // Every driver switches the controller off when it is done.
  EXPECT_EQ(chip_->IspCtl() & ISPCTL_ISPEN, 0u);
}

TEST_P(FamilyClassTest, DetectsALockedChip) {
  auto h = Connect();
  // Checked first, so that a class that always answers locked can't pass.
  EXPECT_FALSE(h->Locked());
  if (GetParam().lock == Lock::Ram) {
    chip_->SetLocked(true);
  } else {
    adapter_->SetTargetPresent(false);
  }
  EXPECT_TRUE(h->Locked());
}

// Turning secure debug off clears bit 20 of the chip's DHCSR. TrustZone families must then report
// the 0x10000000 offset, and the others 0.
TEST_P(FamilyClassTest, UsesTheViewItsDebugAccessAllows) {
  const bool tz = GetParam().shape.trustZone;
  auto h = Connect(/*secureDebug=*/false);
  EXPECT_EQ(h->Alias(), tz ? 0x10000000u : 0u);
  if (!tz) return;
  // Without secure debug the controller is reached through the non-secure view.
  EXPECT_EQ(h->DeviceId(false), chip_->Shape().pdid);
  // FlashWord reads the model's storage directly, so a match shows that the non-secure accesses
  // were folded onto the same flash. The page erased on the way is 0x200.
  h->ProgramWord(false, 0x300, 0xA5A5A5A5u);
  EXPECT_EQ(chip_->FlashWord(0x300), 0xA5A5A5A5u);
}

// Test names may hold only letters, digits and underscores and must be unique within the suite,
// which limits the names in the table.
INSTANTIATE_TEST_SUITE_P(AllFamilies, FamilyClassTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The families without an on-chip controller driver of their own still carry their codes.
TEST_F(HubTest, ClassesWithoutAControllerDriverSendTheirCodes) {
  AttachChip(ChipShape{});
  // Opens the core, sets clock and power, then reads back the chip type the adapter holds. The -1
  // remains if the config call stores nothing. Taking the base class lets one lambda serve both
  // families.
  auto sent = [](CICE& ice) {
    ice.Open();
    ice.SetClockAndPower(1000, 3300, false);
    unsigned clock = 0;
    int chipType = -1;
    short mv = 0;
    ice.Get_Config(&clock, &chipType, &mv);
    return chipType;
  };
  CICE_Xezvol<TestCore> xezvol;
  EXPECT_EQ(sent(xezvol), 0x800);
  CICE_Izmora<TestCore> izmora;
  EXPECT_EQ(sent(izmora), 0x601);
}

}  // namespace
}  // namespace quillon::test
