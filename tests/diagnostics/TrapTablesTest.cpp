// The trap report's table section: a program file holds exactly the tables its debug
// information gives, start-up reads them from there, and a section that is not this file's own
// (another build's, cut short, of another layout) is passed over for the debug information.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "Files.h"
#include "MekDebugSym.h"

namespace {

using MekDebugSym::Source;

const std::string prog = TRAPPROG;
const std::string progO2 = TRAPPROG_O2;
const std::string editor = GBMODELEDIT_EXE;
const std::string objcopy = OBJCOPY;

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The tables as the section holds them: a magic text, the number of tables, each table's record
// size and count, then the tables, each padded to 8 bytes. Records are read and changed in place.
class Image {
 public:
  enum Table { names, units, procs, vars, blocks, ranges, calls, types, fields, vtbls, spans };
  static constexpr int numTables = 13;
  explicit Image(std::string b) : bytes(std::move(b)) {
    size_t at = 16 + 2 * numTables * 8;
    for (int t = 0; t < numTables; ++t) {
      size_[t] = Word(16 + 8 * t);
      count_[t] = Word(16 + 8 * (numTables + t));
      start_[t] = at;
      at += (size_[t] * count_[t] + 7) / 8 * 8;
    }
  }
  uint64_t Count(Table t) const { return count_[t]; }
  template <class T>
  T Get(Table t, uint64_t i) const {
    T v;
    std::memcpy(&v, bytes.data() + start_[t] + i * size_[t], sizeof v);
    return v;
  }
  template <class T>
  void Set(Table t, uint64_t i, const T& v) {
    std::memcpy(&bytes[start_[t] + i * size_[t]], &v, sizeof v);
  }
  // A count in the head, as if the table held n records.
  void SetCount(Table t, uint64_t n) { std::memcpy(&bytes[16 + 8 * (numTables + t)], &n, 8); }
  // The first record of table t for which `pick` holds.
  template <class T>
  uint64_t Find(Table t, const std::function<bool(const T&)>& pick) const {
    for (uint64_t i = 0; i < Count(t); ++i) {
      if (pick(Get<T>(t, i))) return i;
    }
    ADD_FAILURE() << "no such record in table " << t;
    return 0;
  }
  std::string bytes;

 private:
  uint64_t Word(size_t at) const {
    uint64_t v;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
  }
  uint64_t size_[numTables], count_[numTables], start_[numTables];
};

// A copy of program `from` at `to` whose table section holds `section`.
void CopyWithSection(const std::string& from, const std::string& to, const std::string& section,
                     const std::string& dir) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::string file = dir + "/section";
  ASSERT_TRUE(TestSupport::WriteFile(file, section));
  std::string cmd = objcopy + " --update-section .mek_trap=" + file + " " + to;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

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
    std::string copy = dir.str() + "/prog";
    CopyWithSection(progO2, copy, c.bytes, dir.str());
    ASSERT_TRUE(MekDebugSym::Load(copy.c_str(), 0));
    EXPECT_EQ(MekDebugSym::From(), Source::debugInfo);
    std::string got = Bytes(MekDebugSym::Save());
    EXPECT_TRUE(got == own) << FirstDifference(got, own);
  }
}

