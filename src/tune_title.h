// Where a PSID header keeps the tune title, and how a title becomes a file name.
#ifndef TUNETAG_TUNE_TITLE_H
#define TUNETAG_TUNE_TITLE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The title field starts at byte 22 of the header. The field is 32 bytes wide,
// but only its first 24 bytes can ever reach the title.
inline constexpr std::size_t title_field_offset = 22;
inline constexpr std::size_t title_max_size = 24;
inline constexpr std::string_view target_suffix = ".dat";
inline constexpr std::size_t target_max_size = title_max_size + target_suffix.size();

// A title holds 0 to 24 bytes, no NUL, and a newline only as its last byte.
struct tune_title {
    std::array<char, title_max_size> bytes;
    std::size_t size;
};

// The target name is NUL-terminated so that it can go straight to the host.
struct target_name {
    std::array<char, target_max_size + 1> bytes;
    std::size_t size;
};

// Whether a name opens a device on Windows: its base (before the first dot,
// trailing blanks ignored) is CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9, in
// any case, or COM or LPT with a superscript digit (Windows-1252 bytes).
bool is_reserved_device_name(std::string_view name);

// A host's path syntax: the bytes that separate names on that host, where
// some names open a device instead of a file, the test for them (a host
// without such names links no test), and whether names that differ only in
// case are one name there.
struct path_syntax {
    std::string_view separators;
    bool (*names_device)(std::string_view name);
    bool folds_case;
};

inline constexpr path_syntax posix_path_syntax{"/", nullptr, false};
// Hosts that write volume names with ":" (such as "Work:tunes") also split
// there; AmigaDOS names are one name in any case.
inline constexpr path_syntax volume_path_syntax{"/:", nullptr, true};
// On Windows ":" also names a drive ("C:x") or a file's data stream ("a:b"),
// and names such as "CON" or "nul.txt" are devices in every directory.
inline constexpr path_syntax windows_path_syntax{"/\\:", is_reserved_device_name, true};

// The header's bytes in front of the title field and the field's first 24:
// all that the title can come from.
inline constexpr std::size_t header_read_size = title_field_offset + title_max_size;

// A file open for binary reading. read_at reads from a byte offset of the
// file and gives the number of bytes read, 0 at the end of the file, or a
// negative value when the read fails.
struct tune_reader {
    void* context;
    std::ptrdiff_t (*read_at)(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size);
};

std::string_view title_view(tune_title const& title);
std::string_view target_view(target_name const& target);

// The pure title rule over the bytes that follow offset 22, as far as they
// could be read (at most 24 are looked at).
tune_title title_from_field(unsigned char const* field, std::size_t size);

// Reads the title from the file, in one read from its start where the host
// gives the bytes asked for. It reports no failure: an unreadable field gives
// an empty title.
tune_title read_tune_title(tune_reader const& reader);

// Gives no name when the title holds one of the syntax's separators, or when
// the name would open a device on a host that has reserved names.
std::optional<target_name> make_target_name(std::string_view title, path_syntax syntax);

// Whether the path as typed shows that the file bears its target name
// already: the same bytes, on a host whose names keep their case. Where
// names that differ in case are one name, a path typed as the target may
// lead to a file stored in another case, and only the stored name tells.
bool path_is_target(char const* path, target_name const& target, path_syntax syntax);

#endif
