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
    stub h_wait,             -318, %d0
    stub h_send_io,          -462, %a1
    stub h_check_io,         -468, %a1
    stub h_wait_io,          -474, %a1
    stub h_abort_io,         -480, %a1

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
    stub h_find_segment,     -780, %d1, %d2, %d3

| A software interrupt's code, for a reply port: is_Data points at the task
| to signal, the signals, then three longs that it fills. It counts the
| replies in the first, and for the first reply notes the task that was
| running, which is the replier when the interrupt runs as the reply is
| made, and exec's TDNestCnt, which is -1 unless that task had forbidden
| task switching. Then it signals the task, so that it is ready to run the
| moment the reply comes.
    .globl h_signal_on_message
    .type h_signal_on_message, @function
h_signal_on_message:
    move.l %a6, -(%sp)
    move.l 4.w, %a6
    addq.l #1, 8(%a1)
    moveq #1, %d0
    cmp.l 8(%a1), %d0
    bne.s 1f
    move.l 276(%a6), 12(%a1)    | ThisTask
    move.b 295(%a6), %d0        | TDNestCnt
    ext.w %d0
    ext.l %d0
    move.l %d0, 16(%a1)
1:  move.l 4(%a1), %d0
    move.l (%a1), %a1
    jsr -324(%a6)               | Signal
    move.l (%sp)+, %a6
    moveq #0, %d0
    rts
    .size h_signal_on_message, . - h_signal_on_message

| A process's exit code (NP_ExitCode), which dos calls as the process ends
| normally, with its return code in D0 and NP_ExitData in D1: it marks the
| end in the two longs at D1, a flag and the return code. A process that
| dies on an exception never gets here.
    .globl h_note_exit
    .type h_note_exit, @function
h_note_exit:
    move.l %d1, %a0
    move.l %d0, 4(%a0)
    moveq #1, %d0
    move.l %d0, (%a0)
    rts
    .size h_note_exit, . - h_note_exit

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
