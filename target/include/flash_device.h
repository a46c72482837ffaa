/* The description record every flash-algorithm image carries in its "DevDscr"
 * section at the symbol FlashDevice. The host reads it field by field at the
 * offsets below, so the layout is fixed (natural alignment, little-endian). */
#ifndef QUILLON_TARGET_FLASH_DEVICE_H
#define QUILLON_TARGET_FLASH_DEVICE_H

#include <stdint.h>

#define FLASH_DEVICE_VERSION 0x0101u
#define FLASH_DEVICE_NAME_LEN 128u
#define FLASH_DEVICE_MAX_SECTORS 8u
#define FLASH_SECTOR_END 0xFFFFFFFFu

/* Device kinds. */
#define FLASH_TYPE_ONCHIP 1u
#define FLASH_TYPE_EXTSPI 2u

/* Byte offsets inside the record. */
#define FLASH_DEVICE_OFF_VERSION 0u
#define FLASH_DEVICE_OFF_NAME 2u
#define FLASH_DEVICE_OFF_TYPE 130u
#define FLASH_DEVICE_OFF_DEVADR 132u
#define FLASH_DEVICE_OFF_SZDEV 136u
#define FLASH_DEVICE_OFF_SZPAGE 140u
#define FLASH_DEVICE_OFF_RESERVED 144u
#define FLASH_DEVICE_OFF_VALEMPTY 148u
#define FLASH_DEVICE_OFF_TOPROG 152u
#define FLASH_DEVICE_OFF_TOERASE 156u
#define FLASH_DEVICE_OFF_SECTORS 160u
#define FLASH_DEVICE_MIN_SIZE 168u /* up to and including the first sector pair */

struct FlashSector {
  uint32_t szSector;   /* sector size from addrSector on; FLASH_SECTOR_END ends the list */
  uint32_t addrSector; /* offset from devAdr */
};

struct FlashDeviceRecord {
  uint16_t version;
  char name[FLASH_DEVICE_NAME_LEN];
  uint16_t type;
  uint32_t devAdr;
  uint32_t szDev;
  uint32_t szPage; /* programming page, never 0, a multiple of 4 */
  uint32_t reserved;
  uint8_t valEmpty;
  uint32_t toProg;  /* ms per page */
  uint32_t toErase; /* ms per sector */
  struct FlashSector sectors[FLASH_DEVICE_MAX_SECTORS + 1];
};

#endif
