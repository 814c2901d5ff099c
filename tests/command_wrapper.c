/* The command as a test needs it changed, run under the name it was started
 * as: with a library preloaded (PRELOAD), with mknod and mknodat refused
 * by the kernel (REFUSE_MKNOD), so that the command claims a name through a
 * descriptor on a file system that would take a node, or with its signal
 * mask left as it is by every change it asks for (UNHELD_SIGNALS), so that
 * a signal can stop it between a claim and its end. A shell wrapper would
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

#if defined(REFUSE_MKNOD) || defined(UNHELD_SIGNALS) || defined(UNFLUSHED)
static int filter_calls(void)
{
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
#ifdef REFUSE_MKNOD
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mknodat, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mknod, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
#elif defined(UNHELD_SIGNALS)
        /* An errno of 0 answers success without making the call. */
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigprocmask, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fdatasync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
#endif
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
#if defined(REFUSE_MKNOD) || defined(UNHELD_SIGNALS) || defined(UNFLUSHED)
    if (filter_calls() != 0) {
        perror("command_wrapper: seccomp");
        return 70;
    }
#endif
    execv(COMMAND, argv);
    perror("command_wrapper: " COMMAND);
    return 70;
}
