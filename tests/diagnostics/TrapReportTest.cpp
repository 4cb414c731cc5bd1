// The trap report of a program that faults on request (trapprog), checked line by line: the head
// of every trap, the frames, the variables and their values, the frame limit, the minimal report
// of a fault the full report cannot take, and agreement with what gdb shows for the same fault.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ChildRun.h"

using namespace TrapTest;

namespace {

const std::string prog = TRAPPROG;
const std::string progO2 = TRAPPROG_O2;
const std::string source = TRAPPROG_SOURCE;
const std::string mekDebugSource = MEKDEBUG_SOURCE;

struct Frame {
  std::string head;                // "TrapProg.Vars\t[0004E9%16] (pos: 141)"
  std::vector<std::string> lines;  // the variable lines, continuation lines joined by "\n"
};

struct Report {
  bool found = false;   // a head line was written
  bool closed = false;  // and the closing line of 14 signs after an empty line
  std::string head;
  std::vector<Frame> frames;
};

bool FrameLine(const std::string& l) {
  return !l.empty() &&
         (std::isalpha(static_cast<unsigned char>(l[0])) || l.rfind("<system>", 0) == 0);
}

Report Parse(const std::string& out) {
  Report r;
  std::vector<std::string> lines = Lines(out);
  size_t i = 0;
  while (i < lines.size() && lines[i].rfind("====== ", 0) != 0) ++i;
  if (i == lines.size()) return r;
  const std::string& h = lines[i];
  const std::string tail = " ======";
  if (h.size() < 14 || h.compare(h.size() - tail.size(), tail.size(), tail) != 0) return r;
  r.found = true;
  r.head = h.substr(7, h.size() - 7 - tail.size());
  if (++i >= lines.size() || !lines[i].empty()) return r;
  for (++i; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty()) {
      r.closed = i + 1 < lines.size() && lines[i + 1] == "==============" && i + 2 == lines.size();
      return r;
    }
    if (FrameLine(l)) {
      r.frames.push_back({l, {}});
    } else if (r.frames.empty()) {
      return r;
    } else if (l[0] == '\t' || r.frames.back().lines.empty()) {
      r.frames.back().lines.push_back(l);
    } else {
      r.frames.back().lines.back() += "\n" + l;
    }
  }
  return r;
}

// The name of a frame: the text before the tab ("TrapProg.Vars"), or "<system>".
std::string FrameName(const Frame& f) {
  if (f.head.rfind("<system>", 0) == 0) return "<system>";
  return f.head.substr(0, f.head.find('\t'));
}

int FramePos(const Frame& f) {
  std::smatch m;
  static const std::regex pos(R"(\(pos: (\d+)\)$)");
  return std::regex_search(f.head, m, pos) ? std::stoi(m[1]) : 0;
}

// The line of the variable `name` at indentation 0 and what follows its name.
std::string VarOf(const Frame& f, const std::string& name) {
  std::string prefix = "\t." + name + "\t";
  for (const std::string& l : f.lines) {
    if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
  }
  return "<missing>";
}

std::vector<std::string> VarNames(const Frame& f) {
  std::vector<std::string> names;
  for (const std::string& l : f.lines) {
    if (l.rfind("\t.", 0) == 0) names.push_back(l.substr(2, l.find('\t', 2) - 2));
  }
  return names;
}

// The line of a source file (trapprog.cpp) that holds `text`.
int SourceLine(const std::string& text, const std::string& file = source) {
  std::ifstream in(file);
  std::string l;
  for (int n = 1; std::getline(in, l); ++n) {
    if (l.find(text) != std::string::npos) return n;
  }
  return -1;
}

Ended Trap(const std::vector<std::string>& args, RunOptions opt = {}) {
  std::vector<std::string> argv = {prog};
  argv.insert(argv.end(), args.begin(), args.end());
  return TrapTest::Run(argv, opt);
}

// Sends SIGINT once the program has written "ready", through kill as a terminal would, to land
// wherever the program then is. The line end arrives before the log has finished syncing it: a
// short wait lets the program reach what it does after the line.
RunOptions Interrupt() {
  RunOptions opt;
  bool sent = false;
  opt.onOutput = [sent](pid_t pid, const std::string& out) mutable {
    if (!sent && out.find("ready\n") != std::string::npos) {
      sent = true;
      usleep(50 * 1000);
      kill(pid, SIGINT);
    }
  };
  return opt;
}

// Sends SIGINT once the program has written "ready" and is seen stopped inside one of its
// sleeps, so that it lands there and not in the log's writing of the line, however busy the
// machine.
RunOptions InterruptInSleep() {
  RunOptions opt;
  auto ready = std::make_shared<bool>(false);
  auto sent = std::make_shared<bool>(false);
  opt.onOutput = [ready](pid_t, const std::string& out) {
    *ready = *ready || out.find("ready\n") != std::string::npos;
  };
  opt.onTick = [ready, sent](pid_t pid) {
    if (*ready && !*sent) *sent = SignalWhileIn(pid, {clockNanosleep}, SIGINT);
  };
  return opt;
}

void ExpectOneReport(const Ended& e, const Report& r) {
  EXPECT_TRUE(e.exited) << "ended by signal " << e.status << "\n" << e.err;
  EXPECT_EQ(e.status, 1);
  EXPECT_TRUE(r.found) << "no head line in:\n" << e.out;
  EXPECT_TRUE(r.closed) << "no closing line in:\n" << e.out;
  EXPECT_FALSE(r.frames.empty());
  EXPECT_EQ(e.err, "");
}

