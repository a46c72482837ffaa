/* The entries every flash-algorithm image shares, over the chip's flash
 * controller. An image defines its IMG_* macros, includes this file and then
 * defines the hooks declared below for its pseudo-addresses. */
#ifndef QUILLON_FLASH_COMMON_H
#define QUILLON_FLASH_COMMON_H

#include "common/image_rt.h"
#include "target/include/flash_device.h"
#include "target/include/isp_regs.h"
#include "target/include/page_request.h"
#include "target/include/scramble.h"

#ifndef IMG_ISP_BASE
#error "IMG_ISP_BASE must name the flash controller"
#endif
#ifndef IMG_ISP_STS
#define IMG_ISP_STS ISP_REG_STS_DEFAULT
#endif
#ifndef IMG_ISPCTL_ENABLE
#define IMG_ISPCTL_ENABLE ISPCTL_ENABLE_SECURE
#endif
/* A command that does not finish within this many polls is reported as failed
 * rather than hanging until the host's time-out. */
/* Erase unit of the page holding an address (chips with mixed page sizes
 * define their own). */
#ifndef IMG_ERASE_UNIT_AT
#define IMG_ERASE_UNIT_AT(addr) (IMG_ERASE_UNIT)
#endif
#define ISP_SPIN_LIMIT 0x00400000u

#define RESULT_OK 0u
#define RESULT_FAIL 1u
#define RESULT_TIMEOUT 2u
#define RESULT_BAD_ARGUMENT 3u

/* Hooks of the image: non-zero when the address is one of the image's own
 * records, with the outcome in *result. */
static int hook_program(u32 addr, u32 size, u8* data, u32* result);
static int hook_read(u32 addr, u32 size, u8* out, u32* result);
/* Erase one item of an EraseSectorEx list for function codes other than 0. */
static u32 hook_erase_item(u32 item, u32 fnc);
/* Extra work of Init after the controller is on (chip-information blocks...). */
static u32 hook_init(u32 adr, u32 clk, u32 fnc);

#ifdef IMG_SYS_WINDOWS
/* Images for chips that keep their system registers in one of several windows:
 * the first window whose part id reads non-zero (else the first one), found
 * once and kept. */
#define IMG_SYS_WINDOW_TRY(w) \
  if (!first) first = (w);    \
  if (!base && rd32((w) + SYS_REG_PDID) != 0u) base = (w);
static u32 find_sys_base(void) {
  u32 first = 0, base = 0;
  IMG_SYS_WINDOWS(IMG_SYS_WINDOW_TRY)
  return base ? base : first;
}
static u32 sys_base(void) {
  if (!sb->sysBase) sb->sysBase = find_sys_base();
  return sb->sysBase;
}
#endif

/* One command of the controller at isp: the outcome in the low word, the data
 * register after the command in the high word. The loops over flash words find
 * the controller's address once and pass it, rather than finding it again for
 * each register access of each word (on some chips a call that saves registers).
 * The word comes back in registers rather than through memory: the emulated
 * cores check every store to RAM for changed code, which costs them far more
 * than the instruction itself. Kept out of line: the images must stay small
 * enough for their RAM pages. */
