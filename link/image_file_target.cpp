#include "link/image_file_target.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace quillon::link {

namespace {

void ReverseWords(const uint8_t* in, uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    uint8_t a = in[i], b = in[i + 1], c = in[i + 2], d = in[i + 3];
    out[i] = d;
    out[i + 1] = c;
    out[i + 2] = b;
    out[i + 3] = a;
  }
}

bool Crypt(bool encrypt, const ImageFileKey& key, uint32_t pageAddress, const uint8_t* in, uint8_t* out) {
  uint8_t k[32], iv[16], buf[ImageFileTarget::kPageSize];
  ReverseWords(key.key.data(), k, 32);
  auto rawIv = ImageFileTarget::PageIv(key, pageAddress);
  ReverseWords(rawIv.data(), iv, 16);
  ReverseWords(in, buf, sizeof buf);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n1 = 0, n2 = 0;
  bool ok = ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, iv, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
            EVP_CipherUpdate(ctx.get(), buf, &n1, buf, sizeof buf) == 1 &&
            EVP_CipherFinal_ex(ctx.get(), buf + n1, &n2) == 1 && n1 + n2 == static_cast<int>(sizeof buf);
  ReverseWords(buf, out, sizeof buf);
  OPENSSL_cleanse(k, sizeof k);
  return ok;
}

bool WriteAll(int fd, const uint8_t* p, std::size_t n, off_t at) {
  while (n) {
    ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) errno = ENOSPC;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
    at += w;
  }
  return true;
}

// Reads what the file has; the rest stays as the caller filled it. False on I/O error.
bool ReadSome(int fd, uint8_t* p, std::size_t n, off_t at) {
  while (n) {
    ssize_t r = ::pread(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    p += r;
    n -= static_cast<std::size_t>(r);
    at += r;
  }
  return true;
}

}  // namespace

ImageFileTarget& ImageFileTarget::Instance() {
  static ImageFileTarget target;
  return target;
}

std::array<uint8_t, 16> ImageFileTarget::PageIv(const ImageFileKey& key, uint32_t pageAddress) {
  std::array<uint8_t, 16> iv{};
  for (int i = 0; i < 4; ++i) {
    uint32_t b = (pageAddress >> (8 * i)) & 0xFF;
    uint32_t t = static_cast<uint32_t>(key.tweak[4 * i]) | (static_cast<uint32_t>(key.tweak[4 * i + 1]) << 8) |
                 (static_cast<uint32_t>(key.tweak[4 * i + 2]) << 16) |
                 (static_cast<uint32_t>(key.tweak[4 * i + 3]) << 24);
    uint32_t w = (b + 1) * t;
    for (int j = 0; j < 4; ++j) iv[4 * i + j] = static_cast<uint8_t>(w >> (8 * j));
  }
  return iv;
}

void ImageFileTarget::EncryptPage(const ImageFileKey& key, uint32_t pageAddress, const uint8_t* in, uint8_t* out) {
  Crypt(true, key, pageAddress, in, out);
}
void ImageFileTarget::DecryptPage(const ImageFileKey& key, uint32_t pageAddress, const uint8_t* in, uint8_t* out) {
  Crypt(false, key, pageAddress, in, out);
}

bool ImageFileTarget::Fail(const char* action) {
  const int err = errno;
  // The file's name without its folder: the message box stays readable.
  error_ = std::string("Cannot ") + action + " the image file " + path_.filename().string() + ": " +
           (err != 0 ? std::strerror(err) : "unknown error");
  failed_ = true;
  if (held_ && path_ == heldPath_) heldFailed_ = true;
  return false;
}

namespace {

// Opens a file without blocking (a FIFO or a device named like the image would
// hold the worker in open() for good) and keeps it only when it is a regular
// file. -1 with errno set otherwise.
int OpenRegular(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  // Back to ordinary blocking reads and writes on the regular file.
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

bool IsRegularOrMissing(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISREG(st.st_mode)) return true;
  errno = EINVAL;
  return false;
}

}  // namespace