// ---- heads ----

struct HeadCase {
  std::vector<std::string> args;
  std::string head;
  std::string first;  // the first frame's name
};

class FaultHead : public ::testing::TestWithParam<HeadCase> {};

TEST_P(FaultHead, NamesTheFaultAndStartsAtTheFaultingProcedure) {
  const HeadCase& c = GetParam();
  Ended e = c.args[0] == "int" ? Trap(c.args, InterruptInSleep()) : Trap(c.args);
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  EXPECT_EQ(r.head, c.head) << e.out;
  ASSERT_FALSE(r.frames.empty());
  EXPECT_EQ(FrameName(r.frames[0]), c.first) << e.out;
  EXPECT_EQ(FrameName(r.frames.back()), "MekDebug.RunMain") << e.out;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultHead,
    ::testing::Values(HeadCase{{"assert"}, "TRAP 7", "TrapProg.Assert"},
                      HeadCase{{"pre"}, "TRAP 20  (precondition violated)", "TrapProg.Pre"},
                      HeadCase{{"vars"}, "TRAP 21  (precondition violated)", "TrapProg.Vars"},
                      HeadCase{{"index"}, "index out of range", "TrapProg.Index"},
                      HeadCase{{"div", "0"}, "division by zero", "TrapProg.Divide"},
                      HeadCase{{"nil"}, "NIL dereference (read)", "TrapProg.ReadNil"},
                      HeadCase{{"adr"}, "illegal memory read (adr = 123456%16)", "TrapProg.ReadAt"},
                      HeadCase{{"call"}, "NIL dereference (read)", "<system>"},
                      HeadCase{{"bus"}, "bus error", "TrapProg.Bus"},
                      HeadCase{
                          {"finv"}, "undefined real result (0007, 000)", "TrapProg.FloatFault"},
                      HeadCase{{"fdiv"}, "infinite real result", "TrapProg.FloatFault"},
                      HeadCase{{"int"}, "keyboard interrupt", "<system>"},
                      HeadCase{{"thread"}, "keyboard interrupt", "<system>"}));

// A helper thread's own fault is reported by the main thread when it next looks: the helper's
// frames, from the fault to the thread's start, with their variables; the process ends with
// status 1 and nothing on the standard error.
TEST(HelperFault, IsReportedFromTheMainThreadWithTheHelpersFrames) {
  Ended e = Trap({"helper"});
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  EXPECT_EQ(r.head, "NIL dereference (read)");
  std::vector<std::string> names;
  for (const Frame& f : r.frames) names.push_back(FrameName(f));
  ASSERT_GE(names.size(), 3u) << e.out;
  EXPECT_EQ(names[0], "TrapProg.ReadNil");
  EXPECT_EQ(names[1], "TrapProg.HelperNil");
  EXPECT_EQ(names[2], "TrapProg.Helper");
  ASSERT_EQ(r.frames[1].lines.size(), 1u) << e.out;
  EXPECT_EQ(r.frames[1].lines[0], "\t.job\tINTEGER\t12");
  for (const std::string& n : names) {
    EXPECT_NE(n, "TrapProg.AwaitHelper") << "the main thread's frames are not the fault's";
    EXPECT_NE(n, "MekDebug.RunMain");
  }
}

// A fault signal sent to a helper (kill, not a fault of its own) is the process's: the main
// thread reports it where it is.
TEST(HelperFault, SignalSentToAHelperIsReportedWhereTheMainThreadIs) {
  Ended e = Trap({"helpersent"});
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  bool await = false;
  for (const Frame& f : r.frames) {
    await = await || FrameName(f) == "TrapProg.AwaitHelper";
    EXPECT_NE(FrameName(f), "TrapProg.Helper");
  }
  EXPECT_TRUE(await) << e.out;
  ASSERT_FALSE(r.frames.empty());
  EXPECT_EQ(FrameName(r.frames.back()), "MekDebug.RunMain") << e.out;
}

TEST(FaultHead, IllegalInstructionWithoutCheckShowsItsFirstBytes) {
  Ended e = Trap({"ill"});
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  // ud2 (0F 0B) and two nops (90 90), as one little-endian 32-bit value.
  EXPECT_EQ(r.head, "illegal instruction: 90900B0F");
  ASSERT_FALSE(r.frames.empty());
  EXPECT_EQ(FrameName(r.frames[0]), "TrapProg.Illegal");
}

TEST(FaultHead, StackOverflowIsReportedFromTheAlternateStack) {
  Ended e = Trap({"stack"});
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  EXPECT_EQ(r.head, "stack overflow");
  ASSERT_EQ(r.frames.size(), 100u);
  for (const Frame& f : r.frames) EXPECT_EQ(FrameName(f), "TrapProg.Recurse");
}

// Every row of the head table, raised through MekBase::Halt with the number.
struct NumberCase {
  int num;
  std::string head;
};

class NumberedHead : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberedHead, WritesTheTableText) {
  const NumberCase& c = GetParam();
  Ended e = Trap({"halt", std::to_string(c.num)});
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  EXPECT_EQ(r.head, c.head);
  ASSERT_GE(r.frames.size(), 2u);
  EXPECT_EQ(FrameName(r.frames[0]), "MekBase.Halt");
  EXPECT_EQ(VarOf(r.frames[0], "n"), "INTEGER\t" + std::to_string(c.num));
  EXPECT_EQ(FrameName(r.frames[1]), "TrapProg.Main");
}

