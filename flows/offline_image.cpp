#include "flows/offline_image.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "common/crypto/crypto_helpers.hpp"
#include "common/scramble.hpp"
#include "flows/flow_texts.hpp"
#include "flows/offline_keys.hpp"
#include "flows/offline_reader.hpp"
#include "link/image_file_target.hpp"
#include "link/offline_sn_word.hpp"
#include "link/protocol.hpp"
#include "link/scoped_flash_mode.hpp"
#include "platform/os/os.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr SettingsBlockLayout kSettingsLayouts[] = {
    {0, 512, 0x054, 0x074, 0x100, 0, 0x0A4},
    {1, 852, 0x1A4, 0x1C4, 0x254, 0x1F4, 0x1F8},
    {2, 1236, 0x324, 0x344, 0x3D4, 0x374, 0x378},
};

const char* const kFlashEntries[] = {"Init",        "UnInit",        "EraseChip",  "EraseRange",
                                     "EraseSector", "ProgramPageEx", "ReadPageEx", "Verify"};
const char* const kRandomEntries[] = {"StartRand", "BusyLoop", "StoreRand", "PowMod"};
// Slots of the second algorithm that stay 0 when the others are marked unused.
constexpr unsigned kSecondProgramPageEx = 5, kSecondReadPageEx = 6, kSecondSlots = 13;

OfflineAlgorithm AlgorithmPart(const CAxf& axf, uint32_t stackSize, const char* const* names, size_t count) {
  OfflineAlgorithm a;
  uint32_t devDscr = 0;
  axf.GetSectionSizes(&devDscr, &a.codeSize, &a.dataSize);
  if (!axf.BuildImage(&a.bytes)) QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM);
  a.stackSize = stackSize;
  for (size_t i = 0; i < count; ++i) a.entries.push_back(axf.GetSymbolOffset(names[i]));
  return a;
}

void RoundUp4(std::vector<uint8_t>& v) {
  if (v.size() % 4) v.resize((v.size() + 3) & ~size_t{3}, 0xFF);
}

uint16_t ByteSum16(const std::vector<uint8_t>& v) {
  uint32_t s = 0;
  for (uint8_t b : v) s += b;
  return static_cast<uint16_t>(s);
}

// Places the password in the random block and returns nothing; with an empty
// password a random index and length 0 go in instead.
void PlacePassword(uint8_t* info, const std::string& password) {
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(password.size(), kOfflinePasswordMax));
  if (length == 0) {
    Put16(info + offinfo::kPasswordIndex, static_cast<uint16_t>(Random32()));
    Put16(info + offinfo::kPasswordLength, 0);
    return;
  }
  const uint32_t index = Random32() % (kOfflineRandomBlockSize - length);
  for (uint32_t i = 0; i < length; ++i)
    info[offinfo::kRandomBlock + index + i] = static_cast<uint8_t>(password[i]) ^ link::proto::kOfflinePasswordMask;
  Put16(info + offinfo::kPasswordIndex, static_cast<uint16_t>(index));
  Put16(info + offinfo::kPasswordLength, static_cast<uint16_t>(length));
}

void OsRandom(uint8_t* out, size_t n) {
  if (!os::OsRandomBytes(out, n)) throw CICEException("Can not get random numbers from the system.");
}

}  // namespace

const SettingsBlockLayout* SettingsLayoutFor(int generation) {
  if (generation < 0 || generation > 2) return nullptr;
  return &kSettingsLayouts[generation];
}

std::vector<uint8_t> BuildSettingsBlock(int generation, const SettingsBlockFields& f) {
  const SettingsBlockLayout* l = SettingsLayoutFor(generation);
  if (!l) QFLOW_FAIL(IDS_NO_OFFLINE_DOWNLOAD);
  std::vector<uint8_t> b(l->size, 0xFF);
  Put32(&b[0], kOfflineStamp);
  Put32(&b[kOfflineBuildOffset], kOfflineBuildNumber);
  Put32(&b[kOfflineChipIdOffset], f.partCode);
  std::fill_n(&b[kOfflineSeriesNameOffset], 16, 0);
  std::memcpy(&b[kOfflineSeriesNameOffset], f.partText.data(),
              std::min<size_t>(f.partText.size(), std::min<uint32_t>(f.partTextBytes, 16)));
  Put32(&b[kOfflineTimeOffset], f.time);
  Put32(&b[kOfflineLimitOffset], f.limit);
  OsRandom(&b[l->randomOffset], kOfflineRandomBytes);
  std::memcpy(&b[l->passwordOffset], f.password.data(), std::min<size_t>(f.password.size(), kOfflinePasswordBytes));
  for (const auto& [slot, crc] : f.checksums) {
    if (slot < 0 || slot > 6 || slot == 3) continue;  // the fourth field is no region's
    Put32(&b[l->checksumOffset + 4 * static_cast<uint32_t>(slot)], crc);
  }
  if (l->zeroByteOffset) b[l->zeroByteOffset] = 0;
  if (f.fillFamilyArea) f.fillFamilyArea(b.data(), *l);
  if (f.lockWord) Put32(&b[l->randomOffset + (generation == 0 ? 84 : 88)], *f.lockWord);
  return b;
}

