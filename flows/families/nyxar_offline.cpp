#include "flows/families/nyxar_offline.hpp"

#include <algorithm>
#include <map>

#include "catalogue/family_facts.hpp"
#include "common/hex_sums.hpp"
#include "catalogue/offline_layout.hpp"
#include "flows/families/nyxar.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/offline_area.hpp"
#include "flows/page_map.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

void XorNyxarDataFlash(std::vector<uint8_t>& bytes, uint32_t address, uint32_t key) {
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= static_cast<uint8_t>(key >> (8 * ((address + i) % 4)));
}

// The block names a part the series' decoder knows: an image made for either
// part of the series (NYX302 as well as NYX301) carries that part's own id.
bool CheckNyxarOfflineInfoBlock(const uint8_t* b, int) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp ||
      InfoWord(b, offinfo::kFamily) != static_cast<uint32_t>(catalogue::FamilyFactsOf("Morzik").chipType))
    return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId);
  const uint32_t sub = (id >> 12) & 0xFu;
  if (((id >> 20) & 0xFFu) != 0x83u || (sub != 1 && sub != 2)) return false;
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

const OfflineFamilyTable& NyxarOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable n;
    // The parts in image order with their length words; the data-flash parts of
    // either side show in the side's one view.
    n.regions = {
        {kRegionAprom, 0x178, offinfo::kSumAprom, 0, IDS_FAILED_TO_VERIFY_APROM, "IDS_FAILED_TO_VERIFY_APROM", true},
        {kRegionApromNs, 0x17C, 0x012, 1, IDS_FAILED_TO_VERIFY_APROMNS, "IDS_FAILED_TO_VERIFY_APROMNS", true},
        {kRegionDataFlash, 0x190, 0x01A, -1, IDS_FAILED_TO_VERIFY_NVM, "IDS_FAILED_TO_VERIFY_NVM"},
        {kRegionDataFlashPart1, 0x1E0, 0, -1, IDS_FAILED_TO_VERIFY_NVM, "IDS_FAILED_TO_VERIFY_NVM", false,
         kRegionDataFlash},
        {kRegionDataFlashNs, 0x194, 0x01C, -1, IDS_FAILED_TO_VERIFY_DFLASHNS, "IDS_FAILED_TO_VERIFY_DFLASHNS"},
        {kRegionDataFlashNsPart1, 0x1E4, 0, -1, IDS_FAILED_TO_VERIFY_DFLASHNS, "IDS_FAILED_TO_VERIFY_DFLASHNS", false,
         kRegionDataFlashNs},
        {kRegionOtp, 0x1D4, 0, -1, IDS_FAILED_TO_VERIFY_OTP, "IDS_FAILED_TO_VERIFY_OTP", false, -1, false},
    };
    // CONFIG0..CONFIG5 when byte 0 of the configuration flags is set.
    n.configPresenceOffset = 0x1F0;
    n.configPresenceMask = 0xFFu;
    n.configOffsets = {0x1F4, 0x1F8, 0x1FC, 0x200, 0x204, 0x208};
    // Lengths the block records are bounded by the regions: a part-1 length by
    // the data flash as a whole.
    BoundSlotsByRegions(n, NyxarRegions());
    for (OfflineRegionSlot& slot : n.regions)
      if (slot.kind == kRegionDataFlashPart1 || slot.kind == kRegionDataFlashNsPart1) slot.capacity = 0x8000u;
    // The data-flash parts at their addresses: the second part of a side shows
    // at its distance from the first.
    for (const auto& [kind, at] : {std::pair{kRegionDataFlash, 0x188u}, std::pair{kRegionDataFlashPart1, 0x1D8u},
                                   std::pair{kRegionDataFlashNs, 0x18Cu}, std::pair{kRegionDataFlashNsPart1, 0x1DCu}})
      for (OfflineRegionSlot& slot : n.regions)
        if (slot.kind == kind) slot.startOffset = at;
    // The image holds the secure data flash as the chip's scrambler stores it
    // (key word 0x1B0, 0: plain); the views show what the chip reads.
    n.readBackPlain = [](const uint8_t* block, int kind, uint32_t target, std::vector<uint8_t>& bytes) {
      const uint32_t key = InfoWord(block, 0x1B0);
      if (key == 0 || (kind != kRegionDataFlash && kind != kRegionDataFlashPart1)) return;
      XorNyxarDataFlash(bytes, target, key);
    };
    n.readPauseMs = 500;
    n.acceptsBlock = CheckNyxarOfflineInfoBlock;
    // A typed password longer than the adapter's field is tried as a wrong one
    // would be: the adapter is told an erased field and the stored password
    // decides.
    n.longPasswordTried = true;
    // The block's length says how long the stored password is: a 0 byte
    // inside it is one of its bytes.
    n.passwordEndsAtZero = false;
    return n;
  }();
  return t;
}

