/* Preloaded into the command for a negative control: statfs calls no file
 * system FUSE, so that the command knows no file system that numbers names
 * apart. The undo on a FUSE pass-through must then fail. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/vfs.h>

#define FUSE_MAGIC 0x65735546
#define EXT4_MAGIC 0xEF53

int statfs(const char *path, struct statfs *buf)
{
    int (*real)(const char *, struct statfs *) = (int (*)(const char *, struct statfs *))dlsym(RTLD_NEXT, "statfs");
    int result = real(path, buf);
    if (result == 0 && (unsigned long)buf->f_type == FUSE_MAGIC)
        buf->f_type = EXT4_MAGIC;
    return result;
}

int statfs64(const char *path, struct statfs64 *buf)
{
    int (*real)(const char *, struct statfs64 *) =
        (int (*)(const char *, struct statfs64 *))dlsym(RTLD_NEXT, "statfs64");
    int result = real(path, buf);
    if (result == 0 && (unsigned long)buf->f_type == FUSE_MAGIC)
        buf->f_type = EXT4_MAGIC;
    return result;
}
