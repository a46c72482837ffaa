// The standing fault table: quillon-prog -P on the simulated chip of every
// family's default series, with the adapter gone, silent, answering late
// (stopped for longer than the program waits, then resumed) or one byte of a
// frame flipped, in the middle of the erase, the programming or the verify.
// Each run ends (the reply time-out is the test's, short), says OK only when
// the simulated chip holds exactly the image, says what the chip holds when it
// fails, and leaves the adapter to the next run: once plugged back in or
// resumed, a -P (or, after an OK, a -V) connects and succeeds.
//
// A frame has no check of its own, so a flipped data byte of a write reaches
// the chip; the verify must catch it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/prog_command.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "link/transport.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {
namespace fault_table {

using sim::LinkFault;
using sim::LinkPhase;

struct TableFamily {
  std::string name;  // its default series, as --family takes it
  int seriesIndex;
  uint32_t seriesId;
};

// One row per family of the chooser: the series a family name alone chooses.
std::vector<TableFamily> AllFamilies() {
  std::vector<TableFamily> all;
  for (const flows::FamilyRecord& f : flows::Families()) {
    const std::vector<uint32_t> ids = flows::SeriesIdsOf(f);
    if (ids.empty()) continue;
    const flows::FamilySeries s = flows::SeriesOf(f, ids.front());
    all.push_back({CommandLineSeriesName(s.name), s.seriesIndex, ids.front()});
  }
  return all;
}

struct Fault {
  const char* name;
  LinkFault::Kind kind;
};
const Fault kFaults[] = {
    {"adapter gone", LinkFault::Kind::kGone},
    {"adapter silent", LinkFault::Kind::kSilent},
    {"adapter back after a pause", LinkFault::Kind::kLate},
    {"one byte corrupted", LinkFault::Kind::kCorrupt},
};
// A phase of -P as the program names it in its progress lines.
struct Phase {
  const char* name;    // as the lines that begin it begin, in any case
  LinkPhase requests;  // the requests of its own, which the fault strikes where it has them
  // The byte a corruption flips in this phase: the one the protocol cannot
  // catch where there is one (a written data byte, a data byte read back),
  // the answer's acknowledgement for the erase.
  bool answer, status;
};
const Phase kPhases[] = {
    {"eras", LinkPhase::kErase, true, true},
    {"program", LinkPhase::kProgram, false, false},
    {"verif", LinkPhase::kVerify, true, false},
};
constexpr int kPhaseCount = 3;

// Passes what the program says on to `to`, and calls `onPhase` with a
// phase's index when the first line that names the phase goes by ("Erasing
// sectors...", "Programming 2083 bytes..."): the program says it before the
// phase's first request; the next line it says ends it. The phases come in
// order; a later line naming an earlier phase ("Programming flash, OK!")
// begins nothing.
class PhaseWatch : public std::streambuf {
 public:
  static constexpr int kEnd = -1;  // `onPhase` of the line that ends a phase
  PhaseWatch(std::ostream& to, std::function<void(int)> onPhase) : to_(to), onPhase_(std::move(onPhase)) {}

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return 0;
    to_.put(static_cast<char>(c));
    if (c != '\n') {
      line_ += static_cast<char>(c);
      return c;
    }
    const std::string prefix = "quillon-prog: ";
    std::string text = line_.rfind(prefix, 0) == 0 ? line_.substr(prefix.size()) : std::string();
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool begun = false;
    for (int p = last_ + 1; p < kPhaseCount && !begun; ++p)
      if (text.rfind(kPhases[p].name, 0) == 0) {
        last_ = p;
        begun = true;
        onPhase_(p);
      }
    // The next line but a percentage ("Verify OK.") ends the phase.
    if (!begun && !text.empty() && text.back() != '%') onPhase_(kEnd);
    line_.clear();
    return c;
  }

 private:
  std::ostream& to_;
  std::function<void(int)> onPhase_;
  std::string line_;
  int last_ = -1;
};

// What a failed -P says of the chip: one of the texts that name what it
// holds, or a verify's failure, which says the chip does not hold the image
// as read back.
bool SaysWhatTheChipHolds(const std::string& said) {
  for (const char* text : {"holds", "erased", "not verified", "unchanged", "as it was", "programmed", "mismatch",
                           "Failed to verify", "Verify FAILED in region: "})
    if (said.find(text) != std::string::npos) return true;
  return false;
}

class ProgFaultTable : public ProgSimTest<::testing::TestWithParam<TableFamily>> {
 protected:
  ProgFaultTable() : ProgSimTest("quillon-prog-faults") {}
  void SetUp() override {
    ProgSimTest::SetUp();
    // 250 ms for a reply (1250 ms for a long erase): a silent adapter is
    // noticed at once, and a loaded machine running the sanitizers still
    // answers a sound request in time.
    link::SetTimeoutPercentForTesting(5);
  }
  void TearDown() override {
    link::SetTimeoutPercentForTesting(100);
    ProgSimTest::TearDown();
  }
};

