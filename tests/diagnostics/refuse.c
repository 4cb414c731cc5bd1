// Runs a program with some system calls refused, for tests of what it does when the system says
// no: `refuse [--mmap BYTES] [--sigaltstack] [--sigaction SIG]... -- PROGRAM ARGS...`. A seccomp
// filter, which the program inherits, makes an mmap of exactly BYTES fail with ENOMEM, every
// sigaltstack that sets a stack fail with EPERM, and every sigaction that sets a handler for SIG
// fail with EINVAL; all other calls go through.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { maxRules = 64 };
static struct sock_filter prog[maxRules * 8 + 8];
static int n = 0;

static void Put(struct sock_filter f) { prog[n++] = f; }

#define ARG_LO(i) (offsetof(struct seccomp_data, args) + 8 * (i))
#define ARG_HI(i) (offsetof(struct seccomp_data, args) + 8 * (i) + 4)
#define LOAD(at) ((struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, (at)))
#define JEQ(k, t, f) ((struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (k), (t), (f)))
#define RETURN(v) ((struct sock_filter)BPF_STMT(BPF_RET | BPF_K, (v)))

// Refuses syscall `nr` with `err` when its argument `arg` equals `value` (`arg` < 0: any) and
// argument `set` is not 0 (`set` < 0: any).
static void Rule(int nr, int arg, unsigned long long value, int set, int err) {
  int tail = set >= 0 ? 5 : 1;  // the instructions after the value's test, the return included
  int body = (arg >= 0 ? 4 : 0) + tail;
  Put(LOAD(offsetof(struct seccomp_data, nr)));
  Put(JEQ(nr, 0, body));
  if (arg >= 0) {
    Put(LOAD(ARG_LO(arg)));
    Put(JEQ((unsigned)value, 0, 2 + tail));
    Put(LOAD(ARG_HI(arg)));
    Put(JEQ((unsigned)(value >> 32), 0, tail));
  }
  if (set >= 0) {  // the low half or the high half is not 0
    Put(LOAD(ARG_LO(set)));
    Put(JEQ(0, 0, 2));
    Put(LOAD(ARG_HI(set)));
    Put(JEQ(0, 1, 0));
  }
  Put(RETURN(SECCOMP_RET_ERRNO | err));
}

static int Usage(void) {
  fprintf(stderr, "usage: refuse [--mmap BYTES] [--sigaltstack] [--sigaction SIG]... -- PROGRAM\n");
  return 2;
}

int main(int argc, char** argv) {
  Put(LOAD(offsetof(struct seccomp_data, arch)));
  Put(JEQ(AUDIT_ARCH_X86_64, 1, 0));
  Put(RETURN(SECCOMP_RET_ALLOW));
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (n > maxRules * 8) return Usage();
    if (strcmp(argv[i], "--mmap") == 0 && i + 1 < argc) {
      Rule(SYS_mmap, 1, strtoull(argv[++i], NULL, 10), -1, ENOMEM);
    } else if (strcmp(argv[i], "--sigaltstack") == 0) {
      Rule(SYS_sigaltstack, -1, 0, 0, EPERM);  // sigaltstack(ss, old) with a stack to set
    } else if (strcmp(argv[i], "--sigaction") == 0 && i + 1 < argc) {
      // rt_sigaction(sig, act, old, size) with a handler to set.
      Rule(SYS_rt_sigaction, 0, strtoull(argv[++i], NULL, 10), 1, EINVAL);
    } else {
      return Usage();
    }
  }
  if (i + 1 >= argc) return Usage();
  Put(RETURN(SECCOMP_RET_ALLOW));
  struct sock_fprog fp = {(unsigned short)n, prog};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fp) != 0) {
    perror("refuse: seccomp");
    return 2;
  }
  execv(argv[i + 1], argv + i + 1);
  perror("refuse: exec");
  return 2;
}
