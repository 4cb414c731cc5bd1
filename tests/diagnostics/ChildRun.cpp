// fork and exec with two pipes, read with poll until both close, then wait; the child's state
// from /proc.
#include "ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace TrapTest {

namespace {

// The monotonic clock does not jump when the system time is set, so deadlines hold.
long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Whether process pid has stopped, waiting up to two seconds for it.
bool Stopped(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField, name, state;
    in >> pidField >> name >> state;
    // "T" is stopped by a signal, "t" stopped by a tracer.
    if (state == "T" || state == "t") return true;
    usleep(1000);
  }
  return false;
}

}  // namespace

int WaitingIn(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  int n = -1;
  in >> n;
  return n;
}

bool SignalWhileIn(pid_t pid, std::initializer_list<int> calls, int sig) {
  // Once stopped, the process cannot leave the call between the look and the signal. SIGCONT
  // follows in every case, or a process found elsewhere would stay stopped.
  kill(pid, SIGSTOP);
  bool in = false;
  if (Stopped(pid)) {
    int call = WaitingIn(pid);
    for (int c : calls) in = in || call == c;
  }
  if (in) syscall(SYS_tgkill, pid, pid, sig);  // pending at the main thread while it is stopped
  kill(pid, SIGCONT);
  return in;
}

Ended Run(const std::vector<std::string>& argv, const RunOptions& opt) {
  Ended e;
  int out[2], err[2];
  // The pipes' own descriptors close at exec; the copies that dup2 makes on 1 and 2 do not inherit
  // the flag and stay open.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return e;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!opt.dir.empty() && chdir(opt.dir.c_str()) != 0) _exit(127);
    unsetenv("LC_ALL");
    // putenv keeps the pointer itself, hence the copy. LC_ALL is removed before, so that opt.env
    // may set it again.
    for (const std::string& kv : opt.env) putenv(strdup(kv.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // An ignored signal stays ignored across exec, so SIGINT is set back to its default.
    signal(SIGINT, SIG_DFL);
    execv(args[0], args.data());
    _exit(127);
  }
  // The read ends see end of file only once every write end is closed, the parent's too.
  close(out[1]);
  close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  long deadline = NowMs() + opt.timeoutMs;
  while (open > 0) {
    // The 20 ms limit lets onTick and the deadline come round while the child is silent.
    int n = poll(fds, 2, 20);
    if (opt.onTick) opt.onTick(pid);
    if (NowMs() > deadline) {
      e.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t k = read(fds[i].fd, buf, sizeof buf);
      if (k <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? e.out : e.err).append(buf, static_cast<size_t>(k));
      if (i == 0 && opt.onOutput) opt.onOutput(pid, e.out);
    }
  }
  for (pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  e.exited = WIFEXITED(st);
  // The exit code or the signal's number; `exited` tells which.
  e.status = e.exited ? WEXITSTATUS(st) : WIFSIGNALED(st) ? WTERMSIG(st) : -1;
  return e;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> r;
  size_t start = 0;
  // Empty lines count, but a final newline starts no further line: "a\n\nb\n" gives "a", "" and
  // "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    r.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return r;
}

}  // namespace TrapTest
