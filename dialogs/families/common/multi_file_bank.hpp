#pragma once
// An APROM bank's Multi-File Mode, shared by the windows that offer it: the
// bank's list of files, the image the list merges them into, and how a bank
// that programs its list hands that image to the planner.
#include <cstdint>
#include <utility>
#include <vector>

#include "dialogs/settings/options/file_list_model.hpp"
#include "flows/plan.hpp"

namespace quillon::families {

// A bank's list of files, each at its own offset from the bank's base.
struct MultiFileSet {
  bool enabled = false;  // the bank's Multi-File Mode
  std::vector<::quillon::settings::FileListRow> rows;
  // The files merged: 0xFF where no file lies, as long as the furthest file
  // reaches (rounded up to 4).
  std::vector<uint8_t> merged;
  uint32_t imageSize = 0;  // largest offset + size

  // The bank programs the list instead of its own file.
  bool InUse() const { return enabled && !rows.empty(); }
  // Takes the list the dialog returned and merges its files.
  void SetRows(std::vector<::quillon::settings::FileListRow> list);
  // [start, end) of each file placed at base, for a partial erase.
  std::vector<std::pair<uint32_t, uint32_t>> Ranges(uint32_t base) const;
  // The merged image, as long as the files reach.
  std::vector<uint8_t> Image() const;
  // The 16-bit byte sum of the list's first file (as listed, wherever it lies),
  // as the list's dialog reports it: what an offline image records for a bank
  // in Multi-File Mode. 0 for an empty list.
  uint16_t FirstFileSum() const;
  // The list as the image its bank programs: the files' bytes from the bank's
  // base, each at its offset, as ranges the files name, so that a partial
  // erase takes only their pages and the gaps between them keep the chip's bytes.
  void PlaceAt(uint32_t bankBase, flows::RegionImage& image) const;
};

}  // namespace quillon::families
