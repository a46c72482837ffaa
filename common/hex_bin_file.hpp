#pragma once
// CHexBinFile: the image of one memory region as the user supplied it in an
// Intel HEX or raw binary file (a plain file or a project sub-file), with the
// sums and CRCs the dialogs show and the adapter checks, and enough of the
// file's status to tell whether it changed on disk since it was loaded.
#include <cstdint>
#include <vector>

#include "common/crypto/rc4.hpp"
#include "common/mfile_path.hpp"
#include "platform/os/cstring.hpp"

class FileIO;

// What a load remembers of the file it read (the container file for a
// sub-file): enough to notice a rewrite, even one within the same second.
struct HexFileStatus {
  int64_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  uint64_t device = 0;
  uint64_t inode = 0;

  friend bool operator==(const HexFileStatus&, const HexFileStatus&) = default;
};

class CHexBinFile {
 public:
  static constexpr uint32_t kMaxSegments = 32;
  static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
  // No image is ever larger than this, whatever capacity the owner chose:
  // a HEX file can name addresses 4 GiB apart in two lines.
  static constexpr uint32_t kHardLimit = 256u * 1024 * 1024;

  CHexBinFile();
  explicit CHexBinFile(uint32_t maxSize);
  virtual ~CHexBinFile();

  // Loads the designated file, Intel HEX first and raw binary second. A file
  // whose first line starts with ':', or a plain file named .hex, .ihex, .ihx
  // or .txt, is HEX or an error (an empty one too). err receives the
  // reason of a failed open, of a defective HEX file or one with too many
  // segments (with the line number), of a short read, or of the hard size
  // limit. An image too large for m_maxSize leaves it unchanged: the owner
  // sees m_length > m_maxSize and words its own message.
  bool Load(const MFilePath& path, CString* err, uint8_t fill, uint32_t pageSize);
  // The plain file path, fill 0xFF, page size 4.
  bool Load(const char* path, CString* err);
  bool LoadFromMemory(uint32_t baseAddress, uint32_t address, uint32_t size, const uint8_t* bytes);

  bool IsLoaded() const { return m_loaded != 0; }
  bool IsSameFile(const MFilePath& path) const;
  bool IsSameFile(const CString& path) const;
  void Reset();
  // Writes the clear image (no padding) to the plain file path.
  bool Save(const char* path, CString* err) const;
  // Fills m_encrypted with the voice-chip encryption of the loaded image; the
  // clear image stays as it is. Not loaded: nothing happens (kEncrypted is
  // returned with m_encrypted untouched). A refusal leaves m_encrypted empty.
  Rc4ImageResult EncryptRc4(uint32_t skip, const uint8_t* key, uint32_t keyLength);

  MFilePath m_path;
  HexFileStatus m_fileStatus;
  uint32_t m_start = 0;
  uint32_t m_length = 0;
  uint32_t m_pageSize = 4;
  uint32_t m_paddedLength = 0;
  uint16_t m_checksum = 0;
  uint32_t m_paddedChecksum = 0;
  uint8_t m_crc8 = 0;
  uint32_t m_crc32 = 0;
  uint32_t m_paddedCrc32 = 0;
  uint32_t m_maxSize = kNoLimit;
  uint32_t m_segmentStart[kMaxSegments] = {};
  uint32_t m_segmentLength[kMaxSegments] = {};
  uint32_t m_segmentCount = 0;
  std::vector<uint8_t> m_data;
  std::vector<uint8_t> m_encrypted;
  uint32_t m_loaded = 0;

 protected:
  // Results of LoadIntelHex.
  static constexpr int kHexLoaded = 0;
  static constexpr int kHexOpenFailed = -1;
  static constexpr int kHexNotHex = -2;  // first line is no record: try binary
  static constexpr int kHexTooManySegments = 1;
  static constexpr int kHexTooLarge = 2;
  static constexpr int kHexDefective = 3;  // reason and line in err

  // The stream is opened on path by each step and closed before it returns.
  int LoadIntelHex(FileIO& stream, const MFilePath& path, CString* err, uint8_t fill, uint32_t pageSize);
  bool LoadBinary(FileIO& stream, const MFilePath& path, CString* err, uint32_t pageSize);
  void ComputeSums();
  void ComputeCrc8();
  void ComputeCrc32();

 private:
  uint32_t EffectiveLimit() const { return m_maxSize < kHardLimit ? m_maxSize : kHardLimit; }
  // False with a reason in err when size is over the hard limit; the owner's
  // own limit is judged by the caller.
  bool WithinHardLimit(uint64_t size, CString* err) const;
  void SetPaddedLength(uint32_t pageSize);
};
