#include "flows/families/pravex.hpp"

#include <algorithm>
#include <string_view>

#include "catalogue/lookup.hpp"
#include "config/config.hpp"
#include "drivers/family_target.hpp"
#include "drivers/family_traits.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/families/pravex_offline.hpp"
#include "flows/families/rozvek.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/operation_start.hpp"
#include "flows/plan_executor.hpp"
#include "flows/xom_erase.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// The chips' watchdog control word (0x40040000) and its key word before it.
const PravexFamilyRow kPravex{"Pravex",
                              "CDialog_Pravex",
                              kSeriesPravex,
                              8,
                              0x2990u,
                              0x00845000u,
                              0xFFFEFFFFu,
                              2,
                              2048,
                              36,
                              false,
                              {{0x40000u, 0x701u}},
                              {1, 2, 0, 0},
                              true,
                              PravexLock::Config0,
                              {0xFFFEFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
const PravexFamilyRow kTrezmo{"Trezmo",
                              "CDialog_Trezmo",
                              kSeriesTrezmo,
                              51,
                              0x5C90u,
                              0x01647102u,
                              0xFFFFFFFFu,
                              3,
                              0,
                              100,
                              false,
                              {{0x40000u, 0x701u}},
                              {1, 2, 0, 0},
                              true,
                              PravexLock::Config0Or2,
                              {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu},
                              0x00200000u};
const PravexFamilyRow kRozvek{"Rozvek",
                              "CDialog_Rozvek",
                              kSeriesRozvek,
                              60,
                              0x61B0u,
                              0x01B46300u,
                              0xFFFFFFFFu,
                              4,
                              0,
                              100,
                              true,
                              {{0x40008u, 0x5AA5u}, {0x40000u, 0x800u}},
                              {1, 0, 0, 0},
                              false,
                              PravexLock::None,
                              {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu},
                              0x0F200000u};

using M4Target = drivers::FamilyTarget<CICE_M4_Cache>;

// The ISP controller of the three families: at 0x4000C000, status at +0xC0.
constexpr uint32_t kControllerOffset = 0xC000u;
constexpr uint32_t kIspStatusOffset = 0xC0u;
constexpr uint32_t kIspTimeoutMs = 8000;
// The execute-only regions' status: the active mask, then one word per region.
constexpr uint32_t kXomStatus = 0x4000C0E0u;
constexpr uint32_t kXomRegion0 = 0x4000C0D0u;

#define QT(id) \
  TextRef { id, #id }
const std::vector<RegionTexts> kTexts = {
    {kRegionAprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), QT(IDS_EXCEED_APROM), QT(IDS_CAN_NOT_LOAD_APROM_PROGRAMMING),
     QT(IDS_FAILED_TO_VERIFY_APROM)},
    {kRegionAprom1, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), QT(IDS_EXCEED_APROM_BANK1),
     QT(IDS_CAN_NOT_LOAD_APROM_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_APROM)},
    {kRegionDataFlashInAprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_NVM), QT(IDS_EXCEED_NVM),
     QT(IDS_CAN_NOT_LOAD_NVM_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_NVM)},
    {kRegionDataFlash, QT(IDS_ERROR_HEX_OUT_OF_RANGE_NVM), QT(IDS_EXCEED_NVM), QT(IDS_CAN_NOT_LOAD_NVM_PROGRAMMING),
     QT(IDS_FAILED_TO_VERIFY_NVM)},
    {kRegionLdrom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_LDROM), QT(IDS_EXCEED_LDROM), QT(IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING),
     QT(IDS_FAILED_TO_VERIFY_LDROM)},
    {kRegionSprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_SPROM), QT(IDS_EXCEED_SPROM), QT(IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING),
     QT(IDS_FAILED_TO_VERIFY_SPROM)},
};
// Trezmo names its data flash's verify failure with its own text.
const std::vector<RegionTexts> kTrezmoTexts = [] {
  std::vector<RegionTexts> t = kTexts;
  for (RegionTexts& r : t)
    if (r.kind == kRegionDataFlash || r.kind == kRegionDataFlashInAprom) r.verify = QT(IDS_FAILED_TO_VERIFY_DFLASH);
  return t;
}();
#undef QT

// The region files of the windows, in the order of their rows.
const RegionRow kPravexRegions[] = {
    {kRegionAprom, "APROM", 0x40000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::pravex_file_aprom, &CAppConfig_All::pravex_program_aprom, false, "<APROM>",
     &CAppConfig_All::pravex_name_aprom},
    {kRegionDataFlashInAprom, "Data Flash", 0x40000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING", &CAppConfig_All::pravex_file_nvm, &CAppConfig_All::pravex_program_nvm, false,
     "<DataFlash>", &CAppConfig_All::pravex_name_nvm, "DATA"},
    {kRegionLdrom, "LDROM", 0x1000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::pravex_file_ldrom, &CAppConfig_All::pravex_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::pravex_name_ldrom},
    {kRegionSprom, "SPROM", 0x800, IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING",
     &CAppConfig_All::pravex_file_sprom, &CAppConfig_All::pravex_program_sprom, false, "<SPROM>",
     &CAppConfig_All::pravex_name_sprom},
};