#ifndef IMG_SPEED_OVER_SIZE
static __attribute__((noinline)) uint64_t isp_run(u32 isp, u32 cmd, u32 addr, u32 data) {
  /* A call the host halted may have left a command running: the controller would
   * drop a trigger given meanwhile, and its data and fail flag would pass for
   * this command's. It ends first, and its fail flag is nobody's. */
  u32 n = ISP_SPIN_LIMIT;
  while (rd32(isp + ISP_REG_TRG) & ISPTRG_GO) {
    if (--n == 0) return RESULT_TIMEOUT;
  }
  u32 before = rd32(isp + ISP_REG_CTL);
  if (before & ISPCTL_ISPFF) wr32(isp + ISP_REG_CTL, before);
  wr32(isp + ISP_REG_CMD, cmd);
  wr32(isp + ISP_REG_ADDR, addr);
  wr32(isp + ISP_REG_DAT, data);
  wr32(isp + ISP_REG_TRG, ISPTRG_GO);
  n = ISP_SPIN_LIMIT;
  while (rd32(isp + ISP_REG_TRG) & ISPTRG_GO) {
    if (--n == 0) return RESULT_TIMEOUT;
  }
  u32 ctl = rd32(isp + ISP_REG_CTL);
  if (ctl & ISPCTL_ISPFF) {
    wr32(isp + ISP_REG_CTL, ctl); /* writing the flag back clears it */
    return RESULT_FAIL;
  }
  return (uint64_t)rd32(isp + ISP_REG_DAT) << 32;
}
#else
/* The same command for images with room in their RAM pages
 * (IMG_SPEED_OVER_SIZE), in these steps, with the registers accessed in this
 * order:
 *  - A command left running ends first (ISP_SPIN_LIMIT polls at most, else
 *    RESULT_TIMEOUT); a set fail flag is written back, which clears it.
 *  - Command, address and data, then the trigger; its end awaited the same way.
 *  - A set fail flag is cleared and gives RESULT_FAIL; else the data register.
 * Written out in instructions every core here has (Cortex-M0 and up) so that
 * only one register is saved: the compiled version saves five for every flash
 * word, each a store the emulated core checks for changed code. */
_Static_assert(ISP_REG_CTL == 0x00u && ISP_REG_ADDR == 0x04u && ISP_REG_DAT == 0x08u && ISP_REG_CMD == 0x0Cu &&
                   ISP_REG_TRG == 0x10u && ISPTRG_GO == 0x01u && ISPCTL_ISPFF == 0x40u &&
                   ISP_SPIN_LIMIT == 0x00400000u && RESULT_FAIL == 1u && RESULT_TIMEOUT == 2u,
               "isp_run's instructions name these values");
/* clang-format off */
__attribute__((naked, noinline)) static uint64_t isp_run(u32 isp, u32 cmd, u32 addr, u32 data) {
  (void)isp, (void)cmd, (void)addr, (void)data;
  __asm volatile(
      ".syntax unified\n"
      "push {r4}\n"
      "movs r4, #128\n"
      "lsls r4, r4, #15\n"      /* ISP_SPIN_LIMIT */
      "mov ip, r4\n"
      "1:\n"
      "ldr r4, [r0, #16]\n"     /* trigger */
      "lsls r4, r4, #31\n"
      "beq 2f\n"
      "mov r4, ip\n"
      "subs r4, #1\n"
      "mov ip, r4\n"
      "bne 1b\n"
      "b 8f\n"
      "2:\n"
      "mov ip, r1\n"            /* the command, while r1 tests the flag */
      "ldr r4, [r0, #0]\n"      /* control */
      "lsls r1, r4, #25\n"      /* fail flag */
      "bpl 3f\n"
      "str r4, [r0, #0]\n"
      "3:\n"
      "mov r1, ip\n"
      "str r1, [r0, #12]\n"     /* command */
      "str r2, [r0, #4]\n"      /* address */
      "str r3, [r0, #8]\n"      /* data */
      "movs r4, #1\n"
      "str r4, [r0, #16]\n"     /* trigger */
      "movs r4, #128\n"
      "lsls r4, r4, #15\n"
      "mov ip, r4\n"
      "4:\n"
      "ldr r4, [r0, #16]\n"
      "lsls r4, r4, #31\n"
      "beq 5f\n"
      "mov r4, ip\n"
      "subs r4, #1\n"
      "mov ip, r4\n"
      "bne 4b\n"
      "b 8f\n"
      "5:\n"
      "ldr r4, [r0, #0]\n"
      "lsls r2, r4, #25\n"
      "bpl 6f\n"
      "str r4, [r0, #0]\n"
      "movs r0, #1\n"           /* RESULT_FAIL */
      "movs r1, #0\n"
      "b 9f\n"
      "6:\n"
      "ldr r1, [r0, #8]\n"      /* data */
      "movs r0, #0\n"
      "b 9f\n"
      "8:\n"
      "movs r0, #2\n"           /* RESULT_TIMEOUT */
      "movs r1, #0\n"
      "9:\n"
      "pop {r4}\n"
      "bx lr\n");
}
/* clang-format on */

