// quillon-prog's -P, -V and -R of a family that has an engine of its own: the
// operation runs through that engine object, with the same texts, result
// records and exit codes as the session's run.
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

#include "common/hex_bin_file.hpp"
#include "common/hex_sums.hpp"
#include "common/mfile_path.hpp"
#include "engine/engine_factory.hpp"
#include "engine/prog_command.hpp"
#include "engine/prog_engine_setup.hpp"
#include "engine/session_engine.hpp"
#include "flows/adapter_claim.hpp"
#include "flows/chip_detection.hpp"
#include "flows/flow_texts.hpp"
#include "link/ice_global_mutex.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::engine {

namespace {

constexpr const char* kProgName = "quillon-prog";

// The families whose engine table entry names an engine of their own, with
// the settings through which the command line's choices reach it: the main
// flash's selection and file, and its verify option.
struct OwnEngineFamily {
  const char* family;
  bool CAppConfig_All::*programMain;
  std::string CAppConfig_All::*mainFile;
  bool CAppConfig_All::*verify;
};
const OwnEngineFamily kOwnEngineFamilies[] = {
    {"Yoxmer", &CAppConfig_All::TavrelM55_program_aprom, &CAppConfig_All::TavrelM55_file_aprom,
     &CAppConfig_All::TavrelM55_program_option_verify},
};

const OwnEngineFamily* OwnEngineOf(const flows::FamilySeries& series) {
  for (const OwnEngineFamily& f : kOwnEngineFamilies)
    if (series.family && series.family->name == std::string(f.family)) return &f;
  return nullptr;
}

// A series as --family takes it: its name without " Series".
std::string FamilyWord(const flows::FamilySeries& s) {
  std::string name = s.name;
  const std::string suffix = " Series";
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.resize(name.size() - suffix.size());
  return name;
}

// When the family's connect did not take the chip: the chip named, if the
// detection finds one of another family, with the --family it takes.
std::string OtherFamilyChip(CAppConfig_All& settings, const ProgOptions& o, const flows::FamilySeries& series) {
  const DetectedChip chip = DetectProgChip(settings, o.adapterId, o.adapterIndex);
  if (!chip.found) return {};
  const std::optional<flows::FamilySeries>& detected = chip.series;
  if (!detected || detected->family == series.family) return {};
  const std::string part = chip.part.empty() ? std::string("a chip") : chip.part;
  return "the chip attached is " + part + " of the " + detected->name + ", not of the " + series.name +
         " given with --family; nothing was changed. Use --family \"" +
         (flows::SeriesIdsOf(*detected->family).size() > 1 ? std::string(detected->family->name)
                                                           : FamilyWord(*detected)) +
         "\".";
}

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
  return chip;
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
      o.operation != ProgOperation::Read)
    return false;
  if (!OwnEngineOf(series)) return false;
  // The engine erases what it programs and resets only after a whole-chip
  // run; the board's SPI flash (with its SPI_Flash.ini) is the session run's.
  if (!o.erase || (o.reset && !o.region.empty())) return false;
  if (!o.region.empty()) {
    const flows::RegionRow* row = flows::FindRegionRow(*series.family, o.region);
    if (row && row->port != flows::PortKind::Algorithm) return false;
  }
  return true;
}

