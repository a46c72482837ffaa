/* Flash algorithm of the Zelvix family (Cortex-M85, secure debug): APROM,
 * LDROM, data flash and OTP through the flash controller, plus the CONFIG,
 * NSCBA and XOM records, the debug-protection and life-cycle requests and the
 * key store. */
#define IMG_ISP_BASE 0x40044000u
#define IMG_ISPCTL_ENABLE ISPCTL_ENABLE_SECURE
#define IMG_ERASE_UNIT 8192u
#include "common/security_ops.h"

#define ZELVIX_CONFIG_BASE 0x0F300000u
#define ZELVIX_CONFIG_BYTES 44u
#define ZELVIX_NSCBA (ZELVIX_CONFIG_BASE + 0x30u)
#define ZELVIX_XOM_RECORDS 0x0F300040u
#define ZELVIX_XOM_RECORD_BYTES 64u
#define ZELVIX_XOM_UNUSED 0xFFFFFFFFu
#define ZELVIX_DPM 0x4022A600u
#define ZELVIX_PLM 0x4022A700u
#define ZELVIX_KEY_STORE 0x40220000u
#define ZELVIX_KEY_STORE_CLOCK 0x40001268u
#define ZELVIX_NS_ALIAS 0x10000000u

DEVDSCR const struct FlashDeviceRecord FlashDevice = {FLASH_DEVICE_VERSION,
                                                      "Zelvix on-chip flash",
                                                      FLASH_TYPE_ONCHIP,
                                                      0x00100000u,
                                                      0x00200000u,
                                                      8192u,
                                                      0u,
                                                      0xFFu,
                                                      5000u,
                                                      5000u,
                                                      {{8192u, 0u}, {FLASH_SECTOR_END, FLASH_SECTOR_END}}};

static int is_block(u32 addr, u32 block) { return addr == block || addr == block + ZELVIX_NS_ALIAS; }

static int hook_program(u32 addr, u32 size, u8* data, u32* result) {
  if (addr == ZELVIX_CONFIG_BASE) {
    *result = size > ZELVIX_CONFIG_BYTES ? RESULT_BAD_ARGUMENT : program_words(addr, size, data);
    return 1;
  }
  if (addr == ZELVIX_NSCBA) {
    *result = size != 4u ? RESULT_BAD_ARGUMENT : program_words(addr, 4u, data);
    return 1;
  }
  if (addr == ZELVIX_XOM_RECORDS) {
    if (size != ZELVIX_XOM_RECORD_BYTES) {
      *result = RESULT_BAD_ARGUMENT;
      return 1;
    }
    /* An unused record keeps its erased words, so the region stays off. */
    u32 r = RESULT_OK;
    for (u32 i = 0; i < 4 && r == RESULT_OK; ++i)
      if (get_le32(data + 16 * i) != ZELVIX_XOM_UNUSED) r = program_words(addr + 16 * i, 16u, data + 16 * i);
    *result = r;
    return 1;
  }
  if (is_block(addr, ZELVIX_DPM)) {
    *result = dpm_request(addr, size, data);
    return 1;
  }
  if (is_block(addr, ZELVIX_PLM)) {
    *result = plm_request(addr, size, data);
    return 1;
  }
  if (addr == ZELVIX_KEY_STORE) {
    *result = key_store_request(ZELVIX_KEY_STORE, ZELVIX_KEY_STORE_CLOCK, 0x1u, size, data);
    return 1;
  }
  return 0;
}

/* Request blocks are write-only: reading them back gives nothing. */
static int hook_read(u32 addr, u32 size, u8* out, u32* result) {
  (void)size;
  (void)out;
  if (is_block(addr, ZELVIX_DPM) || is_block(addr, ZELVIX_PLM) || addr == ZELVIX_KEY_STORE) {
    *result = RESULT_BAD_ARGUMENT;
    return 1;
  }
  return 0;
}

static u32 hook_erase_item(u32 item, u32 fnc) {
  if (fnc == 1u) return isp_op(ISP_CMD_XOM_ERASE, item, 0, 0);
  if (fnc == 2u) return isp_op(ISP_CMD_CONFIG_ERASE, item, 0, 0);
  return RESULT_BAD_ARGUMENT;
}

static u32 hook_init(u32 adr, u32 clk, u32 fnc) {
  (void)adr;
  (void)clk;
  (void)fnc;
  return RESULT_OK;
}