INSTANTIATE_TEST_SUITE_P(
    Table, NumberedHead,
    ::testing::Values(
        NumberCase{0, "TRAP 0"}, NumberCase{19, "TRAP 19"},
        NumberCase{20, "TRAP 20  (precondition violated)"},
        NumberCase{59, "TRAP 59  (precondition violated)"},
        NumberCase{60, "TRAP 60  (postcondition violated)"},
        NumberCase{99, "TRAP 99  (postcondition violated)"},
        NumberCase{100, "TRAP 100  (invariant violated)"},
        NumberCase{124, "TRAP 124  (invariant violated)"},
        NumberCase{125, "TRAP 125  (call of obsolete procedure)"},
        NumberCase{126, "TRAP 126  (not yet implemented)"},
        NumberCase{127, "TRAP 127  (invariant violated)"},
        // | 129 | no alternative of a type dispatch matched | "nvalid WITH" |
        NumberCase{129, "nvalid WITH"}, NumberCase{130, "invalid CASE"},
        NumberCase{131, "function without RETURN"}, NumberCase{132, "type guard"},
        NumberCase{133, "implied type guard"}, NumberCase{134, "value out of range"},
        NumberCase{135, "index out of range"}, NumberCase{136, "string too long"},
        NumberCase{137, "stack overflow"}, NumberCase{138, "integer overflow"},
        NumberCase{139, "division by zero"}, NumberCase{140, "infinite real result"},
        NumberCase{141, "real underflow"}, NumberCase{142, "real overflow"},
        NumberCase{143, "undefined real result (0000, 000)"}, NumberCase{144, "not a number"},
        NumberCase{145, "TRAP 145  (invariant violated)"}, NumberCase{200, "keyboard interrupt"},
        NumberCase{201, "NIL dereference"}, NumberCase{202, "illegal instruction: 00000"},
        NumberCase{203, "NIL dereference (read)"}, NumberCase{204, "NIL dereference (write)"},
        NumberCase{205, "NIL procedure call"}, NumberCase{257, "out of memory"},
        NumberCase{300, "TRAP 300  (invariant violated)"}, NumberCase{65537, "bus error"},
        NumberCase{65538, "address error"}, NumberCase{65543, "fpu error"},
        NumberCase{-8, "Exception 8%16"}, NumberCase{-26, "Exception 1A%16"}));

TEST(NumberedHead, SilentStopWritesNothingAndEndsWithStatusOne) {
  Ended e = Trap({"halt", "128"});
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.err, "");
}

TEST(NumberedHead, ProgramWithoutFaultEndsWithStatusZeroAndNoReport) {
  Ended e = Trap({"ok"});
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, "");
}

// ---- frames ----

TEST(Frames, FailedCheckShowsTheProcedureWithItsSourceLineAndItsCallers) {
  Ended e = Trap({"pre"});
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  ASSERT_EQ(r.frames.size(), 3u) << e.out;
  EXPECT_EQ(FramePos(r.frames[0]), SourceLine("MEK_CHECK(count >= 0, 20);"));
  EXPECT_EQ(FramePos(r.frames[1]), SourceLine("if (Is(\"pre\"))"));
  EXPECT_EQ(FramePos(r.frames[2]), SourceLine("  main();", mekDebugSource));
  static const std::regex head(R"(TrapProg\.Pre\t\[[0-9A-F]{6,}%16\] \(pos: \d+\))");
  EXPECT_TRUE(std::regex_match(r.frames[0].head, head)) << r.frames[0].head;
  EXPECT_EQ(VarOf(r.frames[0], "count"), "INTEGER\t-1");
  EXPECT_EQ(VarOf(r.frames[2], "main"), "PROCEDURE\tTrapProg.Main");
}

// The index operators are inlined: the first frame is the procedure that indexed, at the line of
// the access, with its variables (the operator itself has no frame of its own).
TEST(Frames, IndexCheckShowsTheProcedureThatIndexedAtTheLineOfTheAccess) {
  struct Case {
    std::string arg, proc, line, index;
  };
  for (const Case& c : {Case{"index", "TrapProg.Index", "return a[i];", "INTEGER\t4"},
                        Case{"vecindex", "TrapProg.VecIndex", "return v[i];", "INTEGER\t-1"}}) {
    Ended e = Trap({c.arg});
    Report r = Parse(e.out);
    ExpectOneReport(e, r);
    EXPECT_EQ(r.head, "index out of range") << c.arg;
    ASSERT_GE(r.frames.size(), 2u) << e.out;
    EXPECT_EQ(FrameName(r.frames[0]), c.proc) << e.out;
    EXPECT_EQ(FramePos(r.frames[0]), SourceLine(c.line)) << e.out;
    EXPECT_EQ(VarOf(r.frames[0], "i"), c.index) << e.out;
    EXPECT_EQ(FrameName(r.frames[1]), "TrapProg.Main") << e.out;
  }
}

