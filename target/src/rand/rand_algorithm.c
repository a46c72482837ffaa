/* Random algorithm: gathers random bytes from the free-running SysTick counter
 * sampled at moments the host chooses, and computes 128-bit modular powers for
 * the key exchange. Generator and modulus come with every request. */
/* PowMod's numbers live in the image's data: the hosts give this image a stack
 * of 192 bytes. */
#define IMG_WORK_WORDS 24
#include "common/image_rt.h"
#include "target/include/page_request.h"

#define SYST_CSR 0xE000E010u
#define SYST_RVR 0xE000E014u
#define SYST_CVR 0xE000E018u
#define SYST_ENABLE_CORE_CLOCK 0x5u
#define SYST_MAX_RELOAD 0x00FFFFFFu

/* The random image has no description record of its own use, but every image
 * carries one. */
#include "target/include/flash_device.h"
DEVDSCR const struct FlashDeviceRecord FlashDevice = {FLASH_DEVICE_VERSION,
                                                      "Random algorithm",
                                                      0u,
                                                      0u,
                                                      0u,
                                                      4u,
                                                      0u,
                                                      0xFFu,
                                                      1000u,
                                                      1000u,
                                                      {{FLASH_SECTOR_END, FLASH_SECTOR_END}}};

ENTRY u32 StartRand(void) {
  sb->magic = STATE_MAGIC;
  wr32(SYST_CSR, 0);
  wr32(SYST_RVR, SYST_MAX_RELOAD);
  wr32(SYST_CVR, 0); /* any write reloads the counter */
  wr32(SYST_CSR, SYST_ENABLE_CORE_CLOCK);
  return 0;
}

ENTRY void BusyLoop(void) {
  for (;;) __asm volatile("" ::: "memory");
}

ENTRY u32 StoreRand(u32 address) {
  u32 v = rd32(SYST_CVR);
  wr8(address, (u8)(v + (v >> 8)));
  return 0;
}

