// The 8051 chips' offline image: built from the job through the session into
// the simulated adapter's offline flash (no algorithms go along), then the
// adapter alone programs the simulated 8051 chip from it by its own
// in-circuit commands; the chip's memory is read and compared. The image's own
// words (sections, CONFIG, options, custom serial-number table) and its range
// refusals are checked on the built image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "catalogue/decoders.hpp"
#include "flows/families/xezvol.hpp"
#include "flows/families/xezvol_offline.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/session.hpp"
#include "platform/text/string_ids.hpp"
#include "tests/flows/chip8051_session.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/job_offline_build.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

using namespace flows::xezvolimage;

struct XoCase {
  const char* series;
  const char* part;
  bool sprom;
  bool crc8 = false;  // the adapter checks the part's APROM by its CRC-8
};

const XoCase kXoCases[] = {
    {"8051 Uvendar", "UVD650AT20", false},
    {"Nozvaril", "NZVB21AT20", true},
    {"Vaskorn", "VSK721AT20", true},
};

std::string XoName(const ::testing::TestParamInfo<XoCase>& info) { return info.param.part; }

flows::JobRegion XoRegion(int kind, std::vector<uint8_t> image) {
  flows::JobRegion r;
  r.kind = kind;
  r.segments = std::vector<flows::ImageSegment>{{0, std::move(image)}};
  return r;
}

class XezvolOffline : public Chip8051Session<XoCase> {
 protected:
  XezvolOffline() : Chip8051Session(2) {}
  void Connect() { ASSERT_EQ(ConnectSeries(GetParam().series), flows::ConnectResult::Connected) << Told(); }
};