// The file's own tables altered in place, layout and build ID intact: an index or a length that
// leaves the tables, or a chain that leads round in a circle, would make the report fault
// inside itself or never end. Start-up passes such tables over for the debug information.
TEST(TrapTables, SectionAlteredInPlaceIsPassedOver) {
  using namespace MekDebugSym;
  ASSERT_TRUE(Build(prog.c_str(), 0));
  const std::string own = Bytes(Save());
  const Image base(own);
  auto Alter = [&](const std::function<void(Image&)>& change) {
    Image im = base;
    change(im);
    return im.bytes;
  };
  auto ArrayOfChars = [&](const Type& ty) {
    return ty.kind == Kind::array && ty.len == 10 &&
           base.Get<Type>(Image::types, static_cast<uint64_t>(ty.elem)).kind == Kind::character;
  };
  auto AnyRecordWithBase = [&](const Type& ty) {
    return ty.kind == Kind::record && ty.numFields > 0 &&
           base.Get<Field>(Image::fields, ty.firstField).base;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"a procedure's unit out of range", Alter([](Image& im) {
         Proc p = im.Get<Proc>(Image::procs, 0);
         p.unit = static_cast<int32_t>(im.Count(Image::units));
         im.Set(Image::procs, 0, p);
       })},
      {"a procedure's name outside the names", Alter([](Image& im) {
         Proc p = im.Get<Proc>(Image::procs, 1);
         p.name = static_cast<Name>(im.Count(Image::names) + 100);
         im.Set(Image::procs, 1, p);
       })},
      {"a procedure with more variables than the table holds", Alter([](Image& im) {
         uint64_t last = im.Count(Image::procs) - 1;
         Proc p = im.Get<Proc>(Image::procs, last);
         p.numVars = 0xFFFFFFF0u;
         im.Set(Image::procs, last, p);
       })},
      {"a variable's type out of range", Alter([](Image& im) {
         Var v = im.Get<Var>(Image::vars, 0);
         v.type = static_cast<int32_t>(im.Count(Image::types) + 5);
         im.Set(Image::vars, 0, v);
       })},
      {"a variable's block out of range", Alter([](Image& im) {
         Var v = im.Get<Var>(Image::vars, 2);
         v.block = -7;
         im.Set(Image::vars, 2, v);
       })},
      {"a record with more fields than the table holds", Alter([&](Image& im) {
         uint64_t i = im.Find<Type>(Image::types, AnyRecordWithBase);
         Type ty = im.Get<Type>(Image::types, i);
         ty.numFields = static_cast<uint32_t>(im.Count(Image::fields));
         im.Set(Image::types, i, ty);
       })},
      {"an array of 2^40 characters", Alter([&](Image& im) {
         uint64_t i = im.Find<Type>(Image::types, ArrayOfChars);
         Type ty = im.Get<Type>(Image::types, i);
         ty.len = int64_t{1} << 40;
         im.Set(Image::types, i, ty);
       })},
      {"an array that is its own element", Alter([&](Image& im) {
         uint64_t i = im.Find<Type>(Image::types, ArrayOfChars);
         Type ty = im.Get<Type>(Image::types, i);
         ty.elem = static_cast<int32_t>(i);
         im.Set(Image::types, i, ty);
       })},
      {"a record that is its own base", Alter([&](Image& im) {
         uint64_t i = im.Find<Type>(Image::types, AnyRecordWithBase);
         Type ty = im.Get<Type>(Image::types, i);
         Field f = im.Get<Field>(Image::fields, ty.firstField);
         f.type = static_cast<int32_t>(i);
         im.Set(Image::fields, ty.firstField, f);
       })},
      {"a kind the report does not know", Alter([](Image& im) {
         Type ty = im.Get<Type>(Image::types, 0);
         ty.kind = static_cast<Kind>(200);
         im.Set(Image::types, 0, ty);
       })},
      {"names without their last terminator",
       Alter([](Image& im) { im.Set<char16_t>(Image::names, im.Count(Image::names) - 1, u'x'); })},
      {"a count of vtables beyond the section",
       Alter([](Image& im) { im.SetCount(Image::vtbls, im.Count(Image::vtbls) + 1000000); })},
  };
  TestSupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.bytes, own);
    std::string copy = dir.str() + "/prog";
    CopyWithSection(prog, copy, c.bytes, dir.str());
    ASSERT_TRUE(Load(copy.c_str(), 0));
    EXPECT_EQ(From(), Source::debugInfo);
    std::string got = Bytes(Save());
    EXPECT_TRUE(got == own) << FirstDifference(got, own);
  }
  // The program itself with an array altered so: its report shows the array as the debug
  // information has it, and ends as every report does (it wrote the stack's bytes as
  // characters, or never ended).
  for (const Case& c : cases) {
    if (std::strncmp(c.what, "an array", 8) != 0) continue;
    SCOPED_TRACE(c.what);
    std::string copy = dir.str() + "/prog";
    CopyWithSection(prog, copy, c.bytes, dir.str());
    TrapTest::RunOptions opt;
    opt.timeoutMs = 5000;
    TrapTest::Ended e = TrapTest::Run({copy, "vars"}, opt);
    EXPECT_TRUE(e.exited && !e.timedOut) << "ended by signal " << e.status << "\n" << e.err;
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "");
    EXPECT_NE(
        e.out.find("\t.Buf\tARRAY 10 OF CHAR\t\"ab\"\n\"ab\", 0X, 0X, 0X, \"c\", 0X, ..., 0X\n"),
        std::string::npos)
        << e.out;
    EXPECT_NE(e.out.find("\n==============\n"), std::string::npos) << e.out;
  }
}

}  // namespace
