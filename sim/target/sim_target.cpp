#include "sim/target/sim_target.hpp"

#include "sim/target/otfc.hpp"

#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <chrono>
#include <cstring>
#include <tuple>

#include "link/protocol.hpp"
#include "sim/target/dpm_ports.hpp"
#include "target/include/isp_regs.h"
#include "target/include/security_regs.h"
#include "target/include/spi_regs.h"

namespace quillon::sim {

namespace {

using namespace link::proto;

constexpr uint32_t kPpbBase = 0xE0000000u;
constexpr uint32_t kPpbSize = 0x00100000u;
constexpr uint32_t kPeripheralWindow = 0x01000000u;
constexpr uint32_t kSystemWindowBase = 0xF0000000u;
constexpr uint32_t kSystemWindowSize = 0x00200000u;

constexpr uint32_t kCpuid = 0xE000ED00u;
// The id registers of chips that show them beside their flash controller.
constexpr uint32_t kIdRegisterDevice = 0x90u, kIdRegisterUid = 0xA0u, kIdRegisterUcid = 0xB0u;
constexpr uint32_t kVtor = 0xE000ED08u;
constexpr uint32_t kAircr = 0xE000ED0Cu;
constexpr uint32_t kDhcsr = 0xE000EDF0u;
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
constexpr uint32_t kDcrsr = 0xE000EDF4u;
constexpr uint32_t kDcrdr = 0xE000EDF8u;
constexpr uint32_t kDemcr = 0xE000EDFCu;
constexpr uint32_t kDauthStatus = 0xE000EFB8u;
constexpr uint32_t kSystCsr = 0xE000E010u;
constexpr uint32_t kSystCalib = 0xE000E01Cu;
constexpr uint32_t kFpCtrl = 0xE0002000u;
constexpr uint32_t kFpComp0 = 0xE0002008u;
constexpr uint32_t kDwtCtrl = 0xE0001000u;

constexpr uint32_t kDhcsrKey = 0xA05F0000u;
constexpr uint32_t kAircrKey = 0x05FA0000u;

// The system-side copy of the protection state: status words and stage word.
constexpr uint32_t kDpmStateSpan = 0x108u;
// The data-flash scrambler's key word, from its control word.
constexpr uint32_t kScramblerKey = 0xCu;

// CONFIG0 bits that all stay set while the watchdog is off; the watchdog control
// word after a reset and its enable bit.
constexpr uint32_t kWatchdogOffBits = 0x80000018u;
constexpr uint32_t kWatchdogResetValue = 0x00000700u;
constexpr uint32_t kWatchdogEnable = 0x00000080u;
// Bit 31: the watchdog counts on while the debugger holds the core; bit 0
// starts its counter from 0; bits 8-10 choose its period in ticks.
constexpr uint32_t kWatchdogCountsUnderDebug = 0x80000000u;
constexpr uint32_t kWatchdogCounterReset = 0x00000001u;
constexpr uint64_t kWatchdogTickNs = 100000;
// The word that sets a region lock.
constexpr uint32_t kRegionLocked = 0x000000A5u;

// One debug-port access takes this much virtual time.
constexpr uint64_t kDebugAccessNs = 1000;
// A peripheral access of the running code waits on the bus this long. Code that polls
// a busy flag thereby lets virtual time pass at about the pace of real hardware,
// instead of spinning thousands of times per flash word.
constexpr uint64_t kCoreMmioNs = 250;
// The running code that reads the flash controller busy waits on the bus until the
// command ends (so it polls about twice per command instead of spinning through it),
// but never longer than this per read: code that gives up after so many polls still
// gives up on a controller that does not become ready.
constexpr uint64_t kBusyPollWaitNs = 100'000;

uint32_t RoundUpPage(uint32_t size) { return (size + 0xFFFu) & ~0xFFFu; }

// The identification word of the debug-protection unit: "DPM" in the top three
// bytes, the type in bits 4-7, the low nibble the sum of the other seven modulo 16.
uint32_t DpmIdentification(uint32_t type) {
  uint32_t w = 0x44504D00u | ((type & 0xFu) << 4);
  uint32_t sum = 0;
  for (int i = 1; i < 8; ++i) sum += (w >> (4 * i)) & 0xF;
  return w | (sum & 0xF);
}

// The top of the second data flash the EEPROM emulation takes while it is on.
constexpr uint32_t kEmulationSpan = 0x2000u;

}  // namespace

SimTarget::SimTarget(ChipProfile profile, SimTargetOptions options) : profile_(std::move(profile)), options_(options) {
  if (profile_.xomRecordBase) {
    // The information page of the execute-only records, unless a region holds it.
    bool held = false;
    const ChipRegion* aprom = profile_.FindRegion("APROM");
    const uint32_t page = aprom && aprom->pageSize ? aprom->pageSize : 2048;
    for (const ChipRegion& r : profile_.regions)
      held = held || (profile_.xomRecordBase >= r.base && profile_.xomRecordBase - r.base < r.size);
    if (!held) profile_.regions.push_back({"XOM_INFO", profile_.xomRecordBase, page, page, RegionKind::Flash});
  }
  stores_.reserve(profile_.regions.size());
  for (const auto& r : profile_.regions) {
    uint8_t fill = r.kind == RegionKind::Ram ? 0x00 : 0xFF;
    const uint32_t lead = r.base & 0xFFFu;
    stores_.push_back(Store{r, std::vector<uint8_t>(RoundUpPage(lead + r.size), fill), lead});
  }
  for (auto [address, value] : profile_.madeWords)
    for (Store& s : stores_)
      if (address >= s.region.base && address - s.region.base + 4 <= s.region.size)
        StoreU32(s.bytes.data() + s.lead + (address - s.region.base), value);
  fpComp_.assign(static_cast<size_t>(std::max(profile_.fpbComparators, 0)), 0);
  for (int side = 0; side < 2; ++side) {
    const auto& pw = side ? profile_.dpmSecurePassword : profile_.dpmNsPassword;
    dpm_[side].configured = profile_.dpm && pw.has_value();
    dpm_[side].attemptsLeft = profile_.dpmAttempts;
  }
  plm_ = profile_.plmStage & 0xFu;
  for (size_t i = 0; i < xom_.size(); ++i) {
    const uint32_t w = profile_.xomRegions[i];
    if (w != 0xFFFFFFFFu) xom_[i] = {w >> 8, w & 0xFFu};
    // A chip that keeps a wide record per region carries the records of the
    // regions it is made with, so that they outlast its resets.
    if (w == 0xFFFFFFFFu || w == 0 || !profile_.xomRecordBase ||
        profile_.xomRecordForm != ChipProfile::XomRecordForm::Wide)
      continue;
    const uint32_t record = profile_.xomRecordBase + 0x20u * static_cast<uint32_t>(i);
    for (auto [offset, value] : {std::pair{0u, w >> 8}, std::pair{4u, w & 0xFFu}, std::pair{0x10u, 0u}})
      for (Store& s : stores_)
        if (record + offset >= s.region.base && record + offset - s.region.base + 4 <= s.region.size)
          StoreU32(s.bytes.data() + s.lead + (record + offset - s.region.base), value);
  }
  if (profile_.externalFlashSize) AttachExternalFlash(std::make_shared<SpiFlash>(profile_.externalFlashSize));
  if (profile_.secondFlashSize) {
    // Another maker's part than the first device, so that the two answer apart.
    spiFlash1_ = std::make_shared<SpiFlash>(profile_.secondFlashSize, 0xC2, 0x20);
    spi1_ = SpiController(spiFlash1_.get(), static_cast<int>(profile_.secondFlashPinSet & 3u));
  }
  if (profile_.mtpKeyArea) mtp_.emplace(link::proto::kMtpRequestConstant);

  // The engine maps whole 4 KiB pages. Two areas that share a page (an area that
  // starts inside a page another one maps) reach the debugger but not the core.
  std::vector<CoreMapping> memory;
  auto mapped = [&](uint32_t base, uint32_t size) {
    for (const CoreMapping& m : memory)
      if (base < uint64_t{m.base} + m.size && m.base < uint64_t{base} + size) return true;
    return false;
  };
  if (spiFlash_ && profile_.externalFlashXip != ChipProfile::kNoXip && !(profile_.externalFlashXip & 0xFFFu)) {
    // The window ends where another region begins.
    uint64_t end = uint64_t{profile_.externalFlashXip} + spiFlash_->Size();
    for (const auto& st : stores_)
      if (st.region.base >= profile_.externalFlashXip && st.region.base < end) end = st.region.base & ~0xFFFu;
    xipBase_ = profile_.externalFlashXip;
    xipSize_ = static_cast<uint32_t>(end - xipBase_);
    if (xipSize_) memory.push_back({xipBase_, xipSize_, spiFlash_->MappedBytes(), false});
  }
  for (auto& s : stores_) {
    bool writable = s.region.kind == RegionKind::Ram;
    const uint32_t page = s.region.base - s.lead, size = static_cast<uint32_t>(s.bytes.size());
    if (mapped(page, size)) continue;
    memory.push_back({page, size, s.bytes.data(), writable});
    if (profile_.trustZone) memory.push_back({page + profile_.nsAliasOffset, size, s.bytes.data(), writable});
  }
  std::vector<CoreMmio> mmio{{kPpbBase, kPpbSize}, {kSystemWindowBase, kSystemWindowSize}};
  mmio.push_back({profile_.peripheralBase, kPeripheralWindow});
  if (profile_.busPeripheralBase) mmio.push_back({profile_.busPeripheralBase, kPeripheralWindow});
  if (profile_.trustZone) mmio.push_back({profile_.peripheralBase + profile_.nsAliasOffset, kPeripheralWindow});
  // The SPI controller sits in the 0x40000000 window, which chips with their
  // peripherals elsewhere map for it alone.
  if (std::none_of(mmio.begin(), mmio.end(), [](const CoreMmio& m) { return SPI_CTRL_BASE - m.base < m.size; }))
    mmio.push_back({SPI_CTRL_BASE, 0x1000u});
  if (std::none_of(mmio.begin(), mmio.end(), [](const CoreMmio& m) { return SPI1_CTRL_BASE - m.base < m.size; }))
    mmio.push_back({SPI1_CTRL_BASE, 0x1000u});
  core_ = std::make_unique<ArmCore>(profile_.core, *this, memory, mmio, options_.deterministic, profile_.cpuMHz);
  core_->SetResetHook([this] { return ResetState(false); });
  ResetChip(true);
}

SimTarget::~SimTarget() {
  // The core thread may be inside one of our bus hooks, which reach the core
  // through core_: it ends while core_ still points at it.
  core_->Quit();
  core_.reset();
}

std::shared_ptr<SpiFlash> SimTarget::ExternalFlash() {
  std::lock_guard lock(dev_);
  return spiFlash_;
}

std::shared_ptr<SpiFlash> SimTarget::SecondExternalFlash() {
  std::lock_guard lock(dev_);
  return spiFlash1_;
}

bool SimTarget::AttachExternalFlash(std::shared_ptr<SpiFlash> flash) {
  std::lock_guard lock(dev_);
  if (xipSize_) return false;
  spiFlash_ = std::move(flash);
  spi_ = SpiController(spiFlash_.get(), profile_.externalFlashPinSet);
  if (profile_.spimCipher) spi_.SetCipher([this](uint32_t offset, uint8_t byte) { return SpimCipher(offset, byte); });
  return true;
}

void SimTarget::AttachSecondExternalFlash(std::shared_ptr<SpiFlash> flash) {
  std::lock_guard lock(dev_);
  spiFlash1_ = std::move(flash);
  spi1_ = SpiController(spiFlash1_.get(), static_cast<int>(profile_.secondFlashPinSet & 3u));
}

uint8_t SimTarget::SpimCipher(uint32_t offset, uint8_t byte) {
  return OtfcCross(
      [this](uint32_t address) {
        auto it = plain_.find(address);
        return it == plain_.end() ? 0u : it->second;
      },
      offset, byte);
}

bool SimTarget::ProgramExternal(uint32_t address, std::span<const uint8_t> data) {
  std::lock_guard lock(dev_);
  if (!spiFlash_) return false;
  if (!mtp_) return spiFlash_->Program(address, data);
  std::vector<uint8_t> bytes(data.begin(), data.end());
  mtp_->ToFlash(address, bytes);
  return spiFlash_->Program(address, bytes);
}

bool SimTarget::ReadExternal(uint32_t address, std::span<uint8_t> out) {
  std::lock_guard lock(dev_);
  if (!spiFlash_) return false;
  const std::vector<uint8_t> bytes = spiFlash_->Read(address, static_cast<uint32_t>(out.size()));
  if (bytes.size() != out.size()) return false;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  if (mtp_) mtp_->FromFlash(address, out);
  return true;
}

std::optional<uint32_t> SimTarget::MtpRequest(const std::array<uint32_t, 10>& words, uint32_t mode) {
  std::lock_guard lock(dev_);
  if (!mtp_) return std::nullopt;
  return mtp_->Request(words, mode);
}

uint32_t SimTarget::MtpKept() {
  std::lock_guard lock(dev_);
  return mtp_ ? mtp_->Status() & ~MtpKeyArea::kKeyLoaded : 0u;
}

std::array<uint32_t, 7> SimTarget::MtpFurther() {
  std::lock_guard lock(dev_);
  return mtp_ ? mtp_->Further() : std::array<uint32_t, 7>{};
}

// ------------------------------------------------------------------ address map
SimTarget::Located SimTarget::Locate(uint32_t address, uint32_t length, bool busRules) {
  // The EEPROM emulation takes the last 8 KiB of the second data flash while
  // the data-flash controller word switches it on (only its area answers
  // there); off, the data flash reaches its end and the area does not answer.
  // The area keeps its own bytes either way.
  const bool emulation = busRules && profile_.dataFlashControlAddress != 0;
  for (auto& s : stores_) {
    if (emulation && eepromActive_ && s.region.name == "DFLASH1" && s.region.size > kEmulationSpan &&
        uint64_t{address} + length > uint64_t{s.region.base} + s.region.size - kEmulationSpan)
      continue;
    if (emulation && !eepromActive_ && s.region.kind == RegionKind::Eeprom) continue;
    for (int view = 0; view < (profile_.trustZone ? 2 : 1); ++view) {
      uint64_t base = static_cast<uint64_t>(s.region.base) + (view ? profile_.nsAliasOffset : 0);
      if (address >= base && static_cast<uint64_t>(address) + length <= base + s.region.size)
        return {&s, static_cast<uint32_t>(address - base) + s.lead, view == 1};
    }
  }
  return {};
}

bool SimTarget::IsMmio(uint32_t address) const {
  auto in = [&](uint32_t base, uint32_t size) { return address >= base && address - base < size; };
  if (in(kPpbBase, kPpbSize) || in(kSystemWindowBase, kSystemWindowSize)) return true;
  if (in(profile_.peripheralBase, kPeripheralWindow)) return true;
  if (profile_.busPeripheralBase && in(profile_.busPeripheralBase, kPeripheralWindow)) return true;
  if (in(SPI_CTRL_BASE, SpiController::kSize) || in(SPI1_CTRL_BASE, SpiController::kSize)) return true;
  return profile_.trustZone && in(profile_.peripheralBase + profile_.nsAliasOffset, kPeripheralWindow);
}

bool SimTarget::ComputeLocked() {
  if (profile_.allRegionLockWord) {
    bool ok = false;
    if (ReadFlashWord(profile_.allRegionLockWord, &ok) == kRegionLocked && ok) return true;
  }
  if (!profile_.configLock) return false;
  uint32_t words = profile_.configBase;
  if (profile_.configSlots) {
    // The CONFIG words of the slot in use (marker still erased, words written);
    // with none in use the chip runs on erased words.
    words = kNoSlot;
    for (uint32_t i = 0; i < profile_.configSlots && words == kNoSlot; ++i) {
      const uint32_t slot = profile_.configBase + 16 * i;
      bool okMarker = true, okWord = true;
      if (ReadFlashWord(slot, &okMarker) == 0xFFFFFFFFu && okMarker &&
          ReadFlashWord(slot + 4, &okWord) != 0xFFFFFFFFu && okWord)
        words = slot + 4;
    }
    if (words == kNoSlot) return false;
  }
  bool ok0 = true, ok2 = true;
  uint32_t c0 = ReadFlashWord(words, &ok0);
  uint32_t c2 = ReadFlashWord(words + 8, &ok2);
  if (ok0 && !(c0 & 0x2u)) return true;
  return profile_.lockByConfig2 && ok2 && (c2 & 0x5Au) != 0x5Au;
}

uint32_t SimTarget::SecureLockedEnd() {
  bool ok = false;
  if (!profile_.secureRegionLockWord || ReadFlashWord(profile_.secureRegionLockWord, &ok) != kRegionLocked || !ok)
    return 0;
  const uint32_t boundary = profile_.secureBoundaryWord ? ReadFlashWord(profile_.secureBoundaryWord, &ok) : 0xFFFFFFFFu;
  return ok ? boundary : 0xFFFFFFFFu;
}

uint32_t SimTarget::ReadFlashWord(uint32_t address, bool* ok) {
  Located at = Locate(address, 4);
  if (!at.store || at.store->region.kind == RegionKind::Ram) {
    *ok = false;
    return 0;
  }
  *ok = true;
  return LoadU32(at.store->bytes.data() + at.offset);
}

bool SimTarget::XomRange(size_t i, uint64_t* begin, uint64_t* end) {
  const XomRegion& r = xom_[i];
  if (r.pages == 0) return false;
  Located at = Locate(r.base, 1);
  const uint32_t page = profile_.xomPageUnit                    ? profile_.xomPageUnit
                        : at.store && at.store->region.pageSize ? at.store->region.pageSize
                                                                : 2048;
  *begin = r.base;
  *end = *begin + static_cast<uint64_t>(r.pages) * page;
  return true;
}

bool SimTarget::InXom(uint32_t address, uint32_t length) {
  uint64_t a = address, e = static_cast<uint64_t>(address) + length;
  // Either view of the flash.
  if (profile_.trustZone && a >= profile_.nsAliasOffset && a < 2ull * profile_.nsAliasOffset) {
    a -= profile_.nsAliasOffset;
    e -= profile_.nsAliasOffset;
  }
  for (size_t i = 0; i < xom_.size(); ++i) {
    uint64_t b, end;
    if (XomRange(i, &b, &end) && a < end && e > b) return true;
  }
  return false;
}

namespace {

// Where each form of execute-only record keeps its words (the layouts of
// ChipProfile::XomRecordForm), and which state words leave the region unused.
struct XomRecordLayout {
  ChipProfile::XomRecordForm form;
  uint32_t bytes;  // one record
  int indexWord;   // the word naming the region; -1: the record's position does
  int baseWord, pagesWord;
  uint32_t pagesMask;
  int stateWord;  // -1: none
  bool (*inUse)(uint32_t state);
};

const XomRecordLayout& LayoutOf(ChipProfile::XomRecordForm form) {
  using F = ChipProfile::XomRecordForm;
  static const XomRecordLayout layouts[] = {
      {F::Slot, 16, -1, 0, 1, 0xFFu, 2, [](uint32_t state) { return state != 0x5Au; }},
      {F::Indexed, 16, 0, 1, 2, 0xFFu, -1, nullptr},
      {F::Single, 12, -1, 0, 1, 0x1FFu, 2, [](uint32_t state) { return state == 0xA5u || state == 0x50u; }},
      {F::Wide, 32, -1, 0, 1, 0xFFu, 4, [](uint32_t state) { return (state & 0xFFu) != 0xFFu; }},
  };
  for (const XomRecordLayout& l : layouts)
    if (l.form == form) return l;
  return layouts[0];
}

}  // namespace

void SimTarget::LoadXomRecords() {
  if (!profile_.xomRecordBase) return;
  const XomRecordLayout& layout = LayoutOf(profile_.xomRecordForm);
  const uint32_t records = profile_.xomRecordForm == ChipProfile::XomRecordForm::Single ? 1 : profile_.xomRecordCount;
  xom_.fill({});
  for (uint32_t n = 0; n < records; ++n) {
    const uint32_t at = profile_.xomRecordBase + layout.bytes * n;
    bool ok = true;
    auto word = [&](int w) {
      bool here = false;
      const uint32_t v = ReadFlashWord(at + 4 * static_cast<uint32_t>(w), &here);
      ok = ok && here;
      return v;
    };
    const uint32_t index = layout.indexWord < 0 ? n : word(layout.indexWord);
    const uint32_t base = word(layout.baseWord);
    const uint32_t pages = word(layout.pagesWord) & layout.pagesMask;
    const bool inUse = layout.stateWord < 0 || layout.inUse(word(layout.stateWord));
    if (!ok || !inUse || index >= xom_.size() || index >= profile_.xomRecordCount || base == 0xFFFFFFFFu || pages == 0)
      continue;
    // A region must lie in the flash, whole.
    xom_[index] = {base, pages};
    uint64_t b, e;
    XomRange(index, &b, &e);
    const Located region = Locate(base, static_cast<uint32_t>(std::min<uint64_t>(e - b, 0xFFFFFFFFu)));
    if (e - b > 0xFFFFFFFFu || !region.store || region.store->region.kind == RegionKind::Ram) xom_[index] = {};
  }
}

uint32_t SimTarget::XomRegister(uint32_t offset) {
  const uint32_t rel = offset - ISP_REG_XOM_REGION0;
  uint64_t b, e;
  if (!profile_.xomPairRegisters) {
    // One word per region: base << 8 | pages; 0 for none.
    const uint32_t i = rel / 4;
    return XomRange(i, &b, &e) ? (xom_[i].base << 8) | (xom_[i].pages & 0xFFu) : 0u;
  }
  const uint32_t i = rel / 8;
  if (!XomRange(i, &b, &e)) return (rel & 4u) ? 0u : 0xFFFFFFFFu;
  return (rel & 4u) ? xom_[i].pages : xom_[i].base;
}

bool SimTarget::EraseXomRegionForAdapter(size_t i) {
  std::lock_guard lock(dev_);
  return i < xom_.size() && EraseXomRegion(i);
}

bool SimTarget::EraseXomRegion(size_t i) {
  uint64_t b, e;
  if (!XomRange(i, &b, &e)) return false;
  const uint32_t a = static_cast<uint32_t>(b), length = static_cast<uint32_t>(e - b);
  Located at = Locate(a, length);
  if (!at.store || !KpromAllows(at)) return false;
  std::fill_n(at.store->bytes.begin() + at.offset, length, 0xFF);
  CodeChanged(a, length);
  xom_[i] = {};
  // The record that made the region goes with it, so that the region does not
  // come back at a reset.
  if (!profile_.xomRecordBase) return true;
  const XomRecordLayout& layout = LayoutOf(profile_.xomRecordForm);
  const uint32_t records = profile_.xomRecordForm == ChipProfile::XomRecordForm::Single ? 1 : profile_.xomRecordCount;
  for (uint32_t n = 0; n < records; ++n) {
    const uint32_t rec = profile_.xomRecordBase + layout.bytes * n;
    bool ok = false;
    const uint32_t index =
        layout.indexWord < 0 ? n : ReadFlashWord(rec + 4 * static_cast<uint32_t>(layout.indexWord), &ok);
    if (index != i) continue;
    Located r = Locate(rec, layout.bytes);
    if (r.store) std::fill_n(r.store->bytes.begin() + r.offset, layout.bytes, 0xFF);
  }
  return true;
}

namespace {

// The secure OTP area: the key-valid word, then the control words "SOTP Lock"
// and "SOTP Revoke", each set by the value below.
constexpr uint32_t kSotpValidOffset = 0xE0u, kSotpControlOffset = 0x3F4u, kSotpLockOffset = 0x3F8u,
                   kSotpRevokeOffset = 0x3FCu, kSotpControlSet = 0x5A5A5A5Au;

}  // namespace

std::optional<uint32_t> SimTarget::SotpStatus() {
  const ChipRegion* sotp = profile_.FindRegion("SOTP");
  if (!sotp) return std::nullopt;
  bool ok = false;
  const uint32_t valid = ReadFlashWord(sotp->base + kSotpValidOffset, &ok);
  uint32_t status = valid & 0x700u;
  if (ReadFlashWord(sotp->base + kSotpLockOffset, &ok) == kSotpControlSet) status |= 1u;
  if (ReadFlashWord(sotp->base + kSotpRevokeOffset, &ok) == kSotpControlSet) status |= 2u;
  return status;
}

bool SimTarget::SotpClosedAt(const Located& at) {
  if (!at.store || at.store->region.name != "SOTP" || at.offset - at.store->lead >= kSotpControlOffset) return false;
  const std::optional<uint32_t> status = SotpStatus();
  return status && (*status & 3u) != 0;
}

bool SimTarget::OneTimeRefuses(const Located& at, const uint8_t* data, std::size_t n) {
  if (!at.store || at.store->region.kind != RegionKind::Otp) return false;
  const Store& s = *at.store;
  const uint32_t from = at.offset - s.lead;  // into the region
  for (std::size_t i = 0; i < n;) {
    const uint32_t word = (from + static_cast<uint32_t>(i)) & ~3u;
    const std::size_t end = std::min<std::size_t>(n, word + 4 - from);
    // A word programmed already takes no further bit (writing its own value
    // again changes nothing and is no second program).
    bool programmed = false, sets = false;
    for (uint32_t k = word; k < word + 4 && k < s.region.size; ++k) programmed |= s.bytes[s.lead + k] != 0xFF;
    for (std::size_t j = i; j < end; ++j) sets |= (s.bytes[at.offset + j] & ~data[j]) != 0;
    if (programmed && sets) {
      ++oneTimeRefusals_;
      return true;
    }
    i = end;
  }
  return false;
}

bool SimTarget::OneTimeEraseRefused(const Located& at) {
  if (!at.store || at.store->region.kind != RegionKind::Otp) return false;
  ++oneTimeRefusals_;
  return true;
}

void SimTarget::RecordRamWrites(bool on) {
  std::lock_guard lock(dev_);
  recordRamWrites_ = on;
  ramWrites_.clear();
}

std::vector<std::pair<uint32_t, uint32_t>> SimTarget::RamWrites() {
  std::lock_guard lock(dev_);
  return ramWrites_;
}

void SimTarget::NoteRamWrite(const Located& at, uint32_t address, std::size_t length) {
  if (recordRamWrites_ && length && at.store->region.kind == RegionKind::Ram)
    ramWrites_.emplace_back(address, static_cast<uint32_t>(length));
}

uint32_t SimTarget::OneTimeRefusals() {
  std::lock_guard lock(dev_);
  return oneTimeRefusals_;
}

bool SimTarget::DebugMayAccess(const Located& at) {
  if (locked_) return false;
  // The secure-region lock holds in either view of the flash.
  if (secureLockedEnd_ && at.store->region.kind != RegionKind::Ram &&
      at.store->region.base + (at.offset - at.store->lead) < secureLockedEnd_)
    return false;
  if (profile_.trustZone && !profile_.secureDebug && !NonSecureLocation(at)) return false;
  if (security_.DebugDisabled(at.nonSecure ? 0 : 1)) return false;
  if (profile_.dpm) {
    const DpmSide& side = dpm_[at.nonSecure ? 0 : 1];
    if (side.configured && !side.unlocked) return false;
  }
  return true;
}

bool SimTarget::InDpmRequestPage(uint32_t address) const {
  constexpr uint32_t kRequestPage = 0x800u;
  uint32_t a = address;
  if (profile_.trustZone && a >= profile_.nsAliasOffset && a < 2 * profile_.nsAliasOffset) a -= profile_.nsAliasOffset;
  return profile_.dpmRecordAddress && a >= profile_.dpmRecordAddress && a - profile_.dpmRecordAddress < kRequestPage;
}

bool SimTarget::NonSecureRecord(uint32_t address, std::optional<uint32_t> value) {
  if (profile_.allRegionLockWord && address == profile_.allRegionLockWord) return true;
  if (!value || !profile_.xomRecordBase || profile_.xomRecordForm != ChipProfile::XomRecordForm::Indexed ||
      address < profile_.xomRecordBase || address - profile_.xomRecordBase >= 16u * profile_.xomRecordCount)
    return false;
  // {index, base, pages, flag}: the base names the side the region is made on.
  if ((address - profile_.xomRecordBase) % 16u != 4u) return true;
  Located at = Locate(*value, 1);
  if (!at.store || at.store->region.kind == RegionKind::Ram) return false;
  at.nonSecure = true;
  return NonSecureLocation(at);
}

bool SimTarget::NonSecureLocation(const Located& at) const {
  if (!at.nonSecure) return false;
  const ChipRegion& r = at.store->region;
  const uint32_t offset = at.offset - at.store->lead;
  if (r.kind == RegionKind::Ram)
    return r.name == "SRAM" && offset >= (profile_.nsSramStart ? profile_.nsSramStart : r.size / 2);
  if (profile_.dataFlashControlAddress && r.name == "DFLASH1") return offset >= dataFlash1Secure_;
  // The Nyxar data flash: four banks, each non-secure where its mask bit is clear.
  if (profile_.dataFlashBankMaskAddress && r.name == "DATA" && r.size >= 4)
    return ((dataFlashBankMask_ >> std::min<uint32_t>(offset / (r.size / 4), 3u)) & 1u) == 0;
  // The EEPROM emulation belongs to the side the data-flash controller word gave it.
  if (profile_.dataFlashControlAddress && r.kind == RegionKind::Eeprom) return (dataFlashMask_ & 0x80000000u) != 0;
  // Flash: the part of the region that holds the boundary from the boundary on.
  if (nsBoundary_ == 0xFFFFFFFFu || nsBoundary_ < r.base || nsBoundary_ - r.base >= r.size) return false;
  const uint32_t bank = r.size / 2;
  // Mirrored, the boundary splits each of the flash's two equal banks alike:
  // the second bank is secure up to as far into it as the first bank is.
  if (nsMirror_ && nsBoundary_ - r.base < bank && offset >= bank) return offset - bank >= nsBoundary_ - r.base;
  return r.base + offset >= nsBoundary_;
}

bool SimTarget::DebugReachesRegister(uint32_t address) const {
  if (!profile_.trustZone || profile_.secureDebug) return true;
  auto in = [&](uint32_t base, uint32_t size) { return address >= base && address - base < size; };
  return in(kPpbBase, kPpbSize) || in(kSystemWindowBase, kSystemWindowSize) ||
         in(profile_.peripheralBase + profile_.nsAliasOffset, kPeripheralWindow);
}

void SimTarget::CodeChanged(uint32_t address, uint32_t length) {
  core_->InvalidateCode(address, length);
  if (profile_.trustZone) {
    Located at = Locate(address, 1);
    if (at.store) {
      uint32_t other = at.nonSecure ? address - profile_.nsAliasOffset : address + profile_.nsAliasOffset;
      core_->InvalidateCode(other, length);
    }
  }
}

// ------------------------------------------------------------------ debug port
void SimTarget::ServeWatchdog() {
  if (!profile_.watchdogControl || !profile_.watchdogCounts) return;
  {
    std::lock_guard lock(dev_);
    const auto it = plain_.find(profile_.watchdogControl);
    const uint32_t control = it == plain_.end() ? 0 : it->second;
    if (!(control & kWatchdogEnable) || !(control & kWatchdogCountsUnderDebug)) return;
    const uint64_t period = kWatchdogTickNs * (uint64_t{16} << (2 * ((control >> 8) & 7u)));
    if (core_->NowNs() - watchdogFedNs_ < period) return;
  }
  ++watchdogResets_;
  ResetChip(false);
}

bool SimTarget::Read(uint32_t address, std::span<uint8_t> out) {
  core_->AdvanceTime(kDebugAccessNs);
  ServeWatchdog();
  if (out.empty()) return true;  // no bytes asked, none touched (out.data() may be null)
  std::lock_guard lock(dev_);
  if (InXip(address, static_cast<uint32_t>(out.size()))) {
    const std::vector<uint8_t> bytes = spiFlash_->Read(address - xipBase_, static_cast<uint32_t>(out.size()));
    std::copy(bytes.begin(), bytes.end(), out.begin());
    // The window reads through the controller's cipher.
    if (profile_.spimCipher)
      for (size_t i = 0; i < bytes.size(); ++i)
        out[i] = SpimCipher(address - xipBase_ + static_cast<uint32_t>(i), out[i]);
    return bytes.size() == out.size();
  }
  if (Located at = Locate(address, static_cast<uint32_t>(out.size())); at.store) {
    if (!DebugMayAccess(at) || InXom(address, static_cast<uint32_t>(out.size())) || KpromHidden(at)) return false;
    std::memcpy(out.data(), at.store->bytes.data() + at.offset, out.size());
    Scramble(at, out.data(), out.size());
    return true;
  }
  if (!IsMmio(address) || !IsMmio(address + static_cast<uint32_t>(out.size()) - 1)) return false;
  if (!DebugReachesRegister(address)) return false;
  if (failRegisterReadAt_ == address && out.size() == 4) return false;
  busyReadUntil_ = 0;
  for (std::size_t i = 0; i < out.size();) {
    uint32_t a = address + static_cast<uint32_t>(i);
    uint32_t word = RegRead(a & ~3u);
    for (uint32_t b = a & 3u; b < 4 && i < out.size(); ++b, ++i) out[i] = static_cast<uint8_t>(word >> (8 * b));
  }
  // The read saw the flash controller busy: the adapter's next request comes a
  // round trip of its link later, and a command of the controller ends well
  // within one. Without that wait a poll would take one debug access of virtual
  // time per round trip and go on polling through the whole command.
  if (busyReadUntil_) core_->AdvanceTimeTo(std::min(busyReadUntil_, core_->NowNs() + kBusyPollWaitNs));
  return true;
}

bool SimTarget::Write(uint32_t address, std::span<const uint8_t> data) {
  core_->AdvanceTime(kDebugAccessNs);
  ServeWatchdog();
  std::vector<Action> actions;
  {
    std::lock_guard lock(dev_);
    if (Located at = Locate(address, static_cast<uint32_t>(data.size())); at.store) {
      // Flash changes only through its controller or the adapter's programming.
      if (at.store->region.kind != RegionKind::Ram || !DebugMayAccess(at)) return false;
      NoteRamWrite(at, address, data.size());
      std::memcpy(at.store->bytes.data() + at.offset, data.data(), data.size());
      CodeChanged(address, static_cast<uint32_t>(data.size()));
      return true;
    }
    if (data.empty() || !IsMmio(address) || !IsMmio(address + static_cast<uint32_t>(data.size()) - 1)) return false;
    if (!DebugReachesRegister(address)) return false;
    for (std::size_t i = 0; i < data.size();) {
      uint32_t a = address + static_cast<uint32_t>(i);
      uint32_t wordAddr = a & ~3u;
      uint32_t word = 0;
      bool whole = (a & 3u) == 0 && data.size() - i >= 4;
      if (!whole) word = RegRead(wordAddr);
      for (uint32_t b = a & 3u; b < 4 && i < data.size(); ++b, ++i) {
        word &= ~(0xFFu << (8 * b));
        word |= static_cast<uint32_t>(data[i]) << (8 * b);
      }
      actions.push_back(RegWrite(wordAddr, word, false));
    }
  }
  for (Action a : actions) Perform(a);
  return true;
}

bool SimTarget::Program(uint32_t address, std::span<const uint8_t> data) {
  core_->AdvanceTime(kDebugAccessNs);
  std::lock_guard lock(dev_);
  Located at = Locate(address, static_cast<uint32_t>(data.size()));
  // A locked or revoked secure OTP area takes its control words only.
  if (!at.store || !DebugMayAccess(at) || !KpromAllows(at) || SotpClosedAt(at) ||
      OneTimeRefuses(at, data.data(), data.size()))
    return false;
  uint8_t* p = at.store->bytes.data() + at.offset;
  bool flash = at.store->region.kind != RegionKind::Ram;
  NoteRamWrite(at, address, data.size());
  std::vector<uint8_t> stored(data.begin(), data.end());
  if (!profile_.scramblerReadsOnly) Scramble(at, stored.data(), stored.size());
  for (std::size_t i = 0; i < data.size(); ++i) p[i] = flash ? static_cast<uint8_t>(p[i] & stored[i]) : stored[i];
  CodeChanged(address, static_cast<uint32_t>(data.size()));
  return true;
}

void SimTarget::EraseChip(std::span<const uint32_t> keepConfigWords) {
  std::lock_guard lock(dev_);
  weak_.clear();
  for (auto& s : stores_) {
    if (s.region.kind == RegionKind::Ram || s.region.kind == RegionKind::Otp) continue;
    if (std::find(profile_.chipEraseKeeps.begin(), profile_.chipEraseKeeps.end(), s.region.name) !=
        profile_.chipEraseKeeps.end())
      continue;
    std::fill(s.bytes.begin(), s.bytes.end(), 0xFF);
    if (s.region.kind == RegionKind::Config) {
      for (std::size_t i = 0; i < keepConfigWords.size() && 4 * i + 4 <= s.region.size; ++i)
        StoreU32(s.bytes.data() + s.lead + 4 * i, keepConfigWords[i]);
      for (auto [address, value] : profile_.chipEraseWords)
        if (address >= s.region.base && address - s.region.base + 4 <= s.region.size &&
            (address - s.region.base) / 4 >= keepConfigWords.size())
          StoreU32(s.bytes.data() + s.lead + (address - s.region.base), value);
    }
    CodeChanged(s.region.base, s.region.size);
  }
  // A whole-chip erase is the way out of the security lock, the execute-only regions
  // and the key protection.
  xom_.fill({});
  kprom_.OnChipErase();
  spromSecured_ = false;
  if (profile_.chipEraseOpensSecureDebug) profile_.secureDebug = true;
  if (profile_.chipEraseOpensDebugProtection) {
    security_.OnChipErase();
    for (auto& side : dpm_) side.configured = false;
  }
  // An erased record page: the next record written there is a new request.
  if (profile_.dpmRecordAddress) {
    bool ok = false;
    if (ReadFlashWord(profile_.dpmRecordAddress, &ok) == 0xFFFFFFFFu && ok) dpmRecordTaken_.reset();
  }
  locked_ = ComputeLocked();
  secureLockedEnd_ = SecureLockedEnd();
}

void SimTarget::SetSecureDebug(bool on) {
  std::lock_guard lock(dev_);
  profile_.secureDebug = on;
}

bool SimTarget::EraseRange(uint32_t address, uint32_t length) {
  std::lock_guard lock(dev_);
  Located at = Locate(address, length);
  if (!at.store || at.store->region.kind == RegionKind::Ram || !DebugMayAccess(at) || !KpromAllows(at) ||
      OneTimeEraseRefused(at))
    return false;
  std::fill_n(at.store->bytes.begin() + at.offset, length, 0xFF);
  CodeChanged(address, length);
  return true;
}

std::optional<DebugAnswer> SimTarget::OnDebugCommand(uint32_t cmd, std::span<const uint8_t> req, bool targetPresent) {
  auto W = [&](std::size_t i) { return WordAt(req, i); };
  auto fail = [](int32_t code, const char* text) { return DebugAnswer{true, code, text, {}}; };
  if (cmd == kCmdMcuReset) {
    if (!targetPresent) return std::nullopt;
    int method = static_cast<int>(W(1)), type = static_cast<int>(W(2));
    // A reset the debugger takes while it holds the core at the reset vector (halting
    // debug on, reset vector catch armed) keeps what debug protection has opened: that
    // is how key codes given before such a reset reach the debugger after it.
    bool held = false;
    {
      std::lock_guard lock(dev_);
      held = debugEnabled_ && (demcr_ & 1u);
    }
    if (type == 4) {
      // Release: the debugger lets go and the chip runs (method 6 without a reset).
      if (method == 6)
        core_->Run();
      else
        ResetChip(false, held);
    } else if (type == 3) {
      ResetChip(false, held);
    } else {
      ResetChip(true, held);
    }
    return std::nullopt;
  }
  if (cmd != kCmdCoreCtrl && cmd != kCmdCoreRegs && cmd != kCmdCoreCall) return std::nullopt;
  if (!targetPresent) return fail(kErrTarget, "ICE: target does not answer!");
  core_->AdvanceTime(kDebugAccessNs);
  if (cmd == kCmdCoreCall) return CoreCall(req);
  if (cmd == kCmdCoreCtrl && W(1) == kCoreWait) {
    if (req.size() != 12) return fail(kErrBadRequest, "ICE: bad core control request!");
    WaitForCore(W(2));
    Stop stop = StopState();
    std::lock_guard lock(dev_);
    uint32_t dhcsr = DhcsrValue();
    return DebugAnswer{false, 0, {}, {stop.state, dhcsr, stop.r0, stop.pc}};
  }
  if (cmd == kCmdCoreCtrl) {
    if (req.size() != 8) return fail(kErrBadRequest, "ICE: bad core control request!");
    switch (W(1)) {
      case kCoreStatus:
        break;
      case kCoreHalt:
        if (!core_->Halt(500)) return fail(kErrTarget, "ICE: core does not halt!");
        break;
      case kCoreRun:
        core_->Run();
        break;
      case kCoreStep:
        if (!core_->IsHalted()) return fail(kErrNotHalted, "ICE: core is not halted!");
        core_->Step();
        break;
      default:
        return fail(kErrBadRequest, "ICE: bad core control request!");
    }
    std::lock_guard lock(dev_);
    uint32_t state = (core_->IsHalted() ? kCoreStateHalted : 0) | (core_->IsLockedUp() ? kCoreStateLockup : 0) |
                     (resetSeen_ ? kCoreStateReset : 0);
    uint32_t dhcsr = DhcsrValue();
    resetSeen_ = false;
    return DebugAnswer{false, 0, {}, {state, dhcsr}};
  }
  // Core registers.
  uint32_t op = W(1), count = W(2);
  if (count > kCoreRegsMax) return fail(kErrBadRequest, "ICE: bad core register request!");
  std::size_t per = op == kCoreRegsWrite ? 2 : 1;
  if ((op != kCoreRegsRead && op != kCoreRegsWrite) || req.size() != 12 + 4 * per * count)
    return fail(kErrBadRequest, "ICE: bad core register request!");
  if (!core_->IsHalted()) return fail(kErrNotHalted, "ICE: core is not halted!");
  DebugAnswer answer;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = W(3 + per * i);
    if (op == kCoreRegsRead) {
      uint32_t v = 0;
      if (!core_->ReadReg(id, &v)) return fail(kErrBadRequest, "ICE: bad core register!");
      answer.words.push_back(v);
    } else if (!core_->WriteReg(id, W(4 + per * i))) {
      return fail(kErrBadRequest, "ICE: bad core register!");
    }
  }
  return answer;
}

