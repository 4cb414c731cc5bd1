// The memory the process may still take: the least of the system's available memory, the room
// under the limits of its control groups (version 1 and 2, nested, seen from a namespace) and
// under its address-space and data limits; from stand-in facts, and from the system's own with
// an address-space limit set.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "MekMemory.h"

namespace {

// Checks MekMemory::Room() in two ways. The first test puts a Facts table behind MekMemory's hook,
// so each case decides what the files and limits say and the expected room is exact. The second
// runs with no hook and lowers the address-space limit in forked children, each of which sends its
// room back through a pipe. The hook is process-wide state, so the first test has to take it away
// again before the second can see the real system.
constexpr uint64_t MiB = 1 << 20;
// Serves both ways: as a limit it means that none is set, as an expected room that nothing bounds
// the memory.
constexpr uint64_t none = MekMemory::unknown;

// Facts from a table of files and limits.
struct Facts : MekMemory::Hook {
  std::map<std::string, std::string> files;
  uint64_t as = none, data = none;
  std::string Read(const std::string& path) override {
    auto f = files.find(path);
    // A path missing from the table reads as empty text, which is how a case says that a fact
    // cannot be read.
    return f != files.end() ? f->second : "";
  }
  // Every resource other than RLIMIT_AS is answered with the data limit.
  uint64_t Limit(int resource) override { return resource == RLIMIT_AS ? as : data; }
};

// Writes bytes as a value line of /proc, with the line end included so that entries can be joined:
// 300 MiB gives "307200 kB".
std::string Kb(uint64_t bytes) { return std::to_string(bytes / 1024) + " kB\n"; }

// Only the second line is the memory controller's mount; the tmpfs above it and the cpu mount are
// there to be passed over.
const std::string v1Mounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 36 0:37 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
// The optional field "shared:4" shifts what follows it, so the file system type can only be found
// from the lone dash.
const std::string v2Mounts =
    "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";

TEST(MemoryRoom, TheLeastOfWhatEachLimitLeaves) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    uint64_t as, data;
    // The smallest remainder wins: limits of 1024 MiB address space and 128 MiB data, with 300 and
    // 100 MiB in use, leave 724 and 28, so 28 MiB.
    uint64_t room;
  } cases[] = {
      {"nothing known", {}, none, none, none},
      {"the available memory alone",
       {{"/proc/meminfo", "MemFree: 10 kB\nMemAvailable: 2048 kB\n"}},
       none,
       none,
       2 * MiB},
      {"a version 2 group and the one above it, the nearer without a limit",
       {{"/proc/self/mountinfo", v2Mounts},
        {"/proc/self/cgroup", "0::/user/job\n"},
        {"/sys/fs/cgroup/user/job/memory.max", "max\n"},
        {"/sys/fs/cgroup/user/job/memory.current", "5\n"},
        {"/sys/fs/cgroup/user/memory.max", std::to_string(300 * MiB) + "\n"},
        {"/sys/fs/cgroup/user/memory.current", std::to_string(100 * MiB) + "\n"},
        {"/proc/meminfo", "MemAvailable: " + Kb(8000 * MiB)}},
       none,
       none,
       200 * MiB},
      {"a version 1 memory group, the others' lines passed over",
       {{"/proc/self/mountinfo", v1Mounts},
        {"/proc/self/cgroup", "5:cpu:/x\n4:memory:/api/job\n0::/\n"},
        {"/sys/fs/cgroup/memory/api/job/memory.limit_in_bytes", std::to_string(64 * MiB)},
        {"/sys/fs/cgroup/memory/api/job/memory.usage_in_bytes", std::to_string(60 * MiB)},
        {"/sys/fs/cgroup/memory/api/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/api/memory.usage_in_bytes", "1\n"}},
       none,
       none,
       4 * MiB},
      {"seen from a namespace: the group is the mount's root",
       {{"/proc/self/mountinfo", "30 25 0:26 /job /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/memory.max", std::to_string(50 * MiB)},
        {"/sys/fs/cgroup/memory.current", std::to_string(10 * MiB)}},
       none,
       none,
       40 * MiB},
      {"a mount point with a blank, written as an escape",
       {{"/proc/self/mountinfo", "30 25 0:26 / /mnt/cg\\040two rw - cgroup2 cg rw\n"},
        {"/proc/self/cgroup", "0::/\n"},
        {"/mnt/cg two/memory.max", "1048576"},
        {"/mnt/cg two/memory.current", "0"}},
       none,
       none,
       MiB},
      {"a group over its limit has no room",
       {{"/proc/self/mountinfo", v2Mounts},
        {"/proc/self/cgroup", "0::/a\n"},
        {"/sys/fs/cgroup/a/memory.max", "100"},
        {"/sys/fs/cgroup/a/memory.current", "200"}},
       none,
       none,
       0},
      {"another group whose name begins alike is no group of the mount",
       {{"/proc/self/mountinfo", "30 25 0:26 /a /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/proc/self/cgroup", "0::/ab\n"},
        {"/sys/fs/cgroup/memory.max", "100"},
        {"/sys/fs/cgroup/memory.current", "0"}},
       none,
       none,
       none},
      {"the address space limit less the address space in use",
       {{"/proc/self/status", "VmPeak: 1 kB\nVmSize:\t" + Kb(300 * MiB) + "VmData: " + Kb(MiB)},
        {"/proc/meminfo", "MemAvailable: " + Kb(8000 * MiB)}},
       1024 * MiB,
       none,
       724 * MiB},
      {"the data limit less the data in use",
       {{"/proc/self/status", "VmSize: " + Kb(300 * MiB) + "VmData: " + Kb(100 * MiB)}},
       1024 * MiB,
       128 * MiB,
       28 * MiB},
      {"a limit whose use cannot be read leaves at most itself", {}, 5 * MiB, none, 5 * MiB},
  };
  Facts facts;
  MekMemory::SetHook(&facts);
  for (const Case& c : cases) {
    // The whole table is replaced, so no file of one case is left for the next.
    facts.files = c.files;
    facts.as = c.as;
    facts.data = c.data;
    EXPECT_EQ(MekMemory::Room(), c.room) << c.what;
  }
  // The hook points at a local, so it must be cleared before facts goes out of scope.
  MekMemory::SetHook(nullptr);
}

