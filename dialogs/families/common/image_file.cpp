#include "dialogs/families/common/image_file.hpp"

#include <algorithm>

#include "flows/setting_files.hpp"
#include "flows/flow_texts.hpp"

namespace quillon::families {

std::vector<uint8_t> ImageBytes(const CHexBinFile& image) {
  const size_t n = std::min<size_t>(image.m_length, image.m_data.size());
  return std::vector<uint8_t>(image.m_data.begin(), image.m_data.begin() + n);
}

std::vector<uint8_t> LoadImage(const MFilePath& path, uint32_t capacity, uint32_t unit, unsigned failId,
                               const char* failName) {
  CHexBinFile image(capacity);
  CString err;
  if (!image.Load(path, &err, 0xFF, unit) || image.m_length > capacity) flows::Fail(failId, failName, 1);
  return ImageBytes(image);
}

std::optional<std::vector<uint8_t>> ReadRootKey(const std::string& file, const std::string& subFile) {
  return flows::ReadRootKey(file, subFile);
}

}  // namespace quillon::families
