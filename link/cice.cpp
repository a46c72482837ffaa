#include "link/cice.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/target_voltage.hpp"
#include "link/ice_global_mutex.hpp"
#include "link/image_file_target.hpp"
#include "link/link_failure.hpp"
#include "link/port_registry.hpp"
#include "platform/os/os.hpp"

namespace quillon::link {

using namespace proto;

namespace {
constexpr const char* kNoAdapter = "There is no Varrow connected to a USB port.";
constexpr const char* kNoDeviceFound = "No ICE Device Found. Please Check the Link!";
constexpr const char* kWriteError = "ICE write error.";
constexpr const char* kReadError = "ICE read error or time-out.";

std::string ProtocolError(const char* name) { return std::string("ICE: protocol error - ") + name + "!"; }

// A failure of the host image file names the file and the system's reason
// (a full disk, say); the protocol text would blame the adapter.
std::string ImageFileError(const char* name) {
  std::string reason = ImageFileTarget::Instance().LastError();
  return reason.empty() ? ProtocolError(name) : reason;
}

void AppendWords(std::vector<uint8_t>& out, std::initializer_list<uint32_t> words) {
  // Room for all of them at once: every request is built this way, and a
  // vector grown a byte at a time is moved four or five times.
  out.reserve(out.size() + 4 * words.size());
  for (uint32_t w : words) PutU32(out, w);
}
}  // namespace

CICE::CICE() = default;

void CICE::Unselect() {
  PortRegistry::Instance().Release(held_);
  held_.reset();
  selected_ = -1;
  selectedDevice_.reset();
}

CICE::~CICE() {
  try {
    Close();
  } catch (...) {
  }
  // Taking the mutex waits for an operation of another thread still in flight.
  std::lock_guard lock(mutex_);
}

// ------------------------------------------------------------------ ports
void CICE::Open(int showMessage) {
  std::lock_guard lock(mutex_);
  auto& reg = PortRegistry::Instance();
  if (Selected() && reg.AnyOpen()) return;  // already open and selected
  reg.OpenAll();
  Unselect();
  firmwareVersion_ = 0xFFFFFFFFu;
  if (reg.DeviceCount() > 0) {
    SelectDevice(0);
  } else if (showMessage) {
    os::ShowWarning(kNoDeviceFound);
  }
}

void CICE::OpenOrThrow() {
  std::lock_guard lock(mutex_);
  Open(0);
  if (!IsOpen()) throw CICEException(kNoDeviceFound);
}

void CICE::Close() {
  std::lock_guard lock(mutex_);
  if (flashMode_ == kFlashModeImageFile) ImageFileTarget::Instance().Close();
  flashMode_ = 0;
  Unselect();
  PortRegistry::Instance().CloseAll();
}

bool CICE::IsOpen() { return PortRegistry::Instance().AnyOpen(); }

bool CICE::HasSelectedAdapter() {
  std::lock_guard lock(mutex_);
  return Selected() != nullptr;
}

unsigned CICE::GetDeviceCount() { return static_cast<unsigned>(PortRegistry::Instance().DeviceCount()); }

void CICE::SelectDevice(unsigned index) {
  std::lock_guard lock(mutex_);
  auto dev = PortRegistry::Instance().DeviceAt(index);
  if (!dev) return;
  if (held_ != dev) {
    PortRegistry::Instance().Release(held_);
    PortRegistry::Instance().Hold(dev);
    held_ = dev;
  }
  selected_ = static_cast<int>(index);
  selectedDevice_ = dev;
  firmwareVersion_ = 0xFFFFFFFFu;
  productId_ = 0;
}

int CICE::GetSelectedDevice() {
  std::lock_guard lock(mutex_);
  return selected_;
}

int CICE::ReleaseOtherDevices() {
  std::lock_guard lock(mutex_);
  auto dev = Selected();
  if (!dev) return 0;
  int left = static_cast<int>(PortRegistry::Instance().CloseOthers(dev));
  selected_ = 0;
  return left;
}

std::shared_ptr<Device> CICE::Selected() {
  auto dev = selectedDevice_.lock();
  if (!dev || dev->closed) return nullptr;
  return dev;
}

int CICE::Get_PortState() {
  std::lock_guard lock(mutex_);
  auto dev = Selected();
  if (!dev) throw CICEException(ProtocolError("Get_PortState"));
  int gen = dev->info.generation;
  if (gen < 0) {
    if (productId_ == kProductIdGen0 || (productId_ >> 16) == 0x4001 || (productId_ >> 16) == 0x3001 ||
        (productId_ >> 16) == 0x0001)
      gen = 0;
    else if (productId_ == kProductIdGen1 || productId_ == 0x00D4874Fu)
      gen = 1;
    else if (productId_ == kProductIdGen2)
      gen = 2;
  }
  if (gen < 0 || gen > 2) throw CICEException(ProtocolError("Get_PortState"));
  return gen;
}

// ------------------------------------------------------------------ requests
proto::Frame CICE::Transact(std::span<const uint8_t> payload, uint32_t timeoutMs) {
  std::lock_guard lock(mutex_);
  auto dev = Selected();
  if (!dev) {
    lastCmdError_ = -1;
    throw CICEException(kNoAdapter);
  }
  try {
    return Exchange(*dev, payload, ScaledTimeout(timeoutMs));
  } catch (const ExchangeFailure& e) {
    // A link that lost a packet cannot be trusted to be in step: drop every port,
    // so later requests fail at once and the caller's recovery reopens.
    // The host image file is no port: it stays open for its guard to finish or drop.
    lastCmdError_ = -1;
    if (flashMode_ != kFlashModeImageFile) flashMode_ = 0;
    // The failed adapter goes whoever else holds it; the others of the
    // process's objects stay theirs.
    PortRegistry::Instance().Drop(dev);
    Unselect();
    PortRegistry::Instance().CloseAll();
    throw LinkFailure(e.IsWrite() ? kWriteError : kReadError);
  }
}

std::vector<uint8_t> CICE::Command(uint32_t cmd, std::span<const uint8_t> args, const char* protoName,
                                   uint32_t timeoutMs) {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> payload;
  payload.reserve(4 + args.size());
  PutU32(payload, cmd);
  payload.insert(payload.end(), args.begin(), args.end());
  Frame reply = Transact(payload, timeoutMs);
  if (reply.flags & kFlagError) {
    lastCmdError_ = static_cast<int>(WordAt(reply.payload, 1));
    std::string text = reply.payload.size() > 8 ? std::string(reply.payload.begin() + 8, reply.payload.end())
                                                : ProtocolError(protoName);
    throw CICEException(text);
  }
  if (reply.payload.size() < 4 || LoadU32(reply.payload.data()) != AckFor(cmd)) {
    lastCmdError_ = kErrBadRequest;
    // An answer that is not this request's: the link is out of step.
    throw LinkFailure(ProtocolError(protoName));
  }
  lastCmdError_ = 0;
  return {reply.payload.begin() + 4, reply.payload.end()};
}

std::vector<uint8_t> CICE::Command(uint32_t cmd, std::initializer_list<uint32_t> words, const char* protoName,
                                   uint32_t timeoutMs) {
  std::vector<uint8_t> args;
  AppendWords(args, words);
  return Command(cmd, args, protoName, timeoutMs);
}

// ------------------------------------------------------------------ identity
uint32_t CICE::GetAdapterInfo(uint32_t buildNumber, uint32_t* productId, uint8_t* proFlag, uint16_t* reading1,
                              uint16_t* reading2, uint32_t* extra, AdapterModelInfo* model, char* suffix) {
  std::lock_guard lock(mutex_);
  // Without a selected adapter the request fails as every other does: a caller
  // that waits for a lost adapter to come back needs the error, not a version 0.
  std::vector<uint8_t> req(kIdentifyRequestSize, 0xFF);
  StoreU32(req.data() + 4, buildNumber);
  Frame reply;
  // The first answer after a (re)connection may describe the state before it; the
  // adapter is asked twice and the second answer counts.
  for (int i = 0; i < 2; ++i) {
    reply = Transact(req, kReplyTimeoutMs);
    if (reply.flags & kFlagError) {
      lastCmdError_ = static_cast<int>(WordAt(reply.payload, 1));
      throw CICEException(ProtocolError("GetAdapterInfo"));
    }
    if (reply.payload.size() != kIdentifyReplySize) throw CICEException(ProtocolError("GetAdapterInfo"));
  }
  lastCmdError_ = 0;
  const auto& p = reply.payload;
  uint32_t version = WordAt(p, 0);
  uint32_t pid = WordAt(p, 1);
  uint32_t caps = WordAt(p, 2);
  uint32_t readings = WordAt(p, 3);
  uint32_t capacity = WordAt(p, 4);
  uint32_t suffixWord = WordAt(p, 5);
  bool pro = (caps & 0xFF) != 0;
  firmwareVersion_ = version;
  productId_ = pid;
  if (productId) *productId = pid;
  if (proFlag) *proFlag = pro ? 1 : 0;
  if (pro) {
    if (reading1) *reading1 = static_cast<uint16_t>(readings);
    if (reading2) *reading2 = static_cast<uint16_t>(readings >> 16);
  }
  if (extra) *extra = version < 6459 ? 0xFFFFFFFFu : capacity;
  if (model) {
    model->kind = static_cast<int32_t>((caps >> 16) & 0xFF);
    model->caps = caps;
    model->voltageMask = (caps >> 8) & 0xFF;
    model->flags = pro ? 1 : 0;
    int gen = -1;
    try {
      gen = Get_PortState();
    } catch (const CICEException&) {
    }
    static const char* const kNames[] = {"Varrow", "Varrow2", "Varrow3"};
    model->modelName = gen >= 0 ? std::string(kNames[gen]) + (pro ? " Pro" : "") : std::string();
  }
  if (suffix) {
    int n = 0;
    for (; n < 4; ++n) {
      char c = static_cast<char>((suffixWord >> (8 * n)) & 0xFF);
      if (!c) break;
      suffix[n] = c;
    }
    suffix[n] = '\0';
  }
  return version;
}

uint32_t CICE::GetAdapterId() {
  std::lock_guard lock(mutex_);
  if (!Selected()) return 0;
  int gen;
  try {
    gen = Get_PortState();
  } catch (const CICEException&) {
    return 0;
  }
  uint32_t id = 0;
  ReadAdapterWords(AdapterIdAddress(gen), &id, 1);
  // A claim on this id is a claim on this device.
  if (auto dev = Selected()) CICEGlobalMutex::NoteAdapterDevice(id, dev->info.path, dev->info.shared);
  return id;
}

uint32_t CICE::GetAdapterInputs() {
  auto r = Command(kCmdGetInputs, {}, "GetAdapterInputs");
  return WordAt(r, 0);
}

void CICE::BlinkAdapterLeds(uint32_t mask, uint32_t delayMs, uint32_t count) {
  // The adapter blinks on its own; the reply comes when it is done.
  uint32_t busy = delayMs * count;
  Command(kCmdLedBlink, {mask, delayMs, count}, "BlinkAdapterLeds", kReplyTimeoutMs + busy);
}

void CICE::RebootAdapter(int a, int b) {
  std::lock_guard lock(mutex_);
  Command(kCmdReboot, {static_cast<uint32_t>(a), static_cast<uint32_t>(b)}, "RebootAdapter");
  // The adapter leaves the bus: its ports are dead until the next Open.
  Unselect();
  PortRegistry::Instance().CloseAll();
}

void CICE::ReadAdapterWords(uint32_t address, uint32_t* out, uint32_t count) {
  while (count) {
    uint32_t n = std::min<uint32_t>(count, (GetMaxTransfer() - 4) / 4);
    auto r = Command(kCmdSelfMem, {kSelfMemRead, address, n}, "ReadAdapterWords");
    if (r.size() != 4 * static_cast<std::size_t>(n)) throw CICEException(ProtocolError("ReadAdapterWords"));
    for (uint32_t i = 0; i < n; ++i) out[i] = WordAt(r, i);
    out += n;
    address += 4 * n;
    count -= n;
  }
}

void CICE::WriteAdapterWords(uint32_t address, const uint32_t* words, uint32_t count) {
  while (count) {
    uint32_t n = std::min<uint32_t>(count, (GetMaxTransfer() - 16) / 4);
    std::vector<uint8_t> args;
    args.reserve(4 * (3 + n));
    AppendWords(args, {kSelfMemWrite, address, n});
    for (uint32_t i = 0; i < n; ++i) PutU32(args, words[i]);
    Command(kCmdSelfMem, args, "WriteAdapterWords");
    words += n;
    address += 4 * n;
    count -= n;
  }
}

// ------------------------------------------------------------------ configuration
bool CICE::SetClockAndPower(uint32_t clockKHz, uint32_t targetMv, bool power, uint16_t* readings, uint8_t* powered) {
  return Set_Config(clockKHz, static_cast<uint32_t>(GetChipType()), targetMv, power, readings, 0, true, powered);
}

bool CICE::Set_Config(uint32_t clockKHz, uint32_t chipType, uint32_t targetMv, bool power, uint16_t* readings,
                      uint32_t extra, bool checkReply, uint8_t* powered) {
  // The settings refuse any other voltage when they are read; one that got
  // here all the same is never sent to a supply that would try to give it.
  std::lock_guard lock(mutex_);
  if (!IsTargetVoltageMv(targetMv)) {
    lastCmdError_ = -1;
    return false;
  }
  std::vector<uint8_t> req;
  AppendWords(req, {kCmdSetConfig, clockKHz, chipType, targetMv, power ? 1u : 0u, extra});
  Frame reply = Transact(req, kReplyTimeoutMs);
  bool acked =
      !(reply.flags & kFlagError) && reply.payload.size() >= 20 && WordAt(reply.payload, 0) == AckFor(kCmdSetConfig);
  lastCmdError_ = (reply.flags & kFlagError) ? static_cast<int>(WordAt(reply.payload, 1)) : 0;
  if (!acked) return !checkReply;
  if (readings) {
    readings[0] = static_cast<uint16_t>(WordAt(reply.payload, 1));
    readings[1] = static_cast<uint16_t>(WordAt(reply.payload, 1) >> 16);
    readings[2] = static_cast<uint16_t>(WordAt(reply.payload, 2));
  }
  if (powered) *powered = WordAt(reply.payload, 3) ? 1 : 0;
  return true;
}

bool CICE::Get_Config(unsigned* clock, int* second, short* voltage) {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> req;
  PutU32(req, kCmdGetConfig);
  Frame reply = Transact(req, kReplyTimeoutMs);
  if ((reply.flags & kFlagError) || reply.payload.size() < 16 || WordAt(reply.payload, 0) != AckFor(kCmdGetConfig))
    return false;
  if (clock) *clock = WordAt(reply.payload, 1);
  if (second) *second = static_cast<int>(WordAt(reply.payload, 2));
  if (voltage) *voltage = static_cast<short>(WordAt(reply.payload, 3));
  return true;
}

void CICE::SetOption(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  options_[name] = value;
}

std::string CICE::GetOption(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = options_.find(name);
  return it == options_.end() ? std::string() : it->second;
}

// ------------------------------------------------------------------ target
bool CICE::IsTargetConnected() {
  std::lock_guard lock(mutex_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!Selected()) return false;
    try {
      auto r = Command(kCmdTargetCheck, {}, "IsTargetConnected");
      return WordAt(r, 0) != 0;
    } catch (const CICEException&) {
    }
  }
  return false;
}

