@ Small Thumb routines the tests and the core benchmark run on the simulated chip.
@ Thumb-1 only, so every core profile (M0 to M85) runs them. Position independent.
@ Rebuild the checked-in bytes (tests/sim_target/thumb_routines.hpp) with
@   arm-none-eabi-as -mcpu=cortex-m0 -mthumb thumb_routines.S -o r.o
@   arm-none-eabi-objcopy -O binary r.o r.bin
@ and the offsets from `arm-none-eabi-nm r.o`.
  .syntax unified
  .thumb
  .text

@ fill_sum(r0 = destination, r1 = first value, r2 = word count) -> sum of the values.
@ Writes first, first + 1, ... to count words.
  .global fill_sum
  .thumb_func
fill_sum:
  movs r3, #0
1:
  str r1, [r0]
  adds r3, r3, r1
  adds r0, #4
  adds r1, #1
  subs r2, #1
  bne 1b
  movs r0, r3
  bx lr

@ add_static(r0) -> r0 + the word at the static base (r9).
  .global add_static
  .thumb_func
add_static:
  mov r3, r9
  ldr r3, [r3]
  adds r0, r0, r3
  bx lr

@ spin() never returns: a runaway routine the debugger has to halt.
  .global spin
  .thumb_func
spin:
  adds r0, #1
  b spin

@ copy_words(r0 = destination, r1 = source, r2 = word count, r3 = passes).
  .global copy_words
  .thumb_func
copy_words:
  push {r4-r7}
2:
  movs r4, r0
  movs r5, r1
  movs r6, r2
3:
  ldr r7, [r5]
  adds r5, #4
  str r7, [r4]
  adds r4, #4
  subs r6, #1
  bne 3b
  subs r3, #1
  bne 2b
  pop {r4-r7}
  bx lr

@ isp_program(r0 = controller base, r1 = address, r2 = word) -> ISPCTL after the command.
@ Programs one flash word through the flash controller and waits for it.
  .global isp_program
  .thumb_func
isp_program:
  movs r3, #0x09
  str r3, [r0, #0x00]
  movs r3, #0x21
  str r3, [r0, #0x0C]
  str r1, [r0, #0x04]
  str r2, [r0, #0x08]
  movs r3, #1
  str r3, [r0, #0x10]
4:
  ldr r3, [r0, #0x10]
  cmp r3, #0
  bne 4b
  ldr r0, [r0, #0x00]
  bx lr

@ two_bkpt: stops at a BKPT in the middle (r0 = 1 there), then sets r0 = 2.
  .global two_bkpt
  .thumb_func
two_bkpt:
  movs r0, #1
  bkpt #1
  movs r0, #2
  bx lr

@ isp_program_words(r0 = controller base, r1 = address, r2 = first value, r3 = count)
@ -> ISPCTL at the end. Programs count words first, first + 1, ... and counts the
@ commands it starts in the word at sp (the caller's scratch word).
  .global isp_program_words
  .thumb_func
isp_program_words:
  push {r4, r5}
  movs r4, #0x09
  str r4, [r0, #0x00]
  movs r4, #0x21
  str r4, [r0, #0x0C]
5:
  str r1, [r0, #0x04]
  str r2, [r0, #0x08]
  ldr r5, [sp, #8]
  adds r5, #1
  str r5, [sp, #8]
  movs r4, #1
  str r4, [r0, #0x10]
6:
  ldr r4, [r0, #0x10]
  cmp r4, #0
  bne 6b
  adds r1, #4
  adds r2, #1
  subs r3, #1
  bne 5b
  ldr r0, [r0, #0x00]
  pop {r4, r5}
  bx lr
