#pragma once
// RC4 (ARCFOUR, no keystream bytes discarded) for the voice-chip images, and
// CRC4InfoMgr, the record of the image key that the settings object carries.
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/os/cstring.hpp"

// Key schedule of the one process-wide RC4 state. Returns false and leaves the
// state alone when there is no key byte to schedule with (null or empty key).
// Key bytes beyond the 256th never take part.
bool Rc4Init(const uint8_t* key, uint32_t keyLength);
// XORs length bytes with the keystream of the process-wide state; in and out may
// be the same buffer; consecutive calls continue one keystream.
void Rc4Crypt(const uint8_t* in, uint8_t* out, int length);

enum class Rc4ImageResult {
  kEncrypted,        // encrypted holds the image, bytes [skip, length) encrypted
  kEmptyKey,         // refused: no key; encrypted is left empty
  kSkipBeyondImage,  // refused after the warning: skip > length; encrypted is left empty
};

// The encryption step of a loaded region image: encrypted becomes a copy of
// image[0, length) whose bytes from skip on are XORed with one continuous RC4
// pass under key (its first skip bytes stay clear). A refusal never leaves a
// clear copy behind that could pass for the encrypted image.
Rc4ImageResult Rc4EncryptImage(const uint8_t* image, uint32_t length, uint32_t skip, const uint8_t* key,
                               uint32_t keyLength, std::vector<uint8_t>& encrypted);

// The image-key record: skip length and RC4 key bytes (key byte 0 first).
// The two configuration keys it is stored under are read and written by the
// configuration store through the accessors below.
class CRC4InfoMgr {
 public:
  CRC4InfoMgr() = default;
  CRC4InfoMgr(const CRC4InfoMgr&) = default;
  CRC4InfoMgr& operator=(const CRC4InfoMgr&) = default;
  virtual ~CRC4InfoMgr() = default;

  uint32_t GetSkipLength() const { return m_skipLength; }
  uint32_t GetKeyLength() const { return m_keyLength; }
  // Clears out, appends the key bytes in order and returns their number.
  uint32_t GetKey(std::vector<uint8_t>& out) const;

  // "0x" and the key as one hex number whose most significant byte is the
  // last key byte ("%02X" per byte); an empty key gives "0x".
  CString GetKeyText() const;
  // Reads such a number back: an optional "0x"/"0X" prefix, then hex digits
  // (an odd count gets an "F" appended), surrounding blanks ignored. Text with
  // any other character is refused: false, and the key stays as it was.
  bool SetKeyText(const CString& text);

  // For the configuration reader.
  void SetSkipLength(uint32_t skipLength) { m_skipLength = skipLength; }
  void SetKey(const std::vector<uint8_t>& key);

 private:
  uint32_t m_skipLength = 0;
  uint32_t m_keyLength = 0;
  std::vector<uint8_t> m_key;
  std::deque<uint8_t> m_parseQueue;
};
