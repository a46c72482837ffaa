#pragma once
// The connect's look at a flash on the board that the chip reaches through an
// algorithm of its own: the flash measured, its size by the family's rule, and,
// when the chip is read whole, the span the window asks for read into the views.
// A family whose steps derive from BoardFlashRun gets all three.
#include <cstdint>
#include <optional>
#include <vector>

#include "flows/families/family_record.hpp"

namespace quillon::flows {

// What a connect found of the board's flash: its size by the family's rule
// (0: none found), and, when the chip was read whole, the bytes from the start
// address (no more than the flash holds; none past its end).
struct BoardFlashFindings {
  uint32_t flashSize = 0;
  uint32_t measured = 0;  // the size the algorithm told
  uint32_t readStart = 0;
  std::optional<std::vector<uint8_t>> read;
};

// The span a connect reads: from start, length bytes, cut at the flash's end
// (0 when start lies past it).
uint32_t BoardFlashReadSpan(uint32_t start, uint32_t length, uint32_t flashSize);

class BoardFlashRun : public FamilyRun {
 public:
  // Measures the flash through the session's SPI-flash access, reads the
  // window's span (the job's kRegionExternalFlash offset, ReadSizeOf bytes)
  // when the chip is read whole, through the adapter's own SPI access first
  // (the algorithm when the adapter has none), and leaves the flash algorithm
  // in target RAM.
  void Connected(FamilyConnectContext& connect) override;
  const BoardFlashFindings& AtConnect() const { return atConnect_; }

 protected:
  // How much of the flash the window asks to see.
  virtual uint32_t ReadSizeOf(const FamilyJob& job) const;
  // The flash's size from the algorithm's measure (0: none measured).
  virtual uint32_t FlashSizeOf(const ChipLayout& chip, const FamilyJob& job, uint32_t measured) const;

 private:
  BoardFlashFindings atConnect_;
};

// The findings of the last connect of a session whose family steps measure a
// board flash (null for another family's).
const BoardFlashFindings* BoardFlashAtConnect(const FamilyRun& steps);

}  // namespace quillon::flows
