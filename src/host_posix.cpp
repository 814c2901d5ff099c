// Host file services for POSIX systems (Linux, macOS and the BSDs).
#include "host_posix.h"

#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif
#if defined(__APPLE__)
#include <stdio.h>
#endif

namespace {

int rename_noreplace_call(char const* old_path, char const* new_path)
{
#if defined(__linux__) && defined(SYS_renameat2)
    // Called through syscall() so that a C library without a renameat2
    // wrapper still builds; the kernel says ENOSYS if it lacks the call.
    constexpr unsigned int rename_noreplace_flag = 1;
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, old_path, AT_FDCWD, new_path, rename_noreplace_flag));
#elif defined(__APPLE__)
    return renamex_np(old_path, new_path, RENAME_EXCL);
#else
    (void)old_path;
    (void)new_path;
    errno = ENOSYS;
    return -1;
#endif
}

int link_call(char const* old_path, char const* new_path)
{
    // A flag of 0 links the entry itself, as rename would move it, even when
    // it is a symlink.
    return linkat(AT_FDCWD, old_path, AT_FDCWD, new_path, 0);
}

int unlink_call(char const* path)
{
    return unlinkat(AT_FDCWD, path, 0);
}

int identify_call(char const* path, file_identity* identity)
{
    struct stat st {};
    if (fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    identity->device = static_cast<std::uintmax_t>(st.st_dev);
    identity->inode = static_cast<std::uintmax_t>(st.st_ino);
    return 0;
}

int fd_of(host_file file)
{
    return static_cast<int>(file.handle);
}

std::ptrdiff_t read_tune(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return -1;
    ssize_t n = 0;
    do
        n = pread(fd_of(*static_cast<host_file*>(context)), buffer, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return static_cast<std::ptrdiff_t>(n);
}

void write_to_stderr(void* /*context*/, std::string_view const* pieces, std::size_t count)
{
    // The command's messages come in at most five pieces.
    constexpr std::size_t max_pieces = 8;
    std::array<iovec, max_pieces> vec{};
    std::size_t used = 0;
    for (std::size_t i = 0; i < count && used < max_pieces; ++i) {
        if (pieces[i].empty())
            continue;
        vec[used].iov_base = const_cast<char*>(pieces[i].data());
        vec[used].iov_len = pieces[i].size();
        ++used;
    }
    // One writev keeps the message whole; a short write is finished piece by
    // piece. A stream that cannot be written to is given up on silently.
    iovec* next = vec.data();
    while (used > 0) {
        ssize_t n = writev(STDERR_FILENO, next, static_cast<int>(used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        auto left = static_cast<std::size_t>(n);
        while (used > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --used;
        }
        if (used > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
}

bool same_entry(file_identity a, file_identity b)
{
    return a.device == b.device && a.inode == b.inode;
}

// Errors from the atomic no-replace rename that mean only "this kernel or
// file system cannot do it", so that the hard-link way is worth trying.
bool rename_unsupported(int error)
{
    return error == ENOSYS || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

} // namespace

posix_calls posix_system_calls()
{
    return {rename_noreplace_call, link_call, unlink_call, identify_call};
}

rename_outcome posix_rename_noreplace(posix_calls const& calls, char const* old_path, char const* new_name)
{
    if (calls.rename_noreplace(old_path, new_name) == 0)
        return rename_outcome::renamed;
    if (errno == EEXIST)
        return rename_outcome::target_exists;
    if (!rename_unsupported(errno))
        return rename_outcome::refused;

    // The hard link claims the new name atomically: link never replaces an
    // entry. The old name is removed only once the new one is ours.
    file_identity old_identity{};
    if (calls.identify(old_path, &old_identity) != 0)
        return rename_outcome::refused;
    if (calls.link(old_path, new_name) != 0)
        return errno == EEXIST ? rename_outcome::target_exists : rename_outcome::refused;
    if (calls.unlink(old_path) == 0)
        return rename_outcome::renamed;

    // The old name could not be removed, so take the new one back and leave
    // the file with exactly its old name. Another process could in principle
    // swap the new entry between the check and the unlink; no POSIX call
    // closes that window, and the check keeps a stranger's file from removal
    // in all but that case.
    file_identity new_identity{};
    if (calls.identify(new_name, &new_identity) == 0 && same_entry(new_identity, old_identity))
        calls.unlink(new_name);
    return rename_outcome::refused;
}

host_arguments host_command_line(int argc, char** argv)
{
    return {argc, argv};
}

error_stream host_error_stream()
{
    return {nullptr, write_to_stderr};
}

path_syntax host_path_syntax()
{
    return posix_path_syntax;
}

std::optional<host_file> host_open_tune(char const* path)
{
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open; it is
    // refused right after, like every other entry that is not a regular file.
    int fd = 0;
    do
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    return host_file{fd, 0};
}

tune_reader host_tune_reader(host_file* file)
{
    return {file, read_tune};
}

void host_close(host_file file)
{
    close(fd_of(file));
}

rename_outcome host_rename_noreplace(char const* old_path, char const* new_name)
{
    return posix_rename_noreplace(posix_system_calls(), old_path, new_name);
}
