#pragma once
// Firmware and boot-loader images of the simulated adapter, one set per update
// kind, written into a "Varrow" folder the way the program ships them. The
// application image carries its version where the simulated adapter reads it
// when it starts the application.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillon::sim::firmware_image {

constexpr uint32_t kMagicOffset = 0xC0;
constexpr uint32_t kMagic = 0xDA1DEC48u;
constexpr uint32_t kVersionOffset = 0xC4;
constexpr uint32_t kSuffixOffset = 0xC8;

// The application image (every kind): version and suffix (up to four characters).
std::vector<uint8_t> Firmware(uint32_t version, const std::string& suffix, uint32_t size = 16 * 1024);
// Boot loader images: kind 0-3, second = the second boot loader (kinds 2 and 3).
std::vector<uint8_t> BootLoader(int kind, bool second = false);
// Writes every file of the folder (kinds 0-3); false when one cannot be written.
bool WriteFolder(const std::filesystem::path& folder, uint32_t version, const std::string& suffix);

}  // namespace quillon::sim::firmware_image
