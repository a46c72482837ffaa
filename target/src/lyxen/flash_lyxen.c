/* Flash algorithm of the Lyxen parts of the Crozen series (Cortex-M23): APROM,
 * LDROM, SPROM, data flash and the CONFIG words at 0x300000, in 512-byte pages.
 * Function codes 9 and 10 ask for margin reads (program-verify and
 * erase-verify); the controller runs them as its normal read. */
#define IMG_ISP_BASE 0x4000C000u
#define IMG_SYS_BASE 0x40000000u
#define IMG_UNLOCK_0 0x59u
#define IMG_UNLOCK_1 0x16u
#define IMG_UNLOCK_2 0x88u
#define IMG_ISPCTL_ENABLE ISPCTL_ENABLE_SECURE
#define IMG_ERASE_UNIT 512u
#include "common/flash_common.h"

#define LYXEN_CONFIG_BASE 0x00300000u
#define LYXEN_CONFIG_BYTES 12u

DEVDSCR const struct FlashDeviceRecord FlashDevice = {FLASH_DEVICE_VERSION,
                                                      "Lyxen on-chip flash",
                                                      FLASH_TYPE_ONCHIP,
                                                      0x00000000u,
                                                      0x00040000u,
                                                      512u,
                                                      0u,
                                                      0xFFu,
                                                      3000u,
                                                      3000u,
                                                      {{512u, 0u}, {FLASH_SECTOR_END, FLASH_SECTOR_END}}};

static int hook_program(u32 addr, u32 size, u8* data, u32* result) {
  if (addr >= LYXEN_CONFIG_BASE && addr < LYXEN_CONFIG_BASE + 0x1000u) {
    *result =
        (addr + size > LYXEN_CONFIG_BASE + LYXEN_CONFIG_BYTES) ? RESULT_BAD_ARGUMENT : program_words(addr, size, data);
    return 1;
  }
  return 0;
}

static int hook_read(u32 addr, u32 size, u8* out, u32* result) {
  (void)addr;
  (void)size;
  (void)out;
  (void)result;
  return 0;
}

static u32 hook_erase_item(u32 item, u32 fnc) {
  (void)item;
  (void)fnc;
  return RESULT_BAD_ARGUMENT;
}

static u32 hook_init(u32 adr, u32 clk, u32 fnc) {
  (void)adr;
  (void)clk;
  if (fnc != 0u && fnc != 1u && fnc != 2u && fnc != 4u && fnc != 9u && fnc != 10u) return RESULT_BAD_ARGUMENT;
  return RESULT_OK;
}
