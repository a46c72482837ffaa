#include "common/efile_io.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

EFileIO::~EFileIO() = default;

int EFileIO::Attach(FileIO* inner, const std::string& key) {
  m_inner = inner;
  m_key.assign(key.begin(), key.end());
  m_flag = 0;
  std::memset(m_salt, 0, sizeof m_salt);
  if (!m_inner) return 0;
  m_inner->Seek(0, SEEK_SET);
  std::uint8_t flag[4];
  if (m_inner->Mode() != kModeRead) {
    m_flag = 1;
    for (std::uint8_t& byte : m_salt) byte = static_cast<std::uint8_t>(std::rand());
    flag[0] = 1;
    flag[1] = flag[2] = flag[3] = 0;
    m_inner->Write(flag, sizeof flag);
    return m_inner->Write(m_salt, kSaltSize);
  }
  // The flag is carried along but not examined: a wrong key only yields
  // scrambled-looking bytes.
  std::memset(flag, 0, sizeof flag);
  m_inner->Read(flag, sizeof flag);
  m_flag = static_cast<std::uint32_t>(flag[0]) | static_cast<std::uint32_t>(flag[1]) << 8 |
           static_cast<std::uint32_t>(flag[2]) << 16 | static_cast<std::uint32_t>(flag[3]) << 24;
  return m_inner->Read(m_salt, kSaltSize);
}

int EFileIO::Mode() { return m_inner ? m_inner->Mode() : 0; }

int EFileIO::Tell() {
  if (!m_inner) return -1;
  const int pos = m_inner->Tell();
  return pos < kHeaderSize ? -1 : pos - kHeaderSize;
}

int EFileIO::Seek(int offset, int origin) {
  if (!m_inner) return -1;
  if (origin == SEEK_SET) {
    if (offset < 0 || offset > std::numeric_limits<int>::max() - kHeaderSize) return -1;
    return m_inner->Seek(offset + kHeaderSize, SEEK_SET);
  }
  return m_inner->Seek(offset, origin);
}

int EFileIO::Size() {
  if (!m_inner) return 0;
  const int size = m_inner->Size();
  return size > kHeaderSize ? size - kHeaderSize : 0;
}

namespace {
// Applies both key streams to bytes at logical offset pos.
void Unscramble(std::uint32_t pos, std::uint8_t* bytes, std::uint32_t n, const ByteVector& key,
                const std::uint8_t* salt) {
  if (!key.empty()) XorStreamDecode(pos, bytes, n, key.data(), static_cast<std::uint32_t>(key.size()));
  XorStreamDecode(pos, bytes, n, salt, EFileIO::kSaltSize);
}
}  // namespace

int EFileIO::Read(void* buf, int n) {
  if (!m_inner || !buf || n <= 0) return 0;
  // Inside the header there is no payload to hand out.
  const int pos = Tell();
  if (pos < 0) return 0;
  const int got = m_inner->Read(buf, n);
  if (got <= 0) return 0;
  Unscramble(static_cast<std::uint32_t>(pos), static_cast<std::uint8_t*>(buf), static_cast<std::uint32_t>(got), m_key,
             m_salt);
  return got;
}

int EFileIO::Write(const void* buf, int n) {
  if (!m_inner || !buf || n <= 0) return 0;
  const int start = Tell();
  if (start < 0) return 0;
  std::uint32_t pos = static_cast<std::uint32_t>(start);
  const auto* src = static_cast<const std::uint8_t*>(buf);
  std::uint8_t work[kSaltSize];
  int total = 0;
  while (total < n) {
    const int chunk = std::min(n - total, kSaltSize);
    std::memcpy(work, src + total, static_cast<std::size_t>(chunk));
    XorStreamEncode(pos, work, static_cast<std::uint32_t>(chunk), m_salt, kSaltSize);
    if (!m_key.empty())
      XorStreamEncode(pos, work, static_cast<std::uint32_t>(chunk), m_key.data(),
                      static_cast<std::uint32_t>(m_key.size()));
    const int taken = m_inner->Write(work, chunk);
    if (taken > 0) total += taken;
    // A chunk the inner stream took only in part ends the write: going on
    // would put later bytes at offsets they were not scrambled for.
    if (taken != chunk) break;
    pos += static_cast<std::uint32_t>(chunk);
  }
  return total;
}

char* EFileIO::Gets(char* buf, int n) {
  if (!m_inner || !buf || n <= 0) return nullptr;
  int count = 0;
  while (count < n - 1) {
    char ch;
    if (Read(&ch, 1) != 1) break;
    buf[count++] = ch;
    if (ch == '\n') break;
  }
  buf[count] = '\0';
  // Like the other streams, nothing left to read is the end, so that a
  // line-reading loop stops.
  if (count == 0 && n > 1) return nullptr;
  return buf;
}

void EFileIO::Close() { CloseChecked(nullptr); }

bool EFileIO::CloseChecked(CString* err) {
  if (!m_inner) return true;
  FileIO* inner = m_inner;
  m_inner = nullptr;
  return inner->CloseChecked(err);
}
