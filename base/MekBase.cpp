// The shared basics: texts, the orderly end, and the plain form of a failed check.
#include "MekBase.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace MekBase {

int argc = 0;
char** argv = nullptr;

namespace {

constexpr int maxFins = 16;
void (*fins[maxFins])();
int finCount = 0;
bool ending = false;

}  // namespace

int OpenRegular(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  int fd;
  do {
    fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  int err = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EACCES;
  if (err == 0) return fd;
  close(fd);
  errno = err;
  return -1;
}

namespace {

bool Install(int sig, struct sigaction& sa, int flags) {
  sa.sa_flags = flags;
  sigemptyset(&sa.sa_mask);
  return sigaction(sig, &sa, nullptr) == 0;
}

}  // namespace

bool Catch(int sig, void (*h)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = h;
  return Install(sig, sa, flags & ~SA_SIGINFO);
}

bool Catch(int sig, void (*h)(int, siginfo_t*, void*), int flags) {
  struct sigaction sa {};
  sa.sa_sigaction = h;
  return Install(sig, sa, flags | SA_SIGINFO);
}

bool IsDefault(int sig) {
  struct sigaction old;
  return sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
         old.sa_handler == SIG_DFL;
}

uint64_t MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

int Cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

// The futex calls take the word's address: an atomic of 32 bits is laid out as its value.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
static_assert(std::atomic<uint32_t>::is_always_lock_free);

void WaitWhile(const std::atomic<uint32_t>& w, uint32_t seen, int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  syscall(SYS_futex, &w, FUTEX_WAIT_PRIVATE, seen, &t, nullptr, 0);
}

void WakeAll(std::atomic<uint32_t>& w) {
  syscall(SYS_futex, &w, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

void AtEnd(void (*fin)()) {
  MEK_CHECK(fin != nullptr, 20);
  MEK_CHECK(finCount < maxFins, 100);
  fins[finCount++] = fin;
}

bool Ending() { return ending; }

void End(int status) {
  if (!ending) {
    ending = true;
    while (finCount > 0) fins[--finCount]();
  }
  std::exit(status);
}

int Len(const char16_t* s) {
  int n = 0;
  while (s[n] != 0) ++n;
  return n;
}

bool Equal(const char16_t* a, const char16_t* b) {
  int i = 0;
  while (a[i] != 0 && a[i] == b[i]) ++i;
  return a[i] == b[i];
}

bool Copy(char16_t* dst, int cap, const char16_t* src) {
  MEK_CHECK(cap > 0, 21);
  int i = 0;
  while (src[i] != 0 && i < cap - 1) {
    dst[i] = src[i];
    ++i;
  }
  dst[i] = 0;
  return src[i] == 0;
}

bool Append(char16_t* dst, int cap, const char16_t* src) {
  int n = 0;
  while (n < cap && dst[n] != 0) ++n;
  MEK_CHECK(n < cap, 20);
  return Copy(dst + n, cap - n, src);
}

std::u16string FromBytes(const char* s) {
  std::u16string r;
  for (; *s != 0; ++s) r.push_back(static_cast<unsigned char>(*s));
  return r;
}

std::string ToBytes(const char16_t* s) {
  std::string r;
  for (; *s != 0; ++s) r.push_back(static_cast<char>(*s & 0xFF));
  return r;
}

std::string ToUtf8(const char16_t* s) {
  std::string r;
  for (; *s != 0; ++s) {
    unsigned c = *s;
    if (c < 0x80) {
      r.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      r.push_back(static_cast<char>(0xC0 + c / 64));
      r.push_back(static_cast<char>(0x80 + c % 64));
    } else {
      r.push_back(static_cast<char>(0xE0 + c / 4096));
      r.push_back(static_cast<char>(0x80 + c / 64 % 64));
      r.push_back(static_cast<char>(0x80 + c % 64));
    }
  }
  return r;
}

std::u16string IntToText(int64_t n) {
  char16_t buf[24];
  int i = 24;
  uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  do {
    buf[--i] = static_cast<char16_t>(u'0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (n < 0) buf[--i] = u'-';
  return std::u16string(buf + i, buf + 24);
}

// Until the trap report takes over, a failed check names its number on the standard error
// stream and ends through the orderly end.
namespace {

void PlainHalt(int n) {
  char msg[32] = "TRAP ";
  int i = 5;
  char digits[12];
  int d = 0;
  unsigned m = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    digits[d++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (n < 0) msg[i++] = '-';
  while (d > 0) msg[i++] = digits[--d];
  msg[i++] = '\n';
  (void)!write(2, msg, static_cast<size_t>(i));
  End(1);
}

// The illegal instruction of a failed check arrives here while no trap report is installed;
// any other illegal instruction gets the default action when it is executed again.
void PlainTrap(int, siginfo_t*, void* ctx) {
  const auto* uc = static_cast<const ucontext_t*>(ctx);
  const auto* pc = reinterpret_cast<const unsigned char*>(uc->uc_mcontext.gregs[REG_RIP]);
  int n = 0;
  if (CheckNumber(pc, uc->uc_mcontext.gregs[REG_RDI], &n)) {
    haltHandler(n);
    std::abort();  // a handler must not return
  }
  signal(SIGILL, SIG_DFL);
}

// Runs before main in every program that holds checks (see mekCheckAnchor).
__attribute__((constructor)) void InstallPlainTrap() {
  if (IsDefault(SIGILL)) Catch(SIGILL, PlainTrap, SA_NODEFER);
}

}  // namespace

void (*haltHandler)(int n) = PlainHalt;

bool CheckNumber(const unsigned char* code, int64_t edi, int* n) {
  if (code[0] != 0x0F || code[1] != 0x0B || code[2] != 'M') return false;
  if (code[3] == 'K') {
    int32_t v;
    std::memcpy(&v, code + 4, sizeof v);
    *n = v;
    return true;
  }
  if (code[3] == 'R') {
    *n = static_cast<int32_t>(edi);
    return true;
  }
  return false;
}

void Halt(int n) {
#if defined(__x86_64__)
  __asm__ volatile("ud2\n\t.byte 0x4d, 0x52" ::"D"(n));
  __builtin_unreachable();
#else
  haltHandler(n);
  std::abort();
#endif
}

}  // namespace MekBase

// Every check refers to this symbol (a relocation that changes no byte), so that a program
// holding checks always links this file and with it the plain handler above.
extern "C" {
extern const char mekCheckAnchor;
const char mekCheckAnchor = 0;
}
