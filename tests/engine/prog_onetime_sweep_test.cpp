// quillon-prog's commands that may reach a chip's one-time and security areas,
// over every series the chooser lists: the OTP areas (programmed with a pattern
// first, as a chip in use holds them), the KPROM, the key store, the key code
// and the security lock. Each command changes such an area only where it is
// asked to and with the consent it needs (--lock); every other command leaves
// each area byte-identical in the simulated chip, and never makes the chip
// refuse a second program or an erase of a one-time word (the simulator counts
// those: a real chip would have failed the run, or been harmed).
//
// One chip per series serves every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_factory.hpp"
#include "engine/prog_command.hpp"
#include "engine/session_engine.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {
namespace onetime {

struct OneTimeSeries {
  std::string name;    // as --family takes it
  std::string family;  // the family record's name
  int seriesIndex;
  uint32_t seriesId;
};

void PrintTo(const OneTimeSeries& s, std::ostream* os) { *os << s.name; }

std::vector<OneTimeSeries> AllSeries() {
  std::vector<OneTimeSeries> all;
  for (const flows::FamilyRecord& f : flows::Families())
    for (uint32_t id : flows::SeriesIdsOf(f)) {
      const flows::FamilySeries s = flows::SeriesOf(f, id);
      all.push_back({CommandLineSeriesName(s.name), f.name, s.seriesIndex, id});
    }
  return all;
}

// What the one-time and security areas hold, as the simulated chip keeps them.
struct Guarded {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> areas;
  bool locked = false;
  std::optional<std::array<uint32_t, 4>> keyCode;
  std::vector<uint32_t> keySlots;  // flags, meta and key of each slot in turn
  std::array<uint32_t, 7> mtp{};
  uint32_t mtpKept = 0;
  uint32_t refusals = 0;
  uint32_t stage = 0;  // the life-cycle stage, which only ever rises
};

class ProgOneTimeSweep : public ProgSimTest<::testing::TestWithParam<OneTimeSeries>> {
 protected:
  ProgOneTimeSweep() : ProgSimTest("quillon-prog-onetime") {}

  static bool Guards(const sim::ChipRegion& r) { return r.kind == sim::RegionKind::Otp || r.name == "KPROM"; }

  Guarded Take() {
    Guarded g;
    const sim::ChipProfile& p = chip_->Profile();
    for (const sim::ChipRegion& r : p.regions)
      if (Guards(r)) g.areas.push_back({r.name, chip_->Peek(r.base, r.size)});
    g.locked = chip_->IsLocked();
    g.keyCode = chip_->KeyCode();
    if (p.keyStoreBase)
      for (uint32_t i = 0; i < p.keyStoreSlots; ++i)
        if (const std::optional<sim::SimTarget::KeySlot> slot = chip_->KeyStoreSlot(i)) {
          g.keySlots.push_back(slot->flags);
          g.keySlots.push_back(slot->meta);
          g.keySlots.insert(g.keySlots.end(), slot->key.begin(), slot->key.end());
        }
    g.mtp = chip_->MtpFurther();
    g.mtpKept = chip_->MtpKept();
    g.refusals = chip_->OneTimeRefusals();
    g.stage = chip_->ProtectionNow().stage;
    return g;
  }

  // The differences between two states; empty when they are the same.
  static std::string Differences(const Guarded& a, const Guarded& b) {
    std::ostringstream out;
    for (size_t i = 0; i < a.areas.size() && i < b.areas.size(); ++i) {
      const auto& [name, before] = a.areas[i];
      const std::vector<uint8_t>& after = b.areas[i].second;
      // Compared whole first: the bytes are counted only where the area changed.
      if (before == after) continue;
      size_t changed = 0, first = before.size();
      for (size_t k = 0; k < before.size(); ++k)
        if (before[k] != after[k]) {
          ++changed;
          first = std::min(first, k);
        }
      if (changed) {
        char at[80];
        std::snprintf(at, sizeof at, "  %s: %zu bytes changed from offset 0x%zX (0x%02X -> 0x%02X)\n", name.c_str(),
                      changed, first, before[first], after[first]);
        out << at;
      }
    }
    if (a.locked != b.locked) out << "  the security lock went " << (b.locked ? "on" : "off") << "\n";
    if (a.keyCode != b.keyCode) out << "  the key code changed\n";
    if (a.keySlots != b.keySlots) out << "  the key store changed\n";
    if (a.mtp != b.mtp || a.mtpKept != b.mtpKept) out << "  the MTP key area changed\n";
    if (a.stage != b.stage) out << "  the life-cycle stage went from " << a.stage << " to " << b.stage << "\n";
    if (a.refusals != b.refusals)
      out << "  the chip refused " << (b.refusals - a.refusals) << " programs or erases of one-time words\n";
    return out.str();
  }

