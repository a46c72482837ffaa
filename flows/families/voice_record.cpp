#include "flows/families/voice_record.hpp"

#include "catalogue/decoders.hpp"
#include "catalogue/series.hpp"
#include "drivers/family_target.hpp"
#include "drivers/family_traits.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/connect.hpp"
#include "flows/families/voice.hpp"
#include "flows/families/voice_offline.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/spi_flash.hpp"
#include "link/cice_exception.hpp"
#include "link/ice_m0.hpp"
#include "config/config.hpp"
#include "common/crypto/rc4.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

using C = CAppConfig_All;
using VoiceTarget = drivers::CICE_Klozar<CICE_M0_Cache>;

// One row per region file of the windows; both series keep their files in the
// klozar_ block.
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_FILE, "IDS_CAN_NOT_LOAD_APROM_FILE", &C::klozar_file_aprom,
     &C::klozar_program_aprom, false, nullptr, &C::klozar_name_aprom},
};
// The board's SPI flash, reached through an image of its own on the chip.
const RegionRow kPortRegions[] = {
    {kRegionExternalFlash, "SPI flash", 0x4000000, IDS_CAN_NOT_LOAD_SPIFLASH_FILE, "IDS_CAN_NOT_LOAD_SPIFLASH_FILE",
     &C::klozar_file_spi, &C::klozar_program_spi, false, nullptr, &C::klozar_name_spi, "SPI Flash", PortKind::SpiFlash},
};

// The klozar_ block: a Start with CONFIG chosen erases the whole chip first
// (the CONFIG words go only onto an erased chip), otherwise each region alone.
FamilyKeys MakeKeys() {
  FamilyKeys k{&C::klozar_program_config,
               &C::klozar_program_option_erase,
               &C::klozar_program_option_blank_check,
               &C::klozar_program_option_write,
               &C::klozar_program_option_verify,
               &C::klozar_program_option_serial_number,
               &C::klozar_program_option_reset_after_program,
               &C::klozar_program_option_offline_mode,
               &C::klozar_program_option_offline_external_trigger,
               &C::klozar_program_option_sn_start,
               &C::klozar_program_option_sn_address,
               &C::klozar_program_option_use_offline_mode_password,
               &C::klozar_program_option_offline_mode_password,
               &C::klozar_program_option_offline_limit,
               &C::klozar_program_option_offline_count,
               &C::klozar_program_option_offline_auto,
               nullptr,
               &C::klozar_suppy_power,
               &C::klozar_io_voltage_mv,
               &C::klozar_ram_stack_size,
               &C::klozar_ram_stack_size_rnd,
               &C::klozar_algorithm_rom,
               &C::klozar_algorithm_rnd,
               3300,
               0x10,
               0x0F};
  k.eraseWholeChip = &C::klozar_program_config;
  return PlacingAlgorithms(k, &C::klozar_ram_address, &C::klozar_ram_size);
}

// The series a voice chip belongs to, by its chip information (empty: none).
std::string VoiceSeriesOf(uint32_t productId) {
  ChipInformation ci;
  QueryChipInformation(productId, &ci, 0xFFFFFFFFu, 1, nullptr, 0);
  const uint32_t id = ci.classWord == kHaxvelClassWord     ? kSeriesHaxvel
                      : ((ci.classWord >> 20) & 0xFu) == 2 ? kSeriesKlozar
                                                           : 0;
  if (!id) return {};
  const catalogue::SeriesEntry* row = catalogue::GetSeries(catalogue::FindSeriesIndexById(id));
  return row && row->name ? row->name : std::string();
}

void AddRegion(ChipLayout& out, int kind, uint32_t base, uint32_t size, uint32_t page) {
  if (size) out.regions.push_back({kind, base, size, page});
}

