#include "common/crypto/crypto_helpers.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <cryptopp/aes.h>
#include <cryptopp/asn.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/randpool.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>
#include <cryptopp/filters.h>

namespace {

using CryptoPP::byte;
using CryptoPP::SecByteBlock;

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void SwapWordBytes(uint8_t* p, size_t length) {
  for (size_t n = 0; n + 4 <= length; n += 4) {
    std::swap(p[n], p[n + 3]);
    std::swap(p[n + 1], p[n + 2]);
  }
}

enum class Mode { kEcbEncrypt, kEcbDecrypt, kCbcEncrypt, kCbcDecrypt };

bool RunAes(Mode mode, const uint8_t* iv, const uint8_t* key, const uint8_t* input, size_t length, uint8_t* output,
            bool swapWords) {
  if (length == 0) return true;
  if (output == nullptr) return false;
  const bool cbc = mode == Mode::kCbcEncrypt || mode == Mode::kCbcDecrypt;
  if (length % CryptoPP::AES::BLOCKSIZE != 0 || key == nullptr || input == nullptr || (cbc && iv == nullptr)) {
    std::memset(output, 0, length);
    return false;
  }
  // Secure blocks: the key copy and the work buffer are wiped when freed.
  SecByteBlock k(key, 32);
  SecByteBlock v(CryptoPP::AES::BLOCKSIZE);
  if (cbc) std::memcpy(v.data(), iv, v.size());
  SecByteBlock work(input, length);
  if (swapWords) {
    SwapWordBytes(k.data(), k.size());
    SwapWordBytes(v.data(), v.size());
    SwapWordBytes(work.data(), work.size());
  }
  try {
    switch (mode) {
      case Mode::kEcbEncrypt: {
        CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption c(k.data(), k.size());
        c.ProcessData(work.data(), work.data(), work.size());
        break;
      }
      case Mode::kEcbDecrypt: {
        CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption c(k.data(), k.size());
        c.ProcessData(work.data(), work.data(), work.size());
        break;
      }
      case Mode::kCbcEncrypt: {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption c(k.data(), k.size(), v.data());
        c.ProcessData(work.data(), work.data(), work.size());
        break;
      }
      case Mode::kCbcDecrypt: {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption c(k.data(), k.size(), v.data());
        c.ProcessData(work.data(), work.data(), work.size());
        break;
      }
    }
  } catch (const CryptoPP::Exception&) {
    std::memset(output, 0, length);
    return false;
  }
  if (swapWords) SwapWordBytes(work.data(), work.size());
  std::memcpy(output, work.data(), length);
  return true;
}

void SeedPool(CryptoPP::RandomPool& pool) {
  CryptoPP::NonblockingRng rng;
  SecByteBlock seed(32);  // wiped when freed
  rng.GenerateBlock(seed.data(), seed.size());
  pool.IncorporateEntropy(seed.data(), seed.size());
}

}  // namespace

void PrintDigestWords(const char* format, const uint8_t* digest) {
  for (int j = 0; j < 8; ++j) std::printf(format, j, GetLe32(digest + 4 * j));
}

