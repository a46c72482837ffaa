#include "flows/families/wexlor.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "catalogue/decoders.hpp"
#include "catalogue/offline_layout.hpp"
#include "catalogue/part_names.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "link/ice_m0.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

using WexlorTarget = drivers::CICE_Wexlor<CICE_M0_Cache>;

constexpr int kSpromKinds[] = {kRegionSprom, kRegionSprom1, kRegionSprom2};

// The configuration dialog edits for the part's flash, whatever its series.
int WexlorConfigKind(uint32_t, uint32_t, uint32_t) { return 0; }

const TazrenGroup kWexlor{"Wexlor",
                          "CDialog_Wexlor",
                          "Wexlor_",
                          {512, OffsetPastEnd::kSize},
                          true,
                          WexlorOfflineTable,
                          DecodeChipInfo_Wexlor,
                          0x40004000u,
                          {kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, kRegionSprom, kRegionConfig},
                          // No CONFIG0 bit is written back after an erase, and
                          // no CONFIG change asks for the algorithm again.
                          0xFFFFFFFFu,
                          1,
                          false,
                          false,
                          0,
                          nullptr,
                          0x102u,
                          // Each SPROM page's file goes into an image, and the
                          // first page's byte sum with it.
                          [](uint32_t, uint32_t) { return true; },
                          // An image built without a chip keeps its option
                          // bits past the fifth clear: the adapter reads no
                          // "any chip" mark in a Wexlor image.
                          false,
                          {{"Wexlor"}, "Wexlor", 0x7600, 0, true},
                          WexlorConfigKind};

