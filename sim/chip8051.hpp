#pragma once
// An 8051-core chip behind the adapter's in-circuit programming commands. Its
// memories: the flash (APROM with the LDROM at its top, sized by CONFIG0 bits
// 2..0), a data flash after it on parts that have one (the Quavex parts keep the
// LDROM after the flash and a data flash inside it, placed by CONFIG), the SPROM at 0xFF80 while
// the chip is in SPROM mode, and the CONFIG bytes at 0x30000. Identity words by
// selector; lock by CONFIG0 bit 1. The chip answers only in programming mode,
// which the adapter's reset requests enter and leave.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quillon::sim {

struct Chip8051Config {
  uint16_t deviceId = 0x4B21;
  uint32_t pid = 0x00002140;
  uint32_t flashSize = 16 * 1024;  // APROM and LDROM together
  uint32_t ldromMax = 4 * 1024;
  uint32_t dataSize = 0;  // a fixed data flash after the flash (0: none)
  // The LDROM beside the flash at its end (ldromMax bytes) and the data flash in the
  // flash: the fixed one at dataBase, else carved from the flash's top at CONFIG1 x
  // 256 while CONFIG0 bit 0 is clear (the Quavex parts).
  bool dataFlashByConfig1 = false;
  uint32_t dataBase = 0;   // where a fixed data flash lies (0: right after the flash)
  uint32_t spromSize = 0;  // SPROM reached in SPROM mode (0: none)
  uint32_t pageSize = 128;
  uint32_t configSize = 8;
  // Entered by the first step of the reset request alone (the Quavex parts).
  bool enterOnFirstReset = false;
  // The adapter's offline run checks the part's APROM by its CRC-8 (parts
  // that have the check; for the others the adapter skips it).
  bool crc8Check = false;
  uint32_t uid[3] = {0x11223344, 0x55667788, 0x99AABBCC};
  uint32_t ucid[4] = {0xC0DE0001, 0xC0DE0002, 0xC0DE0003, 0xC0DE0004};
};

class Chip8051 {
 public:
  static constexpr uint32_t kConfigBase = 0x30000;
  // A CONFIG write may come as one whole programming chunk, padded with 0xFF.
  static constexpr uint32_t kConfigWindow = 32;
  static constexpr uint32_t kSpromBase = 0xFF80;

  explicit Chip8051(Chip8051Config config = {});

  // The adapter's reset request (method, type, value): type 5 with method 0 and
  // then 5 enters programming mode (value = margin level x 256; a chip that enters
  // on the first step is in programming mode after method 0); method 6 and then 5
  // with value 1 switches into SPROM mode, with another value back; type 4 leaves
  // programming mode.
  void Reset(uint32_t method, uint32_t type, uint32_t value);
  bool InProgrammingMode() const { return active_; }
  bool InSpromMode() const { return active_ && sprom_; }
  uint32_t MarginLevel() const { return margin_; }
  // The margin levels programming mode was entered at, in order (the last 512 at least).
  const std::vector<uint32_t>& MarginLevels() const { return margins_; }
  // How often the chip was reset into programming mode, a reset while in it
  // counted too (the chip restarts from it).
  uint64_t ModeEntries() const { return entries_; }

  // Identity word by selector: 0 device id (byte 2 = 0xDA while the flash is
  // readable), 2 PID, 256/260/264 UID words, 288..300 UCID words.
  std::optional<uint32_t> Id(uint32_t selector) const;
  bool Program(uint32_t address, std::span<const uint8_t> data);
  bool Read(uint32_t address, std::span<uint8_t> out) const;
  // The adapter's end of a write sequence (its flash mode 3): the buffer
  // writes since the last one are closed.
  void CloseWrites();
  struct WriteSequence {
    uint32_t first;   // the address of its first buffer write
    uint32_t writes;  // how many buffer writes it took
  };
  // The write sequences closed, in order, and the writes no close has ended yet.
  const std::vector<WriteSequence>& ClosedWrites() const { return closed_; }
  uint32_t OpenWrites() const { return open_.writes; }
  // Erases every page that [address, address + length) touches (one page for a
  // length of 0), inside one memory.
  bool Erase(uint32_t address, uint32_t length);
  // The range erases the chip took, {address, length}, for tests.
  const std::vector<std::pair<uint32_t, uint32_t>>& Erases() const { return erases_; }
  // The whole-chip erase works in and out of programming mode.
  void EraseAll();
  bool Locked() const;
  // CRC-8 (polynomial 0x07, start 0) of a range, as the adapter's checksum command.
  std::optional<uint8_t> Crc8(uint32_t address, uint32_t length) const;

  uint32_t LdromSize() const;
  // Where the LDROM lies: at the flash's top, or beside it (the Quavex parts).
  uint32_t LdromBase() const;
  uint32_t PageSize() const { return config_.pageSize; }
  bool HasCrc8Check() const { return config_.crc8Check; }
  uint32_t ApromSize() const;
  // The data flash as the CONFIG bytes place it now ({base, size}; size 0: none).
  std::pair<uint32_t, uint32_t> DataFlash() const;
  // The chip's own memory, for tests (no mode, no lock).
  std::vector<uint8_t> Peek(uint32_t address, uint32_t length) const;
  // Bytes put into the code space, or into the CONFIG bytes, as they stand, for
  // tests (false past their end).
  bool Load(uint32_t address, std::span<const uint8_t> data);
  // The size of the code space (flash, LDROM and data flash).
  uint32_t CodeSize() const { return static_cast<uint32_t>(flash_.size()); }
  const std::vector<uint8_t>& Sprom() const { return spromBytes_; }

 private:
  struct Area {
    std::vector<uint8_t>* bytes;
    uint32_t base;
    uint32_t size;
  };
  std::optional<Area> AreaAt(uint32_t address, uint32_t length) const;
  Chip8051Config config_;
  std::vector<uint8_t> flash_;  // flash, then data flash
  std::vector<uint8_t> spromBytes_;
  std::vector<uint8_t> configBytes_;
  bool active_ = false;
  bool sprom_ = false;
  enum class Pending { None, Enter, Switch } pending_ = Pending::None;
  uint32_t margin_ = 0;
  std::vector<uint32_t> margins_;
  uint64_t entries_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> erases_;
  WriteSequence open_{0, 0};
  std::vector<WriteSequence> closed_;
};

}  // namespace quillon::sim
