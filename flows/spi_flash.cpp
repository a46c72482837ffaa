#include "flows/spi_flash.hpp"

#define SI_CONVERT_ICU
#include <SimpleIni.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/file_io.hpp"
#include "common/mfile_path.hpp"
#include "flows/flow_texts.hpp"
#include "flows/region_transfer.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// Paths longer than this do not fit the description's buffers; cutting one
// would name another file.
constexpr size_t kMaxPath = 259;
constexpr uint32_t kSector = 0x1000, kPage = 0x100;

bool ParseOffset(const std::string& text, uint32_t* out) {
  if (text.empty()) return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = text.c_str() + (hex ? 2 : 0);
  if (*digits == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(digits, &end, hex ? 16 : 10);
  if (errno || *end != '\0' || *digits == '-' || *digits == '+' || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

std::string Described(const std::filesystem::path& file, const std::string& why) {
  return "\"" + file.string() + "\": " + why;
}

bool IsUtf8(const std::string& text) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &err);
  return err == U_ZERO_ERROR || err == U_BUFFER_OVERFLOW_ERROR || err == U_STRING_NOT_TERMINATED_WARNING;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec) && std::filesystem::equivalent(a, b, ec))
    return true;
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

}  // namespace

std::optional<SpiFlashDescription> ReadSpiFlashDescription(const std::filesystem::path& folder,
                                                           const std::string& section, std::string* error) {
  const std::filesystem::path file = folder / kSpiFlashIniName;
  SpiFlashDescription d;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return d;
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    if (error) *error = Described(file, "cannot be read");
    return std::nullopt;
  }
  if (text.size() > 0x100000 || !IsUtf8(text)) {
    if (error) *error = Described(file, "is not a UTF-8 text file");
    return std::nullopt;
  }
  // UTF-8 text, each key once, one line per value: repeated keys are kept so
  // that they can be refused.
  CSimpleIniA ini(true, true, false);
  if (ini.LoadData(text) < 0) {
    if (error) *error = Described(file, "cannot be read");
    return std::nullopt;
  }
  for (const char* key : {"ProgramAlgorithm", "ProgramOffset", "ProgramFile", "OutputFile"}) {
    CSimpleIniA::TNamesDepend values;
    if (ini.GetAllValues(section.c_str(), key, values) && values.size() > 1) {
      if (error) *error = Described(file, std::string(key) + " appears more than once in [" + section + "]");
      return std::nullopt;
    }
  }
  auto path = [&](const char* key, std::filesystem::path* out) {
    const char* v = ini.GetValue(section.c_str(), key, "");
    if (std::strlen(v) > kMaxPath) {
      if (error) *error = Described(file, std::string(key) + " is longer than 259 characters");
      return false;
    }
    if (*v) *out = std::filesystem::path(v).is_absolute() ? std::filesystem::path(v) : folder / v;
    return true;
  };
  if (!path("ProgramAlgorithm", &d.algorithm) || !path("ProgramFile", &d.programFile) ||
      !path("OutputFile", &d.outputFile))
    return std::nullopt;
  const std::string offset = ini.GetValue(section.c_str(), "ProgramOffset", "0");
  if (!ParseOffset(offset, &d.offset)) {
    if (error) *error = Described(file, "ProgramOffset \"" + offset + "\" is not a number");
    return std::nullopt;
  }
  return d;
}

void CheckSpiFlashOutput(const SpiFlashJob& job) {
  if (job.outputFile.empty()) return;
  for (const auto& input : job.inputs) {
    if (input.empty() || !SameFile(job.outputFile, input)) continue;
    throw CICEException("The SPI flash output file \"" + job.outputFile.string() +
                            "\" is one of the files programming reads; choose another OutputFile.",
                        1);
  }
}

SpiFlashOutcome ProgramSpiFlash(CICE& ice, const FamilyDescription& d, Algorithms& a, CAxf_M0& spi, uint32_t ramSize,
                                const SpiFlashJob& job, FlowEvents& events) {
  SpiFlashOutcome outcome;
  CheckSpiFlashOutput(job);
  DownloadAlgorithms(ice, d, a, spi, ramSize, true);
  // The SPI-flash algorithm answers Init with the device it found there.
  if ((spi.Init(0, 0, 0) & 0xFFFFu) == 0xFFFFu) QFLOW_FAIL(IDS_CAN_NOT_DETECT_SPIFLASH_FOR_PROGRAMMING, 1);
  ScopedAxfInit uninit(&spi, 2);
  const uint32_t flashSize = job.identify ? job.identify(spi) : 0;
  if (job.identify && uint64_t(job.address) + job.data.size() > flashSize) QFLOW_FAIL(IDS_EXCEED_SPIFLASH, 1);
  // The device's own page entries, plain: the SPI flash holds the image as it is.
  FamilyDescription plain = d;
  plain.plainPageEntries = true;
  plain.scrambled = false;
  plain.pipelined = false;
  RegionTransfer t(ice, spi, plain, a.transferKey, events);
  const uint32_t size = static_cast<uint32_t>(job.data.size());
  uint64_t eraseEnd = uint64_t(job.address) + size;
  if (job.eraseLength) {
    uint64_t spanEnd = uint64_t(job.address) + *job.eraseLength;
    if (job.identify) spanEnd = std::min<uint64_t>(spanEnd, flashSize);
    eraseEnd = std::max(eraseEnd, spanEnd);
  }
  std::vector<uint32_t> sectors;
  for (uint64_t s = job.address & ~(kSector - 1); s < eraseEnd; s += kSector)
    sectors.push_back(static_cast<uint32_t>(s));
  if (!sectors.empty()) {
    Progress p{0, uint64_t(sectors.size()) * kSector};
    if (!t.EraseSectors(sectors, kSector, p, "SPI flash")) return outcome;
  }
  if (job.program) {
    events.Trace("SPI flash: " + std::to_string(size) + " bytes\n");
    if (!t.ProgramRegion(job.address, size, kPage, job.data.data(), nullptr, Progress{0, size}, "SPI flash"))
      return outcome;
  }
  if (job.verify) {
    if (!t.VerifyRegion(outcome.readBack, job.address, size, kPage, job.data.data(), nullptr, Progress{0, size},
                        Text(IDS_FAILED_TO_VERIFY_SPIFLASH, "IDS_FAILED_TO_VERIFY_SPIFLASH"), "SPI flash"))
      return outcome;
    if (!job.outputFile.empty()) {
      // Written beside the file and put in its place only when complete.
      SFileIO out;
      CString err;
      const MFilePath target(job.outputFile, std::string());
      bool ok = out.OpenPath(target, FileIO::kModeWrite, &err);
      if (ok) {
        const int n = static_cast<int>(outcome.readBack.size());
        ok = (n == 0 || out.Write(outcome.readBack.data(), n) == n);
        ok = out.CloseChecked(&err) && ok;
      }
      if (ok) {
        outcome.saved = true;
        events.Tell(TextWithText(IDS_DATA_SAVED_PS, "IDS_DATA_SAVED_PS", job.outputFile.string()), Icon::None);
      } else {
        events.Tell(err.IsEmpty() ? Described(job.outputFile, std::strerror(EIO)) : err.str(), Icon::Error);
      }
    }
  }
  outcome.completed = !events.Stopped();
  return outcome;
}

}  // namespace quillon::flows
