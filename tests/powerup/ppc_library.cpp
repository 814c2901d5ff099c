// A stand-in for PowerUP's ppc.library: loads a relocatable PowerPC ELF object, binds its imports and runs its main.
//
// It is built for 32-bit PowerPC Linux, with 64-bit file offsets and inode
// numbers, and runs under qemu-ppc, so that the object runs on the processor
// and ABI it was built for. It maps the object's sections, applies its
// relocations, binds each undefined symbol to a function here that behaves
// as the library's does, and calls main with the argument vector. The files
// are this machine's, named by the paths as given. dos.library, which the
// object reaches through PPCCallOS, has the three functions that the command
// calls: Rename, which never replaces an existing entry and, as on AmigaDOS,
// takes names that differ only in ASCII case for one name; IoErr; and
// IsFileSystem. The process's output stream is this program's stderr.
//
// An object that it cannot load as ppc.library would (the wrong kind of
// ELF, an import or a relocation type that it does not know), and a call
// that the library would not take or that would harm the tune (a write to
// it, a call into dos.library that is not one of those three, a console
// asked whether it is a file system, which opens its window), end the run
// with status 70 and a line that says why.
//
// Usage: ppc-library [--load-only] [--no-error-stream] [--no-output] [--no-dos] [--write-most N] OBJECT [ARGUMENT...]
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "powerup_calls.h"

namespace {

constexpr int exit_refused = 70;

[[noreturn]] void refuse(char const* format, ...)
{
    std::fputs("ppc-library: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(exit_refused);
}

// --- dos.library's handles, errors and calls ----------------------------

constexpr std::int32_t mode_oldfile = 1005;
constexpr std::int32_t dos_true = -1;
constexpr std::int32_t error_object_in_use = 202;
constexpr std::int32_t error_object_exists = 203;
constexpr std::int32_t error_object_not_found = 205;
constexpr std::int32_t error_object_wrong_type = 212;
constexpr std::int32_t error_write_protected = 214;
constexpr std::int32_t error_rename_across_devices = 215;
constexpr std::int32_t error_seek_error = 219;
constexpr std::int32_t error_read_protected = 224;

enum class handle_kind { free, tune, device, output };
struct handle {
    handle_kind kind;
    int fd;
};
// A handle's BPTR is its index plus one; the output stream is the first,
// the error stream the second.
std::array<handle, 8> handles{{{handle_kind::output, STDOUT_FILENO}, {handle_kind::output, STDERR_FILENO}}};
std::int32_t io_err = 0;

struct dos_library {
    std::array<char, 16> name;
};
dos_library dos{{"dos.library"}};
void* dos_base = &dos;
dos_library exec{{"exec.library"}};
void* exec_base = &exec;
// How many times the object has dos.library open; it must be none at the
// end. --no-dos: OpenLibrary cannot open it.
int dos_opens = 0;
bool dos_missing = false;
// --no-output: a process with no output stream either (Output() is 0).
bool output_missing = false;
// --write-most N: a Write takes at most N bytes a call.
std::int32_t write_most = 0;

// The process that runs the object: its error stream (pr_CES) is this
// program's stderr, and its output stream its stdout, so that a message
// shows on which it went. --no-error-stream: a process with no error
// stream, whose output is then this program's stderr.
std::array<unsigned char, 256> process{};

handle& handle_of(std::int32_t file, char const* call)
{
    if (file < 1 || static_cast<std::size_t>(file) > handles.size() ||
        handles[static_cast<std::size_t>(file - 1)].kind == handle_kind::free)
        refuse("%s: %d is no open handle", call, static_cast<int>(file));
    return handles[static_cast<std::size_t>(file - 1)];
}

std::int32_t from_errno(int error)
{
    switch (error) {
    case EEXIST:
    case ENOTEMPTY: return error_object_exists;
    case ENOENT:
    case ENOTDIR: return error_object_not_found;
    case EXDEV: return error_rename_across_devices;
    case EACCES:
    case EPERM:
    case EROFS: return error_write_protected;
    default: return error_object_in_use;
    }
}

char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_in_any_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i]))
            return false;
    return true;
}

// The device that an AmigaDOS path names before its colon, if any.
std::string_view device_of(std::string_view path)
{
    std::size_t colon = path.find(':');
    return colon == std::string_view::npos ? std::string_view{} : path.substr(0, colon);
}

