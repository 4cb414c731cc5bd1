// Checked reads go through process_vm_readv on the own process, which answers EFAULT for an
// unreadable range; where that call is refused (seccomp), a pipe write does the same test.
#include "MekDebugMem.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace MekDebugMem {

namespace {

bool useVm = true;
int probe[2] = {-1, -1};  // pipe for the fallback: write() refuses unreadable source bytes
pid_t self = 0;

struct Range {
  uint64_t lo, hi;
};
constexpr int maxRanges = 4096;
Range objects[maxRanges];
int numObjects = 0;
Range stack = {0, 0};

constexpr size_t mapsCap = 1 << 20;
char maps[mapsCap];  // the text of /proc/self/maps, read with raw calls

bool VmRead(uint64_t adr, void* dst, size_t n) {
  iovec local = {dst, n};
  iovec remote = {reinterpret_cast<void*>(adr), n};
  return syscall(SYS_process_vm_readv, self, &local, 1, &remote, 1, 0) == static_cast<long>(n);
}

// Probes in pieces that fit into the pipe; the pipe is drained after each piece.
bool PipeRead(uint64_t adr, void* dst, size_t n) {
  char sink[512];
  size_t done = 0;
  while (done < n) {
    size_t k = n - done < sizeof sink ? n - done : sizeof sink;
    const char* src = reinterpret_cast<const char*>(adr + done);
    if (write(probe[1], src, k) != static_cast<ssize_t>(k)) return false;
    if (read(probe[0], sink, k) != static_cast<ssize_t>(k)) return false;
    std::memcpy(static_cast<char*>(dst) + done, sink, k);
    done += k;
  }
  return true;
}

uint64_t Hex(const char*& p) {
  uint64_t v = 0;
  for (;; ++p) {
    char c = *p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return v;
    v = v * 16 + static_cast<uint64_t>(d);
  }
}

void SkipField(const char*& p) {
  while (*p != ' ' && *p != '\n' && *p != 0) ++p;
  while (*p == ' ') ++p;
}

// One line: "lo-hi perms offset dev inode   path". Objects live in every readable and
// writable mapping: the heap, anonymous mappings, stacks and the data of loaded images.
void TakeLine(const char* p) {
  uint64_t lo = Hex(p);
  if (*p++ != '-') return;
  uint64_t hi = Hex(p);
  while (*p == ' ') ++p;
  bool rw = p[0] == 'r' && p[1] == 'w';
  for (int f = 0; f < 4; ++f) SkipField(p);  // perms, offset, device, inode
  if (std::strncmp(p, "[stack]", 7) == 0) stack = {lo, hi};
  if (rw && numObjects < maxRanges) objects[numObjects++] = {lo, hi};
}

}  // namespace

void Start() {
  self = getpid();
  int x = 1, y = 0;
  useVm = VmRead(reinterpret_cast<uint64_t>(&x), &y, sizeof y) && y == 1;
  if (!useVm && probe[0] < 0 && pipe2(probe, O_CLOEXEC | O_NONBLOCK) != 0) probe[0] = -1;
}

bool Read(uint64_t adr, void* dst, size_t n) {
  if (n == 0) return true;
  if (adr + n < adr) return false;
  if (useVm) return VmRead(adr, dst, n);
  if (probe[0] < 0) return false;
  return PipeRead(adr, dst, n);
}

bool Readable(uint64_t adr, size_t n) {
  char buf[64];
  while (n > 0) {
    size_t k = n < sizeof buf ? n : sizeof buf;
    if (!Read(adr, buf, k)) return false;
    adr += k;
    n -= k;
  }
  return true;
}

bool ScanMaps() {
  numObjects = 0;
  stack = {0, 0};
  int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/proc/self/maps", O_RDONLY | O_CLOEXEC));
  if (fd < 0) return false;
  size_t len = 0;
  for (;;) {
    ssize_t k = syscall(SYS_read, fd, maps + len, mapsCap - 1 - len);
    if (k <= 0) break;
    len += static_cast<size_t>(k);
    if (len == mapsCap - 1) break;
  }
  syscall(SYS_close, fd);
  maps[len] = 0;
  for (const char* p = maps; *p != 0;) {
    TakeLine(p);
    while (*p != '\n' && *p != 0) ++p;
    if (*p == '\n') ++p;
  }
  return true;
}

bool InObjectRange(uint64_t adr) {
  for (int i = 0; i < numObjects; ++i) {
    if (adr >= objects[i].lo && adr < objects[i].hi) return true;
  }
  return false;
}

bool SameObjectRange(uint64_t a, uint64_t b) {
  for (int i = 0; i < numObjects; ++i) {
    if (a >= objects[i].lo && a < objects[i].hi) return b >= objects[i].lo && b < objects[i].hi;
  }
  return false;
}

bool StackRange(uint64_t* lo, uint64_t* hi) {
  *lo = stack.lo;
  *hi = stack.hi;
  return stack.hi != 0;
}

int DecText(char* buf, int64_t n) {
  char d[24];
  int k = 0;
  uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  do {
    d[k++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  int i = 0;
  if (n < 0) buf[i++] = '-';
  while (k > 0) buf[i++] = d[--k];
  return i;
}

int HexText(char* buf, uint64_t n) {
  char d[24];
  int k = 0;
  do {
    d[k++] = "0123456789abcdef"[n % 16];
    n /= 16;
  } while (n != 0);
  int i = 0;
  buf[i++] = '0';
  buf[i++] = 'x';
  while (k > 0) buf[i++] = d[--k];
  return i;
}

}  // namespace MekDebugMem