// The flash size an algorithm measures on the chip: loaded into the RAM window
// after a reset, Init(0, 0, 4), GetFlashSize, UnInit. A file that does not
// load or fit throws its text. A target-access error while the algorithm
// runs measures nothing and counts as a flash found: only an answer of 0
// takes the part's APROM away.
uint32_t ProbeAlgorithmFlashSize(CICE& ice, const std::string& file, const VoiceRamWindow& ram, uint32_t partRam) {
  CAxf_M0 probe(&ice);
  if (!probe.LoadFile(ExeRelativeToAbsolute(file))) QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM);
  ice.MCU_RESET(0, 0, 0, 0);
  const uint32_t size = ram.size ? ram.size : partRam ? partRam : 0x1000u;
  if (!probe.DownloadToRam(ram.base, size, ram.stack, 0)) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM);
  uint32_t flash = 0;
  try {
    probe.Init(0, 0, 4);
    ScopedAxfInit init(&probe, 4);
    flash = probe.GetFlashSize();
  } catch (const CICEException&) {
    flash = 1;
  }
  // The reset closed the chip's control word again.
  ice.WriteMemWord(kVoiceControlWord, 0, false, nullptr, nullptr, ~kVoiceControlClearMask);
  return flash;
}

IdentifyResult IdentifyHaxvel(CICE& ice, ChipLayout& out, const VoiceRamWindow& ram) {
  const uint32_t pid = ice.ReadMemWord(kVoiceProductIdWord, false);
  // The OTP word settles on the second read.
  ice.ReadMemWord(kVoiceOtpInfoWord, false);
  const uint32_t otp = ice.ReadMemWord(kVoiceOtpInfoWord, false);
  ChipInformation ci;
  QueryChipInformation(pid, &ci, 0xFFFFFFFFu, 1, nullptr, otp);
  if (ci.classWord != kHaxvelClassWord) {
    const std::string series = VoiceSeriesOf(pid);
    return {series.empty() ? Identity::Unknown : Identity::OtherSeries, series};
  }
  out.productId = pid;
  out.record = ChipFlashInfo{};
  out.record.productId = pid;
  out.record.partName = ci.partNumber;
  out.record.seriesIndex = catalogue::FindSeriesIndexById(kSeriesHaxvel);
  out.ramSize = ci.ramSize;
  out.chipInfo.assign(kVoiceInfoWords, 0);
  out.chipInfo[kVoiceOtp] = otp;
  bool ilzmor = false;
  if ((pid >> 16) == 0x0B32u) {
    // The option bits show only after the key words, written in one batch;
    // the word beside them is put back as it was.
    ice.ReadMemWord(kHaxvelOptionWord, false);
    const uint32_t side = ice.ReadMemWord(kHaxvelOptionSideWord, false);
    const uint32_t addresses[3] = {kHaxvelOptionWord, kHaxvelOptionWord, kHaxvelOptionWord};
    const uint32_t keys[3] = {0x20u, 0x12u, 0x88u};
    const uint32_t masks[3] = {0, 0, 0};
    ice.AccessWords(185, 3, addresses, keys, masks);
    ilzmor = (ice.ReadMemWord(kHaxvelOptionWord, false) & 0x100u) != 0;
    ice.WriteMemWord(kHaxvelOptionSideWord, side, false);
    out.chipInfo[kVoiceSideWord] = side;
  }
  out.chipInfo[kVoiceIlzmor] = ilzmor ? 1 : 0;
  if (ilzmor) out.record.partName = "Ilzmor";
  uint32_t apromSize = ci.flashSize1 + ci.flashSize2;
  // An Ilzmor part keeps its APROM only where its flash image finds a flash.
  if (ilzmor &&
      !ProbeAlgorithmFlashSize(ice,
                               (out.chipInfo[kVoiceSideWord] & 0x10u) ? "FlashAlgorithm_Ilzmor.a"
                                                                      : "FlashAlgorithm_Jivrax_SPIFlash_SPI0Device1.a",
                               ram, ci.ramSize))
    apromSize = 0;
  out.record.flashSize = apromSize;
  out.record.aprom = {0, apromSize};
  AddRegion(out, kRegionAprom, 0, apromSize, 512);
  // The CONFIG words: in the flash controller on an Ilzmor part, else at the
  // top of the first 32 KiB.
  const uint32_t configAt = ilzmor ? kIlzmorConfigBase : kHaxvelConfigBase;
  out.config[0] = ice.ReadMemWord(configAt, false);
  out.config[1] = ice.ReadMemWord(configAt + 4, false);
  out.configArea = {out.config[0]};
  return {Identity::Belongs, {}};
}

