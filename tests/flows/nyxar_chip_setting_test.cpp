// The Nyxar chip settings on the simulated chip: the execute-only regions a
// Start with Chip Setting sets up (the chip's records and registers read from
// the simulated chip), the regions a Start refuses, the memory map the next
// Start plans with after a run moved the boundary or erased the whole chip,
// an erase alone of both data-flash sides, the whole-chip erase a chip's stage
// keeps it from, and a connect without non-secure RAM.
#include <gtest/gtest.h>

#include <algorithm>

#include "flows/families/nyxar.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "flows/plan.hpp"
#include "flows/flow_texts.hpp"
#include "flows/session.hpp"
#include "platform/text/string_ids.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

bool ErasedBytes(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

std::vector<uint8_t> WordBytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return bytes;
}

constexpr uint32_t kChipXomStatus = 0x4000C0E0u, kChipXomRegion0 = 0x4000C0D0u;

class NyxarChipSetting : public TzChipSession {
 protected:
  NyxarChipSetting() : TzChipSession("Nyxar") {}
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.nyxar_algorithm_s)) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.nyxar_algorithm_ns));
  }
  // A chip whose CONFIG words put the non-secure flash from 0xC0000 (data-flash
  // banks as mask says), connected.
  void Connected(bool secure, uint32_t stage, uint32_t mask = 0xFFFFFFFFu,
                 const std::function<void(sim::ChipProfile&)>& adjust = nullptr) {
    MakeChip(secure, "Morzik", [&](sim::ChipProfile& p) {
      p.plmStage = stage;
      if (adjust) adjust(p);
    });
    ASSERT_TRUE(chip_->Load(0x208020, WordBytes({0xC0000u})));
    ASSERT_TRUE(chip_->Load(0x208028, WordBytes({mask})));
    chip_->ResetChip(false);
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  }
  flows::JobRegion Region(int kind, const std::vector<uint8_t>& bytes, uint32_t start = 0) {
    flows::JobRegion r;
    r.kind = kind;
    r.segments = std::vector<flows::ImageSegment>{{0, bytes}};
    r.start = start;
    return r;
  }
  flows::FamilyJob Job(std::vector<flows::JobRegion> regions, uint32_t config4 = 0xFFFFFFFFu,
                       uint32_t config5 = 0xFFFFFFFFu, const flows::ChipLayout* chip = nullptr) {
    flows::FamilyJob job;
    job.erase = job.program = job.verify = job.partialErase = true;
    job.resetAfter = false;
    job.regions = std::move(regions);
    job.family = flows::NyxarJobOf(settings_, chip ? *chip : session_->layout, 0xFFFFFFFFu, config4, config5);
    return job;
  }
  uint32_t Register(uint32_t address) { return chip_->MmioRead(address, 4); }
};

TEST(NyxarXom, BlockAndStartRefusal) {
  flows::NyxarXomChoices xom;
  xom.writeFlag = 0x7u;
  xom.address = {0x10000u, 0x20000u, 0x30000u, 0x40000u};
  xom.count = {0, 2, 1, 1};                // region 0 without pages
  xom.control = {0x00, 0x50, 0xFF, 0x00};  // region 2 unset; region 3 not flagged
  const std::optional<std::vector<uint8_t>> block = flows::NyxarXomBlock(xom);
  ASSERT_TRUE(block.has_value());
  std::vector<uint8_t> expected = WordBytes({0xFFFFFFFFu, 0, 0xFFu, 0xFFFFFFFFu, 0x20000u, 2, 0x50u, 0xFFFFFFFFu});
  for (int unused = 0; unused < 2; ++unused) {
    const std::vector<uint8_t> record = WordBytes({0xFFFFFFFFu, 0, 0xFFu, 0xFFFFFFFFu});
    expected.insert(expected.end(), record.begin(), record.end());
  }
  EXPECT_EQ(*block, expected);
  // Only region 1 sets a region: the others are erased or replaced, not set.
  const std::vector<flows::XomSpan> spans = xom.Spans();
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[1].length, 2 * flows::kNyxarPage);
  EXPECT_EQ(spans[0].length, 0u);
  EXPECT_EQ(spans[2].length, 0u);
  xom.writeFlag = 0x1u;
  EXPECT_FALSE(flows::NyxarXomBlock(xom).has_value());

  const std::string overBoundary = QFLOW_TEXT(IDS_XOM_OVERLAP_NSCBA);
  const std::string overSerial = QFLOW_TEXT(IDS_SN_OVERLAP_XOM);
  xom.writeFlag = 0x2u;
  const struct {
    bool secure;
    uint32_t config4;
    std::optional<uint32_t> serial;
    std::string refusal;
  } cases[] = {
      {true, 0x80000u, std::nullopt, ""},
      {true, 0x22000u, std::nullopt, overBoundary},
      {true, 0x1FFFEu, std::nullopt, overBoundary},  // its last two bytes in the region
      {false, 0x22000u, std::nullopt, ""},           // the boundary is not the debugger's to set
      {true, 0x80000u, 0x23FFCu, overSerial},
      {true, 0x80000u, 0x10023FFCu, overSerial},  // through the non-secure alias
      {true, 0x80000u, 0x24000u, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.config4 << " " << c.serial.value_or(0));
    EXPECT_EQ(flows::NyxarXomStartRefusal(xom, c.secure, c.config4, c.serial), c.refusal);
  }
}

