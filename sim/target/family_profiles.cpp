#include "sim/target/family_profiles.hpp"

#include "catalogue/family_facts.hpp"
#include "catalogue/reference_parts.hpp"
#include "sim/target/key_store.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>

namespace quillon::sim {
namespace {

enum class Kind { M0, M0Plus, M4, M7, M23, M33, M55, M85 };

// The ids of a family's first part, as the part tables name it.
constexpr const catalogue::ReferencePart& FirstPartOf(std::string_view family) {
  return catalogue::ReferencePartOf(family);
}

// Where a TrustZone chip keeps its non-secure boundary word: an address, or (below
// kConfigRelative) an offset from its CONFIG base.
constexpr uint32_t kConfigRelative = 0x1000u;

// Its register and controller bases, unlock bytes and views are the family's
// chip facts (catalogue/family_facts.hpp); the row adds what only the simulated
// chip has.
struct FamilyRow {
  const char* name;
  Kind kind;
  uint32_t pdid;  // part identity words, as the part catalogue knows them
  uint32_t partId2;
  std::vector<std::pair<uint32_t, uint32_t>> markers;
  // The series whose dialogs drive this chip; the first row naming a series gives
  // the chips of that series' catalogue parts.
  std::vector<int> series;
  uint32_t nscba = 0;
  // The identification type of the debug-protection unit (0: the chip has none).
  uint32_t dpmType = 1;
  uint32_t nsBoundaryRegister = 0;
  // The watchdog control word (0: at 0x40004000 on the chips with their system
  // registers at 0x50000000, at 0x40040000 on the others).
  uint32_t watchdog = 0;
};

// Areas a family's chips have beside the memory their part records describe.
struct FamilyArea {
  const char* family;
  ChipRegion region;
};

const std::vector<FamilyArea>& FamilyAreas() {
  static const std::vector<FamilyArea> areas = {
      // A small EEPROM beside the data flash.
      {"Ozlenar", {"EEPROM", 0x0F21E000u, 0x100u, 0x100u, RegionKind::Eeprom}},
      // The Uzvarn chips' OTP area and the page that holds the secure-boot key.
      {"Wozrik", {"OTP", 0x00310000u, 0x1000u, 0x1000u, RegionKind::Otp}},
      {"Wozrik", {"SECURE_KEY", 0x0060C000u, 0x1000u, 0x1000u, RegionKind::Flash}},
      {"Vexlin", {"OTP", 0x00310000u, 0x1000u, 0x1000u, RegionKind::Otp}},
      {"Vexlin", {"SECURE_KEY", 0x0060C000u, 0x1000u, 0x1000u, RegionKind::Flash}},
      // The secure OTP area: three root-of-trust key slots, the device secret, the
      // key-valid word and the control words; a whole-chip erase keeps it.
      {"Novrix", {"SOTP", 0x0F320000u, 0x400u, 0x400u, RegionKind::Otp}},
      // The information flash that holds the non-secure boundary word (0x210800)
      // and the lock word after it.
      {"Krivax", {"INFO", 0x00210800u, 0x800u, 0x800u, RegionKind::Flash}},
      // The information flash the Jozrek group's images write their security
      // words to: the non-secure boundary (the family's boundary word) and the secure-region lock
      // word (0x200804) in the page after the execute-only records, the
      // all-region lock word (0x210804) in a page of its own.
      {"Jozrek", {"SECURE_INFO", catalogue::FamilyFactsOf("Jozrek").boundaryWord, 0x800u, 0x800u, RegionKind::Flash}},
      {"Jozrek", {"INFO", 0x00210800u, 0x800u, 0x800u, RegionKind::Flash}},
      // The Jozrek chips' one-time area and the page that holds the secure key
      // (0x60C100) with its marker word (0x60C120); the Krivax one-time area.
      {"Jozrek", {"OTP", 0x00310000u, 0x1000u, 0x1000u, RegionKind::Otp}},
      {"Jozrek", {"SECURE_KEY", 0x0060C000u, 0x1000u, 0x1000u, RegionKind::Flash}},
      {"Krivax", {"OTP", 0x00310000u, 0x1000u, 0x1000u, RegionKind::Otp}},
      {"Frazzik", {"SECURE_INFO", catalogue::FamilyFactsOf("Frazzik").boundaryWord, 0x800u, 0x800u, RegionKind::Flash}},
      {"Frazzik", {"INFO", 0x00210800u, 0x800u, 0x800u, RegionKind::Flash}},
      // The Frazzik chips' one-time area.
      {"Frazzik", {"OTP", 0x00310000u, 0x1000u, 0x1000u, RegionKind::Otp}},
      // The tightly coupled data RAM the secure algorithms run in; the SRAM of
      // the part record starts at 0x20100000.
      {"Yoxmer", {"DTCM", 0x20000000u, 0x20000u, 0, RegionKind::Ram}},
      {"Nivzoran", {"DTCM", 0x20000000u, 0x20000u, 0, RegionKind::Ram}},
      // Their OTP area, which the adapter's offline runs write too.
      {"Yoxmer", {"OTP", 0x0F310000u, 0x1000u, 0x1000u, RegionKind::Otp}},
      {"Nivzoran", {"OTP", 0x0F310000u, 0x1000u, 0x1000u, RegionKind::Otp}},
      // Without an APROM the information page holds what is programmed on the
      // chip itself: eight 16-byte CONFIG slots from 0x300000 and the 288-byte
      // secure key at 0x300100.
      {"Gorzak", {"CONFIG", 0x00300000u, 0x400u, 0x200u, RegionKind::Config}},
      // The Ozlenar chips have the Novrix secure OTP area.
      {"Ozlenar", {"SOTP", 0x0F320000u, 0x400u, 0x400u, RegionKind::Otp}},
      // The Krivax page that takes the debug-protection record (0x610000) and
      // the life-cycle stage (0x610800).
      {"Krivax", {"DPM", 0x00610000u, 0x1000u, 0x800u, RegionKind::Flash}},
      // The Krivax chips' one-time area.
      {"Krivax", {"OTP", 0x00310000u, 0x1000u, 0x1000u, RegionKind::Otp}},
      // The Nyxar chips' one-time area (512 entries of 16 bytes) and the page of
      // their execute-only settings block after the CONFIG page.
      {"Morzik", {"OTP", 0x00602000u, 0x2000u, 0x2000u, RegionKind::Otp}},
      {"Morzik", {"XOM_INFO", 0x0020A000u, 0x2000u, 0x2000u, RegionKind::Flash}},
  };
  return areas;
}

// Families whose chips keep region locks as words in their information flash.
struct RegionLockRow {
  const char* family;
  uint32_t secureLock, allLock;  // the boundary is the family's boundary word
};

const std::vector<RegionLockRow>& RegionLockRows() {
  static const std::vector<RegionLockRow> rows = {
      {"Jozrek", 0x00200804u, 0x00210804u},
      {"Frazzik", 0x00200804u, 0x00210804u},
  };
  return rows;
}

// The non-secure SRAM mask words of the Cortex-M55 chips: 16 blocks of 32 KB per
// word from the SRAM's start.
constexpr uint32_t kM55NsSramMasks = 0x40402410u;

// Families whose chips take execute-only records of a form of their own:
// {index, base, pages, flag} per region, one {base, pages, state} record, or
// (the Novrix design, beside its CONFIG words) a {base, pages, control} slot
// per region.
struct XomRecordRow {
  const char* family;
  uint32_t base;
  ChipProfile::XomRecordForm form;
  uint32_t pageUnit;
  uint32_t eraseKey;
  bool pairRegisters;
  bool powerOnOnly;
};

const std::vector<XomRecordRow>& XomRecordRows() {
  using F = ChipProfile::XomRecordForm;
  static const std::vector<XomRecordRow> rows = {
      {"Jozrek", 0x00200000u, F::Indexed, 2048, 0, false, false},
      {"Frazzik", 0x00200000u, F::Indexed, 2048, 0, false, false},
      // The Krivax controller loads its regions only at a power-on.
      {"Krivax", 0x00200000u, F::Indexed, 2048, 0, false, true},
      {"Vexlin", 0x00200000u, F::Indexed, 4096, 0, false, false},
      // Base and page count in registers of their own; a page erase of the base with
      // the key in the data register erases the region.
      {"Drazmir", 0x00200000u, F::Single, 512, 0x1642FD87u, true, false},
      {"Novrix", 0x0F300040u, F::Slot, 1024, 0, false, false},
      {"Ozlenar", 0x0F300040u, F::Slot, 8192, 0, false, false},
      // The Yoxmer chips keep four such records after their CONFIG words.
      {"Yoxmer", 0x0F300040u, F::Slot, 8192, 0, false, false},
      // The Nyxar chips keep one 32-byte record per region after their CONFIG page.
      {"Morzik", 0x0020A000u, F::Wide, 8192, 0, false, false},
  };
  return rows;
}

// The word the Sylvex, Brixol, Rizvol and Gorzak chips carry below their system
// registers; the other Cortex-M0 chips keep their system registers at 0x50000000.
constexpr std::pair<uint32_t, uint32_t> kTavrelM0Marker{0x40003FFCu, 0x20171011u};
constexpr uint32_t P5 = 0x50000000u;
constexpr uint32_t kNscbaInConfig = 0x30u;

const std::vector<FamilyRow>& Rows() {
  static const std::vector<FamilyRow> rows = {
      {"Sylvex", Kind::M0, 0x01131B00u, 0x00004F93u, {kTavrelM0Marker}, {36}},
      {"Brixol", Kind::M0, 0x015A2100u, 0x00005833u, {kTavrelM0Marker}, {48}},
      {"Rizvol", Kind::M0, 0x01129600u, 0x00005930u, {kTavrelM0Marker}, {49, 65}},
      // The Crozen (and Wiltrax) and Orzmel parts are Cortex-M23 chips, as the
      // images their dialog loads are built for.
      {"Crozen", Kind::M23, 0x03205031u, 0x00007BBFu, {}, {67, 76}},
      // The Orzmel chips keep their watchdog beside their system registers, at
      // 0x50004000 (reload word at 0x50004008), not among the bus peripherals.
      {"Orzmel", Kind::M23, 0x03200000u, 0x00007F42u, {}, {92}, 0, 1, 0, 0x50004000u},
      {"Tazren_Fozrel", Kind::M0, 0x10012000u, 0x00001B40u, {}, {2, 22}},
      {"Azkelor", Kind::M0, 0x00C56412u, 0x00003390u, {{0x50003FFCu, 0x20201130u}}, {24, 29}, 0, 1, 0, 0x40040000u},
      // The Nezvar parts are the Azkelor chips on a Cortex-M23 core without the
      // security extension; the word below their system registers tells them
      // from other chips of that core.
      {"Nezvar", Kind::M23, 0x01D12000u, 0x00006B40u, {{0x50003FFCu, 0x20201130u}}, {61}, 0, 1, 0, 0x40040000u},
      {"Axmoor", Kind::M0, 0x00012000u, 0x00001700u, {}, {4, 11, 21, 25}},
      {"Ryxvol", Kind::M0, 0x10050000u, 0x00001040u, {}, {0, 1, 12, 16, 45, 69, 5, 15}},
      {"Bexlorn", Kind::M0, 0x10295000u, 0x00003D00u, {}, {10, 54}},
      {"Wexlor", Kind::M0, 0x00B01000u, 0x00003140u, {}, {17, 28, 33, 39, 38, 43, 52, 59}},
      {"Rexmol", Kind::M0, 0x00110170u, 0x00001470u, {}, {3, 18}},
      {"Balqor", Kind::M0, 0x00700002u, 0x0B000700u, {}, {6, 19}},
      {"Grizvo", Kind::M0, 0x00100001u, 0x0B000B00u, {}, {31, 20, 37, 27, 30, 58, 57, 68}},
      // The Zymvex parts are Cortex-M23 chips with their system registers at 0x40000000
      // (the dialog that serves them reads the part id there only on that core).
      {"Zymvex", Kind::M23, 0x00900001u, 0x0B001400u, {}, {78}},
      // The Gorzak parts carry the Tavrel signature word below their system registers.
      {"Gorzak", Kind::M0, 0x00A00001u, 0x0B001500u, {kTavrelM0Marker}, {50}},
      {"Gluvex", Kind::M23, 0x02100000u, 0x00007170u, {}, {74}},
      {"Klozar", Kind::M0, 0x0B200001u, 0x00000000u, {}, {9}},
      {"Haxvel", Kind::M0, 0x0B320001u, 0x00000000u, {}, {14}},
      {"Pravex", Kind::M4, 0x00845000u, 0x00002990u, {}, {8}},
      {"Trezmo", Kind::M4, 0x01647100u, 0x00003C80u, {}, {51}},
      {"Rozvek", Kind::M4, 0x01B46300u, 0x000061B0u, {}, {60}},
      {"Wozrik", Kind::M4, 0x00D54000u, 0x0000D540u, {}, {26, 46, 73}},
      // The Vexlin kind of the Uzvarn series tells itself by a non-zero word at 0x400001F4.
      {"Vexlin", Kind::M4, 0x00D55000u, 0x0000D550u, {{0x400001F4u, 0x1u}}, {26}},
      {"Fyndor", Kind::M4, 0x1D100001u, 0x00000000u, {}, {32, 41, 88}},
      {"Drazmir", Kind::M23, 0x00D52000u, 0x0000D520u, {}, {34, 87}},
      {"Vizmar", Kind::M4, 0x00D51000u, 0x00001F00u, {}, {7}},
      {"Wazrel", Kind::M4, 0x00000505u, 0x0505A001u, {}, {13}},
      {"Hozmar", Kind::M4, 0x01F31000u, 0x00006C90u, {}, {66}},
      {"Ixtral", Kind::M4, 0x03200100u, 0x00007470u, {}, {80, 82}},
      {"Pexlor", Kind::M4, 0x08400200u, 0x00000000u, {}, {63}},
      // The Hyzvol/Irzmar chips tell their part by the ROM table's part bytes and
      // the word at 0x4001C160 (bits 16-23: the flash in 4 KiB pages).
      {"Hyzvol",
       Kind::M7,
       0x00800000u,
       0x004B222Cu,
       {{0xE00FDFE0u, 0x2Cu}, {0xE00FDFE4u, 0x22u}, {0xE00FDFE8u, 0x4Bu}, {0x4001C160u, 0x00800000u}},
       {56}},
      {"Quzane", Kind::M7, 0x08701100u, 0x00000000u, {}, {64}},
      {"Izmora", Kind::M0Plus, 0x08000000u, 0x00000000u, {}, {70, 72}},
      // TrustZone with the non-secure boundary in its information flash (the
      // family's boundary word), no debug protection.
      {"Jozrek", Kind::M23, 0x00235000u, 0x00003940u, {}, {35}, 0, 0},
      {"Frazzik", Kind::M23, 0x00260000u, 0x00003941u, {}, {42, 44}},
      // The shared-driver sample (91) drives a Krivax chip.
      {"Krivax", Kind::M23, FirstPartOf("Krivax").productId, FirstPartOf("Krivax").partCode, {}, {47, 91}},
      {"Novrix",
       Kind::M33,
       FirstPartOf("Novrix").productId,
       FirstPartOf("Novrix").partCode,
       {},
       {79, 83},
       kNscbaInConfig},
      {"Ozlenar",
       Kind::M33,
       FirstPartOf("Ozlenar").productId,
       FirstPartOf("Ozlenar").partCode,
       {},
       {86},
       kNscbaInConfig},
      // CONFIG4 holds the non-secure boundary.
      {"Morzik", Kind::M33, 0x08301000u, 0x00000000u, {}, {84}, 0x20u},
      {"Yoxmer", Kind::M55, 0xA2000100u, 0x0000D220u, {}, {71}, kNscbaInConfig, 3, 0x40402060u},
      {"Nivzoran", Kind::M55, 0xA2000000u, 0x0000D320u, {}, {81}, kNscbaInConfig, 3, 0x40402060u},
      {"Zelvix", Kind::M85, 0x0E422000u, 0x0000E420u, {}, {89}, kNscbaInConfig, 3, 0x4022A060u},
  };
  return rows;
}

ChipProfile CoreProfile(Kind k) {
  switch (k) {
    case Kind::M0:
      return ProfileCortexM0();
    case Kind::M0Plus:
      return ProfileCortexM0Plus();
    case Kind::M4:
      return ProfileCortexM4();
    case Kind::M7:
      return ProfileCortexM7();
    case Kind::M23:
      return ProfileCortexM23();
    case Kind::M33: {
      // The Cortex-M33 family chips guard their debug port with debug protection.
      ChipProfile p = ProfileCortexM33();
      p.dpm = true;
      return p;
    }
    case Kind::M55:
      return ProfileCortexM55();
    case Kind::M85:
      return ProfileCortexM85();
  }
  return ProfileCortexM0();
}

ChipProfile ProfileOfRow(const FamilyRow& r) {
  ChipProfile p = CoreProfile(r.kind);
  const catalogue::FamilyFacts& facts = *catalogue::FindFamilyFacts(r.name);
  p.name = r.name;
  p.peripheralBase = facts.peripheralBase;
  // The chips with their system registers at 0x50000000 keep their bus
  // peripherals at 0x40000000.
  if (facts.peripheralBase == P5) p.busPeripheralBase = 0x40000000u;
  p.ispBase = facts.ControllerBase();
  p.ispStatusOffset = facts.controllerStatusOffset;
  p.trustZone = facts.trustZone;
  // One view only: no debug protection without the secure side.
  if (!facts.trustZone || r.dpmType == 0) p.dpm = false;
  // The key store where the family has one: fresh from the factory, no slot
  // written, waiting for its clock and its start-up command after each reset.
  p.keyStoreBase = 0;
  if (const std::optional<KeyStorePlacement> ks = KeyStoreOfFamily(r.name)) {
    p.keyStoreBase = ks->base;
    p.keyStoreClockRegister = ks->clockRegister;
    p.keyStoreClockBit = ks->clockBit;
    p.keyStoreSlots = ks->slots;
    p.keyStoreStatus = 0;
    p.keyStoreInfo = 0;
  }
  p.unlockSequence.clear();
  if (facts.HasUnlock()) p.unlockSequence.assign(facts.unlock.begin(), facts.unlock.end());
  p.ispNeedsUnlock = facts.HasUnlock();
  p.pdid = r.pdid;
  p.partId2 = r.partId2;
  p.fixedWords = r.markers;
  p.dpmType = r.dpmType;
  p.nsBoundaryRegister = r.nsBoundaryRegister;
  p.watchdogControl = r.watchdog ? r.watchdog : facts.peripheralBase == P5 ? 0x40004000u : 0x40040000u;
  if (r.nsBoundaryRegister == 0x40402060u) p.nsSramMaskWords = kM55NsSramMasks;
  // A TrustZone chip whose boundary stands in its information flash keeps it
  // in the family's boundary word.
  const uint32_t nscba = r.nscba ? r.nscba : facts.trustZone ? facts.boundaryWord : 0;
  p.nscbaAddress = nscba >= kConfigRelative ? nscba : (nscba ? p.configBase + nscba : 0);
  const std::string name = r.name;
  // A Cortex-M23 core without the security extension (a chip of neither a
  // secure side nor a non-secure boundary word) has no secure debug to report:
  // its authentication status shows no secure state, and its DHCSR leaves the
  // secure-debug bit clear. Reported, the detection takes the chip for a
  // TrustZone one and asks a flash controller it may not have.
  if (r.kind == Kind::M23 && !facts.trustZone && facts.boundaryWord == 0) {
    p.dauthStatus &= 0x0Fu;
    p.secureDebug = false;
  }
  // The Ozlenar chips split their second data flash by a CONFIG word.
  // Their non-secure SRAM mask is one word of 32 blocks of 8 KiB; the secure
  // part is the first 64 KiB.
  if (name == "Ozlenar") {
    p.dataFlashControlAddress = p.configBase + 0x38u;
    p.nsSramMaskWords = p.peripheralBase + 0x2F020u;
    p.nsSramMaskBits = 32;
    p.nsSramMaskWordCount = 1;
    p.nsSramMaskBlock = 8 * 1024;
    p.nsSramStart = 0x10000u;
  }
  // The Nyxar chips: CONFIG5 makes each of the four data-flash banks secure or
  // not, their non-secure SRAM is counted in 16 KiB blocks, and their data
  // flash is read through the controller's scrambler when it is switched on
  // (it stores what it is given).
  if (name == "Morzik") {
    p.dataFlashBankMaskAddress = p.configBase + 0x28u;
    p.dataScrambler = p.ispBase + 0x100u;
    p.scramblerReadsOnly = true;
    // They leave the factory in their first life-cycle stage and show their
    // ids as controller registers too.
    p.plmStage = 0;
    p.idRegisters = true;
    // Their CONFIG0 bit 1 is no security lock: they shut the debugger out
    // through their debug protection only.
    p.configLock = false;
  }
  // The key-code mailboxes of the key-code families (the Pexlor dialog's Gavzorn
  // and Hyzvol/B chips among them) and of the Nyxar and Quzane chips.
  p.keyMailboxes = name == "Izmora" || name == "Pexlor" || name == "Hyzvol" || name == "Morzik" || name == "Quzane";
  if (r.kind == Kind::M55 || r.kind == Kind::M85) p.resetRegisterOffset = 0x04u;
  // The M0+ key-code chips load their flash-protection register pairs
  // (0x4000E030.., 0x4000E050..) at reset; a chip fresh from the factory
  // protects nothing.
  if (name == "Izmora")
    for (uint32_t a = 0x4000E030u; a < 0x4000E060u; a += 4) p.resetWords.emplace_back(a, 0xFFFFFFFFu);
  // The Quzane chips raise their life-cycle stage through a register of their own.
  if (name == "Quzane") {
    p.plmUpdateRegister = catalogue::kQuzanePlmUpdateRegister;
    p.plmUpdateKey = catalogue::kQuzanePlmWriteKey;
  }
  // The voice chips tell their OTP information word through the device-id command
  // and at 0x500000F4; their device words follow (bit 5 of the first set: the
  // part's flash is not one-time programmable). Their flash erases in 512-byte
  // pages, and the word at 0x40004000 comes out of reset with bit 7 set.
  if (name == "Klozar" || name == "Haxvel") {
    // Only CONFIG0 bit 1 locks them: the words after it are information
    // words the windows write as the user gives them, no lock byte.
    p.advanceLockByte = false;
    p.otpInfoWord = 0x00000020u;
    p.pageSize = 512;
    p.fixedWords = {{0x500000F4u, *p.otpInfoWord}, {0x500000F8u, 0x00000020u}, {0x500000FCu, 0x00000000u}};
    p.resetWords = {{0x40004000u, 0x00000080u}};
    p.watchdogControl = 0;  // that word is their control word, a plain register
    // The board's flash hangs on the first SPI device; the other devices the
    // windows offer find nothing there.
    p.externalFlashPinSet = 0;
  }
  // The Haxvel chips show their part's option bits at 0x50000144 after the key
  // words 0x20, 0x12, 0x88 (bit 8: an Ilzmor part); the word beside it and the
  // Ilzmor parts' CONFIG words in the flash controller are plain registers.
  // The series' first part, a Jivrax part, runs its program from the SPI flash
  // on its board (an Ilzmor part from its APROM).
  if (name == "Haxvel") {
    // Their CONFIG word's bit 1 is no security lock.
    p.configLock = false;
    p.externalFlashSize = 0x200000u;
    p.programOnBoardFlash = true;
    p.optionRegister = 0x50000144u;
    p.optionKey = {0x20u, 0x12u, 0x88u};
    p.resetWords.insert(p.resetWords.end(),
                        {{0x50000148u, 0u}, {0x5000C100u, 0xFFFFFFFFu}, {0x5000C104u, 0xFFFFFFFFu}});
  }
  // The Jozrek and Krivax chips have no lock bit in their CONFIG words (their
  // CONFIG2 is no lock byte either): the Jozrek chips lock through their
  // region-lock words, the Krivax chips through their debug protection and
  // life-cycle stage.
  if (name == "Jozrek" || name == "Krivax") {
    p.advanceLockByte = false;
    p.configLock = false;
  }
  // The CONFIG0 bit 1 and CONFIG2 of the Yoxmer chips and their sisters are no
  // lock: their debug protection is the DPM and the life-cycle stage.
  // The Nivzoran chips are Yoxmer chips of another series.
  if (name == "Yoxmer" || name == "Nivzoran" || name == "Zelvix" || name == "Novrix" || name == "Ozlenar")
    p.configLock = false;
  // The Frazzik chips (the Qovaltri parts among them) have no lock bit in
  // their CONFIG words either: they lock their regions through the word their
  // image writes into the information flash.
  if (name == "Frazzik") p.configLock = false;
  // Execute-only regions from the records the families' images write.
  if (name == "Ixtral") {
    p.xomRecordBase = 0x0F200000u;
    p.xomRecordCount = 2;
    p.xomPairRegisters = true;
  } else if (name == "Hozmar" || name == "Rozvek") {
    p.xomRecordBase = 0x0F200000u;
  } else if (name == "Trezmo") {
    p.xomRecordBase = 0x00200000u;
  }
  for (const XomRecordRow& x : XomRecordRows()) {
    if (name != x.family) continue;
    p.xomRecordBase = x.base;
    p.xomRecordForm = x.form;
    p.xomPageUnit = x.pageUnit;
    p.xomEraseKey = x.eraseKey;
    p.xomPairRegisters = x.pairRegisters;
    p.xomAtPowerOnOnly = x.powerOnOnly;
  }
  if (name == "Pravex") p.checksumByteSum = true;
  // The data flash of the Zelvix, Novrix and Ozlenar chips goes only page by
  // page (the Ozlenar EEPROM lies at the top of their second one).
  std::vector<std::string>& keeps = p.chipEraseKeeps;
  if (name == "Zelvix") keeps.insert(keeps.end(), {"DATA"});
  if (name == "Novrix") keeps.insert(keeps.end(), {"DATA", "DATA2"});
  if (name == "Ozlenar") keeps.insert(keeps.end(), {"DATA", "DFLASH1", "EEPROM"});
  if (name == "Gorzak") p.configSlots = 8;
  // A Fyndor chip's whole-chip erase leaves CONFIG2's lock byte open (0x5A in
  // bits 7-0 and 15-8), so an erased chip is not locked by it.
  if (name == "Fyndor") p.chipEraseWords = {{0x00300008u, 0xFFFF5A5Au}};
  // The Krivax chips show their protection state among their system registers
  // and take its changes, and their non-secure boundary, from records in their
  // information flash at a power-on.
  if (name == "Krivax") {
    p.dpmStateRegisters = p.peripheralBase + 0x2F600u;
    p.dpmRecordAddress = 0x00610000u;
    p.plmRecordAddress = 0x00610800u;
    p.recordsAtPowerOnOnly = true;
    p.dataScrambler = p.ispBase + 0x100u;
    // Their whole-chip erase opens a debug-protected chip at once: the window
    // reads the debug domain right after its erase and connects again, with no
    // power cycle between.
    p.chipEraseOpensDebugProtection = true;
  }
  // The Uzvarn chips leave the factory with CONFIG2's boot-lock byte open (0x5A
  // in bits 15-8), and their whole-chip erase leaves it open too: the window
  // erases with no CONFIG words and then connects, which an erased chip in
  // security boot lock would refuse.
  if (name == "Wozrik" || name == "Vexlin") p.madeWords = p.chipEraseWords = {{0x00300008u, 0xFFFF5A5Au}};
  // The standard kind's boards carry an SPI flash (1 MiB, a Winbond id) behind
  // the chip's SPI controller; the Vexlin kind has none.
  if (name == "Wozrik") p.externalFlashSize = 0x100000u;
  for (const RegionLockRow& l : RegionLockRows()) {
    if (name != l.family) continue;
    p.secureBoundaryWord = facts.boundaryWord;
    p.secureRegionLockWord = l.secureLock;
    p.allRegionLockWord = l.allLock;
  }
  // The Jozrek group's KPROM code 0xFF keeps a key without guarding anything.
  if (name == "Jozrek" || name == "Frazzik") p.kpromCode = KpromCode::NoneWhenFF;
  // The Rexmol family's controller checks its KPROM page with a blank check at 0.
  if (name == "Rexmol") p.kpromBlankCheckAtZero = true;
  // The Wazrel parts answer their own debug port, with their id word, only on
  // their own chip type; a Cortex-M probe gets nothing from them. Their program
  // lives in the SPI flash on the board, which the adapter's flash commands reach
  // through the chip and its cipher, keyed by the chip's MTP key area.
  if (name == "Wazrel") {
    p.debugPortId = r.partId2;
    p.onlyChipType = 0x500u;
    p.adapterFlashIsExternal = true;
    p.mtpKeyArea = true;
  }
  // The Grizvo kind's loader keeps its boot flags in twelve 512-byte pages
  // from its LDROM's base.
  if (name == "Grizvo") p.loaderAreaEnd = 0x101800u;
  // The memory is the catalogue part's; only areas the part records do not hold stay.
  p.regions.clear();
  for (const FamilyArea& a : FamilyAreas())
    if (name == a.family) p.familyAreas.push_back(a.region);
  p.regions = p.familyAreas;
  return p;
}

// Parts whose chips differ from their family's chip in the option words the
// family reads. An Ilzmor part shows bit 8 in its option register; bit 4 of its
// word at 0x50000148 set, its flash is reached through its own algorithm.
struct PartOptions {
  const char* family;
  const char* part;
  uint32_t optionBits;
  std::vector<std::pair<uint32_t, uint32_t>> resetWords;
  bool programOnBoardFlash = false;
};

const std::vector<PartOptions>& PartOptionRows() {
  static const std::vector<PartOptions> rows = {
      {"Haxvel", "Ilzmor", 0x100u, {{0x50000148u, 0x10u}}},
  };
  return rows;
}

}  // namespace

void ApplyPartOptions(ChipProfile& chip, const std::string& partName) {
  for (const PartOptions& o : PartOptionRows()) {
    if (!SameNameIgnoringCase(chip.name, o.family) || !SameNameIgnoringCase(partName, o.part)) continue;
    chip.optionBits = o.optionBits;
    chip.programOnBoardFlash = o.programOnBoardFlash;
    for (const auto& word : o.resetWords) {
      const uint32_t address = word.first, value = word.second;
      auto at = std::find_if(chip.resetWords.begin(), chip.resetWords.end(),
                             [&](const auto& w) { return w.first == address; });
      if (at != chip.resetWords.end())
        at->second = value;
      else
        chip.resetWords.emplace_back(address, value);
    }
  }
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<ChipProfile> FamilyBaseProfile(const std::string& family) {
  for (const FamilyRow& r : Rows())
    if (SameNameIgnoringCase(family, r.name)) return ProfileOfRow(r);
  return std::nullopt;
}

std::optional<ChipProfile> FamilyProfileForSeries(int seriesIndex, const char* familyName) {
  const FamilyRow* first = nullptr;
  for (const FamilyRow& r : Rows()) {
    if (std::find(r.series.begin(), r.series.end(), seriesIndex) == r.series.end()) continue;
    if (familyName && SameNameIgnoringCase(familyName, r.name)) return ProfileOfRow(r);
    if (!first) first = &r;
  }
  if (!first) return std::nullopt;
  return ProfileOfRow(*first);
}

std::vector<int> FamilySeries(const std::string& family) {
  for (const FamilyRow& r : Rows())
    if (SameNameIgnoringCase(family, r.name)) return r.series;
  return {};
}

std::vector<std::string> FamilyProfileNames() {
  std::vector<std::string> names;
  for (const FamilyRow& r : Rows()) names.emplace_back(r.name);
  return names;
}

}  // namespace quillon::sim
