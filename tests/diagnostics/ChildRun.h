// Runs a program as a child process and collects its standard output and error streams and how
// it ended, for the trap report's tests.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace TrapTest {

struct Ended {
  std::string out, err;
  bool exited = false;
  int status = -1;  // exit status, or the signal that ended it
  bool timedOut = false;
};

struct RunOptions {
  std::string dir;  // working directory; empty: unchanged
  std::vector<std::string> env = {"LANG=C.UTF-8"};
  int timeoutMs = 20000;
  // Called with the output so far whenever more arrives; may act on the child.
  std::function<void(pid_t, const std::string&)> onOutput;
  // Called every 20 ms while the child runs.
  std::function<void(pid_t)> onTick;
};

Ended Run(const std::vector<std::string>& argv, const RunOptions& opt = {});

// The lines of a text (without their line ends; a last piece without one counts too).
std::vector<std::string> Lines(const std::string& text);

// ---- signals that land where a test wants them, however busy the machine ----

// The system calls of every sleep of the C library and of a wait for events.
constexpr int clockNanosleep = 230, pollCall = 7;

// The number of the system call the main thread of process pid waits in, or -1.
int WaitingIn(pid_t pid);
// Stops process pid and looks at it: when its main thread waits in one of the system calls
// `calls`, sends it `sig` before letting the process go on, and is true; else only lets it go on.
// An onTick step: a later tick tries again.
bool SignalWhileIn(pid_t pid, std::initializer_list<int> calls, int sig);

}  // namespace TrapTest
