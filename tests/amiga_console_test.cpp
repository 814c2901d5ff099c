// Which AmigaDOS paths name a console: "*" alone, and paths on CON: and RAW: in any case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "amiga_console.h"

namespace {

// A failing case is shown by its name, not as the bytes of its struct.
template <typename Case> auto operator<<(std::ostream& os, Case const& c) -> decltype(c.name, os)
{
    return os << c.name;
}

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
    // Each letter in lower case alone, so that every position is folded.
    {"con_first_lower", "cON:", true},
    {"con_second_lower", "CoN:", true},
    {"con_third_lower", "COn:", true},
    {"raw_first_lower", "rAW:", true},
    {"raw_second_lower", "RaW:", true},
    {"raw_third_lower", "RAw:", true},
    {"raw_lower_case", "raw:0/0/640/100/x", true},
    {"longer_device_name", "CONS:x", false},
    {"shorter_device_name", "CO:x", false},
    {"device_that_begins_with_con", "CONSOLE:", false},
    {"device_that_begins_with_raw", "RAWKEY:", false},
    {"device_that_begins_with_raw_in_lower_case", "rawx:", false},
    {"shorter_than_raw", "RA:", false},
    {"one_letter_off", "COM:", false},
    {"file_named_raw", "RAW", false},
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
