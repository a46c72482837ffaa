#pragma once
// How a family's chip tells what it is, as data its record carries. Every
// family asks the same things in the same order: quieten the chip, read its
// product id, open its flash controller and read the part code, the CONFIG
// words and the unique ids, decode the part, check that it is one of the
// window's series, place its regions. A recipe gives the values and the few
// hooks where a family differs; RunIdentify runs every recipe. Chips that tell
// what they are only to their flash algorithm read a block of words through
// it instead of their registers and controller; the rest of the recipe is the
// same.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/flash_isp.hpp"
#include "flows/family_description.hpp"
#include "link/cice.hpp"

namespace quillon::flows {

struct Algorithms;

// The flash controller a recipe asks. The controller object lives as long as
// the reader.
struct ChipIdReader {
  std::function<uint32_t()> partCode;
  std::function<uint32_t(uint32_t address)> word;  // a word of the flash, by the controller's read
  std::function<void(ChipLayout& out)> uniqueIds;  // the UID, the UCID and the company id
  std::shared_ptr<void> controller;
};

// The reader over a controller class with the Tavrel ISP commands.
template <class Flash>
ChipIdReader IspIdReader(std::shared_ptr<Flash> flash) {
  Flash* f = flash.get();
  return {[f] { return f->IspCommand(ISP_CMD_READ_DID, 0); },
          [f](uint32_t address) { return f->IspCommand(ISP_CMD_READ, address); },
          [f](ChipLayout& out) {
            f->ReadUniqueId(out.uid.data());
            f->ReadUniqueCustomerId(out.ucid.data());
            out.cid = f->IspCommand(ISP_CMD_READ_CID, 0);
          },
          std::move(flash)};
}

// Where a recipe reads the product id.
inline constexpr uint32_t kAtSystemRegisters = 0;   // the description's peripheral base
inline constexpr uint32_t kAtProbedSystemBase = 1;  // where prepare put ChipLayout::systemBase

enum class UniqueIdsStep {
  Never,
  // Before the part is decoded: the customer id then vouches for the link.
  BeforeDecode,
  // Once the regions are placed.
  Last,
};

struct IdentifyRecipe {
  // Chips that tell what they are only to their flash algorithm: the words of
  // the chip-information block the algorithm reads, kept in
  // ChipLayout::chipInfo (null: the chip is asked through its system
  // registers and flash controller). Such a recipe takes prepare, the block,
  // checkInfo, decode (with no controller and no CONFIG words: the ids are in
  // the block), belongs and seriesOfChip, take and finish; the register and
  // controller steps below are not taken.
  std::function<std::vector<uint32_t>(CICE& ice, Algorithms& a, ChipLayout& out)> readInfoBlock;
  // What the block tells before it is decoded: words the chip's side shows
  // otherwise, a refusal (it throws), a link not to be trusted (a result).
  std::function<std::optional<IdentifyResult>(CICE& ice, ChipLayout& out)> checkInfo;
  // The series a decoded part is of by what the chip tells beside its record,
  // where that is not one of the window's series (null, or nullopt: it is).
  std::function<std::optional<std::string>(const ChipFlashInfo& record, const ChipLayout& out)> seriesOfChip;

  // Before the chip is asked anything: its watchdog quietened, its register
  // layout probed or the side the debugger reaches (into out). A result ends
  // the identification there (a chip that cannot be worked on this way).
  std::function<std::optional<IdentifyResult>(CICE& ice, ChipLayout& out)> prepare;
  uint32_t productIdAt = kAtSystemRegisters;  // or an address of its own
  // Where the product id is read, for chips that show it where prepare found
  // (null: productIdAt).
  std::function<uint32_t(const ChipLayout& out)> productIdAddress;
  // The product id is read with the breakpoints hidden: a chip stopped at one
  // shows its own word there, not the debugger's patch.
  bool productIdHidesBreakpoints = false;
  // The Tavrel controller's status word is read beside the product id.
  bool readControllerStatus = false;
  // What the system registers tell beside the product id, and a refusal the
  // product id already tells, before the controller is asked (it throws).
  std::function<void(CICE& ice, ChipLayout& out)> checkProductId;
  // The controller the recipe asks; it throws for an adapter object of
  // another class.
  std::function<ChipIdReader(CICE& ice, const FamilyDescription& d, const ChipLayout& out)> openController;

