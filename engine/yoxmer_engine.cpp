#include "engine/yoxmer_engine.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "config/config.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/family_job.hpp"
#include "flows/plan_executor.hpp"

namespace quillon::engine {

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// One front-end region: its key, caption, kind and the settings it binds.
struct YoxmerRegionKey {
  const char* key;
  const char* caption;
  int32_t kind;
  bool CAppConfig_All::*selected;
  std::string CAppConfig_All::*file;
};

using C = CAppConfig_All;
const YoxmerRegionKey kYoxmerRegionKeys[] = {
    {"APROM", "APROM:", 1, &C::TavrelM55_program_aprom, &C::TavrelM55_file_aprom},
    {"APROMBank1", "APROM Bank1:", 0, &C::TavrelM55_program_aprom_bank1, &C::TavrelM55_file_aprom_bank1},
    {"APROMNS", "APROM NS:", 0, &C::TavrelM55_program_apromns, &C::TavrelM55_file_apromns},
    {"APROMNSBank1", "APROM NS Bank1:", 0, &C::TavrelM55_program_apromns_bank1, &C::TavrelM55_file_apromns_bank1},
    {"LDROM", "LDROM:", 0, &C::TavrelM55_program_ldrom, &C::TavrelM55_file_ldrom},
    {"NVM", "NVM (Data Flash):", 0, &C::TavrelM55_program_nvm, &C::TavrelM55_file_nvm},
    {"OTP", "OTP:", 0, &C::TavrelM55_program_otp, &C::TavrelM55_file_otp},
    {"KS", "KeyStore (KS):", 0, &C::TavrelM55_program_ks, &C::TavrelM55_file_ks},
    {"SPIM", "SPIM:", 0, &C::TavrelM55_program_spim, &C::TavrelM55_file_spim},
};

}  // namespace

std::string YoxmerRowName(const std::string& region) {
  const std::string upper = Upper(region);
  if (upper == "APROMBANK1") return "APROM BANK1";
  if (upper == "APROMNSBANK1") return "APROM_NS BANK1";
  return region;
}

CChipProgrammerYoxmer::CChipProgrammerYoxmer(CAppConfig_All* s, int id, int display, flows::FamilySeries series)
    : CChipProgrammerSession(s, id, display, std::move(series)) {
  // The link is tried at 2000, 1000 and 500 kHz, each after the reset that
  // holds the core; the connect's lines and its adapter query are the
  // session engine's.
  linkProfile.swdClockMaxKHz = 2000;
  linkProfile.swdClockMinKHz = 500;
  linkProfile.connectResetMode = 2;
  linkProfile.exchangeAttempts = 3;
  linkProfile.linksWithoutTarget = true;
  linkProfile.eraseAttachedLine = "Target MCU connected, algorithm loaded.";
  connectLoadsAlgorithm = true;
}

void CChipProgrammerYoxmer::ReportChip(const flows::ChipLayout& chip) {
  // The main flash the debugger reaches: the secure APROM, else the non-secure one.
  const flows::RegionLayout* aprom = flows::RegionBounds(chip, flows::ChipRegionKind(chip, flows::kRegionAprom));
  char line[128];
  std::snprintf(line, sizeof line, "Chip detected: PID=0x%08X DID=0x%08X APROM=0x%08X/%uKB page=%u", chip.productId,
                chip.partCode, aprom ? aprom->base : 0u, aprom ? aprom->size / 1024 : 0u, aprom ? aprom->pageSize : 0u);
  Log(line);
}

bool CChipProgrammerYoxmer::HasSelectedRegion() const {
  const CAppConfig_All* c = settings;
  return c && (c->TavrelM55_program_aprom || c->TavrelM55_program_aprom_bank1 || c->TavrelM55_program_apromns ||
               c->TavrelM55_program_apromns_bank1 || c->TavrelM55_program_ldrom || c->TavrelM55_program_nvm ||
               c->TavrelM55_program_otp || c->TavrelM55_program_ks || c->TavrelM55_program_spim ||
               c->TavrelM55_program_chip_setting);
}

bool CChipProgrammerYoxmer::Program(const ProgramRequest& request, std::string& err) {
  if (!HasSelectedRegion()) return CChipProgrammerSession::Program(request, err);
  return RunChipOperation("Program", "Program error: ", err, [&](ChipOperation& op) {
    connectLine = "Connecting to target MCU (with password exchange)...";
    if (!op.attach(err)) return false;
    Log("Target MCU connected, algorithm loaded.");
    return ProgramRegions(request, op, err);
  });
}

