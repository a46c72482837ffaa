// The update steps of the adapter firmware update dialog's worker.
#include <algorithm>
#include <fstream>
#include <thread>

#include "catalogue/lookup.hpp"
#include "common/hex_bin_file.hpp"
#include "common/mfile_path.hpp"
#include "flows/adapter_claim.hpp"
#include "flows/adapter_firmware.hpp"
#include "link/ice_m0.hpp"
#include "link/ld_usb_hid.hpp"
#include "platform/os/os.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"

namespace quillon::flows {

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kAnyBuild = 0xFFFFFFFFu;
constexpr const char* kTextUnknownChip = "Unknown chip type!";
constexpr const char* kTextConfigNotTaken = "The Varrow boot loader did not take the new configuration.";
constexpr const char* kTextBootConfigNotTaken = "The Varrow boot configuration word did not take its new value.";

std::string Text(unsigned id, const char* name) { return text::Load(id, name); }
[[noreturn]] void Fail(unsigned id, const char* name) { throw CICEException(Text(id, name)); }

uint32_t Word(const std::vector<uint8_t>& image, std::size_t at) {
  return image.size() >= at + 4 ? link::proto::LoadU32(image.data() + at) : 0xFFFFFFFFu;
}

// The approved boot-loader builds: four 32-bit wrapping sums of little-endian words
// (words 0-255, 256-511, 512-767 and the whole image).
struct ApprovedLoader {
  int kind;
  bool second;
  uint32_t sums[4];
};
constexpr ApprovedLoader kApproved[] = {
#include "flows/approved_loaders.inc"
};

std::array<uint32_t, 4> LoaderSums(const std::vector<uint8_t>& image) {
  std::array<uint32_t, 4> s{};
  for (std::size_t w = 0; w * 4 < image.size(); ++w) {
    const uint32_t v = Word(image, w * 4);
    if (w < 256)
      s[0] += v;
    else if (w < 512)
      s[1] += v;
    else if (w < 768)
      s[2] += v;
    s[3] += v;
  }
  return s;
}

bool Approved(int kind, bool second, const std::vector<uint8_t>& image) {
  const auto sums = LoaderSums(image);
  for (const auto& a : kApproved)
    if (a.kind == kind && a.second == second && std::equal(sums.begin(), sums.end(), a.sums)) return true;
  return false;
}

// The layout every boot loader must have before it may replace the adapter's own.
bool LoaderLayoutOk(int kind, const std::vector<uint8_t>& image, uint32_t areaBase, uint32_t areaSize) {
  if (image.size() < 0xC8) return false;
  switch (kind) {
    case kKindFirstGen8K:
      return Word(image, 0) == 0x200011C0u && Word(image, 4) == 0xDD && Word(image, 0xC0) == 0x5AA50030u &&
             Word(image, 0xC4) == 0x4445424Du && Word(image, 0x14) == 0 && Word(image, 0xB8) < Word(image, 0x60) &&
             Word(image, 0xB8) < Word(image, 0x9C);
    case kKindFirstGen4K:
    case kKindNotUpdatable:
      return Word(image, 0) == 0x20000C88u && Word(image, 4) == 0xD9 && Word(image, 0xC0) == 0x5AA50020u &&
             Word(image, 0x14) == 0 && Word(image, 0xB8) < Word(image, 0x70) && Word(image, 0xB8) < Word(image, 0x9C);
    default: {
      // Stack pointer in SRAM, reset vector a Thumb address inside the area.
      const uint32_t sp = Word(image, 0), reset = Word(image, 4);
      const uint32_t at = reset & ~1u;
      const bool inArea = at < areaSize || (areaBase != 0 && at >= areaBase && at - areaBase < areaSize);
      return sp > 0x20000000u && sp <= 0x20100000u && (sp & 3) == 0 && (reset & 1) && inArea;
    }
  }
}

// Any adapter firmware starts with its vector table: the initial stack pointer
// in the MCU's SRAM and a Thumb reset vector into the image itself. A file
// without one (not a firmware, or one cut short before its reset handler)
// would leave the adapter with nothing it can boot, so it is never written.
bool FirmwareVectorsOk(const std::vector<uint8_t>& image) {
  if (image.size() < 8) return false;
  const uint32_t sp = Word(image, 0), reset = Word(image, 4);
  return sp > 0x20000000u && sp <= 0x20100000u && (sp & 3) == 0 && (reset & 1) && (reset & ~1u) < image.size();
}

// An update image as any image file is read: Intel HEX or raw bytes, the
// gaps of a HEX file filled with 0xFF. One too large for limit
// comes back limit + 1 bytes long, for the caller to tell.
bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& out, std::size_t limit) {
  CHexBinFile image(static_cast<uint32_t>(limit));
  CString err;
  if (!image.Load(MFilePath(path.string(), std::string()), &err, 0xFF, 4)) {
    if (image.m_length <= image.m_maxSize) return false;
    out.assign(limit + 1, 0xFF);
    return true;
  }
  out.assign(image.m_data.begin(), image.m_data.begin() + std::min<std::size_t>(image.m_length, image.m_data.size()));
  return true;
}