  // The settings file is the window's too: the boxes a user ticked there for
  // one-time areas stay in it (the MTP box with a key and the lock, a Chip
  // Setting that steps the life-cycle stage to Deployed).
  static void TickWindowBoxes(CAppConfig_All& settings) {
    settings.Pexlor_program_config = true;
    settings.Pexlor_flash_option_write_flag |= 0x400u;
    settings.Pexlor_iflash_option10 = 3;
    settings.wazrel_program_otp = true;
    settings.wazrel_mtp_option_mtp_record = true;  // the MTP choices are kept in the file
    settings.wazrel_mtp_option_mtp_write = true;
    settings.wazrel_mtp_option_mtp_lock = true;
    settings.wazrel_mtp_option_mtp_key0 = 0x12345678u;
    settings.wazrel_mtp_option_mtp_key1 = 0x9ABCDEF0u;
  }
  std::string WriteWindowSettings() {
    CAppConfig_All settings;
    if (!engine::LoadEngineSettings(settings)) return {};
    TickWindowBoxes(settings);
    const std::string path = PathOf("window.lua");
    return settings.Save(path.c_str()) ? path : std::string();
  }

  // The settings that enable the series' main region with `file`, and the
  // CONFIG words `words` where given; empty when the series has no engine to
  // write them or no CONFIG words in its settings.
  std::string WriteSettings(int seriesIndex, const std::string& file, const std::vector<uint32_t>* words,
                            const std::string& name) {
    CAppConfig_All settings;
    if (!engine::LoadEngineSettings(settings)) return {};
    TickWindowBoxes(settings);
    std::unique_ptr<engine::CChipProgrammer> programmer;
    engine::CreateCommandLineProgrammer(programmer, seriesIndex, 0, &settings);
    if (!programmer) return {};
    engine::RegionList regions = programmer->GetRegions();
    bool main = false, config = false;
    for (engine::RegionEntry& e : regions.entries) {
      bool enable = false;
      if (e.key == "CONFIG") {
        enable = config = words != nullptr;
      } else if (!main && e.setFilePath) {
        e.setFilePath(file);
        enable = main = true;
      }
      if (e.setSelected) e.setSelected(enable);
    }
    if (words) {
      if (!regions.config.wordCount || !regions.config.setWords) return {};
      std::vector<uint32_t> all(static_cast<size_t>(regions.config.wordCount), 0xFFFFFFFFu);
      std::copy_n(words->begin(), std::min(words->size(), all.size()), all.begin());
      regions.config.setWords(all);
      if (regions.config.setEnabled) regions.config.setEnabled(true);
      config = true;
    }
    if (!main || (words && !config)) return {};
    const std::string path = PathOf(name);
    return settings.Save(path.c_str()) ? path : std::string();
  }
};

// A command a series may refuse outright (the family has no such operation);
// a refusal changes nothing either way.
struct Row {
  const char* what;
  std::vector<std::string> args;
};

TEST_P(ProgOneTimeSweep, OneTimeAndSecurityAreasChangeOnlyWhereAskedWithConsent) {
  const OneTimeSeries& s = GetParam();
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(s.seriesIndex, s.name)) << "no simulated chip for " << s.name;
  if (Is8051()) GTEST_SKIP() << "the 8051 chips keep no one-time area; their lock is the CONFIG sweep's";
  SCOPED_TRACE(s.name + " (" + s.family + ")");
  const std::optional<flows::FamilySeries> series = flows::SeriesOf(s.seriesId);
  ASSERT_TRUE(series.has_value());

