#pragma once
// The algorithm runner: loads a flash-algorithm or random-algorithm image, lays it
// out in target RAM through the adapter and calls its entries on the target core.
// Every failing operation throws CICEException with the text the callers show.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "drivers/axf_image.hpp"
#include "link/cice.hpp"
#include "link/cice_exception.hpp"

namespace quillon::drivers {

class CAxf {
 public:
  // Time-outs of the calls that have no record field to size them (ms).
  static constexpr uint32_t kInitTimeoutMs = 2000;
  static constexpr uint32_t kMinCallTimeoutMs = 1000;
  static constexpr uint32_t kKeyTimeoutMs = 5000;
  static constexpr uint32_t kRandTimeoutMs = 1000;
  static constexpr uint32_t kPowModTimeoutMs = 10000;
  // One request waits on the core this long at most; a function that runs longer
  // is waited for again until its own time-out. So an adapter that stopped
  // answering is noticed within this wait plus the reply time-out, not after the
  // whole time-out of the function (seconds per page, a minute per piece).
  static constexpr uint32_t kCoreWaitSliceMs = 1000;
  static constexpr uint32_t kPowModRequestSize = 44;
  static constexpr uint32_t kSpimBlockSize = 76;
  // The code is placed on pages of this size of its own where the RAM has room for it
  // (the translation page of the cores the chips have).
  static constexpr uint32_t kCodePageSize = 1024;

  explicit CAxf(CICE* ice);
  virtual ~CAxf();
  CAxf(const CAxf&) = delete;
  CAxf& operator=(const CAxf&) = delete;

  // Host side: nothing is sent to the target.
  bool LoadFile(const std::filesystem::path& path, bool mapAllFunctions = false);
  const std::string& GetLoadError() const { return loadError_; }
  bool FindKnownSymbol(const char* name) const { return image_.FindKnownSymbol(name); }
  uint32_t GetSymbolOffset(const char* name) const { return image_.GetSymbolOffset(name); }
  void GetSectionSizes(uint32_t* devDscr, uint32_t* prgCode, uint32_t* prgDataPlusBss) const {
    image_.GetSectionSizes(devDscr, prgCode, prgDataPlusBss);
  }
  bool BuildImage(std::vector<uint8_t>* out) const { return image_.BuildImage(out); }
  const FlashDevice* GetFlashDevice() const { return &image_.GetFlashDevice(); }

  // Lays the image out from ramBase: reserved area, data at the static base, bss
  // space, code, the return word, the stack, then the data buffer to the RAM end.
  // Code and return word start and end on kCodePageSize boundaries unless the RAM is
  // too small for the gaps.
  // Never writes the reserved area. False when there is no adapter or image, the
  // code does not fit, or a flash image's buffer cannot hold one page. Throws
  // "Can not stop target CPU" when the core does not halt.
  bool DownloadToRam(uint32_t ramBase, uint32_t ramSize, uint32_t stackSize, uint32_t reservedSize);
  uint32_t GetReservedAddress() const { return reserved_; }
  uint32_t GetBufferAddress() const { return buffer_; }
  uint32_t GetBufferSize() const;
  // The most data bytes one pipelined call takes: each half of the buffer holds a
  // request block and its piece. The other page calls take the whole buffer.
  uint32_t GetPipelinedPieceSize() const;

  // Flash entries.
  uint32_t Init(uint32_t adr, uint32_t clk, uint32_t fnc);
  uint32_t UnInit(uint32_t fnc);
  uint32_t EraseSector(uint32_t addr);
  // extra -1: the entry is called with two arguments; else the function code.
  // timeoutUnits 0: one erase time-out per listed item.
  uint32_t EraseSectorEx(const uint32_t* addrs, uint32_t count, uint32_t timeoutUnits = 0, int32_t extra = -1);
  uint32_t ProgramPage(uint32_t addr, uint32_t len, const uint8_t* data);
  uint32_t ReadPage(uint32_t addr, uint32_t len, uint8_t* out);
  // Page data scrambled with key unless plain (encrypted forces scrambling);
  // returns the algorithm's result, 0 = success.
  uint32_t ProgramPageEx(uint32_t addr, uint32_t size, const uint8_t* data, const uint8_t key[16],
                         bool encrypted = false, bool plain = false);
  // The same, uploading the next piece while the previous call still runs. Without
  // last the call returns while the algorithm works; the next call (or any other
  // entry) collects its result first. Returns the first non-zero result.
  uint32_t ProgramPageExPipelined(uint32_t addr, uint32_t size, const uint8_t* data, const uint8_t key[16],
                                  bool encrypted = false, bool last = true, bool plain = false);
  // The same as ReadPageEx. Unless last, the algorithm goes on with the piece that
  // follows (addr + size, as many bytes) in the other half of the buffer while this
  // piece's bytes come back; the next call, for that piece, finds it there. next,
  // when not 0, is the size of that following piece (a shorter last one), so that
  // nothing past what the caller reads is read ahead.
  int ReadPageExPipelined(uint32_t addr, uint32_t size, uint8_t* out, const uint8_t key[16], bool encrypted = false,
                          bool last = true, bool plain = false, uint32_t next = 0);
  // Non-zero results leave out untouched.
  int ReadPageEx(uint32_t addr, uint32_t size, uint8_t* out, const uint8_t key[16], bool encrypted = false,
                 bool plain = false);
  uint32_t GetFlashSize();
  uint32_t GetErasePageSize(uint32_t addr);
  uint32_t KeyCompare(uint32_t k0, uint32_t k1, uint32_t k2);
  uint32_t SPIM_ReadID();
  void SPIM_SetCommand(const uint8_t block[76]);