// The system's own facts: the room is within the available memory, and within an address-space
// limit set on the process.
TEST(MemoryRoom, TheSystemsOwnFactsIncludeTheAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit does not combine with AddressSanitizer";
#endif
  // Taken before any limit is set, as the yardstick for the child's answer.
  uint64_t free = MekMemory::Room();
  ASSERT_GT(free, 16 * MiB) << "this machine has no room at all";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The limit is set in a child, so the test process and later tests keep their own.
  pid_t pid = fork();
  if (pid == 0) {
    rlimit rl{};
    // Reading the present limits first keeps the hard limit as it is; only the soft one is
    // changed.
    getrlimit(RLIMIT_AS, &rl);
    rl.rlim_cur = 64ull << 40;  // far above what is in use, far below "unlimited"
    // A limit that could not be set is sent as 0, which the parent's check for more than 0 turns
    // into a failure.
    uint64_t room = setrlimit(RLIMIT_AS, &rl) == 0 ? MekMemory::Room() : 0;
    ssize_t n = write(fds[1], &room, sizeof room);
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent.
    _exit(n == sizeof room ? 0 : 1);
  }
  // With the parent's write end closed, a child that dies before writing gives end of file here
  // instead of a read that waits forever.
  close(fds[1]);
  uint64_t room = 0;
  ASSERT_EQ(read(fds[0], &room, sizeof room), static_cast<ssize_t>(sizeof room));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  EXPECT_GT(room, 0u);
  // The two readings are made at different moments, so 64 MiB of drift in the available memory is
  // allowed.
  EXPECT_LE(room, free + 64 * MiB) << "the limit is far above the available memory";

  // A limit 100 MiB above the address space in use leaves about that much (what is in use moves
  // a little between the reading of it here and the one the room makes).
  ASSERT_EQ(pipe(fds), 0);
  pid = fork();
  if (pid == 0) {
    long pages = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    // Leaving without a write makes the parent's read come up short, which fails the test.
    if (f == nullptr || fscanf(f, "%ld", &pages) != 1) _exit(1);
    fclose(f);
    rlimit rl{};
    getrlimit(RLIMIT_AS, &rl);
    // The first number of statm counts pages: 2560 pages of 4096 bytes are 10 MiB, so the limit
    // would be 110 MiB and the room about 100.
    rl.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + 100 * MiB;
    uint64_t r = setrlimit(RLIMIT_AS, &rl) == 0 ? MekMemory::Room() : 0;
    ssize_t n = write(fds[1], &r, sizeof r);
    _exit(n == sizeof r ? 0 : 1);
  }
  close(fds[1]);
  ASSERT_EQ(read(fds[0], &room, sizeof room), static_cast<ssize_t>(sizeof room));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  // Accepts 84 to 116 MiB; the 0 sent for a failed setrlimit lies outside.
  EXPECT_NEAR(static_cast<double>(room), 100.0 * MiB, 16.0 * MiB);
}

}  // namespace