void LoadLoader(const std::filesystem::path& path, int kind, bool second, uint32_t limit, std::vector<uint8_t>& out) {
  if (!ReadFile(path, out, limit) || out.empty())
    Fail(IDS_CAN_NOT_LOAD_LDROM_FOR_UPDATE, "IDS_CAN_NOT_LOAD_LDROM_FOR_UPDATE");
  if (out.size() > limit) Fail(IDS_TOO_LARGE_UPDATE_LDROM_SIZE, "IDS_TOO_LARGE_UPDATE_LDROM_SIZE");
  const auto& row = UpdateKindInfo(kind);
  const uint32_t base = second ? row.secondBase : row.loaderBase;
  const uint32_t size = second ? row.secondSize : row.loaderSize;
  if (!LoaderLayoutOk(kind, out, base, size ? size : limit) ||
      !Approved(kind == kKindNotUpdatable ? 0 : kind, second, out))
    Fail(IDS_CAN_NOT_LOAD_LDROM_FOR_UPDATE, "IDS_CAN_NOT_LOAD_LDROM_FOR_UPDATE");
}

}  // namespace

uint32_t NewAdapterId(const std::vector<uint32_t>& taken) {
  for (;;) {
    uint16_t r = 0;
    if (!os::OsRandomBytes(&r, sizeof r)) throw CICEException("Can not draw a new Varrow ID.");
    const uint32_t id = 0x77880000u | r;
    if (std::find(taken.begin(), taken.end(), id) == taken.end()) return id;
  }
}

void LoadUpdateImages(const UpdateOptions& options, int kind, UpdateImages& out, bool loader, bool firmware,
                      bool second) {
  const auto& row = UpdateKindInfo(kind);
  const auto folder = options.folder.empty() ? AdapterFirmwareFolder() : options.folder;
  if (loader) LoadLoader(folder / row.loaderFile, kind, false, row.loaderLimit, out.loader);
  if (firmware) {
    const std::filesystem::path path =
        options.imagePath.empty() ? folder / row.firmwareFile : std::filesystem::path(options.imagePath);
    if (!ReadFile(path, out.firmware, kMaxFirmwareImage) || out.firmware.empty())
      Fail(IDS_CAN_NOT_LOAD_APROM_FOR_UPDATE, "IDS_CAN_NOT_LOAD_APROM_FOR_UPDATE");
    if (out.firmware.size() > kMaxFirmwareImage)
      Fail(IDS_TOO_LARGE_UPDATE_APROM_SIZE, "IDS_TOO_LARGE_UPDATE_APROM_SIZE");
    const auto& f = out.firmware;
    if (!FirmwareVectorsOk(f)) Fail(IDS_CAN_NOT_LOAD_APROM_FOR_UPDATE, "IDS_CAN_NOT_LOAD_APROM_FOR_UPDATE");
    if (kind != kKindSecondGen && kind != kKindThirdGen) {
      if (Word(f, 0) != 0x20004000u || Word(f, 0x10) != 0xFFFFFFFFu || Word(f, 0x48) != 0 ||
          Word(f, 0xC0) != 0xDA1DEC48u)
        Fail(IDS_CAN_NOT_LOAD_APROM_FOR_UPDATE, "IDS_CAN_NOT_LOAD_APROM_FOR_UPDATE");
    }
  }
  if (second && row.secondLoaderFile)
    LoadLoader(folder / row.secondLoaderFile, kind, true, row.secondLoaderLimit, out.secondLoader);
}

