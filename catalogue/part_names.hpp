#pragma once
// Part names and the small size/ID texts built from them.
#include <cstdint>
#include <string>

// The part-number database, a stack object over the catalogue's tables.
class CPartNum {
 public:
  // The part name of `partId`, or "[%08x]" of the id when no table has it
  // (then *typeOut = 0; 1 for a Cortex part, 2 for an 8051 part).
  std::string GetPartName(uint32_t partId, bool table8051 = false, int* typeOut = nullptr) const;
  // The text the unique-customer-id words carry: the bytes of words 2, 1, 0,
  // each most significant first, without 0xFF bytes; "[%08X]" of `id` when
  // bits 29..28 of word 3 are 00 (no name programmed).
  std::string FormatUid(const uint32_t* uidWords, uint32_t id) const;
};

// Part name of a key-code, Nyxar/Quzane or Rexmol part by its id words, or
// "[%08x]" of wordB.
std::string GetPartNameByDeviceId(uint32_t wordB, uint32_t wordC, uint32_t reserved = 0);

// False when the top four bits are 9 and the low 16 bits are neither 0 nor
// 0xFFFF (a customer id that carries a name), true otherwise.
bool IsPlainPartId(uint32_t word);

// "0K", "1 byte", "%d bytes", "%d.%02dK"/"%dK", "%dM" (or "%dK" when the
// megabytes are not whole).
std::string FormatByteSize(uint32_t bytes);
// The 8051 form: "0K", "%d" below 1024, else "%d.%02dK"/"%dK" or "%d.%02dM"/"%dM".
std::string FormatMemorySize(uint32_t bytes);