#define QT(id) \
  TextRef { id, #id }
const RegionTexts kSpromPageTexts[] = {
    {kRegionSprom1, QT(IDS_ERROR_HEX_OUT_OF_RANGE_SPROM), QT(IDS_EXCEED_SPROM), QT(IDS_CAN_NOT_LOAD_SPROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_SPROM)},
    {kRegionSprom2, QT(IDS_ERROR_HEX_OUT_OF_RANGE_SPROM), QT(IDS_EXCEED_SPROM), QT(IDS_CAN_NOT_LOAD_SPROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_SPROM)},
};
#undef QT

// The three SPROM pages share one tab of each view group.
#define QUILLON_WEXLOR_ROW(KIND, NAME, CAPACITY, TEXT, FILE, PROGRAM, TAG, SUB)                     \
  {                                                                                                 \
    KIND, NAME, CAPACITY, TEXT, #TEXT, &CAppConfig_All::FILE, &CAppConfig_All::PROGRAM, false, TAG, \
        &CAppConfig_All::SUB, CAPACITY == kWexlorSpromPage ? "SPROM" : nullptr                      \
  }
const RegionRow kRegions[] = {
    QUILLON_WEXLOR_ROW(kRegionLdrom, "LDROM", 0x40000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, Wexlor_file_ldrom,
                       Wexlor_program_ldrom, "<LDROM>", Wexlor_name_ldrom),
    QUILLON_WEXLOR_ROW(kRegionAprom, "APROM", 0x40000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, Wexlor_file_aprom,
                       Wexlor_program_aprom, "<APROM>", Wexlor_name_aprom),
    QUILLON_WEXLOR_ROW(kRegionDataFlashInAprom, "Data Flash", 0x40000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING,
                       Wexlor_file_nvm, Wexlor_program_nvm, "<DataFlash>", Wexlor_name_nvm),
    QUILLON_WEXLOR_ROW(kRegionSprom, "SPROM0", kWexlorSpromPage, IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING, Wexlor_file_sprom,
                       Wexlor_program_sprom, "<SPROM>", Wexlor_name_sprom),
    QUILLON_WEXLOR_ROW(kRegionSprom1, "SPROM1", kWexlorSpromPage, IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING,
                       Wexlor_file_sprom2, Wexlor_program_sprom2, "<SPROM2>", Wexlor_name_sprom2),
    QUILLON_WEXLOR_ROW(kRegionSprom2, "SPROM2", kWexlorSpromPage, IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING,
                       Wexlor_file_sprom3, Wexlor_program_sprom3, "<SPROM3>", Wexlor_name_sprom3),
};
#undef QUILLON_WEXLOR_ROW

const FamilyKeys kKeys =
    PlacingAlgorithms(QUILLON_FAMILY_KEYS(Wexlor_, Wexlor_algorithm, Wexlor_algorithm_rnd, 5000, 0x00100010, 0),
                      &CAppConfig_All::Wexlor_ram_address, &CAppConfig_All::Wexlor_ram_size);

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The regions of the part: three SPROM pages of their own, or (bit 10 of the
// mode word set) one block of three pages that is read back whole and not
// programmed.
void TakeRecord(const ChipFlashInfo& record, bool separateSprom, ChipLayout& out) {
  out.record = record;
  out.ramSize = record.ramSize;
  LayoutFromRecord(record, out);
  const uint32_t page = 1u << record.pageExp;
  for (RegionLayout& r : out.regions)
    if (r.kind == kRegionSprom && !separateSprom) r.size = 3 * record.sprom[0].size;
  if (separateSprom)
    for (int i = 1; i < 3; ++i)
      out.regions.push_back({kSpromKinds[i], record.sprom[i].base, record.sprom[i].size, page});
}

// The watchdog's control word: bit 7 enables it; bits 0 and 8-10 give it its
// reset mode and longest period.
constexpr uint32_t kWexlorWatchdog = 0x40004000u;
constexpr uint32_t kWatchdogEnabled = 0x80u;

// An enabled watchdog is held off while the chip is identified: its longest
// period and reset mode, the other bits kept.
void HoldOffWexlorWatchdog(CICE& ice) {
  if (ice.ReadMemWord(kWexlorWatchdog) & kWatchdogEnabled)
    ice.WriteMemWord(kWexlorWatchdog, 0x701u, false, nullptr, nullptr, 0xFFFFF8FEu);
}

// Before the flash is touched the watchdog is switched off (bit 7 alone
// cleared, the others kept); one that stays enabled is held off.
void QuietWexlorWatchdog(CICE& ice) {
  uint32_t after = 0;
  ice.WriteMemWord(kWexlorWatchdog, 0, false, &after, nullptr, 0xFFFFFF7Fu);
  if (after & kWatchdogEnabled) ice.WriteMemWord(kWexlorWatchdog, 0x701u, false, nullptr, nullptr, 0xFFFFF8FEu);
}

void AddWexlorRules(uint32_t seriesId, FamilyDescription& d) {
  ProgramRules& r = d.program;
  r.texts.insert(r.texts.end(), std::begin(kSpromPageTexts), std::end(kSpromPageTexts));
  // The SPROM pages in their order, and CONFIG written after everything else.
  auto afterSprom = [](std::vector<int>& order) {
    const auto at = std::find(order.begin(), order.end(), kRegionSprom);
    if (at != order.end()) order.insert(at + 1, {kRegionSprom1, kRegionSprom2});
  };
  afterSprom(r.eraseOrder);
  afterSprom(r.programOrder);
  r.chipEraseLeaves = {kRegionSprom, kRegionSprom1, kRegionSprom2};
  r.configLast = true;
  r.layoutFor = [](const ChipLayout& chip, const std::array<uint32_t, 4>& words, ChipLayout& out) {
    ChipFlashInfo record{};
    if (!DecodeChipInfo_Wexlor(chip.productId, chip.partCode, words[0], words[1], &record)) return false;
    out = chip;
    TakeRecord(record, WexlorSeparateSprom(chip), out);
    // CONFIG stays where the connect found it.
    if (const RegionLayout* config = chip.Find(kRegionConfig))
      for (RegionLayout& region : out.regions)
        if (region.kind == kRegionConfig) region = *config;
    return true;
  };
  r.familyStep = [seriesId, step = r.familyStep](int id, StepContext& c) {
    if (id == kTazrenQuietWatchdog) return QuietWexlorWatchdog(c.ice);
    if (id != kTazrenIdentifyAgain) return step(id, c);
    IdentifyGroupChipAgain(c, [seriesId](CICE& ice, ChipLayout& out, const std::array<uint32_t, 2>* words) {
      return RunIdentify(ice, FamilyDescription{}, WexlorRecipe(seriesId), out, words);
    });
  };
}

// A chip without separate SPROM pages takes none of the SPROM files: its
// block is only read back.
void DropSpromWithoutPages(const ChipLayout& layout, const FamilyJob&, ProgramRequest& request) {
  if (WexlorSeparateSprom(layout)) return;
  std::erase_if(request.images, [](const RegionImage& i) {
    return i.kind == kRegionSprom || i.kind == kRegionSprom1 || i.kind == kRegionSprom2;
  });
  request.options.spromLastByte.reset();
  request.options.lastBytes.clear();
}

void ShapeWexlorOffline(const OfflineBuild& b, TazrenOfflineInput& in) {
  // Each page's part is the page whole, closed by its own last byte, whatever
  // the chip's SPROM mode.
  in.spromSize = kWexlorSpromPage;
  const ProgramOptions& o = b.request.options;
  for (OfflineRegionData& r : in.regions) {
    if (r.kind != kRegionSprom1 && r.kind != kRegionSprom2) continue;
    if (r.bytes.size() > kWexlorSpromPage) QFLOW_FAIL(IDS_EXCEED_SPROM, 1);
    r.bytes.resize(kWexlorSpromPage, 0xFF);
    const auto last = o.lastBytes.find(r.kind);
    r.bytes.back() = last == o.lastBytes.end() ? 0xFF : last->second;
  }
  // The adapter's record names the part by the catalogue's name for its id:
  // the text a chip's UCID carries is the window's part number, not that name.
  if (in.productId != 0) in.partName = CPartNum().GetPartName(in.productId);
  if (b.chip.productId == 0) {
    const WexlorDefaultPart part = WexlorDefaultPartOf(b.series->seriesId);
    in.defaultProductId = part.productId;
    in.defaultPartCode = part.deviceId;
    if (!part.seriesName) in.seriesText.clear();
  }
}

}  // namespace

bool IsJovrezivPartNumber(std::string_view partNumber) {
  return StartsWithNoCase(partNumber, kNalzeriPartPrefix) || StartsWithNoCase(partNumber, kJovrezivPartPrefix);
}

bool WexlorSeriesAccepts(uint32_t seriesId, const char* familyName, std::string_view partNumber) {
  const std::string_view name = familyName ? familyName : "";
  const bool jovreziv = IsJovrezivPartNumber(partNumber);
  struct Row {
    std::string_view family;  // empty: any
    uint32_t seriesId;
    int jovreziv;  // 1: the part number must begin with the prefix, 0: must not, -1: either
  };
  static constexpr Row kRows[] = {
      {"Wexlor", kSeriesWexlor, -1},     {"Ovrazel", kSeriesOvrazel, -1},   {"Dyzmar", kSeriesDyzmar, 0},
      {"Yazrel", kSeriesYazrel, -1},     {"Kelvozar", kSeriesKelvozar, -1}, {"Tolvazer", kSeriesTolvazer, -1},
      {"Tezvalor", kSeriesTezvalor, -1}, {"", kSeriesJovreziv, 1},
  };
  for (const Row& row : kRows) {
    if (!row.family.empty() && row.family != name) continue;
    if (row.jovreziv >= 0 && jovreziv != (row.jovreziv == 1)) continue;
    if (row.seriesId == seriesId) return true;
  }
  return false;
}

bool WexlorSeparateSprom(const ChipLayout& chip) { return chip.Find(kRegionSprom1) != nullptr; }

const TazrenGroup& WexlorGroup() { return kWexlor; }
const TazrenGroup& YazrelGroup() {
  static const TazrenGroup yazrel = [] {
    TazrenGroup g = kWexlor;
    g.dialogClass = "CDialog_Yazrel";
    return g;
  }();
  return yazrel;
}
std::span<const RegionRow> WexlorRegions() { return kRegions; }
const FamilyKeys& WexlorKeys(uint32_t) { return kKeys; }

FamilyHooks WexlorHooks(uint32_t) {
  FamilyHooks h;
  // The CONFIG words a run writes place the regions the window shows next.
  h.chipFollowsRun = true;
  h.shapeProgram = DropSpromWithoutPages;
  h.planOffline = [](const OfflineBuild& b) { return PlanTazrenGroupJob(kWexlor, b, ShapeWexlorOffline); };
  // An adapter pulled while the window looks for or holds a chip is opened
  // again without a word, in a batch too.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterKeepsBatch = true;
  return h;
}

IdentifyRecipe WexlorRecipe(uint32_t seriesId) {
  IdentifyRecipe r = TazrenGroupRecipe(kWexlor);
  r.prepare = [](CICE& ice, ChipLayout&) -> std::optional<IdentifyResult> {
    HoldOffWexlorWatchdog(ice);
    return std::nullopt;
  };
  r.openController = [](CICE& ice, const FamilyDescription&, const ChipLayout&) {
    auto* target = dynamic_cast<WexlorTarget*>(&ice);
    if (!target) throw CICEException("The adapter object is not one of the Wexlor family.", 1);
    return IspIdReader(std::make_shared<CFlash_Wexlor<WexlorTarget>>(target));
  };
  // Every part of the family carries its unique ids.
  r.hasUniqueIds = [](uint32_t) { return true; };
  // The part number is the text of the chip's UCID, as the window shows it:
  // the name the UCID carries, or the part id in brackets where it says it
  // carries none. It alone tells a Jovreziv part from a Dyzmar part of the
  // same ids. The catalogue's name stands where the UCID's text is empty.
  r.decode = [decode = r.decode](CICE& ice, const FamilyDescription& d, const ChipIdReader* reader,
                                 const ChipLayout& ids, const std::array<uint32_t, 2>* config, ChipFlashInfo& record) {
    if (!decode(ice, d, reader, ids, config, record)) return false;
    const std::string fromUcid = CPartNum().FormatUid(ids.ucid.data(), ids.productId);
    if (!fromUcid.empty()) record.partName = fromUcid;
    return true;
  };
  r.belongs = [seriesId](const ChipFlashInfo& record) {
    return WexlorSeriesAccepts(seriesId, record.familyName, record.partName);
  };
  // A Jovreziv part carries a Dyzmar record: its part number names its series.
  r.otherSeriesName = [](const ChipFlashInfo& record) {
    if (IsJovrezivPartNumber(record.partName)) return std::string(kJovrezivPartPrefix);
    return std::string(record.seriesName ? record.seriesName : "");
  };
  r.take = [](CICE& ice, const FamilyDescription&, const ChipIdReader*, ChipFlashInfo& record, ChipLayout& out) {
    TakeRecord(record, (ice.ReadMemWord(kWexlorSpromModeWord) & 0x400u) == 0, out);
  };
  return r;
}

FamilyDescription WexlorSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = TazrenGroupDescription(kWexlor);
  d.eraseUntilStopped = true;
  d.heldProbeSearches = true;
  UseIdentifyRecipe(d, WexlorRecipe(seriesId));
  // The window's series check takes the part number: the Jovreziv parts are
  // told from the Dyzmar ones by it alone.
  d.detectedSeriesNamesPart = true;
  // The controller word cleared once the connect is done with the chip.
  d.afterConnectRead = std::pair<uint32_t, uint32_t>{0x5000C01Cu, 0u};
  AddWexlorRules(seriesId, d);
  return d;
}

