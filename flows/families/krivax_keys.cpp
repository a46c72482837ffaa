#include "flows/families/krivax_keys.hpp"

#include <fstream>
#include <iterator>

namespace quillon::flows {
namespace {

int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 16;
}

std::string Extension(const std::filesystem::path& path) {
  const std::string text = path.string();
  const size_t dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(dot + 1);
}

bool ReadC(std::istream& in, std::vector<uint8_t>& out) {
  enum class S { Idle, Zero, High, Low } state = S::Idle;
  bool collecting = false;
  int high = 0;
  for (int c; (c = in.get()) != EOF;) {
    if (c == '{') {
      collecting = true;
      state = S::Idle;
      continue;
    }
    if (c == '}') {
      collecting = false;
      continue;
    }
    if (!collecting) continue;
    switch (state) {
      case S::Idle:
        if (c == '0') state = S::Zero;
        break;
      case S::Zero:
        if (c == 'x' || c == 'X') {
          state = S::High;
        } else {
          state = S::Idle;
          collecting = false;
        }
        break;
      case S::High:
      case S::Low: {
        const int v = HexDigitValue(c);
        if (v > 15) {
          state = S::Idle;
          collecting = false;
        } else if (state == S::High) {
          high = v;
          state = S::Low;
        } else {
          out.push_back(static_cast<uint8_t>(high << 4 | v));
          state = S::Idle;
        }
        break;
      }
    }
  }
  if (out.size() == 91) out.erase(out.begin(), out.begin() + 27);
  return out.size() == 64 || out.size() == 132;
}

bool ReadTxt(std::istream& in, std::vector<uint8_t>& out) {
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    std::erase(line, '\r');
    std::erase(line, '\n');
    // A trailing empty line ends the file.
    if (line.empty() && in.peek() == EOF) break;
    if (++lines > 2 || line.size() > 149 || (line.size() != 64 && line.size() != 132)) return false;
    for (size_t i = 0; i < line.size(); i += 2) {
      const int h = HexDigitValue(line[i]), l = HexDigitValue(line[i + 1]);
      if (h > 15 || l > 15) return false;
      out.push_back(static_cast<uint8_t>(h << 4 | l));
    }
  }
  return true;
}

}  // namespace

void LoadRotpkFile(const std::filesystem::path& path, std::vector<uint8_t>& key, bool& loaded, bool load,
                   bool keepExisting) {
  if (!load || (keepExisting && (key.size() == 64 || key.size() == 160))) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  const std::string ext = Extension(path);
  std::vector<uint8_t> bytes;
  if (ext == "bin") {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.size() != 64 && bytes.size() != 132) return;
  } else if (ext == "c") {
    if (!ReadC(in, bytes)) return;
  } else if (ext == "txt") {
    if (!ReadTxt(in, bytes)) return;
  } else {
    return;
  }
  std::vector<uint8_t> out;
  if (bytes.size() == 64) {
    out.assign(bytes.rbegin() + 32, bytes.rend());
    out.insert(out.end(), bytes.rbegin(), bytes.rbegin() + 32);
  } else if (bytes.size() == 132) {
    out.assign(160, 0);
    for (size_t i = 0; i < 66; ++i) {
      out[i] = bytes[65 - i];
      out[68 + i] = bytes[131 - i];
    }
    out[156] = 0x21;
    out[157] = 0xC5;
    out[158] = 0xEC;
    out[159] = 0x00;
  } else {
    return;
  }
  key = std::move(out);
  loaded = true;
}

uint32_t KeyStoreWriteFlag(uint32_t w, int operation, size_t keyLength, uint32_t slots) {
  const bool p521 = keyLength == 160;
  const uint32_t rotpkSlots = p521 ? 0x1Fu : 0x03u;
  w &= ~(kKsRotpk | kKsRotpkP521 | kKsOtpKeys | 0xFFu);
  switch (operation) {
    case 0:
      return w | kKsRotpk | (p521 ? kKsRotpkP521 : 0) | rotpkSlots;
    case 1:
      return w | kKsOtpKeys | (slots & 0xFFu);
    default:
      return w | kKsRotpk | kKsOtpKeys | (p521 ? kKsRotpkP521 : 0) | ((slots | rotpkSlots) & 0xFFu);
  }
}

std::string KeyStoreRefusal(uint32_t w, uint32_t k) {
  const uint32_t r = (w & kKsRotpkP521) ? 0x1Fu : 0x03u;
  const bool rotpk = w & kKsRotpk, otp = w & kKsOtpKeys;
  if (rotpk && !otp) return (w & 0xFFu) == r ? "" : "Incorrect Operation for ROTPK!";
  if (otp && !rotpk) return k == 0 ? "No Operation Selected for OTP Key!" : "";
  if (otp && rotpk) {
    if (k & r) return "The OTP Key overlaps ROTPK!";
    return k == 0 ? "No Operation Selected for OTP Key!" : "";
  }
  return "Incorrect Operation for ROTPK and OTP Key!";
}

}  // namespace quillon::flows