/* clang-format off */
/* isp_run's read command for whole words from addr up to end, each word stored
 * at out (aligned) in turn: RESULT_OK, or RESULT_FAIL or RESULT_TIMEOUT of the
 * first word that fails, where the reading stops. The same register steps as isp_run, with the data register
 * written 0, in one loop that saves four registers once rather than one per
 * word, and keeps every value in registers: the word read is the one store to
 * RAM per word. */
__attribute__((naked, noinline)) static u32 isp_read_run(u32 isp, u32 cmd, u32 addr, u32* out, u32 end) {
  (void)isp, (void)cmd, (void)addr, (void)out, (void)end;
  __asm volatile(
      ".syntax unified\n"
      "push {r4, r5, r6, r7}\n"
      "ldr r4, [sp, #16]\n"    /* end */
      "1:\n"
      "cmp r2, r4\n"
      "bhs 7f\n"
      "movs r6, #128\n"
      "lsls r6, r6, #15\n"     /* ISP_SPIN_LIMIT */
      "2:\n"
      "ldr r5, [r0, #16]\n"    /* trigger */
      "lsls r5, r5, #31\n"
      "beq 3f\n"
      "subs r6, #1\n"
      "bne 2b\n"
      "b 8f\n"
      "3:\n"
      "ldr r5, [r0, #0]\n"     /* control */
      "lsls r7, r5, #25\n"     /* fail flag */
      "bpl 4f\n"
      "str r5, [r0, #0]\n"
      "4:\n"
      "str r1, [r0, #12]\n"    /* command */
      "str r2, [r0, #4]\n"     /* address */
      "movs r5, #0\n"
      "str r5, [r0, #8]\n"     /* data */
      "movs r5, #1\n"
      "str r5, [r0, #16]\n"    /* trigger */
      "movs r6, #128\n"
      "lsls r6, r6, #15\n"
      "5:\n"
      "ldr r5, [r0, #16]\n"
      "lsls r5, r5, #31\n"
      "beq 6f\n"
      "subs r6, #1\n"
      "bne 5b\n"
      "b 8f\n"
      "6:\n"
      "ldr r5, [r0, #0]\n"
      "lsls r7, r5, #25\n"
      "bpl 9f\n"
      "str r5, [r0, #0]\n"
      "movs r0, #1\n"          /* RESULT_FAIL */
      "b 10f\n"
      "9:\n"
      "ldr r5, [r0, #8]\n"     /* data */
      "str r5, [r3]\n"
      "adds r3, #4\n"
      "adds r2, #4\n"
      "b 1b\n"
      "7:\n"
      "movs r0, #0\n"          /* RESULT_OK */
      "b 10f\n"
      "8:\n"
      "movs r0, #2\n"          /* RESULT_TIMEOUT */
      "10:\n"
      "pop {r4, r5, r6, r7}\n"
      "bx lr\n");
}
/* clang-format on */

_Static_assert(ISP_CMD_PROGRAM == 0x21u, "isp_program_run's instructions name this value");
/* clang-format off */
/* isp_run's program command for the words at data (aligned), from addr up to
 * end, until the first word that is all ones (which program_words does not
 * send). The outcome in the low word (RESULT_OK, or RESULT_FAIL or
 * RESULT_TIMEOUT of the word that failed), the address where it stopped in the
 * high word. Four registers saved once, every value in registers: no store to
 * RAM for any word. */
