#include "link/usb_ids.hpp"

#include <cstdlib>
#include <sstream>

namespace quillon::link {

namespace {
// Placeholder vendor id 0xF055 with one product id per generation and interface.
const std::vector<UsbId> kBuiltIn = {
    {0xF055, 0x5600, UsbKind::kHid, 0},    {0xF055, 0x5601, UsbKind::kHid, 1},
    {0xF055, 0x5602, UsbKind::kHid, 2},    {0xF055, 0x5611, UsbKind::kBulk, 1},
    {0xF055, 0x5612, UsbKind::kBulk, 2},   {0xF055, 0x5621, UsbKind::kSerial, 1},
    {0xF055, 0x5622, UsbKind::kSerial, 2}, {0xF055, 0x56F0, UsbKind::kLoader, -1},
};

bool ParseHex16(const std::string& s, uint16_t& out) {
  if (s.empty() || s.size() > 4) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(s.c_str(), &end, 16);
  if (*end) return false;
  out = static_cast<uint16_t>(v);
  return true;
}
}  // namespace

bool ParseUsbIds(const std::string& text, std::vector<UsbId>& out) {
  std::vector<UsbId> list;
  std::stringstream in(text);
  std::string entry;
  while (std::getline(in, entry, ',')) {
    std::stringstream e(entry);
    std::string vid, pid, kind, gen;
    if (!std::getline(e, vid, ':') || !std::getline(e, pid, ':') || !std::getline(e, kind, ':') ||
        !std::getline(e, gen, ':'))
      return false;
    UsbId id{};
    if (!ParseHex16(vid, id.vid) || !ParseHex16(pid, id.pid)) return false;
    if (kind == "bulk")
      id.kind = UsbKind::kBulk;
    else if (kind == "hid")
      id.kind = UsbKind::kHid;
    else if (kind == "serial")
      id.kind = UsbKind::kSerial;
    else if (kind == "loader")
      id.kind = UsbKind::kLoader;
    else
      return false;
    if (gen == "0" || gen == "1" || gen == "2")
      id.generation = gen[0] - '0';
    else if (gen == "-1")
      id.generation = -1;
    else
      return false;
    list.push_back(id);
  }
  if (list.empty()) return false;
  out = std::move(list);
  return true;
}

std::vector<UsbId> UsbIdTable() {
  std::vector<UsbId> table = kBuiltIn;
  if (const char* env = std::getenv("QUILLON_USB_IDS"); env && *env) ParseUsbIds(env, table);
  return table;
}

}  // namespace quillon::link
