#include "dialogs/settings/keys/key_file.hpp"

#include <numeric>

#include "common/mfile.hpp"
#include "temp_dir.hpp"

namespace {

std::vector<std::uint8_t> Sequence(std::size_t n, std::uint8_t first = 1) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

std::string HexOf(const std::vector<std::uint8_t>& bytes, bool upper) {
  std::string s;
  for (std::uint8_t b : bytes) s += StringPrintf(upper ? "%02X" : "%02x", b);
  return s;
}

std::string CArrayOf(const std::vector<std::uint8_t>& bytes) {
  std::string s = "const unsigned char key[] = {\r\n";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    s += StringPrintf("%s0x%02x,", i % 8 == 0 ? "   " : " ", bytes[i]);
    if (i % 8 == 7) s += "\r\n";
  }
  return s + "};\r\nconst unsigned int key_len = " + std::to_string(bytes.size()) + ";\r\n";
}

class KeyFileTest : public TempDirTest {};

// ---- exact-size key files ----------------------------------------------------

struct SizeCase {
  unsigned fileSize;
  unsigned wanted;
  bool ok;
};

class KeyFileSizeTest : public TempDirTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(KeyFileSizeTest, OnlyTheExactSizeLoads) {
  const SizeCase c = GetParam();
  const auto content = Sequence(c.fileSize);
  const std::string path = Write("key.bin", content);
  std::vector<std::uint8_t> buffer(c.wanted + 8, 0xEE);
  CString err;
  EXPECT_EQ(KeyFileIO::LoadKeyFile(MFilePath(path, ""), buffer.data(), &err, c.wanted), c.ok);
  if (c.ok) {
    EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.begin()));
    EXPECT_EQ(buffer[c.wanted], 0xEE);
  } else {
    EXPECT_EQ(err, "Invalid Secure Boot Key file!");
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.wanted + 8, 0xEE)) << "a refused file changes nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, KeyFileSizeTest,
                         ::testing::Values(SizeCase{32, 32, true}, SizeCase{31, 32, false}, SizeCase{33, 32, false},
                                           SizeCase{64, 32, false}, SizeCase{0, 32, false}, SizeCase{64, 64, true},
                                           SizeCase{32, 64, false}));

TEST_F(KeyFileTest, MissingFileGivesTheOpenError) {
  std::uint8_t buffer[32] = {};
  CString err;
  EXPECT_FALSE(KeyFileIO::LoadKeyFile(MFilePath(PathOf("none.bin"), ""), buffer, &err, 32));
  EXPECT_FALSE(err.IsEmpty());
  EXPECT_NE(err, "Invalid Secure Boot Key file!");
}