__attribute__((naked, noinline)) static uint64_t isp_program_run(u32 isp, u32 addr, const u32* data, u32 end) {
  (void)isp, (void)addr, (void)data, (void)end;
  __asm volatile(
      ".syntax unified\n"
      "push {r4, r5, r6, r7}\n"
      "1:\n"
      "cmp r1, r3\n"
      "bhs 7f\n"
      "ldr r4, [r2]\n"         /* the word */
      "adds r5, r4, #1\n"
      "beq 7f\n"               /* all ones: not sent */
      "movs r6, #128\n"
      "lsls r6, r6, #15\n"     /* ISP_SPIN_LIMIT */
      "2:\n"
      "ldr r5, [r0, #16]\n"    /* trigger */
      "lsls r5, r5, #31\n"
      "beq 3f\n"
      "subs r6, #1\n"
      "bne 2b\n"
      "b 8f\n"
      "3:\n"
      "ldr r5, [r0, #0]\n"     /* control */
      "lsls r7, r5, #25\n"     /* fail flag */
      "bpl 4f\n"
      "str r5, [r0, #0]\n"
      "4:\n"
      "movs r7, #0x21\n"
      "str r7, [r0, #12]\n"    /* command: ISP_CMD_PROGRAM */
      "str r1, [r0, #4]\n"     /* address */
      "str r4, [r0, #8]\n"     /* data */
      "movs r5, #1\n"
      "str r5, [r0, #16]\n"    /* trigger */
      "movs r6, #128\n"
      "lsls r6, r6, #15\n"
      "5:\n"
      "ldr r5, [r0, #16]\n"
      "lsls r5, r5, #31\n"
      "beq 6f\n"
      "subs r6, #1\n"
      "bne 5b\n"
      "b 8f\n"
      "6:\n"
      "ldr r5, [r0, #0]\n"
      "lsls r7, r5, #25\n"
      "bpl 9f\n"
      "str r5, [r0, #0]\n"
      "movs r0, #1\n"          /* RESULT_FAIL */
      "b 10f\n"
      "9:\n"
      "adds r2, #4\n"
      "adds r1, #4\n"
      "b 1b\n"
      "7:\n"
      "movs r0, #0\n"          /* RESULT_OK */
      "b 10f\n"
      "8:\n"
      "movs r0, #2\n"          /* RESULT_TIMEOUT */
      "10:\n"
      "pop {r4, r5, r6, r7}\n"
      "bx lr\n");
}
/* clang-format on */
#endif

static u32 isp_op(u32 cmd, u32 addr, u32 data, u32* out) {
  uint64_t r = isp_run(IMG_ISP_BASE, cmd, addr, data);
  if ((u32)r) return (u32)r;
  if (out) *out = (u32)(r >> 32);
  return RESULT_OK;
}

#ifdef IMG_SPI_FLASH
#include "common/spi_ops.h"
#endif

static void controller_on(void) {
#ifdef IMG_SYS_BASE
  /* Protected registers open only after the unlock sequence; a lock the host
   * opened already reads 1. */
  if (!(rd32(IMG_SYS_BASE + SYS_REG_REGLCTL) & 1u)) {
    wr32(IMG_SYS_BASE + SYS_REG_REGLCTL, IMG_UNLOCK_0);
    wr32(IMG_SYS_BASE + SYS_REG_REGLCTL, IMG_UNLOCK_1);
    wr32(IMG_SYS_BASE + SYS_REG_REGLCTL, IMG_UNLOCK_2);
  }
#ifdef IMG_UNLOCK_ALT_0
  /* Images that serve chips of both kinds: a chip that did not take the first
   * sequence takes the other one (a wrong sequence leaves the lock as it is). */
  if (!(rd32(IMG_SYS_BASE + SYS_REG_REGLCTL) & 1u)) {
    wr32(IMG_SYS_BASE + SYS_REG_REGLCTL, IMG_UNLOCK_ALT_0);
    wr32(IMG_SYS_BASE + SYS_REG_REGLCTL, IMG_UNLOCK_ALT_1);
    wr32(IMG_SYS_BASE + SYS_REG_REGLCTL, IMG_UNLOCK_ALT_2);
  }
#endif
#endif
  wr32(IMG_ISP_BASE + ISP_REG_CTL, rd32(IMG_ISP_BASE + ISP_REG_CTL) | IMG_ISPCTL_ENABLE);
}

