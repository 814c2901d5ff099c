# Cross toolchain for AmigaOS on PowerPC under PowerUP (Debian's g++-powerpc-linux-gnu).
#
# The compiler is Linux's, and its code follows the System V.4 PowerPC ABI,
# big-endian, which is PowerUP's. Nothing of Linux is linked: the command is
# compiled freestanding, with no C or C++ run-time library, no heap and no
# exceptions, and `ld -r` links it into one relocatable ELF object, which
# ppc.library loads, relocates and binds to its own services. Small data
# would need r13 set up for it, so there is none; the code is
# position-dependent, its absolute references left to the loader. The
# loader was written to the System V PowerPC ABI of 1995, so the object keeps
# to it: no GNU unique symbol (an inline variable is a weak one), no GNU
# attributes section, and no section groups, whose members the relocatable
# link places as a final link would.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(TUNETAG_POWERUP ON)

set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(powerup_flags "-mcpu=603e -ffreestanding -fno-pic -fno-stack-protector -fno-exceptions -fno-rtti \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics -msdata=none -mbss-plt \
-fno-tree-loop-distribute-patterns -fno-gnu-unique -mno-gnu-attribute")
set(CMAKE_CXX_FLAGS_INIT "${powerup_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -nostartfiles -r -Wl,--build-id=none -Wl,--force-group-allocation")

set(CMAKE_FIND_ROOT_PATH /usr/powerpc-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
