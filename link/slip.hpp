#pragma once
// Frames on a byte stream (the serial link): SLIP-delimited, each frame followed by
// its CRC-32 (zlib's), little-endian. Header-only so the simulator shares it.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/protocol.hpp"

namespace quillon::link::slip {

constexpr uint8_t kEnd = 0xC0;
constexpr uint8_t kEsc = 0xDB;
constexpr uint8_t kEscEnd = 0xDC;
constexpr uint8_t kEscEsc = 0xDD;

inline uint32_t Crc32(std::span<const uint8_t> data) {
  return static_cast<uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
}

inline std::vector<uint8_t> Encode(std::span<const uint8_t> frame) {
  std::vector<uint8_t> body(frame.begin(), frame.end());
  proto::PutU32(body, Crc32(frame));
  std::vector<uint8_t> out;
  out.reserve(body.size() + body.size() / 32 + 2);
  out.push_back(kEnd);  // flushes any noise the other side collected
  for (uint8_t b : body) {
    if (b == kEnd) {
      out.push_back(kEsc);
      out.push_back(kEscEnd);
    } else if (b == kEsc) {
      out.push_back(kEsc);
      out.push_back(kEscEsc);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(kEnd);
  return out;
}

// Collects bytes; returns a frame when a whole one with a good CRC has arrived.
// Damaged or oversized frames are dropped silently: the request engine times out
// and the caller's recovery takes over.
class Decoder {
 public:
  std::optional<std::vector<uint8_t>> Feed(uint8_t b) {
    if (b == kEnd) {
      std::optional<std::vector<uint8_t>> out;
      if (!overflow_ && buf_.size() >= 4 + proto::kFrameHeaderSize) {
        std::span<const uint8_t> body(buf_.data(), buf_.size() - 4);
        if (proto::LoadU32(buf_.data() + body.size()) == Crc32(body)) out.emplace(body.begin(), body.end());
      }
      buf_.clear();
      escaped_ = overflow_ = false;
      return out;
    }
    if (overflow_) return std::nullopt;
    if (escaped_) {
      b = b == kEscEnd ? kEnd : b == kEscEsc ? kEsc : b;
      escaped_ = false;
    } else if (b == kEsc) {
      escaped_ = true;
      return std::nullopt;
    }
    if (buf_.size() >= proto::kFrameHeaderSize + proto::kMaxFramePayload + 4) {
      overflow_ = true;
      buf_.clear();
      return std::nullopt;
    }
    buf_.push_back(b);
    return std::nullopt;
  }

 private:
  std::vector<uint8_t> buf_;
  bool escaped_ = false;
  bool overflow_ = false;
};

}  // namespace quillon::link::slip
