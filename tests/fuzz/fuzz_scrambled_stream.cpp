// Scrambled streams: the header and payload of a keyed stream over any bytes,
// read whole, by lines and after seeks.
#include "common/efile_io.hpp"
#include "fuzz_target.hpp"

QUILLON_FUZZ_TARGET(scrambled_stream) {
  ByteVector bytes(data, data + size);
  BFileIO inner;
  if (!inner.OpenBuffer(&bytes, FileIO::kModeRead)) return 0;
  EFileIO stream;
  stream.Attach(&inner, size > 0 && (data[0] & 1) ? "project key" : "");
  const int total = stream.Size();
  char buffer[300];
  while (stream.Read(buffer, sizeof buffer) > 0) {
  }
  stream.Seek(0, SEEK_SET);
  while (stream.Gets(buffer, sizeof buffer) != nullptr) {
  }
  stream.Seek(total / 2, SEEK_SET);
  stream.Read(buffer, 17);
  stream.Seek(-3, SEEK_END);
  stream.Read(buffer, 8);
  return 0;
}