// ------------------------------------------------------------------ calls
void SimTarget::WaitForCore(uint32_t ms) {
  auto t0 = std::chrono::steady_clock::now();
  core_->WaitStopped(static_cast<int>(std::min(ms, kCoreWaitMaxMs)));
  waitedNs_ += static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
}

SimTarget::Stop SimTarget::StopState() {
  Stop s;
  if (core_->IsHalted()) s.state |= kCoreStateHalted;
  if (core_->IsLockedUp()) s.state |= kCoreStateLockup;
  if (s.state) {
    core_->ReadReg(kRegR0, &s.r0);
    core_->ReadReg(kRegPC, &s.pc);
  }
  return s;
}

// One call in one request: wait for the previous call, check its result, write the
// request bytes and the registers, run, and wait for this call when asked to.
std::optional<DebugAnswer> SimTarget::CoreCall(std::span<const uint8_t> req) {
  auto W = [&](std::size_t i) { return WordAt(req, i); };
  auto fail = [](int32_t code, const char* text) { return DebugAnswer{true, code, text, {}}; };
  const uint32_t flags = W(1), wait = W(2), expect = W(3), count = W(4), address = W(5), length = W(6);
  constexpr std::size_t kHead = 28;
  if (req.size() < kHead || count > kCoreCallMaxRegs || req.size() != kHead + 8ull * count + length)
    return fail(kErrBadRequest, "ICE: bad core call request!");
  if (flags & kCallWait) WaitForCore(wait);
  Stop before = StopState(), after;
  auto answer = [&](bool started) {
    return DebugAnswer{
        false, 0, {}, {started ? 1u : 0u, before.state, before.r0, before.pc, after.state, after.r0, after.pc}};
  };
  if (!before.state) {
    if (!(flags & kCallHalt)) return answer(false);
    if (!core_->Halt(500)) return fail(kErrTarget, "ICE: core does not halt!");
  }
  if ((flags & kCallIfSucceeded) && (!(before.state & kCoreStateHalted) || (before.state & kCoreStateLockup) ||
                                     before.pc != (expect & ~1u) || before.r0 != 0))
    return answer(false);
  if (length && !Write(address, req.subspan(kHead + 8ull * count)))
    return fail(kErrAddress, "ICE: memory access fault!");
  for (uint32_t i = 0; i < count; ++i)
    if (!core_->WriteReg(W(7 + 2 * i), W(8 + 2 * i))) return fail(kErrBadRequest, "ICE: bad core register!");
  core_->Run();
  if (flags & kCallAwait) {
    WaitForCore(wait);
    after = StopState();
  }
  return answer(true);
}

