#pragma once
// The programming log: one file per image, a row appended for every verify of
// it (its outcome, the image's checksum, the failure text), kept with spdlog.
#include <filesystem>
#include <string>

namespace quillon {

class ProgramLog {
 public:
  // Creates the file (and its folders) when missing: true when it was created.
  static bool Create(const std::filesystem::path& path);
  // Opens the file for rows: false when it cannot be written.
  bool Open(const std::filesystem::path& path);
  // A row: result 0 = match, 1 = difference; the checksum as "0x%04X".
  void AddRow(int result, const std::string& checksum, int column, const std::string& message);
  // Ends the row: it is on disk afterwards.
  void EndRow();

 private:
  std::filesystem::path m_path;
  bool m_open = false;
  std::string m_row;
};

}  // namespace quillon