OfflineAlgorithm FlashAlgorithmPart(const CAxf& axf, uint32_t stackSize) {
  return AlgorithmPart(axf, stackSize, kFlashEntries, std::size(kFlashEntries));
}
OfflineAlgorithm RandomAlgorithmPart(const CAxf& axf, uint32_t stackSize) {
  return AlgorithmPart(axf, stackSize, kRandomEntries, std::size(kRandomEntries));
}
void PutSecondAlgorithm(uint8_t* info, const OfflineAlgorithm& algorithm, uint32_t sizesAt) {
  for (uint32_t i = 0; i < algorithm.entries.size() && i < 11; ++i)
    Put32(info + offinfo::kSecondEntries + 4 * (i < 5 ? i : i + 2), algorithm.entries[i]);
  Put32(info + offinfo::kSecondMarker, 25000);
  Put32(info + sizesAt, algorithm.codeSize);
  Put32(info + sizesAt + 4, algorithm.dataSize);
  Put32(info + sizesAt + 12, algorithm.stackSize);
}

OfflineAlgorithm ExternalFlashAlgorithmPart(const CAxf& axf, uint32_t stackSize) {
  static const char* const names[] = {"Init",         "UnInit",           "EraseChip",         "EraseRange",
                                      "EraseSector",  "ProgramPage",      "ReadPage",          "Verify",
                                      "GetFlashSize", "GetErasePageSize", "GetProgramPageSize"};
  return AlgorithmPart(axf, stackSize, names, std::size(names));
}

void PutInView(std::map<int, std::vector<uint8_t>>& views, std::map<int, uint32_t>& viewStarts, int viewKind,
               std::optional<uint32_t> start, uint32_t maxDistance, std::vector<uint8_t> bytes) {
  const auto shown = views.find(viewKind);
  const auto first = viewStarts.find(viewKind);
  if (start && shown != views.end() && first != viewStarts.end() && *start >= first->second &&
      *start - first->second <= maxDistance) {
    const size_t at = *start - first->second;
    std::vector<uint8_t>& view = shown->second;
    if (view.size() < at + bytes.size()) view.resize(at + bytes.size(), 0xFF);
    std::copy(bytes.begin(), bytes.end(), view.begin() + static_cast<std::ptrdiff_t>(at));
    return;
  }
  if (start) viewStarts[viewKind] = *start;
  views[viewKind] = std::move(bytes);
}

uint32_t InfoWord(const uint8_t* info, uint32_t offset) {
  return uint32_t(info[offset]) | uint32_t(info[offset + 1]) << 8 | uint32_t(info[offset + 2]) << 16 |
         uint32_t(info[offset + 3]) << 24;
}
uint16_t InfoHalf(const uint8_t* info, uint32_t offset) {
  return static_cast<uint16_t>(info[offset] | info[offset + 1] << 8);
}

uint32_t InfoChecksum(const uint8_t* info) {
  uint32_t sum = 0;
  for (uint32_t off = 4; off < kOfflineInfoSize; off += 4) sum += InfoWord(info, off);
  return sum;
}

uint32_t OfflineSnAddressWord(uint32_t address, uint32_t pageSize) {
  namespace mcu = link::proto::mcu;
  const uint32_t exponent = pageSize ? static_cast<uint32_t>(std::countr_zero(pageSize)) : 0;
  if (!std::has_single_bit(pageSize) || exponent < mcu::kSnPageLeastExponent || exponent > mcu::kSnPageMostExponent) {
    char text[96];
    std::snprintf(text, sizeof text, "An offline image cannot name a serial-number page of %u bytes.", pageSize);
    throw CICEException(text, 1);
  }
  return (address & mcu::kSnAddressMask) | mcu::SnPageField(exponent) << mcu::kSnPageShift;
}

