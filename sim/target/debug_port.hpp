#pragma once
// What the simulated adapter needs from a target that has a debug core beyond plain
// memory: the core-control and core-register commands, and word of a target reset.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillon::sim {

struct DebugAnswer {
  bool error = false;
  int32_t code = 0;
  std::string text;
  std::vector<uint32_t> words;  // after the acknowledgement
};

class DebugPort {
 public:
  virtual ~DebugPort() = default;
  // Answers the debug commands (core control, core registers); nullopt for every
  // other command. A target reset (kCmdMcuReset) is carried out here and answered
  // with nullopt, so the adapter still sends its own acknowledgement.
  virtual std::optional<DebugAnswer> OnDebugCommand(uint32_t cmd, std::span<const uint8_t> request,
                                                    bool targetPresent) = 0;
  // The id the debug port reports; nullopt: the adapter's Cortex-M debug port id.
  virtual std::optional<uint32_t> DebugPortId() const { return std::nullopt; }
  // False when the chip does not answer a debugger set up for this chip type.
  virtual bool AnswersChipType(uint32_t /*chipType*/) const { return true; }
  // The adapter switched the target's power off and on again.
  virtual void PowerCycle() {}
};

}  // namespace quillon::sim