IdentifyResult IdentifyKlozar(CICE& ice, ChipLayout& out) {
  auto* target = dynamic_cast<VoiceTarget*>(&ice);
  if (!target) throw CICEException("The adapter object is not one of the Klozar family.", 1);
  const uint32_t pid = ice.ReadMemWord(kVoiceProductIdWord, false);
  CFlash_Klozar<VoiceTarget> flash(target);
  const uint32_t otp = flash.IspCommand(0x0Cu, 0);
  const uint32_t config0 = flash.ReadWord(kVoiceConfigBase);
  ChipFlashInfo record{};
  if (!GetPartInfo_Klozar(pid, otp, config0, &record)) {
    const std::string series = VoiceSeriesOf(pid);
    return {series.empty() ? Identity::Unknown : Identity::OtherSeries, series};
  }
  out.productId = pid;
  out.record = record;
  out.ramSize = record.ramSize;
  out.chipInfo.assign(kVoiceInfoWords, 0);
  out.chipInfo[kVoiceOtp] = otp;
  out.chipInfo[kVoiceDevice1] = ice.ReadMemWord(kVoiceDeviceWord1, false);
  out.chipInfo[kVoiceDevice2] = ice.ReadMemWord(kVoiceDeviceWord2, false);
  AddRegion(out, kRegionAprom, record.aprom.base, record.aprom.size, 512);
  AddRegion(out, kRegionConfig, kVoiceConfigBase, kVoiceConfigSize, 4);
  // CONFIG0 and the words after it, as the flash controller reads them.
  out.configArea.clear();
  for (uint32_t i = 0; i < kVoiceConfigSize / 4; ++i)
    out.configArea.push_back(i == 0 ? config0 : flash.ReadWord(kVoiceConfigBase + 4 * i));
  for (size_t i = 0; i < out.config.size(); ++i) out.config[i] = out.configArea[i];
  return {Identity::Belongs, {}};
}

const VoiceVariant kHaxvel{"Haxvel", "CDialog_HaxvelEx", kSeriesHaxvel, {0, 1, 2}, kHaxvelConfigBase, 1, false};
const VoiceVariant kKlozar{"Klozar", "CDialog_KlozarEx", kSeriesKlozar, {0, 1, 2, 3}, kVoiceConfigBase, 5, true};

}  // namespace

const VoiceVariant& HaxvelVariant() { return kHaxvel; }
const VoiceVariant& KlozarVariant() { return kKlozar; }
const VoiceVariant* VoiceVariantOf(uint32_t seriesId) {
  return seriesId == kSeriesHaxvel ? &kHaxvel : seriesId == kSeriesKlozar ? &kKlozar : nullptr;
}

std::string GetStorageNames(int type, int channel, std::string* device) {
  if (type != 0) return "Not support storage type";
  static constexpr const char* kDevices[] = {"SPI0Device1", "SPI0Device2", "SPI1Device1", "SPI1Device2"};
  if (device && channel >= 0 && channel < 4) *device = kDevices[channel];
  return "SPIFlash";
}

std::string MapAlgorithmPart(const std::string& part) {
  if (part == "Jivrax" || part == "Ilzmor") return "Jivrax";
  if (part == "Xivrozal" || part == "Yozvaril") return "Mizrok";
  return {};
}

std::string BuildAlgorithmFileName(const VoiceVariant& v, const std::string& part) {
  const bool haxvel = v.seriesId == kSeriesHaxvel;
  return "FlashAlgorithm_" + (haxvel && part != "Ilzmor" ? MapAlgorithmPart(part) : part) + ".a";
}

std::string BuildStorageAlgorithmFileName(const VoiceVariant& v, const std::string& part, const std::string& storage,
                                          const std::string& device) {
  const std::string p = v.seriesId == kSeriesHaxvel ? MapAlgorithmPart(part) : part;
  return "FlashAlgorithm_" + p + "_" + storage + "_" + device + ".a";
}

std::string VoicePartAlgorithm(const VoiceVariant& v, const ChipLayout& chip) {
  const std::string part = chip.record.partName;
  if (v.seriesId == kSeriesKlozar) return BuildAlgorithmFileName(v, part == "Lexvorn" ? "Lexvorn" : "Mizrok");
  // An Ilzmor part whose side word has bit 4 clear reaches its flash through
  // the Jivrax SPI image.
  const bool ilzmor = chip.chipInfo.size() > kVoiceIlzmor && chip.chipInfo[kVoiceIlzmor];
  if (ilzmor && !(chip.chipInfo[kVoiceSideWord] & 0x10u)) return "FlashAlgorithm_Jivrax_SPIFlash_SPI0Device1.a";
  return BuildAlgorithmFileName(v, part);
}

