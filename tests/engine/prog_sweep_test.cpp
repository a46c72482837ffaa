// quillon-prog over every chip series the chooser lists, each on the simulated
// chip of its default part (or of the part kPartWithTheRegions names, where
// the default lacks a region) with a flash on its board: every operation the
// command line offers is run in turn, and after each the simulated chip's
// memory (its flash, CONFIG, OTP and the board's SPI flash) is compared with
// what it held before. What was asked must be there, nothing else may change
// unless the help says so (the rest of an erase page, the whole main flash of
// a family that erases it whole), and a refusal changes nothing. The chip is
// set up so that each region its family has exists (a data flash its CONFIG
// words carve out, a non-secure side behind a boundary): every region is
// written, compared and read where the simulated chip keeps it, and refused
// only where the table of refusals says why.
//
// One chip start per series runs everything; the suite is sharded under
// ctest (engine_tests), whose shards each stay well inside their time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/part_tables.hpp"
#include "common/hex_sums.hpp"
#include "engine/engine_factory.hpp"
#include "engine/prog_command.hpp"
#include "engine/prog_engine_setup.hpp"
#include "engine/session_engine.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "sim/chip8051.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {
namespace sweep {

namespace fs = std::filesystem;

// One row of the chooser: a series with its family.
struct SweepSeries {
  std::string name;    // as --family takes it: the chooser's name without " Series"
  std::string family;  // the family record's name
  bool familyDefault;  // the series a family name alone chooses
  int seriesIndex;
  uint32_t seriesId;
};

std::vector<SweepSeries> AllSeries() {
  std::vector<SweepSeries> all;
  for (const flows::FamilyRecord& f : flows::Families()) {
    const std::vector<uint32_t> ids = flows::SeriesIdsOf(f);
    for (uint32_t id : ids) {
      const flows::FamilySeries s = flows::SeriesOf(f, id);
      all.push_back({CommandLineSeriesName(s.name), f.name, id == ids.front(), s.seriesIndex, id});
    }
  }
  return all;
}

// Where bytes live: the chip's own address space, or the board's SPI flash.
enum Space { kChip, kBoard, kSecondBoard };
const char* SpaceName(Space s) { return s == kChip ? "chip" : s == kBoard ? "board flash" : "second board flash"; }

struct Area {
  Space space;
  std::string name;
  uint32_t base;
  std::vector<uint8_t> bytes;
};
using Snapshot = std::vector<Area>;

struct Span {
  Space space;
  uint64_t from, to;  // [from, to)
  bool Contains(Space s, uint64_t a) const { return s == space && a >= from && a < to; }
};

// What a step may have changed: the image's bytes where it was placed, and
// the erase units around it, which read erased.
struct Allowed {
  std::vector<std::pair<Span, std::vector<uint8_t>>> images;  // must hold these bytes
  std::vector<Span> erased;                                   // may read 0xFF
  std::vector<Span> any;                                      // may hold anything
};

// An Intel HEX file of bytes at an address.
std::string HexFile(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::string out;
  auto record = [&](uint8_t type, uint16_t at, const uint8_t* data, size_t n) {
    char text[80];
    uint8_t sum = static_cast<uint8_t>(n + (at >> 8) + (at & 0xFF) + type);
    std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(n), at, type);
    out += text;
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(text, sizeof text, "%02X", data[i]);
      out += text;
      sum = static_cast<uint8_t>(sum + data[i]);
    }
    std::snprintf(text, sizeof text, "%02X\n", static_cast<unsigned>(static_cast<uint8_t>(-sum)));
    out += text;
  };
  uint32_t upper = 0xFFFFFFFFu;
  for (size_t i = 0; i < bytes.size(); i += 16) {
    const uint32_t at = address + static_cast<uint32_t>(i);
    if ((at >> 16) != upper) {
      upper = at >> 16;
      const uint8_t u[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
      record(4, 0, u, 2);
    }
    record(0, static_cast<uint16_t>(at), bytes.data() + i, std::min<size_t>(16, bytes.size() - i));
  }
  record(1, 0, nullptr, 0);
  return out;
}

// The regions a series' command line refuses, each with why: the family has
// no such operation on the chip the sweep makes. Every other region is
// written, compared and read where the simulated chip keeps it.
struct Refusal {
  const char* series;  // as --family takes it
  int kind;
  const char* why;
};
// Pseudo kind: -W NSCBA itself.
constexpr int kNscbaWrite = -1;
const Refusal kRefusals[] = {
    // The boundary is a word of the chip settings these families write with
    // their CONFIG words from the window; their engines have no write of it
    // alone. The sweep sets the word up in the chip instead.
    {"Jozrek", kNscbaWrite, "the boundary goes with the window's secure settings"},
    {"Yoxmer", kNscbaWrite, "the boundary is a CONFIG word the window writes"},
    {"Nivzoran", kNscbaWrite, "the boundary is a CONFIG word the window writes"},
    {"Nyxar", kNscbaWrite, "the boundary is a CONFIG word the window writes"},
    {"Zelvix", kNscbaWrite, "the boundary is a CONFIG word the window writes"},
    // The Sylvex window's SPI flash row serves its parts with an SPI flash
    // controller; these series' parts have none.
    {"Brixol/Belvorn", flows::kRegionExternalFlash, "the part has no SPI flash controller"},
    {"Rizvol", flows::kRegionExternalFlash, "the part has no SPI flash controller"},
    {"Quorvane", flows::kRegionExternalFlash, "the part has no SPI flash controller"},
    {"Crozen", flows::kRegionExternalFlash, "the part has no SPI flash controller"},
    {"Wiltrax", flows::kRegionExternalFlash, "the part has no SPI flash controller"},
    {"Orzmel", flows::kRegionExternalFlash, "the part has no SPI flash controller"},
    // A second bank only on the family's dual-bank parts, of which these
    // series have none.
    {"Brixol/Belvorn", flows::kRegionAprom1, "no part of the series has a second bank"},
    {"Rizvol", flows::kRegionAprom1, "no part of the series has a second bank"},
    {"Quorvane", flows::kRegionAprom1, "no part of the series has a second bank"},
    {"Crozen", flows::kRegionAprom1, "no part of the series has a second bank"},
    {"Wiltrax", flows::kRegionAprom1, "no part of the series has a second bank"},
    {"Orzmel", flows::kRegionAprom1, "no part of the series has a second bank"},
    // The SPIM device sits behind the SPIM window, which no part of the
    // family has (its window's SPIM row stays greyed on every part).
    {"Zelvix", flows::kRegionExternalFlash, "no Zelvix part has the SPIM interface"},
};

// The part the sweep makes for a series whose default part lacks a region
// the family writes: a part of the series (as the catalogue lists it) that
// has it.
struct PartOfSeries {
  const char* series;  // as --family takes it
  const char* part;
};
const PartOfSeries kPartWithTheRegions[] = {
    {"Trezmo", "TZM480KJ6AE"},  // a second bank
};

// Where the simulated chip keeps each region kind, by its region's name (a
// Trezmo part's data flash row writes its DATAROM where it has one).
const std::pair<int, const char*> kSimRegionNames[] = {
    {flows::kRegionLdrom, "LDROM"},      {flows::kRegionSprom, "SPROM"},
    {flows::kRegionSprom1, "SPROM1"},    {flows::kRegionSprom2, "SPROM2"},
    {flows::kRegionOtp, "OTP"},          {flows::kRegionOtp, "SOTP"},
    {flows::kRegionDataFlash, "DATA"},   {flows::kRegionDataFlash1, "DFLASH1"},
    {flows::kRegionEeprom, "EEPROM"},    {flows::kRegionDataFlashBank1, "DFLASH_BANK1"},
    {flows::kRegionOption, "OPTION"},    {flows::kRegionSOption, "S_OPTION"},
    {flows::kRegionDOption, "D_OPTION"}, {flows::kRegionOtpOption, "OTP_OPTION"},
    {flows::kRegionOtpKey, "OTP_KEY"},   {flows::kRegionDataFlash, "DATAROM"},
};

const char* RefusalOf(const std::string& series, int kind) {
  for (const Refusal& r : kRefusals)
    if (r.series && series == r.series && kind == r.kind) return r.why;
  return nullptr;
}

class ProgSweep : public ProgSimTest<::testing::TestWithParam<SweepSeries>> {
 protected:
  ProgSweep() : ProgSimTest("quillon-prog-sweep") {}

  // The simulated chip of the series' default part behind one adapter.
  bool MakeChip(const SweepSeries& s) {
    const auto onTheBoard = [](sim::ChipProfile& profile) {
      if (profile.trustZone) profile.secureDebug = true;
      // Board flash beside every chip, for the families that reach one.
      if (!profile.externalFlashSize) profile.externalFlashSize = 1024 * 1024;
    };
    for (const PartOfSeries& p : kPartWithTheRegions)
      if (s.name == p.series) return MakePartChip(p.part, onTheBoard);
    return ProgSimTest::MakeChip(s.seriesIndex, s.name, onTheBoard);
  }

  Snapshot Take() {
    Snapshot s;
    if (Is8051()) {
      sim::Chip8051& c = adapter_->Target8051();
      s.push_back({kChip, "flash", 0, c.Peek(0, c.CodeSize())});
      s.push_back({kChip, "CONFIG", sim::Chip8051::kConfigBase, c.Peek(sim::Chip8051::kConfigBase, 8)});
      s.push_back({kChip, "SPROM", sim::Chip8051::kSpromBase, c.Sprom()});
      return s;
    }
    for (const sim::ChipRegion& r : chip_->Profile().regions)
      if (r.kind != sim::RegionKind::Ram) s.push_back({kChip, r.name, r.base, chip_->Peek(r.base, r.size)});
    if (std::shared_ptr<sim::SpiFlash> board = chip_->ExternalFlash())
      s.push_back({kBoard, "SPI flash", 0, board->Contents()});
    if (std::shared_ptr<sim::SpiFlash> second = chip_->SecondExternalFlash())
      s.push_back({kSecondBoard, "second SPI flash", 0, second->Contents()});
    return s;
  }

  static std::string Hex(uint64_t v) {
    char t[24];
    std::snprintf(t, sizeof t, "0x%08llX", static_cast<unsigned long long>(v));
    return t;
  }

