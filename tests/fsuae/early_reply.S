| A control for the Workbench start: a tool that replies to its start-up message at once and then runs on in its own code for a while.
|
| The Workbench unloads a tool as soon as it has the reply, so this one is
| still running in memory that is gone; the test must catch that.
    .section .text.amiga_start, "ax"
    .globl _start
_start:
    movem.l %d2/%a2/%a6, -(%sp)
    move.l 4.w, %a6
    sub.l %a1, %a1
    jsr -294(%a6)               | FindTask(0): this process
    move.l %d0, %a2
    lea 92(%a2), %a0            | its pr_MsgPort
    jsr -384(%a6)               | WaitPort
    lea 92(%a2), %a0
    jsr -372(%a6)               | GetMsg
    move.l %d0, %a1
    jsr -378(%a6)               | ReplyMsg, before the work is done
    move.l #2000000, %d2
1:  subq.l #1, %d2
    bne.s 1b
    moveq #0, %d0
    movem.l (%sp)+, %d2/%a2/%a6
    rts

    .section .note.GNU-stack, "", @progbits
