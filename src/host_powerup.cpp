// Host file services for AmigaOS on PowerPC, through PowerUP's ppc.library and dos.library.
#include "amiga_console.h"
#include "host.h"
#include "powerup_calls.h"

#include <cstring>
#include <limits>

namespace {

constexpr std::int32_t mode_oldfile = 1005;
constexpr std::int32_t offset_beginning = -1;
constexpr std::int32_t error_object_exists = 203;

// Pointers are 32 bits on this host, as the 68k registers are.
std::uint32_t register_value(void const* pointer)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// exec's base, read from its fixed address, as the 68k start-up reads it:
// a load from a constant address, which C++ has no way to say.
void* exec_base()
{
    void* base = nullptr;
    asm volatile("lwz %0, %1(0)" : "=r"(base) : "i"(exec_base_address) : "memory");
    return base;
}

// A 68k library's function, called from the PowerPC with a1, d1 and d2 and
// d0: the library reads the PowerPC's memory, so the PowerPC's cache is
// written back before the call, and the 68k's after it, so that each sees
// the other.
std::uint32_t call_library(
    void* base, std::int32_t offset, void const* a1, void const* d1, void const* d2, std::uint32_t d0 = 0)
{
    ppc_call_os call{};
    call.offset = offset;
    call.m68k_cache_mode = cache_flush_all;
    call.ppc_cache_mode = cache_flush_all;
    call.d0 = d0;
    call.d1 = register_value(d1);
    call.d2 = register_value(d2);
    call.a1 = register_value(a1);
    call.a6 = register_value(base);
    return PPCCallOS(&call);
}

// One of dos.library's functions, with dos.library opened for the call
// alone; none where it cannot be opened.
std::optional<std::uint32_t> call_dos(std::int32_t offset, void const* d1, void const* d2)
{
    void* dos = powerup_open_dos();
    if (dos == nullptr)
        return std::nullopt;
    std::uint32_t result = call_library(dos, offset, nullptr, d1, d2);
    powerup_close_dos(dos);
    return result;
}

// PPCSeek takes a 32-bit position, and the title field lies well within it.
std::ptrdiff_t read_tune(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    auto* file = static_cast<host_file*>(context);
    auto const handle = static_cast<std::int32_t>(file->handle);
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return -1;
    if (offset != file->position) {
        if (PPCSeek(handle, static_cast<std::int32_t>(offset), offset_beginning) < 0)
            return -1;
        file->position = offset;
    }
    std::int32_t n = PPCRead(handle, buffer, static_cast<std::int32_t>(size));
    if (n > 0)
        file->position += static_cast<std::uint64_t>(n);
    return n;
}

// Messages go to the process's error stream where it has one, else to its
// output, as on the 68k. Write may take less than it is given; a stream
// that takes nothing is given up on silently.
void write_to_console(void* /*context*/, std::string_view const* pieces, std::size_t count)
{
    std::uint32_t const task = call_library(exec_base(), exec_find_task_offset, nullptr, nullptr, nullptr);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): exec answers in d0, a 68k register.
    auto const* process = reinterpret_cast<char const*>(task);
    std::int32_t out = 0;
    if (process != nullptr)
        std::memcpy(&out, process + process_ces_offset, sizeof out);
    if (out == 0)
        out = static_cast<std::int32_t>(call_dos(dos_output_offset, nullptr, nullptr).value_or(0));
    for (std::size_t i = 0; out != 0 && i < count; ++i) {
        char const* next = pieces[i].data();
        std::size_t left = pieces[i].size();
        while (left > 0) {
            std::int32_t n = PPCWrite(out, next, static_cast<std::int32_t>(left));
            if (n <= 0)
                return;
            next += n;
            left -= static_cast<std::size_t>(n);
        }
    }
}

} // namespace

void* powerup_open_dos()
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): exec answers in d0, a 68k register.
    return reinterpret_cast<void*>(
        call_library(exec_base(), exec_open_library_offset, dos_library_name, nullptr, nullptr, dos_library_version));
}

void powerup_close_dos(void* dos)
{
    call_library(exec_base(), exec_close_library_offset, dos, nullptr, nullptr);
}

host_arguments host_command_line(int argc, char** argv)
{
    return {argc, argv};
}

error_stream host_error_stream()
{
    return {nullptr, write_to_console};
}

path_syntax host_path_syntax()
{
    return volume_path_syntax;
}

// As on the 68k: a console is refused by its name, and a device or handler
// that is no file system (NIL:) by asking dos.library, so that no window
// opens and nothing waits for input.
std::optional<host_file> host_open_tune(char const* path)
{
    if (names_console(path) || call_dos(dos_is_file_system_offset, path, nullptr).value_or(0) == 0)
        return std::nullopt;
    std::int32_t file = PPCOpen(path, mode_oldfile);
    if (file == 0)
        return std::nullopt;
    return host_file{file, 0};
}

tune_reader host_tune_reader(host_file* file)
{
    return {file, read_tune};
}

void host_close(host_file file)
{
    PPCClose(static_cast<std::int32_t>(file.handle));
}

// dos.library's Rename never replaces an existing entry and never moves an
// object to another volume.
rename_outcome host_rename_noreplace(char const* old_path, char const* new_name)
{
    void* dos = powerup_open_dos();
    if (dos == nullptr)
        return rename_outcome::refused;
    rename_outcome outcome = rename_outcome::renamed;
    if (call_library(dos, dos_rename_offset, nullptr, old_path, new_name) == 0)
        outcome = call_library(dos, dos_io_err_offset, nullptr, nullptr, nullptr) == error_object_exists
            ? rename_outcome::target_exists
            : rename_outcome::refused;
    powerup_close_dos(dos);
    return outcome;
}