void CICE::MCU_RESET(int method, int type, int value, int extra) {
  std::lock_guard lock(mutex_);
  try {
    Command(kCmdMcuReset,
            {static_cast<uint32_t>(method), static_cast<uint32_t>(type), static_cast<uint32_t>(value),
             static_cast<uint32_t>(extra)},
            "MCU_RESET");
  } catch (const CICEException&) {
    // Types 3 and 4 reset or release a target that may not answer any more.
    if (type == 3 || type == 4) return;
    throw;
  }
}

uint32_t CICE::Get_DeviceID(uint32_t selector) {
  std::vector<uint8_t> r;
  try {
    r = Command(kCmdGetDeviceId, {selector}, "Get_DeviceID");
  } catch (const CICEException& e) {
    if (lastCmdError_ == -1) throw;  // the link itself failed
    throw CICEException("ICE: Device ID not found!");
  }
  if (r.size() < 4) throw CICEException("ICE: Device ID not found!");
  return WordAt(r, 0);
}

// ------------------------------------------------------------------ flash
uint16_t CICE::GetMaxTransfer() {
  std::lock_guard lock(mutex_);
  auto dev = Selected();
  uint32_t mt = dev && dev->channel ? dev->channel->MaxTransfer() : kDefaultMaxTransfer;
  return static_cast<uint16_t>(std::min<uint32_t>(mt & ~3u, 0xFFFC));
}

