#include "flows/families/quzane_offline.hpp"

#include <algorithm>
#include <map>

#include "catalogue/offline_layout.hpp"
#include "config/app_config.hpp"
#include "flows/families/keycode.hpp"
#include "flows/families/quzane.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/page_map.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

using Image = catalogue::QuzaneImage;
#define VERIFY_TEXT(id) id, #id

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// The four page-map sections: the APROM banks and the data-flash banks.
constexpr int kSectionKinds[] = {kRegionAprom, kRegionAprom1, kRegionDataFlash, kRegionDataFlashBank1};

}  // namespace

bool CheckQuzaneOfflineInfoBlock(const uint8_t* b, int) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp || InfoWord(b, offinfo::kFamily) != 0x600u) return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId) & ~0xFFu;
  bool ours = false;
  for (uint32_t n = 0; n <= 5; ++n)
    if (id == (0x08700000u | n << 12) || id == (0x08700100u | n << 12)) ours = true;
  return ours && InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

const OfflineFamilyTable& QuzaneOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable q;
    auto slot = [](const catalogue::OfflinePartPlace& p, int kind, uint32_t sum, unsigned text, const char* name,
                   uint32_t capacity) {
      OfflineRegionSlot s{kind, p.lengthAt, sum, -1, text, name, p.pageWise};
      s.startOffset = p.pageWise ? p.startAt : 0;
      // A block that records more than the region holds is damaged.
      s.capacity = capacity;
      return s;
    };
    q.regions = {
        slot(Image::kAprom0, kRegionAprom, 0x010, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_I_FLASH), 0x80000),
        slot(Image::kAprom1, kRegionAprom1, 0x014, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_I_FLASH), 0x40000),
        slot(Image::kDataFlash0, kRegionDataFlash, 0x012, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_D_FLASH), 0x4000),
        slot(Image::kDataFlash1, kRegionDataFlashBank1, 0x016, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_D_FLASH), 0x4000),
        slot(Image::kOtpOption, kRegionOtpOption, 0, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OTP_OPTION), 384),
        slot(Image::kOtpKey, kRegionOtpKey, 0, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OTP_KEYAREA), 384),
    };
    q.acceptsBlock = CheckQuzaneOfflineInfoBlock;
    // A typed password longer than the adapter's field is tried as a wrong one
    // would be: the adapter is told an erased field and the stored password
    // decides.
    q.longPasswordTried = true;
    // The block's length says how long the stored password is: a 0 byte
    // inside it is one of its bytes.
    q.passwordEndsAtZero = false;
    // Each bank says by its own bit of the block's map word (bit 4 + its
    // section) whether it went in pieces; the others went whole. The pieces
    // are the image's own 256 bytes, whatever page the window gives.
    q.readPageWise = [](const uint8_t* block, const OfflineRegionSlot& slot) {
      const uint32_t pieced = InfoWord(block, Image::kMapBitsAt) >> 4;
      for (uint32_t n = 0; n < 4; ++n)
        if (slot.kind == kSectionKinds[n]) return ((pieced >> n) & 1u) != 0;
      return false;
    };
    q.readPageWiseAlone = true;
    q.readPieceSize = Image::kPiece;
    return q;
  }();
  return t;
}

