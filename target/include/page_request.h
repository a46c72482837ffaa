/* The request block of the page entries ProgramPageEx / ReadPageEx: five 32-bit
 * words the host writes at the reserved area + 16 and passes by address. */
#ifndef QUILLON_TARGET_PAGE_REQUEST_H
#define QUILLON_TARGET_PAGE_REQUEST_H

#include <stdint.h>

#define PAGE_REQUEST_SIZE 20u
#define PAGE_REQUEST_OFFSET 16u /* from the reserved area */
#define PAGE_REQUEST_MIN_RESERVED 36u
#define PAGE_KEY_LEN 16u /* the transfer key sits at the reserved area + 0 */
#define PAGE_FLAGS_PLAIN 0u
#define PAGE_FLAGS_KEYED 16u

struct PageRequest {
  uint32_t address; /* flash or pseudo-address */
  uint32_t size;    /* bytes (ReadPageEx: rounded up to 4 by the host) */
  uint32_t buffer;  /* data buffer in target RAM */
  uint32_t flags;   /* PAGE_FLAGS_PLAIN or PAGE_FLAGS_KEYED */
  uint32_t keyAddress;
};

/* Request of the random image's PowMod: 44 bytes at the data buffer. */
#define POWMOD_REQUEST_SIZE 44u
#define POWMOD_NUMBER_LEN 16u
struct PowModRequest {
  uint32_t size;    /* must be 16 */
  uint32_t base[4]; /* least significant word first */
  uint32_t modulus[4];
  uint32_t exponentAddress;
  uint32_t resultAddress;
};

/* SPI-memory command block of the SPIM images (reserved area + 0). */
#define SPIM_COMMAND_BLOCK_SIZE 76u

#endif
