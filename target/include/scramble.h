/* Transfer scrambling of page data between host and flash algorithm: every byte
 * bound for (or read from) flash address a is XOR-ed with this value. The same
 * rule scrambles and unscrambles. */
#ifndef QUILLON_TARGET_SCRAMBLE_H
#define QUILLON_TARGET_SCRAMBLE_H

#include <stdint.h>

static inline uint8_t quillon_scramble_mask(uint32_t address, const uint8_t* key) {
  return (uint8_t)(address * 13u + key[address & 15u] + 1u);
}

#endif
