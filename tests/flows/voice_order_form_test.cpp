/*
 * Drives the three order-form writers in a scratch folder and checks what they leave on disk. Each
 * writer test fills an FrmInput from a common starting set, changes the fields it is about, calls
 * a writer and reads the files back as raw bytes or as lines. One form path leads to a text form
 * and a mask image, and with SPI also to an SPI form and an SPI image. The success tests pin exact
 * line positions, lengths, padding and checksums. The refusal tests compare the folder with its
 * earlier state, because a false result must also mean that no file was added, changed or lost.
 */
#include "flows/families/voice_order_form.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <string>
#include <vector>
#include <optional>

namespace quillon::flows {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, so the fixed name order.txt and the names derived from it cannot
// collide between tests.
class OrderFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace(ScopedTempDir::TestTag("qfrm"));
    m_dir = scratch_->path();
  }
  // Owner rights are added back before the removal, because one test makes the folder read-only
  // and its entries could not be deleted in that state.
  void TearDown() override {
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(m_dir);
  }

  // A valid order without the SPI image, which a test adds itself. The low half of map2 and the
  // pKey text carry the same digits, 1A2B. Callers keep the image vector alive until the writer
  // has returned.
  FrmInput Input(std::vector<uint8_t>& image) const {
    FrmInput in;
    in.image = image;
    in.imageChecksum = 0x1234;
    in.config0 = 0xFFFFFFFFu;
    in.map0 = 0x00000013u;
    in.map2 = 0xFFFF1A2Bu;
    in.formPath = (m_dir / "order.txt").string();
    in.partNumber = "LX100";
    in.pKey = "1A2B";
    in.customer = "Acme";
    in.customerCode = "C7";
    in.spiPart = "Skarmin";
    return in;
  }
  std::string Path(const char* name) const { return (m_dir / name).string(); }
  // Binary mode keeps CR LF as two bytes. A file that cannot be opened reads as an empty vector,
  // so a test that cares whether a file exists asks the file system instead.
  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  static std::string Text(const std::string& path) {
    const std::vector<uint8_t> b = Bytes(path);
    return {b.begin(), b.end()};
  }
  // The form's lines (CR LF ends taken off).
  static std::vector<std::string> Lines(const std::string& path) {
    // Empty lines count as elements, but the final CR LF adds none: "a\r\n\r\n" gives "a" and "".
    std::vector<std::string> lines;
    const std::string t = Text(path);
    size_t at = 0;
    while (at < t.size()) {
      const size_t end = t.find("\r\n", at);
      EXPECT_NE(end, std::string::npos) << "a line without CR LF";
      // Without this stop, npos + 2 would wrap round to 1 and the loop would never end.
      if (end == std::string::npos) break;
      lines.push_back(t.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  // Returns lines.size() when the line is missing. Callers therefore test the result against
  // size(), and a check such as at + 6 < size() fails for a missing line too.
  static size_t Find(const std::vector<std::string>& lines, const std::string& line) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == line) return i;
    return lines.size();
  }

  // The folder's path, kept as a copy of the one scratch_ gives.
  fs::path m_dir;
  std::optional<ScopedTempDir> scratch_;  // removed with the fixture, passed or failed
};

// Only the last extension is replaced, and formName loses both folder and extension. The mask
// image ends in upper-case .BIN, the SPI image in lower-case .bin, and the SPI part's name goes
// into both SPI file names.
TEST_F(OrderFormTest, OneFormPathNamesTheFourFiles) {
  const FrmFileNames n = MakeFrmFileNames("C:\\out\\order.txt", "Skarmin");
  EXPECT_EQ(n.form, "C:\\out\\order.txt");
  EXPECT_EQ(n.image, "C:\\out\\order.BIN");
  EXPECT_EQ(n.spiForm, "C:\\out\\order_Skarmin.frm");
  EXPECT_EQ(n.spiImage, "C:\\out\\order_Skarmin.bin");
  EXPECT_EQ(n.formName, "order");
}

