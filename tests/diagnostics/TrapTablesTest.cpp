// The trap report's table section: a program file holds exactly the tables its debug
// information gives, start-up reads them from there, and a section that is not this file's own
// (another build's, cut short, of another layout) is passed over for the debug information.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "MekDebugSym.h"

namespace {

using MekDebugSym::Source;

const std::string prog = TRAPPROG;
const std::string progO2 = TRAPPROG_O2;
const std::string editor = GBMODELEDIT_EXE;
const std::string objcopy = OBJCOPY;

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Where two table images first differ, for the message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(i);
}

TEST(TrapTables, SectionHoldsExactlyTheTablesOfTheDebugInformation) {
  for (const std::string& p : {prog, progO2, editor}) {
    ASSERT_TRUE(MekDebugSym::Build(p.c_str(), 0)) << p;
    EXPECT_EQ(MekDebugSym::From(), Source::debugInfo);
    std::string built = Bytes(MekDebugSym::Save());
    ASSERT_TRUE(MekDebugSym::Load(p.c_str(), 0)) << p;
    EXPECT_EQ(MekDebugSym::From(), Source::section) << p << ": start-up did not read the section";
    std::string read = Bytes(MekDebugSym::Save());
    EXPECT_TRUE(read == built) << p << ": " << FirstDifference(read, built);
    EXPECT_GT(MekDebugSym::Sizes().procs, 10) << p;
  }
}

TEST(TrapTables, FileWithoutTheSectionIsReadFromItsDebugInformation) {
  ASSERT_TRUE(MekDebugSym::Load("/proc/self/exe", 0));
  EXPECT_EQ(MekDebugSym::From(), Source::debugInfo);
  EXPECT_GT(MekDebugSym::Sizes().procs, 10);
}

// A copy of the optimised program whose section is replaced by other bytes: start-up must not
// take them, and builds the tables the copy's own debug information gives.
TEST(TrapTables, SectionThatIsNotTheFilesOwnIsPassedOver) {
  ASSERT_TRUE(MekDebugSym::Build(progO2.c_str(), 0));
  std::string own = Bytes(MekDebugSym::Save());
  ASSERT_TRUE(MekDebugSym::Build(prog.c_str(), 0));
  std::string other = Bytes(MekDebugSym::Save());
  std::string layout = own;
  layout[8] ^= 1;  // the number of tables
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {{"another build's tables", other},
                        {"the file's own tables cut short", own.substr(0, own.size() / 2)},
                        {"the file's own tables in another layout", layout},
                        {"no tables at all", ""}};
  TestSupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string copy = dir.str() + "/prog", section = dir.str() + "/section";
    std::filesystem::copy_file(progO2, copy, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(TestSupport::WriteFile(section, c.bytes));
    std::string cmd = objcopy + " --update-section .mek_trap=" + section + " " + copy;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_TRUE(MekDebugSym::Load(copy.c_str(), 0));
    EXPECT_EQ(MekDebugSym::From(), Source::debugInfo);
    std::string got = Bytes(MekDebugSym::Save());
    EXPECT_TRUE(got == own) << FirstDifference(got, own);
  }
}

}  // namespace
