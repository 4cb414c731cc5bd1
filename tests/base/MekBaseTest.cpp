// The basics every unit shares: texts that never overrun, sets, and opening only regular files.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "MekBase.h"

namespace {

namespace fs = std::filesystem;

TEST(Texts, CopyAndAppendCutToTheCapacityAndAlwaysEnd) {
  struct Case {
    const char16_t* start;  // what dst holds before (Append) or nullptr (Copy)
    const char16_t* src;
    int cap;
    bool fits;
    const char16_t* want;
  };
  const Case cases[] = {
      {nullptr, u"abc", 4, true, u"abc"}, {nullptr, u"abcd", 4, false, u"abc"},
      {nullptr, u"", 1, true, u""},       {nullptr, u"a", 1, false, u""},
      {u"ab", u"cd", 5, true, u"abcd"},   {u"ab", u"cde", 5, false, u"abcd"},
      {u"abcd", u"e", 5, false, u"abcd"}, {u"", u"xyz", 3, false, u"xy"},
  };
  for (const Case& c : cases) {
    char16_t dst[8];  // every capacity below is smaller
    std::fill(std::begin(dst), std::end(dst), u'#');
    bool fits;
    if (c.start == nullptr) {
      fits = MekBase::Copy(dst, c.cap, c.src);
    } else {
      ASSERT_TRUE(MekBase::Copy(dst, c.cap, c.start));
      fits = MekBase::Append(dst, c.cap, c.src);
    }
    std::u16string got(dst);
    SCOPED_TRACE(MekBase::ToUtf8(c.src) + " into " + std::to_string(c.cap));
    EXPECT_EQ(fits, c.fits);
    EXPECT_TRUE(got == c.want) << MekBase::ToUtf8(got.c_str());
    EXPECT_LT(static_cast<int>(got.size()), c.cap) << "wrote past the capacity";
    EXPECT_EQ(dst[c.cap], u'#') << "touched past the capacity";
  }
}

TEST(Texts, BytesAndNumbers) {
  // A byte is one character and back; UTF-8 encodes each unit, a lone surrogate half too.
  const char latin[] = "caf\xe9";
  EXPECT_TRUE(MekBase::FromBytes(latin) == u"caf\u00e9");
  EXPECT_EQ(MekBase::ToBytes(MekBase::FromBytes(latin).c_str()), latin);
  EXPECT_EQ(MekBase::ToUtf8(u"\u00e9\u20ac"), "\xc3\xa9\xe2\x82\xac");
  const char16_t half[] = {0xd83d, 0};
  EXPECT_EQ(MekBase::ToUtf8(half), "\xed\xa0\xbd");
  EXPECT_TRUE(MekBase::IntToText(0) == u"0");
  EXPECT_TRUE(MekBase::IntToText(-42) == u"-42");
  EXPECT_TRUE(MekBase::IntToText(INT64_MIN) == u"-9223372036854775808");
  EXPECT_TRUE(MekBase::IntToText(INT64_MAX) == u"9223372036854775807");
  EXPECT_EQ(MekBase::Len(u""), 0);
  EXPECT_TRUE(MekBase::Equal(u"ab", u"ab"));
  EXPECT_FALSE(MekBase::Equal(u"ab", u"abc"));
}

TEST(Sets, ElementsOutsideTheSetsRangeAreNeverMembers) {
  const MekBase::Set s{0, 5, 31};
  EXPECT_TRUE(s.Has(0) && s.Has(5) && s.Has(31));
  EXPECT_FALSE(s.Has(1) || s.Has(32) || s.Has(-1) || s.Has(64));
  EXPECT_EQ((s & MekBase::Set{5, 6}), MekBase::Set{5});
  EXPECT_TRUE((s & MekBase::Set{7}).Empty());
}

// A directory of the test's own, removed with what it holds.
struct Dir {
  fs::path path = fs::temp_directory_path() / ("mek_base_test." + std::to_string(getpid()));
  Dir() { fs::create_directories(path); }
  ~Dir() { fs::remove_all(path); }
};

TEST(OpenRegular, OnlyRegularFilesOpenAndNothingWaits) {
  Dir d;
  const std::string file = (d.path / "MODEL.txt").string();
  std::ofstream(file) << "[Model]\n";
  const std::string fifo = (d.path / "STAND.png").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(d.path / "sub");
  ASSERT_EQ(symlink(file.c_str(), (d.path / "link").c_str()), 0);

  struct Case {
    std::string path;
    int err;  // 0: opens
  };
  const Case cases[] = {
      {file, 0},
      {(d.path / "link").string(), 0},  // a link to a regular file is that file
      {(d.path / "none").string(), ENOENT},
      {fifo, EACCES},  // a FIFO with no writer: refused at once, not waited on
      {(d.path / "sub").string(), EACCES},
      {"/dev/null", EACCES},
      {"/dev/zero", EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    int fd = MekBase::OpenRegular(c.path.c_str());
    if (c.err == 0) {
      ASSERT_GE(fd, 0) << std::strerror(errno);
      char b[8] = {};
      EXPECT_EQ(read(fd, b, 7), 7);
      EXPECT_STREQ(b, "[Model]");
      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "must not leak into child processes";
      close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.err) << std::strerror(errno);
    }
  }
}

}  // namespace

// The processors counted are those the process may run on: pinned to one, it has one.
TEST(Threads, CoresAreThoseTheProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(MekBase::Cores(), CPU_COUNT(&all));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &all)) continue;
    CPU_SET(c, &one);
    break;
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(MekBase::Cores(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

// A wait on a word ends when another thread changes it and wakes the waiters, long before its
// time-out; on a word that already holds something else it does not wait at all; unchanged, it
// ends at its time-out.
TEST(Threads, WaitWhileEndsAtAWakeUpAChangeOrItsTimeOut) {
  using Clock = std::chrono::steady_clock;
  std::atomic<uint32_t> w{0};
  std::thread t([&w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    w.store(1);
    MekBase::WakeAll(w);
  });
  Clock::time_point start = Clock::now();
  while (w.load() == 0) MekBase::WaitWhile(w, 0, 30000);
  t.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));

  start = Clock::now();
  MekBase::WaitWhile(w, 0, 30000);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the word holds 1, not 0";

  start = Clock::now();
  MekBase::WaitWhile(w, 1, 50);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
}
