#pragma once
// Serial lines (USB CDC adapters and pseudo-terminals) opened for raw binary
// traffic. The caller owns the descriptor and reads and writes it with poll.
#include <string>

namespace quillon::os {

// Opens path non-blocking as a raw 8N1 line at 115200 baud with no flow control
// and empty buffers. Returns the descriptor, or -1 with the reason in *err
// (a device that is no serial line is refused).
int OpenRawSerialLine(const std::string& path, std::string* err);

}  // namespace quillon::os