// Trezmo's rows run APROM, LDROM, data flash; its data flash is the DATAROM.
const RegionRow kTrezmoRegions[] = {
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_aprom, &CAppConfig_All::Wozrik_program_aprom, true, "<APROM>",
     &CAppConfig_All::Wozrik_name_aprom},
    {kRegionLdrom, "LDROM", 0x1000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_ldrom, &CAppConfig_All::Wozrik_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::Wozrik_name_ldrom},
    {kRegionDataFlash, "Data Flash", 0x20000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING, "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_nvm, &CAppConfig_All::Wozrik_program_nvm, false, "<DataFlash>",
     &CAppConfig_All::Wozrik_name_nvm, "DATA"},
    {kRegionAprom1, "APROM BANK1", 0x40000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_aprom_bank1, &CAppConfig_All::Wozrik_program_aprom_bank1, true, "<APROM BANK1>",
     &CAppConfig_All::Wozrik_name_aprom_bank1},
};

const RegionRow kRozvekRegions[] = {
    {kRegionAprom, "APROM", 0x100000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_aprom, &CAppConfig_All::Wozrik_program_aprom, true, "<APROM>",
     &CAppConfig_All::Wozrik_name_aprom},
    {kRegionDataFlashInAprom, "Data Flash", 0x100000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING", &CAppConfig_All::Wozrik_file_nvm, &CAppConfig_All::Wozrik_program_nvm, false,
     "<DataFlash>", &CAppConfig_All::Wozrik_name_nvm, "DATA"},
    {kRegionLdrom, "LDROM", 0x2000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_ldrom, &CAppConfig_All::Wozrik_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::Wozrik_name_ldrom},
    {kRegionAprom1, "APROM BANK1", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_aprom_bank1, &CAppConfig_All::Wozrik_program_aprom_bank1, true, "<APROM BANK1>",
     &CAppConfig_All::Wozrik_name_aprom_bank1},
};

// Regions beside the chip's flash, each on its own port.
const RegionRow kRozvekPortRegions[] = {
    // The board's SPI flash behind the SPIM.
    {kRegionExternalFlash, "SPI flash", 0x2000000, IDS_CAN_NOT_LOAD_SPIM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_SPIM_PROGRAMMING", &CAppConfig_All::Wozrik_file_spi, &CAppConfig_All::Wozrik_program_spi, false,
     nullptr, &CAppConfig_All::Wozrik_name_spi, nullptr, PortKind::SpiFlash},
};

// The settings blocks: Pravex its own; Trezmo and Rozvek share one, each with
// its own flash algorithm.
FamilyKeys WithChecksumVerify(FamilyKeys k, FamilyKeys::Flag checksumVerify) {
  k.checksumVerify = checksumVerify;
  return k;
}
const FamilyKeys kPravexKeys = WithChecksumVerify(
    QUILLON_FAMILY_KEYS(pravex_, pravex_algorithm, pravex_algorithm_rnd, 5000, 0x00100010u, 0x0100000Eu),
    &CAppConfig_All::pravex_program_option_checksum_verify);
const FamilyKeys kTrezmoKeys =
    QUILLON_FAMILY_KEYS(Wozrik_, TavrelM4_algorithm, TavrelM4_algorithm_rnd, 3300, 0x00100010u, 0x0100000Eu);
const FamilyKeys kRozvekKeys =
    QUILLON_FAMILY_KEYS(Wozrik_, rozvek_algorithm, TavrelM4_algorithm_rnd, 3300, 0x0F100010u, 0x01000007u);

uint32_t PageOf(const PravexFamilyRow& row, uint32_t exp) { return row.fixedPageSize ? row.fixedPageSize : 1u << exp; }

// The chip's active execute-only regions: the status word's mask, each
// region's word base << 8 | pages.
std::vector<XomSpan> ReadPravexGroupXom(const PravexFamilyRow& row, CICE& ice, const ChipFlashInfo& record) {
  std::vector<XomSpan> spans;
  if (!record.xomCount) return spans;
  const uint32_t active = ice.ReadMemWord(kXomStatus, false);
  for (uint32_t i = 0; i < std::min<uint32_t>(record.xomCount, 4); ++i) {
    if (!(active & (1u << i))) continue;
    const uint32_t word = ice.ReadMemWord(kXomRegion0 + 4 * i, false);
    spans.push_back({i, word >> 8, (word & 0xFFu) * PageOf(row, record.pageExp)});
  }
  return spans;
}

}  // namespace

