// The AmigaDOS argument splitter: blanks, the shell's quoting, the line's end, and the room that the caller gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "amiga_args.h"

namespace {

// A failing case is shown by its name, not as the bytes of its struct.
template <typename Case> auto operator<<(std::ostream& os, Case const& c) -> decltype(c.name, os)
{
    // The comma in the trailing return type yields the stream's own type and removes this overload
    // for types without a name member, which keep their usual printing.
    return os << c.name;
}

using namespace std::string_literals;
using arguments = std::vector<std::string>;

// Runs the splitter on buffers of exactly the given sizes and copies the result into strings,
// since the pointers lead into a buffer that is gone on return. None means that the splitter
// refused the line, while an empty list means a line without arguments.
std::optional<arguments> split(std::string_view line, std::size_t room, std::size_t vector_room)
{
    // One byte and one pointer past each room, which must stay untouched.
    std::vector<char> out(room + 1, '#');
    std::vector<char const*> vector(vector_room + 1, nullptr);
    std::optional<std::size_t> count = split_amiga_arguments(line, out.data(), room, vector.data(), vector_room);
    // Both guards are checked before the count is looked at, so a refused line is held to its room
    // as well. These are EXPECT checks because googletest's ASSERT macros cannot stand in a
    // function that returns a value.
    EXPECT_EQ(out[room], '#');
    EXPECT_EQ(vector[vector_room], nullptr);
    if (!count)
        return std::nullopt;
    arguments args;
    // Each string is read up to its NUL, so a terminator that the splitter left out would show as
    // a wrong argument.
    for (std::size_t i = 0; i < *count; ++i)
        args.emplace_back(vector[i]);
    return args;
}

// With all the room that a line can need.
std::optional<arguments> split(std::string_view line)
{
    // Each argument needs its bytes and a NUL. The blank or closing quote that ends an argument
    // pays for that NUL, and the one extra byte covers an argument that ends with the line: "tune"
    // takes 5 bytes.
    return split(line, line.size() + 1, line.size() + 1);
}

struct split_case {
    char const* name;
    // A std::string keeps its length, so the cases written with the s suffix can carry a NUL in
    // the middle of the line.
    std::string line;
    arguments want;
};

// The escape-byte case is written in pieces because b and c are hex digits, which "\x1b" would
// otherwise take in.
std::vector<split_case> const split_cases = {
    {"empty_line", "", {}},
    {"only_a_newline", "\n", {}},
    {"only_blanks", " \t \n", {}},
    {"one_argument", "songs/tune1\n", {"songs/tune1"}},
    {"no_newline_at_the_end", "tune", {"tune"}},
    {"blanks_and_tabs_separate", "  a \t b\t\tc  \n", {"a", "b", "c"}},
    {"volume_and_parent", "Work:tunes /up\n", {"Work:tunes", "/up"}},
    {"quoted_blanks", "\"Sample Tune.sid\"\n", {"Sample Tune.sid"}},
    {"empty_quotes", "\"\" x\n", {"", "x"}},
    {"star_quote", "\"a*\"b\"\n", {"a\"b"}},
    {"star_star", "\"a**b\"\n", {"a*b"}},
    {"star_n_is_newline", "\"a*Nb*nc\"\n", {"a\nb\nc"}},
    {"star_e_is_escape", "\"a*Eb*ec\"\n",
        {"a\x1b"
         "b\x1b"
         "c"}},
    {"star_before_another_byte_gives_it", "\"*a*:\"\n", {"a:"}},
    {"star_at_the_end_stays", "\"ab*", {"ab*"}},
    {"blanks_quote_and_star", "\"a b*\"c**d\"\n", {"a b\"c*d"}},
    {"closing_quote_ends_the_argument", "\"ab\"cd\n", {"ab", "cd"}},
    {"unterminated_quote_ends_at_the_line", "\"a b\n", {"a b"}},
    {"unterminated_quote_without_newline", "x \"a b", {"x", "a b"}},
    {"quote_inside_an_unquoted_argument", "ab\"c d\n", {"ab\"c", "d"}},
    {"star_outside_quotes", "* **\n", {"*", "**"}},
    {"nothing_after_the_newline", "a\nb c\n", {"a"}},
    {"nothing_after_a_nul", "a\0b c\n"s, {"a"}},
    {"nul_inside_quotes_ends_the_line", "\"a\0b\"\n"s, {"a"}},
    {"high_bytes_pass", "caf\xe9 \xff\n", {"caf\xe9", "\xff"}},
};

class split_table : public testing::TestWithParam<split_case> {};

TEST_P(split_table, gives_the_arguments)
{
    split_case const& c = GetParam();
    // The wanted list is wrapped in an optional, so a refusal fails even where no arguments are
    // wanted.
    EXPECT_EQ(split(c.line), std::optional<arguments>{c.want});
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(amiga_args, split_table, testing::ValuesIn(split_cases),
    [](testing::TestParamInfo<split_case> const& info) { return std::string(info.param.name); });

// The room: exactly enough, and one short, for the bytes and for the pointers.
struct room_case {
    char const* name;
    std::string line;
    std::size_t room;
    std::size_t vector_room;
    std::optional<arguments> want;
};

// The line of "ab" and a quoted "c d" needs 3 + 4 = 7 bytes with both NULs, so 6 is refused. The
// longest line needs (amiga_line_max - 2 + 1) + 2 = amiga_line_max + 1 bytes, the size of the
// buffer in amiga_start.
std::vector<room_case> const room_cases = {
    {"bytes_exactly_enough", "ab \"c d\"\n", 7, 2, arguments{"ab", "c d"}},
    {"bytes_one_short", "ab \"c d\"\n", 6, 2, std::nullopt},
    {"bytes_one_short_of_the_last_nul", "abc", 3, 1, std::nullopt},
    {"pointers_exactly_enough", "a b c", 6, 3, arguments{"a", "b", "c"}},
    {"pointers_one_short", "a b c", 6, 2, std::nullopt},
    {"no_room_for_an_empty_line", "", 0, 0, arguments{}},
    {"empty_argument_needs_its_nul", "\"\"", 0, 1, std::nullopt},
    {"longest_line_fits_its_length_plus_one", std::string(amiga_line_max - 2, 'x') + " y", amiga_line_max + 1, 2,
        arguments{std::string(amiga_line_max - 2, 'x'), "y"}},
    {"line_longer_than_the_room", std::string(amiga_line_max + 1, 'x'), amiga_line_max + 1, 2, std::nullopt},
};

class room_table : public testing::TestWithParam<room_case> {};

TEST_P(room_table, fits_or_gives_none)
{
    room_case const& c = GetParam();
    EXPECT_EQ(split(c.line, c.room, c.vector_room), c.want);
}

INSTANTIATE_TEST_SUITE_P(amiga_args, room_table, testing::ValuesIn(room_cases),
    [](testing::TestParamInfo<room_case> const& info) { return std::string(info.param.name); });

// A line that is a view into a longer buffer ends where the view ends.
TEST(amiga_args, view_ends_where_it_is_cut)
{
    std::string const buffer = "\"a b\" cd ef";
    // A string_view's substr copies nothing, so the rest of the buffer still follows the cut in
    // memory, and reading on would give "a b" here.
    EXPECT_EQ(split(std::string_view{buffer}.substr(0, 3)), (arguments{"a "}));
    // The parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(split(std::string_view{buffer}.substr(0, 7)), (arguments{"a b", "c"}));
}

} // namespace