uint32_t OfflineCreationTime() { return static_cast<uint32_t>(LocalTimeSeconds()); }

void ScramblePart(std::vector<uint8_t>& bytes, uint32_t address, bool pageWise, uint32_t pageSize, uint32_t seed,
                  uint32_t time, const std::string& key, std::optional<uint32_t> target) {
  if (key.empty()) return;
  if (!pageWise || pageSize == 0) {
    ScrambleBuffer(seed, bytes, key);
    return;
  }
  // Each piece is scrambled as the start of its own page-sized buffer; the seed
  // takes four turns over the image's pages, counted from image address 0.
  std::vector<uint8_t> piece;
  for (size_t o = 0; o < bytes.size();) {
    const size_t cut = target ? pageSize - (*target + o) % pageSize : pageSize;
    const size_t n = std::min<size_t>(cut, bytes.size() - o);
    const uint32_t k = ((address + static_cast<uint32_t>(o)) / pageSize) % 4;
    piece.assign(bytes.begin() + o, bytes.begin() + o + n);
    ScrambleBuffer(seed + k + ((time >> (8 * k)) & 0xFF), piece, key);
    std::copy(piece.begin(), piece.end(), bytes.begin() + o);
    o += n;
  }
}

OfflineImage BuildOfflineImage(const OfflineFamilyTable& table, const OfflineImageRequest& r) {
  OfflineImage image;
  image.readBackPlain = table.readBackPlain;
  uint8_t* info = image.info.data();
  const std::string key = r.imageFile ? std::string() : OfflineImagePassword(r.password);
  const bool pageMap = !r.imageFile && r.pageMap.has_value();
  const uint16_t options =
      static_cast<uint16_t>(pageMap ? (r.options | kOfflineOptPageMap) : (r.options & ~kOfflineOptPageMap));

  Put32(info + offinfo::kBuild, kOfflineBuildNumber);
  Put32(info + offinfo::kFamily, r.familyCode);
  Put32(info + offinfo::kProductId, r.productId);
  Put32(info + offinfo::kStamp, kOfflineStamp);
  for (size_t i = 0; i < r.flash.entries.size() && i < 8; ++i)
    Put32(info + offinfo::kFlashEntries + 4 * i, r.flash.entries[i]);
  for (size_t i = 0; i < r.random.entries.size() && i < 4; ++i)
    Put32(info + offinfo::kRandomEntries + 4 * i, r.random.entries[i]);
  Put32(info + offinfo::kExtension, r.extension);
  Put32(info + offinfo::kFamilyConstant, table.familyConstant);
  if (table.markSecondSlots && r.generation >= 1)
    for (unsigned i = 0; i < kSecondSlots; ++i)
      if (i != kSecondProgramPageEx && i != kSecondReadPageEx) Put32(info + offinfo::kSecondEntries + 4 * i, ~0u);
  Put32(info + offinfo::kTime, r.time);
  Put16(info + offinfo::kVoltage, r.voltageMv);
  Put16(info + offinfo::kOptions, options);
  Put32(info + offinfo::kSnStart, r.imageFile ? 0 : r.snStart);
  Put32(info + offinfo::kSnAddress, r.imageFile ? 0 : r.snAddress);
  Put32(info + offinfo::kIdMask, r.idMask);
  Put32(info + offinfo::kFlashSizes, r.flash.codeSize);
  Put32(info + offinfo::kFlashSizes + 4, r.flash.dataSize);
  Put32(info + offinfo::kFlashSizes + 12, r.flash.stackSize);
  Put32(info + offinfo::kRandomSizes, r.random.codeSize);
  Put32(info + offinfo::kRandomSizes + 4, r.random.dataSize);
  Put32(info + offinfo::kRandomSizes + 12, r.random.stackSize);
  // The random block and the seed come from the system's generator: they hide
  // the password and key the scrambling.
  OsRandom(info + offinfo::kRandomBlock, kOfflineRandomBlockSize);
  PlacePassword(info, key);
  const uint32_t seed = Random32();
  Put32(info + offinfo::kSeed, seed);
  Put32(info + offinfo::kWord164, table.word164);

  uint32_t address = kOfflineInfoSize;
  auto addPart = [&](OfflinePart part, bool pageWise) {
    part.address = address;
    part.pageWise = pageWise;
    part.pageSize = r.pageSize;
    part.written = part.plain;
    ScramblePart(part.written, address, pageWise, r.pageSize, seed, r.time, key, pageWise ? part.target : std::nullopt);
    address += static_cast<uint32_t>(part.plain.size());
    image.parts.push_back(std::move(part));
  };
  for (const OfflineAlgorithm* a : {&r.random, &r.flash}) {
    if (a->bytes.empty()) continue;
    OfflinePart p;
    p.plain = a->bytes;
    p.verifyTextId = IDS_FAILED_TO_VERIFY_ALGORITHM_FILE;
    p.verifyTextName = "IDS_FAILED_TO_VERIFY_ALGORITHM_FILE";
    addPart(std::move(p), false);
  }
  for (const OfflineRegionSlot& slot : table.regions) {
    auto it = std::find_if(r.regions.begin(), r.regions.end(),
                           [&](const OfflineRegionData& d) { return d.kind == slot.kind; });
    if (it == r.regions.end() || it->bytes.empty()) continue;
    OfflinePart p;
    p.kind = slot.kind;
    p.viewKind = it->viewKind >= 0 ? it->viewKind : slot.ViewKind();
    p.plain = it->bytes;
    if (slot.startOffset) p.target = it->target;
    if (!slot.exactLength) RoundUp4(p.plain);
    p.verifyTextId = it->verifyTextId ? it->verifyTextId : slot.verifyTextId;
    p.verifyTextName = it->verifyTextId ? it->verifyTextName : slot.verifyTextName;
    // Parts the views do not show are checked like the algorithms, not handed back.
    if (slot.algorithmSizes || !slot.shown) p.kind = -1;
    if (slot.readBack && slot.lengthOffset) Put32(info + slot.lengthOffset, static_cast<uint32_t>(p.plain.size()));
    if (slot.sumOffset) Put16(info + slot.sumOffset, ByteSum16(it->bytes));
    p.plain.resize(slot.ImageLength(static_cast<uint32_t>(p.plain.size())), 0xFF);
    addPart(std::move(p), pageMap && slot.pageWise);
  }
  if (r.fillRegionTable) r.fillRegionTable(info);
  Put32(info + offinfo::kChecksum, InfoChecksum(info));
  image.dataEnd = address;
  image.total = (address + 255u) & ~255u;
  return image;
}

