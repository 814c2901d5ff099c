# The floating-point ABI as a GNU attribute, in a section of a type that the 1995 ABI does not define, for the negative controls.
    .gnu_attribute 4, 1
    .section .note.GNU-stack, "", @progbits
