/* Per-family profiles of the stand-in flash algorithm: controller, geometry and
 * the pseudo-address records each family's host sends. One is chosen with
 * -DPROFILE_<NAME>. */
#ifndef QUILLON_STANDIN_PROFILES_H
#define QUILLON_STANDIN_PROFILES_H

#define NO_RECORDS(X)

#if defined(PROFILE_M0) || defined(PROFILE_REXMOL)
#define SI_NAME "M0 on-chip flash"
#define IMG_ISP_BASE 0x5000C000u
#define IMG_ERASE_UNIT 512u
#define SI_DEV_SIZE 0x00020000u
#define SI_RECORDS NO_RECORDS
#ifdef PROFILE_REXMOL
/* The Tixmar parts take their KPROM key through the image. */
#define SI_KEY_COMPARE 1
#endif

#elif defined(PROFILE_TAVREL)
/* The Tavrel chips of the Sylvex group and their kin, one image per core. Most
 * keep system registers and controller in the 0x40000000 window, some (Orzmel)
 * at 0x50000000 with plain bus peripherals at 0x40000000: the system registers
 * are in the first window whose part id reads non-zero. The controller sits
 * behind the register lock. Their pages are 512 bytes or 2 KiB: the image
 * erases the page the host names, which the chip erases in its own size. */
#define SI_NAME "Tavrel on-chip flash"
#define IMG_SYS_WINDOWS(X) X(0x40000000u) X(0x50000000u)
#define IMG_SYS_BASE sys_base()
#define IMG_ISP_BASE (sys_base() + 0xC000u)
/* The Sylvex group's chips open the lock with 0x59, 0x16, 0x88, the Gluvex chips
 * (same image) with 0x20, 0x37, 0x66; every reset closes it again, and the host
 * resets the chip before it downloads the image, so the image opens it. */
#define IMG_UNLOCK_0 0x59u
#define IMG_UNLOCK_1 0x16u
#define IMG_UNLOCK_2 0x88u
#define IMG_UNLOCK_ALT_0 0x20u
#define IMG_UNLOCK_ALT_1 0x37u
#define IMG_UNLOCK_ALT_2 0x66u
#define IMG_ERASE_UNIT 512u
#define SI_DEV_SIZE 0x00080000u
#define SI_RECORDS NO_RECORDS
/* Two RAM pages with room to spare: the faster, larger word helpers. */
#define IMG_SPEED_OVER_SIZE

#elif defined(PROFILE_M0_P4)
/* Cortex-M0/M0+ chips whose system registers and controller sit in the
 * 0x40000000 window, without a register lock in front of the controller. */
#define SI_NAME "M0 on-chip flash"
#define IMG_ISP_BASE 0x4000C000u
#define IMG_ERASE_UNIT 512u
#define SI_DEV_SIZE 0x00040000u
#define SI_RECORDS NO_RECORDS

#elif defined(PROFILE_KEYCODE_M0P)
/* The Cortex-M0+ key-code chips: controller in the 0x40000000 window, 2 KiB
 * pages. */
#define SI_NAME "M0+ on-chip flash"
#define IMG_ISP_BASE 0x4000C000u
#define IMG_ERASE_UNIT 2048u
#define SI_DEV_SIZE 0x00080000u
#define SI_RECORDS NO_RECORDS

#elif defined(PROFILE_AXMOOR)
/* Two RAM pages with room to spare: the faster, larger word helpers. */
#define IMG_SPEED_OVER_SIZE
/* Two layouts of one family: the newer chips carry 0x20171011 at 0x40003FFC and
 * keep system registers and controller in the 0x40000000 window, the older ones
 * at 0x50000000. The controller is behind the register lock on both. */
#define SI_NAME "Axmoor on-chip flash"
#define IMG_NEW_LAYOUT() (rd32(0x40003FFCu) == 0x20171011u)
#define IMG_SYS_BASE (IMG_NEW_LAYOUT() ? 0x40000000u : 0x50000000u)
#define IMG_ISP_BASE (IMG_NEW_LAYOUT() ? 0x4000C000u : 0x5000C000u)
/* Either lock sequence, as the Tavrel image. */
#define IMG_UNLOCK_0 0x59u
#define IMG_UNLOCK_1 0x16u
#define IMG_UNLOCK_2 0x88u
#define IMG_UNLOCK_ALT_0 0x20u
#define IMG_UNLOCK_ALT_1 0x37u
#define IMG_UNLOCK_ALT_2 0x66u
#define IMG_ERASE_UNIT 512u
#define SI_DEV_SIZE 0x00020000u
#define SI_RECORDS NO_RECORDS
#define SI_BUSY_LOOP 1

