# The AmigaOS object for the PowerPC: one relocatable ELF object, which PowerUP's ppc.library loads and starts at main.

# The toolchain links with -r: the object keeps its relocations and its
# imports of ppc.library, and the static library gives it only the members
# that the command needs. The memory functions are those of the 68k build,
# since this host has no C library either.
add_executable(tunetag src/start_powerup.cpp src/version.cpp src/amiga_memory.cpp)
target_link_libraries(tunetag PRIVATE tunetag_core tunetag_warnings)
set(tunetag_program $<TARGET_FILE:tunetag>)
