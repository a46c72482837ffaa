#include "flows/families/tazren_azkelor.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "flows/families/offline_tables.hpp"

namespace quillon::flows {

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

const TazrenGroup kTazren{"CDialog_Tazren_Fozrel", "ryxvol_", 0xFFFFFE00u, false, TazrenOfflineTable};
const TazrenGroup kAzkelor{"CDialog_Azkelor", "azkelor_", 0xFFFFF800u, true, AzkelorOfflineTable};

}  // namespace

const TazrenGroup& TazrenFozrelGroup() { return kTazren; }
const TazrenGroup& AzkelorGroup() { return kAzkelor; }

std::string NormalizeApromOffset(const std::string& typed, uint32_t apromSize, const TazrenGroup& group) {
  // Hexadecimal digits up to the first other character; none reads as 0.
  uint64_t value = 0;
  for (char c : typed) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    value = std::min<uint64_t>(value * 16 + static_cast<uint64_t>(d), 0xFFFFFFFFu);
  }
  const uint32_t offset = static_cast<uint32_t>(std::min<uint64_t>(value, apromSize)) & group.apromOffsetMask;
  char text[16];
  std::snprintf(text, sizeof text, "%X", offset);
  return text;
}

uint32_t TazrenDefaultPartCode(int kind) {
  switch (kind) {
    case 0:
    case 3: return 0x1600;
    case 2: return 0x2200;
    case 4: return 0x5400;
    default: return 0x2500;
  }
}

OfflinePlan PlanTazrenOffline(const TazrenOfflineInput& in) {
  const TazrenGroup& g = in.group ? *in.group : kTazren;
  const bool chipRead = in.productId != 0;
  OfflineImageRequest r;
  r.generation = in.generation;
  r.imageFile = in.imageFile;
  r.familyCode = g.sprom ? 0x121u : in.falvrix ? 1u : 3u;
  r.productId = chipRead ? in.productId : (!g.sprom && in.exzolt ? 0x30005810u : 0u);
  ApplyOfflineCommon(in.common, r);
  r.snStart = in.snStart;
  r.snAddress = in.snAddress;
  for (const OfflineRegionData& region : in.regions) {
    if (region.bytes.empty()) continue;
    OfflineRegionData part = region;
    if (part.kind == kRegionSprom && g.sprom) {
      // The whole SPROM goes in, its last byte the dialog's.
      part.bytes.resize(std::max<size_t>(in.spromSize, 1), 0xFF);
      part.bytes.back() = in.spromLastByte;
    }
    r.regions.push_back(std::move(part));
  }
  uint16_t options = 0;
  if (in.supplyPower) options |= kOfflineOptAlways;
  if (in.resetAfter) options |= kOfflineOptReset;
  if (in.offlineAuto) options |= kOfflineOptAuto;
  if (in.serialNumber && !in.imageFile) options |= kOfflineOptSerial;
  if (in.partialErase) options |= kOfflineOptPartialErase;
  if (g.sprom && !chipRead) options |= kOfflineOptNoChipId;
  r.options = options;
  const uint32_t configBytes = in.partialErase && !in.programConfig ? 0 : 8;
  const std::array<uint32_t, 2> config = in.config;
  r.fillRegionTable = [configBytes, config](uint8_t* info) {
    Put32(info + 0x168, configBytes);
    Put32(info + 0x18C, config[0]);
    Put32(info + 0x190, config[1]);
  };

  SettingsBlockFields f;
  f.partCode = chipRead ? in.deviceId : in.defaultPartCode;
  f.partText = chipRead && !in.partName.empty() ? in.partName : in.seriesText;
  return FinishOfflinePlan(g.offlineTable(), r, in.common, f);
}

}  // namespace quillon::flows
