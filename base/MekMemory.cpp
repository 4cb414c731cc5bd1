// The room the process has in memory, from /proc, the control groups' files and its resource
// limits; see MekMemory.h.
#include "MekMemory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace MekMemory {

namespace {

struct SystemHook : Hook {
  std::string Read(const std::string& path) override {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
  }
  uint64_t Limit(int resource) override {
    rlimit rl{};
    if (getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return unknown;
    return rl.rlim_cur;
  }
};

SystemHook systemHook;
Hook* hook = &systemHook;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> r;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

std::vector<std::string> Words(const std::string& line, char sep = ' ') {
  std::vector<std::string> r;
  std::string w;
  std::istringstream in(line);
  while (std::getline(in, w, sep))
    if (!w.empty() || sep != ' ') r.push_back(w);
  return r;
}

// A decimal number that fills `s` (blanks and a line end around it allowed); unknown when it
// is none ("max" among them).
uint64_t Number(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\n"), b = s.find_last_not_of(" \t\n");
  if (a == std::string::npos) return unknown;
  uint64_t v = 0;
  for (size_t i = a; i <= b; ++i) {
    if (s[i] < '0' || s[i] > '9' || v > (unknown - 9) / 10) return unknown;
    v = v * 10 + static_cast<uint64_t>(s[i] - '0');
  }
  return v;
}

// The value of the "Name: 123 kB" line of /proc/meminfo or /proc/self/status, in bytes.
uint64_t Kb(const std::string& text, const std::string& name) {
  for (const std::string& l : Lines(text)) {
    if (l.compare(0, name.size(), name) != 0) continue;
    std::vector<std::string> w = Words(l.substr(name.size()));
    uint64_t v = w.empty() ? unknown : Number(w[0]);
    return v == unknown || v > unknown / 1024 ? unknown : v * 1024;
  }
  return unknown;
}

// What a limit leaves over what is in use; the limit itself when the use is not known.
uint64_t Left(uint64_t limit, uint64_t used) {
  if (limit == unknown || used == unknown) return limit;
  return limit > used ? limit - used : 0;
}

// mountinfo writes blanks, tabs, line ends and backslashes in paths as octal escapes.
std::string Unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    auto oct = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '7'; };
    if (s[i] == '\\' && oct(i + 1) && s[i + 1] <= '3' && oct(i + 2) && oct(i + 3)) {
      r.push_back(
          static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      r.push_back(s[i]);
    }
  }
  return r;
}

// A memory controller's mount: where its hierarchy's `root` is mounted.
struct Mount {
  bool v2;
  std::string root, point;
};

std::vector<Mount> MemoryMounts(const std::string& mountinfo) {
  std::vector<Mount> r;
  for (const std::string& l : Lines(mountinfo)) {
    std::vector<std::string> w = Words(l);
    auto dash = std::find(w.begin(), w.end(), "-");
    if (w.size() < 5 || dash == w.end() || w.end() - dash < 4) continue;
    const std::string& type = dash[1];
    std::vector<std::string> opts = Words(dash[3], ',');
    bool memory = std::find(opts.begin(), opts.end(), "memory") != opts.end();
    if (type == "cgroup2" || (type == "cgroup" && memory))
      r.push_back(Mount{type == "cgroup2", Unescape(w[3]), Unescape(w[4])});
  }
  return r;
}

// The process's group in the version 2 hierarchy ("0::/path") or in the version 1 hierarchy
// that has the memory controller ("4:memory:/path"); "" when it is in none.
std::string GroupOf(const std::string& cgroups, bool v2) {
  for (const std::string& l : Lines(cgroups)) {
    size_t a = l.find(':'), b = a == std::string::npos ? a : l.find(':', a + 1);
    if (b == std::string::npos) continue;
    std::vector<std::string> ctl = Words(l.substr(a + 1, b - a - 1), ',');
    bool memory = std::find(ctl.begin(), ctl.end(), "memory") != ctl.end();
    if (v2 ? l.compare(0, a, "0") == 0 && b == a + 1 : memory) return l.substr(b + 1);
  }
  return "";
}

// The least room under the limits of the group `group` and the groups above it in the mount.
uint64_t GroupRoom(const Mount& m, const std::string& group) {
  if (group.empty() || group.compare(0, m.root.size(), m.root) != 0) return unknown;
  std::string rel = m.root == "/" ? group : group.substr(m.root.size());
  if (!rel.empty() && rel[0] != '/') return unknown;  // a sibling that merely shares a prefix
  const char* limit = m.v2 ? "/memory.max" : "/memory.limit_in_bytes";
  const char* usage = m.v2 ? "/memory.current" : "/memory.usage_in_bytes";
  uint64_t room = unknown;
  for (;;) {
    std::string dir = m.point + (rel == "/" ? "" : rel);
    room = std::min(room, Left(Number(hook->Read(dir + limit)), Number(hook->Read(dir + usage))));
    if (rel.empty() || rel == "/") break;
    rel.erase(rel.rfind('/'));
  }
  return room;
}

}  // namespace

void SetHook(Hook* h) { hook = h != nullptr ? h : &systemHook; }

uint64_t Room() {
  uint64_t room = Kb(hook->Read("/proc/meminfo"), "MemAvailable:");
  const std::string cgroups = hook->Read("/proc/self/cgroup");
  for (const Mount& m : MemoryMounts(hook->Read("/proc/self/mountinfo")))
    room = std::min(room, GroupRoom(m, GroupOf(cgroups, m.v2)));
  const std::string status = hook->Read("/proc/self/status");
  room = std::min(room, Left(hook->Limit(RLIMIT_AS), Kb(status, "VmSize:")));
  room = std::min(room, Left(hook->Limit(RLIMIT_DATA), Kb(status, "VmData:")));
  return room;
}

}  // namespace MekMemory
