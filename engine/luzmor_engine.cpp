#include "engine/luzmor_engine.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "engine/settings_job.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/families/krivax_records.hpp"
#include "flows/family_job.hpp"

namespace quillon::engine {

namespace {

namespace fs = std::filesystem;

// Where the family's flash algorithm takes the chip settings.
constexpr uint32_t kNscbaRecord = 0x00210800u;
constexpr uint32_t kXomRecord = 0x00200000u;
constexpr uint32_t kDpmRecord = 0x00610000u;
constexpr uint32_t kPlmRecord = 0x00610800u;
constexpr uint32_t kKeyStoreRecord = 0x40035000u;
constexpr uint32_t kOtpBase = 0x00310000u, kOtpSize = 3072;
// What the chip shows of them.
constexpr uint32_t kXomRegions = 0x4000C0D0u, kXomStatus = 0x4000C0E0u;
constexpr uint32_t kDpmSecureStatus = 0xF0001604u, kDpmNsStatus = 0xF0001654u;
constexpr uint32_t kPlmState = 0x4002F704u;
constexpr uint32_t kDpmUnlocked = 0x40000u, kDpmRetriesUsed = 0x40u;
constexpr uint32_t kDefaultPage = 2048;
constexpr uint32_t kErased = 0xFFFFFFFFu;
// Key files are small: anything longer than this is no key file.
constexpr size_t kKeyFileMost = 64 * 1024;

constexpr const char* kNotConnected = "Varrow is not connected.";
// An operation that writes the chip loads the algorithms with a fresh password
// exchange.
constexpr const char* kLoadingWithExchange = "Loading algorithm (with password exchange)...";

// The flash algorithm's result a refused transfer names ("... (flash algorithm
// result N)."), none for a fault of the link.
std::optional<unsigned> AlgorithmResultOf(const char* text) {
  const char* at = std::strstr(text, "(flash algorithm result ");
  unsigned result = 0;
  if (at && std::sscanf(at, "(flash algorithm result %u)", &result) == 1) return result;
  return std::nullopt;
}

template <class... Args>
std::string Format(const char* pattern, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void Put(std::vector<uint8_t>& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

uint32_t WordAt(const std::vector<uint8_t>& b, size_t at = 0) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The boundary word in the information flash (0xFFFFFFFF: not programmed),
// read by the flash algorithm; an adapter failure is said as the read's own.
std::optional<uint32_t> ReadNscbaWord(const std::function<std::vector<uint8_t>(uint32_t, uint32_t)>& read,
                                      std::string& err) {
  try {
    const std::vector<uint8_t> word = read(kNscbaRecord, 4);
    if (word.size() != 4) throw CICEException("stopped.", 1);
    return WordAt(word);
  } catch (const CICEException& e) {
    err = "Read NSCBA failed: " + IceExceptionText(e);
    return std::nullopt;
  }
}

// Key material leaves no copy behind in freed memory.
void Wipe(std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
  bytes.clear();
}
void Wipe(std::vector<uint32_t>& words) {
  if (!words.empty()) explicit_bzero(words.data(), words.size() * sizeof(uint32_t));
  words.clear();
}

// The chip is seen with secure debug access when its secure APROM is.
bool SecureAccess(const flows::ChipLayout& chip) {
  const flows::RegionLayout* aprom = chip.Find(flows::kRegionAprom);
  return aprom && aprom->Present();
}

uint32_t PageOf(const flows::ChipLayout& chip) {
  for (int kind : {flows::kRegionAprom, flows::kRegionApromNs})
    if (const flows::RegionLayout* r = chip.Find(kind); r && r->pageSize) return r->pageSize;
  return kDefaultPage;
}

// A file read whole, at most `most` bytes (more: `tooLong` set); raw bytes.
bool ReadRaw(const std::string& path, size_t most, std::vector<uint8_t>& out, bool& tooLong, std::string& err) {
  out.clear();
  tooLong = false;
  std::error_code ec;
  if (path.empty()) return true;
  if (!fs::is_regular_file(path, ec)) {
    err = "Cannot open file: " + path;
    return false;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    err = "Cannot open file: " + path;
    return false;
  }
  out.resize(most + 1);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (f.bad()) {
    Wipe(out);
    err = "Failed to read file: " + path;
    return false;
  }
  out.resize(static_cast<size_t>(f.gcount()));
  if (out.size() > most) tooLong = true;
  return true;
}

// Raw bytes into a file, replaced only once they are all written.
bool SaveRaw(const std::string& path, const std::vector<uint8_t>& bytes, std::string& err) {
  const std::string part = path + ".part";
  {
    std::ofstream f(part, std::ios::binary | std::ios::trunc);
    if (!f) {
      err = "Cannot create file: " + path;
      return false;
    }
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
      std::error_code ec;
      fs::remove(part, ec);
      err = "Failed to write file: " + path;
      return false;
    }
  }
  std::error_code ec;
  fs::rename(part, path, ec);
  if (ec) {
    fs::remove(part, ec);
    err = "Failed to write file: " + path;
    return false;
  }
  return true;
}

// An OTP image file: not empty, and no larger than the OTP area.
bool ReadOtpImage(const std::string& file, std::vector<uint8_t>& data, std::string& err) {
  bool tooLong = false;
  if (!ReadRaw(file, kOtpSize, data, tooLong, err)) return false;
  if (data.empty()) {
    err = "File is empty: " + file;
    return false;
  }
  if (tooLong) {
    err = "File is larger than the OTP area.";
    return false;
  }
  return true;
}

// False with the first difference when what the OTP area holds (read from
// its base, as long as the image) is not the image.
bool SameAsOtp(const std::vector<uint8_t>& data, const std::vector<uint8_t>& chip, std::string& err) {
  for (size_t i = 0; i < data.size(); ++i)
    if (chip[i] != data[i]) {
      err = Format("OTP verify FAILED at 0x%08lX: expected 0x%02X, read 0x%02X.",
                   static_cast<unsigned long>(kOtpBase + i), unsigned(data[i]), unsigned(chip[i]));
      return false;
    }
  return true;
}

// A job's copy of key material wiped once the job has run (or failed).
struct WipeAreas {
  flows::FamilyJob& job;
  ~WipeAreas() {
    for (flows::AreaWrite& a : job.areas) Wipe(a.bytes);
  }
};

// The XOM status text of region `index` from the chip's registers.
std::string XomText(CICE& ice, int index, uint32_t page) {
  const uint32_t status = ice.ReadMemWord(kXomStatus, false);
  const uint32_t word = ice.ReadMemWord(kXomRegions + 4u * static_cast<uint32_t>(index), false);
  const uint32_t base = word >> 8, pages = word & 0xFFu;
  const uint32_t end = base + pages * page - 1;
  const char* plural = pages == 1 ? "" : "s";
  std::string text;
  if (status & (1u << index))
    text = Format("Active, 0x%08X-0x%08X (%u page%s, execute-only)", base, end, pages, plural);
  else if (word != kErased && pages != 0 && pages != 0xFF)
    text = Format("Configured but not active, 0x%08X-0x%08X (%u page%s) - needs a power-on reset", base, end, pages,
                  plural);
  else
    text = "Inactive";
  text += Format("  [XOMSTS=0x%08X XOMR%dSTS=0x%08X]", status, index, word);
  if (text.size() > 191) text.resize(191);
  return text;
}

const char* PlmName(uint32_t stage) {
  switch (stage) {
    case 0:
      return "Vendor";
    case 1:
      return "OEM";
    default:
      return "Deployed/RMA/Unknown";
  }
}

std::string DpmLine(const char* side, uint32_t w) {
  return Format("%s: %s state, %s, password updated %u/7 times", side, (w & 0x10000u) ? "CLOSE" : "OPEN",
                (w & 0x20000u) ? "LOCKED" : "unlocked", (w >> 8) & 7u);
}

// Adapter and other exceptions of an operation that does not run through the
// session (status reads): the prefix and the adapter's text, or the fixed one.
template <class Body>
bool Guard(const char* prefix, const char* unknown, std::string& err, Body body) {
  try {
    return body();
  } catch (const CICEException& e) {
    return FailWithIceError(err, prefix, e);
  } catch (...) {
    err = unknown;
    return false;
  }
}

}  // namespace

// ---------------------------------------------------------------- regions

RegionList CChipProgrammerLuzmor::GetRegions() {
  RegionList list = CChipProgrammerTavrelMCore::GetRegions();
  for (auto [key, caption] : {std::pair{"APROMNS", "APROM NS:"}, {"OTP", "OTP:"}, {"ROTPK", "ROTPK / OTP Key:"}}) {
    RegionEntry e;
    e.key = key;
    e.caption = caption;
    list.entries.push_back(std::move(e));
  }
  return list;
}

bool CChipProgrammerLuzmor::NormalizeSpecialRegion(const std::string& name, std::string& normalised) {
  const std::string u = Upper(name);
  normalised.clear();
  if (u == "APROMNS" || u == "OTP")
    normalised = u;
  else if (u == "ROTPK" || u == "OTPKEY" || u == "SECUREKEY")
    normalised = "ROTPK";
  return !normalised.empty();
}

bool CChipProgrammerLuzmor::ProgramRegion(const std::string& region, const std::string& file, bool erase, bool verify,
                                          std::string& err, unsigned offset) {
  std::string name;
  if (!NormalizeSpecialRegion(region, name))
    return CChipProgrammerTavrelMCore::ProgramRegion(region, file, erase, verify, err, offset);
  if (offset) {
    err = "Offset programming is not supported for region '" + name + "'.";
    return false;
  }
  if (name == "APROMNS") return ProgramAPROMNS(file, erase, verify, err);
  if (name == "OTP") return ProgramOTP(file, err);
  return WriteROTPK(file, 0, err);
}

bool CChipProgrammerLuzmor::ReadRegion(const std::string& region, const std::string& file, std::string& err) {
  std::string name;
  if (!NormalizeSpecialRegion(region, name)) return CChipProgrammerTavrelMCore::ReadRegion(region, file, err);
  if (name == "APROMNS") return ReadAPROMNS(file, err);
  if (name == "OTP") return ReadOTP(file, err);
  err = "The ROTPK cannot be read back; Key Store OTP keys are write-only by hardware design.";
  return false;
}

bool CChipProgrammerLuzmor::VerifyRegion(const std::string& region, const std::string& file, std::string& err,
                                         unsigned offset) {
  std::string name;
  if (!NormalizeSpecialRegion(region, name)) return CChipProgrammerTavrelMCore::VerifyRegion(region, file, err, offset);
  if (offset) {
    err = "Offset verify is not supported for region '" + name + "'.";
    return false;
  }
  if (name == "APROMNS") return VerifyAPROMNS(file, err);
  if (name == "OTP") return VerifyOTP(file, err);
  err = "The ROTPK cannot be verified; Key Store OTP keys are write-only by hardware design.";
  return false;
}

// ---------------------------------------------------------------- APROMNS

bool CChipProgrammerLuzmor::CheckAPROMNS(const char* prefix, std::string& err, uint32_t* size, const char* loading) {
  return RunAttached("APROMNS", prefix, nullptr, err, [&](ChipOperation& op) {
    Log(loading);
    const std::optional<uint32_t> read = ReadNscbaWord(op.read, err);
    if (!read) return false;
    const uint32_t nscba = *read;
    if (nscba == kErased) {
      err =
          "NSCBA is not programmed yet, so the chip has no non-secure APROM region. Write the boundary first (-W "
          "NSCBA <addr>).";
      return false;
    }
    const uint32_t flash = op.chip.record.flashSize;
    if (!flash) {
      err = "Cannot read the chip's flash layout.";
      return false;
    }
    const uint32_t page = PageOf(op.chip);
    const uint32_t split = ((nscba & ~flows::kKrivaxMirrorBoundary) & 0xFFFFFFu) / page * page;
    if (split == 0 || split >= flash) {
      err = "The non-secure region is empty: NSCBA covers the whole program flash.";
      return false;
    }
    // The chip takes a new boundary at its next power-on: until then its
    // non-secure area is where the old one put it, and nothing is placed by
    // the new one.
    const flows::RegionLayout* ns = op.chip.Find(flows::kRegionApromNs);
    if (!ns || !ns->Present() || (ns->base & ~0x10000000u) != split) {
      err = Format(
          "NSCBA 0x%08X is written but not yet in effect on the chip; power-cycle the target before using "
          "APROMNS.",
          nscba);
      return false;
    }
    Log(Format("APROMNS region: 0x%08lX, size 0x%08lX", static_cast<unsigned long>(split),
               static_cast<unsigned long>(flash - split)));
    if (size) *size = flash - split;
    return true;
  });
}

bool CChipProgrammerLuzmor::ProgramAPROMNS(const std::string& file, bool erase, bool verify, std::string& err) {
  uint32_t size = 0;
  if (!CheckAPROMNS("APROMNS program error: ", err, &size, kLoadingWithExchange)) return false;
  std::vector<uint8_t> data;
  if (!ReadRegionFile(file, data, err)) return false;
  if (data.empty()) {
    err = "File is empty: " + file;
    return false;
  }
  if (data.size() > size) {
    err = "File is larger than the non-secure APROM region.";
    return false;
  }
  return AfterCheck([&] { return ProgramNamedRegion("APROMNS", "APROMNS", file, erase, verify, err, 0); });
}

bool CChipProgrammerLuzmor::AfterCheck(const std::function<bool()>& operation) {
  // The check attached the chip and loaded the algorithm just now: the
  // operation's own attach tells neither again.
  quietNextAttach = true;
  const bool ok = operation();
  quietNextAttach = false;
  return ok;
}

namespace {

// The log lines that begin with `ending` left out while `operation` runs: the
// shared region read and compare tell their own end, where these operations
// tell theirs.
bool WithoutEndLine(CChipProgrammer& engine, const std::string& ending, const std::function<bool()>& operation) {
  struct Restore {
    std::function<void(const std::string&)>& sink;
    std::function<void(const std::string&)> saved;
    ~Restore() { sink = saved; }
  } restore{engine.logSink, engine.logSink};
  engine.logSink = [&restore, &ending](const std::string& line) {
    if (line.rfind(ending, 0) == 0) return;
    if (restore.saved) restore.saved(line);
  };
  return operation();
}

}  // namespace

bool CChipProgrammerLuzmor::ReadAPROMNS(const std::string& file, std::string& err) {
  if (!CheckAPROMNS("APROMNS read error: ", err)) return false;
  if (!WithoutEndLine(*this, "Read complete: ", [&] {
        return AfterCheck([&] { return CChipProgrammerTavrelMCore::ReadRegion("APROMNS", file, err); });
      }))
    return false;
  Log("APROMNS read complete.");
  return true;
}

bool CChipProgrammerLuzmor::VerifyAPROMNS(const std::string& file, std::string& err) {
  std::vector<uint8_t> data;
  if (!ReadRegionFile(file, data, err)) return false;
  if (data.empty()) {
    err = "File is empty: " + file;
    return false;
  }
  uint32_t size = 0;
  if (!CheckAPROMNS("APROMNS verify error: ", err, &size)) return false;
  if (data.size() > size) {
    err = "File is larger than the non-secure APROM region.";
    return false;
  }
  if (!WithoutEndLine(*this, "Verify OK - region matches file", [&] {
        return AfterCheck([&] { return CChipProgrammerTavrelMCore::VerifyRegion("APROMNS", file, err, 0); });
      })) {
    if (err.rfind("Verify FAILED", 0) == 0) err = "APROMNS verify FAILED";
    return false;
  }
  Log("APROMNS verify OK.");
  return true;
}

bool CChipProgrammerLuzmor::RunAttached(const char* operation, const char* prefix, const char* secureOnly,
                                        std::string& err, const std::function<bool(ChipOperation&)>& body) {
  return RunChipOperation(
      operation, prefix, err,
      [&](ChipOperation& op) {
        // The attach logs its own "Connecting" line.
        if (!op.attach(err)) return false;
        if (secureOnly && !SecureAccess(op.chip)) {
          err = secureOnly;
          return false;
        }
        return body(op);
      },
      "unknown exception");
}

// ---------------------------------------------------------------- OTP

bool CChipProgrammerLuzmor::ProgramOTP(const std::string& file, std::string& err) {
  std::vector<uint8_t> data;
  if (!ReadOtpImage(file, data, err)) return false;
  const char* secureOnly = "The OTP area can only be programmed from the secure debug domain.";
  return RunAttached("ProgramOTP", "OTP program error: ", secureOnly, err, [&](ChipOperation& op) {
    // A one-time bit once programmed stays so: an image that needs such a bit
    // back is refused before anything is written, and what was written is
    // read back, so a chip that holds something else is never reported
    // programmed.
    Log(kLoadingWithExchange);
    const uint32_t length = static_cast<uint32_t>(data.size());
    const std::vector<uint8_t> before = op.read(kOtpBase, length);
    if (before.size() != length) throw CICEException("stopped.", 1);
    for (uint32_t i = 0; i < length; ++i)
      if ((before[i] & data[i]) != data[i]) {
        err = Format("The OTP area already holds 0x%02X at 0x%08lX, which cannot be programmed to 0x%02X.",
                     unsigned(before[i]), static_cast<unsigned long>(kOtpBase + i), unsigned(data[i]));
        return false;
      }
    Log("Programming OTP (this cannot be undone)...");
    ReportProgress(30);
    // Whole words; the fill leaves the OTP bits after the data as they are.
    std::vector<uint8_t> bytes = data;
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0xFF);
    flows::FamilyJob job = AreaOnlyJob({SettingsArea("OTP", kOtpBase, std::move(bytes), false)});
    op.runJob(job, "OTP");
    const std::vector<uint8_t> after = op.read(kOtpBase, length);
    if (after.size() != length) throw CICEException("stopped.", 1);
    if (!SameAsOtp(data, after, err)) return false;
    ReportProgress(100);
    Log("OTP programming complete.");
    return true;
  });
}

bool CChipProgrammerLuzmor::ReadOTP(const std::string& file, std::string& err) {
  const char* secureOnly = "The OTP area can only be read from the secure debug domain.";
  return RunAttached("ReadOTP", "OTP read error: ", secureOnly, err, [&](ChipOperation& op) {
    Log("Loading algorithm...");
    ReportProgress(10);
    const std::vector<uint8_t> bytes = op.read(kOtpBase, kOtpSize);
    if (bytes.size() != kOtpSize) throw CICEException("stopped.", 1);
    if (!file.empty() && !SaveRaw(file, bytes, err)) return false;
    ReportProgress(100);
    Log("OTP read complete.");
    return true;
  });
}

bool CChipProgrammerLuzmor::VerifyOTP(const std::string& file, std::string& err) {
  std::vector<uint8_t> data;
  if (!ReadOtpImage(file, data, err)) return false;
  const char* secureOnly = "The OTP area can only be read from the secure debug domain.";
  return RunAttached("VerifyOTP", "OTP verify error: ", secureOnly, err, [&](ChipOperation& op) {
    Log("Loading algorithm...");
    ReportProgress(30);
    const std::vector<uint8_t> chip = op.read(kOtpBase, static_cast<uint32_t>(data.size()));
    if (chip.size() != data.size()) throw CICEException("stopped.", 1);
    if (!SameAsOtp(data, chip, err)) return false;
    ReportProgress(100);
    Log("OTP verify OK.");
    return true;
  });
}

// ---------------------------------------------------------------- erase

bool CChipProgrammerLuzmor::EraseRegion(const std::string& region, unsigned offset, unsigned pageCount,
                                        std::string& err) {
  const std::string name = Upper(region);
  if (name.rfind("XOM", 0) == 0) {
    if (name == "XOM") return EraseXom(-1, err);
    if (name.size() == 4 && name[3] >= '0' && name[3] <= '3') return EraseXom(name[3] - '0', err);
    err = "Unknown region '" + region + "'; expected XOM or XOM0..XOM3.";
    return false;
  }
  int kind = -1;
  if (name == "APROM") kind = flows::kRegionAprom;
  if (name == "APROMNS") kind = flows::kRegionApromNs;
  if (name == "LDROM") kind = flows::kRegionLdrom;
  if (name == "NVM" || name == "DATAFLASH" || name == "DF") kind = flows::kRegionDataFlash;
  if (kind < 0) {
    err = "Unknown region '" + region + "'; expected APROM, APROMNS, LDROM or NVM.";
    return false;
  }
  const bool nonSecure = kind == flows::kRegionApromNs;
  if (nonSecure && !CheckAPROMNS("Erase region failed: ", err, nullptr, kLoadingWithExchange)) return false;
  quietNextAttach = nonSecure;
  const bool erased = RunAttached("EraseRegion", "Erase region failed: ", nullptr, err, [&](ChipOperation& op) {
    const flows::RegionLayout* r = flows::RegionBounds(op.chip, kind);
    if (!r || !r->Present()) {
      err = "Region '" + region + "' is not present on this chip.";
      return false;
    }
    const uint32_t page = PageOf(op.chip);
    if (offset % page) {
      err = Format("The erase offset 0x%08X is not aligned to the flash page size (0x%X).", offset, page);
      return false;
    }
    if (offset >= r->size) {
      err = "The erase offset is outside the region.";
      return false;
    }
    const uint64_t bytes = pageCount ? uint64_t(pageCount) * page : uint64_t(r->size) - offset;
    if (uint64_t(offset) + bytes > r->size) {
      err = "The requested page count runs past the end of the region.";
      return false;
    }
    const uint32_t address = r->base + offset;
    // The non-secure APROM's check loaded the algorithms already.
    if (!nonSecure) Log(kLoadingWithExchange);
    Log(Format("Erasing %s: 0x%08lX, 0x%08lX byte(s)...", name.c_str(), static_cast<unsigned long>(address),
               static_cast<unsigned long>(bytes)));
    ReportProgress(30);
    // The pages erased by the record's plan (an execute-only region met goes
    // whole), then left erased: the span is written with the erased value
    // and read back, so an erase the chip refused does not pass.
    flows::FamilyJob job =
        ErasePagesJob(kind, {{address, std::vector<uint8_t>(static_cast<size_t>(bytes), 0xFF)}}, true, false);
    op.runJob(job, name.c_str());
    ReportProgress(100);
    Log("Erase complete.");
    return true;
  });
  quietNextAttach = false;
  return erased;
}

bool CChipProgrammerLuzmor::EraseXom(int index, std::string& err) {
  if (index >= 4) {
    err = "Invalid XOM index; expected 0..3.";
    return false;
  }
  const char* secureOnly = "XOM regions can only be erased from the secure debug domain.";
  return RunAttached("EraseXOM", "Erase XOM failed: ", secureOnly, err, [&](ChipOperation& op) {
    // The regions the chip has set, as its controller shows them.
    std::vector<flows::ImageSegment> spans;
    uint32_t pagesTotal = 0;
    const uint32_t page = PageOf(op.chip);
    for (int n = 0; n < 4; ++n) {
      if (index >= 0 && n != index) continue;
      const uint32_t w = ice->ReadMemWord(kXomRegions + 4u * static_cast<uint32_t>(n), false);
      const uint32_t pages = w & 0xFFu;
      if (pages == 0 || pages == 0xFF) continue;
      spans.push_back({w >> 8, std::vector<uint8_t>(size_t{pages} * page, 0xFF)});
      pagesTotal += pages;
    }
    if (spans.empty()) {
      err = index < 0 ? std::string("No XOM region is set; there is nothing to erase.")
                      : "XOM" + std::to_string(index) + " is not set; there is nothing to erase.";
      err += " Note that XOMSTS/XOMRnSTS only reflect a freshly written record after a power-on reset.";
      return false;
    }
    Log(kLoadingWithExchange);
    Log(Format("Erasing %u XOM region(s), %u page(s) total...", unsigned(spans.size()), pagesTotal));
    ReportProgress(40);
    // A page erase that meets an execute-only region erases the region whole
    // (the record's plan), its setting with it.
    flows::FamilyJob job = ErasePagesJob(flows::kRegionAprom, std::move(spans), false, true);
    op.runJob(job, "XOM");
    ReportProgress(100);
    Log("XOM erase complete.");
    return true;
  });
}

// ---------------------------------------------------------------- DPM and PLM

bool CChipProgrammerLuzmor::InputDPMPassword(bool secure, const std::vector<uint32_t>& password, std::string& err) {
  if (password.size() != 4) {
    err = "The DPM password must be exactly four 32-bit words.";
    return false;
  }
  if (!ice || !linked) {
    err = kNotConnected;
    return false;
  }
  return Guard("Input DPM password failed: ", "Input DPM password failed: unknown exception", err, [&] {
    Log(secure ? "Comparing the secure (DPMS) password..." : "Comparing the non-secure (DPMNS) password...");
    std::vector<uint32_t> words(password.begin(), password.end());
    uint32_t status = 0;
    try {
      status = ice->SendDpmPassword(secure ? 1 : 0, words.data());
    } catch (...) {
      Wipe(words);
      throw;
    }
    Wipe(words);
    if (status & kDpmUnlocked) {
      Log(secure ? "Secure debug unlocked." : "Non-secure debug unlocked.");
      return true;
    }
    err = Format(
        "DPM password rejected (status 0x%08X)%s.", status,
        (status & kDpmRetriesUsed) ? "; the maximum number of retries has been reached, power-cycle the target" : "");
    return false;
  });
}

bool CChipProgrammerLuzmor::ReadDPM(std::string& state, std::string& err) {
  if (!ice || !linked) {
    err = kNotConnected;
    return false;
  }
  return Guard("Read DPM status failed: ", "Read DPM status failed: unknown error.", err, [&] {
    const uint32_t ns = ice->ReadMemWord(kDpmNsStatus, false);
    const bool secure = flows::SecureDebugAccess(*ice);
    std::string text;
    if (secure) text = DpmLine("DPM_S ", ice->ReadMemWord(kDpmSecureStatus, false)) + "\n";
    text += DpmLine("DPM_NS", ns);
    if (!secure) text += "\n(Secure DPM status requires secure debug access.)";
    state = text;
    return true;
  });
}

bool CChipProgrammerLuzmor::ReadPLM(std::string& stage, std::string& err) {
  if (!ice || !linked) {
    err = kNotConnected;
    return false;
  }
  return Guard("Read PLM failed: ", "Read PLM failed: unknown error.", err, [&] {
    const uint32_t s = ice->ReadMemWord(kPlmState, false) & 7u;
    stage = Format("%s (stage=%u)", PlmName(s), s);
    return true;
  });
}

std::vector<uint8_t> CChipProgrammerLuzmor::DpmControlBlock(bool secure, int mode,
                                                            const std::vector<uint32_t>& password) {
  static constexpr uint32_t kModeBits[4] = {0x2u, 0x1u, 0x8u, 0x9u};
  const uint32_t bits = kModeBits[mode & 3];
  std::vector<uint8_t> block;
  Put(block, secure ? bits : bits << 16);
  const bool update = mode >= 2 && password.size() == 4;
  for (int side : {1, 0})
    for (size_t i = 0; i < 4; ++i) Put(block, update && (side == 1) == secure ? password[i] : 0u);
  return block;
}

bool CChipProgrammerLuzmor::WriteDPM(bool secure, int mode, const std::vector<uint32_t>& password, std::string& err) {
  if (mode < 0 || mode > 3) {
    err = "Invalid DPM mode; expected 0 (lock), 1 (disable), 2 (update password) or 3 (update password + disable).";
    return false;
  }
  if (mode >= 2 && password.size() != 4) {
    err = "DPM password update requires exactly four 32-bit words.";
    return false;
  }
  const char* secureOnly =
      secure ? "The secure DPM (DPMS) can only be programmed from the secure debug domain." : nullptr;
  return RunAttached("WriteDPM", "Write DPM failed: ", secureOnly, err, [&](ChipOperation& op) {
    Log(kLoadingWithExchange);
    flows::FamilyJob job =
        AreaOnlyJob({SettingsArea("DPM record", kDpmRecord, DpmControlBlock(secure, mode, password), false)});
    WipeAreas wipe{job};
    Log(Format("Writing %s DPM control = 0x%08X...", secure ? "secure (DPMS)" : "non-secure (DPMNS)",
               WordAt(job.areas[0].bytes)));
    ReportProgress(50);
    op.runJob(job, "DPM");
    ReportProgress(100);
    Log("DPM setting written. Power-cycle the target for it to take effect.");
    return true;
  });
}

bool CChipProgrammerLuzmor::WritePLM(int stage, std::string& err) {
  if (stage != 1 && stage != 3 && stage != 7) {
    err = "Invalid PLM stage; expected 1 (OEM), 3 (Deployed) or 7 (RMA).";
    return false;
  }
  const char* secureOnly = "The PLM stage can only be advanced from the secure debug domain.";
  return RunAttached("WritePLM", "Write PLM failed: ", secureOnly, err, [&](ChipOperation& op) {
    const uint32_t current = ice->ReadMemWord(kPlmState, false) & 7u;
    const uint32_t wanted = static_cast<uint32_t>(stage);
    if (current >= wanted) {
      err = Format("The PLM stage is already %u; it can only move forward (requested %u).", current, wanted);
      return false;
    }
    Log(kLoadingWithExchange);
    Log(Format("Advancing PLM stage %u -> %u (this cannot be undone)...", current, wanted));
    ReportProgress(50);
    std::vector<uint8_t> word;
    Put(word, wanted);
    flows::FamilyJob job = AreaOnlyJob({SettingsArea("PLM stage", kPlmRecord, std::move(word), false)});
    op.runJob(job, "PLM");
    ReportProgress(100);
    Log("PLM stage written. Power-cycle the target for it to take effect.");
    return true;
  });
}

bool CChipProgrammerLuzmor::WriteNSCBA(unsigned boundary, bool bit31, std::string& err) {
  // Without secure debug access the chip shows only its non-secure APROM.
  const char* secureOnly = "NSCBA can only be programmed from the secure debug domain.";
  return RunAttached("WriteNSCBA", "Write NSCBA failed: ", secureOnly, err, [&](ChipOperation& op) {
    Log(kLoadingWithExchange);
    const flows::RegionLayout* aprom = op.chip.Find(flows::kRegionAprom);
    const uint32_t base = aprom->base;
    const uint32_t flash = op.chip.record.flashSize ? op.chip.record.flashSize : aprom->size;
    if (base != 0 && boundary >= base) boundary -= base;
    BoundaryWordPlace place;
    place.address = kNscbaRecord;
    place.page = PageOf(op.chip);
    place.span = flash;
    // The word in the information flash, which the chip takes at its next
    // power-on (the layout shows the one it took at the last).
    place.read = [&](std::string& why) { return ReadNscbaWord(op.read, why); };
    return WriteBoundaryWord(op, boundary, bit31, place, err);
  });
}

// ---------------------------------------------------------------- XOM

bool CChipProgrammerLuzmor::ReadXOM(int index, std::string& status, std::string& err) {
  if (!ice || !linked) {
    err = kNotConnected;
    return false;
  }
  if (index < 0 || index > 3) {
    err = "Invalid XOM index; expected 0..3.";
    return false;
  }
  return Guard("Read XOM failed: ", "Read XOM failed: unknown error.", err, [&] {
    if (!flows::SecureDebugAccess(*ice)) {
      err = "Reading XOM configuration requires secure debug access.";
      return false;
    }
    status = XomText(*ice, index, pageSize ? pageSize : kDefaultPage);
    return true;
  });
}

bool CChipProgrammerLuzmor::WriteXOM(int index, unsigned base, unsigned pages, bool debugMode, std::string& err) {
  if (index < 0 || index > 3) {
    err = "Invalid XOM index; expected 0..3.";
    return false;
  }
  if (pages == 0 || pages > 255) {
    err = "Invalid XOM page count; expected 1..255.";
    return false;
  }
  const char* secureOnly = "XOM regions can only be programmed from the secure debug domain.";
  return RunAttached("WriteXOM", "Write XOM failed: ", secureOnly, err, [&](ChipOperation& op) {
    const uint32_t page = PageOf(op.chip);
    if (base % page) {
      err = Format("XOM base 0x%08X is not aligned to the flash page size (0x%X).", base, page);
      return false;
    }
    const uint32_t flash = op.chip.record.flashSize;
    if (!flash) {
      err = "Cannot read the chip's flash layout.";
      return false;
    }
    if (base < page || uint64_t(base) + uint64_t(pages) * page > flash) {
      err = Format(
          "The requested XOM range lies outside the program flash (allowed 0x%08X-0x%08X; the first page cannot be "
          "execute-only).",
          page, flash - 1);
      return false;
    }
    // A status that cannot be read does not stop the write: the registers
    // are only a report of what the controller loaded at its last power-on.
    std::optional<std::string> now;
    try {
      now = XomText(*ice, index, page);
    } catch (const CICEException&) {
    }
    if (now && now->rfind("Inactive", 0) != 0) {
      err = "XOM" + std::to_string(index) + " is already set (" + *now + "); erase it first with -E XOM" +
            std::to_string(index) + ".";
      return false;
    }
    Log(kLoadingWithExchange);
    Log(Format("Writing XOM%d: base 0x%08X, %u page%s%s...", index, base, pages, pages == 1 ? "" : "s",
               debugMode ? ", debug mode" : ""));
    ReportProgress(40);
    std::vector<uint8_t> block;
    for (uint32_t w : {static_cast<uint32_t>(index), base, pages, debugMode ? 1u : 0u}) Put(block, w);
    flows::FamilyJob job = AreaOnlyJob({SettingsArea(flows::kJozrekXomArea, kXomRecord, std::move(block), false)});
    try {
      op.runJob(job, "XOM");
    } catch (const CICEException& e) {
      // The algorithm's own answer to the setting is the user's to see.
      const std::optional<unsigned> code = AlgorithmResultOf(e.GetText());
      if (!code) throw;
      err = Format("The flash algorithm rejected the XOM setting (code %d).", static_cast<int>(*code));
      return false;
    }
    // The controller loads the setting only at a power-on.
    try {
      Log("XOM" + std::to_string(index) + " still reads: " + XomText(*ice, index, page));
    } catch (const CICEException&) {
    }
    ReportProgress(100);
    Log("XOM setting written. The FMC only loads XOMSTS/XOMRnSTS at power-on reset: remove target power (a "
        "debugger "
        "reset or adapter tri-state is not enough), then re-read with -R XOM.");
    return true;
  });
}

// ---------------------------------------------------------------- key store

uint32_t CChipProgrammerLuzmor::OtpKeyMetadata(uint32_t m) {
  m = (m & 0x1F00u) == 0 ? m | 0x80000600u : m | 0x80000000u;
  // Bits 20-25 take the slot number when the record is built.
  return m & 0xFC0FFFFFu;
}

namespace {

// One key-store record {slot mask, metadata, 32 key bytes}; the record's plan
// checks afterwards that the store holds a key in the slot.
flows::AreaWrite KeyStoreRecord(int slot, uint32_t metadata, const uint8_t* key) {
  std::vector<uint8_t> record;
  record.reserve(40);
  Put(record, 1u << slot);
  Put(record, metadata | static_cast<uint32_t>(slot) << 20);
  record.insert(record.end(), key, key + 32);
  return SettingsArea((std::string(flows::kKrivaxKeyStoreArea) + " " + std::to_string(slot)).c_str(), kKeyStoreRecord,
                      std::move(record), false);
}

}  // namespace

bool CChipProgrammerLuzmor::WriteOTPKey(const std::string& keyFile, int slot, uint32_t metadata, std::string& err) {
  if (slot < 0 || slot > 7) {
    err = Format("Invalid OTP key slot; expected 0..%d.", 7);
    return false;
  }
  std::vector<uint8_t> key;
  bool tooLong = false;
  if (!ReadRaw(keyFile, kKeyFileMost, key, tooLong, err)) return false;
  if (key.size() < 32) {
    err =
        Format("OTP key file must hold at least 32 bytes; '%s' has %u byte(s).", keyFile.c_str(), unsigned(key.size()));
    Wipe(key);
    return false;
  }
  const char* secureOnly = "Key Store OTP keys can only be programmed from the secure debug domain.";
  const bool ok = RunAttached("WriteOTPKey", "Write OTP Key failed: ", secureOnly, err, [&](ChipOperation& op) {
    Log(kLoadingWithExchange);
    if (op.chip.keyStoreStatus & (1u << slot)) {
      err = Format("OTP key slot %d already holds a key; a key-store OTP slot is written once.", slot);
      return false;
    }
    const uint32_t meta = OtpKeyMetadata(metadata);
    Log(Format("Writing OTP key slot %d, metadata 0x%08X (this cannot be undone)...", slot, meta));
    ReportProgress(50);
    if (!WriteKeyStoreKey(op, slot, meta, key.data(), err)) return false;
    ReportProgress(100);
    Log("OTP key written. Power-cycle the target for it to take effect.");
    return true;
  });
  Wipe(key);
  return ok;
}

bool CChipProgrammerLuzmor::WriteROTPK(const std::string& keyFile, unsigned attribute, std::string& err) {
  std::vector<uint8_t> key;
  bool tooLong = false;
  if (!ReadRaw(keyFile, kKeyFileMost, key, tooLong, err)) return false;
  if (key.size() < 64) {
    err = Format("ROTPK file must hold a 64-byte ECC P-256 public key (X||Y); '%s' has %u byte(s).", keyFile.c_str(),
                 unsigned(key.size()));
    Wipe(key);
    return false;
  }
  const char* secureOnly = "The ROTPK can only be programmed from the secure debug domain.";
  const bool ok = RunAttached("WriteROTPK", "Write ROTPK failed: ", secureOnly, err, [&](ChipOperation& op) {
    Log(kLoadingWithExchange);
    if (op.chip.keyStoreStatus & 0x3u) {
      err = "Key-store OTP slots 0 and 1 already hold a key; the ROTPK is written once.";
      return false;
    }
    const uint32_t meta = RotpkMetadata(attribute);
    Log("Writing ROTPK to OTP key slots 0 and 1 (this cannot be undone)...");
    // Slot by slot, each checked in the store before the next.
    for (int slot : {0, 1}) {
      ReportProgress(slot ? 70 : 40);
      if (!WriteKeyStoreKey(op, slot, meta, key.data() + 32 * slot, err)) return false;
    }
    ReportProgress(100);
    Log("ROTPK written. Power-cycle the target for it to take effect.");
    return true;
  });
  Wipe(key);
  return ok;
}

bool CChipProgrammerLuzmor::WriteKeyStoreKey(ChipOperation& op, int slot, uint32_t metadata, const uint8_t* key,
                                             std::string& err) {
  flows::FamilyJob job = AreaOnlyJob({KeyStoreRecord(slot, metadata, key)});
  WipeAreas wipe{job};
  try {
    op.runJob(job, "Key Store");
  } catch (const CICEException& e) {
    err = "Write Key Store OTP key failed: " + IceExceptionText(e);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- serial number

bool CChipProgrammerLuzmor::WriteSerialNumber(unsigned address, unsigned value, std::string& err) {
  if (address % 4) {
    err = "The serial-number address must be 32-bit aligned.";
    return false;
  }
  return RunAttached("WriteSerialNumber", "Write Serial Number failed: ", nullptr, err, [&](ChipOperation& op) {
    bool inside = false;
    for (int kind : {flows::kRegionAprom, flows::kRegionDataFlash, flows::kRegionLdrom})
      if (const flows::RegionLayout* r = flows::RegionBounds(op.chip, kind); r && r->Contains(address, 4))
        inside = true;
    if (!inside) {
      err = Format("0x%08X is not inside the APROM, NVM or LDROM of this chip.", address);
      return false;
    }
    Log(kLoadingWithExchange);
    Log(Format("Writing serial number 0x%08X to 0x%08X...", value, address));
    ReportProgress(40);
    std::vector<uint8_t> bytes;
    Put(bytes, value);
    flows::FamilyJob job = AreaOnlyJob({SettingsArea("serial number", address, std::move(bytes), false)});
    op.runJob(job, "serial number");
    ReportProgress(80);
    const std::vector<uint8_t> back = op.read(address, 4);
    if (back.size() != 4) throw CICEException("stopped.", 1);
    if (WordAt(back) != value) {
      err =
          Format("Serial number verify FAILED: wrote 0x%08X, read back 0x%08X (the location may not have been erased).",
                 value, WordAt(back));
      return false;
    }
    ReportProgress(100);
    Log("Serial number written and verified.");
    return true;
  });
}

}  // namespace quillon::engine