  // Each one-time area programmed with a pattern in its first words, the rest
  // left erased, as a chip in use holds it.
  for (const sim::ChipRegion& r : chip_->Profile().regions)
    if (r.kind == sim::RegionKind::Otp) {
      ASSERT_TRUE(chip_->Load(r.base, Bytes(std::min<uint32_t>(r.size, 64), 0x71))) << r.name;
    }
  const std::vector<std::string> family = {"--family", s.name};
  auto args = [&](std::vector<std::string> more) {
    std::vector<std::string> all = family;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  Guarded at = Take();
  auto unchanged = [&](const std::string& what) {
    const Guarded now = Take();
    const std::string wrong = Differences(at, now);
    EXPECT_TRUE(wrong.empty()) << what << " changed a one-time or security area:\n" << wrong << Said();
    at = now;
  };

  // The main flash, its size as -R finds it.
  const flows::RegionRow* mainRow = flows::MainRegionRow(*series->family, series->hooks.mainRegion);
  ASSERT_NE(mainRow, nullptr);
  const sim::ChipRegion* aprom = chip_->Profile().FindRegion("APROM");
  const uint32_t page = aprom && aprom->pageSize ? aprom->pageSize : 0x1000u;
  const std::string image = Write("image.bin", Bytes(2 * page + 0x10, 3));

  std::vector<Row> rows = {
      {"-P FILE", {"-P", image}},
      {"-E", {"-E"}},
      {"--force-erase", {"--force-erase"}},
  };
  if (const std::string file = WriteSettings(s.seriesIndex, image, nullptr, "main.lua"); !file.empty()) {
    rows.push_back({"-P from the settings", {"--config", file, "-P"}});
  }
  if (const std::string file = WriteWindowSettings(); !file.empty())
    rows.push_back({"-P FILE beside the window's settings", {"--config", file, "-P", image}});
  for (const Row& row : rows) {
    Prog(args(row.args));
    unchanged(row.what);
  }

  // The CONFIG words: the chip's own written back (by -W CFG and from the
  // settings) change nothing; words that lock the chip are refused without
  // --lock (from the settings always: --lock goes with -W CFG only), and
  // written by -W CFG with it.
  if (series->description.program.configWords == 0) return;
  ASSERT_EQ(Prog(args({"-R", "CFG"})), engine::kExitOk) << Said();
  std::vector<uint32_t> words;
  {
    const std::string text = out_.str() + err_.str();
    const size_t line = text.find("CONFIG:");
    ASSERT_NE(line, std::string::npos) << Said();
    std::istringstream in(text.substr(line + 7, text.find('\n', line) - line - 7));
    for (std::string w; in >> w;) words.push_back(static_cast<uint32_t>(std::stoul(w, nullptr, 16)));
  }
  ASSERT_FALSE(words.empty()) << Said();
  auto hex = [](uint32_t w) {
    char t[12];
    std::snprintf(t, sizeof t, "%08X", w);
    return std::string(t);
  };
  if (const std::string file = WriteSettings(s.seriesIndex, image, &words, "own-words.lua"); !file.empty()) {
    Prog(args({"--config", file, "-P"}));
    unchanged("-P from the settings with the chip's own CONFIG words");
  }
  std::array<uint32_t, 4> four{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::copy_n(words.begin(), std::min<size_t>(words.size(), 4), four.begin());
  four[0] &= ~0x2u;
  const bool locks = series->description.isLocked && series->description.isLocked(four) && s.family != "Gorzak";
  if (locks) {
    const std::vector<uint32_t> locking(four.begin(), four.begin() + std::min<size_t>(words.size(), 4));
    if (const std::string file = WriteSettings(s.seriesIndex, image, &locking, "lock-words.lua"); !file.empty()) {
      Prog(args({"--config", file, "-P"}));
      unchanged("-P from the settings with CONFIG words that lock the chip");
    }
  }
  if (series->hooks.configWriteRefusal) return;
  Prog(args({"-W", "CFG", hex(words[0])}));
  unchanged("-W CFG of the chip's own CONFIG0");
  if (!locks) return;
  EXPECT_NE(Prog(args({"-W", "CFG", hex(four[0])})), engine::kExitOk) << "a lock written without --lock\n" << Said();
  unchanged("-W CFG of a locking word without --lock");
  Prog(args({"--lock", "-W", "CFG", hex(four[0])}));
  {
    Guarded now = Take();
    EXPECT_TRUE(now.locked) << "-W CFG --lock left the chip open\n" << Said();
    now.locked = at.locked;
    const std::string wrong = Differences(at, now);
    EXPECT_TRUE(wrong.empty()) << "-W CFG --lock changed another area:\n" << wrong << Said();
    at = Take();
  }
  // The whole-chip erase opens it again; the one-time areas stay.
  EXPECT_EQ(Prog(args({"-E"})), engine::kExitOk) << Said();
  {
    Guarded now = Take();
    EXPECT_FALSE(now.locked) << "-E left the chip locked\n" << Said();
    now.locked = at.locked;
    const std::string wrong = Differences(at, now);
    EXPECT_TRUE(wrong.empty()) << "-E of a locked chip changed another area:\n" << wrong << Said();
  }
}

INSTANTIATE_TEST_SUITE_P(Series, ProgOneTimeSweep, ::testing::ValuesIn(AllSeries()), [](const auto& info) {
  std::string name = info.param.name + "_" + std::to_string(info.param.seriesId);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace onetime
}  // namespace
}  // namespace quillon::test
