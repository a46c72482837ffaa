#pragma once
// Small records the adapter commands fill or take.
#include <array>
#include <cstdint>
#include <string>

namespace quillon::link {

// Filled by CICE::GetAdapterInfo. The third word is the target-voltage mask
// (bit0 1.8 V, bit1 2.5 V, bit2 3.3 V, bit3 5.0 V; 15 on a Pro adapter).
struct AdapterModelInfo {
  int32_t kind = -1;
  uint32_t caps = 0;
  uint32_t voltageMask = 0;
  uint32_t flags = 0;
  std::string modelName;
};

// Key of the host image-file target (flash mode 512): image address A lives at file
// offset pageSize + A, each page AES-256-CBC encrypted.
struct ImageFileKey {
  uint32_t pageSize = 256;
  std::array<uint8_t, 32> key{};
  std::array<uint8_t, 16> tweak{};
};

// The ten words of CICE::Set_MTP_Key.
struct MtpRequest {
  std::array<uint32_t, 10> words{};
};

}  // namespace quillon::link

using quillon::link::AdapterModelInfo;
using quillon::link::ImageFileKey;
using quillon::link::MtpRequest;
