#pragma once
// The wire protocol between the program and a Varrow adapter (real or simulated).
// Header-only on purpose: the simulator includes it without linking the link library.
// link/PROTOCOL.md describes the same protocol for readers who do not read C++.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillon::link::proto {

// ---------------------------------------------------------------- little-endian helpers
inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
// Reads word i of a payload; 0 when the payload is too short (callers check sizes first
// where a missing word matters).
inline uint32_t WordAt(std::span<const uint8_t> payload, std::size_t i) {
  return payload.size() >= 4 * (i + 1) ? LoadU32(payload.data() + 4 * i) : 0;
}

// ---------------------------------------------------------------- frames
// magic(u16) version(u8) flags(u8) seq(u32) length(u32) payload[length]
constexpr uint16_t kFrameMagic = 0x5AA5;
constexpr uint8_t kFrameVersion = 1;
constexpr std::size_t kFrameHeaderSize = 12;
constexpr uint8_t kFlagReply = 0x01;
constexpr uint8_t kFlagError = 0x02;
// No frame payload is ever larger than this; a longer length field is a corrupt frame.
constexpr uint32_t kMaxFramePayload = 64 * 1024;

struct Frame {
  uint8_t flags = 0;
  uint32_t seq = 0;
  std::vector<uint8_t> payload;
};

inline std::vector<uint8_t> EncodeFrame(uint8_t flags, uint32_t seq, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out;
  out.reserve(kFrameHeaderSize + payload.size());
  PutU16(out, kFrameMagic);
  out.push_back(kFrameVersion);
  out.push_back(flags);
  PutU32(out, seq);
  PutU32(out, static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Whole frame or nothing: wrong magic/version, a short buffer or a length that
// disagrees with the buffer all give nullopt.
inline std::optional<Frame> DecodeFrame(std::span<const uint8_t> bytes) {
  if (bytes.size() < kFrameHeaderSize) return std::nullopt;
  if (LoadU16(bytes.data()) != kFrameMagic || bytes[2] != kFrameVersion) return std::nullopt;
  uint32_t len = LoadU32(bytes.data() + 8);
  if (len > kMaxFramePayload || bytes.size() != kFrameHeaderSize + len) return std::nullopt;
  Frame f;
  f.flags = bytes[3];
  f.seq = LoadU32(bytes.data() + 4);
  f.payload.assign(bytes.begin() + kFrameHeaderSize, bytes.end());
  return f;
}

// Length of the frame that starts at bytes[0], or 0 when the header is not complete yet.
// Used by the stream transports (HID reports, serial) to find frame ends.
inline std::size_t FrameLengthFromHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kFrameHeaderSize) return 0;
  return kFrameHeaderSize + LoadU32(bytes.data() + 8);
}

// ---------------------------------------------------------------- commands
// A request payload starts with the command word; a successful reply starts with
// kAckBase | command. An error reply carries kFlagError and {command, code, UTF-8 text}.
constexpr uint32_t kAckBase = 0xFFFFFF00u;
constexpr uint32_t AckFor(uint32_t cmd) { return kAckBase | (cmd & 0xFFu); }

enum Command : uint32_t {
  kCmdIdentify = 0xFFFFFFFFu,      // 0xFF-filled request, word 1 = host build number
  kCmdReadBlock = 160,             // {addr, len, hideBp} -> {ack, n, bytes}
  kCmdWriteBlock = 161,            // {addr, len, bytes} -> {ack}
  kCmdSetConfig = 162,             // {clock kHz, chip type, mV, power, extra} -> {ack, r0|r1<<16, r2, powered, clock}
  kCmdFlashWrite = 163,            // {addr, len, bytes} -> {ack}
  kCmdEraseChip = 164,             // {} or {count, w0, w1, w2, w3, value} -> {ack}
  kCmdSetFlashMode = 165,          // {mode | flag<<8, name bytes (<=32)} -> {ack} (mode 2: {ack, layout base, end})
  kCmdGetConfig = 166,             // {} -> {ack, clock, chip type, mV}
  kCmdReadChecksum = 167,          // {addr, len} -> {ack, sum}
  kCmdFlashRead = 168,             // {addr, len} -> {ack, bytes}
  kCmdSelfMem = 173,               // adapter MCU memory: {op, addr, n, words...} -> {ack, words...}
  kCmdLedBlink = 174,              // {mask, delay ms, count} -> {ack}
  kCmdEraseRange = 175,            // {addr, len} -> {ack}
  kCmdGetInputs = 176,             // {} -> {ack, bits}
  kCmdReboot = 177,                // {a, b} -> {ack}; the adapter leaves the bus afterwards
  kCmdSetOption = 178,             // {name len, value len, name, value} -> {ack}
  kCmdGetDeviceId = 179,           // {selector} -> {ack, id}
  kCmdWordAccess = 185,            // {count, (addr, value, keepMask)*} -> {ack, (after, before)*}
  kCmdMcuReset = 226,              // {method, type, value, extra} -> {ack}
  kCmdEncSetVirtualAddress = 232,  // {slot, addr} -> {ack}
  kCmdSetMtpKey = 234,             // {ten words, mode} -> {ack, result}
  kCmdCheckUserPassword = 235,     // {32 bytes, mode} -> {ack, answer}
  kCmdTargetCheck = 240,           // {} -> {ack, connected}
  kCmdGetOfflineError = 248,       // {} -> {ack, code, w1, w2}
};

