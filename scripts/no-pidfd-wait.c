/* Runs a command in which waitid(P_PIDFD, ...) fails with EINVAL, as on a
 * kernel without pidfd waits; everything else passes. Used under qemu-user:
 * Qt's QProcess takes a working waitid(P_PIDFD) as the sign that
 * clone(CLONE_PIDFD) works, but qemu-user refuses that clone, and QProcess is
 * then left holding pid -1 (a kill of it is a kill(-1)). With the probe
 * failing, QProcess starts its children with a plain fork.
 *   no-pidfd-wait COMMAND [ARG...]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

#if defined(__x86_64__)
#define HOST_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define HOST_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "no seccomp architecture known for this host"
#endif

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: no-pidfd-wait COMMAND [ARG...]\n");
        return 2;
    }

    /* The id type is an int: the low word of the first argument (both hosts
     * above are little-endian). */
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, HOST_AUDIT_ARCH, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_waitid, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, P_PIDFD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {.len = sizeof filter / sizeof filter[0], .filter = filter};

    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        fprintf(stderr, "no-pidfd-wait: cannot install the filter: %s\n", strerror(errno));
        return 126;
    }
    /* Qt's own probe, as it makes it: it must now fail with EINVAL. */
    errno = 0;
    if (syscall(SYS_waitid, P_PIDFD, INT_MAX, NULL, WEXITED | WNOHANG, NULL) != -1 || errno != EINVAL) {
        fprintf(stderr, "no-pidfd-wait: waitid(P_PIDFD) still answers (errno %d)\n", errno);
        return 126;
    }

    execvp(argv[1], argv + 1);
    fprintf(stderr, "no-pidfd-wait: %s: %s\n", argv[1], strerror(errno));
    return 127;
}