const PravexFamilyRow& PravexRow() { return kPravex; }
const PravexFamilyRow& TrezmoRow() { return kTrezmo; }
const PravexFamilyRow& RozvekRow() { return kRozvek; }

const PravexFamilyRow* FindPravexFamily(uint32_t seriesId) {
  for (const PravexFamilyRow* r : {&kPravex, &kTrezmo, &kRozvek})
    if (r->seriesId == seriesId) return r;
  return nullptr;
}

void PravexLayoutFromRecord(const PravexFamilyRow& row, const ChipFlashInfo& record, ChipLayout& layout) {
  const uint32_t page = PageOf(row, record.pageExp);
  layout.regions = {
      {kRegionAprom, record.aprom.base, record.aprom.size, page},
      {kRegionAprom1, record.apromBank1.base, record.apromBank1.size, page},
      {kRegionLdrom, record.ldrom.base, record.ldrom.size, page},
      {kRegionSprom, record.sprom[0].base, record.sprom[0].size, page},
      {kRegionConfig, record.config.base, record.config.size, page},
  };
  if (&row == &kTrezmo) {
    // The window's one data-flash row: the DATAROM where the part has one, else
    // the data flash the CONFIG words carve from APROM.
    if (record.dataRom.size != 0 && record.dataRom.base != kNoAddress)
      layout.regions.push_back(
          {kRegionDataFlash, record.dataRom.base, record.dataRom.size, 1u << record.dataRomPageExp});
    else
      layout.regions.push_back({kRegionDataFlash, record.dataFlash.base, record.dataFlash.size, page});
  } else {
    layout.regions.push_back({kRegionDataFlashInAprom, record.dataFlash.base, record.dataFlash.size, page});
  }
}

namespace {

// The chip's memory map as the part record of the words and the bank choice
// gives it, the CONFIG area the one the connect read; false when the part does
// not decode so (or, asked for, has no second bank).
bool LayoutByRecord(const PravexFamilyRow& row, const ChipLayout& chip, uint32_t config0, uint32_t config1, bool bank1,
                    bool needsBank1, ChipLayout& out) {
  ChipFlashInfo record{};
  if (LookupPartInfo(chip.productId, chip.partCode, config0, config1, bank1 ? 1 : 0, &record, 0) != 0 ||
      record.seriesIndex != row.seriesIndex || (needsBank1 && record.apromBank1.size == 0))
    return false;
  out = chip;
  out.record = record;
  PravexLayoutFromRecord(row, record, out);
  if (const RegionLayout* config = chip.Find(kRegionConfig))
    for (RegionLayout& r : out.regions)
      if (r.kind == kRegionConfig) r = *config;
  return true;
}

}  // namespace

bool PravexGroupLayoutFor(const PravexFamilyRow& row, const ChipLayout& chip, const std::array<uint32_t, 4>& words,
                          ChipLayout& out) {
  // A part without a chip has no words of its own to decode.
  if (!chip.productId) {
    out = chip;
  } else {
    // The second bank stays split where the chip's layout has it split.
    const RegionLayout* bank1 = chip.Find(kRegionAprom1);
    if (!LayoutByRecord(row, chip, words[0], words[1], bank1 && bank1->Present(), false, out)) return false;
  }
  out.record.ldromRelative = PravexLdromRelative(row, words[0]);
  return true;
}

bool PravexLdromRelative(const PravexFamilyRow& row, uint32_t config0) {
  // With CONFIG0 bit 6 set the chip boots its LDROM code from 0: a HEX image
  // linked there is an offset into LDROM. Rozvek's images always carry their
  // addresses.
  return &row != &kRozvek && (config0 & 0x40u) != 0;
}

bool PravexGroupBankLayout(const PravexFamilyRow& row, const ChipLayout& chip, ChipLayout& out) {
  return LayoutByRecord(row, chip, chip.config[0], chip.config[1], true, true, out);
}

ChipLayout PravexGroupJobLayout(const PravexFamilyRow& row, const ChipLayout& chip, const FamilyJob& job) {
  const bool bank1 =
      std::any_of(job.regions.begin(), job.regions.end(), [](const JobRegion& r) { return r.kind == kRegionAprom1; });
  if (row.seriesId == kSeriesPravex || !chip.productId || !bank1) return chip;
  ChipLayout split;
  return PravexGroupBankLayout(row, chip, split) ? split : chip;
}

bool PravexLockedAtConnect(const PravexFamilyRow& row, const std::array<uint32_t, 4>& c, bool config2Lock) {
  switch (row.lock) {
    case PravexLock::None:
      return false;
    case PravexLock::Config0Or2:
      if (config2Lock && (c[2] & 0x5Au) != 0x5Au) return true;
      [[fallthrough]];
    case PravexLock::Config0:
      return (c[0] & 0x2u) == 0;
  }
  return false;
}

