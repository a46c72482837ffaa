#pragma once
// The flash of a chip the adapter programs by its own in-circuit commands (the
// 8051 chips): no algorithm runs on the chip; the adapter erases pages, writes
// and reads buffers itself.
#include <cstdint>
#include <memory>
#include <vector>

#include "flows/flash_port.hpp"
#include "link/cice.hpp"

namespace quillon::flows {

// The chip's programming mode, shared by the ports of one run: entered when
// the first of them opens and left when the last closes (also after a failure
// or a stop), so a chip is never left in programming mode by a run.
struct IcpMode {
  std::vector<ResetRequest> enter, leave;
  int opened = 0;
};

class IcpPort : public FlashPort {
 public:
  // chunk: the most bytes one buffer command moves; a write shorter than it is
  // padded with 0xFF to the whole chunk. mode: none when the chip is in
  // programming mode already (its connect put it there). The step resets
  // bracket each transfer step (the SPROM mode of the chips that have one).
  explicit IcpPort(CICE& ice, uint32_t chunk = 0x800, std::shared_ptr<IcpMode> mode = nullptr)
      : ice_(ice), chunk_(chunk), mode_(std::move(mode)) {}

  // The programming mode the port shares (none: the chip is in it already).
  const std::shared_ptr<IcpMode>& Mode() const { return mode_; }

  void SetStepResets(std::vector<ResetRequest> enter, std::vector<ResetRequest> leave) {
    stepEnter_ = std::move(enter);
    stepLeave_ = std::move(leave);
  }
  // A write's step mode is kept for the compare that follows it and left when
  // that ends: the bytes are written and read back inside one entry.
  void KeepStepModeForVerify(bool keep) { keepForVerify_ = keep; }
  // Whether writes are padded to the whole chunk.
  void SetPadded(bool padded) { padded_ = padded; }
  // Writes that are not padded go at most this many bytes to a command (the
  // chips that take their CONFIG bytes one at a time; 0: the chunk).
  void SetWriteUnit(uint32_t unit) { writeUnit_ = unit; }
  // A step's buffer writes, once all are in, are closed as one write sequence
  // (the adapter's flash mode 3); a failed or stopped step is not closed.
  void SetCloseWrites(bool close) { closeWrites_ = close; }
  // Pages of this size that follow each other are erased together, up to
  // `batch` of them in one command (0: each page by itself).
  void SetEraseBatch(uint32_t pageSize, uint32_t batch) {
    pageSize_ = pageSize;
    batch_ = batch;
  }
  // A page erased by itself is sent as the range the chip erases (its page,
  // or an area of its own size); 0: the page's first byte alone.
  void SetEraseLength(uint32_t length) { eraseLength_ = length; }

  uint32_t Open() override;
  void Close() override;
  void Begin(PortWork) override;
  void End(PortWork, bool failed) override;

  uint32_t BufferSize() const override { return chunk_; }
  uint32_t ErasePagesPerCommand() const override { return pageSize_ && batch_ > 1 ? batch_ : 0; }
  uint32_t Erase(const uint32_t* pages, uint32_t count) override;
  uint32_t ErasePage(uint32_t page) override;
  uint32_t Program(uint32_t address, uint32_t size, const uint8_t* bytes, bool pipelined, bool last) override;
  uint32_t ProgramAsIs(uint32_t address, uint32_t size, const uint8_t* bytes) override;
  uint32_t Read(uint32_t address, uint32_t size, uint8_t* out, bool scrambled) override;

 private:
  void Send(const std::vector<ResetRequest>& resets, bool quiet);

  CICE& ice_;
  uint32_t chunk_;
  std::shared_ptr<IcpMode> mode_;
  std::vector<ResetRequest> stepEnter_, stepLeave_;
  bool keepForVerify_ = false;
  bool inStepMode_ = false;
  bool padded_ = false;
  bool closeWrites_ = false;
  uint32_t writeUnit_ = 0;
  uint32_t pageSize_ = 0, batch_ = 0, eraseLength_ = 0;
};

}  // namespace quillon::flows
