// The session engine's write of a TrustZone chip's non-secure boundary word,
// for the families whose record says where the chip keeps it: one job of the
// word alone through the one executor, then the chip identified afresh and the
// word compared. The chip takes the boundary at its next reset.
#include <cstdio>

#include "engine/session_engine.hpp"
#include "engine/settings_job.hpp"
#include "flows/family_job.hpp"

namespace quillon::engine {

namespace {

constexpr uint32_t kErasedWord = 0xFFFFFFFFu;
constexpr uint32_t kMirrorBit = 0x80000000u;

std::string Format(const char* pattern, uint32_t a, uint32_t b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

}  // namespace

bool CChipProgrammerSession::WriteBoundaryWord(ChipOperation& op, uint32_t offset, bool bit31,
                                               const BoundaryWordPlace& place, std::string& err) {
  if (offset % place.page != 0) {
    err = Format("NSCBA 0x%08X is not aligned to the flash page size (0x%X).", offset, place.page);
    return false;
  }
  if (offset == 0 || offset >= place.span) {
    err = "NSCBA must be inside the APROM and leave a non-empty secure region.";
    return false;
  }
  const uint32_t word = offset | (bit31 ? kMirrorBit : 0u);
  const std::optional<uint32_t> held = place.read(err);
  if (!held) return false;
  if (*held != kErasedWord) {
    if (*held == word) {
      Log("NSCBA already holds the requested value; nothing to do.");
      ReportProgress(100);
      return true;
    }
    // Written over a programmed word the flash would hold neither value.
    err = Format("NSCBA is already programmed to 0x%08X and cannot be changed to 0x%08X without a whole-chip erase.",
                 *held, word);
    return false;
  }
  Log(Format("Writing NSCBA = 0x%08X...", word));
  ReportProgress(40);
  flows::FamilyJob job = AreaOnlyJob({SettingsArea(
      "NSCBA", place.address, {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)}, true)});
  op.runJob(job, "NSCBA");
  ReportProgress(80);
  const std::optional<uint32_t> back = place.read(err);
  if (!back) return false;
  if (*back != word) {
    err = Format("NSCBA verify FAILED: wrote 0x%08X, read back 0x%08X.", word, *back);
    return false;
  }
  ReportProgress(100);
  Log("NSCBA written. Power-cycle the target for it to take effect.");
  return true;
}

bool CChipProgrammerSession::WriteNSCBA(unsigned boundary, bool bit31, std::string& err) {
  const auto& where = session_.series.hooks.boundaryWord;
  if (!where) return CChipProgrammer::WriteNSCBA(boundary, bit31, err);
  return RunChipOperation("WriteNSCBA", "Write NSCBA failed: ", err, [&](ChipOperation& op) {
    if (!op.attach(err)) return false;
    const std::optional<flows::BoundaryWordAt> at = where(op.chip);
    const flows::RegionLayout* aprom = op.chip.Find(flows::kRegionAprom);
    if (!at || !aprom || !aprom->Present()) {
      err = "NSCBA can only be programmed from the secure debug domain.";
      return false;
    }
    // The word holds the boundary as an offset from the APROM base.
    uint32_t offset = boundary & ~kMirrorBit;
    if (aprom->base != 0 && offset >= aprom->base) offset -= aprom->base;
    const uint32_t flash = op.chip.record.flashSize ? op.chip.record.flashSize : aprom->size;
    BoundaryWordPlace place;
    place.address = at->address;
    place.page = aprom->pageSize ? aprom->pageSize : 2048;
    // A mirrored boundary splits each of the two banks at the same offset.
    place.span = bit31 ? flash / 2 : flash;
    // The word as the connect found it; after the write, the chip identified
    // afresh.
    bool first = true;
    place.read = [&](std::string& why) -> std::optional<uint32_t> {
      if (first) {
        first = false;
        return at->value;
      }
      if (!op.attach(why)) return std::nullopt;
      const std::optional<flows::BoundaryWordAt> back = where(op.chip);
      return back ? back->value : kErasedWord;
    };
    return WriteBoundaryWord(op, offset, bit31, place, err);
  });
}

}  // namespace quillon::engine