#elif defined(PROFILE_QUZANE)
/* Cortex-M7 parts with APROM at 0x00800000 in 8 KiB pages. */
#define SI_NAME "Quzane on-chip flash"
#define IMG_ISP_BASE 0x4000C000u
#define IMG_ERASE_UNIT 8192u
#define SI_DEV_SIZE 0x00100000u
#define SI_DEV_ADR 0x00800000u
#define SI_RECORDS NO_RECORDS

#elif defined(PROFILE_PEXLOR)
/* Cortex-M4 key-code parts with APROM at 0x00800000 in 4 KiB pages. */
#define SI_NAME "Pexlor on-chip flash"
#define IMG_ISP_BASE 0x4000C000u
#define IMG_ERASE_UNIT 4096u
#define SI_DEV_SIZE 0x00100000u
#define SI_DEV_ADR 0x00800000u
#define SI_RECORDS NO_RECORDS

#elif defined(PROFILE_M4) || defined(PROFILE_ROZVEK) || defined(PROFILE_TREZMO)
#define SI_NAME "M4 on-chip flash"
#define IMG_ISP_BASE 0x4000C000u
#ifdef PROFILE_ROZVEK
/* The Rozvek parts: up to 2 MiB of flash in 4 KiB pages. */
#define IMG_ERASE_UNIT 4096u
#define SI_DEV_SIZE 0x00200000u
#else
#define IMG_ERASE_UNIT 2048u
#define SI_DEV_SIZE 0x00040000u
#endif
/* The Trezmo and Rozvek parts set up their execute-only regions from a block of
 * four records, and erase a region whole. */
#if defined(PROFILE_ROZVEK)
#define SI_RECORDS(X) X(0x0F200000u, 64u)
#define SI_XOM_ERASE 1
#elif defined(PROFILE_TREZMO)
#define SI_RECORDS(X) X(0x00200000u, 64u)
#define SI_XOM_ERASE 1
/* The DATAROM erases in pages of 256 bytes: a page address is not rounded
 * down to the flash's 2 KiB page, which would leave the pages after the first
 * of each 2 KiB unerased. */
#define TREZMO_DATAROM 0x00400000u
#define TREZMO_DATAROM_END 0x00408000u
#define IMG_ERASE_UNIT_AT(addr) (((addr) >= TREZMO_DATAROM && (addr) < TREZMO_DATAROM_END) ? 256u : 2048u)
#else
#define SI_RECORDS NO_RECORDS
#endif
#ifdef PROFILE_ROZVEK
/* The root-of-trust key goes into the chip's key store. */
#define SI_KEY_STORE 0x40035000u
#define SI_KEY_STORE_CLOCK 0x40000204u
#define SI_KEY_STORE_CLOCK_MASK 0x2000u
#endif

#elif defined(PROFILE_JOZREK) || defined(PROFILE_JOZREK_NS)
/* Two RAM pages with room to spare: the faster, larger word helpers. */
#define IMG_SPEED_OVER_SIZE
#define SI_NAME "Jozrek on-chip flash"
#define IMG_ERASE_UNIT 2048u
#define SI_DEV_SIZE 0x00080000u
#define SI_CHIP_INFO 1
#define SI_NS_BOUNDARY 0x00200800u
#ifdef PROFILE_JOZREK_NS
/* Run by a debugger without secure access: controller and system registers
 * through their non-secure window, the non-secure flash by its non-secure
 * addresses, and a chip-information block without the secure words
 * (execute-only regions show only as active). Of the records, the non-secure
 * side's own: the execute-only settings of regions in its flash and the lock
 * of all regions. */
#define SI_NON_SECURE 1
#define SI_SYS_BASE 0x50000000u
/* The host opens no register lock for it: it opens the lock itself. */
#define IMG_SYS_BASE SI_SYS_BASE
#define IMG_UNLOCK_0 0x20u
#define IMG_UNLOCK_1 0x37u
#define IMG_UNLOCK_2 0x66u
#define IMG_ISP_BASE (0x4000C000u + 0x10000000u)
#define IMG_ISPCTL_ENABLE ISPCTL_ENABLE_NS
#define SI_RECORDS(X) X(0x00210804u, 4u)
#define SI_XOM_INDEXED 0x00200000u
#define SI_XOM_NS_ONLY 1
#else
/* XOM settings, NS boundary, region locks, OTP, secure key and the KPROM key
 * submission with its reply block; the chip-information block of Init. */
