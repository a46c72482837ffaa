/* Layout of every target image. Code first at 0; the data record, and anything
 * else writable, in PrgData (its start is the static base); bss space after it;
 * the description record last. The runner places the sections apart from each
 * other, so nothing may refer across them by absolute address (the image check
 * refuses such references). */
SECTIONS {
  PrgCode 0 : ALIGN(4) { *(.text .text.*) }
  PrgData : ALIGN(4) { KEEP(*(PrgData)) *(.rodata .rodata.*) *(.data .data.*) *(.got .got.*) }
  .bss (NOLOAD) : ALIGN(4) { *(.bss .bss.*) *(COMMON) }
  DevDscr : ALIGN(4) { KEEP(*(DevDscr)) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) }
}