uint16_t CICE::GetMaxBlockData() { return static_cast<uint16_t>(GetMaxTransfer() - 12); }

void CICE::SetFlashMode(int mode, const char* text, void* record, uint8_t flagByte, const ImageFileKey* key) {
  std::lock_guard lock(mutex_);
  auto& image = ImageFileTarget::Instance();
  if (mode == kFlashModeImageFile) {
    if (!text || !image.Open(text, key)) {
      modeSwitchFailed_ = true;
      throw CICEException(ImageFileError("SetFlashMode"));
    }
    flashMode_ = kFlashModeImageFile;
    modeSwitchFailed_ = false;
    return;
  }
  if (flashMode_ == kFlashModeImageFile) {
    if (mode == kFlashModeFlush) {
      if (!image.Flush()) throw CICEException(ImageFileError("SetFlashMode"));
      return;
    }
    if (mode == kFlashModeClose) {
      bool ok = image.Close();
      flashMode_ = 0;
      if (!ok) throw CICEException(ImageFileError("SetFlashMode"));
      return;
    }
    image.Close();
    flashMode_ = 0;
  }
  uint32_t word = static_cast<uint32_t>(mode) & 0xFF;
  int gen = -1;
  try {
    gen = Get_PortState();
  } catch (const CICEException&) {
  }
  if ((gen == 1 || gen == 2) && firmwareVersion_ != 0xFFFFFFFFu && firmwareVersion_ > 6837)
    word |= static_cast<uint32_t>(flagByte) << 8;
  std::vector<uint8_t> args;
  PutU32(args, word);
  if (text) {
    std::size_t n = std::min(std::strlen(text), kFlashModeNameMax);
    args.insert(args.end(), text, text + n);
  }
  // Modes 3 and 5 are actions in the current mode, not switches.
  const bool isSwitch = mode != kFlashModeClose && mode != kFlashModeFlush;
  std::vector<uint8_t> reply;
  try {
    reply = Command(kCmdSetFlashMode, args, "SetFlashMode");
  } catch (const CICEException&) {
    if (isSwitch) modeSwitchFailed_ = true;
    throw;
  }
  if (isSwitch) {
    flashMode_ = mode;
    modeSwitchFailed_ = false;
  }
  if (record && mode == kFlashModeSettings) {
    if (reply.size() < 8) throw CICEException(ProtocolError("SetFlashMode"));
    auto* layout = static_cast<uint32_t*>(record);
    layout[0] = WordAt(reply, 0);
    layout[1] = WordAt(reply, 1);
  }
}

