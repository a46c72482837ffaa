#pragma once
// Erase, program and verify the selected regions of a connected chip: the main
// job. Ranges are checked before anything is erased; every algorithm result is
// checked; a failed erase ends the operation; with erase off the algorithm is
// still initialised after a fresh key exchange.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flows/algorithms.hpp"
#include "flows/connect.hpp"
#include "flows/family_description.hpp"
#include "flows/flow_events.hpp"
#include "flows/page_map.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

// One region the user selected, with its image.
struct RegionRequest {
  int kind = kRegionAprom;
  std::string name;                 // "APROM", for failure texts
  std::span<const uint8_t> data;    // the image bytes (empty when program is off)
  bool hex = false;                 // an Intel HEX image: start is its own address
  uint32_t hexStart = 0;            // HEX: lowest address of the image
  uint32_t start = 0;               // binary: where it goes (0: the region base)
  bool usePageMap = false;          // skip empty pages (APROM banks)
  std::vector<std::pair<uint32_t, uint32_t>> eraseRanges;  // partial erase: used [start, end) ranges
};

struct ProgramJob {
  bool erase = true;
  bool program = true;
  bool verify = true;
  bool partialErase = false;
  bool resetAfter = false;
  std::vector<RegionRequest> regions;
  std::optional<std::array<uint32_t, 4>> config;  // CONFIG selected: the words to write
  bool serialNumber = false;
  uint32_t serialAddress = 0;
  uint32_t serialValue = 0;
  // After the SPROM was programmed, set the controller's SPROM security bit.
  bool secureSprom = false;
};


// Where a region's image goes, checked against its bounds.
struct ResolvedRange {
  const RegionRequest* request = nullptr;
  const RegionLayout* bounds = nullptr;
  uint32_t start = 0;
  uint32_t length = 0;
};

// The ranges of the plan's regions; throws the region's out-of-range text (the
// HEX start named) or its exceeds text for a range outside the region.
std::vector<ResolvedRange> ResolveRanges(const ProgramJob& plan, const ChipLayout& layout);

struct ProgramOutcome {
  bool completed = false;  // false: stopped by the caller
  bool chipReset = false;  // the final reset ran
  ReadBackBuffers readBack;
  std::map<int, uint32_t> readBackStart;  // address of each read-back buffer's first byte
  PageMap pageMap;
};

// Puts the little-endian value at address into each read-back buffer of APROM,
// bank 1, data flash and LDROM whose region holds all four bytes, where the
// buffer reaches.
void CopySerialNumber(const ChipLayout& layout, uint32_t address, uint32_t value, ProgramOutcome& outcome);

ProgramOutcome ProgramChip(CICE& ice, const FamilyDescription& d, Algorithms& a, const ChipLayout& layout,
                           const ProgramJob& plan, FlowEvents& events);

// Throws the flash algorithm's failure to start (a result other than 0).
void CheckAlgorithmInit(uint32_t result);

// The failure text of a region kind's verification.
std::string VerifyFailureText(int kind);

}  // namespace quillon::flows