/* 128-bit numbers as four words, least significant first. */
static int ge128(const u32* a, const u32* b) {
  for (int i = 3; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return 1;
}

static void sub128(u32* a, const u32* b) {
  u32 borrow = 0;
  for (int i = 0; i < 4; ++i) {
    u32 x = a[i], y = b[i];
    u32 d = x - y - borrow;
    borrow = (x < y) || (x == y && borrow) ? 1u : 0u;
    a[i] = d;
  }
}

/* a = a * 2 + bit (mod m), for a < m. */
static void shift_in_mod(u32* a, u32 bit, const u32* m) {
  u32 top = a[3] >> 31;
  a[3] = (a[3] << 1) | (a[2] >> 31);
  a[2] = (a[2] << 1) | (a[1] >> 31);
  a[1] = (a[1] << 1) | (a[0] >> 31);
  a[0] = (a[0] << 1) | bit;
  if (top || ge128(a, m)) sub128(a, m);
}

static void reduce(u32* r, const u32* x, const u32* m) {
  r[0] = r[1] = r[2] = r[3] = 0;
  for (int i = 127; i >= 0; --i) shift_in_mod(r, (x[i >> 5] >> (i & 31)) & 1u, m);
}

/* r = x * y mod m, for x, y < m and m not 0: double and add over y's bits, from
 * the top. The running value stays in r0-r3 throughout: the emulated cores check
 * every store to RAM for changed code, which costs them many times the store
 * itself, and the exchange's two powers take some 50,000 of these steps. In
 * instructions every core here has (Cortex-M0 and up).
 *
 * After a doubling or an addition the value V (carry-out and r0-r3) is below 2m:
 * V - m is taken; a borrow without a carry-out means V was below m, and m is
 * added back. With a carry-out the difference always borrows and is right as it
 * is. r4 is scratch, r5 = x, r6 = m, r7 the bits of y still to come, r8 = y,
 * ip the number of steps left. */
/* clang-format off */
#define MM_SUB_M                 \
  "ldr r4, [r6, #0]\n"           \
  "subs r0, r0, r4\n"            \
  "ldr r4, [r6, #4]\n"           \
  "sbcs r1, r4\n"                \
  "ldr r4, [r6, #8]\n"           \
  "sbcs r2, r4\n"                \
  "ldr r4, [r6, #12]\n"          \
  "sbcs r3, r4\n"
#define MM_ADD(reg)              \
  "ldr r4, [" reg ", #0]\n"      \
  "adds r0, r0, r4\n"            \
  "ldr r4, [" reg ", #4]\n"      \
  "adcs r1, r4\n"                \
  "ldr r4, [" reg ", #8]\n"      \
  "adcs r2, r4\n"                \
  "ldr r4, [" reg ", #12]\n"     \
  "adcs r3, r4\n"
/* The value in r0-r3 with the carry-out in C, brought below m; label n is its end. */
#define MM_REDUCE(n)             \
  "bcs 8" #n "f\n"               \
  MM_SUB_M                       \
  "bcs 9" #n "f\n"               \
  MM_ADD("r6")                   \
  "b 9" #n "f\n"                 \
  "8" #n ":\n"                   \
  MM_SUB_M                       \
  "9" #n ":\n"
/* clang-format on */

__attribute__((naked, noinline)) static void mul_mod(u32* r, const u32* x, const u32* y, const u32* m) {
  (void)r, (void)x, (void)y, (void)m;
  __asm volatile(
      ".syntax unified\n"
      "push {r4, r5, r6, r7, lr}\n"
      "mov r4, r8\n"
      "push {r0, r4}\n"
      "movs r5, r1\n"
      "movs r6, r3\n"
      "mov r8, r2\n"
      "movs r4, #128\n"
      "mov ip, r4\n"
      "movs r0, #0\n"
      "movs r1, #0\n"
      "movs r2, #0\n"
      "movs r3, #0\n"
      "1:\n"
      /* A new word of y every 32 steps, from the top one down. */
      "mov r4, ip\n"
      "lsls r4, r4, #27\n"
      "bne 2f\n"
      "mov r4, ip\n"
      "subs r4, #1\n"
      "lsrs r4, r4, #5\n"
      "lsls r4, r4, #2\n"
      "mov r7, r8\n"
      "ldr r7, [r7, r4]\n"
      "2:\n"
      "adds r0, r0, r0\n"
      "adcs r1, r1, r1\n"
      "adcs r2, r2, r2\n"
      "adcs r3, r3, r3\n"
      MM_REDUCE(1)
      "lsls r7, r7, #1\n"
      "bcc 3f\n"
      MM_ADD("r5")
      MM_REDUCE(2)
      "3:\n"
      "mov r4, ip\n"
      "subs r4, #1\n"
      "mov ip, r4\n"
      "bne 1b\n"
      "pop {r4, r5}\n"
      "mov r8, r5\n"
      "stm r4!, {r0, r1, r2, r3}\n"
      "pop {r4, r5, r6, r7, pc}\n");
}

ENTRY u32 PowMod(u32 requestAddress) {
  const u8* q = (const u8*)requestAddress;
  if (get_le32(q) != POWMOD_NUMBER_LEN) return 0;
  u32* base = sb->work;
  u32* m = sb->work + 4;
  u32* e = sb->work + 8;
  u32* x = sb->work + 12;
  u32* r = sb->work + 16;
  u32* t = sb->work + 20;
  for (int i = 0; i < 4; ++i) {
    base[i] = get_le32(q + 4 + 4 * i);
    m[i] = get_le32(q + 20 + 4 * i);
  }
  const u8* ep = (const u8*)get_le32(q + 36);
  u8* out = (u8*)get_le32(q + 40);
  for (int i = 0; i < 4; ++i) e[i] = get_le32(ep + 4 * i);
  if ((m[0] | m[1] | m[2] | m[3]) == 0) return 0; /* no residue exists */

  reduce(x, base, m);
  t[0] = 1;
  t[1] = t[2] = t[3] = 0;
  reduce(r, t, m); /* 1 mod m: 0 when m is 1 */
  int top = 127;
  while (top >= 0 && !((e[top >> 5] >> (top & 31)) & 1u)) --top;
  for (int i = 0; i <= top; ++i) {
    if ((e[i >> 5] >> (i & 31)) & 1u) {
      mul_mod(t, r, x, m);
      for (int k = 0; k < 4; ++k) r[k] = t[k];
    }
    if (i < top) {
      mul_mod(t, x, x, m);
      for (int k = 0; k < 4; ++k) x[k] = t[k];
    }
  }
  for (int i = 0; i < 4; ++i) put_le32(out + 4 * i, r[i]);
  return 0;
}