TEST_F(KeyFileTest, SavedFileIsPrivateAndReadsBack) {
  const auto key = Sequence(64, 0x80);
  const std::string path = PathOf("ecc.bin");
  CString err;
  ASSERT_TRUE(KeyFileIO::SaveKeyFile(MFilePath(path, ""), key.data(), &err, 64)) << err.c_str();
  EXPECT_EQ(ReadAll(path), key);
  EXPECT_EQ(Mode(path), 0600u);
  std::vector<std::uint8_t> back(64);
  ASSERT_TRUE(KeyFileIO::LoadKeyFile(MFilePath(path, ""), back.data(), &err, 64));
  EXPECT_EQ(back, key);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(KeyFileTest, SaveReplacesALongerFileWhole) {
  const std::string path = Write("key.bin", Sequence(100));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const auto key = Sequence(32, 0x40);
  CString err;
  ASSERT_TRUE(KeyFileIO::SaveKeyFile(MFilePath(path, ""), key.data(), &err, 32));
  EXPECT_EQ(ReadAll(path), key);
  EXPECT_EQ(Mode(path), 0600u);  // the replaced file's wider bits do not stay
  // a key written into an existing container makes it private too
  const std::string project = PathOf("shared.kmf");
  ASSERT_TRUE(KeyFileIO::SaveKeyFile(MFilePath(project, "first.key"), key.data(), &err, 32));
  ASSERT_EQ(::chmod(project.c_str(), 0644), 0);
  ASSERT_TRUE(KeyFileIO::SaveKeyFile(MFilePath(project, "secure.key"), key.data(), &err, 32));
  EXPECT_EQ(Mode(project), 0600u);
}

TEST_F(KeyFileTest, SaveIntoMissingFolderFailsWithAnError) {
  const auto key = Sequence(32);
  CString err;
  EXPECT_FALSE(KeyFileIO::SaveKeyFile(MFilePath(PathOf("no/such/key.bin"), ""), key.data(), &err, 32));
  EXPECT_FALSE(err.IsEmpty());
}

TEST_F(KeyFileTest, ProjectSubFileRoundTrip) {
  const std::string project = PathOf("project.kmf");
  const auto key = Sequence(32, 7);
  CString err;
  ASSERT_TRUE(KeyFileIO::SaveKeyFile(MFilePath(project, "secure.key"), key.data(), &err, 32)) << err.c_str();
  EXPECT_TRUE(IsMultiFile(project.c_str()));
  EXPECT_EQ(Mode(project), 0600u);
  std::vector<std::uint8_t> back(32);
  ASSERT_TRUE(KeyFileIO::LoadKeyFile(MFilePath(project, "secure.key"), back.data(), &err, 32));
  EXPECT_EQ(back, key);
  EXPECT_FALSE(KeyFileIO::LoadKeyFile(MFilePath(project, "secure.key"), back.data(), &err, 64));
  EXPECT_EQ(err, "Invalid Secure Boot Key file!");
}

// ---- key byte files -------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string content;
  std::size_t byteCount;
  KeyReadResult result;
  std::vector<std::uint8_t> bytes;  // expected on kOk
};

class KeyReaderTest : public TempDirTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(KeyReaderTest, Reads) {
  const ReadCase& c = GetParam();
  const std::string path = Write(c.name, c.content);
  KeyBytes out;
  out.bytes() = {1, 2, 3};
  EXPECT_EQ(ReadKeyBytes(path.c_str(), c.byteCount, &out), c.result);
  if (c.result == KeyReadResult::kOk) {
    EXPECT_EQ(out.bytes(), c.bytes);
  } else {
    EXPECT_TRUE(out.empty());
  }
}

const std::vector<std::uint8_t> k32 = Sequence(32, 0xA0);
const std::vector<std::uint8_t> k21 = Sequence(21, 0x10);
const std::vector<std::uint8_t> k16 = Sequence(16, 0xF0);

