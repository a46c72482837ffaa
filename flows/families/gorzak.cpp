#include "flows/families/gorzak.hpp"

#include <algorithm>
#include <any>
#include <cstring>
#include <memory>
#include <string_view>

#include "catalogue/chip_texts.hpp"
#include "catalogue/decoders.hpp"
#include "common/crypto/evp.hpp"
#include "config/config.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/families/board_flash_run.hpp"
#include "flows/families/cazmir.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/job_files.hpp"
#include "flows/plan_executor.hpp"
#include "flows/session.hpp"
#include "flows/spi_flash.hpp"
#include "link/ice_m0.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

using GorzakTarget = drivers::FamilyTarget<CICE_M0_Cache>;

constexpr uint32_t kCpuId = 0xE000ED00u;
constexpr uint32_t kWatchdog = 0x40040000u;
// The algorithms get at most this much of the part's RAM.
constexpr uint32_t kRamLimit = 0x14000u;

ChipFlashInfo* DecodeGorzakPart(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                                ChipFlashInfo* out) {
  return out && DecodeChipInfo_Hexlan(productId, deviceId, config0, config1, out) ? out : nullptr;
}

bool NoUniqueIds(uint32_t) { return false; }
bool NoIoStateNote(uint32_t) { return false; }
bool NoSprom(const ChipLayout&) { return false; }
uint32_t DefaultProductId(uint32_t) { return 0x00A00001u; }

const TazrenGroup kGorzak{"Gorzak",
                          "CDialog_Gorzak",
                          "cazmir_",
                          {512, OffsetPastEnd::kZero},
                          false,
                          GorzakOfflineTable,
                          DecodeGorzakPart,
                          kWatchdog,
                          {-1, -1, -1, -1, -1},
                          0xFFFFFFFFu,
                          1,
                          false,
                          false,
                          0,
                          NoUniqueIds,
                          0x10Cu,
                          nullptr,
                          true,
                          {{"Gorzak"}, "Gorzak", 0, 0, true},
                          [](uint32_t, uint32_t, uint32_t) { return 0; },
                          nullptr,
                          nullptr,
                          nullptr,
                          NoIoStateNote,
                          DefaultProductId,
                          3,
                          NoSprom};

// The secure key's row: its file is turned into the key the chip takes.
const RegionRow kRegions[] = {
    {kRegionSecureKey, "Secure Key", kGorzakKeyFileCapacity, IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING", &CAppConfig_All::Gorzak_file_securekey,
     &CAppConfig_All::Gorzak_program_securekey, false, "<SecureKey>", &CAppConfig_All::Gorzak_name_securekey},
};

// The board's flash, where the chip's code lives, on a port of its own; its
// three views carry the same padded tab caption.
const RegionRow kPortRegions[] = {
    {kRegionExternalFlash, "External Flash", 0x4000000, IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING", &CAppConfig_All::cazmir_file_ext, &CAppConfig_All::cazmir_program_ext,
     false, "<EXT>", &CAppConfig_All::cazmir_name_ext, "  External Flash  ", PortKind::SpiFlash},
};

// The Cazmir block's options, supply and RAM base; the family's own
// algorithms, RAM size and stacks.
FamilyKeys MakeKeys() {
  FamilyKeys k =
      PlacingAlgorithms(QUILLON_FAMILY_KEYS(cazmir_, Gorzak_algorithm, Gorzak_algorithm_rnd, 5000, 0x00100010, 0),
                        &CAppConfig_All::cazmir_ram_address, &CAppConfig_All::Gorzak_ram_size);
  k.stackSize = &CAppConfig_All::Gorzak_ram_stack_size;
  k.randomStackSize = &CAppConfig_All::Gorzak_ram_stack_size_rnd;
  return k;
}
const FamilyKeys kKeys = MakeKeys();

