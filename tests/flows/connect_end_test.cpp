// What a connect leaves in the simulated chip around its identification and
// read-back: the Bexlorn watchdog quietened before a chip whose program runs
// it can reset under the connect, and the flash controller's word the
// families clear once the read-back has released the algorithm.
#include <gtest/gtest.h>

#include "flows/session.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kBexlornWatchdog = 0x40004000u;

uint32_t ChipWordAt(sim::SimTarget& chip, uint32_t address) {
  uint8_t b[4] = {};
  EXPECT_TRUE(chip.Read(address, b)) << std::hex << address;
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

class BexlornWatchdog : public TzChipSession {
 protected:
  BexlornWatchdog() : TzChipSession("Bexlorn") {}
};

// A chip whose program leaves its watchdog counting under the debugger with a
// short period: the connect turns it off before it asks for the ids, so the
// chip is not reset under the connect and reads back whole; where CONFIG0 keeps
// the watchdog on, it is held off with its longest period instead.
TEST_F(BexlornWatchdog, TheConnectQuietensItBeforeTheChipResets) {
  const struct {
    const char* name;
    uint32_t config0;
    uint32_t left;  // the control word after the connect
  } cases[] = {{"watchdog off by CONFIG0", 0xFFFFFFFFu, 0x00000000u},
               {"watchdog kept on by CONFIG0", 0x7FFFFFFFu, 0x00000781u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeChip(false, "Bexlorn", [](sim::ChipProfile& p) {
      p.watchdogLeftByProgram = 0x80000080u;
      p.watchdogCounts = true;
    });
    if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.bexlorn_algorithm))) GTEST_SKIP() << "no images";
    std::vector<uint8_t> config(8, 0xFF);
    for (int b = 0; b < 4; ++b) config[b] = static_cast<uint8_t>(c.config0 >> (8 * b));
    ASSERT_TRUE(chip_->Load(0x300000u, config));
    chip_->ResetChip(true);
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    EXPECT_EQ(chip_->WatchdogResets(), 0u);
    EXPECT_EQ(ChipWordAt(*chip_, kBexlornWatchdog), c.left);
    TearDown();
  }
}

struct ControllerRow {
  const char* series;  // as --family names it
  const char* chip;    // the simulated chip (sim::PartChip)
  uint32_t word;       // the controller word cleared after the read-back
};

class ControllerWord : public TzChipSession, public ::testing::WithParamInterface<ControllerRow> {
 protected:
  ControllerWord() : TzChipSession(GetParam().series) {}
};

TEST_P(ControllerWord, TheConnectClearsItOnceTheReadBackIsDone) {
  const ControllerRow& r = GetParam();
  MakeChip(false, r.chip);
  ASSERT_TRUE(chip_->Write(r.word, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  const flows::FamilySeries series = *flows::FindFamilySeries(r.series);
  if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(series.keys->algorithm)))) GTEST_SKIP() << "no images";
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  EXPECT_EQ(ChipWordAt(*chip_, r.word), 0u) << std::hex << r.word;
}

INSTANTIATE_TEST_SUITE_P(Families, ControllerWord,
                         ::testing::Values(ControllerRow{"Bexlorn", "Bexlorn", 0x5000C01Cu},
                                           ControllerRow{"Ryxvol", "Ryxvol", 0x5000C01Cu},
                                           ControllerRow{"Wexlor", "Wexlor", 0x5000C01Cu},
                                           ControllerRow{"Vizmar", "Vizmar", 0x4000C01Cu}),
                         [](const auto& info) { return std::string(info.param.series); });

}  // namespace
}  // namespace quillon::test