TEST(Frames, CallChainOfMoreThanHundredFramesShowsTheHundredInnermost) {
  Ended e = Trap({"deep", "150"});
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  EXPECT_EQ(r.head, "TRAP 100  (invariant violated)");
  ASSERT_EQ(r.frames.size(), 100u);
  for (size_t i = 0; i < r.frames.size(); ++i) {
    EXPECT_EQ(FrameName(r.frames[i]), "TrapProg.Deep");
    EXPECT_EQ(VarOf(r.frames[i], "n"), "INTEGER\t" + std::to_string(i));
  }
}

TEST(Frames, ShortChainEndsWithTheRoutineThatEnteredMain) {
  Ended e = Trap({"deep", "3"});
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  std::vector<std::string> names;
  for (const Frame& f : r.frames) names.push_back(FrameName(f));
  EXPECT_EQ(names,
            (std::vector<std::string>{"TrapProg.Deep", "TrapProg.Deep", "TrapProg.Deep",
                                      "TrapProg.Deep", "TrapProg.Main", "MekDebug.RunMain"}));
}

TEST(Frames, InterruptInSleepWalksThroughTheSystemFramesToTheProgram) {
  Ended e = Trap({"int"}, InterruptInSleep());
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  static const std::regex sys(R"(<system> \(pc=[0-9A-F]{6,}%16, fp=[0-9A-F]{6,}%16\))");
  size_t k = 0;
  while (k < r.frames.size() && FrameName(r.frames[k]) == "<system>") {
    EXPECT_TRUE(std::regex_match(r.frames[k].head, sys)) << r.frames[k].head;
    EXPECT_TRUE(r.frames[k].lines.empty());
    ++k;
  }
  EXPECT_GE(k, 1u) << "the sleep itself is system code";
  ASSERT_EQ(r.frames.size(), k + 3) << e.out;
  EXPECT_EQ(FrameName(r.frames[k]), "TrapProg.Wait");
  EXPECT_EQ(VarOf(r.frames[k], "rounds"), "INTEGER\t400");
  EXPECT_EQ(FrameName(r.frames[k + 1]), "TrapProg.Main");
}

// A fault in code outside the program (the C library's strlen, SDL's window check, both without
// frame pointers): the walk goes through their frames back to the program's.
TEST(Frames, FaultInsideTheCLibraryOrSdlWalksBackToTheProgram) {
  struct Case {
    std::string arg, proc;
  };
  for (const Case& c : {Case{"libc", "TrapProg.LibcFault"}, Case{"sdl", "TrapProg.SdlFault"}}) {
    Ended e = Trap({c.arg});
    Report r = Parse(e.out);
    ExpectOneReport(e, r);
    EXPECT_EQ(r.head, "illegal memory read (adr = 123456%16)") << c.arg;
    size_t k = 0;
    while (k < r.frames.size() && FrameName(r.frames[k]) == "<system>") ++k;
    EXPECT_GE(k, 1u) << c.arg << ": the fault lies in system code\n" << e.out;
    ASSERT_EQ(r.frames.size(), k + 3) << e.out;
    EXPECT_EQ(FrameName(r.frames[k]), c.proc) << e.out;
    EXPECT_EQ(VarOf(r.frames[k], "adr"), "LONGINT\t1193046") << e.out;
    EXPECT_EQ(FrameName(r.frames[k + 1]), "TrapProg.Main") << e.out;
    EXPECT_EQ(FrameName(r.frames[k + 2]), "MekDebug.RunMain") << e.out;
  }
}

// A frame whose saved frame pointer and return address are junk: the report shows the frames up
// to it, reads nothing it cannot, and ends as every report does.
TEST(Frames, CorruptedStackEndsTheWalkAndTheReportAsUsual) {
  Ended e = Trap({"smash"});
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  EXPECT_EQ(r.head, "NIL dereference (read)");
  ASSERT_GE(r.frames.size(), 2u) << e.out;
  EXPECT_EQ(FrameName(r.frames[0]), "TrapProg.ReadAt") << e.out;
  EXPECT_EQ(FrameName(r.frames[1]), "TrapProg.Smash") << e.out;
  EXPECT_EQ(VarOf(r.frames[1], "marker"), "INTEGER\t77") << e.out;
  EXPECT_LE(r.frames.size(), 3u) << "frames beyond the junk return address:\n" << e.out;
  for (size_t k = 2; k < r.frames.size(); ++k) {
    EXPECT_EQ(r.frames[k].head.rfind("<system> (pc=654320%16", 0), 0u) << r.frames[k].head;
  }
}

TEST(Frames, NullProcedureCallShowsTheCallerAfterTheNullAddress) {
  Ended e = Trap({"call"});
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  ASSERT_GE(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[0].head.rfind("<system> (pc=000000%16, fp=", 0), 0u) << r.frames[0].head;
  EXPECT_EQ(FrameName(r.frames[1]), "TrapProg.CallNil");
  EXPECT_EQ(VarOf(r.frames[1], "f"), "PROCEDURE\tNIL");
}

// ---- variables ----

class VarsReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ended = new Ended(Trap({"vars"}));
    report = new Report(Parse(ended->out));
  }
  static void TearDownTestSuite() {
    delete report;
    delete ended;
  }
  const Frame& Vars() {
    static const Frame none;
    return report->frames.empty() ? none : report->frames[0];
  }
  static Ended* ended;
  static Report* report;
};

Ended* VarsReport::ended = nullptr;
Report* VarsReport::report = nullptr;

