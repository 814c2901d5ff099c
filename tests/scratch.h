// A fresh scratch directory that a test works in, and small file helpers.
#ifndef TUNETAG_TESTS_SCRATCH_H
#define TUNETAG_TESTS_SCRATCH_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <dirent.h>
#include <ftw.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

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
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A tune file: a 22-byte header that is not checked, then the title field.
inline std::string tune_with_title(std::string const& title)
{
    std::string field = title + std::string(32 - (title.size() < 32 ? title.size() : 32), '\0');
    return std::string("PSID\0\x02\0\x7c\0\0\x10\0\0\x03\0\x01\0\x01\0\0\0\0", 22) + field;
}

// Makes a directory below the current one (the build tree when run by CTest)
// and works inside it until the test ends.
class scratch_dir : public ::testing::Test {
protected:
    void SetUp() override
    {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        home_ = cwd;
        std::string pattern = home_ + "/scratch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }

    void TearDown() override
    {
        ASSERT_EQ(chdir(home_.c_str()), 0);
        nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }

    std::string const& dir() const { return dir_; }

private:
    static int remove_entry(char const* path, struct stat const*, int, struct FTW*)
    {
        chmod(path, 0700);
        remove(path);
        return 0;
    }

    std::string home_;
    std::string dir_;
};

#endif
