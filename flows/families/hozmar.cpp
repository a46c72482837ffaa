#include "flows/families/hozmar.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "catalogue/offline_layout.hpp"
#include "catalogue/family_facts.hpp"
#include "catalogue/lookup.hpp"
#include "drivers/family_target.hpp"
#include "drivers/family_traits.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/rozvek.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/families/sylvex_offline.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/key_store.hpp"
#include "flows/xom_erase.hpp"
#include "link/cice_exception.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// The refusal of a Data RRAM file that does not load names the Data RRAM.
constexpr unsigned kCannotLoadDataRram = 2482;

// One row per region file of the window, in the order of its files: APROM, Data
// RRAM, LDROM, OTP, APROM bank 1 (the bank shares the APROM controls).
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_aprom, &CAppConfig_All::Wozrik_program_aprom, true, "<APROM>",
     &CAppConfig_All::Wozrik_name_aprom},
    {kRegionDataFlashInAprom, "Data RRAM", 0x80000, kCannotLoadDataRram, "IDS_CAN_NOT_LOAD_RRAM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_nvm, &CAppConfig_All::Wozrik_program_nvm, false, "<Data RRAM>",
     &CAppConfig_All::Wozrik_name_nvm, "DATA"},
    {kRegionLdrom, "LDROM", 0x2000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_ldrom, &CAppConfig_All::Wozrik_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::Wozrik_name_ldrom},
    {kRegionOtp, "OTP", 0x1000, IDS_CAN_NOT_LOAD_OTP_PROGRAMMING, "IDS_CAN_NOT_LOAD_OTP_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_otp, &CAppConfig_All::Wozrik_program_otp, false, "<OTP>",
     &CAppConfig_All::Wozrik_name_otp},
    {kRegionAprom1, "APROM BANK1", 0x40000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_aprom_bank1, &CAppConfig_All::Wozrik_program_aprom_bank1, true, "<APROM BANK1>",
     &CAppConfig_All::Wozrik_name_aprom_bank1},
};

// The Wozrik_ block with the series' own flash algorithm and the Cortex-M23
// random algorithm. The options' power choice is the block's supply flag:
// letting the link go with it cleared sends the power-off reset.
FamilyKeys HozmarBlockKeys() {
  FamilyKeys k =
      QUILLON_FAMILY_KEYS(Wozrik_, hozmar_algorithm, TavrelM23_algorithm_rnd, 3300, 0x0F100010u, 0x0100000Fu);
  k.powerChoiceInSupplyFlag = true;
  k.powerOffResetAtDisconnect = true;
  return k;
}
const FamilyKeys kKeys = HozmarBlockKeys();

bool Hozmar(const ChipFlashInfo& r) { return r.seriesIndex == 66; }

// The regions the window programs as flash; the OTP words and the key store are
// written by their own steps.
void HozmarLayout(const ChipFlashInfo& record, ChipLayout& out) {
  LayoutFromRecord(record, out);
  std::erase_if(out.regions, [](const RegionLayout& r) { return r.kind == kRegionSprom; });
}

// The key store is started (it takes no key before) and asked which halves of
// the root key it holds. The wait has a limit of its own: a store that never
// gets ready ends this attempt like any link failure, at a lower clock first.
constexpr KeyStorePlace kHozmarKeyStorePlace{kHozmarKeyStore, 0x40000204u, 13};

void ReadKeyStore(CICE& ice, ChipLayout& out) {
  out.keyStoreStatus = 0;
  if (!out.record.rotpk) return;
  const uint32_t slots = StartKeyStore(ice, kHozmarKeyStorePlace, std::chrono::milliseconds(2000), 0);
  const uint32_t status = ice.ReadMemWord(kHozmarKeyStore + 8, false);
  out.keyStoreStatus = (slots & 0xFFFFu) | (status & 0xFFFFu) << 16;
}