// After an execute-only region is erased whole the chip is reset and opened
// again, and the algorithms are loaded again and started for programming
// (function 2), not for erasing.
TEST(NyxarXom, AfterTheWholeRegionEraseTheAlgorithmStartsForProgramming) {
  const flows::FamilyDescription d = flows::NyxarSeriesDescription(flows::kSeriesNyxar);
  flows::ProgramPlan plan;
  plan.layout.xom = {flows::XomSpan{1, 0x40000u, flows::kNyxarPage}};
  flows::step::Erase pages;
  pages.name = "APROM";
  pages.pages = {0x0u};
  pages.unit = flows::kNyxarPage;
  pages.xomSkipped = 1;
  plan.steps = {flows::step::LoadAlgorithm{}, pages};
  flows::ProgramOptions o;
  o.erase = true;
  d.program.adjust(plan, o);
  const std::vector<std::string> lines = flows::DescribePlan(plan);
  const auto xom =
      std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("erase XOM") == 0; });
  ASSERT_NE(xom, lines.end()) << testing::PrintToString(lines);
  const auto load = std::find_if(xom, lines.end(), [](const std::string& l) { return l.find("load algorithm") == 0; });
  ASSERT_NE(load, lines.end()) << testing::PrintToString(lines);
  EXPECT_EQ(*load, "load algorithm start 2");
}

