#pragma once
// Where a project's region images started. A project holds its regions as raw
// images, so a HEX file's own addresses are lost on the way; the project's
// "<HEX_ADDR>" record keeps the lowest address of each, one little-endian word
// per entry (nine, or as many as the family's record has), and a binary image
// opened from the project goes back there.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "flows/plan.hpp"
#include "platform/os/cstring.hpp"

namespace quillon::families {

class RecordedStarts {
 public:
  static constexpr size_t kEntries = 9;
  // The longest record a family keeps.
  static constexpr size_t kMostEntries = 11;
  static constexpr const char* kTag = "<HEX_ADDR>";
  // The words of a record; those past its length stay 0.
  using Words = std::array<uint32_t, kMostEntries>;

  // A region's entry in the record. Bits the record drops from the image's start
  // (an alias bit of the region's addresses); an entry written only while the
  // chip's secure side is reachable.
  struct Entry {
    int kind = 0;
    size_t index = 0;
    uint32_t droppedBits = 0;
    bool secureOnly = false;
  };

  RecordedStarts() = default;
  explicit RecordedStarts(std::span<const Entry> entries, size_t words = kEntries)
      : m_entries(entries), m_count(words < kMostEntries ? words : kMostEntries) {}

  // Takes the container's record when it is exactly the record's words;
  // anything else (no record, another family's length) leaves the starts as
  // they are.
  bool Read(const CString& container);
  // Another file chosen for the region: its image starts where it says.
  void Forget(int kind);
  // A binary image of a region with a recorded start goes there.
  void Place(flows::RegionImage& image) const;
  uint32_t Of(int kind) const;
  void Assign(const Words& words) { m_words = words; }
  void Clear() { m_words.fill(0); }

  // The record of the images loaded now: startOf gives a region's image start,
  // or nothing when no image of it is to be recorded.
  Words Collect(const std::function<std::optional<uint32_t>(int kind)>& startOf, bool secure) const;
  // The record as the project keeps it: its words, little-endian.
  std::vector<uint8_t> Bytes(const Words& words) const;
  size_t Count() const { return m_count; }

 private:
  const Entry* EntryOf(int kind) const;
  std::span<const Entry> m_entries;
  size_t m_count = kEntries;
  Words m_words{};
};

}  // namespace quillon::families