bool is_console(std::string_view path)
{
    std::string_view device = device_of(path);
    return path == "*" || same_in_any_case(device, "CON") || same_in_any_case(device, "RAW");
}

bool is_device(std::string_view path)
{
    std::string_view device = device_of(path);
    for (char const* name : {"NIL", "CON", "RAW", "PRT", "SER", "PAR"})
        if (same_in_any_case(device, name))
            return true;
    return path == "*";
}

std::int32_t new_handle(handle_kind kind, int fd)
{
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (handles[i].kind == handle_kind::free) {
            handles[i] = {kind, fd};
            return static_cast<std::int32_t>(i + 1);
        }
    }
    refuse("PPCOpen: more than %zu handles open at once", handles.size());
}

// The directory part of a path, and its last name.
std::pair<std::string, std::string_view> split_path(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {".", path};
    return {std::string(path.substr(0, slash == 0 ? 1 : slash)), path.substr(slash + 1)};
}

// AmigaDOS's Rename: never replaces an entry, whose name it compares in any
// case, and renames a file to its own name in another case.
std::int32_t dos_rename(char const* old_path, char const* new_path)
{
    struct stat own;
    if (lstat(old_path, &own) != 0) {
        io_err = error_object_not_found;
        return 0;
    }
    auto [folder, name] = split_path(new_path);
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* entry = readdir(d)) {
            if (!same_in_any_case(entry->d_name, name))
                continue;
            std::string path = folder + "/" + entry->d_name;
            struct stat other;
            bool itself = lstat(path.c_str(), &other) == 0 && other.st_dev == own.st_dev && other.st_ino == own.st_ino;
            if (!itself) {
                closedir(d);
                io_err = error_object_exists;
                return 0;
            }
            if (name == entry->d_name) {
                // Renamed to the name it bears: nothing to do.
                closedir(d);
                return dos_true;
            }
        }
        closedir(d);
    }
    // The host's own no-replace rename, as a file system does it.
    if (syscall(SYS_renameat2, AT_FDCWD, old_path, AT_FDCWD, new_path, 1U) == 0)
        return dos_true;
    io_err = from_errno(errno);
    return 0;
}

std::int32_t dos_is_file_system(char const* name)
{
    if (is_console(name))
        refuse("IsFileSystem(\"%s\"): asking a console opens its window", name);
    return is_device(name) ? 0 : dos_true;
}

} // namespace

// --- ppc.library's own functions, which the object imports ---------------

extern "C" {

std::int32_t PPCOpen(char const* name, std::int32_t mode)
{
    if (mode != mode_oldfile)
        refuse("PPCOpen(\"%s\", %d): only the mode for an existing file (1005) opens a tune", name,
            static_cast<int>(mode));
    if (is_device(name))
        return new_handle(handle_kind::device, -1);
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        io_err = errno == EACCES ? error_read_protected : from_errno(errno);
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        io_err = error_object_wrong_type;
        return 0;
    }
    return new_handle(handle_kind::tune, fd);
}

std::int32_t PPCClose(std::int32_t file)
{
    handle& h = handle_of(file, "PPCClose");
    if (h.kind == handle_kind::output)
        refuse("PPCClose: the process's output stream is not the command's to close");
    if (h.fd >= 0)
        close(h.fd);
    h = {handle_kind::free, -1};
    return dos_true;
}

std::int32_t PPCRead(std::int32_t file, void* buffer, std::int32_t length)
{
    handle& h = handle_of(file, "PPCRead");
    if (h.kind == handle_kind::output)
        refuse("PPCRead: a read from the output stream");
    if (h.kind == handle_kind::device || length <= 0)
        return 0;
    ssize_t n = read(h.fd, buffer, static_cast<std::size_t>(length));
    if (n < 0)
        io_err = error_object_in_use;
    return static_cast<std::int32_t>(n);
}

std::int32_t PPCWrite(std::int32_t file, void const* buffer, std::int32_t length)
{
    handle& h = handle_of(file, "PPCWrite");
    if (h.kind != handle_kind::output)
        refuse("PPCWrite: a write into a file that the command opened");
    if (length <= 0)
        return 0;
    if (write_most > 0 && length > write_most)
        length = write_most;
    ssize_t n = write(h.fd, buffer, static_cast<std::size_t>(length));
    return static_cast<std::int32_t>(n);
}

