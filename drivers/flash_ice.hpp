#pragma once
// Drivers of the adapter's own microcontroller flash, one per adapter generation,
// reached through the adapter's memory commands. Made on the stack for one job:
// the constructor unlocks and enables the controller, the destructor disables it.
#include <cstdint>

#include "link/cice.hpp"

namespace quillon::drivers {

inline constexpr const char* kTextCannotEnableOperator = "Can not enable flash operator.";
inline constexpr const char* kTextCannotWait = "Can not wait flash command.";
inline constexpr uint32_t kIceFlashTimeoutMs = 1000;

// What DescribePart reports about the adapter microcontroller.
struct AdapterPartDescription {
  uint32_t totalFlashSize = 0;  // application + data flash
  uint32_t deviceId = 0;
  uint32_t appFlashBase = 0;
  uint32_t appFlashSize = 0;
  uint32_t dataFlashBase = 0;
  uint32_t dataFlashSize = 0;
  uint32_t config0 = 0xFFFFFFFFu;
  uint32_t config1 = 0xFFFFFFFFu;
  // Generation 2 only.
  uint32_t loaderBase[2] = {0, 0};
  uint32_t loaderSize[2] = {0, 0};
  uint32_t appAreaSize = 0;
  uint32_t layoutBase = 0;
  uint32_t layoutEnd = 0;
};

class CFlash_ICE {
 public:
  CFlash_ICE(const CFlash_ICE&) = delete;
  CFlash_ICE& operator=(const CFlash_ICE&) = delete;
  virtual ~CFlash_ICE();

  uint32_t GetPageSize() const { return pageSize_; }
  int Generation() const { return generation_; }

  // Null when the microcontroller cannot be identified (the flash layout is then
  // unknown); link errors propagate.
  AdapterPartDescription* DescribePart(AdapterPartDescription* out);
  void ReadWord(uint32_t address, uint32_t* out);
  uint32_t ReadWordValue(uint32_t address);
  // Flash reads like memory: a run of words in as few requests as the link
  // carries, without the controller's one-word command per word.
  void ReadWords(uint32_t address, uint32_t* out, uint32_t count);
  void ErasePage(uint32_t address);
  void ProgramWord(uint32_t address, uint32_t value);
  void SetControlBit();

 protected:
  CFlash_ICE(CICE* ice, int generation, uint32_t pageSize);

 private:
  uint32_t Command(uint32_t cmd, uint32_t address, uint32_t data);
  uint32_t ReadReg(uint32_t address);
  void WriteReg(uint32_t address, uint32_t value);

  CICE* ice_;
  int generation_;
  uint32_t pageSize_;
};

class CFlash_ICE_Ryxvol : public CFlash_ICE {
 public:
  explicit CFlash_ICE_Ryxvol(CICE* ice) : CFlash_ICE(ice, 0, 512) {}
};

class CFlash_ICE_Xylvar : public CFlash_ICE {
 public:
  explicit CFlash_ICE_Xylvar(CICE* ice) : CFlash_ICE(ice, 1, 4096) {}
};

class CFlash_ICE_Yoxmer : public CFlash_ICE {
 public:
  explicit CFlash_ICE_Yoxmer(CICE* ice) : CFlash_ICE(ice, 2, 8192) {}
};

}  // namespace quillon::drivers

using quillon::drivers::CFlash_ICE;
using quillon::drivers::CFlash_ICE_Ryxvol;
using quillon::drivers::CFlash_ICE_Xylvar;
using quillon::drivers::CFlash_ICE_Yoxmer;
