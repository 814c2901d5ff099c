| The call stubs for exec.library and dos.library, in the library's register convention.
|
| The C++ side passes every argument on the stack and expects the result in
| D0 (and a pointer in A0 as well). A library function wants its base in A6
| and its arguments in registers, and preserves all but D0, D1, A0 and A1.

    .text

| stub NAME, OFFSET, REGISTER...: NAME(base, argument...) calls the function
| at OFFSET from base with the arguments in the REGISTERs, in order.
    .macro stub name, offset, r1, r2, r3
    .globl \name
    .type \name, @function
\name:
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
    jsr \offset(%a6)
    move.l %d0, %a0
    movem.l (%sp)+, %d2-%d3/%a6
    rts
    .size \name, . - \name
    .endm

    .globl exec_base
    .type exec_base, @function
exec_base:
    move.l 4.w, %d0
    move.l %d0, %a0
    rts
    .size exec_base, . - exec_base

    stub exec_open_library,    -552, %a1, %d0
    stub exec_close_library,   -414, %a1
    stub exec_find_task,       -294, %a1
    stub exec_wait_port,       -384, %a0
    stub exec_get_msg,         -372, %a0
    stub exec_reply_msg,       -378, %a1
    stub exec_forbid,          -132

    stub dos_open,             -30,  %d1, %d2
    stub dos_close,            -36,  %d1
    stub dos_read,             -42,  %d1, %d2, %d3
    stub dos_write,            -48,  %d1, %d2, %d3
    stub dos_output,           -60
    stub dos_seek,             -66,  %d1, %d2, %d3
    stub dos_rename,           -78,  %d1, %d2
    stub dos_get_program_name, -576, %d1, %d2
    stub dos_is_file_system,   -708, %d1

    .section .note.GNU-stack, "", @progbits
