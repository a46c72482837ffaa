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
#include "link/protocol.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// Paths longer than this do not fit the description's buffers; cutting one
// would name another file.
constexpr size_t kMaxPath = 259;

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

void CheckSpiFlashOutput(const std::filesystem::path& outputFile, const std::vector<std::filesystem::path>& inputs) {
  if (outputFile.empty()) return;
  for (const auto& input : inputs) {
    if (input.empty() || !SameFile(outputFile, input)) continue;
    throw CICEException("The SPI flash output file \"" + outputFile.string() +
                            "\" is one of the files programming reads; choose another OutputFile.",
                        1);
  }
}

bool SaveSpiFlashReadBack(const std::filesystem::path& outputFile, const std::vector<uint8_t>& bytes,
                          FlowEvents& events) {
  if (outputFile.empty()) return false;
  // Written beside the file and put in its place only when complete.
  SFileIO out;
  CString err;
  const MFilePath target(outputFile, std::string());
  bool ok = out.OpenPath(target, FileIO::kModeWrite, &err);
  if (ok) {
    const int n = static_cast<int>(bytes.size());
    ok = (n == 0 || out.Write(bytes.data(), n) == n);
    ok = out.CloseChecked(&err) && ok;
  }
  if (ok)
    events.Tell(TextWithText(IDS_DATA_SAVED_PS, "IDS_DATA_SAVED_PS", outputFile.string()), Icon::None);
  else
    events.Tell(err.IsEmpty() ? Described(outputFile, std::strerror(EIO)) : err.str(), Icon::Error);
  return ok;
}

SpiFlashPort::SpiFlashPort(CICE& ice, const FamilyDescription& d, Algorithms& a, SpiFlashAccess access)
    : ice_(ice), d_(d), a_(a), access_(std::move(access)) {}

SpiFlashPort::~SpiFlashPort() = default;

uint32_t SpiFlashPort::Open() {
  // A runner of this adapter object, loaded afresh for the run.
  spi_ = std::make_unique<CAxf_M0>(&ice_);
  if (!spi_->LoadFile(access_.algorithm)) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
  DownloadAlgorithms(ice_, d_, a_, *spi_, access_.ramSize, access_.keyExchange, access_.ramBase, access_.stackSize);
  if (access_.adapterModes) {
    // The algorithm tells the flash's size first (the adapter's modes tell
    // none); the adapter's own mode, where one opens, then drives the flash.
    uint32_t measured = 0;
    try {
      if (access_.open) {
        measured = access_.open(ice_, *spi_);
        spi_->UnInit(access_.closeFunction);
      }
    } catch (const CICEException&) {
      // The unnamed modes drive the flash the algorithm found: with none
      // found there is nothing for the adapter to drive either.
      if (access_.unnamedAdapterModes) throw;
      measured = 0;
    }
    adapterMode_ = OpenAdapterMode();
    if (adapterMode_) {
      started_ = true;
      size_ = measured;
      return size_;
    }
  }
  if (access_.open) {
    size_ = access_.open(ice_, *spi_);
  } else {
    // The SPI-flash algorithm answers Init with the device it found there.
    if ((spi_->Init(0, 0, 0) & 0xFFFFu) == 0xFFFFu) QFLOW_FAIL(IDS_CAN_NOT_DETECT_SPIFLASH_FOR_PROGRAMMING, 1);
    // An algorithm that sizes the flash tells its size.
    size_ = spi_->FindKnownSymbol("GetFlashSize") ? spi_->GetFlashSize() : 0;
  }
  started_ = !access_.begin;
  return size_;
}

int SpiFlashPort::OpenAdapterMode() {
  const int generation = ice_.Get_PortState();
  if (generation != 1 && generation != 2) return 0;
  static constexpr const char* kNoName[1] = {nullptr};
  const std::span<const char* const> names = access_.unnamedAdapterModes
                                                 ? std::span<const char* const>(kNoName)
                                                 : std::span<const char* const>(kAdapterSpiModeNames);
  for (const int mode : {link::proto::kFlashModeSpiByte1, link::proto::kFlashModeSpiByte0})
    for (const char* name : names) {
      try {
        ice_.SetFlashMode(mode, name, nullptr, mode == link::proto::kFlashModeSpiByte1 ? 1 : 0);
        return mode;
      } catch (const CICEException&) {
        // Refused: the adapter back in its normal mode, and the next one tried.
        try {
          ice_.SetFlashMode(link::proto::kFlashModeTarget);
        } catch (const CICEException&) {
        }
      }
    }
  return 0;
}

void SpiFlashPort::Close() {
  if (adapterMode_) {
    adapterMode_ = 0;
    started_ = false;
    try {
      ice_.SetFlashMode(link::proto::kFlashModeTarget);
    } catch (const CICEException&) {
      // The adapter may be gone; the run's own outcome stands.
    }
    return;
  }
  if (!spi_ || !started_) return;
  started_ = false;
  try {
    spi_->UnInit(access_.closeFunction);
  } catch (const CICEException&) {
    // The chip may be gone; the run's own outcome stands.
  }
}

std::string SpiFlashPort::ReachText() const {
  return access_.exceedText.empty() ? QFLOW_TEXT(IDS_EXCEED_SPIFLASH) : access_.exceedText;
}

namespace {
uint32_t FunctionOf(PortWork work) {
  // The algorithm's functions: 1 erase, 2 program, 4 read.
  return work == PortWork::Erase ? 1u : work == PortWork::Program ? 2u : 4u;
}
}  // namespace

void SpiFlashPort::Begin(PortWork work) {
  if (!access_.begin || adapterMode_) return;
  access_.begin(ice_, *spi_, work);
}

void SpiFlashPort::End(PortWork work, bool failed) {
  // A failed transfer may have taken the algorithm with it: no closing call.
  if (!access_.begin || failed || adapterMode_) return;
  spi_->UnInit(FunctionOf(work));
}

// The adapter's SPI-flash modes move this much a transfer.
constexpr uint32_t kAdapterModeChunk = 0x1000;

uint32_t SpiFlashPort::BufferSize() const {
  if (adapterMode_) return kAdapterModeChunk;
  return spi_ ? spi_->GetBufferSize() : 0;
}

uint32_t SpiFlashPort::Erase(const uint32_t* pages, uint32_t count) {
  if (!adapterMode_) return spi_->EraseSectorEx(pages, count, 0, 0);
  for (uint32_t i = 0; i < count; ++i) ErasePage(pages[i]);
  return 0;
}

uint32_t SpiFlashPort::ErasePage(uint32_t page) {
  if (!adapterMode_) return spi_->EraseSector(page);
  // The adapter's command fails by throwing; the plan's own unit is erased.
  ice_.Erase_Flash(page & ~(access_.eraseUnit - 1), access_.eraseUnit);
  return 0;
}

uint32_t SpiFlashPort::Program(uint32_t address, uint32_t size, const uint8_t* bytes, bool, bool) {
  if (adapterMode_) {
    ice_.WriteFlashBuffer(address, bytes, size);
    return 0;
  }
  // The device's own page entries, plain: the SPI flash holds the image as it is.
  return spi_->ProgramPage(address, size, bytes);
}

uint32_t SpiFlashPort::Read(uint32_t address, uint32_t size, uint8_t* out, bool) {
  if (adapterMode_) {
    ice_.ReadFlashBuffer(address, out, size);
    return 0;
  }
  return spi_->ReadPage(address, size, out);
}

void SpiFlashPort::Settle() { ice_.CommitBreakPoints(nullptr, 0, CICE::kBpAllKinds); }

}  // namespace quillon::flows