#ifdef IMG_SPEED_OVER_SIZE
/* The masks of the four bytes from address a, the first in the low byte, in
 * r0-r3 and ip alone: a helper that saved registers would store them, which is
 * what the word at a time saves. Only the low byte of an address counts (its
 * low four bits pick the key byte, the rest is taken modulo 256), so the
 * address may lose its top bits on the way. */
/* clang-format off */
__attribute__((naked, noinline)) static u32 scramble_word(u32 a, const u8* key) {
  (void)a, (void)key;
  __asm volatile(
      ".syntax unified\n"
      "adds r0, r0, #3\n"
      "movs r2, #4\n"
      "mov ip, r2\n"
      "movs r2, #0\n"
      "1:\n"
      "movs r3, #15\n"
      "ands r3, r0\n"
      "ldrb r3, [r1, r3]\n"  /* key[a & 15] */
      "adds r3, r3, r0\n"
      "lsls r0, r0, #2\n"
      "adds r3, r3, r0\n"
      "lsls r0, r0, #1\n"
      "adds r3, r3, r0\n"    /* + 13 a */
      "lsrs r0, r0, #3\n"
      "adds r3, #1\n"
      "uxtb r3, r3\n"
      "lsls r2, r2, #8\n"
      "orrs r2, r3\n"
      "subs r0, #1\n"
      "mov r3, ip\n"
      "subs r3, #1\n"
      "mov ip, r3\n"
      "bne 1b\n"
      "movs r0, r2\n"
      "bx lr\n");
}
/* clang-format on */
#endif

/* Images with room in their RAM pages (IMG_SPEED_OVER_SIZE) take an aligned
 * buffer a word at a time: one store for four bytes. */
static void unscramble(u8* data, u32 addr, u32 size, u32 flags, u32 keyAddress) {
  if (flags != PAGE_FLAGS_KEYED) return;
  const u8* key = (const u8*)keyAddress;
  u32 i = 0;
#ifdef IMG_SPEED_OVER_SIZE
  if (!((u32)data & 3u))
    for (; i + 4u <= size; i += 4u) *(u32_alias*)(data + i) ^= scramble_word(addr + i, key);
#endif
  for (; i < size; ++i) data[i] ^= quillon_scramble_mask(addr + i, key);
}

/* Program bytes through whole aligned words: bytes outside [addr, addr + size)
 * are sent as the erased value, which leaves flash as it is. Words that are all
 * ones are not sent; the controller still has to know their addresses (its
 * all-ones check fails where there is no flash), so that nothing written where
 * the chip has no memory passes for done. */
