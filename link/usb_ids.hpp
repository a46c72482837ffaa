#pragma once
// USB ids of the adapters and their boot loaders. The values are placeholders (no
// real vendor's ids); QUILLON_USB_IDS replaces the table:
//   "vid:pid:kind:generation,..." with hex ids and kind bulk, hid, serial or loader.
#include <cstdint>
#include <string>
#include <vector>

namespace quillon::link {

enum class UsbKind { kBulk, kHid, kSerial, kLoader };

struct UsbId {
  uint16_t vid;
  uint16_t pid;
  UsbKind kind;
  int generation;
};

// The table in force (the environment's when it parses, else the built-in one).
std::vector<UsbId> UsbIdTable();
// Parses the QUILLON_USB_IDS form; false (and out untouched) on any error.
bool ParseUsbIds(const std::string& text, std::vector<UsbId>& out);

}  // namespace quillon::link
