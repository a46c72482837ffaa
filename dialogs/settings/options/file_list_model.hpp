#pragma once
// Window-free model of the file-list frame of template 184 ("Load Multiple
// Binary File"): the rows, the offset edit, Add/Modify/Remove and the OK
// checks. One table row per dialog (CDialogMultiFile2, CDialogMultiFile1,
// CDialog_IAP) holds what differs between them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillon::settings {

struct FileListColumn {
  const char* title;
  int width;
};

enum class FileListKind { MultiFile2, MultiFile1, Iap };

struct FileListVariant {
  FileListKind kind;
  int maxRows;
  bool fixedLoaderCapacity;  // 0x80000 instead of the constructor's capacity
  uint32_t fixedRounding;    // 0: the constructor's alignment
  std::vector<FileListColumn> columns;
  bool checkBoxes;
  bool addChecked;
  int offsetColumn;
  int pathColumn;
  bool modifyChecksCapacity;
  bool lowercaseOffset;  // start texts "0x%x" rather than "0x%X"
  const char* emptyMessage;
  const char* overlapMessage;
};

const FileListVariant& FileListVariantOf(FileListKind kind);

// The bytes of a loaded file, or nothing when it does not load.
using FileLoader = std::function<std::optional<std::vector<uint8_t>>(const std::string& path, uint32_t capacity)>;
// Plain file through CHexBinFile with fill 0xFF and page size 4.
std::optional<std::vector<uint8_t>> LoadBinaryImage(const std::string& path, uint32_t capacity);

// The KaBL info structure check of a flagged file.
bool IsKablInfoImage(const std::vector<uint8_t>& image);
// 16-bit sum of the bytes.
uint32_t ByteSum16(const std::vector<uint8_t>& image);

struct FileListRow {
  bool checked = false;
  uint32_t offset = 0;
  uint32_t size = 0;
  std::string path;
  std::vector<uint8_t> data;
};

struct FileListMessage {
  std::string text;
  bool error = false;  // shown with the error icon
};

class FileListModel {
 public:
  static constexpr unsigned kTemplateId = 184;
  static constexpr uint32_t kIapLoaderCapacity = 0x80000;

  // capacity: MultiFile1/2 (unused by IAP); alignment: MultiFile2 and IAP.
  FileListModel(FileListKind kind, uint32_t capacity, uint32_t alignment, FileLoader loader = LoadBinaryImage);

  const FileListVariant& Variant() const { return *m_variant; }
  // The caller's rows before the dialog starts (only their offsets, sizes,
  // paths and flags are shown).
  void SetRows(const std::vector<FileListRow>& rows);
  int RowCount() const { return static_cast<int>(m_rows.size()); }
  // Row texts as the list shows them, column by column.
  std::vector<std::string> RowTexts(int row) const;
  bool RowChecked(int row) const { return m_rows.at(row).checked; }
  void SetRowChecked(int row, bool checked) { m_rows.at(row).checked = checked; }

  int Selected() const { return m_selected; }
  void Select(int row) { m_selected = row >= 0 && row < RowCount() ? row : -1; }
  const std::string& OffsetText() const { return m_offsetText; }
  void SetOffsetText(std::string text) { m_offsetText = std::move(text); }

  // Add File with a chosen path; a message when the list is full.
  std::optional<FileListMessage> AddFile(const std::string& path);
  // Click on the list: the selected row's offset goes into the edit.
  void ClickList();
  // The offset edit loses the focus: rounded down and written back.
  void OffsetLostFocus();
  std::optional<FileListMessage> Modify();
  void Remove();
  // OK (button or Enter): nothing when the dialog may end with IDOK; then
  // Results() holds the rows with their loaded bytes.
  std::optional<FileListMessage> Ok();

  const std::vector<FileListRow>& Results() const { return m_results; }
  uint32_t FirstFileSum() const { return m_firstSum; }
  uint32_t LowestOffset() const { return m_lowest; }

 private:
  struct Row {
    bool checked = false;
    std::string offsetText;
    std::string sizeText;
    std::string path;
  };
  uint32_t Rounding() const;
  uint32_t LoaderCapacity() const;
  std::string OffsetText(uint32_t offset) const;

  const FileListVariant* m_variant;
  uint32_t m_capacity;
  uint32_t m_alignment;
  FileLoader m_loader;
  std::vector<Row> m_rows;
  int m_selected = -1;
  std::string m_offsetText;
  std::vector<FileListRow> m_results;
  uint32_t m_firstSum = 0;
  uint32_t m_lowest = 0;
};

}  // namespace quillon::settings
