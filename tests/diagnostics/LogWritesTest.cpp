// The log's system calls, as strace sees them in a real program: a piece longer than any buffer
// on the stack goes out as one write call, followed by one sync of the standard output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "Files.h"

namespace {

const std::string check = GBMODELCHECK_EXE;
const std::string strace = "/usr/bin/strace";

// The calls on file descriptor 1, in order: the byte count of each write, -1 for a sync.
std::vector<long> CallsOnStdout(const std::string& trace) {
  std::vector<long> calls;
  static const std::regex write(R"(^write\(1, .*\) += (\d+)$)");
  static const std::regex sync(R"(^fsync\(1\) += )");
  for (const std::string& l : TrapTest::Lines(trace)) {
    std::smatch m;
    if (std::regex_match(l, m, write)) calls.push_back(std::stol(m[1]));
    if (std::regex_search(l, sync)) calls.push_back(-1);
  }
  return calls;
}

std::string Show(const std::vector<long>& calls) {
  std::string s;
  for (long c : calls) s += c < 0 ? " sync" : " write " + std::to_string(c);
  return s;
}

TEST(LogWrites, EveryLongPieceIsOneWriteAndOneSync) {
  if (access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  TestSupport::TempDir dir;
  // A model directory that does not exist, its path far longer than 1024 bytes.
  std::string model = dir.str();
  for (int i = 0; i < 8; ++i) model += "/" + std::string(200, 'd');
  std::string trace = dir.str() + "/trace";
  TrapTest::Ended e = TrapTest::Run(
      {strace, "-qq", "-e", "trace=write,fsync", "-e", "signal=none", "-o", trace, check, model});
  ASSERT_TRUE(e.exited);
  EXPECT_EQ(e.status, 2) << e.out << e.err;
  // The checker writes the findings of the run and of each model as one piece: here the line
  // that the game's data is not in the working directory, then the model's, whose path alone
  // is longer than 1024 bytes.
  const std::vector<std::string> lines = TrapTest::Lines(e.out);
  ASSERT_EQ(lines.size(), 2u) << e.out;
  ASSERT_EQ(lines[1].substr(0, model.size() + 9), model + ": error: ");
  std::vector<long> want;
  for (const std::string& l : lines) want.insert(want.end(), {static_cast<long>(l.size() + 1), -1});
  std::vector<long> got = CallsOnStdout(TestSupport::ReadFile(trace));
  EXPECT_EQ(got, want) << "got" << Show(got) << "\nexpected" << Show(want);
}

}  // namespace
