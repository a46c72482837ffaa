#include "common/crypto/rc4.hpp"

#include <cctype>
#include <string>

#include "platform/os/os.hpp"

namespace {

struct Rc4State {
  uint8_t s[256];
  uint32_t i;
  uint32_t j;
};
// One state for the process; only the voice-chip dialog's window thread uses it.
Rc4State g_rc4 = {{}, 0, 0};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool Rc4Init(const uint8_t* key, uint32_t keyLength) {
  if (key == nullptr || keyLength == 0) return false;
  for (uint32_t n = 0; n < 256; ++n) g_rc4.s[n] = static_cast<uint8_t>(n);
  uint32_t j = 0;
  for (uint32_t n = 0; n < 256; ++n) {
    j = (j + g_rc4.s[n] + key[n % keyLength]) & 0xFF;
    const uint8_t t = g_rc4.s[n];
    g_rc4.s[n] = g_rc4.s[j];
    g_rc4.s[j] = t;
  }
  g_rc4.i = 0;
  g_rc4.j = 0;
  return true;
}

void Rc4Crypt(const uint8_t* in, uint8_t* out, int length) {
  uint32_t i = g_rc4.i;
  uint32_t j = g_rc4.j;
  for (int k = 0; k < length; ++k) {
    i = (i + 1) & 0xFF;
    j = (j + g_rc4.s[i]) & 0xFF;
    const uint8_t t = g_rc4.s[i];
    g_rc4.s[i] = g_rc4.s[j];
    g_rc4.s[j] = t;
    out[k] = static_cast<uint8_t>(in[k] ^ g_rc4.s[(g_rc4.s[i] + g_rc4.s[j]) & 0xFF]);
  }
  g_rc4.i = i;
  g_rc4.j = j;
}

Rc4ImageResult Rc4EncryptImage(const uint8_t* image, uint32_t length, uint32_t skip, const uint8_t* key,
                               uint32_t keyLength, std::vector<uint8_t>& encrypted) {
  encrypted.clear();
  if (skip > length) {
    quillon::os::ShowWarning("Input File is too short to be a valid Ilzmor bin file");
    return Rc4ImageResult::kSkipBeyondImage;
  }
  if (!Rc4Init(key, keyLength)) return Rc4ImageResult::kEmptyKey;
  std::vector<uint8_t> copy;
  copy.reserve((static_cast<size_t>(length) + 3) & ~static_cast<size_t>(3));
  copy.assign(image, image + length);
  // Four bytes per step, as the image is laid out in words; the keystream runs
  // on across the steps, so this is one pass over [skip, length).
  for (uint32_t offset = skip; offset < length; offset += 4) {
    const uint32_t step = length - offset < 4 ? length - offset : 4;
    Rc4Crypt(image + offset, copy.data() + offset, static_cast<int>(step));
  }
  encrypted = std::move(copy);
  return Rc4ImageResult::kEncrypted;
}

uint32_t CRC4InfoMgr::GetKey(std::vector<uint8_t>& out) const {
  out.clear();
  out.insert(out.end(), m_key.begin(), m_key.end());
  return static_cast<uint32_t>(m_key.size());
}

CString CRC4InfoMgr::GetKeyText() const {
  CString text("0x");
  for (auto it = m_key.rbegin(); it != m_key.rend(); ++it) text.AppendFormat("%02X", *it);
  return text;
}

bool CRC4InfoMgr::SetKeyText(const CString& text) {
  std::string digits = text.str();
  const auto first = digits.find_first_not_of(" \t\r\n");
  const auto last = digits.find_last_not_of(" \t\r\n");
  digits = first == std::string::npos ? std::string() : digits.substr(first, last - first + 1);
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
  for (char c : digits) {
    if (HexValue(c) < 0) return false;
  }
  if (digits.size() % 2 != 0) digits.push_back('F');
  // The text is one number, most significant byte first: each pair goes to
  // the front, so the last pair becomes key byte 0.
  m_parseQueue.clear();
  for (size_t n = 0; n < digits.size(); n += 2) {
    m_parseQueue.push_front(static_cast<uint8_t>(HexValue(digits[n]) * 16 + HexValue(digits[n + 1])));
  }
  m_key.assign(m_parseQueue.begin(), m_parseQueue.end());
  m_keyLength = static_cast<uint32_t>(m_key.size());
  return true;
}

void CRC4InfoMgr::SetKey(const std::vector<uint8_t>& key) {
  m_key = key;
  m_keyLength = static_cast<uint32_t>(m_key.size());
}
