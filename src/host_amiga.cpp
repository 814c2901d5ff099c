// Host file services for AmigaOS, through dos.library.
#include "amiga_calls.h"
#include "amiga_console.h"
#include "host.h"

#include <array>

namespace {

constexpr long mode_oldfile = 1005;
constexpr long error_object_exists = 203;
constexpr long shared_lock = -2;
constexpr long lock_same = 0;

// A FileInfoBlock, which dos.library wants on a longword boundary, and the
// offset of its name, a C string.
constexpr std::size_t fib_size = 260;
constexpr std::size_t fib_file_name = 8;
struct alignas(4) file_info_block {
    std::array<char, fib_size> bytes;
};

bool same_name(char const* a, char const* b)
{
    for (; *a != '\0' && *a == *b; ++a, ++b) {}
    return *a == *b;
}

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

// dos.library reads a file in order, and the title is read from the start of
// the file just opened, so a single Read takes it with no Seek in front. A
// read anywhere else than where the last one ended is refused.
std::ptrdiff_t read_tune(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    auto* file = static_cast<host_file*>(context);
    if (offset != file->position)
        return -1;
    void* dos = open_dos();
    if (dos == nullptr)
        return -1;
    long n = dos_read(dos, file->handle, buffer, static_cast<long>(size));
    close_dos(dos);
    if (n > 0)
        file->position += static_cast<std::uint64_t>(n);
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

// Whether the name is visibly taken by another object than the file at
// old_path, or is the file's own in exactly these bytes. Either way a Rename
// would change nothing, and AROS's FFS handler leaks a buffer on every
// Rename that it refuses, so none is made. A name that is free here may
// still be taken before the Rename, which then refuses it: the Rename stays
// the one claim on the name.
bool rename_is_needless(void* dos, char const* old_path, char const* new_name)
{
    long target = dos_lock(dos, new_name, shared_lock);
    if (target == 0)
        return false;
    bool needless = true;
    long own = dos_lock(dos, old_path, shared_lock);
    if (own != 0 && dos_same_lock(dos, target, own) == lock_same) {
        // The file itself holds the name, perhaps in another case, which
        // the Rename then gives it.
        file_info_block info;
        needless =
            dos_examine(dos, target, info.bytes.data()) != 0 && same_name(info.bytes.data() + fib_file_name, new_name);
    }
    if (own != 0)
        dos_unlock(dos, own);
    dos_unlock(dos, target);
    return needless;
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
    return host_file{file, 0};
}

tune_reader host_tune_reader(host_file* file)
{
    return {file, read_tune};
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
    if (rename_is_needless(dos, old_path, new_name)) {
        close_dos(dos);
        return rename_outcome::target_exists;
    }
    bool renamed = dos_rename(dos, old_path, new_name) != 0;
    close_dos(dos);
    if (renamed)
        return rename_outcome::renamed;
    // IoErr() gives no more than the process's pr_Result2, which is read
    // here without the library call.
    long error = process_field(exec_find_task(exec_base(), nullptr), process_result2);
    return error == error_object_exists ? rename_outcome::target_exists : rename_outcome::refused;
}
