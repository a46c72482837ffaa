/* Run-time of every target image. Each image is one translation unit that
 * defines its configuration macros and includes this file.
 *
 * The image's RAM state lives in one record in "PrgData", reached only through
 * R9 (the static base the runner passes), so nothing needs relocating wherever
 * the runner places code and data. Nothing relies on a zeroed bss: the runner
 * does not write it. */
#ifndef QUILLON_IMAGE_RT_H
#define QUILLON_IMAGE_RT_H

#include <stdint.h>

typedef uint32_t u32;
typedef uint16_t u16;
typedef uint8_t u8;
/* A word stored into a byte buffer. */
typedef uint32_t __attribute__((may_alias)) u32_alias;

#define ENTRY __attribute__((used, noinline, visibility("default")))
#define DEVDSCR __attribute__((section("DevDscr"), used, visibility("default")))

/* Working storage of an entry, kept off the small stacks the hosts give. */
#ifndef IMG_WORK_WORDS
#define IMG_WORK_WORDS 4
#endif

struct ImageState {
  u32 magic;    /* STATE_MAGIC once Init ran */
  u32 function; /* function code of the last Init */
  u32 initAdr;
  u32 clock;
  u32 sysBase; /* system-register window found by Init (0: not looked for) */
  u32 work[IMG_WORK_WORDS];
};
#define STATE_MAGIC 0x51494D47u

register struct ImageState* sb asm("r9");
__attribute__((section("PrgData"), used)) struct ImageState image_state = {0, 0, 0, 0, 0, {0}};

static inline u32 rd32(u32 a) { return *(volatile u32*)a; }
static inline void wr32(u32 a, u32 v) { *(volatile u32*)a = v; }
static inline u8 rd8(u32 a) { return *(volatile u8*)a; }
static inline void wr8(u32 a, u8 v) { *(volatile u8*)a = v; }

/* Loads and stores of words that may sit at any byte address in the buffer. */
static inline u32 get_le32(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24); }
static inline void put_le32(u8* p, u32 v) {
  p[0] = (u8)v;
  p[1] = (u8)(v >> 8);
  p[2] = (u8)(v >> 16);
  p[3] = (u8)(v >> 24);
}

/* The compiler may turn loops into calls of these; there is no C library. */
__attribute__((used)) void* memset(void* dst, int value, unsigned int n) {
  u8* d = (u8*)dst;
  while (n--) *d++ = (u8)value;
  return dst;
}
__attribute__((used)) void* memcpy(void* dst, const void* src, unsigned int n) {
  u8* d = (u8*)dst;
  const u8* s = (const u8*)src;
  while (n--) *d++ = *s++;
  return dst;
}

#endif
