#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "common/efile_io.hpp"
#include "common/mfile.hpp"
#include "streams_test_util.hpp"

namespace {

// A memory stream that records the size of every write and, when asked, takes
// only part of one chosen write.
class RecordingStream : public BFileIO {
 public:
  int Write(const void* buf, int n) override {
    writes.push_back(n);
    if (static_cast<int>(writes.size()) == shortWrite) n = std::min(n, shortCount);
    return BFileIO::Write(buf, n);
  }
  std::vector<int> writes;
  int shortWrite = -1;  // 1-based index of the write to cut
  int shortCount = 0;
};

std::uint8_t KeyByte(std::uint32_t p, const std::uint8_t* key, std::uint32_t len) {
  return static_cast<std::uint8_t>(kXorStreamMul * p + kXorStreamAdd + key[p % len]);
}

// The payload as the format defines it, computed independently of EFileIO.
ByteVector Expected(const ByteVector& plain, const ByteVector& inner, const std::string& key) {
  ByteVector out(plain);
  const std::uint8_t* salt = inner.data() + 4;
  for (std::uint32_t p = 0; p < out.size(); ++p) {
    out[p] ^= KeyByte(p, salt, 32);
    if (!key.empty())
      out[p] ^= KeyByte(p, reinterpret_cast<const std::uint8_t*>(key.data()), static_cast<std::uint32_t>(key.size()));
  }
  return out;
}

ByteVector Pattern(std::size_t n) {
  ByteVector v(n);
  std::iota(v.begin(), v.end(), std::uint8_t{7});
  return v;
}

TEST(EFileIOTest, DetachedGivesFailureValues) {
  EFileIO io;
  char buf[4];
  EXPECT_EQ(io.Size(), 0);
  EXPECT_EQ(io.Tell(), -1);
  EXPECT_EQ(io.Seek(0, SEEK_SET), -1);
  EXPECT_EQ(io.Mode(), 0);
  EXPECT_EQ(io.Read(buf, 4), 0);
  EXPECT_EQ(io.Write("x", 1), 0);
  EXPECT_EQ(io.Gets(buf, 4), nullptr);
  CString err;
  EXPECT_FALSE(io.OpenPath(MFilePath("/x", ""), 0, &err));
  EXPECT_EQ(err, "not supported");
}

TEST(EFileIOTest, SizeExcludesTheHeader) {
  for (const auto& [innerSize, size] : std::vector<std::pair<int, int>>{{0, 0}, {20, 0}, {36, 0}, {37, 1}, {100, 64}}) {
    SCOPED_TRACE(innerSize);
    ByteVector vec(static_cast<std::size_t>(innerSize), 0);
    BFileIO inner;
    inner.OpenBuffer(&vec, FileIO::kModeRead);
    EFileIO io;
    EXPECT_EQ(io.Attach(&inner, "k"), std::clamp(innerSize - 4, 0, 32));
    EXPECT_EQ(io.Size(), size);
    char buf[8];
    if (size == 0) {
      EXPECT_EQ(io.Read(buf, 8), 0);
    }
  }
}

TEST(EFileIOTest, WritesChunksAtTheirLogicalOffsets) {
  for (const std::string& key : {std::string(), std::string("k"), std::string("ABCDE")}) {
    SCOPED_TRACE(key);
    ByteVector vec;
    RecordingStream inner;
    inner.OpenBuffer(&vec, FileIO::kModeWrite);
    EFileIO io;
    EXPECT_EQ(io.Attach(&inner, key), 32);
    EXPECT_EQ(io.Mode(), FileIO::kModeWrite);
    EXPECT_EQ(io.Tell(), 0);
    const ByteVector plain = Pattern(70);
    const ByteVector copy = plain;
    EXPECT_EQ(io.Write(plain.data(), 70), 70);
    EXPECT_EQ(plain, copy);  // the caller's buffer is left alone
    EXPECT_EQ(inner.writes, (std::vector<int>{4, 32, 32, 32, 6}));
    ASSERT_EQ(vec.size(), 36u + 70u);
    EXPECT_EQ(vec[0], 1);
    EXPECT_EQ(ByteVector(vec.begin() + 36, vec.end()), Expected(plain, vec, key));
    EXPECT_EQ(io.Tell(), 70);
    io.Close();
    EXPECT_EQ(io.Tell(), -1);
  }
}

TEST(EFileIOTest, ReadInStepsEqualsWhole) {
  ByteVector vec;
  BFileIO inner;
  inner.OpenBuffer(&vec, FileIO::kModeWrite);
  EFileIO writer;
  writer.Attach(&inner, "ABCDE");
  const ByteVector plain = Pattern(300);
  ASSERT_EQ(writer.Write(plain.data(), 300), 300);
  writer.Close();

  for (int step : {1, 3, 10, 31, 32, 33, 300, 1000}) {
    SCOPED_TRACE(step);
    BFileIO in;
    in.OpenBuffer(&vec, FileIO::kModeRead);
    EFileIO reader;
    ASSERT_EQ(reader.Attach(&in, "ABCDE"), 32);
    EXPECT_EQ(reader.Tell(), 0);
    EXPECT_EQ(reader.Size(), 300);
    ByteVector got;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(step));
    int n;
    while ((n = reader.Read(buf.data(), step)) > 0) got.insert(got.end(), buf.begin(), buf.begin() + n);
    EXPECT_EQ(got, plain);
  }