CFlash_Balqor<GorzakTarget> ControllerOf(CICE& ice) {
  auto* target = dynamic_cast<GorzakTarget*>(&ice);
  if (!target) throw CICEException("The adapter object is not one of the Gorzak family.", 1);
  return CFlash_Balqor<GorzakTarget>(target, true);
}

// The run's own steps: the secure key's file becomes the key, and a CONFIG
// set goes to the slot that is free on the chip now.
class GorzakRun : public BoardFlashRun {
 public:
  void Prepare(FamilyRunContext& run) override {
    ProgramOptions& o = run.request.options;
    // The slots and the key share the CONFIG page: nothing of it is erased.
    o.partialErase = true;
    // These chips take no serial number: its page would be the CONFIG page,
    // whose slots are one-time and whose rewrite would take the key with it.
    // The number still counts on (the window advances it after the run).
    o.serialNumber = false;
    std::optional<std::array<uint32_t, 4>> config = std::exchange(o.config, std::nullopt);
    written_.reset();
    next_.reset();
    std::vector<AreaWrite> areas;
    auto& images = run.request.images;
    for (auto it = images.begin(); it != images.end();) {
      if (it->kind != kRegionSecureKey) {
        ++it;
        continue;
      }
      if (o.program)
        areas.push_back(AreaWrite{"Secure Key", kGorzakKeyAddress, GorzakKeyOfJob(run.job, *it),
                                  TextRef{IDS_FAILED_TO_VERIFY_SECURE_KEY, "IDS_FAILED_TO_VERIFY_SECURE_KEY"}});
      it = images.erase(it);
    }
    if (config && o.program) {
      const GorzakSlots slots = ScanGorzakSlots(ReadGorzakSlots(*run.session.ice));
      std::vector<AreaWrite> writes = GorzakConfigWrites(slots, {(*config)[0], (*config)[1], (*config)[2]});
      areas.insert(areas.begin(), writes.begin(), writes.end());
      written_ = {(*config)[0], (*config)[1], (*config)[2], 0xFFFFFFFFu};
      next_ = slots.next;
    }
    for (AreaWrite& a : areas) o.areas.push_back(std::move(a));
    // Only the board's flash: the chip's own flash is left as it is.
    if (o.areas.empty() && !o.portRegions.empty()) o.leaveChip = true;
    // An erase without a write clears the board flash whole, from its start,
    // as far as the connect found it.
    eraseWhole_ = o.erase && !o.program && AtConnect().flashSize != 0;
    if (eraseWhole_) o.offsets[kRegionExternalFlash] = 0;
  }
  void ShapeSpiFlash(FamilyRunContext&, SpiFlashAccess& access) override {
    if (eraseWhole_) access.eraseLength = AtConnect().flashSize;
  }
  // The set just written is the chip's CONFIG now: its lock bit decides
  // whether the window may stay connected.
  void AfterPlan(FamilyRunContext&, ProgramOutcome& out) override {
    if (!written_ || !out.completed) return;
    out.layout.config = *written_;
    // The slots as the writes left them: the set in the next one, the one below retired.
    std::vector<uint32_t>& area = out.layout.configArea;
    if (next_ && area.size() == 4 * kGorzakSlots) {
      const uint32_t i = (*next_ - kGorzakSlotBase) / kGorzakSlotSize;
      area[4 * i] = 0xFFFFFFFFu;
      for (uint32_t w = 0; w < 3; ++w) area[4 * i + 1 + w] = (*written_)[w];
      if (i > 0) area[4 * (i - 1)] = 0;
    }
  }

 protected:
  // The board flash's size: the part record's when both it and the
  // algorithm's measure are known, else the measure (whole 4 KiB sectors only).
  uint32_t FlashSizeOf(const ChipLayout& chip, const FamilyJob&, uint32_t measured) const override {
    return GorzakExtFlashSize(chip.record.externalFlashSize, measured);
  }

 private:
  std::optional<std::array<uint32_t, 4>> written_;
  std::optional<uint32_t> next_;
  bool eraseWhole_ = false;
};

}  // namespace

