/* Flash algorithm of the Ozlenar family for a target without secure debug: the
 * core runs non-secure, so the controller is reached through the non-secure
 * alias and only the non-secure memories are served (APROM_NS in 8 KB pages,
 * D-Flash 1 NS in 4 KB pages, the EEPROM NS area). Secure records are refused. */
#define IMG_ISP_BASE (0x4000C000u + 0x10000000u)
#define IMG_ISPCTL_ENABLE ISPCTL_ENABLE_NS
#define IMG_ERASE_UNIT 8192u
#define OZLENAR_DFLASH1 0x0F210000u
#define OZLENAR_DFLASH1_END 0x0F220000u
#define IMG_ERASE_UNIT_AT(addr) (((addr) >= OZLENAR_DFLASH1 && (addr) < OZLENAR_DFLASH1_END) ? 4096u : 8192u)
#include "common/flash_common.h"
#include "common/eeprom_ops.h"

#define OZLENAR_EEPROM_NS 0x0F21E000u
#define OZLENAR_EEPROM_BYTES 256u
#define OZLENAR_CONFIG_BASE 0x0F300000u
#define OZLENAR_CONFIG_END 0x0F301000u
#define OZLENAR_SECURE_OTP 0x0F320000u
#define OZLENAR_SECURE_OTP_END 0x0F330000u

DEVDSCR const struct FlashDeviceRecord FlashDevice = {FLASH_DEVICE_VERSION,
                                                      "Ozlenar non-secure flash",
                                                      FLASH_TYPE_ONCHIP,
                                                      0x00100000u,
                                                      0x00100000u,
                                                      8192u,
                                                      0u,
                                                      0xFFu,
                                                      5000u,
                                                      5000u,
                                                      {{8192u, 0u}, {FLASH_SECTOR_END, FLASH_SECTOR_END}}};

static int secure_only(u32 addr) {
  return (addr >= OZLENAR_CONFIG_BASE && addr < OZLENAR_CONFIG_END) ||
         (addr >= OZLENAR_SECURE_OTP && addr < OZLENAR_SECURE_OTP_END) || addr >= 0x40000000u;
}

static int hook_program(u32 addr, u32 size, u8* data, u32* result) {
  if (secure_only(addr)) {
    *result = RESULT_BAD_ARGUMENT;
    return 1;
  }
  if (eeprom_holds(OZLENAR_EEPROM_NS, OZLENAR_EEPROM_BYTES, addr)) {
    *result = eeprom_write(OZLENAR_EEPROM_NS, OZLENAR_EEPROM_BYTES, addr, size, data);
    return 1;
  }
  return 0;
}

static int hook_read(u32 addr, u32 size, u8* out, u32* result) {
  (void)size;
  (void)out;
  if (secure_only(addr)) {
    *result = RESULT_BAD_ARGUMENT;
    return 1;
  }
  return 0;
}

/* XOM regions and CONFIG words need secure access. */
static u32 hook_erase_item(u32 item, u32 fnc) {
  (void)item;
  (void)fnc;
  return RESULT_BAD_ARGUMENT;
}

static u32 hook_init(u32 adr, u32 clk, u32 fnc) {
  (void)adr;
  (void)clk;
  (void)fnc;
  return RESULT_OK;
}
