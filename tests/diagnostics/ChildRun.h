// Runs a program as a child process and collects its standard output and error streams and how
// it ended, for the trap report's tests.
#pragma once

#include <sys/types.h>

#include <functional>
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

}  // namespace TrapTest