namespace {

// A selected region of the configuration: its name, kind and settings.
struct YoxmerRegionFile {
  const char* name;
  int kind;
  bool CAppConfig_All::*selected;
  std::string CAppConfig_All::*file;
};

const YoxmerRegionFile kYoxmerRegionFiles[] = {
    {"APROM", flows::kRegionAprom, &C::TavrelM55_program_aprom, &C::TavrelM55_file_aprom},
    {"APROMBank1", flows::kRegionAprom1, &C::TavrelM55_program_aprom_bank1, &C::TavrelM55_file_aprom_bank1},
    {"APROMNS", flows::kRegionApromNs, &C::TavrelM55_program_apromns, &C::TavrelM55_file_apromns},
    {"APROMNSBank1", flows::kRegionApromNs1, &C::TavrelM55_program_apromns_bank1, &C::TavrelM55_file_apromns_bank1},
    {"LDROM", flows::kRegionLdrom, &C::TavrelM55_program_ldrom, &C::TavrelM55_file_ldrom},
    {"NVM", flows::kRegionDataFlash, &C::TavrelM55_program_nvm, &C::TavrelM55_file_nvm},
    {"OTP", flows::kRegionOtp, &C::TavrelM55_program_otp, &C::TavrelM55_file_otp},
};

// No image of a region is read past this size before its region is known:
// the largest region (the SPIM window).
constexpr uint32_t kLargestRegionImage = flows::kTzM55SpimWindowSize;

std::string YoxmerText(const char* format, uint32_t a, uint32_t b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// A file setting as the run takes it: an empty setting reads back as the
// folder of the settings file, which names no file.
std::string FileSetting(const std::string& path) {
  std::error_code ec;
  return path.empty() || std::filesystem::is_directory(path, ec) ? std::string() : path;
}

}  // namespace

bool CChipProgrammerYoxmer::ProgramRegions(const ProgramRequest& request, ChipOperation& op, std::string& err) {
  CAppConfig_All& c = *settings;
  const flows::ChipLayout& chip = op.chip;
  // A debugger without secure access reaches only the non-secure side.
  const bool secure = chip.record.variant != 'N';
  flows::FamilyJob job;
  job.action = flows::JobAction::Program;
  // The configuration selects the chip setting as it selects the regions,
  // when the run is asked to write it at all.
  const bool chipSetting = request.chipSetting && c.TavrelM55_program_chip_setting;
  job.chipSetting = chipSetting;
  struct Span {
    std::string name;
    uint32_t from, to;
  };
  // The region each kind of image the run writes is, by the names above.
  std::map<int, std::string> regionNames;
  std::vector<Span> spans;
  // A file of a selected region; skip: none named, or an empty one (warned).
  auto load = [&](const std::string& name, const std::string& path, CHexBinFile& image, bool& skip) {
    skip = false;
    if (NamesNoFile(path)) {
      Log("WARNING: " + name + " enabled but no file selected; skipped.");
      skip = true;
      return true;
    }
    std::string why;
    uint64_t tooLarge = 0;
    if (!LoadRegionImage(path, image, why, kLargestRegionImage, &tooLarge)) {
      if (tooLarge) {
        err = "File too large for any region: " + path;
        return false;
      }
      if (why.rfind("File is empty: ", 0) == 0 && why.size() > 15) {
        Log("WARNING: " + name + " file is empty; skipped.");
        skip = true;
        return true;
      }
      err = why;
      return false;
    }
    return true;
  };
  auto add = [&](const std::string& name, int kind, const std::string& path, const CHexBinFile& image, uint32_t base) {
    regionNames.emplace(kind, name);
    regionNames.emplace(flows::ChipRegionKind(chip, kind), name);
    flows::JobRegion r;
    r.kind = kind;
    r.file = path;
    r.hex = image.m_segmentCount > 0;
    r.segments = flows::SegmentsOf(image);
    if (r.hex)
      for (const flows::ImageSegment& s : *r.segments)
        spans.push_back({name, s.address, s.address + static_cast<uint32_t>(s.bytes.size())});
    else
      spans.push_back({name, base, base + image.m_length});
    job.regions.push_back(std::move(r));
  };

  // The banks where the run leaves them: a boundary the chip setting writes
  // places the non-secure APROM on it (a chip with no boundary yet has none).
  const flows::ChipLayout banks = chipSetting ? flows::TzM55OffsetLayout(c, chip) : chip;
  // Every file is read and checked before anything is erased.
  for (const YoxmerRegionFile& f : kYoxmerRegionFiles) {
    if (!(c.*(f.selected))) continue;
    std::string path = FileSetting(c.*(f.file));
    if (path.empty() && f.kind == flows::kRegionAprom) path = request.imageFile;
    CHexBinFile image(CHexBinFile::kNoLimit);
    bool skip = false;
    if (!load(f.name, path, image, skip)) return false;
    if (skip) continue;
    uint32_t base = 0, size = 0;
    if (f.kind == flows::kRegionOtp) {
      base = flows::kTzM55Otp;
      size = secure ? flows::kTzM55OtpSize : 0;
    } else if (const flows::RegionLayout* r = flows::RegionBounds(banks, f.kind); r && r->Present()) {
      base = r->base;
      size = r->size;
    }
    // A selected region the chip does not have (the data flash of a part
    // without one, the secure side without secure debug) is not written
    // anywhere else (a secure APROM image never goes to the non-secure
    // flash): the run is refused before anything changes.
    if (size == 0) {
      err = std::string(f.name) +
            " is selected, but the connected chip has no such region in reach; nothing was "
            "written.";
      return false;
    }
    if (image.m_segmentCount == 0 && image.m_length > size) {
      err = std::string(f.name) + " data larger than region (" + std::to_string(image.m_length) + " bytes, region " +
            std::to_string(size) + " bytes).";
      return false;
    }
    // A HEX image's addresses outside its bank: refused before anything is said to be erased.
    if (f.kind == flows::kRegionAprom && image.m_segmentCount > 0 &&
        (image.m_start < base || uint64_t(image.m_start) + image.m_length > uint64_t(base) + size)) {
      char text[160];
      std::snprintf(text, sizeof text, "%s image of %u bytes at 0x%08X lies %s the %u-byte region at 0x%08X.", f.name,
                    image.m_length, image.m_start, image.m_start < base ? "below" : "beyond", size, base);
      err = text;
      return false;
    }
    add(f.name, f.kind, path, image, base);
  }
  if (c.TavrelM55_program_spim) {
    CHexBinFile image(CHexBinFile::kNoLimit);
    bool skip = false;
    if (!load("SPIM", FileSetting(c.TavrelM55_file_spim), image, skip)) return false;
    if (!skip) {
      if (!secure || chip.record.spim.size == 0) {
        err = "SPIM is selected, but the connected chip has no SPIM device in reach; nothing was written.";
        return false;
      }
      // The program's own SPIM algorithm unless the settings name another.
      const std::string algorithm = ResolveAlgorithmPath(flows::SpimAlgorithmName(c.yoxmer_algorithm_spim));
      std::error_code ec;
      if (!std::filesystem::is_regular_file(algorithm, ec)) {
        err = "SPIM algorithm not found: " + algorithm;
        return false;
      }
      add("SPIM", flows::kRegionExternalFlash, c.TavrelM55_file_spim, image, flows::kTzM55SpimWindow);
      job.spiFlash = flows::JobSpiFlash{};
      job.spiFlash->kind = flows::kRegionExternalFlash;
    }
  }
  // The newest CONFIG words of the history, as many as the chip's CONFIG
  // area holds.
  bool configWritten = false;
  if (chipSetting && secure && !c.TavrelM55_config_history.empty())
    if (const flows::RegionLayout* config = flows::RegionBounds(chip, flows::kRegionConfig);
        config && config->Present()) {
      const auto& row = c.TavrelM55_config_history.front();
      const size_t words = std::min<size_t>(row.size(), config->size / 4);
      std::array<uint32_t, 4> first;
      first.fill(0xFFFFFFFFu);
      std::copy_n(row.begin(), std::min<size_t>(words, 4), first.begin());
      // Words that lock the chip are written only when asked for by name.
      std::array<uint32_t, 4> after = chip.config;
      std::copy_n(row.begin(), std::min<size_t>(words, 4), after.begin());
      if (const std::string lockText = LockRefusal(chip, after); !lockText.empty() && !allowLock) {
        err = lockText;
        return false;
      }
      job.config = first;
      if (words > 4) job.configTail.assign(row.begin() + 4, row.begin() + static_cast<std::ptrdiff_t>(words));
      configWritten = true;
    }
  // The chip setting's requests, judged on the state the chip showed at connect
  // as the run's own writes judge them.
  const bool dpmWritten = chipSetting && flows::TzM55DpmRequest(c, chip, secure).has_value();
  const bool plmWritten = chipSetting && flows::TzM55PlmRequested(c, chip);
  const bool xomWritten = chipSetting && secure && flows::TzM55XomRequested(c);
  // A key store chosen without its file or a key to write is passed over
  // (the run writes none of it), as is one the debugger cannot reach.
  const bool keyStoreChosen = c.TavrelM55_program_ks && secure;
  const bool keyStore =
      keyStoreChosen && !FileSetting(c.TavrelM55_file_ks).empty() && (c.TavrelM55_ks_otpkey_write_flag & 0xFFFFu) != 0;
  if (c.TavrelM55_program_ks && !secure) Log("WARNING: the key store needs secure debug; skipped.");
  if (job.regions.empty() && !configWritten && !chipSetting && !keyStore) {
    if (keyStoreChosen) Log("WARNING: Key Store enabled but no file / write flag; skipped.");
    err = "No region selected to program (check region checkboxes/files).";
    return false;
  }

  // The serial number goes into the first image that holds all four of its bytes.
  std::optional<std::string> serialIn;
  const uint32_t serialAt = c.TavrelM55_program_option_sn_address, serial = c.TavrelM55_program_option_sn_start;
  if (c.TavrelM55_program_option_sn_write)
    for (const Span& s : spans)
      if (s.name != "SPIM" && s.from <= serialAt && uint64_t(serialAt) + 4 <= s.to) {
        job.serialNumber = flows::FamilyJob::SerialNumber{serialAt, serial};
        serialIn = s.name;
        break;
      }
  if (serialIn) {
    char line[160];
    std::snprintf(line, sizeof line, "Serial number 0x%08X written at 0x%08X (%s)", serial, serialAt,
                  serialIn->c_str());
    Log(line);
  }

  // The whole chip is erased when asked and the chip takes that erase (secure
  // debug, life-cycle stage 0 or 1); else the pages the images need.
  const bool chipErase =
      (request.eraseFirst || c.TavrelM55_program_option_erase_all) && flows::TzM55ChipEraseAllowed(chip);
  const bool verify = request.verifyAfter || c.TavrelM55_program_option_verify;
  job.erase = true;
  job.partialErase = !chipErase;
  job.verify = verify;
  job.resetAfter = request.resetAfter || c.TavrelM55_program_option_reset_after_program;

  // The lines as the run reaches each phase: the erase, the algorithm loaded
  // again after a chip erase, the chip settings and each region as it is
  // written, the end of the writing, each region as it compares.
  struct Told {
    bool erased = false, reloaded = false, writing = false, written = false;
    int lastKind = -1;
    std::set<std::string> verified, programmed;
  } told;
  const auto erased = [&] {
    if (std::exchange(told.erased, true)) return;
    Log(chipErase ? "Erase complete. Reloading algorithm..." : "Sector erase complete.");
  };
  const auto reloaded = [&] {
    erased();
    if (chipErase && !std::exchange(told.reloaded, true)) Log("Algorithm reloaded.");
  };
  const auto writing = [&] {
    reloaded();
    if (std::exchange(told.writing, true)) return;
    ReportProgress(30);
  };
  // Once the run has written everything: the chip settings it wrote (the
  // protection and life-cycle requests go in after the regions), the key
  // store, then the compare of each region.
  const auto written = [&] {
    writing();
    if (std::exchange(told.written, true)) return;
    // A region the run wrote without a piece of its own told (an area the
    // run writes entry by entry) is named with the others.
    for (const Span& span : spans)
      if (told.programmed.insert(span.name).second) Log("Programming region: " + span.name);
    Log("Flash region programming complete.");
    if (configWritten) Log("CONFIG written.");
    if (chipSetting && secure && c.TavrelM55_nscba_write) Log("NSCBA written.");
    if (xomWritten) Log("XOM settings written.");
    if (dpmWritten) Log("DPM settings written.");
    if (plmWritten) Log("PLM stage advanced.");
    if (keyStore) {
      const unsigned n = static_cast<unsigned>(std::popcount(c.TavrelM55_ks_otpkey_write_flag & 0xFFFFu));
      Log(YoxmerText(n == 1 ? "Key Store: %u entry written." : "Key Store: %u entries written.", n));
    } else if (keyStoreChosen) {
      Log("WARNING: Key Store enabled but no file / write flag; skipped.");
    }
    if (verify && !spans.empty()) Log("Verifying regions...");
  };
  // Each region is compared as soon as it is written; the lines tell the
  // compares once the writing is done.
  std::vector<std::string> compared;
  const auto verifiedOk = [&](const std::string& name) {
    if (told.verified.insert(name).second) Log("Verify OK: " + name);
  };
  if (op.phases) {
    op.phases->seen = [&](flows::ProgressEvent event, uint32_t value) {
      if (event == flows::ProgressEvent::WriteConfigPercent) {
        // The chip erase is done at 60, its algorithm loaded again at 100.
        if (value >= 60) erased();
        if (value >= 100) reloaded();
      } else if (event == flows::ProgressEvent::ProgramPercent) {
        writing();
      }
    };
    op.phases->programming = [&](int kind) {
      writing();
      if (kind == std::exchange(told.lastKind, kind)) return;
      if (const auto name = regionNames.find(kind);
          name != regionNames.end() && told.programmed.insert(name->second).second)
        Log("Programming region: " + name->second);
    };
    op.phases->verified = [&](const flows::VerifyResult& result) {
      if (!result.matched) return;
      if (const auto name = regionNames.find(result.kind); name != regionNames.end()) compared.push_back(name->second);
    };
  }
  struct Unwatch {
    ChipOperation::Phases* phases;
    ~Unwatch() {
      if (phases) *phases = {};
    }
  } unwatch{op.phases};
  // A key store passed over is not the run's to write.
  struct KeepKeyStore {
    bool& chosen;
    bool was;
    ~KeepKeyStore() { chosen = was; }
  } keepKeyStore{c.TavrelM55_program_ks, c.TavrelM55_program_ks};
  if (keyStoreChosen && !keyStore) c.TavrelM55_program_ks = false;
  ReportProgress(15);
  Log(chipErase ? "Erasing flash (chip erase)..." : "Erasing sectors per region...");
  try {
    op.runJob(job, "");
  } catch (const flows::VerifyMismatch& e) {
    std::string where = YoxmerText("0x%08X", e.address);
    for (const Span& s : spans)
      if (e.address >= s.from && e.address < s.to) where = s.name;
    err = "Verify FAILED in region: " + where;
    return false;
  }
  written();
  // The next chip takes the next number; only a number that was written is used up.
  if (serialIn) c.TavrelM55_program_option_sn_start = serial + 1;
  if (verify) {
    for (const std::string& name : compared) verifiedOk(name);
    for (const Span& s : spans) verifiedOk(s.name);
  }
  ReportProgress(100);
  Log("All selected operations completed.");
  return true;
}

bool CChipProgrammerYoxmer::ProgramRegion(const std::string& region, const std::string& imageFile, bool eraseFirst,
                                          bool verifyAfter, std::string& err, unsigned offset) {
  return CChipProgrammerSession::ProgramRegion(YoxmerRowName(region), imageFile, eraseFirst, verifyAfter, err, offset);
}

bool CChipProgrammerYoxmer::ReadRegion(const std::string& region, const std::string& outputFile, std::string& err) {
  return CChipProgrammerSession::ReadRegion(YoxmerRowName(region), outputFile, err);
}

bool CChipProgrammerYoxmer::VerifyRegion(const std::string& region, const std::string& imageFile, std::string& err,
                                         unsigned offset) {
  return CChipProgrammerSession::VerifyRegion(YoxmerRowName(region), imageFile, err, offset);
}

std::string CChipProgrammerYoxmer::GetChipInfo() {
  if (!ice || !linked) return {};
  try {
    const uint32_t id = ice->ReadMemWord(0x50000000u, true);
    const uint32_t version = ice->GetAdapterInfo(0xFFFFFFFFu);
    char text[80];
    std::snprintf(text, sizeof text, "Device ID: 0x%08X\nFirmware version: %u\n", id, version);
    return text;
  } catch (...) {
    return "Error reading chip info";
  }
}

RegionList CChipProgrammerYoxmer::GetRegions() {
  RegionList list;
  list.title = "Regions";
  list.flags = {true, true, true, true};
  for (const YoxmerRegionKey& k : kYoxmerRegionKeys) {
    RegionEntry e;
    e.key = k.key;
    e.caption = k.caption;
    e.kind = k.kind;
    if (CAppConfig_All* c = settings) {
      const auto selected = k.selected;
      const auto file = k.file;
      e.getSelected = [c, selected] { return c->*selected; };
      e.setSelected = [c, selected](bool on) { c->*selected = on; };
      e.getFilePath = [c, file] { return c->*file; };
      e.setFilePath = [c, file](const std::string& path) {
        if (&path != &(c->*file)) c->*file = path;
      };
    }
    list.entries.push_back(std::move(e));
  }
  return TiedToEngine(std::move(list));
}

}  // namespace quillon::engine