TEST_F(VarsReport, VariablesComeInAsciiOrderOfTheirNames) {
  ExpectOneReport(*ended, *report);
  std::vector<std::string> names = VarNames(Vars());
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "Buf");
  EXPECT_EQ(names[1], "a");
  EXPECT_EQ(names[2], "b");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << ended->out;
  EXPECT_EQ(names.size(), 28u) << ended->out;
}

TEST_F(VarsReport, BasicValuesAreWrittenInTheirForms) {
  const std::map<std::string, std::string> want = {
      {"a", "INTEGER\t-5"},
      {"b", "INTEGER\t42"},
      {"flag", "BOOLEAN\tUndefined2"},
      {"half", "REAL\t 0.5"},
      {"quarter", "SHORTREAL\t 0.25"},
      {"big", "LONGINT\t00000001000005%16"},
      {"small", "LONGINT\t-7"},
      {"byte", "BYTE\t200"},
      {"two", "BYTE\t2"},
      {"shortv", "SHORTINT\t-300"},
      {"sc", "SHORTCHAR\t\"q\""},
      {"ch", "CHAR\t\"\u0436\"  436X"},
      {"set", "SET\t {0, 2..4, 7}"},
      {"none", "POINTER\tNIL"},
      {"low", "POINTER\tIllegal address000010%16"},
      {"proc", "PROCEDURE\tTrapProg.Leaf"},
      {"noproc", "PROCEDURE\tNIL"},
      {"name", "ARRAY 8 OF SHORTCHAR\t\"hi\""},
  };
  for (const auto& [name, line] : want) EXPECT_EQ(VarOf(Vars(), name), line) << name;
}

TEST_F(VarsReport, PointersIntoTheHeapAreShownAndStrayOnesMarked) {
  static const std::regex heap(R"(POINTER\t\[[0-9A-F]{6,}%16\])");
  EXPECT_TRUE(std::regex_match(VarOf(Vars(), "heap"), heap)) << VarOf(Vars(), "heap");
  EXPECT_TRUE(std::regex_match(VarOf(Vars(), "owned"), heap)) << VarOf(Vars(), "owned");
  static const std::regex stray(R"(POINTER\t\[[0-9A-F]{6,}%16\] Illegal pointer)");
  EXPECT_TRUE(std::regex_match(VarOf(Vars(), "stray"), stray)) << VarOf(Vars(), "stray");
}

TEST_F(VarsReport, CharacterArraysShowTheirTextAndTheirCodes) {
  // a, b, 0, 0, 0, c, 0 in an array of 10: the text, then every character up to the last c.
  EXPECT_EQ(VarOf(Vars(), "Buf"),
            "ARRAY 10 OF CHAR\t\"ab\"\n\"ab\", 0X, 0X, 0X, \"c\", 0X, ..., 0X");
  // A code of 256 and above: printable on the first line, a code on the second.
  EXPECT_EQ(VarOf(Vars(), "wide"),
            "ARRAY 6 OF CHAR\t\"x\u0436y\"\n\"x\", 436X, \"y\", 0X, ..., 0X");
  // Codes in hexadecimal with a 0 before a letter, quoted runs between them.
  EXPECT_EQ(VarOf(Vars(), "codes"), "ARRAY 8 OF CHAR\t9X, \"x\", 0AX, 1BX, \"\u00E9\"\", 7FX");
}

// The lines from the variable `name` on, up to the next variable at indentation 0.
std::vector<std::string> Block(const Frame& f, const std::string& name) {
  std::vector<std::string> r;
  bool in = false;
  for (const std::string& l : f.lines) {
    bool top = l.rfind("\t.", 0) == 0;
    if (top) in = l.rfind("\t." + name + "\t", 0) == 0;
    if (in) r.push_back(l);
  }
  return r;
}

TEST_F(VarsReport, RecordsShowTheirFieldsIndentedBaseFirst) {
  EXPECT_EQ(Block(Vars(), "shape"),
            (std::vector<std::string>{"\t.shape\tTrapProg.Shape\t", "\t  .id\tINTEGER\t9",
                                      "\t  .at\tTrapProg.Point\t", "\t    .x\tINTEGER\t3",
                                      "\t    .y\tINTEGER\t4", "\t  .scale\tREAL\t 1.5"}));
}

TEST_F(VarsReport, ArraysShowEveryElementByIndex) {
  EXPECT_EQ(Block(Vars(), "pts"),
            (std::vector<std::string>{"\t.pts\tARRAY 2 OF TrapProg.Point\t",
                                      "\t  [0]\tTrapProg.Point\t", "\t    .x\tINTEGER\t1",
                                      "\t    .y\tINTEGER\t2", "\t  [1]\tTrapProg.Point\t",
                                      "\t    .x\tINTEGER\t3", "\t    .y\tINTEGER\t4"}));
  std::vector<std::string> grid = Block(Vars(), "grid");
  ASSERT_EQ(grid.size(), 10u);
  EXPECT_EQ(grid[0], "\t.grid\tARRAY 3, 2 OF INTEGER\t");
  EXPECT_EQ(grid[1], "\t  [0]\tARRAY 2 OF INTEGER\t");
  EXPECT_EQ(grid[2], "\t    [0]\tINTEGER\t1");
  EXPECT_EQ(grid[9], "\t    [1]\tINTEGER\t6");
  std::vector<std::string> pair = Block(Vars(), "pair");
  ASSERT_EQ(pair.size(), 7u);
  EXPECT_EQ(pair[0], "\t.pair\tARRAY 2 OF TrapProg.Point\t");
  EXPECT_EQ(pair[6], "\t    .y\tINTEGER\t13");
}

