#pragma once
// What a Start of a Jozrek, Frazzik or Krivax window checks before anything is
// touched, beyond the shared checks: that the records a run writes beside the
// region files (the information block, the KaBL2 record, the execute-only
// regions, the non-secure boundary, the serial number) fit the part and do not
// land on each other or on the image data. Each check yields "" when the Start
// may go on, else the text of the first check that fails.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flows/families/jozrek_krivax.hpp"
#include "flows/family_description.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

// The trusted-boot-code (KaBL2) information record a window keeps with its
// project: written into APROM at its offset from the APROM's base, together
// with the APROM file, when it is selected and 180 to 676 bytes long.
struct Kabl2Record {
  bool program = false;
  uint32_t offset = 0;  // from the APROM's base
  std::vector<uint8_t> info;
  static bool ValidLength(size_t n) { return n >= kKabl2InfoLeast && n <= kKabl2InfoMost; }
  bool InUse() const { return program && ValidLength(info.size()); }
};

// The Jozrek and Frazzik chips: a secure APROM whose last 144 bytes may hold
// the older boot ROM's information block, or a KaBL2 record for the newer one;
// a non-secure APROM from the boundary N on (Jozrek); four execute-only regions.
struct JozrekStartInput {
  ChipLayout chip;  // productId 0: no part identified
  bool secureAccess = true;
  // The chip's boot ROM takes a KaBL2 record (else the information block).
  bool newBootRom = true;
  Kabl2Record kabl2;
  bool programAprom = false, programApromNs = false, programLdrom = false;
  std::optional<RegionImage> aprom;  // the APROM file, when selected and loaded
  uint32_t apromOffset = 0;          // where a binary APROM file goes, from the APROM's base
  uint32_t apromNsOffset = 0;
  // An offline image: the adapter's page erase may start at the regions' bases.
  bool offline = false;
  bool chipSetting = false;
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomSettings{};
  bool serialNumber = false;
  uint32_t snAddress = 0;
  // Jozrek: the secure key with the older boot ROM's information block (its
  // flag word and six region words), the boundary the chip settings write,
  // and whether the window's project is a project container.
  bool programSecureKey = false;
  uint32_t ibWriteFlag = 0;
  std::array<uint32_t, 6> ibSettings{};
  bool nsBaseWrite = false;
  uint32_t nsBaseAddress = 0;
  bool projectContainer = false;
};
std::string JozrekStartRefusal(const JozrekStartInput& in);

// The Krivax chips: two APROM banks, each side's banks may hold a list of KaBL
// information files; the boundary may be mirrored into bank 1; a key store.
struct KrivaxStartInput {
  ChipLayout chip;  // productId 0: no part identified
  bool secureAccess = true;
  bool chipSetting = false;
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomSettings{};
  bool nsBaseWrite = false, mirrorBoundary = false;
  uint32_t nsBaseAddress = 0;
  // A bank's chosen list of files in Multi-File Mode: each enabled file's
  // offset from the bank's base and size. Indexes: APROM bank 0, bank 1,
  // APROM_NS bank 0, bank 1; a bank not chosen or not in Multi-File Mode has none.
  struct Entry {
    uint32_t offset = 0, size = 0;
  };
  std::array<std::vector<Entry>, 4> lists;
  bool serialNumber = false;
  uint32_t snAddress = 0;
  // The key store box, its word and the OTP key slots chosen.
  bool keyStore = false;
  uint32_t keyStoreWord = 0;
  uint32_t otpKeySlots = 0;
};
std::string KrivaxStartRefusal(const KrivaxStartInput& in);

}  // namespace quillon::flows