// ------------------------------------------------------------------ reset
void SimTarget::ResetChip(bool halt, bool keepDebugUnlock) {
  ArmCore::ResetPlan plan = ResetState(halt, keepDebugUnlock);
  core_->Reset(plan.sp, plan.pc, !plan.halt);
}

ArmCore::ResetPlan SimTarget::ResetState(bool haltRequested, bool keepDebugUnlock) {
  std::lock_guard lock(dev_);
  locked_ = ComputeLocked();
  secureLockedEnd_ = SecureLockedEnd();
  // Chips that take their execute-only records only at a power-on keep the regions
  // they have through any other reset.
  const bool powerOn = powerOn_;
  if (powerOn || !profile_.xomAtPowerOnOnly) LoadXomRecords();
  powerOn_ = false;
  const bool takeRecords = powerOn || !profile_.recordsAtPowerOnOnly;
  regsUnlocked_ = false;
  unlockStep_ = 0;
  optionStep_ = 0;
  for (auto [a, v] : profile_.resetWords) plain_[a] = v;
  ispCtl_ = ispAddr_ = ispDat_ = ispCmd_ = ispSts_ = 0;
  ispBusyUntil_ = 0;
  scramblerOn_ = false;
  scramblerKey_ = 0;
  systCsr_ = systRvr_ = 0;
  fpCtrl_ = 0;
  std::fill(fpComp_.begin(), fpComp_.end(), 0);
  UpdateBreakpoints();
  if (!keepDebugUnlock)
    for (auto& side : dpm_) side.unlocked = false;
  kprom_.OnReset();
  keyStore_.OnReset();
  keyCode_.OnReset();
  if (mtp_) mtp_->Reset();
  // Protection filed as a record takes hold at the reset (at the power-on on
  // chips that read their records only then); what the request block applied
  // takes hold at any reset.
  if (takeRecords) TakeProtectionRecords();
  security_.OnReset();
  for (int side = 0; side < 2; ++side)
    if (profile_.dpm && security_.Guarded(side)) dpm_[side].configured = true;
  // The core boots from the start of the application flash (address 0 on most
  // chips; the chips whose application flash starts higher boot there).
  const ChipRegion* aprom = profile_.FindRegion("APROM");
  const uint32_t boot = aprom ? aprom->base : 0;
  vtor_ = boot;
  resetSeen_ = true;
  if (takeRecords) {
    nsBoundary_ = 0xFFFFFFFFu;
    nsMirror_ = false;
  }
  if (takeRecords && profile_.trustZone && profile_.nscbaAddress) {
    bool ok = false;
    const uint32_t nscba = ReadFlashWord(profile_.nscbaAddress, &ok);
    if (ok && nscba != 0xFFFFFFFFu) {
      nsBoundary_ = nscba & 0x7FFFFFFFu;
      nsMirror_ = (nscba & 0x80000000u) != 0;
    }
  }
  dataFlashBankMask_ = 0xFFFFFFFFu;
  if (profile_.dataFlashBankMaskAddress) {
    bool ok = false;
    const uint32_t mask = ReadFlashWord(profile_.dataFlashBankMaskAddress, &ok);
    if (ok) dataFlashBankMask_ = mask;
  }
  dataFlashMask_ = 0xFu;
  eepromActive_ = false;
  if (profile_.dataFlashControlAddress) {
    bool ok = false;
    const uint32_t dfmc = ReadFlashWord(profile_.dataFlashControlAddress, &ok);
    if (ok) {
      dataFlashMask_ = ((dfmc & 0x40u) ? 0u : 0x80000000u) | (dfmc & 0xFu);
      eepromActive_ = (dfmc & 0x20u) == 0;
    }
  }
  // The secure part of the second data flash: 4 KiB steps of the word's bits
  // 0-3 (the EEPROM emulation takes its last 8 KiB); the rest is non-secure.
  if (const ChipRegion* df1 = profile_.FindRegion("DFLASH1"); df1 && profile_.dataFlashControlAddress) {
    const uint32_t avail = df1->size - (eepromActive_ && df1->size > kEmulationSpan ? kEmulationSpan : 0u);
    dataFlash1Secure_ = std::min<uint32_t>(4096u * ((dataFlashMask_ & 0xFu) + 1), avail);
  }
  // The controller takes the data flash's place and the watchdog's mode from the
  // CONFIG words as they are now.
  bool haveConfig0 = false, haveConfig1 = false;
  const uint32_t config0 = ReadFlashWord(profile_.configBase, &haveConfig0);
  const uint32_t config1 = ReadFlashWord(profile_.configBase + 4, &haveConfig1);
  dfBase_ = dfSize_ = 0;
  if (profile_.dataFlashByConfig && haveConfig0 && haveConfig1)
    std::tie(dfBase_, dfSize_) = profile_.dataFlashByConfig(config0, config1);
  watchdogForced_ = haveConfig0 && (config0 & kWatchdogOffBits) != kWatchdogOffBits;
  // The control word is a plain register; words the profile sets at reset win.
  if (profile_.watchdogControl) {
    const auto set = std::find_if(profile_.resetWords.begin(), profile_.resetWords.end(),
                                  [&](const auto& w) { return w.first == profile_.watchdogControl; });
    uint32_t control = set != profile_.resetWords.end() ? set->second : kWatchdogResetValue;
    if (profile_.watchdogLeftByProgram) {
      const auto now = plain_.find(profile_.watchdogControl);
      control = powerOn || now == plain_.end() ? profile_.watchdogLeftByProgram : now->second;
    }
    plain_[profile_.watchdogControl] = control | (watchdogForced_ ? kWatchdogEnable : 0u);
    watchdogFedNs_ = core_->NowNs();
  }
  ArmCore::ResetPlan plan;
  bool ok = true;
  plan.sp = ReadFlashWord(boot, &ok);
  plan.pc = ReadFlashWord(boot + 4, &ok) & ~1u;
  plan.halt = haltRequested || (debugEnabled_ && (demcr_ & 1u));
  return plan;
}

