#pragma once
// Stateless helpers over Crypto++: AES-256, SHA-256, random bytes, P-256 ECDH,
// hex text, the MSB-first CRC-32 and the 144-byte info block of offline images.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr size_t kInfoBlockSize = 144;
constexpr uint32_t kInfoBlockMagic = 0x574255AA;
// Regions starting here or above are SPI flash; below it on-chip flash.
constexpr uint32_t kInfoBlockSpiBase = 0x08000000;
constexpr uint32_t kInfoBlockMaxRegions = 6;

struct InfoRegion {
  uint32_t start;
  uint32_t length;
};

using InfoBlock = std::array<uint8_t, kInfoBlockSize>;

// Lays out the info block in out (144 bytes). Up to six regions are recorded;
// region i contributes data[i][0, regions[i].length) to the digest of its group,
// which is then AES-256-ECB encrypted under key (32 bytes). Returns out, or null
// when a group has data and the key is missing (out is then all fill bytes).
uint8_t* BuildInfoBlock(uint8_t* out, uint32_t count, const InfoRegion* regions, const uint8_t* const* data,
                        const uint8_t* key, uint32_t config0, uint32_t config1, uint32_t config2, uint32_t config3,
                        uint32_t wordA, uint32_t wordB, uint8_t fill);
// Prints the block's 36 words; the two caller words (key words for some
// families) are masked.
void DumpInfoBlock(InfoBlock block);

// CRC-32/MPEG-2: polynomial 0x04C11DB7, MSB first, initial 0xFFFFFFFF, no final XOR.
uint32_t Crc32Msb(const uint8_t* data, uint32_t length);

void Sha256(const uint8_t* data, size_t length, uint8_t* out);
// The eight little-endian words of a 32-byte digest, one printf line each with
// the format (its index, then the word), on standard output.
void PrintDigestWords(const char* format, const uint8_t* digest);
// SHA-256 of the chunks' bytes in order; out is left untouched when there are none.
void Sha256OfChunks(std::vector<std::pair<uint32_t, const uint8_t*>> chunks, uint8_t* out);

// AES-256 without a padding scheme. length must be a multiple of 16: the cipher
// text of a partial block cannot be cut short without losing data, so any other
// length is refused. On failure (false) the length output bytes are zeroed.
// With swapWords the bytes inside every 4-byte group of key, IV, input and
// result are reversed. output may be input.
bool AesEcbEncrypt(const uint8_t* key, const uint8_t* input, size_t length, uint8_t* output, bool swapWords);
bool AesEcbDecrypt(const uint8_t* key, const uint8_t* input, size_t length, uint8_t* output, bool swapWords);
bool AesCbcEncrypt(const uint8_t* iv, const uint8_t* key, const uint8_t* input, size_t length, uint8_t* output,
                   bool swapWords);
bool AesCbcDecrypt(const uint8_t* iv, const uint8_t* key, const uint8_t* input, size_t length, uint8_t* output,
                   bool swapWords);

// Bytes from a fresh random pool seeded by the operating system; a failing
// system generator throws (the library's exception) and writes nothing.
void RandomBytes(size_t length, uint8_t* out);

// New P-256 key pair: private scalar, X and Y, 32 bytes big-endian each.
void EcGenerateKeyPair(uint8_t* privOut, uint8_t* xOut, uint8_t* yOut);
// X coordinate of priv times the peer point (32 bytes big-endian). False, and
// out zeroed, when the peer point is not on the curve or priv is not usable.
bool EcdhAgree(const uint8_t* priv, const uint8_t* peerX, const uint8_t* peerY, uint8_t* out);

// Upper-case hex of the first encodeLength of copyLength bytes (reversed first
// when reverse is set), leading '0's removed; all-zero input gives "0".
// encodeLength beyond copyLength is cut to copyLength.
std::string BytesToHex(const uint8_t* data, size_t encodeLength, size_t copyLength, bool reverse);
// Text padded with leading '0's to 64 characters, hex-decoded (non-hex
// characters skipped, an odd last digit dropped) into out[0, length), then
// reversed when reverse is set. Text that decodes to more than length bytes is
// refused: false, out zeroed.
bool HexToBytes(std::string text, uint8_t* out, size_t length, bool reverse);