void WriteAdapterBootConfig(CFlash_ICE& flash, int value, int kind) {
  const auto& row = UpdateKindInfo(kind);
  const uint32_t c = flash.ReadWordValue(row.configBase);
  uint32_t wanted = c;
  if (kind == kKindThirdGen) {
    wanted = value ? (c & ~0x80u) : (c | 0x80u);
  } else {
    wanted = (c & ~0x2u);
    wanted = value ? (wanted | 0x80u) : (wanted & ~0x80u);
  }
  if (wanted == c) return;
  // The page erase takes every configuration word: all of them are written back.
  std::vector<uint32_t> words(row.configWords);
  for (uint32_t i = 0; i < row.configWords; ++i) words[i] = flash.ReadWordValue(row.configBase + 4 * i);
  words[0] = wanted;
  auto write = [&] {
    flash.ErasePage(row.configBase);
    for (uint32_t i = 0; i < row.configWords; ++i) flash.ProgramWord(row.configBase + 4 * i, words[i]);
  };
  try {
    write();
  } catch (const CICEException&) {
    flash.SetControlBit();
    write();
  }
  for (uint32_t i = 0; i < row.configWords; ++i)
    if (flash.ReadWordValue(row.configBase + 4 * i) != words[i]) throw CICEException(kTextBootConfigNotTaken);
}

FirmwareUpdater::FirmwareUpdater(IUpdateEvents& events, UpdateOptions options)
    : events_(events), options_(std::move(options)) {}

