#pragma once
// The eleven CONFIG words of the Gluvex and Hozmar chips (CONFIG0 to CONFIG10,
// 44 bytes): which of them the window lets the user set, the words an erased
// CONFIG page reads, and the set a Start writes.
#include <array>
#include <cstdint>
#include <vector>

#include "flows/plan.hpp"

namespace quillon::flows {

inline constexpr size_t kElevenConfigWords = 11;
using ConfigWords11 = std::array<uint32_t, kElevenConfigWords>;

struct ElevenConfigFacts {
  // Bit i: CONFIG i is the user's to set; the others are written erased.
  uint32_t editedMask = 0x7FFu;
  // What an erased CONFIG area holds (the lock fields open).
  ConfigWords11 erased{};
};

// The words a Start with Config writes: the erased set, with the words the
// user sets as typed when the run programs.
ConfigWords11 ElevenConfigToWrite(const ElevenConfigFacts& facts, const ConfigWords11& typed, bool program);

// The words as the program options carry them: the first four and the tail.
void PutElevenConfig(ProgramOptions& options, const ConfigWords11& words);

// CONFIG0 to CONFIG10 in words 102 to 112 of an offline image's information
// block.
void PutElevenOfflineConfig(uint8_t* info, const ConfigWords11& words);
// Where those words lie in the block (byte offsets), for reading them back.
std::vector<uint32_t> ElevenOfflineConfigOffsets();

}  // namespace quillon::flows
