| The entry of the AmigaOS command: the first byte of its first hunk.
|
| The shell calls it with the argument line in A0 and its length in D0; the
| Workbench calls it with neither. The C++ half does the rest, and its result
| in D0 is the command's return code. The registers that AmigaOS expects
| kept are kept.

    .section .text.amiga_start, "ax"
    .globl _start
    .type _start, @function
_start:
    movem.l %d2-%d7/%a2-%a6, -(%sp)
    move.l %d0, -(%sp)
    move.l %a0, -(%sp)
    jsr amiga_start
    addq.l #8, %sp
    movem.l (%sp)+, %d2-%d7/%a2-%a6
    rts
    .size _start, . - _start

    .section .note.GNU-stack, "", @progbits