IdentifyRecipe PravexRecipe(const PravexFamilyRow& row, int bank1) {
  IdentifyRecipe r;
  r.productIdAt = 0x40000000u;
  r.openController = [](CICE& ice, const FamilyDescription&, const ChipLayout&) {
    auto* target = dynamic_cast<M4Target*>(&ice);
    if (!target) throw CICEException("The adapter object is not one of a Cortex-M4 family.", 1);
    return IspIdReader(
        std::make_shared<CFlash_Tavrel<M4Target>>(target, 0x40000000u, kControllerOffset, kIspStatusOffset));
  };
  // The second lookup places the data flash (and bank 1) by the CONFIG words.
  r.decode = [&row, bank1](CICE&, const FamilyDescription&, const ChipIdReader*, const ChipLayout& ids,
                           const std::array<uint32_t, 2>* config, ChipFlashInfo& record) {
    return LookupPartInfo(ids.productId, ids.partCode, config ? (*config)[0] : row.firstLookupConfig0,
                          config ? (*config)[1] : 0xFFFFFFFFu, config ? bank1 : 0, &record, 0) == 0;
  };
  r.belongs = [&row](const ChipFlashInfo& first) { return first.seriesIndex == row.seriesIndex; };
  r.configFromRecord = true;
  r.configWords = row.configWords;
  // The words the part has beyond its CONFIG block read as erased.
  r.configPreset = row.erasedConfig;
  r.afterConfig = [&row](CICE&, const FamilyDescription&, const ChipIdReader&, const ChipFlashInfo& first,
                         ChipLayout& out) {
    // A chip refused for its lock is erased as this part, and its algorithms
    // loaded again into the part's RAM.
    out.record = first;
    out.ramSize = row.algorithmRam && first.algoRamSize ? first.algoRamSize : first.ramSize;
    // A part's lock rests on its third CONFIG word only where it has one.
    const bool config2Lock = first.config2Lock && first.config.size >= 12;
    if (PravexLockedAtConnect(row, out.config, config2Lock)) QFLOW_FAIL(IDS_FLASH_LOCK_PROTECTED, 2);
  };
  r.take = [&row](CICE& ice, const FamilyDescription&, const ChipIdReader*, ChipFlashInfo& record, ChipLayout& out) {
    out.record = record;
    out.ramSize = row.algorithmRam && record.algoRamSize ? record.algoRamSize : record.ramSize;
    PravexLayoutFromRecord(row, record, out);
    // Every run on the chip as connected (quillon-prog's checks among them)
    // places an LDROM HEX image linked at 0 by the CONFIG0 the chip holds.
    out.record.ldromRelative = PravexLdromRelative(row, out.config[0]);
    out.xom = ReadPravexGroupXom(row, ice, record);
    // The Trezmo window serves parts of two codes: the adapter is told the part's.
    if (&row == &kTrezmo) dynamic_cast<M4Target&>(ice).SetChipType(TrezmoChipType(record));
    // A Rozvek part with a key store: which slots hold a key, for the window's
    // texts and the Start's check of the key store's lock.
    out.keyStoreStatus = &row == &kRozvek && record.keyStore ? ReadRozvekKeyStoreState(ice) : 0;
  };
  r.uniqueIds = UniqueIdsStep::Last;
  return r;
}

IdentifyResult IdentifyPravexFamilyChip(CICE& ice, const PravexFamilyRow& row, ChipLayout& out, int bank1) {
  return RunIdentify(ice, FamilyDescription{}, PravexRecipe(row, bank1), out);
}

int TrezmoChipType(const ChipFlashInfo& part) {
  const int pravex = drivers::FamilyTraitsOf(kPravex.family).chipType;
  const int trezmo = drivers::FamilyTraitsOf(kTrezmo.family).chipType;
  return part.seriesName && std::string_view(part.seriesName) == kPravex.family ? pravex : trezmo;
}

bool TrezmoLockedAfterProgram(const ChipFlashInfo& part, const std::array<uint32_t, 4>& c) {
  if (TrezmoChipType(part) != drivers::FamilyTraitsOf(kTrezmo.family).chipType) return (c[0] & 0x2u) == 0;
  return (c[0] & 0x802u) != 0x802u || (c[2] & 0x5Au) != 0x5Au;
}

namespace {

// The checksum steps: one per verified region, its kind in the step's id.
constexpr int kChecksumStep = 0x4300;

const RegionTexts* TextsOf(int kind) {
  for (const RegionTexts& t : kTexts)
    if (t.kind == kind) return &t;
  return nullptr;
}

TextRef ChecksumFailure(int kind) {
  switch (kind) {
    case kRegionAprom:
      return {IDS_FAILED_TO_CHECKSUM_VERIFY_APROM, "IDS_FAILED_TO_CHECKSUM_VERIFY_APROM"};
    case kRegionLdrom:
      return {IDS_FAILED_TO_CHECKSUM_VERIFY_LDROM, "IDS_FAILED_TO_CHECKSUM_VERIFY_LDROM"};
    default:
      return {IDS_FAILED_TO_CHECKSUM_VERIFY_NVM, "IDS_FAILED_TO_CHECKSUM_VERIFY_NVM"};
  }
}

}  // namespace