// AmigaDOS's Seek gives the position before the move, and fails on a
// position past the end of the file.
std::int32_t PPCSeek(std::int32_t file, std::int32_t position, std::int32_t mode)
{
    handle& h = handle_of(file, "PPCSeek");
    if (h.kind != handle_kind::tune)
        return h.kind == handle_kind::device ? 0 : -1;
    off_t now = lseek(h.fd, 0, SEEK_CUR);
    struct stat st;
    if (now < 0 || fstat(h.fd, &st) != 0)
        return -1;
    off_t from = mode == -1 ? 0 : mode == 0 ? now : st.st_size;
    if (mode < -1 || mode > 1)
        refuse("PPCSeek: mode %d", static_cast<int>(mode));
    off_t to = from + position;
    if (to < 0 || to > st.st_size || lseek(h.fd, to, SEEK_SET) < 0) {
        io_err = error_seek_error;
        return -1;
    }
    return static_cast<std::int32_t>(now);
}

std::int32_t PPCOutput()
{
    return 1;
}

// A side's cache is kept coherent around a call when it is flushed whole
// (IF_CACHEFLUSHALL), or over an area that is there (IF_CACHEFLUSHAREA with
// a length); IF_CACHEFLUSHNO, an empty area or an unknown mode keeps
// nothing.
constexpr std::uint32_t cache_flush_area = 2;
bool cache_kept(std::uint32_t mode, std::uint32_t length)
{
    return mode == cache_flush_all || (mode == cache_flush_area && length > 0);
}

// The PowerPC reads what the 68k side leaves in memory after every call
// (a Process, a result), so the 68k's cache is to be written back after
// each; the 68k reads the names that a call passes from the PowerPC's
// memory, so for those the PowerPC's is to be written back before.
void check_caches(ppc_call_os const* call, bool passes_names)
{
    if (!cache_kept(call->m68k_cache_mode, call->m68k_length))
        refuse("PPCCallOS(%d): the 68k's cache is not flushed after the call, so the PowerPC may read stale memory",
            static_cast<int>(call->offset));
    if (passes_names && !cache_kept(call->ppc_cache_mode, call->ppc_length))
        refuse("PPCCallOS(%d): the PowerPC's cache is not flushed, so the 68k may read stale names",
            static_cast<int>(call->offset));
}

// exec.library's functions that the object calls: FindTask(NULL),
// OpenLibrary and CloseLibrary.
std::uint32_t call_exec(ppc_call_os const* call)
{
    check_caches(call, call->offset == -552);
    switch (call->offset) {
    case -294:
        if (call->a1 != 0)
            refuse("FindTask: a task by name, where the command asks for its own");
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(process.data()));
    case -552: {
        auto const* name = reinterpret_cast<char const*>(call->a1);
        if (std::strcmp(name, "dos.library") != 0)
            refuse("OpenLibrary(\"%s\"): only dos.library is the command's to open", name);
        if (call->d0 > 40)
            refuse("OpenLibrary(\"dos.library\", %u): a version that no AmigaOS of ppc.library's has", call->d0);
        if (dos_missing)
            return 0;
        ++dos_opens;
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(dos_base));
    }
    case -414:
        if (reinterpret_cast<void*>(call->a1) != dos_base || dos_opens == 0)
            refuse("CloseLibrary: 0x%08x, which the command has not opened", call->a1);
        --dos_opens;
        return 0;
    default: refuse("PPCCallOS: no exec.library function at offset %d here", static_cast<int>(call->offset));
    }
}

std::uint32_t PPCCallOS(ppc_call_os* call)
{
    if (reinterpret_cast<void*>(call->a6) == exec_base)
        return call_exec(call);
    if (reinterpret_cast<void*>(call->a6) != dos_base)
        refuse("PPCCallOS: a6 holds 0x%08x, which is no library that the object opened", call->a6);
    if (dos_opens == 0)
        refuse(
            "PPCCallOS(%d): a call into dos.library, which the command has not opened", static_cast<int>(call->offset));
    auto const* d1 = reinterpret_cast<char const*>(call->d1);
    auto const* d2 = reinterpret_cast<char const*>(call->d2);
    check_caches(call, call->offset == -78 || call->offset == -708);
    switch (call->offset) {
    case -60: return output_missing ? 0 : 1;
    case -78: return static_cast<std::uint32_t>(dos_rename(d1, d2));
    case -132: return static_cast<std::uint32_t>(io_err);
    case -708: return static_cast<std::uint32_t>(dos_is_file_system(d1));
    default: refuse("PPCCallOS: no dos.library function at offset %d here", static_cast<int>(call->offset));
    }
}
}

