# A word that holds its distance to main, which only a relocation type that ppc.library's stand-in does not apply (R_PPC_REL32) gives, for the negative controls.
    .data
    .globl stray_distance
stray_distance:
    .long main - .
    .section .note.GNU-stack, "", @progbits
