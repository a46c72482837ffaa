#pragma once
// Sums and CRCs over image bytes. They are shared by the region image buffer,
// the image tools of the command line and the adapter's boot-loader link, which
// all have to agree on them bit for bit with the adapter firmware.
#include <cstddef>
#include <cstdint>

namespace quillon {

// 16-bit wrapping sum of the bytes (the boot loader's image checksum).
uint16_t ByteSum(const uint8_t* data, std::size_t length);
// 32-bit wrapping sum of the bytes.
uint32_t ByteSum32(const uint8_t* data, std::size_t length);

// CRC-8, polynomial 0x07, initial value 0, not reflected, no final XOR.
// Continue a running CRC by passing the previous result as crc.
uint8_t Crc8(uint8_t crc, const uint8_t* data, std::size_t length);
// The same CRC-8 continued over count bytes of the value b.
uint8_t Crc8Repeat(uint8_t crc, uint8_t b, std::size_t count);

// CRC-32 of zlib and PKZIP (zlib's own crc32); start a fresh CRC with crc 0.
uint32_t Crc32(uint32_t crc, const uint8_t* data, std::size_t length);
// The same CRC-32 continued over count bytes of the value b.
uint32_t Crc32Repeat(uint32_t crc, uint8_t b, std::size_t count);
// CRC-32 of the data followed by 0xFF bytes up to the next multiple of n (none
// when the length is one already, or n is 0): the sum of a region written in
// whole pages.
uint32_t PaddedCrc32(const uint8_t* data, std::size_t length, std::size_t n);

}  // namespace quillon