static u32 program_words(u32 addr, u32 size, const u8* data) {
#ifdef IMG_SPI_FLASH
  return spi_program(addr, size, data);
#endif
  u32 first = addr & ~3u;
  u32 skipped = 0, skippedFrom = 0;
  const u32 isp = IMG_ISP_BASE;
  for (u32 w = first; w < addr + size; w += 4) {
#ifdef IMG_SPEED_OVER_SIZE
    /* Whole words in place, while no skipped words wait for their check, in
     * one call up to the next word of all ones. */
    const u32 wholeEnd = (addr + size) & ~3u;
    const u8* from = data + (w - addr);
    if (!skipped && w >= addr && w < wholeEnd && !((u32)from & 3u)) {
      uint64_t r = isp_program_run(isp, w, (const u32*)(const void*)from, wholeEnd);
      if ((u32)r) return (u32)r;
      const u32 stop = (u32)(r >> 32);
      if (stop != w) {
        w = stop - 4u;
        continue;
      }
    }
#endif
    u32 word = 0xFFFFFFFFu;
    for (u32 b = 0; b < 4; ++b) {
      u32 a = w + b;
      if (a >= addr && a < addr + size) word = (word & ~(0xFFu << (8 * b))) | ((u32)data[a - addr] << (8 * b));
    }
    if (word == 0xFFFFFFFFu) {
      if (!skipped) skippedFrom = w;
      skipped += 4;
      continue;
    }
    u32 r = skipped ? isp_op(ISP_CMD_ALL_ONE, skippedFrom, skipped, 0) : RESULT_OK;
    skipped = 0;
    if (!r) r = (u32)isp_run(isp, ISP_CMD_PROGRAM, w, word);
    if (r) return r;
  }
  return skipped ? isp_op(ISP_CMD_ALL_ONE, skippedFrom, skipped, 0) : RESULT_OK;
}

/* Function codes of Init that ask for margin reads until UnInit: 9 with the
 * program-verify margin, 10 with the erase-verify margin. */
#define FNC_MARGIN_PROGRAM_VERIFY 9u
#define FNC_MARGIN_ERASE_VERIFY 10u

static u32 read_command(void) {
  if (sb->function == FNC_MARGIN_PROGRAM_VERIFY) return ISP_CMD_READ_MARGIN_PV;
  if (sb->function == FNC_MARGIN_ERASE_VERIFY) return ISP_CMD_READ_MARGIN_EV;
  return ISP_CMD_READ;
}

/* Read through whole aligned words, keeping the bytes asked for; in the read
 * mode the last Init chose. */
static u32 read_words(u32 addr, u32 size, u8* out) {
#ifdef IMG_SPI_FLASH
  return spi_read(addr, size, out);
#endif
  u32 first = addr & ~3u;
  u32 cmd = read_command();
  const u32 isp = IMG_ISP_BASE;
  for (u32 w = first; w < addr + size; w += 4) {
    u8* at = out + (w - addr);
#ifdef IMG_SPEED_OVER_SIZE
    /* The whole words in place, in one call. */
    const u32 wholeEnd = (addr + size) & ~3u;
    if (w >= addr && w < wholeEnd && !((u32)at & 3u)) {
      u32 r = isp_read_run(isp, cmd, w, (u32*)(void*)at, wholeEnd);
      if (r) return r;
      w = wholeEnd - 4u;
      continue;
    }
#endif
    uint64_t r = isp_run(isp, cmd, w, 0);
    if ((u32)r) return (u32)r;
    u32 word = (u32)(r >> 32);
    /* A whole word in place takes one store instead of four. */
    if (w >= addr && w + 4u <= addr + size && !((u32)at & 3u)) {
      *(u32_alias*)at = word;
      continue;
    }
    for (u32 b = 0; b < 4; ++b) {
      u32 a = w + b;
      if (a >= addr && a < addr + size) out[a - addr] = (u8)(word >> (8 * b));
    }
  }
  return RESULT_OK;
}

/* The data word a page erase carries: 0, or on chips that take a key with it the
 * word the host left in the data register. */
#ifndef IMG_PAGE_ERASE_DATA
#define IMG_PAGE_ERASE_DATA 0u
#endif

static u32 erase_page(u32 addr) {
#ifdef IMG_SPI_FLASH
  return spi_erase_sector(addr);
#endif
  return isp_op(ISP_CMD_PAGE_ERASE, addr & ~(u32)(IMG_ERASE_UNIT_AT(addr) - 1u), IMG_PAGE_ERASE_DATA, 0);
}

/* One item of a plain erase list: a page, unless the image's hosts name other
 * things there too. */
#ifndef IMG_ERASE_LIST_ITEM
#define IMG_ERASE_LIST_ITEM(item) erase_page(item)
#endif

