# Cross toolchain for classic AmigaOS on the plain 68000 (Debian's g++-12-m68k-linux-gnu).
#
# The compiler is Linux's, but nothing of Linux is linked: the command runs
# freestanding, with its own start-up, no C or C++ run-time library, no heap
# and no exceptions, and uses only the header-only parts of the C++ library.
# The build links one ELF image with its relocations kept, which the
# project's elf2hunk turns into an AmigaOS hunk executable.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR m68k)
set(TUNETAG_AMIGA ON)

set(CMAKE_C_COMPILER m68k-linux-gnu-gcc-12)
set(CMAKE_CXX_COMPILER m68k-linux-gnu-g++-12)
set(CMAKE_ASM_COMPILER m68k-linux-gnu-gcc-12)
# No C library to link a test program against: the compiler checks build a
# static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The plain 68000 has no FPU and no 32-bit multiply or divide, and the
# compiler's support library was built for the 68020, so none of it is
# linked. The code is position-dependent: the converter turns its absolute
# references into the hunk format's relocations.
set(amiga_flags "-m68000 -msoft-float -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables \
-fno-unwind-tables -fno-threadsafe-statics -fno-exceptions -fno-rtti -ffunction-sections -fdata-sections \
-fno-tree-loop-distribute-patterns")
set(CMAKE_CXX_FLAGS_INIT "${amiga_flags}")
set(CMAKE_ASM_FLAGS_INIT "-m68000")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m68000 -nostdlib -nostartfiles -static -Wl,--emit-relocs -Wl,--gc-sections \
-Wl,--no-undefined -Wl,--build-id=none")

set(CMAKE_FIND_ROOT_PATH /usr/m68k-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
