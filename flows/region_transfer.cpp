#include "flows/region_transfer.hpp"

#include <algorithm>
#include <cstdio>

#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

uint32_t RegionTransfer::WholePages(uint32_t bytes, uint32_t pageSize) {
  // Pieces travel padded to whole words.
  return pageSize ? bytes - bytes % pageSize : bytes & ~3u;
}

uint32_t RegionTransfer::Chunk(uint32_t pageSize) const {
  uint32_t b = port_.BufferSize();
  if (d_.maxChunk) b = std::min(b, d_.maxChunk);
  const uint32_t chunk = WholePages(b, pageSize);
  if (chunk == 0) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
  return chunk;
}

uint32_t RegionTransfer::PipelinedChunk(uint32_t pageSize) const {
  uint32_t b = port_.PipelinedPieceSize();
  if (b == 0) return 0;
  if (d_.maxChunk) b = std::min(b, d_.maxChunk);
  return WholePages(b, pageSize);
}

uint32_t RegionTransfer::ReadAheadChunk(uint32_t pageSize) const {
  uint32_t b = port_.ReadAheadSize();
  if (b == 0) return 0;
  if (d_.maxChunk) b = std::min(b, d_.maxChunk);
  return WholePages(b, pageSize);
}

uint32_t RegionTransfer::ProgramChunk(uint32_t pageSize) const {
  const uint32_t pipelined = PipelinedChunk(pageSize);
  return pipelined ? pipelined : Chunk(pageSize);
}

void RegionTransfer::CheckResult(uint32_t result, const char* verb, const std::string& region, uint32_t address) const {
  if (result == 0) return;
  char text[160];
  std::snprintf(text, sizeof text, "Failed to %s %s at 0x%08X (flash algorithm result %u).", verb, region.c_str(),
                address, result);
  throw CICEException(text, 1);
}

bool RegionTransfer::PageHasData(const PageMap* map, uint32_t address, uint32_t pageSize) const {
  if (!map || pageSize == 0 || address < ApromBase) return true;
  return map->HasData((address - ApromBase) / pageSize);
}

bool RegionTransfer::EraseSectors(const std::vector<uint32_t>& pages, uint32_t pageSize, Progress& p,
                                  const std::string& region) {
  const size_t n = pages.size();
  size_t batch = d_.eraseSlices ? std::max<size_t>(1, (n + d_.eraseSlices - 1) / d_.eraseSlices)
                                : std::max<size_t>(d_.eraseBatchMin, (n + 7) / 8);
  // Slices of whole commands: a slice cut inside one would send its rest as a
  // command of its own.
  if (const size_t group = port_.ErasePagesPerCommand()) batch = (batch + group - 1) / group * group;
  for (size_t i = 0; i < n; i += batch) {
    if (Stopped()) return false;
    uint32_t count = static_cast<uint32_t>(std::min(batch, n - i));
    events_.Erasing();
    CheckResult(port_.Erase(&pages[i], count), "erase", region, pages[i]);
    p.done = std::min<uint64_t>(p.done + uint64_t(count) * pageSize, p.total);
    events_.Post(ProgressEvent::ErasePercent, Percent(p.done, p.total));
  }
  return true;
}

void RegionTransfer::SendPiece(uint32_t address, const uint8_t* data, uint32_t n, bool pipelined, bool last,
                               const std::string& region) {
  // The algorithm programs whole words; the tail of the last word is erased-state.
  // A piece of whole words goes as it is, without a copy.
  if (n % 4 == 0) {
    CheckResult(port_.Program(address, n, data, pipelined, last), "program", region, address);
    return;
  }
  std::vector<uint8_t> piece((n + 3) & ~3u, 0xFF);
  std::copy(data, data + n, piece.begin());
  const uint32_t size = static_cast<uint32_t>(piece.size());
  CheckResult(port_.Program(address, size, piece.data(), pipelined, last), "program", region, address);
}

bool RegionTransfer::ProgramRegion(uint32_t address, uint32_t length, uint32_t pageSize, const uint8_t* data,
                                   const PageMap* map, const Progress& p, const std::string& region) {
  if (Stopped()) return false;
  const uint32_t chunk = ProgramChunk(pageSize);
  const bool pipelined = PipelinedChunk(pageSize) != 0;
  // Runs of consecutive pages with data, each sent in chunks.
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // offset, length
  uint32_t offset = 0;
  while (offset < length) {
    uint32_t a = address + offset;
    uint32_t n = std::min(length - offset, pageSize - a % pageSize);
    if (PageHasData(map, a, pageSize)) {
      if (!runs.empty() && runs.back().first + runs.back().second == offset)
        runs.back().second += n;
      else
        runs.emplace_back(offset, n);
    }
    offset += n;
  }
  for (size_t r = 0; r < runs.size(); ++r) {
    for (uint32_t o = 0; o < runs[r].second; o += chunk) {
      // A pipelined call still running is collected by the runner's next entry.
      if (Stopped()) return false;
      uint32_t n = std::min(chunk, runs[r].second - o);
      uint32_t at = runs[r].first + o;
      bool last = r + 1 == runs.size() && o + n >= runs[r].second;
      SendPiece(address + at, data + at, n, pipelined, last, region);
      events_.Post(ProgressEvent::ProgramPercent, Percent(p.done + at + n, p.total));
    }
  }
  // Pages skipped at the end count as done: the bar reaches the range's end.
  if (runs.empty() || runs.back().first + runs.back().second < length)
    events_.Post(ProgressEvent::ProgramPercent, Percent(p.done + length, p.total));
  port_.Settle();
  return true;
}

