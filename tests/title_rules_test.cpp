// The pure title and target-name rules, and the title read over a memory stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tune_title.h"

namespace {

// A failing case is shown by its name, not as the bytes of its struct.
template <typename Case> auto operator<<(std::ostream& os, Case const& c) -> decltype(c.name, os)
{
    // The trailing return type mentions c.name, so this overload drops out for a type without that
    // member, and other values keep their usual stream output.
    return os << c.name;
}

using namespace std::string_literals;

// A header of 22 bytes that is not PSID at all: the rule must not care.
std::string with_field(std::string const& field)
{
    // The field starts at offset 22, so byte k of it sits at file offset 22 + k; the fail_at
    // values of the fault cases are counted from that. NULs inside the field survive, because
    // std::string carries its length.
    return std::string(22, 'x') + field;
}

// A file in memory that can hand out its bytes in small pieces and fail from
// a chosen offset on, to show the reading loop and its stop rules.
struct memory_stream {
    std::string bytes;
    // Upper bound on the bytes handed out per call. It must not be 0, because memory_read would
    // then return 0, its sign for the end of the data.
    std::size_t chunk;
    // First offset that cannot be read: bytes before it are still delivered, and a call that
    // starts at or beyond it fails.
    std::size_t fail_at;
    // Counts the calls of memory_read, including one that fails or finds the end.
    std::size_t reads;
};

// The callback given to tune_reader, with the memory_stream travelling as the untyped context. It
// returns the number of bytes copied, 0 at the end of the data and -1 for a failure.
std::ptrdiff_t memory_read(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    auto* s = static_cast<memory_stream*>(context);
    auto at = static_cast<std::size_t>(offset);
    ++s->reads;
    // Tested before the end of the data, so a fail_at equal to the file size gives an error there
    // and not an end of file.
    if (at >= s->fail_at)
        return -1;
    if (at >= s->bytes.size())
        return 0;
    // The two returns above keep both differences greater than 0, so neither can wrap. With chunk
    // 4 and fail_at 26, a large request at offset 24 of a longer file yields 2 bytes, and the next
    // one at 26 fails.
    std::size_t n = std::min({size, s->chunk, s->bytes.size() - at, s->fail_at - at});
    std::copy_n(s->bytes.data() + at, n, buffer);
    return static_cast<std::ptrdiff_t>(n);
}

// Takes the stream by reference so that the caller can look at its read count afterwards. The
// title's bytes are copied into a string while t still exists.
std::string title_of(memory_stream& stream)
{
    tune_title t = read_tune_title(tune_reader{&stream, memory_read});
    return std::string(title_view(t));
}

// The largest size_t. As a chunk it leaves the piece size to the other limits in memory_read; as
// fail_at it lies beyond any offset these short files reach.
constexpr std::size_t never = static_cast<std::size_t>(-1);

// One row of the title table: file is the complete content, header bytes included, and title is
// the exact result expected from it.
struct title_case {
    char const* name;
    std::string file;
    std::string title;
};

// At most 24 bytes of the field become the title, so A to X remain of the 32-byte row. A NUL ends
// the title and is dropped, while a newline ends it and is kept: 23 letters and a newline make 24
// bytes and fit, but after 24 letters the newline falls outside. Literals with a NUL inside need
// the s suffix, or they would be cut there. The 0xFF row splits its literal because b would
// otherwise be read as a further hex digit.
std::vector<title_case> const title_cases = {
    {"title then NULs", with_field("Sample Tune"s + std::string(21, '\0')), "Sample Tune"},
    {"32 bytes, no NUL or newline", with_field("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"), "ABCDEFGHIJKLMNOPQRSTUVWX"},
    {"field begins with NUL", with_field("\0Hidden"s), ""},
    {"file of exactly 22 bytes", std::string(22, 'x'), ""},
    {"file shorter than 22 bytes", "PSID", ""},
    {"empty file", "", ""},
    {"23 bytes, last not NUL", with_field("Z"), "Z"},
    {"newline as fifth byte", with_field("abcd\nefgh"), "abcd\n"},
    {"newline as first byte", with_field("\nabc"), "\n"},
    {"newline as 24th byte", with_field(std::string(23, 'n') + "\nrest"), std::string(23, 'n') + "\n"},
    {"newline as 25th byte is outside", with_field(std::string(24, 'n') + "\n"), std::string(24, 'n')},
    {"NUL before a newline", with_field("abc\0de\nf"s), "abc"},
    {"bytes behind a NUL are dropped", with_field("ab\0cd\0"s), "ab"},
    {"0xFF is an ordinary byte",
        with_field("a\xff"
                   "b"),
        "a\xff"
        "b"},
    {"high and control bytes kept", with_field("\x01\x7f\x80\xe9 \t"), "\x01\x7f\x80\xe9 \t"},
    {"PSID magic makes no difference", "PSID" + std::string(18, '\0') + "Sample Tune"s + std::string(21, '\0'),
        "Sample Tune"},
    {"carriage return is kept", with_field("dos\r\n"), "dos\r\n"},
    {"field shorter than 24, file ends", with_field("short"), "short"},
};

class title_rule : public ::testing::TestWithParam<title_case> {};

// A file that holds the whole field, or whose title a NUL or a newline
// closes, gives it in one read, and so does an empty one; any other file
// takes a second read, which finds its end.
std::size_t reads_for(std::string const& file)
{
    // An empty file reports its end on the first call, and a file of at least header_read_size
    // bytes can fill the request at once.
    if (file.empty() || file.size() >= header_read_size)
        return 1;
    // The size test keeps substr from throwing for a file shorter than the header, such as the
    // 4-byte one.
    std::string field = file.size() > 22 ? file.substr(22) : "";
    // The search set is a std::string of two characters, so the NUL counts as one of them; a plain
    // C string would end before it. "abcd\nefgh" is closed by its newline and takes 1 read, while
    // "Z" has no closing byte and takes 2.
    return field.find_first_of("\n"s + '\0') != std::string::npos ? 1 : 2;
}

// Checks the read count as well as the title, so a change that adds a needless read fails here
// even when the title stays right. The count is valid only after title_of has run.
TEST_P(title_rule, whole_file_at_once)
{
    memory_stream s{GetParam().file, never, never, 0};
    EXPECT_EQ(title_of(s), GetParam().title);
    EXPECT_EQ(s.reads, reads_for(GetParam().file));
}

// Runs the same table with the smallest possible pieces, so the title must not depend on how the
// reads are split. The read count is left unchecked here.
TEST_P(title_rule, one_byte_per_read)
{
    memory_stream s{GetParam().file, 1, never, 0};
    EXPECT_EQ(title_of(s), GetParam().title);
}

// Calls the rule directly, without a reader, on whatever follows the header. The field is empty
// for a file of 22 bytes or fewer, and may be longer than the 24 bytes a title can hold.
TEST_P(title_rule, pure_rule_on_field_bytes)
{
    std::string const& file = GetParam().file;
    std::string field = file.size() > 22 ? file.substr(22) : "";
    tune_title t = title_from_field(reinterpret_cast<unsigned char const*>(field.data()), field.size());
    EXPECT_EQ(std::string(title_view(t)), GetParam().title);
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique. "empty file" becomes "empty_file"; two names that differ only in punctuation would
// collide. The cast matters because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(cases, title_rule, ::testing::ValuesIn(title_cases), [](auto const& info) {
    std::string n = info.param.name;
    std::replace_if(
        n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return n;
});

// The file is the same for each row, so a row varies just the piece size and the failing offset.
struct stream_fault_case {
    char const* name;
    std::size_t chunk;
    std::size_t fail_at;
    std::string title;
};

class stream_fault : public ::testing::TestWithParam<stream_fault_case> {};

// A read error is not reported to the caller: the title simply ends with the field bytes that
// arrived before it.
TEST_P(stream_fault, ends_title_with_bytes_so_far)
{
    stream_fault_case const& c = GetParam();
    memory_stream s{with_field("Sample Tune"s + std::string(21, '\0')), c.chunk, c.fail_at, 0};
    EXPECT_EQ(title_of(s), c.title);
}

// With fail_at 26, offsets 22 to 25 remain readable, which gives "Samp". With fail_at 40, the 11
// title bytes at 22 to 32 and the NUL at 33 come before the failure, so the title is complete. A
// failure at 22 or earlier leaves it empty.
INSTANTIATE_TEST_SUITE_P(cases, stream_fault,
    ::testing::Values(stream_fault_case{"read_fails_at_once", never, 0, ""},
        stream_fault_case{"read_fails_before_the_field", 5, 10, ""},
        stream_fault_case{"read_fails_at_the_field", never, 22, ""},
        stream_fault_case{"read_fails_after_four_bytes", 2, 26, "Samp"},
        stream_fault_case{"read_fails_after_a_NUL", 4, 40, "Sample Tune"}),
    [](auto const& info) { return std::string(info.param.name); });

// target is compared only when named is true; the rows without a name leave it empty.
struct target_case {
    char const* name;
    std::string title;
    path_syntax syntax;
    bool named;
    std::string target;
};

// A slash refuses the name under all three syntaxes, a colon under volume and Windows, a backslash
// under Windows alone. For reserved words the part before the first dot counts, without trailing
// blanks and in any case: "lpt9 .x" is refused as LPT9, while "x.CON" has the stem "x" and passes.
std::vector<target_case> const target_cases = {
    {"plain title", "Sample Tune", posix_path_syntax, true, "Sample Tune.dat"},
    {"empty title", "", posix_path_syntax, true, ".dat"},
    {"slash gives no name", "Rock/Pop Mix", posix_path_syntax, false, ""},
    {"slash gives no name on volume host", "Rock/Pop Mix", volume_path_syntax, false, ""},
    {"lone slash", "/", posix_path_syntax, false, ""},
    {"colon kept on posix", "Work:Tune", posix_path_syntax, true, "Work:Tune.dat"},
    {"colon gives no name on volume host", "Work:Tune", volume_path_syntax, false, ""},
    {"backslash is no separator here", "A\\B", volume_path_syntax, true, "A\\B.dat"},
    {"24 bytes give 28", std::string(24, 'T'), posix_path_syntax, true, std::string(24, 'T') + ".dat"},
    {"newline kept before suffix", "abcd\n", posix_path_syntax, true, "abcd\n.dat"},
    {"case, blanks and high bytes kept", " My TUNE \xff\x80 ", volume_path_syntax, true, " My TUNE \xff\x80 .dat"},
    {"dots kept", "..", posix_path_syntax, true, "...dat"},
    {"already has suffix", "tune.dat", posix_path_syntax, true, "tune.dat.dat"},
    {"windows plain title", "Sample Tune", windows_path_syntax, true, "Sample Tune.dat"},
    {"windows empty title", "", windows_path_syntax, true, ".dat"},
    {"windows slash", "Rock/Pop", windows_path_syntax, false, ""},
    {"windows backslash", "Rock\\Pop", windows_path_syntax, false, ""},
    {"windows drive letter", "C:x", windows_path_syntax, false, ""},
    {"windows data stream", "a:b", windows_path_syntax, false, ""},
    {"windows 1252 bytes kept", "Caf\xe9 \x80\x9f\xff", windows_path_syntax, true, "Caf\xe9 \x80\x9f\xff.dat"},
    {"windows forbidden characters left to the host", "<?>", windows_path_syntax, true, "<?>.dat"},
    {"reserved CON", "CON", windows_path_syntax, false, ""},
    {"reserved in lower case", "nul", windows_path_syntax, false, ""},
    {"reserved in mixed case", "Aux", windows_path_syntax, false, ""},
    {"reserved AUX in lower case", "aux", windows_path_syntax, false, ""},
    {"reserved AUX upper after lower", "aUX", windows_path_syntax, false, ""},
    {"reserved AUX lower with extension", "aux.txt", windows_path_syntax, false, ""},
    {"reserved PRN in lower case", "prn", windows_path_syntax, false, ""},
    {"reserved COM in lower case", "com5", windows_path_syntax, false, ""},
    {"reserved PRN", "PRN", windows_path_syntax, false, ""},
    {"reserved with extension", "con.txt", windows_path_syntax, false, ""},
    {"reserved with trailing blanks", "COM1  ", windows_path_syntax, false, ""},
    {"reserved blanks before extension", "lpt9 .x", windows_path_syntax, false, ""},
    {"reserved COM superscript one", "COM\xb9", windows_path_syntax, false, ""},
    {"reserved LPT superscript two", "lpt\xb2", windows_path_syntax, false, ""},
    {"reserved LPT superscript three", "LPT\xb3", windows_path_syntax, false, ""},
    {"COM0 is not reserved", "COM0", windows_path_syntax, true, "COM0.dat"},
    {"COM10 is not reserved", "COM10", windows_path_syntax, true, "COM10.dat"},
    {"superscript four is not a port", "COM\xbc", windows_path_syntax, true, "COM\xbc.dat"},
    {"leading blank is not reserved", " CON", windows_path_syntax, true, " CON.dat"},
    {"longer name is not reserved", "CONSOLE", windows_path_syntax, true, "CONSOLE.dat"},
    {"reserved word later is fine", "x.CON", windows_path_syntax, true, "x.CON.dat"},
    {"reserved names are fine on posix", "CON", posix_path_syntax, true, "CON.dat"},
    {"windows device names are names on a volume host", "CON", volume_path_syntax, true, "CON.dat"},
    {"aux is a name on a volume host", "aux", volume_path_syntax, true, "aux.dat"},
};

class target_rule : public ::testing::TestWithParam<target_case> {};

TEST_P(target_rule, builds_name)
{
    target_case const& c = GetParam();
    std::optional<target_name> t = make_target_name(c.title, c.syntax);
    // Must be an ASSERT: it ends the test on a mismatch, so the checks below run only when a name
    // was both expected and made.
    ASSERT_EQ(t.has_value(), c.named);
    if (t) {
        EXPECT_EQ(std::string(target_view(*t)), c.target);
        // The NUL lies just past size and is not counted in it, so a 24-byte title needs room for
        // 29 bytes in all.
        EXPECT_EQ(t->bytes[t->size], '\0');
        EXPECT_EQ(std::string(t->bytes.data()), c.target);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, target_rule, ::testing::ValuesIn(target_cases), [](auto const& info) {
    std::string n = info.param.name;
    std::replace_if(
        n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return n;
});

// Whether the typed path alone shows that the file bears its name: only
// where names keep their case; elsewhere the stored name decides.
struct bears_case {
    char const* name;
    char const* path;
    std::string title;
    path_syntax syntax;
    bool bears;
};

// The comparison covers the whole typed path, so even "./" in front makes it false. On volume and
// Windows syntax identical bytes still give false.
std::vector<bears_case> const bears_cases = {
    {"same bytes on posix", "Sample Tune.dat", "Sample Tune", posix_path_syntax, true},
    {"other case on posix", "sample tune.dat", "Sample Tune", posix_path_syntax, false},
    {"longer path on posix", "Sample Tune.dat.sid", "Sample Tune", posix_path_syntax, false},
    {"shorter path on posix", "Sample Tune.da", "Sample Tune", posix_path_syntax, false},
    {"directory part on posix", "./Sample Tune.dat", "Sample Tune", posix_path_syntax, false},
    {"empty title on posix", ".dat", "", posix_path_syntax, true},
    {"same bytes on a volume host", "Sample Tune.dat", "Sample Tune", volume_path_syntax, false},
    {"same bytes on windows", "Sample Tune.dat", "Sample Tune", windows_path_syntax, false},
};

class bears_rule : public ::testing::TestWithParam<bears_case> {};

TEST_P(bears_rule, tells_from_the_typed_path_only_where_case_is_kept)
{
    bears_case const& c = GetParam();
    std::optional<target_name> t = make_target_name(c.title, c.syntax);
    // Each title in the table must yield a name; without one, the dereference below would have no
    // value to work on.
    ASSERT_TRUE(t);
    EXPECT_EQ(path_is_target(c.path, *t, c.syntax), c.bears);
}

INSTANTIATE_TEST_SUITE_P(cases, bears_rule, ::testing::ValuesIn(bears_cases), [](auto const& info) {
    std::string n = info.param.name;
    std::replace_if(
        n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return n;
});

} // namespace
