| The call-stub macro for AmigaOS libraries, in the library's register convention.
|
| The C++ side passes every argument on the stack and expects the result in
| D0 (and a pointer in A0 as well). A library function wants its base in A6
| and its arguments in registers, and preserves all but D0, D1, A0 and A1.

| stub NAME, OFFSET, REGISTER...: NAME(base, argument...) calls the function
| at OFFSET from base with the arguments in the REGISTERs, in order. Up to
| three arguments keep D2, D3 and A6; a fourth, in D4, keeps D4 as well.
    .macro stub name, offset, r1, r2, r3, r4
    .globl \name
    .type \name, @function
\name:
    .ifnb \r4
    movem.l %d2-%d4/%a6, -(%sp)
    move.l 20(%sp), %a6
    move.l 24(%sp), \r1
    move.l 28(%sp), \r2
    move.l 32(%sp), \r3
    move.l 36(%sp), \r4
    .else
    movem.l %d2-%d3/%a6, -(%sp)
    move.l 16(%sp), %a6
    .ifnb \r1
    move.l 20(%sp), \r1
    .endif
    .ifnb \r2
    move.l 24(%sp), \r2
    .endif
    .ifnb \r3
    move.l 28(%sp), \r3
    .endif
    .endif
    jsr \offset(%a6)
    move.l %d0, %a0
    .ifnb \r4
    movem.l (%sp)+, %d2-%d4/%a6
    .else
    movem.l (%sp)+, %d2-%d3/%a6
    .endif
    rts
    .size \name, . - \name
    .endm
