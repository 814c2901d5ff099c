/* The command as a test needs it changed, run under the name it was started
 * as: with a library preloaded (PRELOAD), or with mknod and mknodat refused
 * by the kernel (REFUSE_MKNOD), so that the command claims a name through a
 * descriptor on a file system that would take a node. A shell wrapper would
 * lose the name the command was started as, which its usage text shows. */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifdef REFUSE_MKNOD
static int refuse_mknod(void)
{
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mknodat, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mknod, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof code / sizeof code[0], code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}
#endif

int main(int argc, char **argv)
{
    (void)argc;
#ifdef PRELOAD
    if (setenv("LD_PRELOAD", PRELOAD, 1) != 0) {
        perror("command_wrapper: setenv");
        return 70;
    }
#endif
#ifdef REFUSE_MKNOD
    if (refuse_mknod() != 0) {
        perror("command_wrapper: seccomp");
        return 70;
    }
#endif
    execv(COMMAND, argv);
    perror("command_wrapper: " COMMAND);
    return 70;
}