TEST(Refs, ReferenceParametersShowTheirTargetNilAndDynamicType) {
  Ended e = Trap({"refs"});
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  ASSERT_FALSE(r.frames.empty());
  const Frame& f = r.frames[0];
  EXPECT_EQ(FrameName(f), "TrapProg.Refs");
  EXPECT_EQ(VarOf(f, "nilRef"), "\tNIL VARPAR");
  EXPECT_EQ(VarOf(f, "badRef"), "\tIllegal address123456%16");
  EXPECT_EQ(VarOf(f, "count"), "INTEGER\t5");
  EXPECT_EQ(Block(f, "dyn"),
            (std::vector<std::string>{"\t.dyn\tTrapProg.Circle\t", "\t  .kind\tINTEGER\t1",
                                      "\t  .radius\tINTEGER\t7"}));
  EXPECT_EQ(Block(f, "shape")[1], "\t  .id\tINTEGER\t3");
}

// ---- code and types outside the procedures of the tables ----

// "If no procedure covers the offset: ".???" and a line end."
// "Procedure values (`ShowProcVar`): 0 gives "NIL"; an address in no module gives `WriteHex` of
// it; otherwise the module's name and, when a procedure of that module covers the address, "."
// and its name."
TEST(Modules, CodeOfAModuleInNoProcedureShowsTheModuleAlone) {
  Ended e = Trap({"loose"});
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  EXPECT_EQ(r.head, "NIL dereference (read)");
  ASSERT_EQ(r.frames.size(), 4u) << e.out;
  EXPECT_EQ(r.frames[0].head, "TrapProg.???") << e.out;
  EXPECT_TRUE(r.frames[0].lines.empty());
  EXPECT_EQ(FrameName(r.frames[1]), "TrapProg.Loose");
  EXPECT_EQ(VarOf(r.frames[1], "loose"), "PROCEDURE\tTrapProg");
  EXPECT_EQ(FrameName(r.frames[2]), "TrapProg.Main");
}

// "a named type as its module's name, "." and its name; an anonymous record type as its
// module's name and ".RECORD"": a type declared inside a procedure (a record, an anonymous
// record, a lambda's closure) has the procedure's module, even after a namespace entry of the
// debug information that holds nothing.
TEST(Modules, TypesDeclaredInsideAProcedureHaveItsModule) {
  Ended e = Trap({"locals"});
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  ASSERT_FALSE(r.frames.empty());
  const Frame& f = r.frames[0];
  EXPECT_EQ(FrameName(f), "TrapProg.Locals");
  EXPECT_EQ(Block(f, "local"),
            (std::vector<std::string>{"\t.local\tTrapProg.Local\t", "\t  .a\tINTEGER\t1"}));
  EXPECT_EQ(Block(f, "anon"),
            (std::vector<std::string>{"\t.anon\tTrapProg.RECORD\t", "\t  .b\tINTEGER\t2"}));
  EXPECT_EQ(VarOf(f, "lambda"), "TrapProg.RECORD\t");
  EXPECT_EQ(VarOf(f, "time"), "timespec\t") << "a type of the system has no module";
}

// ---- the orderly end after a report ----

// An interrupt that hits the heap (taken with its lock: a second thread runs) lets malloc run on
// to its return into the program; the shutdown step that needs the heap then runs and ends.
TEST(OrderlyEnd, InterruptInTheHeapStillEndsThroughTheShutdownSteps) {
  int inSystem = 0;
  for (int round = 0; round < 4; ++round) {
    Ended e = Trap({"heap"}, Interrupt());
    Report r = Parse(e.out);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(r.head, "keyboard interrupt");
    EXPECT_EQ(e.err, "") << "the orderly end hung";
    ASSERT_FALSE(r.frames.empty());
    inSystem += FrameName(r.frames[0]) == "<system>";
    std::vector<std::string> lines = Lines(e.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ended");
  }
  EXPECT_GT(inSystem, 0) << "no interrupt hit the heap";
}

TEST(OrderlyEnd, MessageFromADestructorAtExitStillReachesTheLog) {
  Ended e = Trap({"exitlog"});
  EXPECT_TRUE(e.exited) << "ended by signal " << e.status << "\n" << e.err;
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, "logged at exit\n");
  EXPECT_EQ(e.err, "");
}

TEST(OrderlyEnd, ShutdownThatNeverFinishesIsCutShortWithStatusOne) {
  Ended e = Trap({"stuck"});
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(Parse(e.out).head, "TRAP 7");
  EXPECT_NE(e.err.find("orderly end after the trap report did not finish"), std::string::npos)
      << e.err;
}

// ---- a start-up the system refuses ----