void FirmwareUpdater::Pause(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

void FirmwareUpdater::WaitFor(const std::function<bool()>& ready, unsigned errorId, const char* errorName,
                              const std::string& more) {
  const auto deadline = Clock::now() + options_.waitLimit;
  for (;;) {
    if (ready()) return;
    if (Clock::now() >= deadline) throw CICEException(Text(errorId, errorName) + more);
    Pause(options_.pollStep);
  }
}

std::vector<FirmwareUpdater::Area> FirmwareUpdater::LoaderAreas(CFlash_ICE& flash, int kind) {
  const auto& row = UpdateKindInfo(kind);
  if (row.loaderSize != 0) {
    std::vector<Area> areas{{row.loaderBase, row.loaderSize}};
    if (row.secondSize) areas.push_back({row.secondBase, row.secondSize});
    return areas;
  }
  drivers::AdapterPartDescription d;
  if (!flash.DescribePart(&d)) throw CICEException(kTextUnknownChip);
  return {{d.loaderBase[0], d.loaderSize[0]}, {d.loaderBase[1], d.loaderSize[1]}};
}

bool FirmwareUpdater::VerifyBootLoader(CFlash_ICE& flash, int kind, UpdateImages& images, uint32_t* idWord) {
  const auto areas = LoaderAreas(flash, kind);
  std::vector<uint8_t>* parts[2] = {&images.loader, &images.secondLoader};
  uint32_t total = 0;
  for (std::size_t a = 0; a < areas.size(); ++a) total += (static_cast<uint32_t>(parts[a]->size()) + 3) & ~3u;
  const uint32_t idOffset = UpdateKindInfo(kind).idOffset;
  uint32_t done = 0;
  bool same = true;
  *idWord = 0;
  for (std::size_t a = 0; a < areas.size(); ++a) {
    auto& image = *parts[a];
    const uint32_t length = std::min<uint32_t>((static_cast<uint32_t>(image.size()) + 3) & ~3u, areas[a].size);
    std::vector<uint8_t> read(length);
    for (uint32_t at = 0; at < length; at += 4) {
      const uint32_t v = flash.ReadWordValue(areas[a].base + at);
      for (int b = 0; b < 4; ++b) read[at + b] = static_cast<uint8_t>(v >> (8 * b));
      done += 4;
      events_.Progress(ProgressEvent::VerifyPercent, static_cast<int>(100ull * done / std::max<uint32_t>(total, 1)));
    }
    if (a == 0 && length >= idOffset + 4) {
      *idWord = Word(read, idOffset);
      // The id word is the adapter's own: the comparison ignores it.
      if (image.size() >= idOffset + 4)
        std::copy(read.begin() + idOffset, read.begin() + idOffset + 4, image.begin() + idOffset);
    }
    std::vector<uint8_t> padded = image;
    padded.resize(length, 0xFF);
    if (padded != read || image.size() > areas[a].size) same = false;
  }
  events_.Progress(ProgressEvent::UpdatePercent, 0);
  return same;
}

void FirmwareUpdater::EraseBootLoader(CFlash_ICE& flash, int base, int span, int kind) {
  const auto areas = LoaderAreas(flash, kind);
  uint32_t total = 0, done = 0;
  for (const auto& a : areas) total += a.size;
  const uint32_t page = flash.GetPageSize();
  for (const auto& a : areas) {
    for (uint32_t at = 0; at < a.size && events_.Running(); at += page) {
      flash.ErasePage(a.base + at);
      done += page;
      events_.Progress(ProgressEvent::UpdatePercent,
                       base + static_cast<int>(std::min<uint64_t>(span, 1ull * span * done / total)));
    }
  }
}

void FirmwareUpdater::WriteBootLoader(CICE& ice, CFlash_ICE& flash, int base, int span, const UpdateImages& images,
                                      uint32_t idWord, int kind) {
  if (idWord == 0 || idWord == 0xFFFFFFFFu) {
    // A fresh id must not be one an attached adapter already has.
    std::vector<uint32_t> taken;
    try {
      taken = ListAdapterIds(&ice);
    } catch (const CICEException&) {
    }
    idWord = NewAdapterId(taken);
  }
  const auto areas = LoaderAreas(flash, kind);
  const std::vector<uint8_t>* parts[2] = {&images.loader, &images.secondLoader};
  const uint32_t idOffset = UpdateKindInfo(kind).idOffset;
  uint32_t total = 0, done = 0;
  for (std::size_t a = 0; a < areas.size(); ++a)
    total += std::min<uint32_t>(static_cast<uint32_t>(parts[a]->size()), areas[a].size);
  const uint32_t run = std::max<uint32_t>(4, ice.GetMaxBlockData() & ~3u);
  for (std::size_t a = 0; a < areas.size(); ++a) {
    const auto& image = *parts[a];
    const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(image.size()), areas[a].size);
    for (uint32_t at = 0; at < length;) {
      if (!events_.Running()) return;
      const uint32_t start = at;
      const uint32_t end = std::min(length, at + run);
      for (; at < end; at += 4) {
        uint32_t v = 0xFFFFFFFFu;
        for (uint32_t b = 0; b < 4 && at + b < length; ++b)
          v = (v & ~(0xFFu << (8 * b))) | (static_cast<uint32_t>(image[at + b]) << (8 * b));
        if (a == 0 && at == idOffset) v = idWord;
        flash.ProgramWord(areas[a].base + at, v);
      }
      done += std::min(at, length) - start;
      events_.Progress(ProgressEvent::UpdatePercent,
                       base + static_cast<int>(std::min<uint64_t>(span, 1ull * span * done / std::max(total, 1u))));
    }
  }
}

