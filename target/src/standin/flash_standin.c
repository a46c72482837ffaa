/* Stand-in flash algorithm for the families whose own images come from
 * elsewhere: the shared entries over the flash controller, with the family's
 * pseudo-address records taken from its profile, so that every family can run
 * end to end on the simulated chip. */
#include "standin/profiles.h"
#include "common/security_ops.h"
#ifdef SI_EEPROM_BASE
#include "common/eeprom_ops.h"
#endif

DEVDSCR const struct FlashDeviceRecord FlashDevice = {FLASH_DEVICE_VERSION,
                                                      SI_NAME,
                                                      SI_DEV_TYPE,
                                                      SI_DEV_ADR,
                                                      SI_DEV_SIZE,
                                                      SI_PAGE,
                                                      0u,
                                                      0xFFu,
                                                      5000u,
                                                      5000u,
                                                      {{IMG_ERASE_UNIT, 0u}, {FLASH_SECTOR_END, FLASH_SECTOR_END}}};

#define SI_RECORD_CASE(base, bytes)                                                   \
  if (addr == (base)) {                                                               \
    *result = size > (bytes) ? RESULT_BAD_ARGUMENT : program_words(addr, size, data); \
    return 1;                                                                         \
  }

/* A request record (a setting the chip takes from it at its next power-on)
 * replaces the one before it: its page is erased first, since programming over
 * an earlier record would leave the AND of the two. */
#define SI_REQUEST_CASE(base, bytes)                           \
  if (addr == (base)) {                                        \
    if (size > (bytes)) {                                      \
      *result = RESULT_BAD_ARGUMENT;                           \
    } else {                                                   \
      *result = erase_page(addr);                              \
      if (!*result) *result = program_words(addr, size, data); \
    }                                                          \
    return 1;                                                  \
  }
#ifndef SI_REQUESTS
#define SI_REQUESTS(X)
#endif

#if defined(SI_KPROM_SUBMIT) || (defined(SI_CHIP_INFO) && !defined(SI_NON_SECURE))
static u32 kprom_counters(void) {
  /* KE count and maximum in bits 0-4 / 8-12, KP count and maximum in 16-18 / 24-26. */
  return (rd32(IMG_ISP_BASE + ISP_REG_KPROM_KE) & 0x1F1Fu) | ((rd32(IMG_ISP_BASE + ISP_REG_KPROM_KP) & 0x0707u) << 16);
}
#endif

#if defined(SI_KPROM_SUBMIT) || defined(SI_KEY_COMPARE)
/* The chip compares the three words with the key in its KPROM (which it does not
 * let anyone read); 0 when it took them or guards nothing. */
static u32 kprom_compare(u32 k0, u32 k1, u32 k2) {
  wr32(IMG_ISP_BASE + ISP_REG_KPROM_KEY0, k0);
  wr32(IMG_ISP_BASE + ISP_REG_KPROM_KEY0 + 4u, k1);
  wr32(IMG_ISP_BASE + ISP_REG_KPROM_KEY0 + 8u, k2);
  wr32(IMG_ISP_BASE + ISP_REG_KPROM_CMP, 1u);
  u32 sts = rd32(IMG_ISP_BASE + ISP_REG_KPROM_STS);
  return ((sts & KPROM_STS_UNLOCKED) || !(sts & KPROM_STS_ENABLED)) ? RESULT_OK : RESULT_FAIL;
}
#endif

#ifdef SI_KPROM_SUBMIT
/* {k0, k1, k2, reply address}: a refusal leaves {0xF0F0000B, status, counters}
 * at the reply address. */
static u32 kprom_submit(u32 size, const u8* data) {
  if (size < 16u) return RESULT_BAD_ARGUMENT;
  if (kprom_compare(get_le32(data), get_le32(data + 4), get_le32(data + 8)) == RESULT_OK) return RESULT_OK;
  u32 reply = get_le32(data + 12);
  if (reply) {
    wr32(reply, 0xF0F0000Bu);
    wr32(reply + 4, rd32(IMG_ISP_BASE + ISP_REG_KPROM_STS));
    wr32(reply + 8, kprom_counters());
  }
  return RESULT_FAIL;
}
#endif

