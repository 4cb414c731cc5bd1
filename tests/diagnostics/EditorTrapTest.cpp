// The real editor on the sample model under X: an interrupt (as Ctrl-C gives) while it sleeps
// (waiting for an event once its first picture is shown, or pausing after a picture) writes a
// trap report headed "keyboard interrupt" that reaches GbModelEdit.Main through the system frames
// of the sleep, and the editor ends with status 1 after a line saying what became of the edits.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ChildRun.h"

using namespace TrapTest;

namespace {

TEST(EditorTrap, InterruptWhileRunningReportsFromMainAndEndsWithStatusOne) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
  RunOptions opt;
  opt.dir = GB_DATA_DIR;
  // No recovery journal of the user's for the sample model comes into it.
  char state[] = "/tmp/gbtrapstate.XXXXXX";
  ASSERT_NE(mkdtemp(state), nullptr);
  opt.env.push_back(std::string("XDG_STATE_HOME=") + state);
  opt.timeoutMs = 45000;
  int sightings = 0;
  bool sent = false;
  // Once the loop runs (its sleep seen on three ticks: clock_nanosleep after a picture, poll
  // waiting for an event), the editor is stopped; stopped inside such a sleep, its main thread
  // gets the interrupt before it goes on, so the interrupt lands in the sleep however slowly a
  // busy machine runs the rest. Stopped elsewhere, it goes on and a later tick tries again.
  auto Sleeping = [](pid_t pid) {
    int call = WaitingIn(pid);
    return call == clockNanosleep || call == pollCall;
  };
  opt.onTick = [&](pid_t pid) {
    if (sent) return;
    if (sightings < 3) {
      sightings += Sleeping(pid);
      return;
    }
    sent = SignalWhileIn(pid, {clockNanosleep, pollCall}, SIGINT);
  };
  Ended e = TrapTest::Run({GBMODELEDIT_EXE, "models/ranger"}, opt);
  std::filesystem::remove_all(state);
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
  // The report, and after it what became of the edits not saved.
  EXPECT_EQ(lines.back(), "ended by the trap report: no unsaved point edits");
  EXPECT_EQ(lines[lines.size() - 2], "==============");
  EXPECT_EQ(lines[lines.size() - 3], "");
  bool main = false, sleep = false, runMain = false;
  for (size_t i = head; i < lines.size(); ++i) {
    main = main || lines[i].rfind("GbModelEdit.Main\t[", 0) == 0;
    sleep = sleep || lines[i].rfind("MekSDL.Delay\t[", 0) == 0 ||
            lines[i].rfind("MekSDL.WaitEvent\t[", 0) == 0;
    runMain = runMain || lines[i].rfind("MekDebug.RunMain\t[", 0) == 0;
  }
  EXPECT_TRUE(main) << e.out;
  // Main holds nothing for the whole run that every report would spell out (lists of the start's
  // pictures made the report hundreds of lines long, and a second Ctrl-C landed inside it).
  auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("GbModelEdit.Main\t[", 0) == 0;
  });
  if (at != lines.end() && at + 1 != lines.end()) {
    EXPECT_NE((at + 1)->rfind("\t.", 0), 0u) << "Main's variables in the report: " << *(at + 1);
  }
  EXPECT_TRUE(sleep) << "the pause after a picture or the wait for an event\n" << e.out;
  EXPECT_TRUE(runMain) << e.out;
}

}  // namespace