std::vector<OfflineRegionData> OfflineRegionsOf(const std::vector<RegionImage>& images, const ChipLayout& layout) {
  std::vector<OfflineRegionData> out;
  for (const RegionImage& r : images) {
    const uint32_t first = r.hex && !r.segments.empty() ? r.segments.front().address : 0;
    const uint64_t end = r.segments.empty() ? first : r.segments.back().End();
    uint32_t from = first;
    if (const RegionLayout* bounds = RegionBounds(layout, r.kind);
        r.hex && bounds && first > bounds->base && first < uint64_t(bounds->base) + bounds->size)
      from = bounds->base;
    out.push_back({r.kind, Flatten(r.segments, from, end)});
  }
  return out;
}

std::string ImageFileName(int generation) {
  return generation == 1 ? "Varrow2.us" : generation == 2 ? "Varrow3.us" : std::string();
}

KeyHeader BuildKeyHeader(int generation) {
  const AdapterPublicKey* q = AdapterPublicKeyFor(generation);
  if (!q) QFLOW_FAIL(IDS_CREATE_OFFLINE_US_FILE_FAIL);
  KeyHeader h;
  uint8_t priv[32], qx[32], qy[32], secret[32];
  // Only the adapter's public point travels with the program: the ephemeral
  // scalar with it gives the same secret the adapter derives from its own.
  if (!HexToBytes(q->x, qx, 32, false) || !HexToBytes(q->y, qy, 32, false)) QFLOW_FAIL(IDS_CREATE_OFFLINE_US_FILE_FAIL);
  EcGenerateKeyPair(priv, h.bytes.data(), h.bytes.data() + 32);
  const bool agreed = EcdhAgree(priv, qx, qy, secret);
  std::memset(priv, 0, sizeof priv);
  if (!agreed) QFLOW_FAIL(IDS_CREATE_OFFLINE_US_FILE_FAIL);
  uint8_t* b = h.bytes.data();
  std::fill(b + 64, b + kOfflineKeyHeaderSize, 0xFF);
  Put32(b + 64, 60);
  Put32(b + 72, kOfflineStamp);
  Put32(b + 76, kOfflineBuildNumber);
  RandomBytes(32, b + 80);
  RandomBytes(16, b + 112);
  uint32_t sum = 0;
  for (uint32_t off = 72; off <= 124; off += 4) sum += InfoWord(b, off);
  Put32(b + 68, sum);
  h.key.pageSize = 256;
  std::copy_n(b + 80, 32, h.key.key.begin());
  std::copy_n(b + 112, 16, h.key.tweak.begin());
  XorStreamEncode(0, b + 64, kOfflineKeyHeaderSize - 64, secret, sizeof secret);
  std::memset(secret, 0, sizeof secret);
  return h;
}