#ifdef SI_XOM_INDEXED
/* Execute-only settings, {region index, base, page count, flag} per region: each
 * record goes to its region's own place, so that setting one region leaves the
 * records of the others as they are. */
static u32 xom_records(u32 addr, u32 size, const u8* data) {
  if (size == 0u || size % 16u || size > 64u) return RESULT_BAD_ARGUMENT;
  for (u32 off = 0; off < size; off += 16u) {
    if (get_le32(data + off) > 3u) return RESULT_BAD_ARGUMENT;
#ifdef SI_XOM_NS_ONLY
    /* Without secure access only a region above the boundary the chip took at
     * reset; refused before any record is written, so none is left half made. */
    if (get_le32(data + off + 4) < rd32(IMG_SYS_BASE + TZ_REG_NS_BOUNDARY)) return RESULT_BAD_ARGUMENT;
#endif
  }
  for (u32 off = 0; off < size; off += 16u) {
    u32 r = program_words(addr + 16u * get_le32(data + off), 16u, data + off);
    if (r) return r;
  }
  return RESULT_OK;
}
#endif

#ifdef SI_XOM_WIDE
/* Execute-only settings, four records {base, page count, control, all ones}:
 * the chip keeps region i's record 0x20 bytes apart, its control word 0x10
 * bytes in (where the controller's information read finds it). A record whose
 * control is unset writes nothing: its region's place stays as it is. */
static u32 xom_wide_records(u32 addr, u32 size, const u8* data) {
  if (size != 64u) return RESULT_BAD_ARGUMENT;
  for (u32 i = 0; i < 4u; ++i) {
    const u8* r = data + 16u * i;
    if ((get_le32(r + 8) & 0xFFu) == 0xFFu) continue;
    u8 place[20];
    for (u32 b = 0; b < 20u; ++b) place[b] = 0xFFu;
    for (u32 b = 0; b < 8u; ++b) place[b] = r[b];
    for (u32 b = 0; b < 4u; ++b) place[16u + b] = r[8u + b];
    u32 result = program_words(addr + 0x20u * i, 20u, place);
    if (result) return result;
  }
  return RESULT_OK;
}
#endif

#ifdef SI_OTP_ENTRIES
/* One-time entries: an entry that holds anything but the erased value is
 * written already; the answer carries its index in the upper half so that the
 * host can name it. */
static u32 otp_write(u32 addr, u32 size, const u8* data) {
  if (addr < SI_OTP_ENTRIES || addr + size > SI_OTP_ENTRIES + SI_OTP_ENTRY_BYTES * SI_OTP_ENTRY_COUNT)
    return RESULT_BAD_ARGUMENT;
  for (u32 w = addr & ~3u; w < addr + size; w += 4u) {
    /* Erased bytes in the request write nothing: only the words it sets count. */
    u32 sets = 0;
    for (u32 b = 0; b < 4; ++b)
      if (w + b >= addr && w + b < addr + size && data[w + b - addr] != 0xFFu) sets = 1;
    if (!sets) continue;
    u32 word = 0;
    if (isp_op(ISP_CMD_READ, w, 0, &word)) return RESULT_FAIL;
    if (word != 0xFFFFFFFFu) return (((w - SI_OTP_ENTRIES) / SI_OTP_ENTRY_BYTES) << 16) | RESULT_FAIL;
  }
  return program_words(addr, size, data);
}
#endif

