// Host file services for AmigaOS, through dos.library.
#include "amiga_calls.h"
#include "amiga_console.h"
#include "host.h"

#include <climits>

namespace {

constexpr long mode_oldfile = 1005;
constexpr long offset_beginning = -1;
constexpr long error_object_exists = 203;

// The backend keeps no library base of its own: each service opens
// dos.library for its calls and closes it after. Since the start-up holds
// the library open, that costs exec no more than a count.
void* open_dos()
{
    return exec_open_library(exec_base(), dos_name, dos_version);
}

void close_dos(void* dos)
{
    exec_close_library(exec_base(), dos);
}

bool seek_tune(void* context, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(LONG_MAX))
        return false;
    void* dos = open_dos();
    if (dos == nullptr)
        return false;
    // Seek gives the old position, or -1 when it fails.
    long old = dos_seek(dos, static_cast<host_file*>(context)->handle, static_cast<long>(offset), offset_beginning);
    close_dos(dos);
    return old != -1;
}

std::ptrdiff_t read_tune(void* context, unsigned char* buffer, std::size_t size)
{
    void* dos = open_dos();
    if (dos == nullptr)
        return -1;
    long n = dos_read(dos, static_cast<host_file*>(context)->handle, buffer, static_cast<long>(size));
    close_dos(dos);
    return n;
}

// Messages go to the process's error stream where it has one, else to its
// output, as the shell's own commands write theirs. The stream is looked up
// only when there is a message, since most runs write none.
void write_to_console(void* /*context*/, std::string_view const* pieces, std::size_t count)
{
    void* dos = open_dos();
    if (dos == nullptr)
        return;
    long file = process_field(exec_find_task(exec_base(), nullptr), process_ces);
    if (file == 0)
        file = dos_output(dos);
    // Write may take less than it is given; a handle that takes nothing is
    // given up on silently.
    for (std::size_t i = 0; file != 0 && i < count; ++i) {
        char const* next = pieces[i].data();
        std::size_t left = pieces[i].size();
        while (left > 0) {
            long n = dos_write(dos, file, next, static_cast<long>(left));
            if (n <= 0) {
                close_dos(dos);
                return;
            }
            next += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    close_dos(dos);
}

} // namespace

error_stream host_error_stream()
{
    return {nullptr, write_to_console};
}

path_syntax host_path_syntax()
{
    return volume_path_syntax;
}

std::optional<host_file> host_open_tune(char const* path)
{
    void* dos = open_dos();
    if (dos == nullptr)
        return std::nullopt;
    // Open would give a device or handler that is no file system a handle
    // too: NIL:, a CON: or RAW: window, and "*", the console. Such a path is
    // refused before it is opened, so that no window opens and nothing waits
    // for input; a console is refused by its name, since even asking its
    // handler whether it is a file system may open its window. A directory
    // does not open in the mode for existing files.
    long file = !names_console(path) && dos_is_file_system(dos, path) != 0 ? dos_open(dos, path, mode_oldfile) : 0;
    close_dos(dos);
    if (file == 0)
        return std::nullopt;
    return host_file{file};
}

tune_reader host_tune_reader(host_file* file)
{
    return {file, seek_tune, read_tune};
}

void host_close(host_file file)
{
    void* dos = open_dos();
    if (dos == nullptr)
        return;
    dos_close(dos, static_cast<long>(file.handle));
    close_dos(dos);
}

// Rename never replaces an existing entry and never moves an object to
// another volume. The new name has no volume or directory part, so it is
// taken in the current directory.
rename_outcome host_rename_noreplace(char const* old_path, char const* new_name)
{
    void* dos = open_dos();
    if (dos == nullptr)
        return rename_outcome::refused;
    bool renamed = dos_rename(dos, old_path, new_name) != 0;
    close_dos(dos);
    if (renamed)
        return rename_outcome::renamed;
    // IoErr() gives no more than the process's pr_Result2, which is read
    // here without the library call.
    long error = process_field(exec_find_task(exec_base(), nullptr), process_result2);
    return error == error_object_exists ? rename_outcome::target_exists : rename_outcome::refused;
}
