#pragma once
// The flash-algorithm and random-algorithm runners of one adapter session, their
// download into target RAM and the key exchange that gives the transfer key.
#include <array>
#include <filesystem>
#include <memory>

#include "drivers/axf.hpp"
#include "flows/family_description.hpp"

namespace quillon::flows {

struct Algorithms {
  std::unique_ptr<CAxf_M0> random;
  std::unique_ptr<CAxf_M0> flash;
  // The key both sides agreed on in the last exchange; scrambled transfers use it.
  std::array<uint8_t, 16> transferKey{};
  bool keyFresh = false;
  // The images run on the chip's non-secure side: the secure registers stay
  // out of the debugger's reach before them.
  bool nonSecureSide = false;
  // The flash image's stack where the part's own images want another than the
  // description's (0: the description's).
  uint32_t stackSize = 0;
  // Loaded without the random image (a family that runs no key exchange).
  bool withoutRandom = false;
  bool Loaded() const { return flash && (random || withoutRandom); }
};

// New runners on the adapter loaded from the two files (an empty random path:
// the flash one alone); a file that does not load throws "Cannot parse algorithm file ..." (code 1: no clock helps).
void LoadAlgorithmFiles(CICE& ice, Algorithms& a, const std::filesystem::path& randomFile,
                        const std::filesystem::path& flashFile);

// Resets the chip for the algorithms, downloads the random image and runs the
// key exchange when withRandom, then downloads the flash image. ramSize is the
// part's RAM, ramBase where it starts (0: the family's RAM base). Throws "Failed to
// write flash algorithm file to target RAM." when an image does not fit or the
// download fails.
void DownloadAlgorithms(CICE& ice, const FamilyDescription& d, Algorithms& a, uint32_t ramSize, bool withRandom,
                        uint32_t ramBase = 0);
// The same with another runner in place of the flash image (an external flash's),
// with a stack of its own (0: the flash image's).
void DownloadAlgorithms(CICE& ice, const FamilyDescription& d, Algorithms& a, CAxf_M0& runner, uint32_t ramSize,
                        bool withRandom, uint32_t ramBase = 0, uint32_t stackSize = 0);

}  // namespace quillon::flows