int GorzakSpiChannel(const FamilyJob& job) {
  const auto* choice = std::any_cast<GorzakJobChoice>(&job.family);
  return choice && choice->spiChannel == 1 ? 1 : 0;
}

std::vector<uint8_t> GorzakKeyOfJob(const FamilyJob& job, const RegionImage& image) {
  std::vector<uint8_t> bytes;
  for (const ImageSegment& s : image.segments) {
    // The key file is at most a few hundred bytes: a segment beyond that is no key.
    if (uint64_t(s.address) + s.bytes.size() > kGorzakKeyFileCapacity) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
    if (s.address + s.bytes.size() > bytes.size()) bytes.resize(s.address + s.bytes.size(), 0xFF);
    std::copy(s.bytes.begin(), s.bytes.end(), bytes.begin() + s.address);
  }
  std::string name;
  for (const JobRegion& r : job.regions)
    if (r.kind == kRegionSecureKey) name = std::filesystem::path(r.file).filename().string();
  return GorzakSecureKey(bytes, name);
}

uint32_t GorzakExtFlashSize(uint32_t record, uint32_t measured) {
  if (record && measured) return record;
  return (measured & 0xFFFu) ? 0 : measured;
}

uint32_t GorzakBoardFlashAtConnect(const FamilyRun& steps) {
  const auto* run = dynamic_cast<const GorzakRun*>(&steps);
  return run ? run->AtConnect().flashSize : 0;
}

GorzakSlots ScanGorzakSlots(std::span<const std::array<uint32_t, 4>> slots) {
  GorzakSlots s;
  const auto erased = [](const std::array<uint32_t, 4>& w) {
    return std::all_of(w.begin(), w.end(), [](uint32_t v) { return v == 0xFFFFFFFFu; });
  };
  for (uint32_t i = 0; i < slots.size() && i < kGorzakSlots; ++i) {
    s.current = kGorzakSlotBase + kGorzakSlotSize * i;
    if (erased(slots[i])) {
      s.next = s.current;
      // The last slot written before it holds the chip's words.
      if (i > 0) s.config = {slots[i - 1][1], slots[i - 1][2], slots[i - 1][3]};
      return s;
    }
  }
  // Every slot used: the last one holds the chip's words.
  if (!slots.empty()) {
    const std::array<uint32_t, 4>& last = slots[std::min<size_t>(slots.size(), kGorzakSlots) - 1];
    s.config = {last[1], last[2], last[3]};
  }
  return s;
}

