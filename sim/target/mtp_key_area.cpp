#include "sim/target/mtp_key_area.hpp"

namespace quillon::sim {

namespace {

uint32_t KeyStream(const std::array<uint32_t, 2>& key, uint32_t wordIndex) {
  uint32_t x = key[0] ^ (wordIndex * 0x9E3779B9u);
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= key[1];
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x;
}

}  // namespace

bool MtpKeyArea::KeyValid(const std::array<uint32_t, 2>& key) {
  for (uint32_t w : key)
    if (w == 0 || w == 0xFFFFFFFFu) return false;
  return true;
}

void MtpKeyArea::Apply(const std::array<uint32_t, 2>& key, uint32_t address, std::span<uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const uint32_t at = address + static_cast<uint32_t>(i);
    const uint32_t ks = KeyStream(key, at >> 2);
    const uint32_t lead = at & 3u;
    if (lead == 0 && bytes.size() - i >= 4) {
      uint32_t w = 0;
      for (int b = 0; b < 4; ++b) w |= static_cast<uint32_t>(bytes[i + b]) << (8 * b);
      // Erased words stay erased; the one word that would encipher to all ones
      // takes the place all ones would have had, so the map stays its own inverse.
      if (w != 0xFFFFFFFFu && w != ~ks) w ^= ks;
      for (int b = 0; b < 4; ++b) bytes[i + b] = static_cast<uint8_t>(w >> (8 * b));
      i += 4;
      continue;
    }
    // Part of a word: its bytes alone.
    for (uint32_t b = lead; b < 4 && i < bytes.size(); ++b, ++i) bytes[i] ^= static_cast<uint8_t>(ks >> (8 * b));
  }
}

std::optional<uint32_t> MtpKeyArea::Request(const std::array<uint32_t, 10>& words, uint32_t mode) {
  if (words[9] != constant_ || !(mode & kModeRequest)) return std::nullopt;
  if (mode & kModeWrite) {
    lastWriteFailed_ = locked_ || writes_ >= kMaxWrites;
    if (!lastWriteFailed_) {
      key_ = {words[0], words[1]};
      for (std::size_t i = 0; i < further_.size(); ++i) further_[i] = words[2 + i];
      ++writes_;
    }
  }
  if (mode & kModeLock) locked_ = true;
  return Status();
}

uint32_t MtpKeyArea::Status() const {
  return (KeyValid(key_) ? kKeyValid : 0u) | (inUse_ ? kKeyLoaded : 0u) | (locked_ ? kLocked : 0u) |
         (lastWriteFailed_ ? kWriteFailed : 0u) | (writes_ << 16);
}

void MtpKeyArea::Reset() {
  inUse_.reset();
  if (KeyValid(key_)) inUse_ = key_;
  session_ = Session::Undecided;
}

void MtpKeyArea::ToFlash(uint32_t address, std::span<uint8_t> bytes) {
  if (inUse_) return Apply(*inUse_, address, bytes);
  if (session_ == Session::Undecided) session_ = Session::Ciphered;
  // An area without a valid key has nothing to encipher with: the bytes go as they are.
  if (session_ == Session::Ciphered && KeyValid(key_)) Apply(key_, address, bytes);
}

void MtpKeyArea::FromFlash(uint32_t address, std::span<uint8_t> bytes) {
  if (inUse_) return Apply(*inUse_, address, bytes);
  if (session_ == Session::Undecided) session_ = Session::Plain;
}

}  // namespace quillon::sim
