#include "flows/families/hozmar.hpp"

#include <algorithm>
#include <string>

#include "catalogue/lookup.hpp"
#include "drivers/family_target.hpp"
#include "drivers/family_traits.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/flow_texts.hpp"
#include "link/cice_exception.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// One row per region file of the window, in the order of its files: APROM, Data
// RRAM, LDROM, OTP, APROM bank 1 (the bank shares the APROM controls).
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_aprom, &CAppConfig_All::Wozrik_program_aprom, true, "<APROM>",
     &CAppConfig_All::Wozrik_name_aprom},
    {kRegionDataFlashInAprom, "Data RRAM", 0x80000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING", &CAppConfig_All::Wozrik_file_nvm, &CAppConfig_All::Wozrik_program_nvm, false,
     "<Data RRAM>", &CAppConfig_All::Wozrik_name_nvm, "DATA"},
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
// random algorithm.
const FamilyKeys kKeys =
    QUILLON_FAMILY_KEYS(Wozrik_, hozmar_algorithm, TavrelM23_algorithm_rnd, 3300, 0x0F100010u, 0x0100000Fu);

bool Hozmar(const ChipFlashInfo& r) { return r.seriesIndex == 66; }

// The regions the window programs as flash; the OTP words and the key store are
// written by their own steps.
void HozmarLayout(const ChipFlashInfo& record, ChipLayout& out) {
  LayoutFromRecord(record, out);
  std::erase_if(out.regions, [](const RegionLayout& r) { return r.kind == kRegionSprom; });
}

IdentifyResult IdentifyHozmar(CICE& ice, const FamilyDescription& d, ChipLayout& out) {
  IdentifyResult r = IdentifyTavrelIsp(ice, d, out, Hozmar, 0);
  // A chip of the series that reads part id 0 hides behind its secure-conceal
  // function; no clock will make it answer.
  if (r.identity == Identity::Unknown && out.partCode == 0 && (out.productId & ~0xFFu) == 0x01F31000u)
    throw CICEException(Text(IDS_SECURE_CONCEAL_ENABLED, "IDS_SECURE_CONCEAL_ENABLED"), 2);
  if (r.identity == Identity::Belongs) HozmarLayout(out.record, out);
  return r;
}

// CONFIG0 to 3 in words 102 to 105 (the others the window does not show).
OfflineFamilyTable MakeOfflineTable() {
  return BankedOfflineTable(CheckHozmarOfflineInfoBlock, false, false, {0x198, 0x19C, 0x1A0, 0x1A4});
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

// The 0xNN items between "{" and "}"; anything else restarts an item.
std::vector<uint8_t> CArrayBytes(std::span<const uint8_t> text) {
  std::vector<uint8_t> out;
  bool inside = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = text[i];
    if (c == '{') inside = true;
    if (c == '}') inside = false;
    if (!inside || c != '0' || i + 3 >= text.size() || (text[i + 1] != 'x' && text[i + 1] != 'X')) continue;
    const int hi = HexDigitValue(text[i + 2]), lo = HexDigitValue(text[i + 3]);
    if (hi < 0 || lo < 0) continue;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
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

FamilyHooks HozmarHooks(uint32_t) {
  FamilyHooks h;
  h.lockedAfterProgram = HozmarLockedAfterProgram;
  h.newAdapter = [] { return std::make_unique<CICE_Hozmar<CICE_M4_Cache>>(); };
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
  d.reservedSize = 100;
  // The series' algorithm finds the controller's registers locked after its
  // reset; the host opens them first.
  d.unlockForAlgorithm = true;
  d.eraseReset = {2, 0, 0, 0};
  d.identify = IdentifyHozmar;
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
  return d;
}

bool CheckHozmarOfflineInfoBlock(const uint8_t* b, int) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp || InfoWord(b, offinfo::kFamily) != 1178u) return false;
  if ((InfoWord(b, offinfo::kProductId) & ~0xFFu) != 0x01F31000u) return false;
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

const OfflineFamilyTable& HozmarOfflineTable() {
  static const OfflineFamilyTable t = MakeOfflineTable();
  return t;
}

}  // namespace quillon::flows
