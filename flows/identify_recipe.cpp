#include "flows/identify_recipe.hpp"

#include <utility>

#include "catalogue/part_names.hpp"
#include "flows/families/sylvex.hpp"

namespace quillon::flows {

IdentifyResult RunIdentify(CICE& ice, const FamilyDescription& d, const IdentifyRecipe& r, ChipLayout& out,
                           const std::array<uint32_t, 2>* config) {
  if (r.prepare)
    if (std::optional<IdentifyResult> ended = r.prepare(ice, out)) return *ended;
  const uint32_t productIdAt = r.productIdAddress                     ? r.productIdAddress(out)
                               : r.productIdAt == kAtSystemRegisters  ? d.peripheralBase
                               : r.productIdAt == kAtProbedSystemBase ? out.systemBase
                                                                      : r.productIdAt;
  out.productId = ice.ReadMemWord(productIdAt, r.productIdHidesBreakpoints);
  if (r.readControllerStatus)
    out.controllerStatus = ice.ReadMemWord(d.peripheralBase + d.controllerOffset + 0x40, false);
  if (r.checkProductId) r.checkProductId(ice, out);
  std::optional<ChipIdReader> reader = r.openController(ice, d, out);
  out.partCode = reader->partCode();

  auto readWords = [&](uint32_t base, unsigned count, bool keepGiven) {
    if (r.configPreset) out.config = *r.configPreset;
    if (config && !keepGiven) return;
    for (unsigned i = 0; i < count && i < out.config.size(); ++i)
      out.config[i] = config && i < config->size() ? (*config)[i] : reader->word(base + 4 * i);
  };
  if (!r.configFromRecord) readWords(r.configBase, r.configWords, true);
  if (r.uniqueIds == UniqueIdsStep::BeforeDecode && (!r.hasUniqueIds || r.hasUniqueIds(out.partCode))) {
    reader->uniqueIds(out);
    if (r.trustCustomerId && !IsPlainPartId(out.ucid[3])) return {Identity::LinkRefused, {}};
  }
  // The controller goes once its last word is read.
  const bool keepController = r.uniqueIds == UniqueIdsStep::Last;
  if (!r.configFromRecord && !keepController) reader.reset();

  const std::array<uint32_t, 2> read{out.config[0], out.config[1]};
  ChipFlashInfo first{};
  if (!r.decode(ice, d, reader ? &*reader : nullptr, out,
                r.configFromRecord ? nullptr
                : config           ? config
                                   : &read,
                first)) {
    if (r.onUnknown) r.onUnknown(out);
    return {Identity::Unknown, {}};
  }
  if (r.belongs && !r.belongs(first))
    return {Identity::OtherSeries, r.otherSeriesName  ? r.otherSeriesName(first)
                                   : first.seriesName ? first.seriesName
                                                      : std::string()};

  ChipFlashInfo record = first;
  if (r.configFromRecord) {
    readWords(first.config.base, r.configWordsOf ? r.configWordsOf(first) : r.configWords, false);
    if (r.afterConfig) r.afterConfig(ice, d, *reader, first, out);
    const std::array<uint32_t, 2> words = config ? *config : std::array<uint32_t, 2>{out.config[0], out.config[1]};
    if (r.secondDecodeAfresh) record = ChipFlashInfo{};
    const bool found = r.decode(ice, d, &*reader, out, &words, record);
    if (!keepController) reader.reset();
    if (!found && r.secondDecodeRequired) return {Identity::Unknown, {}};
  }
  if (r.take) {
    r.take(ice, d, reader ? &*reader : nullptr, record, out);
  } else {
    out.record = record;
    out.ramSize = record.ramSize;
    LayoutFromRecord(record, out);
  }
  if (r.ramLimit && out.ramSize > r.ramLimit) out.ramSize = r.ramLimit;
  if (r.uniqueIds == UniqueIdsStep::Last && (!r.hasUniqueIds || r.hasUniqueIds(out.partCode))) reader->uniqueIds(out);
  reader.reset();
  if (r.finish) r.finish(ice, d, out);
  return {Identity::Belongs, {}};
}

IdentifyResult RunIdentify(CICE& ice, const FamilyDescription& d, const IdentifyRecipe& r, Algorithms& a,
                           ChipLayout& out) {
  if (r.prepare)
    if (std::optional<IdentifyResult> ended = r.prepare(ice, out)) return *ended;
  out.chipInfo = r.readInfoBlock(ice, a, out);
  if (r.checkInfo)
    if (std::optional<IdentifyResult> ended = r.checkInfo(ice, out)) return *ended;
  ChipFlashInfo record{};
  if (!r.decode(ice, d, nullptr, out, nullptr, record)) {
    if (r.onUnknown) r.onUnknown(out);
    return {Identity::Unknown, {}};
  }
  if (r.belongs && !r.belongs(record))
    return {Identity::OtherSeries, r.otherSeriesName   ? r.otherSeriesName(record)
                                   : record.seriesName ? record.seriesName
                                                       : std::string()};
  if (r.seriesOfChip)
    if (std::optional<std::string> other = r.seriesOfChip(record, out)) return {Identity::OtherSeries, *other};
  if (r.take) {
    r.take(ice, d, nullptr, record, out);
  } else {
    out.record = record;
    out.ramSize = record.ramSize;
    LayoutFromRecord(record, out);
  }
  if (r.ramLimit && out.ramSize > r.ramLimit) out.ramSize = r.ramLimit;
  if (r.finish) r.finish(ice, d, out);
  return {Identity::Belongs, {}};
}

void UseIdentifyRecipe(FamilyDescription& d, IdentifyRecipe recipe) {
  auto shared = std::make_shared<const IdentifyRecipe>(std::move(recipe));
  if (shared->readInfoBlock) {
    d.identifyByAlgorithm = [shared](CICE& ice, const FamilyDescription& desc, Algorithms& a, ChipLayout& out) {
      return RunIdentify(ice, desc, *shared, a, out);
    };
    return;
  }
  d.identifyRecipe = shared;
  d.identify = [shared](CICE& ice, const FamilyDescription& desc, ChipLayout& out) {
    return RunIdentify(ice, desc, *shared, out);
  };
}

}  // namespace quillon::flows
