// The real editor on the sample model under X: Ctrl-C while it runs (it sleeps, waiting for an
// event once its first picture is shown) writes a trap report headed "keyboard interrupt" that
// reaches GbModelEdit.Main through the system frames of the sleep, and the editor ends with
// status 1.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ChildRun.h"

using namespace TrapTest;

namespace {

// The number of the system call the process waits in, or -1.
int WaitingIn(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  int n = -1;
  in >> n;
  return n;
}

TEST(EditorTrap, InterruptWhileRunningReportsFromMainAndEndsWithStatusOne) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
  RunOptions opt;
  opt.dir = GB_DATA_DIR;
  int sleeping = 0, ticks = 0;
  bool sent = false;
  // Once the loop runs (seen sleeping a few times: in clock_nanosleep, 230, after a picture, or
  // in poll, 7, waiting for an event), or after 10 s.
  opt.onTick = [&](pid_t pid) {
    if (sent) return;
    const int call = WaitingIn(pid);
    sleeping = call == 230 || call == 7 ? sleeping + 1 : 0;
    if (sleeping >= 5 || ++ticks > 500) {
      sent = true;
      kill(pid, SIGINT);
    }
  };
  Ended e = TrapTest::Run({GBMODELEDIT_EXE, "models/ranger"}, opt);
  EXPECT_TRUE(sent);
  EXPECT_FALSE(e.timedOut);
  EXPECT_TRUE(e.exited) << "ended by signal " << e.status << "\n" << e.err;
  EXPECT_EQ(e.status, 1);
  std::vector<std::string> lines = Lines(e.out);
  size_t head = 0;
  while (head < lines.size() && lines[head].rfind("====== ", 0) != 0) ++head;
  ASSERT_LT(head, lines.size()) << e.out << e.err;
  EXPECT_EQ(lines[head], "====== keyboard interrupt ======");
  ASSERT_GE(lines.size(), head + 4);
  EXPECT_EQ(lines[head + 1], "");
  EXPECT_EQ(lines[head + 2].rfind("<system> (pc=", 0), 0u) << lines[head + 2];
  EXPECT_EQ(lines.back(), "==============");
  EXPECT_EQ(lines[lines.size() - 2], "");
  bool main = false, sleep = false, runMain = false;
  for (size_t i = head; i < lines.size(); ++i) {
    main = main || lines[i].rfind("GbModelEdit.Main\t[", 0) == 0;
    sleep = sleep || lines[i].rfind("MekSDL.Delay\t[", 0) == 0 ||
            lines[i].rfind("MekSDL.WaitEvent\t[", 0) == 0;
    runMain = runMain || lines[i].rfind("MekDebug.RunMain\t[", 0) == 0;
  }
  EXPECT_TRUE(main) << e.out;
  EXPECT_TRUE(sleep) << "the pause after a picture or the wait for an event\n" << e.out;
  EXPECT_TRUE(runMain) << e.out;
}

}  // namespace
