// The title and target-name rules on the PowerPC, run in the stand-in for ppc.library with the host's own path syntax.
//
// The object has no C library and no GoogleTest, so it carries a table of
// its own and writes its verdicts through the host's error stream, one line
// a case and a closing count; its exit status is the number of failures.
#include <array>

#include "host.h"
#include "tune_title.h"

namespace {

using namespace std::string_view_literals;

// One line of the report, in pieces.
void say(std::array<std::string_view, 4> const& pieces)
{
    error_stream err = host_error_stream();
    err.write(err.context, pieces.data(), pieces.size());
}

// Room for any count in decimal, with one to spare.
constexpr std::size_t decimal_digits = 12;
using decimal_room = std::array<char, decimal_digits>;

std::string_view decimal(std::size_t n, decimal_room& room)
{
    constexpr std::size_t base = 10;
    std::size_t at = room.size();
    do {
        room[--at] = static_cast<char>('0' + n % base);
        n /= base;
    } while (n > 0 && at > 0);
    return {room.data() + at, room.size() - at};
}

// A file in memory, read from a byte offset in pieces of at most chunk
// bytes, that fails from fail_at on.
struct memory_file {
    std::string_view bytes;
    std::size_t chunk;
    std::size_t fail_at;
};

std::ptrdiff_t memory_read(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    auto const* f = static_cast<memory_file const*>(context);
    if (offset >= f->fail_at)
        return -1;
    if (offset >= f->bytes.size())
        return 0;
    std::size_t n = f->bytes.size() - static_cast<std::size_t>(offset);
    n = n < size ? n : size;
    n = n < f->chunk ? n : f->chunk;
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<unsigned char>(f->bytes[static_cast<std::size_t>(offset) + i]);
    return static_cast<std::ptrdiff_t>(n);
}

constexpr std::size_t whole = 1000;
// The title field as the PSID format lays it out.
constexpr std::size_t title_field_size = 32;
constexpr std::string_view header = "PSID\0\2\0\x7c\0\0\x10\0\x10\x03\0\x01\0\x01\0\0\0\0"sv;

// The bytes behind the 22-byte header, how the file gives them, and the
// title that they make.
struct title_case {
    std::string_view name;
    std::string_view field;
    std::size_t chunk;
    std::size_t fail_at;
    std::string_view title;
};

constexpr std::array<title_case, 11> title_cases{{
    {"title followed by NUL padding", "Sample Tune\0\0\0\0\0\0\0\0\0\0"sv, whole, whole, "Sample Tune"},
    {"field of 32 bytes gives its first 24", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", whole, whole,
        "ABCDEFGHIJKLMNOPQRSTUVWX"},
    {"field that begins with NUL", "\0abc"sv, whole, whole, ""},
    {"file of 22 bytes", "", whole, whole, ""},
    {"file of 23 bytes", "Q", whole, whole, "Q"},
    {"newline as the fifth byte ends the title", "abcd\nefgh", whole, whole, "abcd\n"},
    {"NUL before a newline", "abc\0ef\ngh"sv, whole, whole, "abc"},
    {"byte 0xff is a byte",
        "a\xff"
        "b",
        whole, whole,
        "a\xff"
        "b"},
    {"read a byte at a time", "Sample Tune\0"sv, 1, whole, "Sample Tune"},
    {"read that fails after some bytes", "Sample Tune\0"sv, 1, 22 + 6, "Sample"},
    {"read that fails at once", "Sample Tune\0"sv, whole, 0, ""},
}};

// A title, and the name that the host's syntax makes of it, if any.
struct name_case {
    std::string_view name;
    std::string_view title;
    bool gives_name;
    std::string_view target;
};

constexpr std::array<name_case, 7> name_cases{{
    {"plain title", "Sample Tune", true, "Sample Tune.dat"},
    {"title with slash", "Rock/Pop Mix", false, ""},
    {"title with colon, which names a volume here", "Work:Tune", false, ""},
    {"empty title", "", true, ".dat"},
    {"newline kept", "abcd\n", true, "abcd\n.dat"},
    {"CON is a file name here", "CON", true, "CON.dat"},
    {"title of 24 bytes", "ABCDEFGHIJKLMNOPQRSTUVWX", true, "ABCDEFGHIJKLMNOPQRSTUVWX.dat"},
}};

} // namespace

int main()
{
    std::size_t failed = 0;
    std::size_t passed = 0;
    auto verdict = [&](bool ok, std::string_view name) {
        say({ok ? "ok   "sv : "FAIL "sv, name, "\n"});
        (ok ? passed : failed) += 1;
    };
    path_syntax const syntax = host_path_syntax();
    for (title_case const& c : title_cases) {
        std::array<char, header.size() + title_field_size> bytes{};
        for (std::size_t i = 0; i < header.size(); ++i)
            bytes[i] = header[i];
        for (std::size_t i = 0; i < c.field.size(); ++i)
            bytes[header.size() + i] = c.field[i];
        memory_file file{{bytes.data(), header.size() + c.field.size()}, c.chunk, c.fail_at};
        tune_title title = read_tune_title(tune_reader{&file, memory_read});
        verdict(title_view(title) == c.title, c.name);
    }
    for (name_case const& c : name_cases) {
        std::optional<target_name> target = make_target_name(c.title, syntax);
        verdict(target.has_value() == c.gives_name && (!target || target_view(*target) == c.target), c.name);
    }
    // Names in another case are one name here, so only the stored name can
    // tell whether a path typed as the target already bears it.
    std::optional<target_name> own = make_target_name("Sample Tune", syntax);
    verdict(syntax.folds_case && own && !path_is_target("Sample Tune.dat", *own, syntax),
        "a path typed as its target is left to the rename");
    decimal_room a;
    decimal_room b;
    say({decimal(passed, a), " passed, "sv, decimal(failed, b), " failed\n"sv});
    return static_cast<int>(failed);
}
