/* Flash controller ("ISP") registers and command codes, shared by the host program,
 * the simulated chip and the flash-algorithm images. Plain C so the ARM images can
 * include it as well as the host build. */
#ifndef QUILLON_TARGET_ISP_REGS_H
#define QUILLON_TARGET_ISP_REGS_H

/* Register offsets from the controller base (0x4000C000 / 0x5000C000 on most chips). */
#define ISP_REG_CTL 0x00u
#define ISP_REG_ADDR 0x04u
#define ISP_REG_DAT 0x08u
#define ISP_REG_CMD 0x0Cu
#define ISP_REG_TRG 0x10u
#define ISP_REG_DFBA 0x14u /* data-flash base taken from CONFIG1 at reset (0xFFFFFFFF: none) */
/* Flash access timing: the flash algorithm sets it from the clock word its Init
 * is given, so that the controller's timing fits the core clock it runs at. */
#define ISP_REG_FTCTL 0x18u
/* Status sits at +0x40 on most chips and at +0xC0 on a few; the chip profile says which. */
#define ISP_REG_STS_DEFAULT 0x40u
#define ISP_REG_STS_ALT 0xC0u
#define ISP_REG_XOM_REGION0 0xD0u /* four words: base << 8 | pages */
#define ISP_REG_XOM_STS 0xE0u
/* Key protection: the three key words go to KEY0-KEY2 (they do not read back), a 1
 * written to CMP compares them with the key in the KPROM page. */
#define ISP_REG_KPROM_KEY0 0x50u
#define ISP_REG_KPROM_CMP 0x5Cu
#define ISP_REG_KPROM_STS 0x60u /* key-protection status, KPROM_STS_* */
#define ISP_REG_KPROM_KE 0x64u  /* key errors: count bits 0-4, maximum bits 8-12 */
#define ISP_REG_KPROM_KP 0x68u  /* power-ons with a key error: count bits 0-2, maximum bits 8-10 */
#define ISP_REG_SOTP_STS 0xE4u

/* Key-protection status bits. */
#define KPROM_STS_KEY_NEEDED 0x02u /* guarded regions stay shut until the key is given */
#define KPROM_STS_UNLOCKED 0x04u   /* the key matched since the last reset */
#define KPROM_STS_LOCKED_OUT 0x08u /* too many wrong keys: no further key is taken */
#define KPROM_STS_ENABLED 0x10u    /* the KPROM holds a record: KPROM, LDROM, APROM guarded */
#define KPROM_STS_CONFIG 0x20u     /* CONFIG guarded too */
#define KPROM_STS_SPROM 0x40u      /* SPROM guarded too */

/* ISPCTL bits. */
#define ISPCTL_ISPEN 0x01u         /* controller on */
#define ISPCTL_ENABLE_SECURE 0x39u /* on + APROM/LDROM/CONFIG update */
#define ISPCTL_ENABLE_NS 0x09u     /* on + APROM update */
#define ISPCTL_ISPFF 0x40u         /* last command failed; write the read value back to clear */

/* ISPTRG: write 1 to start, reads 1 while the command runs. */
#define ISPTRG_GO 0x01u

/* ISPSTS bits. */
#define ISPSTS_BUSY 0x01u
#define ISPSTS_ALLONE 0x80u          /* result of ISP_CMD_ALL_ONE: the range is blank */
#define ISPSTS_NS_MIRROR 0x20000000u /* TrustZone chips: the non-secure boundary repeats in bank 1 */

/* Commands (ISPCMD). */
#define ISP_CMD_READ 0x00u         /* ISPDAT = word at ISPADDR (flash, CONFIG at 0x300000) */
#define ISP_CMD_READ_UID 0x04u     /* UID at 0/4/8/0xC, UCID at 0x10..0x1C */
#define ISP_CMD_READ_CID 0x0Bu     /* ISPDAT = company id (ISPADDR 0) */
#define ISP_CMD_READ_DID 0x0Cu     /* ISPDAT = part device id (ISPADDR 0) */
#define ISP_CMD_READ_CKS 0x0Du     /* ISPDAT = CRC-32 of the range set by ISP_CMD_RUN_CKS */
#define ISP_CMD_PROGRAM 0x21u      /* program the word ISPDAT at ISPADDR (bits 1 -> 0 only) */
#define ISP_CMD_PAGE_ERASE 0x22u   /* erase the page that holds ISPADDR (page aligned) */
#define ISP_CMD_XOM_ERASE 0x23u    /* erase an execute-only region (ISPADDR = its base) */
#define ISP_CMD_CONFIG_ERASE 0x25u /* erase the CONFIG words */
#define ISP_CMD_CHIP_ERASE 0x26u   /* whole-chip erase (flash and CONFIG) */
#define ISP_CMD_ALL_ONE 0x28u      /* blank check of ISPADDR, ISPDAT bytes -> ISPSTS.ALLONE */
#define ISP_CMD_EEPROM_WRITE 0x29u /* EEPROM area: replace the word at ISPADDR with ISPDAT, no erase */
#define ISP_CMD_RUN_CKS 0x2Du      /* set the checksum range: ISPADDR start, ISPDAT size */
#define ISP_CMD_READ_EX 0x40u      /* read word, as ISP_CMD_READ */
/* Margin reads: the word at ISPADDR sensed against a shifted threshold, so that
 * cells near it show. Program-verify margin: weakly programmed bits read 1;
 * erase-verify margin: weakly erased bits read 0. */
#define ISP_CMD_READ_MARGIN_PV 0x41u
#define ISP_CMD_READ_MARGIN_EV 0x42u

/* System registers, as offsets from the peripheral base. */
#define SYS_REG_PDID 0x000u    /* part device id */
#define SYS_REG_RSTCTL 0x008u  /* bit 0 chip reset, bit 1 core reset */
#define SYS_REG_REGLCTL 0x100u /* write the unlock sequence; reads 1 while unlocked */
/* TrustZone unit, as offsets from the peripheral base. */
#define TZ_REG_NS_SRAM_8K 0x2F020u  /* non-secure SRAM blocks of 8 KiB, one bit each */
#define TZ_REG_NS_SRAM_16K 0x2F024u /* the same in 16 KiB blocks */
#define TZ_REG_NS_BOUNDARY 0x2F028u /* non-secure flash boundary (also at +4) */

#define SYS_RSTCTL_CHIP 0x01u
#define SYS_RSTCTL_CPU 0x02u

#endif
