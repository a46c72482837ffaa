#pragma once
// The offline images of the Jozrek and Krivax windows: the layout the adapter
// programs into, the sections and their order, the option and region words of
// the information block, and the adapter's own record of the image (the Jozrek
// KPROM key; the Krivax lock, DPM, PLM and key-store words with the region
// checksums). Window-free: the window gathers the input, the kit's builder
// lays the image out and writes it, the kit's reader reads it back.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_pages.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

// The sections of a Jozrek image that only the adapter reads.
inline constexpr int kJozrekSecureKeySection = -2;
inline constexpr int kJozrekKpromSection = -3;
inline constexpr int kJozrekInfoBlockSection = -4;

// The boot ROM that takes KaBL2 information instead of the 144-byte information
// block (kJozrekKabl2Tag asks for it), and the older one that takes the block.
inline constexpr uint32_t kJozrekNewBootRom = 0x18071300u;
inline constexpr uint32_t kJozrekOldBootRom = 0x17081117u;
// The chip-information word that holds the boot ROM's version.
inline constexpr size_t kJozrekBootRomInfoWord = 13;

// One OTP key slot of the Krivax key store.
struct KrivaxKeySlot {
  uint32_t attribute = 0;
  std::array<uint8_t, 32> key{};
};

struct JozrekOfflineInput {
  const JozrekGroup* group = nullptr;  // JozrekFamilyGroup() or KrivaxFamilyGroup()
  int generation = 1;
  bool imageFile = false;
  // The chip as the connect identified it (product id 0: none identified).
  ChipLayout chip;
  bool secureAccess = true;
  std::string partName;
  bool programConfig = false;
  std::array<uint32_t, 4> config{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::vector<RegionImage> regions;  // selected regions with their images
  std::map<int, uint32_t> offsets;   // a binary image's offset from its region's base
  bool resetAfter = false, offlineAuto = false, serialNumber = false, partialErase = false, supplyPower = true;
  uint32_t snStart = 0, snAddress = 0;
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomSettings{};
  bool nsBaseWrite = false;
  uint32_t nsBaseAddress = 0;
  // Krivax: the new boundary mirrored into bank 1 (jozrek_mirror_boundary), and
  // APROM bank 1 programmed (jozrek_program_aprom_bank1), which splits a flash
  // without a boundary into two banks.
  bool mirrorBoundary = false;
  bool apromBank1 = false;
  bool secureRegionLock = false, allRegionLock = false, secureRegionClose = false, allRegionClose = false;

  // Jozrek: the boot ROM, the non-secure RAM, the KPROM key accepted at connect
  // and the KPROM record, the secure key (32 bytes) and the OTP bytes.
  uint32_t bootRomVersion = 0;
  uint32_t nsRamBase = 0;
  std::array<uint32_t, 3> kpromKey{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  bool programKprom = false;
  std::array<uint32_t, 6> kpromRecord{};  // key0..2, KP max, KE max, key enable
  bool programSecureKey = false;
  std::vector<uint8_t> secureKey;
  std::vector<uint8_t> otp;
  // The information data: the block's settings (jozrek_ib_write_flag and
  // jozrek_ib_setting0..5) and, for the newer boot ROM, the KaBL2 information
  // the first setting places (180 to 676 bytes; the tag in the flag).
  uint32_t ibWriteFlag = 0;
  std::array<uint32_t, 6> ibSettings{};
  std::vector<uint8_t> kabl2Info;

  // Krivax: data scrambling of the Data Flash, DPM passwords, the key store.
  // The chip's life-cycle stage and its execute-only regions are the ones the
  // connect read into chip; the DPM passwords the chip's sides took at the
  // connect come from its session (TakeKrivaxDpmPasswords).
  bool dataScrambling = false;
  uint32_t dataScramblingKey = 0;
  bool dpmsUpdate = false, dpmnsUpdate = false;
  std::array<uint32_t, 4> dpmsPassword{}, dpmnsPassword{};
  bool dpmSecureUnlocked = false, dpmNsUnlocked = false;
  std::array<uint32_t, 4> dpmSecureCurrent{}, dpmNsCurrent{};
  bool plmUpdate = false;
  uint32_t plmStageToWrite = 0;
  uint32_t keyStoreFlag = 0;  // krivax_ks_otpkey_write_flag
  std::vector<uint8_t> rotpk;
  std::array<KrivaxKeySlot, 8> keySlots{};
  uint32_t keySlotMask = 0;
  uint32_t algoRamBase = 0, algoRamSize = 0;

  OfflineCommonInput common;
};

class DpmSession;

// The execute-only regions of the chip that this debug access may change: the
// regions active on the chip; without secure access only those the non-secure
// APROM (bank 0 or 1) holds whole.
uint32_t KrivaxXomEditMask(const ChipLayout& chip, bool secureAccess);

// The DPM passwords the chip's sides took at the connect, which the adapter
// gives each chip it programs before it touches that side.
void TakeKrivaxDpmPasswords(const DpmSession* dpm, JozrekOfflineInput& in);

// The image plan of either family. Throws the region's range text, "Target
// flash is unknown." without an identified part, and the key-store texts,
// before anything is written.
OfflinePlan PlanJozrekGroupOffline(const JozrekOfflineInput& in);

// What the window holds of an image beside the settings: the KaBL2
// information a project brought (Jozrek), the root-of-trust key and the OTP key
// set the key-store dialog edits (Krivax).
struct JozrekOfflineChoice {
  std::vector<uint8_t> kabl2Info;
  std::vector<uint8_t> rotpk;
  uint32_t keySlotMask = 0;
  std::array<KrivaxKeySlot, 8> keySlots{};
};
struct OfflineBuild;
// The image of a job of either family (the records' planOffline hook), for
// the chip the last connect identified, its banks as the job splits them.
OfflinePlan PlanJozrekGroupJob(const JozrekGroup& group, const OfflineBuild& b);

// The section tables of the two families (the kit's builder and reader take them).
OfflineFamilyTable JozrekGroupOfflineTable(const JozrekGroup& group);

}  // namespace quillon::flows
