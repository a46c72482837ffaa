#pragma once
// The Quzane family: Cortex-M7 chips with two banks of APROM (8 KiB pages) from
// 0x00800000, two banks of data flash, an OTP option area and an OTP key area.
// A chip hides its core behind the key code in its debug mailbox until the
// settings' key is presented; its life-cycle (PLM) stage rises through a
// register of its own and decides whether the OTP areas still take data. The
// two APROM banks may be written as one region ("0+1"). The chips are reached
// through the Pexlor adapter class and share the Pexlor settings block.
#include <cstdint>
#include <span>
#include <string>

#include "catalogue/family_facts.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/region_offset.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesQuzane = 2512;
inline constexpr uint32_t kQuzanePage = 8192;
// The part the window and an image without a chip name: bank size 0x40000.
inline constexpr uint32_t kQuzaneDefaultProductId = 0x08700100u;
inline constexpr uint32_t kQuzaneFamilyWord = 0x08700000u;
// Image offsets inside a bank: multiples of 16 inside the bank, else 0.
inline constexpr OffsetRule kQuzaneOffset{16, OffsetPastEnd::kZero};

// The identity words and the life-cycle registers.
inline constexpr uint32_t kQuzaneChipWord = 0x40000008u;
inline constexpr uint32_t kQuzaneProductIdWord = 0x40000000u;
inline constexpr uint32_t kQuzanePartWord2 = 0x4000000Cu;
inline constexpr uint32_t kQuzaneInfoWords = 0x40000010u;
inline constexpr uint32_t kQuzanePlmUpdate = catalogue::kQuzanePlmUpdateRegister;
inline constexpr uint32_t kQuzanePlmStatus = kQuzanePlmUpdate + 4;
inline constexpr uint32_t kQuzanePlmDone = 0x100u;
// The write key the PLM update register takes in its upper half-word.
inline constexpr uint32_t kQuzanePlmKey = catalogue::kQuzanePlmWriteKey;
// The system reset register and the word that resets the chip (its write key
// above the request).
inline constexpr uint32_t kQuzaneResetRegister = 0x40001000u;
inline constexpr uint32_t kQuzaneResetWord = 0x5AC30002u;
// How long the chip may take to show a new stage done.
inline constexpr uint32_t kQuzanePlmWaitMs = 1000;

// The APROM choice of the window's radio buttons.
enum class QuzaneBanks { Bank0 = 0, Bank1 = 1, Both = 2 };

// The OTP areas take data only in the first two life-cycle stages.
bool QuzaneOtpWritable(uint32_t stage);
// The life-cycle stages and their names.
std::string QuzanePlmName(uint32_t stage);

// What a Quzane job chose beyond its regions (FamilyJob::family).
struct QuzaneJob {
  QuzaneBanks apromBanks = QuzaneBanks::Bank0;
  // The life-cycle stage to set (with the chip-setting selection and the
  // update flag), and the stage the chip showed at the connect.
  bool plmUpdate = false;
  uint32_t plmTarget = 0;
};
// The job's part from the settings and the window's APROM choice.
QuzaneJob QuzaneJobOf(const CAppConfig_All& settings, QuzaneBanks banks);
// A command line's job: its APROM choice only. The settings file it reads is
// the window's too, and a life-cycle step cannot be undone: only the window's
// Chip Setting, ticked for its run, carries one.
QuzaneJob QuzaneCommandJob(QuzaneBanks banks);

// The memory map of a part (its bank size by bits 11-8 of the product id);
// false when the id is not one of the family's.
bool QuzanePartLayout(uint32_t productId, ChipLayout& out);
// The map a job is planned on: with "0+1" the first APROM region spans both
// banks and the second is gone.
ChipLayout QuzaneLayoutForBanks(const ChipLayout& chip, QuzaneBanks banks);

// What Start refuses before anything is touched ("" when nothing): the
// selection, the "0+1" choice, the OTP areas in the chip's stage, the serial
// number's place and the life-cycle request.
struct QuzaneStart {
  bool regions[6] = {};  // APROM0, APROM1, D-Flash0, D-Flash1, OTP/O, OTP/K
  bool chipSetting = false;
  bool erase = true, program = true;
  QuzaneBanks banks = QuzaneBanks::Bank0;
  bool serialNumber = false;
  uint32_t serialAddress = 0;
  bool plmFlag = false;
  uint32_t plmTarget = 0;
  uint32_t plmStage = 0;  // the chip's
  bool imageFile = false;
  bool offlineLimits = false;  // offline mode with a password or a count limit
  bool keyCode = false;
};
std::string QuzaneStartRefusal(const QuzaneStart& s, const ChipLayout& chip);
QuzaneStart QuzaneStartOf(const CAppConfig_All& settings, QuzaneBanks banks, uint32_t plmStage);
// The question a Start that raises the chip's life-cycle stage asks ("" for
// none): the step cannot be undone.
std::string QuzanePlmQuestion(const QuzaneStart& s);

// The short and long chip-information texts: sizes, and with the long one the
// information words and the stage.
std::string QuzaneChipInfoText(const ChipLayout& chip, bool withIds);

// The family's part of the registry.
std::span<const RegionRow> QuzaneRegions();
FamilyDescription QuzaneSeriesDescription(uint32_t seriesId);
FamilyHooks QuzaneHooks(uint32_t seriesId);
const FamilyKeys& QuzaneKeys(uint32_t seriesId);

}  // namespace quillon::flows