void AddPravexChecksumSteps(ProgramPlan& plan) {
  // After the last verify of each region, before anything else follows it.
  for (size_t i = plan.steps.size(); i-- > 0;) {
    const auto* v = std::get_if<step::Verify>(&plan.steps[i]);
    if (!v || !TextsOf(v->kind) || v->kind == kRegionSprom) continue;
    const bool last =
        std::none_of(plan.steps.begin() + static_cast<ptrdiff_t>(i) + 1, plan.steps.end(), [&](const Step& s) {
          const auto* w = std::get_if<step::Verify>(&s);
          return w && w->kind == v->kind;
        });
    if (last)
      plan.steps.insert(plan.steps.begin() + static_cast<ptrdiff_t>(i) + 1,
                        step::Family{kChecksumStep + v->kind, v->name + " checksum"});
  }
}

bool RunPravexChecksumStep(int id, StepContext& c) {
  const int kind = id - kChecksumStep;
  if (!TextsOf(kind)) return false;
  // The span the region's verifies covered, in whole pages, erased bytes
  // outside the image.
  uint64_t from = UINT64_MAX, to = 0;
  uint32_t page = 0;
  for (const Step& s : c.plan.steps)
    if (const auto* v = std::get_if<step::Verify>(&s); v && v->kind == kind) {
      from = std::min<uint64_t>(from, v->address);
      to = std::max<uint64_t>(to, uint64_t(v->address) + v->length);
      page = v->pageSize ? v->pageSize : 2048;
    }
  if (from >= to) return true;
  const uint64_t a = from / page * page;
  const uint64_t end = (to + page - 1) / page * page;
  std::vector<uint8_t> bytes(static_cast<size_t>(end - a), 0xFF);
  for (const Step& s : c.plan.steps)
    if (const auto* v = std::get_if<step::Verify>(&s); v && v->kind == kind)
      for (const ImageSegment& seg : v->expected)
        for (size_t i = 0; i < seg.bytes.size(); ++i)
          if (seg.address + i >= a && seg.address + i < end)
            bytes[static_cast<size_t>(seg.address + i - a)] = seg.bytes[i];
  uint32_t expected = 0;
  for (uint8_t b : bytes) expected += b;
  auto* target = dynamic_cast<M4Target*>(&c.ice);
  if (!target) throw CICEException("The adapter object is not one of a Cortex-M4 family.", 1);
  CFlash_Tavrel<M4Target> flash(target, c.d.peripheralBase, kControllerOffset, kIspStatusOffset);
  const uint32_t sum = flash.CalcChecksum(static_cast<uint32_t>(a), static_cast<uint32_t>(end - a));
  if (sum != expected) {
    const TextRef t = ChecksumFailure(kind);
    throw CICEException(Text(t.id, t.name), 1);
  }
  return true;
}

