/* The floor of a whole collection's run in one process: a C loop that walks
 * the tree and, for each file, only opens it, reads its title, closes it and
 * renames it into the current directory with the kernel's no-replace rename.
 * It checks nothing and reports nothing, so no real command can be faster.
 *
 * Usage: rename_loop DIR */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static void walk(char *path, size_t size)
{
    DIR *dir = opendir(path);
    struct dirent *e;
    if (dir == NULL)
        return;
    while ((e = readdir(dir)) != NULL) {
        size_t n = strlen(e->d_name);
        if (e->d_name[0] == '.' && (n == 1 || (n == 2 && e->d_name[1] == '.')))
            continue;
        if (size + 1 + n >= PATH_MAX)
            continue;
        path[size] = '/';
        memcpy(path + size + 1, e->d_name, n + 1);
        if (e->d_type == DT_DIR) {
            walk(path, size + 1 + n);
        } else {
            unsigned char head[46];
            char name[32];
            int fd = open(path, O_RDONLY | O_CLOEXEC);
            ssize_t got = fd < 0 ? -1 : read(fd, head, sizeof head);
            size_t t = 0;
            if (fd >= 0)
                close(fd);
            while (got > 22 && t < 24 && (ssize_t)(22 + t) < got && head[22 + t] != 0) {
                name[t] = (char)head[22 + t];
                if (name[t++] == '\n')
                    break;
            }
            if (memchr(name, '/', t) == NULL) {
                memcpy(name + t, ".dat", 5);
                syscall(SYS_renameat2, AT_FDCWD, path, AT_FDCWD, name, 1);
            }
        }
        path[size] = '\0';
    }
    closedir(dir);
}

int main(int argc, char **argv)
{
    char path[PATH_MAX];
    size_t size;
    if (argc != 2 || (size = strlen(argv[1])) >= PATH_MAX)
        return 2;
    memcpy(path, argv[1], size + 1);
    walk(path, size);
    return 0;
}
