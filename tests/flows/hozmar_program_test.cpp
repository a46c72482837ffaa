// Hozmar program operations on the simulated chip that change its execute-only
// regions: the regions a run sets anew go whole before the new records are
// written, and the run ends with the reset that makes the chip take them; the
// chip is read after that reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "config/config.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/plan.hpp"
#include "flows/session.hpp"
#include "link/cice_exception.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kXomStatus = 0x4000C0E0u, kXomRegion0 = 0x4000C0D0u;

std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return out;
}

bool Erased(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

class HozmarProgram : public TzChipSession {
 protected:
  HozmarProgram() : TzChipSession("Hozmar") {}
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.hozmar_algorithm)) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.TavrelM23_algorithm_rnd));
  }
  // A partial erase and program of APROM from a HEX image, with CONFIG (erased
  // words) and the execute-only settings given.
  flows::ProgramRequest Request(const flows::ChipLayout& chip, const std::vector<flows::ImageSegment>& segments,
                                uint32_t xomFlag, const std::array<uint32_t, 4>& xomSettings) {
    flows::ProgramRequest request;
    flows::ProgramOptions& o = request.options;
    o.erase = o.partialErase = o.program = o.verify = true;
    o.config = std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu};
    o.configTail.assign(7, 0xFFFFFFFFu);
    flows::RegionImage aprom;
    aprom.kind = flows::kRegionAprom;
    aprom.name = "APROM";
    aprom.hex = aprom.namedRanges = aprom.pageMap = true;
    aprom.segments = segments;
    request.images = {aprom};
    flows::HozmarSpecialAreas areas;
    areas.chipSetting = true;
    areas.xomWriteFlag = xomFlag;
    areas.xomSettings = xomSettings;
    flows::AddHozmarAreas(areas, chip, o);
    return request;
  }
};

// New settings for region 0 over an APROM the chip had no region in: the run
// resets the chip itself, so the region is in force when it ends.
TEST_F(HozmarProgram, NewExecuteOnlySettingsTakeHoldAtTheRunsOwnReset) {
  MakeChip(true, "Hozmar");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::ChipLayout chip = session_->layout;
    ASSERT_TRUE(chip.xom.empty());
    const uint32_t page = 1u << chip.record.pageExp;
    const std::vector<uint8_t> code = Bytes(2 * page, 31);
    const flows::ProgramRequest request = Request(chip, {{0x8000, code}}, 0x1, {0x00800002u, 0, 0, 0});
    EXPECT_TRUE(request.options.resetAfter);
    const flows::ProgramOutcome out = session_->Program(request, chip, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_TRUE(out.chipReset);
    // The chip as the run left it, without a reset of the test's own.
    EXPECT_EQ(chip_->MmioRead(kXomStatus, 4) & 0xFu, 0x1u);
    EXPECT_EQ(chip_->MmioRead(kXomRegion0, 4), 0x00800002u);
    EXPECT_EQ(chip_->Peek(0x8000, 2 * page), code);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// An active region the run sets anew goes whole with its old code (here it
// lies apart from every page the image covers); a region the run leaves keeps
// its code.
TEST_F(HozmarProgram, ARegionSetAnewIsErasedWholeBeforeItsNewRecord) {
  MakeChip(true, "Hozmar");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const uint32_t page = 2048;
  const std::vector<uint8_t> old0 = Bytes(2 * page, 40), old1 = Bytes(page, 41);
  ASSERT_TRUE(chip_->Load(0x4000, old0));
  ASSERT_TRUE(chip_->Load(0x10000, old1));
  ASSERT_TRUE(chip_->Load(flows::kHozmarXomRecords, Le({0x4000, 2, 0x12, 0xFFFFFFFFu, 0x10000, 1, 0x12, 0xFFFFFFFFu})));
  chip_->ResetChip(false);
  ASSERT_EQ(chip_->MmioRead(kXomStatus, 4) & 0xFu, 0x3u);
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::ChipLayout chip = session_->layout;
    ASSERT_EQ(1u << chip.record.pageExp, page);
    ASSERT_EQ(chip.xom.size(), 2u);
    const std::vector<uint8_t> head = Bytes(0x200, 42), code = Bytes(page, 43);
    // Region 0 moves to 0x20000 (one page).
    const flows::ProgramRequest request = Request(chip, {{0x0000, head}, {0x20000, code}}, 0x1, {0x02000001u, 0, 0, 0});
    const flows::ProgramOutcome out = session_->Program(request, chip, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_TRUE(Erased(chip_->Peek(0x4000, 2 * page)));
    EXPECT_EQ(chip_->Peek(0x10000, page), old1);
    EXPECT_EQ(chip_->Peek(0x0000, 0x200), head);
    EXPECT_EQ(chip_->Peek(0x20000, page), code);
    // After the run's reset: region 0 at its new place.
    EXPECT_EQ(chip_->MmioRead(kXomStatus, 4) & 0x1u, 0x1u);
    EXPECT_EQ(chip_->MmioRead(kXomRegion0, 4), 0x02000001u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

}  // namespace
}  // namespace quillon::test