// The Tavrel recipe with what the series adds: a chip hidden behind its
// secure-conceal function, the regions the window programs as flash, the
// execute-only regions and the key store.
IdentifyRecipe HozmarRecipe() {
  IdentifyRecipe r = TavrelIspRecipe(Hozmar, 0);
  // A chip of the series that reads part id 0 hides behind its secure-conceal
  // function; no clock will make it answer.
  r.onUnknown = [](const ChipLayout& out) {
    if (out.partCode == 0 && (out.productId & ~0xFFu) == 0x01F31000u)
      throw CICEException(Text(IDS_SECURE_CONCEAL_ENABLED, "IDS_SECURE_CONCEAL_ENABLED"), 2);
  };
  r.finish = [](CICE& ice, const FamilyDescription& d, ChipLayout& out) {
    HozmarLayout(out.record, out);
    out.xom = ReadXomRegionWords(ice, d.peripheralBase, out.record.xomCount, 1u << out.record.pageExp);
    ReadKeyStore(ice, out);
  };
  return r;
}

void PutWord(std::vector<uint8_t>& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// CONFIG0 to CONFIG10 in words 102 to 112.
OfflineFamilyTable MakeOfflineTable() {
  OfflineFamilyTable t = BankedOfflineTable(CheckHozmarOfflineInfoBlock, false, false, ElevenOfflineConfigOffsets());
  // The OTP file after LDROM with its exact length (word 98); checked when read
  // back, not shown.
  OfflineRegionSlot otp{kRegionOtp,
                        catalogue::SylvexGroupImage::kOtp.lengthAt,
                        0,
                        -1,
                        IDS_FAILED_TO_VERIFY_OTP,
                        "IDS_FAILED_TO_VERIFY_OTP"};
  otp.shown = false;
  otp.exactLength = true;
  t.regions.push_back(otp);
  for (OfflineRegionSlot& slot : t.regions)
    if (slot.kind == kRegionDataFlashInAprom) {
      slot.verifyTextId = IDS_FAILED_TO_VERIFY_RRAM;
      slot.verifyTextName = "IDS_FAILED_TO_VERIFY_RRAM";
    }
  return t;
}

// The common region texts with the Data RRAM's own for the data flash.
std::vector<RegionTexts> HozmarRegionTexts() {
  std::vector<RegionTexts> texts = CommonRegionTexts();
  for (RegionTexts& t : texts) {
    if (t.kind != kRegionDataFlash && t.kind != kRegionDataFlashInAprom) continue;
    t.outOfRange = {IDS_ERROR_HEX_OUT_OF_RANGE_RRAM, "IDS_ERROR_HEX_OUT_OF_RANGE_RRAM"};
    t.exceeds = {IDS_EXCEED_RRAM, "IDS_EXCEED_RRAM"};
    t.verify = {IDS_FAILED_TO_VERIFY_RRAM, "IDS_FAILED_TO_VERIFY_RRAM"};
    t.cannotLoad = {kCannotLoadDataRram, "IDS_CAN_NOT_LOAD_RRAM_PROGRAMMING"};
  }
  return texts;
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The DER header of a P-256 public key in its uncompressed form: the
// algorithm (id-ecPublicKey, prime256v1) and the bit string's first byte 04.
constexpr uint8_t kP256PublicKeyHeader[27] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                              0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                              0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

int HexDigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 0xNN items between "{" and "}". A "0" that starts no such item (a
// decimal number, a "0x" with fewer than two digits) ends the collection until
// the next "{": what follows it in that block is no key byte.
std::vector<uint8_t> CArrayBytes(std::span<const uint8_t> text) {
  std::vector<uint8_t> out;
  bool inside = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = text[i];
    if (c == '{') inside = true;
    if (c == '}') inside = false;
    if (!inside || c != '0') continue;
    const bool item = i + 3 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                      HexDigitValue(text[i + 2]) >= 0 && HexDigitValue(text[i + 3]) >= 0;
    if (!item) {
      inside = false;
      continue;
    }
    out.push_back(static_cast<uint8_t>(HexDigitValue(text[i + 2]) << 4 | HexDigitValue(text[i + 3])));
    i += 3;
  }
  return out;
}

// Lines as a line reader gives them: each ends at a line end, a last one
// without an end counts when it is not empty; line ends removed.
std::vector<std::string> Lines(std::span<const uint8_t> text) {
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(static_cast<char>(c));
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadRootKeyFile(const std::filesystem::path& file) {
  constexpr std::uintmax_t kLargestKeyFile = 64 * 1024;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size > kLargestKeyFile) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> contents(static_cast<size_t>(size));
  if (!in || !in.read(reinterpret_cast<char*>(contents.data()), static_cast<std::streamsize>(contents.size())))
    return std::nullopt;
  std::string extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  return ParseRotpkFile(extension, contents);
}

std::optional<std::vector<uint8_t>> ParseRotpkFile(std::string_view extension, std::span<const uint8_t> contents) {
  std::vector<uint8_t> key;
  if (extension == "bin") {
    if (contents.size() != 64) return std::nullopt;
    key.assign(contents.begin(), contents.end());
  } else if (extension == "c") {
    std::vector<uint8_t> bytes = CArrayBytes(contents);
    if (bytes.size() == 91) {
      // Only a P-256 key in its uncompressed form is a root-of-trust key; the
      // last 64 bytes of another key are not its coordinates.
      if (!std::equal(std::begin(kP256PublicKeyHeader), std::end(kP256PublicKeyHeader), bytes.begin()))
        return std::nullopt;
      bytes.erase(bytes.begin(), bytes.begin() + 27);
    }
    if (bytes.size() != 64) return std::nullopt;
    key = std::move(bytes);
  } else if (extension == "txt") {
    const std::vector<std::string> lines = Lines(contents);
    if (lines.size() != 2) return std::nullopt;
    for (const std::string& line : lines) {
      if (line.size() != 64) return std::nullopt;
      for (size_t i = 0; i < 64; i += 2) {
        const int hi = HexDigitValue(static_cast<uint8_t>(line[i])),
                  lo = HexDigitValue(static_cast<uint8_t>(line[i + 1]));
        if (hi < 0 || lo < 0) return std::nullopt;
        key.push_back(static_cast<uint8_t>(hi << 4 | lo));
      }
    }
  } else {
    return std::nullopt;
  }
  std::reverse(key.begin(), key.begin() + 32);
  std::reverse(key.begin() + 32, key.end());
  return key;
}

bool HozmarLockedAfterProgram(const std::array<uint32_t, 4>& c) {
  return (c[0] & 0x802u) != 0x802u || (c[2] & 0x5A5Au) != 0x5A5Au;
}

std::span<const RegionRow> HozmarRegions() { return kRegions; }

const FamilyKeys& HozmarKeys(uint32_t) { return kKeys; }

void ShapeHozmarRequest(const ChipLayout& layout, const FamilyJob& job, ProgramRequest& request) {
  const auto* chosen = std::any_cast<HozmarSpecialAreas>(&job.family);
  HozmarSpecialAreas areas = chosen ? *chosen : HozmarSpecialAreas{};
  // The OTP file is written as given, not placed and erased like a flash region.
  for (auto it = request.images.begin(); it != request.images.end(); ++it) {
    if (it->kind != kRegionOtp) continue;
    std::vector<uint8_t> bytes;
    for (const ImageSegment& seg : it->segments) {
      if (seg.End() > bytes.size()) bytes.resize(static_cast<size_t>(seg.End()), 0xFF);
      std::copy(seg.bytes.begin(), seg.bytes.end(), bytes.begin() + seg.address);
    }
    if (request.options.compareOnly) {
      // A compare reads the area back as the chip holds it.
      const auto& otp = layout.record.otp;
      if (bytes.size() > 16u * otp.size || otp.size == 0) QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
      if (!bytes.empty())
        request.options.compareAreas.push_back(
            {"OTP", otp.base, std::move(bytes), {IDS_FAILED_TO_VERIFY_OTP, "IDS_FAILED_TO_VERIFY_OTP"}});
    } else if (request.options.program) {
      areas.otp = std::move(bytes);
    }
    request.images.erase(it);
    break;
  }
  AddHozmarAreas(areas, layout, request.options);
}

uint32_t HozmarKeyEnable(const CAppConfig_All& c) {
  return RozvekKeyEnable(c.Wozrik_program_securekey, c.Uzvarn_kprom_update);
}

FamilyHooks HozmarHooks(uint32_t) {
  FamilyHooks h;
  // The OTP entries and the root key are written by the window's run alone.
  h.windowOnlyChoices = {{"OTP", &CAppConfig_All::Wozrik_program_otp},
                         {"Secure Key", &CAppConfig_All::Wozrik_program_securekey}};
  // An adapter lost while the window opens it, reads its data or waits for a
  // chip is sought again without a word; a batch ends disconnected instead.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterQuietlyEndsBatch = true;
  // A look that finds no chip drops the whole read a Refresh asked for: the
  // chip that comes next is read as at any connect.
  h.unknownProbeDropsRead = true;
  h.lockedAfterProgram = HozmarLockedAfterProgram;
  h.jobLayout = [](const FamilyDescription& d, const ChipLayout& chip, const FamilyJob& job) {
    // The OTP record counts 16-byte entries.
    return WithOtpForJob(SylvexJobLayout(d, chip, job), job, chip.record.otp.base, 16u * chip.record.otp.size);
  };
  h.shapeProgram = ShapeHozmarRequest;
  h.planOffline = [](const OfflineBuild& b) {
    const CAppConfig_All& c = b.Settings();
    const JobOffline& o = b.Offline();
    HozmarOfflineChoices choices;
    choices.config = ElevenConfigToWrite(kHozmarConfigFacts, o.Shown<kElevenConfigWords>(), o.programConfig);
    choices.chipSetting = o.programConfig;
    choices.xomWriteFlag = c.Wozrik_xom_write_flag;
    choices.xomSettings = {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2, c.Wozrik_xom_setting3};
    choices.keyEnable = HozmarKeyEnable(c);
    choices.rotpk = c.Wozrik_program_securekey;
    // The key as the window had it loaded when the build began.
    if (const auto* key = std::any_cast<std::optional<std::vector<uint8_t>>>(&o.family)) choices.rotpkKey = *key;
    return PlanSylvexGroupJob(b, HozmarOfflineFacts(choices, b.description->program));
  };
  // The erase warning asks for a steady supply and no reset while it runs.
  h.forceEraseWarning = {IDS_WARNING_FORCE_ERASE_FLASH, "IDS_WARNING_FORCE_ERASE_FLASH"};
  return h;
}

FamilyDescription HozmarSeriesDescription(uint32_t) {
  FamilyDescription d;
  const drivers::FamilyTraits& facts = drivers::FamilyTraitsOf("Hozmar");
  d.family = "Hozmar";
  d.settingsPrefix = "Wozrik_";
  d.chipType = facts.chipType;
  d.peripheralBase = facts.peripheralBase;
  d.cpuParts = {0xC200u, 0xD200u, 0xC240u};
  d.watchdogWrites = {{0x40008, 0x5AA5}, {0x40000, 0x0800}};
  d.connectReset = {5, 0, 0, 0};
  // The probe resets the chip with the reset pin held; a chip that answers
  // only after that is searched for without a reset, and a connect whose reset
  // fails resets the plain way.
  d.probeReset = {2, 0, 1, 0};
  d.heldProbeResets = false;
  d.heldProbeReset = {1, 0, 0, 0};
  d.reservedSize = 100;
  // The series' algorithm finds the controller's registers locked after its
  // reset; the host opens them first.
  d.unlockForAlgorithm = true;
  d.eraseReset = {2, 0, 0, 0};
  // CONFIG0 to CONFIG10 go as one 44-byte write.
  d.program.configWords = kElevenConfigWords;
  d.program.texts = HozmarRegionTexts();
  // The connect reads CONFIG0 to 6 and 8 to 10; CONFIG7 holds nothing of the user's.
  d.connectConfigWords = 0x7FFu & ~(1u << 7);
  UseIdentifyRecipe(d, HozmarRecipe());
  d.partLayout = [](uint32_t productId, uint32_t partCode, int checkPid, ChipLayout& out) {
    ChipFlashInfo record{};
    if (LookupPartInfo(productId, partCode, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, &record, checkPid) != 0 || !Hozmar(record))
      return false;
    out.record = record;
    out.ramSize = record.ramSize;
    HozmarLayout(record, out);
    return true;
  };
  // At connect: CONFIG0 bit 1 clear is the security lock.
  d.isLocked = [](const std::array<uint32_t, 4>& c) { return (c[0] & 0x2u) == 0; };
  // A partial erase erases whole the active execute-only regions it meets and
  // those the run's new settings replace.
  d.program.adjust = PlanXomEraseReplaced;
  d.program.familyStep = [](int id, StepContext& c) {
    if (!RunXomEraseWhole(id, c)) throw CICEException("The family has no such program step.", 1);
  };
  return d;
}

bool CheckHozmarOfflineInfoBlock(const uint8_t* b, int) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp ||
      InfoWord(b, offinfo::kFamily) != catalogue::ChipTypeCode("Hozmar"))
    return false;
  if ((InfoWord(b, offinfo::kProductId) & ~0xFFu) != 0x01F31000u) return false;
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

std::optional<std::vector<uint8_t>> HozmarXomRecords(const ChipFlashInfo& part, uint32_t writeFlag,
                                                     const std::array<uint32_t, 4>& settings) {
  std::vector<uint8_t> out;
  bool any = false;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t pages = settings[i] & 0xFFu;
    if ((writeFlag & (1u << i)) && i < part.xomCount && pages != 0) {
      PutWord(out, settings[i] >> 8);
      PutWord(out, pages);
      PutWord(out, (writeFlag & (1u << (24 + i))) ? 0x50u : 0x12u);
      any = true;
    } else {
      PutWord(out, 0xFFFFFFFFu);
      PutWord(out, 0);
      PutWord(out, 0x5Au);
    }
    PutWord(out, 0xFFFFFFFFu);
  }
  if (!any) return std::nullopt;
  return out;
}