  BFileIO in;
  in.OpenBuffer(&vec, FileIO::kModeRead);
  EFileIO reader;
  reader.Attach(&in, "ABCDE");
  std::uint8_t buf[10];
  ASSERT_EQ(reader.Read(buf, 10), 10);
  EXPECT_EQ(reader.Tell(), 10);
  ASSERT_EQ(reader.Seek(0, SEEK_SET), 0);
  EXPECT_EQ(in.Tell(), 36);
  ASSERT_EQ(reader.Seek(-5, SEEK_END), 0);
  ASSERT_EQ(reader.Read(buf, 10), 5);
  EXPECT_EQ(ByteVector(buf, buf + 5), ByteVector(plain.end() - 5, plain.end()));
  ASSERT_EQ(reader.Seek(-300, SEEK_CUR), 0);
  EXPECT_EQ(reader.Tell(), 0);
  EXPECT_EQ(reader.Seek(-1, SEEK_SET), -1);

  in.Seek(10, SEEK_SET);  // inside the header there is no payload
  EXPECT_EQ(reader.Tell(), -1);
  EXPECT_EQ(reader.Read(buf, 10), 0);
}

TEST(EFileIOTest, PartialWriteDoesNotShiftLaterChunks) {
  ByteVector vec;
  RecordingStream inner;
  inner.OpenBuffer(&vec, FileIO::kModeWrite);
  inner.shortWrite = 4;  // header flag, salt, first chunk, then the second chunk falls short
  inner.shortCount = 8;
  EFileIO io;
  io.Attach(&inner, "key");
  const ByteVector plain = Pattern(100);
  const int taken = io.Write(plain.data(), 100);
  EXPECT_EQ(taken, 40);
  EXPECT_EQ(io.Tell(), 40);
  // The caller goes on from where the stream stopped.
  EXPECT_EQ(io.Write(plain.data() + taken, 100 - taken), 100 - taken);
  io.Close();

  BFileIO in;
  in.OpenBuffer(&vec, FileIO::kModeRead);
  EFileIO reader;
  reader.Attach(&in, "key");
  ByteVector got(100);
  EXPECT_EQ(reader.Read(got.data(), 100), 100);
  EXPECT_EQ(got, plain);
}

TEST(EFileIOTest, RefusedFirstChunkWritesNothing) {
  ByteVector vec;
  BFileIO inner;
  inner.OpenBuffer(&vec, FileIO::kModeWrite);
  EFileIO io;
  io.Attach(&inner, "");
  inner.Close();  // the inner stream now takes nothing
  EXPECT_EQ(io.Write("abc", 3), 0);
}

TEST(EFileIOTest, ScrambledSubFileRoundTrip) {
  ScratchDir dir;
  const std::string path = dir.File("p.icp");
  const std::string chunk = "version = 8017\nryxvol_part_no = \"x\"\n";
  ByteVector first;
  for (int save = 0; save < 2; ++save) {
    MFileIO sub;
    ASSERT_TRUE(sub.OpenPath(MFilePath(path, "project_v1"), FileIO::kModeWrite));
    EFileIO io;
    ASSERT_EQ(io.Attach(&sub, "quill"), 32);
    EXPECT_EQ(FilePrintf(&io, "%s", chunk.c_str()), static_cast<int>(chunk.size()));
    ASSERT_TRUE(io.CloseChecked());
    if (save == 0) first = ReadAll(path);
  }
  EXPECT_NE(ReadAll(path), first);  // a fresh salt on every save

  MFileIO sub;
  ASSERT_TRUE(sub.OpenPath(MFilePath(path, "project_v1"), FileIO::kModeRead));
  EFileIO io;
  io.Attach(&sub, "quill");
  EXPECT_EQ(io.Size(), static_cast<int>(chunk.size()));
  char line[64];
  EXPECT_STREQ(io.Gets(line, sizeof line), "version = 8017\n");
  EXPECT_STREQ(io.Gets(line, sizeof line), "ryxvol_part_no = \"x\"\n");
  EXPECT_EQ(io.Gets(line, sizeof line), nullptr);  // the end, as with the other streams
  EXPECT_STREQ(io.Gets(line, 1), "");
  io.Close();
  EXPECT_EQ(sub.Tell(), -1);  // closing the wrapper closed the sub-file
}

}  // namespace