  // Random entries.
  void StartRand();
  void BusyLoop();
  void StoreRand(uint32_t targetAddress);
  void PowMod(uint32_t len, const uint32_t base[4], const uint32_t mod[4], uint32_t exponentAddress);
  void WaitPowModResult(uint8_t out[16]);
  // Waits for PowMod to finish without fetching its result: for the power whose
  // result is the shared key, which must never travel over the link.
  void WaitPowModDone();

  // How many calls ran (for the benchmarks).
  uint64_t CallCount() const { return calls_; }

 protected:
  CICE* ice_;

 private:
  uint32_t Entry(const char* name, const char* noFunctionText) const;
  void Halt(const char* text);
  // Sets the registers for entry and runs the core, as one request where the adapter
  // takes calls (proto::kCall* flags; the bytes go to writeAt first).
  CICE::CoreCallResult Launch(uint32_t entry, std::initializer_list<uint32_t> args, bool breakOnReturn, uint32_t flags,
                              uint32_t waitMs, uint32_t writeAt = 0, std::span<const uint8_t> bytes = {});
  void Start(uint32_t entry, std::initializer_list<uint32_t> args, bool breakOnReturn);
  CICE::CoreStop WaitStop(uint32_t timeoutMs);
  uint32_t Outcome(const CICE::CoreStop& stop) const;
  uint32_t Wait(uint32_t timeoutMs);
  std::vector<uint8_t> RequestBlock(uint32_t addr, uint32_t size, uint32_t dataAt, bool keyed) const;
  uint32_t Call(const char* name, const char* noFunctionText, std::initializer_list<uint32_t> args, uint32_t timeoutMs);
  uint32_t FinishPending();
  void SettlePending();
  uint32_t PageTimeout(uint32_t perPageMs, uint32_t size) const;
  void Scramble(uint32_t addr, uint8_t* bytes, uint32_t size, const uint8_t key[16]) const;
  void WriteRequest(uint32_t at, uint32_t addr, uint32_t size, uint32_t buffer, bool keyed);

  AxfImage image_;
  std::string loadError_;
  bool downloaded_ = false;
  uint32_t ramEnd_ = 0;
  uint32_t reserved_ = 0, reservedSize_ = 0, staticBase_ = 0, code_ = 0, returnWord_ = 0, stackTop_ = 0, buffer_ = 0;
  bool breakpointPlanted_ = false;
  // The pipelined program call.
  bool pending_ = false;
  uint32_t pendingTimeout_ = 0;
  uint32_t pipelineFailure_ = 0;
  int nextHalf_ = 0;
  // The piece the pipelined read runs ahead.
  struct Prefetch {
    bool active = false;
    uint32_t addr = 0, size = 0, dataAt = 0;
    bool keyed = false;
    uint32_t timeoutMs = 0;
  } prefetch_;
  // A piece read ahead that nobody collects is let finish, never halted: a core
  // stopped inside a controller command leaves the controller's state (its fail
  // flag) to whatever runs next.
  void DropReadAhead();
  uint64_t calls_ = 0;
};

class CAxf_M0 : public CAxf {
 public:
  using CAxf::CAxf;
};

// Calls UnInit(function) on leaving the scope while armed; errors are swallowed.
struct ScopedAxfInit {
  CAxf* runner = nullptr;
  uint32_t function = 0;
  bool armed = false;
  ScopedAxfInit(CAxf* r, uint32_t f, bool a = true) : runner(r), function(f), armed(a) {}
  ScopedAxfInit(const ScopedAxfInit&) = delete;
  ScopedAxfInit& operator=(const ScopedAxfInit&) = delete;
  ~ScopedAxfInit();
};

}  // namespace quillon::drivers

using quillon::drivers::CAxf;
using quillon::drivers::CAxf_M0;
using quillon::drivers::ScopedAxfInit;