uint32_t Crc32Msb(const uint8_t* data, uint32_t length) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint32_t n = 0; n < length; ++n) {
    crc ^= static_cast<uint32_t>(data[n]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

void Sha256(const uint8_t* data, size_t length, uint8_t* out) {
  CryptoPP::SHA256 sha;
  if (length > 0) sha.Update(data, length);
  sha.Final(out);
}

void Sha256OfChunks(std::vector<std::pair<uint32_t, const uint8_t*>> chunks, uint8_t* out) {
  CryptoPP::SHA256 sha;
  bool any = false;
  for (const auto& [length, pointer] : chunks) {
    if (length == 0) continue;
    sha.Update(pointer, length);
    any = true;
  }
  if (any) sha.Final(out);
}

bool AesEcbEncrypt(const uint8_t* key, const uint8_t* input, size_t length, uint8_t* output, bool swapWords) {
  return RunAes(Mode::kEcbEncrypt, nullptr, key, input, length, output, swapWords);
}

bool AesEcbDecrypt(const uint8_t* key, const uint8_t* input, size_t length, uint8_t* output, bool swapWords) {
  return RunAes(Mode::kEcbDecrypt, nullptr, key, input, length, output, swapWords);
}

bool AesCbcEncrypt(const uint8_t* iv, const uint8_t* key, const uint8_t* input, size_t length, uint8_t* output,
                   bool swapWords) {
  return RunAes(Mode::kCbcEncrypt, iv, key, input, length, output, swapWords);
}

bool AesCbcDecrypt(const uint8_t* iv, const uint8_t* key, const uint8_t* input, size_t length, uint8_t* output,
                   bool swapWords) {
  return RunAes(Mode::kCbcDecrypt, iv, key, input, length, output, swapWords);
}

uint8_t* BuildInfoBlock(uint8_t* out, uint32_t count, const InfoRegion* regions, const uint8_t* const* data,
                        const uint8_t* key, uint32_t config0, uint32_t config1, uint32_t config2, uint32_t config3,
                        uint32_t wordA, uint32_t wordB, uint8_t fill) {
  std::memset(out, fill, kInfoBlockSize);
  const uint32_t n = std::min(count, kInfoBlockMaxRegions);
  std::vector<std::pair<uint32_t, const uint8_t*>> onChip;
  std::vector<std::pair<uint32_t, const uint8_t*>> spi;
  for (uint32_t i = 0; i < n; ++i) {
    PutLe32(out + 8 * i, regions[i].start);
    PutLe32(out + 8 * i + 4, regions[i].length);
    (regions[i].start < kInfoBlockSpiBase ? onChip : spi).emplace_back(regions[i].length, data[i]);
  }
  struct Group {
    const std::vector<std::pair<uint32_t, const uint8_t*>>& chunks;
    size_t offset;
    const char* shaFormat;
    const char* aesFormat;
  };
  const Group groups[] = {
      {onChip, 48, "SHA signature%d: %08X\n", "AES signature%d: %08X\n"},
      {spi, 80, "SHA spi signature%d: %08X\n", "AES spi signature%d: %08X\n"},
  };
  for (const Group& group : groups) {
    bool hasData = false;
    for (const auto& chunk : group.chunks) hasData = hasData || chunk.first != 0;
    if (!hasData) continue;
    uint8_t* digest = out + group.offset;
    Sha256OfChunks(group.chunks, digest);
    PrintDigestWords(group.shaFormat, digest);
    if (!AesEcbEncrypt(key, digest, 32, digest, false)) {
      std::memset(out, fill, kInfoBlockSize);
      return nullptr;
    }
    PrintDigestWords(group.aesFormat, digest);
  }
  PutLe32(out + 112, config0);
  PutLe32(out + 116, config1);
  PutLe32(out + 120, config2);
  PutLe32(out + 124, config3);
  PutLe32(out + 128, wordA);
  PutLe32(out + 132, wordB);
  PutLe32(out + 136, kInfoBlockMagic);
  PutLe32(out + 140, Crc32Msb(out, 140));
  return out;
}

void DumpInfoBlock(InfoBlock block) {
  std::printf("info block:");
  for (int w = 0; w < 36; ++w) {
    if (w % 4 == 0) std::printf("\n");
    // Words 32 and 33 carry key words for some families: never print them.
    if (w == 32 || w == 33)
      std::printf(" ********");
    else
      std::printf(" %08X", GetLe32(block.data() + 4 * w));
  }
  std::printf("\n");
}

void RandomBytes(size_t length, uint8_t* out) {
  CryptoPP::RandomPool pool;
  SeedPool(pool);
  SecByteBlock buffer(length);
  pool.GenerateBlock(buffer.data(), buffer.size());
  if (length > 0) std::memcpy(out, buffer.data(), length);
}

void EcGenerateKeyPair(uint8_t* privOut, uint8_t* xOut, uint8_t* yOut) {
  CryptoPP::ECDH<CryptoPP::ECP>::Domain domain(CryptoPP::ASN1::secp256r1());
  CryptoPP::RandomPool pool;
  SeedPool(pool);
  SecByteBlock priv(domain.PrivateKeyLength());
  SecByteBlock pub(domain.PublicKeyLength());
  domain.GenerateKeyPair(pool, priv, pub);
  // The scalar is written as a 32-byte big-endian field, leading zeros kept;
  // the public key is 0x04 || X || Y.
  std::memcpy(privOut, priv.data() + priv.size() - 32, 32);
  std::memcpy(xOut, pub.data() + 1, 32);
  std::memcpy(yOut, pub.data() + 33, 32);
}

bool EcdhAgree(const uint8_t* priv, const uint8_t* peerX, const uint8_t* peerY, uint8_t* out) {
  try {
    CryptoPP::ECDH<CryptoPP::ECP>::Domain domain(CryptoPP::ASN1::secp256r1());
    SecByteBlock pub(65);
    pub[0] = 0x04;
    std::memcpy(pub.data() + 1, peerX, 32);
    std::memcpy(pub.data() + 33, peerY, 32);
    SecByteBlock key(priv, 32);
    SecByteBlock shared(domain.AgreedValueLength());
    if (domain.Agree(shared, key, pub, true) && shared.size() == 32) {
      std::memcpy(out, shared.data(), 32);
      return true;
    }
  } catch (const CryptoPP::Exception&) {
  }
  std::memset(out, 0, 32);
  return false;
}

std::string BytesToHex(const uint8_t* data, size_t encodeLength, size_t copyLength, bool reverse) {
  encodeLength = std::min(encodeLength, copyLength);
  SecByteBlock copy(data, copyLength);
  if (reverse) std::reverse(copy.begin(), copy.end());
  std::string text;
  CryptoPP::StringSource source(copy.data(), encodeLength, true,
                                new CryptoPP::HexEncoder(new CryptoPP::StringSink(text), true));
  const auto first = text.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : text.substr(first);
}

bool HexToBytes(std::string text, uint8_t* out, size_t length, bool reverse) {
  if (text.size() < 64) text.insert(0, 64 - text.size(), '0');
  std::memset(out, 0, length);
  std::string decoded;
  CryptoPP::StringSource source(text, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(decoded)));
  const bool fits = decoded.size() <= length;
  if (fits) {
    std::memcpy(out, decoded.data(), decoded.size());
    if (reverse) std::reverse(out, out + length);
  }
  std::fill(decoded.begin(), decoded.end(), '\0');
  return fits;
}
