#pragma once
// The on-the-fly cipher of the SPI-memory controller: four protection regions
// of the device, each with a 128-bit key, three nonce words and a scramble
// key. What the controller writes into a region goes to the device ciphered,
// what it reads from one comes back plain; the device itself holds the
// ciphered bytes. Outside the regions, or while the controller bypasses the
// cipher, bytes pass as they are.
//
// The registers (secure side, at 0x40040000):
//   +0x000 CTL   byte i for region i: bit 0 on, bit 2 the scramble key too
//   +0x004 STS   bit 8 x i region i busy (never: the model takes a region at once)
//   region i at R = 0x40040000 + 64 x i: R + 0x10 its start (a device offset),
//   R + 0x14 its end (exclusive), R + 0x18 its options (0), R + 0x20..0x2C key
//   words 0-3, R + 0x40 the scramble key, R + 0x44..0x4C nonce words 0-2
// and bit 0 of the SPI-memory controller word at 0x40042000 (set at reset):
// the cipher bypassed.
#include <array>
#include <cstdint>
#include <functional>

namespace quillon::sim {

inline constexpr uint32_t kOtfcBase = 0x40040000u;
inline constexpr uint32_t kOtfcStatus = kOtfcBase + 0x04u;
inline constexpr uint32_t kSpimControl = 0x40042000u;
inline constexpr uint32_t kSpimControlBypass = 0x1u;

// One region's set-up as the registers hold it.
struct OtfcRegion {
  uint32_t start = 0, end = 0;
  std::array<uint32_t, 4> key{};
  uint32_t scrambleKey = 0;
  std::array<uint32_t, 3> nonce{};
  bool scramble = false;
  bool operator==(const OtfcRegion&) const = default;
};

// The byte the cipher puts over the device byte at offset inside the region:
// byte (offset mod 16) of AES-128 (key words little-endian) over the block
// {nonce 0, nonce 1, nonce 2, offset rounded down to 16}, little-endian words;
// with the scramble key on, also byte (offset mod 4) of the scramble key.
uint8_t OtfcMask(const OtfcRegion& region, uint32_t offset);

// The cipher over the registers read through reg (address to word): the byte
// at device offset as it crosses the controller, either way.
uint8_t OtfcCross(const std::function<uint32_t(uint32_t)>& reg, uint32_t offset, uint8_t byte);

}  // namespace quillon::sim