void SimTarget::TakeProtectionRecords() {
  if (profile_.dpmRecordAddress) {
    std::array<uint32_t, 9> record{};
    bool ok = true;
    for (uint32_t i = 0; i < record.size() && ok; ++i)
      record[i] = ReadFlashWord(profile_.dpmRecordAddress + 4 * i, &ok);
    if (!ok || record[0] == 0xFFFFFFFFu) {
      // An erased page: the next record written there is a new request.
      dpmRecordTaken_.reset();
    } else if (record != dpmRecordTaken_) {
      std::array<uint32_t, 8> words{};
      std::copy(record.begin() + 1, record.end(), words.begin());
      security_.Request(record[0], words, dpmRecordNonSecure_);
      dpmRecordTaken_ = record;
    }
  }
  if (profile_.plmRecordAddress) {
    bool ok = false;
    const uint32_t stage = ReadFlashWord(profile_.plmRecordAddress, &ok);
    // The stage only moves on; an erased word asks nothing.
    if (ok && stage != 0xFFFFFFFFu) security_.RequestStage(stage, plm_);
  }
}

void SimTarget::PowerCycle() {
  {
    std::lock_guard lock(dev_);
    kprom_.OnPowerOn();
    for (auto& side : dpm_) side.attemptsLeft = profile_.dpmAttempts;
    powerOn_ = true;
    for (auto& st : stores_)
      if (st.region.kind == RegionKind::Ram) {
        std::fill(st.bytes.begin(), st.bytes.end(), 0x00);
        CodeChanged(st.region.base, st.region.size);
      }
    plain_.clear();
  }
  ResetChip(true);
}