VoiceRamWindow VoiceRamWindowOf(const FamilyDescription& d) { return {d.ramBase, d.ramSize, d.stackSize}; }

IdentifyResult IdentifyVoiceChip(const VoiceVariant& v, CICE& ice, ChipLayout& out, const VoiceRamWindow& ram) {
  // The chip's control word comes out of reset with bit 7 set.
  ice.WriteMemWord(kVoiceControlWord, 0, false, nullptr, nullptr, ~kVoiceControlClearMask);
  return v.seriesId == kSeriesHaxvel ? IdentifyHaxvel(ice, out, ram) : IdentifyKlozar(ice, out);
}

bool GetContinueRange(const VoiceVariant& v, uint32_t productId, uint32_t deviceWord1, uint32_t, uint32_t* address,
                      uint32_t* length) {
  const uint32_t id = productId >> 16;
  uint32_t a = 0, n = 0;
  if (v.seriesId == kSeriesHaxvel) {
    if (id != 0x0B32u) return false;
    n = 0x8000;
  } else {
    if ((id != 0x0B72u && id != 0x0B20u) || (deviceWord1 & 0x20u)) return false;
    if (deviceWord1 & 0x10u)
      a = 0x10000, n = 0x2000;
    else
      n = 0x12000;
  }
  if (address) *address = a;
  if (length) *length = n;
  return true;
}

int DetectOtpKind(const VoiceVariant& v, uint32_t productId, uint32_t otpInfo, bool ilzmor, uint32_t deviceWord1) {
  const uint32_t id = productId >> 16;
  if (v.seriesId == kSeriesKlozar) return id == 0x0B72u && !(deviceWord1 & 0x20u) ? 1 : 0;
  if (id == 0x0B72u) return 1;
  return id == 0x0B32u && !ilzmor && otpInfo == 0x3E61u ? 1 : 0;
}

bool IsIlzmor(const ChipLayout& chip) { return chip.chipInfo.size() > kVoiceIlzmor && chip.chipInfo[kVoiceIlzmor]; }

namespace {

// The Haxvel part a rule names: the 0x0B32 parts by the name identification gave.
bool HaxvelPart(const VoiceVariant& v, const ChipLayout& chip, const char* part) {
  return v.seriesId == kSeriesHaxvel && (chip.productId >> 16) == 0x0B32u && chip.record.partName == part;
}

}  // namespace

VoiceStartChoice ApplyVoiceStartRules(const VoiceVariant& v, const ChipLayout& chip, VoiceStartChoice choice,
                                      bool largeOfflineStorage) {
  if (v.seriesId == kSeriesKlozar) {
    if (choice.offline && !largeOfflineStorage) choice.aprom = choice.spi = choice.config = false;
  } else if (HaxvelPart(v, chip, "Jivrax")) {
    if (choice.aprom || choice.config || choice.offline) choice.aprom = choice.config = choice.offline = false;
  } else if (HaxvelPart(v, chip, "Ilzmor")) {
    if (choice.config || choice.offline) choice.config = choice.offline = false;
  }
  // A Haxvel offline image is the whole operation: no region of the connected
  // chip is written by it.
  if (v.seriesId == kSeriesHaxvel && choice.offline) choice.aprom = choice.spi = choice.config = false;
  return choice;
}

std::string VoiceConfigEditor(const VoiceVariant& v, const ChipLayout& chip) {
  if (!chip.productId) return {};
  const std::string& part = chip.record.partName;
  const std::string editor =
      v.seriesId == kSeriesKlozar ? (part == "Lexvorn" ? "Lexvorn" : "Mizrok") : MapAlgorithmPart(part);
  return editor == "Lexvorn" || editor == "Mizrok" ? editor : std::string();
}

uint32_t VoiceSpiFlashSize(const VoiceVariant& v, const ChipLayout& chip, int channel, uint32_t measured) {
  if (v.seriesId == kSeriesKlozar && channel == 0 && chip.record.externalFlashSize)
    return chip.record.externalFlashSize;
  return measured;
}

