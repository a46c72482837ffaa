#include "common/hex_bin_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/file_io.hpp"
#include "common/hex_record.hpp"
#include "common/hex_sums.hpp"
#include "common/image_format.hpp"
#include "common/mfile.hpp"
#include "common/stream_files.hpp"

namespace {

bool ReadFileStatus(const std::string& path, HexFileStatus& out, CString* err) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    if (err) *err = path.empty() ? "no file name" : std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    // A folder, a pipe or a device is no image; a pipe would block the reader.
    if (err) *err = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return false;
  }
  out.size = static_cast<int64_t>(st.st_size);
  out.mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
  out.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

// The status of an image file, bounded in size; a pipe or character device
// (process substitution) is read whole into streamed instead, as its data
// comes, since it cannot be read twice.
bool StatusOrStream(const MFilePath& path, HexFileStatus& out, std::optional<std::string>& streamed, CString* err) {
  const std::string& name = path.GetPath().str();
  if (!path.HasSubFile() && quillon::IsStreamFile(name)) {
    std::string data, why;
    if (!quillon::ReadBoundedFile(name, quillon::kMaxImageFileBytes, data, why)) {
      if (err) *err = why.c_str();
      return false;
    }
    out = HexFileStatus{};
    out.size = static_cast<int64_t>(data.size());
    streamed = std::move(data);
    return true;
  }
  if (!ReadFileStatus(name, out, err)) return false;
  if (!path.HasSubFile() && static_cast<uint64_t>(out.size) > quillon::kMaxImageFileBytes) {
    if (err) err->Format("the file holds %lld bytes, more than any image may hold", static_cast<long long>(out.size));
    return false;
  }
  return true;
}

// Marks [from, from + n) in a bitmap of written image bytes; false when any of
// them was already written by an earlier record.
bool MarkWritten(std::vector<uint64_t>& bits, std::size_t from, std::size_t n) {
  const std::size_t last = from + n;
  for (std::size_t i = from; i < last;) {
    const std::size_t word = i >> 6;
    const unsigned bit = static_cast<unsigned>(i & 63);
    const std::size_t take = std::min<std::size_t>(64 - bit, last - i);
    const uint64_t mask = (take == 64 ? ~uint64_t{0} : ((uint64_t{1} << take) - 1)) << bit;
    if (bits[word] & mask) return false;
    bits[word] |= mask;
    i += take;
  }
  return true;
}

constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

// A plain file whose name says it holds Intel HEX text: it is read as HEX or
// refused, never programmed as the bytes of its text. A sub-file's name is a
// project tag and says nothing of its contents.
bool NamedAsIntelHex(const MFilePath& path) {
  if (path.HasSubFile()) return false;
  std::string ext = std::filesystem::path(path.GetPath().str()).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".hex" || ext == ".ihex" || ext == ".ihx" || ext == ".txt";
}

// Whether the first 4 KiB of the stream hold only what a text such as an Intel
// HEX file holds: printable ASCII, tabs and line ends. Leaves the stream
// positioned anywhere.
// UTF-8's byte-order mark, which some editors put before a text.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool AllText(FileIO& stream) {
  if (stream.Seek(0, SEEK_SET) != 0) return true;
  unsigned char head[4096];
  const int n = stream.Read(head, static_cast<int>(sizeof head));
  const int from = n >= 3 && std::memcmp(head, kByteOrderMark, 3) == 0 ? 3 : 0;
  for (int i = from; i < n; ++i) {
    const unsigned char c = head[i];
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c >= 0x7F) return false;
  }
  return true;
}

