#pragma once
// The one way quillon-prog and the engines read an image file, whichever
// path names it (a FILE argument, a region file of the settings): decoded as
// the windows decode region files (Intel HEX or binary), bounded by the region
// before anything is allocated, a pipe read as its data comes without
// blocking in its open and ended by a signal.
#include <cstdint>
#include <string>

#include "common/hex_bin_file.hpp"

namespace quillon::engine {

// How the read of an image file came out.
enum class ImageFileResult {
  Loaded,
  CannotOpen,  // no such file, a folder, a socket, no permission
  Unreadable,  // a defective HEX text, a short read, a stream stopped or endless
  Empty,       // no bytes, or a HEX text of no data
  TooLarge,    // more than the region takes
};

struct ImageFileRead {
  ImageFileResult result = ImageFileResult::Loaded;
  // The system's or the HEX reader's reason (empty: none given); for Empty,
  // whether the file had no bytes or a HEX text no data.
  std::string reason;
  // For TooLarge: the bytes the image spans (0: a file too large for any image).
  uint64_t size = 0;
  bool ok() const { return result == ImageFileResult::Loaded; }
};

// The most bytes any region of any family takes: the bound of a read that
// knows no region (a HEX text whose records lie 256 MiB apart is refused
// before that much is allocated).
uint32_t LargestRegionCapacity();

// Reads path into image, at most capacity bytes of it (0: the largest region
// any family has); image's own limit is replaced by that bound.
ImageFileRead ReadImageFile(const std::string& path, uint32_t capacity, CHexBinFile& image);

}  // namespace quillon::engine
