// The chip of every series the chooser lists, on its simulated adapter, with
// quillon-prog told another family: each operation is refused with exit code 1,
// the refusal names the chip's part and series and the --family that takes it,
// and nothing in the simulated chip's memory (its flash, CONFIG, OTP, the
// board's SPI flash) has changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "flows/families/registry.hpp"
#include "sim/spi_flash.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {
namespace other_family {

namespace fs = std::filesystem;

struct ChipSeries {
  std::string name;    // as --family takes it: the chooser's name without " Series"
  std::string family;  // the family record's name
  std::string title;   // the series as the program names it ("Wazrel Series")
  int seriesIndex;
};

std::vector<ChipSeries> AllSeries() {
  std::vector<ChipSeries> all;
  for (const flows::FamilyRecord& f : flows::Families())
    for (uint32_t id : flows::SeriesIdsOf(f)) {
      const flows::FamilySeries s = flows::SeriesOf(f, id);
      all.push_back({CommandLineSeriesName(s.name), f.name, s.name, s.seriesIndex});
    }
  return all;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

class ProgOtherFamily : public ProgSimTest<::testing::TestWithParam<ChipSeries>> {
 protected:
  ProgOtherFamily() : ProgSimTest("quillon-prog-other-family") {}

  // Every memory of the chip and its board.
  std::vector<std::vector<uint8_t>> Memories() {
    std::vector<std::vector<uint8_t>> out;
    if (!chip_) {
      sim::Chip8051& c = adapter_->Target8051();
      out.push_back(c.Peek(0, c.CodeSize()));
      out.push_back(c.Peek(sim::Chip8051::kConfigBase, 8));
      out.push_back(c.Sprom());
      return out;
    }
    for (const sim::ChipRegion& r : chip_->Profile().regions)
      if (r.kind != sim::RegionKind::Ram) out.push_back(chip_->Peek(r.base, r.size));
    for (const auto& flash : {chip_->ExternalFlash(), chip_->SecondExternalFlash()})
      if (flash) out.push_back(flash->Contents());
    return out;
  }
  // A program in the main flash, so that an erase would show.
  void FillFlash() {
    if (!chip_) {
      sim::Chip8051& c = adapter_->Target8051();
      c.Load(0, Bytes(c.CodeSize(), 1));
      return;
    }
    for (const sim::ChipRegion& r : chip_->Profile().regions)
      if (r.kind == sim::RegionKind::Flash && r.size <= (1u << 20)) {
        chip_->Load(r.base, Bytes(r.size, 1));
        break;
      }
    if (auto flash = chip_->ExternalFlash()) flash->Load(0, Bytes(0x10000, 2));
  }
};

class ProgOtherFamilyNoChip : public ProgSimTest<::testing::Test> {
 protected:
  ProgOtherFamilyNoChip() : ProgSimTest("quillon-prog-no-chip") {}
};

TEST_P(ProgOtherFamily, EveryOperationRefusesTheChipNamingItAndChangesNothing) {
  const ChipSeries& s = GetParam();
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(s.seriesIndex, s.name)) << "no simulated chip for " << s.name;
  ASSERT_FALSE(part_.empty()) << "the catalogue names no part for the chip of " << s.name;
  FillFlash();
  std::vector<std::vector<uint8_t>> before = Memories();
  const std::string image = Write("image.bin", Bytes(0x800, 3));
  // The family named instead: one of each kind of path through quillon-prog
  // in turn over the series (the session's run, a family with an engine of
  // its own, an 8051 series), never the chip's own.
  std::vector<std::string> candidates;
  for (const char* f : {"Sylvex", "Yoxmer", "8051 Uvendar", "Azkelor"})
    if (const auto named = flows::FindFamilySeries(f); named && named->family && named->family->name != s.family)
      candidates.push_back(f);
  const std::string other = candidates[static_cast<size_t>(s.seriesIndex) % candidates.size()];
  const std::vector<std::vector<std::string>> operations = {
      {"-P", image},
      {"-V", image},
      {"-R", PathOf("read.bin")},
      {"-E"},
      {"-R", "CFG"},
      {"-W", "CFG", "FFFFFFFF"},
      {"--identity"},
      {"--info"},
      {"--checksum", "0", "256"},
      {"--force-erase"},
  };
  for (const std::vector<std::string>& op : operations) {
    std::vector<std::string> args = {"--family", other};
    args.insert(args.end(), op.begin(), op.end());
    SCOPED_TRACE("--family " + other + " " + op[0]);
    EXPECT_EQ(Prog(args), engine::kExitFailed) << Said();
    if (Memories() != before) {
      ADD_FAILURE() << "the refused operation changed the chip\n" << Said();
      FillFlash();
      before = Memories();
    }
    const std::string said = err_.str();
    EXPECT_NE(said.find("the chip attached is " + part_ + " of the " + s.title + ", not of the "), std::string::npos)
        << "the refusal does not name " << part_ << " of the " << s.title << "\n"
        << Said();
    // The --family it names takes the chip: the series' own name, or its family's.
    const size_t use = said.find("Use --family \"");
    EXPECT_NE(use, std::string::npos) << Said();
    if (use == std::string::npos) continue;
    const size_t from = use + 14;
    const std::string named = said.substr(from, said.find('"', from) - from);
    EXPECT_TRUE(SameText(named, s.name) || SameText(named, s.family))
        << "--family \"" << named << "\" does not take the chip of " << s.name << "\n"
        << Said();
  }
  EXPECT_FALSE(fs::exists(PathOf("read.bin"))) << "a refused -R wrote its file";
}

// No chip behind the adapter: every family's identification finds none, and
// the operation fails as one that found no chip, naming none.
TEST_F(ProgOtherFamilyNoChip, NoChipIsNamedNoneAndTheOperationFails) {
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  link::InProcessHub::Instance().DetachAll();
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  sim::SimAdapterConfig config;
  config.targetPresent = false;
  auto adapter = std::make_shared<sim::SimAdapter>(config, std::make_shared<sim::SimTarget>(*sim::FindChip("Sylvex")));
  link::InProcessHub::Instance().Attach("a0", adapter);
  for (const char* family : {"Sylvex", "Yoxmer"}) {
    std::ostringstream out, err;
    EXPECT_EQ(engine::RunProg({"--family", family, "-R", (dir / "read.bin").string()}, out, err), engine::kExitFailed)
        << err.str();
    EXPECT_EQ(err.str().find("the chip attached is"), std::string::npos) << err.str();
  }
}

void PrintTo(const ChipSeries& s, std::ostream* out) { *out << s.name; }

INSTANTIATE_TEST_SUITE_P(Series, ProgOtherFamily, ::testing::ValuesIn(AllSeries()), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

}  // namespace other_family
}  // namespace
}  // namespace quillon::test