std::string VoiceApromRefusal(const VoiceVariant& v, const ChipLayout& chip) {
  if (!HaxvelPart(v, chip, "Jivrax")) return {};
  return "The Jivrax parts take only their SPI flash: their APROM is not programmed.";
}

int VoiceOtpKind(const VoiceVariant& v, const ChipLayout& chip) {
  if (chip.chipInfo.size() < kVoiceInfoWords) return 0;
  return DetectOtpKind(v, chip.productId, chip.chipInfo[kVoiceOtp], IsIlzmor(chip), chip.chipInfo[kVoiceDevice1]);
}

std::vector<ExtStorageRecord> ReadStorageRecords(const CAppConfig_All& settings) {
  std::vector<ExtStorageRecord> records(4);
  for (int channel = 0; channel < 4; ++channel) {
    ExtStorageRecord scratch;
    settings.GetExtStorageChannel(0, channel, &scratch.file, &scratch.fileOffset, &scratch.writeOffset,
                                  &scratch.writeLength, &scratch.readOffset, &scratch.readLength);
    records[channel].channel = channel;
    UpdateStorageRecord(0, channel, records, scratch);
  }
  return records;
}

const ExtStorageRecord* FindStorageRecord(int type, int channel, const std::vector<ExtStorageRecord>& records) {
  for (const ExtStorageRecord& r : records)
    if (r.type == type && r.channel == channel) return &r;
  return nullptr;
}

void UpdateStorageRecord(int type, int channel, std::vector<ExtStorageRecord>& records,
                         const ExtStorageRecord& source) {
  for (ExtStorageRecord& r : records) {
    if (r.type != type || r.channel != channel) continue;
    r.file = source.file;
    r.writeOffset = source.writeOffset;
    r.writeLength = source.writeLength;
    r.readOffset = source.readOffset;
    r.readLength = source.readLength;
    r.fileOffset = source.fileOffset;
    return;
  }
}

VoiceJobChoice VoiceJobChoiceOf(const CAppConfig_All& settings, bool programFromOffset) {
  VoiceJobChoice choice;
  choice.programFromOffset = programFromOffset;
  int type = 0, channel = 0;
  settings.GetExtStorageDefault(&type, &channel);
  const std::vector<ExtStorageRecord> records = ReadStorageRecords(settings);
  if (const ExtStorageRecord* r = FindStorageRecord(type, channel, records)) choice.storage = *r;
  settings.GetRc4Info()->GetKey(choice.imageKey);
  choice.imageKeySkip = settings.GetRc4Info()->GetSkipLength();
  return choice;
}

