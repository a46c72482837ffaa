#pragma once
// Runs a target image on the Unicorn engine against a small model of the flash
// controller, so the images' own behaviour can be checked without the adapter
// link: the test reads the modelled flash directly.
#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/axf_image.hpp"
#include "sim/spi_flash.hpp"
#include "target/include/isp_regs.h"
#include "target/include/page_request.h"
#include "target/include/scramble.h"
#include "target/include/spi_regs.h"

namespace quillon::target_test {

struct FlashRegion {
  std::string name;
  uint32_t base = 0;
  uint32_t size = 0;
  uint32_t page = 0;
  bool config = false;  // CONFIG words: the word-erase command works here
  std::vector<uint8_t> bytes = {};
};

struct ChipModel {
  uint32_t ispBase = 0x4000C000u;
  uint32_t sysBase = 0;  // 0: no system block
  std::vector<FlashRegion> regions;
  uint32_t pdid = 0x00D48000u;
  uint32_t did = 0x00D48000u;  // what the controller's read-device-id command gives
  uint32_t kpromStatus = 0, kpromKe = 0, kpromKp = 0;
  uint32_t uid[8] = {0x11, 0x22, 0x33, 0x44, 0xC1, 0xC2, 0xC3, 0xC4};
  // An external serial flash behind the SPI controller (null: nothing on the bus).
  std::shared_ptr<sim::SpiFlash> spiFlash;
  // A second one on the general SPI port, wired to one pin set (-1: any).
  std::shared_ptr<sim::SpiFlash> spiFlash1;
  int spiFlash1PinSet = -1;
};

class ImageBench {
 public:
  static constexpr uint32_t kRamBase = 0x20000000u;
  static constexpr uint32_t kRamSize = 0x20000u;