std::string WexlorChipInfoText(const ChipLayout& chip, bool withIds) {
  ChipFlashInfo r{};
  if (!DecodeChipInfo_Wexlor(chip.productId, chip.partCode, chip.config[0], chip.config[1], &r))
    return "Invalid device ID";
  std::string text = "LDROM:" + FormatByteSize(r.ldrom.size) + ", APROM:" + FormatByteSize(r.aprom.size) +
                     ", Data:" + FormatByteSize(r.dataFlash.size) + ",";
  for (int i = 0; i < 3; ++i) text += " SPROM" + std::to_string(i) + ":" + FormatByteSize(r.sprom[i].size) + ",";
  text += " RAM:" + FormatByteSize(r.ramSize) + "\n";
  if (!withIds) return text + "UID/UCID: ...";
  char word[16];
  text += "UID:";
  for (size_t i = 0; i < 3; ++i) {
    std::snprintf(word, sizeof word, i ? "-%08X" : "%08X", chip.uid[i]);
    text += word;
  }
  text += "\nUCID:";
  for (size_t i = 0; i < 4; ++i) {
    std::snprintf(word, sizeof word, i ? "-%08X" : "%08X", chip.ucid[i]);
    text += word;
  }
  return text;
}

WexlorDefaultPart WexlorDefaultPartOf(uint32_t seriesId) {
  switch (seriesId) {
    case kSeriesWexlor:
      return {0x00B01000u, 0x3100u, true};
    case kSeriesOvrazel:
      return {0x00B81000u, 0x3100u, true};
    case kSeriesDyzmar:
    case kSeriesJovreziv:
      return {0x00B05000u, 0x3100u, true};
    case kSeriesYazrel:
      return {0x0C012300u, 0x4A00u, true};
    case kSeriesKelvozar:
      return {0x0C112400u, 0x5A00u, true};
    case kSeriesTolvazer:
      return {0x0C051000u, 0x3100u, true};
    default:
      return {0, 0x3100u, false};
  }
}