ENTRY u32 Init(u32 adr, u32 clk, u32 fnc) {
  sb->magic = STATE_MAGIC;
#ifdef IMG_SYS_WINDOWS
  sb->sysBase = find_sys_base();
#endif
  sb->function = fnc;
  sb->initAdr = adr;
  sb->clock = clk;
  controller_on();
  return hook_init(adr, clk, fnc);
}

ENTRY u32 UnInit(u32 fnc) {
  (void)fnc;
  sb->function = 0;
  return RESULT_OK;
}

ENTRY u32 EraseSector(u32 addr) { return erase_page(addr); }

ENTRY u32 EraseSectorEx(u32 listAddress, u32 count, u32 fnc) {
  const u8* list = (const u8*)listAddress;
  for (u32 i = 0; i < count; ++i) {
    u32 item = get_le32(list + 4 * i);
    u32 r = (fnc == 0) ? IMG_ERASE_LIST_ITEM(item) : hook_erase_item(item, fnc);
    if (r) return r;
  }
  return RESULT_OK;
}

ENTRY u32 ProgramPageEx(u32 requestAddress) {
  const struct PageRequest* q = (const struct PageRequest*)requestAddress;
  u32 addr = q->address, size = q->size;
  u8* data = (u8*)q->buffer;
  unscramble(data, addr, size, q->flags, q->keyAddress);
  u32 result = RESULT_OK;
  if (hook_program(addr, size, data, &result)) return result;
  return program_words(addr, size, data);
}

ENTRY u32 ReadPageEx(u32 requestAddress) {
  const struct PageRequest* q = (const struct PageRequest*)requestAddress;
  u32 addr = q->address, size = q->size;
  u8* out = (u8*)q->buffer;
  u32 result = RESULT_OK;
  if (!hook_read(addr, size, out, &result)) result = read_words(addr, size, out);
  if (result == RESULT_OK) unscramble(out, addr, size, q->flags, q->keyAddress);
  return result;
}

/* Entries the adapter runs by itself for offline programming. */
ENTRY u32 EraseChip(void) {
#ifdef IMG_SPI_FLASH
  return spi_erase_chip();
#endif
  return isp_op(ISP_CMD_CHIP_ERASE, 0, 0, 0);
}

ENTRY u32 EraseRange(u32 addr, u32 size) {
  u32 a = addr & ~(u32)(IMG_ERASE_UNIT_AT(addr) - 1u);
  for (; a < addr + size; a += IMG_ERASE_UNIT_AT(a)) {
    u32 r = erase_page(a);
    if (r) return r;
  }
  return RESULT_OK;
}

/* addr + size when flash equals the buffer, else the first differing address
 * (or the first address that could not be read). */
ENTRY u32 Verify(u32 addr, u32 size, u32 bufferAddress) {
  const u8* data = (const u8*)bufferAddress;
  u8 chunk[32];
  for (u32 off = 0; off < size; off += sizeof chunk) {
    u32 n = size - off < sizeof chunk ? size - off : sizeof chunk;
    if (read_words(addr + off, n, chunk)) return addr + off;
    for (u32 i = 0; i < n; ++i)
      if (chunk[i] != data[off + i]) return addr + off + i;
  }
  return addr + size;
}

#ifdef IMG_PLAIN_PAGE_ENTRIES
ENTRY u32 ProgramPage(u32 addr, u32 size, u32 bufferAddress) {
  u8* data = (u8*)bufferAddress;
  u32 result = RESULT_OK;
  if (hook_program(addr, size, data, &result)) return result;
  return program_words(addr, size, data);
}

ENTRY u32 ReadPage(u32 addr, u32 size, u32 bufferAddress) {
  u8* out = (u8*)bufferAddress;
  u32 result = RESULT_OK;
  if (hook_read(addr, size, out, &result)) return result;
  return read_words(addr, size, out);
}
#endif

#endif
