#pragma once
// How a family's program operation differs from the shared plan: a few values
// the planner reads (texts, page source, erase and program order, what a
// whole-chip erase leaves, how the serial number is checked, how the chip is
// let go) and three hooks (the memory map the CONFIG words give, a change to
// the finished plan, and the steps only the family knows how to run). The
// defaults fit most families.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flows/region_kind.hpp"

namespace quillon::flows {

struct ChipLayout;
struct PageMap;
struct PlacedImage;
struct ProgramOptions;
struct ProgramPlan;
struct StepContext;

// The pages of a family's page map: 2 KiB, an address with the non-secure
// alias bit taking the page of the address without it.
inline constexpr uint32_t kFamilyMapPage = 2048;
inline constexpr uint32_t kFamilyMapAlias = 0x10000000u;

// A string-table entry the flows throw or show (id 0: the family has none).
struct TextRef {
  unsigned id = 0;
  const char* name = nullptr;
};

// The texts of one region kind: a HEX image that starts outside it, an image
// that does not fit, an image that is not there to program, a verify failure;
// and a region the chip does not have as it is set up now (id 0: the text of
// an image that does not fit).
struct RegionTexts {
  int kind = 0;
  TextRef outOfRange;
  TextRef exceeds;
  TextRef cannotLoad;
  TextRef verify;
  TextRef missing{};
};

// The closing of an operation that leaves the chip unreset: the algorithm's
// closing function, a controller word cleared, then the chip let run (the
// reset's value is the batch flag).
struct ReleaseRule {
  uint32_t uninitFunction = 1;
  uint32_t controllerWord = 0;
  int resetMethod = 5;
  int resetType = 4;
};

struct ProgramRules {
  // The region texts by kind; a kind without a row takes the first row's.
  std::vector<RegionTexts> texts;
  // Transfers step by the flash algorithm's own page (ProgramOptions::algorithmPage)
  // instead of each region's page.
  bool algorithmPages = false;
  // A partial erase takes each region whole from where its image starts (an
  // APROM from its offset), one erase per region in eraseOrder (CONFIG among
  // them); otherwise it takes only the pages the images cover, in one list, and
  // a separate data flash's pages after it.
  bool wholeRegionErase = false;
  // Some of the family's parts erase their regions whole (the family's forChip
  // decides for the part connected).
  bool wholeRegionEraseOnSomeParts = false;
  // Regions whose image of address ranges (HEX records, a file list) has
  // only its ranges' pages erased under that erase, range by range: what the
  // chip holds below and between them stays.
  std::vector<int> rangesErasedAlone;
  std::vector<int> eraseOrder;
  // The order regions are programmed in (empty: as chosen).
  std::vector<int> programOrder;
  // The chips have no whole-chip erase: an erase takes only the pages the
  // images need, whatever the options ask (the adapter's erase would take a
  // one-time block with the rest).
  bool noChipErase = false;
  // The whole-chip erase is taken only for a job that writes or erases a
  // region of the chip's own (an image, CONFIG, an area): a job of the
  // board's flash alone leaves the chip's flash as it is, its serial number
  // included.
  bool chipEraseNeedsChipRegion = false;
  // Regions the adapter's whole-chip erase leaves alone: erased page by page
  // after it when chosen.
  std::vector<int> chipEraseLeaves{kRegionSprom, kRegionDataFlash};
  // Regions of which no one knows what the adapter's whole-chip erase leaves:
  // erased page by page after it when chosen, like those it leaves, and shown
  // afterwards only as the run read them back.
  std::vector<int> chipEraseUnknown;
  // Regions written in place (an EEPROM emulation area): never erased and not
  // checked erased; their image goes in one algorithm call of its own length,
  // so that no erased-state fill overwrites the bytes after it.
  std::vector<int> inPlaceRegions;
  // Regions of one-time words (an OTP block written in place): the words an
  // image covers are read before the run erases or writes anything, and one
  // that holds neither the erased value nor the image's own ends the run
  // (written over, it would hold both ANDed and the chip refuse it).
  std::vector<int> oneTimeRegions;
  // A region's read-back buffer starts at the region's base (the bytes before
  // the image read as they are) instead of at the image.
  bool readBackFromBase = false;
  // How many CONFIG words the operation writes.
  unsigned configWords = 4;
  // The chip's CONFIG words are the ones its connect reads (ChipLayout::config),
  // not the first words of its CONFIG region (which holds them in slots).
  bool configWordsInSlots = false;
  // Bits the chip needs set in each of the first four CONFIG words whatever the
  // window's texts hold (bits it reserves, which read back set).
  std::array<uint32_t, 4> configSetBits{};
  // CONFIG is programmed after the regions and the serial number instead of
  // before them.
  bool configLast = false;
  // The family's areas (ProgramOptions::areas) are written after everything
  // else: records that lock the chip or its regions come when its code is in
  // place and checked.
  bool areasLast = false;
  // The serial number is written without a page compare and checked by reading
  // its word back.
  bool serialWordVerify = false;
  // An erase-only operation checks the CONFIG words erased too (when they were).
  bool blankCheckConfig = false;
  // The CONFIG words as the chip keeps them erased: a word that is not
  // 0xFFFFFFFF is written back right after a CONFIG erase that no CONFIG
  // write follows, and an erase-only check expects it.
  std::array<uint32_t, 4> configErased{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  // Verification continues the program progress instead of a bar of its own.
  bool verifyInProgramProgress = false;
  // Each region's erase is written to the trace.
  bool traceErase = false;
  // Programming takes whole erase units (ProgramOptions::eraseUnit): the chip's
  // bytes in the first and last unit outside an image are read before the
  // erase and programmed back with it, and the span is verified whole. Plans
  // with a partial erase only.
  bool keepEraseUnitEdges = false;
  // A page erase reads a file list's pages from the chip first and leaves out
  // those its files find erased already: they take the data as they are.
  bool listPagesReadFirst = false;
  // The flash algorithm is started for each transfer, at its address with the
  // transfer's function (1 erase, 2 program, 4 read), and closed after it,
  // instead of once when it is loaded.
  bool startPerStep = false;
  // A verify without programming checks the chosen spans erased, erased by this
  // operation or not.
  bool checkErasedWithoutErase = false;
  // The algorithm's closing call when the operation ends, whichever way.
  std::optional<uint32_t> uninitAtExit = 1u;
  // A run of a batch that programs ends with the chip reset, as one with the
  // reset after programming does: the next chip of the line runs its program.
  bool batchResets = false;
  // The adapter's reset (method, type, value, extra) the chip reset at the end
  // of a run sends (none: the chip's own reset).
  std::optional<std::array<int, 4>> chipResetRequest;
  // Without the chip reset at the end, the chip is let go this way.
  std::optional<ReleaseRule> release;

  // The adapter's whole-chip erase erases the CONFIG words too: an operation
  // with it leaves them erased unless it writes them.
  bool chipEraseClearsConfig = false;
  // The CONFIG words the adapter writes back right after an operation's
  // whole-chip erase (null or none: the description's chipEraseWords, if
  // any). The regions such an operation writes are placed as these words,
  // over configErased, place them.
  std::function<std::optional<std::vector<uint32_t>>(const ChipLayout& chip, const ProgramOptions& o)> chipEraseKeep;
  // The memory map of the chip with the CONFIG words the operation leaves in it
  // (the connect's CONFIG region and words kept); false when the part does not
  // decode with them. Null: the layout the caller gave.
  std::function<bool(const ChipLayout& chip, const std::array<uint32_t, 4>& words, ChipLayout& out)> layoutFor;
  // The family's page map over the images placed for programming: false, or
  // a map without data pages, leaves them whole; otherwise the images of the
  // kinds in pageMapRegions are programmed and compared only in the pages the
  // map gives data.
  std::function<bool(const ChipLayout& chip, const std::vector<PlacedImage>& placed, PageMap& map)> pageMap;
  std::vector<int> pageMapRegions;
  // Changes to the plan the shared rules made (steps of the family's own).
  std::function<void(ProgramPlan& plan, const ProgramOptions& options)> adjust;
  // Runs a step of the family's own (FamilyStep::id).
  std::function<void(int id, StepContext& context)> familyStep;
};

}  // namespace quillon::flows