bool RegionTransfer::ProgramWhole(uint32_t address, uint32_t length, const uint8_t* data, const Progress& p,
                                  const std::string& region) {
  if (Stopped()) return false;
  if (length == 0) return true;
  if (length > port_.BufferSize()) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
  CheckResult(port_.ProgramAsIs(address, length, data), "program", region, address);
  events_.Post(ProgressEvent::ProgramPercent, Percent(p.done + length, p.total));
  port_.Settle();
  return true;
}

bool RegionTransfer::ReadRegion(uint32_t address, uint32_t length, uint32_t pageSize, uint8_t* out, const Progress& p,
                                ProgressEvent event, bool scrambled, const std::string& region) {
  if (length == 0) return !Stopped();
  const uint32_t chunk = Chunk(pageSize);
  // More than one piece: the port reads the next piece while this one comes back
  // (the core's reading overlaps the link's transfer). Never past the range.
  const uint32_t ahead = length > chunk ? ReadAheadChunk(pageSize) : 0;
  if (ahead) {
    for (uint32_t o = 0; o < length; o += ahead) {
      // A piece read ahead and not collected is let finish by the port's next call.
      if (Stopped()) return false;
      const uint32_t n = std::min(ahead, length - o);
      const uint32_t next = o + n < length ? std::min(ahead, length - o - n) : 0;
      CheckResult(port_.ReadAhead(address + o, n, out + o, scrambled, next), "read", region, address + o);
      if (p.total) events_.Post(event, Percent(p.done + o + n, p.total));
    }
    return true;
  }
  for (uint32_t o = 0; o < length; o += chunk) {
    if (Stopped()) return false;
    uint32_t n = std::min(chunk, length - o);
    CheckResult(port_.Read(address + o, n, out + o, scrambled), "read", region, address + o);
    if (p.total) events_.Post(event, Percent(p.done + o + n, p.total));
  }
  return true;
}

bool RegionTransfer::VerifyRegion(std::vector<uint8_t>& result, uint32_t address, uint32_t length, uint32_t pageSize,
                                  const uint8_t* expected, const PageMap* map, const Progress& p,
                                  const std::string& failureText, const std::string& region) {
  const uint32_t rounded = (length + 3) & ~3u;
  result.assign(rounded, 0xFF);
  if (!ReadRegion(address, rounded, pageSize, result.data(), p, ProgressEvent::VerifyPercent, d_.scrambled, region))
    return false;
  result.resize(length);
  for (uint32_t o = 0; o < length; ++o) {
    if (result[o] == expected[o]) continue;
    if (!PageHasData(map, address + o, pageSize)) continue;
    char where[48];
    std::snprintf(where, sizeof where, "\nFirst difference at 0x%08X.", address + o);
    throw CICEException(failureText + where, 1);
  }
  return true;
}

bool RegionTransfer::WriteSerialNumber(uint32_t address, uint32_t value, uint32_t pageSize, bool verify,
                                       const std::string& failureText) {
  uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  uint32_t next = address;
  const uint32_t end = address + 4;
  while (next < end) {
    if (Stopped()) return false;
    uint32_t page = next - next % pageSize;
    std::vector<uint8_t> buf(pageSize);
    CheckResult(port_.ReadKeyed(page, pageSize, buf.data()), "read", "serial number page", page);
    for (uint32_t a = next; a < end && a < page + pageSize; ++a) buf[a - page] = bytes[a - address];
    CheckResult(port_.ErasePage(page), "erase", "serial number page", page);
    CheckResult(port_.ProgramAsIs(page, pageSize, buf.data()), "program", "serial number page", page);
    if (verify) {
      std::vector<uint8_t> back(pageSize);
      CheckResult(port_.ReadKeyed(page, pageSize, back.data()), "read", "serial number page", page);
      if (back != buf) throw CICEException(failureText, 1);
    }
    next = page + pageSize;
  }
  return true;
}

}  // namespace quillon::flows
