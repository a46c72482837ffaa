#include "sim/parts/part_chip.hpp"

#include "sim/target/otfc.hpp"

#include <algorithm>

#include "catalogue/known_chips.hpp"
#include "catalogue/lookup.hpp"
#include "catalogue/part_tables.hpp"
#include "catalogue/series_names.hpp"
#include "sim/target/family_profiles.hpp"

namespace quillon::sim {

namespace {

constexpr uint32_t kDefaultRam = 0x18000u;
// The flash on the board of a part with an SPI-memory window.
constexpr uint32_t kSpimBoardFlash = 0x400000u;
constexpr uint32_t kSecondBoardFlash = 0x200000u;

// Adds a region unless it starts inside one already there; one that runs into a
// later region ends where that one starts (an area the record places inside a
// bigger one, such as an EEPROM at the top of a data flash, keeps its own kind).
// whole: the region keeps its size over an area placed inside it (the chip
// serves the area from the region while the area's own use is off).
void AddRegion(std::vector<ChipRegion>& regions, ChipRegion r, bool whole = false) {
  if (r.base == kNoAddress || r.size == 0) return;
  uint64_t end = uint64_t{r.base} + r.size;
  for (const ChipRegion& o : regions) {
    const uint64_t oEnd = uint64_t{o.base} + o.size;
    if (r.base >= o.base && r.base < oEnd) return;
    if (!whole && o.base > r.base && o.base < end) end = o.base;
  }
  r.size = static_cast<uint32_t>(end - r.base);
  regions.push_back(std::move(r));
}

bool Inside(const MemRegion& inner, const MemRegion& outer, uint32_t outerSize) {
  return inner.base >= outer.base && uint64_t{inner.base} < uint64_t{outer.base} + outerSize;
}

}  // namespace

ChipProfile ChipFromPartRecord(ChipProfile base, const ChipFlashInfo& record) {
  // A record without a page size (the voice chips' chip information gives none)
  // takes the family chip's own.
  const uint32_t page = record.pageSize  ? record.pageSize
                        : record.pageExp ? (1u << record.pageExp)
                        : base.pageSize  ? base.pageSize
                                         : 1u;
  auto pageOf = [&](uint32_t exp) { return exp ? 1u << exp : page; };
  std::vector<ChipRegion> regions;
  // Areas the family chip brings of its own (an EEPROM beside the data flash).
  for (const ChipRegion& r : base.familyAreas) regions.push_back(r);
  const RegionKind F = RegionKind::Flash;
  // The whole flash: the data flash a CONFIG word carves out of it lies inside.
  const uint32_t flash = std::max(record.flashSize, record.aprom.size);
  AddRegion(regions, {"APROM", record.aprom.base, flash, page, F});
  AddRegion(regions, {"LDROM", record.ldrom.base, record.ldrom.size, page, F});
  if (base.loaderAreaEnd && record.ldrom.base != kNoAddress && record.ldrom.base < base.loaderAreaEnd) {
    const uint32_t ldromEnd = record.ldrom.base + record.ldrom.size;
    if (ldromEnd < base.loaderAreaEnd) AddRegion(regions, {"LOADER", ldromEnd, base.loaderAreaEnd - ldromEnd, page, F});
  }
  const char* spromNames[] = {"SPROM", "SPROM1", "SPROM2"};
  for (int i = 0; i < 3; ++i) AddRegion(regions, {spromNames[i], record.sprom[i].base, record.sprom[i].size, page, F});
  if (!Inside(record.dataFlash, record.aprom, flash))
    AddRegion(regions, {"DATA", record.dataFlash.base, record.dataFlash.size, page, F});
  AddRegion(regions, {"DATA2", record.dataFlash2.base, record.dataFlash2.size, pageOf(record.dataFlash2PageExp), F});
  // The second data flash splits into a secure and a non-secure part: one flash.
  const uint32_t dflash1 =
      record.dflash1.size +
      (record.dflash1Ns.base == record.dflash1.base + record.dflash1.size ? record.dflash1Ns.size : 0);
  // Its top holds the EEPROM emulation area while the emulation is on; off,
  // that area is plain data flash.
  AddRegion(regions, {"DFLASH1", record.dflash1.base, dflash1, 4096, F}, true);
  AddRegion(regions, {"DATAROM", record.dataRom.base, record.dataRom.size, pageOf(record.dataRomPageExp), F});
  AddRegion(regions, {"DFLASH_BANK1", record.dflashBank1.base, record.dflashBank1.size, page, F});
  AddRegion(regions, {"KPROM", record.kprom.base, record.kprom.size, page, F});
  AddRegion(regions, {"OPTION", record.option.base, record.option.size, page, F});
  AddRegion(regions, {"S_OPTION", record.sOption.base, record.sOption.size, page, F});
  AddRegion(regions, {"D_OPTION", record.dOption.base, record.dOption.size, page, F});
  AddRegion(regions, {"OTP_OPTION", record.otpOption.base, record.otpOption.size, page, F});
  AddRegion(regions, {"OTP_KEY", record.otpKey.base, record.otpKey.size, page, F});
  // The OTP record counts 16-byte entries.
  AddRegion(regions, {"OTP", record.otp.base, record.otp.size * 16, page, F});
  // The CONFIG words sit at the start of one erase page; the words beyond the ones
  // the record lists (boundary, protection and execute-only records) lie in it too.
  AddRegion(regions,
            {"CONFIG", record.config.base, std::max(page, (record.config.size + 3) & ~3u), page, RegionKind::Config});
  AddRegion(regions, {"SRAM", SramBase(record), record.ramSize ? record.ramSize : kDefaultRam, 0, RegionKind::Ram});
  if (record.config.base != kNoAddress) {
    // A boundary word kept among the CONFIG words moves with them.
    if (base.nscbaAddress >= base.configBase && base.nscbaAddress - base.configBase < page)
      base.nscbaAddress = record.config.base + (base.nscbaAddress - base.configBase);
    if (base.dataFlashControlAddress >= base.configBase && base.dataFlashControlAddress - base.configBase < page)
      base.dataFlashControlAddress = record.config.base + (base.dataFlashControlAddress - base.configBase);
    if (base.dataFlashBankMaskAddress >= base.configBase && base.dataFlashBankMaskAddress - base.configBase < page)
      base.dataFlashBankMaskAddress = record.config.base + (base.dataFlashBankMaskAddress - base.configBase);
    base.configBase = record.config.base;
  }
  // The one-time areas the records name take one program per word and no erase;
  // the Jaxtor parts' A-Option block is such an area too (the Kezrel parts'
  // option block is plain flash).
  for (ChipRegion& r : regions)
    if (r.name == "OTP" || r.name == "OTP_OPTION" || r.name == "OTP_KEY" ||
        (r.name == "OPTION" && record.seriesIndex == 70))
      r.kind = RegionKind::Otp;
  base.regions = std::move(regions);
  // The Kezrel parts take a new key code through their flash controller.
  base.keyCodeSetting = base.keyMailboxes && record.seriesIndex == 72;
  // A third CONFIG word carries the second lock byte.
  base.lockByConfig2 = base.advanceLockByte && record.config.size >= 12;
  // A part that names an external SPI flash has one on its board.
  if (record.externalFlashSize) base.externalFlashSize = record.externalFlashSize;
  // A part with an SPI-memory window has a flash on its board there, read in place.
  if (record.spim.base != kNoAddress && record.spim.size) {
    if (!base.externalFlashSize) base.externalFlashSize = kSpimBoardFlash;
    base.externalFlashXip = record.spim.base;
    // Its controller ciphers the regions it is set up for; at reset it passes
    // bytes as they are.
    base.spimCipher = true;
    base.resetWords.push_back({kSpimControl, kSpimControlBypass});
    // Beside it the board carries a serial flash on the general SPI port.
    base.secondFlashSize = kSecondBoardFlash;
  }
  // A part with an SPI window reaches a flash on its board through its SPI-memory
  // controller's commands.
  if (record.spiWindow.base != kNoAddress && record.spiWindow.size && !base.externalFlashSize)
    base.externalFlashSize = kSpimBoardFlash;
  // One without flash of its own runs from it, read in place where its APROM would be.
  if (record.externalFlashSize && flash == 0)
    base.externalFlashXip = record.aprom.base == kNoAddress ? 0u : record.aprom.base;
  return base;
}

namespace {

// A part without flash of its own (one that runs from an external flash) is a
// chip too.
bool Describe(const catalogue::KnownChip& part, ChipFlashInfo* record) {
  return catalogue::DescribeKnownChip(part, record) && record->ramSize != 0;
}

ChipProfile WithPart(ChipProfile base, const catalogue::KnownChip& part, const ChipFlashInfo& record) {
  base.pdid = part.productId;
  base.partId2 = part.deviceId;
  // A chip that answers on a debug port of its own does so with its part's id word.
  if (base.debugPortId) base.debugPortId = part.deviceId;
  ApplyPartOptions(base, part.partName);
  // A part whose lookup places its data flash by CONFIG0 bit 0 and CONFIG1 gets the
  // same rule from the same lookup, applied by the chip at reset.
  const uint32_t probe = record.flashSize / 2;
  ChipFlashInfo placed{};
  if (probe && catalogue::DescribeKnownChip(part, &placed, 0xFFFFFFFEu, probe) && placed.dataFlash.base == probe &&
      placed.dataFlash.base != record.dataFlash.base && placed.dataFlash.size != 0) {
    base.dataFlashByConfig = [part](uint32_t config0, uint32_t config1) -> std::pair<uint32_t, uint32_t> {
      ChipFlashInfo r{};
      if (!catalogue::DescribeKnownChip(part, &r, config0, config1) || r.dataFlash.size == 0 ||
          r.dataFlash.base == kNoAddress)
        return {0, 0};
      return {r.dataFlash.base, r.dataFlash.size};
    };
  }
  return ChipFromPartRecord(std::move(base), record);
}

}  // namespace

std::optional<ChipProfile> ChipForPart(const catalogue::KnownChip& part) {
  ChipFlashInfo record{};
  if (!Describe(part, &record)) return std::nullopt;
  // Where families share a series, the part's own family name picks the chip.
  std::optional<ChipProfile> base = FamilyProfileForSeries(part.seriesIndex, record.familyName);
  if (!base) return std::nullopt;
  return WithPart(std::move(*base), part, record);
}

std::optional<ChipProfile> PartChip(const std::string& family) {
  // A family's default part carries the family's own identity words.
  const std::optional<ChipProfile> base = FamilyBaseProfile(family);
  const std::vector<int> series = FamilySeries(family);
  for (const catalogue::KnownChip& k : catalogue::KnownChips()) {
    const bool named = base ? k.productId == base->pdid && k.deviceId == base->partId2 &&
                                  std::find(series.begin(), series.end(), k.seriesIndex) != series.end()
                            : SameNameIgnoringCase(family, k.partName);
    if (named) return ChipForPart(k);
  }
  return std::nullopt;
}

std::optional<ChipProfile> SeriesChip(int seriesIndex) {
  const std::optional<ChipProfile> base = FamilyProfileForSeries(seriesIndex);
  if (!base) return std::nullopt;
  const std::vector<catalogue::KnownChip> parts = catalogue::KnownChips();
  for (const catalogue::KnownChip& k : parts)
    if (k.seriesIndex == seriesIndex && k.productId == base->pdid && k.deviceId == base->partId2)
      if (auto chip = ChipForPart(k)) return chip;
  // A series whose parts belong to several part groups (the Jovreziv parts of
  // the Wexlor and Drazmir groups) gives a part of the family chip's own group.
  auto groupOf = [](uint32_t productId, uint32_t deviceId) -> std::optional<catalogue::DecoderGroup> {
    for (const catalogue::ProductPart& p : catalogue::ProductParts())
      if (p.productId == productId && p.deviceId == deviceId) return p.group;
    return std::nullopt;
  };
  if (const std::optional<catalogue::DecoderGroup> group = groupOf(base->pdid, base->partId2))
    for (const catalogue::KnownChip& k : parts)
      if (k.seriesIndex == seriesIndex && groupOf(k.productId, k.deviceId) == group)
        if (auto chip = ChipForPart(k)) return chip;
  bool ownParts = false;
  for (const catalogue::KnownChip& k : parts) {
    if (k.seriesIndex != seriesIndex) continue;
    ownParts = true;
    if (auto chip = ChipForPart(k)) return chip;
  }
  if (ownParts) return std::nullopt;
  return PartChip(base->name);
}

std::optional<ChipProfile> FindChip(const std::string& name) {
  if (std::optional<ChipProfile> core = FindCoreProfile(name)) return core;
  const int series = catalogue::FindSeriesByName(name);
  if (std::optional<ChipProfile> part = PartChip(name)) {
    // A family name opens the window of the family's first series in the
    // program: a family whose default part is of another of its series (the
    // Pexlor family's is a Gavzorn part, its first series Hyzvol) gives that
    // first series' chip, or none rather than a chip of another window.
    const std::vector<int> own = FamilySeries(name);
    if (series < 0 || own.empty() || std::find(own.begin(), own.end(), series) != own.end()) return part;
    return SeriesChip(series);
  }
  if (series >= 0) return SeriesChip(series);
  // A family of parts inside another series' table (the Urzvol parts of the
  // Rexmol series): its first part.
  for (const catalogue::KnownChip& k : catalogue::KnownChips()) {
    ChipFlashInfo record{};
    if (Describe(k, &record) && record.familyName && SameNameIgnoringCase(name, record.familyName))
      return ChipForPart(k);
  }
  return std::nullopt;
}

std::optional<Chip8051Config> Chip8051ForPart(const catalogue::KnownChip& part) {
  if (part.kind != catalogue::ChipKind::Part8051) return std::nullopt;
  const catalogue::Part8051* row = catalogue::FindPart8051(part.deviceId);
  if (!row || row->PartId() != part.deviceId || part.partName != row->partName) return std::nullopt;
  Chip8051Config c;
  c.deviceId = row->deviceId;
  c.pid = row->productId;
  c.flashSize = row->flashSize;
  c.ldromMax = row->ldromMax;
  c.dataSize = row->dataSize;
  // Only a part with the SPROM flag reaches its SPROM.
  c.spromSize = (row->flags & (1u << 24)) ? row->spromSize : 0;
  // Flags bits 2-3: a part with 256-byte pages; the others erase 128 bytes at a time.
  c.pageSize = (row->flags & 0x0Cu) ? 256 : 128;
  // Flags bit 25: the adapter checks the part's APROM by its CRC-8.
  c.crc8Check = (row->flags & (1u << 25)) != 0;
  // The Quavex parts keep four CONFIG bytes and enter programming mode with the
  // first reset request of their chip type.
  const bool quavex = row->seriesIndex == 77;
  c.configSize = quavex ? 4 : 8;
  c.enterOnFirstReset = quavex;
  c.dataFlashByConfig1 = row->layout == catalogue::Layout8051::DataFlashByConfig1;
  c.dataBase = row->dataBase;
  return c;
}

std::optional<Chip8051Config> Part8051Chip(const std::string& partNumber) {
  const std::vector<catalogue::KnownChip> parts = catalogue::KnownChips();
  for (const catalogue::KnownChip& k : parts)
    if (k.kind == catalogue::ChipKind::Part8051 && SameNameIgnoringCase(partNumber, k.partName))
      return Chip8051ForPart(k);
  const int series = catalogue::FindSeriesByName(partNumber);
  for (const catalogue::KnownChip& k : parts)
    if (series >= 0 && k.kind == catalogue::ChipKind::Part8051 && k.seriesIndex == series)
      if (auto chip = Chip8051ForPart(k)) return chip;
  return std::nullopt;
}

}  // namespace quillon::sim
