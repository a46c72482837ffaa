#pragma once
// ChipFlashInfo: the one part record every lookup and decoder of the catalogue
// fills. A value-initialised record ({}) is all zeros, which is what callers
// start from; the lookups write their own defaults before the part's values.
#include <cstdint>
#include <string>

// A memory region. A region a part lacks has base 0xFFFFFFFF and size 0 once a
// lookup has filled the record.
struct MemRegion {
  uint32_t base = 0;
  uint32_t size = 0;
};

inline constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
inline constexpr MemRegion kNoRegion{kNoAddress, 0};

struct ChipFlashInfo {
  // --- sizes -----------------------------------------------------------
  uint32_t flashSize = 0;    // total program flash
  uint32_t ramSize = 0;      // on-chip SRAM
  uint32_t ramBase = 0;      // where that SRAM starts; 0: at 0x20000000 (SramBase)
  uint32_t algoRamSize = 0;  // RAM the flash-algorithm images may use
  uint32_t externalFlashSize = 0;
  uint32_t externalFlashAccess = 0;  // how the external flash is reached
  uint32_t itcmSize = 0;
  uint32_t xramSize = 0;  // 8051 parts

  // --- identity --------------------------------------------------------
  uint32_t productId = 0;  // PID / part id word
  uint32_t deviceId = 0;   // DID / part-number code (callers may overwrite)
  uint32_t deviceCode = 0;
  uint8_t seriesCode = 0;            // Sylvex group: 0x24, 0x30, 0x31, 0x41, 0x43, 0x4C, 0x5C
  char variant = 0;                  // 'J' marks a Lyxen part
  int seriesIndex = 0;               // index into the series table, -1 = none
  const char* seriesName = nullptr;  // static text, e.g. "Crozen"
  const char* familyName = nullptr;  // static text, e.g. "Pravex"
  std::string partName;              // at most kMaxPartNameLength bytes
  uint32_t familyCode = 0;           // Nyxar 84, Quzane 64

  // --- geometry --------------------------------------------------------
  uint32_t pageExp = 0;         // page size = 1 << pageExp
  uint32_t pageSize = 0;        // page size in bytes (same page as pageExp)
  uint32_t programUnit = 0;     // bytes per program operation (8 or 16)
  uint32_t startAlignment = 0;  // required alignment of a start offset

  // --- regions ---------------------------------------------------------
  // These five regions are consecutive (ten words): the engine relies on it.
  MemRegion aprom;  // secure APROM on TrustZone parts
  MemRegion apromBank1;
  MemRegion apromNs;
  MemRegion apromNsBank1;
  MemRegion ldrom;

  MemRegion dataFlash;   // data flash inside APROM (placed by CONFIG0/1)
  MemRegion dataFlash2;  // separate/second data flash (size 0 = none)
  uint32_t dataFlash2PageExp = 0;
  MemRegion sprom[3];      // three SPROM areas on the Wexlor group; [0] otherwise
  uint32_t spromMode = 0;  // 8051 parts
  MemRegion config;        // size in bytes
  MemRegion otp;           // size = number of 16-byte entries
  MemRegion dataRom;
  uint32_t dataRomPageExp = 0;
  MemRegion spiWindow;
  MemRegion spim;
  MemRegion kprom;  // key-protection area
  MemRegion dflash0;
  MemRegion dflash1;
  MemRegion dflash1Ns;
  MemRegion eeprom;
  MemRegion eepromNs;
  MemRegion option;  // key-code parts
  MemRegion sOption;
  MemRegion dOption;
  MemRegion dflashBank1;  // Quzane second D-Flash bank
  MemRegion otpOption;    // Quzane
  MemRegion otpKey;       // Quzane
  MemRegion dfSecure[2];  // Nyxar data-flash ranges
  MemRegion dfNonSecure[2];
  uint32_t limitedFlashSize = 0;  // Krivax
  uint32_t lastBoundary = 0;      // Krivax
  uint32_t nsSramBlock = 0;       // Ozlenar

  // --- flags -----------------------------------------------------------
  bool dataFlashFromConfig = false;  // data flash carved from APROM by CONFIG
  bool ldromRelative = false;        // LDROM images may be linked at 0
  bool hasBank1 = false;
  bool banksEraseApart = false;
  bool dualBank = false;
  bool bankCrossing = false;
  bool bankSplit = false;  // bank-split capable
  bool config2Lock = false;
  bool thirdConfigWord = false;
  bool hasNsAprom = false;
  bool hasDpm = false;
  bool hasPlm = false;
  bool npu = false;
  bool eepromFlag = false;  // has the CONFIG14 second data-flash area
  bool hasUid = false;
  bool nsDataFlashSplit = false;
  bool eepromEmulation = false;
  bool extended = false;
  bool optionFlag = false;
  bool hasDataFlash = false;
  bool offlineOptionBit15 = false;
  bool reloadOnConfigBit2 = false;  // kept by the Bexlorn and Ryxvol dialogs
  uint32_t dataFlashMode = 0;

  // --- protection / XOM ------------------------------------------------
  uint32_t config0Mask = 0;
  uint32_t protBase = 0;
  uint32_t protRegionCount = 0;
  uint32_t protRegionSize = 0;
  uint32_t ldromProtRegionSize = 0;
  uint32_t dataFlashProtRegionSize = 0;
  uint32_t apwprotRegionSize = 0;
  uint32_t protUnit = 0;  // bytes per bit of CONFIG8/9, 0 = none
  uint32_t protRegPairs = 0;
  uint32_t xomCount = 0;
  uint32_t xomStart = 0;
  uint32_t xomEnd = 0;  // exclusive
  uint32_t xomMaxPages = 0;

  // --- keys ------------------------------------------------------------
  uint32_t keyStore = 0;  // non-zero: root-of-trust key store
  uint32_t keySlots = 0;
  uint32_t keyMetaDefault = 0;
  uint32_t rotpk = 0;
  uint32_t rotpkEntries = 0;
  uint32_t otpKeySlots = 0;
  uint32_t keyMetaSlots = 0;
  uint32_t keyMeta256 = 0;
  uint32_t keyMeta521 = 0;
  uint32_t ksOtpMetaSlots = 0;
  uint32_t ksOtpMetaExpected = 0;
  uint32_t ksSlots = 0;

  // --- offline image / flash algorithm ---------------------------------
  uint8_t offlineParam8 = 0;    // "second part parameter"
  uint32_t offlineParam32 = 0;  // "extension word"
  uint32_t eraseDefault = 0;
  uint32_t programDefault = 0;
  uint32_t catalogueWord = 0;
  uint8_t catalogueByte = 0;
  uint32_t algoInitArg = 0;  // clock word passed to the algorithm's Init

  // --- configuration-word dialog ----------------------------------------
  uint32_t configDialogValues[3] = {0, 0, 0};
  uint32_t uidWordCount = 0;
  bool readChipInfoWords = false;
  bool readLifeCycle = false;

  // --- 8051 parts ------------------------------------------------------
  uint32_t flags8051 = 0;
  uint32_t configFixedMask = 0;
  // The same for CONFIG4-7 (the second CONFIG word).
  uint32_t configFixedMaskHigh = 0;
};

inline constexpr std::size_t kMaxPartNameLength = 100;

// The start of the part's SRAM: most parts have it at 0x20000000.
inline uint32_t SramBase(const ChipFlashInfo& i) { return i.ramBase ? i.ramBase : 0x20000000u; }