  // The differences between two snapshots that the step was not allowed,
  // and the image bytes it should have left and did not; empty when sound.
  //
  // Each area is cut where a span of `allowed` starts or ends, so that one
  // rule holds over each piece: the image's bytes, anything, the old bytes or
  // erased, or the old bytes alone. A piece is compared whole and walked byte
  // by byte only from where it differs.
  static std::string Check(const Snapshot& before, const Snapshot& after, const Allowed& allowed) {
    std::ostringstream out;
    int told = 0;
    // An image is kept by the smallest area that holds it (each such area,
    // where two views show the same bytes): an area inside a larger one (the
    // EEPROM emulation's inside the second data flash) keeps its own bytes,
    // and the larger one keeps its own there unchanged.
    std::vector<size_t> holder;  // the size of the areas that keep the image; 0: any area
    for (const auto& [span, bytes] : allowed.images) {
      size_t smallest = 0;
      for (const Area& area : before)
        if (area.space == span.space && span.from >= area.base && span.to <= area.base + area.bytes.size() &&
            (!smallest || area.bytes.size() < smallest))
          smallest = area.bytes.size();
      holder.push_back(smallest);
    }
    for (size_t i = 0; i < before.size() && i < after.size() && told < 4; ++i) {
      const Area& b = before[i];
      const Area& a = after[i];
      const size_t n = std::min(b.bytes.size(), a.bytes.size());
      const uint8_t* was = b.bytes.data();
      const uint8_t* now = a.bytes.data();
      // A span of this area's space as offsets into it, empty where it misses the area.
      auto clip = [&](const Span& s) -> std::pair<size_t, size_t> {
        if (s.space != b.space) return {0, 0};
        const uint64_t lo = std::max<uint64_t>(s.from, b.base), hi = std::min<uint64_t>(s.to, uint64_t(b.base) + n);
        if (lo >= hi) return {0, 0};
        return {size_t(lo - b.base), size_t(hi - b.base)};
      };
      std::vector<std::pair<size_t, size_t>> images(allowed.images.size()), erased, any;
      std::vector<size_t> cuts = {0, n};
      for (size_t m = 0; m < allowed.images.size(); ++m)
        if (!holder[m] || holder[m] == b.bytes.size()) images[m] = clip(allowed.images[m].first);
      for (const Span& e : allowed.erased) erased.push_back(clip(e));
      for (const Span& e : allowed.any) any.push_back(clip(e));
      for (const auto* list : {&images, &erased, &any})
        for (const auto& [lo, hi] : *list)
          if (lo < hi) cuts.insert(cuts.end(), {lo, hi});
      std::sort(cuts.begin(), cuts.end());
      cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
      auto covers = [](const std::pair<size_t, size_t>& r, size_t from, size_t to) {
        return r.first < r.second && r.first <= from && to <= r.second;
      };

      size_t k = 0;
      for (size_t c = 0; c + 1 < cuts.size() && told < 4; ++c) {
        const size_t from = cuts[c], to = cuts[c + 1];
        if (k >= to) continue;
        k = std::max(k, from);
        // The image that rules the piece (the last one that holds it), from the piece's first byte.
        const uint8_t* image = nullptr;
        for (size_t m = 0; m < images.size(); ++m)
          if (covers(images[m], from, to))
            image = allowed.images[m].second.data() + (uint64_t(b.base) + from - allowed.images[m].first.from);
        bool mayBeAnything = false, mayBeErased = false;
        for (const auto& r : any) mayBeAnything = mayBeAnything || covers(r, from, to);
        for (const auto& r : erased) mayBeErased = mayBeErased || covers(r, from, to);
        if (!image && mayBeAnything) continue;
        while (k < to && told < 4) {
          // The next wrong byte of the piece, if any.
          if (image) {
            k += FirstDifference(now + k, image + (k - from), to - k);
          } else {
            k += FirstDifference(now + k, was + k, to - k);
            if (mayBeErased)
              while (k < to && now[k] == 0xFF) {
                k += FirstNotErased(now + k, to - k);
                if (k < to) k += FirstDifference(now + k, was + k, to - k);
              }
          }
          if (k >= to) break;
          const bool inImage = image != nullptr;
          // One line per run of wrong bytes.
          size_t end = k + 1;
          while (end < n && end - k < 0x100000 && now[end] != was[end] && !inImage) ++end;
          if (told++ < 4)
            out << "  " << SpaceName(b.space) << " " << b.name << " " << Hex(uint64_t(b.base) + k) << ": "
                << (inImage ? "not the image's byte" : "changed") << " (" << Hex(was[k]) << " -> " << Hex(now[k]) << ")"
                << (inImage ? "" : ", " + std::to_string(end - k) + " bytes") << "\n";
          k = end;
        }
      }
    }
    return out.str();
  }

  // Where two byte ranges first differ; n where they do not. Whole blocks are
  // compared at once, the bytes of a block only where it differs.
  static size_t FirstDifference(const uint8_t* x, const uint8_t* y, size_t n) {
    constexpr size_t kBlock = 256;
    size_t k = 0;
    while (k < n) {
      const size_t len = std::min(kBlock, n - k);
      if (std::memcmp(x + k, y + k, len) != 0) break;
      k += len;
    }
    while (k < n && x[k] == y[k]) ++k;
    return k;
  }
  // The first byte that does not read erased (0xFF); n where all do.
  static size_t FirstNotErased(const uint8_t* x, size_t n) {
    static const std::vector<uint8_t> erased(256, 0xFF);
    size_t k = 0;
    while (k < n) {
      const size_t len = std::min(erased.size(), n - k);
      if (std::memcmp(x + k, erased.data(), len) != 0) break;
      k += len;
    }
    while (k < n && x[k] == 0xFF) ++k;
    return k;
  }
};

