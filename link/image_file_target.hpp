#pragma once
// The host image-file target: with flash mode 512 the adapter's flash commands write
// a file instead. Without a key, image address A is file offset A. With a key, A is
// at file offset pageSize + A (the first page holds the caller's key header) and
// every page is AES-256-CBC encrypted with a per-page IV.
//
// The file is worked on under a temporary name and renamed into place on Close, so
// an interrupted run never leaves a half-written image under the real name.
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "link/adapter_types.hpp"

namespace quillon::link {

class ImageFileTarget {
 public:
  static constexpr uint32_t kPageSize = 256;

  // Process-wide, as the adapter itself is.
  static ImageFileTarget& Instance();

  bool Open(const std::filesystem::path& path, const ImageFileKey* key);
  bool IsOpen();
  bool Write(uint32_t address, const uint8_t* data, uint32_t length);
  // Bytes beyond the end of the file read as 0xFF.
  bool Read(uint32_t address, uint8_t* out, uint32_t length);
  // Writes the pending page.
  bool Flush();
  // Flushes and puts the file in place. False when anything failed on the way.
  bool Close();
  // Drops everything written since Open; the file under the real name stays as it was.
  void Discard();
  // Empties the image (a keyed file keeps its header page).
  bool Erase();

  // The page cipher, exposed so the offline-image reader can use the same rule.
  static void EncryptPage(const ImageFileKey& key, uint32_t pageAddress, const uint8_t* in, uint8_t* out);
  static void DecryptPage(const ImageFileKey& key, uint32_t pageAddress, const uint8_t* in, uint8_t* out);
  static std::array<uint8_t, 16> PageIv(const ImageFileKey& key, uint32_t pageAddress);

 private:
  bool LoadPage(uint32_t page);
  bool StorePending();
  bool FillErasedPagesBefore(uint32_t page);
  uint64_t FileOffset(uint32_t address) const;

  std::mutex mutex_;
  std::filesystem::path path_, work_;
  int fd_ = -1;
  bool failed_ = false;
  std::optional<ImageFileKey> key_;
  uint32_t pendingPage_ = 0;
  bool havePage_ = false, dirty_ = false;
  std::array<uint8_t, kPageSize> page_{};
};

}  // namespace quillon::link