std::vector<uint8_t> HozmarKeyStoreBlock(uint32_t keyEnable, uint32_t half, uint32_t metadata,
                                         std::span<const uint8_t> key) {
  std::vector<uint8_t> out;
  PutWord(out, keyEnable);
  PutWord(out, half << 20 | metadata);
  for (size_t i = 0; i < 32; ++i) {
    const size_t at = 32 * half + i;
    out.push_back(at < key.size() ? key[at] : 0xFF);
  }
  return out;
}

void AddHozmarAreas(const HozmarSpecialAreas& a, const ChipLayout& chip, ProgramOptions& o) {
  const ChipFlashInfo& part = chip.record;
  const bool xomWrite = a.chipSetting && part.xomCount && a.xomWriteFlag;
  if (xomWrite) {
    // An active region takes a new setting only once it is gone: the regions
    // the run sets anew are erased whole first (with those the new ones meet).
    const uint32_t page = 1u << part.pageExp;
    for (uint32_t i = 0; i < std::min<uint32_t>(part.xomCount, 4); ++i)
      if (a.xomWriteFlag & (1u << i))
        o.xomSettings.push_back({i, a.xomSettings[i] >> 8, (a.xomSettings[i] & 0xFFu) * page});
  }
  // The chip takes new execute-only settings, and leaves a lock the run found,
  // only from a reset.
  if (o.program && a.chipSetting) {
    const std::array<uint32_t, 4>& was = chip.config;
    if ((was[0] & 0x2u) == 0 || (was[2] & 0x5A5Au) != 0x5A5Au || xomWrite) o.resetAfter = true;
  }
  if (xomWrite) {
    if (std::optional<std::vector<uint8_t>> records = HozmarXomRecords(part, a.xomWriteFlag, a.xomSettings)) {
      // The chip files each record in its region's place and takes it at the
      // next reset: it is not read back here.
      AreaWrite w{"XOM settings", kHozmarXomRecords, std::move(*records), {}, false};
      o.areas.push_back(std::move(w));
    }
  }
  if (a.otp) {
    // One-time words take no erase: written as given, padded to whole words,
    // only where they are blank, and read back as the run verifies.
    if (a.otp->size() > 16u * part.otp.size || part.otp.size == 0) QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
    std::vector<uint8_t> bytes = *a.otp;
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0xFF);
    AreaWrite w{"OTP", part.otp.base, std::move(bytes), {IDS_FAILED_TO_VERIFY_OTP, "IDS_FAILED_TO_VERIFY_OTP"}};
    w.oneTime = true;
    if (!w.bytes.empty()) o.areas.push_back(std::move(w));
  }
  if (a.rotpk) {
    if (a.rotpk->size() != 64) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
    const uint32_t halves = std::min<uint32_t>(part.rotpkEntries ? part.rotpkEntries : 2, 2);
    for (uint32_t i = 0; i < halves; ++i) {
      if (!(a.keyEnable & (1u << i))) continue;
      AreaWrite w{
          "ROTPK",
          kHozmarKeyStore,
          HozmarKeyStoreBlock(a.keyEnable, i, a.keyMetadata ? (*a.keyMetadata)[i] : part.keyMetaDefault, *a.rotpk),
          {},
          false};
      w.writeFailure = {IDS_FAILED_TO_WRITE_ROTPK, "IDS_FAILED_TO_WRITE_ROTPK"};
      o.areas.push_back(std::move(w));
    }
  }
}

