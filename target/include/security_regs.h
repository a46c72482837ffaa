/* Chip-side blocks that flash-algorithm images reach when the host sends a
 * request to one of their pseudo-addresses. Shared by the images and the
 * simulated chip. Offsets are from the block's base address. */
#ifndef QUILLON_TARGET_SECURITY_REGS_H
#define QUILLON_TARGET_SECURITY_REGS_H

/* Debug-protection request: nine words {flags, secure password[4], NS password[4]}.
 * The image writes words 1-8 first and the flags word (offset 0) last: the flags
 * write starts the request. The result reads back at DPM_REQ_STS. */
#define DPM_REQ_FLAGS 0x00u
#define DPM_REQ_SPW0 0x04u
#define DPM_REQ_NSPW0 0x14u
#define DPM_REQ_STS 0x24u /* 0 = applied, else refused */
/* Read side: each side's protection state word (password updates made in bits
 * 8-10, debug disabled bit 16, debug locked bit 17). */
#define DPM_REG_SSTATE 0x04u
#define DPM_REG_NSSTATE 0x54u

/* Life-cycle stage request: one word, the new stage; the result at PLM_REQ_STS.
 * The chip's current stage reads at PLM_REG_STAGE. */
#define PLM_REQ_STAGE 0x00u
#define PLM_REG_STAGE 0x04u
#define PLM_REQ_STS 0x08u

/* Key store (control at the base, status +8, information +0x40). A key write:
 * the image fills KS_REQ_FLAGS, KS_REQ_META and the eight KS_REQ_KEY words, then
 * writes KS_CTL_WRITE to KS_REG_CTL and waits while KS_STS_BUSY; KS_STS_EFAIL set
 * afterwards means the store refused the key. */
#define KS_REG_CTL 0x00u
#define KS_REG_STS 0x08u
#define KS_REQ_FLAGS 0x10u
#define KS_REQ_META 0x14u
#define KS_REQ_KEY0 0x18u /* eight words */
#define KS_REG_INFO 0x40u
#define KS_CTL_INIT 0x101u
#define KS_CTL_WRITE 0x203u
#define KS_STS_BUSY 0x04u
#define KS_STS_EFAIL 0x08u
#define KS_STS_READY 0x80u

#endif