TEST_P(ProgFaultTable, NoFaultEndsInAFalseOkOrAStuckAdapter) {
  const TableFamily& f = GetParam();
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  // A flash on the board, for the families that keep their program there.
  const auto onTheBoard = [](sim::ChipProfile& profile) {
    if (!profile.externalFlashSize) profile.externalFlashSize = 1024 * 1024;
  };
  ASSERT_TRUE(MakeChip(f.seriesIndex, f.name, onTheBoard)) << "no simulated chip for " << f.name;
  const std::optional<flows::FamilySeries> series = flows::SeriesOf(f.seriesId);
  ASSERT_TRUE(series.has_value());
  const flows::RegionRow* mainRow = flows::MainRegionRow(*series->family, series->hooks.mainRegion);
  ASSERT_NE(mainRow, nullptr);
  const bool board = mainRow->port == flows::PortKind::SpiFlash || mainRow->port == flows::PortKind::AdapterSpi;
  if (board) {
    ASSERT_NE(chip_->ExternalFlash(), nullptr) << f.name << ": no flash on the board";
  }
  uint32_t base = 0;
  if (!board && !Is8051()) {
    const sim::ChipRegion* aprom = chip_->Profile().FindRegion("APROM");
    ASSERT_NE(aprom, nullptr);
    base = aprom->base;
  }
  auto held = [&](size_t n) {
    if (board) {
      const std::vector<uint8_t> all = chip_->ExternalFlash()->Contents();
      return std::vector<uint8_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())));
    }
    if (Is8051()) return adapter_->Target8051().Peek(0, static_cast<uint32_t>(n));
    return chip_->Peek(base, static_cast<uint32_t>(n));
  };

  // A small image, two frames' worth or so, so that each phase has a middle.
  const size_t size = 0x823;
  const std::vector<std::string> family = {"--family", f.name};
  auto args = [&](const char* op, const std::string& file) {
    std::vector<std::string> all = family;
    all.insert(all.end(), {op, file});
    return all;
  };
  // -P with `onPhase` told of each phase as it begins.
  auto program = [&](const std::string& file, const std::function<void(int)>& onPhase) {
    out_.str("");
    err_.str("");
    last_ = args("-P", file);
    PhaseWatch watch(err_, onPhase);
    std::ostream err(&watch);
    return engine::RunProg(last_, out_, err);
  };
  // A clean run finds each phase's first request of its own (its first
  // erase, its first write of the image, its first read back): the program
  // says the phase once that request is answered, so it is the last one of
  // its kind before the line. A phase with none of its own (an erase the
  // flash algorithm runs) is struck at the request before the line. The runs
  // of a row make the same requests in the same order, so the fault strikes
  // that request again.
  uint32_t begins[kPhaseCount] = {};
  bool seen[kPhaseCount] = {};
  adapter_->SetFault({});
  const auto mark = [&](int p) {
    if (p == PhaseWatch::kEnd) return;
    begins[p] = adapter_->PhaseFrames(LinkPhase::kAny);
    seen[p] = true;
  };
  ASSERT_EQ(program(Write("first.bin", Bytes(size, 1)), mark), engine::kExitOk) << Said();
  const std::vector<uint32_t> commands = adapter_->FaultCommands();

  int row = 0;
  for (int p = 0; p < kPhaseCount; ++p) {
    const Phase& phase = kPhases[p];
    if (!seen[p] || begins[p] == 0) {
      ADD_FAILURE() << f.name << ": a -P does not say it begins the phase " << phase.name << "\n" << Said();
      continue;
    }
    uint32_t strikeAt = begins[p] - 1;
    for (uint32_t i = begins[p]; i-- > (p > 0 ? begins[p - 1] : 0);)
      if (sim::InLinkPhase(phase.requests, commands[i])) {
        strikeAt = i;
        break;
      }
    for (const Fault& fault : kFaults) {
      SCOPED_TRACE(f.name + std::string(": ") + fault.name + " in the phase " + phase.name);
      const std::vector<uint8_t> image = Bytes(size, 100 + ++row);
      const std::string file = Write("row" + std::to_string(row) + ".bin", image);
      LinkFault armed;
      armed.kind = fault.kind;
      armed.phase = LinkPhase::kAny;
      armed.after = strikeAt;
      armed.answer = phase.answer;
      armed.status = phase.status;
      const std::vector<uint8_t> before = held(size);
      adapter_->SetFault(armed);
      const int code = program(file, [](int) {});
      EXPECT_TRUE(adapter_->FaultStruck()) << "the fault did not strike\n" << Said();
      const std::string said = Said();
      if (code == engine::kExitOk) {
        EXPECT_EQ(held(size), image) << "OK, and the chip does not hold the image\n" << said;
      } else {
        EXPECT_TRUE(SaysWhatTheChipHolds(err_.str())) << "the failure does not say what the chip holds\n" << said;
        if (err_.str().find("unchanged") != std::string::npos) {
          EXPECT_EQ(held(size), before) << "the failure says the chip is unchanged, and it is not\n" << said;
        }
      }
      // Plugged back in, or resumed: the next run connects.
      adapter_->ClearFault();
      if (fault.kind == LinkFault::Kind::kGone) adapter_->Replug();
      if (code == engine::kExitOk) {
        EXPECT_EQ(Prog(args("-V", file)), engine::kExitOk) << "after:\n" << said << "\nthe next run:\n" << Said();
      } else {
        EXPECT_EQ(Prog(args("-P", file)), engine::kExitOk) << "after:\n" << said << "\nthe next run:\n" << Said();
        EXPECT_EQ(held(size), image) << Said();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, ProgFaultTable, ::testing::ValuesIn(AllFamilies()),
                         [](const ::testing::TestParamInfo<TableFamily>& info) {
                           std::string name;
                           for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace fault_table
}  // namespace
}  // namespace quillon::test