// Word 9 of every MTP request (Set_MTP_Key): the chip refuses a request without it.
// A status query sends words 0-8 zero and mode 4.
constexpr uint32_t kMtpRequestConstant = 0x4D545052u;

// Identify: the request is kIdentifyRequestSize bytes of 0xFF with word 1 = build
// number. The 24-byte reply has no ack word (the command is all ones):
// {firmware version, product id, pro | voltageMask<<8 | kind<<16, r1 | r2<<16,
//  offline capacity, suffix (four characters, first in the low byte)}.
constexpr std::size_t kIdentifyRequestSize = 64;
constexpr std::size_t kIdentifyReplySize = 24;
constexpr uint32_t kHostBuildNumber = 8062;

// Sub-operations of kCmdSelfMem.
constexpr uint32_t kSelfMemRead = 0;
constexpr uint32_t kSelfMemWrite = 1;

// Flash modes (SetFlashMode).
constexpr int kFlashModeTarget = 0;
constexpr int kFlashModeOffline = 1;
constexpr int kFlashModeSettings = 2;
constexpr int kFlashModeClose = 3;
constexpr int kFlashModeSpiByte1 = 4;
constexpr int kFlashModeFlush = 5;
constexpr int kFlashModeSpiByte0 = 6;
constexpr int kFlashModeImageFile = 512;
constexpr std::size_t kFlashModeNameMax = 32;

// Offline password: the answer's low byte XOR this mask is the failed-attempt count;
// an accepted password answers the mask itself (count 0). Bit 8: offline data erased.
constexpr uint8_t kOfflinePasswordMask = 0x5A;
constexpr uint32_t kOfflineErasedBit = 0x100;
constexpr uint32_t kDefaultOfflineAttemptLimit = 5;

// Adapter error codes carried by error replies (GetLastCmdError).
enum AdapterError : int32_t {
  kErrNone = 0,
  kErrUnknownCommand = 1,
  kErrBadRequest = 2,
  kErrRefused = 3,
  kErrPassword = 4,
  kErrAddress = 5,
  kErrTarget = 6,
  kErrNothingRecorded = 13,
};

inline std::vector<uint8_t> MakeErrorPayload(uint32_t cmd, int32_t code, const std::string& text) {
  std::vector<uint8_t> p;
  PutU32(p, cmd);
  PutU32(p, static_cast<uint32_t>(code));
  p.insert(p.end(), text.begin(), text.end());
  return p;
}

