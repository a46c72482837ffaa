#include "engine/image_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "common/mfile_path.hpp"
#include "common/stream_files.hpp"
#include "flows/families/registry.hpp"

namespace quillon::engine {

uint32_t LargestRegionCapacity() {
  static const uint32_t largest = [] {
    uint32_t most = 0;
    for (const flows::FamilyRecord& family : flows::Families())
      for (std::span<const flows::RegionRow> rows : {family.regions, family.portRegions})
        for (const flows::RegionRow& row : rows) most = std::max(most, row.capacity);
    return most ? most : CHexBinFile::kHardLimit;
  }();
  return largest;
}

ImageFileRead ReadImageFile(const std::string& path, uint32_t capacity, CHexBinFile& image) {
  ImageFileRead read;
  auto fail = [&read](ImageFileResult result, std::string reason) {
    read.result = result;
    read.reason = std::move(reason);
    return read;
  };
  image.m_length = 0;
  if (path.empty()) return fail(ImageFileResult::CannotOpen, std::strerror(ENOENT));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(ImageFileResult::CannotOpen, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail(ImageFileResult::CannotOpen, std::strerror(EISDIR));
  const bool device = S_ISCHR(st.st_mode);
  // No image file is that long (a sparse file of gigabytes, say): refused
  // before a byte of it is read, whatever region it was meant for.
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxImageFileBytes) {
    read.size = static_cast<uint64_t>(st.st_size);
    return fail(ImageFileResult::TooLarge, {});
  }
  // A pipe or device is not opened here: a writer that came for this open
  // would lose its data when it closed again. The image reader reads it once,
  // as its data comes, until a signal ends the wait.
  if (!IsStreamFile(path)) {
    bool stream = false;
    std::string why;
    const int fd = OpenInputFile(path, stream, why);
    if (fd < 0) return fail(ImageFileResult::CannotOpen, why);
    char byte = 0;
    const long got = ReadInput(fd, stream, &byte, 1, why);
    ::close(fd);
    if (got < 0) return fail(ImageFileResult::Unreadable, why);
    if (got == 0) return fail(ImageFileResult::Empty, "the file is empty.");
  }
  // The region's bound before the reader allocates anything: a HEX text's
  // records may name addresses far apart in a few lines.
  image.m_maxSize = capacity ? capacity : LargestRegionCapacity();
  CString err;
  if (!image.Load(MFilePath(path, std::string()), &err, 0xFF, 4)) {
    if (image.m_length > image.m_maxSize) {
      read.size = image.m_length;
      return fail(ImageFileResult::TooLarge, {});
    }
    std::string reason = err.str();
    // A device such as /dev/zero gives bytes without end: told as the device
    // it is, not as a file that is too long.
    if (device) reason = "a character device, not an image file" + (reason.empty() ? "" : ": " + reason);
    return fail(ImageFileResult::Unreadable, reason);
  }
  if (image.m_length == 0) return fail(ImageFileResult::Empty, "the file holds no data");
  return read;
}

}  // namespace quillon::engine
