#pragma once
// A flash-algorithm or random-algorithm image read from its ELF file: code,
// initialised data, bss size, entry points and the FlashDevice record. Only the
// host side: nothing here talks to a target.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quillon::drivers {

struct FlashSectorInfo {
  uint32_t szSector = 0;
  uint32_t addrSector = 0;
};

// The description record of "DevDscr" (all zero when the image has none).
struct FlashDevice {
  uint16_t version = 0;
  std::string devName;
  uint16_t devType = 0;
  uint32_t devAdr = 0;
  uint32_t szDev = 0;
  uint32_t szPage = 0;
  uint32_t reserved = 0;
  uint8_t valEmpty = 0;
  uint32_t toProg = 0;
  uint32_t toErase = 0;
  std::vector<FlashSectorInfo> sectors;
};

class AxfImage {
 public:
  // Largest section accepted: far above any image, far below what would hurt.
  static constexpr uint32_t kMaxSectionSize = 16u * 1024 * 1024;
  static constexpr uint32_t kNoSymbol = 0xFFFFFFFFu;

  // Reads the file. False (with the reason in *error when given) when it cannot
  // be opened or parsed, is not a little-endian 32-bit ARM image, has no
  // "PrgCode", no "DevDscr" or a DevDscr without the FlashDevice symbol, or a
  // page size that is 0 or not a multiple of 4. A failed load leaves the image
  // empty. mapAllFunctions: every global function becomes an entry too.
  bool Load(const std::filesystem::path& path, bool mapAllFunctions, std::string* error = nullptr);
  void Clear();

  bool IsLoaded() const { return loaded_; }
  const std::vector<uint8_t>& Code() const { return code_; }
  const std::vector<uint8_t>& Data() const { return data_; }
  uint32_t BssSize() const { return bssSize_; }
  bool HasDevDscr() const { return devDscrSize_ != 0; }
  const FlashDevice& GetFlashDevice() const { return flashDevice_; }

  // Offset of the entry from the start of PrgCode (Thumb bit clear), or kNoSymbol.
  uint32_t GetSymbolOffset(const char* name) const;
  bool FindKnownSymbol(const char* name) const { return GetSymbolOffset(name) != kNoSymbol; }
  // Section sizes, 0 for a missing section; any pointer may be null.
  void GetSectionSizes(uint32_t* devDscr, uint32_t* prgCode, uint32_t* prgDataPlusBss) const;
  // The algorithm part of an offline image: PrgCode, PrgData, then bss as zeros,
  // written from offset 0; the vector grows to hold them and keeps any longer
  // tail. False when nothing is loaded.
  bool BuildImage(std::vector<uint8_t>* out) const;

  // The entry names the runner and the offline builders look up.
  static const std::vector<std::string>& KnownEntryNames();

 private:
  bool loaded_ = false;
  std::vector<uint8_t> code_;
  std::vector<uint8_t> data_;
  uint32_t bssSize_ = 0;
  uint32_t devDscrSize_ = 0;
  FlashDevice flashDevice_;
  std::map<std::string, uint32_t> symbols_;
};

}  // namespace quillon::drivers