// When the system refuses the alternate stack or a signal's handler, one line says what is
// lost, and the program goes on: its other faults are reported as always.
TEST(StartUp, RefusedSetUpIsOneLineAndTheOtherFaultsAreStillReported) {
  struct Case {
    std::vector<std::string> refused;
    std::string line;
    std::string lostFault;  // the fault that now ends the process unreported
  };
  const std::string stackLost = "a stack overflow will not be reported";
  const Case cases[] = {
      {{"--mmap", "1048576"},
       "trap report: no alternate signal stack (mmap failed, errno 12): " + stackLost,
       "stack"},
      {{"--sigaltstack"},
       "trap report: no alternate signal stack (sigaltstack failed, errno 1): " + stackLost,
       "stack"},
      {{"--sigaction", std::to_string(SIGSEGV)},
       "trap report: SIGSEGV not caught (sigaction failed, errno 22): its faults will not be "
       "reported",
       "nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused[0]);
    std::vector<std::string> argv = {REFUSE};
    argv.insert(argv.end(), c.refused.begin(), c.refused.end());
    argv.insert(argv.end(), {"--", prog, "assert"});
    Ended e = TrapTest::Run(argv);
    if (e.err.rfind("refuse: seccomp", 0) == 0) GTEST_SKIP() << e.err;
    Report r = Parse(e.out);
    ExpectOneReport(e, r);
    EXPECT_EQ(r.head, "TRAP 7");
    EXPECT_EQ(e.out.substr(0, e.out.find('\n')), c.line);
    argv.back() = c.lostFault;
    e = TrapTest::Run(argv);
    EXPECT_FALSE(e.exited);
    EXPECT_EQ(e.status, SIGSEGV);
    EXPECT_EQ(e.out, c.line + "\n");
  }
}

// ---- faults the full report cannot take ----

TEST(Minimal, FaultBeforeTheMainProcedureAbortsWithALineOnStandardError) {
  Ended e = Trap({"before"});
  EXPECT_FALSE(e.exited);
  EXPECT_EQ(e.status, SIGABRT);
  EXPECT_EQ(e.out, "");
  EXPECT_NE(e.err.find("TRAP 203"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("before the main procedure started"), std::string::npos) << e.err;
}

TEST(Minimal, FaultInsideTheReportAbortsWithALineOnStandardError) {
  Ended e = Trap({"nested"});
  EXPECT_FALSE(e.exited);
  EXPECT_EQ(e.status, SIGABRT);
  Report r = Parse(e.out);
  EXPECT_EQ(r.head, "NIL dereference (read)");
  EXPECT_FALSE(r.closed);
  EXPECT_NE(e.err.find("inside the trap report"), std::string::npos) << e.err;
}

// ---- checks without the trap report ----

TEST(PlainCheck, FailedCheckNamesItsNumberOnStandardErrorAndEndsWithStatusOne) {
  for (const auto& [arg, line] :
       {std::pair<std::string, std::string>{"plain", "TRAP 7\n"}, {"plainhalt", "TRAP 42\n"}}) {
    Ended e = Trap({arg});
    EXPECT_TRUE(e.exited) << arg;
    EXPECT_EQ(e.status, 1) << arg;
    EXPECT_EQ(e.err, line) << arg;
    EXPECT_EQ(e.out, "") << arg;
  }
}

TEST(PlainCheck, IllegalInstructionThatIsNoCheckKeepsItsDefaultAction) {
  Ended e = Trap({"plainill"});
  EXPECT_FALSE(e.exited);
  EXPECT_EQ(e.status, SIGILL);
  EXPECT_EQ(e.err, "");
}

// ---- agreement with gdb ----

struct GdbFrame {
  std::string name;  // "TrapProg::Vars"
  int line = 0;
  std::map<std::string, std::string> values;  // arguments and locals
};

// "a=1, b={x = 1, y = 2}" -> "a=1", "b={x = 1, y = 2}": commas inside brackets and quotes stay.
std::vector<std::string> SplitArgs(const std::string& s) {
  std::vector<std::string> r;
  std::string cur;
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote != 0) {
      if (c == '\\' && i + 1 < s.size()) cur += s[i++];
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '{' || c == '(' || c == '<' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ')' || c == '>' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      r.push_back(cur);
      cur.clear();
      if (i + 1 < s.size() && s[i + 1] == ' ') ++i;
      continue;
    }
    cur += c;
  }
  if (!cur.empty()) r.push_back(cur);
  return r;
}

// `bt full` of gdb stopped at the fault: "#N  [0x... in ]NAME (ARGS) at FILE:LINE", then the
// locals indented by eight blanks.
std::vector<GdbFrame> GdbFrames(const std::string& text) {
  std::vector<GdbFrame> r;
  static const std::regex frame(R"(^#\d+\s+(?:0x[0-9a-f]+ in )?(\S+) \((.*)\) at (\S+):(\d+)$)");
  static const std::regex local(R"(^        ([A-Za-z_]\w*) = (.*)$)");
  bool inFrames = false;
  for (const std::string& l : Lines(text)) {
    std::smatch m;
    if (std::regex_match(l, m, frame)) {
      inFrames = true;
      GdbFrame f;
      f.name = m[1];
      f.line = std::stoi(m[4]);
      for (const std::string& a : SplitArgs(m[2])) {
        size_t eq = a.find('=');
        if (eq != std::string::npos) f.values[a.substr(0, eq)] = a.substr(eq + 1);
      }
      r.push_back(f);
    } else if (l.rfind("#", 0) == 0) {
      inFrames = true;
      r.push_back({"?", 0, {}});
    } else if (inFrames && !r.empty() && std::regex_match(l, m, local)) {
      r.back().values[m[1]] = m[2];
    }
  }
  return r;
}