// The lines of a text through its stream, ended by LF, CR LF or a lone CR (as
// old Macintosh tools write them). The text is read a large block at a time and
// each line is a view into the block, found with memchr: a 4 MiB file costs a
// few reads, not a call per character. A line longer than the limit is cut
// there and marked.
class LineReader {
 public:
  LineReader(FileIO& stream, std::size_t limit) : stream_(stream), limit_(limit), buffer_(kBlock) {}
  // False at the end of the input. The view holds until the next call.
  bool Next(std::string_view& line, bool& tooLong) {
    tooLong = false;
    for (;;) {
      const char* begin = buffer_.data() + pos_;
      const std::size_t avail = length_ - pos_;
      const char* lf = static_cast<const char*>(std::memchr(begin, '\n', avail));
      const std::size_t scan = lf ? static_cast<std::size_t>(lf - begin) : avail;
      const char* cr = static_cast<const char*>(std::memchr(begin, '\r', scan));
      const char* stop = cr ? cr : lf;
      // A CR that ends the block may be the first half of a CR LF.
      if (stop && !(cr && !lf && stop + 1 == begin + avail && !eof_)) {
        std::size_t skip = 1;
        if (cr && stop + 1 < begin + avail && stop[1] == '\n') skip = 2;
        line = Cut(begin, static_cast<std::size_t>(stop - begin), tooLong);
        pos_ += static_cast<std::size_t>(stop - begin) + skip;
        return true;
      }
      if (eof_) {
        if (avail == 0 && !longLine_) return false;
        line = Cut(begin, avail, tooLong);
        pos_ = length_;
        return true;
      }
      if (avail > limit_) {
        // No line end within the limit: keep the line's head and drop the
        // rest of it as it comes.
        if (!longLine_) {
          long_.assign(begin, limit_);
          longLine_ = true;
        }
        const bool crLast = buffer_[length_ - 1] == '\r';
        pos_ = crLast ? length_ - 1 : length_;
      }
      Refill();
    }
  }
  void Restart() {
    pos_ = length_ = 0;
    eof_ = false;
    longLine_ = false;
  }

 private:
  static constexpr std::size_t kBlock = 1u << 20;

  std::string_view Cut(const char* begin, std::size_t n, bool& tooLong) {
    if (longLine_) {
      longLine_ = false;
      tooLong = true;
      return long_;
    }
    if (n > limit_) {
      tooLong = true;
      n = limit_;
    }
    return std::string_view(begin, n);
  }
  // Moves what is left of the block to its front and reads more after it.
  void Refill() {
    const std::size_t keep = length_ - pos_;
    if (keep && pos_) std::memmove(buffer_.data(), buffer_.data() + pos_, keep);
    pos_ = 0;
    length_ = keep;
    const int n = stream_.Read(buffer_.data() + keep, static_cast<int>(buffer_.size() - keep));
    if (n > 0)
      length_ += static_cast<std::size_t>(n);
    else
      eof_ = true;
  }

  FileIO& stream_;
  std::size_t limit_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, length_ = 0;
  bool eof_ = false;
  bool longLine_ = false;
  std::string long_;
};

// A line after the end-of-file record may only be blank (or the DOS end mark).
bool BlankLine(std::string_view line) {
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\x1a') return false;
  return true;
}

}  // namespace

CHexBinFile::CHexBinFile() = default;

CHexBinFile::CHexBinFile(uint32_t maxSize) : m_maxSize(maxSize) {}

CHexBinFile::~CHexBinFile() = default;

bool CHexBinFile::WithinHardLimit(uint64_t size, CString* err) const {
  if (size <= kHardLimit) return true;
  if (err && m_maxSize > kHardLimit) {
    err->Format("image of %llu bytes is larger than the limit of %u bytes", static_cast<unsigned long long>(size),
                kHardLimit);
  }
  return false;
}

void CHexBinFile::SetPaddedLength(uint32_t pageSize) {
  const uint64_t padded = (uint64_t{m_length} + pageSize - 1) / pageSize * pageSize;
  m_paddedLength = static_cast<uint32_t>(std::min<uint64_t>(padded, 0xFFFFFFFFu));
}

bool CHexBinFile::Load(const MFilePath& path, CString* err, uint8_t fill, uint32_t pageSize) {
  m_length = 0;
  bool ok = false;
  std::optional<std::string> streamed;
  if (pageSize == 0 || (pageSize & (pageSize - 1)) != 0) {
    if (err) err->Format("page size %u is not a power of two", pageSize);
  } else if (StatusOrStream(path, m_fileStatus, streamed, err)) {
    SFileIO plain;
    if (streamed) plain.UseData(std::move(*streamed));
    MFileIO sub;
    FileIO& stream = path.HasSubFile() ? static_cast<FileIO&>(sub) : static_cast<FileIO&>(plain);
    const int result = LoadIntelHex(stream, path, err, fill, pageSize);
    if (result == kHexLoaded) {
      ok = true;
    } else if (result == kHexNotHex) {
      // Another image format taken as raw bytes would be programmed as such.
      ok = quillon::ImageFormatTaken(stream, path, err) && LoadBinary(stream, path, err, pageSize);
    }
    stream.Close();
  }
  if (!ok) {
    m_loaded = 0;
    m_path.Clear();
    return false;
  }
  m_loaded = 1;
  m_path = path;
  return true;
}

bool CHexBinFile::Load(const char* path, CString* err) { return Load(MFilePath(path, std::string()), err, 0xFF, 4); }

