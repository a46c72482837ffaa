/* The chip's SPI controller in front of an external serial flash, shared by the
 * simulated chip and the external-flash images. Plain C for the ARM images. */
#ifndef QUILLON_TARGET_SPI_REGS_H
#define QUILLON_TARGET_SPI_REGS_H

#define SPI_CTRL_BASE 0x40061000u
/* A general SPI port of the chip with the same registers: a second serial
 * flash on the board hangs on it, on the pin set its wiring chose. */
#define SPI1_CTRL_BASE 0x40062000u
#define SPI_REG_CTL 0x00u /* bit 0 chip select asserted, bits 4-5 pin set */
#define SPI_REG_TX 0x04u  /* write: clock a byte out, the byte clocked in goes to RX */
#define SPI_REG_RX 0x08u
#define SPI_REG_STS 0x0Cu /* bit 0 transfer in progress */
#define SPI_CTL_SS 0x01u
#define SPI_CTL_PINSET_SHIFT 4u
#define SPI_STS_BUSY 0x01u

/* Serial flash commands and status bits. */
#define SPIF_WRITE_ENABLE 0x06u
#define SPIF_READ_STATUS 0x05u
#define SPIF_READ 0x03u
#define SPIF_PAGE_PROGRAM 0x02u
#define SPIF_SECTOR_ERASE 0x20u
#define SPIF_CHIP_ERASE 0xC7u
#define SPIF_JEDEC_ID 0x9Fu
/* The same with four address bytes, for the memory past the 16 MiB three name. */
#define SPIF_READ4 0x13u
#define SPIF_PAGE_PROGRAM4 0x12u
#define SPIF_SECTOR_ERASE4 0x21u
#define SPIF_ADDRESS3_SPAN 0x1000000u
#define SPIF_STATUS_BUSY 0x01u
#define SPIF_SECTOR 4096u
#define SPIF_PAGE 256u

#endif
