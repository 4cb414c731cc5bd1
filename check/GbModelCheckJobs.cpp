// Many models at once: worker processes forked after the game's pictures are decoded (so each
// starts with them), each taking the next model from a counter they share and sending its result
// back through a pipe; the parent hands the results on in the order of the models. Processes,
// not threads: the loader works on the editor's one state.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "GbModelCheck.h"
#include "GbUtils.h"
#include "MekBase.h"

namespace GbModelCheck {

namespace {

// What a worker sends: the model it begins, then its result.
constexpr char begin = 'B';
constexpr char result = 'R';
constexpr size_t head = 9;  // the kind, the model, the length of what follows

struct Worker {
  pid_t pid = -1;
  int fd = -1;           // the read end of its pipe
  std::string in;        // bytes read, not yet taken
  int32_t current = -1;  // the model begun and not finished
};

std::string Frame(char kind, int32_t k, const std::string& body) {
  std::string f(1, kind);
  for (uint32_t v : {static_cast<uint32_t>(k), static_cast<uint32_t>(body.size())})
    for (int i = 0; i < 4; ++i) f += static_cast<char>(v >> (8 * i) & 0xFF);
  return f + body;
}

uint32_t IntAt(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(s[at + i])} << (8 * i);
  return v;
}

// The worker's life: models until none is left, then the end without the parent's orderly end
// (which belongs to the parent).
[[noreturn]] void Work(int fd, std::atomic<int32_t>* next, int32_t n, pid_t parent,
                       const std::function<Result(int32_t)>& check) {
  signal(SIGINT, SIG_IGN);  // Ctrl-C is the parent's to report
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(faulty);
  for (;;) {
    const int32_t k = next->fetch_add(1);
    if (k >= n) break;
    if (!GbUtils::WriteAll(fd, Frame(begin, k, ""))) _exit(faulty);
    std::string body;
    Put(check(k), body);
    if (!GbUtils::WriteAll(fd, Frame(result, k, body))) _exit(faulty);
  }
  _exit(clean);
}

// How a worker ended, for a reader.
std::u16string Ending(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return u"the worker process ended on " +
           (name != nullptr ? u"SIG" + MekBase::FromBytes(name)
                            : u"signal " + MekBase::IntToText(WTERMSIG(status)));
  }
  return u"the worker process ended with status " + MekBase::IntToText(WEXITSTATUS(status));
}

}  // namespace

void Parallel(int32_t n, int32_t jobs, const std::function<Result(int32_t)>& check,
              const std::function<void(int32_t, Result&)>& take,
              const std::function<Result(int32_t, const std::u16string&)>& stopped) {
  std::vector<std::optional<Result>> done(static_cast<size_t>(n));
  int32_t given = 0;  // results handed on
  auto handOn = [&] {
    while (given < n && done[static_cast<size_t>(given)]) {
      take(given, *done[static_cast<size_t>(given)]);
      done[static_cast<size_t>(given)].reset();
      ++given;
    }
  };

  void* shared = jobs > 1 && n > 1 ? mmap(nullptr, sizeof(std::atomic<int32_t>),
                                          PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)
                                   : MAP_FAILED;
  std::atomic<int32_t>* next =
      shared != MAP_FAILED ? new (shared) std::atomic<int32_t>(0) : nullptr;
  std::vector<Worker> workers;
  const pid_t self = getpid();
  for (int32_t j = 0; next != nullptr && j < std::min(jobs, n); ++j) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) break;
    const pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      for (const Worker& w : workers) close(w.fd);
      Work(p[1], next, n, self, check);
    }
    close(p[1]);
    if (pid < 0) {
      close(p[0]);
      break;
    }
    workers.push_back(Worker{pid, p[0], {}, -1});
  }

  // Results as they come, handed on in order.
  std::vector<pollfd> fds;
  for (size_t open = workers.size(); open > 0;) {
    fds.clear();
    for (const Worker& w : workers) fds.push_back(pollfd{w.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < workers.size(); ++i) {
      Worker& w = workers[i];
      if (w.fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t got = read(w.fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        w.in.append(buf, static_cast<size_t>(got));
        while (w.in.size() >= head && w.in.size() - head >= IntAt(w.in, 5)) {
          const int32_t k = static_cast<int32_t>(IntAt(w.in, 1));
          const size_t len = IntAt(w.in, 5);
          if (k >= 0 && k < n) {
            if (w.in[0] == begin) {
              w.current = k;
            } else {
              Result r;
              if (!Get(std::string_view(w.in).substr(head, len), r))
                r = stopped(k, u"its result came back damaged");
              done[static_cast<size_t>(k)] = std::move(r);
              w.current = -1;
            }
          }
          w.in.erase(0, head + len);
        }
        handOn();
        continue;
      }
      // The worker is done, or gone.
      close(w.fd);
      w.fd = -1;
      --open;
      int status = 0;
      while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (w.current >= 0) {
        done[static_cast<size_t>(w.current)] = stopped(w.current, Ending(status));
        handOn();
      }
    }
  }
  for (Worker& w : workers) {  // only when the parent could not wait for them
    if (w.fd < 0) continue;
    kill(w.pid, SIGKILL);
    close(w.fd);
    waitpid(w.pid, nullptr, 0);
  }
  if (next != nullptr) {
    next->~atomic();
    munmap(shared, sizeof(std::atomic<int32_t>));
  }
  // What no worker took (none could be made, or all are gone): here.
  for (int32_t k = given; k < n; ++k) {
    if (!done[static_cast<size_t>(k)]) done[static_cast<size_t>(k)] = check(k);
    handOn();
  }
}

}  // namespace GbModelCheck
