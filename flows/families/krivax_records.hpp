#pragma once
// The non-secure boundary of a Krivax program operation: the layout the
// operation programs in, whether it erases the whole chip first, and the
// boundary word (NSCBA) it writes, checked like the other areas. A new
// boundary the chip cannot take is refused before the chip is touched.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "config/app_config.hpp"
#include "flows/family_description.hpp"
#include "flows/plan.hpp"
#include "flows/program_rules.hpp"

namespace quillon::flows {

struct KrivaxBoundarySettings {
  bool chipSetting = false;
  bool nsBaseWrite = false;
  bool mirror = false;
  uint32_t nsBase = 0;
  // APROM bank 1 programmed: a flash no boundary takes splits into two banks.
  bool bank1 = false;
};

KrivaxBoundarySettings KrivaxBoundaryFromSettings(const CAppConfig_All& c);

// Changes layout to the boundary the operation leaves (the images are placed in
// it) and o to erase the whole chip where the new word needs it and to write
// the word. Throws the refusals of DecideKrivaxBoundary.
void AddKrivaxBoundary(const KrivaxBoundarySettings& s, ChipLayout& layout, ProgramOptions& o);

// The security records of a Krivax program operation with the chip settings,
// beside the boundary: the execute-only settings, the debug-protection (DPM)
// record and the life-cycle (PLM) stage.
struct KrivaxSecurity {
  bool chipSetting = false;
  bool secureAccess = true;
  uint32_t xomFlag = 0;
  std::array<uint32_t, 4> xom{};
  bool secureLock = false, secureClose = false, allLock = false, allClose = false;
  bool dpmsUpdate = false, dpmnsUpdate = false;
  std::array<uint32_t, 4> dpmsPassword{}, dpmnsPassword{};
  bool plmUpdate = false;
  uint32_t plmStage = 0;
};

// The chip's protection state as the connect read it: the secure and
// non-secure DPM status words and the PLM stage.
using KrivaxProtectionState = DpmState;

// What a Krivax chip tells of its protection once it is identified: its active
// execute-only regions (status word and region words of the flash controller),
// its DPM state words and life-cycle stage, and with secure access the key
// store's slots that hold a key. Without secure access the debugger reads the
// non-secure views only: the secure side's state then reads as locked and the
// stage as 0.
void ReadKrivaxChipState(CICE& ice, bool secureAccess, ChipLayout& out);

KrivaxSecurity KrivaxSecurityFromSettings(const CAppConfig_All& c, bool secureAccess);

// The flags word of the DPM record a program operation writes (0: none):
// 0x20000 locks all regions and stands alone; otherwise 0x80000 a new
// non-secure password (while that side can still take one), 0x10000 closes all
// regions (not already closed), then the secure side with secure access: 0x2
// its lock, else 0x8 a new secure password and 0x1 its close, by the same rules.
uint32_t KrivaxDpmRequestFlags(const KrivaxSecurity& s, const KrivaxProtectionState& chip);

// The operation with the records added after the regions, each write checked:
// the execute-only records, the 36-byte DPM record {flags, secure password,
// non-secure password} at 0x610000 and a PLM stage beyond the chip's at
// 0x610800. The chip shows none of them back.
void AddKrivaxSecurity(const KrivaxSecurity& s, const KrivaxProtectionState& chip, ProgramOptions& o);

// Whether the chip must be connected afresh after the records: a lock, a close,
// a password that closes its side, or a new life-cycle stage.
bool KrivaxSecurityNeedsReconnect(const KrivaxSecurity& s, const KrivaxProtectionState& chip);

// The one-time area of both families' chips.
inline constexpr uint32_t kJozrekGroupOtpBase = 0x00310000u, kJozrekGroupOtpSize = 4096;

// The OTP image of a Jozrek or Krivax chip, written at 0x310000 after the regions (at most 4096 bytes,
// else "Invalid OTP file!"). The area is one-time: the algorithm's result is
// checked, the bytes are not read back; a compare reads them back.
void AddJozrekGroupOtp(const std::vector<uint8_t>& otp, ProgramOptions& o);

// Data Flash scrambling: the chip takes the key and is told to scramble just
// before the Data Flash's data (and keeps scrambling afterwards).
void AddKrivaxDataScrambling(bool enable, uint32_t key, ProgramOptions& o);

// The OTP key set of the key-store dialog: the slots chosen, and per slot its
// metadata word and 32 key bytes.
struct KrivaxOtpKeys {
  uint32_t slots = 0;
  std::array<uint32_t, 8> meta{0x80040610u, 0x80040610u, 0x80000000u, 0x80000000u,
                               0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u};
  std::array<std::array<uint8_t, 32>, 8> keys = Erased();

  static std::array<std::array<uint8_t, 32>, 8> Erased() {
    std::array<std::array<uint8_t, 32>, 8> k;
    for (auto& slot : k) slot.fill(0xFF);
    return k;
  }
};

// What a Start writes into the key store: the key-store word
// (krivax_ks_otpkey_write_flag), the root key in record form (64 or 160
// bytes) and the OTP key set.
struct KrivaxKeyStoreWrite {
  uint32_t word = 0;
  std::vector<uint8_t> rotpk;
  KrivaxOtpKeys otp;
};

// The key-store records of the operation, each 40 bytes at 0x40035000 {slot
// mask of the word, slot << 20 | metadata, 32 key bytes}, one for each slot of
// the word's low byte, and the check after them that the store holds a key in
// every one of those slots. Refused before the chip is touched: a P-521 key on a
// part without its metadata ("This Part No. cannot support P-521 ROTPK
// programmimg!"), a root key that is not 64 bytes, or 160 for a P-521 key
// ("Invalid Secure Boot Key file!"), OTP keys whose metadata the part does not
// take ("Incorrect OTP Key MetaData!"), a slot the chip's store has used
// already ("OTP Key %d has been Used!").
void AddKrivaxKeyStore(const KrivaxKeyStoreWrite& k, const ChipLayout& chip, ProgramOptions& o);

// The program rules of the Krivax chips: the security records after the
// regions; a page erase that meets an active execute-only region (or a new
// setting for it, or the serial number's word in it) erases the region whole,
// then opens the debug protection again with the passwords the connect gave
// and loads the algorithms afresh; an operation on a chip whose protection
// took a password begins with them; the key store's slots are checked after
// its records.
void UseKrivaxProgramRules(ProgramRules& rules, std::shared_ptr<DpmSession> dpm);

inline constexpr const char* kKrivaxKeyStoreArea = "key store slot";

}  // namespace quillon::flows