// --- the loader -----------------------------------------------------------

namespace {

struct import {
    char const* name;
    void* address;
    bool data;
};

std::array<import, 7> const imports{{
    {"PPCOpen", reinterpret_cast<void*>(&PPCOpen), false},
    {"PPCClose", reinterpret_cast<void*>(&PPCClose), false},
    {"PPCRead", reinterpret_cast<void*>(&PPCRead), false},
    {"PPCWrite", reinterpret_cast<void*>(&PPCWrite), false},
    {"PPCSeek", reinterpret_cast<void*>(&PPCSeek), false},
    {"PPCOutput", reinterpret_cast<void*>(&PPCOutput), false},
    {"PPCCallOS", reinterpret_cast<void*>(&PPCCallOS), false},
}};

std::vector<unsigned char> read_object(char const* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        refuse("%s: %s", path, std::strerror(errno));
    std::vector<unsigned char> bytes;
    std::array<unsigned char, 4096> chunk;
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0)
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    std::fclose(f);
    return bytes;
}

template <typename T> T const* at(std::vector<unsigned char> const& file, std::size_t offset, std::size_t count = 1)
{
    if (offset > file.size() || count * sizeof(T) > file.size() - offset)
        refuse("the object is cut short");
    return reinterpret_cast<T const*>(file.data() + offset);
}

// Each imported function is reached through a stub of the object's own
// memory, since a branch reaches only 32 MiB either way:
// lis r12,hi; ori r12,r12,lo; mtctr r12; bctr.
constexpr std::size_t stub_size = 16;
void write_stub(unsigned char* at, void* target)
{
    auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target));
    std::array<std::uint32_t, 4> const code{
        0x3d800000U | (address >> 16), 0x618c0000U | (address & 0xffffU), 0x7d8903a6U, 0x4e800420U};
    std::memcpy(at, code.data(), sizeof code);
}

using entry_point = int (*)(int, char**);