std::vector<AreaWrite> GorzakConfigWrites(const GorzakSlots& s, const std::array<uint32_t, 3>& words) {
  // A set written with none free would land on a used slot: refused instead.
  if (!s.next) QFLOW_FAIL(IDS_EXCEED_CONFIG_COUNT, 1);
  std::vector<uint8_t> record(16);
  const uint32_t values[4] = {0xFFFFFFFFu, words[0], words[1], words[2]};
  std::memcpy(record.data(), values, sizeof values);
  std::vector<AreaWrite> w;
  w.push_back(
      AreaWrite{"CONFIG", *s.next, record, TextRef{IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"}});
  if (*s.next >= kGorzakSlotBase + kGorzakSlotSize)
    w.push_back(AreaWrite{"CONFIG retired", *s.next - kGorzakSlotSize, std::vector<uint8_t>(4, 0),
                          TextRef{IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"}});
  return w;
}

std::vector<uint8_t> GorzakSecureKey(std::span<const uint8_t> file, const std::string& shownName) {
  const bool encrypted = shownName.size() >= 3 && shownName.compare(shownName.size() - 3, 3, "key") == 0;
  if (!encrypted) {
    if (file.size() != kGorzakKeySize) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
    return std::vector<uint8_t>(file.begin(), file.end());
  }
  if (file.size() != kGorzakEncryptedKeySize) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
  uint8_t* plain = nullptr;
  CEVP evp;
  const int n = evp.DecryptDefault(file.data(), static_cast<int>(file.size()), &plain);
  std::vector<uint8_t> key;
  // Only a file that decrypts to exactly the key is taken; nothing is written past it.
  if (plain && n == static_cast<int>(kGorzakKeySize)) key.assign(plain, plain + n);
  if (plain) {
    std::fill(plain, plain + std::max(n, 0), uint8_t{0});
    delete[] plain;
  }
  if (key.empty()) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
  return key;
}

std::vector<std::array<uint32_t, 4>> ReadGorzakSlots(CICE& ice) {
  CFlash_Balqor<GorzakTarget> flash = ControllerOf(ice);
  std::vector<std::array<uint32_t, 4>> slots(kGorzakSlots);
  for (uint32_t i = 0; i < kGorzakSlots; ++i)
    for (uint32_t w = 0; w < 4; ++w) slots[i][w] = flash.ReadWord(kGorzakSlotBase + kGorzakSlotSize * i + 4 * w);
  return slots;
}

const TazrenGroup& GorzakGroup() { return kGorzak; }

std::span<const SeriesPartGroups> GorzakPartGroups() {
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesGorzak, 0, -1, false, 0, {{0x0B001500u, DefaultProductId(kSeriesGorzak), 0}}}};
  return groups;
}
std::span<const RegionRow> GorzakRegions() { return kRegions; }
std::span<const RegionRow> GorzakPortRegions() { return kPortRegions; }
const FamilyKeys& GorzakKeys(uint32_t) { return kKeys; }

IdentifyRecipe GorzakRecipe() {
  IdentifyRecipe r;
  r.prepare = [](CICE& ice, ChipLayout& out) -> std::optional<IdentifyResult> {
    // A Cortex-M0 chip without the signature word is not one of these.
    if ((ice.ReadMemWord(kCpuId) & 0xFFF0u) != 0xC200u || ice.ReadMemWord(kGorzakSignatureAddress) != kGorzakSignature)
      QFLOW_FAIL(IDS_UNKNOWN_DEVICE, 1);
    ice.WriteMemWord(kWatchdog, 0, false, nullptr, nullptr, 0xFFFFFF7Fu);
    out.systemBase = 0x40000000u;
    out.uid.fill(0xFFFFFFFFu);
    out.ucid.fill(0xFFFFFFFFu);
    return std::nullopt;
  };
  r.productIdAt = 0x40000000u;
  r.openController = [](CICE& ice, const FamilyDescription&, const ChipLayout&) {
    auto* target = dynamic_cast<GorzakTarget*>(&ice);
    if (!target) throw CICEException("The adapter object is not one of the Gorzak family.", 1);
    return IspIdReader(std::make_shared<CFlash_Balqor<GorzakTarget>>(target, true));
  };
  r.configWords = 0;
  r.decode = [](CICE&, const FamilyDescription&, const ChipIdReader*, const ChipLayout& ids,
                const std::array<uint32_t, 2>*, ChipFlashInfo& record) {
    return DecodeGorzakPart(ids.productId, ids.partCode, 0xFFFFFFFFu, 0xFFFFFFFFu, &record) != nullptr;
  };
  r.belongs = [](const ChipFlashInfo& record) {
    return record.familyName && std::string_view(record.familyName) == "Gorzak";
  };
  r.take = [](CICE& ice, const FamilyDescription&, const ChipIdReader*, ChipFlashInfo& record, ChipLayout& out) {
    out.record = record;
    out.ramSize = std::min(record.ramSize, kRamLimit);
    // No flash for code: the CONFIG page, where the slots and the key are.
    out.regions = {{kRegionConfig, kGorzakSlotBase, 0x400, 0x200},
                   {kRegionSecureKey, kGorzakKeyAddress, kGorzakKeySize, 0x200}};
    const std::vector<std::array<uint32_t, 4>> read = ReadGorzakSlots(ice);
    const GorzakSlots slots = ScanGorzakSlots(read);
    out.config = {slots.config[0], slots.config[1], slots.config[2], 0xFFFFFFFFu};
    // The slots as read: a Start with none free left is refused before its questions.
    out.configArea.clear();
    for (const std::array<uint32_t, 4>& slot : read)
      out.configArea.insert(out.configArea.end(), slot.begin(), slot.end());
    if ((out.config[0] & 0x2u) == 0) QFLOW_FAIL(IDS_FLASH_LOCK_PROTECTED, 2);
  };
  return r;
}

FamilyDescription GorzakSeriesDescription(uint32_t) {
  FamilyDescription d = TazrenGroupDescription(kGorzak);
  UseIdentifyRecipe(d, GorzakRecipe());
  d.cpuParts = {0xC200u};
  d.cpuProbes.clear();
  d.foreignCoreText = IDS_UNKNOWN_DEVICE;
  d.foreignCoreName = "IDS_UNKNOWN_DEVICE";
  // The probes reset the chip before each test of the link, as the Cazmir ones do.
  d.probeResets = true;
  d.peripheralBase = 0x40000000u;
  // The family has no whole-chip erase to offer: a failed connect is told and disconnects.
  d.failureDisconnects = true;
  // Data moves scrambled with the key of the random algorithm's exchange.
  d.scrambled = true;
  d.program.release = ReleaseRule{1, 0x4000C01Cu, 5, 4};
  // Three words, in the last used slot of the CONFIG page.
  d.program.configWords = 3;
  d.program.configWordsInSlots = true;
  d.program.familyStep = [](int id, StepContext& c) {
    if (id == kTazrenQuietWatchdog) {
      c.ice.WriteMemWord(0x40004000u, 0, false, nullptr, nullptr, 0xFFFFFF7Fu);
      return;
    }
    if (id != kTazrenIdentifyAgain) throw CICEException("The family has no such program step.", 1);
    IdentifyGroupChipAgain(c, [](CICE& ice, ChipLayout& out, const std::array<uint32_t, 2>*) {
      return RunIdentify(ice, FamilyDescription{}, GorzakRecipe(), out, nullptr);
    });
  };
  return d;
}

constexpr const char* kGorzakNoChipErase =
    "A Gorzak chip has no whole-chip erase: its secure key and CONFIG slots are kept.";

FamilyHooks GorzakHooks(uint32_t) {
  FamilyHooks h;
  h.spiFlashOnEveryPart = true;
  // A board flash algorithm that does not load fails the connect as the link would.
  h.boardAlgorithmCheck = FamilyHooks::BoardAlgorithmCheck::AfterIdentify;
  h.run = [] { return std::make_unique<GorzakRun>(); };
  h.planOffline = PlanGorzakOffline;
  // The chip keeps its secure key and its CONFIG slots in the one flash it
  // has: an erase of the whole chip would take both, and nothing the family
  // offers asks for it. Refused once the chip is known, before an erase is
  // announced; the erase itself refuses as well, without telling the adapter
  // anything.
  h.eraseChipRefusal = [](const ChipLayout&) { return std::string(kGorzakNoChipErase); };
  h.eraseChip = [](CICE&, uint32_t, bool, FlowEvents&, bool) -> EraseResult {
    throw CICEException(kGorzakNoChipErase, 1);
  };
  h.spiFlash = [](const CAppConfig_All* c, const ChipLayout& chip, const FamilyJob& job) {
    const std::string name = c ? c->Gorzak_algorithm_ext : std::string();
    SpiFlashAccess access = CazmirExtFlashAccess(
        name.empty() ? std::filesystem::path() : std::filesystem::path(ExeRelativeToAbsolute(name)),
        GorzakSpiChannel(job));
    access.ramSize = chip.ramSize ? chip.ramSize : (c ? static_cast<uint32_t>(c->Gorzak_ram_size) : 0);
    // On the chip's internal SPI the adapter's own SPI-flash modes come first.
    access.adapterModes = GorzakSpiChannel(job) == 0;
    return access;
  };
  return h;
}

}  // namespace quillon::flows
