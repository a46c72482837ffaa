#include "flows/flash_port.hpp"

namespace quillon::flows {

uint32_t AlgorithmPort::BufferSize() const { return flash_.GetBufferSize(); }

uint32_t AlgorithmPort::PipelinedPieceSize() const {
  if (!d_.pipelined || d_.plainPageEntries) return 0;
  return flash_.GetPipelinedPieceSize();
}

uint32_t AlgorithmPort::Erase(const uint32_t* pages, uint32_t count) {
  return flash_.EraseSectorEx(pages, count, 0, 0);
}

uint32_t AlgorithmPort::ErasePage(uint32_t page) { return flash_.EraseSector(page); }

uint32_t AlgorithmPort::Program(uint32_t address, uint32_t size, const uint8_t* bytes, bool pipelined, bool last) {
  if (d_.plainPageEntries) return flash_.ProgramPage(address, size, bytes);
  if (pipelined) return flash_.ProgramPageExPipelined(address, size, bytes, key_.data(), false, last, !d_.scrambled);
  return flash_.ProgramPageEx(address, size, bytes, key_.data(), false, !d_.scrambled);
}

uint32_t AlgorithmPort::ProgramAsIs(uint32_t address, uint32_t size, const uint8_t* bytes) {
  if (d_.plainPageEntries) return flash_.ProgramPage(address, size, bytes);
  return flash_.ProgramPageEx(address, size, bytes, key_.data(), false, !d_.scrambled);
}

uint32_t AlgorithmPort::Read(uint32_t address, uint32_t size, uint8_t* out, bool scrambled) {
  if (d_.plainPageEntries) return flash_.ReadPage(address, size, out);
  return static_cast<uint32_t>(flash_.ReadPageEx(address, size, out, key_.data(), false, !scrambled));
}

uint32_t AlgorithmPort::ReadAheadSize() const {
  // Every request-block read entry takes its block where the call says: the two
  // halves of the buffer serve as well as the reserved area. Reading ahead halves
  // the pieces, one round trip more per buffer, and saves only the link's share of
  // a piece: it pays where the family pipelines its program calls too, not on
  // the small buffers of the others, whose reads are the core's work.
  if (!d_.pipelined || d_.plainPageEntries) return 0;
  return flash_.GetPipelinedPieceSize();
}

uint32_t AlgorithmPort::ReadAhead(uint32_t address, uint32_t size, uint8_t* out, bool scrambled, uint32_t next) {
  if (d_.plainPageEntries) return Read(address, size, out, scrambled);
  return static_cast<uint32_t>(
      flash_.ReadPageExPipelined(address, size, out, key_.data(), false, next == 0, !scrambled, next));
}

uint32_t AlgorithmPort::ReadKeyed(uint32_t address, uint32_t size, uint8_t* out) {
  // An algorithm with only the plain page entries has no keyed one: its
  // reserved area holds no request block to read through.
  if (d_.plainPageEntries) return flash_.ReadPage(address, size, out);
  return static_cast<uint32_t>(flash_.ReadPageEx(address, size, out, key_.data(), false, !d_.scrambled));
}

void AlgorithmPort::Settle() { ice_.CommitBreakPoints(nullptr, 0, CICE::kBpAllKinds); }

}  // namespace quillon::flows
