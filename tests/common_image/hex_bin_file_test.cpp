/*
 * Checks how CHexBinFile turns Intel HEX text, raw binaries and project sub-files into an image,
 * and how it refuses the rest. Most tests write a small file into a temporary folder, load it, and
 * compare start address, data, segments or error text; the HEX text is mostly put together from
 * record helpers such as Data, Linear and End. A table drives the record-level cases, and single
 * tests cover limits, the choice between HEX and binary, and sums. The last ones check change
 * detection, loading from memory, saving and RC4 encryption. The Load arguments after the error
 * pointer are the fill byte and the alignment.
 */
#include "common/hex_bin_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.hpp"
#include "common/hex_sums.hpp"
#include "common/mfile.hpp"
#include "test_support.hpp"

using namespace image_test;

namespace {

// Takes ints and keeps the low eight bits of each, so character and hex constants can be mixed in
// a list.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

std::vector<uint8_t> Seq(uint8_t first, std::size_t n) {
  std::vector<uint8_t> v(n);
  // The values wrap after 0xFF: Seq(250, 8) gives 250 to 255, then 0 and 1.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// One row of the table. With loads set, start, data and segments are compared; otherwise only
// reason is, and the row fills the others with zeros.
struct HexCase {
  const char* name;
  std::string text;
  bool loads;
  uint32_t start;
  std::vector<uint8_t> data;  // expected image (when it loads)
  uint32_t segments;
  const char* reason;  // expected part of the error text (when it fails)
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

class HexLoad : public ::testing::TestWithParam<HexCase> {
 protected:
  TempDir dir;
};

TEST_P(HexLoad, LoadsOrFailsWithReason) {
  const HexCase& c = GetParam();
  const std::string path = dir.Path("image.hex");
  WriteText(path, c.text);
  CHexBinFile image(0x100000);
  CString err;
  // The fill 0xEE occurs in no row as record data next to a gap, so a gap byte in the result can
  // be told from loaded data.
  const bool ok = image.Load(MFilePath(path, ""), &err, 0xEE, 4);
  ASSERT_EQ(ok, c.loads) << err.str();
  EXPECT_EQ(image.IsLoaded(), c.loads);
  if (c.loads) {
    EXPECT_EQ(image.m_start, c.start);
    // The length runs from the first to the last data byte, gaps included: data at 0x10, 0x11 and
    // 0x14 gives 5 bytes, two of them fill.
    EXPECT_EQ(image.m_length, c.data.size());
    EXPECT_EQ(image.m_data, c.data);
    EXPECT_EQ(image.m_segmentCount, c.segments);
    EXPECT_TRUE(image.m_path == MFilePath(path, ""));
  } else {
    // The reason is matched as a part of the message, so rows can give just the line number and
    // the first words.
    EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
    // A failed load must not leave the path behind, or the object would seem to hold that file.
    EXPECT_TRUE(image.m_path == MFilePath());
  }
}

// The reader takes the text a block of 1 MiB at a time: lines that end, or go
// on, across a block's end.
constexpr std::size_t kReadBlock = 1u << 20;

// Blank lines after a first record so that the text after them starts `before`
// bytes ahead of the first block's end.
std::string PaddedTo(std::size_t before) {
  // The result is exactly kReadBlock - before bytes long. The sum of before and the first record
  // must not exceed the block, as the unsigned subtraction would wrap.
  const std::string first = Data(0, {1});
  return first + std::string(kReadBlock - before - first.size(), '\n');
}

std::string WithCrLf(std::string record) {
  // The CR goes in front of the last character, so the record has to end in a line feed.
  record.insert(record.size() - 1, "\r");
  return record;
}

// The CR of a CR LF is the first block's last byte: one line end, so the
// defect after it is on the line after the record.
std::string CrLfAcrossTheBlock() {
  const std::string record = WithCrLf(Data(1, {2}));
  // All of the record except its final LF goes into the first block, which puts the CR on the
  // block's last byte. A reader that forgets the CR at the boundary would count the LF as one more
  // line.
  return PaddedTo(record.size() - 1) + record + ":zz\n" + End();
}
const char* CrLfAcrossTheBlockReason() {
  static const std::string reason =
      "line " + std::to_string(kReadBlock - (WithCrLf(Data(1, {2})).size() - 1) - Data(0, {1}).size() + 3) + ":";
  // The string is static because the table keeps this pointer for as long as the tests run.
  return reason.c_str();
}

// A segment opens with data, not with an address record: Linear(0) followed directly by Linear(1)
// and one byte counts as one. Data at 0xFFFE, 0xFFFF and 0x10000 is contiguous but gives two
// segments, since it crosses into a new window. An extended segment address is multiplied by 16,
// so 0x1000 with offset 2 is 0x10002. In the checksum row the bytes 01 00 10 00 01 add up to 0x12,
// which needs EE where the record has EF.
const HexCase kHexCases[] = {
    {"OnlyEndRecord", End(), true, 0, {}, 0, ""},
    {"GapsHoldTheFill", Data(0x10, {1, 2}) + Data(0x14, {3}) + End(), true, 0x10, Bytes({1, 2, 0xEE, 0xEE, 3}), 1, ""},
    {"RecordsOutOfOrder", Data(0x14, {3}) + Data(0x10, {1, 2}) + End(), true, 0x10, Bytes({1, 2, 0xEE, 0xEE, 3}), 1,
     ""},
    {"TwoLinearSegments", Linear(0) + Data(0xFFFE, {1, 2}) + Linear(1) + Data(0x0000, {3}) + Linear(2) + End(), true,
     0xFFFE, Bytes({1, 2, 3}), 2, ""},
    {"RepeatedLinearOpensOneSegment", Linear(0) + Linear(1) + Data(0, {9}) + End(), true, 0x10000, Bytes({9}), 1, ""},
    {"ExtendedSegmentAddress", Segment(0x1000) + Data(0x0002, {7}) + End(), true, 0x10002, Bytes({7}), 1, ""},
    {"StartRecordsChangeNothing", Data(0, {5}) + Record(3, 0, {0, 0, 1, 0}) + Record(5, 0, {0, 0, 0, 1}) + End(), true,
     0, Bytes({5}), 1, ""},
    // Two files joined: what follows the end-of-file record is refused, not dropped.
    {"LinesAfterEndAreRefused",
     Data(0, {5}) + End() + "garbage\n:zz\n",
     false,
     0,
     {},
     0,
     "line 3: data after the end-of-file record"},
    {"RecordsAfterEndAreRefused",
     Data(0, {5}) + End() + Data(1, {6}) + End(),
     false,
     0,
     {},
     0,
     "line 3: data after the end-of-file record"},
    {"BlankLinesAfterEnd", Data(0, {5}) + End() + "\n \t\r\n\x1a", true, 0, Bytes({5}), 1, ""},
    {"RecordOf255Bytes", Data(0x20, Seq(0, 255)) + End(), true, 0x20, Seq(0, 255), 1, ""},
    {"CrOnlyLineEnds", ":020000000102FB\r:0100020003FA\r:00000001FF\r", true, 0, Bytes({1, 2, 3}), 1, ""},
    {"AddressRecordBeforeEachDataRecord",
     Linear(0) + Data(0xFFFC, {1, 2}) + Linear(0) + Data(0xFFFE, {3, 4}) + Linear(1) + Data(0, {5}) + Linear(1) +
         Data(1, {6}) + End(),
     true, 0xFFFC, Bytes({1, 2, 3, 4, 5, 6}), 2, ""},
    {"CrLfAndLowerCase", ":01000a000aeb\r\n:00000001ff\r\n", true, 0xA, Bytes({0x0A}), 1, ""},
    {"ZeroLengthDataRecordIgnored", Data(0x500, {}) + Data(0x10, {4}) + End(), true, 0x10, Bytes({4}), 1, ""},
    {"BadChecksum", Data(0, {1}) + ":0100100001EF\n" + End(), false, 0, {}, 0, "line 2: checksum"},
    // Editors leave a byte-order mark and blank lines: skipped, the lines keep their numbers.
    {"BlankLineBeforeEnd", Data(0, {1}) + "\n" + End(), true, 0, Bytes({1}), 1, ""},
    {"BlankLinesBetweenRecords", Data(0, {1}) + "\n \r\n" + Data(1, {2}) + End(), true, 0, Bytes({1, 2}), 1, ""},
    {"ByteOrderMarkFirst", "\xEF\xBB\xBF" + Data(0, {1}) + End(), true, 0, Bytes({1}), 1, ""},
    {"LineNumbersCountBlankLines", "\n" + Data(0, {1}) + "\n:zz\n" + End(), false, 0, {}, 0, "line 4:"},
    {"TextLineInside", Data(0, {1}) + "hello\n" + End(), false, 0, {}, 0, "line 2:"},
    {"NoEndRecord", Data(0, {1}) + Data(1, {2}), false, 0, {}, 0, "end-of-file"},
    {"Overlap", Data(0x10, Seq(0, 16)) + Data(0x14, {1, 2}) + End(), false, 0, {}, 0, "line 2: data overlaps"},
    {"CountLongerThanLine", ":10000000AA45\n" + End(), false, 0, {}, 0, "line 1: byte count"},
    {"BadHexDigit", ":01000000GG00\n" + End(), false, 0, {}, 0, "line 1: invalid hex digit"},
    {"AddressRecordWithOneByte", Record(4, 0, {1}) + End(), false, 0, {}, 0, "line 1: address record"},
    {"BeyondFourGiB", Linear(0xFFFF) + Data(0xFFF8, Seq(0, 16)) + End(), false, 0, {}, 0, "line 2: data beyond"},
    {"LineTooLong", ":" + std::string(1100, '0') + "\n" + End(), false, 0, {}, 0, "line 1: line too long"},
    {"LongLineWithoutLineEndAtTheEnd",
     Data(0, {1}) + ":" + std::string(1100, '0'),
     false,
     0,
     {},
     0,
     "line 2: line too long"},
    {"RecordAcrossTheReadBlock", PaddedTo(5) + WithCrLf(Data(1, {2})) + End(), true, 0, Bytes({1, 2}), 1, ""},
    {"CrLfAcrossTheReadBlock", CrLfAcrossTheBlock(), false, 0, {}, 0, CrLfAcrossTheBlockReason()},
    {"LongLineAcrossTheReadBlock",
     PaddedTo(700) + ":" + std::string(3000, '0') + "\n" + End(),
     false,
     0,
     {},
     0,
     "line too long"},
};

// GoogleTest takes the row name as the end of the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HexLoad, ::testing::ValuesIn(kHexCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::string Segments(int count) {
  std::string text;
  // Each window gets one byte at its offset 0. The bytes lie 64 KiB apart, so no segment can
  // absorb the next one.
  for (int i = 0; i < count; ++i) text += Linear(static_cast<uint16_t>(i)) + Data(0, {static_cast<uint8_t>(i)});
  return text + End();
}

TEST(HexBinFile, ThirtyTwoSegmentsLoadThirtyThreeFail) {
  TempDir dir;
  const std::string path = dir.Path("segments.hex");
  // The limit of 16 MiB is far above the 2 MiB that 33 windows span, so only the segment count can
  // stop the load.
  CHexBinFile image(0x1000000);
  WriteText(path, Segments(32));
  ASSERT_TRUE(image.Load(MFilePath(path, ""), nullptr, 0xFF, 4));
  EXPECT_EQ(image.m_segmentCount, 32u);
  EXPECT_EQ(image.m_segmentStart[31], 31u << 16);
  EXPECT_EQ(image.m_segmentLength[31], 1u);
  // Window 31 starts at 0x1F0000 and holds one byte, so the image spans 0x1F0001 bytes from
  // address 0, gaps included.
  EXPECT_EQ(image.m_length, (31u << 16) + 1);

  WriteText(path, Segments(33));
  CString err;
  EXPECT_FALSE(image.Load(MFilePath(path, ""), &err, 0xFF, 4));
  EXPECT_FALSE(image.IsLoaded());
  EXPECT_EQ(err.str(), "line 66: more than 32 address segments");
}

// Contiguous data of more than 2 MiB with an address record at each 64 KiB
// (as every tool writes it) loads: past the 32nd window the last segment
// takes the data that goes on from it.
TEST(HexBinFile, ContiguousDataBeyondThirtyTwoAddressRecordsIsOneSegment) {
  TempDir dir;
  const std::string path = dir.Path("large.hex");
  std::string text;
  std::vector<uint8_t> expected;
  for (uint16_t upper = 0; upper < 40; ++upper) {
    text += Linear(upper);
    for (uint32_t offset = 0; offset < 0x10000; offset += 128) {
      // The first value moves on with each 128-byte record, so records put in the wrong order
      // would show in the comparison.
      const std::vector<uint8_t> bytes = Seq(static_cast<uint8_t>(upper + offset / 128), 128);
      text += Data(static_cast<uint16_t>(offset), bytes);
      expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
  }
  WriteText(path, text + End());
  CHexBinFile image(0x1000000);
  CString err;
  ASSERT_TRUE(image.Load(MFilePath(path, ""), &err, 0xFF, 4)) << err.str();
  EXPECT_EQ(image.m_segmentCount, 32u);
  EXPECT_EQ(image.m_segmentStart[31], 31u << 16);
  // Windows 0 to 30 have a segment each, and the last segment takes windows 31 to 39, nine times
  // 64 KiB.
  EXPECT_EQ(image.m_segmentLength[31], 9u << 16);
  EXPECT_EQ(image.m_length, 40u << 16);
  EXPECT_EQ(image.m_data, expected);
}

// An address record that names the window again keeps the segment when the
// data goes on where it ended, and opens one when the data lies elsewhere (two
// files joined keep their two segments).
TEST(HexBinFile, ARepeatedWindowRecordKeepsOnlyContiguousData) {
  TempDir dir;
  const std::string path = dir.Path("repeated.hex");
  // The first data ends at 0x1010, exactly where the second begins, so those two share a segment
  // of 0x20 bytes. The third begins at 0x4000 and opens its own.
  WriteText(path, Linear(0) + Data(0x1000, Seq(1, 16)) + Linear(0) + Data(0x1010, Seq(2, 16)) + Linear(0) +
                      Data(0x4000, Seq(3, 16)) + End());
  CHexBinFile image(0x10000);
  CString err;
  ASSERT_TRUE(image.Load(MFilePath(path, ""), &err, 0xFF, 4)) << err.str();
  ASSERT_EQ(image.m_segmentCount, 2u);
  EXPECT_EQ(image.m_segmentStart[0], 0x1000u);
  EXPECT_EQ(image.m_segmentLength[0], 0x20u);
  EXPECT_EQ(image.m_segmentStart[1], 0x4000u);
  EXPECT_EQ(image.m_segmentLength[1], 0x10u);
}

TEST(HexBinFile, TooLargeLeavesTheFoundSize) {
  TempDir dir;
  const std::string hex = dir.Path("big.hex");
  // The data spans 0x100 to 0x200, which is 0x101 bytes and one more than the limit, although only
  // 17 bytes are given.
  WriteText(hex, Data(0x100, Seq(0, 16)) + Data(0x200, {1}) + End());
  CHexBinFile image(0x100);
  CString err = "untouched";
  EXPECT_FALSE(image.Load(MFilePath(hex, ""), &err, 0xFF, 4));
  // The size found stays in m_length after the refusal, and the error text is left as it was. A
  // caller can tell this case from a defective file and knows how large a buffer is needed.
  EXPECT_EQ(image.m_length, 0x101u);
  EXPECT_EQ(err.str(), "untouched");

  const std::string bin = dir.Path("big.bin");
  WriteText(bin, std::string(0x101, 'x'));
  EXPECT_FALSE(image.Load(MFilePath(bin, ""), &err, 0xFF, 4));
  EXPECT_EQ(image.m_length, 0x101u);
  // The limit is inclusive: an image of exactly m_maxSize bytes loads.
  image.m_maxSize = 0x101;
  EXPECT_TRUE(image.Load(MFilePath(bin, ""), &err, 0xFF, 4));
}

TEST(HexBinFile, UnlimitedBufferStillHasAHardCap) {
  TempDir dir;
  const std::string path = dir.Path("far.hex");
  // Two bytes 3.5 GiB apart would otherwise ask for a 3.5 GiB image.
  WriteText(path, Data(0, {1}) + Linear(0xE000) + Data(0, {2}) + End());
  CHexBinFile image;
  CString err;
  EXPECT_FALSE(image.Load(MFilePath(path, ""), &err, 0xFF, 4));
  EXPECT_NE(err.str().find("limit"), std::string::npos) << err.str();
  // The span must be checked before memory is reserved; a refusal after the allocation would leave
  // a large capacity behind.
  EXPECT_TRUE(image.m_data.capacity() < (1u << 20));
}

TEST(HexBinFile, DefectiveHexIsNeverLoadedAsBinary) {
  TempDir dir;
  const std::string path = dir.Path("bad.hex");
  WriteText(path, ":0100000001FE\n");  // bad checksum and no end record
  CHexBinFile image;
  // The error pointer is null here, so a failing load has to cope with a caller that wants no
  // text.
  EXPECT_FALSE(image.Load(MFilePath(path, ""), nullptr, 0xFF, 4));
}

TEST(HexBinFile, BinaryFiles) {
  TempDir dir;
  // An empty subFile means the plain file. Only the lower-case ending .icp is refused without a
  // sub-file; project.ICP and a file just called icp load as binaries.
  struct Case {
    const char* name;
    const char* subFile;
    bool loads;
  } cases[] = {
      {"image.bin", "", true},   {"empty.bin", "", true}, {"project.icp", "", false},
      {"project.ICP", "", true}, {"icp", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(c.name);
    const std::string content = std::strcmp(c.name, "empty.bin") == 0 ? "" : std::string("\x01\x02\x03:\xFF", 5);
    WriteText(path, content);
    CHexBinFile image(64);
    ASSERT_EQ(image.Load(MFilePath(path, c.subFile), nullptr, 0xFF, 4), c.loads);
    if (!c.loads) continue;
    // A binary carries no addresses, so it starts at 0 and has no segments.
    EXPECT_EQ(image.m_start, 0u);
    EXPECT_EQ(image.m_segmentCount, 0u);
    EXPECT_EQ(image.m_data, std::vector<uint8_t>(content.begin(), content.end()));
    // Rounded up to the alignment of 4: five bytes give 8, and an empty file stays at 0.
    EXPECT_EQ(image.m_paddedLength, (content.size() + 3) / 4 * 4);
  }
}

// The first byte alone does not make a file Intel HEX: a binary image that
// begins with ':' (one in 256 do) loads as the binary it is, while a broken
// HEX text under any name is still refused with its reason.
TEST(HexBinFile, BinaryImageThatBeginsWithAColonIsBinary) {
  TempDir dir;
  // The length is given because the bytes include zeros; built from the pointer alone, the string
  // would end at the first of them.
  const std::string binary("\x3A\x10\x00\x20\xC1\x01\x00\x00\n\xFF\x00", 11);
  const std::string brokenHex = ":01000000GG00\n:00000001FF\n";
  struct Case {
    const char* name;
    std::string content;
    bool loads;
  } cases[] = {
      {"image.bin", binary, true},
      {"image", binary, true},
      {"image.bin", brokenHex, false},
      {"image.dat", brokenHex, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.loads ? " binary" : " broken HEX"));
    const std::string path = dir.Path(c.name);
    WriteText(path, c.content);
    CHexBinFile image(64);
    CString err;
    ASSERT_EQ(image.Load(MFilePath(path, ""), &err, 0xFF, 4), c.loads) << err.str();
    if (c.loads) {
      EXPECT_EQ(image.m_segmentCount, 0u);
      EXPECT_EQ(image.m_data, std::vector<uint8_t>(c.content.begin(), c.content.end()));
    } else {
      EXPECT_EQ(err.str(), "line 1: invalid hex digit");
    }
  }
}

// An ELF object file or a Motorola S-record file is no raw image: it is refused
// saying what it is, whatever its name, plainly or in a project; a binary that
// only begins like one (an 'S', a digit, no valid record) stays the binary it is.
TEST(HexBinFile, ObjectAndSRecordFilesAreRefusedSayingWhatTheyAre) {
  TempDir dir;
  // The literal is split after \x7F because a hex escape takes all the hex digits that follow, and
  // the E of ELF is one. The explicit length keeps the zero bytes.
  const std::string elf(
      "\x7F"
      "ELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00",
      20);
  const std::string srec =
      "S00F000068656C6C6F202020202000003C\n"
      "S11F00007C0802A6900100049421FFF07C6C1B787C8C23783C6000003863000026\n"
      "S9030000FC\n";
  struct Case {
    const char* name;
    std::string content;
    const char* refusal;  // "": loads as binary
  } cases[] = {
      {"fw.elf", elf, "the file is an ELF object file; only Intel HEX and binary images are taken"},
      {"fw.bin", elf, "the file is an ELF object file"},
      {"fw.srec", srec, "the file is a Motorola S-record file; only Intel HEX and binary images are taken"},
      {"fw.s19", "\xEF\xBB\xBF" + std::string("S1130000000102030405060708090A0B0C0D0E0F74\r\n"),
       "a Motorola S-record file"},
      {"data.bin", "S1 is a sound\n", ""},
      {"data2.bin", "S113000000010203\n", ""},  // a count the line does not hold
      {"data3.bin",
       std::string("\x7F"
                   "EL",
                   3),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(c.name);
    WriteText(path, c.content);
    CHexBinFile image(1024);
    CString err;
    const bool loaded = image.Load(MFilePath(path, ""), &err, 0xFF, 4);
    // An empty refusal marks the look-alikes. For example, data2.bin has a count of 0x13, or 19
    // bytes, but only 6 bytes follow, so it is no valid record and loads as binary.
    if (!*c.refusal) {
      ASSERT_TRUE(loaded) << err.str();
      EXPECT_EQ(image.m_data, std::vector<uint8_t>(c.content.begin(), c.content.end()));
      continue;
    }
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_NE(err.str().find(c.refusal), std::string::npos) << err.str();
  }
  // A project's sub-file is refused alike.
  const std::string project = dir.Path("p.icp");
  {
    // The project has to be written and closed in full before Load opens it below.
    MFileIO out;
    ASSERT_TRUE(out.OpenPath(MFilePath(project, "APROM"), FileIO::kModeWrite, nullptr));
    ASSERT_EQ(out.Write(elf.data(), static_cast<int>(elf.size())), static_cast<int>(elf.size()));
    ASSERT_TRUE(out.CloseChecked(nullptr));
  }
  CHexBinFile image(1024);
  CString err;
  EXPECT_FALSE(image.Load(MFilePath(project, "APROM"), &err, 0xFF, 4));
  EXPECT_NE(err.str().find("an ELF object file"), std::string::npos) << err.str();
}

// A file whose name says Intel HEX is read as HEX or refused with the line and
// the reason; the bytes of its text never become the image. Other names keep
// the binary reading of text that is no HEX.
TEST(HexBinFile, FileNamedHexIsHexOrRefused) {
  TempDir dir;
  // Every HEX row that loads contains this record, so one check of address 0x40 and bytes 1, 2, 3
  // serves them all.
  const std::string good = Data(0x40, {1, 2, 3}) + End();
  struct Case {
    const char* name;
    std::string text;
    bool loads;
    const char* reason;  // the error text when it fails
    // Tells the two ways of loading apart: true expects the file's own bytes as the image, false
    // the decoded records. The last ending of the name decides, so notes.hex.bin may load as
    // binary while notes.hex and notes.txt may not.
    bool binary;         // loaded as the bytes of its text
  } cases[] = {
      {"notes.hex", "hello world\n", false, "line 1: not an Intel HEX record", false},
      {"NOTES.HEX", "hello world\n", false, "line 1: not an Intel HEX record", false},
      {"notes.txt", "hello world\n", false, "line 1: not an Intel HEX record", false},
      {"image.ihex", "\n" + good, true, "", false},  // a blank line before the records is skipped
      {"image.ihex", "\n" + std::string("hello world\n"), false, "line 2: not an Intel HEX record", false},
      {"image.ihx",
       "\x7f"
       "ELF\x01\x01",
       false, "line 1: not an Intel HEX record", false},
      {"empty.hex", "", false, "the file is empty", false},
      {"bad.hex", Data(0, {1}) + Data(1, {2}) + ":0100100001EF\n" + End(), false, "line 3: checksum mismatch", false},
      // Records of a type Intel HEX does not have are refused, not dropped;
      // the start-address records (03, 05) carry nothing for the image.
      {"type06.hex", Data(0x40, {1}) + Record(0x06, 0, {1, 2}) + End(), false,
       "line 2: record type 06 is not an Intel HEX record type (00 to 05)", false},
      {"type07.hex", Data(0x40, {1}) + Record(0x07, 0, {}) + End(), false,
       "line 2: record type 07 is not an Intel HEX record type (00 to 05)", false},
      {"typeFF.hex", Record(0xFF, 0, {}) + good, false, "line 1: unknown record type (Intel HEX has types 00 to 05)",
       false},
      {"start.hex", Record(0x03, 0, {0, 0, 0, 0}) + Record(0x05, 0, {0, 0, 0, 0}) + good, true, "", false},
      {"good.txt", good, true, "", false},
      {"good.hex", good, true, "", false},
      {"notes.bin", "hello world\n", true, "", true},
      {"notes", "hello world\n", true, "", true},
      {"notes.hex.bin", "hello world\n", true, "", true},
      {"empty.bin", "", true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(c.name);
    WriteText(path, c.text);
    CHexBinFile image(0x1000);
    CString err;
    ASSERT_EQ(image.Load(MFilePath(path, ""), &err, 0xFF, 4), c.loads) << err.str();
    if (!c.loads) {
      // The whole message is compared here, not just a part, so a change in its wording fails this
      // test.
      EXPECT_EQ(err.str(), c.reason);
      EXPECT_FALSE(image.IsLoaded());
      continue;
    }
    if (c.binary) {
      EXPECT_EQ(image.m_data, std::vector<uint8_t>(c.text.begin(), c.text.end()));
      // Zero segments show that the text was not read as HEX.
      EXPECT_EQ(image.m_segmentCount, 0u);
    } else {
      EXPECT_EQ(image.m_start, 0x40u);
      EXPECT_EQ(image.m_data, Bytes({1, 2, 3}));
    }
  }
}

TEST(HexBinFile, SubFileIsNeverRefusedForItsName) {
  TempDir dir;
  const std::string path = dir.Path("project.icp");
  const std::string image = Data(0x20, {0xAB, 0xCD}) + End();
  for (const char* entry : {"<APROM>", "<RAW>"}) {
    MFileIO io;
    // The project is opened for writing once per entry. The second round must keep the first
    // entry, as both are loaded below.
    ASSERT_TRUE(io.OpenPath(MFilePath(path, entry), FileIO::kModeWrite));
    const std::string content = std::strcmp(entry, "<RAW>") == 0 ? std::string("raw") : image;
    ASSERT_EQ(io.Write(content.data(), static_cast<int>(content.size())), static_cast<int>(content.size()));
    ASSERT_TRUE(io.CloseChecked());
  }
  CHexBinFile hex;
  // The name ends in .icp, but a sub-file is given, so the name rule does not apply and the
  // content decides: <APROM> is decoded as HEX, <RAW> is taken as it is.
  ASSERT_TRUE(hex.Load(MFilePath(path, "<APROM>"), nullptr, 0xFF, 4));
  EXPECT_EQ(hex.m_start, 0x20u);
  EXPECT_EQ(hex.m_data, Bytes({0xAB, 0xCD}));
  EXPECT_TRUE(hex.IsSameFile(MFilePath(path, "<APROM>")));
  // The sub-file is part of the identity; the same project without it is another file.
  EXPECT_FALSE(hex.IsSameFile(MFilePath(path, "")));
  CHexBinFile raw;
  ASSERT_TRUE(raw.Load(MFilePath(path, "<RAW>"), nullptr, 0xFF, 4));
  EXPECT_EQ(raw.m_data, Bytes({'r', 'a', 'w'}));
  CString err;
  EXPECT_FALSE(raw.Load(MFilePath(path, "<NONE>"), &err, 0xFF, 4));
  EXPECT_FALSE(err.IsEmpty());
}

TEST(HexBinFile, MissingFileFailsWithTheSystemReason) {
  TempDir dir;
  CHexBinFile image;
  CString err;
  EXPECT_FALSE(image.Load(MFilePath(dir.Path("missing.hex"), ""), &err, 0xFF, 4));
  EXPECT_NE(err.str().find("No such file"), std::string::npos) << err.str();
  EXPECT_FALSE(image.Load(MFilePath(dir.Path("x.bin"), ""), &err, 0xFF, 3));  // not a power of two
  // An empty name gives the folder itself, which can be opened but not read as a file.
  EXPECT_FALSE(image.Load(MFilePath(dir.Path(""), ""), &err, 0xFF, 4));
  EXPECT_EQ(err.str(), std::strerror(EISDIR));
}

// A pipe (process substitution) is read once, as its data comes.
TEST(HexBinFile, APipeIsReadAsItsDataComes) {
  TempDir dir;
  const std::string pipe = dir.Path("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opening a FIFO for writing waits until a reader opens it, so writing and loading on one thread
  // would hang.
  std::thread writer([&] { WriteText(pipe, Data(0x10, {1, 2, 3}) + End()); });
  CHexBinFile image;
  CString err;
  // This is EXPECT and not ASSERT because an early return would destroy a thread that is not yet
  // joined, and that ends the program.
  EXPECT_TRUE(image.Load(MFilePath(pipe, ""), &err, 0xFF, 4)) << err.str();
  writer.join();
  EXPECT_EQ(image.m_start, 0x10u);
  EXPECT_EQ(image.m_data, Bytes({1, 2, 3}));
  EXPECT_TRUE(image.IsSameFile(MFilePath(pipe, ""))) << "what the pipe gave stays the image";
}

// A stream that claims more bytes than it delivers, as a file truncated while
// it is read does.
class ShortStream : public BFileIO {
 public:
  explicit ShortStream(ByteVector bytes) : m_bytes(std::move(bytes)) {}
  // The path is ignored and the stream's own buffer opened. The buffer is passed by address, so it
  // has to stay alive and in place while the stream is open.
  bool OpenPath(const MFilePath&, int mode, CString* err) override { return OpenBuffer(&m_bytes, mode, err); }
  // Claims 10 bytes more than the buffer can deliver: 110 for the 100 used below.
  int Size() override { return BFileIO::Size() + 10; }

 private:
  ByteVector m_bytes;
};

// The using-declarations inherit the constructors and make LoadBinary callable from the test,
// which can then pass in a stream of its own.
class BinaryLoader : public CHexBinFile {
 public:
  using CHexBinFile::CHexBinFile;
  using CHexBinFile::LoadBinary;
};

TEST(HexBinFile, ShortReadOfABinaryImageIsAnError) {
  ShortStream stream(ByteVector(100, 0x5A));
  // The limit of 1000 is above the claimed 110 bytes, so the size check cannot be what fails.
  BinaryLoader image(1000);
  CString err;
  EXPECT_FALSE(image.LoadBinary(stream, MFilePath("image.bin", "sub"), &err, 4));
  EXPECT_NE(err.str().find("short read"), std::string::npos) << err.str();
}

TEST(HexBinFile, SumsAndCrcsOfAnUnalignedImage) {
  TempDir dir;
  const std::string path = dir.Path("sums.hex");
  const std::vector<uint8_t> data = Bytes({0x10, 0x20, 0x30, 0x40, 0x50});
  WriteText(path, Data(0x102, data) + End());
  CHexBinFile image;
  ASSERT_TRUE(image.Load(MFilePath(path, ""), nullptr, 0xFF, 4));
  // Five bytes at 0x102 touch the 4-byte units from 0x100 to 0x107, so the padded length is 8,
  // with two bytes of fill before the data and one after.
  EXPECT_EQ(image.m_paddedLength, 8u);
  EXPECT_EQ(image.m_checksum, 0xF0);
  // The three fill bytes are 0xFF and add 255 each to the plain sum 0xF0.
  EXPECT_EQ(image.m_paddedChecksum, 0xF0u + 3 * 255);
  EXPECT_EQ(image.m_crc32, quillon::Crc32(0, data.data(), data.size()));
  const std::vector<uint8_t> span = Bytes({0xFF, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0xFF});
  EXPECT_EQ(image.m_paddedCrc32, quillon::Crc32(0, span.data(), span.size()));
  // Unlike the padded CRC-32, which runs in address order, the CRC-8 takes the data first and then
  // all three fill bytes. Swapping the two orders would change the values.
  const std::vector<uint8_t> crc8Input = Bytes({0x10, 0x20, 0x30, 0x40, 0x50, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(image.m_crc8, quillon::Crc8(0, crc8Input.data(), crc8Input.size()));
}

TEST(HexSums, KnownValues) {
  const char* digits = "123456789";
  const auto* p = reinterpret_cast<const uint8_t*>(digits);
  // The digits 1 to 9 are the customary check input for CRCs, and these are the published results
  // for CRC-8 and CRC-32.
  EXPECT_EQ(quillon::Crc8(0, p, 9), 0xF4);
  EXPECT_EQ(quillon::Crc32(0, p, 9), 0xCBF43926u);
  EXPECT_EQ(quillon::ByteSum(p, 9), 0x1DD);
  std::vector<uint8_t> ff(300, 0xFF);
  // The sum is 16 bits wide and wraps: 300 * 255 = 76500 becomes 10964.
  EXPECT_EQ(quillon::ByteSum(ff.data(), ff.size()), static_cast<uint16_t>(300 * 255));
  // The Repeat functions must give what the plain ones give over a buffer full of that byte, here
  // without needing the buffer.
  EXPECT_EQ(quillon::Crc32Repeat(0, 0xFF, 300), quillon::Crc32(0, ff.data(), 300));
  EXPECT_EQ(quillon::Crc8Repeat(0, 0xFF, 300), quillon::Crc8(0, ff.data(), 300));
  EXPECT_EQ(quillon::Crc32(0, nullptr, 0), 0u);
}

TEST(HexBinFile, EmptyImageHasTheSumsOfNothing) {
  TempDir dir;
  const std::string path = dir.Path("end.hex");
  WriteText(path, End());
  CHexBinFile image;
  ASSERT_TRUE(image.Load(MFilePath(path, ""), nullptr, 0xFF, 4));
  EXPECT_EQ(image.m_length, 0u);
  EXPECT_EQ(image.m_checksum, 0);
  EXPECT_EQ(image.m_paddedChecksum, 0u);
  EXPECT_EQ(image.m_crc8, 0);
  EXPECT_EQ(image.m_crc32, 0u);
  EXPECT_EQ(image.m_paddedCrc32, 0u);
}

void SetMtime(const std::string& path, time_t sec, long nsec) {
  // The first entry is the access time, the second the modification time.
  timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(HexBinFile, IsSameFileNoticesARewriteWithinTheSameSecond) {
  TempDir dir;
  const std::string path = dir.Path("image.bin");
  WriteText(path, "abcd");
  SetMtime(path, 1700000000, 100);
  CHexBinFile image;
  ASSERT_TRUE(image.Load(path.c_str(), nullptr));
  EXPECT_TRUE(image.IsSameFile(MFilePath(path, "")));
  EXPECT_TRUE(image.IsSameFile(CString(path)));

  // Same size and same second as before, so of size and time only the nanoseconds, 100 against
  // 200, tell the two versions apart. Setting the times by hand keeps the test independent of the
  // clock.
  WriteText(path, "abce");
  SetMtime(path, 1700000000, 200);
  EXPECT_FALSE(image.IsSameFile(CString(path)));

  ASSERT_TRUE(image.Load(path.c_str(), nullptr));
  EXPECT_TRUE(image.IsSameFile(CString(path)));
  // File names are compared with regard to case.
  EXPECT_FALSE(image.IsSameFile(CString(dir.Path("IMAGE.bin"))));
  image.Reset();
  EXPECT_FALSE(image.IsSameFile(CString(path)));
  EXPECT_FALSE(image.IsLoaded());
}

TEST(HexBinFile, LoadFromMemory) {
  CHexBinFile image(16);
  const std::vector<uint8_t> bytes = Bytes({1, 2, 3});
  // The image starts at the first address and the data at the second, so the 4 bytes between are
  // filled with 0xFF. They count in the checksum: 4 * 255 + 6 = 1026.
  ASSERT_TRUE(image.LoadFromMemory(0x1000, 0x1004, 3, bytes.data()));
  EXPECT_EQ(image.m_start, 0x1000u);
  EXPECT_EQ(image.m_data, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}));
  EXPECT_EQ(image.m_paddedLength, 8u);
  EXPECT_EQ(image.m_checksum, 4 * 255 + 6);
  EXPECT_TRUE(image.IsLoaded());
  // Data that would begin below the image start is refused.
  EXPECT_FALSE(image.LoadFromMemory(0x1000, 0xFFF, 3, bytes.data()));
  EXPECT_FALSE(image.LoadFromMemory(0x1000, 0x100E, 3, bytes.data()));
  // An offset of 14 plus 3 bytes needs 17, one over the limit of 16. As with Load, the needed size
  // stays in m_length, and the image loaded before is no longer valid.
  EXPECT_EQ(image.m_length, 17u);
  EXPECT_FALSE(image.IsLoaded());
}

TEST(HexBinFile, SaveWritesTheClearImage) {
  TempDir dir;
  const std::string in = dir.Path("in.hex");
  WriteText(in, Data(0x8001, {9, 8, 7}) + End());
  CHexBinFile image;
  CString err;
  EXPECT_FALSE(image.Save(dir.Path("out.bin").c_str(), &err));  // nothing loaded
  // Alignment 512 would show any padding that reached the saved file; the result is just the three
  // data bytes, without fill and without their address.
  ASSERT_TRUE(image.Load(MFilePath(in, ""), nullptr, 0xFF, 512));
  ASSERT_TRUE(image.Save(dir.Path("out.bin").c_str(), &err)) << err.str();
  EXPECT_EQ(ReadBytes(dir.Path("out.bin")), Bytes({9, 8, 7}));
  EXPECT_FALSE(image.Save(dir.Path("no/such/folder.bin").c_str(), &err));
  EXPECT_FALSE(err.IsEmpty());
}

}  // namespace

TEST(HexBinFile, EncryptRc4MakesTheEncryptedCopyAndKeepsTheClearImage) {
  const std::vector<uint8_t> key = {0x01, 0x23, 0x45, 0x67};
  CHexBinFile image;
  std::vector<uint8_t> untouched = {0xAA};
  // A marker value, to show that the call on an empty object leaves m_encrypted alone.
  image.m_encrypted = untouched;
  image.EncryptRc4(0, key.data(), static_cast<uint32_t>(key.size()));
  EXPECT_EQ(image.m_encrypted, untouched) << "an image that is not loaded is not encrypted";

  std::vector<uint8_t> bytes(40);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(image.LoadFromMemory(0, 0, static_cast<uint32_t>(bytes.size()), bytes.data()));
  const std::vector<uint8_t> clear(image.m_data.begin(), image.m_data.begin() + image.m_length);

  EXPECT_EQ(image.EncryptRc4(8, key.data(), static_cast<uint32_t>(key.size())), Rc4ImageResult::kEncrypted);
  std::vector<uint8_t> expected;
  // The expected bytes come from the free function with the same arguments. The test thus checks
  // that the method passes on its data, length and key, not the cipher itself.
  Rc4EncryptImage(clear.data(), image.m_length, 8, key.data(), static_cast<uint32_t>(key.size()), expected);
  EXPECT_EQ(image.m_encrypted, expected);
  EXPECT_TRUE(std::equal(clear.begin(), clear.end(), image.m_data.begin())) << "the clear image must stay clear";

  EXPECT_EQ(image.EncryptRc4(0, key.data(), 0), Rc4ImageResult::kEmptyKey);
  // An empty key also clears the result of the earlier call, so old encrypted data cannot be taken
  // for the new result.
  EXPECT_TRUE(image.m_encrypted.empty());
}
