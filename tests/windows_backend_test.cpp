// The Windows backend on real scratch directories: open, read and rename.
#include "scratch.h"

#include <functional>
#include <vector>

#include "host.h"

namespace {

// A failing case is shown by its name, not as the bytes of its struct.
template <typename Case> auto operator<<(std::ostream& os, Case const& c) -> decltype(c.name, os)
{
    return os << c.name;
}

namespace fs = std::filesystem;

std::vector<open_case> const open_cases = {
    {"regular_file", [] { write_bytes("tune", tune_with_title("T")); }, "tune", true},
    {"utf8_name", [] { std::ofstream(fs::u8path("caf\xc3\xa9"), std::ios::binary) << "x"; }, "caf\xc3\xa9", true},
    {"missing", [] {}, "nothing", false},
    {"empty_path", [] {}, "", false},
    {"directory", [] { fs::create_directory("songs"); }, "songs", false},
    {"device_nul", [] {}, "NUL", false},
    {"device_nul_with_extension", [] {}, "nul.dat", false},
};

class windows_open : public scratch_dir, public ::testing::WithParamInterface<open_case> {};

TEST_P(windows_open, opens_only_disk_files)
{
    expect_open_result(GetParam());
}

INSTANTIATE_TEST_SUITE_P(cases, windows_open, ::testing::ValuesIn(open_cases),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(scratch_dir, reads_title_from_real_file)
{
    write_bytes("tune", tune_with_title("Sample Tune"));
    std::optional<host_file> f = host_open_tune("tune");
    ASSERT_TRUE(f);
    tune_title t = read_tune_title(host_tune_reader(&*f));
    host_close(*f);
    EXPECT_EQ(std::string(title_view(t)), "Sample Tune");
}

TEST_F(scratch_dir, name_that_is_not_well_formed_utf16_survives)
{
    // The command sees such a name as WTF-8; the backend must give Windows
    // back the very same units, to open it and to rename it.
    fs::path const lone(std::wstring{L'a', wchar_t{0xD800}, L'b'});
    char const* const lone_bytes = "a\xed\xa0\x80"
                                   "b";
    {
        std::ofstream out(lone, std::ios::binary);
        out << tune_with_title("Lone");
    }
    if (!fs::exists(lone))
        GTEST_SKIP() << "this host cannot store a name with an unpaired surrogate (wine keeps names as UTF-8)";
    std::optional<host_file> f = host_open_tune(lone_bytes);
    ASSERT_TRUE(f);
    EXPECT_EQ(host_rename_noreplace(lone_bytes, "new.dat"), rename_outcome::renamed);
    host_close(*f);
    EXPECT_FALSE(fs::exists(lone));
    EXPECT_EQ(read_bytes("new.dat"), tune_with_title("Lone"));
}

// Another program may rename the tune while the command holds it open, which
// Windows allows only because the open shares deletion; the handle still
// reads the file under its new name.
TEST_F(scratch_dir, renames_while_the_file_is_held_open)
{
    write_bytes("tune", tune_with_title("Held"));
    std::optional<host_file> held = host_open_tune("tune");
    ASSERT_TRUE(held);
    EXPECT_EQ(host_rename_noreplace("tune", "Held.dat"), rename_outcome::renamed);
    tune_title t = read_tune_title(host_tune_reader(&*held));
    host_close(*held);
    EXPECT_EQ(std::string(title_view(t)), "Held");
    EXPECT_FALSE(entry_exists("tune"));
    EXPECT_EQ(read_bytes("Held.dat"), tune_with_title("Held"));
}

struct rename_case {
    char const* name;
    std::function<void()> setup;
    char const* old_path;
    char const* new_name;                  // title bytes plus ".dat", as the command passes them
    std::wstring new_wide;                 // the name that must stand afterwards, when renamed
    std::optional<rename_outcome> outcome; // none: Windows may report either, nothing changes
};

std::string const tune_bytes = tune_with_title("Sample Tune");

std::vector<rename_case> const rename_cases = {
    {"renames", [] {}, "songs/tune1", "new.dat", L"new.dat", rename_outcome::renamed},
    {"keeps_existing_file", [] { write_bytes("new.dat", "other"); }, "songs/tune1", "new.dat", L"",
        rename_outcome::target_exists},
    {"keeps_existing_directory", [] { fs::create_directory("new.dat"); }, "songs/tune1", "new.dat", L"",
        rename_outcome::target_exists},
    {"keeps_own_name", [] { write_bytes("new.dat", tune_with_title("Sample Tune")); }, "new.dat", "new.dat", L"",
        std::nullopt},
    {"decodes_windows_1252", [] {}, "songs/tune1", "Caf\xe9 \x80.dat", L"Caf\u00e9 \u20ac.dat",
        rename_outcome::renamed},
    {"forbidden_characters_refused", [] {}, "songs/tune1", "<?>.dat", L"", rename_outcome::refused},
};

class windows_rename : public scratch_dir, public ::testing::WithParamInterface<rename_case> {};

TEST_P(windows_rename, never_replaces)
{
    rename_case const& c = GetParam();
    fs::create_directory("songs");
    if (std::string(c.old_path) != c.new_name)
        write_bytes(c.old_path, tune_bytes);
    c.setup();
    std::string before = fs::is_regular_file("new.dat") ? read_bytes("new.dat") : "";

    // As the command does: the file is opened and closed, then renamed.
    std::optional<host_file> held = host_open_tune(c.old_path);
    ASSERT_TRUE(held);
    host_close(*held);
    rename_outcome outcome = host_rename_noreplace(c.old_path, c.new_name);

    if (c.outcome) {
        EXPECT_EQ(outcome, *c.outcome);
    }
    if (c.outcome == rename_outcome::renamed) {
        EXPECT_FALSE(entry_exists(c.old_path));
        EXPECT_TRUE(fs::exists(fs::path(c.new_wide)));
        return;
    }
    EXPECT_EQ(read_bytes(c.old_path), tune_bytes);
    if (fs::is_regular_file("new.dat")) {
        EXPECT_EQ(read_bytes("new.dat"), before);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, windows_rename, ::testing::ValuesIn(rename_cases),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
