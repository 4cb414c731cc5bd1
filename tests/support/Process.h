// Runs the real editor binary as a child process: a chosen program name, arguments, working
// directory and environment changes; collects its standard output, its exit status and its
// peak memory.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

struct Child {
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid = -1;
  int out = -1, err = -1;  // read ends of the child's standard output and standard error
  std::string output;      // standard output: the log
  std::string errors;      // standard error
  int status = -1;         // exit status; 128 + n after signal n; -1 while running or unknown
  long peakKb = -1;        // the most memory it had resident, in KiB, once it has ended

  // Reads what is available, waiting up to `ms`; false once both pipes are closed.
  bool Pump(int ms) {
    if (out < 0 && err < 0) return false;
    pollfd p[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    if (poll(p, 2, ms) <= 0) return true;
    Drain(p[0], out, output);
    Drain(p[1], err, errors);
    return true;
  }

  static void Drain(const pollfd& p, int& fd, std::string& to) {
    if (fd < 0 || p.revents == 0) return;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      close(fd);
      fd = -1;
      return;
    }
    to.append(buf, static_cast<size_t>(n));
  }

  // Waits up to `ms` for the child to end; kills it after that. The exit status, or -1 when it
  // had to be killed.
  int Wait(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      Pump(20);
      int st = 0;
      rusage ru{};
      pid_t r = wait4(pid, &st, WNOHANG, &ru);
      if (r == pid) {
        peakKb = ru.ru_maxrss;
        for (int i = 0; i < 200 && Pump(10); ++i) {
        }
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status;
      }
      if (std::chrono::steady_clock::now() > until) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        for (int i = 0; i < 200 && Pump(10); ++i) {
        }
        status = -1;
        return status;
      }
    }
  }

  ~Child() {
    if (status == -1 && pid > 0) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
      }
    }
    if (out >= 0) close(out);
    if (err >= 0) close(err);
  }
};

// Where the editors a test process starts keep their recovery journals unless the test says
// otherwise: a directory of that process, removed with it, never the user's ~/.local/state.
inline const std::string& StateHome() {
  struct Dir {
    std::string path;
    Dir() {
      std::string t = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
      t += "/gbstate.XXXXXX";
      if (mkdtemp(t.data()) != nullptr) path = t;
    }
    ~Dir() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static Dir dir;
  return dir.path;
}

struct Launch {
  std::string exe;                                       // the file run
  std::string name;                                      // argv[0], the program name as invoked
  std::vector<std::string> args;                         // after the name
  std::string cwd;                                       // "" keeps the test's
  std::vector<std::pair<std::string, std::string>> env;  // set ("" value: unset)
  std::vector<std::pair<int, rlim_t>> limits;            // resource limits (soft and hard)
  std::string out;  // a file the standard output goes to ("/dev/full"); "" collects it
};

inline void Spawn(const Launch& l, Child& c) {
  const std::string& state = StateHome();  // made before the fork, removed by this process
  int o[2], e[2];
  if (pipe(o) != 0) return;
  if (pipe(e) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(o[1], 1);
    if (!l.out.empty()) {
      int f = open(l.out.c_str(), O_WRONLY | O_CLOEXEC);
      if (f < 0 || dup2(f, 1) < 0) _exit(124);
    }
    dup2(e[1], 2);
    close(o[0]);
    close(o[1]);
    close(e[0]);
    close(e[1]);
    if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0) _exit(126);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    for (auto& [res, v] : l.limits) {
      rlimit rl{v, v};
      if (setrlimit(res, &rl) != 0) _exit(125);
    }
    for (auto& [k, v] : l.env) {
      if (v.empty())
        unsetenv(k.c_str());
      else
        setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(l.name.c_str()));
    for (auto& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(l.exe.c_str(), argv.data());
    _exit(127);
  }
  close(o[1]);
  close(e[1]);
  c.pid = pid;
  c.out = o[0];
  c.err = e[0];
}

struct Result {
  std::string output;
  std::string errors;
  int status = -1;   // -1: killed after the time allowed
  long peakKb = -1;  // the child's peak resident memory, KiB
};

// Runs to the end (killed after `ms`).
inline Result RunChild(const Launch& l, int ms = 20000) {
  Child c;
  Spawn(l, c);
  c.Wait(ms);
  return {c.output, c.errors, c.status, c.peakKb};
}

}  // namespace TestSupport
