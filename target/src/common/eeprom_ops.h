/* The EEPROM emulation area of a data flash: it takes bytes in place, without a
 * page erase, through its own write command. A length that is not a whole
 * number of words keeps the bytes after it (the last word is read and patched):
 * a host that writes fewer bytes than the area holds leaves the rest alone.
 * Needs isp_op and get_le32 (common/flash_common.h). */
#ifndef QUILLON_EEPROM_OPS_H
#define QUILLON_EEPROM_OPS_H

static int eeprom_holds(u32 base, u32 bytes, u32 addr) { return addr >= base && addr < base + bytes; }

static u32 eeprom_write(u32 base, u32 bytes, u32 addr, u32 size, const u8* data) {
  if (addr + size > base + bytes || (addr & 3u)) return RESULT_BAD_ARGUMENT;
  for (u32 off = 0; off < size; off += 4) {
    u32 left = size - off;
    u32 word;
    if (left >= 4) {
      word = get_le32(data + off);
    } else {
      u32 r = isp_op(ISP_CMD_READ, addr + off, 0, &word);
      if (r) return r;
      for (u32 b = 0; b < left; ++b) word = (word & ~(0xFFu << (8 * b))) | ((u32)data[off + b] << (8 * b));
    }
    u32 r = isp_op(ISP_CMD_EEPROM_WRITE, addr + off, word, 0);
    if (r) return r;
  }
  return RESULT_OK;
}

#endif