TEST_P(ProgSweep, EveryOperationWritesWhatWasAskedAndNothingElse) {
  const SweepSeries& s = GetParam();
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(s)) << "no simulated chip for " << s.name;
  SCOPED_TRACE(s.name + " (" + s.family + ")");
  Snapshot at = Take();
  auto unchanged = [&](const char* what) {
    Snapshot now = Take();
    const std::string wrong = Check(at, now, {});
    EXPECT_TRUE(wrong.empty()) << what << " changed the chip:\n" << wrong << Said();
    at = std::move(now);
  };
  auto changed = [&](const char* what, const Allowed& allowed) {
    Snapshot now = Take();
    const std::string wrong = Check(at, now, allowed);
    EXPECT_TRUE(wrong.empty()) << what << ":\n" << wrong << Said();
    at = std::move(now);
  };

  const std::optional<flows::FamilySeries> series = flows::SeriesOf(s.seriesId);
  ASSERT_TRUE(series.has_value());
  const flows::RegionRow* mainRow = flows::MainRegionRow(*series->family, series->hooks.mainRegion);
  ASSERT_NE(mainRow, nullptr);
  // As the help lists them: the families whose chips erase their own main flash whole.
  const bool wholeErase = series->description.program.wholeRegionErase && mainRow->kind == flows::kRegionAprom;
  // Some parts of a family may erase whole where others do not: the help says
  // which, and -P says so first.
  const bool someWhole = series->description.program.wholeRegionEraseOnSomeParts;
  auto saidWhole = [&]() {
    const bool said = err_.str().find("erasing the whole main flash") != std::string::npos ||
                      err_.str().find("erasing the main flash from offset") != std::string::npos;
    if (wholeErase) {
      EXPECT_TRUE(said) << "-P did not say it erases the main flash whole\n" << Said();
    }
    return said && (wholeErase || someWhole);
  };
  const std::vector<std::string> family = {"--family", s.name};
  auto args = [&](std::vector<std::string> more) {
    std::vector<std::string> all = family;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };

  // The main flash: where -P puts an image no region names.
  Space space = kChip;
  uint32_t base = 0, page = 0;
  if (mainRow->port == flows::PortKind::SpiFlash || mainRow->port == flows::PortKind::AdapterSpi) {
    space = kBoard;
    page = sim::kSpiSectorSize;
  } else if (Is8051()) {
    page = adapter_->Target8051().PageSize();
  } else {
    const sim::ChipRegion* aprom = chip_->Profile().FindRegion("APROM");
    ASSERT_NE(aprom, nullptr);
    base = aprom->base;
    page = aprom->pageSize;
  }
  auto load = [&](uint32_t offset, const std::vector<uint8_t>& bytes) {
    if (space == kBoard) return chip_->ExternalFlash()->Load(offset, bytes);
    if (Is8051()) return adapter_->Target8051().Load(base + offset, bytes);
    return chip_->Load(base + offset, bytes);
  };
  auto bytesAt = [&](const Snapshot& shot, Space sp, uint64_t address, size_t n) {
    for (const Area& a : shot)
      if (a.space == sp && address >= a.base && address + n <= a.base + a.bytes.size())
        return std::vector<uint8_t>(a.bytes.begin() + (address - a.base), a.bytes.begin() + (address - a.base + n));
    return std::vector<uint8_t>();
  };
  auto pages = [&](uint64_t from, uint64_t to) {
    return Span{space, base + from / page * page, base + (to + page - 1) / page * page};
  };

  // -R: the main flash whole, as the chip holds it; it says how large it is.
  ASSERT_EQ(Prog(args({"-R", PathOf("first.bin")})), engine::kExitOk) << Said();
  const std::vector<uint8_t> first = ReadAll(PathOf("first.bin"));
  const uint32_t size = static_cast<uint32_t>(first.size());
  ASSERT_GE(size, 16 * page) << Said();
  EXPECT_EQ(first, bytesAt(at, space, base, size)) << "-R read other bytes than the main flash holds\n" << Said();
  unchanged("-R");
  const Span whole{space, base, uint64_t(base) + size};

  // A program in the main flash, so that an erase shows.
  ASSERT_TRUE(load(0, Bytes(size, 1)));
  at = Take();
  // Another family named: every operation refuses the chip and changes
  // nothing (the whole-chip erase as well, which another family's connect
  // offers for a chip it takes for a locked one of its own).
  {
    const std::string otherFamily = s.family == "Sylvex" ? "Azkelor" : "Sylvex";
    for (const std::vector<std::string>& op :
         {std::vector<std::string>{"-E"}, std::vector<std::string>{"-P", Write("foreign.bin", Bytes(page, 9))}}) {
      std::vector<std::string> foreign = {"--family", otherFamily};
      foreign.insert(foreign.end(), op.begin(), op.end());
      EXPECT_EQ(Prog(foreign), engine::kExitFailed) << otherFamily << " " << op[0] << "\n" << Said();
      unchanged(("--family " + otherFamily + " " + op[0]).c_str());
    }
  }
  // The Krivax chip settings (the Luzmor sample drives the same chips): a
  // chip of another family is named and refused, unchanged, as every other
  // operation refuses it.
  if (s.family != "Krivax") {
    const std::string otp = Write("otp.bin", Bytes(16, 10));
    for (const char* krivax : {"Krivax", "Luzmor"})
      for (const std::vector<std::string>& op :
           std::vector<std::vector<std::string>>{{"-R", "PLM"},
                                                 {"-R", "DPM"},
                                                 {"-R", "XOM", "0"},
                                                 {"-E", "LDROM"},
                                                 {"-P", "OTP", otp},
                                                 {"-W", "SN", "0x1000", "5"},
                                                 {"-W", "PLM", "1"},
                                                 {"-W", "DPM", "S", "0"},
                                                 {"-W", "XOM", "0", "0x8000", "1"}}) {
        std::vector<std::string> line = {"--family", krivax};
        line.insert(line.end(), op.begin(), op.end());
        EXPECT_EQ(Prog(line), engine::kExitFailed) << Said();
        EXPECT_NE(err_.str().find("given with --family; nothing was changed. Use --family"), std::string::npos)
            << "the chip found is not named\n"
            << Said();
        unchanged(("--family " + std::string(krivax) + " " + op[0] + " " + op[1]).c_str());
      }
  }
  // Two adapters and none named: every operation is refused before either
  // chip is touched.
  {
    const std::optional<sim::ChipProfile> otherProfile = sim::PartChip(s.family == "Sylvex" ? "Azkelor" : "Sylvex");
    ASSERT_TRUE(otherProfile.has_value());
    auto second = std::make_shared<sim::SimTarget>(*otherProfile);
    const sim::ChipRegion* secondFlash = second->Profile().FindRegion("APROM");
    ASSERT_NE(secondFlash, nullptr);
    ASSERT_TRUE(second->Load(secondFlash->base, Bytes(secondFlash->size, 11)));
    sim::SimAdapterConfig config;
    config.adapterId = 0x5EC0AD00u;
    link::InProcessHub::Instance().Attach("b0", std::make_shared<sim::SimAdapter>(config, second));
    const std::string file = Write("two.bin", Bytes(page, 12));
    for (const std::vector<std::string>& op :
         std::vector<std::vector<std::string>>{{"-P", file},
                                               {"-V", file},
                                               {"-R", PathOf("two-read.bin")},
                                               {"-E"},
                                               {"--identity"},
                                               {"--checksum", Hex(base), "256"},
                                               {"--info"},
                                               {"--force-erase"},
                                               {"-R", "CFG"},
                                               {"-W", "CFG", "FFFFFFFF"},
                                               {"--family", "Krivax", "-R", "DPM"},
                                               {"--family", "Krivax", "-R", "PLM"},
                                               {"--family", "Krivax", "-E", "LDROM"},
                                               {"--family", "Krivax", "-W", "PLM", "1"}}) {
      std::vector<std::string> line = op[0] == "--family" ? op : args(op);
      EXPECT_EQ(Prog(line), engine::kExitNoAdapter) << Said();
      EXPECT_NE(err_.str().find("2 Varrow adapters are attached"), std::string::npos) << Said();
      unchanged(("two adapters: " + op[op[0] == "--family" ? 2 : 0]).c_str());
      EXPECT_EQ(second->Peek(secondFlash->base, secondFlash->size), Bytes(secondFlash->size, 11))
          << "the second adapter's chip changed\n"
          << Said();
    }
    link::InProcessHub::Instance().Detach("b0");
  }
  // -E: the whole chip erased (the CONFIG words as the family leaves them
  // after an erase), not the board's SPI flash. A chip that has no whole-chip
  // erase (its key and CONFIG slots, a one-time block or the whole board flash
  // would go) is refused and keeps everything; its flash is blanked by hand
  // for the steps that follow.
  const bool noChipErase = s.family == "Gorzak" || series->hooks.noChipErase;
  if (noChipErase) {
    EXPECT_NE(Prog(args({"-E"})), engine::kExitOk) << Said();
    EXPECT_EQ(err_.str().find("erasing"), std::string::npos) << "an erase refused after it was announced\n" << Said();
    unchanged("-E on a chip without a whole-chip erase");
    if (s.family != "Gorzak" && space == kChip) {
      ASSERT_TRUE(load(0, std::vector<uint8_t>(size, 0xFF)));
      at = Take();
    }
  } else {
    ASSERT_EQ(Prog(args({"-E"})), engine::kExitOk) << Said();
  }
  if (!noChipErase) {
    // The SPI flash that holds the code of a chip that has no flash of its own is its flash.
    const bool codeInBoardFlash = mainRow->port == flows::PortKind::AdapterSpi;
    Allowed a;
    for (const Area& area : at)
      if (area.space == kChip || codeInBoardFlash)
        a.erased.push_back({area.space, area.base, area.base + area.bytes.size()});
    if (Is8051())
      a.any.push_back({kChip, sim::Chip8051::kConfigBase, sim::Chip8051::kConfigBase + 8});
    else
      for (const sim::ChipRegion& r : chip_->Profile().regions)
        if (r.kind == sim::RegionKind::Config) a.any.push_back({kChip, r.base, uint64_t(r.base) + r.size});
    changed("-E", a);
    if (space == kChip || codeInBoardFlash) {
      EXPECT_EQ(bytesAt(at, space, base, size), std::vector<uint8_t>(size, 0xFF)) << "-E left the main flash\n"
                                                                                  << Said();
    }
  }
  if (space == kBoard) {
    ASSERT_TRUE(load(0, std::vector<uint8_t>(size, 0xFF)));
    at = Take();
  }

  // --no-erase into the erased flash.
  const std::vector<uint8_t> blank = Bytes(2 * page + 0x33, 2);
  ASSERT_EQ(Prog(args({"--no-erase", "-P", Write("blank.bin", blank)})), engine::kExitOk) << Said();
  changed("-P --no-erase", {{{{space, base, base + blank.size()}, blank}}, {}, {}});
  // --no-erase over what is written there now: an image of all ones programs
  // no bit, so the old bytes stay where an erase would have cleared them
  // (and only --no-verify lets the run end well).
  ASSERT_EQ(Prog(args({"--no-erase", "--no-verify", "-P", Write("ones.bin", std::vector<uint8_t>(page, 0xFF))})),
            engine::kExitOk)
      << Said();
  // Its OK says the image was not compared, and how to compare it.
  EXPECT_NE(Said().find("Not verified (--no-verify): run -V " + PathOf("ones.bin") + " to compare"), std::string::npos)
      << Said();
  unchanged("-P --no-erase --no-verify over written bytes");

  // The main flash full of an old program: -P erases what the image needs
  // (the whole main flash where the help says the family erases it whole).
  ASSERT_TRUE(load(0, Bytes(size, 3)));
  at = Take();
  const std::vector<uint8_t> image = Bytes(3 * page + 0x123, 4);
  const std::string imageFile = Write("image.bin", image);
  ASSERT_EQ(Prog(args({"-P", imageFile})), engine::kExitOk) << Said();
  changed("-P", {{{{space, base, base + image.size()}, image}}, {saidWhole() ? whole : pages(0, image.size())}, {}});

  // -V of the same image and of another one.
  EXPECT_EQ(Prog(args({"-V", imageFile})), engine::kExitOk) << Said();
  unchanged("-V");
  std::vector<uint8_t> other = image;
  other[0x21] ^= 0x5A;
  EXPECT_EQ(Prog(args({"-V", Write("other.bin", other)})), engine::kExitFailed) << Said();
  unchanged("-V of another image");

  // -R again: what the chip holds now.
  ASSERT_EQ(Prog(args({"-R", PathOf("back.bin")})), engine::kExitOk) << Said();
  EXPECT_EQ(ReadAll(PathOf("back.bin")), bytesAt(at, space, base, size)) << Said();
  unchanged("-R");

  // FILE@OFFSET: the image that far into the main flash, the one before it kept.
  const std::vector<uint8_t> placed = Bytes(page + 0x40, 5);
  const uint32_t offset = 8 * page;
  EXPECT_EQ(Prog(args({"-P", Write("placed.bin", placed) + "@" + std::to_string(offset)})), engine::kExitOk) << Said();
  changed("-P FILE@OFFSET",
          {{{{space, base + offset, base + offset + placed.size()}, placed}},
           {saidWhole() ? Span{space, base + offset, whole.to} : pages(offset, offset + placed.size())},
           {}});
  // The same with the main flash named, as its window names it (a board's
  // SPI flash where that holds the code). A region named is programmed as the
  // engine programs a region: page by page, unless the run says otherwise.
  const std::vector<uint8_t> named = Bytes(page + 0x20, 16);
  EXPECT_EQ(Prog(args({"-P", mainRow->name, Write("named.bin", named) + "@" + std::to_string(offset)})),
            engine::kExitOk)
      << Said();
  const bool namedWhole = err_.str().find("erasing the main flash from offset") != std::string::npos;
  changed("-P REGION FILE@OFFSET",
          {{{{space, base + offset, base + offset + named.size()}, named}},
           {namedWhole ? Span{space, base + offset, whole.to} : pages(offset, offset + named.size())},
           {}});

  // FILE@OFFSET inside an erase unit, the image ending inside it too: a
  // family that keeps what its erase units hold around an image programs it
  // there and keeps the rest of the unit; any other refuses the offset before
  // anything is erased. Never are bytes outside the image lost unsaid.
  {
    const std::vector<uint8_t> inside = Bytes(std::min<uint32_t>(0x100, page / 4), 15);
    const uint32_t within = 10 * page + page / 2;
    const int code = Prog(args({"-P", Write("inside.bin", inside) + "@" + std::to_string(within)}));
    if (series->description.program.keepEraseUnitEdges) {
      EXPECT_EQ(code, engine::kExitOk) << Said();
      changed("-P FILE@OFFSET inside an erase unit",
              {{{{space, base + within, base + within + inside.size()}, inside}},
               {saidWhole() ? Span{space, base + within, whole.to} : Span{space, 0, 0}},
               {}});
    } else {
      EXPECT_NE(code, engine::kExitOk) << "an offset inside an erase unit was taken\n" << Said();
      unchanged("-P FILE@OFFSET inside an erase unit");
    }
  }

  // A HEX image at the chip's own addresses (the flash's own offsets where
  // the main flash is the board's).
  {
    const std::vector<uint8_t> hex = Bytes(page + 0x10, 6);
    const uint32_t hexAt = 12 * page;
    EXPECT_EQ(Prog(args({"-P", Write("image.hex", HexFile(base + hexAt, hex))})), engine::kExitOk) << Said();
    changed("-P HEX", {{{{space, base + hexAt, base + hexAt + hex.size()}, hex}},
                       {saidWhole() ? whole : pages(hexAt, hexAt + hex.size())},
                       {}});
    // Below the main flash (where there is room below it) and past its end:
    // refused, nothing changed.
    if (base >= 0x1000) {
      EXPECT_EQ(Prog(args({"-P", Write("below.hex", HexFile(0, hex))})), engine::kExitFailed) << Said();
      EXPECT_EQ(err_.str().find("beyond"), std::string::npos) << Said();
      unchanged("-P HEX below the main flash");
    }
    EXPECT_EQ(Prog(args({"-P", Write("past.hex", HexFile(base + size - 0x10, hex))})), engine::kExitFailed) << Said();
    unchanged("-P HEX past the main flash's end");
  }
  // An image larger than the main flash: refused, nothing changed.
  EXPECT_NE(Prog(args({"-P", Write("large.bin", Bytes(size + page, 7))})), engine::kExitOk) << Said();
  unchanged("-P of an image larger than the main flash");
  EXPECT_EQ(err_.str().find("Erasing"), std::string::npos) << Said();
  // An offset at the main flash's end: refused before any erase is announced.
  {
    EXPECT_NE(Prog(args({"-P", Write("past.bin", Bytes(page, 7)) + "@" + std::to_string(size)})), engine::kExitOk)
        << Said();
    EXPECT_EQ(err_.str().find("erasing"), std::string::npos) << "an erase announced before a refusal\n" << Said();
    unchanged("-P FILE@OFFSET past the main flash's end");
  }

  // The CONFIG words: -R CFG prints them once; -W CFG writes the words given
  // and keeps the others; more words than the chip has are refused.
  Allowed config;
  if (Is8051())
    config.any.push_back({kChip, sim::Chip8051::kConfigBase, sim::Chip8051::kConfigBase + 8});
  else
    for (const sim::ChipRegion& r : chip_->Profile().regions)
      if (r.kind == sim::RegionKind::Config) config.any.push_back({kChip, r.base, uint64_t(r.base) + r.size});
  auto readConfig = [&]() {
    std::vector<uint32_t> words;
    if (Prog(args({"-R", "CFG"})) != engine::kExitOk) return words;
    const std::string text = out_.str() + err_.str();
    const size_t line = text.find("CONFIG:");
    EXPECT_EQ(text.find("CONFIG:", line + 1), std::string::npos) << "-R CFG printed its line twice\n" << Said();
    std::istringstream in(text.substr(line + 7, text.find('\n', line) - line - 7));
    std::string word;
    while (in >> word) words.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
    return words;
  };
  // Every other region of the family, on a chip set up so that it has each:
  // the image where the simulated chip keeps that region, read back and
  // compared; refused (with nothing changed) only where the table of
  // refusals says why the family has no such operation.
  std::map<int, std::pair<Space, uint64_t>> places;
  auto has = [&](int kind) {
    return std::any_of(series->family->regions.begin(), series->family->regions.end(),
                       [&](const flows::RegionRow& r) { return r.kind == kind; });
  };
  auto simRegion = [&](const char* name) -> const sim::ChipRegion* {
    return Is8051() ? nullptr : chip_->Profile().FindRegion(name);
  };
  if (Is8051()) {
    sim::Chip8051& c = adapter_->Target8051();
    // An LDROM of 1 KiB where CONFIG0 bits 0-2 size it (7: none), and a data
    // flash CONFIG0 places (bit 0 cleared, the byte above it its base in
    // 256-byte units) a few pages below the flash's end.
    const std::vector<uint32_t> now = readConfig();
    if (!now.empty()) {
      uint32_t w = now[0];
      if (has(flows::kRegionLdrom) && !c.LdromSize()) w = (w & ~7u) | 6u;
      if (has(flows::kRegionDataFlash) && !c.DataFlash().second) w = (w & ~0xFF01u) | ((size - 4 * page) / 256) << 8;
      if (w != now[0]) {
        char w0[16];
        std::snprintf(w0, sizeof w0, "%08X", w);
        EXPECT_EQ(Prog(args({"-W", "CFG", w0})), engine::kExitOk) << Said();
        at = Take();
      }
    }
    if (c.LdromSize()) places[flows::kRegionLdrom] = {kChip, c.LdromBase()};
    if (const std::optional<sim::Chip8051Config> made = sim::Part8051Chip(s.name); made && made->spromSize)
      places[flows::kRegionSprom] = {kChip, sim::Chip8051::kSpromBase};
    if (c.DataFlash().second) places[flows::kRegionDataFlash] = {kChip, c.DataFlash().first};
  } else {
    for (const auto& [kind, name] : kSimRegionNames)
      if (const sim::ChipRegion* r = simRegion(name); r && !places.count(kind)) places[kind] = {kChip, r->base};
    // The second bank: the upper half of the chip's APROM, on a part that has two.
    if (const sim::ChipRegion* aprom = simRegion("APROM"); aprom && space == kChip)
      places[flows::kRegionAprom1] = {kChip, aprom->base + aprom->size / 2};
    // A data flash of its own right after the main flash, in the chip's flash
    // past what -R reads of the main flash.
    if (const sim::ChipRegion* aprom = simRegion("APROM");
        aprom && space == kChip && !chip_->Profile().dataFlashByConfig && has(flows::kRegionDataFlashInAprom) &&
        uint64_t(aprom->base) + aprom->size > uint64_t(base) + size)
      places[flows::kRegionDataFlashInAprom] = {kChip, base + size};
    if (chip_->ExternalFlash()) places[flows::kRegionExternalFlash] = {kBoard, 0};
    // The data area of a chip whose flash is the board's: from the data base
    // its settings give (0 by default).
    if (mainRow->port == flows::PortKind::AdapterSpi) places[flows::kRegionDataFlash] = {kBoard, 0};
    if (chip_->SecondExternalFlash()) places[flows::kRegionExternalFlash1] = {kSecondBoard, 0};
    const sim::ChipProfile& p = chip_->Profile();
    // The non-secure side: the boundary a quarter into the APROM, mirrored in
    // its second bank (bit 31), written first (the chip takes it at its next
    // reset). Each bank then holds a secure and a non-secure part.
    if (has(flows::kRegionApromNs) && p.trustZone && p.nscbaAddress) {
      const uint32_t boundary = (base + size / 4) | (has(flows::kRegionApromNs1) ? 0x80000000u : 0u);
      const Span word{kChip, p.nscbaAddress / page * page, p.nscbaAddress / page * page + page};
      if (RefusalOf(s.name, kNscbaWrite)) {
        // Set up as the family's window writes it, with its chip settings.
        const uint8_t b[4] = {uint8_t(boundary), uint8_t(boundary >> 8), uint8_t(boundary >> 16),
                              uint8_t(boundary >> 24)};
        ASSERT_TRUE(chip_->Load(p.nscbaAddress, b));
        EXPECT_NE(Prog(args({"-W", "NSCBA", Hex(boundary)})), engine::kExitOk) << Said();
        at = Take();
      } else {
        EXPECT_EQ(Prog(args({"-W", "NSCBA", Hex(boundary)})), engine::kExitOk) << Said();
        changed("-W NSCBA", {{}, {}, {word}});
      }
      places[flows::kRegionApromNs] = {kChip, base + size / 4};
      places[flows::kRegionApromNs1] = {kChip, base + size / 4 + size / 2};
    }
    // The data flash's own split, set up as the window's chip settings write
    // it: the second data flash's first 16 KiB secure, the rest non-secure
    // but for its last 8 KiB, which the EEPROM emulation takes (bit 5 clear)
    // for the secure side (bit 6 set: the EEPROM, no EEPROM NS); the upper
    // two of the four data-flash banks non-secure.
    auto loadWord = [&](uint32_t address, uint32_t value) {
      const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
      return chip_->Load(address, b);
    };
    if (p.dataFlashControlAddress) {
      ASSERT_TRUE(loadWord(p.dataFlashControlAddress, 0xFFFFFFD3u));
      if (const sim::ChipRegion* df1 = simRegion("DFLASH1"))
        places[flows::kRegionDataFlash1Ns] = {kChip, df1->base + 0x4000};
    }
    if (p.dataFlashBankMaskAddress) {
      ASSERT_TRUE(loadWord(p.dataFlashBankMaskAddress, 0xFFFFFFF3u));
      if (const sim::ChipRegion* data = simRegion("DATA"))
        places[flows::kRegionDataFlashNs] = {kChip, data->base + 0x4000};
    }
    at = Take();
  }
  // The data flash the CONFIG words carve out of the APROM (its CONFIG0 bit 0
  // cleared and CONFIG1 its base, a few pages below the APROM's end), set up
  // when the sweep comes to it: a part with a data flash has no second bank.
  std::vector<uint32_t> wordsBeforeCarving;
  auto carveDataFlash = [&]() {
    if (Is8051()) return;
    const sim::ChipProfile& p = chip_->Profile();
    // The data flash the CONFIG words carve out of the APROM: its CONFIG0 bit
    // 0 cleared and CONFIG1 its base, a few pages below the APROM's end.
    const int carved = has(flows::kRegionDataFlashInAprom) ? flows::kRegionDataFlashInAprom
                       : has(flows::kRegionDataFlash) && !places.count(flows::kRegionDataFlash)
                           ? flows::kRegionDataFlash
                           : -1;
    if (carved >= 0 && !places.count(carved) && p.dataFlashByConfig && space == kChip) {
      const std::vector<uint32_t> now = readConfig();
      if (now.size() >= 2) {
        const uint32_t c0 = now[0] & ~1u, c1 = base + size - 4 * page;
        const auto [dfBase, dfSize] = p.dataFlashByConfig(c0, c1);
        char w0[16], w1[16];
        std::snprintf(w0, sizeof w0, "%08X", c0);
        std::snprintf(w1, sizeof w1, "%08X", c1);
        EXPECT_EQ(Prog(args({"-W", "CFG", w0, w1})), engine::kExitOk) << Said();
        at = Take();
        wordsBeforeCarving.assign(now.begin(), now.begin() + 2);
        if (dfSize) places[carved] = {kChip, dfBase};
      }
    }
  };
  auto regionPage = [&](uint64_t address) {
    if (!Is8051())
      for (const sim::ChipRegion& r : chip_->Profile().regions)
        if (address >= r.base && address < uint64_t(r.base) + r.size && r.pageSize) return r.pageSize;
    return page;
  };
  std::vector<const flows::RegionRow*> rows;
  for (const flows::RegionRow& r : series->family->regions) rows.push_back(&r);
  for (const flows::RegionRow& r : series->family->portRegions) rows.push_back(&r);
  // The second bank first, while no data flash is carved out of the APROM.
  std::stable_partition(rows.begin(), rows.end(), [](const flows::RegionRow* r) {
    return r->kind == flows::kRegionAprom1 || r->kind == flows::kRegionApromNs1;
  });
  for (const flows::RegionRow* row : rows) {
    if (row == mainRow || (row->kind == mainRow->kind && row->port == mainRow->port)) continue;
    SCOPED_TRACE(std::string("region ") + row->name);
    if (row->kind == flows::kRegionDataFlashInAprom || row->kind == flows::kRegionDataFlash) carveDataFlash();
    std::vector<uint8_t> bytes = Bytes(std::min<uint32_t>(0x100, row->capacity), 8);
    bytes[0] = 0x5A;
    const std::string file = Write("region.bin", bytes);
    // The board's flash through the algorithm SPI_Flash.ini beside the file
    // names, for the families whose settings name none.
    if (row->port == flows::PortKind::SpiFlash && s.family == "Sylvex")
      Write("SPI_Flash.ini", std::string("[") + s.family + "]\nProgramAlgorithm=" +
                                 (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Klozar_SPI.a").string() + "\n");
    const int code = Prog(args({"-P", row->name, file}));
    Snapshot now = Take();
    const char* refusal = RefusalOf(s.name, row->kind);
    const auto place = places.find(row->kind);
    if (code != engine::kExitOk || refusal || place == places.end()) {
      // A region the simulated chip does not have (the default part has no
      // SPROM, no data flash) is refused, as is one the table names.
      EXPECT_NE(code, engine::kExitOk) << (refusal ? "-P of a region the table says the family refuses\n"
                                                   : "-P of a region the chip does not have\n")
                                       << Said();
      EXPECT_TRUE(refusal != nullptr || place == places.end()) << "-P of the region refused\n" << Said();
      const std::string wrong = Check(at, now, {});
      EXPECT_TRUE(wrong.empty()) << "a refused -P changed the chip:\n" << wrong << Said();
      at = std::move(now);
      continue;
    }
    const auto [where, address] = place->second;
    if (bytesAt(now, where, address, bytes.size()) != bytes) {
      // Where it went instead: the first byte that changed.
      std::string instead = "nowhere";
      for (size_t i = 0; i < at.size() && instead == "nowhere"; ++i)
        for (size_t k = 0; k < at[i].bytes.size() && k < now[i].bytes.size(); ++k)
          if (at[i].bytes[k] != now[i].bytes[k]) {
            instead = std::string(SpaceName(at[i].space)) + " " + Hex(at[i].base + k);
            break;
          }
      ADD_FAILURE() << "the region's image is not at " << Hex(address) << " in the " << SpaceName(where)
                    << "; the first byte changed is at " << instead << "\n"
                    << Said();
    }
    const uint32_t unit = where != kChip ? sim::kSpiSectorSize : regionPage(address);
    const Span erase{where, address / unit * unit, (address + bytes.size() + unit - 1) / unit * unit};
    const std::string wrong = Check(at, now, {{{{where, address, address + bytes.size()}, bytes}}, {erase}, {}});
    EXPECT_TRUE(wrong.empty()) << "-P of a region changed more than its pages:\n" << wrong << Said();
    at = now;  // a copy: -R below compares with it
    EXPECT_EQ(Prog(args({"-V", row->name, file})), engine::kExitOk) << Said();
    // Another image than the region holds: the compare finds it.
    std::vector<uint8_t> changedBytes = bytes;
    changedBytes[1] ^= 0x55;
    EXPECT_EQ(Prog(args({"-V", row->name, Write("region-other.bin", changedBytes)})), engine::kExitFailed)
        << "-V of another image than the region holds\n"
        << Said();
    // -R: the region from its start, as the chip holds it there.
    EXPECT_EQ(Prog(args({"-R", row->name, PathOf("region-back.bin")})), engine::kExitOk) << Said();
    const std::vector<uint8_t> back = ReadAll(PathOf("region-back.bin"));
    EXPECT_GE(back.size(), bytes.size()) << Said();
    // A data flash the simulated chip keeps on its own, from where the image
    // went, and no part of it non-secure: read whole, as far as the chip has it.
    if (!Is8051() && where == kChip && row->kind == flows::kRegionDataFlash && !places.count(flows::kRegionDataFlashNs))
      for (const sim::ChipRegion& own : chip_->Profile().regions)
        if (own.base == address && own.kind != sim::RegionKind::Ram) {
          EXPECT_EQ(back.size(), own.size) << "-R did not read the " << own.name << " region whole\n" << Said();
        }
    EXPECT_EQ(back, bytesAt(now, where, address, back.size())) << "-R read other bytes than the region holds\n"
                                                               << Said();
    unchanged("-V and -R of a region");
  }
  // The CONFIG words as they were before the data flash was carved out.
  if (!wordsBeforeCarving.empty()) {
    char w0[16], w1[16];
    std::snprintf(w0, sizeof w0, "%08X", wordsBeforeCarving[0]);
    std::snprintf(w1, sizeof w1, "%08X", wordsBeforeCarving[1]);
    EXPECT_EQ(Prog(args({"-W", "CFG", w0, w1})), engine::kExitOk) << Said();
    at = Take();
  }

  const std::vector<uint32_t> words = readConfig();
  unchanged("-R CFG");
  // A bit cleared in CONFIG0 that does not lock the chip (-W CFG would ask
  // for --lock, and the chip would refuse the rest of the sweep).
  uint32_t written = words.empty() ? 0xFFFFFF7Fu : words[0] & ~0x80u;
  if (const auto series = flows::SeriesOf(s.seriesId); !words.empty() && series && series->description.isLocked) {
    for (const uint32_t bit : {0x80u, 0x40u, 0x20u, 0x10u, 0x8u, 0x4u, 0x1u, 0x80000000u, 0x40000000u}) {
      std::array<uint32_t, 4> candidate{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
      std::copy_n(words.begin(), std::min<size_t>(words.size(), 4), candidate.begin());
      candidate[0] = words[0] & ~bit;
      if (!series->description.isLocked(candidate)) {
        written = candidate[0];
        break;
      }
    }
  }
  char word[16];
  std::snprintf(word, sizeof word, "%08X", written);
  // Where the chip keeps CONFIG0 (the slot in use, on a chip that writes
  // each new set into the next slot): the written word must be there.
  auto configWord = [&]() -> std::optional<uint32_t> {
    auto word = [](const std::vector<uint8_t>& b) {
      return b.size() < 4 ? 0xFFFFFFFFu : b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    };
    if (Is8051()) return word(adapter_->Target8051().Peek(sim::Chip8051::kConfigBase, 4));
    const sim::ChipProfile& p = chip_->Profile();
    for (uint32_t i = 0; i < p.configSlots; ++i) {
      const uint32_t slot = p.configBase + 16 * i;
      if (word(chip_->Peek(slot, 4)) == 0xFFFFFFFFu && word(chip_->Peek(slot + 4, 4)) != 0xFFFFFFFFu)
        return word(chip_->Peek(slot + 4, 4));
    }
    for (const sim::ChipRegion& r : p.regions)
      if (r.kind == sim::RegionKind::Config) return word(chip_->Peek(r.base, 4));
    return std::nullopt;
  };
  // The first n CONFIG words where the chip keeps them, from the place of CONFIG0.
  auto configWords = [&](size_t n) {
    auto word = [](const std::vector<uint8_t>& b) {
      return b.size() < 4 ? 0xFFFFFFFFu : b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    };
    std::vector<uint32_t> out;
    std::optional<uint32_t> first;
    if (Is8051()) {
      first = sim::Chip8051::kConfigBase;
    } else {
      const sim::ChipProfile& p = chip_->Profile();
      for (uint32_t i = 0; i < p.configSlots && !first; ++i) {
        const uint32_t slot = p.configBase + 16 * i;
        if (word(chip_->Peek(slot, 4)) == 0xFFFFFFFFu && word(chip_->Peek(slot + 4, 4)) != 0xFFFFFFFFu)
          first = slot + 4;
      }
      for (const sim::ChipRegion& r : p.regions)
        if (!first && r.kind == sim::RegionKind::Config) first = r.base;
    }
    if (!first) return out;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t at = *first + static_cast<uint32_t>(4 * i);
      out.push_back(Is8051() ? word(adapter_->Target8051().Peek(at, 4)) : word(chip_->Peek(at, 4)));
    }
    return out;
  };
  if (series->hooks.configWriteRefusal) {
    // A series whose chips take no CONFIG words written alone says so before
    // the chip is touched.
    EXPECT_EQ(Prog(args({"-W", "CFG", word})), engine::kExitFailed) << Said();
    EXPECT_NE(err_.str().find(series->hooks.configWriteRefusal), std::string::npos) << Said();
    unchanged("-W CFG on a series that writes no CONFIG");
  } else if (words.empty()) {
    EXPECT_NE(Prog(args({"-W", "CFG", word})), engine::kExitOk) << Said();
    unchanged("-W CFG on a chip -R CFG refuses");
  } else {
    EXPECT_EQ(Prog(args({"-W", "CFG", word})), engine::kExitOk) << Said();
    changed("-W CFG", config);
    EXPECT_EQ(configWord(), std::optional<uint32_t>(written)) << "the chip's CONFIG0 is not the word written\n"
                                                              << Said();
    std::vector<uint32_t> expected = words;
    expected[0] = written;
    EXPECT_EQ(readConfig(), expected) << Said();
    std::vector<std::string> tooMany = args({"-W", "CFG"});
    for (size_t i = 0; i <= words.size(); ++i) tooMany.push_back("FFFFFFFF");
    EXPECT_NE(Prog(tooMany), engine::kExitOk) << Said();
    // The refusal counts the words as -R CFG shows them.
    EXPECT_NE(err_.str().find("The chip has " + std::to_string(words.size()) +
                              (words.size() == 1 ? " CONFIG word; " : " CONFIG words; ") +
                              std::to_string(words.size() + 1) + " were given."),
              std::string::npos)
        << Said();
    unchanged("-W CFG with more words than the chip has");
    if (words.size() > 1) {
      // Several words in one -W CFG: each lands in its own place in the chip.
      // CONFIG1 changes one bit that does not lock the chip; the chip's words
      // are written back afterwards.
      std::vector<uint32_t> all = expected;
      for (const uint32_t bit : {0x1u, 0x2u, 0x100u, 0x80000000u}) {
        std::vector<uint32_t> candidate = expected;
        candidate[1] ^= bit;
        std::array<uint32_t, 4> four{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        std::copy_n(candidate.begin(), std::min<size_t>(candidate.size(), 4), four.begin());
        if (!series->description.isLocked || !series->description.isLocked(four)) {
          all = candidate;
          break;
        }
      }
      auto write = [&](const std::vector<uint32_t>& w) {
        std::vector<std::string> line = args({"-W", "CFG"});
        for (uint32_t v : w) {
          char text[16];
          std::snprintf(text, sizeof text, "%08X", v);
          line.push_back(text);
        }
        return Prog(line);
      };
      // CONFIG0 and CONFIG1.
      const std::vector<uint32_t> two(all.begin(), all.begin() + 2);
      EXPECT_EQ(write(two), engine::kExitOk) << Said();
      changed("-W CFG of two words", config);
      EXPECT_EQ(configWords(2), two) << "the chip's CONFIG words are not the words written\n" << Said();
      std::vector<uint32_t> shown = all;
      std::copy(two.begin(), two.end(), shown.begin());
      EXPECT_EQ(readConfig(), shown) << Said();
      // Every word -R CFG shows: written, each in its place, or refused with
      // the chip unchanged (words the family's program does not write).
      if (all.size() > 2) {
        if (write(all) == engine::kExitOk) {
          changed("-W CFG of every word", config);
          EXPECT_EQ(configWords(all.size()), all) << "the chip's CONFIG words are not the words written\n" << Said();
        } else {
          EXPECT_NE(err_.str().find("Nothing was written"), std::string::npos) << Said();
          unchanged("-W CFG of more words than the family writes");
        }
      }
      const std::vector<uint32_t> back(expected.begin(), expected.begin() + 2);
      EXPECT_EQ(write(back), engine::kExitOk) << Said();
      EXPECT_EQ(configWords(2), back) << "the chip's CONFIG words are not the words written back\n" << Said();
      at = Take();
    }
    // CONFIG0 bit 1, many families' security lock (others' rules say it
    // locks nothing): written and read back when it locks nothing here, or
    // refused for want of --lock with the chip unchanged; never written and
    // then found unanswering.
    if (expected[0] & 0x2u) {
      std::snprintf(word, sizeof word, "%08X", expected[0] & ~0x2u);
      if (Prog(args({"-W", "CFG", word})) == engine::kExitOk) {
        changed("-W CFG with CONFIG0 bit 1 clear", config);
        const std::vector<uint32_t> now = readConfig();
        EXPECT_TRUE(!now.empty() && now[0] == (expected[0] & ~0x2u))
            << "the chip does not answer with the word written\n"
            << Said();
        std::snprintf(word, sizeof word, "%08X", expected[0]);
        EXPECT_EQ(Prog(args({"-W", "CFG", word})), engine::kExitOk) << Said();
        EXPECT_EQ(configWord(), std::optional<uint32_t>(expected[0])) << Said();
        at = Take();
      } else {
        EXPECT_NE(err_.str().find("--lock"), std::string::npos) << Said();
        unchanged("-W CFG with CONFIG0 bit 1 clear, refused");
      }
    }
  }

  // The family's name takes the chip of each of its series.
  if (!s.familyDefault) {
    EXPECT_EQ(Prog({"--family", s.family, "-R", PathOf("family.bin")}), engine::kExitOk) << Said();
    unchanged("-R with the family's name");
  }
  // The engine's switches, once per series, each checked in the chip.
  // -R CFG FILE: the words it prints, each little-endian in the file.
  if (const std::vector<uint32_t> shown = readConfig(); !shown.empty()) {
    ASSERT_EQ(Prog(args({"-R", "CFG", PathOf("config.bin")})), engine::kExitOk) << Said();
    std::vector<uint8_t> expected;
    for (uint32_t w : shown)
      for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(w >> (8 * b)));
    EXPECT_EQ(ReadAll(PathOf("config.bin")), expected) << Said();
    unchanged("-R CFG FILE");
  }
  // --info: the chip's device id, as the chip's system registers give it.
  ASSERT_EQ(Prog(args({"--info"})), engine::kExitOk) << Said();
  EXPECT_NE(out_.str().find("Device ID: 0x"), std::string::npos) << Said();
  unchanged("--info");
  // --identity: the chip's unique id, where the program reads one; the
  // family's name reaches the same engine.
  std::vector<std::vector<std::string>> identities{args({"--identity"})};
  if (!s.familyDefault) identities.push_back({"--family", s.family, "--identity"});
  for (const std::vector<std::string>& identity : identities) {
    if (const int code = Prog(identity); code == engine::kExitOk) {
      if (!Is8051()) {
        EXPECT_NE(out_.str().find("UID: " + Hex(chip_->Profile().uid[0])), std::string::npos) << Said();
      }
    } else {
      EXPECT_EQ(code, engine::kExitFailed) << Said();
      EXPECT_NE(err_.str().find("--identity is not offered"), std::string::npos) << Said();
    }
    unchanged("--identity");
  }
  // --checksum: the sum of the main flash's first bytes as the chip holds
  // them (the byte sum; the CRC-32 of the Krivax chips' controller).
  {
    const uint32_t n = 0x100;
    const int code = Prog(args({"--checksum", Hex(base), std::to_string(n)}));
    // The chip's own flash at that address (the chip's APROM where the main
    // flash is the board's).
    const std::vector<uint8_t> bytes = bytesAt(at, kChip, base, n);
    if (space == kChip || (code == engine::kExitOk && bytes.size() == n)) {
      ASSERT_EQ(code, engine::kExitOk) << Said();
      const uint32_t sum = s.family == "Krivax" ? Crc32(0, bytes.data(), n) : ByteSum32(bytes.data(), n);
      EXPECT_NE(out_.str().find("Checksum: " + Hex(sum)), std::string::npos) << Said();
    } else {
      EXPECT_EQ(code, engine::kExitFailed) << Said();
    }
    unchanged("--checksum");
  }
  // --reset: -P resets the chip at the end, so that it runs the new program
  // (the image programmed as without it), and the adapter then lets the chip
  // go without resetting it again (a reset while the debugger still holds the
  // chip would stop it at its reset vector). The help gives --reset to -P
  // alone: every other operation refuses it as a command line not understood,
  // before the chip is touched.
  if (!Is8051()) {
    ASSERT_TRUE(load(0, Bytes(size, 3)));
    at = Take();
    ASSERT_EQ(Prog(args({"--reset", "-P", imageFile})), engine::kExitOk) << Said();
    changed("-P --reset",
            {{{{space, base, base + image.size()}, image}}, {saidWhole() ? whole : pages(0, image.size())}, {}});
    const std::vector<std::array<uint32_t, 5>> resets = adapter_->Resets();
    ASSERT_FALSE(resets.empty()) << Said();
    const flows::ResetRequest& release = series->description.releaseAfterProgramReset;
    EXPECT_TRUE(resets.back()[0] == uint32_t(release.method) && resets.back()[1] == uint32_t(release.type) &&
                resets.back()[2] == uint32_t(release.value))
        << "the last reset request after -P --reset is (" << resets.back()[0] << ", " << resets.back()[1] << ", "
        << int(resets.back()[2]) << "), not the release that lets the chip run\n"
        << Said();
  }
  for (const std::vector<std::string>& op : std::vector<std::vector<std::string>>{
           {"-V", imageFile}, {"-R", PathOf("reset.bin")}, {"-R", "CFG"}, {"-W", "CFG", word}, {"-E"}}) {
    std::vector<std::string> line = args({"--reset"});
    line.insert(line.end(), op.begin(), op.end());
    EXPECT_EQ(Prog(line), engine::kExitUsage) << Said();
    EXPECT_NE(err_.str().find("--reset goes with -P only"), std::string::npos) << Said();
    unchanged(("--reset " + op[0] + " " + (op.size() > 1 ? op[1] : "")).c_str());
  }
  // -E REGION (the Krivax chips): that region's pages erased, nothing else.
  if (s.family == "Krivax") {
    const sim::ChipRegion* ldrom = chip_->Profile().FindRegion("LDROM");
    ASSERT_NE(ldrom, nullptr);
    ASSERT_TRUE(chip_->Load(ldrom->base, Bytes(ldrom->size, 12)));
    at = Take();
    ASSERT_EQ(Prog(args({"-E", "LDROM"})), engine::kExitOk) << Said();
    changed("-E LDROM",
            {{{{kChip, ldrom->base, ldrom->base + ldrom->size}, std::vector<uint8_t>(ldrom->size, 0xFF)}}, {}, {}});
  }
  // Debug protection (the Krivax chips): the secure side locked, taken at the
  // next power-on, refuses the debugger the chip's memory; -E erases the chip
  // whole and opens it at once, so the next connect reads the erased chip.
  if (s.family == "Krivax") {
    ASSERT_TRUE(load(0, Bytes(size, 14)));
    ASSERT_EQ(Prog(args({"-W", "DPM", "S", "0"})), engine::kExitOk) << Said();
    chip_->PowerCycle();
    at = Take();
    EXPECT_NE(Prog(args({"-R", PathOf("dpm-locked.bin")})), engine::kExitOk) << "a debug-protected chip was read\n"
                                                                             << Said();
    unchanged("-R of a debug-protected chip");
    ASSERT_EQ(Prog(args({"-E"})), engine::kExitOk) << Said();
    EXPECT_EQ(chip_->Peek(base, size), std::vector<uint8_t>(size, 0xFF)) << "-E left the main flash\n" << Said();
    ASSERT_EQ(Prog(args({"-R", PathOf("dpm-erased.bin")})), engine::kExitOk)
        << "the chip is still debug-protected after -E\n"
        << Said();
    EXPECT_EQ(ReadAll(PathOf("dpm-erased.bin")), std::vector<uint8_t>(size, 0xFF)) << Said();
    ASSERT_EQ(Prog(args({"-R", "DPM"})), engine::kExitOk) << Said();
    EXPECT_NE(out_.str().find("DPM_S : OPEN state"), std::string::npos) << Said();
    at = Take();
  }
  // --lock: CONFIG0 bit 1 cleared where it locks the chip, written only with
  // --lock; the chip then refuses a read, and -E opens it again, erased.
  if (const std::vector<uint32_t> now = readConfig();
      !now.empty() && !series->hooks.configWriteRefusal && series->description.isLocked && s.family != "Gorzak") {
    std::array<uint32_t, 4> four{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::copy_n(now.begin(), std::min<size_t>(now.size(), 4), four.begin());
    four[0] &= ~0x2u;
    if (series->description.isLocked(four)) {
      std::snprintf(word, sizeof word, "%08X", four[0]);
      const int code = Prog(args({"--lock", "-W", "CFG", word}));
      EXPECT_TRUE(code == engine::kExitOk || err_.str().find("now locked") != std::string::npos) << Said();
      changed("-W CFG --lock", config);
      EXPECT_EQ(configWord(), std::optional<uint32_t>(four[0])) << Said();
      EXPECT_NE(Prog(args({"-R", PathOf("locked.bin")})), engine::kExitOk) << "a locked chip was read\n" << Said();
      unchanged("-R of a locked chip");
      ASSERT_EQ(Prog(args({"-E"})), engine::kExitOk) << Said();
      ASSERT_EQ(Prog(args({"-R", PathOf("opened.bin")})), engine::kExitOk) << Said();
      if (space == kChip) {
        EXPECT_EQ(ReadAll(PathOf("opened.bin")), std::vector<uint8_t>(size, 0xFF)) << Said();
      }
      at = Take();
    }
  }
  // --force-erase: the whole chip erased without attaching to it; refused
  // for the chips whose program lies in the board's flash and those without
  // a whole-chip erase.
  {
    ASSERT_TRUE(load(0, Bytes(size, 13)));
    at = Take();
    const int code = Prog(args({"--force-erase"}));
    if (s.family == "Gorzak" || s.family == "Haxvel" || series->hooks.noChipErase) {
      EXPECT_EQ(code, engine::kExitFailed) << Said();
      unchanged("--force-erase refused");
    } else {
      ASSERT_EQ(code, engine::kExitOk) << Said();
      if (space == kChip) {
        EXPECT_EQ(Is8051() ? adapter_->Target8051().Peek(base, size) : chip_->Peek(base, size),
                  std::vector<uint8_t>(size, 0xFF))
            << "--force-erase left the main flash\n"
            << Said();
      }
      at = Take();
      // The erased chip answers the next connect, by its family's name too
      // (not locked by what the erase left in its CONFIG words).
      ASSERT_EQ(Prog({"--family", s.family, "-R", PathOf("force-erased.bin")}), engine::kExitOk)
          << "the chip refuses the connect after --force-erase\n"
          << Said();
      if (space == kChip) {
        EXPECT_EQ(ReadAll(PathOf("force-erased.bin")), std::vector<uint8_t>(size, 0xFF)) << Said();
      }
      unchanged("-R after --force-erase");
    }
  }
}

// -R CFG and -W CFG (and the engine's reads of the chip) of each series
// against a chip of another series: the
// Sylvex series' chip (the Azkelor one for the Sylvex family named whole),
// another family's for most series, a sibling's for the other Sylvex series.
// Both are refused as every other operation refuses that chip, naming it and
// the --family that takes it, and nothing in the chip changes.
TEST_P(ProgSweep, ConfigWordsOfTheSeriesRefuseAChipOfAnotherSeries) {
  const SweepSeries& s = GetParam();
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  const std::optional<flows::FamilySeries> series = flows::SeriesOf(s.seriesId);
  ASSERT_TRUE(series.has_value());
  const std::vector<SweepSeries> all = AllSeries();
  const std::string foreign = s.name == "Sylvex" ? "Azkelor" : "Sylvex";
  const auto chipOf = std::find_if(all.begin(), all.end(), [&](const SweepSeries& r) { return r.name == foreign; });
  ASSERT_NE(chipOf, all.end());
  ASSERT_TRUE(ProgSimTest::MakeChip(chipOf->seriesIndex, chipOf->name));
  ASSERT_FALSE(part_.empty());
  const std::optional<flows::FamilySeries> chipSeries = flows::SeriesOf(chipOf->seriesId);
  ASSERT_TRUE(chipSeries.has_value());
  SCOPED_TRACE("--family " + s.name + " on the chip of " + chipSeries->name);
  // A program in the main flash and CONFIG words not all erased, so that an
  // erase or a write shows.
  const sim::ChipRegion* aprom = chip_->Profile().FindRegion("APROM");
  const sim::ChipRegion* config = chip_->Profile().FindRegion("CONFIG");
  ASSERT_NE(aprom, nullptr);
  ASSERT_NE(config, nullptr);
  ASSERT_TRUE(chip_->Load(aprom->base, Bytes(0x1000, 21)));
  ASSERT_TRUE(chip_->Load(config->base, std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF7}));
  const Snapshot before = Take();
  for (const std::vector<std::string>& op : std::vector<std::vector<std::string>>{{"-R", "CFG"},
                                                                                  {"-W", "CFG", "FFFFFFFE", "FFFFFFFF"},
                                                                                  {"--identity"},
                                                                                  {"--info"},
                                                                                  {"--checksum", "0", "256"},
                                                                                  {"--force-erase"}}) {
    std::vector<std::string> line = {"--family", s.name};
    line.insert(line.end(), op.begin(), op.end());
    EXPECT_EQ(Prog(line), engine::kExitFailed) << Said();
    const std::string said = err_.str();
    // A series that writes no CONFIG word alone says so before any chip is looked at.
    // So does one the engine has no such operation for.
    if ((op[0] == "-W" && series->hooks.configWriteRefusal) ||
        said.find(" is not offered for the ") != std::string::npos) {
      EXPECT_TRUE(op[0] != "-W" || said.find("failed: -W CFG: ") != std::string::npos) << Said();
      EXPECT_TRUE(Check(before, Take(), {}).empty()) << Said();
      continue;
    }
    EXPECT_NE(said.find("failed: the chip attached is " + part_ + " of the " + chipSeries->name + ", not of the "),
              std::string::npos)
        << "the refusal does not name the chip as the other operations do\n"
        << Said();
    EXPECT_TRUE(said.find("Use --family \"" + foreign + "\"") != std::string::npos ||
                said.find("Use --family \"" + chipOf->family + "\"") != std::string::npos)
        << Said();
    EXPECT_EQ(out_.str().find("CONFIG:"), std::string::npos) << Said();
    const std::string wrong = Check(before, Take(), {});
    EXPECT_TRUE(wrong.empty()) << op[0] << " changed the chip:\n" << wrong << Said();
  }

  // The same on a locked chip, which refuses the debugger: no connect of the
  // series tells its series, and -E offers to erase it whole as a locked chip
  // of its own. -E, -P and --force-erase name it by what the detection finds
  // and refuse it alike, unchanged. The chip: a sibling series' where the
  // series is one of several of its family and is named alone (the chip of
  // the window's other series a connect cannot tell apart), else the chip
  // above; each locked by its own series with --lock.
  std::vector<const SweepSeries*> lockable;
  if (!engine::NamesWholeFamily(s.name, *series))
    for (const SweepSeries& r : all)
      if (r.family == s.family && r.seriesId != s.seriesId) lockable.push_back(&r);
  lockable.push_back(&*chipOf);
  const SweepSeries* locked = nullptr;
  for (const SweepSeries* c : lockable) {
    if (!ProgSimTest::MakeChip(c->seriesIndex, c->name) || part_.empty()) continue;
    // A program in the main flash, so that an erase shows.
    if (Is8051()) {
      ASSERT_TRUE(adapter_->Target8051().Load(0, Bytes(0x1000, 23)));
    } else if (const sim::ChipRegion* main = chip_->Profile().FindRegion("APROM")) {
      ASSERT_TRUE(chip_->Load(main->base, Bytes(0x1000, 23)));
    } else {
      continue;
    }
    if (Prog({"--family", c->name, "-R", "CFG"}) != engine::kExitOk) continue;
    const std::string text = out_.str();
    const size_t line = text.find("CONFIG: 0x");
    if (line == std::string::npos) continue;
    char word[16];
    std::snprintf(word, sizeof word, "%08X",
                  static_cast<uint32_t>(std::stoul(text.substr(line + 10, 8), nullptr, 16)) & ~0x2u);
    Prog({"--family", c->name, "--lock", "-W", "CFG", word});
    if (Prog({"--family", c->name, "-R", PathOf("locked.bin")}) == engine::kExitOk) continue;
    locked = c;
    break;
  }
  ASSERT_NE(locked, nullptr) << "no chip to lock\n" << Said();
  const std::optional<flows::FamilySeries> lockedSeries = flows::SeriesOf(locked->seriesId);
  ASSERT_TRUE(lockedSeries.has_value());
  SCOPED_TRACE("--family " + s.name + " on the locked chip of " + lockedSeries->name);
  const Snapshot lockedBefore = Take();
  const std::string image = Write("locked-image.bin", Bytes(0x400, 24));
  for (const std::vector<std::string>& op :
       std::vector<std::vector<std::string>>{{"-E"}, {"-P", image}, {"--force-erase"}}) {
    std::vector<std::string> line = {"--family", s.name};
    line.insert(line.end(), op.begin(), op.end());
    EXPECT_EQ(Prog(line), engine::kExitFailed) << Said();
    const std::string wrong = Check(lockedBefore, Take(), {});
    EXPECT_TRUE(wrong.empty()) << op[0] << " changed the locked chip:\n" << wrong << Said();
    const std::string said = err_.str();
    if (said.find(" is not offered for the ") != std::string::npos) continue;
    // Named as the other operations name that chip: by the detection, or by
    // the series' connect that knows the chip for its sibling's.
    EXPECT_TRUE(said.find("failed: the chip attached is " + part_ + " of the " + lockedSeries->name +
                          ", not of the ") != std::string::npos ||
                (said.find("failed: Probably the target chip type is ") != std::string::npos &&
                 said.find("Name that series with --family.") != std::string::npos))
        << "the refusal does not name the locked chip as the other operations do\n"
        << Said();
  }
}

// -P without a file, from a --config that enables each region the family's
// engine lists: each file as binary, then as Intel HEX at the region's own
// address. The chip holds the decoded bytes where it keeps that region, each
// region written is said verified and one the chip lacks is said skipped, and
// nothing changes beyond the erase units of what was written. A file larger
// than its region by one page is refused before anything changes. The CONFIG
// words of the settings land where the chip keeps them, the words the
// settings do not give as the chip held them; words that lock the chip need
// --lock. One chip per series serves every row.
TEST_P(ProgSweep, SettingsRegionsLandEachAtItsOwnAddress) {
  const SweepSeries& s = GetParam();
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(s)) << "no simulated chip for " << s.name;
  SCOPED_TRACE(s.name + " (" + s.family + ")");
  const std::optional<flows::FamilySeries> series = flows::SeriesOf(s.seriesId);
  ASSERT_TRUE(series.has_value());
  const std::vector<std::string> family = {"--family", s.name};
  auto args = [&](std::vector<std::string> more) {
    std::vector<std::string> all = family;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  Snapshot at = Take();
  engine::ProgOptions fromSettings;
  fromSettings.operation = engine::ProgOperation::Program;
  fromSettings.settingsRegions = true;
  if (!engine::RunsOnFamilyEngine(*series, fromSettings)) {
    EXPECT_EQ(Prog(args({"-P"})), engine::kExitFailed) << Said();
    EXPECT_NE(err_.str().find("is not offered for"), std::string::npos) << Said();
    EXPECT_TRUE(Check(at, Take(), {}).empty()) << "a refused -P changed the chip\n" << Said();
    return;
  }
  if (Is8051()) GTEST_SKIP() << "the 8051 chips' regions are the main sweep's";
  const flows::RegionRow* mainRow = flows::MainRegionRow(*series->family, series->hooks.mainRegion);
  ASSERT_NE(mainRow, nullptr);
  const sim::ChipProfile& p = chip_->Profile();

  // Where the chip keeps a region of the family's: its space, base and size,
  // the unit it erases in, and whether its words are one-time; nullopt where
  // the chip has no such region.
  struct Place {
    Space space;
    uint32_t base, size, unit;
    bool oneTime = false;
  };
  auto placeOf = [&](const flows::RegionRow& row) -> std::optional<Place> {
    const bool board = row.port == flows::PortKind::SpiFlash || row.port == flows::PortKind::AdapterSpi ||
                       row.kind == flows::kRegionExternalFlash;
    if (board) {
      if (!chip_->ExternalFlash()) return std::nullopt;
      return Place{kBoard, 0, static_cast<uint32_t>(chip_->ExternalFlash()->Contents().size()), sim::kSpiSectorSize};
    }
    const sim::ChipRegion* r = nullptr;
    if (row.kind == flows::kRegionAprom) r = p.FindRegion("APROM");
    for (const auto& [kind, name] : kSimRegionNames)
      if (!r && kind == row.kind) r = p.FindRegion(name);
    if (!r) return std::nullopt;
    uint32_t size = r->size;
    if (row.capacity && row.capacity < size) size = row.capacity;
    return Place{kChip, r->base, size, r->pageSize ? r->pageSize : 0x200u, r->kind == sim::RegionKind::Otp};
  };

  // The settings that enable the regions named, each with its file, and the
  // CONFIG words given (none: CONFIG not enabled); empty when the engine
  // lists no CONFIG words to take them.
  auto settingsFile = [&](const std::vector<std::pair<std::string, std::string>>& files,
                          const std::vector<uint32_t>* words, const std::string& name) {
    CAppConfig_All settings;
    if (!engine::LoadEngineSettings(settings)) return std::string();
    std::unique_ptr<engine::CChipProgrammer> programmer;
    engine::CreateCommandLineProgrammer(programmer, s.seriesIndex, 0, &settings);
    if (!programmer) return std::string();
    engine::RegionList regions = programmer->GetRegions();
    bool config = false;
    for (engine::RegionEntry& e : regions.entries) {
      bool enable = false;
      if (e.key == "CONFIG") enable = config = words != nullptr;
      for (const auto& [key, file] : files)
        if (e.key == key) {
          enable = true;
          if (e.setFilePath) e.setFilePath(file);
        }
      if (e.setSelected) e.setSelected(enable);
    }
    if (words) {
      if (!regions.config.wordCount || !regions.config.setWords) return std::string();
      std::vector<uint32_t> all = regions.config.getWords ? regions.config.getWords() : std::vector<uint32_t>{};
      all.resize(static_cast<size_t>(regions.config.wordCount), 0xFFFFFFFFu);
      std::copy_n(words->begin(), std::min(words->size(), all.size()), all.begin());
      regions.config.setWords(all);
      if (regions.config.setEnabled) regions.config.setEnabled(true);
      config = config || regions.config.setEnabled;
    } else if (regions.config.setEnabled) {
      regions.config.setEnabled(false);
    }
    if (words && !config) return std::string();
    const std::string path = PathOf(name);
    return settings.Save(path.c_str()) ? path : std::string();
  };

  // The regions the engine lists with a file of their own.
  struct Listed {
    std::string key;
    const flows::RegionRow* row;
    std::optional<Place> place;
  };
  std::vector<Listed> listed;
  {
    CAppConfig_All settings;
    ASSERT_TRUE(engine::LoadEngineSettings(settings));
    std::unique_ptr<engine::CChipProgrammer> programmer;
    engine::CreateCommandLineProgrammer(programmer, s.seriesIndex, 0, &settings);
    ASSERT_NE(programmer, nullptr);
    for (const engine::RegionEntry& e : programmer->GetRegions().entries) {
      if (e.key == "CONFIG" || !e.setFilePath || !e.setSelected) continue;
      const flows::RegionRow* row = engine::CommandRegionRow(*series->family, e.key);
      // The family's own name for it, by its letters ("I-Flash" for IFlash).
      auto letters = [](std::string_view text) {
        std::string out;
        for (char c : text)
          if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(c));
        return out;
      };
      for (const auto* rows : {&series->family->regions, &series->family->portRegions})
        for (const flows::RegionRow& r : *rows)
          if (!row && letters(r.name) == letters(e.key)) row = &r;
      // Where a row reads the setting the list binds the file to, that row is
      // the region, whatever its name (Wexlor's "SPROM2" is the second page).
      if (const flows::RegionRow* bound = row ? engine::EngineRegionRow(*series, e.key) : nullptr) row = bound;
      // Only a region the sweep knows the place of is ticked.
      if (const std::optional<Place> place = row ? placeOf(*row) : std::nullopt) listed.push_back({e.key, row, place});
    }
  }
  if (listed.empty()) GTEST_SKIP() << "no region the engine lists is one the simulated chip keeps by name";

  // Every region at once, binary files and then Intel HEX ones: each where
  // the chip keeps it and said verified, or said skipped and unchanged; never
  // passed over unsaid. A one-time region's words take one write: each row
  // finds them erased, as a fresh chip has them.
  for (const bool hex : {false, true}) {
    SCOPED_TRACE(hex ? "Intel HEX files" : "binary files");
    for (const Listed& l : listed) {
      if (!l.place->oneTime) continue;
      ASSERT_TRUE(chip_->Load(l.place->base, std::vector<uint8_t>(l.place->size, 0xFF))) << l.key;
    }
    at = Take();
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::vector<uint8_t>> images;
    int seed = hex ? 40 : 30;
    for (const Listed& l : listed) {
      std::vector<uint8_t> bytes = Bytes(0x100, ++seed);
      bytes[0] = 0x5A;
      files.push_back(
          {l.key, hex ? Write(l.key + ".hex", HexFile(l.place->base, bytes)) : Write(l.key + ".bin", bytes)});
      images.push_back(std::move(bytes));
    }
    const std::string file = settingsFile(files, nullptr, hex ? "hex.lua" : "binary.lua");
    ASSERT_FALSE(file.empty());
    const int code = Prog(args({"--config", file, "-P"}));
    Snapshot now = Take();
    if (code != engine::kExitOk) {
      ADD_FAILURE() << "-P from the settings failed\n" << Said();
      const std::string wrong = Check(at, now, {});
      EXPECT_TRUE(wrong.empty()) << "a failed -P changed the chip\n" << wrong;
      at = std::move(now);
      continue;
    }
    // A chip that erases a region whole loses the rest of each region written.
    const bool whole = err_.str().find("erasing each region it programs whole") != std::string::npos;
    Allowed allowed;
    for (size_t i = 0; i < listed.size(); ++i) {
      const Listed& l = listed[i];
      SCOPED_TRACE(l.key);
      // Named by the engine's key or by the family's own name for the region.
      bool verified = false, skipped = false;
      std::istringstream lines(err_.str());
      for (std::string line; std::getline(lines, line);) {
        for (const std::string& name : {l.key, std::string(l.row->name)}) {
          if (line.ends_with("Verify OK: " + name)) verified = true;
          if (line.find("WARNING: " + name + " ") != std::string::npos && line.ends_with("skipped.")) skipped = true;
        }
      }
      EXPECT_TRUE(verified || skipped) << "a region enabled is neither said verified nor said skipped\n" << Said();
      if (!verified) continue;
      const Place& pl = *l.place;
      const uint64_t from = pl.base, to = from + images[i].size();
      allowed.images.push_back({{pl.space, from, to}, images[i]});
      allowed.erased.push_back(whole
                                   ? Span{pl.space, from, from + pl.size}
                                   : Span{pl.space, from / pl.unit * pl.unit, (to + pl.unit - 1) / pl.unit * pl.unit});
    }
    const std::string wrong = Check(at, now, allowed);
    EXPECT_TRUE(wrong.empty()) << "-P from the settings:\n" << wrong << Said();
    at = std::move(now);
  }

  // A one-time region's file over words that now hold other values, every
  // other region with a new file (the board's flash among them): the run is
  // refused before anything is erased or written, on the chip and on the
  // board alike, and says so.
  if (std::any_of(listed.begin(), listed.end(), [](const Listed& l) { return l.place->oneTime; })) {
    SCOPED_TRACE("a one-time region's file over words holding other values");
    std::vector<std::pair<std::string, std::string>> files;
    int seed = 70;
    for (const Listed& l : listed) files.push_back({l.key, Write(l.key + ".again.bin", Bytes(0x100, ++seed))});
    const std::string file = settingsFile(files, nullptr, "again.lua");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Prog(args({"--config", file, "-P"})), engine::kExitFailed) << Said();
    EXPECT_NE(err_.str().find(" is already programmed"), std::string::npos) << Said();
    EXPECT_NE(err_.str().find("Nothing was erased yet: the chip is unchanged."), std::string::npos) << Said();
    EXPECT_EQ(err_.str().find("Verify OK"), std::string::npos) << Said();
    const std::string wrong = Check(at, Take(), {});
    EXPECT_TRUE(wrong.empty()) << "a -P refused for its one-time words changed the chip:\n" << wrong << Said();
  }

  // Each region's file larger than the region by one page: refused before
  // anything is erased.
  for (const Listed& l : listed) {
    if (!l.place) continue;
    SCOPED_TRACE(l.key + " larger than its region by one unit");
    const std::string big = Write("large.bin", Bytes(l.place->size + l.place->unit, 50));
    const std::string file = settingsFile({{l.key, big}}, nullptr, "large.lua");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Prog(args({"--config", file, "-P"})), engine::kExitFailed) << Said();
    EXPECT_EQ(err_.str().find("Verify OK"), std::string::npos) << Said();
    const std::string wrong = Check(at, Take(), {});
    EXPECT_TRUE(wrong.empty()) << "a refused -P changed the chip:\n" << wrong << Said();
  }

  // The CONFIG words, with the main region's file.
  if (series->description.program.configWords == 0) return;
  const auto mainListed = std::find_if(listed.begin(), listed.end(), [&](const Listed& l) { return l.row == mainRow; });
  if (mainListed == listed.end() || !mainListed->place) return;
  auto readConfig = [&]() {
    std::vector<uint32_t> words;
    if (Prog(args({"-R", "CFG"})) != engine::kExitOk) return words;
    const std::string text = out_.str();
    const size_t line = text.find("CONFIG:");
    if (line == std::string::npos) return words;
    std::istringstream in(text.substr(line + 7, text.find('\n', line) - line - 7));
    for (std::string w; in >> w;) words.push_back(static_cast<uint32_t>(std::stoul(w, nullptr, 16)));
    return words;
  };
  const std::vector<uint32_t> words = readConfig();
  ASSERT_FALSE(words.empty()) << Said();
  at = Take();
  Allowed config;
  for (const sim::ChipRegion& r : p.regions)
    if (r.kind == sim::RegionKind::Config) config.any.push_back({kChip, r.base, uint64_t(r.base) + r.size});
  const Place main = *mainListed->place;
  const std::vector<uint8_t> image = Bytes(0x100, 60);
  config.images.push_back({{main.space, main.base, main.base + image.size()}, image});
  const std::string imageFile = Write("main.bin", image);
  auto four = [&](std::vector<uint32_t> w) {
    std::array<uint32_t, 4> f{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::copy_n(w.begin(), std::min<size_t>(w.size(), 4), f.begin());
    return f;
  };
  // What a run with the CONFIG words may change: the main region's image and
  // its erase units (the whole region where the run says so), the CONFIG area.
  auto configChanged = [&](const char* what) {
    Allowed allowed = config;
    allowed.erased.push_back(err_.str().find("erasing each region it programs whole") != std::string::npos
                                 ? Span{main.space, main.base, uint64_t(main.base) + main.size}
                                 : Span{main.space, main.base,
                                        (uint64_t(main.base) + image.size() + main.unit - 1) / main.unit * main.unit});
    Snapshot now = Take();
    const std::string wrong = Check(at, now, allowed);
    EXPECT_TRUE(wrong.empty()) << what << ":\n" << wrong << Said();
    at = std::move(now);
  };
  const auto& isLocked = series->description.isLocked;
  // CONFIG0 with a bit cleared that locks nothing.
  std::vector<uint32_t> plain = words;
  for (const uint32_t bit : {0x80u, 0x40u, 0x20u, 0x10u, 0x8u, 0x4u, 0x1u}) {
    std::vector<uint32_t> candidate = words;
    candidate[0] &= ~bit;
    if (candidate[0] != words[0] && (!isLocked || !isLocked(four(candidate)))) {
      plain = candidate;
      break;
    }
  }
  {
    SCOPED_TRACE("CONFIG words without lock bits");
    const std::string file = settingsFile({{mainListed->key, imageFile}}, &plain, "config.lua");
    if (file.empty()) return;  // the engine lists no CONFIG words
    if (Prog(args({"--config", file, "-P"})) != engine::kExitOk) {
      // Words the chip has no room for are refused before anything changes.
      EXPECT_NE(err_.str().find("CONFIG"), std::string::npos) << Said();
      EXPECT_NE(err_.str().find("Nothing was erased yet: the chip is unchanged."), std::string::npos) << Said();
      EXPECT_TRUE(Check(at, Take(), {}).empty()) << "a refused -P changed the chip\n" << Said();
      return;
    }
    const std::string run = Said();
    configChanged("-P from the settings with CONFIG words");
    // The chip answers the debugger after the run (no lock the settings did
    // not ask for), with the words the settings changed and every other word
    // as it held it; a word the family's chips keep at one value holds that
    // value, and the run said so where it stood for another.
    const std::vector<uint32_t> back = readConfig();
    ASSERT_GE(back.size(), std::min<size_t>(plain.size(), 2)) << "the chip no longer answers\n" << run << Said();
    for (size_t i = 0; i < std::min(plain.size(), back.size()); ++i) {
      uint32_t expected = plain[i];
      for (const auto& [index, value] : series->hooks.fixedConfigWords)
        if (index == i) expected = value;
      EXPECT_EQ(back[i], expected) << "CONFIG" << i << " is not the settings' word\n" << run << Said();
      if (expected != plain[i]) {
        char note[64];
        std::snprintf(note, sizeof note, "NOTE: CONFIG%zu is written 0x%08X", i, expected);
        EXPECT_NE(run.find(note), std::string::npos) << "the run did not say what it wrote\n" << run;
      }
    }
    at = Take();
  }
  if (!isLocked || s.family == "Gorzak") return;
  std::vector<uint32_t> locking = words;
  locking[0] &= ~0x2u;
  if (!isLocked(four(locking))) return;
  {
    SCOPED_TRACE("CONFIG words that lock the chip, without --lock");
    const std::string file = settingsFile({{mainListed->key, imageFile}}, &locking, "lock.lua");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Prog(args({"--config", file, "-P"})), engine::kExitFailed) << Said();
    EXPECT_NE(err_.str().find("Give --lock to write them; nothing was written."), std::string::npos) << Said();
    const std::string wrong = Check(at, Take(), {});
    EXPECT_TRUE(wrong.empty()) << "lock words refused changed the chip:\n" << wrong << Said();
    EXPECT_FALSE(chip_->IsLocked()) << Said();
    SCOPED_TRACE("with --lock");
    EXPECT_EQ(Prog(args({"--config", file, "--lock", "-P"})), engine::kExitOk) << Said();
    configChanged("-P from the settings with lock words and --lock");
    EXPECT_TRUE(chip_->IsLocked()) << "the lock words of the settings left the chip open\n" << Said();
  }
}