#define IMG_ISP_BASE 0x4000C000u
#define SI_RECORDS(X) X(0x00200800u, 4u) X(0x00200804u, 4u) X(0x00210804u, 4u) X(0x0060C100u, 32u) X(0x0060C120u, 4u)
#define SI_XOM_INDEXED 0x00200000u
#define SI_KPROM_SUBMIT 0x00311800u
#define SI_XOM_ERASE 1
/* The register that shows the boot ROM's version word (0: none shown). */
#define SI_BOOT_ROM_WORD 0x40000FF8u
#endif

#elif defined(PROFILE_KRIVAX) || defined(PROFILE_KRIVAX_NS)
/* Two RAM pages with room to spare: the faster, larger word helpers. */
#define IMG_SPEED_OVER_SIZE
#define SI_NAME "Krivax on-chip flash"
#ifdef PROFILE_KRIVAX_NS
/* Run by a debugger without secure access, which opens no register lock for
 * it: the image opens the lock in the non-secure window itself. */
#define IMG_SYS_BASE 0x50000000u
#define IMG_UNLOCK_0 0x20u
#define IMG_UNLOCK_1 0x37u
#define IMG_UNLOCK_2 0x66u
#define IMG_ISP_BASE (0x4000C000u + 0x10000000u)
#define IMG_ISPCTL_ENABLE ISPCTL_ENABLE_NS
#define SI_XOM_NS_ONLY 1
#else
#define IMG_ISP_BASE 0x4000C000u
#endif
#define IMG_ERASE_UNIT 2048u
#define SI_DEV_SIZE 0x00080000u
/* XOM settings, NSCBA, the debug-protection record and the life-cycle stage live
 * in the chip's information flash; the last two are requests, each in a page of
 * its own, and a new one replaces the one before. */
#define SI_RECORDS(X) X(0x00210800u, 4u)
#define SI_REQUESTS(X) X(0x00610000u, 36u) X(0x00610800u, 4u)
#define SI_XOM_INDEXED 0x00200000u
#define SI_KEY_STORE 0x40035000u
#define SI_KEY_STORE_CLOCK 0x40000204u
#define SI_KEY_STORE_CLOCK_MASK 0x2000u
#define SI_XOM_ERASE 1

#elif defined(PROFILE_DRAZMIR)
#define SI_NAME "Drazmir on-chip flash"
#define IMG_ISP_BASE 0x4000C000u
#define IMG_ERASE_UNIT 512u
#define SI_DEV_SIZE 0x00080000u
#define SI_RECORDS(X) X(0x00200000u, 12u)
#define SI_XOM_ERASE 1
/* A region is erased by a page erase of its base with the host's key in the
 * data register. */
#define IMG_PAGE_ERASE_DATA rd32(IMG_ISP_BASE + ISP_REG_DAT)

#elif defined(PROFILE_HOZMAR)
#define SI_NAME "Hozmar on-chip flash"
#define IMG_ISP_BASE 0x4000C000u
#define IMG_ERASE_UNIT 2048u
#define SI_DEV_SIZE 0x00080000u
#define SI_RECORDS(X) X(0x0F200000u, 64u)
#define SI_KEY_STORE 0x40035000u
#define SI_KEY_STORE_CLOCK 0x40000204u
#define SI_KEY_STORE_CLOCK_MASK 0x2000u
#define SI_XOM_ERASE 1

#elif defined(PROFILE_NOVRIX_NS)
/* Novrix run by a debugger without secure access: the controller through its
 * non-secure window, the non-secure flash only, 1 KiB pages. */
#define SI_NAME "Novrix non-secure on-chip flash"
#define IMG_ISP_BASE (0x4000C000u + 0x10000000u)
#define IMG_ISPCTL_ENABLE ISPCTL_ENABLE_NS
#define IMG_ERASE_UNIT 1024u
#define SI_DEV_SIZE 0x00100000u
#define SI_RECORDS NO_RECORDS
/* The debug-port lock register through the non-secure window. */
#define SI_DPM_LOCK 0x5002F600u