// The leading number of a gdb value ("200 '\310'" -> "200"; a reference "@0x7ffc1234: 5" -> "5").
std::string Number(std::string v) {
  if (v.rfind("@0x", 0) == 0 && v.find(": ") != std::string::npos) v = v.substr(v.find(": ") + 2);
  std::smatch m;
  static const std::regex num(R"(^(-?[0-9.]+))");
  return std::regex_search(v, m, num) ? std::string(m[1]) : v;
}

class AgreesWithGdb : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(AgreesWithGdb, FramesLinesAndValues) {
  std::vector<std::string> argv = {"/usr/bin/gdb", "-nx",     "-batch", "-ex", "run",
                                   "-ex",          "bt full", "--args", prog};
  for (const std::string& a : GetParam()) argv.push_back(a);
  if (access(argv[0].c_str(), X_OK) != 0) GTEST_SKIP() << "gdb is not installed";
  Ended g = TrapTest::Run(argv);
  std::vector<GdbFrame> gdb = GdbFrames(g.out);
  Ended e = Trap(GetParam());
  Report r = Parse(e.out);
  ExpectOneReport(e, r);
  ASSERT_FALSE(gdb.empty()) << g.out << g.err;
  size_t k = 0;
  for (const Frame& f : r.frames) {
    ASSERT_LT(k, gdb.size()) << "gdb shows fewer frames:\n" << g.out;
    std::string name = FrameName(f);
    std::string cxx = std::regex_replace(name, std::regex(R"(\.)"), "::");
    EXPECT_EQ(gdb[k].name, cxx) << "frame " << k << "\n" << g.out;
    EXPECT_EQ(gdb[k].line, FramePos(f)) << name;
    for (const std::string& l : f.lines) {
      if (l.rfind("\t.", 0) != 0) continue;
      std::string var = l.substr(2, l.find('\t', 2) - 2);
      auto it = gdb[k].values.find(var);
      ASSERT_NE(it, gdb[k].values.end()) << name << " ." << var << " not shown by gdb";
      std::string kind = l.substr(l.find('\t', 2) + 1);
      kind = kind.substr(0, kind.find('\t'));
      std::string value = l.substr(l.rfind('\t') + 1);
      if (kind == "INTEGER" || kind == "SHORTINT" || kind == "BYTE") {
        EXPECT_EQ(value, Number(it->second)) << name << " ." << var;
      } else if (kind == "REAL" || kind == "SHORTREAL") {
        EXPECT_DOUBLE_EQ(std::stod(value), std::stod(it->second)) << name << " ." << var;
      } else if (kind == "PROCEDURE" && value != "NIL") {
        EXPECT_NE(it->second.find("<" + std::regex_replace(value, std::regex(R"(\.)"), "::")),
                  std::string::npos)
            << name << " ." << var << ": " << it->second;
      } else if (value == "NIL") {
        EXPECT_EQ(it->second, "0x0") << name << " ." << var;
      }
    }
    size_t shown = VarNames(f).size();
    EXPECT_EQ(shown, gdb[k].values.size()) << name << ": gdb shows other variables\n" << g.out;
    ++k;
  }
}

// In an optimised build most variables live in registers or change places: the report leaves
// them out. Whatever it shows must be what gdb shows for the same frame.
TEST(AgreesWithGdbOptimised, ShowsNoVariableGdbCallsOptimisedOut) {
  if (access("/usr/bin/gdb", X_OK) != 0) GTEST_SKIP() << "gdb is not installed";
  for (std::string c : {"vars", "refs", "pre"}) {
    Ended g = TrapTest::Run(
        {"/usr/bin/gdb", "-nx", "-batch", "-ex", "run", "-ex", "bt full", "--args", progO2, c});
    std::vector<GdbFrame> gdb = GdbFrames(g.out);
    Ended e = TrapTest::Run({progO2, c});
    Report r = Parse(e.out);
    ExpectOneReport(e, r);
    ASSERT_FALSE(gdb.empty()) << c << "\n" << g.out << g.err;
    for (const Frame& f : r.frames) {
      std::string cxx = std::regex_replace(FrameName(f), std::regex(R"(\.)"), "::");
      auto it =
          std::find_if(gdb.begin(), gdb.end(), [&](const GdbFrame& x) { return x.name == cxx; });
      if (it == gdb.end()) {
        EXPECT_TRUE(VarNames(f).empty()) << c << ": " << cxx << " not in gdb's frames";
        continue;
      }
      for (const std::string& l : f.lines) {
        if (l.rfind("\t.", 0) != 0) continue;
        std::string var = l.substr(2, l.find('\t', 2) - 2);
        auto v = it->values.find(var);
        ASSERT_NE(v, it->values.end()) << c << ": " << cxx << " ." << var;
        EXPECT_EQ(v->second.find("<optimized out>"), std::string::npos) << cxx << " ." << var;
        std::string kind = l.substr(l.find('\t', 2) + 1);
        kind = kind.substr(0, kind.find('\t'));
        if (kind == "INTEGER" || kind == "SHORTINT" || kind == "BYTE") {
          EXPECT_EQ(l.substr(l.rfind('\t') + 1), Number(v->second)) << cxx << " ." << var;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AgreesWithGdb,
                         ::testing::Values(std::vector<std::string>{"vars"},
                                           std::vector<std::string>{"refs"},
                                           std::vector<std::string>{"deep", "3"},
                                           std::vector<std::string>{"div", "0"}));

}  // namespace