bool ImageFileTarget::OpenWork(bool fresh) {
  if (!fresh) {
    fd_ = OpenRegular(work_, O_RDWR | O_NOFOLLOW);
    return fd_ >= 0 || Fail("reopen");
  }
  // Whatever stands under the work name is ours to replace; something other
  // than a regular file there must not be opened.
  if (!IsRegularOrMissing(work_) && ::unlink(work_.c_str()) != 0) return Fail("create");
  fd_ = OpenRegular(work_, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW);
  if (fd_ < 0) return Fail("create");
  // Start from what the file holds now, so a reopen (keyed after the header) keeps it.
  if (!IsRegularOrMissing(path_)) {
    Fail("replace");
    error_ = "Cannot replace " + path_.filename().string() + ": it is not a regular file";
    ::close(fd_);
    fd_ = -1;
    ::unlink(work_.c_str());
    return false;
  }
  int src = OpenRegular(path_, O_RDONLY);
  if (src < 0 && errno != ENOENT) {
    Fail("read");
    ::close(fd_);
    fd_ = -1;
    ::unlink(work_.c_str());
    return false;
  }
  if (src >= 0) {
    std::vector<uint8_t> buf(64 * 1024);
    off_t at = 0;
    for (;;) {
      ssize_t r = ::read(src, buf.data(), buf.size());
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (r > 0 && !WriteAll(fd_, buf.data(), static_cast<std::size_t>(r), at))) {
        Fail(r < 0 ? "read" : "write");
        ::close(src);
        ::close(fd_);
        fd_ = -1;
        ::unlink(work_.c_str());
        return false;
      }
      if (r == 0) break;
      at += r;
    }
    ::close(src);
  }
  return true;
}

bool ImageFileTarget::Open(const std::filesystem::path& path, const ImageFileKey* key) {
  Close();  // a second open puts the first file in place first
  std::lock_guard lock(mutex_);
  path_ = path;
  work_ = path;
  work_ += ".part";
  failed_ = false;
  error_.clear();
  havePage_ = dirty_ = false;
  if (key && key->pageSize != kPageSize) return false;
  key_ = key ? std::optional<ImageFileKey>(*key) : std::nullopt;
  const bool held = held_ && path_ == heldPath_;
  if (held && heldFailed_) {
    errno = EIO;
    return Fail("write");
  }
  if (!OpenWork(!(held && heldWork_))) return false;
  if (held) heldWork_ = true;
  return true;
}

std::string ImageFileTarget::LastError() {
  std::lock_guard lock(mutex_);
  return error_;
}

ImageFileTarget::WholeFile::WholeFile(const std::filesystem::path& path) {
  auto& t = Instance();
  t.Close();
  std::lock_guard lock(t.mutex_);
  t.held_ = true;
  t.heldWork_ = t.heldFailed_ = false;
  t.heldPath_ = path;
}

void ImageFileTarget::DropHeld() {
  if (heldWork_) {
    std::filesystem::path work = heldPath_;
    work += ".part";
    ::unlink(work.c_str());
  }
  held_ = heldWork_ = heldFailed_ = false;
}

ImageFileTarget::WholeFile::~WholeFile() {
  if (done_) return;
  auto& t = Instance();
  t.Close();
  std::lock_guard lock(t.mutex_);
  t.DropHeld();
}

bool ImageFileTarget::WholeFile::Commit() {
  auto& t = Instance();
  bool ok = t.Close();
  std::lock_guard lock(t.mutex_);
  done_ = true;
  ok = ok && t.held_ && t.heldWork_ && !t.heldFailed_;
  if (ok) {
    std::filesystem::path work = t.heldPath_;
    work += ".part";
    t.path_ = t.heldPath_;
    ok = ::rename(work.c_str(), t.heldPath_.c_str()) == 0 || t.Fail("replace");
  } else if (t.error_.empty()) {
    t.error_ = "Cannot write the image file " + t.heldPath_.filename().string();
  }
  if (ok) t.heldWork_ = false;
  t.DropHeld();
  return ok;
}

bool ImageFileTarget::IsOpen() {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

uint64_t ImageFileTarget::FileOffset(uint32_t address) const {
  return (key_ ? kPageSize : 0) + static_cast<uint64_t>(address);
}

bool ImageFileTarget::StorePending() {
  if (!havePage_ || !dirty_) return true;
  uint8_t out[kPageSize];
  const uint8_t* src = page_.data();
  if (key_) {
    if (!FillErasedPagesBefore(pendingPage_)) return false;
    if (!Crypt(true, *key_, pendingPage_, page_.data(), out)) return false;
    src = out;
  }
  if (!WriteAll(fd_, src, kPageSize, static_cast<off_t>(FileOffset(pendingPage_)))) return false;
  dirty_ = false;
  return true;
}

// A keyed page past the end of the file would leave a hole of zeros before it, and
// zeros decrypt to noise, not to erased flash: the pages between are written as
// encrypted erased pages, as a plain file's gap is filled with 0xFF.
bool ImageFileTarget::FillErasedPagesBefore(uint32_t page) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // The first page the file does not hold whole (a cut one reads as erased already).
  uint64_t first = size > kPageSize ? (size - kPageSize) / kPageSize * kPageSize : 0;
  std::vector<uint8_t> run;
  uint8_t erased[kPageSize];
  std::memset(erased, 0xFF, sizeof erased);
  for (uint64_t at = first; at < page;) {
    run.clear();
    const uint64_t start = at;
    for (; at < page && run.size() < 64 * kPageSize; at += kPageSize) {
      run.resize(run.size() + kPageSize);
      if (!Crypt(true, *key_, static_cast<uint32_t>(at), erased, run.data() + run.size() - kPageSize)) return false;
    }
    if (!WriteAll(fd_, run.data(), run.size(), static_cast<off_t>(FileOffset(static_cast<uint32_t>(start)))))
      return false;
  }
  return true;
}

