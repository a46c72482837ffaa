#include "flows/family_job.hpp"

#include <algorithm>
#include <cctype>

#include "common/hex_bin_file.hpp"
#include "common/mfile_path.hpp"
#include "flows/flow_texts.hpp"
#include "link/cice_exception.hpp"

namespace quillon::flows {
namespace {

// Letters and digits only, lower case: "Data Flash", "DATA_FLASH" and "data-flash" alike.
std::string Folded(const std::string& text) {
  std::string out;
  for (char c : text)
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const RegionRow* RowOfKind(const FamilyRecord& family, int kind) {
  for (std::span<const RegionRow> rows : {family.regions, family.portRegions})
    for (const RegionRow& r : rows)
      if (r.kind == kind) return &r;
  return nullptr;
}

RegionImage LoadRegion(const FamilyRecord& family, const JobRegion& region) {
  const RegionRow* row = RowOfKind(family, region.kind);
  if (!row) throw CICEException("The family has no such region.", 1);
  RegionImage r;
  r.kind = region.kind;
  r.name = row->name;
  r.pageMap = row->pageMap;
  if (region.segments) {
    r.hex = region.hex;
    r.namedRanges = region.hex || region.namedRanges;
    r.segments = *region.segments;
    return r;
  }
  CHexBinFile image(CHexBinFile::kNoLimit);
  CString err;
  if (!image.Load(MFilePath(region.file, std::string()), &err, 0xFF, 4))
    throw CICEException(region.file + ": " + (err.IsEmpty() ? Text(row->cannotLoad, row->cannotLoadName) : err.str()),
                        1);
  if (image.m_length > row->capacity)
    throw CICEException(region.file + ": " + std::to_string(image.m_length) + " bytes, more than the " +
                            std::to_string(row->capacity) + " bytes the " + row->name + " takes.",
                        1);
  // HEX files have segments: their data stays at its own addresses.
  r.hex = image.m_segmentCount > 0;
  r.namedRanges = r.hex;
  r.segments = SegmentsOf(image);
  return r;
}

}  // namespace

const RegionRow* FindRegionRow(const FamilyRecord& family, const std::string& name) {
  const std::string wanted = Folded(name);
  if (wanted.empty()) return nullptr;
  // A row's own name comes before another row's tag: the tags of a family's
  // numbered areas may count from another start than their names.
  for (std::span<const RegionRow> rows : {family.regions, family.portRegions})
    for (const RegionRow& r : rows)
      if (Folded(r.name) == wanted) return &r;
  for (std::span<const RegionRow> rows : {family.regions, family.portRegions})
    for (const RegionRow& r : rows)
      if (r.tag && Folded(r.tag) == wanted) return &r;
  return nullptr;
}

const RegionRow* MainRegionRow(const FamilyRecord& family, int mainRegion) {
  for (int kind : {mainRegion, static_cast<int>(kRegionAprom)})
    for (std::span<const RegionRow> rows : {family.regions, family.portRegions})
      for (const RegionRow& r : rows)
        if (r.kind == kind) return &r;
  for (const RegionRow& r : family.portRegions)
    if (r.kind == kRegionExternalFlash) return &r;
  return nullptr;
}

int ChipRegionKind(const ChipLayout& chip, int kind) {
  if (chip.Find(kind)) return kind;
  if (kind == kRegionAprom && chip.Find(kRegionApromNs)) return kRegionApromNs;
  if (kind == kRegionAprom1 && chip.Find(kRegionApromNs1)) return kRegionApromNs1;
  return kind;
}

ProgramRequest RequestOf(const FamilyRecord& family, const FamilyJob& job, const ChipLayout& chip) {
  ProgramRequest request;
  ProgramOptions& o = request.options;
  o.compareOnly = job.action == JobAction::Compare;
  o.erase = job.erase;
  o.partialErase = job.partialErase;
  o.program = job.program;
  o.verify = job.verify;
  o.resetAfter = job.resetAfter;
  o.config = job.config;
  o.configTail = job.configTail;
  o.unlockKey = job.unlockKey;
  if (job.serialNumber) {
    o.serialNumber = true;
    o.serialAddress = job.serialNumber->address;
    o.serialValue = job.serialNumber->value;
  }
  for (const JobRegion& region : job.regions) {
    RegionImage image = LoadRegion(family, region);
    image.kind = ChipRegionKind(chip, region.kind);
    if (const RegionRow* side = RowOfKind(family, image.kind); side && image.kind != region.kind) {
      image.name = side->name;
      image.pageMap = side->pageMap;
    }
    if (const auto offset = job.offsets.find(region.kind); offset != job.offsets.end())
      o.offsets[image.kind] = offset->second;
    if (!image.hex) {
      if (region.fromRegionBase) {
        const RegionLayout* bounds = chip.Find(image.kind);
        image.start = (bounds ? bounds->base : 0) + region.start;
      } else if (region.start) {
        image.start = region.start;
      }
    }
    request.images.push_back(std::move(image));
  }
  // Offsets of regions the job does not program still say where a region's
  // erase and check begin.
  // A region's own offset comes before the one of the region it stands in for
  // (on a chip that grants only its non-secure side, APROM's for APROM_NS).
  for (const auto& [kind, offset] : job.offsets)
    if (ChipRegionKind(chip, kind) == kind) o.offsets.try_emplace(kind, offset);
  for (const auto& [kind, offset] : job.offsets) o.offsets.try_emplace(ChipRegionKind(chip, kind), offset);
  o.areas.insert(o.areas.end(), job.areas.begin(), job.areas.end());
  o.checksumVerify = job.checksumVerify;
  o.batch = job.batch;
  o.spromLastByte = job.spromLastByte;
  o.lastBytes = job.lastBytes;
  return request;
}

ChipLayout JobLayout(const FamilySeries& series, const FamilyDescription& d, const FamilyJob& job,
                     const ChipLayout& chip) {
  if (!series.hooks.jobLayout) return chip;
  // The job lays the chip's regions out as it names them; the algorithms run
  // where the connected chip runs them.
  ChipLayout out = series.hooks.jobLayout(d, chip, job);
  out.ramBase = chip.ramBase;
  out.ramSize = chip.ramSize;
  return out;
}

ChipLayout WithOtpForJob(ChipLayout layout, const FamilyJob& job, uint32_t base, uint32_t size) {
  const bool named =
      std::any_of(job.regions.begin(), job.regions.end(), [](const JobRegion& r) { return r.kind == kRegionOtp; });
  if (job.action != JobAction::Compare || !named || layout.Find(kRegionOtp) || base == kNoAddress || size == 0)
    return layout;
  // Read in whole words: the area takes no page erase.
  layout.regions.push_back({kRegionOtp, base, size, 4});
  return layout;
}

PlannedJob PlanJob(const FamilySeries& series, const FamilyDescription& d, const FamilyJob& job, const ChipLayout& chip,
                   bool program) {
  if (!series.family) throw CICEException("The session has no family record.", 1);
  PlannedJob p;
  p.layout = JobLayout(series, d, job, chip);
  p.request = RequestOf(*series.family, job, p.layout);
  if (series.hooks.shapeRequest) series.hooks.shapeRequest(p.layout, job, p.request);
  if (program && series.hooks.shapeProgram) series.hooks.shapeProgram(p.layout, job, p.request);
  return p;
}

ChipLayout ChipAfterRun(const ChipLayout& chip, const ProgramOptions& o, const ProgramOutcome& out,
                        const FamilyDescription& d, bool followsRun) {
  if (followsRun) return out.layout;
  ChipLayout after = chip;
  // The execute-only regions as the run leaves them (those it erased gone, those
  // it set up added, also for a run stopped part way): the next run plans around
  // them and the chip texts show them without another connect.
  after.xom.clear();
  for (const XomSpan& x : out.layout.xom)
    if (x.length) after.xom.push_back(x);
  // What a step of the run read of the key store (its written slots after the
  // store started); the chip's own word where no step asked.
  after.keyStoreStatus = out.layout.keyStoreStatus;
  if (o.config && !o.program && o.erase && o.partialErase) {
    // A run that only erased the CONFIG page put back no more than the words
    // the chip keeps erased (what its check, if any, read): the chip holds
    // those, whatever the texts ask for.
    after.config = d.program.configErased;
  } else if (o.config) {
    // The words as the run wrote them: with the bits the family's write sets
    // (the chip holds those, whatever the words asked for there).
    for (size_t i = 0; i < after.config.size(); ++i) after.config[i] = (*o.config)[i] | d.program.configSetBits[i];
    // The CONFIG area's words the run wrote (a family's words past the fourth
    // as well): the window shows the chip's words from there. An area that
    // keeps the words in slots is the family's to follow.
    const size_t written = d.program.configWordsInSlots
                               ? 0
                               : std::min({size_t{d.program.configWords}, 4 + o.configTail.size(),
                                           after.configArea.size(), out.layout.configArea.size()});
    std::copy_n(out.layout.configArea.begin(), written, after.configArea.begin());
  } else if (o.erase && !o.partialErase && d.program.chipEraseClearsConfig)
    after.config.fill(0xFFFFFFFFu);  // the chip erase took the words the chip had
  return after;
}

bool RunWroteTheWholeConfig(const ChipLayout& chip, const ProgramOutcome& out, const FamilyDescription& d,
                            const FamilyHooks& hooks) {
  const RegionLayout* config = chip.Find(kRegionConfig);
  const auto written = out.written.find(kRegionConfig);
  if (!config || written == out.written.end()) return false;
  // Words kept in slots are the family's to follow. Regions the words place
  // (a data flash carved by them, a part decoded with them for the job) follow
  // the run only where the chip after it is the run's own layout: elsewhere
  // the window keeps the regions of the words it connected on.
  const bool wordsPlaceRegions = d.program.layoutFor || hooks.jobLayout;
  if (d.program.configWordsInSlots || (wordsPlaceRegions && !hooks.chipFollowsRun)) return false;
  const RegionSpan& span = written->second;
  const uint64_t words = std::min<uint64_t>(span.length / 4, d.program.configWords);
  return span.address <= config->base &&
         uint64_t(span.address) + span.length >= uint64_t(config->base) + config->size &&
         words >= chip.configArea.size();
}

namespace {

bool SamePlacement(const std::vector<RegionLayout>& a, const std::vector<RegionLayout>& b) {
  const auto placedIn = [](const std::vector<RegionLayout>& in, const std::vector<RegionLayout>& other) {
    for (const RegionLayout& r : in) {
      if (!r.Present()) continue;
      const auto o = std::find_if(other.begin(), other.end(),
                                  [&](const RegionLayout& x) { return x.kind == r.kind && x.Present(); });
      if (o == other.end() || o->base != r.base || o->size != r.size) return false;
    }
    return true;
  };
  return !a.empty() && placedIn(a, b) && placedIn(b, a);
}

}  // namespace

bool ChipToReadAfterRun(const FamilyJob& job, const ChipLayout& chip, const ProgramOutcome& out,
                        const FamilyDescription& d, const FamilyHooks& hooks) {
  if (out.chipErased && !RunWroteTheWholeConfig(chip, out, d, hooks)) return true;
  // The words the run wrote, or the erased ones it left in their page, may
  // carve a data flash or move a region: only the chip, read again, has the
  // regions as they now stand.
  const bool configChosen = job.action == JobAction::Program && (job.config || job.chipSetting);
  const bool wordsPlaceRegions = d.program.layoutFor || hooks.jobLayout;
  if (!configChosen || !wordsPlaceRegions || hooks.chipFollowsRun) return false;
  // The run planned its regions by those words: where it placed every region
  // as the window has it, nothing moved, and a read of the whole chip (long on
  // a large flash) would only show the same. A run that wrote nothing erased
  // the words' page and left the chip's erased words, not the job's, placing.
  return !job.program || !SamePlacement(out.placedRegions, chip.regions);
}

ChipLayout KnownAfterRun(const ChipLayout& shown, const ProgramOutcome& out) {
  ChipLayout known = shown;
  std::erase_if(known.regions, [&](const RegionLayout& r) {
    const auto placed = std::find_if(out.placedRegions.begin(), out.placedRegions.end(),
                                     [&](const RegionLayout& p) { return p.kind == r.kind && p.Present(); });
    return placed != out.placedRegions.end() && (placed->base != r.base || placed->size != r.size);
  });
  return known;
}

}  // namespace quillon::flows
