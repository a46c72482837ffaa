#include "drivers/axf.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "link/protocol.hpp"
#include "target/include/page_request.h"
#include "target/include/scramble.h"

namespace quillon::drivers {
namespace {

namespace proto = link::proto;

constexpr const char* kTimeoutText = "Executing a target function, but time-out.";
constexpr const char* kCallHaltText = "Cannot stop target CPU.";
constexpr const char* kDownloadHaltText = "Can not stop target CPU";
constexpr const char* kNotDownloadedText = "Failed to write flash algorithm file to target RAM.";
// Two Thumb BKPT instructions: the core stops on the return word even where no
// breakpoint unit reaches.
constexpr uint8_t kReturnWord[4] = {0x00, 0xBE, 0x00, 0xBE};

uint64_t Align(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Exactly length bytes of target memory, or an exception: the caller's buffer is
// not touched by a read that fails part way.
std::vector<uint8_t> ReadExact(CICE* ice, uint32_t address, uint32_t length) {
  std::vector<uint8_t> bytes(length);
  if (length && ice->Read_Block(address, length, bytes.data()) != length)
    throw CICEException("ICE: protocol error - Read_Block!");
  return bytes;
}

}  // namespace

CAxf::CAxf(CICE* ice) : ice_(ice) {}

CAxf::~CAxf() = default;

bool CAxf::LoadFile(const std::filesystem::path& path, bool mapAllFunctions) {
  downloaded_ = false;
  pending_ = false;
  pipelineFailure_ = 0;
  loadError_.clear();
  return image_.Load(path, mapAllFunctions, &loadError_);
}

uint32_t CAxf::GetBufferSize() const {
  if (!downloaded_ || ramEnd_ <= buffer_) return 0;
  return ramEnd_ - buffer_;
}

uint32_t CAxf::GetPipelinedPieceSize() const {
  const uint32_t half = (GetBufferSize() / 2) & ~3u;
  return half > PAGE_REQUEST_SIZE ? half - PAGE_REQUEST_SIZE : 0;
}

void CAxf::Halt(const char* text) {
  try {
    ice_->MCU_Stop_Run();  // answers with the halted state: one round trip when it works
    return;
  } catch (const CICEException&) {
    // Decided by the state below; a broken link throws from there with its own text.
  }
  if (!ice_->IsCoreHalted()) throw CICEException(text);
}

bool CAxf::DownloadToRam(uint32_t ramBase, uint32_t ramSize, uint32_t stackSize, uint32_t reservedSize) {
  if (!ice_ || !image_.IsLoaded() || image_.Code().empty()) return false;
  DropReadAhead();
  pending_ = false;
  pipelineFailure_ = 0;
  downloaded_ = false;
  Halt(kDownloadHaltText);

  const uint64_t end = uint64_t(ramBase) + ramSize;
  const uint64_t r = Align(ramBase, 4);
  const uint64_t sb = Align(r + reservedSize, 4);
  const bool flashImage = image_.FindKnownSymbol("ProgramPageEx") || image_.FindKnownSymbol("ProgramPage");
  const uint64_t leastBuffer = flashImage ? image_.GetFlashDevice().szPage : 0;
  // The code and its return word on pages of their own where the RAM leaves room for
  // the gaps: a core checks every write to a page it runs code from for changed code,
  // and the stack, the data and the buffer are written all the time. Otherwise the
  // sections follow each other.
  uint64_t code = 0, ret = 0, stackTop = 0;
  bool fits = false;
  for (uint64_t align : {uint64_t(kCodePageSize), uint64_t(4)}) {
    code = Align(sb + image_.Data().size() + image_.BssSize(), align);
    ret = Align(code + image_.Code().size(), 4);
    stackTop = Align(Align(ret + sizeof kReturnWord, align) + uint64_t(stackSize), 8);
    fits = stackTop <= end && end <= 0x100000000ull && end - stackTop >= leastBuffer;
    if (fits) break;
  }
  if (!fits) return false;

  if (!image_.Data().empty()) ice_->Write_Block(uint32_t(sb), uint32_t(image_.Data().size()), image_.Data().data());
  ice_->Write_Block(uint32_t(code), uint32_t(image_.Code().size()), image_.Code().data());
  ice_->Write_Block(uint32_t(ret), sizeof kReturnWord, kReturnWord);

  reserved_ = uint32_t(r);
  reservedSize_ = reservedSize;
  staticBase_ = uint32_t(sb);
  code_ = uint32_t(code);
  returnWord_ = uint32_t(ret);
  stackTop_ = uint32_t(stackTop);
  buffer_ = uint32_t(stackTop);
  ramEnd_ = uint32_t(end == 0x100000000ull ? 0xFFFFFFFFu : end);
  breakpointPlanted_ = false;
  nextHalf_ = 0;
  downloaded_ = true;
  return true;
}

uint32_t CAxf::Entry(const char* name, const char* noFunctionText) const {
  uint32_t off = image_.GetSymbolOffset(name);
  if (off == AxfImage::kNoSymbol) throw CICEException(noFunctionText);
  if (!downloaded_) throw CICEException(kNotDownloadedText);
  return off;
}

CICE::CoreCallResult CAxf::Launch(uint32_t entry, std::initializer_list<uint32_t> args, bool breakOnReturn,
                                  uint32_t flags, uint32_t waitMs, uint32_t writeAt, std::span<const uint8_t> bytes) {
  uint32_t ids[9], values[9], n = 0;
  uint32_t i = 0;
  for (uint32_t a : args) ids[n] = proto::kRegR0 + i, values[n++] = a, ++i;
  for (; i < 4; ++i) ids[n] = proto::kRegR0 + i, values[n++] = 0;
  ids[n] = proto::kRegSB, values[n++] = staticBase_;
  ids[n] = proto::kRegSP, values[n++] = stackTop_;
  ids[n] = proto::kRegLR, values[n++] = returnWord_ | 1u;
  ids[n] = proto::kRegPC, values[n++] = (code_ + entry) | 1u;
  const bool fast = ice_->HasCoreCalls();
  CICE::CoreCallResult result;
  if (flags & proto::kCallWait) {
    if (!fast) result.before = WaitStop(waitMs);
  }
  if (breakOnReturn != breakpointPlanted_) {
    // Planting changes memory under the core: only while it stands still. A call
    // that waits for the previous one never gets here (the breakpoint is planted).
    Halt(kCallHaltText);
    ice_->ClearAllBreakPoints();
    if (breakOnReturn) ice_->SetBreakPoint(returnWord_, CICE::kBpSoftware);
    // The return word holds BKPT itself, so a unit that cannot take the
    // breakpoint still stops the core there.
    ice_->CommitBreakPoints(nullptr, 0, CICE::kBpAllKinds);
    breakpointPlanted_ = breakOnReturn;
  }
  if (fast) {
    const auto start = std::chrono::steady_clock::now();
    // A call that halts the core after its wait keeps the whole wait: the halt must
    // not cut the previous function short.
    const bool sliced = !((flags & proto::kCallWait) && (flags & proto::kCallHalt));
    CICE::CoreCall call;
    call.flags = flags;
    call.waitMs = sliced ? std::min(waitMs, kCoreWaitSliceMs) : waitMs;
    call.expectPc = returnWord_;
    call.ids = std::span<const uint32_t>(ids, n);
    call.values = std::span<const uint32_t>(values, n);
    call.writeAddress = writeAt;
    call.bytes = bytes;
    auto callCore = [&] {
      try {
        return ice_->CallCore(call);
      } catch (const CICEException& e) {
        if (std::strcmp(e.GetText(), "ICE: core does not halt!") == 0) throw CICEException(kCallHaltText);
        throw;
      }
    };
    result = callCore();
    if ((flags & proto::kCallWait) && !result.started && !result.before.stopped && call.waitMs < waitMs) {
      // The previous function still runs after one wait: wait for it in further
      // requests, then ask for this call again (nothing of it was done).
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      const CICE::CoreStop before = WaitStop(uint32_t(std::max<int64_t>(int64_t(waitMs) - spent.count(), 0)));
      if (before.stopped)
        result = callCore();
      else
        result.before = before;
    }
    if (result.started) ++calls_;
    return result;
  }
  // Adapters without the call request: the same steps one request each.
  const CICE::CoreStop& before = result.before;
  if ((flags & proto::kCallWait) && !before.stopped && !(flags & proto::kCallHalt)) return result;
  if ((flags & proto::kCallIfSucceeded) &&
      (!before.stopped || before.lockup || (before.pc & ~1u) != returnWord_ || before.r0 != 0))
    return result;
  Halt(kCallHaltText);
  if (!bytes.empty()) ice_->Write_Block(writeAt, uint32_t(bytes.size()), bytes.data());
  ice_->WriteCoreRegs(n, ids, values);
  ice_->MCU_Run();
  ++calls_;
  result.started = true;
  if (flags & proto::kCallAwait) result.after = WaitStop(waitMs);
  return result;
}

void CAxf::Start(uint32_t entry, std::initializer_list<uint32_t> args, bool breakOnReturn) {
  Launch(entry, args, breakOnReturn, proto::kCallHalt, 0);
}

CICE::CoreStop CAxf::WaitStop(uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (ice_->HasCoreCalls()) {
    // The adapter answers when the core stops: no polling from here.
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const uint32_t wait = uint32_t(std::clamp<int64_t>(left.count(), 0, kCoreWaitSliceMs));
      CICE::CoreStop stop = ice_->WaitCoreStop(wait);
      if (stop.stopped || left.count() <= 0) return stop;
    }
  }
  for (;;) {
    bool lockup = false;
    if (ice_->IsCoreHalted(&lockup)) {
      const uint32_t ids[2] = {proto::kRegR0, proto::kRegPC};
      uint32_t values[2] = {0, 0};
      ice_->ReadCoreRegs(2, ids, values);
      return CICE::CoreStop{true, lockup, values[0], values[1]};
    }
    if (std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

uint32_t CAxf::Outcome(const CICE::CoreStop& stop) const {
  // Still running, or stopped anywhere but on the return word (a fault, a stray
  // BKPT): the function never finished, so its R0 is no result.
  if (!stop.stopped || stop.lockup || (stop.pc & ~1u) != returnWord_) throw CICEException(kTimeoutText);
  return stop.r0;
}

uint32_t CAxf::Wait(uint32_t timeoutMs) { return Outcome(WaitStop(timeoutMs)); }

void CAxf::DropReadAhead() {
  if (!prefetch_.active) return;
  prefetch_.active = false;
  WaitStop(prefetch_.timeoutMs);  // its result is nobody's
}

uint32_t CAxf::FinishPending() {
  DropReadAhead();
  if (!pending_) return 0;
  pending_ = false;
  return Wait(pendingTimeout_);
}

void CAxf::SettlePending() {
  uint32_t r = FinishPending();
  if (r != 0 && pipelineFailure_ == 0) pipelineFailure_ = r;
}

uint32_t CAxf::Call(const char* name, const char* noFunctionText, std::initializer_list<uint32_t> args,
                    uint32_t timeoutMs) {
  uint32_t entry = Entry(name, noFunctionText);
  SettlePending();
  timeoutMs = std::max(timeoutMs, kMinCallTimeoutMs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  CICE::CoreCallResult r = Launch(entry, args, true, proto::kCallHalt | proto::kCallAwait, timeoutMs);
  if (r.after.stopped) return Outcome(r.after);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return Wait(uint32_t(std::max<int64_t>(left.count(), 0)));
}

uint32_t CAxf::PageTimeout(uint32_t perPageMs, uint32_t size) const {
  uint32_t page = image_.GetFlashDevice().szPage ? image_.GetFlashDevice().szPage : 1;
  uint64_t pages = (uint64_t(size) + page - 1) / page;
  uint64_t t = uint64_t(perPageMs) * std::max<uint64_t>(pages, 1);
  return uint32_t(std::min<uint64_t>(std::max<uint64_t>(t, kMinCallTimeoutMs), 0x7FFFFFFF));
}

uint32_t CAxf::Init(uint32_t adr, uint32_t clk, uint32_t fnc) {
  return Call("Init", "Init: no function.", {adr, clk, fnc}, kInitTimeoutMs);
}

uint32_t CAxf::UnInit(uint32_t fnc) { return Call("UnInit", "UnInit: no function.", {fnc}, kInitTimeoutMs); }

uint32_t CAxf::EraseSector(uint32_t addr) {
  return Call("EraseSector", "EraseSector: no function.", {addr}, image_.GetFlashDevice().toErase);
}

uint32_t CAxf::EraseSectorEx(const uint32_t* addrs, uint32_t count, uint32_t timeoutUnits, int32_t extra) {
  uint32_t entry = Entry("EraseSectorEx", "EraseSectorEx: no function.");
  if (uint64_t(count) * 4 > GetBufferSize()) throw CICEException("EraseSectorEx: size exceeds RAM free size.");
  SettlePending();
  std::vector<uint8_t> list;
  list.reserve(size_t(count) * 4);
  for (uint32_t i = 0; i < count; ++i) PutLe32(list, addrs[i]);
  if (!list.empty()) ice_->Write_Block(buffer_, uint32_t(list.size()), list.data());
  uint64_t units = timeoutUnits ? timeoutUnits : std::max<uint32_t>(count, 1);
  uint64_t t = std::min<uint64_t>(uint64_t(image_.GetFlashDevice().toErase) * units, 0x7FFFFFFF);
  const uint32_t timeout = std::max<uint32_t>(uint32_t(t), kMinCallTimeoutMs);
  CICE::CoreCallResult r =
      extra == -1
          ? Launch(entry, {buffer_, count}, true, proto::kCallHalt | proto::kCallAwait, timeout)
          : Launch(entry, {buffer_, count, uint32_t(extra)}, true, proto::kCallHalt | proto::kCallAwait, timeout);
  return r.after.stopped ? Outcome(r.after) : Wait(timeout);
}

uint32_t CAxf::ProgramPage(uint32_t addr, uint32_t len, const uint8_t* data) {
  Entry("ProgramPage", "ProgramPage: no function.");
  if (len > GetBufferSize()) throw CICEException("ProgramPage: size exceeds RAM free size.");
  SettlePending();
  if (len) ice_->Write_Block(buffer_, len, data);
  return Call("ProgramPage", "ProgramPage: no function.", {addr, len, buffer_},
              PageTimeout(image_.GetFlashDevice().toProg, len));
}

uint32_t CAxf::ReadPage(uint32_t addr, uint32_t len, uint8_t* out) {
  Entry("ReadPage", "ReadPage: no function.");
  if (len > GetBufferSize()) throw CICEException("ReadPage: size exceeds RAM free size.");
  uint32_t r = Call("ReadPage", "ReadPage: no function.", {addr, len, buffer_},
                    PageTimeout(image_.GetFlashDevice().toProg, len));
  if (r == 0 && len) {
    std::vector<uint8_t> bytes = ReadExact(ice_, buffer_, len);
    std::memcpy(out, bytes.data(), len);
  }
  return r;
}

void CAxf::Scramble(uint32_t addr, uint8_t* bytes, uint32_t size, const uint8_t key[16]) const {
  static const uint8_t kZeroKey[16] = {};
  const uint8_t* k = key ? key : kZeroKey;
  for (uint32_t i = 0; i < size; ++i) bytes[i] ^= quillon_scramble_mask(addr + i, k);
}

std::vector<uint8_t> CAxf::RequestBlock(uint32_t addr, uint32_t size, uint32_t dataAt, bool keyed) const {
  std::vector<uint8_t> block;
  block.reserve(PAGE_REQUEST_SIZE);
  PutLe32(block, addr);
  PutLe32(block, size);
  PutLe32(block, dataAt);
  PutLe32(block, keyed ? PAGE_FLAGS_KEYED : PAGE_FLAGS_PLAIN);
  PutLe32(block, reserved_);  // the key the target agreed sits at the reserved area
  return block;
}

void CAxf::WriteRequest(uint32_t at, uint32_t addr, uint32_t size, uint32_t buffer, bool keyed) {
  std::vector<uint8_t> block = RequestBlock(addr, size, buffer, keyed);
  ice_->Write_Block(at, uint32_t(block.size()), block.data());
}

uint32_t CAxf::ProgramPageEx(uint32_t addr, uint32_t size, const uint8_t* data, const uint8_t key[16], bool encrypted,
                             bool plain) {
  if (size == 0) return 0;
  if (size > GetBufferSize()) throw CICEException("ProgramPageEx: size exceeds RAM free size.");
  if (reservedSize_ < PAGE_REQUEST_MIN_RESERVED) throw CICEException("ProgramPageEx: size exceeds RAM reserved size.");
  uint32_t entry = Entry("ProgramPageEx", "ProgramPageEx: no function.");
  SettlePending();
  const bool keyed = encrypted || !plain;
  std::vector<uint8_t> bytes(data, data + size);
  if (keyed) Scramble(addr, bytes.data(), size, key);
  ice_->Write_Block(buffer_, size, bytes.data());
  const uint32_t at = reserved_ + PAGE_REQUEST_OFFSET, timeout = PageTimeout(image_.GetFlashDevice().toProg, size);
  CICE::CoreCallResult r = Launch(entry, {at}, true, proto::kCallHalt | proto::kCallAwait, timeout, at,
                                  RequestBlock(addr, size, buffer_, keyed));
  return r.after.stopped ? Outcome(r.after) : Wait(timeout);
}

uint32_t CAxf::ProgramPageExPipelined(uint32_t addr, uint32_t size, const uint8_t* data, const uint8_t key[16],
                                      bool encrypted, bool last, bool plain) {
  // The buffer holds two halves, each a request block followed by its data, so a
  // piece can go up while the algorithm still works on the previous one.
  const uint32_t half = (GetBufferSize() / 2) & ~3u;
  if (pipelineFailure_ != 0) {  // a piece that failed behind another call
    uint32_t r = pipelineFailure_;
    pipelineFailure_ = 0;
    pending_ = false;
    return r;
  }
  if (size == 0) return last ? FinishPending() : 0;
  if (size > GetPipelinedPieceSize()) throw CICEException("ProgramPageEx: size exceeds RAM free size.");
  if (reservedSize_ < PAGE_KEY_LEN) throw CICEException("ProgramPageEx: size exceeds RAM reserved size.");
  uint32_t entry = Entry("ProgramPageEx", "ProgramPageEx: no function.");
  const bool keyed = encrypted || !plain;
  const uint32_t block = buffer_ + uint32_t(nextHalf_) * half;
  const uint32_t dataAt = block + PAGE_REQUEST_SIZE;

  DropReadAhead();
  std::vector<uint8_t> bytes = RequestBlock(addr, size, dataAt, keyed);
  bytes.insert(bytes.end(), data, data + size);
  if (keyed) Scramble(addr, bytes.data() + PAGE_REQUEST_SIZE, size, key);
  ice_->Write_Block(block, uint32_t(bytes.size()), bytes.data());  // while the previous piece runs

  if (pending_) {
    // Collect the previous piece and start this one in the same request; a failed
    // piece stops the sequence.
    pending_ = false;
    CICE::CoreCallResult r = Launch(entry, {block}, true, proto::kCallWait | proto::kCallIfSucceeded, pendingTimeout_);
    if (!r.started) {
      uint32_t previous = Outcome(r.before);
      if (previous != 0) return previous;
      Start(entry, {block}, true);  // a result the adapter did not take for success: the host's word counts
    }
  } else {
    Start(entry, {block}, true);
  }
  pending_ = true;
  pendingTimeout_ = PageTimeout(image_.GetFlashDevice().toProg, size);
  nextHalf_ ^= 1;
  return last ? FinishPending() : 0;
}

int CAxf::ReadPageEx(uint32_t addr, uint32_t size, uint8_t* out, const uint8_t key[16], bool encrypted, bool plain) {
  if (size == 0) return 0;
  const uint32_t rounded = uint32_t(Align(size, 4));
  if (rounded > GetBufferSize()) throw CICEException("ReadPageEx: size exceeds RAM free size.");
  if (reservedSize_ < PAGE_REQUEST_MIN_RESERVED) throw CICEException("ReadPageEx: size exceeds RAM reserved size.");
  uint32_t entry = Entry("ReadPageEx", "ReadPageEx: no function.");
  SettlePending();
  const bool keyed = encrypted || !plain;
  const uint32_t at = reserved_ + PAGE_REQUEST_OFFSET, timeout = PageTimeout(image_.GetFlashDevice().toProg, size);
  CICE::CoreCallResult call = Launch(entry, {at}, true, proto::kCallHalt | proto::kCallAwait, timeout, at,
                                     RequestBlock(addr, rounded, buffer_, keyed));
  uint32_t r = call.after.stopped ? Outcome(call.after) : Wait(timeout);
  if (r != 0) return int(r);
  std::vector<uint8_t> bytes = ReadExact(ice_, buffer_, size);
  if (keyed) Scramble(addr, bytes.data(), size, key);
  std::memcpy(out, bytes.data(), size);
  return 0;
}

int CAxf::ReadPageExPipelined(uint32_t addr, uint32_t size, uint8_t* out, const uint8_t key[16], bool encrypted,
                              bool last, bool plain, uint32_t next) {
  if (size == 0) return 0;
  const uint32_t half = (GetBufferSize() / 2) & ~3u;
  const uint32_t rounded = uint32_t(Align(size, 4));
  if (rounded > GetPipelinedPieceSize()) throw CICEException("ReadPageEx: size exceeds RAM free size.");
  if (reservedSize_ < PAGE_KEY_LEN) throw CICEException("ReadPageEx: size exceeds RAM reserved size.");
  uint32_t entry = Entry("ReadPageEx", "ReadPageEx: no function.");
  const bool keyed = encrypted || !plain;
  const uint32_t timeout = PageTimeout(image_.GetFlashDevice().toProg, rounded);
  auto blockOf = [&](int h) { return buffer_ + uint32_t(h) * half; };

  const bool ahead =
      prefetch_.active && prefetch_.addr == addr && prefetch_.size >= rounded && prefetch_.keyed == keyed;
  if (!ahead) {
    SettlePending();
    const uint32_t block = blockOf(nextHalf_);
    Launch(entry, {block}, true, proto::kCallHalt, 0, block,
           RequestBlock(addr, rounded, block + PAGE_REQUEST_SIZE, keyed));
    prefetch_ = {true, addr, rounded, block + PAGE_REQUEST_SIZE, keyed, timeout};
    nextHalf_ ^= 1;
  }
  const Prefetch piece = prefetch_;
  prefetch_.active = false;
  // Collect this piece and, unless it is the last, start the next one in the other
  // half with the same request.
  CICE::CoreCallResult r;
  const uint32_t following = next ? std::min(uint32_t(Align(next, 4)), piece.size) : piece.size;
  if (!last && uint64_t(addr) + size + following <= 0x100000000ull) {
    const uint32_t block = blockOf(nextHalf_);
    r = Launch(entry, {block}, true, proto::kCallWait | proto::kCallIfSucceeded, timeout, block,
               RequestBlock(addr + size, following, block + PAGE_REQUEST_SIZE, keyed));
    if (r.started) {
      prefetch_ = {true, addr + size, following, block + PAGE_REQUEST_SIZE, keyed, timeout};
      nextHalf_ ^= 1;
    }
  } else {
    r.before = WaitStop(timeout);
  }
  uint32_t result = Outcome(r.before);
  if (result != 0) {
    // A piece read ahead longer than asked may fail only past what is asked for.
    if (piece.size > rounded) return ReadPageEx(addr, size, out, key, encrypted, plain);
    return int(result);
  }
  std::vector<uint8_t> bytes = ReadExact(ice_, piece.dataAt, size);  // while the next piece runs
  if (keyed) Scramble(addr, bytes.data(), size, key);
  std::memcpy(out, bytes.data(), size);
  return 0;
}

uint32_t CAxf::GetFlashSize() {
  if (image_.FindKnownSymbol("GetFlashSize"))
    return Call("GetFlashSize", "GetFlashSize: no function.", {}, kInitTimeoutMs);
  return image_.GetFlashDevice().szDev;
}

uint32_t CAxf::GetErasePageSize(uint32_t addr) {
  if (image_.FindKnownSymbol("GetErasePageSize"))
    return Call("GetErasePageSize", "GetErasePageSize: no function.", {addr}, kInitTimeoutMs);
  // The sector table: the last entry whose start lies at or below the address.
  const FlashDevice& fd = image_.GetFlashDevice();
  uint32_t size = fd.sectors.empty() ? fd.szPage : fd.sectors[0].szSector;
  for (const auto& s : fd.sectors)
    if (addr - fd.devAdr >= s.addrSector) size = s.szSector;
  return size;
}

uint32_t CAxf::KeyCompare(uint32_t k0, uint32_t k1, uint32_t k2) {
  return Call("KeyCompare", "KeyCompare: no function.", {k0, k1, k2}, kKeyTimeoutMs);
}

uint32_t CAxf::SPIM_ReadID() { return Call("SPIM_ReadID", "SPIM_ReadID: no function.", {}, kKeyTimeoutMs); }

void CAxf::SPIM_SetCommand(const uint8_t block[76]) {
  if (reservedSize_ < kSpimBlockSize) throw CICEException("SPIM_SetCommand: size exceeds RAM reserved size.");
  Entry("SPIM_SetCommand", "SPIM_SetCommand: no function.");
  SettlePending();
  ice_->Write_Block(reserved_, kSpimBlockSize, block);
  Call("SPIM_SetCommand", "SPIM_SetCommand: no function.", {reserved_}, kKeyTimeoutMs);
}

void CAxf::StartRand() { Call("StartRand", "StartRand: no function.", {}, kRandTimeoutMs); }

void CAxf::BusyLoop() {
  uint32_t entry = Entry("BusyLoop", "BusyLoop: no function.");
  SettlePending();
  // Left running: the next call halts it. The loop never reaches its return word,
  // so the breakpoint there stays planted; taking it out and back for each loop
  // would cost the key exchange two halts and two memory writes per byte.
  Start(entry, {}, true);
}

void CAxf::StoreRand(uint32_t targetAddress) {
  Call("StoreRand", "StoreRand: no function.", {targetAddress}, kRandTimeoutMs);
}

void CAxf::PowMod(uint32_t len, const uint32_t base[4], const uint32_t mod[4], uint32_t exponentAddress) {
  if (len != 16) throw CICEException("PowMod: size not match.");
  if (GetBufferSize() < kPowModRequestSize) throw CICEException("PowMod: size exceeds RAM free size.");
  if (reservedSize_ <= 15) throw CICEException("PowMod: size exceeds RAM reserved size.");
  uint32_t entry = Entry("PowMod", "PowMod: no function.");
  SettlePending();
  std::vector<uint8_t> request;
  PutLe32(request, len);
  for (int i = 0; i < 4; ++i) PutLe32(request, base[i]);
  for (int i = 0; i < 4; ++i) PutLe32(request, mod[i]);
  PutLe32(request, exponentAddress);
  PutLe32(request, reserved_);
  ice_->Write_Block(buffer_, uint32_t(request.size()), request.data());
  Start(entry, {buffer_}, true);
}

void CAxf::WaitPowModResult(uint8_t out[16]) {
  Wait(kPowModTimeoutMs);
  std::vector<uint8_t> bytes = ReadExact(ice_, reserved_, 16);
  if (out) std::memcpy(out, bytes.data(), 16);
}

void CAxf::WaitPowModDone() { Wait(kPowModTimeoutMs); }

ScopedAxfInit::~ScopedAxfInit() {
  if (!armed || !runner) return;
  try {
    runner->UnInit(function);
  } catch (...) {
    // Leaving a scope must not throw; the caller already reports its own error.
  }
}

}  // namespace quillon::drivers