  // The CONFIG words: configWords of them from configBase before the part is
  // decoded, or (configFromRecord) once the first decode has found the part,
  // from its record's CONFIG base; the second decode then places the regions
  // by them. configPreset fills the words the chip is not asked for.
  bool configFromRecord = false;
  uint32_t configBase = 0;
  unsigned configWords = 2;
  std::function<unsigned(const ChipFlashInfo& first)> configWordsOf;  // null: configWords
  std::optional<std::array<uint32_t, 4>> configPreset;
  // What else the words read tell, before the second decode: further words,
  // a lock that refuses the chip (it throws).
  std::function<void(CICE& ice, const FamilyDescription& d, const ChipIdReader& reader, const ChipFlashInfo& first,
                     ChipLayout& out)>
      afterConfig;

  UniqueIdsStep uniqueIds = UniqueIdsStep::Never;
  std::function<bool(uint32_t partCode)> hasUniqueIds;  // null: every part has them
  // A customer id that is no plain part id refuses the link.
  bool trustCustomerId = false;

  // The part record of the ids (out.productId, out.partCode) and two CONFIG
  // words (null: before the words are read); false: no part of the family.
  // The controller is there for words the decode reads itself (null once the
  // recipe has closed it).
  std::function<bool(CICE& ice, const FamilyDescription& d, const ChipIdReader* reader, const ChipLayout& ids,
                     const std::array<uint32_t, 2>* config, ChipFlashInfo& record)>
      decode;
  // Whether the second decode must find the part (otherwise a miss keeps the
  // first record), and whether it starts from an empty record or refines the
  // first one.
  bool secondDecodeRequired = false;
  bool secondDecodeAfresh = false;
  // Whether the part is one of the window's series (null: any the decoder
  // finds); a part of another series is refused with its series' name.
  std::function<bool(const ChipFlashInfo& record)> belongs;
  // The name of the series such a part belongs to (null: its record's).
  std::function<std::string(const ChipFlashInfo& record)> otherSeriesName;
  // A chip no decode finds may tell why (it throws).
  std::function<void(const ChipLayout& out)> onUnknown;

  // Places the regions of the part (null: the record, its RAM and
  // LayoutFromRecord); it may read what else the family keeps (through the
  // controller, where the recipe keeps it to the end; null otherwise) and
  // refuse a locked chip (it throws).
  std::function<void(CICE& ice, const FamilyDescription& d, const ChipIdReader* reader, ChipFlashInfo& record,
                     ChipLayout& out)>
      take;
  // After everything, the controller closed.
  std::function<void(CICE& ice, const FamilyDescription& d, ChipLayout& out)> finish;
  // The most RAM the algorithms are given on the family's chips, whatever the
  // part's record says (0: the record's).
  uint32_t ramLimit = 0;
};

// Runs a recipe on the chip. Words given by the caller (a CONFIG change the
// chip is identified again for) stand in for the two words the chip holds: a
// recipe that reads them before decoding takes them as read, one that reads
// them from the part's record decodes with them and keeps what the chip holds.
IdentifyResult RunIdentify(CICE& ice, const FamilyDescription& d, const IdentifyRecipe& recipe, ChipLayout& out,
                           const std::array<uint32_t, 2>* config = nullptr);

// Runs a recipe that reads the chip-information block through the flash
// algorithm (the connect has downloaded it into a).
IdentifyResult RunIdentify(CICE& ice, const FamilyDescription& d, const IdentifyRecipe& recipe, Algorithms& a,
                           ChipLayout& out);

// Puts a recipe in a description: its identify runs it (a recipe that reads
// through the flash algorithm: its identifyByAlgorithm).
void UseIdentifyRecipe(FamilyDescription& d, IdentifyRecipe recipe);

}  // namespace quillon::flows
