#include "drivers/flash_ice.hpp"

#include "catalogue/lookup.hpp"
#include "drivers/flash_isp.hpp"
#include "drivers/poll.hpp"
#include "link/protocol.hpp"

namespace quillon::drivers {
namespace mcu = link::proto::mcu;

CFlash_ICE::CFlash_ICE(CICE* ice, int generation, uint32_t pageSize)
    : ice_(ice), generation_(generation), pageSize_(pageSize) {
  if (!ice_) throw CICEException(kTextCannotEnableOperator, 0);
  for (uint32_t b : {0x59u, 0x16u, 0x88u}) WriteReg(mcu::kRegLock, b);
  if (ReadReg(mcu::kRegLock) != 1) throw CICEException(kTextCannotEnableOperator, 0);
  WriteReg(mcu::kIspCtl, ReadReg(mcu::kIspCtl) | mcu::kIspCtlEnable);
  if ((ReadReg(mcu::kIspCtl) & mcu::kIspCtlEnable) == 0) throw CICEException(kTextCannotEnableOperator, 0);
}

CFlash_ICE::~CFlash_ICE() {
  try {
    WriteReg(mcu::kIspCtl, ReadReg(mcu::kIspCtl) & ~mcu::kIspCtlEnable);
  } catch (...) {
    // The adapter may be gone; nothing is left to switch off then.
  }
}

uint32_t CFlash_ICE::ReadReg(uint32_t address) {
  uint32_t v = 0;
  ice_->ReadAdapterWords(address, &v, 1);
  return v;
}

void CFlash_ICE::WriteReg(uint32_t address, uint32_t value) { ice_->WriteAdapterWords(address, &value, 1); }

uint32_t CFlash_ICE::Command(uint32_t cmd, uint32_t address, uint32_t data) {
  // ISPADDR, ISPDAT and ISPCMD are consecutive words: one write sets all three.
  const uint32_t words[3] = {address, data, cmd};
  ice_->WriteAdapterWords(mcu::kIspAddr, words, 3);
  WriteReg(mcu::kIspTrigger, 1);
  PollUntil([&] { return ReadReg(mcu::kIspTrigger); }, [](uint32_t v) { return (v & 1) == 0; }, kIceFlashTimeoutMs,
            kTextCannotWait);
  const uint32_t ctl = ReadReg(mcu::kIspCtl);
  if (ctl & mcu::kIspCtlFail) {
    WriteReg(mcu::kIspCtl, ctl);
    throw CICEException(kTextCannotExecute, 0);
  }
  return ReadReg(mcu::kIspData);
}

void CFlash_ICE::ReadWord(uint32_t address, uint32_t* out) {
  const uint32_t v = Command(mcu::kIspCmdRead, address, 0);
  if (out) *out = v;
}

uint32_t CFlash_ICE::ReadWordValue(uint32_t address) { return Command(mcu::kIspCmdRead, address, 0); }

void CFlash_ICE::ReadWords(uint32_t address, uint32_t* out, uint32_t count) {
  if (count) ice_->ReadAdapterWords(address, out, count);
}

void CFlash_ICE::ErasePage(uint32_t address) { Command(mcu::kIspCmdPageErase, address & ~(pageSize_ - 1), 0); }

void CFlash_ICE::ProgramWord(uint32_t address, uint32_t value) { Command(mcu::kIspCmdProgram, address, value); }

void CFlash_ICE::SetControlBit() { WriteReg(mcu::kIspControl2, ReadReg(mcu::kIspControl2) | 1u); }

AdapterPartDescription* CFlash_ICE::DescribePart(AdapterPartDescription* out) {
  if (!out) return nullptr;
  const mcu::Layout layout = mcu::LayoutFor(generation_);
  AdapterPartDescription d;
  d.deviceId = Command(mcu::kIspCmdReadDeviceId, 0, 0);
  if (d.deviceId == layout.deviceId) {
    d.totalFlashSize = layout.flashSize;
  } else if (const auto* row = FindAdapterChipRecord(d.deviceId, nullptr)) {
    d.totalFlashSize = row->applicationFlashSize;
  } else {
    return nullptr;
  }
  d.config0 = Command(mcu::kIspCmdRead, layout.configBase, 0);
  d.config1 = Command(mcu::kIspCmdRead, layout.configBase + 4, 0);
  // With data flash enabled (CONFIG0 bit 0 clear) CONFIG1 holds its base; an
  // unusable value leaves the chip's default split.
  uint32_t dataBase = layout.dataFlashBase;
  if ((d.config0 & 1) == 0 && d.config1 % pageSize_ == 0 && d.config1 > 0 && d.config1 < d.totalFlashSize)
    dataBase = d.config1;
  if (dataBase > d.totalFlashSize) dataBase = d.totalFlashSize;
  d.appFlashBase = 0;
  d.appFlashSize = dataBase;
  d.dataFlashBase = dataBase;
  d.dataFlashSize = d.totalFlashSize - dataBase;
  if (generation_ == 2) {
    d.loaderBase[0] = layout.loaderBase;
    d.loaderSize[0] = layout.loaderSize;
    d.loaderBase[1] = layout.loaderBase + layout.loaderSize;
    d.loaderSize[1] = layout.loaderSize;
    // The adapter reports its own view of the layout in flash mode 2.
    uint32_t reported[2] = {0, 0};
    ice_->SetFlashMode(link::proto::kFlashModeSettings, nullptr, reported);
    ice_->SetFlashMode(link::proto::kFlashModeTarget);
    d.layoutBase = reported[0];
    d.layoutEnd = reported[1];
    d.appAreaSize = reported[1] >= reported[0] ? reported[1] - reported[0] : 0;
  }
  *out = d;
  return out;
}

}  // namespace quillon::drivers
