#pragma once
// The external SPI flash a chip carries on its board, programmed through a flash
// algorithm of its own that runs on the chip: the SPI-flash description that
// names the algorithm, the image and the read-back file, and the job that erases,
// programs, verifies and saves what the flash holds.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drivers/axf.hpp"
#include "flows/algorithms.hpp"
#include "flows/family_description.hpp"
#include "flows/flow_events.hpp"

namespace quillon::flows {

// "SPI_Flash.ini", section by series: where the SPI-flash algorithm, the image
// to program and the read-back file are, and where in the flash the image goes.
struct SpiFlashDescription {
  std::filesystem::path algorithm;
  std::filesystem::path programFile;
  std::filesystem::path outputFile;
  uint32_t offset = 0;
  bool Empty() const { return algorithm.empty() && programFile.empty() && outputFile.empty(); }
};

inline constexpr const char* kSpiFlashIniName = "SPI_Flash.ini";

// Reads the section of folder/"SPI_Flash.ini". Relative paths in it are taken
// from that folder. A missing file or section gives the empty description; a
// file that cannot be read or holds a bad value gives nullopt and the reason.
std::optional<SpiFlashDescription> ReadSpiFlashDescription(const std::filesystem::path& folder,
                                                           const std::string& section, std::string* error);

struct SpiFlashJob {
  uint32_t address = 0;           // where in the flash the image goes
  std::span<const uint8_t> data;  // the image
  bool program = true;
  bool verify = true;
  std::filesystem::path outputFile;  // the verified bytes are saved here (empty: not saved)
  // Files the job reads: the output file may be none of them.
  std::vector<std::filesystem::path> inputs;
  // The family's own look at the flash once the algorithm has started (null:
  // the start's answer is all): readies the algorithm for the flash it finds
  // and returns that flash's size in bytes, or throws for a flash it cannot
  // drive. An image reaching past that size is refused before anything is
  // erased (IDS_EXCEED_SPIFLASH).
  std::function<uint32_t(CAxf_M0& spi)> identify;
  // The span erased from the address's sector on (none: the image's own
  // sectors), cut at the flash's end where identify tells it. The image's
  // sectors are erased whatever the span: bytes written over old ones would
  // not be the image's.
  std::optional<uint32_t> eraseLength;
};

struct SpiFlashOutcome {
  bool completed = false;         // false: stopped by the caller
  std::vector<uint8_t> readBack;  // what verification read
  bool saved = false;             // the read-back went to the output file
};

// Throws a clear text when the output file is one of the inputs (checked before
// anything is erased).
void CheckSpiFlashOutput(const SpiFlashJob& job);

// Resets the chip, runs the random algorithm and downloads the SPI-flash runner;
// asks the algorithm for the flash (none answering: "Can not detect SPI flash
// attached for programming!"); erases the 4 KiB sectors the image covers, then
// programs and verifies it ("Failed to verify SPI flash!" with the address) and
// saves what was read. A file that cannot be written is reported through events
// and the job goes on; "Data has been saved in %s." tells where it went.
SpiFlashOutcome ProgramSpiFlash(CICE& ice, const FamilyDescription& d, Algorithms& a, CAxf_M0& spi, uint32_t ramSize,
                                const SpiFlashJob& job, FlowEvents& events);

}  // namespace quillon::flows
