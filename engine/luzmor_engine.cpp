#include "engine/luzmor_engine.hpp"

#include <cstdio>

#include "flows/families/jozrek_krivax.hpp"
#include "flows/family_job.hpp"

namespace quillon::engine {

namespace {

// Where the family's flash algorithm takes the boundary word.
constexpr uint32_t kNscbaRecord = 0x00210800u;
constexpr uint32_t kDefaultPage = 2048;

std::string Format(const char* pattern, uint32_t a, uint32_t b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

}  // namespace

bool CChipProgrammerLuzmor::WriteNSCBA(unsigned boundary, bool bit31, std::string& err) {
  return RunChipOperation("WriteNSCBA", "Write NSCBA failed: ", err, [&](ChipOperation& op) {
    if (!op.attach(err)) return false;
    // Without secure debug access the chip shows only its non-secure APROM.
    const flows::RegionLayout* aprom = op.chip.Find(flows::kRegionAprom);
    if (!aprom || !aprom->Present()) {
      err = "NSCBA can only be programmed from the secure debug domain.";
      return false;
    }
    const uint32_t base = aprom->base;
    const uint32_t flash = op.chip.record.flashSize ? op.chip.record.flashSize : aprom->size;
    if (base != 0 && boundary >= base) boundary -= base;
    const uint32_t page = aprom->pageSize ? aprom->pageSize : kDefaultPage;
    if (boundary % page != 0) {
      err = Format("NSCBA 0x%08X is not aligned to the flash page size (0x%X).", boundary, page);
      return false;
    }
    if (boundary == 0 || boundary >= flash) {
      err = "NSCBA must be inside the APROM and leave a non-empty secure region.";
      return false;
    }
    const uint32_t word = boundary | (bit31 ? 0x80000000u : 0u);
    const uint32_t chipWord = flows::KrivaxBoundaryWord(op.chip);
    if (chipWord != 0xFFFFFFFFu) {
      if (chipWord == word) {
        Log("NSCBA already holds the requested value; nothing to do.");
        ReportProgress(100);
        return true;
      }
      err = Format("NSCBA is already programmed to 0x%08X and cannot be changed to 0x%08X without a whole-chip erase.",
                   chipWord, word);
      return false;
    }
    Log(Format("Writing NSCBA = 0x%08X...", word));
    ReportProgress(40);
    flows::FamilyJob job;
    job.action = flows::JobAction::Program;
    job.erase = false;
    job.partialErase = true;
    job.verify = true;
    job.resetAfter = false;
    flows::AreaWrite area;
    area.name = "NSCBA";
    area.address = kNscbaRecord;
    area.bytes = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    job.areas.push_back(std::move(area));
    op.runJob(job, "NSCBA");
    ReportProgress(80);
    // The chip identified afresh: its boundary word as it reads now.
    if (!op.attach(err)) return false;
    const uint32_t back = flows::KrivaxBoundaryWord(op.chip);
    if (back != word) {
      err = Format("NSCBA verify FAILED: wrote 0x%08X, read back 0x%08X.", word, back);
      return false;
    }
    ReportProgress(100);
    Log("NSCBA written. Power-cycle the target for it to take effect.");
    return true;
  });
}

}  // namespace quillon::engine