int RunFamilyEngineFlash(const ProgOptions& o, flows::FamilySeries series, std::ostream& out, std::ostream& err,
                         FamilyEngineRun& run) {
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
  // its data once only).
  std::shared_ptr<CHexBinFile> image;
  if (o.operation != ProgOperation::Read) {
    image = std::make_shared<CHexBinFile>(CHexBinFile::kNoLimit);
    CString loadError;
    if (!image->Load(MFilePath(o.file, std::string()), &loadError, 0xFF, 4) || image->m_length == 0)
      return fail(o.file + ": " + (loadError.IsEmpty() ? std::string("the file is empty") : loadError.str()),
                  kExitFailed);
    if (o.offset && image->m_segmentCount > 0) {
      run.error = HexOffsetRefusal(o.file);
      say(run.error);
      return kExitUsage;
    }
    run.checksum = image->m_crc32;
  }
  // The command line's choices win over the settings': its file is the main
  // flash's image (the settings may select further regions with their files).
  const OwnEngineFamily& own = *OwnEngineOf(series);
  if (!o.verify) settings.*own.verify = false;
  if (o.operation == ProgOperation::Program && o.region.empty()) {
    settings.*own.programMain = true;
    (settings.*own.mainFile).clear();
  }
  const std::string name = series.name;
  const std::optional<flows::FamilySeries> seriesCopy = series;
  std::unique_ptr<CChipProgrammerSession> engine = CreateSeriesEngine(&settings, std::move(series));
  engine->familyName = name;
  if (image) engine->UseLoadedImage(o.file, image);
  if (o.adapterId) {
    engine->adapterChoice.byId = true;
    engine->adapterChoice.id = *o.adapterId;
  } else if (o.adapterIndex) {
    engine->adapterChoice.index = *o.adapterIndex;
  }
  // Ctrl-C reaches the engine at its next step, as it reaches the session's run.
  CChipProgrammerSession* const running = engine.get();
  auto passStop = [running] {
    if (ProgStopRequested()) running->RequestStop();
  };
  engine->logSink = [&](const std::string& line) {
    passStop();
    say(line);
  };
  int last = -1;
  const char* operation = o.operation == ProgOperation::Program  ? "program"
                          : o.operation == ProgOperation::Verify ? "verify"
                                                                 : "read";
  engine->progressSink = [&](int percent) {
    passStop();
    if (!o.json || percent == last) return;
    last = percent;
    out << "{\"type\":\"progress\",\"operation\":\"" << operation << "\",\"phase\":\"" << operation
        << "\",\"percent\":" << percent << "}" << std::endl;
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
          ". Name the one to use with --adapter-id ID.");
      run.error = "several adapters attached";
      return kExitNoAdapter;
    }
  }
  std::string text;
  if (ProgStopRequested()) return fail("Stopped before the chip was reached: it is unchanged.", kExitFailed);
  if (!engine->OpenAdapter(text)) return fail(text, kExitNoAdapter);
  bool ok = false;
  const std::string& region = o.region;
  switch (o.operation) {
    case ProgOperation::Program:
      if (region.empty() && !o.offset) {
        ProgramRequest request;
        request.imageFile = o.file;
        request.eraseFirst = false;
        request.verifyAfter = o.verify;
        request.resetAfter = o.reset;
        ok = engine->Program(request, text);
      } else {
        ok = engine->ProgramRegion(region.empty() ? std::string("APROM") : region, o.file, true, o.verify, text,
                                   o.offset.value_or(0));
      }
      break;
    case ProgOperation::Verify:
      ok = region.empty() ? engine->Verify(o.file, text) : engine->VerifyRegion(region, o.file, text);
      break;
    default:
      ok = region.empty() ? engine->Read(o.file, text) : engine->ReadRegion(region, o.file, text);
      break;
  }
  const EngineResult& result = engine->LastResult();
  run.productId = result.productId;
  run.deviceId = result.partCode ? result.partCode : result.productId;
  const std::optional<uint32_t> difference = result.differenceAt;
  const bool connected = result.productId != 0;
  engine->CloseAdapter();
  if (!ok && !connected) {
    const std::string other = OtherFamilyChip(settings, o, *seriesCopy);
    if (!other.empty()) return fail(other, kExitFailed);
  }
  if (!ok) {
    run.checksum.reset();
    const PhaseReached reached = [&result](flows::ProgressEvent e) { return result.phasesReached.count(e) > 0; };
    // A stop, or a failure part of the way (the link lost), says what the
    // chip now holds, as the session's run says it.
    if (ProgStopRequested())
      return fail(connected ? StopText(o.operation, reached, o.file)
                            : std::string("Stopped while connecting: the chip is unchanged."),
                  kExitFailed);
    if (!difference && connected)
      if (const std::string holds = FailedPartWayText(o.operation, reached, o.file); !holds.empty())
        text += " " + holds;
    if (difference) {
      // The address once: a failure that names it already gives it up to the
      // line every compare ends with.
      char named[48], where[48];
      std::snprintf(named, sizeof named, " at address 0x%08X", *difference);
      if (const size_t at = text.find(named); at != std::string::npos) text.replace(at, std::strlen(named), ".");
      std::snprintf(where, sizeof where, " First difference at 0x%08X.", *difference);
      text += where;
    }
    return fail(text, kExitFailed);
  }
  if (o.operation == ProgOperation::Program) {
    say(QFLOW_TEXT(IDS_PROGRAM_FLASH_OK));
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
