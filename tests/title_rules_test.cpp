// The pure title and target-name rules, and the title read over a memory stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "title_rules_table.h"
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
using namespace std::string_view_literals;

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

using title_rules::never;
using title_rules::title_row;

class title_rule : public ::testing::TestWithParam<title_row> {};

// A file that holds the whole field, or whose title a NUL or a newline
// closes, gives it in one read, and so does an empty one; any other file
// takes a second read, which finds its end.
std::size_t reads_for(std::string_view file)
{
    if (file.empty() || file.size() >= header_read_size)
        return 1;
    std::string_view field = file.size() > 22 ? file.substr(22) : "";
    return field.find_first_of("\n\0"sv) != std::string_view::npos ? 1 : 2;
}

TEST_P(title_rule, whole_file_at_once)
{
    memory_stream s{std::string(GetParam().file), never, never, 0};
    EXPECT_EQ(title_of(s), GetParam().title);
    EXPECT_EQ(s.reads, reads_for(GetParam().file));
}

TEST_P(title_rule, one_byte_per_read)
{
    memory_stream s{std::string(GetParam().file), 1, never, 0};
    EXPECT_EQ(title_of(s), GetParam().title);
}

TEST_P(title_rule, pure_rule_on_field_bytes)
{
    std::string_view file = GetParam().file;
    std::string_view field = file.size() > 22 ? file.substr(22) : "";
    tune_title t = title_from_field(reinterpret_cast<unsigned char const*>(field.data()), field.size());
    EXPECT_EQ(std::string(title_view(t)), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(cases, title_rule, ::testing::ValuesIn(title_rules::title_rows), [](auto const& info) {
    std::string n(info.param.name);
    std::replace_if(
        n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return n;
});

using title_rules::fault_row;

class stream_fault : public ::testing::TestWithParam<fault_row> {};

TEST_P(stream_fault, ends_title_with_bytes_so_far)
{
    fault_row const& c = GetParam();
    memory_stream s{std::string(title_rules::fault_file), c.chunk, c.fail_at, 0};
    EXPECT_EQ(title_of(s), c.title);
}

INSTANTIATE_TEST_SUITE_P(cases, stream_fault, ::testing::ValuesIn(title_rules::fault_rows),
    [](auto const& info) { return std::string(info.param.name); });

using title_rules::target_row;

class target_rule : public ::testing::TestWithParam<target_row> {};

TEST_P(target_rule, builds_name)
{
    target_row const& c = GetParam();
    std::optional<target_name> t = make_target_name(c.title, c.syntax);
    ASSERT_EQ(t.has_value(), c.named);
    if (t) {
        EXPECT_EQ(std::string(target_view(*t)), c.target);
        EXPECT_EQ(t->bytes[t->size], '\0');
        EXPECT_EQ(std::string(t->bytes.data()), c.target);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, target_rule, ::testing::ValuesIn(title_rules::target_rows), [](auto const& info) {
    std::string n(info.param.name);
    std::replace_if(
        n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return n;
});

using title_rules::bears_row;

// Whether the typed path alone shows that the file bears its name: only
// where names keep their case; elsewhere the stored name decides.
class bears_rule : public ::testing::TestWithParam<bears_row> {};

TEST_P(bears_rule, tells_from_the_typed_path_only_where_case_is_kept)
{
    bears_row const& c = GetParam();
    std::optional<target_name> t = make_target_name(c.title, c.syntax);
    ASSERT_TRUE(t);
    EXPECT_EQ(path_is_target(c.path, *t, c.syntax), c.bears);
}

INSTANTIATE_TEST_SUITE_P(cases, bears_rule, ::testing::ValuesIn(title_rules::bears_rows), [](auto const& info) {
    std::string n(info.param.name);
    std::replace_if(
        n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return n;
});

} // namespace
