#include "dialogs/families/common/multi_file_bank.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/settings/options/dialog_file_list.hpp"

namespace quillon::families {

void MultiFileSet::SetRows(std::vector<::quillon::settings::FileListRow> list) {
  rows = std::move(list);
  uint64_t end = 0;
  for (const ::quillon::settings::FileListRow& r : rows) end = std::max<uint64_t>(end, uint64_t(r.offset) + r.size);
  imageSize = static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFCu));
  merged.assign((uint64_t(imageSize) + 3) & ~uint64_t(3), 0xFF);
  for (const ::quillon::settings::FileListRow& r : rows) {
    // A row's bytes are the file as loaded; its size says how many of them count.
    const size_t n = std::min<size_t>(r.data.size(), r.size);
    if (r.offset >= merged.size()) continue;
    std::copy_n(r.data.begin(), std::min<size_t>(n, merged.size() - r.offset), merged.begin() + r.offset);
  }
}

std::vector<std::pair<uint32_t, uint32_t>> MultiFileSet::Ranges(uint32_t base) const {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const ::quillon::settings::FileListRow& r : rows) {
    const uint64_t start = uint64_t(base) + r.offset, end = start + r.size;
    if (r.size == 0 || end > 0xFFFFFFFFu) continue;
    out.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(end));
  }
  return out;
}

std::vector<uint8_t> MultiFileSet::Image() const {
  return std::vector<uint8_t>(merged.begin(), merged.begin() + std::min<size_t>(imageSize, merged.size()));
}

uint16_t MultiFileSet::FirstFileSum() const {
  return rows.empty() ? 0 : static_cast<uint16_t>(::quillon::settings::ByteSum16(rows.front().data));
}

void MultiFileSet::PlaceAt(uint32_t bankBase, flows::RegionImage& r) const {
  r.hex = false;
  r.start = bankBase;
  r.namedRanges = true;
  r.segments.clear();
  for (const auto& [from, to] : Ranges(0)) {
    const size_t end = std::min<size_t>({to, imageSize, merged.size()});
    if (from < end) r.segments.push_back({from, std::vector<uint8_t>(merged.begin() + from, merged.begin() + end)});
  }
  r.segments = flows::NormalizeSegments(std::move(r.segments));
}

void CFlowFamilyDialog::ShowFileList(int f, const MultiFileSet& list) {
  Lock();
  if (!FileShown(static_cast<size_t>(f))) {
    Unlock();
    return;
  }
  // What the bank programs: the view gets its own copy, the worker may plan from
  // the list meanwhile.
  std::vector<uint8_t> merged = list.Image();
  std::string names;
  for (const ::quillon::settings::FileListRow& row : list.rows)
    names += (names.empty() ? "" : ", ") + std::filesystem::path(row.path).filename().string();
  Unlock();
  uint32_t sum = 0;
  for (uint8_t b : merged) sum += b;
  const RegionFileRow& row = m_rows[static_cast<size_t>(f)];
  SetDlgItemText(row.path, names.c_str());
  SetDlgItemText(row.size, SizeAndChecksumText(static_cast<uint32_t>(merged.size()), sum).c_str());
  const size_t view = m_viewOfFile[static_cast<size_t>(f)];
  if (view == kNoView) return;
  m_views.ShowFile(view, std::move(merged));
  // The view holds no file's image now: leaving the list shows the file again.
  m_fileInView[view] = -1;
}

bool CFlowFamilyDialog::EditFileList(MultiFileSet& list, uint32_t capacity, uint32_t alignment, bool kablInfo) {
  Lock();
  const std::vector<::quillon::settings::FileListRow> rows = list.rows;
  Unlock();
  std::unique_ptr<CFileListDialog> dlg;
  if (kablInfo)
    dlg = std::make_unique<CDialogMultiFile1>(capacity, this);
  else
    dlg = std::make_unique<CDialogMultiFile2>(capacity, alignment, this);
  dlg->SetRows(rows);
  if (dlg->DoModal() != IDOK) return false;
  Lock();
  list.SetRows(dlg->Results());
  Unlock();
  return true;
}

}  // namespace quillon::families
