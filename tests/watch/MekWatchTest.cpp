// The folder watch service on the real inotify: each way programs write a file ends in the entry
// being complete, a folder removed or renamed away ends its watch, one wake-up stands for all the
// changes until they are taken, and the service's thread leaves the signals to the program.
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "MekWatch.h"
#include "MekWatchLin32.h"

namespace {

namespace fs = std::filesystem;
using MekWatch::Change;
using MekWatch::What;

std::atomic<int> wakes{0};
void CountWake() { ++wakes; }

const char* Name(What w) {
  switch (w) {
    case What::writing:
      return "writing";
    case What::written:
      return "written";
    case What::gone:
      return "gone";
    case What::lost:
      return "lost";
    case What::overflow:
      return "overflow";
  }
  return "?";
}

class WatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool started = false;
    if (!started) MekWatchLin32::Start();
    started = true;
  }
  void SetUp() override {
    int err = 0;
    ASSERT_TRUE(MekWatch::Open(CountWake, err)) << "errno " << err;
    dir = tmp.str();
    folder = MekWatch::Add(dir.c_str(), err);
    ASSERT_GE(folder, 0) << "errno " << err;
    wakes = 0;
  }
  void TearDown() override { MekWatch::Close(); }

  // Takes changes until `done` holds for what was taken so far, for up to 5 s.
  bool TakeUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
      MekWatch::Take(got);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // What happened to `name` in `f`, repeats of the same change as one: "writing written".
  std::string History(int32_t f, const std::string& name) const {
    std::string s, last;
    for (const Change& c : got) {
      if (c.folder != f || c.name != name) continue;
      std::string w = Name(c.what);
      if (w == last) continue;
      s += (s.empty() ? "" : " ") + w;
      last = w;
    }
    return s;
  }
  bool Ends(int32_t f, const std::string& name, const std::string& end) const {
    const std::string h = History(f, name);
    return h.size() >= end.size() && h.compare(h.size() - end.size(), end.size(), end) == 0;
  }
  // Changes come in the order they happen: once a file written after everything else is seen,
  // everything before it has been taken.
  bool AllTaken() {
    const std::string mark = "mark" + std::to_string(++marks);
    if (!TestSupport::WriteFile(dir + "/" + mark, "")) return false;
    return TakeUntil([&] { return Ends(folder, mark, "written"); });
  }

  TestSupport::TempDir tmp;
  std::string dir;
  int32_t folder = -1;
  std::vector<Change> got;
  int marks = 0;
};

void Write(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(TestSupport::WriteFile(path, bytes)) << path;
}

// Whatever way a program writes it, the entry's last change says it is complete, and the
// steps before say it was being written or went away.
TEST_F(WatchTest, EveryWayOfWritingEndsInTheEntryComplete) {
  struct Case {
    const char* how;
    std::function<void(const std::string& file)> write;
    const char* history;  // of the file's entry
  };
  const Case cases[] = {
      {"written in place", [](const std::string& f) { Write(f, "new bytes"); }, "writing written"},
      {"a new file renamed over it",
       [](const std::string& f) {
         Write(f + ".tmp", "new bytes");
         ASSERT_EQ(std::rename((f + ".tmp").c_str(), f.c_str()), 0);
       },
       "written"},
      {"deleted and made again",
       [](const std::string& f) {
         ASSERT_EQ(unlink(f.c_str()), 0);
         Write(f, "new bytes");
       },
       "gone writing written"},
      {"only deleted", [](const std::string& f) { ASSERT_EQ(unlink(f.c_str()), 0); }, "gone"},
      {"its permissions changed",
       [](const std::string& f) { ASSERT_EQ(chmod(f.c_str(), 0600), 0); }, "written"},
  };
  for (const Case& c : cases) {
    const std::string file = dir + "/STAND.png";
    Write(file, "old bytes");
    ASSERT_TRUE(AllTaken()) << c.how;
    got.clear();
    c.write(file);
    ASSERT_TRUE(AllTaken()) << c.how;
    EXPECT_EQ(History(folder, "STAND.png"), c.history) << c.how;
    for (const Change& g : got) {
      EXPECT_GT(g.at, 0) << c.how << ": a change without its time";
      EXPECT_FALSE(g.dir) << c.how;
    }
  }
}