// The image's random block and the adapter's header keep the password alike.
static_assert(kOfflinePasswordMax == kOfflinePasswordBytes);

const std::string& OfflineImagePassword(const std::string& password) {
  if (!OfflinePasswordFits(password)) QFLOW_FAIL(IDS_OFFLINE_PASSWORD_TOO_LONG, 1);
  return password;
}

void ApplyOfflineCommon(const OfflineCommonInput& in, OfflineImageRequest& r) {
  r.time = OfflineCreationTime();
  r.voltageMv = in.voltageMv;
  r.password = in.usePassword && !r.imageFile ? OfflineImagePassword(in.password) : std::string();
  if (in.random) r.random = RandomAlgorithmPart(*in.random, in.randomStackSize);
  if (in.flash) r.flash = FlashAlgorithmPart(*in.flash, in.stackSize);
}

OfflinePlan FinishOfflinePlan(const OfflineFamilyTable& table, const OfflineImageRequest& r,
                              const OfflineCommonInput& in, SettingsBlockFields settings) {
  OfflinePlan plan;
  plan.image = BuildOfflineImage(table, r);
  plan.scrambleKey = r.password;
  plan.target.imageFile = r.imageFile;
  plan.target.generation = r.generation;
  plan.target.newPassword = r.password;
  plan.target.passwordCountFirmware = table.passwordCountFirmware;
  if (!r.imageFile) {
    settings.time = r.time;
    settings.limit = in.limit ? in.limitCount : 0;
    settings.password = r.password;
    plan.target.settingsBlock = BuildSettingsBlock(r.generation, settings);
    plan.target.pageMap = r.pageMap;
  }
  return plan;
}

bool WriteOfflineFlash(CICE& ice, uint32_t address, const uint8_t* data, uint32_t length, uint32_t done, uint32_t total,
                       FlowEvents& events) {
  const uint32_t block = std::max<uint32_t>(ice.GetMaxBlockData(), 4);
  for (uint32_t off = 0; off < length; off += block) {
    if (events.Stopped()) return false;
    const uint32_t n = std::min(block, length - off);
    ice.WriteFlashBuffer(address + off, data + off, n);
    events.Post(ProgressEvent::ProgramPercent, Percent(uint64_t(done) + off + n, total));
  }
  return !events.Stopped();
}

bool ReadOfflineFlash(CICE& ice, uint32_t address, uint8_t* out, uint32_t length, uint32_t done, uint32_t total,
                      ProgressEvent event, FlowEvents& events) {
  const uint32_t block = std::max<uint32_t>(ice.GetMaxTransfer(), 4);
  for (uint32_t off = 0; off < length; off += block) {
    if (events.Stopped()) return false;
    const uint32_t n = std::min(block, length - off);
    ice.ReadFlashBuffer(address + off, out + off, n);
    events.Post(event, Percent(uint64_t(done) + off + n, total));
  }
  return !events.Stopped();
}

