| The floor: a command that only returns 0, for the benchmark and as a program that never replies to the Workbench.
    .section .text.amiga_start, "ax"
    .globl _start
_start:
    moveq #0, %d0
    rts

    .section .note.GNU-stack, "", @progbits
