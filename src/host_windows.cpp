// Host file services for Windows: UTF-16 names, shared opens and MoveFileExW.
#include "host.h"

#include <array>

#include "wtf8.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

namespace {

// Windows paths, long forms included, hold at most 32,767 UTF-16 units.
constexpr std::size_t wide_max = 32768;

// Reads and writes go in pieces that a DWORD count always holds.
constexpr DWORD io_chunk = 0x10000;

// Windows-1252 is the code page of the PSID format's text fields.
constexpr UINT title_code_page = 1252;

// The command's bytes for a path are WTF-8, so that every name Windows can
// give comes back intact. The codec's units are char16_t, of the same size as
// wchar_t here; they meet the Windows calls only through these casts.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows names are UTF-16");

wchar_t const* as_wide(char16_t const* units)
{
    return reinterpret_cast<wchar_t const*>(units);
}

char16_t const* as_units(wchar_t const* wide)
{
    return reinterpret_cast<char16_t const*>(wide);
}

using wide_path = std::array<char16_t, wide_max>;

bool to_wide_path(char const* path, wide_path& wide)
{
    return wtf8_decode(path, wide.data(), wide.size()).has_value();
}

HANDLE handle_of(host_file file)
{
    // The seam keeps the native handle as an integer of pointer size.
    return reinterpret_cast<HANDLE>(file.handle); // NOLINT(performance-no-int-to-ptr)
}

// A read at an offset of a handle opened for synchronous reading; at the end
// of the file it fails with ERROR_HANDLE_EOF, which is no failure here.
std::ptrdiff_t read_tune(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    constexpr unsigned dword_bits = 32;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> dword_bits);
    DWORD got = 0;
    DWORD want = size > io_chunk ? io_chunk : static_cast<DWORD>(size);
    if (ReadFile(handle_of(*static_cast<host_file*>(context)), buffer, want, &got, &at) == 0)
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<std::ptrdiff_t>(got);
}

void write_bytes(HANDLE out, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD done = 0;
        DWORD want = bytes.size() > io_chunk ? io_chunk : static_cast<DWORD>(bytes.size());
        if (WriteFile(out, bytes.data(), want, &done, nullptr) == 0 || done == 0)
            return;
        bytes.remove_prefix(done);
    }
}

// A console shows what the user typed only through its UTF-16 interface;
// anywhere else the message goes as UTF-8 bytes.
void write_to_stderr(void* /*context*/, std::string_view const* pieces, std::size_t count)
{
    HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    bool console = GetConsoleMode(out, &mode) != 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!console) {
            write_bytes(out, pieces[i]);
            continue;
        }
        wide_path wide;
        std::optional<std::size_t> units = wtf8_decode(pieces[i], wide.data(), wide.size());
        DWORD done = 0;
        if (units)
            WriteConsoleW(out, wide.data(), static_cast<DWORD>(*units), &done, nullptr);
    }
}

} // namespace

host_arguments host_command_line(int argc, char** argv)
{
    // The narrow argument vector holds the user's text only as far as the
    // ANSI code page reaches, so the vector is taken anew from UTF-16.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count < 0)
        return {argc, argv};
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i)
        bytes += wtf8_encoded_size(as_units(wide[i])) + 1;
    auto const vector_bytes = sizeof(char*) * (static_cast<std::size_t>(count) + 1);
    void* block = HeapAlloc(GetProcessHeap(), 0, vector_bytes + bytes);
    if (block == nullptr)
        return {argc, argv};
    auto** vector = static_cast<char**>(block);
    char* text = static_cast<char*>(block) + vector_bytes;
    char* const end = text + bytes;
    for (int i = 0; i < count; ++i) {
        std::optional<std::size_t> size = wtf8_encode(as_units(wide[i]), text, static_cast<std::size_t>(end - text));
        if (!size) {
            HeapFree(GetProcessHeap(), 0, block);
            LocalFree(wide);
            return {argc, argv};
        }
        vector[i] = text;
        text += *size + 1;
    }
    vector[count] = nullptr;
    LocalFree(wide);
    return {count, vector};
}

error_stream host_error_stream()
{
    return {nullptr, write_to_stderr};
}

path_syntax host_path_syntax()
{
    return windows_path_syntax;
}

std::optional<host_file> host_open_tune(char const* path)
{
    wide_path wide;
    if (path[0] == '\0' || !to_wide_path(path, wide))
        return std::nullopt;
    // FILE_SHARE_DELETE lets the file be renamed while it is open here.
    HANDLE file = CreateFileW(as_wide(wide.data()), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    // Devices such as CON or NUL, and pipes, are no tune files.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || GetFileInformationByHandle(file, &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(file);
        return std::nullopt;
    }
    return host_file{reinterpret_cast<std::intptr_t>(file), 0};
}

tune_reader host_tune_reader(host_file* file)
{
    return {file, read_tune};
}

void host_close(host_file file)
{
    CloseHandle(handle_of(file));
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): rename's own (old, new) order.
rename_outcome host_rename_noreplace(char const* old_path, char const* new_name)
{
    wide_path old_wide;
    if (!to_wide_path(old_path, old_wide))
        return rename_outcome::refused;
    // The new name is title bytes, so it is decoded as the PSID text it is.
    std::array<wchar_t, target_max_size + 1> new_wide{};
    int units =
        MultiByteToWideChar(title_code_page, 0, new_name, -1, new_wide.data(), static_cast<int>(new_wide.size()));
    if (units <= 0)
        return rename_outcome::refused;
    // Without MOVEFILE_REPLACE_EXISTING this never replaces, and without
    // MOVEFILE_COPY_ALLOWED it never copies to another volume.
    if (MoveFileExW(as_wide(old_wide.data()), new_wide.data(), 0) != 0)
        return rename_outcome::renamed;
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return rename_outcome::target_exists;
    return rename_outcome::refused;
}