FamilyDescription PravexFamilyDescription(const PravexFamilyRow& row) {
  const PravexFamilyRow* r = &row;
  const drivers::FamilyTraits& facts = drivers::FamilyTraitsOf(row.family);
  FamilyDescription d;
  d.family = row.family;
  d.settingsPrefix = &row == &kPravex ? "pravex_" : "Wozrik_";
  d.chipType = facts.chipType;
  d.peripheralBase = facts.peripheralBase;
  d.controllerOffset = kControllerOffset;
  d.cpuParts = {0xC200u, 0xC240u, 0xD200u};
  d.watchdogWrites = row.watchdogWrites;
  d.heldProbeReset = row.connectFallback;
  d.probeHeldInReset = row.secondProbeReset;
  d.reservedSize = row.reservedSize;
  // The algorithm's reset locks the controller's registers again; the images
  // expect them open.
  d.unlockForAlgorithm = true;
  UseIdentifyRecipe(d, PravexRecipe(*r, 0));
  // An identification that fails while the chip still answers is retried at
  // a slower clock, then ends in the erase question.
  d.identifyFailureRetries = true;
  d.partLayout = [r](uint32_t productId, uint32_t partCode, int checkPid, ChipLayout& out) {
    ChipFlashInfo record{};
    if (LookupPartInfo(productId, partCode, r->firstLookupConfig0, 0xFFFFFFFFu, 0, &record, checkPid) != 0 ||
        record.seriesIndex != r->seriesIndex)
      return false;
    out.record = record;
    out.ramSize = r->algorithmRam && record.algoRamSize ? record.algoRamSize : record.ramSize;
    PravexLayoutFromRecord(*r, record, out);
    return true;
  };
  // The connect's own lock test ran in the identification; these words are the
  // ones the identification accepted.
  d.isLocked = [r](const std::array<uint32_t, 4>& c) {
    return r->lock != PravexLock::None && PravexLockedAtConnect(*r, c, false);
  };
  // The whole-chip erase writes CONFIG0 back at once: Pravex with its fixed
  // word, Trezmo with its part's CONFIG0 mask (none when the mask is all ones).
  if (&row == &kPravex)
    d.chipEraseWords = [](const ChipLayout&) { return std::vector<uint32_t>{0xFFFEFFFFu}; };
  else if (&row == &kTrezmo)
    d.chipEraseWords = [](const ChipLayout& chip) {
      const uint32_t mask = chip.record.config0Mask;
      return mask != 0xFFFFFFFFu && mask != 0 ? std::vector<uint32_t>{mask} : std::vector<uint32_t>{};
    };
  ProgramRules& p = d.program;
  p.texts = &row == &kTrezmo ? kTrezmoTexts : kTexts;
  p.configWords = row.configWords;
  // An erase of the CONFIG page that writes no words puts back at once the
  // CONFIG0 bits the part keeps clear (Pravex bit 16, Trezmo its part's
  // CONFIG0 mask), and an erase-only run reads the words back against what the
  // erase left.
  p.blankCheckConfig = true;
  if (&row == &kPravex) p.configErased[0] = 0xFFFEFFFFu;
  if (&row == &kTrezmo)
    d.forChip = [](FamilyDescription& x, const ChipLayout& chip) {
      const uint32_t mask = chip.record.config0Mask;
      x.program.configErased[0] = mask != 0 ? mask : 0xFFFFFFFFu;
    };
  // CONFIG0 and CONFIG1 carve the data flash out of APROM: an operation's
  // regions lie where the words it leaves in the chip place them.
  p.layoutFor = [r](const ChipLayout& chip, const std::array<uint32_t, 4>& words, ChipLayout& out) {
    return PravexGroupLayoutFor(*r, chip, words, out);
  };
  // The adapter's whole-chip erase takes the data flash with the rest of the
  // flash the window programs; what it does to an SPROM nobody tells.
  p.chipEraseLeaves = {};
  p.chipEraseUnknown = {kRegionSprom};
  if (&row == &kPravex) {
    // Each verified region is summed once more by the flash controller.
    p.adjust = [](ProgramPlan& plan, const ProgramOptions& o) {
      if (o.checksumVerify) AddPravexChecksumSteps(plan);
    };
    p.familyStep = [](int id, StepContext& c) {
      if (!RunPravexChecksumStep(id, c)) throw CICEException("The family has no such program step.", 1);
    };
  }
  if (row.xomRecords) {
    // Besides the regions the images meet, those the run's new settings replace
    // go whole before anything is programmed.
    // The chip takes the erase at a reset: it is reset, its algorithms loaded
    // again and its regions read again before anything is programmed.
    p.adjust = [](ProgramPlan& plan, const ProgramOptions& o) {
      PlanXomErase(plan, o, XomSpansReplaced(plan.layout, o), true);
    };
    p.familyStep = [r = &row](int id, StepContext& c) {
      if (id == kXomReadAgainStep) {
        c.layout.xom = ReadPravexGroupXom(*r, c.ice, c.layout.record);
        return;
      }
      if (!RunXomEraseWhole(id, c)) throw CICEException("The family has no such program step.", 1);
    };
  }
  return d;
}

void AddPravexGroupXomWrites(const PravexFamilyRow& row, const ChipLayout& chip, const PravexXomChoice& xom,
                             ProgramOptions& o) {
  const ChipFlashInfo& part = chip.record;
  if (!row.xomRecords || !o.config || !part.xomCount || !xom.writeFlag) return;
  const uint32_t page = PageOf(row, part.pageExp);
  for (uint32_t i = 0; i < std::min<uint32_t>(part.xomCount, 4); ++i) {
    if (!(xom.writeFlag & (1u << i))) continue;
    const uint64_t length = uint64_t{xom.settings[i] & 0xFFu} * page;
    o.xomSettings.push_back({i, xom.settings[i] >> 8, static_cast<uint32_t>(std::min<uint64_t>(length, 0xFFFFFFFFu))});
  }
  // The records use the same form as the Hozmar chips'. The chip files each in
  // its region's place and takes it at its next reset: they are not read back.
  if (std::optional<std::vector<uint8_t>> records = HozmarXomRecords(part, xom.writeFlag, xom.settings))
    o.areas.push_back(AreaWrite{"XOM settings", row.xomRecords, std::move(*records), {}, false});
  if (o.program) o.resetAfter = true;
}