#elif defined(PROFILE_NOVRIX) || defined(PROFILE_TZ_M33) || defined(PROFILE_OZLENAR)
#ifdef PROFILE_OZLENAR
/* Two RAM pages with room to spare: the faster, larger word helpers. */
#define IMG_SPEED_OVER_SIZE
#endif
/* Novrix / Ozlenar / Nyxar with secure debug: CONFIG, protection words, NSCBA,
 * XOM block, secure OTP keys. Novrix erases 1 KiB pages, the others 8 KiB.
 * Ozlenar's second data flash holds the EEPROM emulation area of either side. */
#define SI_NAME "M33 TrustZone on-chip flash"
#define IMG_ISP_BASE 0x4000C000u
#ifdef PROFILE_NOVRIX
#define IMG_ERASE_UNIT 1024u
#else
#define IMG_ERASE_UNIT 8192u
/* The Ozlenar second data flash erases in 4 KiB pages. */
#define IMG_ERASE_UNIT_AT(addr) (((addr) >= 0x0F210000u && (addr) < 0x0F220000u) ? 4096u : 8192u)
#endif
#ifdef PROFILE_OZLENAR
#define SI_EEPROM_BASE 0x0F21E000u
#define SI_EEPROM_BYTES 256u
#endif
#define SI_DEV_SIZE 0x00100000u
#define SI_RECORDS(X) X(0x0F300000u, 44u) X(0x0F300030u, 4u) X(0x0F300038u, 4u) X(0x0F300040u, 64u) X(0x0F300080u, 12u)
#define SI_CONFIG_ERASE 1
#define SI_XOM_ERASE 1
/* The debug-port lock register: a lock request of one flags word. */
#define SI_DPM_LOCK 0x4002F600u

#elif defined(PROFILE_NYXAR_NS)
/* Nyxar run by a debugger without secure access: the controller through its
 * non-secure window, the non-secure flash only, 8 KiB pages. */
#define SI_NAME "Nyxar non-secure on-chip flash"
#define IMG_ISP_BASE (0x4000C000u + 0x10000000u)
#define IMG_ISPCTL_ENABLE ISPCTL_ENABLE_NS
#define IMG_ERASE_UNIT 8192u
#define SI_DEV_SIZE 0x00100000u
#define SI_RECORDS NO_RECORDS
/* The debug-protection request block through the non-secure window: the chip
 * takes the non-secure side's requests only. */
#define SI_DPM (0x4002F600u + 0x10000000u)

#elif defined(PROFILE_NYXAR)
/* Nyxar: 1 MiB in 8 KiB pages, CONFIG words at 0x208000 (CONFIG4 the
 * non-secure boundary, CONFIG5 the data-flash bank mask), the execute-only
 * settings block at 0x20A000, the debug-protection request block and the
 * life-cycle word among the system registers, and a one-time area of 512
 * entries of 16 bytes whose rewrite answers with the entry's index. */
#define SI_NAME "Nyxar on-chip flash"
#define IMG_ISP_BASE 0x4000C000u
#define IMG_ERASE_UNIT 8192u
#define SI_DEV_SIZE 0x00100000u
#define SI_RECORDS(X) X(0x00208000u, 48u)
#define SI_XOM_WIDE 0x0020A000u
#define SI_DPM 0x4002F600u
#define SI_PLM 0x4002F700u
#define SI_OTP_ENTRIES 0x00602000u
#define SI_OTP_ENTRY_BYTES 16u
#define SI_OTP_ENTRY_COUNT 512u
#define SI_CONFIG_ERASE 1
#define SI_XOM_ERASE 1

#elif defined(PROFILE_YOXMER)
/* Two RAM pages with room to spare: the faster, larger word helpers. */
#define IMG_SPEED_OVER_SIZE
#define SI_NAME "Yoxmer on-chip flash"
#define IMG_ISP_BASE 0x40044000u
#define IMG_ERASE_UNIT 8192u
#define SI_DEV_SIZE 0x00200000u
#define SI_DEV_ADR 0x00100000u
#define SI_RECORDS(X) X(0x0F300000u, 44u) X(0x0F300030u, 4u) X(0x0F300040u, 64u)
#define SI_DPM 0x40402600u
#define SI_PLM 0x40402700u
#define SI_KEY_STORE 0x40220000u
#define SI_KEY_STORE_CLOCK 0x40001268u
#define SI_KEY_STORE_CLOCK_MASK 0x1u
#define SI_CONFIG_ERASE 1
#define SI_XOM_ERASE 1