void SimTarget::Perform(Action action) {
  switch (action) {
    case Action::None:
      break;
    case Action::Halt:
      core_->Halt(500);
      break;
    case Action::Run:
      core_->Run();
      break;
    case Action::Step:
      core_->Step();
      break;
    case Action::RegTransfer: {
      uint32_t sel, data;
      {
        std::lock_guard lock(dev_);
        sel = dcrsr_;
        data = dcrdr_;
      }
      uint32_t id = sel & 0x7Fu;
      if (sel & 0x10000u) {
        core_->WriteReg(id, data);
      } else if (core_->ReadReg(id, &data)) {
        std::lock_guard lock(dev_);
        dcrdr_ = data;
      }
      break;
    }
    case Action::Reset:
      ResetChip(debugEnabled_ && (demcr_ & 1u));
      break;
    case Action::ResetHalt:
      ResetChip(true);
      break;
  }
}

// ------------------------------------------------------------------ registers
uint32_t SimTarget::DhcsrValue() {
  uint32_t v = 0x00010000u;  // S_REGRDY: register transfers complete at once
  if (debugEnabled_) v |= 0x1u;
  if (core_->IsHalted()) v |= 0x00020000u | (debugEnabled_ ? 0x2u : 0u);
  if (core_->IsLockedUp()) v |= 0x00080000u;
  if (profile_.secureDebug) v |= 0x00100000u;
  if (resetSeen_) v |= 0x02000000u;
  return v;
}

uint32_t SimTarget::RegRead(uint32_t address) {
  uint32_t periph = address;
  if (profile_.trustZone && address >= profile_.peripheralBase + profile_.nsAliasOffset &&
      address - (profile_.peripheralBase + profile_.nsAliasOffset) < kPeripheralWindow)
    periph = address - profile_.nsAliasOffset;
  for (auto [a, v] : profile_.fixedWords)
    if (a == address) return v;
  if (OptionRegisterOpen(address)) return profile_.optionBits;
  if (address - SPI_CTRL_BASE < SpiController::kSize) return spi_.Read(address - SPI_CTRL_BASE);
  if (address - SPI1_CTRL_BASE < SpiController::kSize) return spi1_.Read(address - SPI1_CTRL_BASE);
  switch (address) {
    case kCpuid:
      return keyCode_.Closed() ? 0 : profile_.cpuid;
    case kVtor:
      return vtor_;
    case kAircr:
      return 0xFA050000u;
    case kDhcsr: {
      uint32_t v = DhcsrValue();
      resetSeen_ = false;
      return v;
    }
    case kDcrsr:
      return dcrsr_;
    case kDcrdr:
      return dcrdr_;
    case kDemcr:
      return demcr_;
    case kDauthStatus:
      return profile_.dauthStatus;
    case kFpCtrl: {
      uint32_t n = static_cast<uint32_t>(fpComp_.size());
      return (static_cast<uint32_t>(profile_.fpbRevision) << 28) | ((n & 0x70u) << 8) | ((n & 0xFu) << 4) |
             (fpCtrl_ & 1u);
    }
    case kDwtCtrl:
      return static_cast<uint32_t>(profile_.dwtComparators) << 28;
    case kDpmIdWord:
      if (profile_.dpm) return DpmIdentification(profile_.dpmType);
      break;
    default:
      break;
  }
  if (address >= kFpComp0 && address < kFpComp0 + 4 * fpComp_.size()) return fpComp_[(address - kFpComp0) / 4];
  if (address >= kSystCsr && address <= kSystCalib) return SysTickRead(address);
  if (profile_.dpm && address >= kDpmBase && address < kDpmBase + 0x100) return DpmRead(address);
  uint32_t isp = profile_.ispBase;
  if (periph >= isp && periph < isp + 0x100) return IspRead(periph - isp);
  if (profile_.dataScrambler && periph == profile_.dataScrambler) return scramblerOn_ ? 1u : 0u;
  if (profile_.dataScrambler && periph == profile_.dataScrambler + kScramblerKey) return scramblerKey_;
  if (periph == profile_.peripheralBase + SYS_REG_PDID) return profile_.pdid;
  if (periph == profile_.peripheralBase + SYS_REG_REGLCTL) return regsUnlocked_ ? 1u : 0u;
  if (profile_.trustZone && profile_.nsBoundaryRegister && periph == profile_.nsBoundaryRegister) return nsBoundary_;
  if (profile_.trustZone && profile_.nsSramMaskWords && periph >= profile_.nsSramMaskWords &&
      periph - profile_.nsSramMaskWords < 4 * profile_.nsSramMaskWordCount && (periph & 3u) == 0) {
    const uint32_t bits = profile_.nsSramMaskBits;
    return NsSramMask(profile_.nsSramMaskBlock, (periph - profile_.nsSramMaskWords) / 4 * bits, bits);
  }
  if (profile_.dataFlashBankMaskAddress && periph == profile_.peripheralBase + 0x2F0E0u) return dataFlashBankMask_;
  if (profile_.dataFlashControlAddress) {
    if (periph == profile_.peripheralBase + 0x2F03Cu) return dataFlashMask_;
    if (periph == profile_.peripheralBase + 0xF040u) return eepromActive_ ? 1u << 11 : 0u;
    if (periph == profile_.peripheralBase + 0xF000u) return eepromActive_ ? 1u << 25 : 0u;
  }
  if (profile_.trustZone) {
    switch (periph - profile_.peripheralBase) {
      case TZ_REG_NS_SRAM_8K:
        return NsSramMask(8 * 1024);
      case TZ_REG_NS_SRAM_16K:
        return NsSramMask(16 * 1024);
      case TZ_REG_NS_BOUNDARY:
      case TZ_REG_NS_BOUNDARY + 4:
        return nsBoundary_;
      default:
        break;
    }
  }
  if (profile_.dpmStateRegisters && periph >= profile_.dpmStateRegisters &&
      periph - profile_.dpmStateRegisters < kDpmStateSpan) {
    switch (periph - profile_.dpmStateRegisters) {
      case 0x04:
        // The secure side's word has no non-secure view.
        return periph == address ? DpmStatus(1) : 0u;
      case 0x54:
        return DpmStatus(0);
      case 0x104:
        return periph == address ? plm_ & 7u : 0u;
      default:
        return 0;
    }
  }
  if (profile_.plmUpdateRegister && address == profile_.plmUpdateRegister + 4)
    return (plm_ & 7u) | (plmUpdated_ ? 0x100u : 0u);
  if (keyStore_.Claims(periph)) return keyStore_.Read(periph, KeyStoreClocked(), core_->NowNs());
  if (profile_.keyMailboxes && KeyCodeLock::Claims(address)) return keyCode_.Read(address);
  if (security_.Claims(periph)) return security_.Read(periph, plm_);
  auto it = plain_.find(address);
  return it == plain_.end() ? 0 : it->second;
}

