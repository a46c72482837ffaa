/*
 * Turns part ids and byte counts into the texts shown for them. A name comes from a linear search
 * of the tables in part_tables.cpp in which the first row with the id wins, so the order of the
 * tables is also their precedence. An id without a row becomes its hex digits in brackets instead
 * of an empty text. The two size formatters share KiloText for kilobytes and part ways once the
 * rounded size reaches a megabyte.
 */
#include "catalogue/part_names.hpp"

#include "catalogue/part_tables.hpp"
#include "platform/os/cstring.hpp"

using namespace quillon::catalogue;

namespace {

const char* FindCortexName(uint32_t id) {
  for (const NamedPart& p : NamedParts())
    if (p.productId == id) return p.partName;
  for (const ProductPart& p : ProductParts())
    if (p.productId == id) return p.partName;
  for (const TzPart& p : TzParts())
    if (p.productId == id) return p.partName;
  for (const IdNamedPart& p : KeyCodeParts())
    if (p.partId == id) return p.partName;
  for (const ChipInformationRow& r : ChipInformationRows())
    if (r.productId == id) return r.partNumber;
  for (const WazrelPart& w : WazrelParts())
    if (w.partId == id) return w.partName;
  // Two Rexmol rows can share a product id, and the earlier one wins: 0x00110160 gives RXM1460AE,
  // though RXM1C60AE carries it too.
  for (const RexmolPart& p : RexmolParts())
    if (p.productId == id) return p.partName;
  return nullptr;
}

// 8051 part ids carry the product id over the 16-bit device id.
const char* Find8051Name(uint32_t id) {
  const Part8051* p = FindPart8051(id);
  return p ? p->partName : nullptr;
}

}  // namespace

std::string CPartNum::GetPartName(uint32_t partId, bool table8051, int* typeOut) const {
  const char* name = table8051 ? Find8051Name(partId) : FindCortexName(partId);
  if (typeOut) *typeOut = name ? (table8051 ? 2 : 1) : 0;
  if (name) return name;
  return StringPrintf("[%08x]", partId);
}

std::string CPartNum::FormatUid(const uint32_t* uidWords, uint32_t id) const {
  if (!uidWords || ((uidWords[3] >> 28) & 3u) == 0) return StringPrintf("[%08X]", id);
  std::string text;
  for (int w = 2; w >= 0; --w) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      const auto byte = static_cast<unsigned char>(uidWords[w] >> shift);
      // Only 0xFF bytes drop out, a zero byte stays in the text: the word 0x4142FFFF adds AB.
      if (byte != 0xFF) text.push_back(static_cast<char>(byte));
    }
  }
  return text;
}

std::string GetPartNameByDeviceId(uint32_t wordB, uint32_t wordC, uint32_t) {
  // Both words are tested against a row before the next row is tried, so table order decides when
  // they match different parts. A zero wordC counts as absent.
  for (const IdNamedPart& p : KeyCodeParts())
    if (p.partId == wordB || (wordC != 0 && p.partId == wordC)) return p.partName;
  for (const RexmolPart& p : RexmolParts())
    if (p.deviceId == wordB) return p.partName;
  return CPartNum().GetPartName(wordB);
}

bool IsPlainPartId(uint32_t word) {
  const uint32_t low = word & 0xFFFFu;
  return !((word & 0xF0000000u) == 0x90000000u && low != 0 && low != 0xFFFFu);
}

namespace {

// Kilobytes with two truncated decimals after adding half a hundredth.
std::string KiloText(uint32_t bytes) {
  const double k = bytes / 1024.0 + 0.005;
  const int n = static_cast<int>(k);
  const int f = static_cast<int>((k - n) * 100);
  return f == 0 ? StringPrintf("%dK", n) : StringPrintf("%d.%02dK", n, f);
}

}  // namespace

std::string FormatByteSize(uint32_t bytes) {
  if (bytes == 0) return "0K";
  if (bytes == 1) return StringPrintf("%d byte", 1);
  if (bytes < 1024) return StringPrintf("%d bytes", static_cast<int>(bytes));
  const double k = bytes / 1024.0 + 0.005;
  // k is already rounded: 1048571 bytes give about 1024.0001, skip the kilobyte form and come out
  // as 1M, not 1024K.
  if (k < 1024) return KiloText(bytes);
  const double m = bytes / 1048576.0 + 0.005;
  const int whole = static_cast<int>(m);
  const int hundredths = static_cast<int>((m - whole) * 100);
  if (hundredths == 0) return StringPrintf("%dM", whole);
  // 1572864 bytes give 50 hundredths and so 1536K, where FormatMemorySize writes 1.50M.
  return StringPrintf("%dK", static_cast<int>(bytes / 1024));
}

std::string FormatMemorySize(uint32_t bytes) {
  if (bytes == 0) return "0K";
  if (bytes < 1024) return StringPrintf("%d", static_cast<int>(bytes));
  const double k = bytes / 1024.0 + 0.005;
  if (k < 1024) return KiloText(bytes);
  const double m = bytes / 1048576.0 + 0.005;
  const int n = static_cast<int>(m);
  const int f = static_cast<int>((m - n) * 100);
  return f == 0 ? StringPrintf("%dM", n) : StringPrintf("%d.%02dM", n, f);
}
