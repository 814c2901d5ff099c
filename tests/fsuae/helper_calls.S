| The library calls of the test helper that runs the rows inside the emulated Amiga, and its way out of the emulator.

    #include "amiga_stub.i"

    .text

    stub h_alloc_mem,        -198, %d0, %d1
    stub h_free_mem,         -210, %a1, %d0
    stub h_put_msg,          -366, %a0, %a1
    stub h_get_msg,          -372, %a0
    stub h_create_msg_port,  -666
    stub h_delete_msg_port,  -672, %a0
    stub h_set_task_pri,     -300, %a1, %d0
    stub h_forbid,           -132
    stub h_permit,           -138
    stub h_open_device,      -444, %a0, %d0, %a1, %d1
    stub h_close_device,     -450, %a1
    stub h_read_eclock,      -60,  %a0

    stub h_lock,             -84,  %d1, %d2
    stub h_unlock,           -90,  %d1
    stub h_current_dir,      -126, %d1
    stub h_load_seg,         -150, %d1
    stub h_unload_seg,       -156, %d1
    stub h_delay,            -198, %d1
    stub h_select_output,    -300, %d1
    stub h_create_new_proc,  -498, %d1
    stub h_run_command,      -504, %d1, %d2, %d3, %d4
    stub h_set_program_name, -570, %d1
    stub h_inhibit,          -726, %d1, %d2
    stub h_device_proc,      -174, %d1
    stub h_do_pkt,           -240, %d1, %d2, %d3, %d4

| UAE's own library, at a fixed address in its ROM: call 13 ends the
| emulator, and does not return.
    .globl h_exit_emulator
    .type h_exit_emulator, @function
h_exit_emulator:
    pea 13.w
    jsr 0xF0FF60
    addq.l #4, %sp
    rts
    .size h_exit_emulator, . - h_exit_emulator

    .section .note.GNU-stack, "", @progbits