bool SimTarget::OptionRegisterOpen(uint32_t address) const {
  return profile_.optionRegister && address == profile_.optionRegister && !profile_.optionKey.empty() &&
         optionStep_ == profile_.optionKey.size();
}

SimTarget::Action SimTarget::RegWrite(uint32_t address, uint32_t value, bool fromCore) {
  uint32_t periph = address;
  if (profile_.trustZone && address >= profile_.peripheralBase + profile_.nsAliasOffset &&
      address - (profile_.peripheralBase + profile_.nsAliasOffset) < kPeripheralWindow)
    periph = address - profile_.nsAliasOffset;
  if (address - SPI_CTRL_BASE < SpiController::kSize) {
    spi_.Write(address - SPI_CTRL_BASE, value);
    // A command just ended may have changed code the core reads in place.
    if (xipSize_ && address == SPI_CTRL_BASE + SpiController::kCtl && !(value & 1u))
      core_->InvalidateCode(xipBase_, xipSize_);
    return Action::None;
  }
  if (address - SPI1_CTRL_BASE < SpiController::kSize) {
    spi1_.Write(address - SPI1_CTRL_BASE, value);
    return Action::None;
  }
  switch (address) {
    case kCpuid:
    case kDauthStatus:
    case kDpmIdWord:
      return Action::None;
    case kVtor:
      vtor_ = value & ~0x7Fu;
      return Action::None;
    case kAircr:
      if ((value & 0xFFFF0000u) == kAircrKey && (value & 0x4u)) return Action::Reset;
      return Action::None;
    case kDhcsr: {
      if ((value & 0xFFFF0000u) != kDhcsrKey || fromCore) return Action::None;
      debugEnabled_ = value & 1u;
      if (!debugEnabled_) return core_->IsHalted() ? Action::Run : Action::None;
      if (value & 2u) return Action::Halt;
      if (core_->IsHalted()) return (value & 4u) ? Action::Step : Action::Run;
      return Action::None;
    }
    case kDcrsr:
      dcrsr_ = value;
      return fromCore ? Action::None : Action::RegTransfer;
    case kDcrdr:
      dcrdr_ = value;
      return Action::None;
    case kDemcr:
      demcr_ = value;
      return Action::None;
    case kFpCtrl:
      // The key bit must be set for a write to count.
      if (value & 2u) {
        fpCtrl_ = value & 1u;
        UpdateBreakpoints();
      }
      return Action::None;
    default:
      break;
  }
  if (address >= kFpComp0 && address < kFpComp0 + 4 * fpComp_.size()) {
    fpComp_[(address - kFpComp0) / 4] = value;
    UpdateBreakpoints();
    return Action::None;
  }
  if (address >= kSystCsr && address <= kSystCalib) {
    SysTickWrite(address, value);
    return Action::None;
  }
  if (profile_.dpm && address >= kDpmBase && address < kDpmBase + 0x100) {
    DpmWrite(address, value);
    return Action::None;
  }
  if (profile_.keyMailboxes && KeyCodeLock::Claims(address)) {
    keyCode_.Write(address, value);
    return Action::None;
  }
  if (profile_.plmUpdateRegister && address == profile_.plmUpdateRegister) {
    const uint32_t stage = value & 0xFFFFu;
    const bool known = stage == 1 || stage == 3 || stage == 7;
    if ((value >> 16) == profile_.plmUpdateKey && known && stage > (plm_ & 7u)) {
      plm_ = stage;
      plmUpdated_ = true;
    }
    return Action::None;
  }
  uint32_t isp = profile_.ispBase;
  if (periph >= isp && periph < isp + 0x100) {
    IspWrite(periph - isp, value);
    return Action::None;
  }
  if (profile_.dataScrambler && periph == profile_.dataScrambler) {
    scramblerOn_ = (value & 1u) != 0;
    return Action::None;
  }
  if (profile_.dataScrambler && periph == profile_.dataScrambler + kScramblerKey) {
    scramblerKey_ = value;
    return Action::None;
  }
  if (security_.Claims(periph)) {
    security_.Write(periph, value, periph != address, plm_);
    return Action::None;
  }
  if (profile_.optionRegister && address == profile_.optionRegister && !OptionRegisterOpen(address)) {
    const auto& key = profile_.optionKey;
    optionStep_ = value == key[optionStep_] ? optionStep_ + 1 : (value == key[0] ? 1 : 0);
  }
  if (periph == profile_.peripheralBase + SYS_REG_PDID) return Action::None;
  if (periph == profile_.peripheralBase + SYS_REG_REGLCTL) {
    const auto& seq = profile_.unlockSequence;
    if (!seq.empty() && (value & 0xFFu) == seq[unlockStep_]) {
      if (++unlockStep_ == seq.size()) {
        regsUnlocked_ = true;
        unlockStep_ = 0;
      }
    } else {
      unlockStep_ = (!seq.empty() && (value & 0xFFu) == seq[0]) ? 1 : 0;
    }
    return Action::None;
  }
  if (periph == profile_.peripheralBase + profile_.resetRegisterOffset) {
    if (value & (SYS_RSTCTL_CHIP | SYS_RSTCTL_CPU)) return Action::Reset;
    return Action::None;
  }
  if (keyStore_.Claims(periph)) {
    keyStore_.Write(periph, value, KeyStoreClocked(), core_->NowNs());
    return Action::None;
  }
  for (auto [a, bits] : profile_.stuckBits)
    if (a == address) value |= bits;
  if (profile_.watchdogControl && address == profile_.watchdogControl) {
    // A watchdog the CONFIG words keep on cannot be switched off.
    if (watchdogForced_) value |= kWatchdogEnable;
    if ((value & kWatchdogCounterReset) || !(value & kWatchdogEnable)) watchdogFedNs_ = core_->NowNs();
  }
  plain_[address] = value;
  return Action::None;
}

void SimTarget::UpdateBreakpoints() {
  std::vector<uint32_t> bps;
  if (fpCtrl_ & 1u) {
    for (uint32_t comp : fpComp_) {
      if (!(comp & 1u)) continue;
      if (profile_.fpbRevision == 0) {
        uint32_t a = comp & 0x1FFFFFFCu;
        uint32_t replace = comp >> 30;
        if (replace & 1u) bps.push_back(a);
        if (replace & 2u) bps.push_back(a + 2);
      } else {
        bps.push_back(comp & 0xFFFFFFFEu);
      }
    }
  }
  std::sort(bps.begin(), bps.end());
  bps.erase(std::unique(bps.begin(), bps.end()), bps.end());
  core_->SetBreakpoints(bps);
}

// ------------------------------------------------------------------ the running code's bus
uint32_t SimTarget::MmioRead(uint32_t address, unsigned size) {
  core_->AdvanceTime(kCoreMmioNs);
  uint32_t word;
  uint64_t busyUntil;
  {
    std::lock_guard lock(dev_);
    busyReadUntil_ = 0;
    word = RegRead(address & ~3u);
    busyUntil = busyReadUntil_;
  }
  // The read still saw the flag busy; the wait that follows is the bus's.
  if (busyUntil) core_->AdvanceTimeTo(std::min(busyUntil, core_->NowNs() + kBusyPollWaitNs));
  uint32_t shift = 8 * (address & 3u);
  uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1);
  return (word >> shift) & mask;
}

void SimTarget::MmioWrite(uint32_t address, unsigned size, uint32_t value) {
  core_->AdvanceTime(kCoreMmioNs);
  Action action;
  {
    std::lock_guard lock(dev_);
    uint32_t wordAddr = address & ~3u;
    uint32_t word = value;
    if (size < 4) {
      uint32_t shift = 8 * (address & 3u);
      uint32_t mask = ((1u << (8 * size)) - 1) << shift;
      word = (RegRead(wordAddr) & ~mask) | ((value << shift) & mask);
    }
    action = RegWrite(wordAddr, word, true);
  }
  // The code resets its own chip: the core thread carries it out after this instruction.
  if (action == Action::Reset) core_->RequestResetFromCode();
}

// ------------------------------------------------------------------ SysTick
uint32_t SimTarget::SysTickRead(uint32_t address) {
  uint64_t now = core_->NowNs();
  uint64_t ticks = (now - systStartNs_) * profile_.cpuMHz / 1000;
  uint64_t period = static_cast<uint64_t>(systRvr_ & 0xFFFFFFu) + 1;
  bool running = systCsr_ & 1u;
  switch (address - kSystCsr) {
    case 0x0: {
      uint32_t v = systCsr_ & 0x7u;
      if (running && ticks / period > systLastWrap_) {
        v |= 0x10000u;
        systLastWrap_ = ticks / period;
      }
      return v;
    }
    case 0x4:
      return systRvr_;
    case 0x8:
      return running ? static_cast<uint32_t>(period - 1 - ticks % period) : 0;
    default:
      return 0x40000000u | (profile_.cpuMHz * 10000 / 8 - 1);  // 10 ms reference, no exact count
  }
}