static int hook_program(u32 addr, u32 size, u8* data, u32* result) {
  (void)addr;
  (void)size;
  (void)data;
  (void)result;
  SI_RECORDS(SI_RECORD_CASE)
  SI_REQUESTS(SI_REQUEST_CASE)
#ifdef SI_OTP_ENTRIES
  if (addr >= SI_OTP_ENTRIES && addr < SI_OTP_ENTRIES + SI_OTP_ENTRY_BYTES * SI_OTP_ENTRY_COUNT) {
    *result = otp_write(addr, size, data);
    return 1;
  }
#endif
#ifdef SI_XOM_INDEXED
  if (addr == SI_XOM_INDEXED && SI_XOM_INDEXED_HERE()) {
    *result = xom_records(addr, size, data);
    return 1;
  }
#endif
#ifdef SI_XOM_WIDE
  if (addr == SI_XOM_WIDE) {
    *result = xom_wide_records(addr, size, data);
    return 1;
  }
#endif
#ifdef SI_DPM
  if (addr == SI_DPM) {
    *result = dpm_request(addr, size, data);
    return 1;
  }
#endif
#ifdef SI_DPM_LOCK
  if (addr == SI_DPM_LOCK) {
    *result = dpm_lock_request(addr, size, data);
    return 1;
  }
#endif
#ifdef SI_PLM
  if (addr == SI_PLM) {
    *result = plm_request(addr, size, data);
    return 1;
  }
#endif
#ifdef SI_KEY_STORE
  if (addr >= SI_KEY_STORE && addr < SI_KEY_STORE + 0x800u) {
    *result = key_store_request(SI_KEY_STORE, SI_KEY_STORE_CLOCK, SI_KEY_STORE_CLOCK_MASK, size, data);
    return 1;
  }
#endif
#ifdef SI_KPROM_SUBMIT
  if (addr == SI_KPROM_SUBMIT) {
    *result = kprom_submit(size, data);
    return 1;
  }
#endif
#ifdef SI_EEPROM_BASE
  if (eeprom_holds(SI_EEPROM_BASE, SI_EEPROM_BYTES, addr)) {
    *result = eeprom_write(SI_EEPROM_BASE, SI_EEPROM_BYTES, addr, size, data);
    return 1;
  }
#endif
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
#ifdef SI_XOM_ERASE
  if (fnc == 1u) return isp_op(ISP_CMD_XOM_ERASE, item, 0, 0);
#endif
#ifdef SI_CONFIG_ERASE
  if (fnc == 2u) return isp_op(ISP_CMD_CONFIG_ERASE, item, 0, 0);
#endif
  (void)item;
  (void)fnc;
  return RESULT_BAD_ARGUMENT;
}

#ifdef SI_CHIP_INFO
#ifndef SI_SYS_BASE
#define SI_SYS_BASE 0x40000000u
#endif
/* Key-protection status and counters: secure words, 0 for the non-secure image. */
static void kprom_words(u32 at) {
#ifdef SI_NON_SECURE
  wr32(at, 0);
  wr32(at + 4, 0);
#else
  wr32(at, rd32(IMG_ISP_BASE + ISP_REG_KPROM_STS));
  wr32(at + 4, kprom_counters());
#endif
}
#endif

