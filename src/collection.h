// The companion command's pure rules: its arguments, which files are tunes,
// the log's escaping, the names a volume folds or refuses, the progress line.
#ifndef TUNETAG_COLLECTION_H
#define TUNETAG_COLLECTION_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// A part of a view, clamped to it: substr would bring in the C++ run-time
// library for the exception that it never throws here.
inline constexpr std::string_view slice(
    std::string_view text, std::size_t at, std::size_t size = std::string_view::npos)
{
    at = at < text.size() ? at : text.size();
    size = size < text.size() - at ? size : text.size() - at;
    return {text.data() + at, size};
}

inline constexpr std::string_view collection_name = "tunetag-collection";
inline constexpr unsigned max_jobs = 256;

struct collection_options {
    bool trial;
    unsigned jobs;
    char const* log;
    char const* summary;
    char const* undo;
    char const* incoming;
    char const* named;
};

enum class collection_request {
    run,
    undo,
    help,
    version,
    usage_error,
};

// What the command line asks for; problem says what is wrong with a
// usage_error, to be shown before the usage text.
struct collection_command {
    collection_request request;
    collection_options options;
    std::string_view problem;
    std::string_view problem_argument;
};

collection_command parse_collection_args(int argc, char const* const* argv);

// A tune is a file whose name ends in ".sid", in any case.
bool is_tune_name(std::string_view name);

// The log's and the summary's form of a path: "\\", "\t", "\n" and "\xHH"
// for every other control byte and DEL, so that each entry is one line and
// no byte of a name can steer a terminal. out has room for 4 bytes of each
// byte of text; the size written is returned.
std::size_t escape_text(std::string_view text, char* out);
inline constexpr std::size_t escaped_room(std::size_t size)
{
    return 4 * size;
}
// The bytes back, into out (room for text.size()); none for a broken escape.
std::optional<std::size_t> unescape_text(std::string_view text, char* out);

// A line of the log: the old path and the new, split at the tab; none for a
// line without one.
struct log_record {
    std::string_view old_path;
    std::string_view new_path;
};
std::optional<log_record> split_log_line(std::string_view line);
inline constexpr std::string_view log_header =
    "# tunetag-collection log: a renamed tune's old path, a tab and its new path a line,"
    " with \\, tabs, newlines and control bytes escaped\n";

// Names on a volume that folds case are one name in any ASCII case, and the
// key of the run's table of names says so.
unsigned char name_key_byte(unsigned char byte, bool folds_case);

// FAT and exFAT hold no name with a control byte or one of "*/:<>?\|", and
// exFAT (and FAT where it is mounted so) only UTF-8 names.
bool fat_refuses_name(std::string_view name, bool needs_utf8);
bool is_utf8(std::string_view text);

// Seconds left, from the pace so far; none until one tune is done.
std::optional<std::uint64_t> seconds_left(std::uint64_t done, std::uint64_t total, std::uint64_t elapsed_ns);

struct progress_counts {
    std::uint64_t done;
    std::uint64_t total;
    std::uint64_t renamed;
    std::uint64_t kept;
};
// "tunes: D of T, renamed: R, kept: K, M:SS left" (or "would rename" in a
// trial); the size written into out, which has room for room bytes.
std::size_t format_progress(
    char* out, std::size_t room, progress_counts counts, bool trial, std::optional<std::uint64_t> left);

#endif
