| The call stubs for exec.library and dos.library, in the library's register convention.
|
| The stubs themselves are made by the macro in amiga_stub.i.

    #include "amiga_stub.i"

    .text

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
    stub dos_rename,           -78,  %d1, %d2
    stub dos_lock,             -84,  %d1, %d2
    stub dos_unlock,           -90,  %d1
    stub dos_examine,          -102, %d1, %d2
    stub dos_same_lock,        -420, %d1, %d2
    stub dos_get_program_name, -576, %d1, %d2
    stub dos_is_file_system,   -708, %d1

    .section .note.GNU-stack, "", @progbits