void PutHozmarOfflineWords(uint8_t* info, const HozmarOfflineWords& w) {
  auto put = [info](uint32_t word, uint32_t v) {
    for (int i = 0; i < 4; ++i) info[4 * word + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto get = [info](uint32_t word) {
    return info[4 * word] | info[4 * word + 1] << 8 | info[4 * word + 2] << 16 | uint32_t(info[4 * word + 3]) << 24;
  };
  // The adapter's record layout by its generation.
  put(42, (get(42) & 0xFFFF0000u) | (w.generation == 0 ? 820u : 855u));
  const bool xom = w.chipSetting && w.xomCount && w.xomWriteFlag;
  uint32_t w101 = get(101) & 0xFF00000Fu;
  if (!w.partialErase || w.chipSetting) w101 |= 0x77F0u;
  if (xom) w101 |= (w.xomWriteFlag & 0xFu) << 16;
  put(101, w101);
  put(113, 0xFFFFFFFFu);
  for (uint32_t i = 0; i < 4; ++i)
    put(114 + i, xom && i < w.xomCount && (w.xomWriteFlag & (1u << i)) ? w.xomSettings[i] : 0u);
  put(118, 0xFFFFFFFFu);
  put(119, w.keyEnable);
}

OfflineFamilyFacts HozmarOfflineFacts(const HozmarOfflineChoices& c, const ProgramRules& rules) {
  OfflineFamilyFacts f;
  f.familyCode = catalogue::ChipTypeCode("Hozmar");
  f.defaultProductId = kHozmarDefaultProductId;
  f.defaultPartCode = kHozmarDefaultPartCode;
  f.seriesName = "Hozmar Series";
  f.table = &HozmarOfflineTable();
  f.rules = rules;
  HozmarOfflineWords w;
  w.chipSetting = c.chipSetting;
  w.xomWriteFlag = c.xomWriteFlag;
  w.xomSettings = c.xomSettings;
  w.keyEnable = c.keyEnable;
  f.familyWords = [w, config = c.config](uint8_t* info, const SylvexOfflineInput& in) mutable {
    PutElevenOfflineConfig(info, config);
    w.generation = in.generation;
    w.partialErase = in.partialErase;
    w.xomCount = in.chip.record.xomCount;
    PutHozmarOfflineWords(info, w);
  };
  f.keyData = [c](const SylvexOfflineInput& in, SettingsBlockFields& settings,
                  std::optional<std::vector<uint8_t>>& keyBlock) {
    if (c.rotpk && (!c.rotpkKey || c.rotpkKey->size() != 64)) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
    if (in.imageFile) return;
    const ChipFlashInfo& part = in.chip.record;
    if (c.rotpk) {
      // One word a key half the store takes: its slot and the part's metadata.
      // The adapter finds in them which halves of the key block it files.
      std::vector<uint32_t> entries;
      for (uint32_t i = 0; i < std::min<uint32_t>(part.rotpkEntries, 8); ++i)
        if (c.keyEnable & (1u << i)) entries.push_back(i << 20 | part.keyMetaDefault);
      settings.fillFamilyArea = [entries](uint8_t* block, const SettingsBlockLayout& l) {
        for (size_t i = 0; i < entries.size(); ++i) Put32(block + l.checksumOffset + 32 + 4 * i, entries[i]);
      };
    }
    if (c.keyEnable) {
      std::vector<uint8_t> bytes(4 * kOfflineBlockWords, 0xFF);
      if (c.rotpk) std::copy(c.rotpkKey->begin(), c.rotpkKey->end(), bytes.begin());
      keyBlock = std::move(bytes);
    }
  };
  return f;
}

const OfflineFamilyTable& HozmarOfflineTable() {
  static const OfflineFamilyTable t = MakeOfflineTable();
  return t;
}

std::span<const SeriesPartGroups> HozmarPartGroups() {
  // One part an item, the first radio-checked; the confirmed choice becomes
  // the checked item.
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesHozmar,
       260,
       0,
       true,
       8,
       {{0x6C90, 0x01F31000},
        {0x6C70, 0x01F31001},
        {0x6D70, 0x01F31002},
        {0x6D50, 0x01F31003},
        {0x6D40, 0x01F31004},
        {0x8160, 0x01F31005},
        {0x8150, 0x01F31006},
        {0x8140, 0x01F31007}}},
  };
  return groups;
}

}  // namespace quillon::flows