// Adapter generations and the product ids the simulator reports for them.
constexpr uint32_t kProductIdGen0 = 0x40010001u;
constexpr uint32_t kProductIdGen1 = 0x00D4851Fu;
constexpr uint32_t kProductIdGen2 = 0xA2000340u;
inline uint32_t ProductIdForGeneration(int gen) {
  return gen == 0 ? kProductIdGen0 : gen == 1 ? kProductIdGen1 : kProductIdGen2;
}
// Address of the adapter id word in the adapter's own flash, by generation.
inline uint32_t AdapterIdAddress(int gen) {
  switch (gen) {
    case 0:
      return 0x00100010u;
    case 1:
      return 0x0010001Cu;
    case 2:
      return 0x0F100020u;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- adapter MCU
// The adapter's own microcontroller, reached through kCmdSelfMem: its flash reads
// like memory and changes only through its flash controller (ISP), which must be
// unlocked and enabled first, as on the chip itself.
namespace mcu {
constexpr uint32_t kRegLock = 0x50000100u;  // write 0x59, 0x16, 0x88 in turn; reads 1 when unlocked
constexpr uint32_t kIspBase = 0x5000C000u;
constexpr uint32_t kIspCtl = kIspBase + 0x00;  // bit 0 enable, bit 6 fail flag (write 1 to clear)
constexpr uint32_t kIspAddr = kIspBase + 0x04;
constexpr uint32_t kIspData = kIspBase + 0x08;
constexpr uint32_t kIspCmd = kIspBase + 0x0C;
constexpr uint32_t kIspTrigger = kIspBase + 0x10;   // write 1 to start; reads 0 when done
constexpr uint32_t kIspControl2 = kIspBase + 0x1C;  // general control word (bit 0 set by the drivers)
constexpr uint32_t kIspCtlEnable = 0x01;
constexpr uint32_t kIspCtlFail = 0x40;
constexpr uint32_t kIspCmdRead = 0x00;
constexpr uint32_t kIspCmdReadUid = 0x04;
constexpr uint32_t kIspCmdReadDeviceId = 0x0C;
constexpr uint32_t kIspCmdProgram = 0x21;
constexpr uint32_t kIspCmdPageErase = 0x22;
// Memory map by generation: application flash at 0, data flash above it, the boot
// loader area holding the adapter id, the boot configuration words.
struct Layout {
  uint32_t flashSize;  // application + data flash
  uint32_t dataFlashBase;
  uint32_t pageSize;
  uint32_t loaderBase, loaderSize;
  uint32_t configBase;
  uint32_t deviceId;
};
inline Layout LayoutFor(int gen) {
  switch (gen) {
    case 0:
      return {0x20000, 0x1C000, 512, 0x00100000u, 0x2000, 0x00300000u, 0x00002480u};
    case 1:
      return {0x80000, 0x60000, 4096, 0x00100000u, 0x2000, 0x00300000u, 0x00D48100u};
    default:
      return {0x100000, 0xC0000, 8192, 0x0F100000u, 0x4000, 0x0F300000u, 0x00D4A300u};
  }
}
// The header of the offline image the adapter stores lies two pages below the top
// of its flash and starts with this stamp; the offline password is a field of it
// (32 bytes, ended early by 0x00 or 0xFF). The adapter checks mode-1 opens and
// password requests against that field, so whoever writes a header sets the
// password of the data it describes.
constexpr uint32_t kOfflineHeaderStamp = 0x595A534Bu;
constexpr uint32_t kOfflinePasswordBytes = 32;
inline uint32_t OfflineHeaderAddress(int gen) {
  const Layout l = LayoutFor(gen);
  return l.flashSize - 2 * l.pageSize;
}
inline uint32_t OfflinePasswordOffset(int gen) { return gen == 0 ? 116u : gen == 1 ? 452u : 836u; }
}  // namespace mcu

// ---------------------------------------------------------------- boot loader
// The loader personality speaks the same frames with its own commands. Its reply
// payload starts with kAckBase | command like the adapter's.
enum LoaderCommand : uint32_t {
  kLdSync = 0x01,            // {} -> {ack}
  kLdGetDeviceId = 0x02,     // {} -> {ack, product id}
  kLdGetChipId = 0x03,       // {} -> {ack, chip id}
  kLdGetVersion = 0x04,      // {} -> {ack, version byte}
  kLdReadConfig = 0x05,      // {} -> {ack, 14 words}
  kLdSetFlashSize = 0x06,    // {size} -> {ack}
  kLdWriteFlash = 0x07,      // {start, total, offset, n, bytes} -> {ack, taken}
  kLdWriteChecksum = 0x08,   // {length, sum} -> {ack}
  kLdReadChecksum = 0x09,    // {start, length} -> {ack, sum16}
  kLdWriteConfig = 0x0A,     // {14 words} -> {ack}
  kLdRunApplication = 0x0B,  // {} -> {ack}; the loader leaves the bus
  kLdRunAfterConfig = 0x0C,  // {} -> {ack}; the loader re-enumerates
};
constexpr std::size_t kLoaderConfigWords = 14;
// The largest data piece one kLdWriteFlash accepts.
constexpr uint32_t kLoaderWriteChunk = 256;

// ---------------------------------------------------------------- endpoints
// Something that answers request frames: the simulated adapter, seen from a transport.
// OnFrame returns the frames sent back (usually one reply; none for a frame it drops).
class FrameEndpoint {
 public:
  virtual ~FrameEndpoint() = default;
  virtual std::vector<std::vector<uint8_t>> OnFrame(std::span<const uint8_t> frame) = 0;
  // Generation 0/1/2 of the adapter behind the endpoint.
  virtual int Generation() const = 0;
  // True while the endpoint shows itself as its boot loader instead of the adapter.
  virtual bool InLoader() const = 0;
  // Changes each time the device leaves the bus and comes back (reboot, loader switch):
  // a connection opened under an older value is dead.
  virtual uint32_t Epoch() const = 0;
  // False while the device is unplugged: it is not on the bus at all.
  virtual bool Present() const { return true; }
};

// ================================================================ debug access
// Core control and core registers. Target memory and the debug unit's registers
// (DHCSR, FPB, DWT) go through kCmdWordAccess / kCmdReadBlock / kCmdWriteBlock like
// any other memory; these two commands reach the core itself.
enum DebugCommand : uint32_t {
  kCmdCoreRegs = 170,  // {op, count, ids or (id, value) pairs} -> {ack, values when reading}
  kCmdCoreCtrl = 171,  // {op} -> {ack, state bits, DHCSR}; kCoreWait: {op, ms} -> {ack, state, DHCSR, R0, PC}
  // {flags, wait ms, expected PC, count, write address, write length, (id, value) pairs, bytes}
  // -> {ack, started, state, R0, PC before, state, R0, PC after}
  kCmdCoreCall = 172,
};
// kCmdCoreRegs operations.
constexpr uint32_t kCoreRegsRead = 0;
constexpr uint32_t kCoreRegsWrite = 1;
constexpr uint32_t kCoreRegsMax = 32;  // registers in one request
// kCmdCoreCtrl operations.
constexpr uint32_t kCoreStatus = 0;
constexpr uint32_t kCoreHalt = 1;
constexpr uint32_t kCoreRun = 2;
constexpr uint32_t kCoreStep = 3;
// Answered when the core stops (halted or locked up) or the given time has passed.
constexpr uint32_t kCoreWait = 4;
// kCmdCoreCall flags, in the order the adapter acts on them.
constexpr uint32_t kCallWait = 0x1;         // wait up to the time given for the core to stop by itself
constexpr uint32_t kCallHalt = 0x2;         // halt a core that still runs (else: nothing started)
constexpr uint32_t kCallIfSucceeded = 0x4;  // start only when it stopped at the expected PC with R0 = 0
constexpr uint32_t kCallAwait = 0x8;        // after starting, wait up to the time given for it to stop
constexpr uint32_t kCoreCallMaxRegs = 16;
constexpr uint32_t kCoreWaitMaxMs = 60000;  // one request never waits longer
// The core-wait operation and the call command exist on second- and third-generation
// adapters from this firmware on.
constexpr uint32_t kCoreCallFirmware = 8062;
inline bool HasCoreCalls(int generation, uint32_t firmware) {
  return (generation == 1 || generation == 2) && firmware != 0xFFFFFFFFu && firmware >= kCoreCallFirmware;
}
// State bits of the kCmdCoreCtrl answer.
constexpr uint32_t kCoreStateHalted = 0x1;
constexpr uint32_t kCoreStateLockup = 0x2;
constexpr uint32_t kCoreStateReset = 0x4;  // a reset happened since the last status read
// Register numbers, as the core's register selector numbers them.
enum CoreRegister : uint32_t {
  kRegR0 = 0,
  kRegR1 = 1,
  kRegR2 = 2,
  kRegR3 = 3,
  kRegSB = 9,  // static base of position-independent code
  kRegR12 = 12,
  kRegSP = 13,
  kRegLR = 14,
  kRegPC = 15,
  kRegXPSR = 16,
  kRegMSP = 17,
  kRegPSP = 18,
};
// Error code of a register access or step while the core runs.
constexpr int32_t kErrNotHalted = 7;
// ================================================================ end of debug access

}  // namespace quillon::link::proto