// The whole job (APROM, the SPROM where the part has one, the CONFIG bytes)
// under a password: built into the adapter, nothing reaches the chip until the
// adapter runs the image alone; then the chip holds every image and the
// CONFIG bytes, and the session reads the adapter's data back whole.
TEST_P(XezvolOffline, TheAdapterAloneProgramsTheChipFromTheImage) {
  const XoCase& c = GetParam();
  try {
    Connect();
    const std::vector<uint8_t> aprom = Bytes(1001, 91), sprom = Bytes(100, 92);
    flows::FamilyJob job;
    job.erase = job.program = job.verify = true;
    job.regions = {XoRegion(flows::kRegionAprom, aprom)};
    if (c.sprom) job.regions.push_back(XoRegion(flows::kRegionSprom, sprom));
    job.offline.partName = session_->layout.record.partName;
    job.offline.programConfig = true;
    job.offline.shownConfig = {0xFFFFFF7Fu, 0xFFFFFFFFu};
    job.offline.usePassword = true;
    job.offline.password = "pw-8051";
    std::string work;
    const flows::Session::OfflineOutcome out =
        session_->CreateOffline(job, session_->layout, session_->layout, work, events_);
    ASSERT_TRUE(out.completed);
    EXPECT_EQ(work, "pw-8051");
    EXPECT_NE(Chip().Peek(0, 1001), aprom);

    const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(Chip().Peek(0, 1001), aprom);
    EXPECT_EQ(Chip().Peek(1001, 3), std::vector<uint8_t>(3, 0xFF));
    EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 5), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF, 0xFF}));
    if (c.sprom) {
      EXPECT_TRUE(std::equal(sprom.begin(), sprom.end(), Chip().Sprom().begin()));
    }
    EXPECT_FALSE(Chip().InProgrammingMode());
    EXPECT_EQ(adapter_->OfflineCounters(), std::make_pair(1u, 1u));

    std::string fresh = work;
    const flows::OfflineReadResult back = session_->ReadOfflineData(fresh, 0, nullptr, events_);
    EXPECT_TRUE(back.accepted);
    const auto read = back.regions.find(flows::kRegionAprom);
    ASSERT_NE(read, back.regions.end());
    ASSERT_GE(read->second.size(), aprom.size());
    EXPECT_TRUE(std::equal(aprom.begin(), aprom.end(), read->second.begin()));
    EXPECT_EQ(back.regions.count(flows::kRegionSprom), c.sprom ? 1u : 0u);

    // The information text names each region the image carries with its byte sum.
    uint16_t sum = 0;
    for (uint8_t b : aprom) sum = static_cast<uint16_t>(sum + b);
    char line[48];
    std::snprintf(line, sizeof line, "* APROM %s: %04x\n", flows::Text(IDS_CHECKSUM, "IDS_CHECKSUM").c_str(), sum);
    const std::string info = session_->OfflineInfoText(fresh, 0, events_);
    EXPECT_NE(info.find(line), std::string::npos) << info;
    EXPECT_EQ(info.find("* LDROM"), std::string::npos) << info;
    EXPECT_EQ(info.find("* SPROM") != std::string::npos, c.sprom) << info;
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Pages only, no CONFIG: the adapter erases just the pages the APROM image
// takes at the APROM offset and keeps the rest of the chip.
TEST_P(XezvolOffline, PagesOnlyKeepTheChipBesideTheImageAtItsOffset) {
  try {
    Connect();
    const std::vector<uint8_t> before = Bytes(0x800, 93), aprom = Bytes(300, 94);
    Chip().Reset(0, 5, 0);
    Chip().Reset(5, 5, 0);
    ASSERT_TRUE(Chip().Program(0, before));
    Chip().Reset(6, 5, 0);
    Chip().Reset(0, 4, 1);
    settings_.Pyzrel_program_option_offline_specific_program = true;
    settings_.Xezvol_aprom_offset = 0x400;
    flows::FamilyJob job;
    job.erase = job.program = true;
    job.regions = {XoRegion(flows::kRegionAprom, aprom)};
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed);
    const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(Chip().Peek(0, 0x400), std::vector<uint8_t>(before.begin(), before.begin() + 0x400));
    EXPECT_EQ(Chip().Peek(0x400, 300), aprom);
    const uint32_t page = session_->layout.record.pageSize;
    const uint32_t end = 0x400 + (300 + page - 1) / page * page;
    EXPECT_EQ(Chip().Peek(end, 0x800 - end), std::vector<uint8_t>(before.begin() + end, before.end()));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// With the CONFIG bytes in the image, the offset is kept inside the APROM they
// leave: on a chip with a 1 KiB LDROM, an image that removes it puts the APROM
// at an offset in the flash it frees.
TEST_P(XezvolOffline, TheOffsetFollowsTheApromTheImagesConfigLeaves) {
  try {
    Chip().Reset(0, 5, 0);
    Chip().Reset(5, 5, 0);
    ASSERT_TRUE(Chip().Erase(flows::kXezvolConfigBase, 8));
    const std::vector<uint8_t> withLdrom{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(Chip().Program(flows::kXezvolConfigBase, withLdrom));
    Chip().Reset(6, 5, 0);
    Chip().Reset(0, 4, 1);
    Connect();
    const uint32_t flash = Chip().ApromSize() + Chip().LdromSize();
    ASSERT_EQ(Chip().LdromSize(), 0x400u);
    const std::vector<uint8_t> aprom = Bytes(0x100, 95);
    settings_.Pyzrel_program_option_offline_specific_program = false;
    settings_.Xezvol_aprom_offset = flash - 0x300;
    flows::FamilyJob job;
    job.erase = job.program = true;
    job.regions = {XoRegion(flows::kRegionAprom, aprom)};
    job.offline.partName = session_->layout.record.partName;
    job.offline.programConfig = true;
    job.offline.shownConfig = {0xFFFFFFFFu, 0xFFFFFFFFu};
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed);
    const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(Chip().LdromSize(), 0u);
    EXPECT_EQ(Chip().Peek(flash - 0x300, 0x100), aprom);
    EXPECT_EQ(Chip().Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The serial number goes into each chip the adapter programs, counting up
// with the runs that went well, the rest of its page kept.
TEST_P(XezvolOffline, EachRunWritesTheNextSerialNumber) {
  try {
    Connect();
    const std::vector<uint8_t> aprom = Bytes(0x200, 98);
    flows::FamilyJob job;
    job.erase = job.program = true;
    job.serialNumber = flows::FamilyJob::SerialNumber{0x104, 0x1000};
    job.regions = {XoRegion(flows::kRegionAprom, aprom)};
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed);
    for (uint32_t n = 0; n < 2; ++n) {
      const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
      ASSERT_TRUE(run.ok) << run.error;
      std::vector<uint8_t> expected = aprom;
      for (uint32_t b = 0; b < 4; ++b) expected[0x104 + b] = static_cast<uint8_t>((0x1000 + n) >> (8 * b));
      EXPECT_EQ(Chip().Peek(0, 0x200), expected) << n;
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Parts with and without the CRC-8 check.
const XoCase kXoCrcCases[] = {
    {"8051 Uvendar", "UVD030AT28", false, true},
    {"8051 Uvendar", "UVD650AT20", false, false},
};
class XezvolCrcOffline : public XezvolOffline {};

// With the CRC-8 check the adapter compares the CRC-8 the chip computes over
// the APROM image's whole 256-byte units with the one the image carries in
// the settings block; another one fails the run. A part without the check
// gets none: the settings block's slot is not looked at.
TEST_P(XezvolCrcOffline, TheAdapterChecksTheApromsCrc8) {
  try {
    Connect();
    settings_.Pyzrel_program_option_offline_specific_program = false;
    settings_.Xezvol_program_option_crc8_verify = true;
    const std::vector<uint8_t> aprom = Bytes(300, 96);
    flows::FamilyJob job;
    job.erase = job.program = true;
    job.regions = {XoRegion(flows::kRegionAprom, aprom)};
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed);
    const auto& mcu = adapter_->Mcu().Layout();
    const uint32_t crcAt = mcu.flashSize - 2 * mcu.pageSize + 980;
    if (GetParam().crc8) {
      EXPECT_EQ(adapter_->McuWord(crcAt) & 0xFFu, flows::XezvolCrc8(aprom, 512));
    }
    const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(Chip().Peek(0, 300), aprom);

    // The check is asked on either part; the part without it is not checked.
    const std::vector<uint8_t> info = adapter_->OfflineFlash(0, 576);
    EXPECT_NE(flows::InfoHalf(info.data(), flows::offinfo::kOptions) & kOptCrc8, 0u);
    adapter_->SetMcuWord(crcAt, adapter_->McuWord(crcAt) ^ 1u);
    const sim::SimAdapter::OfflineRun wrong = adapter_->RunOfflineImage();
    EXPECT_EQ(wrong.ok, !GetParam().crc8) << wrong.error;
    if (GetParam().crc8) {
      EXPECT_EQ(wrong.error, "CRC-8 mismatch");
    }
    EXPECT_FALSE(Chip().InProgrammingMode());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Each chip the adapter programs gets the custom serial-number bytes from its
// own unique id through the formula: a byte in a page the image writes and
// two in a page it does not, whose other bytes stay as they were.
TEST_P(XezvolOffline, EachChipGetsItsCustomSerialNumberFromItsUniqueId) {
  try {
    Connect();
    ASSERT_TRUE(session_->layout.record.hasUid);
    const std::vector<uint8_t> before = Bytes(0x100, 97), aprom = Bytes(0x200, 99);
    Chip().Reset(0, 5, 0);
    Chip().Reset(5, 5, 0);
    ASSERT_TRUE(Chip().Program(0x2000, before));
    Chip().Reset(6, 5, 0);
    Chip().Reset(0, 4, 1);
    settings_.Pyzrel_program_option_offline_specific_program = true;
    settings_.Xezvol_custom_sn_write_flag = (1u << 0) | (1u << 5) | (1u << 11);
    settings_.Xezvol_custom_sn_addr0 = 0x1F0;
    settings_.Xezvol_custom_sn_addr5 = 0x2010;
    settings_.Xezvol_custom_sn_addr11 = 0x2011;
    settings_.Xezvol_custom_sn_operator0 = 0;  // add
    settings_.Xezvol_custom_sn_value0 = 3;
    settings_.Xezvol_custom_sn_operator1 = 4;  // exclusive or
    settings_.Xezvol_custom_sn_value1 = 0x5A;
    settings_.Xezvol_custom_sn_operator2 = 2;  // or
    settings_.Xezvol_custom_sn_value2 = 0x01;
    flows::FamilyJob job;
    job.erase = job.program = true;
    job.regions = {XoRegion(flows::kRegionAprom, aprom)};
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed);
    const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    const std::vector<flows::XezvolSnByte> bytes = flows::XezvolCustomSnBytes(settings_, session_->layout.uid);
    ASSERT_EQ(bytes.size(), 3u);
    std::vector<uint8_t> expectedAprom = aprom, expectedPage = before;
    for (const flows::XezvolSnByte& b : bytes) {
      if (b.address < 0x200) expectedAprom[b.address] = b.value;
      if (b.address >= 0x2000) expectedPage[b.address - 0x2000] = b.value;
    }
    EXPECT_EQ(Chip().Peek(0, 0x200), expectedAprom);
    EXPECT_EQ(Chip().Peek(0x2000, 0x100), expectedPage);
    EXPECT_FALSE(Chip().InProgrammingMode());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

INSTANTIATE_TEST_SUITE_P(Series, XezvolOffline, ::testing::ValuesIn(kXoCases), XoName);
INSTANTIATE_TEST_SUITE_P(Parts, XezvolCrcOffline, ::testing::ValuesIn(kXoCrcCases), XoName);

// The image's words, built from a job without a chip for the series' default
// part, the image's own choices off.
JobOfflineBuild XoJob(uint32_t series = flows::kSeriesUvendar) {
  JobOfflineBuild b(series);
  b.build.generation = 1;
  b.settings.Pyzrel_program_option_offline_specific_program = false;
  b.settings.Xezvol_program_option_crc8_verify = false;
  b.settings.Xezvol_custom_sn_write_flag = 0;
  b.settings.Xezvol_aprom_offset = 0;
  return b;
}

flows::RegionImage XoImage(int kind, std::vector<uint8_t> bytes) {
  flows::RegionImage r;
  r.kind = kind;
  r.segments = {{0, std::move(bytes)}};
  return r;
}

TEST(XezvolOfflineImage, WithNothingSelectedTheImageIsTheBlockAndFiller) {
  const flows::OfflinePlan plan = XoJob().Plan();
  EXPECT_EQ(plan.image.total, 768u);
  EXPECT_TRUE(plan.image.parts.empty());
  const uint8_t* info = plan.image.info.data();
  EXPECT_EQ(flows::InfoWord(info, flows::offinfo::kFamily), 0x800u);
  EXPECT_EQ(flows::InfoWord(info, flows::offinfo::kWord164), 0xFFFFFFFFu);
  EXPECT_EQ(flows::InfoWord(info, kConfigBytes), 8u);
  // Config not selected: all five bytes erased.
  EXPECT_EQ(flows::InfoWord(info, kConfig0), 0xFFFFFFFFu);
  EXPECT_EQ(flows::InfoWord(info, kConfig4), 0xFFFFFFFFu);
  const uint16_t options = flows::InfoHalf(info, flows::offinfo::kOptions);
  EXPECT_EQ(options & (flows::kOfflineOptAlways | flows::kOfflineOptNoChipId),
            flows::kOfflineOptAlways | flows::kOfflineOptNoChipId);
  EXPECT_EQ(flows::InfoWord(info, 0), flows::InfoChecksum(info));
  EXPECT_TRUE(flows::XezvolAcceptsOfflineBlock(info, flows::kSeriesUvendar));
}

TEST(XezvolOfflineImage, AnApromSectionIsRoundedToWholeWordsOfErasedBytes) {
  JobOfflineBuild in = XoJob();
  const std::vector<uint8_t> aprom = Bytes(1001, 95);
  in.build.request.images = {XoImage(flows::kRegionAprom, aprom)};
  in.job.offline.programConfig = true;
  in.job.offline.shownConfig = {0xFFFFFF7Fu, 0xFFFFFF12u};
  const flows::OfflinePlan plan = in.Plan();
  ASSERT_EQ(plan.image.parts.size(), 1u);
  const std::vector<uint8_t>& plain = plan.image.parts[0].plain;
  ASSERT_EQ(plain.size(), 1004u);
  EXPECT_TRUE(std::equal(aprom.begin(), aprom.end(), plain.begin()));
  EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 1001, plain.end()), std::vector<uint8_t>(3, 0xFF));
  const uint8_t* info = plan.image.info.data();
  EXPECT_EQ(flows::InfoWord(info, kApromLength), 1004u);
  EXPECT_EQ(plan.image.parts[0].address, 576u);
  EXPECT_EQ(plan.image.total, (576u + 1004u + 255u) & ~255u);
  EXPECT_EQ(flows::InfoWord(info, kConfig0), 0xFFFFFF7Fu);
  EXPECT_EQ(flows::InfoWord(info, kConfig4), 0xFFFFFF12u);
  uint16_t sum = 0;
  for (uint8_t b : aprom) sum = static_cast<uint16_t>(sum + b);
  EXPECT_EQ(flows::InfoHalf(info, flows::offinfo::kSumAprom), sum);
}

// Option bit 10 asks the adapter for its CRC-8 check with the whole-chip
// erase and the check chosen, on any part (the adapter knows which parts have
// it); a partial erase or the check not chosen leave it clear.
TEST(XezvolOfflineImage, TheCrc8OptionFollowsTheEraseAndTheCheckOnly) {
  struct Case {
    bool partial, check, bit;
  } const cases[] = {{false, true, true}, {true, true, false}, {false, false, false}};
  for (const Case& k : cases) {
    JobOfflineBuild in = XoJob();
    in.settings.Pyzrel_program_option_offline_specific_program = k.partial;
    in.settings.Xezvol_program_option_crc8_verify = k.check;
    in.build.request.images = {XoImage(flows::kRegionAprom, Bytes(300, 97))};
    const flows::OfflinePlan plan = in.Plan();
    const uint16_t options = flows::InfoHalf(plan.image.info.data(), flows::offinfo::kOptions);
    EXPECT_EQ((options & kOptCrc8) != 0, k.bit) << k.partial << k.check;
  }
}

struct XoRefusal {
  const char* what;
  bool partialErase;
  int kind;
  uint32_t length;
  bool serialAtApromEnd;
  unsigned text;
  const char* textName;
};

class XezvolOfflineRefusal : public ::testing::TestWithParam<XoRefusal> {};

// Range refusals come before anything is written.
TEST_P(XezvolOfflineRefusal, TheRangeIsRefusedWithItsText) {
  const XoRefusal& c = GetParam();
  JobOfflineBuild in = XoJob();
  in.settings.Pyzrel_program_option_offline_specific_program = c.partialErase;
  in.build.request.images = {XoImage(c.kind, Bytes(c.length, 96))};
  if (c.serialAtApromEnd) {
    const uint32_t part = flows::XezvolDefaultPartId(flows::kSeriesUvendar);
    ChipFlashInfo record;
    ASSERT_TRUE(GetPartInfo_Xezvol(part & 0xFFFF, part >> 16, 0xFFFFFFFFu, &record));
    in.build.request.options.serialNumber = true;
    in.build.request.options.serialAddress = record.aprom.base + record.aprom.size - 3;
  }
  try {
    in.Plan();
    FAIL() << "an image was built";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), flows::Text(c.text, c.textName));
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, XezvolOfflineRefusal,
                         ::testing::Values(XoRefusal{"LdromPagesOnly", true, flows::kRegionLdrom, 4097, false,
                                                     IDS_EXCEED_LDROM, "IDS_EXCEED_LDROM"},
                                           XoRefusal{"LdromWithoutConfig", false, flows::kRegionLdrom, 16, false,
                                                     IDS_EXCEED_LDROM, "IDS_EXCEED_LDROM"},
                                           XoRefusal{"Aprom", false, flows::kRegionAprom, 0x4801, false,
                                                     IDS_EXCEED_APROM, "IDS_EXCEED_APROM"},
                                           XoRefusal{"SerialAtApromEnd", false, flows::kRegionAprom, 16, true,
                                                     IDS_SN_EXCEED_AP_LD, "IDS_SN_EXCEED_AP_LD"}),
                         [](const ::testing::TestParamInfo<XoRefusal>& i) { return std::string(i.param.what); });

TEST(XezvolOfflineImage, TheCustomSerialTableKeepsOneEntryPerAddressWithTheLowerIndex) {
  JobOfflineBuild in = XoJob(flows::kSeriesNozvaril);
  const uint32_t part = flows::XezvolDefaultPartId(flows::kSeriesNozvaril);
  ChipFlashInfo record;
  ASSERT_TRUE(GetPartInfo_Xezvol(part & 0xFFFF, part >> 16, 0xFFFFFFFFu, &record));
  if (!record.hasUid) GTEST_SKIP() << "the part has no unique id";
  const uint32_t page = record.pageSize;
  in.build.request.images = {XoImage(flows::kRegionAprom, Bytes(page, 97))};
  // Bytes 1 and 4 share an address; byte 2 lies in the next page, which the image does not write.
  CAppConfig_All& s = in.settings;
  s.Xezvol_custom_sn_write_flag = (1u << 1) | (1u << 4) | (1u << 2) | (1u << 7);
  s.Xezvol_custom_sn_addr1 = 0x10;
  s.Xezvol_custom_sn_addr4 = 0x10;
  s.Xezvol_custom_sn_addr7 = 0x11;
  s.Xezvol_custom_sn_addr2 = page + 2;
  s.Xezvol_custom_sn_operator0 = 1;
  s.Xezvol_custom_sn_operator1 = 2;
  s.Xezvol_custom_sn_operator2 = 4;
  s.Xezvol_custom_sn_value0 = 5;
  s.Xezvol_custom_sn_value1 = 6;
  s.Xezvol_custom_sn_value2 = 7;
  const uint8_t* info = nullptr;
  const flows::OfflinePlan plan = in.Plan();
  info = plan.image.info.data();
  EXPECT_NE(flows::InfoHalf(info, flows::offinfo::kOptions) & kOptCustomSn, 0);
  EXPECT_EQ(flows::InfoWord(info, kOperators), 0x040201u);
  EXPECT_EQ(flows::InfoWord(info, kOperands), 0x070605u);
  EXPECT_EQ((std::vector<uint8_t>(info + kSnPageCounts, info + kSnPageCounts + 4)), (std::vector<uint8_t>{2, 0, 1, 0}));
  EXPECT_EQ((std::vector<uint8_t>(info + kSnIndices, info + kSnIndices + 4)),
            (std::vector<uint8_t>{1, 7, uint8_t(2 | kSnPageOutside), 0}));
  EXPECT_EQ(flows::InfoHalf(info, kSnAddresses), 0x10);
  EXPECT_EQ(flows::InfoHalf(info, kSnAddresses + 2), 0x11);
  EXPECT_EQ(flows::InfoHalf(info, kSnAddresses + 4), page + 2);

  // An image file carries no serial number and no custom table.
  in.build.imageFile = true;
  in.build.request.options.serialNumber = true;
  in.build.request.options.serialValue = 7;
  in.build.request.options.serialAddress = 0x20;
  const flows::OfflinePlan file = in.Plan();
  const uint8_t* f = file.image.info.data();
  EXPECT_EQ(flows::InfoWord(f, flows::offinfo::kSnStart), 0u);
  EXPECT_EQ(flows::InfoWord(f, flows::offinfo::kSnAddress), 0u);
  EXPECT_EQ(flows::InfoHalf(f, flows::offinfo::kOptions) & (kOptCustomSn | flows::kOfflineOptSerial), 0);
  EXPECT_EQ(std::count(f + kSnPageCounts, f + kSnAddresses + 24, 0), 48);
}

TEST(XezvolOfflineImage, EachSeriesAcceptsOnlyItsOwnParts) {
  std::array<uint8_t, flows::kOfflineInfoSize> block{};
  auto make = [&](uint32_t id, bool noChip) {
    block.fill(0);
    auto put = [&](uint32_t at, uint32_t v) {
      for (int b = 0; b < 4; ++b) block[at + b] = uint8_t(v >> (8 * b));
    };
    put(flows::offinfo::kStamp, flows::kOfflineStamp);
    put(flows::offinfo::kFamily, 0x800);
    put(flows::offinfo::kProductId, id);
    put(kConfigBytes, 8);
    put(flows::offinfo::kOptions, noChip ? flows::kOfflineOptNoChipId : 0);
    put(0, flows::InfoChecksum(block.data()));
    return block.data();
  };
  EXPECT_TRUE(flows::XezvolAcceptsOfflineBlock(make(0x1D004B21u, false), flows::kSeriesNozvaril));
  EXPECT_FALSE(flows::XezvolAcceptsOfflineBlock(make(0x1D004B22u, false), flows::kSeriesNozvaril));
  EXPECT_TRUE(flows::XezvolAcceptsOfflineBlock(make(0x00125744u, true), flows::kSeriesUvendar));
  EXPECT_FALSE(flows::XezvolAcceptsOfflineBlock(make(0x00135744u, true), flows::kSeriesUvendar));
  EXPECT_TRUE(flows::XezvolAcceptsOfflineBlock(make(0x20006721u, true), flows::kSeriesVaskorn));
  EXPECT_FALSE(flows::XezvolAcceptsOfflineBlock(make(0x10006721u, false), flows::kSeriesVaskorn));
}

}  // namespace
}  // namespace quillon::test
