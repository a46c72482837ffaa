#include "engine/yoxmer_engine.hpp"

#include <cctype>
#include <cstdio>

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

bool CChipProgrammerYoxmer::Connect(std::string& err) {
  Log("Opening USB port...");
  ReportProgress(20);
  if (!OpenAdapter(err)) {
    // A held or missing adapter keeps the session's own reason.
    if (err.empty()) err = "No Varrow adapter found. Check USB connection and drivers.";
    return false;
  }
  char line[64];
  std::snprintf(line, sizeof line, "Varrow found (%d device(s))", GetAdapterCount());
  Log(line);
  ReportProgress(50);
  // A target that does not answer fails the connect: the record's layout is
  // only known from the chip, and programming on guessed defaults could write
  // the wrong addresses.
  return CChipProgrammerSession::Connect(err);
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