// A chip that locks on CONFIG words its family's rules do not foresee (a
// Nyxar chip made to lock on CONFIG0 bit 1): -W CFG says the chip is now
// locked, not what an unanswered read-back would show.
class ProgUnforeseenLock : public ProgSimTest<::testing::Test> {
 protected:
  ProgUnforeseenLock() : ProgSimTest("quillon-prog-unforeseen-lock") {}
};

TEST_F(ProgUnforeseenLock, WriteThatLocksTheChipSaysSo) {
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  const std::vector<SweepSeries> all = AllSeries();
  const auto nyxar = std::find_if(all.begin(), all.end(), [](const SweepSeries& s) { return s.name == "Nyxar"; });
  ASSERT_NE(nyxar, all.end());
  ASSERT_TRUE(MakeChip(nyxar->seriesIndex, nyxar->name, [](sim::ChipProfile& profile) {
    profile.secureDebug = true;
    profile.configLock = true;
  }));
  EXPECT_EQ(Prog({"--family", "Nyxar", "-W", "CFG", "FFFFFFFD"}), engine::kExitFailed);
  const std::string said = out_.str() + err_.str();
  EXPECT_NE(said.find("now locked"), std::string::npos) << said;
  EXPECT_EQ(said.find("reads 0x"), std::string::npos) << said;
}

