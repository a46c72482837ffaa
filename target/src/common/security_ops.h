/* Requests to the chip's debug-protection, life-cycle and key-store blocks,
 * shared by the images whose chips have them. */
#ifndef QUILLON_SECURITY_OPS_H
#define QUILLON_SECURITY_OPS_H

#include "common/flash_common.h"
#include "target/include/security_regs.h"

/* Nine words {flags, secure password, NS password}; the flags word goes last
 * because writing it starts the request. */
static u32 dpm_request(u32 block, u32 size, const u8* data) {
  if (size < 36u) return RESULT_BAD_ARGUMENT;
  for (u32 i = 1; i < 9; ++i) wr32(block + 4 * i, get_le32(data + 4 * i));
  wr32(block + DPM_REQ_FLAGS, get_le32(data));
  return rd32(block + DPM_REQ_STS) ? RESULT_FAIL : RESULT_OK;
}

/* One flags word: the lock of a side's debug port, without a password of its
 * own (the chip keeps its factory one). */
static u32 dpm_lock_request(u32 block, u32 size, const u8* data) {
  if (size != 4u) return RESULT_BAD_ARGUMENT;
  wr32(block + DPM_REQ_FLAGS, get_le32(data));
  return rd32(block + DPM_REQ_STS) ? RESULT_FAIL : RESULT_OK;
}

static u32 plm_request(u32 block, u32 size, const u8* data) {
  if (size < 4u) return RESULT_BAD_ARGUMENT;
  wr32(block + PLM_REQ_STAGE, get_le32(data));
  return rd32(block + PLM_REQ_STS) ? RESULT_FAIL : RESULT_OK;
}

static u32 key_store_wait(u32 base, u32* sts) {
  u32 n = ISP_SPIN_LIMIT;
  while ((*sts = rd32(base + KS_REG_STS)) & KS_STS_BUSY) {
    if (--n == 0) return RESULT_TIMEOUT;
  }
  return RESULT_OK;
}

/* {write-flag word, (slot << 20) | metadata, 32 key bytes}: the caller relies on
 * a non-zero result when the store refuses the key. The store answers only with
 * its clock on (`clock_reg` |= `clock_mask`, none when 0), and after a reset it
 * takes keys only once it was started. */
static u32 key_store_request(u32 base, u32 clock_reg, u32 clock_mask, u32 size, const u8* data) {
  if (size < 40u) return RESULT_BAD_ARGUMENT;
  if (clock_reg) wr32(clock_reg, rd32(clock_reg) | clock_mask);
  u32 sts = 0;
  if (key_store_wait(base, &sts)) return RESULT_TIMEOUT;
  if (!(sts & KS_STS_READY)) {
    wr32(base + KS_REG_CTL, KS_CTL_INIT);
    u32 n = ISP_SPIN_LIMIT;
    while (((sts = rd32(base + KS_REG_STS)) & (KS_STS_READY | KS_STS_BUSY)) != KS_STS_READY) {
      if (--n == 0) return RESULT_TIMEOUT;
    }
  }
  wr32(base + KS_REQ_FLAGS, get_le32(data));
  wr32(base + KS_REQ_META, get_le32(data + 4));
  for (u32 i = 0; i < 8; ++i) wr32(base + KS_REQ_KEY0 + 4 * i, get_le32(data + 8 + 4 * i));
  wr32(base + KS_REG_CTL, KS_CTL_WRITE);
  if (key_store_wait(base, &sts)) return RESULT_TIMEOUT;
  return (sts & KS_STS_EFAIL) ? RESULT_FAIL : RESULT_OK;
}

#endif