bool ImageFileTarget::LoadPage(uint32_t page) {
  if (havePage_ && pendingPage_ == page) return true;
  if (!StorePending()) return false;
  uint8_t raw[kPageSize];
  std::memset(raw, 0xFF, sizeof raw);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  uint64_t at = FileOffset(page);
  bool whole = static_cast<uint64_t>(st.st_size) >= at + kPageSize;
  if (!ReadSome(fd_, raw, kPageSize, static_cast<off_t>(at))) return false;
  if (key_ && whole) {
    if (!Crypt(false, *key_, page, raw, page_.data())) return false;
  } else if (key_) {
    // A page the file does not hold yet: it reads as erased.
    std::memset(page_.data(), 0xFF, kPageSize);
  } else {
    std::memcpy(page_.data(), raw, kPageSize);
  }
  pendingPage_ = page;
  havePage_ = true;
  dirty_ = false;
  return true;
}

bool ImageFileTarget::Write(uint32_t address, const uint8_t* data, uint32_t length) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return false;
  if (static_cast<uint64_t>(address) + length > 0x100000000ull) return false;
  if (!key_) {
    // A plain file ends where the data ends; a gap before it reads as erased.
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Fail("write");
    uint64_t end = static_cast<uint64_t>(st.st_size);
    if (address > end) {
      std::vector<uint8_t> fill(address - end, 0xFF);
      if (!WriteAll(fd_, fill.data(), fill.size(), static_cast<off_t>(end))) return Fail("write");
    }
    if (!WriteAll(fd_, data, length, static_cast<off_t>(address))) return Fail("write");
    return true;
  }
  while (length) {
    uint32_t page = address & ~(kPageSize - 1);
    uint32_t off = address - page;
    uint32_t n = std::min(length, kPageSize - off);
    if (!LoadPage(page)) return Fail("write");
    std::memcpy(page_.data() + off, data, n);
    dirty_ = true;
    address += n;
    data += n;
    length -= n;
  }
  return true;
}

bool ImageFileTarget::Read(uint32_t address, uint8_t* out, uint32_t length) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return false;
  if (!key_) {
    std::memset(out, 0xFF, length);
    return ReadSome(fd_, out, length, static_cast<off_t>(address));
  }
  while (length) {
    uint32_t page = address & ~(kPageSize - 1);
    uint32_t off = address - page;
    uint32_t n = std::min(length, kPageSize - off);
    if (!LoadPage(page)) return false;
    std::memcpy(out, page_.data() + off, n);
    address += n;
    out += n;
    length -= n;
  }
  return true;
}

bool ImageFileTarget::Flush() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return false;
  if (!StorePending()) return Fail("write");
  return true;
}

bool ImageFileTarget::Erase() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return false;
  havePage_ = dirty_ = false;
  return ::ftruncate(fd_, key_ ? kPageSize : 0) == 0 || Fail("erase");
}

void ImageFileTarget::Discard() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  havePage_ = dirty_ = false;
  key_.reset();
  ::unlink(work_.c_str());
  // A held file has lost what it had: nothing of it may be put in place.
  if (held_ && path_ == heldPath_) heldWork_ = false, heldFailed_ = true;
}

bool ImageFileTarget::Close() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return true;
  bool ok = !failed_;
  if (ok && !StorePending()) ok = Fail("write");
  if (ok && ::fsync(fd_) != 0) ok = Fail("write");
  if (::close(fd_) != 0 && ok) ok = Fail("write");
  fd_ = -1;
  havePage_ = dirty_ = false;
  key_.reset();
  if (held_ && path_ == heldPath_) {
    // Put in place by the holder's commit, whole.
    if (!ok) heldFailed_ = true;
    return ok;
  }
  if (ok && ::rename(work_.c_str(), path_.c_str()) != 0) ok = Fail("replace");
  if (!ok) ::unlink(work_.c_str());
  return ok;
}

}  // namespace quillon::link
