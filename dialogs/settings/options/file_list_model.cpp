#include "dialogs/settings/options/file_list_model.hpp"

#include <cstdio>

#include "common/hex_bin_file.hpp"
#include "common/mfile_path.hpp"
#include "dialogs/settings/options/option_fields.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::settings {

namespace {
const FileListVariant kVariants[] = {
    {FileListKind::MultiFile2,
     10,
     false,
     0,
     {{"Offset", 60}, {"File Size (Bytes)", 90}, {"File Path", 250}},
     false,
     false,
     0,
     2,
     true,
     false,
     "No file!",
     "File overlapping!"},
    {FileListKind::MultiFile1,
     15,
     false,
     4,
     {{"KaBL Info", 60}, {"Offset", 60}, {"File Size (Bytes)", 90}, {"File Path", 250}},
     true,
     false,
     1,
     3,
     true,
     false,
     "No file!",
     "File overlapping!"},
    {FileListKind::Iap,
     20,
     true,
     0,
     {{"Start Address", 80}, {"File Size (Bytes)", 100}, {"File Path", 250}},
     true,
     true,
     0,
     2,
     false,
     true,
     "No file is selected",
     "File overlapping"},
};

std::string Lower0x(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

uint32_t Word(const std::vector<uint8_t>& d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
}  // namespace

const FileListVariant& FileListVariantOf(FileListKind kind) { return kVariants[static_cast<int>(kind)]; }

std::optional<std::vector<uint8_t>> LoadBinaryImage(const std::string& path, uint32_t capacity) {
  CHexBinFile file(capacity);
  CString err;
  if (!file.Load(MFilePath(path, std::string()), &err, 0xFF, 4)) return std::nullopt;
  if (file.m_length > capacity) return std::nullopt;
  return std::vector<uint8_t>(file.m_data.begin(), file.m_data.begin() + file.m_length);
}

bool IsKablInfoImage(const std::vector<uint8_t>& image) {
  const std::size_t length = image.size();
  if (length % 4 != 0 || length < 180 || length > 676) return false;
  const uint32_t a = Word(image, 68);
  if (a % 4 != 0 || a < 8 || a > 252) return false;
  if (76 + a > length) return false;
  const uint32_t b = Word(image, 72 + a);
  if (b % 4 != 0 || b > 252) return false;
  return length == a + b + 172;
}

uint32_t ByteSum16(const std::vector<uint8_t>& image) {
  uint32_t sum = 0;
  for (uint8_t b : image) sum += b;
  return sum & 0xFFFF;
}

FileListModel::FileListModel(FileListKind kind, uint32_t capacity, uint32_t alignment, FileLoader loader)
    : m_variant(&FileListVariantOf(kind)), m_capacity(capacity), m_alignment(alignment), m_loader(std::move(loader)) {}

uint32_t FileListModel::Rounding() const { return m_variant->fixedRounding ? m_variant->fixedRounding : m_alignment; }

uint32_t FileListModel::LoaderCapacity() const {
  return m_variant->fixedLoaderCapacity ? kIapLoaderCapacity : m_capacity;
}

std::string FileListModel::OffsetText(uint32_t offset) const {
  return m_variant->lowercaseOffset ? Lower0x(offset) : "0x" + FormatHex(offset);
}

void FileListModel::SetRows(const std::vector<FileListRow>& rows) {
  m_rows.clear();
  for (const auto& r : rows) {
    if (RowCount() == m_variant->maxRows) break;
    m_rows.push_back({m_variant->checkBoxes && r.checked, OffsetText(r.offset), Lower0x(r.size), r.path});
  }
}

std::vector<std::string> FileListModel::RowTexts(int row) const {
  const Row& r = m_rows.at(row);
  std::vector<std::string> texts(m_variant->columns.size());
  texts[m_variant->offsetColumn] = r.offsetText;
  texts[m_variant->offsetColumn + 1] = r.sizeText;
  texts[m_variant->pathColumn] = r.path;
  return texts;
}

std::optional<FileListMessage> FileListModel::AddFile(const std::string& path) {
  if (RowCount() >= m_variant->maxRows) return FileListMessage{"The file count exceeds the maximum file count."};
  // Only the length is learnt here; a file that does not load shows size 0
  // and is reported by OK.
  const auto image = m_loader(path, LoaderCapacity());
  m_rows.push_back({m_variant->addChecked, "0x0", Lower0x(image ? static_cast<uint32_t>(image->size()) : 0), path});
  m_selected = RowCount() - 1;
  return std::nullopt;
}

void FileListModel::ClickList() {
  if (m_selected < 0) return;
  const std::string& text = m_rows[m_selected].offsetText;
  m_offsetText = text.size() > 2 ? text.substr(2) : std::string();
}

void FileListModel::OffsetLostFocus() {
  const uint32_t rounding = Rounding();
  uint32_t value = ParseHexField(m_offsetText);
  if (rounding != 0) value &= ~(rounding - 1);
  m_offsetText = FormatHex(value);
}

std::optional<FileListMessage> FileListModel::Modify() {
  if (m_selected < 0) return std::nullopt;
  Row& row = m_rows[m_selected];
  const std::string text = "0x" + m_offsetText;
  if (m_variant->modifyChecksCapacity) {
    // Compared in 64 bits: an offset near 4 GiB must not wrap below the capacity.
    const uint64_t end = uint64_t{ParseHexField(text)} + ParseHexField(row.sizeText);
    if (end > m_capacity) return FileListMessage{"The Offset is too large!"};
  }
  row.offsetText = text;
  return std::nullopt;
}

void FileListModel::Remove() {
  if (m_selected < 0) return;
  m_rows.erase(m_rows.begin() + m_selected);
  m_selected = -1;
}

std::optional<FileListMessage> FileListModel::Ok() {
  const bool iap = m_variant->kind == FileListKind::Iap;
  m_results.clear();
  if (!iap && m_rows.empty()) return FileListMessage{m_variant->emptyMessage};
  const uint32_t capacity = LoaderCapacity();
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    const Row& row = m_rows[i];
    FileListRow out;
    out.checked = row.checked;
    out.offset = ParseHexField(row.offsetText);
    out.path = row.path;
    auto image = m_loader(row.path, capacity);
    if (!image && !iap)
      return FileListMessage{text::SafeFormat("Failed to Load File %d (%s)!", static_cast<int>(i), row.path), true};
    if (image) out.data = std::move(*image);
    out.size = static_cast<uint32_t>(out.data.size());
    if (m_variant->kind == FileListKind::MultiFile1 && out.checked && !IsKablInfoImage(out.data))
      return FileListMessage{text::SafeFormat("File %d is not a KaBL Info File!", static_cast<int>(i))};
    if (!iap) {
      for (const auto& earlier : m_results) {
        const uint64_t iEnd = uint64_t{out.offset} + out.size, jEnd = uint64_t{earlier.offset} + earlier.size;
        if (out.offset < jEnd && earlier.offset < iEnd) return FileListMessage{m_variant->overlapMessage};
      }
      if (i == 0) {
        m_firstSum = ByteSum16(out.data);
        m_lowest = out.offset;
      } else if (out.offset < m_lowest) {
        m_lowest = out.offset;
      }
    }
    m_results.push_back(std::move(out));
  }
  if (iap) {
    bool any = false;
    for (const auto& r : m_results) any = any || r.checked;
    if (!any) return FileListMessage{m_variant->emptyMessage};
    auto inside = [](const FileListRow& a, const FileListRow& b) {
      return a.offset >= b.offset && uint64_t{a.offset} < uint64_t{b.offset} + b.size;
    };
    for (std::size_t i = 0; i < m_results.size(); ++i)
      for (std::size_t j = i + 1; j < m_results.size(); ++j) {
        const auto &a = m_results[i], &b = m_results[j];
        if (a.checked && b.checked && (inside(a, b) || inside(b, a))) return FileListMessage{m_variant->overlapMessage};
      }
  }
  return std::nullopt;
}

}  // namespace quillon::settings
