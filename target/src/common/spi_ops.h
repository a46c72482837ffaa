/* Serial-flash access through the chip's SPI controller, for the images whose
 * device is an external flash: erase, program and read by the flash's own
 * commands, waiting on its busy bit with a bound. The pin set is the one the
 * last Init named. */
#ifndef QUILLON_SPI_OPS_H
#define QUILLON_SPI_OPS_H

#include "common/image_rt.h"
#include "target/include/spi_regs.h"

/* Status polls before a program or erase counts as hung. */
#define SPI_READY_LIMIT 0x00100000u

/* The controller the device hangs on (a profile may name the general SPI port). */
#ifndef SI_SPI_CTRL
#define SI_SPI_CTRL SPI_CTRL_BASE
#endif

#ifdef SI_SPI_PINSET
/* An image built for one device of the board selects that device whatever
 * Init names. */
static u32 spi_pinset(void) { return (SI_SPI_PINSET & 3u) << SPI_CTL_PINSET_SHIFT; }
#else
static u32 spi_pinset(void) { return (sb->function & 3u) << SPI_CTL_PINSET_SHIFT; }
#endif
static void spi_select(void) { wr32(SI_SPI_CTRL + SPI_REG_CTL, spi_pinset() | SPI_CTL_SS); }
static void spi_deselect(void) { wr32(SI_SPI_CTRL + SPI_REG_CTL, spi_pinset()); }

static u8 spi_xfer(u8 out) {
  wr32(SI_SPI_CTRL + SPI_REG_TX, out);
  u32 n = SPI_READY_LIMIT;
  while ((rd32(SI_SPI_CTRL + SPI_REG_STS) & SPI_STS_BUSY) && --n) {
  }
  return (u8)rd32(SI_SPI_CTRL + SPI_REG_RX);
}

/* Device offset of an address: the device address of the record maps to 0. */
static u32 spi_offset(u32 addr) { return addr >= SI_DEV_ADR ? addr - SI_DEV_ADR : addr; }

/* A command on the span of the device from addr; a span that reaches past
 * the 16 MiB three address bytes name goes by the four-byte command of its
 * kind. */
static void spi_command_span(u8 cmd, u32 addr, u32 span) {
  u32 off = spi_offset(addr);
  int wide = off >= SPIF_ADDRESS3_SPAN || span > SPIF_ADDRESS3_SPAN - off;
  if (wide) cmd = cmd == SPIF_READ ? SPIF_READ4 : cmd == SPIF_PAGE_PROGRAM ? SPIF_PAGE_PROGRAM4 : SPIF_SECTOR_ERASE4;
  spi_xfer(cmd);
  if (wide) spi_xfer((u8)(off >> 24));
  spi_xfer((u8)(off >> 16));
  spi_xfer((u8)(off >> 8));
  spi_xfer((u8)off);
}

static void spi_command_at(u8 cmd, u32 addr) { spi_command_span(cmd, addr, 1u); }

static u32 spi_wait_ready(void) {
  for (u32 n = SPI_READY_LIMIT; n; --n) {
    spi_select();
    spi_xfer(SPIF_READ_STATUS);
    u8 status = spi_xfer(0xFFu);
    spi_deselect();
    if (!(status & SPIF_STATUS_BUSY)) return 0u;
  }
  return 2u; /* RESULT_TIMEOUT */
}

static void spi_write_enable(void) {
  spi_select();
  spi_xfer(SPIF_WRITE_ENABLE);
  spi_deselect();
}

/* The three id bytes as sent: manufacturer in bits 0-7, type, capacity code. */
static u32 spi_jedec_id(void) {
  spi_select();
  spi_xfer(SPIF_JEDEC_ID);
  u32 id = spi_xfer(0xFFu);
  id |= (u32)spi_xfer(0xFFu) << 8;
  id |= (u32)spi_xfer(0xFFu) << 16;
  spi_deselect();
  return id;
}

/* Nothing answers when the manufacturer byte reads as a floating or shorted line. */
static int spi_present(u32 id) { return (id & 0xFFu) != 0xFFu && (id & 0xFFu) != 0u; }

/* A range outside the device is refused rather than wrapped around it. */
static u32 spi_check(u32 addr, u32 size) {
  u32 id = spi_jedec_id();
  if (!spi_present(id)) return 1u; /* RESULT_FAIL */
  u32 device = 1u << ((id >> 16) & 0x1Fu), off = spi_offset(addr);
  return (off <= device && size <= device - off) ? 0u : 3u; /* RESULT_BAD_ARGUMENT */
}

static u32 spi_erase_sector(u32 addr) {
  u32 r = spi_check(addr & ~(SPIF_SECTOR - 1u), SPIF_SECTOR);
  if (r) return r;
  if (spi_wait_ready()) return 2u;
  spi_write_enable();
  spi_select();
  spi_command_at(SPIF_SECTOR_ERASE, addr & ~(SPIF_SECTOR - 1u));
  spi_deselect();
  return spi_wait_ready();
}

static u32 spi_erase_chip(void) {
  if (spi_wait_ready()) return 2u;
  spi_write_enable();
  spi_select();
  spi_xfer(SPIF_CHIP_ERASE);
  spi_deselect();
  return spi_wait_ready();
}

/* Programs in pieces that never cross a 256-byte page of the device. */
static u32 spi_program(u32 addr, u32 size, const u8* data) {
  u32 r = spi_check(addr, size);
  if (r) return r;
  u32 done = 0;
  while (done < size) {
    u32 at = addr + done;
    u32 room = SPIF_PAGE - (spi_offset(at) & (SPIF_PAGE - 1u));
    u32 n = size - done < room ? size - done : room;
    if (spi_wait_ready()) return 2u;
    spi_write_enable();
    spi_select();
    spi_command_at(SPIF_PAGE_PROGRAM, at);
    for (u32 i = 0; i < n; ++i) spi_xfer(data[done + i]);
    spi_deselect();
    done += n;
  }
  return spi_wait_ready();
}

static u32 spi_read(u32 addr, u32 size, u8* out) {
  u32 r = spi_check(addr, size);
  if (r) return r;
  if (spi_wait_ready()) return 2u;
  spi_select();
  spi_command_span(SPIF_READ, addr, size);
  for (u32 i = 0; i < size; ++i) out[i] = spi_xfer(0xFFu);
  spi_deselect();
  return 0u;
}

#endif
