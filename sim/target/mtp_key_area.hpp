#pragma once
// The multiple-time-programmable key area of the chips that keep their program in
// the SPI flash on their board, and the cipher the chip applies between the
// programming port and that flash.
//
// The area holds two key words (with a signature, its offset, four further words
// and an option word) and may be written at most kMaxWrites times, then locked. A
// valid key (neither word 0 nor all ones) is taken into use at the next reset:
// from then on the chip enciphers what the adapter writes and deciphers what it
// reads, so the adapter sees its own bytes while the flash holds enciphered ones.
// Without a key in use the first flash access after a reset decides: a write
// starts an enciphering session with the area's current key words (the adapter
// then reads back the enciphered bytes; an area without a valid key enciphers
// nothing), a read starts a plain one. Erased words
// (all ones) stay erased either way, so a blank check reads 0xFF.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quillon::sim {

class MtpKeyArea {
 public:
  static constexpr uint32_t kMaxWrites = 15;
  // Status word bits (the count of writes in bits 16-19).
  static constexpr uint32_t kKeyValid = 0x2u;
  static constexpr uint32_t kKeyLoaded = 0x4u;
  static constexpr uint32_t kLocked = 0x8u;
  static constexpr uint32_t kWriteFailed = 0x10u;
  // Mode bits of a request: 4 in every request, 2 write the words, 1 lock.
  static constexpr uint32_t kModeRequest = 0x4u;
  static constexpr uint32_t kModeWrite = 0x2u;
  static constexpr uint32_t kModeLock = 0x1u;

  explicit MtpKeyArea(uint32_t requestConstant) : constant_(requestConstant) {}

  // One request (ten words, mode); the status word after it, nullopt for a request
  // the chip refuses (another request constant in word 9, or mode bit 4 clear).
  std::optional<uint32_t> Request(const std::array<uint32_t, 10>& words, uint32_t mode);
  uint32_t Status() const;
  // The words after the key the last accepted write kept: signature, offset,
  // the four further words, option.
  const std::array<uint32_t, 7>& Further() const { return further_; }
  // A chip reset: a valid key goes into use and a new session starts.
  void Reset();
  // Bytes at `address` of the flash on their way there, and on their way back.
  void ToFlash(uint32_t address, std::span<uint8_t> bytes);
  void FromFlash(uint32_t address, std::span<uint8_t> bytes);

  // The cipher itself (an involution): bytes at `address` under `key`.
  static void Apply(const std::array<uint32_t, 2>& key, uint32_t address, std::span<uint8_t> bytes);
  static bool KeyValid(const std::array<uint32_t, 2>& key);

 private:
  enum class Session { Undecided, Plain, Ciphered };
  uint32_t constant_;
  std::array<uint32_t, 2> key_{0xFFFFFFFFu, 0xFFFFFFFFu};  // an erased area
  std::array<uint32_t, 7> further_{};                      // signature, offset, four words, option
  uint32_t writes_ = 0;
  bool locked_ = false;
  bool lastWriteFailed_ = false;
  std::optional<std::array<uint32_t, 2>> inUse_;
  Session session_ = Session::Undecided;
};

}  // namespace quillon::sim