// After a refused or failed switch the adapter is not in the mode its caller asked
// for: an erase or write meant for the offline or SPI flash (or an image file) would
// reach the target chip. They are refused until a switch succeeds.
void CICE::RefuseAfterFailedModeSwitch(const char* protoName) {
  if (!modeSwitchFailed_) return;
  lastCmdError_ = kErrRefused;
  throw CICEException(ProtocolError(protoName));
}

void CICE::Erase_FlashChip(uint32_t count, const uint32_t* words, uint32_t value) {
  std::lock_guard lock(mutex_);
  RefuseAfterFailedModeSwitch("Erase_FlashChip");
  if (flashMode_ == kFlashModeImageFile) {
    if (!ImageFileTarget::Instance().Erase()) throw CICEException(ImageFileError("Erase_FlashChip"));
    return;
  }
  std::vector<uint8_t> args;
  if (words || value || count) {
    uint32_t n = std::min<uint32_t>(count, 4);
    uint32_t w[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    if (words) {
      for (uint32_t i = 0; i < std::max<uint32_t>(n, 1); ++i) w[i] = words[i];
    }
    AppendWords(args, {n, w[0], w[1], w[2], w[3], value});
  }
  bool slow = flashMode_ == kFlashModeOffline || flashMode_ == kFlashModeSpiByte1 || flashMode_ == kFlashModeSpiByte0;
  Command(kCmdEraseChip, args, "Erase_FlashChip", slow ? kLongEraseTimeoutMs : kReplyTimeoutMs);
}

void CICE::Erase_Flash(uint32_t address, uint32_t length) {
  std::lock_guard lock(mutex_);
  RefuseAfterFailedModeSwitch("Erase_Flash");
  if (flashMode_ == kFlashModeImageFile) throw CICEException(ProtocolError("Erase_Flash"));
  Command(kCmdEraseRange, {address, length}, "Erase_Flash");
}

void CICE::WriteFlashBuffer(uint32_t address, const uint8_t* data, uint32_t length) {
  std::lock_guard lock(mutex_);
  RefuseAfterFailedModeSwitch("WriteFlashBuffer");
  if (flashMode_ == kFlashModeImageFile) {
    if (!ImageFileTarget::Instance().Write(address, data, length))
      throw CICEException(ImageFileError("WriteFlashBuffer"));
    return;
  }
  const uint32_t piece = GetMaxBlockData() & ~3u;
  std::vector<uint8_t> args;
  while (length) {
    uint32_t n = std::min(length, piece);
    uint32_t padded = (n + 3) & ~3u;  // the adapter writes whole words; the tail is erased-state filler
    args.clear();
    AppendWords(args, {address, padded});
    args.insert(args.end(), data, data + n);
    args.resize(8 + padded, 0xFF);
    Command(kCmdFlashWrite, args, "WriteFlashBuffer");
    address += n;
    data += n;
    length -= n;
  }
}

void CICE::ReadFlashBuffer(uint32_t address, uint8_t* out, uint32_t length) {
  std::lock_guard lock(mutex_);
  if (flashMode_ == kFlashModeImageFile) {
    if (!ImageFileTarget::Instance().Read(address, out, length)) throw CICEException(ImageFileError("ReadFlashBuffer"));
    return;
  }
  const uint32_t piece = GetMaxTransfer();
  while (length) {
    uint32_t n = std::min(length, piece);
    auto r = Command(kCmdFlashRead, {address, n}, "ReadFlashBuffer");
    if (r.size() != n) throw CICEException(ProtocolError("ReadFlashBuffer"));
    std::memcpy(out, r.data(), n);
    address += n;
    out += n;
    length -= n;
  }
}

uint32_t CICE::Read_Checksum(uint32_t address, uint32_t length) {
  auto r = Command(kCmdReadChecksum, {address, length}, "Read_Checksum");
  if (r.size() < 4) throw CICEException(ProtocolError("Read_Checksum"));
  return WordAt(r, 0);
}

uint32_t CICE::Check_User_Password(const uint8_t block[32], uint32_t mode) {
  std::vector<uint8_t> args(block, block + 32);
  PutU32(args, mode);
  auto r = Command(kCmdCheckUserPassword, args, "Check User Password");
  if (r.size() < 4) throw CICEException(ProtocolError("Check User Password"));
  return WordAt(r, 0);
}

uint32_t CICE::Set_MTP_Key(const MtpRequest& request, int mode) {
  std::vector<uint8_t> args;
  for (uint32_t w : request.words) PutU32(args, w);
  PutU32(args, static_cast<uint32_t>(mode) & 7u);
  auto r = Command(kCmdSetMtpKey, args, "Set MTP Key");
  if (r.size() < 4) throw CICEException(ProtocolError("Set MTP Key"));
  return WordAt(r, 0);
}

void CICE::Enc_SetVirtualAddress(uint32_t slot, uint32_t address) {
  Command(kCmdEncSetVirtualAddress, {slot, address}, "Enc_SetVirtualAddress");
}

int CICE::GetOfflineError(int* w1, int* w2) {
  auto r = Command(kCmdGetOfflineError, {}, "GetOfflineError");
  if (r.size() < 12) throw CICEException(ProtocolError("GetOfflineError"));
  if (w1) *w1 = static_cast<int>(WordAt(r, 1));
  if (w2) *w2 = static_cast<int>(WordAt(r, 2));
  return static_cast<int>(WordAt(r, 0));
}

}  // namespace quillon::link
