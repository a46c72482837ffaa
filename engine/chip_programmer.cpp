#include "engine/chip_programmer.hpp"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "common/mfile_path.hpp"
#include "config/config.hpp"
#include "engine/family_table.hpp"
#include "engine/region_layouts.hpp"
#include "flows/offline_area.hpp"
#include "link/protocol.hpp"
#include "platform/os/os.hpp"

namespace quillon::engine {
namespace {

constexpr const char* kNoAdapter = "Not connected to a Varrow adapter.";
// The build number the adapter is asked about when the engine wants its Pro flag.
constexpr uint32_t kPowerQueryBuild = 8062;
// The error code the adapter gives an offline-error query when none is recorded.
constexpr int kNoOfflineError = 13;

std::string Family(const std::string& name) { return "'" + name + "' family in this build."; }

}  // namespace

CChipProgrammer::CChipProgrammer(CAppConfig_All* s, int id, int display)
    : settings(s), familyId(id), displaySeriesId(display), familyName(FamilySeriesName(id)) {}

CChipProgrammer::~CChipProgrammer() {
  alive_->store(false);
  if (ice && ownsIce) {
    try {
      ice->Close();
    } catch (...) {
    }
    delete ice;
  }
  ice = nullptr;
}

void CChipProgrammer::Log(const std::string& line) const {
  if (logSink) logSink(line);
}

void CChipProgrammer::ReportProgress(int percent) const {
  if (progressSink) progressSink(percent);
}

bool CChipProgrammer::Guarded(const char* prefix, std::string& err, const std::function<bool(CICE&)>& body) {
  if (!ice) {
    err = kNoAdapter;
    return false;
  }
  try {
    return body(*ice);
  } catch (const CICEException& e) {
    err = prefix + IceExceptionText(e);
  } catch (...) {
    err = std::string(prefix) + "unknown error.";
  }
  return false;
}

// ---------------------------------------------------------------- base slots

void CChipProgrammer::CloseAdapter() {
  if (ice) {
    if (ownsIce) {
      try {
        ice->Close();
      } catch (...) {
      }
      delete ice;
    }
    ice = nullptr;
  }
  linked = false;
}

std::vector<uint32_t> CChipProgrammer::ListAdapterIds() { return {}; }

bool CChipProgrammer::ProgramRegion(const std::string& region, const std::string& file, bool erase, bool verify,
                                    std::string& err, unsigned offset) {
  if (IsApromRegion(region) && offset == 0) return Program(ProgramRequest{file, erase, verify, false}, err);
  if (IsApromRegion(region)) {
    err = "Offset programming is not supported for the " + Family(familyName);
    return false;
  }
  err = "Region '" + region + "' programming is not supported for the " + Family(familyName);
  return false;
}

bool CChipProgrammer::ReadRegion(const std::string& region, const std::string& file, std::string& err) {
  if (IsApromRegion(region)) return Read(file, err);
  err = "Region '" + region + "' read is not supported for the " + Family(familyName);
  return false;
}

bool CChipProgrammer::VerifyRegion(const std::string& region, const std::string& file, std::string& err,
                                   unsigned offset) {
  if (IsApromRegion(region) && offset == 0) return Verify(file, err);
  if (IsApromRegion(region)) {
    err = "Offset verify is not supported for the " + Family(familyName);
    return false;
  }
  err = "Region '" + region + "' verify is not supported for the " + Family(familyName);
  return false;
}

bool CChipProgrammer::TryLink(unsigned, std::string& err) {
  if (linked) return true;
  if (!Connect(err)) return false;
  linked = true;
  return true;
}

bool CChipProgrammer::DetectGeometry(ChipGeometry&, std::string& err) {
  err = "DetectGeometry is not implemented for this family.";
  return false;
}

bool CChipProgrammer::LoadAlgorithm(std::string& err) {
  if (linked) return true;
  err = "LoadAlgorithm requires an established link (call TryLink first).";
  return false;
}

bool CChipProgrammer::ReadIdentity(ChipIdentity&, std::string& err) {
  return ReportUnsupported("Read Identity (DID/CID/UID/UCID)", familyName, err);
}
bool CChipProgrammer::ReadChecksum(unsigned, unsigned, unsigned&, std::string& err) {
  return ReportUnsupported("Read Checksum", familyName, err);
}

bool CChipProgrammer::Reset(bool system, std::string& err) {
  return Guarded("Reset failed: ", err, [&](CICE& a) {
    Log(system ? "System reset..." : "Hardware reset...");
    a.MCU_RESET(system ? 2 : 1, 0, 0, 0);
    Log("Reset done.");
    return true;
  });
}

int CChipProgrammer::GetAdapterCount() {
  if (!ice) return 0;
  try {
    return static_cast<int>(ice->GetDeviceCount());
  } catch (...) {
    return 0;
  }
}

bool CChipProgrammer::CanControlTargetPower(std::string& err) {
  uint8_t pro = 0;
  ice->GetAdapterInfo(kPowerQueryBuild, nullptr, &pro);
  if (pro != 0) return true;
  err = "This Varrow cannot control target power (Varrow Pro hardware required).";
  return false;
}

bool CChipProgrammer::SetTargetPower(bool on, std::string& err) {
  return Guarded("Target power request failed: ", err, [&](CICE& a) {
    if (!CanControlTargetPower(err)) return false;
    unsigned clock = 0;
    short voltage = 0;
    a.Get_Config(&clock, nullptr, &voltage);
    if (clock == 0) clock = 500;
    uint32_t mv = static_cast<uint16_t>(voltage);
    if (mv == 0) mv = 3300;
    uint8_t powered = 0;
    if (!a.SetClockAndPower(clock, mv, on, nullptr, &powered)) {
      err = "The adapter rejected the target power request.";
      return false;
    }
    if (on && !powered) {
      err = "The adapter reports that target power was not supplied.";
      return false;
    }
    Log(on ? "Target power ON" : "Target power OFF");
    return true;
  });
}

bool CChipProgrammer::ReleaseIcePins(bool powerOff, std::string& err) {
  return Guarded("Release ICE pins failed: ", err, [&](CICE& a) {
    if (powerOff && !CanControlTargetPower(err)) return false;
    a.MCU_RESET(6, 4, powerOff ? 3 : 0, 0);
    Log(powerOff ? "ICE pins tri-stated, target power disabled" : "ICE pins tri-stated");
    linked = false;
    return true;
  });
}

bool CChipProgrammer::ForceErase(std::string& err) {
  return Guarded("Force erase failed: ", err, [&](CICE& a) {
    Log("Force erase: issuing whole-chip erase without attaching...");
    ReportProgress(20);
    try {
      a.MCU_RESET(2, 0, 0, 0);
    } catch (...) {
    }
    a.Erase_FlashChip(0, nullptr, 0);
    ReportProgress(100);
    Log("Force erase complete.");
    return true;
  });
}

// The offline area is the one the family windows write and read (the kit's
// layout per adapter generation), so the engine counts what they count.
bool CChipProgrammer::EraseOfflineData(std::string& err) {
  return Guarded("Erase offline data failed: ", err, [&](CICE& a) {
    const int generation = a.Get_PortState();
    if (!flows::OfflineLayoutFor(generation)) throw CICEException("This Varrow adapter does not support offline data.");
    switch (flows::ProbeOfflineArea(&a, generation)) {
      case flows::OfflineAreaFound::NoLayout:
        throw CICEException("Cannot read Varrow offline data layout.");
      case flows::OfflineAreaFound::NoArea:
        throw CICEException("This Varrow adapter has no offline data area.");
      default:
        break;
    }
    Log(generation == 0   ? "Erasing offline data on Varrow (Varrow1)..."
        : generation == 1 ? "Erasing offline data on Varrow (Varrow2)..."
                          : "Erasing offline data on Varrow (Varrow3)...");
    flows::EraseAdapterOfflineData(&a);
    try {
      a.SetFlashMode(2);
    } catch (const CICEException&) {
    }
    try {
      a.SetFlashMode(0);
    } catch (...) {
    }
    Log("Offline data erased.");
    return true;
  });
}

bool CChipProgrammer::ReadOfflineStatistics(OfflineStatistics& out, std::string& err) {
  return Guarded("Read offline statistics failed: ", err, [&](CICE& a) {
    out = OfflineStatistics{};
    const int generation = a.Get_PortState();
    const flows::OfflineAreaLayout* layout = flows::OfflineLayoutFor(generation);
    if (!layout) {
      err = "This Varrow adapter does not support offline programming.";
      return false;
    }
    std::vector<uint8_t> header(layout->headerReadSize, 0xFF);
    uint32_t pass = 0, total = 0;
    switch (flows::ReadOfflineArea(&a, generation, header.data(), &pass, &total)) {
      case flows::OfflineAreaFound::NoLayout:
        err = "Cannot read the Varrow offline data layout.";
        return false;
      case flows::OfflineAreaFound::NoArea:
        err = "This Varrow adapter has no offline data area.";
        return false;
      case flows::OfflineAreaFound::NoData:
        err = "No offline data is stored in this Varrow adapter.";
        return false;
      case flows::OfflineAreaFound::Data:
        break;
    }
    auto word = [&](size_t i) {
      return uint32_t(header[4 * i]) | uint32_t(header[4 * i + 1]) << 8 | uint32_t(header[4 * i + 2]) << 16 |
             uint32_t(header[4 * i + 3]) << 24;
    };
    out.infoWord1 = word(1);
    out.infoWord2 = word(2);
    out.timeWord = word(7);
    out.limitWord = word(8);
    out.passCount = pass;
    out.totalCount = total;
    out.failCount = total > pass ? total - pass : 0;
    return true;
  });
}

bool CChipProgrammer::ReadOfflineError(int& code, int& word1, int& word2, std::string& err) {
  code = word1 = word2 = 0;
  if (!ice) {
    err = kNoAdapter;
    return false;
  }
  try {
    code = ice->GetOfflineError(&word1, &word2);
    return true;
  } catch (const CICEException& e) {
    if (ice->GetLastCmdError() == kNoOfflineError) {
      code = word1 = word2 = 0;
      return true;
    }
    err = "Read offline error failed: " + IceExceptionText(e);
  } catch (...) {
    err = "Read offline error failed: unknown error.";
  }
  return false;
}

bool CChipProgrammer::ReadOfflineErrorCode(int& code, std::string& err) {
  int w1 = 0, w2 = 0;
  return ReadOfflineError(code, w1, w2, err);
}

bool CChipProgrammer::ProgramOffline(const OfflineProgramRequest&, std::string& err) {
  err = "Offline programming is not supported for the " + Family(familyName);
  return false;
}

bool CChipProgrammer::ReadOfflineInfo(std::string&, std::string& err) {
  err = "Reading offline data information is not supported for the " + Family(familyName);
  return false;
}

bool CChipProgrammer::ReadDPM(std::string&, std::string& err) { return ReportUnsupported("Read DPM", familyName, err); }
bool CChipProgrammer::ReadPLM(std::string&, std::string& err) { return ReportUnsupported("Read PLM", familyName, err); }
bool CChipProgrammer::ReadXOM(int, std::string&, std::string& err) {
  return ReportUnsupported("Read XOM", familyName, err);
}
bool CChipProgrammer::EraseRegion(const std::string& region, unsigned, unsigned, std::string& err) {
  return ReportUnsupported("Erase region '" + region + "'", familyName, err);
}
bool CChipProgrammer::WriteSerialNumber(unsigned, unsigned, std::string& err) {
  return ReportUnsupported("Write Serial Number", familyName, err);
}
bool CChipProgrammer::WriteXOM(int, unsigned, unsigned, bool, std::string& err) {
  return ReportUnsupported("Write XOM", familyName, err);
}
bool CChipProgrammer::WriteConfigWords(const std::vector<uint32_t>&, std::string& err) {
  return ReportUnsupported("Write CONFIG", familyName, err);
}
bool CChipProgrammer::WriteNSCBA(unsigned, bool, std::string& err) {
  return ReportUnsupported("Write NSCBA", familyName, err);
}
bool CChipProgrammer::WriteDPM(bool, int, const std::vector<uint32_t>&, std::string& err) {
  return ReportUnsupported("Write DPM", familyName, err);
}
bool CChipProgrammer::WritePLM(int, std::string& err) { return ReportUnsupported("Write PLM", familyName, err); }
bool CChipProgrammer::WriteROTPK(const std::string&, unsigned, std::string& err) {
  return ReportUnsupported("Write ROTPK", familyName, err);
}
bool CChipProgrammer::WriteOTPKey(const std::string&, int, uint32_t, std::string& err) {
  return ReportUnsupported("Write OTP Key", familyName, err);
}
bool CChipProgrammer::InputDPMPassword(bool, const std::vector<uint32_t>&, std::string& err) {
  return ReportUnsupported("Input DPM Password", familyName, err);
}

std::string CChipProgrammer::GetChipInfo() { return {}; }

RegionList CChipProgrammer::GetRegions() {
  const std::string key = FamilyKeyFromId(familyId);
  std::vector<RegionEntry> entries;
  RegionList list;
  list.title = "Regions";
  list.flags = {false, false, false, true};
  if (!RegionEntriesOf(key, entries)) {
    RegionEntry aprom;
    aprom.key = "APROM";
    aprom.caption = "APROM File:";
    aprom.kind = 1;
    RegionEntry data;
    data.key = "DataFlash";
    data.caption = "Data Flash File:";
    data.kind = 2;
    list.entries = {aprom, data};
    return list;
  }
  list.entries = std::move(entries);
  BindFamilyRegions(settings, key.c_str(), list);
  BindFamilyConfigLayout(settings, key.c_str(), list);
  return TiedToEngine(std::move(list));
}

RegionList CChipProgrammer::TiedToEngine(RegionList list) const {
  TieRegionList(list, alive_);
  return list;
}

// ---------------------------------------------------------------- helpers

bool ReportUnsupported(const std::string& operation, const std::string& family, std::string& err) {
  err = "Operation '" + operation + "' is not supported for the '" + family + "' family in this build.";
  return false;
}

bool Utf8FileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string GetExecutableDir() {
  std::string dir = os::ExecutableFolder().string();
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

std::string ResolveAlgorithmPath(const std::string& name) {
  if (Utf8FileExists(name)) return name;
  const size_t cut = name.find_last_of("\\/");
  const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  const std::string dir = GetExecutableDir();
  if (!dir.empty() && !base.empty()) {
    const std::string candidate = dir + "/" + base;
    if (Utf8FileExists(candidate)) return candidate;
  }
  return name;
}

std::string ResolveSettingAlgorithmPath(const std::string& setting) {
  if (setting.empty()) return setting;
  const std::string written = AbsoluteToExeRelative(setting);
  if (IsRelativePath(CString(written)) && Utf8FileExists(written)) return written;
  const std::string placed = IsRelativePath(CString(setting)) ? ExeRelativeToAbsolute(setting) : setting;
  if (Utf8FileExists(placed)) return placed;
  const std::string found = ResolveAlgorithmPath(placed);
  // Found in neither place: the name as the settings file holds it (a name
  // without a folder is read back placed in the program's folder), so that
  // the failure to load it names what the user wrote.
  if (Utf8FileExists(found)) return found;
  return IsRelativePath(CString(written)) ? written : setting;
}

std::string ScrubErrorText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.size() - i >= 4 && text.compare(i, 4, "Enc_") == 0) {
      i += 4;
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_') &&
             static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
      out += "secure programming command";
      continue;
    }
    out += text[i++];
  }
  return out;
}

std::string IceExceptionText(const CICEException& e) {
  const char* t = e.GetText();
  return ScrubErrorText(t ? t : "");
}

bool IsApromRegion(const std::string& region) {
  if (region.empty()) return true;
  if (region.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i)
    if (std::toupper(static_cast<unsigned char>(region[i])) != "APROM"[i]) return false;
  return true;
}

}  // namespace quillon::engine