int CHexBinFile::LoadIntelHex(FileIO& stream, const MFilePath& path, CString* err, uint8_t fill, uint32_t pageSize) {
  if (!stream.OpenPath(path, FileIO::kModeRead, err)) return kHexOpenFailed;
  const bool hexOnly = NamedAsIntelHex(path);

  std::fill(std::begin(m_segmentStart), std::end(m_segmentStart), 0u);
  std::fill(std::begin(m_segmentLength), std::end(m_segmentLength), 0u);
  m_segmentCount = 0;

  std::string_view line;
  // Longest line read as a record: one of 255 data bytes has 521 characters,
  // and spaces may follow it.
  constexpr std::size_t kRecordLineLimit = 1024;
  LineReader reader(stream, kRecordLineLimit);
  quillon::HexRecord rec;
  int lineNo = 0;
  auto defect = [&](const char* why) {
    // A broken HEX text is refused with its reason, never programmed as the
    // bytes of its text. A file that only began like one (a binary image
    // whose first byte happens to be ':') is the binary image it is.
    if (!hexOnly && !AllText(stream)) {
      stream.Close();
      return kHexNotHex;
    }
    if (err) err->Format("line %d: %s", lineNo, why);
    stream.Close();
    return kHexDefective;
  };
  // Reads the next record; null at the end of the input, else a reason or "".
  // A byte-order mark before the first line and blank lines between records
  // are skipped, as editors leave them; lines keep their numbers.
  int records = 0;
  auto next = [&](const char*& why) -> bool {
    bool tooLong = false;
    do {
      if (!reader.Next(line, tooLong)) return false;
      ++lineNo;
      if (lineNo == 1 && line.substr(0, 3) == kByteOrderMark) line.remove_prefix(3);
    } while (!tooLong && BlankLine(line));
    ++records;
    why = tooLong ? "line too long for a record" : quillon::ParseHexRecord(line, rec);
    return true;
  };

  // First pass: the layout, so that the image is allocated once.
  uint64_t base = 0;
  uint32_t slot = 0;
  bool pending = true;
  bool seenData = false;
  bool endSeen = false;
  uint64_t lowest = 0;
  uint64_t highestEnd = 0;
  uint64_t slotLow[kMaxSegments] = {};
  uint64_t slotEnd[kMaxSegments] = {};
  bool repeated = false;  // an address record named the current window again
  const char* why = nullptr;
  while (!endSeen && next(why)) {
    if (records == 1 && (line.empty() || line[0] != ':') && !hexOnly) {
      stream.Close();
      return kHexNotHex;
    }
    if (why) return defect(why);
    switch (rec.type) {
      case quillon::kHexData: {
        if (rec.count == 0) break;
        const uint64_t addr = base + rec.address;
        const uint64_t end = addr + rec.count;
        if (end > kAddressSpace) return defect("data beyond the 4 GiB address space");
        if (repeated) {
          // After an address record that named the window again, data that
          // goes on where the segment ended is that segment still; data
          // elsewhere opens a segment, as any address record does.
          repeated = false;
          if (addr != slotEnd[slot]) {
            ++slot;
            pending = true;
          }
        }
        if (pending && slot == kMaxSegments && addr >= slotLow[slot - 1] && addr <= slotEnd[slot - 1]) {
          // Past the last segment, data that goes on where it ended (contiguous
          // data of more than 2 MiB, with an address record at each 64 KiB)
          // is that segment still.
          --slot;
          pending = false;
        }
        if (pending) {
          if (slot == kMaxSegments) {
            if (err) err->Format("line %d: more than %u address segments", lineNo, kMaxSegments);
            stream.Close();
            return kHexTooManySegments;
          }
          slotLow[slot] = addr;
          slotEnd[slot] = end;
          pending = false;
        } else {
          slotLow[slot] = std::min(slotLow[slot], addr);
          slotEnd[slot] = std::max(slotEnd[slot], end);
        }
        if (!seenData) {
          lowest = addr;
          highestEnd = end;
          seenData = true;
        } else {
          lowest = std::min(lowest, addr);
          highestEnd = std::max(highestEnd, end);
        }
        break;
      }
      case quillon::kHexEndOfFile:
        endSeen = true;
        break;
      case quillon::kHexExtendedSegment:
        base = uint64_t{rec.Upper()} << 4;
        break;
      case quillon::kHexExtendedLinear: {
        const uint64_t next = uint64_t{rec.Upper()} << 16;
        // Several address records in a row open only one segment, and so
        // does one that names the window the data is in already (some tools
        // write one before every data record).
        if (!pending && seenData && next == base) {
          repeated = true;
          break;
        }
        base = next;
        repeated = false;
        if (!pending) ++slot;
        pending = true;
        break;
      }
      default:
        break;
    }
  }
  if (records == 0) {
    if (hexOnly) {
      if (err) *err = "the file is empty";
      stream.Close();
      return kHexDefective;
    }
    stream.Close();
    return kHexNotHex;
  }
  if (!endSeen) return defect("no end-of-file record");
  // Anything after the end-of-file record (two files joined, say) would be
  // dropped without a word.
  if (next(why)) return defect("data after the end-of-file record");

  const uint32_t used = seenData ? (pending ? slot : slot + 1) : 0;
  for (uint32_t i = 0; i < used; ++i) {
    m_segmentStart[i] = static_cast<uint32_t>(slotLow[i]);
    m_segmentLength[i] = static_cast<uint32_t>(slotEnd[i] - slotLow[i]);
  }
  m_segmentCount = used;

  const uint64_t span = highestEnd - lowest;
  m_start = static_cast<uint32_t>(lowest);
  m_length = static_cast<uint32_t>(std::min<uint64_t>(span, 0xFFFFFFFFu));
  m_pageSize = pageSize;
  if (span > m_maxSize || !WithinHardLimit(span, err)) {
    stream.Close();
    return kHexTooLarge;
  }
  SetPaddedLength(pageSize);
  m_data.clear();
  m_data.reserve((std::size_t{m_length} + 3) & ~std::size_t{3});
  m_data.assign(m_length, fill);

  // Second pass: the contents, every record checked again (the file may
  // have changed in between) and no byte written twice.
  if (stream.Seek(0, SEEK_SET) != 0) return defect("can not read the file again");
  reader.Restart();
  std::vector<uint64_t> written((std::size_t{m_length} + 63) / 64, 0);
  base = 0;
  lineNo = 0;
  records = 0;
  while (next(why)) {
    if (why) return defect(why);
    switch (rec.type) {
      case quillon::kHexData: {
        if (rec.count == 0) break;
        const uint64_t addr = base + rec.address;
        if (addr < m_start || addr + rec.count > uint64_t{m_start} + m_length) {
          return defect("file changed while it was read");
        }
        const std::size_t offset = static_cast<std::size_t>(addr - m_start);
        if (!MarkWritten(written, offset, rec.count)) return defect("data overlaps an earlier record");
        std::memcpy(m_data.data() + offset, rec.data, rec.count);
        break;
      }
      case quillon::kHexEndOfFile:
        ComputeSums();
        ComputeCrc8();
        ComputeCrc32();
        stream.Close();
        return kHexLoaded;
      case quillon::kHexExtendedSegment:
        base = uint64_t{rec.Upper()} << 4;
        break;
      case quillon::kHexExtendedLinear:
        base = uint64_t{rec.Upper()} << 16;
        break;
      default:
        break;
    }
  }
  return defect("file changed while it was read");
}

