// Which AmigaDOS paths name a console: "*" alone, and paths on CON: and RAW: in any case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "amiga_console.h"

namespace {

using namespace std::string_literals;

struct console_case {
    char const* name;
    std::string path;
    bool console;
};

std::vector<console_case> const console_cases = {
    {"star", "*", true},
    {"name_that_begins_with_a_star", "*x", false},
    {"two_stars", "**", false},
    {"con_alone", "CON:", true},
    {"con_window", "CON:0/0/640/100/Tunes", true},
    {"raw_window", "RAW:0/0/640/100/Tunes", true},
    {"lower_case", "con:", true},
    {"mixed_case", "rAw:x", true},
    {"longer_device_name", "CONS:x", false},
    {"shorter_device_name", "CO:x", false},
    {"file_named_con", "CON", false},
    {"con_inside_a_path", "Work:CON:", false},
    {"con_after_a_directory", "tunes/CON:", false},
    {"nil_is_left_to_the_system", "NIL:", false},
    {"empty_path", "", false},
    {"nul_is_no_colon", "CON\0"s, false},
};

class console_table : public testing::TestWithParam<console_case> {};

TEST_P(console_table, names_a_console_or_not)
{
    console_case const& c = GetParam();
    EXPECT_EQ(names_console(c.path), c.console);
}

INSTANTIATE_TEST_SUITE_P(amiga_console, console_table, testing::ValuesIn(console_cases),
    [](testing::TestParamInfo<console_case> const& info) { return std::string(info.param.name); });

} // namespace
