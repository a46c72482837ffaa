#pragma once
// The host image-file target: with flash mode 512 the adapter's flash commands write
// a file instead. Without a key, image address A is file offset A. With a key, A is
// at file offset pageSize + A (the first page holds the caller's key header) and
// every page is AES-256-CBC encrypted with a per-page IV.
//
// The file is worked on under a temporary name and renamed into place on Close, so
// an interrupted run never leaves a half-written image under the real name. A
// file written in several opens (a plain header, then the keyed image) is held
// (WholeFile): its opens go on with the same work file and only Commit puts it in
// place, so that the old file stays until the new one is whole.
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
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
  // Why the last operation that returned false failed, naming the file and
  // the system's reason ("No space left on device"); empty when not known.
  std::string LastError();

  // Holds the file at `path` for the lifetime of this object: the opens of that
  // path between go on with one work file, Close does not put it in place, and
  // Commit does. Without a commit the work file is dropped and the file under
  // the real name stays as it was.
  class WholeFile {
   public:
    explicit WholeFile(const std::filesystem::path& path);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    // False (with LastError) when the file could not be put in place.
    bool Commit();

   private:
    bool done_ = false;
  };

  // The page cipher, exposed so the offline-image reader can use the same rule.
  static void EncryptPage(const ImageFileKey& key, uint32_t pageAddress, const uint8_t* in, uint8_t* out);
  static void DecryptPage(const ImageFileKey& key, uint32_t pageAddress, const uint8_t* in, uint8_t* out);
  static std::array<uint8_t, 16> PageIv(const ImageFileKey& key, uint32_t pageAddress);

 private:
  bool LoadPage(uint32_t page);
  bool StorePending();
  bool FillErasedPagesBefore(uint32_t page);
  uint64_t FileOffset(uint32_t address) const;
  // Records errno's reason for `action` on the file; returns false.
  bool Fail(const char* action);
  bool OpenWork(bool fresh);
  void DropHeld();

  std::mutex mutex_;
  std::filesystem::path path_, work_;
  int fd_ = -1;
  bool failed_ = false;
  std::string error_;
  bool held_ = false;        // a WholeFile holds heldPath_
  bool heldWork_ = false;    // its work file has been started
  bool heldFailed_ = false;  // and something on the way failed
  std::filesystem::path heldPath_;
  std::optional<ImageFileKey> key_;
  uint32_t pendingPage_ = 0;
  bool havePage_ = false, dirty_ = false;
  std::array<uint8_t, kPageSize> page_{};
};

}  // namespace quillon::link
