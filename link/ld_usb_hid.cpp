#include "link/ld_usb_hid.hpp"

#include <chrono>

#include "common/hex_sums.hpp"
#include "link/port_registry.hpp"
#include "link/protocol.hpp"
#include "platform/os/os.hpp"

namespace quillon::link {

using namespace proto;

namespace {
constexpr uint32_t kEraseTimeoutMs = 25000;

bool LoaderGeneration(uint8_t v) { return v == 0x20 || v >= 0x30; }
}  // namespace

bool LoaderHasChipIdQuery(uint8_t version) { return LoaderGeneration(version); }
bool LoaderHasChecksumWrite(uint8_t version) { return LoaderGeneration(version); }
bool LoaderHasAutoReconnect(uint8_t version) { return LoaderGeneration(version); }

LDUsbHid::LDUsbHid() = default;
LDUsbHid::~LDUsbHid() { Close(); }

uint16_t LDUsbHid::ByteSum(const uint8_t* data, std::size_t length) { return quillon::ByteSum(data, length); }

bool LDUsbHid::Open(const char* message) {
  Close();
  for (auto& transport : PortRegistry::Instance().Transports()) {
    std::vector<DeviceInfo> found;
    try {
      found = transport->Enumerate(true);
    } catch (const std::exception&) {
      continue;
    }
    for (auto& info : found) {
      try {
        channel_ = transport->Open(info);
        if (channel_) return true;
      } catch (const std::exception&) {
      }
    }
  }
  if (message) os::ShowWarning(message);
  return false;
}

bool LDUsbHid::IsOpen() const { return channel_ != nullptr; }

void LDUsbHid::Close() {
  if (channel_) channel_->Close();
  channel_.reset();
}

std::vector<uint8_t> LDUsbHid::Command(uint32_t cmd, std::span<const uint8_t> args, const char* name,
                                       uint32_t timeoutMs) {
  using clock = std::chrono::steady_clock;
  const std::string fail = std::string("Loader: protocol error - ") + name + "!";
  if (!channel_) throw CICEException("There is no Varrow connected to a USB port.");
  std::vector<uint8_t> payload;
  PutU32(payload, cmd);
  payload.insert(payload.end(), args.begin(), args.end());
  const uint32_t seq = ++seq_;
  try {
    channel_->WriteFrame(EncodeFrame(0, seq, payload));
    const auto timeout = ScaledTimeout(timeoutMs);
    const auto deadline = clock::now() + timeout;
    std::vector<uint8_t> bytes;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      if (left.count() <= 0 || !channel_->ReadFrame(bytes, left)) {
        Close();
        throw CICEException("ICE read error or time-out.");
      }
      auto f = DecodeFrame(bytes);
      if (!f || !(f->flags & kFlagReply) || f->seq != seq) continue;  // not the answer to this request
      if (f->flags & kFlagError) {
        std::string text = f->payload.size() > 8 ? std::string(f->payload.begin() + 8, f->payload.end()) : fail;
        throw CICEException(text);
      }
      if (f->payload.size() < 4 || LoadU32(f->payload.data()) != AckFor(cmd)) throw CICEException(fail);
      return {f->payload.begin() + 4, f->payload.end()};
    }
  } catch (const LinkIoError&) {
    Close();
    throw CICEException("ICE write error.");
  }
}

std::vector<uint8_t> LDUsbHid::Command(uint32_t cmd, std::initializer_list<uint32_t> words, const char* name,
                                       uint32_t timeoutMs) {
  std::vector<uint8_t> args;
  for (uint32_t w : words) PutU32(args, w);
  return Command(cmd, args, name, timeoutMs);
}

void LDUsbHid::Sync() { Command(kLdSync, {}, "Sync"); }

uint32_t LDUsbHid::GetDeviceId() {
  auto r = Command(kLdGetDeviceId, {}, "GetDeviceId");
  if (r.size() < 4) throw CICEException("Loader: protocol error - GetDeviceId!");
  return WordAt(r, 0);
}

uint32_t LDUsbHid::GetChipId() {
  auto r = Command(kLdGetChipId, {}, "GetChipId");
  if (r.size() < 4) throw CICEException("Loader: protocol error - GetChipId!");
  return WordAt(r, 0);
}

uint8_t LDUsbHid::GetVersion() {
  auto r = Command(kLdGetVersion, {}, "GetVersion");
  if (r.size() < 4) throw CICEException("Loader: protocol error - GetVersion!");
  return static_cast<uint8_t>(WordAt(r, 0));
}

void LDUsbHid::ReadConfig(uint32_t words[kConfigWords]) {
  auto r = Command(kLdReadConfig, {}, "ReadConfig");
  if (r.size() != 4 * kConfigWords) throw CICEException("Loader: protocol error - ReadConfig!");
  for (std::size_t i = 0; i < kConfigWords; ++i) words[i] = WordAt(r, i);
}

void LDUsbHid::SetFlashSize(uint32_t size) { Command(kLdSetFlashSize, {size}, "SetFlashSize"); }

void LDUsbHid::WriteFlash(uint32_t start, uint32_t total, uint32_t offset, const uint8_t* data, uint32_t* taken) {
  if (offset > total) throw CICEException("Loader: protocol error - WriteFlash!");
  uint32_t n = std::min(total - offset, kLoaderWriteChunk);
  std::vector<uint8_t> args;
  for (uint32_t w : {start, total, offset, n}) PutU32(args, w);
  args.insert(args.end(), data, data + n);
  // The first piece makes the loader erase the whole area first.
  auto r = Command(kLdWriteFlash, args, "WriteFlash", offset == 0 ? kEraseTimeoutMs : 5000);
  uint32_t got = WordAt(r, 0);
  if (r.size() < 4 || got > n) throw CICEException("Loader: protocol error - WriteFlash!");
  if (taken) *taken = got;
}

void LDUsbHid::WriteChecksum(uint32_t length, uint32_t sum) {
  Command(kLdWriteChecksum, {length, sum}, "WriteChecksum");
}

uint16_t LDUsbHid::ReadChecksum(uint32_t start, uint32_t length) {
  auto r = Command(kLdReadChecksum, {start, length}, "ReadChecksum");
  if (r.size() < 4) throw CICEException("Loader: protocol error - ReadChecksum!");
  return static_cast<uint16_t>(WordAt(r, 0));
}

void LDUsbHid::WriteConfig(const uint32_t words[kConfigWords]) {
  std::vector<uint8_t> args;
  for (std::size_t i = 0; i < kConfigWords; ++i) PutU32(args, words[i]);
  Command(kLdWriteConfig, args, "WriteConfig", 5000);
}

void LDUsbHid::RunApplication() {
  Command(kLdRunApplication, {}, "RunApplication");
  Close();  // the loader leaves the bus
}

void LDUsbHid::RunAfterConfig() {
  Command(kLdRunAfterConfig, {}, "RunAfterConfig");
  Close();
}

}  // namespace quillon::link