static u32 hook_init(u32 adr, u32 clk, u32 fnc) {
#ifndef IMG_SPI_FLASH
  /* The controller's flash access timing follows the clock word the host
   * passes, the one the part's record gives. */
  wr32(IMG_ISP_BASE + ISP_REG_FTCTL, clk);
#else
  (void)clk;
#endif
#ifdef SI_CHIP_INFO
  /* The chip-information block (20 words) for the connect's reads; the
   * key-protection status and counters before programming. */
  if (adr && fnc == 4u) {
    u32 word = 0;
    for (u32 i = 0; i < 20; ++i) wr32(adr + 4 * i, 0);
    wr32(adr, rd32(SI_SYS_BASE + SYS_REG_PDID));
    if (!isp_op(ISP_CMD_READ_DID, 0, 0, &word)) wr32(adr + 0x04, word);
    for (u32 i = 0; i < 3; ++i)
      if (!isp_op(ISP_CMD_READ_UID, 4 * i, 0, &word)) wr32(adr + 0x08 + 4 * i, word);
    kprom_words(adr + 0x18);
#ifdef SI_NON_SECURE
    /* The boundary as the TrustZone unit took it at reset; an execute-only
     * region only as "active, not visible" (0xF0F0 in the upper half). */
    wr32(adr + 0x14, rd32(SI_SYS_BASE + TZ_REG_NS_BOUNDARY));
    for (u32 i = 0; i < 4; ++i)
      wr32(adr + 0x20 + 4 * i, rd32(IMG_ISP_BASE + ISP_REG_XOM_REGION0 + 4 * i) ? 0xF0F00000u | i : 0u);
#else
    if (!isp_op(ISP_CMD_READ, SI_NS_BOUNDARY, 0, &word)) wr32(adr + 0x14, word);
    for (u32 i = 0; i < 4; ++i) wr32(adr + 0x20 + 4 * i, rd32(IMG_ISP_BASE + ISP_REG_XOM_REGION0 + 4 * i));
    if (!isp_op(ISP_CMD_READ, 0x00300000u, 0, &word)) wr32(adr + 0x30, word);
    if (!isp_op(ISP_CMD_READ, 0x0030000Cu, 0, &word)) wr32(adr + 0x3C, word);
#endif
#ifdef SI_BOOT_ROM_WORD
    /* The boot ROM's version as the chip shows it; a chip that shows none has
     * the newer ROM this image is written for. */
    word = rd32(SI_BOOT_ROM_WORD);
    wr32(adr + 0x34, word ? word : 0x18071300u);
#else
    wr32(adr + 0x34, 0x18071300u); /* the boot ROM this image is written for */
#endif
    for (u32 i = 0; i < 4; ++i)
      if (!isp_op(ISP_CMD_READ_UID, 0x10u + 4 * i, 0, &word)) wr32(adr + 0x40 + 4 * i, word);
  } else if (adr && fnc == 0u) {
    kprom_words(adr + 24);
  }
#endif
#ifdef IMG_SPI_FLASH
  /* The external-flash images take the SPIM option or the SPI pin set as the
   * third argument, and answer with the device they find there: the SPIM image
   * with log2 of its size (0: none), the SPI image with its id bytes in the
   * order it sends them over log2 of its size in bits 0-4 (0xFFFF: none). */
  u32 id = spi_jedec_id();
#ifdef SI_SPIM
  return spi_present(id) ? (id >> 16) & 0xFFu : 0u;
#else
  if (!spi_present(id)) return 0xFFFFu;
  return ((id & 0xFFu) << 16) | (id & 0xFF00u) | ((id >> 16) & 0xFFu);
#endif
#endif
  (void)adr;
  (void)fnc;
  return RESULT_OK;
}

#ifdef SI_KEY_COMPARE
/* 0 when the chip accepts the three key words. */
ENTRY u32 KeyCompare(u32 k0, u32 k1, u32 k2) { return kprom_compare(k0, k1, k2); }
#endif

#ifdef SI_SIZE_ENTRIES
#ifdef IMG_SPI_FLASH
/* The size the device reports (0: nothing answers). */
ENTRY u32 GetFlashSize(void) {
  u32 id = spi_jedec_id();
  return spi_present(id) ? 1u << ((id >> 16) & 0x1Fu) : 0u;
}
#else
ENTRY u32 GetFlashSize(void) { return SI_DEV_SIZE; }
#endif
ENTRY u32 GetErasePageSize(u32 addr) {
  (void)addr;
  return IMG_ERASE_UNIT;
}
ENTRY u32 GetProgramPageSize(void) { return SI_PAGE; }
#endif

#ifdef SI_BUSY_LOOP
/* Left running by the host between routines: the next call halts it. */
ENTRY void BusyLoop(void) {
  for (;;) __asm__ volatile("" ::: "memory");
}
#endif

#ifdef IMG_SPI_FLASH
/* The JEDEC id word: manufacturer in bits 0-7, memory type, capacity code in
 * bits 16-23. */
ENTRY u32 SPIM_ReadID(void) { return spi_jedec_id(); }
/* The 19-word command block sits at the reserved area; the controller needs no
 * other set-up for the commands this image sends. */
ENTRY u32 SPIM_SetCommand(u32 blockAddress) {
  (void)blockAddress;
  return RESULT_OK;
}
#endif