namespace {

RegionImage* VoiceImageOf(ProgramRequest& request, int kind) {
  for (RegionImage& r : request.images)
    if (r.kind == kind) return &r;
  return nullptr;
}

// The image's bytes from its offset 0 (a HEX image from its first address).
std::vector<uint8_t> VoiceFlat(const RegionImage& r, uint32_t* first) {
  std::vector<uint8_t> bytes;
  *first = r.hex && !r.segments.empty() ? r.segments.front().address : 0;
  for (const ImageSegment& seg : r.segments) {
    if (seg.address < *first) continue;
    const size_t at = seg.address - *first;
    if (bytes.size() < at + seg.bytes.size()) bytes.resize(at + seg.bytes.size(), 0xFF);
    std::copy(seg.bytes.begin(), seg.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return bytes;
}

// The slice [from, from + length) of an image's bytes (a HEX image from its
// first address), placed at target.
void VoiceSlice(RegionImage& r, uint32_t from, uint32_t length, uint32_t target) {
  uint32_t first = 0;
  const std::vector<uint8_t> bytes = VoiceFlat(r, &first);
  std::vector<uint8_t> slice;
  if (from < bytes.size())
    slice.assign(bytes.begin() + from, bytes.begin() + from + std::min<size_t>(length, bytes.size() - from));
  r.hex = false;
  r.namedRanges = false;
  r.start = target;
  r.segments = {ImageSegment{0, std::move(slice)}};
}

// The chip range [from, from + length) of an APROM image: a HEX image's
// records lie at their own addresses, a binary's bytes from the APROM's start.
// What the file holds outside the range is left out; gaps stay unwritten.
void VoiceChipRange(RegionImage& r, uint32_t from, uint32_t length) {
  const uint64_t end = uint64_t{from} + length;
  const uint64_t base = r.hex ? 0 : r.start;
  std::vector<ImageSegment> kept;
  for (const ImageSegment& seg : r.segments) {
    const uint64_t at = base + seg.address, segEnd = at + seg.bytes.size();
    const uint64_t lo = std::max<uint64_t>(at, from), hi = std::min(segEnd, end);
    if (lo >= hi) continue;
    kept.push_back(ImageSegment{static_cast<uint32_t>(lo - from),
                                std::vector<uint8_t>(seg.bytes.begin() + static_cast<std::ptrdiff_t>(lo - at),
                                                     seg.bytes.begin() + static_cast<std::ptrdiff_t>(hi - at))});
  }
  r.namedRanges = r.hex || r.namedRanges;
  r.hex = false;
  r.start = from;
  r.segments = std::move(kept);
}

bool VoiceImageEmpty(const RegionImage& r) {
  for (const ImageSegment& seg : r.segments)
    if (!seg.bytes.empty()) return false;
  return true;
}

// How far an image reaches from offset 0: a HEX file to its last record's end
// (its records at their own addresses), a binary its length.
size_t VoiceReach(const RegionImage& r) {
  size_t reach = 0;
  for (const ImageSegment& seg : r.segments) reach = std::max(reach, size_t{seg.address} + seg.bytes.size());
  return reach;
}

}  // namespace

std::string VoiceProgramReport(int kind, uint32_t address, uint32_t size, const std::string& storage,
                               const std::string& device, uint64_t fileSize) {
  const std::string written = text::SafeFormat(QFLOW_TEXT(IDS_REPORT_PROGRAM), static_cast<unsigned long long>(address),
                                               static_cast<unsigned long long>(size));
  if (kind == kRegionAprom) return "\n\nAPROM:\n" + written;
  if (kind != kRegionExternalFlash) return {};
  return "\n\n\n" + storage + " " + device + ":\n" + written + (size < fileSize ? " (Partial)" : "");
}

void ShapeVoiceRequest(const VoiceVariant& v, const ChipLayout& chip, const VoiceJobChoice& choice,
                       ProgramRequest& request) {
  if (RegionImage* aprom = VoiceImageOf(request, kRegionAprom)) {
    // An Ilzmor part takes its APROM data as the RC4 copy under the image key.
    // Without a key (the key list empty) the data go as they are.
    if (v.seriesId == kSeriesHaxvel && IsIlzmor(chip) && !choice.imageKey.empty()) {
      uint32_t first = 0;
      const std::vector<uint8_t> clear = VoiceFlat(*aprom, &first);
      std::vector<uint8_t> encrypted;
      switch (Rc4EncryptImage(clear.data(), static_cast<uint32_t>(clear.size()), choice.imageKeySkip,
                              choice.imageKey.data(), static_cast<uint32_t>(choice.imageKey.size()), encrypted)) {
        case Rc4ImageResult::kEncrypted:
          break;
        case Rc4ImageResult::kEmptyKey:
        case Rc4ImageResult::kSkipBeyondImage:
          throw CICEException("The image key's skip length lies beyond the APROM file.", 1);
      }
      aprom->segments = {ImageSegment{first, std::move(encrypted)}};
    }
    // An OTP part programmed "from address" takes only its continue range: a
    // HEX file's bytes at those chip addresses, a binary (the continue part's
    // own image) from its first byte, as far as the file reaches. A run that
    // does not write takes the whole APROM.
    uint32_t address = 0, length = 0;
    if (request.options.program && choice.programFromOffset && VoiceOtpKind(v, chip) &&
        GetContinueRange(v, chip.productId, chip.chipInfo[kVoiceDevice1], chip.chipInfo[kVoiceDevice2], &address,
                         &length)) {
      const bool addressed = aprom->hex || aprom->namedRanges;
      const uint32_t firstAddress = aprom->hex && !aprom->segments.empty() ? aprom->segments.front().address : 0;
      if (addressed)
        VoiceChipRange(*aprom, address, length);
      else
        VoiceSlice(*aprom, 0, length, address);
      // A file with nothing in the range would write nothing and still end
      // as a success.
      if (VoiceImageEmpty(*aprom))
        throw CICEException(text::SafeFormat(QFLOW_TEXT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), firstAddress), 1);
    }
  }
  if (!choice.spiCarried)
    std::erase_if(request.images, [](const RegionImage& r) { return r.kind == kRegionExternalFlash; });
  if (RegionImage* spi = VoiceImageOf(request, kRegionExternalFlash); spi && choice.storage) {
    const ExtStorageRecord& r = *choice.storage;
    // A HEX file's bytes lie at their own addresses: the file offset is an
    // address of the file, and the file reaches to its last record's end.
    const size_t size = VoiceReach(*spi);
    if (size && r.fileOffset >= size) QFLOW_FAIL(IDS_FILEOFFSET_EXCEED_FILESIZE, 1);
    // A write length past the file's end is cut there (the window's check and
    // report take the same cut).
    const uint32_t rest = static_cast<uint32_t>(size - std::min<size_t>(r.fileOffset, size));
    const uint32_t length = r.writeLength ? std::min(r.writeLength, rest) : rest;
    if (r.fileOffset || r.writeOffset || r.writeLength) {
      if (spi->hex) {
        VoiceChipRange(*spi, r.fileOffset, length);
        spi->start = r.writeOffset;
      } else {
        VoiceSlice(*spi, r.fileOffset, length, r.writeOffset);
      }
      // A range where the file holds no byte would write nothing.
      if (VoiceImageEmpty(*spi)) QFLOW_FAIL(IDS_EXCEED_EXTSTORAGE_FILE, 1);
    }
  }
}

std::span<const RegionRow> VoiceRegions() { return kRegions; }
std::span<const RegionRow> VoicePortRegions() { return kPortRegions; }

const OfflineFamilyTable& VoiceOfflineTable() { return VoiceOfflineImageTable(); }

const FamilyKeys& VoiceKeys(uint32_t) {
  static const FamilyKeys keys = MakeKeys();
  return keys;
}

FamilyDescription VoiceSeriesDescription(uint32_t seriesId) {
  const VoiceVariant& v = VoiceVariantOf(seriesId) ? *VoiceVariantOf(seriesId) : kKlozar;
  FamilyDescription d = VoiceDescription();
  // Both series are reached through the Klozar adapter class.
  d.family = "Klozar";
  d.chipType = drivers::FamilyTraitsOf("Klozar").chipType;
  // The plan runs whole: its own reset before the transfers and its bar.
  d.program.adjust = nullptr;
  d.program.configWords = v.configWords;
  // The Haxvel parts have no security lock: a clear bit 1 in their CONFIG word
  // means something else, and such a chip is read and programmed as any other.
  if (seriesId == kSeriesHaxvel) d.isLocked = [](const std::array<uint32_t, 4>&) { return false; };
  d.program.programOrder =
      seriesId == kSeriesHaxvel
          ? std::vector<int>{kRegionConfig, kRegionAprom, kRegionExternalFlash}
          : std::vector<int>{kRegionExternalFlash, kRegionAprom, kRegionSerialNumber, kRegionConfig};
  // The description the connect runs carries the settings' RAM window.
  d.identify = [&v](CICE& ice, const FamilyDescription& placed, ChipLayout& out) {
    return IdentifyVoiceChip(v, ice, out, VoiceRamWindowOf(placed));
  };
  d.partLayout = [seriesId](uint32_t productId, uint32_t, int, ChipLayout& out) {
    ChipInformation ci;
    QueryChipInformation(productId, &ci, 0xFFFFFFFFu, 1, nullptr, 0);
    const bool haxvel = ci.classWord == kHaxvelClassWord;
    if (haxvel != (seriesId == kSeriesHaxvel) || (!haxvel && ((ci.classWord >> 20) & 0xFu) != 2)) return false;
    out.productId = productId;
    out.record.partName = ci.partNumber;
    out.ramSize = ci.ramSize;
    out.regions.clear();
    AddRegion(out, kRegionAprom, 0, ci.flashSize1 + (haxvel ? ci.flashSize2 : 0), 512);
    if (!haxvel) AddRegion(out, kRegionConfig, kVoiceConfigBase, kVoiceConfigSize, 4);
    return true;
  };
  return d;
}

FamilyHooks VoiceHooks(uint32_t seriesId) {
  const VoiceVariant& v = VoiceVariantOf(seriesId) ? *VoiceVariantOf(seriesId) : kKlozar;
  FamilyHooks h;
  h.newAdapter = [] { return std::unique_ptr<CICE>(std::make_unique<VoiceTarget>()); };
  h.partAlgorithm = [&v](const ChipLayout& chip) { return VoicePartAlgorithm(v, chip); };
  // Both voice windows keep watching their APROM and SPI files while connected.
  h.rereadsChangedFilesWhileConnected = true;
  h.notesOnStandardOutput = true;
  // The chip erased whole is met again from the adapter on, as a new one.
  h.eraseChipSeeksAdapter = true;
  if (seriesId == kSeriesHaxvel) {
    // The series' first part, a Jivrax part, keeps its program in the board's
    // SPI flash: that is what the series' main job writes.
    h.mainRegion = kRegionExternalFlash;
    // A run on such a part that writes its APROM is refused before anything
    // is touched. (An offline image is built for whatever chip the adapter
    // later meets.)
    h.shapeProgram = [&v](const ChipLayout& layout, const FamilyJob&, ProgramRequest& request) {
      if (!request.options.program || !VoiceImageOf(request, kRegionAprom)) return;
      if (const std::string refusal = VoiceApromRefusal(v, layout); !refusal.empty()) throw CICEException(refusal, 1);
    };
    h.configWriteRefusal =
        "Quillon writes the CONFIG word of Haxvel chips only in a program run that chooses it, as their window does "
        "(-R CFG shows the chip's word)";
    // A job with CONFIG writes the chip's one word where the series keeps it,
    // at the top of the first 32 KiB (an Ilzmor part shows it in its flash
    // controller, but takes it there too).
    h.jobLayout = [](const FamilyDescription&, const ChipLayout& chip, const FamilyJob& job) {
      ChipLayout out = chip;
      if (job.config && !out.Find(kRegionConfig)) AddRegion(out, kRegionConfig, kHaxvelConfigBase, 4, 4);
      return out;
    };
    // The window's word goes in (a Haxvel chip keeps one), the chip erased
    // whole first where no APROM image is written with it.
    h.shapeRequest = [&v](const ChipLayout& layout, const FamilyJob& job, ProgramRequest& request) {
      request.options.configTail.clear();
      request.options.partialErase = !request.options.config || VoiceImageOf(request, kRegionAprom) != nullptr;
      const auto* choice = std::any_cast<VoiceJobChoice>(&job.family);
      ShapeVoiceRequest(v, layout, choice ? *choice : VoiceJobChoice{}, request);
    };
  } else {
    h.shapeRequest = [&v](const ChipLayout& layout, const FamilyJob& job, ProgramRequest& request) {
      const auto* choice = std::any_cast<VoiceJobChoice>(&job.family);
      ShapeVoiceRequest(v, layout, choice ? *choice : VoiceJobChoice{}, request);
    };
  }
  // A command line's job takes the settings' channel record and image key.
  h.commandJob = [](const CAppConfig_All& c, const std::string&) -> std::any { return VoiceJobChoiceOf(c, false); };
  h.planOffline = PlanVoiceOffline;
  h.spiFlashOnEveryPart = true;
  h.spiFlash = [&v](const CAppConfig_All* c, const ChipLayout& chip, const FamilyJob&) {
    const int channel = c ? c->klozar_default_extstorage_channel : 0;
    const int type = c ? c->klozar_default_extstorage_type : 0;
    std::string device;
    const std::string storage = GetStorageNames(type, channel, &device);
    std::string part = chip.record.partName;
    if (v.seriesId == kSeriesKlozar) part = part == "Lexvorn" ? "Lexvorn" : "Mizrok";
    SpiFlashAccess access;
    access.kind = kRegionExternalFlash;
    // Beside the series' own flash image.
    const std::string file = BuildStorageAlgorithmFileName(v, part, storage, device);
    access.algorithm = c ? std::filesystem::path(ExeRelativeToAbsolute(c->klozar_algorithm_rom)).parent_path() / file
                         : std::filesystem::path(ExeRelativeToAbsolute(file));
    access.keyExchange = false;
    access.open = [](CICE&, CAxf_M0& spi) {
      if ((spi.Init(0, 0, 4) & 0xFFFFu) == 0xFFFFu) QFLOW_FAIL(IDS_CAN_NOT_DETECT_SPIFLASH_FOR_PROGRAMMING, 1);
      return spi.GetFlashSize();
    };
    return access;
  };
  return h;
}

}  // namespace quillon::flows
