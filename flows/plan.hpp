#pragma once
// A program operation planned before the chip is touched. The images the user
// chose stay sparse (runs of bytes at their addresses) from the file to the
// transfer; PlanProgram places them in the chip's regions, refuses what does
// not fit with the region's own texts, and turns the operation into a list of
// steps (erases, program pieces, verify spans, CONFIG words, serial number,
// blank check, the closing of the chip) that one executor runs. A family's
// differences are its ProgramRules: values the planner reads and hooks that
// adjust the plan or run a step of the family's own.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "flows/family_description.hpp"
#include "flows/program_rules.hpp"

class CHexBinFile;

namespace quillon::flows {

// A run of image bytes at an address (or, in an image not yet placed, at an
// offset from the image's start).
struct ImageSegment {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
  uint64_t End() const { return uint64_t(address) + bytes.size(); }
  friend bool operator==(const ImageSegment&, const ImageSegment&) = default;
};

// The segments in address order, those that touch or overlap joined (a later
// segment's bytes win where they overlap); empty ones dropped.
std::vector<ImageSegment> NormalizeSegments(std::vector<ImageSegment> segments);

// A big-endian image as a flash of little-endian words takes it: its bytes
// from the first segment's address on (gaps erased), padded with erased bytes
// to whole words, each word's bytes in reverse order; one segment at that
// address.
std::vector<ImageSegment> BigEndianWordImage(const std::vector<ImageSegment>& segments);
// The same for a plain run of bytes: padded with erased bytes to whole words,
// each word's bytes in reverse order.
std::vector<uint8_t> BigEndianWordBytes(std::vector<uint8_t> bytes);

// The image of a loaded file as segments: a HEX file's address segments at
// their addresses, a binary file's bytes as one segment at offset 0.
std::vector<ImageSegment> SegmentsOf(const CHexBinFile& image);
// The same segments, the file's bytes taken rather than copied where they are
// one run (a binary file, a HEX file of one segment): the file keeps its
// addresses, sizes and checksum, not its bytes.
std::vector<ImageSegment> TakeSegments(CHexBinFile& image);

// One chosen region with its image.
struct RegionImage {
  int kind = kRegionAprom;
  std::string name;  // "APROM", for texts
  // A HEX image: the segments are at the image's own addresses. Otherwise they
  // are offsets from start.
  bool hex = false;
  // Not HEX: where the image's offset 0 goes (0: the region's base plus the
  // region's offset option).
  uint32_t start = 0;
  std::vector<ImageSegment> segments;
  // Pages holding only erased bytes are neither programmed nor compared.
  bool pageMap = false;
  // The segments are address ranges the file names itself (HEX records, the
  // files of a list), where a plain binary is one run of bytes.
  bool namedRanges = false;
  // The span the image stands for from its start, erased bytes past its data
  // (0: its data's span; without programming, the region from its offset).
  uint32_t length = 0;
  // Address bits the HEX file's first address carried that were cleared to
  // place it (the non-secure alias): a refusal names the address as loaded.
  uint32_t clearedStartBits = 0;
};

// A family's area written with the CONFIG words (a boundary word, protection
// words, keys in a one-time area): its bytes at their address, compared after
// when the operation verifies.
struct AreaWrite {
  std::string name;
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
  TextRef verifyFailure;
  // Not read back: the chip files what it is given elsewhere (records placed by
  // their own index).
  bool verify = true;
  // The text a refused write ends the operation with (id 0: the transfer's own).
  TextRef writeFailure{};
  // One-time entries: a bit once cleared stays so, so bytes written over a
  // written entry would leave both ANDed. The entries the bytes cover are read
  // first and a written one ends the run before anything is written.
  bool oneTime = false;
  friend bool operator==(const AreaWrite& a, const AreaWrite& b) {
    return a.name == b.name && a.address == b.address && a.bytes == b.bytes && a.verify == b.verify &&
           a.writeFailure.id == b.writeFailure.id && a.oneTime == b.oneTime;
  }
};

// A register word written just before a region kind's first program step: a
// setting the chip applies to the data it takes (a region it scrambles).
struct RegionSetUp {
  int kind = 0;
  uint32_t address = 0;
  uint32_t value = 0;
  friend bool operator==(const RegionSetUp&, const RegionSetUp&) = default;
};

// A region on a port of its own (the board's SPI flash): its steps come
// before the chip's, in its own units.
struct PortRegion {
  int kind = kRegionExternalFlash;
  uint32_t eraseUnit = 0x1000;
  uint32_t pageSize = 0x100;
  // The span an erase takes from the image's start (none: the image's own
  // units); the image's units are erased whatever the span.
  std::optional<uint32_t> eraseLength;
  // Compared after it is written.
  bool verify = true;
  // Erased, and compared, whatever the options say of the chip's regions
  // (none: as they say).
  std::optional<bool> erase = std::nullopt;
  std::optional<bool> compare = std::nullopt;
  // An erase checked without programming reads the image's own span (from
  // its start, its length), not the whole units erased around it.
  bool blankCheckImage = false;
  // A partial erase keeps what the erased units held around the image: the
  // bytes before and after it in them are read first and written back.
  bool keepAround = false;
  // An erase that takes the device whole: its first this many bytes, from its
  // start, whatever the image covers (none: as eraseLength says).
  std::optional<uint32_t> eraseDevice = std::nullopt;
  friend bool operator==(const PortRegion&, const PortRegion&) = default;
};

struct ProgramOptions {
  bool erase = true;
  bool program = true;
  bool verify = true;
  bool partialErase = false;
  bool resetAfter = false;
  // CONFIG chosen: the words to write.
  std::optional<std::array<uint32_t, 4>> config;
  // The CONFIG words after the first four, for families with more of them
  // (ProgramRules::configWords says how many are written).
  std::vector<uint32_t> configTail;
  // Areas written after the CONFIG words, in order (programming only).
  std::vector<AreaWrite> areas;
  // Areas a compare reads back and compares beside the images: what the chip
  // holds where a file for an area outside the regions (a one-time area) asks.
  std::vector<AreaWrite> compareAreas;
  // Register words written, in order, before a region kind's data (nothing
  // when the run does not program that region).
  std::vector<RegionSetUp> regionSetUp;
  // The execute-only regions whose settings the run writes anew (region number,
  // base, length; length 0: the region left unset). A family whose chip takes
  // new settings for a region only once the region is gone erases it first.
  std::vector<XomSpan> xomSettings;
  // Each verified region is checked once more by the flash controller's
  // checksum (families that can).
  bool checksumVerify = false;
  bool serialNumber = false;
  uint32_t serialAddress = 0;
  uint32_t serialValue = 0;
  // A region's offset from its base, by kind: where a binary image goes, and
  // where a whole-region erase and its check begin.
  std::map<int, uint32_t> offsets;
  // The SPROM then runs to its end, closed by this byte.
  std::optional<uint8_t> spromLastByte;
  // Further regions that run to their end closed by a byte of their own, by
  // kind (the other SPROM pages of a chip with several).
  std::map<int, uint8_t> lastBytes;
  // The window's batch flag (the chip is let go with it).
  bool batch = false;
  // The key that opens a key-protected chip's guarded regions (none given: the
  // chip's guard refuses the operation).
  std::optional<std::array<uint32_t, 3>> unlockKey;
  // The flash algorithm's page size, for families whose transfers step by it
  // (0: 512).
  uint32_t algorithmPage = 0;
  // The flash algorithm's erase unit where it erases more than a page at once
  // (0: the transfer page).
  uint32_t eraseUnit = 0;
  // The images compared with the chip and nothing else: no erase, no write, no
  // CONFIG words; the chip let go as after a verify (the other flags are not read).
  bool compareOnly = false;
  // The regions on ports of their own; their steps lead the plan.
  std::vector<PortRegion> portRegions;
  // Only the port regions are worked: the chip's own flash is left as it is
  // (no erase, no load of its algorithm, no reset).
  bool leaveChip = false;
};

// What a program operation is asked to do.
struct ProgramRequest {
  std::vector<RegionImage> images;
  ProgramOptions options;
};

// The bounds a region kind is programmed in: data flash is the separate one when
// the part has it, else the one inside APROM; null when the chip lacks it.
const RegionLayout* RegionBounds(const ChipLayout& layout, int kind);

// An image placed in its region.
struct PlacedImage {
  int kind = kRegionAprom;
  std::string name;
  RegionLayout bounds;
  // The span the image covers; with programming off, from the region's offset
  // to its end.
  uint32_t start = 0;
  uint32_t end = 0;
  // Where a whole-region erase begins: the region's offset, or lower where the
  // image begins lower.
  uint32_t eraseFrom = 0;
  std::vector<ImageSegment> segments;  // at their addresses, inside the span
  bool pageMap = false;
  bool namedRanges = false;
  // The ranges are the files of a list (not HEX records).
  bool fileList = false;
  uint32_t Length() const { return end - start; }
};

// Places each image in its region; throws the region's text for a region the
// chip lacks, an image not there to program, a HEX image that starts outside
// its region (its start named) or one that does not fit. With programming off
// each region is taken from its offset to its end; an image whose ranges the
// family erases alone keeps them placed, for the erase to take only theirs.
std::vector<PlacedImage> PlaceImages(const ProgramRules& rules, const ChipLayout& layout,
                                     const std::vector<RegionImage>& images, const ProgramOptions& options);

// Where an image's own bytes begin: for address ranges the files name (a file
// list, HEX records) its lowest range, else its start.
uint32_t ListStart(const PlacedImage& p);

// The image bytes of [start, end), erased bytes where no segment lies.
std::vector<uint8_t> Flatten(const std::vector<ImageSegment>& segments, uint32_t start, uint64_t end);

// Takes the image of a region that is written as given rather than placed (an
// OTP area) out of the images: its bytes from the HEX image's first address,
// or from a binary's first byte; nothing when no such image is there.
std::optional<std::vector<uint8_t>> TakeImageBytes(std::vector<RegionImage>& images, int kind);

// ---- the steps
namespace step {

// The chip reset for identification, its protected registers opened and its
// watchdog quietened.
struct Prepare {
  friend bool operator==(const Prepare&, const Prepare&) = default;
};
// A step of the family's own (ProgramRules::familyStep runs it).
struct Family {
  int id = 0;
  std::string what;
  // The region whose port the step works through (-1: the chip's flash).
  int kind = -1;
  friend bool operator==(const Family&, const Family&) = default;
};
// The progress bar shown afresh.
struct ShowProgress {
  friend bool operator==(const ShowProgress&, const ShowProgress&) = default;
};
// The adapter's whole-chip erase, then the algorithms loaded and started.
struct ChipErase {
  // The CONFIG words the adapter writes back at once, where the operation
  // decides them (the words it programs next): none, the description's.
  std::optional<std::vector<uint32_t>> keepWords;
  friend bool operator==(const ChipErase&, const ChipErase&) = default;
};
// The algorithms loaded (with the key exchange for scrambled transfers) and started.
struct LoadAlgorithm {
  // The function the algorithm is started with.
  uint32_t function = 1;
  friend bool operator==(const LoadAlgorithm&, const LoadAlgorithm&) = default;
};
// Pages erased through the algorithm; progress counts unit bytes a page.
struct Erase {
  int kind = kRegionAprom;
  std::string name;
  uint32_t address = 0;  // what the erase covers (for the trace)
  uint32_t size = 0;
  std::vector<uint32_t> pages;
  uint32_t unit = 0;
  uint64_t done = 0;
  uint64_t total = 0;
  bool trace = false;
  // The execute-only spans (bit j: the layout's xom[j]) whose pages the list
  // leaves out: a page erase there is refused; a family may erase them whole.
  uint32_t xomSkipped = 0;
  // The execute-only spans this erase removes whole: once it is done they are
  // plain flash, which the later steps write and read back.
  uint32_t xomErased = 0;
  // Non-zero: the list names whole regions, erased by the algorithm's list
  // erase with this function and time-out units (instead of pages).
  uint32_t function = 0;
  uint32_t timeoutUnits = 0;
  // Pieces (address, length) of listed pages, read from the chip first: a page
  // whose pieces all read erased is left out of the erase.
  std::vector<std::pair<uint32_t, uint32_t>> readFirst = {};
  friend bool operator==(const Erase&, const Erase&) = default;
};
// Words programmed at once through one algorithm call (no progress).
struct WriteWords {
  std::string name;
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
  // The text a refused write throws ("": the algorithm's result named).
  std::string failure = {};
  friend bool operator==(const WriteWords&, const WriteWords&) = default;
};
// The chip's bytes of [address, address + length) read before the erase, to
// be put back by the program and verify steps that keep them.
struct Keep {
  int kind = kRegionAprom;
  std::string name;
  uint32_t address = 0;
  uint32_t length = 0;
  uint32_t pageSize = 0;
  friend bool operator==(const Keep&, const Keep&) = default;
};
// A register write; ignoreFailure: a chip that drops the link does not end the operation.
struct WriteRegister {
  uint32_t address = 0;
  uint32_t value = 0;
  bool ignoreFailure = false;
  friend bool operator==(const WriteRegister&, const WriteRegister&) = default;
};
// A piece of an image programmed; progress from done. keep: the bytes kept
// before the erase replace the piece's where they lie.
struct Program {
  int kind = kRegionAprom;
  std::string name;
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
  uint32_t pageSize = 0;
  uint64_t done = 0;
  uint64_t total = 0;
  bool keep = false;
  // Not empty: the text a refused write ends the operation with.
  std::string failure{};
  // The bytes go in one algorithm call as they are (no erased-state fill to
  // whole words): a region written in place.
  bool whole = false;
  friend bool operator==(const Program&, const Program&) = default;
};
// The span [address, address + length) read back and compared where expected
// has bytes; the read-back buffer of the region starts at bufferStart (the
// bytes below address read quietly as they are). keep: the bytes kept before
// the erase are expected where they lie.
struct Verify {
  int kind = kRegionAprom;
  std::string name;
  uint32_t bufferStart = 0;
  uint32_t address = 0;
  uint32_t length = 0;
  uint32_t pageSize = 0;
  std::vector<ImageSegment> expected;
  uint64_t done = 0;
  uint64_t total = 0;
  std::string failure{};
  bool keep = false;
  friend bool operator==(const Verify&, const Verify&) = default;
};
// The serial number written into its page (read, erase, patch, program);
// pageVerify compares the page, wordVerify reads the word back afterwards.
struct SerialNumber {
  uint32_t address = 0;
  uint32_t value = 0;
  uint32_t pageSize = 0;
  bool pageVerify = false;
  bool wordVerify = false;
  // A page the chip descrambles as it reads it holds each byte XOR-ed with
  // this key's byte by its address (byte n of the key at addresses n mod 4):
  // the number goes in scrambled, so that the chip reads it plain.
  std::optional<uint32_t> scrambleKey{};
  friend bool operator==(const SerialNumber&, const SerialNumber&) = default;
};
// An erased region read whole and checked erased from `from`.
struct BlankCheck {
  int kind = kRegionAprom;
  std::string name;
  uint32_t base = 0;
  uint32_t size = 0;
  uint32_t from = 0;
  uint32_t pageSize = 0;
  uint64_t done = 0;
  uint64_t total = 0;
  std::string failure{};
  // A one-time area read before it is written: a written word refuses the run
  // with `failure` (no compare failed), unless it holds what `writes` gives it
  // there already (the same file again); nothing read is kept as the area's.
  bool refuse = false;
  std::vector<uint8_t> writes{};
  friend bool operator==(const BlankCheck&, const BlankCheck&) = default;
};
// The CONFIG words read and checked erased; the layout takes them.
struct ConfigBlankCheck {
  uint32_t address = 0;
  unsigned words = 2;
  uint32_t pageSize = 0;
  // What each word reads erased.
  std::array<uint32_t, 4> erased{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  // The words that must read erased, by bit (0: every word read).
  uint32_t checked = 0;
  friend bool operator==(const ConfigBlankCheck&, const ConfigBlankCheck&) = default;
};
// The chip reset to run what it holds (a dropped link is no failure).
struct ChipReset {
  // The run counts as one that reset the chip (the chip is let go later with
  // the kind of reset that follows a reset after programming); off for a reset
  // midway that the run opens the chip again after.
  bool counts = true;
  // The adapter's reset (method, type, value, extra) the family's chips are
  // reset with at the end of a run (none: the chip's own reset).
  std::optional<std::array<int, 4>> request;
  friend bool operator==(const ChipReset&, const ChipReset&) = default;
};
// The chip let go without the chip reset: the algorithm's closing call, the
// controller word cleared, the reset (all failures ignored).
struct Release {
  uint32_t uninitFunction = 1;
  uint32_t controllerWord = 0;
  ResetRequest reset;
  friend bool operator==(const Release& a, const Release& b) {
    return a.uninitFunction == b.uninitFunction && a.controllerWord == b.controllerWord &&
           a.reset.method == b.reset.method && a.reset.type == b.reset.type && a.reset.value == b.reset.value &&
           a.reset.extra == b.reset.extra;
  }
};

}  // namespace step

using Step = std::variant<step::Prepare, step::Family, step::ShowProgress, step::ChipErase, step::LoadAlgorithm,
                          step::Keep, step::Erase, step::WriteWords, step::WriteRegister, step::Program, step::Verify,
                          step::SerialNumber, step::BlankCheck, step::ConfigBlankCheck, step::ChipReset, step::Release>;

// A span of a region, [address, address + length).
struct RegionSpan {
  uint32_t address = 0;
  uint64_t length = 0;
  friend bool operator==(const RegionSpan&, const RegionSpan&) = default;
};

struct ProgramPlan {
  // The memory map the operation works in.
  ChipLayout layout;
  // Each region kind's image as placed: the span of its own bytes, without
  // the erase units' edges the steps keep around it; with programming off, the
  // region from its offset.
  std::map<int, RegionSpan> imageSpans;
  std::vector<Step> steps;
  // The algorithm's closing call once it was started, however the run ends.
  std::optional<uint32_t> uninitAtExit;
  // ProgramOptions::unlockKey, for the family's key step.
  std::optional<std::array<uint32_t, 3>> unlockKey;
  // Areas a family step writes itself (its ProgramRules::adjust moved them here
  // from the options' areas).
  std::vector<AreaWrite> familyAreas;
  // The execute-only regions the chip holds once the run is over: those the
  // run's new settings set up (written with the CONFIG words; the chip takes
  // them at the reset that ends the run).
  std::vector<XomSpan> xomTaken;
};

// The plan of a program operation on a chip of the family; throws before the
// chip is touched (see PlaceImages; CONFIG words for a chip without CONFIG; a
// part the CONFIG words do not decode).
// The CONFIG words a chip holds after an operation's whole-chip erase: the
// family's erased words, the first ones those the adapter writes back.
std::array<uint32_t, 4> ChipWordsAfterErase(const FamilyDescription& d, const ChipLayout& chip,
                                            const ProgramOptions& o);

ProgramPlan PlanProgram(const FamilyDescription& d, const ChipLayout& layout, const std::vector<RegionImage>& images,
                        const ProgramOptions& options);

// One line per step, for traces and tests ("erase APROM 0-800 by 800 at 0/800"),
// and the closing call at exit last.
std::string DescribeStep(const Step& s);
std::vector<std::string> DescribePlan(const ProgramPlan& plan);

// The position after the last program or verify step of the region kind
// (nullopt when the plan programs none).
std::optional<size_t> AfterProgramSteps(const ProgramPlan& plan, int kind);

// The failure text of a region kind's verification.
std::string VerifyFailureText(const ProgramRules& rules, int kind);

// The region texts of the families that keep the common ones.
const std::vector<RegionTexts>& CommonRegionTexts();
// A region kind's texts in a family's rules (the shared rows where it has none).
const RegionTexts& RegionTextsOf(const ProgramRules& rules, int kind);
// What the command line says of a region the chip leaves out as it is set
// now, with the family's own word for why where it has one (an EEPROM whose
// emulation the data-flash controller word keeps off).
std::string RegionNotPresentText(const ProgramRules& rules, int kind, const std::string& name);

}  // namespace quillon::flows