#elif defined(PROFILE_IXTRAL)
#define SI_NAME "Ixtral on-chip flash"
#define IMG_ISP_BASE 0x4000C000u
#define IMG_ERASE_UNIT 512u
#define SI_DEV_SIZE 0x00040000u
/* XOM settings live in the information flash beside the data flash. */
#define SI_RECORDS(X) X(0x0F200000u, 32u)
#define SI_XOM_ERASE 1

#elif defined(PROFILE_WOZRIK)
#define SI_NAME "Wozrik on-chip flash"
#define IMG_ISP_BASE 0x4000C000u
#define IMG_ERASE_UNIT 2048u
#define SI_DEV_SIZE 0x00080000u
#define SI_RECORDS NO_RECORDS
#define SI_KEY_COMPARE 1
/* The Vexlin kind (a non-zero word at 0x400001F4) keeps its execute-only records
 * at 0x200000, where the other kind has its SPROM, and names a region to erase
 * by its base | 0x200000 in a plain erase list. Region bases lie in the main
 * flash, below 1 MiB, so only items 0x200000-0x2FFFFF name regions: the CONFIG
 * page (0x300000) and the KPROM pages (0x301000...) come in the same plain
 * lists and are pages. */
#define SI_VEXLIN() (rd32(0x400001F4u) != 0u)
#define SI_XOM_INDEXED 0x00200000u
#define SI_XOM_INDEXED_HERE() SI_VEXLIN()
#define SI_XOM_ERASE_ITEM(item) (((item)&0xFFF00000u) == 0x00200000u)
#define IMG_ERASE_LIST_ITEM(item) \
  ((SI_VEXLIN() && SI_XOM_ERASE_ITEM(item)) ? isp_op(ISP_CMD_XOM_ERASE, (item) & ~0x00200000u, 0, 0) : erase_page(item))

#elif defined(PROFILE_VOICE)
/* The voice chips keep their controller behind the register lock, which every
 * reset closes again: the image opens it itself. */
#define SI_NAME "Voice chip flash"
#define IMG_SYS_BASE 0x50000000u
#define IMG_UNLOCK_0 0x20u
#define IMG_UNLOCK_1 0x37u
#define IMG_UNLOCK_2 0x66u
#define IMG_ISP_BASE 0x5000C000u
#define IMG_ERASE_UNIT 512u
#define SI_DEV_SIZE 0x00020000u
#define SI_RECORDS NO_RECORDS
#define IMG_PLAIN_PAGE_ENTRIES 1
#define SI_SIZE_ENTRIES 1

#elif defined(PROFILE_SPIM) || defined(PROFILE_SPI) || defined(PROFILE_YOXMER_SPIM) || defined(PROFILE_YOXMER_SPI)
/* External serial flash behind the chip's SPI-memory controller, mapped for
 * the flash controller at the device address (the Yoxmer chips' SPI-memory
 * window starts at 0x82000000). */
#define SI_NAME "External SPI flash"
#define IMG_ISP_BASE 0x4000C000u
#define IMG_ERASE_UNIT 4096u
#define SI_DEV_SIZE 0x00400000u
#ifdef PROFILE_YOXMER_SPI
/* The Yoxmer boards carry their SPI flash on the chip's general SPI port,
 * beside the device behind the SPI-memory controller. */
#define SI_SPI_CTRL SPI1_CTRL_BASE
#endif
#ifdef PROFILE_YOXMER_SPIM
#define PROFILE_SPIM 1
#define SI_DEV_ADR 0x82000000u
#else
#define SI_DEV_ADR 0x80000000u
#endif
#define SI_DEV_TYPE FLASH_TYPE_EXTSPI
#define SI_PAGE 256u
#define SI_RECORDS NO_RECORDS
#define IMG_PLAIN_PAGE_ENTRIES 1
#define SI_SIZE_ENTRIES 1
/* The device is reached through the chip's SPI controller by its own commands;
 * its size and ids are the ones it reports. */
#define IMG_SPI_FLASH 1
#ifdef PROFILE_SPIM
#define SI_SPIM 1
#endif

#else
#error "no stand-in profile selected"
#endif

#if defined(SI_XOM_INDEXED) && !defined(SI_XOM_INDEXED_HERE)
#define SI_XOM_INDEXED_HERE() 1
#endif

#ifndef SI_DEV_ADR
#define SI_DEV_ADR 0u
#endif
#ifndef SI_DEV_TYPE
#define SI_DEV_TYPE FLASH_TYPE_ONCHIP
#endif
#ifndef SI_PAGE
#define SI_PAGE IMG_ERASE_UNIT
#endif

#endif