FirmwareUpdater::State FirmwareUpdater::StateRebootToBootloader() {
  CICE_M0 ice;
  ice.Open(0);
  if (!ice.IsOpen()) {
    LDUsbHid ld;
    if (!ld.Open(nullptr)) Fail(IDS_USB_DISCONNECTED, "IDS_USB_DISCONNECTED");
    return State::Update;
  }
  uint32_t productId = 0;
  uint8_t pro = 0;
  const uint32_t version = ice.GetAdapterInfo(kProgramFirmwareVersion, &productId, &pro);
  const int kind = GetAdapterGeneration(productId);
  if (kind == kKindNotUpdatable)
    throw CICEException(text::FormatText(IDS_FM_UPDATE_NOT_SUPPORT_DEVICE, "IDS_FM_UPDATE_NOT_SUPPORT_DEVICE",
                                         static_cast<int>(kProgramFirmwareVersion), static_cast<int>(version)));
  // Every image is checked before anything on the adapter changes.
  UpdateImages images;
  const bool two = UpdateKindInfo(kind).secondLoaderFile != nullptr;
  LoadUpdateImages(options_, kind, images, true, true, two);
  bool rewrite = false;
  uint32_t idWord = 0;
  {
    auto flash = MakeAdapterFlash(&ice, UpdateKindInfo(kind).portGeneration);
    rewrite = !VerifyBootLoader(*flash, kind, images, &idWord) || idWord == 0 || idWord == 0xFFFFFFFFu;
    if (rewrite) {
      events_.Status(Text(IDS_WAIT_BOOTLOADER, "IDS_WAIT_BOOTLOADER"));
      WriteAdapterBootConfig(*flash, 1, kind);
      EraseBootLoader(*flash, 0, 10, kind);
      WriteBootLoader(ice, *flash, 10, 10, images, idWord, kind);
    }
  }
  auto reopen = [&] {
    try {
      ice.Open(0);
      if (!ice.IsOpen()) return false;
      ice.GetAdapterInfo(kAnyBuild);
      return true;
    } catch (const CICEException&) {
      ice.Close();
      return false;
    }
  };
  if (rewrite) {
    WaitFor(reopen, IDS_USB_DISCONNECTED, "IDS_USB_DISCONNECTED");
    ice.RebootAdapter(0, 0);
    ice.Close();
    Pause(options_.settle);
  }
  WaitFor(reopen, IDS_USB_DISCONNECTED, "IDS_USB_DISCONNECTED");
  if (kind == kKindFirstGen8K && !pro && (ice.GetAdapterInputs() & 2) == 0)
    events_.Box(Text(IDS_FM_UPDATE_MBED_MODE_WARNING, "IDS_FM_UPDATE_MBED_MODE_WARNING"), Icon::Error);
  ice.RebootAdapter(1, 1);
  ice.Close();
  events_.Status(Text(IDS_WAIT_REBOOT_FROM_BOOTLOADER, "IDS_WAIT_REBOOT_FROM_BOOTLOADER"));
  WaitFor(
      [&] {
        CICE_M0 probe;
        probe.Open(0);
        const bool normal = probe.IsOpen();
        probe.Close();
        return !normal;
      },
      IDS_FM_UPDATE_REBOOT_BOOTLOADER_FAILED, "IDS_FM_UPDATE_REBOOT_BOOTLOADER_FAILED");
  return State::Update;
}

