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
std::int32_t PPCOutput();
std::uint32_t PPCCallOS(ppc_call_os* call);

// dos.library's base, which the PowerPC object is given when it is loaded.
extern void* DOSBase;
}

// dos.library's functions that the command reaches through PPCCallOS.
inline constexpr std::int32_t dos_rename_offset = -78;
inline constexpr std::int32_t dos_io_err_offset = -132;
inline constexpr std::int32_t dos_is_file_system_offset = -708;

#endif
