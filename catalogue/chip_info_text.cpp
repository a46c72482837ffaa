#include "catalogue/chip_info_text.hpp"

#include <cstdio>

#include "catalogue/chip_texts.hpp"
#include "catalogue/part_names.hpp"

namespace {

std::string Hex8(uint32_t w) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", w);
  return text;
}

std::string Joined(const uint32_t* words, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? "-" : "") + Hex8(words[i]);
  return text;
}

std::string DpmLine(const char* label, uint32_t status) {
  return std::string(label) + ((status & 0x10000u) ? "OPEN" : "DEFAULT") +
         " state, Updated Times:" + std::to_string((status >> 8) & 7u) + "/7";
}

}  // namespace

std::string FormatChipInfoText(const ChipFlashInfo& r, const uint32_t* uid, const uint32_t* ucid, const uint32_t* xom,
                               bool secure, uint32_t nsRamSize, uint32_t otpKeyMask, uint32_t dpmSecure,
                               uint32_t dpmNonSecure, uint32_t plmStage, bool withIds) {
  std::string text;
  if (secure) {
    if (r.dualBank) {
      text = "APROM:" + FormatByteSize(r.aprom.size) + "/" + FormatByteSize(r.apromBank1.size) + ",";
      if (r.hasNsAprom)
        text += " APROM_NS:" + FormatByteSize(r.apromNs.size) + "/" + FormatByteSize(r.apromNsBank1.size) + ",";
    } else {
      text = "APROM:" + FormatByteSize(r.aprom.size) + ",";
      if (r.hasNsAprom) text += " APROM_NS:" + FormatByteSize(r.apromNs.size) + ",";
    }
    if (r.ldrom.size) text += " LDROM:" + FormatByteSize(r.ldrom.size) + ",";
    if (r.dataFlash.size) text += " Data:" + FormatByteSize(r.dataFlash.size) + ",";
    text += " RAM:" + FormatByteSize(r.ramSize) + "\n";
  } else {
    text = "APROM_NS:" + FormatByteSize(r.apromNs.size);
    if (r.dualBank) text += "/" + FormatByteSize(r.apromNsBank1.size);
    text += ", RAM:" + FormatByteSize(nsRamSize) + "\n";
  }
  if (!withIds) {
    text += "UID/UCID";
    if (r.xomCount && secure) text += "/XOM";
    if (r.hasDpm) text += "/DPM";
    if (r.hasPlm) text += "/PLM";
    if (r.otpKeySlots) text += "/OTP Key";
    return text + ": ...";
  }
  text += "UID:" + Joined(uid, r.uidWordCount == 4 ? 4 : 3);
  text += "\nUCID:" + Joined(ucid, 4);
  if (r.xomCount && xom && secure)
    for (uint32_t i = 0; i < r.xomCount && i < 4; ++i) {
      text += "\nXOM" + std::to_string(i);
      const uint32_t w = xom[i];
      if (w == 0) {
        text += ":Inactive";
        continue;
      }
      const uint32_t start = w >> 8;
      text += ":0x" + Hex8(start) + "-0x" + Hex8((w & 0xFFu) * r.pageSize + start - 1);
    }
  if (r.hasDpm) {
    text += "\n";
    if (secure) text += DpmLine("DPM_S:", dpmSecure) + "\n";
    text += DpmLine("DPM_NS:", dpmNonSecure);
  }
  if (r.hasPlm) text += std::string("\nPLM:") + PlmStageName(plmStage) + " Stage";
  for (uint32_t i = 0; i < r.otpKeySlots; i += 2)
    text += "\nOTP Key" + std::to_string(i) + "/" + std::to_string(i + 1) + ":" +
            ((otpKeyMask >> i) & 1u ? "Used" : "Unused") + "/" + ((otpKeyMask >> (i + 1)) & 1u ? "Used" : "Unused");
  return text;
}
