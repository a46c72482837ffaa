#pragma once
// Erase, program and verify of a Tazren/Fozrel or Azkelor chip: whole regions
// from their bases (APROM from the typed offset), page steps of the flash
// algorithm's own page size, plain pipelined transfers, the chip identified
// again with the CONFIG words about to be written, and the chip released to run
// at the end.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flows/algorithms.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/flow_events.hpp"
#include "flows/plan_executor.hpp"

namespace quillon::flows {

// One region the user selected, with its image.
struct RegionRequest {
  int kind = kRegionAprom;
  std::string name;                 // "APROM", for failure texts
  std::span<const uint8_t> data;    // the image bytes (empty when program is off)
  bool hex = false;                 // an Intel HEX image: start is its own address
  uint32_t hexStart = 0;            // HEX: lowest address of the image
  uint32_t start = 0;               // binary: where it goes (0: the region base)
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
};

struct TazrenProgramRequest {
  // The selected regions with their images (a HEX image goes at its own
  // addresses, a binary one at the region base, APROM at base + offset); the
  // CONFIG words when CONFIG is selected; the options of the operation.
  ProgramJob plan;
  uint32_t apromOffset = 0;
  // The byte the SPROM ends with, whatever its image holds.
  uint8_t spromLastByte = 0xFF;
  // The dialog's batch-programming flag: the closing reset passes it on.
  bool batch = false;
};

// Runs the operation on the chip the layout describes. layout is the worker's
// copy: it leaves with the chip CONFIG words as they now are and, when the part
// decodes with them, the memory map they give. Throws CICEException with the
// region's texts; returns with completed false when the events said stop.
ProgramOutcome ProgramTazrenGroupChip(CICE& ice, const TazrenGroup& group, const FamilyDescription& d, Algorithms& a,
                                      ChipLayout& layout, const TazrenProgramRequest& request, FlowEvents& events);

}  // namespace quillon::flows