FirmwareUpdater::WriteResult FirmwareUpdater::WriteFirmware(int b, int s) {
  WriteResult result;
  LDUsbHid ld;
  auto openLoader = [&] {
    try {
      if (!ld.Open(nullptr)) return false;
      ld.Sync();
      return true;
    } catch (const CICEException&) {
      ld.Close();
      return false;
    }
  };
  // One configuration rewrite at most: a loader that keeps its old words is an error,
  // not a reason to try forever.
  for (int round = 0; events_.Running(); ++round) {
    WaitFor(openLoader, IDS_USB_DISCONNECTED, "IDS_USB_DISCONNECTED");
    const uint32_t deviceId = ld.GetDeviceId();
    const int kind = GetAdapterGeneration(deviceId);
    result.kind = kind;
    UpdateImages images;
    try {
      LoadUpdateImages(options_, kind, images, false, true, false);
    } catch (const CICEException&) {
      ld.Close();
      throw;
    }
    result.loaderVersion = ld.GetVersion();
    uint32_t config[LDUsbHid::kConfigWords];
    ld.ReadConfig(config);

    // The application flash of the adapter microcontroller; nothing is written
    // while it is unknown.
    uint32_t F = 0;
    if (LoaderHasChipIdQuery(result.loaderVersion)) {
      const uint32_t chipId = ld.GetChipId();
      const int gen = UpdateKindInfo(kind).portGeneration;
      if (gen >= 0 && chipId == link::proto::mcu::LayoutFor(gen).deviceId)
        F = link::proto::mcu::LayoutFor(gen).flashSize;
      else if (const auto* row = FindAdapterChipRecord(chipId, nullptr))
        F = row->applicationFlashSize;
    } else if (const auto* row = FindAdapterChipRecord(deviceId, nullptr)) {
      F = row->applicationFlashSize;
    }
    if (F == 0) {
      ld.Close();
      throw CICEException(kTextUnknownChip);
    }
    ld.SetFlashSize(F);
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(images.firmware.size()), F);

    uint32_t wanted[LDUsbHid::kConfigWords] = {};
    std::size_t compared = 2;
    const uint32_t align = UpdateKindInfo(kind).configAlign;
    const uint32_t rounded = (n + align - 1) / align * align;
    if (kind == kKindThirdGen) {
      const uint32_t words[LDUsbHid::kConfigWords] = {0xFFFFFF7Fu, rounded,     0xFFFFFFFFu, 0xFFFFE2FFu, 0xFFFFFFFFu,
                                                      0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                      0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu, 0xFFFFFF00u};
      std::copy(std::begin(words), std::end(words), wanted);
      compared = LDUsbHid::kConfigWords;
    } else {
      wanted[0] = 0xFFFFFF7Cu;
      wanted[1] = rounded;
    }
    if (!std::equal(wanted, wanted + compared, config)) {
      if (round > 0) {
        ld.Close();
        throw CICEException(kTextConfigNotTaken);
      }
      result.configRewritten = true;
      events_.Status(Text(IDS_UPDATE_FM_CONFIG, "IDS_UPDATE_FM_CONFIG"));
      try {
        ld.WriteConfig(wanted);
        ld.RunAfterConfig();
      } catch (const CICEException&) {
        // the loader may leave the bus before it answers
      }
      ld.Close();
      Pause(options_.settle);
      WaitFor(openLoader, IDS_USB_DISCONNECTED, "IDS_USB_DISCONNECTED");
      ld.Close();
      continue;
    }

    const uint16_t sum = LDUsbHid::ByteSum(images.firmware.data(), n);
    events_.Status(Text(IDS_ERASE_OLD_FIRMWARE, "IDS_ERASE_OLD_FIRMWARE"));
    for (uint32_t offset = 0; offset < n && events_.Running();) {
      uint32_t taken = 0;
      ld.WriteFlash(0, n, offset, images.firmware.data() + offset, &taken);
      if (taken == 0) throw CICEException(Text(IDS_WRITE_NEW_FIRMWARE, "IDS_WRITE_NEW_FIRMWARE"));
      if (offset == 0) events_.Status(Text(IDS_WRITE_NEW_FIRMWARE, "IDS_WRITE_NEW_FIRMWARE"));
      events_.Progress(ProgressEvent::UpdatePercent,
                       b + static_cast<int>(std::min<uint64_t>(s, 1ull * s * (offset + 2ull * taken) / n)));
      offset += taken;
    }
    if (!events_.Running()) return result;
    if (LoaderHasChecksumWrite(result.loaderVersion)) ld.WriteChecksum(n, sum);
    if (ld.ReadChecksum(0, n) != sum) throw CICEException(Text(IDS_WRITE_NEW_FIRMWARE, "IDS_WRITE_NEW_FIRMWARE"));
    if (result.configRewritten || !LoaderHasAutoReconnect(result.loaderVersion)) {
      events_.Status(kind == kKindFirstGen8K
                         ? Text(IDS_FM_UPDATE_PLUGOUTIN_USB_WARNING, "IDS_FM_UPDATE_PLUGOUTIN_USB_WARNING")
                         : Text(IDS_PLUGOUTIN_USB, "IDS_PLUGOUTIN_USB"));
    } else {
      ld.RunApplication();
      events_.Status(kind == kKindFirstGen8K
                         ? Text(IDS_FM_UPDATE_BOOT_NEW_FIRMWARE_WARNING, "IDS_FM_UPDATE_BOOT_NEW_FIRMWARE_WARNING")
                         : Text(IDS_BOOT_NEW_FIRMWARE, "IDS_BOOT_NEW_FIRMWARE"));
    }
    return result;
  }
  return result;
}

