// The Uzvarn chips' own steps around the plan of a program run: the files the
// job names, the protection records, the information block, and the board's SPI
// flash ahead of a block that records it.
#include <algorithm>
#include <any>

#include "config/config.hpp"
#include "drivers/axf.hpp"
#include "flows/families/uzvarn.hpp"
#include "flows/families/uzvarn_offline.hpp"
#include "flows/flow_texts.hpp"
#include "flows/job_files.hpp"
#include "flows/region_transfer.hpp"
#include "flows/session.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// A region's bytes for the information block, padded with 0xFF to whole words.
std::vector<uint8_t> WholeWords(std::vector<uint8_t> bytes) {
  bytes.resize((bytes.size() + 3) & ~size_t{3}, 0xFF);
  return bytes;
}

// A step of the board's SPI flash (its steps lead the plan).
bool OnSpiFlash(const Step& s) {
  return std::visit(
      [](const auto& x) {
        if constexpr (requires { x.kind; })
          return x.kind == kRegionExternalFlash;
        else
          return false;
      },
      s);
}

}  // namespace

void UzvarnRun::Connected(FamilyConnectContext& connect) {
  atConnect_ = {};
  ReadKeyCounters(connect.session);
  CICE* ice = connect.session.ice.get();
  if (!ice) return;
  const CAppConfig_All* c = connect.session.settings;
  if (!c || IsVexlinKind(connect.chip)) return;
  const auto* choice = std::any_cast<UzvarnJobChoice>(&connect.job.family);
  const UzvarnJobChoice none;
  const UzvarnJobChoice& x = choice ? *choice : none;
  const auto base = connect.job.offsets.find(kRegionExternalFlash);
  const uint32_t from = base == connect.job.offsets.end() ? 0 : base->second;
  const bool cipher = !c->Wozrik_program_option_disable_cipher;
  try {
    CAxf_M0 spi(ice);
    if (spi.LoadFile(ExeRelativeToAbsolute(c->Wozrik_algorithm_spi)))
      atConnect_.spiProbe =
          ProbeUzvarnSpiFlash(*ice, connect.session.description, connect.session.algorithms, spi, connect.chip.ramSize);
    // A flash whose commands are known is read from the SPI base on, as far
    // as the read size goes (one piece, as a test, unless the chip is read
    // whole).
    if (atConnect_.spiProbe && atConnect_.spiProbe->commands) {
      UzvarnSpiRead read =
          ReadUzvarnSpiFlash(*ice, connect.session.description, connect.session.algorithms, spi, from, x.spiReadSize,
                             connect.readAll, x.spiKey0, x.spiKey1, cipher, connect.events);
      if (read.completed) atConnect_.spiRead = std::move(read.bytes);
    }
  } catch (const CICEException&) {
    // No answer from the SPI flash: the chip texts go without its id.
  }
}

void UzvarnRun::ReadKeyCounters(Session& session) {
  keyCounters_.reset();
  if (!session.ice) return;
  try {
    keyCounters_ = ReadUzvarnKeyCounters(*session.ice);
  } catch (const CICEException&) {
  }
}

