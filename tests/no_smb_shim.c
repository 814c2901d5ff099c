/* Preloaded into the command for a negative control: statfs calls no file
 * system the kernel's SMB client, so that the command claims names there
 * with the client's no-replace rename, as it did before it knew better. The
 * race across two clients of one share must then fail. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/vfs.h>

#define CIFS_MAGIC 0xFF534D42UL
#define SMB2_MAGIC 0xFE534D42UL
#define EXT4_MAGIC 0xEF53

int statfs(const char *path, struct statfs *buf)
{
    int (*real)(const char *, struct statfs *) = (int (*)(const char *, struct statfs *))dlsym(RTLD_NEXT, "statfs");
    int result = real(path, buf);
    unsigned long type = (unsigned long)buf->f_type & 0xFFFFFFFFUL;
    if (result == 0 && (type == CIFS_MAGIC || type == SMB2_MAGIC))
        buf->f_type = EXT4_MAGIC;
    return result;
}

int statfs64(const char *path, struct statfs64 *buf)
{
    int (*real)(const char *, struct statfs64 *) =
        (int (*)(const char *, struct statfs64 *))dlsym(RTLD_NEXT, "statfs64");
    int result = real(path, buf);
    unsigned long type = (unsigned long)buf->f_type & 0xFFFFFFFFUL;
    if (result == 0 && (type == CIFS_MAGIC || type == SMB2_MAGIC))
        buf->f_type = EXT4_MAGIC;
    return result;
}