void FirmwareUpdater::RewriteBootLoader(CICE& ice, int kind, int base, uint32_t idWord) {
  UpdateImages images;
  try {
    LoadUpdateImages(options_, kind, images, true, false, kind == kKindSecondGen);
  } catch (const CICEException&) {
    ice.Close();
    Fail(IDS_CAN_NOT_LOAD_LDROM_FOR_UPDATE, "IDS_CAN_NOT_LOAD_LDROM_FOR_UPDATE");
  }
  auto flash = MakeAdapterFlash(&ice, UpdateKindInfo(kind).portGeneration);
  events_.Status(Text(IDS_WRITE_NEW_BOOTLOADER, "IDS_WRITE_NEW_BOOTLOADER"));
  WriteAdapterBootConfig(*flash, 1, kind);
  EraseBootLoader(*flash, base, 10, kind);
  WriteBootLoader(ice, *flash, base + 10, 10, images, idWord, kind);
  WriteAdapterBootConfig(*flash, 0, kind);
}

FirmwareUpdater::State FirmwareUpdater::StateUpdate() {
  const WriteResult w = WriteFirmware(20, 60);
  if (!events_.Running()) return State::Done;
  const std::string plug = w.kind == kKindFirstGen8K
                               ? Text(IDS_FM_UPDATE_PLUGOUTIN_USB_WARNING, "IDS_FM_UPDATE_PLUGOUTIN_USB_WARNING")
                               : Text(IDS_PLUGOUTIN_USB, "IDS_PLUGOUTIN_USB");
  {
    // The boot loader leaves the bus when the new firmware starts.
    const auto deadline = Clock::now() + options_.waitLimit;
    for (;;) {
      LDUsbHid ld;
      if (!ld.Open(nullptr)) break;
      ld.Close();
      if (Clock::now() >= deadline) {
        if (!w.configRewritten) events_.Box(plug, Icon::Warning);
        break;
      }
      Pause(options_.pollStep);
    }
  }
  Pause(options_.settle);
  // The adapter comes back with its new firmware; a user who never plugs it in
  // again gets the plug text after the same limit as every other wait.
  CICE_M0 ice;
  const auto deadline = Clock::now() + options_.waitLimit;
  for (;;) {
    try {
      ice.Open(0);
      if (ice.IsOpen()) {
        ice.GetAdapterInfo(kAnyBuild);
        if ((w.kind == kKindFirstGen8K || w.kind == kKindSecondGen) && w.loaderVersion < 0x30) {
          const uint32_t idAt = w.kind == kKindSecondGen ? 0x10001Cu : 0x100010u;
          uint32_t oldId = 0;
          {
            auto flash = MakeAdapterFlash(&ice, UpdateKindInfo(w.kind).portGeneration);
            oldId = flash->ReadWordValue(idAt);
          }
          RewriteBootLoader(ice, w.kind, 80, oldId);
        } else {
          events_.Progress(ProgressEvent::UpdatePercent, 100);
        }
        break;
      }
    } catch (const CICEException& e) {
      ice.Close();
      if (Clock::now() >= deadline) throw;
      Pause(std::chrono::milliseconds(200));
      continue;
    }
    if (Clock::now() >= deadline) {
      events_.Box(plug, Icon::Warning);
      Fail(IDS_USB_DISCONNECTED, "IDS_USB_DISCONNECTED");
    }
    Pause(options_.pollStep);
  }
  events_.Box(Text(IDS_UPDATE_FIRMWARE_OK, "IDS_UPDATE_FIRMWARE_OK"), Icon::None);
  return State::Done;
}

bool FirmwareUpdater::Run() {
  State state = State::RebootToBootloader;
  try {
    while (state != State::Done && events_.Running()) {
      state = state == State::RebootToBootloader ? StateRebootToBootloader() : StateUpdate();
    }
    return state == State::Done;
  } catch (const CICEException& e) {
    events_.Box(e.GetText(), Icon::Error);
    return false;
  }
}

}  // namespace quillon::flows
