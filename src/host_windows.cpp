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

// Reads and writes go in pieces that a DWORD count always holds.
constexpr DWORD io_chunk = 0x10000;

// Windows-1252 is the code page of the PSID format's text fields.
constexpr UINT title_code_page = 1252;

// The command's bytes for a path are WTF-8: UTF-8 that also carries an
// unpaired surrogate, so that every name Windows can give comes back intact.
constexpr unsigned long high_surrogate_first = 0xD800;
constexpr unsigned long high_surrogate_last = 0xDBFF;
constexpr unsigned long low_surrogate_first = 0xDC00;
constexpr unsigned long low_surrogate_last = 0xDFFF;
constexpr unsigned long supplementary_first = 0x10000;
constexpr unsigned long code_point_end = 0x110000;
constexpr unsigned long replacement_character = 0xFFFD;
constexpr unsigned surrogate_bits = 10;
constexpr unsigned continuation_bits = 6;
constexpr unsigned long continuation_tag = 0x80;
constexpr unsigned long continuation_mask = 0x3F;
constexpr unsigned long byte_mask = 0xFF;

// The four UTF-8 forms: code points below limit, and the lead byte's tag and
// payload mask.
struct utf8_form {
    unsigned long limit;
    unsigned long tag;
    unsigned long mask;
};
constexpr std::array<utf8_form, 4> utf8_forms = {{
    {0x80, 0x00, 0x7F},
    {0x800, 0xC0, 0x1F},
    {0x10000, 0xE0, 0x0F},
    {code_point_end, 0xF0, 0x07},
}};

bool is_high_surrogate(unsigned long unit)
{
    return unit >= high_surrogate_first && unit <= high_surrogate_last;
}

bool is_low_surrogate(unsigned long unit)
{
    return unit >= low_surrogate_first && unit <= low_surrogate_last;
}

// The code point at wide[i], and how many units it takes.
unsigned long code_point_at(wchar_t const* wide, std::size_t i, std::size_t* units)
{
    auto unit = static_cast<unsigned long>(wide[i]);
    auto next = static_cast<unsigned long>(wide[i + 1]);
    *units = 1;
    if (!is_high_surrogate(unit) || !is_low_surrogate(next))
        return unit;
    *units = 2;
    return supplementary_first + ((unit - high_surrogate_first) << surrogate_bits) + (next - low_surrogate_first);
}

std::size_t utf8_length(unsigned long code)
{
    std::size_t length = 1;
    while (code >= utf8_forms[length - 1].limit)
        ++length;
    return length;
}

std::size_t wtf8_size(wchar_t const* wide)
{
    std::size_t size = 0;
    std::size_t units = 0;
    for (std::size_t i = 0; wide[i] != 0; i += units)
        size += utf8_length(code_point_at(wide, i, &units));
    return size;
}

char* put_wtf8(wchar_t const* wide, char* out)
{
    std::size_t units = 0;
    for (std::size_t i = 0; wide[i] != 0; i += units) {
        unsigned long code = code_point_at(wide, i, &units);
        std::size_t length = utf8_length(code);
        auto shift = static_cast<unsigned>(continuation_bits * (length - 1));
        *out++ = static_cast<char>(utf8_forms[length - 1].tag | (code >> shift));
        while (shift > 0) {
            shift -= continuation_bits;
            *out++ = static_cast<char>(continuation_tag | ((code >> shift) & continuation_mask));
        }
    }
    *out++ = '\0';
    return out;
}

// Decodes the sequence at bytes[i], giving its code point and length; a byte
// that starts no valid sequence is U+FFFD, one byte long.
unsigned long decode_wtf8(std::string_view bytes, std::size_t i, std::size_t* length)
{
    auto lead = static_cast<unsigned char>(bytes[i]);
    *length = 1;
    for (std::size_t n = 0; n < utf8_forms.size(); ++n) {
        utf8_form const& form = utf8_forms[n];
        if ((lead & ~form.mask & byte_mask) != form.tag)
            continue;
        if (i + n + 1 > bytes.size())
            return replacement_character;
        unsigned long code = lead & form.mask;
        for (std::size_t k = 1; k <= n; ++k) {
            auto byte = static_cast<unsigned char>(bytes[i + k]);
            if ((byte & ~continuation_mask & byte_mask) != continuation_tag)
                return replacement_character;
            code = (code << continuation_bits) | (byte & continuation_mask);
        }
        if (code >= code_point_end)
            return replacement_character;
        *length = n + 1;
        return code;
    }
    return replacement_character;
}

// Decodes WTF-8 into NUL-terminated UTF-16. Gives the number of units, or
// none when the result does not fit.
std::optional<std::size_t> from_wtf8(std::string_view bytes, wchar_t* out, std::size_t room)
{
    std::size_t used = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i < bytes.size(); i += length) {
        unsigned long code = decode_wtf8(bytes, i, &length);
        bool pair = code >= supplementary_first;
        if (used + (pair ? 2 : 1) >= room)
            return std::nullopt;
        if (pair) {
            out[used++] = static_cast<wchar_t>(high_surrogate_first + ((code - supplementary_first) >> surrogate_bits));
            out[used++] = static_cast<wchar_t>(
                low_surrogate_first + ((code - supplementary_first) & ((1UL << surrogate_bits) - 1)));
        } else {
            out[used++] = static_cast<wchar_t>(code);
        }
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
    // The seam keeps the native handle as an integer of pointer size.
    return reinterpret_cast<HANDLE>(file.handle); // NOLINT(performance-no-int-to-ptr)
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
    DWORD want = size > io_chunk ? io_chunk : static_cast<DWORD>(size);
    if (ReadFile(handle_of(*static_cast<host_file*>(context)), buffer, want, &got, nullptr) == 0)
        return -1;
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
    if (GetFileType(file) != FILE_TYPE_DISK || GetFileInformationByHandle(file, &info) == 0 ||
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
    if (MoveFileExW(old_wide.data(), new_wide.data(), 0) != 0)
        return rename_outcome::renamed;
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return rename_outcome::target_exists;
    return rename_outcome::refused;
}
