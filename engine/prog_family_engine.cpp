// quillon-prog's -P, -V, -R and -E through the family's engine, as the engine
// table names it for the series: the engine's stage lines and progress, with
// the command line's own checks, refusals, result records and exit codes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "catalogue/part_names.hpp"
#include "common/hex_bin_file.hpp"
#include "common/hex_sums.hpp"
#include "common/mfile_path.hpp"
#include "common/stream_files.hpp"
#include "engine/engine_factory.hpp"
#include "engine/family_table.hpp"
#include "engine/image_file.hpp"
#include "engine/prog_command.hpp"
#include "engine/prog_engine_setup.hpp"
#include "engine/session_engine.hpp"
#include "flows/adapter_claim.hpp"
#include "flows/chip_detection.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "link/ice_global_mutex.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::engine {

namespace {

constexpr const char* kProgName = "quillon-prog";

// The whole-chip erase before the regions are programmed, where the family's
// settings keep that choice; else each region's pages are erased.
bool WholeChipEraseChosen(const CAppConfig_All& c, const flows::FamilySeries& series) {
  // Chips without a whole-chip erase have their pages erased whatever the
  // settings choose.
  if (!series.keys || series.description.program.noChipErase) return false;
  if (series.keys->eraseWholeChip) return c.*(series.keys->eraseWholeChip);
  if (series.keys->erase == &CAppConfig_All::TavrelM33_program_option_erase)
    return c.TavrelM33_program_option_erase_all;
  if (series.keys->erase == &CAppConfig_All::TavrelM55_program_option_erase)
    return c.TavrelM55_program_option_erase_all;
  return false;
}

}  // namespace

namespace {
// The run's refusals are told on many paths; each record takes the chip they named.
std::atomic<uint32_t> g_detectedProductId{0};
std::mutex g_detectedMutex;
std::string g_detectedPart;
}  // namespace

DetectedChip DetectProgChip(CAppConfig_All& settings, std::optional<uint32_t> wanted, std::optional<int> index) {
  flows::ChipDetection detection(&settings, [wanted, index](CICE* ice, CICEGlobalMutex* owner) {
    return ice && owner ? ClaimProgAdapter(*ice, *owner, wanted, index) : flows::kClaimNone;
  });
  DetectedChip chip;
  chip.found = detection.DetectAnyTarget();
  if (!chip.found) return chip;
  chip.series = flows::SeriesOf(detection.GetDisplaySeriesIdResult());
  if (!chip.series) chip.series = flows::SeriesOf(detection.GetSeriesId());
  chip.part = detection.GetPartName();
  chip.productId = detection.GetProductId();
  g_detectedProductId = chip.productId;
  {
    std::lock_guard lock(g_detectedMutex);
    g_detectedPart = chip.part;
  }
  return chip;
}

uint32_t LastDetectedProductId() { return g_detectedProductId; }
std::string LastDetectedPart() {
  std::lock_guard lock(g_detectedMutex);
  return g_detectedPart;
}
void ForgetDetectedChip() {
  g_detectedProductId = 0;
  std::lock_guard lock(g_detectedMutex);
  g_detectedPart.clear();
}

int ClaimProgAdapter(CICE& ice, CICEGlobalMutex& owner, std::optional<uint32_t> wanted, std::optional<int> index) {
  const std::vector<uint32_t> ids = flows::ListAdapterIds(&ice);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (index ? static_cast<int>(i) != *index : wanted ? ids[i] != *wanted : CICEGlobalMutex::IsIdInUse(ids[i]))
      continue;
    flows::SelectAdapterIndex(&ice, static_cast<int>(i), ids);
    owner.lastSeenIds = ids;
    owner.SetAdapterId(ids[i]);
    return flows::kClaimChosen;
  }
  owner.ClearAdapterId();
  return flows::kClaimNone;
}