// Loads the object and gives its main.
entry_point load(char const* path)
{
    std::vector<unsigned char> const file = read_object(path);
    auto const* header = at<Elf32_Ehdr>(file, 0);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0)
        refuse("%s: not an ELF file", path);
    if (header->e_ident[EI_CLASS] != ELFCLASS32 || header->e_ident[EI_DATA] != ELFDATA2MSB)
        refuse("%s: not a 32-bit big-endian ELF object", path);
    if (header->e_type != ET_REL)
        refuse("%s: ELF type %u, where ppc.library loads relocatable objects (ET_REL)", path, header->e_type);
    if (header->e_machine != EM_PPC)
        refuse("%s: machine %u, not PowerPC", path, header->e_machine);
    auto const* sections = at<Elf32_Shdr>(file, header->e_shoff, header->e_shnum);
    std::size_t const count = header->e_shnum;
    // ppc.library's loader was written to the System V PowerPC ABI of 1995:
    // a section type that it defines not (GNU's groups and attributes,
    // the later init arrays) is one that it cannot know.
    if (header->e_shstrndx >= count)
        refuse("%s: no section names", path);
    auto const* section_names =
        at<char>(file, sections[header->e_shstrndx].sh_offset, sections[header->e_shstrndx].sh_size);
    std::size_t const section_names_size = sections[header->e_shstrndx].sh_size;
    for (std::size_t i = 0; i < count; ++i) {
        if (sections[i].sh_type > SHT_DYNSYM) {
            std::size_t const n = sections[i].sh_name;
            bool const named =
                n < section_names_size && std::memchr(section_names + n, '\0', section_names_size - n) != nullptr;
            refuse("%s: section %s of type %#x, which the 1995 System V PowerPC ABI does not define", path,
                named ? section_names + n : "?", sections[i].sh_type);
        }
    }

    // Every section that the program holds in memory, in one mapping with
    // the import stubs behind it.
    std::vector<std::size_t> place(count, 0);
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if ((sections[i].sh_flags & SHF_ALLOC) == 0)
            continue;
        std::size_t align = sections[i].sh_addralign > 1 ? sections[i].sh_addralign : 1;
        size = (size + align - 1) / align * align;
        place[i] = size;
        size += sections[i].sh_size;
    }
    size = (size + stub_size - 1) / stub_size * stub_size;
    std::size_t const stubs = size;
    size += imports.size() * stub_size;
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        refuse("cannot map %zu bytes", size);
    auto* memory = static_cast<unsigned char*>(mapped);
    for (std::size_t i = 0; i < count; ++i) {
        if ((sections[i].sh_flags & SHF_ALLOC) != 0 && sections[i].sh_type != SHT_NOBITS)
            std::memcpy(memory + place[i], at<unsigned char>(file, sections[i].sh_offset, sections[i].sh_size),
                sections[i].sh_size);
    }
    for (std::size_t i = 0; i < imports.size(); ++i) {
        if (!imports[i].data)
            write_stub(memory + stubs + i * stub_size, imports[i].address);
    }

    // The symbols' addresses: in a section, absolute, or imported.
    std::size_t table = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (sections[i].sh_type == SHT_SYMTAB)
            table = i;
        if (sections[i].sh_type == SHT_REL)
            refuse("%s: relocations without addends (SHT_REL)", path);
    }
    if (table == count)
        refuse("%s: no symbol table", path);
    auto const* symbols = at<Elf32_Sym>(file, sections[table].sh_offset, sections[table].sh_size / sizeof(Elf32_Sym));
    std::size_t const symbol_count = sections[table].sh_size / sizeof(Elf32_Sym);
    auto const* names =
        at<char>(file, sections[sections[table].sh_link].sh_offset, sections[sections[table].sh_link].sh_size);
    std::size_t const names_size = sections[sections[table].sh_link].sh_size;
    auto name_of = [&](Elf32_Sym const& s) -> char const* {
        if (s.st_name >= names_size || std::memchr(names + s.st_name, '\0', names_size - s.st_name) == nullptr)
            refuse("%s: a symbol's name lies outside its table", path);
        return names + s.st_name;
    };
    std::vector<std::uint32_t> address(symbol_count, 0);
    entry_point entry = nullptr;
    for (std::size_t i = 1; i < symbol_count; ++i) {
        Elf32_Sym const& s = symbols[i];
        char const* name = name_of(s);
        if (ELF32_ST_BIND(s.st_info) > STB_WEAK)
            refuse("%s: symbol %s of binding %u, which the 1995 System V PowerPC ABI does not define", path, name,
                ELF32_ST_BIND(s.st_info));
        if (ELF32_ST_TYPE(s.st_info) > STT_FILE)
            refuse("%s: symbol %s of type %u, which the 1995 System V PowerPC ABI does not define", path, name,
                ELF32_ST_TYPE(s.st_info));
        if (s.st_shndx == SHN_UNDEF) {
            std::size_t k = 0;
            while (k < imports.size() && std::strcmp(imports[k].name, name) != 0)
                ++k;
            if (k == imports.size())
                refuse("%s: unknown import %s", path, name);
            void* target = imports[k].data ? imports[k].address : memory + stubs + k * stub_size;
            address[i] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target));
        } else if (s.st_shndx == SHN_ABS) {
            address[i] = s.st_value;
        } else if (s.st_shndx == SHN_COMMON || s.st_shndx >= count) {
            refuse("%s: symbol %s in section %u, which is not loaded", path, name, s.st_shndx);
        } else {
            address[i] =
                static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(memory + place[s.st_shndx])) + s.st_value;
            if (std::strcmp(name, "main") == 0 && ELF32_ST_BIND(s.st_info) == STB_GLOBAL &&
                ELF32_ST_TYPE(s.st_info) == STT_FUNC)
                entry = reinterpret_cast<entry_point>(address[i]);
        }
    }
    if (entry == nullptr)
        refuse("%s: no function main", path);

    // The relocations, of the four types that the command's code has.
    for (std::size_t i = 0; i < count; ++i) {
        if (sections[i].sh_type != SHT_RELA)
            continue;
        std::size_t target = sections[i].sh_info;
        if (target >= count || (sections[target].sh_flags & SHF_ALLOC) == 0)
            continue;
        auto const* relocations = at<Elf32_Rela>(file, sections[i].sh_offset, sections[i].sh_size / sizeof(Elf32_Rela));
        for (std::size_t r = 0; r < sections[i].sh_size / sizeof(Elf32_Rela); ++r) {
            Elf32_Rela const& rel = relocations[r];
            std::size_t symbol = ELF32_R_SYM(rel.r_info);
            unsigned type = ELF32_R_TYPE(rel.r_info);
            if (symbol >= symbol_count || rel.r_offset + 4 > sections[target].sh_size)
                refuse("%s: a relocation outside its section", path);
            unsigned char* where = memory + place[target] + rel.r_offset;
            auto const p = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(where));
            std::uint32_t const value = address[symbol] + static_cast<std::uint32_t>(rel.r_addend);
            std::uint32_t word;
            std::uint16_t half;
            switch (type) {
            case R_PPC_ADDR32: std::memcpy(where, &value, 4); break;
            case R_PPC_ADDR16_LO:
                half = static_cast<std::uint16_t>(value & 0xffffU);
                std::memcpy(where, &half, 2);
                break;
            case R_PPC_ADDR16_HA:
                half = static_cast<std::uint16_t>(((value + 0x8000U) >> 16) & 0xffffU);
                std::memcpy(where, &half, 2);
                break;
            case R_PPC_REL24: {
                auto const distance = static_cast<std::int32_t>(value - p);
                if (distance < -0x2000000 || distance >= 0x2000000 || (distance & 3) != 0)
                    refuse("%s: a branch out of reach", path);
                std::memcpy(&word, where, 4);
                word = (word & 0xfc000003U) | (static_cast<std::uint32_t>(distance) & 0x03fffffcU);
                std::memcpy(where, &word, 4);
                break;
            }
            default: refuse("%s: relocation type %u, which ppc.library's stand-in does not apply", path, type);
            }
        }
    }
    __builtin___clear_cache(reinterpret_cast<char*>(memory), reinterpret_cast<char*>(memory + size));
    return entry;
}

