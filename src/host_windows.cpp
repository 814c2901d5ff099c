// Host file services for Windows: UTF-16 names, shared opens and MoveFileExW.
#include "host.h"

#include <array>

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
using wide_path = std::array<wchar_t, wide_max>;

// Windows-1252 is the code page of the PSID format's text fields.
constexpr UINT title_code_page = 1252;

// The command's bytes for a path are WTF-8: UTF-8 that also carries an
// unpaired surrogate, so that every name Windows can give comes back intact.
std::size_t wtf8_size(wchar_t const* wide)
{
    std::size_t size = 0;
    for (std::size_t i = 0; wide[i] != 0; ++i) {
        auto unit = static_cast<unsigned>(wide[i]);
        bool pair = unit >= 0xd800 && unit <= 0xdbff && wide[i + 1] >= 0xdc00 && wide[i + 1] <= 0xdfff;
        size += unit < 0x80 ? 1 : unit < 0x800 ? 2 : pair ? 4 : 3;
        i += pair ? 1 : 0;
    }
    return size;
}

char* put_wtf8(wchar_t const* wide, char* out)
{
    for (std::size_t i = 0; wide[i] != 0; ++i) {
        auto code = static_cast<unsigned long>(wide[i]);
        auto next = static_cast<unsigned long>(wide[i + 1]);
        if (code >= 0xd800 && code <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
            code = 0x10000 + ((code - 0xd800) << 10) + (next - 0xdc00);
            ++i;
        }
        if (code < 0x80) {
            *out++ = static_cast<char>(code);
        } else if (code < 0x800) {
            *out++ = static_cast<char>(0xc0 | (code >> 6));
            *out++ = static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            *out++ = static_cast<char>(0xe0 | (code >> 12));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            *out++ = static_cast<char>(0x80 | (code & 0x3f));
        } else {
            *out++ = static_cast<char>(0xf0 | (code >> 18));
            *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            *out++ = static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    *out++ = '\0';
    return out;
}

// Decodes WTF-8 into UTF-16; a byte that starts no valid sequence becomes
// U+FFFD. Gives the number of units, or none when the result does not fit.
std::optional<std::size_t> from_wtf8(std::string_view bytes, wchar_t* out, std::size_t room)
{
    std::size_t used = 0;
    auto put = [&](unsigned long unit) {
        if (used + 1 >= room)
            return false;
        out[used++] = static_cast<wchar_t>(unit);
        return true;
    };
    for (std::size_t i = 0; i < bytes.size();) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = lead < 0x80 ? 1
            : (lead >> 5) == 0x6         ? 2
            : (lead >> 4) == 0xe         ? 3
            : (lead >> 3) == 0x1e        ? 4
                                         : 0;
        unsigned long code = length == 1 ? lead
            : length == 2                ? lead & 0x1fu
            : length == 3                ? lead & 0x0fu
                                         : lead & 0x07u;
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto byte = static_cast<unsigned char>(bytes[i + k]);
            valid = (byte & 0xc0) == 0x80;
            code = (code << 6) | (byte & 0x3fu);
        }
        if (!valid) {
            code = 0xfffd;
            length = 1;
        }
        i += length;
        bool ok = code >= 0x10000 ? put(0xd800 + ((code - 0x10000) >> 10)) && put(0xdc00 + ((code - 0x10000) & 0x3ff))
                                  : put(code);
        if (!ok)
            return std::nullopt;
    }
    out[used] = 0;
    return used;
}

bool to_wide_path(char const* path, wide_path& wide)
{
    return from_wtf8(path, wide.data(), wide.size()).has_value();
}

HANDLE handle_of(host_file file)
{
    return reinterpret_cast<HANDLE>(file.handle);
}

bool seek_tune(void* context, std::uint64_t offset)
{
    LARGE_INTEGER distance{};
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle_of(*static_cast<host_file*>(context)), distance, nullptr, FILE_BEGIN) != 0;
}

std::ptrdiff_t read_tune(void* context, unsigned char* buffer, std::size_t size)
{
    DWORD got = 0;
    DWORD want = size > 0xffffu ? 0xffffu : static_cast<DWORD>(size);
    if (!ReadFile(handle_of(*static_cast<host_file*>(context)), buffer, want, &got, nullptr))
        return -1;
    return static_cast<std::ptrdiff_t>(got);
}

void write_bytes(HANDLE out, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD done = 0;
        DWORD want = bytes.size() > 0x10000u ? 0x10000u : static_cast<DWORD>(bytes.size());
        if (!WriteFile(out, bytes.data(), want, &done, nullptr) || done == 0)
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
        static_assert(sizeof(wide_path) < 100000, "the wide buffer lives on the stack");
        wide_path wide;
        std::optional<std::size_t> units = from_wtf8(pieces[i], wide.data(), wide.size());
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
        bytes += wtf8_size(wide[i]) + 1;
    auto const vector_bytes = sizeof(char*) * (static_cast<std::size_t>(count) + 1);
    void* block = HeapAlloc(GetProcessHeap(), 0, vector_bytes + bytes);
    if (block == nullptr)
        return {argc, argv};
    auto** vector = static_cast<char**>(block);
    char* text = static_cast<char*>(block) + vector_bytes;
    for (int i = 0; i < count; ++i) {
        vector[i] = text;
        text = put_wtf8(wide[i], text);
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
    HANDLE file = CreateFileW(wide.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    // Devices such as CON or NUL, and pipes, are no tune files.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(file);
        return std::nullopt;
    }
    return host_file{reinterpret_cast<std::intptr_t>(file)};
}

tune_reader host_tune_reader(host_file* file)
{
    return {file, seek_tune, read_tune};
}

void host_close(host_file file)
{
    CloseHandle(handle_of(file));
}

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
    if (MoveFileExW(old_wide.data(), new_wide.data(), 0))
        return rename_outcome::renamed;
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return rename_outcome::target_exists;
    return rename_outcome::refused;
}
