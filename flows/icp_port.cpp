#include "flows/icp_port.hpp"

#include <algorithm>

#include "link/protocol.hpp"

namespace quillon::flows {

// The adapter's commands report a refusal by throwing: a call that returns has
// done its work.

void IcpPort::Send(const std::vector<ResetRequest>& resets, bool quiet) {
  for (const ResetRequest& r : resets) try {
      ice_.MCU_RESET(r.method, r.type, r.value, r.extra);
    } catch (const CICEException&) {
      // Leaving a mode after a failure: the failure is the one told.
      if (!quiet) throw;
    }
}

uint32_t IcpPort::Open() {
  if (mode_ && mode_->opened++ == 0) Send(mode_->enter, false);
  return 0;
}

void IcpPort::Close() {
  // A write whose compare never came (a stop between them) leaves the step mode here.
  if (inStepMode_) {
    inStepMode_ = false;
    Send(stepLeave_, true);
  }
  if (mode_ && mode_->opened > 0 && --mode_->opened == 0) Send(mode_->leave, true);
}

void IcpPort::Begin(PortWork) {
  if (inStepMode_) return;
  Send(stepEnter_, false);
  inStepMode_ = true;
}

void IcpPort::End(PortWork work, bool failed) {
  // Closed inside the step's own mode (the SPROM's), before it is left.
  if (work == PortWork::Program && closeWrites_ && !failed) ice_.SetFlashMode(link::proto::kFlashModeClose);
  if (work == PortWork::Program && keepForVerify_ && !failed) return;
  inStepMode_ = false;
  Send(stepLeave_, failed);
}

uint32_t IcpPort::Erase(const uint32_t* pages, uint32_t count) {
  if (!pageSize_ || batch_ < 2) {
    for (uint32_t i = 0; i < count; ++i) ice_.Erase_Flash(pages[i], eraseLength_ ? eraseLength_ : 1);
    return 0;
  }
  // A run of pages that follow each other goes in one command: the adapter
  // erases every page the range touches and no other.
  for (uint32_t i = 0; i < count;) {
    uint32_t n = 1;
    while (i + n < count && n < batch_ && uint64_t(pages[i + n]) == uint64_t(pages[i]) + uint64_t(n) * pageSize_) ++n;
    ice_.Erase_Flash(pages[i], n * pageSize_);
    i += n;
  }
  return 0;
}

uint32_t IcpPort::ErasePage(uint32_t page) {
  ice_.Erase_Flash(page, eraseLength_ ? eraseLength_ : 1);
  return 0;
}

uint32_t IcpPort::Program(uint32_t address, uint32_t size, const uint8_t* bytes, bool, bool) {
  if (!padded_) {
    // As they are, at most a write unit to a command.
    const uint32_t unit = writeUnit_ ? writeUnit_ : chunk_;
    for (uint32_t done = 0; done < size; done += unit)
      ice_.WriteFlashBuffer(address + done, bytes + done, std::min(unit, size - done));
    return 0;
  }
  // Whole chunks: the last one's tail is erased bytes, which write nothing.
  for (uint32_t done = 0; done < size; done += chunk_) {
    const uint32_t n = std::min(chunk_, size - done);
    std::vector<uint8_t> piece(chunk_, 0xFF);
    std::copy_n(bytes + done, n, piece.begin());
    ice_.WriteFlashBuffer(address + done, piece.data(), chunk_);
  }
  return 0;
}

uint32_t IcpPort::ProgramAsIs(uint32_t address, uint32_t size, const uint8_t* bytes) {
  const uint32_t unit = writeUnit_ ? writeUnit_ : size;
  for (uint32_t done = 0; done < size; done += unit)
    ice_.WriteFlashBuffer(address + done, bytes + done, std::min(unit, size - done));
  return 0;
}

uint32_t IcpPort::Read(uint32_t address, uint32_t size, uint8_t* out, bool) {
  for (uint32_t done = 0; done < size; done += chunk_)
    ice_.ReadFlashBuffer(address + done, out + done, std::min(chunk_, size - done));
  return 0;
}

}  // namespace quillon::flows
