// The command run in-process: arguments, messages and exit statuses.
#include "scratch.h"

#include <vector>

#include "tunetag.h"

namespace {

// A failing case is shown by its name, not as the bytes of its struct.
template <typename Case> auto operator<<(std::ostream& os, Case const& c) -> decltype(c.name, os)
{
    return os << c.name;
}

// Receives the message text from tunetag_run: context is the test's std::string, and the pieces
// are appended in order, so a message handed over in parts or over several calls is compared as
// one text.
void append_pieces(void* context, std::string_view const* pieces, std::size_t count)
{
    auto* out = static_cast<std::string*>(context);
    for (std::size_t i = 0; i < count; ++i)
        out->append(pieces[i]);
}

// The name is the first argument as given, or "tunetag" when the argument vector has none.
std::string usage_for(std::string const& name)
{
    return " Usage: " + name +
        " psidsong.dat \n"
        " Renames a PSID tune file to its tune title plus .dat in the current directory. \n"
        " tunetag 1.0, a small tool of the tunetag project. \n";
}

struct command_case {
    char const* name;
    std::vector<char const*> args; // without the terminating null pointer
    int status;
    // The whole expected error text, compared exactly; empty means that nothing may be written.
    std::string err;
};

std::vector<command_case> const command_cases = {
    {"empty_argument_vector", {}, 1, usage_for("tunetag")},
    {"no_argument", {"./tunetag"}, 1, usage_for("./tunetag")},
    {"two_arguments", {"tt", "tune", "tune"}, 1, usage_for("tt")},
    {"missing_file", {"tunetag", "no such file"}, 1, "Unable to open file: no such file\n"},
    {"directory", {"tunetag", "songs"}, 1, "Unable to open file: songs\n"},
    {"dash_is_a_path", {"tunetag", "-h"}, 1, "Unable to open file: -h\n"},
    {"renames", {"tunetag", "songs/tune1"}, 0, ""},
};

class command : public scratch_dir, public ::testing::WithParamInterface<command_case> {};

TEST_P(command, status_and_messages)
{
    command_case const& c = GetParam();
    // Made for each case, so "directory" fails on a path that exists but is no file.
    std::filesystem::create_directory("songs");
    write_bytes("songs/tune1", tune_with_title("Sample Tune"));
    std::vector<char const*> argv = c.args;
    // The count passed below comes from c.args, so it leaves this null out: {"./tunetag"} gives a
    // count of 1 and two pointers, {} a count of 0 and a lone null.
    argv.push_back(nullptr);
    std::string err;

    int status = tunetag_run(static_cast<int>(c.args.size()), argv.data(), {&err, append_pieces});

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.err);
    // On success the new name is in the current directory, not in songs, and the old one is gone;
    // on failure the tune stays put.
    EXPECT_EQ(entry_exists("Sample Tune.dat"), c.status == 0);
    EXPECT_EQ(entry_exists("songs/tune1"), c.status != 0);
}

INSTANTIATE_TEST_SUITE_P(
    cases, command, ::testing::ValuesIn(command_cases), [](auto const& info) { return std::string(info.param.name); });

// Unlike the empty_argument_vector case, the vector pointer itself is null here.
TEST(command_without_vector, gives_usage)
{
    std::string err;
    EXPECT_EQ(tunetag_run(0, nullptr, {&err, append_pieces}), 1);
    EXPECT_EQ(err, usage_for("tunetag"));
}

} // namespace