bool CHexBinFile::LoadBinary(FileIO& stream, const MFilePath& path, CString* err, uint32_t pageSize) {
  if (!stream.OpenPath(path, FileIO::kModeRead, err)) return false;
  if (!path.HasSubFile()) {
    // A project file is never taken for an image.
    const std::string& p = path.GetPath().str();
    if (p.size() >= 4 && p.compare(p.size() - 4, 4, ".icp") == 0) {
      stream.Close();
      return false;
    }
  }
  uint64_t size = static_cast<uint64_t>(std::max(stream.Size(), 0));
  if (!path.HasSubFile() && m_fileStatus.size > 0) {
    // The stream counts in int; the file system knows files past 2 GiB.
    size = std::max<uint64_t>(size, static_cast<uint64_t>(m_fileStatus.size));
  }
  m_start = 0;
  m_length = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
  m_pageSize = pageSize;
  if (size > m_maxSize || !WithinHardLimit(size, err)) {
    stream.Close();
    return false;
  }
  std::fill(std::begin(m_segmentStart), std::end(m_segmentStart), 0u);
  std::fill(std::begin(m_segmentLength), std::end(m_segmentLength), 0u);
  m_segmentCount = 0;
  SetPaddedLength(pageSize);
  m_data.clear();
  m_data.reserve((std::size_t{m_length} + 3) & ~std::size_t{3});
  m_data.resize(m_length);
  std::size_t got = 0;
  while (got < m_length) {
    const int want = static_cast<int>(std::min<std::size_t>(m_length - got, 1u << 30));
    const int n = stream.Read(m_data.data() + got, want);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  stream.Close();
  if (got != m_length) {
    if (err) err->Format("short read: %zu of %u bytes", got, m_length);
    return false;
  }
  ComputeSums();
  ComputeCrc8();
  ComputeCrc32();
  return true;
}

bool CHexBinFile::LoadFromMemory(uint32_t baseAddress, uint32_t address, uint32_t size, const uint8_t* bytes) {
  Reset();
  if (address < baseAddress || (size > 0 && bytes == nullptr)) return false;
  const uint64_t length = uint64_t{address} - baseAddress + size;
  m_start = baseAddress;
  m_length = static_cast<uint32_t>(std::min<uint64_t>(length, 0xFFFFFFFFu));
  if (length > m_maxSize || length > kHardLimit) return false;
  const std::size_t offset = address - baseAddress;
  m_data.clear();
  m_data.reserve((std::size_t{m_length} + 3) & ~std::size_t{3});
  m_data.assign(offset, 0xFF);
  m_data.insert(m_data.end(), bytes, bytes + size);
  // The page size of the previous load (4 for a fresh object) keeps every
  // sum and CRC in step with the bytes.
  SetPaddedLength(m_pageSize);
  ComputeSums();
  ComputeCrc8();
  ComputeCrc32();
  m_loaded = 1;
  return true;
}

bool CHexBinFile::IsSameFile(const MFilePath& path) const {
  if (!m_loaded || !(path == m_path)) return false;
  // A pipe's data can be read once only: what it gave is the image.
  if (!path.HasSubFile() && quillon::IsStreamFile(path.GetPath().str())) return true;
  HexFileStatus now;
  if (!ReadFileStatus(path.GetPath().str(), now, nullptr)) return false;
  return now == m_fileStatus;
}

bool CHexBinFile::IsSameFile(const CString& path) const { return IsSameFile(MFilePath(path, std::string())); }

void CHexBinFile::Reset() {
  m_loaded = 0;
  m_path.Clear();
  m_fileStatus = HexFileStatus{};
}

bool CHexBinFile::Save(const char* path, CString* err) const {
  if (!m_loaded) return false;
  SFileIO out;
  if (!out.OpenPath(MFilePath(path, std::string()), FileIO::kModeWrite, err)) return false;
  std::size_t done = 0;
  while (done < m_data.size()) {
    const int want = static_cast<int>(std::min<std::size_t>(m_data.size() - done, 1u << 30));
    const int n = out.Write(m_data.data() + done, want);
    if (n != want) {
      if (err) *err = "write failed";
      out.Close();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return out.CloseChecked(err);
}

void CHexBinFile::ComputeSums() {
  const uint8_t* data = m_data.data();
  m_checksum = quillon::ByteSum(data, m_length);
  const uint64_t page = m_pageSize ? m_pageSize : 1;
  const uint64_t pre = m_start & (page - 1);
  const uint64_t end = (pre + m_length + page - 1) / page * page;
  const uint64_t post = end - (pre + m_length);
  m_paddedChecksum = static_cast<uint32_t>(255 * pre + quillon::ByteSum32(data, m_length) + 255 * post);
}

void CHexBinFile::ComputeCrc8() {
  uint8_t crc = quillon::Crc8(0, m_data.data(), m_length);
  if (m_paddedLength > m_length) crc = quillon::Crc8Repeat(crc, 0xFF, m_paddedLength - m_length);
  m_crc8 = crc;
}

void CHexBinFile::ComputeCrc32() {
  const uint64_t page = m_pageSize ? m_pageSize : 1;
  const uint64_t pre = m_start & (page - 1);
  const uint64_t end = (pre + m_length + page - 1) / page * page;
  const uint64_t post = end - (pre + m_length);
  m_crc32 = quillon::Crc32(0, m_data.data(), m_length);
  uint32_t padded = quillon::Crc32Repeat(0, 0xFF, pre);
  padded = quillon::Crc32(padded, m_data.data(), m_length);
  m_paddedCrc32 = quillon::Crc32Repeat(padded, 0xFF, post);
}

Rc4ImageResult CHexBinFile::EncryptRc4(uint32_t skip, const uint8_t* key, uint32_t keyLength) {
  if (!IsLoaded()) return Rc4ImageResult::kEncrypted;
  return Rc4EncryptImage(m_data.data(), m_length, skip, key, keyLength, m_encrypted);
}