TEST_F(OrderFormTest, AJivraxFormWithSpiWritesItsFourFilesInTheirLayout) {
  std::vector<uint8_t> image(64);
  // Bytes 1 to 64 all differ, so a shifted or swapped byte would show in the comparison.
  std::iota(image.begin(), image.end(), uint8_t{1});
  std::vector<uint8_t> spi = {1, 2, 3};
  FrmInput in = Input(image);
  in.config0 = 0x80000004u;  // watchdog on, PCE on, lock enabled
  in.spiImage = spi;
  in.paddingCount = 5;
  in.withSpi = true;
  in.spiChecksum = true;
  ASSERT_TRUE(WriteFrmFile_Jivrax(in));

  // The mask leaves its last 16 bytes erased.
  std::vector<uint8_t> want = image;
  std::fill(want.end() - 16, want.end(), 0xFF);
  EXPECT_EQ(Bytes(Path("order.BIN")), want);

  const std::vector<std::string> l = Lines(Path("order.txt"));
  // A lower bound that covers the fixed indexes used below. The exact total, 59 lines, is checked
  // further down.
  ASSERT_GE(l.size(), 3u + 9 + 28);
  EXPECT_EQ(l[0], std::string(59, '*'));
  EXPECT_EQ(l[1].substr(0, 2), "**");
  EXPECT_EQ(l[1].substr(l[1].size() - 2), "**");
  EXPECT_EQ(l[2], std::string(59, '*'));
  EXPECT_EQ(l[3], "Part No: LX100(64K OTP+8K FLash)");
  EXPECT_EQ(l[4], "CUSTOMER CODE: LX100-C7");
  EXPECT_EQ(l[5], "CUSTOMER: Acme");
  // The form names the image in lower case, here and in the bin_filename line, while the file on
  // disk is order.BIN.
  EXPECT_EQ(l[6], "FILE NAME: order.bin");
  EXPECT_EQ(l[7], "MASK OPTION LIST:");
  EXPECT_EQ(l[8], "\tP-Key: 1A2B");
  EXPECT_EQ(l[9], "\tConfig0: 80000004");
  EXPECT_EQ(l[10], "\t\tWatchdog: Enable");
  EXPECT_EQ(l[11], "\t\tPCE (OTP Chip Select) when OTP idle: Turn on");
  EXPECT_EQ(l[12], "\t\tSecurity Lock: Enable");
  EXPECT_EQ(l[13], "Checksum Information:");
  // Printed from imageChecksum as six hex digits, not summed from the image: bytes 1 to 64 would
  // add up to 0x0820.
  EXPECT_EQ(l[14], "\tBinary Code Checksum: 001234");
  EXPECT_EQ(l[15], "");
  EXPECT_EQ(l[16], "===DONOT==MODIFY==LINES==BELOW===");
  // The register words are written as four bytes, highest first, so map2 0xFFFF1A2B becomes FF FF
  // 1A 2B.
  EXPECT_EQ(l[17], "r2: FF FF 1A 2B");  // no r0 line on this form
  EXPECT_EQ(l[18], "c0: 80 00 00 04");
  EXPECT_EQ(l[19], "bin_filename: order.bin");
  EXPECT_EQ(l[20], "===DONOT==MODIFY==LINES==ABOVE===");
  EXPECT_EQ(l[21], "");
  // Signature block and note: 37 lines to the end.
  EXPECT_EQ(l.size(), 22u + 9 + 28);
  EXPECT_EQ(l[22 + 9], "Note:");
  EXPECT_EQ(l.back().substr(0, 14), std::string(14, ' '));

  // SPI image: bytes, padding, sum of both low byte first.
  const uint16_t sum = (1 + 2 + 3 + 5 * 255) & 0xFFFF;
  // The sum covers the padding as well as the data: 6 + 5 * 255 = 1281 = 0x0501, so the file ends
  // in 01 05, while the SPI form prints 0501.
  EXPECT_EQ(Bytes(Path("order_Skarmin.bin")),
            (std::vector<uint8_t>{1, 2, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, uint8_t(sum & 0xFF), uint8_t(sum >> 8)}));
  const std::vector<std::string> s = Lines(Path("order_Skarmin.frm"));
  // The terms are the form's blocks in order, and their running totals give the indexes below: 7,
  // 9, 11 and 13, then 19 for the checksum line and 32 for the note.
  ASSERT_EQ(s.size(), 7u + 2 + 2 + 2 + 2 + 4 + 3 + 10 + 27);
  EXPECT_EQ(s[7], "            SPEECH IC:  Skarmin");
  EXPECT_EQ(s[9], "            CUSTOMER CODE: LX100-C7");
  EXPECT_EQ(s[11], "            CUSTOMER: Acme    FILE NAME: order_Skarmin.bin");
  EXPECT_EQ(s[13], "            MASK OPTIONS  :  ");
  char line[64];
  std::snprintf(line, sizeof line, "            OBJ ROM ChechSum:  %04X", sum);
  EXPECT_EQ(s[19], line);
  EXPECT_EQ(s[32], "\t    Note:");
}

