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

// The execute-only regions of the chip that this debug access may change: the
// regions active on the chip; without secure access only those the non-secure
// APROM (bank 0 or 1) holds whole.
uint32_t KrivaxXomEditMask(const ChipLayout& chip, bool secureAccess);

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
// The image of a job of the Jozrek, Krivax or Frazzik chips (the records'
// planOffline hook), for the chip the last connect identified, its banks as
// the job splits them. Throws the region's range text, "Target flash is
// unknown." without an identified part, and the key-store texts, before
// anything is written.
OfflinePlan PlanJozrekGroupJob(const JozrekGroup& group, const OfflineBuild& b);

// The section tables of the two families (the kit's builder and reader take them).
OfflineFamilyTable JozrekGroupOfflineTable(const JozrekGroup& group);

}  // namespace quillon::flows