std::string TrezmoStartRefusal(const ChipFlashInfo& part, bool chipSetting, const PravexXomChoice& xom,
                               std::optional<uint32_t> serialAddress) {
  if (!chipSetting || !part.xomCount || !xom.writeFlag || !serialAddress) return {};
  const uint32_t page = PageOf(kTrezmo, part.pageExp);
  std::vector<XomSpan> spans;
  for (uint32_t i = 0; i < std::min<uint32_t>(part.xomCount, 4); ++i)
    if (xom.writeFlag & (1u << i)) spans.push_back({i, xom.settings[i] >> 8, (xom.settings[i] & 0xFFu) * page});
  return XomStartRefusal(spans, serialAddress, std::nullopt);
}

void ShapePravexGroupRequest(const PravexFamilyRow& row, const ChipLayout& chip, const FamilyJob& job,
                             ProgramRequest& request) {
  if (const auto* xom = std::any_cast<PravexXomChoice>(&job.family))
    AddPravexGroupXomWrites(row, chip, *xom, request.options);
  else if (const auto* rozvek = std::any_cast<RozvekJobChoice>(&job.family))
    AddPravexGroupXomWrites(row, chip, rozvek->xom, request.options);
  // A Rozvek chip connects whatever its locks; one whose words held a lock when
  // it connected (security lock, advanced or key-store protection lock) takes
  // the new CONFIG words only from a reset.
  ProgramOptions& o = request.options;
  const std::array<uint32_t, 4>& was = chip.config;
  if (&row == &kRozvek && o.program && o.config && ((was[0] & 0x2u) == 0 || (was[2] & 0x5A5Au) != 0x5A5Au))
    o.resetAfter = true;
}

std::span<const RegionRow> PravexRegions() { return kPravexRegions; }
std::span<const RegionRow> TrezmoRegions() { return kTrezmoRegions; }
std::span<const RegionRow> RozvekRegions() { return kRozvekRegions; }
std::span<const RegionRow> RozvekPortRegions() { return kRozvekPortRegions; }
FamilyDescription PravexSeriesDescription(uint32_t) { return PravexFamilyDescription(kPravex); }
FamilyDescription TrezmoSeriesDescription(uint32_t) { return PravexFamilyDescription(kTrezmo); }
FamilyDescription RozvekSeriesDescription(uint32_t) { return PravexFamilyDescription(kRozvek); }
const FamilyKeys& PravexKeys(uint32_t) { return kPravexKeys; }
const FamilyKeys& TrezmoKeys(uint32_t) { return kTrezmoKeys; }
const FamilyKeys& RozvekKeys(uint32_t) { return kRozvekKeys; }

namespace {

// A project of these windows keeps offline mode with the part, and where its
// HEX images started (Trezmo keeps its data flash in word 5).
ProjectRules PravexGroupProject(const PravexFamilyRow& row) {
  ProjectRules p;
  p.keepsOfflineMode = true;
  p.deviceId = true;
  if (&row == &kPravex)
    p.hexStarts = {{kRegionAprom, 0}, {kRegionDataFlashInAprom, 1}, {kRegionLdrom, 4}};
  else if (&row == &kTrezmo)
    p.hexStarts = {{kRegionAprom, 0}, {kRegionDataFlash, 5}, {kRegionAprom1, 2}, {kRegionLdrom, 4}};
  else
    p.hexStarts = {{kRegionAprom, 0}, {kRegionDataFlashInAprom, 1}, {kRegionAprom1, 2}, {kRegionLdrom, 4}};
  if (&row == &kRozvek)
    p.settingFiles = {
        {"<OTP>", &CAppConfig_All::Wozrik_file_otp, &CAppConfig_All::Wozrik_name_otp},
        {"<SPI_FLASH>", &CAppConfig_All::Wozrik_file_spi, &CAppConfig_All::Wozrik_name_spi, false, nullptr, nullptr, 0,
         kRozvekSpiLimit},
        {"<ROTPK>", &CAppConfig_All::rozvek_file_rotpk, &CAppConfig_All::rozvek_name_rotpk, true,
         &CAppConfig_All::Wozrik_program_securekey},
    };
  // Each region's file goes into a project up to what the region's file takes.
  const std::span<const RegionRow> regions = &row == &kPravex   ? std::span<const RegionRow>(kPravexRegions)
                                             : &row == &kTrezmo ? std::span<const RegionRow>(kTrezmoRegions)
                                                                : std::span<const RegionRow>(kRozvekRegions);
  for (const RegionRow& r : regions)
    if (r.tag) p.largeFiles.emplace_back(r.kind, r.capacity);
  return p;
}

}  // namespace

