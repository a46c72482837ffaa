#pragma once
// The external SPI flash a chip carries on its board, reached through a flash
// algorithm of its own that runs on the chip: the SPI-flash description that
// names the algorithm, the image and the read-back file, and the port the plan
// erases, programs and reads the flash through.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drivers/axf.hpp"
#include "flows/algorithms.hpp"
#include "flows/family_description.hpp"
#include "flows/flash_port.hpp"
#include "flows/flow_events.hpp"
#include "flows/region_kind.hpp"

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

// How a family reaches its board's SPI flash through the chip: the algorithm
// that drives it and how that algorithm is started.
struct SpiFlashAccess {
  // The region kind whose port this is (a family may carry two board devices).
  int kind = kRegionExternalFlash;
  std::filesystem::path algorithm;
  // Where the algorithm goes in target RAM (ramBase 0: the description's).
  uint32_t ramSize = 0, ramBase = 0;
  // Its stack (0: the flash algorithm's).
  uint32_t stackSize = 0;
  // The random image runs first (the key exchange), as the chip's own transfers do.
  bool keyExchange = true;
  // Run once the algorithm is in target RAM: asks it for the flash, readies it
  // and returns the flash's size in bytes (0: not told), or throws for no flash
  // or one it cannot drive.
  std::function<uint32_t(CICE& ice, CAxf_M0& spi)> open;
  // Null: the algorithm started by open serves every transfer and is closed
  // with closeFunction at the end. Else each transfer starts it for its work
  // (and it is closed with that work's function after).
  std::function<void(CICE& ice, CAxf_M0& spi, PortWork work)> begin;
  uint32_t closeFunction = 2;
  // The span an erase takes from the image's start (none: the image's own
  // sectors); the image's sectors are erased whatever the span.
  std::optional<uint32_t> eraseLength;
  // The image is compared after it is written (false: data the flash holds
  // otherwise than written, e.g. through a cipher).
  bool verify = true;
  // The span a run may reach: the window of the chip's address space the flash
  // is seen through (0: the whole 32-bit space).
  uint32_t reach = 0;
  // The device's erase unit and program page (a device of another kind than
  // the usual 4 KiB sectors and 256-byte pages).
  uint32_t eraseUnit = 0x1000;
  uint32_t pageSize = 0x100;
  // An erase checked without programming reads the image's own span, not
  // the whole units erased around it.
  bool blankCheckImage = false;
  // A partial erase keeps what the erased sectors held before and after the
  // image (false: they are left erased).
  bool keepAround = false;
  // The refusal of a span past the device's end (empty: the SPI flash's).
  std::string exceedText;
  // The adapter's own SPI-flash modes are tried first (a second- or
  // third-generation adapter, its named modes 4, then 6): the adapter then
  // erases, writes and reads the flash itself. None opening, the algorithm serves.
  bool adapterModes = false;
  // With adapterModes: the modes are opened without a name (modes 4, then 6),
  // the algorithm having readied the flash's pins first; else by their names.
  bool unnamedAdapterModes = false;
  // An erase that takes the flash whole: its first this many bytes, from its
  // start, whatever the image covers (none: eraseLength's span).
  std::optional<uint32_t> eraseDevice = std::nullopt;
};

// The SPI flash's units: 4 KiB erase sectors, 256-byte program pages.
inline constexpr uint32_t kSpiFlashSector = 0x1000, kSpiFlashPage = 0x100;

// The board's SPI flash as a port of the plan: the family's algorithm
// downloaded when the run reaches its first step, its plain page entries for
// every transfer, a span past the flash's end refused before anything is
// erased ("Exceed SPI flash size!").
class SpiFlashPort : public FlashPort {
 public:
  SpiFlashPort(CICE& ice, const FamilyDescription& d, Algorithms& a, SpiFlashAccess access);
  SpiFlashPort(CICE& ice, FamilyDescription&& d, Algorithms& a, SpiFlashAccess access) = delete;
  ~SpiFlashPort() override;

  uint32_t Open() override;
  void Close() override;
  std::string ReachText() const override;
  void Begin(PortWork work) override;
  void End(PortWork work, bool failed) override;
  uint32_t BufferSize() const override;
  uint32_t Erase(const uint32_t* pages, uint32_t count) override;
  uint32_t ErasePage(uint32_t page) override;
  uint32_t Program(uint32_t address, uint32_t size, const uint8_t* bytes, bool pipelined, bool last) override;
  uint32_t Read(uint32_t address, uint32_t size, uint8_t* out, bool scrambled) override;
  void Settle() override;

  // The size open found (0: none told, or not opened yet).
  uint32_t FlashSize() const { return size_; }
  // The adapter's SPI-flash mode the port runs in (0: the algorithm serves).
  int AdapterMode() const { return adapterMode_; }
  const SpiFlashAccess& Access() const { return access_; }

 private:
  CICE& ice_;
  const FamilyDescription& d_;
  Algorithms& a_;
  SpiFlashAccess access_;
  std::unique_ptr<CAxf_M0> spi_;
  uint32_t size_ = 0;
  bool started_ = false;
  int adapterMode_ = 0;
  int OpenAdapterMode();
};

// The names the adapter's SPI-flash modes are opened with, the first tried first.
inline constexpr const char* kAdapterSpiModeNames[2] = {"435A425031", "435A4250"};

// Throws a clear text when the output file is one of the inputs (checked before
// anything is erased).
void CheckSpiFlashOutput(const std::filesystem::path& outputFile, const std::vector<std::filesystem::path>& inputs);

// What the SPI flash's verify read saved to the output file: written beside it
// and put in its place only when complete; "Data has been saved in %s." tells
// where it went, a file that cannot be written is told as an error (the run
// stands).
bool SaveSpiFlashReadBack(const std::filesystem::path& outputFile, const std::vector<uint8_t>& bytes,
                          FlowEvents& events);

}  // namespace quillon::flows