std::string Str(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

INSTANTIATE_TEST_SUITE_P(Formats, KeyReaderTest,
                         ::testing::Values(
                             // bin: the size at reading time must be the key size.
                             ReadCase{"k.bin", Str(k32), 32, KeyReadResult::kOk, k32},
                             ReadCase{"k.BIN", Str(k21), 21, KeyReadResult::kOk, k21},
                             ReadCase{"k.bin", Str(k32), 21, KeyReadResult::kInvalid, {}},
                             ReadCase{"k.bin", Str(k16), 21, KeyReadResult::kInvalid, {}},
                             // c: the exporter's own layout, upper-case items, several arrays.
                             ReadCase{"k.c", CArrayOf(k32), 32, KeyReadResult::kOk, k32},
                             ReadCase{"k.C", CArrayOf(k21), 21, KeyReadResult::kOk, k21},
                             ReadCase{"k.c", "x = {0XAB,0Xcd};", 2, KeyReadResult::kOk, {0xAB, 0xCD}},
                             ReadCase{"k.c", "a={0x01,0x02}; 0x99 b={0x03}", 3, KeyReadResult::kOk, {1, 2, 3}},
                             ReadCase{"k.c", "{0x01 ; 0x02 junk 0x03}", 3, KeyReadResult::kOk, {1, 2, 3}},
                             // "0x1" or a lone "0" ends the array: the bytes after it are lost.
                             ReadCase{"k.c", "{0x01,0x1,0x02}", 2, KeyReadResult::kInvalid, {}},
                             ReadCase{"k.c", "{0x01,0x1,0x02}", 1, KeyReadResult::kOk, {1}},
                             ReadCase{"k.c", "{0x01, 0, 0x02}", 2, KeyReadResult::kInvalid, {}},
                             ReadCase{"k.c", "{0x01, 0, 0x02} {0x03}", 2, KeyReadResult::kOk, {1, 3}},
                             ReadCase{"k.c", "no braces 0x01 0x02", 2, KeyReadResult::kInvalid, {}},
                             ReadCase{"k.c", CArrayOf(k32), 31, KeyReadResult::kInvalid, {}},
                             // txt: one line of exactly two digits per byte.
                             ReadCase{"k.txt", HexOf(k32, true) + "\r\n", 32, KeyReadResult::kOk, k32},
                             ReadCase{"k.txt", HexOf(k32, false) + "\n", 32, KeyReadResult::kOk, k32},
                             ReadCase{"k.txt", HexOf(k21, true), 21, KeyReadResult::kOk, k21},
                             ReadCase{"k.txt", HexOf(k32, true).substr(1), 32, KeyReadResult::kInvalid, {}},
                             ReadCase{"k.txt", HexOf(k32, true) + "0", 32, KeyReadResult::kInvalid, {}},
                             ReadCase{"k.txt", HexOf(k16, true).substr(0, 30) + " A", 16, KeyReadResult::kInvalid, {}},
                             ReadCase{"k.txt", HexOf(k16, true).substr(0, 30) + "G0", 16, KeyReadResult::kInvalid, {}},
                             ReadCase{"k.txt", HexOf(k16, true) + "\n\n", 16, KeyReadResult::kInvalid, {}},
                             ReadCase{
                                 "k.txt", HexOf(k16, true) + "\n" + HexOf(k16, true), 16, KeyReadResult::kInvalid, {}},
                             ReadCase{"k.txt", "", 16, KeyReadResult::kInvalid, {}},
                             // Any other extension, or none.
                             ReadCase{"k.hex", HexOf(k16, true), 16, KeyReadResult::kInvalid, {}},
                             ReadCase{"key", Str(k16), 16, KeyReadResult::kInvalid, {}}));

TEST_F(KeyFileTest, MissingKeyFileIsAnOpenFailure) {
  KeyBytes out;
  EXPECT_EQ(ReadKeyBytes(PathOf("none.bin").c_str(), 32, &out), KeyReadResult::kOpenFailed);
  EXPECT_EQ(ReadKeyBytes("", 32, &out), KeyReadResult::kOpenFailed);
  // A folder is not a key file, whatever its name.
  std::filesystem::create_directory(dir / "dir.bin");
  EXPECT_NE(ReadKeyBytes(PathOf("dir.bin").c_str(), 32, &out), KeyReadResult::kOk);
}

TEST_F(KeyFileTest, BinarySizeIsTakenWhenReading) {
  // A file chosen at one size and changed later is judged by what it holds now.
  const std::string path = Write("k.bin", Sequence(32));
  KeyBytes out;
  ASSERT_EQ(ReadKeyBytes(path.c_str(), 32, &out), KeyReadResult::kOk);
  Write("k.bin", Sequence(33));
  EXPECT_EQ(ReadKeyBytes(path.c_str(), 32, &out), KeyReadResult::kInvalid);
}

TEST(KeyFormat, ByFinalExtensionOfTheFileName) {
  EXPECT_EQ(KeyFormatOfPath("/a/b.txt/key.C"), KeyTextFormat::kCArray);
  EXPECT_EQ(KeyFormatOfPath("/a/b.c/key"), KeyTextFormat::kUnknown);
  EXPECT_EQ(KeyFormatOfPath("key.c.bin"), KeyTextFormat::kBinary);
  EXPECT_EQ(KeyFormatOfPath("c"), KeyTextFormat::kCArray);  // no dot: the whole name
}

TEST(KeyBytesWipe, ClearedBytesAreGone) {
  KeyBytes k{std::vector<std::uint8_t>{1, 2, 3, 4}};
  KeyBytes moved = std::move(k);
  EXPECT_TRUE(k.empty());
  EXPECT_EQ(moved.size(), 4u);
  moved.Clear();
  EXPECT_TRUE(moved.empty());
}

}  // namespace
