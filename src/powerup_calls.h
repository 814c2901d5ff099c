// The services of PowerUP's ppc.library that the PowerPC side of the command calls.
#ifndef TUNETAG_POWERUP_CALLS_H
#define TUNETAG_POWERUP_CALLS_H

#include <cstdint>

// A 68k library call made from the PowerPC: the function's offset from the
// library base (in a6), the 68k registers, and how each side's caches are
// kept coherent around the call. PPCCallOS gives what the function leaves
// in d0.
struct ppc_call_os {
    std::int32_t offset;
    std::uint32_t m68k_cache_mode;
    std::uint32_t m68k_start;
    std::uint32_t m68k_length;
    std::uint32_t ppc_cache_mode;
    std::uint32_t ppc_start;
    std::uint32_t ppc_length;
    std::uint32_t d0, d1, d2, d3, d4, d5, d6, d7;
    std::uint32_t a0, a1, a2, a3, a4, a5, a6;
};

// A call that reads or writes memory the other side has cached flushes all.
inline constexpr std::uint32_t cache_flush_all = 1;

// AmigaDOS handles (BPTRs) and LONGs are 32 bits on the PowerPC too.
extern "C" {
std::int32_t PPCOpen(char const* name, std::int32_t mode);
std::int32_t PPCClose(std::int32_t file);
std::int32_t PPCRead(std::int32_t file, void* buffer, std::int32_t length);
std::int32_t PPCWrite(std::int32_t file, void const* buffer, std::int32_t length);
std::int32_t PPCSeek(std::int32_t file, std::int32_t position, std::int32_t mode);
std::uint32_t PPCCallOS(ppc_call_os* call);
}

// exec.library's base is at address 4, as on every Amiga; its functions and
// dos.library's that the command reaches through PPCCallOS. The object opens
// dos.library itself: ppc.library binds no library base for it.
inline constexpr std::uint32_t exec_base_address = 4;
inline constexpr std::int32_t exec_find_task_offset = -294;
inline constexpr std::int32_t exec_close_library_offset = -414;
inline constexpr std::int32_t exec_open_library_offset = -552;
inline constexpr std::int32_t dos_output_offset = -60;
inline constexpr std::int32_t dos_rename_offset = -78;
inline constexpr std::int32_t dos_io_err_offset = -132;
inline constexpr std::int32_t dos_is_file_system_offset = -708;
inline constexpr char const* dos_library_name = "dos.library";
// IsFileSystem came with version 36.
inline constexpr std::uint32_t dos_library_version = 36;
// A Process's error stream (pr_CES), a BPTR.
inline constexpr std::uint32_t process_ces_offset = 224;

// dos.library opened through exec, or none; each open is closed by one
// powerup_close_dos. The start-up holds it open for the whole run, so that
// each service's own open costs exec no more than a count.
void* powerup_open_dos();
void powerup_close_dos(void* dos);

#endif
