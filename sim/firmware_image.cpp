/*
 * Builds reproducible firmware and boot-loader images in memory and writes them to disk as a
 * folder of binaries. Each image starts as seeded pseudo-random filler, then fixed words are
 * patched over it at known offsets, so patching has to follow filling. No state is kept between
 * calls: the same arguments give the same bytes.
 */
#include "sim/firmware_image.hpp"

#include <fstream>

namespace quillon::sim::firmware_image {

namespace {

// Stores the value least significant byte first: 0x20004000 becomes 00 40 00 20. There is no
// bounds check, so offset + 4 must not exceed the image size.
void Put(std::vector<uint8_t>& image, uint32_t offset, uint32_t value) {
  for (int b = 0; b < 4; ++b) image[offset + b] = static_cast<uint8_t>(value >> (8 * b));
}

// Code-like filler that differs per image, so that no two images are alike.
std::vector<uint8_t> Filled(uint32_t size, uint32_t seed) {
  std::vector<uint8_t> image(size);
  uint32_t s = seed;
  for (auto& b : image) {
    // Unsigned arithmetic wraps modulo 2^32. The byte comes from bits 16-23 because the low bits
    // of such a generator repeat quickly.
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>(s >> 16);
  }
  return image;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

// The version doubles as the filler seed. The size must be at least 0xCC, the end of the suffix
// word.
std::vector<uint8_t> Firmware(uint32_t version, const std::string& suffix, uint32_t size) {
  auto image = Filled(size, version);
  Put(image, 0x00, 0x20004000u);  // initial stack pointer
  Put(image, 0x04, 0x000001C1u);  // reset vector
  Put(image, 0x10, 0xFFFFFFFFu);
  Put(image, 0x48, 0);
  Put(image, kMagicOffset, kMagic);
  Put(image, kVersionOffset, version);
  // Cleared first so a short suffix is zero-padded: "AB" gives 41 42 00 00. Four characters leave
  // no terminator.
  Put(image, kSuffixOffset, 0);
  for (std::size_t i = 0; i < suffix.size() && i < 4; ++i) image[kSuffixOffset + i] = static_cast<uint8_t>(suffix[i]);
  return image;
}

std::vector<uint8_t> BootLoader(int kind, bool second) {
  switch (kind) {
    case 0: {
      auto image = Filled(2048, 0x15);
      Put(image, 0x00, 0x20000C88u);
      Put(image, 0x04, 0xD9);
      Put(image, 0x14, 0);
      Put(image, 0x70, 0x600);
      Put(image, 0x9C, 0x640);
      Put(image, 0xB8, 0x200);
      Put(image, 0xC0, 0x5AA50020u);
      return image;
    }
    case 1: {
      auto image = Filled(6144, 0x18);
      Put(image, 0x00, 0x200011C0u);
      Put(image, 0x04, 0xDD);
      Put(image, 0x14, 0);
      Put(image, 0x60, 0x1600);
      Put(image, 0x9C, 0x1640);
      Put(image, 0xB8, 0x400);
      Put(image, 0xC0, 0x5AA50030u);
      Put(image, 0xC4, 0x4445424Du);  // "MBED"
      return image;
    }
    case 2: {
      auto image = Filled(second ? 2048 : 3072, second ? 0x22 : 0x21);
      Put(image, 0x00, 0x20001000u);
      Put(image, 0x04, second ? 0x0F1u : 0x101u);
      return image;
    }
    // Any kind other than 0 to 2 lands here, not just 3.
    default: {
      auto image = Filled(second ? 4096 : 6144, second ? 0x32 : 0x31);
      Put(image, 0x00, 0x20002000u);
      Put(image, 0x04, second ? 0x181u : 0x201u);
      return image;
    }
  }
}

bool WriteFolder(const std::filesystem::path& folder, uint32_t version, const std::string& suffix) {
  std::error_code ec;
  // The error code goes unchecked; without the folder, the first file write fails and the result
  // is false.
  std::filesystem::create_directories(folder, ec);
  const auto fw = Firmware(version, suffix);
  // The chain stops at the first failure, leaving the files already written in place.
  return WriteFile(folder / "ICE_ISP.bin", BootLoader(0)) && WriteFile(folder / "ICE_ISP_8K.bin", BootLoader(1)) &&
         WriteFile(folder / "Varrow2ISP_LD.bin", BootLoader(2)) &&
         WriteFile(folder / "Varrow2ISP_SP.bin", BootLoader(2, true)) &&
         WriteFile(folder / "Varrow3ISP_LD0.bin", BootLoader(3)) &&
         WriteFile(folder / "Varrow3ISP_LD1.bin", BootLoader(3, true)) && WriteFile(folder / "Varrow1FW.bin", fw) &&
         WriteFile(folder / "Varrow2FW.bin", fw) && WriteFile(folder / "Varrow3FW.bin", fw);
}

}  // namespace quillon::sim::firmware_image