// A Start with Chip Setting writes the execute-only settings block; the chip
// files region 1 from it at the reset that ends the run, in place of the
// region 1 it had, which the run erased whole first; the run's chip names the
// new region and how it was set.
TEST_F(NyxarChipSetting, ChipSettingSetsUpTheXomRegionsItChose) {
  const std::vector<uint8_t> hidden = Bytes(0x2000, 3);
  Connected(true, 0, 0xFFFFFFFFu, [](sim::ChipProfile& p) {
    p.xomRegions = {0xFFFFFFFFu, 0x40000u << 8 | 1u, 0xFFFFFFFFu, 0xFFFFFFFFu};
  });
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(session_->layout.xom.size(), 1u);
  ASSERT_TRUE(chip_->Load(0x40000, hidden));
  settings_.nyxar_program_chip_setting = settings_.nyxar_program_option_write = true;
  settings_.nyxar_xom_write_flag = 0x3u;
  settings_.nyxar_xom0_address = 0xFFFFFFFFu, settings_.nyxar_xom0_count = 0, settings_.nyxar_xom0_ctrl = 0xFF;
  settings_.nyxar_xom1_address = 0x20000u, settings_.nyxar_xom1_count = 2, settings_.nyxar_xom1_ctrl = 0x50;
  const std::vector<uint8_t> code = Bytes(0x400, 4);
  flows::ProgramOutcome out;
  try {
    out = session_->Program(Job({Region(flows::kRegionAprom, code)}, 0xC0000u), session_->layout, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed) << Told();
  EXPECT_EQ(chip_->Peek(0, 0x400), code);
  // The region the new setting replaces went whole, its code with it.
  EXPECT_TRUE(ErasedBytes(chip_->Peek(0x40000, 0x2000)));
  // The chip keeps region 1's record (its control word beside it); region 0's
  // place is left as it was.
  EXPECT_EQ(chip_->Peek(flows::kNyxarXomBlock + 0x20, 8), WordBytes({0x20000u, 2}));
  EXPECT_EQ(chip_->Peek(flows::kNyxarXomInfo + flows::kNyxarXomInfoStride, 4), WordBytes({0x50u}));
  EXPECT_TRUE(ErasedBytes(chip_->Peek(flows::kNyxarXomBlock, 0x20)));
  // The reset after the chip settings made it the chip's region 1.
  EXPECT_EQ(Register(kChipXomStatus) & 0xFu, 0x2u);
  EXPECT_EQ(Register(kChipXomRegion0 + 4), 0x20000u << 8 | 2u);
  // The chip the window keeps without another connect.
  ASSERT_EQ(out.layout.xom.size(), 1u);
  EXPECT_EQ(out.layout.xom[0].index, 1u);
  EXPECT_EQ(out.layout.xom[0].base, 0x20000u);
  EXPECT_EQ(out.layout.xom[0].length, 2 * flows::kNyxarPage);
  EXPECT_EQ(out.layout.xomInfo[1], 0x50u);
  EXPECT_NE(flows::NyxarChipInfoText(out.layout, true).find("\nXOM1:0x00020000-0x00023FFF"), std::string::npos);

  // A connect afresh finds the same.
  Disconnect();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  ASSERT_EQ(session_->layout.xom.size(), 1u);
  EXPECT_EQ(session_->layout.xom[0].base, 0x20000u);
  EXPECT_EQ(session_->layout.xomInfo[1], 0x50u);
}

// A run opens the chip as the connect does, with the unlock codes the user
// keeps (a key-code reset, never a plain one), and again after it erased an
// execute-only region whole and reset the chip: the locked secure side stays
// open to the algorithms loaded after the erase.
TEST_F(NyxarChipSetting, ARunOpensTheChipWithTheUnlockCodesAlsoAfterAnXomErase) {
  constexpr std::array<uint32_t, 4> kCode{0x13572468u, 0x24681357u, 0x0BADF00Du, 0x600DCAFEu};
  MakeChip(true, "Morzik", [&](sim::ChipProfile& p) {
    p.plmStage = 7;
    p.xomRegions = {0xFFFFFFFFu, 0x40000u << 8 | 1u, 0xFFFFFFFFu, 0xFFFFFFFFu};
    p.dpmSecurePassword = kCode;
  });
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  settings_.nyxar_dpms_keycode_enable = true;
  settings_.nyxar_dpms_keycode0 = kCode[0], settings_.nyxar_dpms_keycode1 = kCode[1];
  settings_.nyxar_dpms_keycode2 = kCode[2], settings_.nyxar_dpms_keycode3 = kCode[3];
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  ASSERT_TRUE(flows::NyxarSecure(session_->layout));
  ASSERT_EQ(session_->layout.xom.size(), 1u);
  ASSERT_TRUE(chip_->Load(0x40000, Bytes(0x2000, 32)));
  settings_.nyxar_program_chip_setting = true;
  settings_.nyxar_xom_write_flag = 0x2u;
  settings_.nyxar_xom1_address = 0x60000u, settings_.nyxar_xom1_count = 1, settings_.nyxar_xom1_ctrl = 0x50;
  const std::vector<uint8_t> code = Bytes(0x400, 33);
  flows::FamilyJob job = Job({Region(flows::kRegionAprom, code)});
  job.program = false;
  const size_t mark = adapter_->Resets().size();
  flows::ProgramOutcome out;
  try {
    out = session_->Program(job, session_->layout, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed) << Told();
  EXPECT_TRUE(ErasedBytes(chip_->Peek(0x40000, 0x2000)));
  const std::vector<std::array<uint32_t, 5>> resets = adapter_->Resets();
  ASSERT_GT(resets.size(), mark);
  // The key-code reset holds the core (kind 3, value 1) while the codes go in.
  auto opening = [](const std::array<uint32_t, 5>& r) { return r[0] == 1 && r[1] == 3 && r[2] == 1; };
  EXPECT_TRUE(opening(resets[mark])) << resets[mark][0] << " " << resets[mark][1] << " " << resets[mark][2];
  size_t openings = 0;
  for (size_t i = mark; i < resets.size(); ++i) {
    if (opening(resets[i])) ++openings;
    EXPECT_FALSE(resets[i][0] == 0 && resets[i][1] == 0) << "plain reset " << i;
  }
  EXPECT_EQ(openings, 2u);
}

// The chip's region of an index the Chip Setting names goes whole in a page
// erase also without Program; a region of another index stays.
TEST_F(NyxarChipSetting, AnEraseAloneTakesTheRegionsTheChipSettingNames) {
  Connected(true, 7, 0xFFFFFFFFu, [](sim::ChipProfile& p) {
    p.xomRegions = {0x20000u << 8 | 1u, 0x40000u << 8 | 1u, 0xFFFFFFFFu, 0xFFFFFFFFu};
  });
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(session_->layout.xom.size(), 2u);
  const std::vector<uint8_t> kept = Bytes(0x2000, 30), named = Bytes(0x2000, 31);
  ASSERT_TRUE(chip_->Load(0x20000, kept));
  ASSERT_TRUE(chip_->Load(0x40000, named));
  settings_.nyxar_program_chip_setting = true;
  settings_.nyxar_xom_write_flag = 0x2u;
  settings_.nyxar_xom1_address = 0x60000u, settings_.nyxar_xom1_count = 1, settings_.nyxar_xom1_ctrl = 0x50;
  flows::FamilyJob job = Job({});
  job.program = false;
  flows::ProgramOutcome out;
  try {
    out = session_->Program(job, session_->layout, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed) << Told();
  EXPECT_TRUE(ErasedBytes(chip_->Peek(0x40000, 0x2000)));
  EXPECT_EQ(chip_->Peek(0x20000, 0x2000), kept);
  EXPECT_EQ(Register(kChipXomStatus) & 0xFu, 0x1u);
}

// A region over the non-secure boundary the CONFIG4 text names, or over the
// serial number, is refused before the chip is touched.
TEST_F(NyxarChipSetting, RegionsOverTheBoundaryOrTheSerialNumberAreRefused) {
  Connected(true, 7);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> kept = Bytes(0x100, 5);
  ASSERT_TRUE(chip_->Load(0, kept));
  settings_.nyxar_program_chip_setting = settings_.nyxar_program_option_write = true;
  settings_.nyxar_xom_write_flag = 0x1u;
  settings_.nyxar_xom0_address = 0x80000u, settings_.nyxar_xom0_count = 1, settings_.nyxar_xom0_ctrl = 0;
  const struct {
    uint32_t config4;
    bool serial;
    std::string refusal;
  } cases[] = {{0x80000u, false, QFLOW_TEXT(IDS_XOM_OVERLAP_NSCBA)}, {0xC0000u, true, QFLOW_TEXT(IDS_SN_OVERLAP_XOM)}};
  for (const auto& c : cases) {
    flows::FamilyJob job = Job({Region(flows::kRegionAprom, Bytes(0x100, 6))}, c.config4);
    if (c.serial) job.serialNumber = flows::FamilyJob::SerialNumber{0x80010u, 7};
    try {
      session_->Program(job, session_->layout, events_);
      ADD_FAILURE() << "the regions were taken";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), c.refusal);
    }
    EXPECT_EQ(chip_->Peek(0, 0x100), kept);
  }
}

// After a run that moved the boundary, or erased the whole chip, the chip the
// run leaves is the one the next Start plans on: its non-secure APROM, its
// CONFIG words and its sizes.
TEST_F(NyxarChipSetting, TheNextStartPlansOnTheMapTheRunLeft) {
  Connected(true, 0);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(session_->layout.Find(flows::kRegionApromNs)->base, 0xC0000u);
  settings_.nyxar_program_chip_setting = settings_.nyxar_program_option_write = true;
  settings_.nyxar_xom_write_flag = 0;
  // Chip settings alone: the boundary to 0x80000.
  flows::ProgramOutcome out;
  try {
    out = session_->Program(Job({}, 0x80000u), session_->layout, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed) << Told();
  const flows::RegionLayout* ns = out.layout.Find(flows::kRegionApromNs);
  ASSERT_NE(ns, nullptr);
  EXPECT_EQ(ns->base, 0x80000u);
  ASSERT_GT(out.layout.configArea.size(), flows::kNyxarConfig5Slot);
  EXPECT_EQ(out.layout.configArea[flows::kNyxarConfig4Slot], 0x80000u);
  EXPECT_EQ(out.layout.configArea[0], 0xFFFFFFFFu);
  EXPECT_EQ(flows::NyxarChipInfoText(out.layout, false).substr(0, 28), "APROM:512K, APROM_NS:512K, D");
  // The chip was reset after its chip settings, reset option or not: it runs
  // with the new boundary.
  EXPECT_EQ(Register(flows::kNyxarBoundaryRegister), 0x80000u);

  // The non-secure APROM alone, on the chip the run left.
  settings_.nyxar_program_chip_setting = false;
  const std::vector<uint8_t> before = chip_->Peek(0xC0000, 0x400);
  const std::vector<uint8_t> ns0 = Bytes(0x400, 8);
  try {
    ASSERT_TRUE(session_
                    ->Program(Job({Region(flows::kRegionApromNs, ns0)}, 0xFFFFFFFFu, 0xFFFFFFFFu, &out.layout),
                              out.layout, events_)
                    .completed)
        << Told();
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0x80000, 0x400), ns0);
  EXPECT_EQ(chip_->Peek(0xC0000, 0x400), before);

  // A whole-chip erase leaves every CONFIG word erased: the whole flash secure.
  settings_.nyxar_program_option_partial_erase = false;
  flows::FamilyJob erase = Job({Region(flows::kRegionAprom, Bytes(0x100, 9))}, 0xFFFFFFFFu, 0xFFFFFFFFu, &out.layout);
  erase.partialErase = false;
  flows::ProgramOutcome erased;
  try {
    erased = session_->Program(erase, out.layout, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(erased.completed) << Told();
  EXPECT_EQ(erased.layout.Find(flows::kRegionApromNs), nullptr);
  EXPECT_EQ(erased.layout.Find(flows::kRegionAprom)->size, flows::kNyxarFlashSize);
  EXPECT_EQ(erased.layout.configArea[flows::kNyxarConfig4Slot], 0xFFFFFFFFu);
  EXPECT_TRUE(ErasedBytes(chip_->Peek(0x80000, 0x400)));
}

// The offline image's memory-map words: all ones where the adapter will erase
// the whole chip (whether or not the job asked for Erase: the adapter erases
// every chip it programs), with the regions placed by them; else the boundary
// and bank-mask registers the chip runs with, on a debugger without secure
// access too.
TEST_F(NyxarChipSetting, OfflineMapWordsFollowTheAdaptersErase) {
  const struct {
    bool secure;
    bool erase;
    int kind;
    uint8_t bit4;
    uint32_t config4, config5;
  } cases[] = {
      {true, false, flows::kRegionAprom, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {false, true, flows::kRegionApromNs, 0x10, 0xC0000u, 0xCu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "secure " << c.secure << ", erase " << c.erase);
    Connected(c.secure, 0, 0xCu);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    settings_.nyxar_program_chip_setting = false;
    settings_.nyxar_program_option_partial_erase = false;
    settings_.nyxar_dflash_scramble_enable = false;
    const std::vector<uint8_t> image = Bytes(0x400, 12);
    flows::FamilyJob job = Job({Region(c.kind, image, 0xC2000u)});
    job.erase = c.erase;
    job.partialErase = false;
    job.offline.partName = "NYX301KJ8AE";
    std::string work;
    try {
      ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    const std::vector<uint8_t> info = adapter_->OfflineFlash(0, 576);
    auto word = [&](uint32_t at) {
      return uint32_t(info[at]) | uint32_t(info[at + 1]) << 8 | uint32_t(info[at + 2]) << 16 |
             uint32_t(info[at + 3]) << 24;
    };
    EXPECT_EQ(info[0x09A] & 0x10u, c.bit4);
    EXPECT_EQ(word(0x204), c.config4);
    EXPECT_EQ(word(0x208), c.config5);
    // The simulated adapter runs images with the secure algorithms only.
    if (c.secure) {
      const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
      ASSERT_TRUE(run.ok) << run.error;
      EXPECT_EQ(chip_->Peek(0xC2000, 0x400), image);
    }
    TearDown();
  }
}

// A program run resets the chip at its end when the reset option, the chip
// settings or a batch asks for it (the run that wrote the chip settings leaves
// the chip running with its new boundary: TheNextStartPlansOnTheMapTheRunLeft).
TEST_F(NyxarChipSetting, AProgramRunResetsForTheOptionTheChipSettingsOrABatch) {
  const struct {
    bool resetAfter, chipSetting, batch;
    bool reset;
  } cases[] = {
      {false, false, false, false}, {true, false, false, true}, {false, true, false, true}, {false, false, true, true}};
  Connected(true, 7);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resetAfter << c.chipSetting << c.batch);
    settings_.nyxar_program_chip_setting = settings_.nyxar_program_option_write = c.chipSetting;
    settings_.nyxar_xom_write_flag = 0;
    flows::FamilyJob job = Job({Region(flows::kRegionAprom, Bytes(0x100, 13))}, 0xC0000u);
    job.resetAfter = c.resetAfter;
    job.batch = c.batch;
    flows::ProgramOutcome out;
    try {
      out = session_->Program(job, session_->layout, events_);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_EQ(out.chipReset, c.reset);
  }
}

// An erase alone (no program) of both data-flash rows takes both ranges of
// each side, with no file loaded, and checks them blank; the flash keeps its
// bytes.
TEST_F(NyxarChipSetting, AnEraseAloneTakesBothRangesOfEachSide) {
  // Banks 0 and 2 secure, 1 and 3 non-secure; a deployed chip erases page by page.
  Connected(true, 7, 0x5u);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> code = Bytes(0x100, 10);
  ASSERT_TRUE(chip_->Load(0, code));
  for (uint32_t bank = 0; bank < 4; ++bank)
    ASSERT_TRUE(chip_->Load(0x200000u + 0x2000u * bank, Bytes(0x80, 11 + bank)));
  settings_.nyxar_program_chip_setting = false;
  flows::FamilyJob job = Job({});
  job.program = false;
  for (int kind : {flows::kRegionDataFlash, flows::kRegionDataFlashNs}) {
    flows::JobRegion r;
    r.kind = kind;
    r.segments = std::vector<flows::ImageSegment>{};
    job.regions.push_back(r);
  }
  try {
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_TRUE(ErasedBytes(chip_->Peek(0x200000, 0x8000)));
  EXPECT_EQ(chip_->Peek(0, 0x100), code);
}

// A Start with the serial number refuses an address whose word lies outside
// the flash and data flash the debugger reaches (the alias bit aside).
TEST_F(NyxarChipSetting, SerialNumberOutsideTheReachableFlashIsRefused) {
  const std::string refused = QFLOW_TEXT(IDS_SN_EXCEED_APROM_NVM);
  for (const bool secure : {true, false}) {
    SCOPED_TRACE(secure);
    // Non-secure flash from 0xC0000; banks 0 and 2 secure, 1 and 3 non-secure.
    Connected(secure, 7, 0x5u);
    const flows::ChipLayout& chip = session_->layout;
    const flows::RegionLayout* dfns = chip.Find(flows::kRegionDataFlashNs);
    ASSERT_TRUE(dfns && dfns->size);
    const uint32_t nsEnd = (dfns->base & ~flows::kNyxarNsAlias) + dfns->size;
    struct Row {
      uint32_t address;
      bool inside;
    };
    std::vector<Row> rows = {
        {0xC0000u, true},
        {0x100000u - 4, true},
        {0x100000u - 3, false},
        {0x100000u, false},
        {flows::kNyxarNsAlias | 0xC0000u, true},
        {nsEnd - 4, true},
        {flows::kNyxarConfigBase, false},
        {0x300000u, false},
        // The secure flash and data flash: only with secure access.
        {0, secure},
        {0xBFFFCu, secure},
    };
    if (const flows::RegionLayout* df = chip.Find(flows::kRegionDataFlash); secure) {
      ASSERT_TRUE(df && df->size);
      rows.push_back({df->base, true});
    }
    for (const Row& r : rows) {
      SCOPED_TRACE(r.address);
      EXPECT_EQ(flows::NyxarSerialRangeRefusal(chip, r.address), r.inside ? "" : refused);
    }
    TearDown();
  }
}

// An erase alone with only Chip Setting ticked erases the CONFIG page (and,
// with Verify, checks it reads erased): the chip then runs with its whole flash
// secure. Its other pages keep their bytes; a debugger without secure access
// leaves the page alone.
TEST_F(NyxarChipSetting, AnEraseAloneWithChipSettingErasesTheConfigPage) {
  for (const bool secure : {true, false}) {
    SCOPED_TRACE(secure);
    // A deployed chip erases page by page.
    Connected(secure, 7, 0x5u);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    const std::vector<uint8_t> code = Bytes(0x100, 20), data = Bytes(0x80, 21);
    ASSERT_TRUE(chip_->Load(0, code));
    ASSERT_TRUE(chip_->Load(0x200000u, data));
    const std::vector<uint8_t> config = chip_->Peek(flows::kNyxarConfigBase, 48);
    settings_.nyxar_program_chip_setting = true;
    flows::FamilyJob job = Job({});
    job.program = false;
    flows::ProgramOutcome out;
    try {
      out = session_->Program(job, session_->layout, events_);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_EQ(chip_->Peek(0, 0x100), code);
    EXPECT_EQ(chip_->Peek(0x200000u, 0x80), data);
    if (secure) {
      EXPECT_TRUE(ErasedBytes(chip_->Peek(flows::kNyxarConfigBase, 48)));
      const flows::RegionLayout* ns = out.layout.Find(flows::kRegionApromNs);
      EXPECT_TRUE(!ns || ns->size == 0);
      chip_->ResetChip(false);
      EXPECT_EQ(chip_->NonSecureBoundary(), 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(chip_->Peek(flows::kNyxarConfigBase, 48), config);
    }
    TearDown();
  }
}

// That erase's blank check tests CONFIG0, CONFIG4 and CONFIG5 (words 0, 8 and
// 10) of the page and reads the rest as they are; the run finds the page erased.
TEST_F(NyxarChipSetting, TheSettingsBlankCheckTestsConfig0Config4AndConfig5) {
  Connected(true, 7, 0x5u);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  settings_.nyxar_program_chip_setting = true;
  flows::FamilyJob job = Job({});
  job.program = false;
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Nyxar");
  ASSERT_TRUE(series.has_value());
  const flows::PlannedJob planned = flows::PlanJob(*series, series->description, job, session_->layout);
  const flows::ProgramPlan plan =
      flows::PlanProgram(series->description, planned.layout, planned.request.images, planned.request.options);
  std::vector<flows::step::ConfigBlankCheck> checks;
  std::vector<std::string> steps;
  for (const flows::Step& s : plan.steps) {
    steps.push_back(flows::DescribeStep(s));
    if (const auto* c = std::get_if<flows::step::ConfigBlankCheck>(&s)) checks.push_back(*c);
  }
  ASSERT_EQ(checks.size(), 1u) << ::testing::PrintToString(steps);
  EXPECT_EQ(checks[0].address, flows::kNyxarConfigBase);
  EXPECT_EQ(checks[0].checked, (1u << 0) | (1u << 8) | (1u << 10));
  flows::ProgramOutcome out;
  try {
    out = session_->Program(job, session_->layout, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed) << Told();
  EXPECT_TRUE(ErasedBytes(chip_->Peek(flows::kNyxarConfigBase, 44)));
}

// The adapter's whole-chip erase is for a chip in its Vendor or OEM stage (and
// for one not identified); a deployed or RMA chip is refused with its stage.
TEST_F(NyxarChipSetting, WholeChipEraseOnlyInAnEarlyStage) {
  for (const uint32_t stage : {0u, 3u, 7u, 15u}) {
    SCOPED_TRACE(stage);
    Connected(true, stage);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    const std::string refusal = session_->EraseChipRefusal(session_->layout);
    if (stage == 0 || stage == 3) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(flows::NyxarPlmStageName(stage)), std::string::npos) << refusal;
    }
    EXPECT_EQ(session_->EraseChipRefusal(flows::ChipLayout{}), "");
    TearDown();
  }
}

// Without non-secure RAM for the algorithms the connect failed: outside a
// batch the user is asked whether to connect again.
TEST_F(NyxarChipSetting, NoNonSecureRamAsksToConnectAgain) {
  // The non-secure SRAM would start past the SRAM's end: the mask word reads 0.
  MakeChip(false, "Morzik", [](sim::ChipProfile& p) { p.nsSramStart = 0x10000000u; });
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  chip_->ResetChip(false);
  events_.answers = {flows::Answer::No};
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  ASSERT_EQ(events_.questions.size(), 1u) << Told();
  EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::YesNo);
  EXPECT_NE(events_.questions[0].text.find("No Non-Secure RAM!"), std::string::npos) << Told();
}

}  // namespace
}  // namespace quillon::test