namespace {

// Reads a range back and compares; the read-back bytes land in out.
bool VerifyRange(CICE& ice, uint32_t address, const std::vector<uint8_t>& expected, uint32_t done, uint32_t total,
                 unsigned textId, const char* textName, FlowEvents& events, std::vector<uint8_t>& out) {
  out.assign(expected.size(), 0);
  if (!ReadOfflineFlash(ice, address, out.data(), static_cast<uint32_t>(out.size()), done, total,
                        ProgressEvent::VerifyPercent, events))
    return false;
  if (out != expected) Fail(textId, textName);
  return true;
}

void OpenMode(ScopedFlashMode& mode) {
  if (mode.failed) QFLOW_FAIL(IDS_NO_OFFLINE_DOWNLOAD);
}

// Adapters that count the failed tries of the offline password learn the new
// image's password right after the download. One that refuses it still holds a
// good image, but keeps counting toward the erase of its data: true then, for
// the caller to warn.
bool HandOverPassword(CICE& ice, const std::string& password, uint32_t countFirmware) {
  const std::array<uint8_t, 32> field = OfflinePasswordField(password);
  if (field[0] == 0x00 || field[0] == 0xFF || ice.GetFirmwareVersion() < countFirmware) return false;
  try {
    return ((ice.Check_User_Password(field.data(), 1) ^ link::proto::kOfflinePasswordMask) & 0xFF) != 0;
  } catch (const CICEException&) {
    return true;
  }
}

// Writes (and verifies) every part after the information block, then the zero
// fill. False when the caller stopped it.
bool WriteParts(CICE& ice, const OfflineImage& image, const OfflineTarget& target, const std::string& key,
                FlowEvents& events, OfflineWriteResult& result) {
  for (const OfflinePart& p : image.parts)
    if (!WriteOfflineFlash(ice, p.address, p.written.data(), static_cast<uint32_t>(p.written.size()), p.address,
                           image.total, events))
      return false;
  if (image.total > image.dataEnd) {
    std::vector<uint8_t> zeros(image.total - image.dataEnd, 0);
    if (!WriteOfflineFlash(ice, image.dataEnd, zeros.data(), static_cast<uint32_t>(zeros.size()), image.dataEnd,
                           image.total, events))
      return false;
  }
  if (!target.verify) return true;
  const uint32_t time = InfoWord(image.info.data(), offinfo::kTime);
  const uint32_t seed = InfoWord(image.info.data(), offinfo::kSeed);
  std::vector<uint8_t> back;
  std::map<int, uint32_t> viewStarts;
  for (const OfflinePart& p : image.parts) {
    if (!VerifyRange(ice, p.address, p.written, p.address, image.dataEnd, p.verifyTextId, p.verifyTextName, events,
                     back))
      return false;
    if (p.kind < 0) continue;
    // What the adapter will program, unscrambled as the adapter does it.
    ScramblePart(back, p.address, p.pageWise, p.pageSize, seed, time, key, p.pageWise ? p.target : std::nullopt);
    if (image.readBackPlain) image.readBackPlain(image.info.data(), p.kind, p.target.value_or(0), back);
    PutInView(result.readBack, viewStarts, p.viewKind, p.target, 0xFFFFFFFFu, back);
  }
  return true;
}

}  // namespace

namespace {
// The image file could not be opened: the text says so with the system's reason.
[[noreturn]] void FailImageFile() {
  const std::string reason = link::ImageFileTarget::Instance().LastError();
  const std::string text = QFLOW_TEXT(IDS_CREATE_OFFLINE_US_FILE_FAIL);
  throw CICEException(reason.empty() ? text : text + ": " + reason);
}
}  // namespace

