#pragma once
// The public points of the adapters that read image files, one per adapter
// generation (P-256, coordinates as 64 hexadecimal digits, big-endian). The
// adapters keep the matching private scalars; the program never needs them.
#include <cstdint>

namespace quillon::flows {

struct AdapterPublicKey {
  int generation;
  const char* x;
  const char* y;
};

// Null for a generation without image files.
const AdapterPublicKey* AdapterPublicKeyFor(int generation);

}  // namespace quillon::flows