// exec's base at address 4, as on every Amiga: the page at 0 is this
// program's, under qemu-ppc as on the Amiga.
void place_exec_base()
{
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (page == MAP_FAILED)
        refuse("cannot map the page at address 0 for exec's base: %s", std::strerror(errno));
    if (page != nullptr)
        refuse("the page for exec's base was mapped elsewhere than at address 0");
    // The page's address is 0, which C++ takes for no address at all: the
    // compiler is told no more of it than that it is in a register.
    auto* at = static_cast<unsigned char*>(page);
    asm volatile("" : "+r"(at));
    auto const base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(exec_base));
    std::memcpy(at + exec_base_address, &base, sizeof base);
}

} // namespace

int main(int argc, char** argv)
{
    bool load_only = false;
    bool error_stream = true;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--load-only") == 0)
            load_only = true;
        else if (std::strcmp(argv[first], "--no-error-stream") == 0)
            error_stream = false;
        else if (std::strcmp(argv[first], "--no-dos") == 0)
            dos_missing = true;
        else if (std::strcmp(argv[first], "--no-output") == 0)
            output_missing = true;
        else if (std::strcmp(argv[first], "--write-most") == 0 && first + 1 < argc)
            write_most = static_cast<std::int32_t>(std::atoi(argv[++first]));
        else
            break;
    }
    if (argc <= first) {
        std::fputs(
            "usage: ppc-library [--load-only] [--no-error-stream] [--no-output] [--no-dos] [--write-most N] OBJECT "
            "[ARGUMENT...]\n",
            stderr);
        return 2;
    }
    std::uint32_t const ces = error_stream ? 2 : 0;
    std::memcpy(process.data() + process_ces_offset, &ces, sizeof ces);
    if (!error_stream)
        handles[0].fd = STDERR_FILENO;
    entry_point entry = load(argv[first]);
    if (load_only)
        return 0;
    place_exec_base();
    int status = entry(argc - first, argv + first);
    if (dos_opens != 0)
        refuse("dos.library is left open %d times", dos_opens);
    return status;
}