bool CheckWexlorOfflineInfoBlock(const uint8_t* b, int seriesId) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp || InfoWord(b, offinfo::kRegionTable) > 8 ||
      InfoWord(b, offinfo::kFamily) != 0x102u || InfoWord(b, offinfo::kChecksum) != InfoChecksum(b))
    return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId);
  switch (static_cast<uint32_t>(seriesId)) {
    case kSeriesWexlor:
      return (id & 0xFFFFF000u) == 0x00B01000u;
    case kSeriesOvrazel:
      return (id & 0xFFFFF000u) == 0x00B81000u;
    case kSeriesDyzmar:
    case kSeriesJovreziv:
      return (id & 0xFFFFF000u) == 0x00B05000u;
    case kSeriesYazrel:
      return (id & 0xFFFFFF00u) == 0x0C012300u && id != 0x0C01230Bu;
    case kSeriesKelvozar:
      return (id & 0xFFFFFF00u) == 0x0C112400u;
    case kSeriesTolvazer:
      return id == 0x0C01230Bu || (id & 0xFFFFFF00u) == 0x0C051000u;
    default:
      return true;
  }
}

const OfflineFamilyTable& WexlorOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable table = TazrenGroupOfflineTable(true);
    // The block's length says how long the stored password is: a 0 byte
    // inside it is one of its bytes.
    table.passwordEndsAtZero = false;
    // A typed password longer than the adapter's field is tried as a wrong one
    // would be: the adapter is told an erased field and the stored password
    // decides.
    table.longPasswordTried = true;
    // A window opened for a series it serves under another name (the user
    // chose Ovrazel, the Wexlor window shows it) names the series the user
    // sees; so does the Jovreziv window, whose parts carry Dyzmar part ids.
    table.chipLineSeries = [](int seriesId, int displaySeriesId) {
      if (seriesId == displaySeriesId && seriesId != static_cast<int>(kSeriesJovreziv)) return std::string();
      return Text(static_cast<unsigned>(displaySeriesId), "m_uOtherSeries");
    };
    // The second and third SPROM page follow the first; only the first page's
    // byte sum is kept.
    table.regions.push_back({kRegionSprom1, catalogue::WexlorImage::kSprom1.lengthAt, 0, -1, IDS_FAILED_TO_VERIFY_SPROM,
                             "IDS_FAILED_TO_VERIFY_SPROM"});
    table.regions.push_back({kRegionSprom2, catalogue::WexlorImage::kSprom2.lengthAt, 0, -1, IDS_FAILED_TO_VERIFY_SPROM,
                             "IDS_FAILED_TO_VERIFY_SPROM"});
    table.acceptsBlock = CheckWexlorOfflineInfoBlock;
    return table;
  }();
  return t;
}

}  // namespace quillon::flows
