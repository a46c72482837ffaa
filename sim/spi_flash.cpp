/*
 * Models a serial NOR flash byte by byte, and the register block through which simulated code
 * drives it. A command is one frame: Select clears the frame state, Exchange takes the command,
 * address and data bytes, and Deselect hands the finished frame to Finish, which alone changes
 * memory on the bus path. The write latch and busy count outlive a frame, so write enable, program
 * and status polling are separate frames. The direct methods work on the same bytes under the same
 * mutex but bypass latch and busy count.
 */
#include "sim/spi_flash.hpp"

#include <algorithm>

namespace quillon::sim {

namespace {

// Rounds down, and gives 0 for both 0 and 1; 0x1000000 (16 MiB) gives 24.
uint8_t Log2(uint32_t v) {
  uint8_t n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

}  // namespace

SpiFlash::SpiFlash(uint32_t size, uint8_t manufacturer, uint8_t memoryType, unsigned busyPolls)
    : size_(size), manufacturer_(manufacturer), memoryType_(memoryType), busyPolls_(busyPolls), bytes_(size, 0xFF) {}

uint32_t SpiFlash::JedecId() const {
  // With manufacturer 0xEF, type 0x40 and 16 MiB this is 0x1840EF, which Exchange sends lowest
  // byte first: EF, 40, 18.
  return manufacturer_ | (uint32_t{memoryType_} << 8) | (uint32_t{Log2(size_)} << 16);
}

void SpiFlash::Select() {
  std::lock_guard lock(mutex_);
  selected_ = true;
  count_ = 0;
  command_ = 0;
  address_ = 0;
  pageData_.clear();
}

uint8_t SpiFlash::Exchange(uint8_t out) {
  std::lock_guard lock(mutex_);
  if (!selected_) return 0xFF;
  const uint32_t n = count_++;
  if (n == 0) {
    // A command zeroed here matches no case in Exchange or Finish, so the rest of its frame reads
    // 0xFF and changes nothing.
    command_ = out;
    // A busy device listens only for its status.
    if (busyLeft_ && command_ != kSpiCmdReadStatus) command_ = 0;
    return 0xFF;
  }
  switch (command_) {
    case kSpiCmdReadStatus: {
      uint8_t status = (writeEnabled_ ? kSpiStatusWriteEnabled : 0) | (busyLeft_ ? kSpiStatusBusy : 0);
      // Counted down after the status is built: with busyPolls_ at 2, two status bytes show busy
      // and the third is clear. Several bytes read in one frame count one by one.
      if (busyLeft_) --busyLeft_;
      return status;
    }
    case kSpiCmdJedecId: {
      const uint32_t id = JedecId();
      // n is 1 for the first byte after the command; the bound also keeps the shift within the
      // id's 32 bits.
      return n <= 3 ? static_cast<uint8_t>(id >> (8 * (n - 1))) : 0xFF;
    }
    case kSpiCmdRead:
    case kSpiCmdRead4:
    case kSpiCmdFastRead: {
      const uint32_t addressBytes = SpiAddressBytes(command_);
      if (n <= addressBytes) {
        address_ = (address_ << 8) | out;
        return 0xFF;
      }
      // The fast read clocks one dummy byte before the data.
      const uint32_t first = addressBytes + (command_ == kSpiCmdFastRead ? 2 : 1);
      if (n < first) return 0xFF;
      // Reading past the last byte carries on at offset 0.
      return bytes_[(address_ + (n - first)) % size_];
    }
    case kSpiCmdPageProgram:
    case kSpiCmdPageProgram4:
    case kSpiCmdSectorErase:
    case kSpiCmdSectorErase4:
    case kSpiCmdBlockErase:
      if (n <= SpiAddressBytes(command_))
        address_ = (address_ << 8) | out;
      else if (command_ == kSpiCmdPageProgram || command_ == kSpiCmdPageProgram4)
        pageData_.push_back(out);
      return 0xFF;
    default:
      return 0xFF;
  }
}

void SpiFlash::Finish() {
  const bool write = writeEnabled_;
  switch (command_) {
    case kSpiCmdWriteEnable:
      // Takes effect only as a one-byte frame; any extra byte leaves the latch as it was.
      if (count_ == 1) writeEnabled_ = true;
      return;
    case kSpiCmdWriteDisable:
      writeEnabled_ = false;
      return;
    case kSpiCmdPageProgram:
    case kSpiCmdPageProgram4: {
      // A frame cut off inside its address is dropped with the latch still set.
      if (!write || count_ < 1 + SpiAddressBytes(command_)) return;
      // The data wraps inside its 256-byte page, as on the device.
      const uint32_t page = (address_ % size_) & ~(kSpiPageSize - 1);
      // Three bytes programmed at 0x1FE land at 0x1FE, 0x1FF and 0x100.
      uint32_t column = address_ % kSpiPageSize;
      for (uint8_t b : pageData_) {
        bytes_[page + column] &= b;
        column = (column + 1) % kSpiPageSize;
      }
      break;
    }
    case kSpiCmdSectorErase:
    case kSpiCmdSectorErase4:
    case kSpiCmdBlockErase: {
      // Unlike a program, an erase must end exactly after its address: four bytes in all for a
      // three-byte address.
      if (!write || count_ != 1 + SpiAddressBytes(command_)) return;
      const uint32_t unit = command_ == kSpiCmdBlockErase ? 0x10000u : kSpiSectorSize;
      const uint32_t from = (address_ % size_) & ~(unit - 1);
      std::fill_n(bytes_.begin() + from, std::min(unit, size_ - from), 0xFF);
      break;
    }
    case kSpiCmdChipErase:
    case kSpiCmdChipErase2:
      if (!write || count_ != 1) return;
      std::fill(bytes_.begin(), bytes_.end(), 0xFF);
      break;
    default:
      return;
  }
  // A program or erase clears the write latch and keeps the device busy a while.
  writeEnabled_ = false;
  busyLeft_ = busyPolls_;
}

void SpiFlash::Deselect() {
  std::lock_guard lock(mutex_);
  if (!selected_) return;
  selected_ = false;
  // Finish takes no lock itself, as mutex_ is not recursive and is already held here.
  if (count_ > 0) Finish();
  count_ = 0;
}

std::vector<uint8_t> SpiFlash::Read(uint32_t address, uint32_t length) const {
  std::lock_guard lock(mutex_);
  if (!Fits(address, length)) return {};
  return {bytes_.begin() + address, bytes_.begin() + address + length};
}

bool SpiFlash::Program(uint32_t address, std::span<const uint8_t> data) {
  std::lock_guard lock(mutex_);
  if (!Fits(address, data.size())) return false;
  // Runs straight across page boundaries, unlike the bus command.
  for (size_t i = 0; i < data.size(); ++i) bytes_[address + i] &= data[i];
  return true;
}

bool SpiFlash::Erase(uint32_t address, uint32_t length) {
  std::lock_guard lock(mutex_);
  if (!Fits(address, length)) return false;
  // Rounds outward to whole sectors: address 0x1FFF with length 2 erases 0x1000 up to 0x3000. The
  // end is computed in 64 bits so that rounding up cannot overflow.
  const uint64_t from = address & ~(kSpiSectorSize - 1);
  const uint64_t to =
      std::min<uint64_t>(size_, (uint64_t{address} + length + kSpiSectorSize - 1) & ~uint64_t{kSpiSectorSize - 1});
  if (to > from) std::fill(bytes_.begin() + from, bytes_.begin() + to, 0xFF);
  return true;
}

void SpiFlash::EraseAll() {
  std::lock_guard lock(mutex_);
  std::fill(bytes_.begin(), bytes_.end(), 0xFF);
}

bool SpiFlash::Load(uint32_t address, std::span<const uint8_t> data) {
  std::lock_guard lock(mutex_);
  if (!Fits(address, data.size())) return false;
  std::copy(data.begin(), data.end(), bytes_.begin() + address);
  return true;
}

std::vector<uint8_t> SpiFlash::Contents() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

// STS falls to the default and reads 0, which is the idle state.
uint32_t SpiController::Read(uint32_t offset) const {
  switch (offset) {
    case kCtl:
      return ctl_;
    case kRx:
      return rx_;
    default:
      return 0;
  }
}

void SpiController::Write(uint32_t offset, uint32_t value) {
  switch (offset) {
    case kCtl: {
      const bool was = ctl_ & 1u, now = value & 1u;
      // Stored before Reaches is asked, since that looks at the pin set in ctl_.
      ctl_ = value & 0x31u;
      if (!flash_ || was == now || !Reaches()) return;
      count_ = 0;
      if (now)
        flash_->Select();
      else
        flash_->Deselect();
      return;
    }
    case kTx: {
      // Nothing on the bus: the line stays pulled up.
      if (!flash_ || !(ctl_ & 1u) || !Reaches()) {
        rx_ = 0xFF;
        return;
      }
      uint8_t out = static_cast<uint8_t>(value);
      // Follows the frame in step with the flash's own count, because the cipher needs the device
      // offset of each data byte.
      const uint32_t n = count_++;
      if (n == 0) command_ = out, address_ = 0;
      const uint32_t addressBytes = SpiAddressBytes(command_);
      if (n >= 1 && n <= addressBytes) address_ = (address_ << 8) | out;
      // The fast read sends a dummy byte before its data.
      const uint32_t data = addressBytes + (command_ == kSpiCmdFastRead ? 2 : 1);
      const bool program = command_ == kSpiCmdPageProgram || command_ == kSpiCmdPageProgram4;
      const bool read = command_ == kSpiCmdRead || command_ == kSpiCmdRead4 || command_ == kSpiCmdFastRead;
      // Command and address bytes cross unchanged. Program data is converted before the exchange
      // and read data after it; in a fast read n = 4 is the dummy and n = 5 the byte at address_.
      if (cipher_ && program && n > addressBytes) out = cipher_(address_ + (n - addressBytes - 1), out);
      rx_ = flash_->Exchange(out);
      if (cipher_ && read && n >= data) rx_ = cipher_(address_ + (n - data), rx_);
      return;
    }
    default:
      return;
  }
}

}  // namespace quillon::sim