void UzvarnRun::Prepare(FamilyRunContext& run) {
  writeSpi_ = false;
  commands_ = {};
  block_ = {};
  blockAt_.reset();
  spiReadBack_.clear();
  const FamilyJob& job = run.job;
  ProgramRequest& r = run.request;
  ProgramOptions& o = r.options;
  const uint32_t seriesId = run.session.series.seriesId;
  const auto* choice = std::any_cast<UzvarnJobChoice>(&job.family);
  // Multi-binary mode makes APROM's image of the list for every run on the
  // chip: a list with nothing to write ends the run before anything is
  // planned, APROM ticked or not (the Start refuses it only with APROM).
  if (job.action == JobAction::Program && choice && choice->multiBinary && choice->multiBinary->empty())
    QFLOW_FAIL(IDS_CAN_NOT_LOAD_APROM_FILE, 1);
  UzvarnSecurity security = choice ? choice->security : UzvarnSecurity{};
  const bool vexlin = IsVexlinKind(run.layout);
  // The Vexlin kind's execute-only settings go with the CONFIG words; the chip's
  // regions they replace are erased first (a partial erase).
  if (o.config && vexlin && seriesId != kSeriesLavrixen)
    for (uint32_t i = 0; i < 4; ++i)
      if (security.xomWriteFlag & (1u << i))
        o.xomSettings.push_back({i, security.xomSettings[i] >> 8, (security.xomSettings[i] & 0xFFu) * kUzvarnXomPage});
  std::vector<uint8_t> key;
  if (const JobFile* f = job.File(JobFileKind::SecureKey)) {
    key = ReadJobKey(*f, vexlin ? 64 : 32, {IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE"});
    security.secureKey = key;
  }
  if (const JobFile* f = job.File(JobFileKind::Otp))
    security.otp = ReadJobImage(*f, kUzvarnOtpSize, 4, {IDS_INVALID_OTP_FILE, "IDS_INVALID_OTP_FILE"});
  for (AreaWrite& a : UzvarnSecurityAreas(security, run.layout, seriesId)) o.areas.push_back(std::move(a));
  std::vector<uint8_t> spiData;
  if (const JobFile* f = job.File(JobFileKind::SpiFlash)) {
    const TextRef fail{IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING"};
    spiData = ReadJobImage(*f, kUzvarnSpiImageCapacity, kSpiFlashPage, fail);
    if (spiData.empty()) Fail(fail.id, fail.name, 1);
    RegionImage image;
    image.kind = kRegionExternalFlash;
    image.name = "SPI flash";
    image.segments = {{0, spiData}};
    r.images.push_back(std::move(image));
    writeSpi_ = true;
  }

  // The secure key of the standard kind guards the code the chip boots: an
  // information block in the last 144 bytes of the boot region (APROM when
  // CONFIG0 bit 7 is set, else LDROM) records what this run writes.
  if (key.empty() || vexlin || !o.config || !o.program) return;
  bootFromAprom_ = ((*o.config)[0] & 0x80u) != 0;
  std::vector<RegionImage> onChip;
  for (const RegionImage& i : r.images)
    if (i.kind != kRegionExternalFlash) onChip.push_back(i);
  const std::optional<uint32_t> at = UzvarnInfoBlockAddress(run.layout, (*o.config)[0]);
  for (const PlacedImage& p : PlaceImages(run.session.description.program, run.layout, onChip, o)) {
    if (p.kind != kRegionLdrom && p.kind != kRegionAprom) continue;
    // The list's files are recorded one by one, each where it lies.
    const bool eachFile = choice && choice->multiBinary && p.kind == kRegionAprom;
    if (eachFile)
      for (const UzvarnMultiBinaryEntry& e : *choice->multiBinary)
        block_.regions.emplace_back(p.bounds.base + e.offset, WholeWords(e.bytes));
    else
      block_.regions.emplace_back(p.start, WholeWords(Flatten(p.segments, p.start, p.end)));
    const bool bootRegion = (p.kind == kRegionAprom) == bootFromAprom_;
    if (bootRegion && at && p.end > *at)
      QFLOW_FAIL(eachFile ? IDS_EXCEED_APROM : bootFromAprom_ ? IDS_EXCEED_APROM_IB : IDS_EXCEED_LDROM_IB, 1);
  }
  if (writeSpi_) {
    const auto base = o.offsets.find(kRegionExternalFlash);
    block_.regions.emplace_back(kUzvarnSpiInfoBase + (base == o.offsets.end() ? 0 : base->second), WholeWords(spiData));
  }
  // Regions the block cannot record would boot unchecked.
  if (block_.regions.size() > kUzvarnInfoBlockRegions) QFLOW_FAIL(IDS_EXCEED_IB_COUNT, 1);
  if (block_.regions.empty()) return;
  if (!at) QFLOW_FAIL(bootFromAprom_ ? IDS_EXCEED_APROM_IB : IDS_EXCEED_LDROM_IB, 1);
  blockAt_ = at;
  std::copy_n(key.begin(), block_.key.size(), block_.key.begin());
  // The commands of the flash the run finds replace these once it is written.
  block_.spiInfo = UzvarnSpiInfoWords(nullptr);
  if (choice) {
    block_.spiKey0 = choice->spiKey0;
    block_.spiKey1 = choice->spiKey1;
  }
  o.areas.push_back(UzvarnInfoBlockArea(*blockAt_, UzvarnInfoBlock(block_), bootFromAprom_));
}

bool UzvarnRun::ReadBoardFlash(FamilyRunContext& run, uint32_t address, std::vector<uint8_t>& out, uint32_t length) {
  const auto p = run.ports ? run.ports->find(kRegionExternalFlash) : PortMap::const_iterator{};
  if (!run.ports || p == run.ports->end() || !p->second) QFLOW_FAIL(IDS_CAN_NOT_DETECT_SPIFLASH_FOR_PROGRAMMING, 1);
  FlashPort& port = *p->second;
  FamilyDescription d = run.session.description;
  d.eraseSlices = 0;
  RegionTransfer t(port, d, run.events);
  port.Open();
  struct Closing {
    FlashPort& port;
    ~Closing() {
      try {
        port.Close();
      } catch (const CICEException&) {
      }
    }
  } closing{port};
  // In whole flash pages, as the flash is read.
  std::vector<uint8_t> bytes((length + kSpiFlashPage - 1) / kSpiFlashPage * kSpiFlashPage, 0xFF);
  port.Begin(PortWork::Read);
  bool read = false;
  try {
    read = t.ReadRegion(address, static_cast<uint32_t>(bytes.size()), kSpiFlashPage, bytes.data(), {0, 0},
                        ProgressEvent::QuietRead, false, "SPI flash");
  } catch (const CICEException&) {
    port.End(PortWork::Read, true);
    throw;
  }
  port.End(PortWork::Read, !read);
  bytes.resize(length);
  out = std::move(bytes);
  return read;
}

void UzvarnRun::ShapeSpiFlash(FamilyRunContext& run, SpiFlashAccess& access) {
  // The same readying of the flash, keeping the commands it chooses.
  const JobSpiFlash none;
  const JobSpiFlash& s = run.job.spiFlash ? *run.job.spiFlash : none;
  const CAppConfig_All* c = run.session.settings;
  access.open = UzvarnSpiFlashAccess(access.algorithm, s.cipherKeys[0], s.cipherKeys[1],
                                     c ? !c->Wozrik_program_option_disable_cipher : s.cipher, &commands_)
                    .open;
}

RunNext UzvarnRun::BeforePlan(FamilyRunContext& run, ProgramPlan& plan) {
  if (!writeSpi_ || !blockAt_ || !run.ports) return RunNext::Plan;
  // The block names the commands of the flash found: the board's SPI flash,
  // whose steps lead the plan, is written first, every range already checked.
  ProgramPlan spi;
  spi.layout = plan.layout;
  const auto chipSteps = std::find_if_not(plan.steps.begin(), plan.steps.end(), OnSpiFlash);
  spi.steps.assign(plan.steps.begin(), chipSteps);
  plan.steps.erase(plan.steps.begin(), chipSteps);
  const ProgramOutcome out = run.session.RunPlan(spi, run.events, *run.ports);
  spiReadBack_ = out.readBack;
  if (!out.completed) {
    ReadKeyCounters(run.session);
    return RunNext::Stop;
  }
  // The block records the flash as it holds the image: data the cipher wrote
  // is not the file's. The bytes the run compared, else the flash read again.
  for (auto& [address, bytes] : block_.regions) {
    if (address < kUzvarnSpiInfoBase) continue;
    const uint32_t from = address - kUzvarnSpiInfoBase;
    std::vector<uint8_t> held;
    const auto back = spiReadBack_.find(kRegionExternalFlash);
    const auto start = out.readBackStart.find(kRegionExternalFlash);
    const uint32_t first = start == out.readBackStart.end() ? from : start->second;
    if (back != spiReadBack_.end() && first <= from && back->second.size() >= from - first + bytes.size()) {
      const auto at = back->second.begin() + static_cast<std::ptrdiff_t>(from - first);
      held.assign(at, at + static_cast<std::ptrdiff_t>(bytes.size()));
    } else if (!ReadBoardFlash(run, from, held, static_cast<uint32_t>(bytes.size()))) {
      ReadKeyCounters(run.session);
      return RunNext::Stop;
    }
    bytes = WholeWords(std::move(held));
  }
  block_.spiInfo = UzvarnSpiInfoWords(&commands_);
  std::vector<uint8_t> bytes = UzvarnInfoBlock(block_);
  for (AreaWrite& a : plan.familyAreas)
    if (a.name == kUzvarnInfoBlockName) a.bytes = bytes;
  return RunNext::Plan;
}

void UzvarnRun::AfterPlan(FamilyRunContext& run, ProgramOutcome& out) {
  // The key counters after the run: a KPROM write sets their maximums.
  ReadKeyCounters(run.session);
  // What the board's flash read back when it went ahead of the plan.
  for (auto& [kind, bytes] : spiReadBack_) out.readBack.try_emplace(kind, std::move(bytes));
  spiReadBack_.clear();
}

std::optional<SpiFlashCommands> UzvarnRun::FoundSpiCommands() const {
  if (!commands_.supported) return std::nullopt;
  return commands_;
}

std::array<uint32_t, 2> ReadUzvarnKeyCounters(CICE& ice) {
  return {ice.ReadMemWord(kUzvarnKeyStatus + 4), ice.ReadMemWord(kUzvarnKeyStatus + 8)};
}

}  // namespace quillon::flows
