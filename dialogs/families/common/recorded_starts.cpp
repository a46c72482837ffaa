/*
 * Keeps one start address per region entry in m_words, filled by Read or Assign. Of, Place and
 * Forget find a region's word by its kind, while Collect and Bytes build a new record for a
 * project without touching the words held.
 */
#include "dialogs/families/common/recorded_starts.hpp"

#include "dialogs/base/project_io.hpp"

namespace quillon::families {

const RecordedStarts::Entry* RecordedStarts::EntryOf(int kind) const {
  // An entry whose index is past this family's record length counts as absent, so callers can
  // index m_words without a check.
  for (const Entry& e : m_entries)
    if (e.kind == kind && e.index < m_count) return &e;
  return nullptr;
}

bool RecordedStarts::Read(const CString& container) {
  const auto bytes = dialogs::ReadProjectEntry(container, kTag, 4 * m_count);
  if (!bytes || bytes->size() != 4 * m_count) return false;
  m_words.fill(0);
  for (size_t i = 0; i < m_count; ++i)
    m_words[i] = uint32_t((*bytes)[4 * i]) | uint32_t((*bytes)[4 * i + 1]) << 8 | uint32_t((*bytes)[4 * i + 2]) << 16 |
                 uint32_t((*bytes)[4 * i + 3]) << 24;
  return true;
}

void RecordedStarts::Forget(int kind) {
  if (const Entry* e = EntryOf(kind)) m_words[e->index] = 0;
}

uint32_t RecordedStarts::Of(int kind) const {
  const Entry* e = EntryOf(kind);
  return e ? m_words[e->index] : 0;
}

void RecordedStarts::Place(flows::RegionImage& image) const {
  if (image.hex) return;
  // A word of 0 means no recorded start, so the image then keeps the start it already has.
  if (const uint32_t start = Of(image.kind)) image.start = start;
}

RecordedStarts::Words RecordedStarts::Collect(const std::function<std::optional<uint32_t>(int kind)>& startOf,
                                              bool secure) const {
  Words words{};
  for (const Entry& e : m_entries) {
    if (e.index >= m_count || (e.secureOnly && !secure)) continue;
    // With droppedBits 0x10000000, a start of 0x10000400 is recorded as 0x400.
    if (const std::optional<uint32_t> start = startOf(e.kind)) words[e.index] = *start & ~e.droppedBits;
  }
  return words;
}

std::vector<uint8_t> RecordedStarts::Bytes(const Words& words) const {
  std::vector<uint8_t> bytes;
  bytes.reserve(4 * m_count);
  for (size_t i = 0; i < m_count; ++i)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(words[i] >> (8 * b)));
  return bytes;
}

}  // namespace quillon::families
