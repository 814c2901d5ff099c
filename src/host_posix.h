// The POSIX backend's rename, with its system calls passed in so that tests
// can make any one of them fail.
#ifndef TUNETAG_HOST_POSIX_H
#define TUNETAG_HOST_POSIX_H

#include <cstdint>

#include "host.h"

// Device and inode of a directory entry, not following a symlink.
struct file_identity {
    std::uintmax_t device;
    std::uintmax_t inode;
};

// Each call returns 0 or sets errno and returns -1, like the system call.
struct posix_calls {
    int (*rename_noreplace)(char const* old_path, char const* new_path);
    int (*link)(char const* old_path, char const* new_path);
    int (*unlink)(char const* path);
    int (*identify)(char const* path, file_identity* identity);
};

posix_calls posix_system_calls();
rename_outcome posix_rename_noreplace(posix_calls const& calls, char const* old_path, char const* new_name);

#endif
