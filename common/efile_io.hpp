#pragma once
// Scrambling wrapper over another stream. The inner stream holds a 36-byte
// header (flag, 32-byte salt) followed by the payload, each payload byte
// XORed with the salt key stream and the caller's key stream at its logical
// offset (see common/scramble.hpp).
#include <cstdint>
#include <string>

#include "common/file_io.hpp"
#include "common/scramble.hpp"

class EFileIO : public FileIO {
 public:
  static constexpr int kHeaderSize = 36;
  static constexpr int kSaltSize = 32;

  EFileIO() = default;
  ~EFileIO() override;  // neither closes nor frees the inner stream

  int Seek(int offset, int origin) override;
  int Tell() override;
  int Read(void* buf, int n) override;
  int Write(const void* buf, int n) override;
  char* Gets(char* buf, int n) override;
  // Closes the inner stream and detaches.
  void Close() override;
  int Size() override;
  int Mode() override;
  bool CloseChecked(CString* err = nullptr) override;

  // Wraps inner (opened by the caller, not owned): writes a fresh header
  // when inner is open for writing, reads it otherwise. Returns the count of
  // salt bytes moved (32 when complete).
  virtual int Attach(FileIO* inner, const std::string& key);

 private:
  ByteVector m_key;
  FileIO* m_inner = nullptr;
  std::uint32_t m_flag = 0;
  std::uint8_t m_salt[kSaltSize] = {};
};