FamilyHooks PravexHooks(uint32_t) {
  FamilyHooks h;
  h.planOffline = [](const OfflineBuild& b) { return PlanPravexGroupJob(kPravex, b); };
  h.jobLayout = [](const FamilyDescription&, const ChipLayout& chip, const FamilyJob& job) {
    return PravexGroupJobLayout(kPravex, chip, job);
  };
  h.shapeRequest = [](const ChipLayout& chip, const FamilyJob& job, ProgramRequest& request) {
    ShapePravexGroupRequest(kPravex, chip, job, request);
  };
  h.project = PravexGroupProject(kPravex);
  h.imageFileRefusesSerialAndLimits = true;
  return h;
}

FamilyHooks TrezmoHooks(uint32_t) {
  FamilyHooks h;
  h.planOffline = [](const OfflineBuild& b) { return PlanPravexGroupJob(kTrezmo, b); };
  h.jobLayout = [](const FamilyDescription&, const ChipLayout& chip, const FamilyJob& job) {
    return PravexGroupJobLayout(kTrezmo, chip, job);
  };
  h.shapeRequest = [](const ChipLayout& chip, const FamilyJob& job, ProgramRequest& request) {
    ShapePravexGroupRequest(kTrezmo, chip, job, request);
  };
  h.project = PravexGroupProject(kTrezmo);
  h.imageFileRefusesSerialAndLimits = true;
  // Without a part: the rule of the family's own parts.
  h.lockedAfterProgram = [](const std::array<uint32_t, 4>& c) {
    ChipFlashInfo trezmo{};
    return TrezmoLockedAfterProgram(trezmo, c);
  };
  h.lockedAfterProgramOn = [](const ChipLayout& chip, const std::array<uint32_t, 4>& c) {
    return TrezmoLockedAfterProgram(chip.record, c);
  };
  return h;
}

FamilyHooks RozvekHooks(uint32_t) {
  FamilyHooks h;
  h.planOffline = [](const OfflineBuild& b) { return PlanPravexGroupJob(kRozvek, b); };
  h.jobLayout = [](const FamilyDescription&, const ChipLayout& chip, const FamilyJob& job) {
    return PravexGroupJobLayout(kRozvek, chip, job);
  };
  h.shapeRequest = [](const ChipLayout& chip, const FamilyJob& job, ProgramRequest& request) {
    ShapePravexGroupRequest(kRozvek, chip, job, request);
  };

  h.project = PravexGroupProject(kRozvek);
  h.imageFileRefusesSerialAndLimits = true;
  h.forceEraseWarning = {IDS_WARNING_FORCE_ERASE_FLASH, "IDS_WARNING_FORCE_ERASE_FLASH"};
  h.lockedAfterProgram = [](const std::array<uint32_t, 4>& c) {
    return (c[0] & 0x2u) == 0 || (c[0] & 0x800u) == 0 || (c[2] & 0x5A5Au) != 0x5A5Au;
  };
  h.run = MakeRozvekRun;
  h.spiFlash = [](const CAppConfig_All* c, const ChipLayout& chip, const FamilyJob& job) {
    if (!RozvekHasSpim(chip)) throw CICEException("This chip has no SPI flash.", 1);
    RozvekSpim spim;
    if (c)
      spim = {c->rozvek_spim_option,     0, 0, c->rozvek_spim_cipher_enable, c->rozvek_spim_cipher_key1,
              c->rozvek_spim_cipher_key2};
    if (job.spiFlash && job.spiFlash->cipher) {
      spim.cipher = true;
      spim.key1 = job.spiFlash->cipherKeys[0];
      spim.key2 = job.spiFlash->cipherKeys[1];
    }
    return RozvekSpiFlashAccess(c ? ExeRelativeToAbsolute(c->rozvek_algorithm_spim) : std::string(), chip, spim);
  };
  return h;
}

std::span<const SeriesPartGroups> PravexPartGroups() {
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesPravex,
       158,
       0,
       true,
       5,
       {{0x2990, 0x00845000}, {0x2980, 0x00845100}, {0x2B71, 0x00945000}, {0x2B61, 0x00945100}, {0x3C80, 0x00845400}}},
  };
  return groups;
}
std::span<const SeriesPartGroups> TrezmoPartGroups() {
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesTrezmo,
       146,
       0,
       true,
       4,
       {{0x5C90, 0x01647102}, {0x5C71, 0x01647103}, {0x3C80, 0x01647100}, {0x3C70, 0x01647101}}},
  };
  return groups;
}
std::span<const SeriesPartGroups> RozvekPartGroups() {
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesRozvek, 159, 0, true, 3, {{0x61B0, 0x01B46300}, {0x6190, 0x01B46400}, {0x6670, 0x01C46000}}},
  };
  return groups;
}

const RecordWindow& PravexWindow() {
  static const RecordWindow window{"PravexGroup", 21237, &CAppConfig_All::pravex_config_history};
  return window;
}
const RecordWindow& TrezmoWindow() {
  static const RecordWindow window{"PravexGroup", 21242, &CAppConfig_All::Tavrel1_config_history};
  return window;
}

}  // namespace quillon::flows