  explicit ImageBench(ChipModel chip) : chip_(std::move(chip)) {
    for (auto& r : chip_.regions) r.bytes.assign(r.size, 0xFF);
    Check(uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "open");
    Check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M33), "cpu model");
    Check(uc_mem_map(uc_, kRamBase, kRamSize, UC_PROT_ALL), "ram");
    MapIo(chip_.ispBase & ~0xFFFu);
    if (chip_.sysBase) MapIo(chip_.sysBase & ~0xFFFu);
    MapIo(0xE000E000u);  // SysTick
    MapIo(SPI_CTRL_BASE);
    MapIo(SPI1_CTRL_BASE);
  }
  ~ImageBench() {
    if (uc_) uc_close(uc_);
  }
  ImageBench(const ImageBench&) = delete;
  ImageBench& operator=(const ImageBench&) = delete;

  ChipModel& Chip() { return chip_; }
  FlashRegion& Region(const std::string& name) {
    for (auto& r : chip_.regions)
      if (r.name == name) return r;
    throw std::runtime_error("no region " + name);
  }

  // Lays the image out as the runner does: reserved area at the RAM base, data at
  // the static base, bss space, code, a return word, the stack, then the buffer.
  void Load(const drivers::AxfImage& image, uint32_t reserved, uint32_t stack = 1024) {
    image_ = &image;
    reserved_ = kRamBase;
    sb_ = (reserved_ + reserved + 3) & ~3u;
    Write(sb_, image.Data());
    code_ = (sb_ + uint32_t(image.Data().size()) + image.BssSize() + 3) & ~3u;
    Write(code_, image.Code());
    ret_ = (code_ + uint32_t(image.Code().size()) + 3) & ~3u;
    Write(ret_, std::vector<uint8_t>{0x00, 0xBE, 0x00, 0xBE});  // bkpt
    stackTop_ = (ret_ + 4 + stack + 7) & ~7u;
    buffer_ = stackTop_;
  }
  uint32_t Reserved() const { return reserved_; }
  uint32_t Buffer() const { return buffer_; }
  uint32_t BufferSize() const { return kRamBase + kRamSize - buffer_; }

  // Runs an entry to its return; throws when it does not return within the budget.
  uint32_t Call(const char* entry, uint32_t r0 = 0, uint32_t r1 = 0, uint32_t r2 = 0, uint32_t r3 = 0,
                uint64_t maxInstructions = 200'000'000) {
    uint32_t pc = Start(entry, r0, r1, r2, r3);
    uc_err e = uc_emu_start(uc_, pc | 1u, ret_, 0, maxInstructions);
    uint32_t now = Reg(UC_ARM_REG_PC);
    if (e != UC_ERR_OK) throw std::runtime_error(std::string(entry) + ": " + uc_strerror(e));
    if (now != ret_) throw std::runtime_error(std::string(entry) + ": did not return");
    return Reg(UC_ARM_REG_R0);
  }
  // Starts an entry that does not return and stops it after n instructions.
  void RunFor(const char* entry, uint64_t instructions) {
    uint32_t pc = Start(entry, 0, 0, 0, 0);
    uc_emu_start(uc_, pc | 1u, ret_, 0, instructions);
  }

  void Write(uint32_t address, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) Check(uc_mem_write(uc_, address, bytes.data(), bytes.size()), "write");
  }
  void WriteWords(uint32_t address, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> b;
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
    Write(address, b);
  }
  std::vector<uint8_t> Read(uint32_t address, uint32_t length) {
    std::vector<uint8_t> b(length);
    if (length) Check(uc_mem_read(uc_, address, b.data(), length), "read");
    return b;
  }
  uint32_t ReadWord(uint32_t address) {
    auto b = Read(address, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
  }

  // Page calls as the runner makes them: data through the buffer, scrambled with
  // the key at the reserved area unless plain, the request at reserved + 16.
  void SetKey(const uint8_t key[16]) { Write(reserved_, std::vector<uint8_t>(key, key + 16)); }
  uint32_t ProgramPageEx(uint32_t address, const std::vector<uint8_t>& data, bool plain) {
    std::vector<uint8_t> b = data;
    if (!plain) Scramble(address, b);
    Write(buffer_, b);
    WriteRequest(address, uint32_t(data.size()), plain);
    return Call("ProgramPageEx", reserved_ + PAGE_REQUEST_OFFSET);
  }
  uint32_t ReadPageEx(uint32_t address, uint32_t size, bool plain, std::vector<uint8_t>* out) {
    uint32_t rounded = (size + 3) & ~3u;
    WriteRequest(address, rounded, plain);
    uint32_t r = Call("ReadPageEx", reserved_ + PAGE_REQUEST_OFFSET);
    if (r == 0) {
      *out = Read(buffer_, size);
      if (!plain) Scramble(address, *out);
    }
    return r;
  }
  uint32_t EraseSectorEx(const std::vector<uint32_t>& items, int fnc) {
    WriteWords(buffer_, items);
    return Call("EraseSectorEx", buffer_, uint32_t(items.size()), uint32_t(fnc));
  }

  uint32_t commands = 0;

 private:
  static void Check(uc_err e, const char* what) {
    if (e != UC_ERR_OK) throw std::runtime_error(std::string("unicorn ") + what + ": " + uc_strerror(e));
  }
  uint32_t Reg(int id) {
    uint32_t v = 0;
    uc_reg_read(uc_, id, &v);
    return v;
  }
  void SetReg(int id, uint32_t v) { uc_reg_write(uc_, id, &v); }

  uint32_t Start(const char* entry, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3) {
    uint32_t off = image_->GetSymbolOffset(entry);
    if (off == drivers::AxfImage::kNoSymbol) throw std::runtime_error(std::string(entry) + ": no function");
    SetReg(UC_ARM_REG_R0, r0);
    SetReg(UC_ARM_REG_R1, r1);
    SetReg(UC_ARM_REG_R2, r2);
    SetReg(UC_ARM_REG_R3, r3);
    SetReg(UC_ARM_REG_R9, sb_);
    SetReg(UC_ARM_REG_SP, stackTop_);
    SetReg(UC_ARM_REG_LR, ret_ | 1u);
    return code_ + off;
  }

  void Scramble(uint32_t address, std::vector<uint8_t>& b) {
    auto key = Read(reserved_, 16);
    for (size_t i = 0; i < b.size(); ++i) b[i] ^= quillon_scramble_mask(address + uint32_t(i), key.data());
  }
  void WriteRequest(uint32_t address, uint32_t size, bool plain) {
    WriteWords(reserved_ + PAGE_REQUEST_OFFSET,
               {address, size, buffer_, plain ? PAGE_FLAGS_PLAIN : PAGE_FLAGS_KEYED, reserved_});
  }

  void MapIo(uint32_t page) {
    if (mapped_.count(page)) return;
    mapped_[page] = true;
    contexts_.push_back(std::make_unique<IoCtx>(IoCtx{this, page}));
    IoCtx* ctx = contexts_.back().get();
    Check(uc_mmio_map(uc_, page, 0x1000, &ImageBench::IoRead, ctx, &ImageBench::IoWrite, ctx), "mmio");
  }
  struct IoCtx {
    ImageBench* self;
    uint32_t page;
  };
  static uint64_t IoRead(uc_engine*, uint64_t offset, unsigned, void* user) {
    auto* c = static_cast<IoCtx*>(user);
    return c->self->OnRead(c->page + uint32_t(offset));
  }
  static void IoWrite(uc_engine*, uint64_t offset, unsigned, uint64_t value, void* user) {
    auto* c = static_cast<IoCtx*>(user);
    c->self->OnWrite(c->page + uint32_t(offset), uint32_t(value));
  }

  FlashRegion* Find(uint32_t address) {
    for (auto& r : chip_.regions)
      if (address >= r.base && address - r.base < r.size) return &r;
    return nullptr;
  }
  uint32_t FlashWord(FlashRegion& r, uint32_t address) {
    uint32_t o = address - r.base, w = 0;
    for (int i = 0; i < 4 && o + i < r.size; ++i) w |= uint32_t(r.bytes[o + i]) << (8 * i);
    return w;
  }
  void SetFlashWord(FlashRegion& r, uint32_t address, uint32_t w, bool replace) {
    uint32_t o = address - r.base;
    for (int i = 0; i < 4 && o + i < r.size; ++i) {
      uint8_t v = uint8_t(w >> (8 * i));
      r.bytes[o + i] = replace ? v : uint8_t(r.bytes[o + i] & v);
    }
  }

  bool RunCommand() {
    ++commands;
    uint32_t a = isp_.addr;
    FlashRegion* r = Find(a);
    switch (isp_.cmd) {
      case ISP_CMD_READ:
      case ISP_CMD_READ_EX:
        if (!r || (a & 3)) return false;
        isp_.dat = FlashWord(*r, a);
        return true;
      case ISP_CMD_READ_DID:
        isp_.dat = chip_.did;
        return true;
      case ISP_CMD_READ_UID:
        if (a > 0x1C || (a & 3)) return false;
        isp_.dat = chip_.uid[a / 4];
        return true;
      case ISP_CMD_PROGRAM:
        if (!r || (a & 3)) return false;
        SetFlashWord(*r, a, isp_.dat, false);
        return true;
      case ISP_CMD_PAGE_ERASE: {
        if (!r || ((a - r->base) % r->page)) return false;
        std::fill(r->bytes.begin() + (a - r->base), r->bytes.begin() + (a - r->base) + r->page, 0xFF);
        return true;
      }
      case ISP_CMD_CONFIG_ERASE:
        if (!r || !r->config || (a & 3)) return false;
        SetFlashWord(*r, a, 0xFFFFFFFFu, true);
        return true;
      case ISP_CMD_ALL_ONE:
        // The blank check of ISPDAT bytes from a: refused where any of them is
        // not flash (the images check the words of all ones they do not send).
        return r && !(a & 3) && isp_.dat <= r->size - (a - r->base);
      case ISP_CMD_XOM_ERASE:
        xomErased.push_back(a);
        return true;
      case ISP_CMD_CHIP_ERASE:
        for (auto& x : chip_.regions) std::fill(x.bytes.begin(), x.bytes.end(), 0xFF);
        return true;
      default:
        return false;
    }
  }

 public:
  std::vector<uint32_t> xomErased;
  uint32_t regLockWrites = 0;

 private:
  uint32_t OnRead(uint32_t a) {
    if (a - SPI_CTRL_BASE < sim::SpiController::kSize) return spi_.Read(a - SPI_CTRL_BASE);
    if (a - SPI1_CTRL_BASE < sim::SpiController::kSize) return spi1_.Read(a - SPI1_CTRL_BASE);
    uint32_t b = chip_.ispBase;
    if (a == b + ISP_REG_CTL) return isp_.ctl;
    if (a == b + ISP_REG_ADDR) return isp_.addr;
    if (a == b + ISP_REG_DAT) return isp_.dat;
    if (a == b + ISP_REG_CMD) return isp_.cmd;
    if (a == b + ISP_REG_TRG) return isp_.busy ? (--isp_.busy, ISPTRG_GO) : 0;  // busy for a poll or two
    if (a == b + ISP_REG_KPROM_STS) return chip_.kpromStatus;
    if (a == b + ISP_REG_KPROM_KE) return chip_.kpromKe;
    if (a == b + ISP_REG_KPROM_KP) return chip_.kpromKp;
    if (chip_.sysBase && a == chip_.sysBase + SYS_REG_PDID) return chip_.pdid;
    if (a == 0xE000E018u) return systick_ = (systick_ - 977) & 0xFFFFFF;
    return 0;
  }
  void OnWrite(uint32_t a, uint32_t v) {
    if (a - SPI_CTRL_BASE < sim::SpiController::kSize) return spi_.Write(a - SPI_CTRL_BASE, v);
    if (a - SPI1_CTRL_BASE < sim::SpiController::kSize) return spi1_.Write(a - SPI1_CTRL_BASE, v);
    uint32_t b = chip_.ispBase;
    if (a == b + ISP_REG_CTL) {
      if (v & ISPCTL_ISPFF) isp_.ctl &= ~ISPCTL_ISPFF;
      isp_.ctl = (isp_.ctl & ISPCTL_ISPFF) | (v & ~ISPCTL_ISPFF);
    } else if (a == b + ISP_REG_ADDR) {
      isp_.addr = v;
    } else if (a == b + ISP_REG_DAT) {
      isp_.dat = v;
    } else if (a == b + ISP_REG_CMD) {
      isp_.cmd = v;
    } else if (a == b + ISP_REG_TRG && (v & ISPTRG_GO)) {
      isp_.busy = 2;
      if (!(isp_.ctl & ISPCTL_ISPEN) || !RunCommand()) isp_.ctl |= ISPCTL_ISPFF;
    } else if (a >= b + ISP_REG_KPROM_KEY0 && a < b + ISP_REG_KPROM_CMP) {
      key_[(a - b - ISP_REG_KPROM_KEY0) / 4] = v;
    } else if (a == b + ISP_REG_KPROM_CMP && (v & 1u)) {
      // The key held in the bench's KPROM region opens the guarded flash.
      FlashRegion* kprom = nullptr;
      for (auto& r : chip_.regions)
        if (r.name == "KPROM") kprom = &r;
      bool match = kprom != nullptr;
      for (uint32_t i = 0; match && i < 3; ++i) match = FlashWord(*kprom, kprom->base + 4 * i) == key_[i];
      if (match) chip_.kpromStatus = (chip_.kpromStatus & ~KPROM_STS_KEY_NEEDED) | KPROM_STS_UNLOCKED;
    } else if (chip_.sysBase && a == chip_.sysBase + SYS_REG_REGLCTL) {
      ++regLockWrites;
    } else if (a == 0xE000E010u || a == 0xE000E014u || a == 0xE000E018u) {
      if (a == 0xE000E018u) systick_ = 0xFFFFFF;
    }
  }

  struct Isp {
    uint32_t ctl = 0, addr = 0, dat = 0, cmd = 0, busy = 0;
  } isp_;
  uint32_t systick_ = 0xFFFFFF;
  uint32_t key_[3] = {};

  ChipModel chip_;
  sim::SpiController spi_{chip_.spiFlash.get()};
  sim::SpiController spi1_{chip_.spiFlash1.get(), chip_.spiFlash1PinSet};
  uc_engine* uc_ = nullptr;
  std::map<uint32_t, bool> mapped_;
  std::vector<std::unique_ptr<IoCtx>> contexts_;
  const drivers::AxfImage* image_ = nullptr;
  uint32_t reserved_ = 0, sb_ = 0, code_ = 0, ret_ = 0, stackTop_ = 0, buffer_ = 0;
};

// Where the built images are, and whether they were built at all.
inline std::filesystem::path ImagePath(const std::string& name) {
  return std::filesystem::path(QUILLON_BINARY_DIR) / name;
}

}  // namespace quillon::target_test
