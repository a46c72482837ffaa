#pragma once
// What a region's bytes travel through. The plan's transfers (erase, program,
// read) are the same for every memory; how one call reaches the memory is the
// port's: the flash algorithm the chip runs for its own flash, the algorithm
// that drives the board's SPI flash through the chip, and later the adapter's
// own commands for chips it programs itself (8051 ICP) and its SPI lines. A
// family's record says which port each of its regions is on.
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "drivers/axf.hpp"
#include "flows/family_description.hpp"

namespace quillon::flows {

enum class PortKind : uint8_t {
  Algorithm,   // the flash algorithm in target RAM (the chip's own regions)
  SpiFlash,    // the board's SPI flash, through an algorithm of its own on the chip
  Icp,         // the adapter's own program commands (8051 chips)
  AdapterSpi,  // an SPI flash the adapter reaches by its own flash commands (through the chip)
};

// What a transfer is about to do; a port that starts its engine per kind of
// transfer starts it for this one.
enum class PortWork : uint8_t { Erase, Program, Read };

// Every call returns 0 for done, else the port's own failure code (named in
// the transfer's failure text).
class FlashPort {
 public:
  virtual ~FlashPort() = default;
  // Made ready before the first transfer of a run; the size of the memory in
  // bytes (0: the port cannot tell). Throws when nothing answers.
  virtual uint32_t Open() { return 0; }
  // After the run's last transfer through the port (also after a failure).
  virtual void Close() {}
  // The refusal of a span beyond the size Open found.
  virtual std::string ReachText() const { return "The image does not fit the memory found."; }
  // Around the transfers of one plan step.
  virtual void Begin(PortWork) {}
  virtual void End(PortWork, bool failed) { (void)failed; }

  // The most bytes one read call moves.
  virtual uint32_t BufferSize() const = 0;
  // The most bytes one pipelined program call moves (0: the port does not pipeline).
  virtual uint32_t PipelinedPieceSize() const { return 0; }

  // The pages one erase command of the port takes together (0: no such
  // grouping): a caller that slices its pages cuts whole groups.
  virtual uint32_t ErasePagesPerCommand() const { return 0; }
  virtual uint32_t Erase(const uint32_t* pages, uint32_t count) = 0;
  virtual uint32_t ErasePage(uint32_t page) = 0;
  // A piece of whole words; pipelined: a call that the next one collects.
  virtual uint32_t Program(uint32_t address, uint32_t size, const uint8_t* bytes, bool pipelined, bool last) = 0;
  // Bytes written in place as they are (no fill to the port's unit).
  virtual uint32_t ProgramAsIs(uint32_t address, uint32_t size, const uint8_t* bytes) {
    return Program(address, size, bytes, false, true);
  }
  // scrambled: the bytes travel through the transfer key where the port has one.
  virtual uint32_t Read(uint32_t address, uint32_t size, uint8_t* out, bool scrambled) = 0;
  // The most bytes one read call moves while the port goes on reading the bytes
  // after them (0: the port does not read ahead).
  virtual uint32_t ReadAheadSize() const { return 0; }
  // Read, and unless next is 0 the port starts on the next bytes after these (at
  // most ReadAheadSize) while this piece comes back; the call for them finds them
  // read. A port that does not read ahead just reads.
  virtual uint32_t ReadAhead(uint32_t address, uint32_t size, uint8_t* out, bool scrambled, uint32_t next) {
    (void)next;
    return Read(address, size, out, scrambled);
  }
  // A read through the port's keyed entry, whatever its plain one is.
  virtual uint32_t ReadKeyed(uint32_t address, uint32_t size, uint8_t* out) { return Read(address, size, out, false); }
  // After the pieces of a program step: what the port leaves to settle.
  virtual void Settle() {}
};

// The chip's own flash through the flash algorithm in target RAM, its entries
// as the family's description says (plain page entries, scrambled or
// pipelined transfers).
class AlgorithmPort : public FlashPort {
 public:
  AlgorithmPort(CICE& ice, CAxf& flash, const FamilyDescription& d, const std::array<uint8_t, 16>& key)
      : ice_(ice), flash_(flash), d_(d), key_(key) {}
  AlgorithmPort(CICE& ice, CAxf& flash, FamilyDescription&& d, const std::array<uint8_t, 16>& key) = delete;

  uint32_t BufferSize() const override;
  uint32_t PipelinedPieceSize() const override;
  uint32_t Erase(const uint32_t* pages, uint32_t count) override;
  uint32_t ErasePage(uint32_t page) override;
  uint32_t Program(uint32_t address, uint32_t size, const uint8_t* bytes, bool pipelined, bool last) override;
  uint32_t ProgramAsIs(uint32_t address, uint32_t size, const uint8_t* bytes) override;
  uint32_t Read(uint32_t address, uint32_t size, uint8_t* out, bool scrambled) override;
  uint32_t ReadAheadSize() const override;
  uint32_t ReadAhead(uint32_t address, uint32_t size, uint8_t* out, bool scrambled, uint32_t next) override;
  uint32_t ReadKeyed(uint32_t address, uint32_t size, uint8_t* out) override;
  // Breakpoints the runner set while it ran are committed away.
  void Settle() override;

  CAxf& Runner() { return flash_; }

 private:
  CICE& ice_;
  CAxf& flash_;
  const FamilyDescription& d_;
  const std::array<uint8_t, 16>& key_;
};

// The ports of a run besides the chip's own, by region kind.
using PortMap = std::map<int, FlashPort*>;

}  // namespace quillon::flows