OfflinePlan PlanQuzaneJob(const OfflineBuild& b) {
  const CAppConfig_All& c = b.Settings();
  const bool adapter = !b.imageFile;
  const auto* job = b.job ? std::any_cast<QuzaneJob>(&b.job->family) : nullptr;
  const QuzaneBanks banks = job ? job->apromBanks : QuzaneBanks::Bank0;
  // Without a chip the family's default part places the regions.
  ChipLayout chip = b.chipRead ? b.chip : b.part;
  if (!chip.Find(kRegionAprom) && !QuzanePartLayout(chip.productId, chip)) QFLOW_FAIL(IDS_UNKNOWN_DID);
  chip = QuzaneLayoutForBanks(chip, banks);
  const bool noChip = !b.chipRead || b.chip.productId == 0;
  const uint32_t productId = noChip ? kQuzaneDefaultProductId : b.chip.productId;

  std::vector<RegionImage> images = b.request.images;
  if (banks == QuzaneBanks::Both) std::erase_if(images, [](const RegionImage& i) { return i.kind == kRegionAprom1; });
  ProgramRules rules = b.description->program;
  if (banks == QuzaneBanks::Both)
    for (RegionTexts& t : rules.texts)
      if (t.kind == kRegionAprom) t.exceeds = TextRef{IDS_EXCEED_APROM_BANK0PLUS1, "IDS_EXCEED_APROM_BANK0PLUS1"};
  const std::vector<PlacedImage> placed = PlaceImages(rules, chip, images, b.request.options);

  OfflineImageRequest r;
  r.generation = b.generation;
  r.imageFile = b.imageFile;
  r.familyCode = 0x600u;
  r.productId = productId;
  ApplyOfflineCommon(b.common, r);
  const ProgramOptions& opt = b.request.options;
  r.snStart = adapter ? opt.serialValue : 0;
  r.snAddress = adapter ? opt.serialAddress : 0;
  r.pageSize = Image::kPiece;

  // Each bank's image over the whole bank, erased where no data lies: the page
  // map classifies its pages by them.
  SectionedPageMap map;
  std::map<int, uint32_t> starts;
  std::map<int, std::vector<uint8_t>> whole;
  for (const PlacedImage& p : placed) {
    // A file list starts where its lowest file does: the adapter erases the
    // region's pages from its start, and those in front of the first file
    // are not the list's.
    const uint32_t from = ListStart(p);
    std::vector<uint8_t> bytes = Flatten(p.segments, from, p.end);
    starts[p.kind] = from;
    for (uint32_t n = 0; n < 4; ++n) {
      if (p.kind != kSectionKinds[n]) continue;
      std::vector<uint8_t>& w = whole[p.kind];
      w.assign(p.bounds.size, 0xFF);
      const uint32_t at = from - p.bounds.base;
      std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), w.size() - at), w.begin() + at);
      if (adapter && p.namedRanges) {
        std::vector<uint32_t> s, e;
        for (const ImageSegment& seg : p.segments)
          s.push_back(seg.address), e.push_back(static_cast<uint32_t>(seg.End()));
        MarkSectionRanges(s, e, n, p.bounds.base, kQuzanePage, map);
      }
    }
    r.regions.push_back({p.kind, std::move(bytes), from});
  }
  uint32_t used = 0;
  if (adapter) {
    for (uint32_t n = 0; n < 4; ++n) {
      const auto w = whole.find(kSectionKinds[n]);
      if (w != whole.end()) UpdateSection(w->second, n, kQuzanePage, map);
      if (map.counts[n]) used |= 1u << n;
    }
    // The banks go in pieces only with pages that hold data.
    if (used) r.pageMap = map.map;
  }

  const bool plm = c.Pexlor_program_config && (c.Pexlor_flash_option_write_flag & 0x400u) != 0;
  uint16_t options = kOfflineOptAlways | (1u << 5) | (1u << 14) | (1u << 15);
  if (opt.resetAfter || plm) options |= kOfflineOptReset;
  if (b.Offline().autoStart) options |= kOfflineOptAuto;
  if (opt.serialNumber && adapter) options |= kOfflineOptSerial;
  if (c.Pexlor_program_option_partial_erase) options |= kOfflineOptPartialErase;
  if (noChip) options |= kOfflineOptNoChipId;
  r.options = options;

  // A region not chosen keeps its base as its start and no length.
  auto base = [&](int kind) {
    const RegionLayout* region = chip.Find(kind);
    return region ? region->base : 0u;
  };
  auto start = [&](int kind) {
    const auto it = starts.find(kind);
    return it != starts.end() ? it->second : base(kind);
  };
  const uint32_t pageShift = chip.record.pageExp ? chip.record.pageExp : 13u;
  // In the "0+1" choice the second bank is the upper half of the first region.
  const RegionLayout* first = chip.Find(kRegionAprom);
  const uint32_t bank1Base = base(kRegionAprom1) ? base(kRegionAprom1) : first ? first->base + first->size / 2 : 0u;
  const std::vector<std::pair<uint32_t, uint32_t>> words = {
      {Image::kBase0At, base(kRegionAprom)},
      {Image::kBase1At, bank1Base},
      {Image::kAprom0.startAt, start(kRegionAprom)},
      {Image::kAprom1.startAt, starts.count(kRegionAprom1) ? starts[kRegionAprom1] : bank1Base},
      {Image::kDataBase0At, base(kRegionDataFlash)},
      {Image::kDataBase1At, base(kRegionDataFlashBank1)},
      {Image::kDataFlash0.startAt, start(kRegionDataFlash)},
      {Image::kDataFlash1.startAt, start(kRegionDataFlashBank1)},
      {Image::kOtpOption.startAt, start(kRegionOtpOption)},
      {Image::kOtpKey.startAt, start(kRegionOtpKey)},
      {Image::kPageWordAt, 0x000D0080u | (pageShift & 0xFu)},
      {Image::kResetRegisterAt, kQuzaneResetRegister},
      // The sections the ranges were marked in and those with used pages.
      {Image::kMapBitsAt, adapter ? ((map.sectionMask & 0xFu) | used << 4) : 0u},
      {Image::kRamBaseAt, 0x20000000u},
      {Image::kRamSizeAt, chip.ramSize ? chip.ramSize : 0x10000u},
  };
  r.fillRegionTable = [words](uint8_t* info) {
    for (const auto& [at, value] : words) Put32(info + at, value);
  };

  SettingsBlockFields f;
  f.partCode = kQuzaneFamilyWord;
  f.partText = noChip || b.Offline().partName.empty() ? std::string("QUZANE Series") : b.Offline().partName;
  // The adapter presents the key code to each chip it programs and sets the
  // life-cycle stage the job asks for. The record carries the key as the
  // user keeps it whenever it is enabled: the adapter judges its words.
  std::optional<std::array<uint32_t, 4>> key;
  if (c.Pexlor_EnableKeyCode)
    key = std::array<uint32_t, 4>{c.Pexlor_KeyCode0, c.Pexlor_KeyCode1, c.Pexlor_KeyCode2, c.Pexlor_KeyCode3};
  const uint32_t option = plm ? c.Pexlor_iflash_option10 : 0xFFFFFFFFu;
  f.fillFamilyArea = [key, option, adapter](uint8_t* block, const SettingsBlockLayout& l) {
    const uint32_t at = l.generation == 0 ? 204u : l.generation == 1 ? 544u : 928u;
    if (adapter && key) {
      Put32(block + at, 1);
      for (uint32_t i = 0; i < 4; ++i) Put32(block + at + 4 + 4 * i, (*key)[i]);
    }
    Put32(block + at + 36, option);
  };
  // A bank goes in pieces only when its own pages hold data, as the map word
  // marks it; a bank without used pages goes whole, though another has them.
  OfflineFamilyTable table = QuzaneOfflineTable();
  for (OfflineRegionSlot& slot : table.regions)
    for (uint32_t n = 0; n < 4; ++n)
      if (slot.kind == kSectionKinds[n]) slot.pageWise = ((used >> n) & 1u) != 0;
  OfflinePlan plan = FinishOfflinePlan(table, r, b.common, f);
  // A section marked from address ranges goes to the adapter's record with
  // its pages though none of them holds data; the banks still go whole.
  if (adapter && !plan.target.pageMap && map.sectionMask != 0) plan.target.pageMap = map.map;
  return plan;
}

}  // namespace quillon::flows