namespace {

using Image = catalogue::NyxarImage;

void Put32(uint8_t* at, uint32_t w) {
  for (int b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(w >> (8 * b));
}

// The debug-protection action word of the adapter's block (0 without the chip
// setting).
uint32_t DpmActionWord(const CAppConfig_All& c, bool secure) {
  if (!c.nyxar_program_chip_setting) return 0;
  if (c.nyxar_dpmns_lock) return 0x20000u;
  uint32_t w = c.nyxar_dpmns_update ? 0x80000u : 0u;
  if (!secure) return w;
  if (c.nyxar_dpmns_disable) w |= 0x10000u;
  if (c.nyxar_dpms_lock) return w | 2u;
  if (c.nyxar_dpms_update) w |= 8u;
  if (c.nyxar_dpms_disable) w |= 1u;
  return w;
}

// The configuration flags' XOM code of a region's control byte: 0x50 bit 20 +
// 2 i, 0xFF none, any other bit 21 + 2 i.
uint32_t XomControlBits(uint32_t region, uint32_t control) {
  if ((control & 0xFFu) == 0x50u) return 1u << (20 + 2 * region);
  if ((control & 0xFFu) == 0xFFu) return 0;
  return 1u << (21 + 2 * region);
}

}  // namespace

OfflinePlan PlanNyxarJob(const OfflineBuild& given) {
  const CAppConfig_All& c = given.Settings();
  // The adapter erases every chip it programs (the image has no choice of
  // Erase), the whole chip where the chip allows it: an image made from a job
  // without Erase is planned as the same job with it, so that its regions lie
  // where the erased CONFIG words put them.
  const bool wholeErase = NyxarChipEraseAllowed(given.connected) && !c.nyxar_program_option_partial_erase;
  OfflineBuild replanned;
  FamilyJob erasing;
  if (wholeErase && given.job && !given.job->erase && given.series && given.description && given.chipRead) {
    erasing = *given.job;
    erasing.erase = true;
    replanned = given;
    replanned.job = &erasing;
    PlannedJob p = PlanJob(*given.series, *given.description, erasing, given.connected, false);
    replanned.chip = std::move(p.layout);
    replanned.request = std::move(p.request);
  }
  const OfflineBuild& b = replanned.job ? replanned : given;
  const ChipLayout& chip = b.chip;
  const bool adapter = !b.imageFile;
  const bool secure = NyxarSecure(b.connected);
  const ProgramOptions& o = b.request.options;
  const FamilyDescription description = NyxarSeriesDescription(b.series ? b.series->seriesId : kSeriesNyxar);
  // Without a chip the image names the series' first part.
  const uint32_t productId = chip.productId ? chip.productId : 0x08301000u;

  const std::vector<PlacedImage> placed = PlaceImages(description.program, chip, b.request.images, ProgramOptions{});
  OfflineImageRequest r;
  r.generation = b.generation;
  r.imageFile = b.imageFile;
  r.familyCode = static_cast<uint32_t>(catalogue::FamilyFactsOf("Morzik").chipType);
  r.productId = productId;
  ApplyOfflineCommon(b.common, r);
  r.snStart = adapter ? o.serialValue : 0;
  r.snAddress = adapter ? o.serialAddress & ~kNyxarNsAlias : 0;
  r.pageSize = kNyxarPage;

  // APROM and APROM NS also go into one whole-flash image, which the page map
  // is made from.
  std::vector<uint8_t> whole(kNyxarFlashSize, 0xFF);
  std::map<int, uint32_t> starts;
  PageMap map;
  const auto* job = b.job ? std::any_cast<NyxarJob>(&b.job->family) : nullptr;
  // The secure data flash goes into the image as the chip's scrambler stores
  // it, so the adapter writes it as it stands.
  const bool hostScramble = job && job->scramble && secure;
  // The adapter checks each region it wrote against its CRC-32 over the
  // region's page-padded span, where the whole chip is erased first.
  const bool regionCrcs = secure && !c.nyxar_program_option_partial_erase;
  std::map<int, uint32_t> checksums;
  // Each side's data-flash parts by address: both count as the one file they came from.
  std::map<int, std::map<uint32_t, std::vector<uint8_t>>> dataFlashParts;
  for (const PlacedImage& p : placed) {
    // A file list starts where its lowest file does: with a partial erase the
    // adapter erases the region's pages from its start, and those in front of
    // the first file are not the list's.
    const uint32_t from = ListStart(p);
    std::vector<uint8_t> bytes = Flatten(p.segments, from, p.end);
    starts[p.kind] = from;
    const bool secureDataFlash = p.kind == kRegionDataFlash || p.kind == kRegionDataFlashPart1;
    const bool nsDataFlash = p.kind == kRegionDataFlashNs || p.kind == kRegionDataFlashNsPart1;
    if (regionCrcs && (p.kind == kRegionAprom || p.kind == kRegionApromNs))
      checksums[p.kind == kRegionAprom ? 0 : 1] = PaddedCrc32(bytes.data(), bytes.size(), kNyxarPage);
    if (regionCrcs && (secureDataFlash || nsDataFlash)) dataFlashParts[secureDataFlash ? 5 : 6][from] = bytes;
    if (hostScramble && secureDataFlash) {
      // Whole words with erased bytes first: the chip scrambles the padding
      // of its last word too. The key runs by the target address, as the
      // chip's scrambler turns it, so a part that starts off a word boundary
      // reads back right.
      if (bytes.size() % 4) bytes.resize((bytes.size() + 3) & ~size_t{3}, 0xFF);
      XorNyxarDataFlash(bytes, from, job->scrambleKey);
    }
    const uint32_t bit = p.kind == kRegionAprom ? 1u : p.kind == kRegionApromNs ? 2u : 0u;
    if (bit) {
      if (uint64_t{from} + bytes.size() <= whole.size()) std::copy(bytes.begin(), bytes.end(), whole.begin() + from);
      std::vector<uint32_t> s, e;
      if (p.namedRanges)
        for (const ImageSegment& seg : p.segments)
          s.push_back(seg.address), e.push_back(static_cast<uint32_t>(seg.End()));
      if (adapter) MarkPageRanges(s, e, bit, 0, kNyxarPage, map);
    }
    r.regions.push_back({p.kind, std::move(bytes), from});
  }
  // The one-time entries the job writes, as they are (not rounded).
  for (const AreaWrite& a : o.areas)
    if (a.address == kNyxarOtpBase && a.name == "OTP") r.regions.push_back({kRegionOtp, a.bytes});
  for (const auto& [slot, parts] : dataFlashParts) {
    // The file's bytes from its first part on, the gap between the parts erased.
    const uint32_t first = parts.begin()->first;
    std::vector<uint8_t> file;
    for (const auto& [at, bytes] : parts) {
      file.resize(std::max<size_t>(file.size(), at - first + bytes.size()), 0xFF);
      std::copy(bytes.begin(), bytes.end(), file.begin() + (at - first));
    }
    const RegionLayout* region = chip.Find(slot == 5 ? kRegionDataFlash : kRegionDataFlashNs);
    checksums[slot] = PaddedCrc32(file.data(), file.size(), region && region->pageSize ? region->pageSize : kNyxarPage);
  }
  if (adapter) {
    UpdatePageMap(whole, kNyxarPage, map);
    if (map.dataPages || map.regionBits) r.pageMap = map;
  }

  // The adapter erases the whole chip only where a program run on the chip
  // would: secure access, Vendor or OEM stage, partial erase off.
  uint16_t options = kOfflineOptAlways | (1u << 13) | (1u << 14);
  if (o.resetAfter || c.nyxar_program_chip_setting) options |= kOfflineOptReset;
  if (b.Offline().autoStart) options |= kOfflineOptAuto;
  if (o.serialNumber && adapter) options |= kOfflineOptSerial;
  if (!wholeErase) options |= kOfflineOptPartialErase;
  if (secure) options |= 1u << 5;
  r.options = options;

  const bool chipSetting = secure && c.nyxar_program_chip_setting;
  auto base = [&](int kind) {
    const RegionLayout* region = chip.Find(kind);
    return region ? region->base : 0xFFFFFFFFu;
  };
  auto start = [&](int kind, uint32_t none) {
    const auto it = starts.find(kind);
    return it != starts.end() ? it->second : none;
  };
  const uint32_t apromStart = start(kRegionAprom, 0), apromNsStart = start(kRegionApromNs, base(kRegionApromNs));
  const uint32_t df0 = start(kRegionDataFlash, 0xFFFFFFFFu), df1 = start(kRegionDataFlashPart1, 0xFFFFFFFFu);
  const uint32_t dfNs0 = start(kRegionDataFlashNs, 0xFFFFFFFFu), dfNs1 = start(kRegionDataFlashNsPart1, 0xFFFFFFFFu);
  const uint32_t regionBits = r.pageMap ? (map.regionBits & 0xFu) : 0u;
  const bool pageMapCounts = adapter && r.pageMap && map.dataPages;
  const uint32_t ramBase = b.connected.ramBase ? b.connected.ramBase : description.ramBase;
  const uint32_t ramSize = b.connected.ramSize;
  const std::array<uint32_t, 3> config = job && job->chipSetting
                                             ? std::array<uint32_t, 3>{job->config0, job->config4, job->config5}
                                             : std::array<uint32_t, 3>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  // The memory map the image's adapter programs by: the words it writes, else
  // the boundary and bank-mask registers the chip runs with (the debugger
  // reaches them on its own side; the CONFIG words themselves only with secure
  // access).
  auto chipWord = [&](size_t slot) {
    const uint32_t reg = slot == kNyxarConfig4Slot ? kNyxarBoundaryRegister : kNyxarDataFlashMaskRegister;
    if (b.ice && b.chipRead) {
      try {
        return b.ice->ReadMemWord(reg + (secure ? 0u : kNyxarNsAlias), false);
      } catch (const CICEException&) {
        // A chip gone meanwhile: the words the connect read.
      }
    }
    return slot < b.connected.configArea.size() ? b.connected.configArea[slot] : 0xFFFFFFFFu;
  };
  // The adapter scrambles the secure data flash with the key the job gives it.
  const bool dataFlash = starts.count(kRegionDataFlash) || starts.count(kRegionDataFlashPart1);
  const uint32_t scrambleKey = job && job->scramble && secure && dataFlash ? job->scrambleKey : 0u;
  // A whole-chip erase leaves erased words behind it.
  const uint32_t config4 = chipSetting ? config[1] : wholeErase ? 0xFFFFFFFFu : chipWord(kNyxarConfig4Slot);
  const uint32_t config5 = chipSetting ? config[2] : wholeErase ? 0xFFFFFFFFu : chipWord(kNyxarConfig5Slot);
  const uint32_t xomFlag = chipSetting ? c.nyxar_xom_write_flag & 0xFu : 0u;
  const std::array<uint32_t, 4> xomAddress{c.nyxar_xom0_address, c.nyxar_xom1_address, c.nyxar_xom2_address,
                                           c.nyxar_xom3_address};
  const std::array<uint32_t, 4> xomCount{c.nyxar_xom0_count, c.nyxar_xom1_count, c.nyxar_xom2_count,
                                         c.nyxar_xom3_count};
  const std::array<uint32_t, 4> xomCtrl{c.nyxar_xom0_ctrl, c.nyxar_xom1_ctrl, c.nyxar_xom2_ctrl, c.nyxar_xom3_ctrl};
  // A region programming a list records its first file's sum in place of the
  // sum over the merged image.
  std::vector<std::pair<uint32_t, uint16_t>> listSums;  // sum word, sum
  if (job)
    for (const auto& [kind, sum] : job->listSums)
      if (starts.count(kind))
        if (const OfflineRegionSlot* slot = NyxarOfflineTable().Slot(kind); slot && slot->sumOffset)
          listSums.emplace_back(slot->sumOffset, sum);
  r.fillRegionTable = [=](uint8_t* info) {
    for (const auto& [at, sum] : listSums) {
      info[at] = static_cast<uint8_t>(sum);
      info[at + 1] = static_cast<uint8_t>(sum >> 8);
    }
    Put32(info + 0x168, 0);
    Put32(info + 0x16C, 0);
    Put32(info + Image::kAprom.startAt, apromStart);
    Put32(info + Image::kApromNs.startAt, apromNsStart);
    Put32(info + 0x180, 0x200000u);
    Put32(info + 0x184, 0x200000u);
    Put32(info + Image::kDataFlash.startAt, df0);
    Put32(info + Image::kDataFlashNs.startAt, dfNs0);
    Put32(info + 0x1A8, 0x0005008Du);
    Put32(info + 0x1AC, 0x40000008u);
    Put32(info + 0x1B0, scrambleKey);
    Put32(info + 0x1B4, pageMapCounts ? 0x10u | regionBits : 0u);
    Put32(info + Image::kDataFlash1.startAt, df1);
    Put32(info + Image::kDataFlashNs1.startAt, dfNs1);
    Put32(info + 0x1E8, ramBase);
    Put32(info + 0x1EC, ramSize);
    uint32_t flags = chipSetting ? 0x31u : 0u;
    if (chipSetting && xomFlag) {
      flags |= xomFlag << 16;
      for (uint32_t i = 0; i < 4; ++i) {
        if (xomFlag & (1u << i)) {
          Put32(info + 0x214 + 4 * i, (xomAddress[i] << 8) + (xomCount[i] & 0xFFu));
          flags |= XomControlBits(i, xomCtrl[i]);
        } else {
          Put32(info + 0x214 + 4 * i, 0xFFFFFF00u);
        }
      }
    }
    Put32(info + 0x1F0, flags);
    Put32(info + 0x1F4, chipSetting ? config[0] : 0xFFFFFFFFu);
    for (uint32_t at : {0x1F8u, 0x1FCu, 0x200u, 0x20Cu, 0x210u}) Put32(info + at, 0xFFFFFFFFu);
    Put32(info + 0x204, config4);
    Put32(info + 0x208, config5);
  };

  SettingsBlockFields f;
  f.partCode = productId;
  f.partText = b.Offline().partName;
  f.checksums = checksums;
  // The family's words: the scrambling key, the debug-protection action and
  // passwords, the key codes the adapter unlocks the chip with, the life-cycle
  // stage to set.
  const uint32_t action = DpmActionWord(c, secure);
  const std::array<uint32_t, 4> dpms{c.nyxar_dpms_psw0, c.nyxar_dpms_psw1, c.nyxar_dpms_psw2, c.nyxar_dpms_psw3};
  const std::array<uint32_t, 4> dpmns{c.nyxar_dpmns_psw0, c.nyxar_dpmns_psw1, c.nyxar_dpmns_psw2, c.nyxar_dpmns_psw3};
  const bool codesS = c.nyxar_dpms_keycode_enable, codesNs = c.nyxar_dpmns_keycode_enable;
  const std::array<uint32_t, 4> keyS{c.nyxar_dpms_keycode0, c.nyxar_dpms_keycode1, c.nyxar_dpms_keycode2,
                                     c.nyxar_dpms_keycode3};
  const std::array<uint32_t, 4> keyNs{c.nyxar_dpmns_keycode0, c.nyxar_dpmns_keycode1, c.nyxar_dpmns_keycode2,
                                      c.nyxar_dpmns_keycode3};
  const uint32_t plm = c.nyxar_program_chip_setting && secure && c.nyxar_plm_update ? c.nyxar_plm_stage : 0u;
  f.fillFamilyArea = [=](uint8_t* block, const SettingsBlockLayout& layout) {
    uint8_t* at = block + layout.familyOffset;
    Put32(at + 0x00, scrambleKey);
    Put32(at + 0x04, action);
    for (uint32_t i = 0; i < 4; ++i) {
      Put32(at + 0x08 + 4 * i, dpms[i]);
      Put32(at + 0x18 + 4 * i, dpmns[i]);
      Put32(at + 0x2C + 4 * i, codesS ? keyS[i] : 0xFFFFFFFFu);
      Put32(at + 0x3C + 4 * i, codesNs ? keyNs[i] : 0xFFFFFFFFu);
    }
    Put32(at + 0x28, (codesS ? 4u : 0u) | (codesNs ? 0x40000u : 0u));
    Put32(at + 0x4C, plm);
  };
  return FinishOfflinePlan(NyxarOfflineTable(), r, b.common, f);
}

}  // namespace quillon::flows
