// A fresh scratch directory that a test works in, and small file helpers.
#ifndef TUNETAG_TESTS_SCRATCH_H
#define TUNETAG_TESTS_SCRATCH_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#include "host.h"

inline std::string read_bytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(std::string const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

inline bool entry_exists(std::string const& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// A tune file: a 22-byte header that is not checked, then the title field.
inline std::string tune_with_title(std::string const& title)
{
    std::string field = title + std::string(32 - (title.size() < 32 ? title.size() : 32), '\0');
    return std::string("PSID\0\x02\0\x7c\0\0\x10\0\x10\x03\0\x01\0\x01\0\0\0\0", 22) + field;
}

// An entry to set up, and whether the backend opens it as a tune file.
struct open_case {
    char const* name;
    std::function<void()> setup;
    char const* path;
    bool opens;
};

inline void PrintTo(open_case const& c, std::ostream* os)
{
    *os << c.name;
}

inline void expect_open_result(open_case const& c)
{
    c.setup();
    std::optional<host_file> f = host_open_tune(c.path);
    EXPECT_EQ(f.has_value(), c.opens);
    if (f)
        host_close(*f);
}

// Makes a directory below the current one (the build tree when run by CTest)
// and works inside it until the test ends.
class scratch_dir : public ::testing::Test {
protected:
    // Where the scratch directory is made.
    virtual std::filesystem::path parent() const { return std::filesystem::current_path(); }

    void SetUp() override
    {
        namespace fs = std::filesystem;
        home_ = fs::current_path();
        fs::path const where = parent();
        std::random_device random;
        for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
            fs::path candidate = where / ("tunetag-scratch-" + std::to_string(random()));
            if (fs::create_directory(candidate))
                dir_ = candidate;
        }
        ASSERT_FALSE(dir_.empty());
        fs::current_path(dir_);
    }

    void TearDown() override
    {
        namespace fs = std::filesystem;
        fs::current_path(home_);
        std::error_code error;
        for (auto const& entry : fs::recursive_directory_iterator(dir_, error))
            fs::permissions(
                entry.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, error);
        fs::remove_all(dir_, error);
    }

    std::string dir() const { return dir_.string(); }

private:
    std::filesystem::path home_;
    std::filesystem::path dir_;
};

// A scratch directory that an unprivileged user can reach wherever the build
// tree is (root's home is mode 0700 on Debian): below the system's temporary
// directory.
class reachable_scratch_dir : public scratch_dir {
protected:
    std::filesystem::path parent() const override { return std::filesystem::temp_directory_path(); }
};

#endif