OfflineWriteResult WriteOfflineImage(CICE& ice, const OfflineImage& image, const OfflineTarget& target,
                                     const std::string& scrambleKey, FlowEvents& events) {
  OfflineWriteResult result;
  const std::vector<uint8_t> info(image.info.begin(), image.info.end());
  std::vector<uint8_t> back;
  // An image larger than the adapter's offline flash would be cut short there
  // and still run; it is refused before the old one is erased.
  auto checkCapacity = [&] {
    uint32_t capacity = 0xFFFFFFFFu;
    ice.GetAdapterInfo(link::proto::kHostBuildNumber, nullptr, nullptr, nullptr, nullptr, &capacity);
    if (image.total > capacity) QFLOW_FAIL(IDS_EXCEED_OFFLINE_FLASH);
  };
  if (target.imageFile) {
    if (target.fileWithinCapacity) checkCapacity();
    const KeyHeader header = BuildKeyHeader(target.generation);
    const std::string path = target.file.string();
    // The header and the image go in through several opens of the file; the
    // old file stays under its name until the new one is written (and read
    // back) whole.
    link::ImageFileTarget::WholeFile whole(target.file);
    {
      ScopedFlashMode plain(&ice, link::proto::kFlashModeImageFile, path.c_str());
      if (plain.failed) FailImageFile();
      ice.Erase_FlashChip();
      if (!WriteOfflineFlash(ice, 0, header.bytes.data(), kOfflineKeyHeaderSize, 0, kOfflineKeyHeaderSize, events))
        return result;
      ice.SetFlashMode(link::proto::kFlashModeClose);
    }
    {
      ScopedFlashMode keyed(&ice, link::proto::kFlashModeImageFile, path.c_str(), &header.key);
      if (keyed.failed) FailImageFile();
      if (!WriteParts(ice, image, target, scrambleKey, events, result)) return result;
      if (!WriteOfflineFlash(ice, 0, info.data(), kOfflineInfoSize, 0, image.total, events)) return result;
      ice.SetFlashMode(link::proto::kFlashModeClose);
    }
    if (target.verify || target.fileHeaderAlwaysChecked) {
      ScopedFlashMode plain(&ice, link::proto::kFlashModeImageFile, path.c_str());
      if (plain.failed) FailImageFile();
      std::vector<uint8_t> expected(header.bytes.begin(), header.bytes.end());
      if (!VerifyRange(ice, 0, expected, 0, kOfflineKeyHeaderSize, IDS_FAILED_TO_VERIFY_OFFLINE_INFO,
                       "IDS_FAILED_TO_VERIFY_OFFLINE_INFO", events, back))
        return result;
      ice.SetFlashMode(link::proto::kFlashModeClose);
    }
    if (target.verify) {
      ScopedFlashMode keyed(&ice, link::proto::kFlashModeImageFile, path.c_str(), &header.key);
      if (keyed.failed) FailImageFile();
      if (!VerifyRange(ice, 0, info, 0, image.dataEnd, IDS_FAILED_TO_VERIFY_OFFLINE_INFO,
                       "IDS_FAILED_TO_VERIFY_OFFLINE_INFO", events, back))
        return result;
      ice.SetFlashMode(link::proto::kFlashModeClose);
    }
    if (!whole.Commit()) throw CICEException(link::ImageFileTarget::Instance().LastError());
    result.completed = true;
    return result;
  }

  checkCapacity();
  {
    // The old image goes first: from here until the information block is
    // written the adapter holds nothing it would program.
    ScopedFlashMode mode(&ice, link::proto::kFlashModeOffline, target.workText.c_str());
    OpenMode(mode);
    ice.Erase_FlashChip();
    if (!WriteParts(ice, image, target, scrambleKey, events, result)) return result;
  }
  // The settings block names the new password; the adapter takes it from there.
  const uint32_t* map = nullptr;
  std::array<uint32_t, kOfflineBlockWords> mapWords{};
  if (target.pageMap) {
    for (uint32_t i = 0; i < kOfflineBlockWords; ++i) mapWords[i] = InfoWord(target.pageMap->pages.data(), 4 * i);
    map = mapWords.data();
  }
  std::array<uint32_t, kOfflineBlockWords> secondWords{};
  const uint32_t* second = nullptr;
  if (target.secondBlock) {
    std::vector<uint8_t> block = *target.secondBlock;
    block.resize(4 * kOfflineBlockWords, 0xFF);
    for (uint32_t i = 0; i < kOfflineBlockWords; ++i) secondWords[i] = InfoWord(block.data(), 4 * i);
    second = secondWords.data();
  }
  if (events.Stopped()) return result;
  WriteOfflineInfo(&ice, target.generation, target.settingsBlock.data(), map, second);
  {
    ScopedFlashMode mode(&ice, link::proto::kFlashModeOffline, target.newPassword.c_str());
    OpenMode(mode);
    result.passwordRefused = HandOverPassword(ice, target.newPassword, target.passwordCountFirmware);
    if (!WriteOfflineFlash(ice, 0, info.data(), kOfflineInfoSize, 0, image.total, events)) return result;
    if (target.verify && !VerifyRange(ice, 0, info, 0, image.dataEnd, IDS_FAILED_TO_VERIFY_OFFLINE_INFO,
                                      "IDS_FAILED_TO_VERIFY_OFFLINE_INFO", events, back))
      return result;
    ice.SetFlashMode(link::proto::kFlashModeFlush);
  }
  result.completed = true;
  return result;
}

}  // namespace quillon::flows
