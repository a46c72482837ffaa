#include "catalogue/chip_texts.hpp"

#include "catalogue/decoders.hpp"
#include "catalogue/part_names.hpp"

namespace {

std::string Words(const uint32_t* words, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += '-';
    text += StringPrintf("%08X", words[i]);
  }
  return text;
}

std::string IdLines(const uint32_t* uid, const uint32_t* ucid) {
  std::string text;
  if (uid) text += "\nUID:" + Words(uid, 3);
  if (ucid) text += "\nUCID:" + Words(ucid, 4);
  return text;
}

bool Present(const MemRegion& r) { return r.base != kNoAddress && r.size != 0; }

}  // namespace

std::string FormatMemoryMapText(const ChipFlashInfo& info, const MemoryMapTextOptions& o) {
  std::string text = "APROM:" + FormatByteSize(info.aprom.size);
  if (info.dataFlash.size) text += " Data:" + FormatByteSize(info.dataFlash.size);
  if (Present(info.dataFlash2)) text += " Data:" + FormatByteSize(info.dataFlash2.size);
  text += " LDROM:" + FormatByteSize(info.ldrom.size);
  if (Present(info.sprom[0]))
    text += " SPROM:" + FormatByteSize(info.sprom[0].size) + ((o.fmcStatus & 0x80000000u) ? "(Active)" : "(Inactive)");
  if (Present(info.dataRom)) text += " DATAROM:" + FormatByteSize(info.dataRom.size);
  text += " RAM:" + FormatByteSize(info.ramSize);
  if (o.spiId) {
    const uint32_t exp = o.spiId & 0x1F;
    const uint64_t size = uint64_t{1} << exp;
    text += ", SPI Flash:" + FormatByteSize(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
    text += StringPrintf(" (MFR ID:0x%02X)", (o.spiId >> 16) & 0xFF);
  }
  if (o.xom) {
    for (uint32_t r = 0; r < info.xomCount; ++r) {
      const uint32_t base = o.xom[2 * r], pages = o.xom[2 * r + 1];
      if (pages) text += StringPrintf(" XOM%u:0x%08X/%u", r, base, pages);
    }
  }
  if (o.keyStoreWord) text += StringPrintf(" KS:0x%08X", o.keyStoreWord);
  if (o.withIds) text += IdLines(o.uid, o.ucid);
  return text;
}

void FormatMemoryMapText(CString& out, const ChipFlashInfo& info, const uint32_t* uid, const uint32_t* ucid,
                         const uint32_t* xom, uint32_t fmcStatus, uint32_t, uint32_t spiId, bool withIds, int kind) {
  MemoryMapTextOptions o;
  o.uid = uid;
  o.ucid = ucid;
  o.xom = xom;
  o.fmcStatus = fmcStatus;
  o.spiId = spiId;
  o.withIds = withIds || kind == 1;
  out = FormatMemoryMapText(info, o);
}

const char* PlmStageName(uint32_t stage) {
  switch (stage) {
    case 0:
      return "Vendor";
    case 1:
      return "OEM";
    case 3:
      return "Deployed";
    case 7:
      return "RMA";
    default:
      return "ERROR";
  }
}

namespace {

std::string DpmText(const char* label, uint32_t status) {
  // Bit 17 reads set while the DPM keeps its factory state; the low three
  // bits count the password updates (at most 7).
  return StringPrintf("%s%s state, Updated Times:%u/7", label, (status & 0x20000u) ? "DEFAULT" : "OPEN", status & 7u);
}

}  // namespace

std::string FormatMemoryMapTextTZ(const ChipFlashInfo& info, const MemoryMapTextTZOptions& o) {
  std::string text = "APROM:" + FormatByteSize(info.aprom.size + (Present(info.apromBank1) ? info.apromBank1.size : 0));
  const uint32_t ns =
      (Present(info.apromNs) ? info.apromNs.size : 0) + (Present(info.apromNsBank1) ? info.apromNsBank1.size : 0);
  if (ns) text += " APROM_NS:" + FormatByteSize(ns);
  if (Present(info.ldrom)) text += " LDROM:" + FormatByteSize(info.ldrom.size);
  if (Present(info.dataFlash)) text += " DATA:" + FormatByteSize(info.dataFlash.size);
  text += " RAM:" + FormatByteSize(o.ramSize ? o.ramSize : info.ramSize);
  if (o.xomWords) {
    for (uint32_t r = 0; r < info.xomCount; ++r) {
      const uint32_t w = o.xomWords[r];
      if (w & 0xFF) text += StringPrintf(" XOM%u:0x%08X/%u", r, w >> 8, w & 0xFF);
    }
  }
  // Only parts with debug protection and life-cycle management report them;
  // the other TrustZone dialogs pass zeros.
  if (info.hasDpm) {
    text += "\n" + DpmText("DPM_S:", o.dpmSecure);
    text += "\n" + DpmText("DPM_NS:", o.dpmNonSecure);
  }
  if (info.hasPlm) text += StringPrintf("\nPLM:%s Stage", PlmStageName(o.plmStage));
  if (o.keyStoreWord) {
    std::string used;
    for (int k = 0; k < 32; ++k)
      if (o.keyStoreWord & (1u << k)) used += StringPrintf(used.empty() ? "%d" : ",%d", k);
    text += "\nOTP Key Used:" + used;
  }
  if (o.sotpWord) text += StringPrintf("\nSOTP:0x%08X", o.sotpWord);
  if (info.rotpk) text += StringPrintf(" ROTPK:%u", info.rotpk);
  // The SPIM word carries the device's kind in its top bits beside log2 of its size.
  if (o.spimWord) text += ", SPIM:" + FormatByteSize(1u << (o.spimWord & 0x1F));
  if (o.spiWord) {
    text += ", SPI Flash:" + FormatByteSize((o.spiWord & 0x1F) < 32 ? (1u << (o.spiWord & 0x1F)) : 0);
    text += StringPrintf(" (MFR ID:0x%02X)", (o.spiWord >> 16) & 0xFF);
  }
  if (o.detailed) {
    text += IdLines(o.uid, o.ucid);
    text += StringPrintf("\nPID:0x%08X DID:0x%08X", info.productId, info.deviceId);
  }
  return text;
}

void FormatMemoryMapTextTZ(CString& out, const ChipFlashInfo& info, const uint32_t* uid, const uint32_t* ucid,
                           const uint32_t* xomWords, bool secure, uint32_t ramSize, uint32_t keyStoreWord,
                           uint32_t sotpWord, uint32_t dpmSecure, uint32_t dpmNonSecure, uint32_t plmStage,
                           uint32_t spimWord, uint32_t spiWord, bool detailed) {
  MemoryMapTextTZOptions o;
  o.uid = uid;
  o.ucid = ucid;
  o.xomWords = xomWords;
  o.secure = secure;
  o.ramSize = ramSize;
  o.keyStoreWord = keyStoreWord;
  o.sotpWord = sotpWord;
  o.dpmSecure = dpmSecure;
  o.dpmNonSecure = dpmNonSecure;
  o.plmStage = plmStage;
  o.spimWord = spimWord;
  o.spiWord = spiWord;
  o.detailed = detailed;
  out = FormatMemoryMapTextTZ(info, o);
}

std::string FormatChipInfoText_Fyndor(uint32_t pid, uint32_t did, const uint32_t* uid, const uint32_t* ucid,
                                      uint32_t config0, uint32_t config1, bool withIds) {
  return FormatPravexChipInfoText(pid, did, uid, ucid, config0, config1, withIds, (pid & 0xFF00u) == 0x3700u);
}

std::string FormatPravexChipInfoText(uint32_t pid, uint32_t did, const uint32_t* uid, const uint32_t* ucid,
                                     uint32_t config0, uint32_t config1, bool withIds, bool sprom) {
  ChipFlashInfo info;
  if (!DecodeChipInfo_Pravex(pid, did, config0, config1, &info)) return kInvalidDeviceIdText;
  std::string text = "LDROM:" + FormatByteSize(info.ldrom.size);
  text += ", APROM:" + FormatByteSize(info.aprom.size);
  text += ", Data:" + FormatByteSize(info.dataFlash.base == kNoAddress ? 0 : info.dataFlash.size);
  if (sprom) text += ", SPROM:" + FormatByteSize(info.sprom[0].size);
  text += ", RAM:" + FormatByteSize(info.ramSize) + "\n";
  if (withIds && uid && ucid)
    text += "UID:" + Words(uid, 3) + "\nUCID:" + Words(ucid, 4);
  else
    text += "UID/UCID: ...";
  return text;
}

void FormatChipInfoText_Cazmir(CString& out, uint32_t pid, uint32_t did, const uint32_t* uid, const uint32_t* ucid,
                               uint32_t config0, uint32_t config1, uint32_t externalFlashSize, int form) {
  ChipFlashInfo info;
  if (!DecodeChipInfo_Hexlan(pid, did, config0, config1, &info)) {
    out = kInvalidDeviceIdText;
    return;
  }
  std::string text;
  if (info.flashSize == 0) {
    text = "SPI Flash:" + FormatByteSize(externalFlashSize) + ", RAM:" + FormatByteSize(info.ramSize);
  } else {
    text = "LDROM:" + FormatByteSize(info.ldrom.size) + ", APROM:" + FormatByteSize(info.aprom.size) +
           ", Data:" + FormatByteSize(info.dataFlash.size) + ", RAM:" + FormatByteSize(info.ramSize);
    if (externalFlashSize) text += ", SPI:" + FormatByteSize(externalFlashSize);
  }
  text += "\n";
  const uint32_t cls = did & 0xFF00FF00u;
  const bool hasIds = cls == 0x0B000700u || cls == 0x0B000A00u || cls == 0x0B000B00u || cls == 0x0B000D00u;
  if (!hasIds)
    text += "UID/UCID:N/A";
  else if (form == 1 && uid && ucid)
    text += "UID:" + Words(uid, 3) + "\nUCID:" + Words(ucid, 4);
  else
    text += "UID/UCID: ...";
  out = text;
}

std::string FormatChipInfoText_Jaxtor(const ChipFlashInfo& info, const ChipInfoTextJaxtorOptions& o) {
  const bool iflash = info.aprom.base != 0;
  std::string text = std::string(iflash ? "I-Flash:" : "APROM:") + FormatByteSize(info.aprom.size);
  if (Present(info.apromBank1)) text += " Bank1:" + FormatByteSize(info.apromBank1.size);
  if (Present(info.dataFlash)) text += " D-Flash:" + FormatByteSize(info.dataFlash.size);
  if (Present(info.option)) text += " Option:" + FormatByteSize(info.option.size);
  if (Present(info.sOption)) text += " S-Option:" + FormatByteSize(info.sOption.size);
  if (Present(info.dOption)) text += " D-Option:" + FormatByteSize(info.dOption.size);
  text += " RAM:" + FormatByteSize(info.ramSize);
  if (o.lifeCycle != 0xFFFFFFFFu) text += StringPrintf(" LCS:%u", o.lifeCycle);
  if (o.form == 1) {
    if (o.uid) text += "\nUID:" + Words(o.uid, 4);
    if (o.protLow) text += "\nProtect L:" + Words(o.protLow, 6);
    if (o.protHigh) text += "\nProtect H:" + Words(o.protHigh, 6);
  }
  return text;
}

void FormatChipInfoText_Jaxtor(CString& out, const ChipFlashInfo& info, const uint32_t* uid, const uint32_t* protLow,
                               const uint32_t* protHigh, uint32_t, int form) {
  ChipInfoTextJaxtorOptions o;
  o.uid = uid;
  o.protLow = protLow;
  o.protHigh = protHigh;
  o.form = form;
  out = FormatChipInfoText_Jaxtor(info, o);
}