// A family named whole takes a locked chip of each of its series, which no
// series' connect takes (it refuses the debugger): -E and --force-erase erase
// it whole as its own series (the detection's, or the one whose connect takes
// it for a locked chip of its own where the detection cannot read it), not as
// the family's first.
class ProgWholeFamilyLocked : public ProgSimTest<::testing::Test> {
 protected:
  ProgWholeFamilyLocked() : ProgSimTest("quillon-prog-whole-family-locked") {}
};

TEST_F(ProgWholeFamilyLocked, ALockedChipIsErasedAsItsOwnSeries) {
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  const std::vector<SweepSeries> all = AllSeries();
  const struct {
    const char* family;  // named whole
    const char* chip;    // a series of it other than the first
  } cases[] = {{"Xezvol", "Vaskorn"}, {"Ryxvol", "Sezmir"}, {"Rexmol", "Tixmar"}};
  for (const auto& k : cases)
    for (const char* op : {"-E", "--force-erase"}) {
      SCOPED_TRACE(std::string("--family ") + k.family + " " + op + " on a locked " + k.chip + " chip");
      const auto chip = std::find_if(all.begin(), all.end(), [&](const SweepSeries& s) { return s.name == k.chip; });
      ASSERT_NE(chip, all.end());
      ASSERT_FALSE(chip->familyDefault);
      ASSERT_TRUE(MakeChip(chip->seriesIndex, chip->name));
      auto flash = [&] {
        return Is8051() ? adapter_->Target8051().Peek(0, 0x1000)
                        : chip_->Peek(chip_->Profile().FindRegion("APROM")->base, 0x1000);
      };
      if (Is8051()) {
        ASSERT_TRUE(adapter_->Target8051().Load(0, Bytes(0x1000, 25)));
      } else {
        ASSERT_NE(chip_->Profile().FindRegion("APROM"), nullptr);
        ASSERT_TRUE(chip_->Load(chip_->Profile().FindRegion("APROM")->base, Bytes(0x1000, 25)));
      }
      Prog({"--family", k.chip, "--lock", "-W", "CFG", "FFFFFFFD"});
      ASSERT_NE(Prog({"--family", k.chip, "-R", PathOf("locked.bin")}), engine::kExitOk) << "not locked\n" << Said();
      ASSERT_EQ(flash(), Bytes(0x1000, 25));
      EXPECT_EQ(Prog({"--family", k.family, op}), engine::kExitOk) << Said();
      EXPECT_EQ(flash(), std::vector<uint8_t>(0x1000, 0xFF)) << Said();
      const std::optional<flows::FamilySeries> series = flows::SeriesOf(chip->seriesId);
      ASSERT_TRUE(series.has_value());
      if (std::string(op) == "-E") {
        EXPECT_NE(err_.str().find("as a locked chip of the " + series->name), std::string::npos) << Said();
      }
      // The chip answers its own series again.
      EXPECT_EQ(Prog({"--family", k.chip, "-R", PathOf("opened.bin")}), engine::kExitOk) << Said();
    }
}

INSTANTIATE_TEST_SUITE_P(Series, ProgSweep, ::testing::ValuesIn(AllSeries()), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

}  // namespace sweep
}  // namespace
}  // namespace quillon::test
