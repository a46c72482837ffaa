#include "sim/adapter_mcu.hpp"

#include <algorithm>

namespace quillon::sim {

using namespace link::proto::mcu;

namespace {
constexpr uint32_t kStorePage = 4096;
// The boot configuration: fourteen words, the boot loader's view of them included.
constexpr uint32_t kConfigBytes = 4 * link::proto::kLoaderConfigWords;
// The newest generation's boot configuration, and its word that marks the
// offline area.
constexpr uint32_t kNewestConfigBase = 0x0F300000u, kOfflineAreaMarkAt = 0x34, kOfflineAreaMark = 0xFFFFFF00u;
// Generation 1 keeps its second boot loader in an area of its own.
constexpr uint32_t kGen1SecondLoader = 0x00200000u, kGen1SecondLoaderSize = 0x1000;
}  // namespace

AdapterMcu::AdapterMcu(int generation) : layout_(LayoutFor(generation)) {
  // Boot configuration: CONFIG1 holds where the data flash starts.
  SetWord(layout_.configBase, 0xFFFFFF7Cu);
  SetWord(layout_.configBase + 4, layout_.dataFlashBase);
  // The newest adapter leaves the factory with its boot configuration marking
  // the offline area, so it takes offline images without a configuration update.
  if (layout_.configBase == kNewestConfigBase) SetWord(layout_.configBase + kOfflineAreaMarkAt, kOfflineAreaMark);
}

bool AdapterMcu::IsFlash(uint32_t a) const {
  // Generation 2 has its second boot loader right after the first.
  const uint32_t loaderSpan = layout_.configBase == 0x0F300000u ? 2 * layout_.loaderSize : layout_.loaderSize;
  if (layout_.deviceId == LayoutFor(1).deviceId && a >= kGen1SecondLoader &&
      a - kGen1SecondLoader < kGen1SecondLoaderSize)
    return true;
  return a < layout_.flashSize || (a >= layout_.loaderBase && a - layout_.loaderBase < loaderSpan) ||
         (a >= layout_.configBase && a - layout_.configBase < kConfigBytes);
}

uint8_t AdapterMcu::Byte(uint32_t address) const {
  auto it = pages_.find(address / kStorePage);
  return it == pages_.end() ? 0xFF : it->second[address % kStorePage];
}

void AdapterMcu::SetByte(uint32_t address, uint8_t value) {
  auto [it, inserted] = pages_.try_emplace(address / kStorePage);
  if (inserted) it->second.assign(kStorePage, 0xFF);
  it->second[address % kStorePage] = value;
}

uint32_t AdapterMcu::Word(uint32_t address) const {
  if (address % kStorePage <= kStorePage - 4) {
    // One storage page holds the whole word: one look-up (the host reads the
    // adapter's memory a word at a time).
    auto it = pages_.find(address / kStorePage);
    if (it == pages_.end()) return 0xFFFFFFFFu;
    const uint8_t* p = it->second.data() + address % kStorePage;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(Byte(address + b)) << (8 * b);
  return v;
}

void AdapterMcu::SetWord(uint32_t address, uint32_t value) {
  for (int b = 0; b < 4; ++b) SetByte(address + b, static_cast<uint8_t>(value >> (8 * b)));
}

void AdapterMcu::EraseRange(uint32_t address, uint32_t length) {
  // Storage page by storage page: a page not stored reads erased already.
  uint64_t at = address;
  const uint64_t end = uint64_t{address} + length;
  while (at < end) {
    const uint64_t page = at / kStorePage;
    const uint64_t pageEnd = std::min<uint64_t>((page + 1) * kStorePage, end);
    auto it = pages_.find(static_cast<uint32_t>(page));
    if (it != pages_.end())
      std::fill(it->second.begin() + static_cast<std::ptrdiff_t>(at % kStorePage),
                it->second.begin() + static_cast<std::ptrdiff_t>(at % kStorePage + (pageEnd - at)), uint8_t{0xFF});
    at = pageEnd;
  }
}

bool AdapterMcu::ReadWord(uint32_t address, uint32_t& value) {
  switch (address) {
    case kRegLock:
      value = Unlocked() ? 1 : 0;
      return true;
    case kIspCtl:
      value = ctl_;
      return true;
    case kIspAddr:
      value = addr_;
      return true;
    case kIspData:
      value = data_;
      return true;
    case kIspCmd:
      value = cmd_;
      return true;
    case kIspTrigger:
      value = 0;
      return true;  // commands finish at once
    case kIspControl2:
      value = control2_;
      return true;
    default:
      break;
  }
  if (!IsFlash(address)) return false;
  value = Word(address);
  return true;
}

bool AdapterMcu::WriteWord(uint32_t address, uint32_t value) {
  switch (address) {
    case kRegLock: {
      static constexpr uint32_t kSeq[3] = {0x59, 0x16, 0x88};
      if (Unlocked()) {
        if (value == 0) unlockStep_ = 0;  // writing 0 locks again
      } else {
        unlockStep_ = value == kSeq[unlockStep_] ? unlockStep_ + 1 : (value == kSeq[0] ? 1 : 0);
      }
      return true;
    }
    case kIspCtl:
      if (!Unlocked()) return true;  // protected: the write is ignored
      ctl_ = (ctl_ & kIspCtlFail & ~(value & kIspCtlFail)) | (value & ~kIspCtlFail);
      return true;
    case kIspAddr:
      addr_ = value;
      return true;
    case kIspData:
      data_ = value;
      return true;
    case kIspCmd:
      cmd_ = value;
      return true;
    case kIspControl2:
      if (Unlocked()) control2_ = value;
      return true;
    case kIspTrigger:
      if ((value & 1) && Unlocked() && (ctl_ & kIspCtlEnable)) RunIspCommand();
      return true;
    default:
      return false;  // flash is not written by plain stores
  }
}

void AdapterMcu::RunIspCommand() {
  auto fail = [&] { ctl_ |= kIspCtlFail; };
  switch (cmd_) {
    case kIspCmdRead:
      if (!IsFlash(addr_) || (addr_ & 3)) return fail();
      data_ = Word(addr_);
      return;
    case kIspCmdReadDeviceId:
      data_ = addr_ == 0 ? layout_.deviceId : 0;
      return;
    case kIspCmdReadUid:
      data_ = 0x10203040u + addr_;
      return;
    case kIspCmdProgram:
      if (!IsFlash(addr_) || (addr_ & 3)) return fail();
      SetWord(addr_, Word(addr_) & data_);  // programming only clears bits
      return;
    case kIspCmdPageErase: {
      if (!IsFlash(addr_)) return fail();
      uint32_t page =
          (addr_ >= layout_.configBase && addr_ - layout_.configBase < kConfigBytes) ? kConfigBytes : layout_.pageSize;
      uint32_t base = addr_ - (addr_ % page);
      if (page == kConfigBytes) base = layout_.configBase;
      EraseRange(base, page);
      return;
    }
    default:
      return fail();
  }
}

}  // namespace quillon::sim
