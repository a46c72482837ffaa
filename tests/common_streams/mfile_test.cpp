/*
 * Checks a container format that keeps several named entries in one file, at two levels: MFile
 * loads, edits and saves the whole container, while MFileIO streams the single entry picked by the
 * sub-file part of an MFilePath. Image assembles container bytes by hand, so the expected layout
 * doesn't come from the code under test. An MFileIO opened for writing first makes sure that a
 * sound container exists, then collects the entry's bytes, and stores the container on close if
 * something changed. ReadSub and WriteSub wrap a complete open, transfer and close, so their
 * callers look only at what is on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/mfile.hpp"
#include "streams_test_util.hpp"

namespace {

// Builds container bytes field by field.
struct Image {
  ByteVector bytes;
  Image& Text(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // Appends the least significant byte first, whatever the host's byte order: 44 becomes 2C 00 00
  // 00.
  Image& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Image& Fill(std::size_t n, std::uint8_t value = 0) {
    bytes.insert(bytes.end(), n, value);
    return *this;
  }
};

// After the magic and the entry count comes a 12-byte record for each entry: name offset, name
// length and data length, with the data right behind the name. Three records after the 8-byte
// header end at 8 + 3 * 12 = 44, where the first name lies. The name a and its two data bytes take
// 44 to 46, so ab starts at 47, and b at 49 because ab has no data.
ByteVector Golden() {
  // Entries b = "B", a = "xy", ab = "" are stored in the order a, ab, b.
  return Image()
      .Text("KMFL")
      .U32(3)
      .U32(44)
      .U32(1)
      .U32(2)
      .U32(47)
      .U32(2)
      .U32(0)
      .U32(49)
      .U32(1)
      .U32(1)
      .Text("a")
      .Text("xy")
      .Text("ab")
      .Text("b")
      .Text("B")
      .bytes;
}

// Tells whether a file was written: replacing it by a rename brings a new inode even when both
// modification times fall into the same clock tick.
struct StatStamp {
  ino_t inode;
  timespec mtime;
};

StatStamp Stamp(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {st.st_ino, st.st_mtim};
}

bool SameStamp(const StatStamp& a, const StatStamp& b) {
  return a.inode == b.inode && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// A failed open returns a marker text rather than an empty string, which keeps an absent entry
// apart from an existing one without data.
std::string ReadSub(const std::string& path, const std::string& name) {
  MFileIO io;
  if (!io.OpenPath(MFilePath(path, name), FileIO::kModeRead)) return "<none>";
  std::string text(static_cast<std::size_t>(io.Size()), '\0');
  io.Read(text.data(), io.Size());
  io.Close();
  return text;
}

// The result covers both the open and the close, where the container is stored; err is handed to
// both, so it can carry the message of whichever step failed.
bool WriteSub(const std::string& path, const std::string& name, const std::string& text, CString* err = nullptr) {
  MFileIO io;
  if (!io.OpenPath(MFilePath(path, name), FileIO::kModeWrite, err)) return false;
  io.Write(text.data(), static_cast<int>(text.size()));
  return io.CloseChecked(err);
}

TEST(MFileTest, SavesGoldenBytesInNameOrder) {
  ScratchDir dir;
  const std::string path = dir.File("p.icp");
  MFile container;
  // The names go in as b, a, ab, so the golden bytes can only match if the entries are put in name
  // order.
  container.Insert("b")->data = Bytes("B");
  container.Insert("a")->data = Bytes("xy");
  ASSERT_NE(container.Insert("ab"), nullptr);
  EXPECT_EQ(container.Insert("ab"), nullptr);
  EXPECT_EQ(container.Find("a"), nullptr);  // nothing is found before a path is set
  ASSERT_TRUE(container.Save(path.c_str()));
  EXPECT_EQ(ReadAll(path), Golden());
  // Saving to a path also ties the container to it, which is why Find works from here on.
  EXPECT_TRUE(container.IsOpen());
  ASSERT_NE(container.Find("a"), nullptr);

  MFile loaded;
  ASSERT_TRUE(loaded.Load(path.c_str()));
  EXPECT_TRUE(loaded == container);
  EXPECT_EQ(loaded.Find("b")->data, Bytes("B"));
  EXPECT_EQ(loaded.Find("B"), nullptr);  // names are case-sensitive
  EXPECT_TRUE(IsMultiFile(path.c_str()));
}

TEST(MFileTest, SoundOddities) {
  ScratchDir dir;
  const std::string path = dir.File("c.icp");
  const std::string longName(260, 'n');
  // Unusual but valid input. Trailing NULs in a name are padding, so the 3 stored bytes are found
  // as n. A name may have 260 bytes. Bodies may lie in any order: behind two records they begin at
  // 32, where b with its data 22 takes 3 bytes, so the record of a points to 35.
  const struct {
    const char* what;
    ByteVector bytes;
    std::vector<std::pair<std::string, std::string>> entries;
  } cases[] = {
      {"empty container", Image().Text("KMFL").U32(0).bytes, {}},
      {"name padded with NULs",
       Image().Text("KMFL").U32(1).U32(20).U32(3).U32(2).Text(std::string("n\0\0", 3)).Text("dd").bytes,
       {{"n", "dd"}}},
      {"name of 260 bytes",
       Image().Text("KMFL").U32(1).U32(20).U32(260).U32(1).Text(longName).Text("z").bytes,
       {{longName, "z"}}},
      {"bodies out of order",
       Image().Text("KMFL").U32(2).U32(35).U32(1).U32(2).U32(32).U32(1).U32(2).Text("b22a11").bytes,
       {{"a", "11"}, {"b", "22"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(path, c.bytes);
    MFile container;
    ASSERT_TRUE(container.Load(path.c_str()));
    EXPECT_TRUE(container.IsOpen());
    ASSERT_EQ(container.Entries().size(), c.entries.size());
    for (const auto& [name, data] : c.entries) {
      ASSERT_NE(container.Find(name.c_str()), nullptr);
      EXPECT_EQ(container.Find(name.c_str())->data, Bytes(data));
    }
  }
}

TEST(MFileTest, DamagedContainersFailCleanly) {
  ScratchDir dir;
  const std::string path = dir.File("bad.icp");
  // 4000 distinct names whose data all run over one shared 64 KiB body: every
  // record is in range, yet together they would claim 250 MiB.
  Image manyRecords;
  manyRecords.Text("KMFL").U32(4000);
  const std::uint32_t bodies = 8 + 12 * 4000;
  // Record i has its name at bodies + 2 * i and claims the 65536 bytes after it. The last name
  // ends at 48008 + 8000 = 56008 and its data at 121544, exactly the file size, so a range check
  // on single records can't refuse this file.
  for (std::uint32_t i = 0; i < 4000; ++i) manyRecords.U32(bodies + 2 * i).U32(2).U32(65536);
  for (std::uint32_t i = 0; i < 4000; ++i) {
    // Splitting i by 255 and adding 1 gives 4000 different pairs without a zero byte, so the file
    // can't be refused for a duplicate name or a NUL; 3999 becomes 16 and 175.
    manyRecords.bytes.push_back(static_cast<std::uint8_t>(1 + i / 255));
    manyRecords.bytes.push_back(static_cast<std::uint8_t>(1 + i % 255));
  }
  manyRecords.Fill(65536);
  // Several sizes sit just past a limit. With data one past the end, 20 + 1 + 3 = 24 in a file of
  // 23 bytes. In the wrapping case 0xFFFFFFF0 + 1 + 0x20 is 0x100000011, which cut to 32 bits
  // would be 17 and seem to fit into the 21 bytes, so the check has to hold beyond 32 bits.
  const struct {
    const char* what;
    ByteVector bytes;
  } cases[] = {
      {"empty file", {}},
      {"three bytes", Bytes("KMF")},
      {"wrong magic", Image().Text("KMFX").U32(0).bytes},
      {"magic only", Bytes("KMFL")},
      {"count cut short", Bytes(std::string("KMFL\1\0", 6))},
      {"directory cut short", Image().Text("KMFL").U32(2).U32(32).U32(1).U32(0).bytes},
      {"huge count", Image().Text("KMFL").U32(0xFFFFFFFF).Fill(64).bytes},
      {"name length 261", Image().Text("KMFL").U32(1).U32(20).U32(261).U32(0).Fill(261, 'n').bytes},
      {"offset past the end", Image().Text("KMFL").U32(1).U32(1000).U32(1).U32(0).Text("a").bytes},
      {"data one past the end", Image().Text("KMFL").U32(1).U32(20).U32(1).U32(3).Text("a12").bytes},
      {"huge data length", Image().Text("KMFL").U32(1).U32(20).U32(1).U32(0xFFFFFFFF).Text("a").bytes},
      {"offset wraps 32 bits", Image().Text("KMFL").U32(1).U32(0xFFFFFFF0).U32(1).U32(0x20).Text("a").bytes},
      {"records reuse one body", manyRecords.bytes},
      // entries that a load would have to drop
      {"two records of one name",
       Image().Text("KMFL").U32(2).U32(32).U32(1).U32(1).U32(34).U32(1).U32(1).Text("a1a2").bytes},
      {"NUL inside a name",
       Image().Text("KMFL").U32(1).U32(20).U32(3).U32(2).Text(std::string("n\0x", 3)).Text("dd").bytes},
      {"a name that is another's first part", Image()
                                                  .Text("KMFL")
                                                  .U32(3)
                                                  .U32(44)
                                                  .U32(1)
                                                  .U32(1)
                                                  .U32(46)
                                                  .U32(8)
                                                  .U32(1)
                                                  .U32(55)
                                                  .U32(1)
                                                  .U32(1)
                                                  .Text("a1")
                                                  .Text(std::string("a\0hidden", 8))
                                                  .Text("2")
                                                  .Text("b3")
                                                  .bytes},
      {"a name equal to another once its padding goes", Image()
                                                            .Text("KMFL")
                                                            .U32(2)
                                                            .U32(32)
                                                            .U32(1)
                                                            .U32(1)
                                                            .U32(34)
                                                            .U32(2)
                                                            .U32(1)
                                                            .Text("a1")
                                                            .Text(std::string("a\0", 2))
                                                            .Text("2")
                                                            .bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(path, c.bytes);
    MFile container;
    // Present before the load, so the check for no entries shows that a failed load also empties
    // the container.
    container.Insert("stale");
    CString err;
    EXPECT_FALSE(container.Load(path.c_str(), &err));
    EXPECT_FALSE(container.IsOpen());
    EXPECT_TRUE(container.Entries().empty());
    EXPECT_FALSE(err.IsEmpty());

    MFileIO io;  // and neither opening for reading nor for writing replaces it
    EXPECT_FALSE(io.OpenPath(MFilePath(path, "x"), FileIO::kModeRead));
    // An empty file is left out because opening one for writing turns it into a new container.
    if (!c.bytes.empty()) {
      EXPECT_FALSE(io.OpenPath(MFilePath(path, "x"), FileIO::kModeWrite));
      EXPECT_EQ(ReadAll(path), c.bytes);
    }
  }
}

TEST(MFileTest, ContainerWithUnreachableEntriesIsCalledDamaged) {
  ScratchDir dir;
  const std::string path = dir.File("hidden.icp");
  const ByteVector bytes = Image()
                               .Text("KMFL")
                               .U32(3)
                               .U32(44)
                               .U32(1)
                               .U32(1)
                               .U32(46)
                               .U32(8)
                               .U32(1)
                               .U32(55)
                               .U32(1)
                               .U32(1)
                               .Text("a1")
                               .Text(std::string("a\0hidden", 8))
                               .Text("2")
                               .Text("b3")
                               .bytes;
  WriteAll(path, bytes);
  MFile container;
  CString err;
  EXPECT_FALSE(container.Load(path.c_str(), &err));
  EXPECT_EQ(err, "damaged project container");
  // Entry b is intact, but storing it would rewrite the container without the record that a load
  // can't keep, so the write has to be refused as a whole.
  EXPECT_FALSE(WriteSub(path, "b", "new", &err));
  EXPECT_EQ(err, "damaged project container");
  EXPECT_EQ(ReadAll(path), bytes);  // the hidden record is still there
}

TEST(MFileTest, IsMultiFileNeedsTheMagic) {
  ScratchDir dir;
  WriteAll(dir.File("short"), Bytes("KMF"));
  WriteAll(dir.File("plain"), Bytes("ryxvol_part_no = 1\n"));
  WriteAll(dir.File("magic"), Bytes("KMFL"));
  EXPECT_FALSE(IsMultiFile(dir.File("short").c_str()));
  EXPECT_FALSE(IsMultiFile(dir.File("plain").c_str()));
  EXPECT_FALSE(IsMultiFile(dir.File("missing").c_str()));
  EXPECT_FALSE(IsMultiFile(nullptr));
  // Four bytes are enough here although Load refuses the same content for its absent count, so a
  // true result doesn't promise that the container can be loaded.
  EXPECT_TRUE(IsMultiFile(dir.File("magic").c_str()));
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);  // refused at once, no wait for a writer
  EXPECT_FALSE(IsMultiFile(dir.File("fifo").c_str()));
  MFile container;
  EXPECT_FALSE(container.Load(dir.File("fifo").c_str()));
}

TEST(MFileIOTest, WritingCreatesTheContainerAtOnce) {
  ScratchDir dir;
  const std::string path = dir.File("new.icp");
  MFileIO io;
  ASSERT_TRUE(io.OpenPath(MFilePath(path, "project_v1"), FileIO::kModeWrite));
  // Opening alone stores an 8-byte container without entries. The entry joins it on close, even
  // though nothing was written: its name lies at 8 + 12 = 20, with 10 name bytes and no data.
  EXPECT_EQ(ReadAll(path), Image().Text("KMFL").U32(0).bytes);
  EXPECT_TRUE(io.CloseChecked());
  EXPECT_EQ(ReadAll(path), Image().Text("KMFL").U32(1).U32(20).U32(10).U32(0).Text("project_v1").bytes);
  EXPECT_EQ(ReadSub(path, "project_v1"), "");
}

TEST(MFileIOTest, PrivateContainerIsNeverReadableByOthers) {
  ScratchDir dir;
  const std::string path = dir.File("private.icp");
  MFileIO io;
  io.SetCreatePermissions(0600);
  ASSERT_TRUE(io.OpenPath(MFilePath(path, "project_v1"), FileIO::kModeWrite));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the new container must be private from its first byte";
  ASSERT_EQ(io.Write("secret", 6), 6);
  EXPECT_TRUE(io.CloseChecked());
  // Checked again because storing the entry may put a new file in the container's place, which
  // must carry the same permissions.
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MFileIOTest, UnchangedContentLeavesTheFileUntouched) {
  ScratchDir dir;
  const std::string path = dir.File("p.icp");
  WriteAll(path, Golden());
  const StatStamp before = Stamp(path);
  // Golden already holds xy for a, so the close has nothing to store and must leave inode and time
  // alone.
  ASSERT_TRUE(WriteSub(path, "a", "xy"));
  {
    MFileIO io;  // a read never writes
    ASSERT_TRUE(io.OpenPath(MFilePath(path, "b"), FileIO::kModeRead));
    io.Close();
  }
  EXPECT_TRUE(SameStamp(before, Stamp(path)));
  EXPECT_EQ(ReadAll(path), Golden());

  ASSERT_TRUE(WriteSub(path, "a", "xz"));
  EXPECT_FALSE(SameStamp(before, Stamp(path)));
  EXPECT_EQ(ReadSub(path, "a"), "xz");
  EXPECT_EQ(ReadSub(path, "b"), "B");  // other entries stay as they are
  // An empty result means that the entry without data survived; a lost one would give the marker
  // text.
  EXPECT_EQ(ReadSub(path, "ab"), "");
}

TEST(MFileIOTest, WritingNeverReplacesAForeignFile) {
  ScratchDir dir;
  const std::string plain = dir.File("image.bin");
  WriteAll(plain, Bytes("not a container"));
  CString err;
  MFileIO io;
  EXPECT_FALSE(io.OpenPath(MFilePath(plain, "x"), FileIO::kModeWrite, &err));
  EXPECT_EQ(err, "not a project container");
  EXPECT_EQ(ReadAll(plain), Bytes("not a container"));

  const std::string empty = dir.File("empty.icp");  // an empty file holds nothing to lose
  WriteAll(empty, {});
  EXPECT_TRUE(WriteSub(empty, "x", "1"));
  EXPECT_EQ(ReadSub(empty, "x"), "1");

  EXPECT_FALSE(io.OpenPath(MFilePath(dir.Path().string(), "x"), FileIO::kModeWrite, &err));
  EXPECT_FALSE(io.OpenPath(MFilePath(dir.File("no/such/folder.icp"), "x"), FileIO::kModeWrite, &err));
}

TEST(MFileIOTest, RefusedOpens) {
  ScratchDir dir;
  const std::string path = dir.File("p.icp");
  WriteAll(path, Golden());
  MFileIO io;
  CString err;
  EXPECT_FALSE(io.OpenPath(MFilePath(path, std::string(261, 'n')), FileIO::kModeWrite, &err));
  EXPECT_EQ(err, "can not insert sub-file");
  EXPECT_FALSE(io.OpenPath(MFilePath(path, "a"), 2, &err));
  EXPECT_EQ(io.Tell(), -1);
  // Closing after refused opens must not store anything; the container's bytes are compared next.
  io.Close();
  EXPECT_EQ(ReadAll(path), Golden());
}

TEST(MFileIOTest, ReadingAMissingSubFile) {
  ScratchDir dir;
  const std::string path = dir.File("p.icp");
  WriteAll(path, Golden());
  MFileIO io;
  CString err;
  EXPECT_FALSE(io.OpenPath(MFilePath(path, "project_v1"), FileIO::kModeRead, &err));
  EXPECT_EQ(err, "no sub-file");
  EXPECT_EQ(io.Tell(), -1);
  EXPECT_EQ(io.Size(), 0);
  EXPECT_FALSE(io.OpenPath(MFilePath(dir.File("missing.icp"), "a"), FileIO::kModeRead, &err));
  EXPECT_EQ(err, std::strerror(ENOENT));
}

TEST(MFileIOTest, StreamOverAnEntry) {
  ScratchDir dir;
  const std::string path = dir.File("p.icp");
  ASSERT_TRUE(WriteSub(path, "cfg", "line one\nline two\n"));
  MFileIO io;
  ASSERT_TRUE(io.OpenPath(MFilePath(path, "cfg"), FileIO::kModeRead));
  EXPECT_EQ(io.Mode(), FileIO::kModeRead);
  EXPECT_EQ(io.Size(), 18);
  char buf[32];
  EXPECT_STREQ(io.Gets(buf, sizeof buf), "line one\n");
  EXPECT_EQ(io.Tell(), 9);
  EXPECT_EQ(io.Seek(1, SEEK_END), -1);
  // Four before the end of 18 is 14, so the request for 10 bytes returns the remaining 4.
  EXPECT_EQ(io.Seek(-4, SEEK_END), 0);
  EXPECT_EQ(io.Read(buf, 10), 4);
  EXPECT_EQ(io.Write("x", 1), 0);
  io.Close();
  EXPECT_EQ(io.Tell(), -1);
  EXPECT_EQ(io.Mode(), 0);
}

TEST(MFileIOTest, FailedStoreIsReported) {
  ScratchDir dir;
  const std::string sub = dir.File("sub");
  std::filesystem::create_directory(sub);
  MFileIO io;
  ASSERT_TRUE(io.OpenPath(MFilePath(sub + "/p.icp", "a"), FileIO::kModeWrite));
  io.Write("data", 4);
  // The folder goes only after the open, because opening writes the empty container into it; the
  // close then has nowhere to store the entry.
  std::filesystem::remove_all(sub);
  CString err;
  EXPECT_FALSE(io.CloseChecked(&err));
  EXPECT_FALSE(err.IsEmpty());
}

TEST(MFileIOTest, SaveToAndLoadFrom) {
  ScratchDir dir;
  const std::string project = dir.File("p.icp");
  const std::string plain = dir.File("region.bin");
  WriteAll(plain, Bytes("\x01\x02\x03\x04"));
  {
    MFileIO io;
    EXPECT_FALSE(io.LoadFrom(MFilePath(plain, "")));  // nothing open
    ASSERT_TRUE(io.OpenPath(MFilePath(project, "<APROM>"), FileIO::kModeWrite));
    EXPECT_FALSE(io.SaveTo(MFilePath(plain, "")));  // only while reading
    EXPECT_FALSE(io.LoadFrom(MFilePath(dir.File("missing.bin"), "")));
    // The failed load before this one must leave the stream open. A successful load replaces the
    // entry's content and puts the position at 0.
    ASSERT_TRUE(io.LoadFrom(MFilePath(plain, "")));
    EXPECT_EQ(io.Tell(), 0);
    EXPECT_EQ(io.Size(), 4);
    ASSERT_TRUE(io.CloseChecked());
  }
  EXPECT_EQ(ReadSub(project, "<APROM>"), "\x01\x02\x03\x04");
  {
    MFileIO io;
    ASSERT_TRUE(io.OpenPath(MFilePath(project, "<APROM>"), FileIO::kModeRead));
    // Moved off the start to show that SaveTo copies all four bytes, not just the last two, and
    // leaves the position at 2.
    io.Seek(2, SEEK_SET);
    ASSERT_TRUE(io.SaveTo(MFilePath(dir.File("copy.bin"), "")));
    // A target with a sub-file part receives an entry in a container, created here because
    // other.icp doesn't exist yet; a target without one receives a plain file.
    ASSERT_TRUE(io.SaveTo(MFilePath(dir.File("other.icp"), "<LDROM>")));
    EXPECT_EQ(io.Tell(), 2);
    io.Close();
  }
  EXPECT_EQ(ReadAll(dir.File("copy.bin")), Bytes("\x01\x02\x03\x04"));
  EXPECT_EQ(ReadSub(dir.File("other.icp"), "<LDROM>"), "\x01\x02\x03\x04");
}

}  // namespace