bool RunsOnFamilyEngine(const flows::FamilySeries& series, const ProgOptions& o) {
  if (o.operation != ProgOperation::Program && o.operation != ProgOperation::Verify &&
      o.operation != ProgOperation::Read && o.operation != ProgOperation::Erase)
    return false;
  // The engine table names the family's engine by the series index.
  if (!series.family || !*FamilyKeyFromId(series.seriesIndex)) return false;
  const flows::RegionRow* row = o.region.empty() ? flows::MainRegionRow(*series.family, series.hooks.mainRegion)
                                                 : CommandRegionRow(*series.family, o.region);
  // A name only the family's command line takes (the Quzane banks as one
  // region) is no region of the engine's: its job is the session's.
  if (!row) return false;
  // The board's SPI flash is programmed with the algorithm and offset of its
  // SPI_Flash.ini, which only the session's run reads.
  if (row->port == flows::PortKind::SpiFlash) return false;
  return true;
}

int RunFamilyEngineFlash(const ProgOptions& o, flows::FamilySeries series, bool wholeFamily, std::ostream& out,
                         std::ostream& err, FamilyEngineRun& run) {
  auto say = [&](const std::string& text) { err << kProgName << ": " << text << std::endl; };
  auto fail = [&](const std::string& text, int code) {
    say("failed: " + text);
    run.error = text;
    return code;
  };
  CAppConfig_All settings;
  if (!LoadProgSettings(settings, o))
    return fail(o.configFile.empty() ? std::string("Cannot read the settings that name the algorithm files.")
                                     : "Cannot read the settings file " + o.configFile + ".",
                kExitFailed);
  // Files first: a wrong path or image is told before any adapter is touched.
  // The image is read once: the engine takes it as loaded here (a pipe gives
  // its data once only). The command line takes Intel HEX images as well as
  // binary ones: they are decoded here, whatever the engine reads itself.
  std::shared_ptr<CHexBinFile> image;
  if ((o.operation == ProgOperation::Program && !o.settingsRegions) || o.operation == ProgOperation::Verify) {
    const flows::RegionRow* row = o.region.empty() ? flows::MainRegionRow(*series.family, series.hooks.mainRegion)
                                                   : CommandRegionRow(*series.family, o.region);
    if (!row && series.hooks.commandRegion) row = series.hooks.commandRegion(o.region);
    if (!row) return fail("The family has no main flash.", kExitFailed);
    image = std::make_shared<CHexBinFile>(CHexBinFile::kNoLimit);
    std::string error;
    if (!LoadProgImage(o.file, *row, *image, error)) return fail(error, kExitFailed);
    if (o.offset && image->m_segmentCount > 0) {
      run.error = HexOffsetRefusal(o.file);
      say(run.error);
      return kExitUsage;
    }
    run.checksum = image->m_crc32;
  }
  if (o.operation == ProgOperation::Read) {
    std::string why;
    if (!CheckOutputFile(o.file, why)) return fail("Cannot write " + o.file + ": " + why + ".", kExitFailed);
  }
  // The family's engine, as the engine table names it for the series.
  std::unique_ptr<CChipProgrammer> made;
  CreateCommandLineProgrammer(made, series.seriesIndex, 0, &settings);
  std::unique_ptr<CChipProgrammerSession> engine(dynamic_cast<CChipProgrammerSession*>(made.get()));
  if (!engine) return fail(NoDriverText(series.name), kExitFailed);
  made.release();
  // The command line's choices win over the settings': its file is the main
  // flash's image, chosen through the engine's own region list (an engine
  // that programs the settings' regions with it, Yoxmer's, takes it there).
  if (!o.verify && series.keys && series.keys->verify) settings.*(series.keys->verify) = false;
  if (o.operation == ProgOperation::Program && o.region.empty() && !o.settingsRegions) {
    RegionList regions = engine->GetRegions();
    for (RegionEntry& e : regions.entries) {
      if (!IsApromRegion(e.key)) continue;
      if (e.setSelected) e.setSelected(true);
      if (e.setFilePath) e.setFilePath(std::string());
      break;
    }
  }
  // The settings' regions: one ticked without a file would be passed over
  // while the run reports the chip programmed. Its file setting is stored
  // empty, which reads back as the settings' folder, never an image: refused
  // before the adapter is opened, naming each such region.
  if (o.settingsRegions) {
    std::string unnamed;
    size_t count = 0;
    for (const RegionEntry& e : engine->GetRegions().entries)
      if (e.getSelected && e.getFilePath && e.getSelected() && NamesNoFile(e.getFilePath())) {
        unnamed += (unnamed.empty() ? "" : ", ") + e.key;
        ++count;
      }
    if (count)
      return fail(unnamed + (count == 1 ? " is" : " are") + " ticked in the settings but " +
                      (count == 1 ? "names" : "name") + " no file: choose " +
                      (count == 1 ? "its file" : "their files") +
                      (o.configFile.empty() ? std::string(" in the settings") : " in " + o.configFile) + " or untick " +
                      (count == 1 ? "it" : "them") + ". Nothing was written.",
                  kExitFailed);
  }
  // The settings' region files are read as -P FILE reads its file, before
  // the adapter is opened, and a pipe's data, read once, is the engine's. One
  // that does not read, or holds more than its region takes, refuses the run
  // once the chip is known to have the region (a region the chip lacks is
  // passed over with a warning, whatever its file); an empty one is the
  // engine's to pass over with its warning too.
  if (o.settingsRegions)
    for (const RegionEntry& e : engine->GetRegions().entries) {
      if (!e.getSelected || !e.getFilePath || !e.getSelected() || e.key == "CONFIG") continue;
      const std::string file = e.getFilePath();
      const flows::RegionRow* row = EngineRegionRow(series, e.key);
      if (NamesNoFile(file) || !row) continue;
      auto regionImage = std::make_shared<CHexBinFile>(row->capacity);
      std::string error;
      ImageFileResult result = ImageFileResult::Loaded;
      if (!LoadProgImage(file, *row, *regionImage, error, &result)) {
        if (result != ImageFileResult::Empty) {
          engine->UseUnreadableImage(file, e.key + ": " + error + " Nothing was written.");
          continue;
        }
        regionImage = std::make_shared<CHexBinFile>(row->capacity);
      }
      if (ProgStopRequested()) return fail("Stopped before the chip was reached: it is unchanged.", kExitFailed);
      engine->UseLoadedImage(file, regionImage);
    }
  // The whole-chip erase the family's settings choose: taken by -P without a
  // file and by -P FILE of the whole main flash (a region, an offset or
  // --no-erase erase no more than their pages).
  const bool wholeImage =
      o.operation == ProgOperation::Program && !o.settingsRegions && o.region.empty() && !o.offset && o.erase;
  const bool eraseWholeChip = (o.settingsRegions || wholeImage) && WholeChipEraseChosen(settings, series);
  engine->familyName = series.name;
  engine->allowLock = o.allowLock;
  if (image) engine->UseLoadedImage(o.file, image);
  if (o.adapterId) {
    engine->adapterChoice.byId = true;
    engine->adapterChoice.id = *o.adapterId;
  } else if (o.adapterIndex) {
    engine->adapterChoice.index = *o.adapterIndex;
  }
  // Ctrl-C reaches the engine within a moment, whatever step it is at (an
  // attach logs nothing for a while), and again at each of its lines.
  CChipProgrammerSession* const running = engine.get();
  auto passStop = [running] {
    if (ProgStopRequested()) running->RequestStop();
  };
  std::atomic<bool> finished{false};
  std::thread watcher([&finished, passStop] {
    while (!finished) {
      passStop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  struct JoinWatcher {
    std::atomic<bool>& finished;
    std::thread& watcher;
    ~JoinWatcher() {
      finished = true;
      watcher.join();
    }
  } joinWatcher{finished, watcher};
  engine->logSink = [&](const std::string& line) {
    passStop();
    say(line);
  };
  ProgProgress progress(o.json ? &out : nullptr, o.operation, &err);
  engine->progressSink = [&](int percent) {
    passStop();
    progress.Percent(percent);
  };
  // Which chip is meant is the user's choice when several adapters are attached.
  if (!o.adapterId && !o.adapterIndex) {
    const std::vector<uint32_t> ids = engine->ListAdapterIds();
    if (ids.size() > 1) {
      std::string list;
      for (uint32_t id : ids) {
        char one[32];
        std::snprintf(one, sizeof one, "%08x", id);
        list += (list.empty() ? "" : ", ") + std::string(one) + (CICEGlobalMutex::IsIdInUse(id) ? " (in use)" : "");
      }
      say(std::to_string(ids.size()) + " Varrow adapters are attached: " + list +
          ". Name the one to use with --adapter-id ID or --adapter-index N.");
      run.error = "several adapters attached";
      return kExitNoAdapter;
    }
  }
  std::string text;
  if (ProgStopRequested()) return fail("Stopped before the chip was reached: it is unchanged.", kExitFailed);
  // Once the chip is attached: the part by its name, and what a program run
  // is about to do to it where that is more than the image's pages.
  std::string attachedPart;  // the part the operation acted on, as it was told
  engine->chipAttached = [&](const flows::ChipLayout& chip) {
    std::string part = chip.record.partName;
    if (part.empty()) part = CPartNum().GetPartName(chip.productId);
    if (part.empty()) {
      char id[16];
      std::snprintf(id, sizeof id, "%08X", chip.productId);
      part = id;
    }
    attachedPart = part;
    say("connected: " + part + ", " + series.name);
    if (o.operation != ProgOperation::Program) return;
    if (!o.erase) {
      say("programming without erasing first (--no-erase)");
      return;
    }
    // A family whose chips erase a region whole loses the whole main flash
    // (from the offset on) to the erase: said before it is done.
    flows::FamilyDescription chipKind = series.description;
    if (chipKind.forChip) chipKind.forChip(chipKind, chip);
    if (!o.region.empty() || !chipKind.program.wholeRegionErase || eraseWholeChip) return;
    if (o.settingsRegions) {
      say("erasing each region it programs whole: " + CommandLineName(series) +
          " chips erase a region whole, not page by page");
      return;
    }
    const bool fromOffset = o.offset && image && image->m_segmentCount == 0;
    // A binary that does not fit the main flash from its offset, or whose
    // offset starts no page, is refused before anything is erased: no erase
    // to announce then.
    if (image && image->m_segmentCount == 0)
      if (const flows::RegionLayout* main = flows::RegionBounds(chip, flows::kRegionAprom); main && main->Present()) {
        const uint64_t at = o.offset ? *o.offset : 0;
        if (at > main->size || image->m_length > main->size - at) return;
        if (main->pageSize && at % main->pageSize && !chipKind.program.keepEraseUnitEdges) return;
      }
    say((fromOffset ? "erasing the main flash from offset " + std::to_string(*o.offset) + " on before programming: "
                    : std::string("erasing the whole main flash before programming: ")) +
        CommandLineName(series) + " chips erase a region whole, not page by page");
  };
  // A chip the family's connect takes for a locked one of its own is erased
  // whole by -E once the detection has not named it as another family's or
  // another series' chip.
  engine->lockedChipErase = [&settings, &o, &series, wholeFamily] {
    return LockedChipEraseRefusal(settings, o, series, wholeFamily);
  };
  if (!engine->OpenAdapter(text)) {
    // None to take: told as the command line tells it for every operation
    // (the adapter in use by another program, the id not attached, the
    // simulator's folder when one is named).
    bool busy = false;
    const std::string reason = ProgNoAdapterReason(o, busy);
    return fail(busy || engine->openRetryBudget > 0 ? reason : text, kExitNoAdapter);
  }
  bool ok = false;
  const std::string& region = o.region;
  switch (o.operation) {
    case ProgOperation::Program:
      if (o.settingsRegions) {
        // Every region the settings enable, each from its own file, the
        // CONFIG words with them.
        ProgramRequest request;
        request.regions = true;
        request.eraseFirst = eraseWholeChip;
        request.verifyAfter = o.verify;
        request.resetAfter = o.reset;
        ok = engine->Program(request, text);
      } else if (region.empty() && !o.offset && o.erase) {
        ProgramRequest request;
        request.imageFile = o.file;
        request.eraseFirst = eraseWholeChip;
        request.verifyAfter = o.verify;
        request.resetAfter = o.reset;
        request.chipSetting = false;
        ok = engine->Program(request, text);
      } else {
        // A region, an offset or no erase: the one-region program (which
        // erases only with the erase asked for), the chip reset after it
        // when asked.
        engine->resetAfterRegion = o.reset;
        ok = engine->ProgramRegion(region.empty() ? std::string("APROM") : region, o.file, o.erase, o.verify, text,
                                   o.offset.value_or(0));
      }
      break;
    case ProgOperation::Verify:
      // An image at an offset is compared where -P placed it.
      ok = region.empty() && !o.offset ? engine->Verify(o.file, text)
                                       : engine->VerifyRegion(region.empty() ? std::string("APROM") : region, o.file,
                                                              text, o.offset.value_or(0));
      break;
    case ProgOperation::Erase:
      ok = engine->ChipErase(text);
      break;
    default:
      ok = region.empty() ? engine->Read(o.file, text) : engine->ReadRegion(region, o.file, text);
      break;
  }
  const EngineResult& result = engine->LastResult();
  // A chip with no product id to read is known by its part id.
  run.productId = result.productId ? result.productId : result.partCode;
  run.deviceId = result.deviceId;
  const std::optional<uint32_t> difference = result.differenceAt;
  const bool connected = result.productId != 0;
  engine->CloseAdapter();
  // The chip did not attach: the family's connect says why, as the command
  // line tells it for every family (another family's chip named, a locked one
  // pointed to -E).
  if (!ok && !connected && !ProgStopRequested() && text.rfind("Cannot connect to target MCU.", 0) == 0) {
    // An algorithm file that does not load is the reason, the chip aside.
    if (const std::string missing = AlgorithmFileFailure(*engine); !missing.empty()) return fail(missing, kExitFailed);
    const std::string why = SessionConnectRefusal(o, series, wholeFamily);
    if (!why.empty()) return fail(why, kExitFailed);
  }
  if (!ok) {
    run.checksum.reset();
    const PhaseReached reached = [&result](flows::ProgressEvent e) { return result.phasesReached.count(e) > 0; };
    // A stop, or a failure part of the way (the link lost), says what the
    // chip now holds, as the session's run says it.
    // An output that cannot take the bytes read is told as such, a stop
    // that came of it too.
    // A locked chip is erased without its ids read: that the erase was sent
    // is what tells the chip may have changed.
    // A chip known by its part id alone (the 8051 ones) was reached as well,
    // and a run that erased or wrote has changed it, however it was known.
    const bool begun = connected || result.partCode != 0 || reached(flows::ProgressEvent::ErasePercent) ||
                       reached(flows::ProgressEvent::WriteConfigPercent) ||
                       reached(flows::ProgressEvent::ProgramPercent);
    if (ProgStopRequested() && text.rfind("Cannot write ", 0) != 0)
      return fail(begun ? StopText(o.operation, reached, o.file, ProgImageHolder(series, o))
                        : std::string("Stopped while connecting: the chip is unchanged."),
                  kExitFailed);
    if (!difference && begun)
      if (const std::string holds = FailedPartWayText(o.operation, reached, o.file, ProgImageHolder(series, o));
          !holds.empty())
        text += " " + holds;
    if (difference) {
      // The address once: a failure that names it already gives it up to the
      // line every compare ends with.
      // (The engine's whole-image compare counts it from the main flash's base.)
      char where[48];
      const std::string named = " at address 0x";
      if (const size_t at = text.find(named); at != std::string::npos && text.size() >= at + named.size() + 8)
        text.replace(at, named.size() + 8, ".");
      if (!text.empty() && text.back() != '.') text += '.';
      std::snprintf(where, sizeof where, " First difference at 0x%08X.", *difference);
      text += where;
    }
    return fail(text, kExitFailed);
  }
  // The chip acted on is named, as a refusal names it.
  if (attachedPart.empty() && run.productId) attachedPart = CPartNum().GetPartName(run.productId);
  const std::string chipNamed =
      (attachedPart.empty() ? std::string("the chip") : attachedPart) + " (" + series.name + ")";
  if (o.operation == ProgOperation::Program) {
    say(QFLOW_TEXT(IDS_PROGRAM_FLASH_OK));
    if (!o.verify) say(NotVerifiedNote(ProgImageHolder(series, o), o.file));
    if (o.reset) say("reset " + chipNamed + ": it runs the new program");
  } else if (o.operation == ProgOperation::Erase) {
    say("erased the whole chip: " + chipNamed);
  } else if (o.operation == ProgOperation::Verify) {
    say((region.empty() ? std::string("the main flash") : "the " + region) + " matches " + o.file);
  } else {
    // Of the bytes read: the output may be a pipe or a device that cannot
    // give them back.
    run.checksum = result.readChecksum;
  }
  run.ok = true;
  return kExitOk;
}

}  // namespace quillon::engine