// A folder removed or renamed away ends its watch; its parent sees the folder go and come back.
TEST_F(WatchTest, AFolderRemovedOrRenamedAwayIsLostAndItsParentSeesIt) {
  for (const char* how : {"removed", "renamed away"}) {
    const std::string sub = dir + "/TEXTURES";
    fs::create_directory(sub);
    Write(sub + "/STAND.png", "bytes");
    int err = 0;
    const int32_t inner = MekWatch::Add(sub.c_str(), err);
    ASSERT_GE(inner, 0) << "errno " << err;
    ASSERT_TRUE(AllTaken());
    got.clear();
    if (std::string(how) == "removed") {
      fs::remove_all(sub);
    } else {
      fs::rename(sub, dir + "/old");
    }
    EXPECT_TRUE(TakeUntil([&] { return Ends(inner, "", "lost"); })) << how;
    fs::create_directory(sub);
    ASSERT_TRUE(AllTaken());
    EXPECT_EQ(History(folder, "TEXTURES"), "gone written") << how;
    bool isDir = false;
    for (const Change& c : got) isDir = isDir || (c.name == "TEXTURES" && c.dir);
    EXPECT_TRUE(isDir) << how << ": the entry is not said to be a folder";
    fs::remove_all(sub);
    fs::remove_all(dir + "/old");
  }
}

// However many changes come before they are taken, there is one wake-up; taking them makes the
// next change wake again.
TEST_F(WatchTest, OneWakeUpStandsForEveryChangeUntilTheyAreTaken) {
  for (int i = 0; i < 5; ++i) Write(dir + "/f" + std::to_string(i), "x");
  for (int i = 0; i < 1000 && wakes.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(wakes.load(), 1) << "no wake-up";
  // Time for a second wake-up, which must not come while nothing is taken.
  for (int i = 0; i < 5; ++i) Write(dir + "/g" + std::to_string(i), "x");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(wakes.load(), 1) << "wake-ups before the first Take";
  ASSERT_TRUE(AllTaken());
  EXPECT_EQ(History(folder, "g4"), "writing written");
  const int before = wakes.load();
  Write(dir + "/h", "x");
  for (int i = 0; i < 1000 && wakes.load() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(wakes.load(), before + 1) << "the change after a Take woke nobody";
}

TEST_F(WatchTest, WhatCannotBeWatchedSaysWhy) {
  int err = 0;
  EXPECT_EQ(MekWatch::Add((dir + "/missing").c_str(), err), -1);
  EXPECT_EQ(err, ENOENT);
  Write(dir + "/file", "x");
  EXPECT_EQ(MekWatch::Add((dir + "/file").c_str(), err), -1);
  EXPECT_EQ(err, ENOTDIR) << "a file is not watched as a folder";
  fs::create_directory(dir + "/sub");
  EXPECT_EQ(MekWatch::Add((dir + "/sub/..").c_str(), err), folder)
      << "the same folder under another path";
  MekWatch::Close();
  EXPECT_EQ(MekWatch::Add(dir.c_str(), err), -1);
  EXPECT_EQ(err, EBADF) << "a closed service";
}

// After Close nothing that happened is left over; the service opens again and watches anew.
TEST_F(WatchTest, CloseEndsEveryWatchAndOpenStartsAfresh) {
  Write(dir + "/before", "x");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  MekWatch::Close();
  int err = 0;
  ASSERT_TRUE(MekWatch::Open(CountWake, err));
  std::vector<Change> left;
  MekWatch::Take(left);
  EXPECT_TRUE(left.empty()) << left.size() << " changes from before Close";
  const int32_t again = MekWatch::Add(dir.c_str(), err);
  ASSERT_GE(again, 0);
  Write(dir + "/after", "x");
  EXPECT_TRUE(TakeUntil([&] { return Ends(again, "after", "written"); }));
  EXPECT_EQ(History(again, "before"), "");
}

// The thread blocks the signals the program handles (Ctrl-C, SIGTERM, SIGHUP), so that they
// reach the program's thread, and keeps the faults it could raise itself.
TEST_F(WatchTest, TheThreadLeavesTheSignalsToTheProgram) {
  std::string blocked;
  // The thread names itself once it runs.
  for (int i = 0; i < 1000 && blocked.empty(); ++i) {
    for (const auto& t : fs::directory_iterator("/proc/self/task")) {
      std::ifstream comm(t.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name != MekWatchLin32::threadName) continue;
      std::ifstream status(t.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0) blocked = line.substr(7);
      }
    }
    if (blocked.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(blocked.empty()) << "no thread named " << MekWatchLin32::threadName;
  const unsigned long long mask = std::stoull(blocked, nullptr, 16);
  auto has = [mask](int sig) { return (mask >> (sig - 1) & 1) != 0; };
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) EXPECT_TRUE(has(sig)) << sig;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) EXPECT_FALSE(has(sig)) << sig;
}

}  // namespace