TEST_F(OrderFormTest, PartFlagsAndSizeNotes) {
  struct Case {
    const char* form;
    bool partFlag;
    uint32_t map0;
    const char* partLine;  // the line after the banner
  };
  // For Mizrok the flag chooses between Flash and OTP, and the low bits of map0 give the size: 3
  // is 72K, 1 is 48K. With the flag off, bit 4 turns 72K into 64K OTP+8K FLash, but 0x11 still
  // reads as 48K OTP. For Jivrax the flag takes the size note away.
  const Case cases[] = {
      {"Jivrax", true, 0x13, "Part No: LX100"},
      {"Jivrax", false, 0x03, "Part No: LX100(72K OTP)"},
      {"Lexvorn", true, 0x13, "Part No: LX100"},
      {"Mizrok", true, 0x03, "Part No: LX100(72K Flash)"},
      {"Mizrok", false, 0x13, "Part No: LX100(64K OTP+8K FLash)"},
      {"Mizrok", false, 0x03, "Part No: LX100(72K OTP)"},
      {"Mizrok", true, 0x01, "Part No: LX100(48K Flash)"},
      {"Mizrok", false, 0x11, "Part No: LX100(48K OTP)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + " " + std::to_string(c.map0));
    // 0x12000 bytes are 72K, the longest part in the table, so no case depends on filling out a
    // short image.
    std::vector<uint8_t> image(0x12000, 0x5A);
    FrmInput in = Input(image);
    in.config0 = 0xFFFFFFFFu;
    in.partFlag = c.partFlag;
    in.map0 = c.map0;
    const std::string f = c.form;
    const bool ok = f == "Jivrax"    ? WriteFrmFile_Jivrax(in)
                    : f == "Lexvorn" ? WriteFrmFile_Lexvorn(in)
                                     : WriteFrmFile_Mizrok(in);
    ASSERT_TRUE(ok);
    const std::vector<std::string> l = Lines(Path("order.txt"));
    ASSERT_GT(l.size(), 4u);
    EXPECT_EQ(l[3], c.partLine);
    if (f == "Lexvorn") {
      EXPECT_LT(Find(l, "\tUSB: YES"), l.size());
    }
    if (f != "Jivrax") {
      char r0[32];
      // The map0 values in the table all fit in one byte, so the three upper bytes are fixed as
      // 00.
      std::snprintf(r0, sizeof r0, "r0: 00 00 00 %02X", static_cast<unsigned>(c.map0));
      EXPECT_LT(Find(l, r0), l.size());
    }
  }
}

TEST_F(OrderFormTest, Config0Lines) {
  std::vector<uint8_t> image(0x12000, 0);
  FrmInput in = Input(image);
  in.map0 = 3;

  // Lexvorn: Ext Xtal, 2.7 V, watchdog off, detector on, filter on, lock off.
  in.config0 = 0x11000002u;
  ASSERT_TRUE(WriteFrmFile_Lexvorn(in));
  std::vector<std::string> l = Lines(Path("order.txt"));
  // The first line is found by its text and the next ones by offset, which checks their order as
  // well. The empty string at the end proves that no further option line follows.
  size_t at = Find(l, "\t\tClock Source: Ext Xtal");
  ASSERT_LT(at + 6, l.size());
  EXPECT_EQ(l[at + 1], "\t\tVoltage Detector Threshold: 2.7");
  EXPECT_EQ(l[at + 2], "\t\tWatchdog: Disable");
  EXPECT_EQ(l[at + 3], "\t\tVoltage Detector: Enable");
  EXPECT_EQ(l[at + 4], "\t\tClock Filter: Enable");
  EXPECT_EQ(l[at + 5], "\t\tSecurity Lock: Disable");
  EXPECT_EQ(l[at + 6], "");

  // Mizrok: sample phase by bits 7:6, extra delay by bits 5:4.
  in.config0 = 0xFFFFFF6Bu;  // 7:6 = 1, 5:4 = 2, bit 2 = 0, bit 1 = 1
  ASSERT_TRUE(WriteFrmFile_Mizrok(in));
  l = Lines(Path("order.txt"));
  at = Find(l, "\tConfig0: FFFFFF6B");
  ASSERT_LT(at + 8, l.size());
  // 0x6B is 0110 1011 in binary: the phase field 01 is printed as 2 half clocks and the delay
  // field 10 as 2.5ns.
  EXPECT_EQ(l[at + 1], "\t\treceiving data clock is delayed 2 half SPI0_CLK");
  EXPECT_EQ(l[at + 2], "\t\treceiving data clock has extra 2.5ns delay");
  EXPECT_EQ(l[at + 3], "\t\tVoltage Detector Threshold: 3.0");
  EXPECT_EQ(l[at + 4], "\t\tWatchdog: Enable");
  EXPECT_EQ(l[at + 5], "\t\tVoltage Detector: Disable");
  EXPECT_EQ(l[at + 6], "\t\tProtection On 8K Bytes Flash: Enable");
  EXPECT_EQ(l[at + 7], "\t\tSecurity Lock: Disable");
  EXPECT_EQ(l[at + 8], "");
}

// A Lexvorn clock the form cannot name makes no order: no form cut short after
// its Config0 line, no image and no SPI pair, and the files of an earlier
// export stay as they were.
TEST_F(OrderFormTest, ALexvornClockItCannotNameWritesNoFile) {
  std::vector<uint8_t> image(32, 0x11);
  std::vector<uint8_t> spi(8, 0x22);
  FrmInput in = Input(image);
  in.spiImage = spi;
  in.withSpi = true;
  // This first export uses the all-ones config0, which the writer accepts, and gives the four
  // files that the refused call must not touch.
  ASSERT_TRUE(WriteFrmFile_Lexvorn(in));
  std::map<std::string, std::vector<uint8_t>> before;
  for (const auto& e : fs::directory_iterator(m_dir)) before[e.path().filename().string()] = Bytes(e.path().string());
  ASSERT_EQ(before.size(), 4u);
  // Only the top byte differs from the accepted word, 02 in place of FF, so the refusal comes from
  // there.
  in.config0 = 0x02FFFFFFu;
  // New image bytes make a rewrite visible; with the old bytes, a replaced order.BIN would compare
  // equal.
  image.assign(32, 0x33);
  EXPECT_FALSE(WriteFrmFile_Lexvorn(in));
  std::map<std::string, std::vector<uint8_t>> after;
  for (const auto& e : fs::directory_iterator(m_dir)) after[e.path().filename().string()] = Bytes(e.path().string());
  // Comparing names together with contents catches a changed file, a lost one and a leftover extra
  // one.
  EXPECT_EQ(after, before);
}

// One of an export's files that cannot be written (a folder stands in its
// place): the export fails and writes or replaces none of the others, whichever
// file it is and whichever form. The files of an earlier export stay whole.
TEST_F(OrderFormTest, AFileThatCannotBeWrittenLeavesEveryFileOfTheExportAsItWas) {
  using Writer = bool (*)(const FrmInput&);
  const std::pair<const char*, Writer> writers[] = {
      {"Jivrax", WriteFrmFile_Jivrax}, {"Lexvorn", WriteFrmFile_Lexvorn}, {"Mizrok", WriteFrmFile_Mizrok}};
  // Each of the four names is blocked in turn, so a writer that finds the obstacle only after
  // replacing an earlier file fails in at least one pass.
  const char* const blocked[] = {"order.txt", "order.BIN", "order_Skarmin.frm", "order_Skarmin.bin"};
  std::vector<uint8_t> image(0x200, 0x11);
  std::vector<uint8_t> spi(8, 0x22);
  for (const auto& [name, write] : writers) {
    for (const char* folder : blocked) {
      SCOPED_TRACE(std::string(name) + ", " + folder + " a folder");
      // The previous pass leaves a folder under one of the names, which would make this pass's
      // first export fail.
      for (const auto& e : fs::directory_iterator(m_dir)) fs::remove_all(e.path());
      FrmInput in = Input(image);
      in.map0 = 0x13u;
      in.spiImage = spi;
      in.withSpi = true;
      // The previous pass ended with 0x44 in the image, so the starting bytes are set again before
      // the export that has to succeed.
      image.assign(image.size(), 0x11);
      ASSERT_TRUE(write(in));
      fs::remove(Path(folder));
      fs::create_directory(Path(folder));
      std::map<std::string, std::vector<uint8_t>> before;
      for (const auto& e : fs::directory_iterator(m_dir)) {
        // The blocked name is now a folder and is skipped, which leaves three of the four files to
        // compare.
        if (e.is_regular_file()) before[e.path().filename().string()] = Bytes(e.path().string());
      }
      ASSERT_EQ(before.size(), 3u);
      image.assign(image.size(), 0x44);
      EXPECT_FALSE(write(in));
      std::map<std::string, std::vector<uint8_t>> after;
      for (const auto& e : fs::directory_iterator(m_dir)) {
        if (e.is_regular_file()) after[e.path().filename().string()] = Bytes(e.path().string());
        if (e.is_directory()) {
          // Nothing may have been put inside the blocking folder either.
          EXPECT_TRUE(fs::is_empty(e.path()));
        }
      }
      // Comparing inside EXPECT_TRUE keeps whole file contents out of the failure message.
      EXPECT_TRUE(after == before) << "the failed export changed the folder's files";
    }
  }
}

// A form path whose form image would take its own name (it ends in ".BIN")
// is refused: the form would silently replace its image.
TEST_F(OrderFormTest, AFormPathThatIsItsOwnImageIsRefused) {
  std::vector<uint8_t> image(32, 0x11);
  // Both names end in .BIN. Since only the last extension is replaced, order.txt.BIN also yields
  // itself as the image name.
  for (const char* name : {"order.BIN", "order.txt.BIN"}) {
    SCOPED_TRACE(name);
    FrmInput in = Input(image);
    in.formPath = Path(name);
    EXPECT_FALSE(WriteFrmFile_Jivrax(in));
    EXPECT_FALSE(WriteFrmFile_Lexvorn(in));
    EXPECT_FALSE(WriteFrmFile_Mizrok(in));
    EXPECT_TRUE(fs::is_empty(m_dir));
  }
}

TEST_F(OrderFormTest, TheMizrokImageTakesThePartsLengthAndIsFilledOutWhenShort) {
  // 0x13000 bytes are longer than either part. With map0 = 1 the file is cut to 0xC000 bytes
  // (48K); with map0 = 3, below, it is 0x12000 (72K).
  std::vector<uint8_t> image(0x13000, 0x33);
  FrmInput in = Input(image);
  in.map0 = 1;
  ASSERT_TRUE(WriteFrmFile_Mizrok(in));
  EXPECT_EQ(Bytes(Path("order.BIN")), std::vector<uint8_t>(0xC000, 0x33));

  // An image read from a smaller part than the form names is not read past
  // its end: the rest of the mask is erased.
  std::vector<uint8_t> shortImage(0x100, 0x44);
  in.image = shortImage;
  in.map0 = 3;
  ASSERT_TRUE(WriteFrmFile_Mizrok(in));
  const std::vector<uint8_t> got = Bytes(Path("order.BIN"));
  ASSERT_EQ(got.size(), 0x12000u);
  EXPECT_EQ(got[0xFF], 0x44);
  EXPECT_EQ(got[0x100], 0xFF);
  EXPECT_EQ(got.back(), 0xFF);

  // A MAP 0 word that names neither part writes nothing.
  fs::remove(Path("order.BIN"));
  fs::remove(Path("order.txt"));
  in.map0 = 2;
  EXPECT_FALSE(WriteFrmFile_Mizrok(in));
  EXPECT_FALSE(fs::exists(Path("order.BIN")));
  EXPECT_FALSE(fs::exists(Path("order.txt")));
}

TEST_F(OrderFormTest, JivraxShortImageIsWrittenUnchanged) {
  // 15 bytes is one less than the 16-byte tail that a longer Jivrax image has erased, so there is
  // no full tail to overwrite.
  std::vector<uint8_t> image(15, 0x12);
  FrmInput in = Input(image);
  ASSERT_TRUE(WriteFrmFile_Jivrax(in));
  EXPECT_EQ(Bytes(Path("order.BIN")), image);
}

TEST_F(OrderFormTest, SpiPaddingFillsThePartExactly) {
  struct Case {
    uint32_t length;
    uint32_t capacity;
    bool checksum;
  };
  for (const Case& c : {Case{0x3FF000, 0x400000, true}, Case{0x1FFFFF, 0x200000, false}}) {
    std::vector<uint8_t> spi(c.length, 0x01);
    // The two checksum bytes take their room from the padding: 0x400000 - 0x3FF000 - 2 = 0xFFE.
    // Without a checksum, 0x200000 - 0x1FFFFF leaves 1.
    const uint32_t pad = c.capacity - c.length - (c.checksum ? 2 : 0);
    uint16_t sum = 0;
    const std::vector<uint8_t> out = BuildSpiFormImage(spi, pad, c.checksum, &sum);
    EXPECT_EQ(out.size(), c.capacity);
    // Each data byte is 1 and each padding byte 255, so the sum is the length plus 255 per padding
    // byte, cut to 16 bits. The first case gives 0xDE02, stored as 02 DE. The second gives 0x00FE,
    // which is reported through the pointer although it is not appended.
    EXPECT_EQ(sum, uint16_t((c.length + 255u * pad) & 0xFFFF));
    if (c.checksum) {
      EXPECT_EQ(pad, 0xFFEu);
      EXPECT_EQ(out[c.capacity - 2], sum & 0xFF);
      EXPECT_EQ(out[c.capacity - 1], sum >> 8);
      EXPECT_EQ(out[c.capacity - 3], 0xFF);
    } else {
      EXPECT_EQ(pad, 1u);
      EXPECT_EQ(out.back(), 0xFF);
    }
  }
}

// The missing SPI image is not an error: the writer still succeeds and makes the main form.
TEST_F(OrderFormTest, WithSpiButNoSpiImageWritesNoSpiFiles) {
  std::vector<uint8_t> image(32, 0x11);
  FrmInput in = Input(image);
  in.withSpi = true;
  ASSERT_TRUE(WriteFrmFile_Jivrax(in));
  EXPECT_TRUE(fs::exists(Path("order.txt")));
  EXPECT_FALSE(fs::exists(Path("order_Skarmin.bin")));
  EXPECT_FALSE(fs::exists(Path("order_Skarmin.frm")));
}

TEST_F(OrderFormTest, AFolderThatCannotBeWrittenFailsAndLeavesNoFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  std::vector<uint8_t> image(32, 0x11);
  FrmInput in = Input(image);
  // Read and execute still let the folder be entered and listed, so only creating files in it
  // fails.
  fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(WriteFrmFile_Jivrax(in));
  EXPECT_FALSE(WriteFrmFile_Lexvorn(in));
  EXPECT_FALSE(WriteFrmFile_Mizrok(in));
  // Write access has to return here; otherwise the refusals below could come from the folder
  // rather than from the missing inputs.
  fs::permissions(m_dir, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(m_dir));

  // Missing inputs write nothing either.
  in.formPath.clear();
  EXPECT_FALSE(WriteFrmFile_Jivrax(in));
  in = Input(image);
  // The input was rebuilt just above, which restores the form path, so the empty image is the one
  // thing missing.
  in.image = {};
  EXPECT_FALSE(WriteFrmFile_Lexvorn(in));
  EXPECT_TRUE(fs::is_empty(m_dir));
}

}  // namespace
}  // namespace quillon::flows
