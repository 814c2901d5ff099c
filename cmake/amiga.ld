/* The AmigaOS executable's layout: code, data and BSS, each a hunk of its own. */
/* The shell starts a command at the first byte of its first hunk. Each hunk
   is loaded at its own address, so the addresses here only keep the sections
   apart; the converter rewrites every absolute reference as an offset into
   its hunk. */
ENTRY(_start)
SECTIONS
{
    .text 0x00000000 : { KEEP(*(.text.amiga_start)) *(.text .text.*) }
    .data 0x40000000 : { KEEP(*(.rodata.tunetag_version)) *(.rodata .rodata.*) *(.data .data.*) }
    .bss 0x80000000 (NOLOAD) : { *(.bss .bss.*) *(COMMON) }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.gnu.attributes) }
}