void SimTarget::SysTickWrite(uint32_t address, uint32_t value) {
  switch (address - kSystCsr) {
    case 0x0:
      if ((value & 1u) && !(systCsr_ & 1u)) {
        systStartNs_ = core_->NowNs();
        systLastWrap_ = 0;
      }
      systCsr_ = value & 0x7u;
      break;
    case 0x4:
      systRvr_ = value & 0xFFFFFFu;
      break;
    case 0x8:
      systStartNs_ = core_->NowNs();
      systLastWrap_ = 0;
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------------ flash controller
namespace {
constexpr uint32_t kSpromSecuredBit = 0x80000000u;
}  // namespace

uint32_t SimTarget::IspRead(uint32_t offset) {
  bool busy = core_->NowNs() < ispBusyUntil_;
  if (busy && (offset == ISP_REG_TRG || offset == profile_.ispStatusOffset)) busyReadUntil_ = ispBusyUntil_;
  switch (offset) {
    case ISP_REG_CTL:
      return ispCtl_;
    case ISP_REG_ADDR:
      return ispAddr_;
    case ISP_REG_DAT:
      return ispDat_;
    case ISP_REG_CMD:
      return ispCmd_;
    case ISP_REG_TRG:
      return busy ? ISPTRG_GO : 0u;
    case ISP_REG_DFBA:
      if (profile_.dataFlashByConfig) return dfSize_ ? dfBase_ : 0xFFFFFFFFu;
      break;
    default:
      break;
  }
  if (offset == profile_.ispStatusOffset)
    return (ispSts_ & ~ISPSTS_BUSY) | (busy ? ISPSTS_BUSY : 0u) | (ispCtl_ & ISPCTL_ISPFF) |
           (nsMirror_ ? ISPSTS_NS_MIRROR : 0u) | (spromSecured_ ? kSpromSecuredBit : 0u);
  if (offset >= ISP_REG_XOM_REGION0 && offset < ISP_REG_XOM_REGION0 + 16) return XomRegister(offset);
  if (profile_.idRegisters && (offset & 3u) == 0) {
    if (offset == kIdRegisterDevice) return profile_.DeviceIdWord();
    if (offset >= kIdRegisterUid && offset < kIdRegisterUid + 16) return profile_.uid[(offset - kIdRegisterUid) / 4];
    if (offset >= kIdRegisterUcid && offset < kIdRegisterUcid + 16)
      return profile_.ucid[(offset - kIdRegisterUcid) / 4];
  }
  if (profile_.FindRegion("KPROM")) {
    const auto record = KpromRecord();
    if (offset == ISP_REG_KPROM_STS) return kprom_.Status(record);
    if (offset == ISP_REG_KPROM_KE) return kprom_.KeyErrorWord(record);
    if (offset == ISP_REG_KPROM_KP) return kprom_.PowerOnWord(record);
    if (offset >= ISP_REG_KPROM_KEY0 && offset <= ISP_REG_KPROM_CMP) return 0;  // the key does not read back
  }
  if (offset == ISP_REG_SOTP_STS)
    if (const std::optional<uint32_t> status = SotpStatus()) return *status;
  if (offset == ISP_REG_XOM_STS) {
    uint32_t mask = 0;
    for (size_t i = 0; i < xom_.size(); ++i) {
      uint64_t b, e;
      if (XomRange(i, &b, &e)) mask |= 1u << i;
    }
    return mask;
  }
  auto it = plain_.find(profile_.ispBase + offset);
  return it == plain_.end() ? 0 : it->second;
}

void SimTarget::IspWrite(uint32_t offset, uint32_t value) {
  switch (offset) {
    case ISP_REG_CTL: {
      if (profile_.ispNeedsUnlock && !regsUnlocked_) return;
      bool fail = (ispCtl_ & ISPCTL_ISPFF) && !(value & ISPCTL_ISPFF);
      ispCtl_ = (value & ~ISPCTL_ISPFF) | (fail ? ISPCTL_ISPFF : 0u);
      return;
    }
    case ISP_REG_ADDR:
      ispAddr_ = value;
      return;
    case ISP_REG_DAT:
      ispDat_ = value;
      return;
    case ISP_REG_CMD:
      ispCmd_ = value & 0x7Fu;
      return;
    case ISP_REG_TRG:
      if ((value & ISPTRG_GO) && core_->NowNs() >= ispBusyUntil_) {
        IspExecute();
        ispBusyUntil_ = core_->NowNs() + static_cast<uint64_t>(profile_.ispLatencyUs) * 1000;
      }
      return;
    default:
      // A chip with an SPROM secures it for good once bit 31 of the status is written.
      if (offset == profile_.ispStatusOffset && (value & kSpromSecuredBit) && profile_.FindRegion("SPROM")) {
        spromSecured_ = true;
        return;
      }
      if (profile_.FindRegion("KPROM") && offset >= ISP_REG_KPROM_KEY0 && offset <= ISP_REG_KPROM_KP) {
        if (offset < ISP_REG_KPROM_CMP) kprom_.SetKeyWord((offset - ISP_REG_KPROM_KEY0) / 4, value);
        if (offset == ISP_REG_KPROM_CMP && (value & 1u)) kprom_.Compare(KpromRecord());
        return;  // status and counters are the unit's
      }
      // The execute-only region words and their status are read-only.
      if ((offset >= ISP_REG_XOM_REGION0 && offset < ISP_REG_XOM_REGION0 + 16) || offset == ISP_REG_XOM_STS ||
          (offset == ISP_REG_SOTP_STS && profile_.FindRegion("SOTP")))
        return;
      if (offset == ISP_REG_FTCTL) timingWords_.insert(value);
      plain_[profile_.ispBase + offset] = value;
      return;
  }
}

void SimTarget::IspExecute() {
  ++ispCount_;
  bool ok = true;
  // A word to program comes with the value it takes (the non-secure side may
  // write a few records of the information flash, by what they hold).
  auto flashAt = [&](uint32_t address, uint32_t length, std::optional<uint32_t> value = std::nullopt) -> Located {
    uint32_t a = address;
    // The controller sees flash at its secure addresses; strip a non-secure alias.
    if (profile_.trustZone && a >= profile_.nsAliasOffset && a < 2 * profile_.nsAliasOffset)
      a -= profile_.nsAliasOffset;
    Located at = Locate(a, length);
    if (!at.store || at.store->region.kind == RegionKind::Ram) return {};
    // Code a non-secure debugger runs is non-secure: its commands reach only the
    // non-secure flash.
    // The debug-protection request page takes the non-secure side's requests
    // too (the chip then lets them change only that side).
    if (profile_.trustZone && !profile_.secureDebug && !InDpmRequestPage(a) && !NonSecureRecord(a, value)) {
      Located view = at;
      view.nonSecure = true;
      if (!NonSecureLocation(view)) return {};
    }
    return at;
  };
  // Each kind of flash needs its update-enable bit in ISPCTL.
  auto mayUpdate = [&](const Located& at) {
    if (!KpromAllows(at)) return false;
    if (at.store->region.kind == RegionKind::Config) return (ispCtl_ & 0x10u) != 0;
    if (at.store->region.name == "LDROM") return (ispCtl_ & 0x20u) != 0;
    // The data flash is always open to the controller; the rest of the flash
    // needs its update-enable bit.
    if (InDataFlash(at.store->region.base + (at.offset - at.store->lead))) return true;
    return (ispCtl_ & 0x08u) != 0;
  };
  // An active region named by its base (either view).
  auto eraseXomAt = [&](uint32_t a) {
    if (profile_.trustZone && a >= profile_.nsAliasOffset && a < 2 * profile_.nsAliasOffset)
      a -= profile_.nsAliasOffset;
    for (size_t i = 0; i < xom_.size(); ++i) {
      uint64_t b, e;
      if (!XomRange(i, &b, &e) || b != a) continue;
      Located at = flashAt(a, static_cast<uint32_t>(e - b));
      return at.store && mayUpdate(at) && EraseXomRegion(i);
    }
    return false;
  };
  if (!(ispCtl_ & ISPCTL_ISPEN)) {
    ok = false;
  } else {
    switch (ispCmd_) {
      case ISP_CMD_READ:
      case ISP_CMD_READ_EX:
      case ISP_CMD_READ_MARGIN_PV:
      case ISP_CMD_READ_MARGIN_EV: {
        const uint32_t word = ispAddr_ & ~3u;
        Located at = flashAt(word, 4);
        // Execute-only code runs but is not read, not even by the controller.
        if (!at.store || KpromHidden(at) || InXom(word, 4)) {
          ok = false;
          break;
        }
        uint8_t read[4];
        std::memcpy(read, at.store->bytes.data() + at.offset, 4);
        Scramble(at, read, 4);
        ispDat_ = LoadU32(read);
        if (auto w = weak_.find(word); w != weak_.end()) {
          if (ispCmd_ == ISP_CMD_READ_MARGIN_PV) ispDat_ |= w->second.zeros & ~ispDat_;
          if (ispCmd_ == ISP_CMD_READ_MARGIN_EV) ispDat_ &= ~(w->second.ones & ispDat_);
        }
        break;
      }
      case ISP_CMD_READ_UID: {
        uint32_t a = ispAddr_;
        if (a < 0x10 && (a & 3u) == 0)
          ispDat_ = profile_.uid[a / 4];
        else if (a >= 0x10 && a < 0x20 && (a & 3u) == 0)
          ispDat_ = profile_.ucid[(a - 0x10) / 4];
        else
          ok = false;
        break;
      }
      case ISP_CMD_READ_DID:
        ispDat_ = profile_.secureConceal ? 0u : profile_.DeviceIdWord();
        break;
      case ISP_CMD_READ_CID:
        ispDat_ = profile_.companyId;
        break;
      case ISP_CMD_PROGRAM: {
        if (profile_.keyCodeSetting && keyCode_.ProgramSetting(ispAddr_, ispDat_)) break;
        Located at = flashAt(ispAddr_, 4, ispDat_);
        // The EEPROM area takes only its own write command.
        if (!at.store || at.store->region.kind == RegionKind::Eeprom || (ispAddr_ & 3u) || !mayUpdate(at) ||
            InXom(ispAddr_, 4) || SotpClosedAt(at) ||
            failProgramAt_ == at.store->region.base + at.offset - at.store->lead) {
          ok = false;
          break;
        }
        uint8_t* p = at.store->bytes.data() + at.offset;
        uint8_t stored[4];
        StoreU32(stored, ispDat_);
        if (OneTimeRefuses(at, stored, 4)) {
          ok = false;
          break;
        }
        if (!profile_.scramblerReadsOnly) Scramble(at, stored, 4);
        StoreU32(p, LoadU32(p) & LoadU32(stored));
        CodeChanged(at.store->region.base + at.offset - at.store->lead, 4);
        if (InDpmRequestPage(ispAddr_)) dpmRecordNonSecure_ = profile_.trustZone && !profile_.secureDebug;
        break;
      }
      case ISP_CMD_EEPROM_WRITE: {
        // The word is replaced as it stands (bits may go 0 -> 1), only inside an EEPROM area,
        // and on a chip whose data-flash controller word switches the emulation on only
        // while it runs (the word takes effect at a reset).
        Located at = flashAt(ispAddr_, 4);
        const bool emulationOff = profile_.dataFlashControlAddress && !eepromActive_;
        if (!at.store || at.store->region.kind != RegionKind::Eeprom || (ispAddr_ & 3u) || !mayUpdate(at) ||
            emulationOff) {
          ok = false;
          break;
        }
        StoreU32(at.store->bytes.data() + at.offset, ispDat_);
        CodeChanged(at.store->region.base + at.offset - at.store->lead, 4);
        break;
      }
      case ISP_CMD_PAGE_ERASE: {
        // With the region key in the data register, a page erase of a region's base
        // erases that region; the key is used up.
        if (profile_.xomEraseKey && ispDat_ == profile_.xomEraseKey) {
          ispDat_ = 0;
          ok = eraseXomAt(ispAddr_);
          break;
        }
        Located at = flashAt(ispAddr_, 1);
        uint32_t page = at.store ? std::max<uint32_t>(at.store->region.pageSize, 4) : 0;
        // An execute-only region goes only with its own erase.
        if (!at.store || (at.offset - at.store->lead) % page || !mayUpdate(at) || InXom(ispAddr_, page) ||
            OneTimeEraseRefused(at)) {
          ok = false;
          break;
        }
        uint32_t len = std::min(page, at.store->region.size - (at.offset - at.store->lead));
        const uint32_t from = at.store->region.base + at.offset - at.store->lead;
        const bool keeps = keepOnPageErase_ && *keepOnPageErase_ >= from && *keepOnPageErase_ - from < len;
        uint8_t kept[4] = {};
        if (keeps) std::copy_n(at.store->bytes.begin() + at.offset + (*keepOnPageErase_ - from), 4, kept);
        std::fill_n(at.store->bytes.begin() + at.offset, len, 0xFF);
        if (keeps) std::copy_n(kept, 4, at.store->bytes.begin() + at.offset + (*keepOnPageErase_ - from));
        CodeChanged(from, len);
        break;
      }
      case ISP_CMD_XOM_ERASE:
        // ISPADDR names an active region by its base: erase its pages, end the region.
        ok = eraseXomAt(ispAddr_);
        break;
      case ISP_CMD_CONFIG_ERASE: {
        // One CONFIG word, the one addressed: the words beside it (NSCBA, XOM
        // records, protection words) keep their values.
        Located at = flashAt(ispAddr_, 4);
        if (!at.store || at.store->region.kind != RegionKind::Config || (ispAddr_ & 3u) || !mayUpdate(at)) {
          ok = false;
          break;
        }
        StoreU32(at.store->bytes.data() + at.offset, 0xFFFFFFFFu);
        break;
      }
      case ISP_CMD_CHIP_ERASE:
        xom_.fill({});
        weak_.clear();
        kprom_.OnChipErase();
        for (auto& s : stores_) {
          // One-time entries stay what they were written as.
          if (s.region.kind == RegionKind::Ram || s.region.kind == RegionKind::Otp) continue;
          std::fill(s.bytes.begin(), s.bytes.end(), 0xFF);
          CodeChanged(s.region.base, s.region.size);
        }
        break;
      case ISP_CMD_ALL_ONE: {
        if (const ChipRegion* kprom = profile_.FindRegion("KPROM");
            kprom && profile_.kpromBlankCheckAtZero && ispAddr_ == 0) {
          Located at = Locate(kprom->base, kprom->size);
          const bool blank = at.store && std::all_of(at.store->bytes.begin() + at.offset,
                                                     at.store->bytes.begin() + at.offset + kprom->size,
                                                     [](uint8_t b) { return b == 0xFF; });
          ispSts_ = blank ? (ispSts_ | ISPSTS_ALLONE) : (ispSts_ & ~ISPSTS_ALLONE);
          break;
        }
        // Setting words left erased among those written: no key word there.
        if (profile_.keyCodeSetting && KeyCodeLock::IsSettingWord(ispAddr_)) {
          for (uint32_t a = ispAddr_; a < ispAddr_ + (ispDat_ ? ispDat_ : 4); a += 4)
            keyCode_.ProgramSetting(a, 0xFFFFFFFFu);
          ispSts_ |= ISPSTS_ALLONE;
          break;
        }
        Located at = flashAt(ispAddr_, ispDat_ ? ispDat_ : 4);
        if (!at.store) {
          ok = false;
          break;
        }
        const uint8_t* p = at.store->bytes.data() + at.offset;
        bool blank = std::all_of(p, p + (ispDat_ ? ispDat_ : 4), [](uint8_t b) { return b == 0xFF; });
        ispSts_ = blank ? (ispSts_ | ISPSTS_ALLONE) : (ispSts_ & ~ISPSTS_ALLONE);
        break;
      }
      case ISP_CMD_RUN_CKS: {
        Located at = flashAt(ispAddr_, ispDat_);
        if (!at.store || ispDat_ == 0) {
          ok = false;
          break;
        }
        cksStart_ = ispAddr_;
        cksSize_ = ispDat_;
        const uint8_t* bytes = at.store->bytes.data() + at.offset;
        if (profile_.checksumByteSum)
          cksValue_ = std::accumulate(bytes, bytes + ispDat_, uint32_t{0});
        else
          cksValue_ = static_cast<uint32_t>(crc32(0L, bytes, ispDat_));
        break;
      }
      case ISP_CMD_READ_CKS:
        if (cksSize_ == 0) {
          ok = false;
          break;
        }
        ispDat_ = cksValue_;
        break;
      default:
        ok = false;
        break;
    }
  }
  if (!ok) ispCtl_ |= ISPCTL_ISPFF;
}

// ------------------------------------------------------------------ key protection
std::array<uint32_t, 6> SimTarget::KpromRecord() {
  std::array<uint32_t, 6> record;
  record.fill(0xFFFFFFFFu);
  const ChipRegion* kprom = profile_.FindRegion("KPROM");
  if (!kprom || kprom->size < 24) return record;
  Located at = Locate(kprom->base, 24);
  for (size_t i = 0; at.store && i < record.size(); ++i)
    record[i] = LoadU32(at.store->bytes.data() + at.offset + 4 * i);
  return record;
}

bool SimTarget::GiveKpromKey(const std::array<uint32_t, 3>& key) {
  std::lock_guard lock(dev_);
  if (!profile_.FindRegion("KPROM")) return true;
  const auto record = KpromRecord();
  if (!(kprom_.Status(record) & KPROM_STS_ENABLED)) return true;
  for (unsigned i = 0; i < key.size(); ++i) kprom_.SetKeyWord(i, key[i]);
  return kprom_.Compare(record);
}

bool SimTarget::KpromAllows(const Located& at) {
  if (!at.store || !profile_.FindRegion("KPROM")) return true;
  const ChipRegion& r = at.store->region;
  KpromUnit::Area area = KpromUnit::Area::Other;
  if (r.name == "APROM" || r.name == "LDROM" || r.name == "KPROM")
    area = KpromUnit::Area::Main;
  else if (r.kind == RegionKind::Config)
    area = KpromUnit::Area::Config;
  else if (r.name.rfind("SPROM", 0) == 0)
    area = KpromUnit::Area::Sprom;
  return kprom_.Allows(area, KpromRecord());
}

bool SimTarget::KpromHidden(const Located& at) {
  return at.store && at.store->region.name == "KPROM" &&
         (kprom_.Status(KpromRecord()) & (KPROM_STS_ENABLED | KPROM_STS_UNLOCKED)) == KPROM_STS_ENABLED;
}

// ------------------------------------------------------------------ TrustZone unit
// One bit per block of the SRAM's non-secure part, counted from the start of the
// SRAM's non-secure alias; bit 0 is block firstBlock, and the word holds `blocks`.
uint32_t SimTarget::NsSramMask(uint32_t blockSize, uint32_t firstBlock, uint32_t blocks) const {
  const ChipRegion* sram = profile_.FindRegion("SRAM");
  if (!sram || sram->size == 0 || blockSize == 0) return 0;
  uint32_t start = profile_.nsSramStart ? profile_.nsSramStart : sram->size / 2;
  start = (start + blockSize - 1) / blockSize * blockSize;
  uint32_t mask = 0;
  for (uint32_t bit = 0; bit < std::min<uint32_t>(blocks, 32); ++bit) {
    const uint64_t block = uint64_t{firstBlock} + bit;
    if (block * blockSize >= start && (block + 1) * blockSize <= sram->size) mask |= 1u << bit;
  }
  return mask;
}

// ------------------------------------------------------------------ key store
bool SimTarget::KeyStoreClocked() {
  const uint32_t reg = keyStore_.ClockRegister();
  if (!reg) return true;
  auto it = plain_.find(reg);
  return keyStore_.Clocked(it == plain_.end() ? 0u : it->second);
}

std::optional<SimTarget::KeySlot> SimTarget::KeyStoreSlot(uint32_t slot) {
  std::lock_guard lock(dev_);
  return keyStore_.SlotContent(slot);
}

bool SimTarget::StoreKey(const std::array<uint32_t, 10>& request) {
  std::lock_guard lock(dev_);
  return keyStore_.StoreRequest(request);
}

// ------------------------------------------------------------------ debug protection
uint32_t SimTarget::DpmStatus(int side) {
  const DpmSide& s = dpm_[side];
  if (!s.configured) return 0;
  uint32_t v = (std::min<uint32_t>(s.attemptsLeft, 7) << 8);
  if (s.unlocked) return v | 0x50000u;
  v |= 0x10000u;
  if (s.attemptsLeft == 0) v |= 0x40u;  // locked out until the next power cycle
  return v;
}

uint32_t SimTarget::DpmRead(uint32_t address) {
  uint32_t off = address - kDpmBase;
  if (address == kPlmWord) return plm_;
  int side = off >= 0x50 && off < 0xA0 ? 0 : 1;
  uint32_t sideBase = side ? 0x00u : 0x50u;
  uint32_t rel = off - sideBase;
  if (rel == 0x04) return DpmStatus(side);
  if (rel >= 0x10 && rel < 0x20) return 0;  // password registers read as zero
  return 0;
}

void SimTarget::DpmWrite(uint32_t address, uint32_t value) {
  uint32_t off = address - kDpmBase;
  if (address == kPlmWord) {
    // From the Deployed stage the trigger word moves the chip on to the RMA stage.
    if (value == kDpmTrigger && (plm_ & 7u) == 3) plm_ = 7u | 0x80u;
    return;
  }
  int side = off >= 0x50 && off < 0xA0 ? 0 : 1;
  uint32_t rel = off - (side ? 0x00u : 0x50u);
  DpmSide& s = dpm_[side];
  if (rel >= 0x10 && rel < 0x20) {
    s.entered[(rel - 0x10) / 4] = value;
    return;
  }
  if (rel == 0x00 && value == kDpmTrigger && s.configured && !s.unlocked && s.attemptsLeft > 0) {
    const auto pw = security_.Password(side);  // the profile's, or one set since
    if (pw && *pw == s.entered) {
      s.unlocked = true;
    } else {
      --s.attemptsLeft;
    }
    s.entered = {};
  }
}

// ------------------------------------------------------------------ test views
std::vector<uint8_t> SimTarget::Peek(uint32_t address, uint32_t length) {
  std::lock_guard lock(dev_);
  if (InXip(address, length)) return spiFlash_->Read(address - xipBase_, length);
  Located at = Locate(address, length, false);
  if (!at.store) return {};
  return {at.store->bytes.begin() + at.offset, at.store->bytes.begin() + at.offset + length};
}

bool SimTarget::Load(uint32_t address, std::span<const uint8_t> data) {
  std::lock_guard lock(dev_);
  if (InXip(address, static_cast<uint32_t>(data.size()))) {
    if (!spiFlash_->Load(address - xipBase_, data)) return false;
    CodeChanged(address, static_cast<uint32_t>(data.size()));
    return true;
  }
  Located at = Locate(address, static_cast<uint32_t>(data.size()), false);
  if (!at.store) return false;
  std::memcpy(at.store->bytes.data() + at.offset, data.data(), data.size());
  CodeChanged(address, static_cast<uint32_t>(data.size()));
  return true;
}

bool SimTarget::IsLocked() {
  std::lock_guard lock(dev_);
  return locked_;
}

std::vector<std::pair<uint32_t, uint32_t>> SimTarget::MailboxWrites() {
  std::lock_guard lock(dev_);
  return keyCode_.Writes();
}

std::optional<std::array<uint32_t, 4>> SimTarget::KeyCode() {
  std::lock_guard lock(dev_);
  return keyCode_.Key();
}

bool SimTarget::ProgramKeyCodeSetting(const std::array<uint32_t, 4>& words) {
  std::lock_guard lock(dev_);
  if (!profile_.keyCodeSetting) return false;
  for (uint32_t i = 0; i < 4; ++i) keyCode_.ProgramSetting(KeyCodeLock::kSettingWords + 4 * i, words[i]);
  return true;
}

void SimTarget::Scramble(const Located& at, uint8_t* bytes, std::size_t n) const {
  if (!scramblerOn_ || !at.store || at.store->region.name != "DATA") return;
  const uint32_t from = at.offset - at.store->lead;
  for (std::size_t k = 0; k < n && from + k < at.store->region.size; ++k)
    bytes[k] ^= static_cast<uint8_t>(scramblerKey_ >> (8 * ((from + k) % 4)));
}

bool SimTarget::InDataFlash(uint32_t address) const {
  return dfSize_ && address >= dfBase_ && uint64_t{address} < uint64_t{dfBase_} + dfSize_;
}

std::pair<uint32_t, uint32_t> SimTarget::DataFlash() {
  std::lock_guard lock(dev_);
  return {dfBase_, dfSize_};
}

uint32_t SimTarget::IspCommandCount() {
  std::lock_guard lock(dev_);
  return ispCount_;
}

std::set<uint32_t> SimTarget::FlashTimingWords() {
  std::lock_guard lock(dev_);
  return timingWords_;
}

SimTarget::Protection SimTarget::ProtectionNow() {
  std::lock_guard lock(dev_);
  Protection p;
  p.lockFromWords = ComputeLocked();
  p.secureLockedEnd = SecureLockedEnd();
  p.stage = plm_;
  for (int side = 0; side < 2; ++side) {
    p.dpmState[side] = security_.State(side);
    p.dpmGuarded[side] = security_.Guarded(side);
    p.dpmDisabled[side] = security_.DebugDisabled(side);
    p.dpmPassword[side] = security_.Password(side);
  }
  for (size_t i = 0; i < xom_.size(); ++i) p.xom[i] = {xom_[i].base, xom_[i].pages};
  p.spromSecured = spromSecured_.load();
  return p;
}

uint32_t SimTarget::NonSecureBoundary() {
  std::lock_guard lock(dev_);
  return nsBoundary_;
}

void SimTarget::SetWeakCells(uint32_t address, uint32_t weakZeros, uint32_t weakOnes) {
  std::lock_guard lock(dev_);
  if (weakZeros == 0 && weakOnes == 0)
    weak_.erase(address & ~3u);
  else
    weak_[address & ~3u] = {weakZeros, weakOnes};
}

void SimTarget::FailRegisterReadAt(std::optional<uint32_t> address) {
  std::lock_guard lock(dev_);
  failRegisterReadAt_ = address ? std::optional<uint32_t>(*address & ~3u) : std::nullopt;
}

void SimTarget::KeepWordOnPageErase(std::optional<uint32_t> address) {
  std::lock_guard lock(dev_);
  keepOnPageErase_ = address ? std::optional<uint32_t>(*address & ~3u) : std::nullopt;
}

void SimTarget::FailProgramAt(std::optional<uint32_t> address) {
  std::lock_guard lock(dev_);
  failProgramAt_ = address ? std::optional<uint32_t>(*address & ~3u) : std::nullopt;
}

}  // namespace quillon::sim
