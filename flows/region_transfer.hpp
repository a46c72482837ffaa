#pragma once
// Erase, program, read and verify of a region through its port (the chip's flash
// algorithm in target RAM, or another), in chunks as large as the port's buffer
// allows. Every helper stops before
// its next chunk once the caller's events say so (returning false), checks every
// algorithm result, and throws CICEException naming the region on a failure.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drivers/axf.hpp"
#include "flows/family_description.hpp"
#include "flows/flash_port.hpp"
#include "flows/flow_events.hpp"
#include "flows/page_map.hpp"

namespace quillon::flows {

struct Progress {
  uint64_t done = 0;
  uint64_t total = 0;
};

class RegionTransfer {
 public:
  // Through the chip's flash algorithm.
  RegionTransfer(CICE& ice, CAxf& flash, const FamilyDescription& d, const std::array<uint8_t, 16>& key,
                 FlowEvents& events)
      : own_(std::in_place, ice, flash, d, key), port_(*own_), d_(d), events_(events) {}
  // Through another port; the description gives the batch and chunk limits.
  RegionTransfer(FlashPort& port, const FamilyDescription& d, FlowEvents& events)
      : port_(port), d_(d), events_(events) {}
  // The transfer keeps the description it is given: a temporary would be gone
  // before the first call.
  RegionTransfer(CICE& ice, CAxf& flash, FamilyDescription&& d, const std::array<uint8_t, 16>& key,
                 FlowEvents& events) = delete;
  RegionTransfer(FlashPort& port, FamilyDescription&& d, FlowEvents& events) = delete;
  RegionTransfer(const RegionTransfer&) = delete;
  RegionTransfer& operator=(const RegionTransfer&) = delete;

  // What one read call moves: the algorithm's buffer as its download left it, in
  // whole pages; a buffer smaller than a page is refused ("Failed to write flash
  // algorithm file to target RAM.") rather than looping or moving nothing.
  uint32_t Chunk(uint32_t pageSize) const;
  // What one program call moves, in whole pages: a pipelined call takes half the
  // buffer less its request block, so the family's pipelined calls are used only
  // where that holds a page (else one call takes the whole buffer).
  uint32_t ProgramChunk(uint32_t pageSize) const;

  // Erases the listed pages in batches (an eighth of the list, at least the
  // family's minimum), posting erase progress after each.
  bool EraseSectors(const std::vector<uint32_t>& pages, uint32_t pageSize, Progress& p, const std::string& region);

  // Programs [address, address + length) from data; with a map, pages without
  // data are skipped. Posts program progress from p.done (p.done is not moved).
  bool ProgramRegion(uint32_t address, uint32_t length, uint32_t pageSize, const uint8_t* data, const PageMap* map,
                     const Progress& p, const std::string& region);

  // Programs [address, address + length) in one call, the bytes as they are
  // (a region written in place: no erased-state fill to whole words).
  bool ProgramWhole(uint32_t address, uint32_t length, const uint8_t* data, const Progress& p,
                    const std::string& region);

  // Reads into out (length bytes), posting code with progress from p.done.
  bool ReadRegion(uint32_t address, uint32_t length, uint32_t pageSize, uint8_t* out, const Progress& p,
                  ProgressEvent event, bool scrambled, const std::string& region);

  // Reads the region back and compares it with expected (pages without data are
  // skipped with a map); a difference throws failureText followed by the address
  // of the first differing byte. result receives what was read.
  bool VerifyRegion(std::vector<uint8_t>& result, uint32_t address, uint32_t length, uint32_t pageSize,
                    const uint8_t* expected, const PageMap* map, const Progress& p, const std::string& failureText,
                    const std::string& region);

  // Writes the little-endian value at address, page by page: read, erase, patch,
  // program, and with verify read back. A failed read leaves the page alone.
  bool WriteSerialNumber(uint32_t address, uint32_t value, uint32_t pageSize, bool verify,
                         const std::string& failureText);

  uint32_t ApromBase = 0;  // base the page map counts pages from

 private:
  bool Stopped() { return events_.Stopped(); }
  static uint32_t WholePages(uint32_t bytes, uint32_t pageSize);
  // Whole pages of what one pipelined call takes; 0 when the family does not
  // pipeline or half the buffer holds no page.
  uint32_t PipelinedChunk(uint32_t pageSize) const;
  // Whole pages of what one read call moves while the port reads ahead; 0 when it
  // does not or half the buffer holds no page.
  uint32_t ReadAheadChunk(uint32_t pageSize) const;
  void SendPiece(uint32_t address, const uint8_t* data, uint32_t n, bool pipelined, bool last,
                 const std::string& region);
  void CheckResult(uint32_t result, const char* verb, const std::string& region, uint32_t address) const;
  bool PageHasData(const PageMap* map, uint32_t address, uint32_t pageSize) const;

  std::optional<AlgorithmPort> own_;
  FlashPort& port_;
  const FamilyDescription& d_;
  FlowEvents& events_;
};

}  // namespace quillon::flows
