// Path splitting, locators, whole-file reading with its decoding and its refusals, patching a
// file's bytes, and the replace in one step with what it leaves when the process ends inside it.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "GbConfig.h"
#include "GbUtils.h"
#include "MekBase.h"

// While a test sets it, this binary's fsync calls `duringFsync` for a save's temporary file
// (".new" in its name), between the file's write and its rename.
std::function<void()> duringFsync;

// Being defined in the executable, this fsync is found before the C library's when the dynamic
// linker resolves the name. The hook runs first and the real sync after it, so a hook that ends
// the process leaves the temporary file written but not yet renamed.
extern "C" int fsync(int fd) {
  // RTLD_NEXT looks past this definition for the next one; calling fsync by name would recurse.
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n > 0 && duringFsync) {
    path[n] = 0;
    const char* base = strrchr(path, '/');
    // Only the start of the last path component counts, so a directory called ".new" on the way to
    // the file does not set off the hook.
    if (base != nullptr && strncmp(base + 1, ".new", 4) == 0) duringFsync();
  }
  return real(fd);
}

namespace {

using GbUtils::Loc;
using GbUtils::Text;

std::string Show(const char16_t* s) {
  if (s == nullptr) return "<null>";
  std::string r;
  for (; *s != 0; ++s) {
    char b[12];
    std::snprintf(b, sizeof b, *s >= 32 && *s < 127 ? "%c" : "\\u%04X", static_cast<unsigned>(*s));
    r += b;
  }
  return r;
}

// Builds the text from numbers, so that no hex escape can swallow the letter after it.
std::u16string Units(std::initializer_list<unsigned> u) {
  std::u16string r;
  for (unsigned c : u) r.push_back(static_cast<char16_t>(c));
  return r;
}

// ---- SplitPath ----

TEST(GbUtilsSplitPath, SplitsAtTheLastSlash) {
  struct Case {
    const char16_t* path;
    const char16_t* dir;
    const char16_t* name;
  } cases[] = {
      {u"a/b/c", u"a/b", u"c"},
      {u"c", u"", u"c"},
      {u"a/", u"a", u""},
      {u"/c", u"", u"c"},
      {u"", u"", u""},
      {u"//x", u"/", u"x"},
      {u"a//b", u"a/", u"b"},
      {u"/", u"", u""},
      {u"x/y/TEXT/MODEL.txt", u"x/y/TEXT", u"MODEL.txt"},
  };
  for (const Case& c : cases) {
    // The arrays start out uninitialised, so SplitPath has to end both parts itself, the empty
    // ones too.
    char16_t dir[GbUtils::maxName], name[GbUtils::maxName];
    EXPECT_TRUE(GbUtils::SplitPath(c.path, dir, name)) << Show(c.path);
    EXPECT_EQ(std::u16string(dir), c.dir) << "dir of " << Show(c.path) << ": got " << Show(dir);
    EXPECT_EQ(std::u16string(name), c.name) << "name of " << Show(c.path) << ": got " << Show(name);
  }
}

TEST(GbUtilsSplitPath, PartsBeyond255AreCutNeverWrittenPast) {
  // All four arrays are of char16_t, so no padding lies between them: a unit written just past dir
  // lands in guard1, one just past name in guard2.
  struct Guarded {
    char16_t dir[GbUtils::maxName];
    char16_t guard1[8];
    char16_t name[GbUtils::maxName];
    char16_t guard2[8];
  };
  // Each part is cut on its own, and `fits` is false if either was: 256 "d" before "/n" leave a
  // directory of 255 and the whole name of 1.
  struct Case {
    std::u16string path;
    bool fits;
    size_t dirLen, nameLen;
  } cases[] = {
      {std::u16string(255, u'd') + u"/" + std::u16string(255, u'n'), true, 255, 255},
      {std::u16string(256, u'd') + u"/n", false, 255, 1},
      {u"d/" + std::u16string(300, u'n'), false, 1, 255},
      {std::u16string(1000, u'n'), false, 0, 255},
  };
  for (const Case& c : cases) {
    Guarded g;
    std::fill(std::begin(g.guard1), std::end(g.guard1), u'#');
    std::fill(std::begin(g.guard2), std::end(g.guard2), u'#');
    EXPECT_EQ(GbUtils::SplitPath(c.path.c_str(), g.dir, g.name), c.fits) << c.path.size();
    EXPECT_EQ(std::char_traits<char16_t>::length(g.dir), c.dirLen);
    EXPECT_EQ(std::char_traits<char16_t>::length(g.name), c.nameLen);
    EXPECT_EQ(std::u16string(g.guard1, 8), std::u16string(8, u'#'));
    EXPECT_EQ(std::u16string(g.guard2, 8), std::u16string(8, u'#'));
  }
}

// ---- locators ----

TEST(GbUtilsLoc, SubPathsJoinReplaceOrKeepTheDirectory) {
  Loc base = GbUtils::NewLoc(u"models/grunt");
  EXPECT_EQ(base.res, GbUtils::ok);
  EXPECT_EQ(base.path, "models/grunt");
  EXPECT_EQ(base.This(u"TEXT").path, "models/grunt/TEXT");
  EXPECT_EQ(base.This(u"/abs/dir").path, "/abs/dir");
  EXPECT_EQ(base.This(u"").path, "models/grunt");
  EXPECT_EQ(GbUtils::NewLoc(u"").This(u"x").path, "x") << "the current directory";
  EXPECT_EQ(base.FileName(u"MODEL.txt"), "models/grunt/MODEL.txt");
  EXPECT_EQ(GbUtils::NewLoc(u"caf\u00E9").path, "caf\xE9") << "one byte per character";

  // U+20AC does not fit the one byte that a path has per character, so the locator carries
  // invalidName and hands it on to locators made from it.
  Loc bad = GbUtils::NewLoc(u"dir\u20AC");
  EXPECT_EQ(bad.res, GbUtils::invalidName);
  EXPECT_EQ(bad.This(u"sub").res, GbUtils::invalidName) << "a bad locator stays bad";
  GbUtils::Text t = GbUtils::ReadText(bad, u"x");
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(bad.res, GbUtils::invalidName);
}

// Errors with a code of their own give zero or more, several errors sharing one code; the rest
// keep the system's number negated, so that it can be got back, as the text for -ELOOP in the next
// test needs.
TEST(GbUtilsResult, OperatingSystemErrorsMapToCodes) {
  struct Case {
    int err;
    int32_t res;
  } cases[] = {
      {0, 0},        {EPERM, 6},      {EACCES, 6},       {ENOENT, 2},
      {EIO, 5},      {ENOMEM, 80},    {EEXIST, 3},       {ENOTDIR, 1},
      {ENFILE, 81},  {ENOSPC, 81},    {EROFS, 4},        {ENAMETOOLONG, 1},
      {ENOBUFS, 81}, {ELOOP, -ELOOP}, {EMFILE, -EMFILE}, {EISDIR, -EISDIR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GbUtils::ResultOf(c.err), c.res) << "errno " << c.err;
  }
}

TEST(GbUtilsResult, CodesHaveTheirReasonInWords) {
  EXPECT_EQ(MekBase::ToUtf8(GbUtils::ResultText(GbUtils::notFound).c_str()), "no such file");
  EXPECT_EQ(MekBase::ToUtf8(GbUtils::ResultText(GbUtils::accessDenied).c_str()),
            "access denied, locked, or not a regular file");
  // An error without a code of its own is told as the system tells it.
  EXPECT_EQ(MekBase::ToUtf8(GbUtils::ResultText(-ELOOP).c_str()), strerror(ELOOP));
  for (int32_t res : {0, 1, 2, 3, 4, 5, 6, 80, 81})
    EXPECT_NE(GbUtils::ResultText(res), u"unknown result") << res;
}

// ---- ReadText ----

class GbUtilsRead : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/gbutilsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    chmod(dir_.c_str(), 0755);  // an unprivileged child must reach the files
    loc_ = GbUtils::NewLoc(MekBase::FromBytes(dir_.c_str()).c_str());
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)!std::system(cmd.c_str());
  }
  std::string PathOf(const std::string& name) { return dir_ + "/" + name; }
  // open applies the mode only when it makes the file, and less the umask; the chmod at the end
  // gives the file exactly `mode` either way. An ASSERT that fails here ends Write, not the
  // calling test.
  void Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    int fd = open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    chmod(PathOf(name).c_str(), mode);
  }
  // Reads `name`; the text or "<null>".
  std::string Read(const char16_t* name) { return Show(GbUtils::ReadText(loc_, name).get()); }

  std::string dir_;
  Loc loc_;
};

TEST_F(GbUtilsRead, DecodesUtf8OrFallsBackToLatin1) {
  // A `res` of 2 next to a text means that the bytes were read as Latin-1; without a text the same
  // number means no such file. In UTF-8 a continuation byte adds its value less 128, so C3 C3 is 3
  // * 64 + 67 = 259 and C1 81 is 64 + 1, an "A". EF DF DF would be 15 * 4096 + 95 * 64 + 95 =
  // 67615, above 65535, and the E0 after C3 lies above 223, so both fall back.
  struct Case {
    std::string bytes;
    std::u16string text;
    int32_t res;
  } cases[] = {
      {"", u"", 0},
      {"plain\n", u"plain\n", 0},
      {"caf\xC3\xA9", u"caf\u00E9", 0},
      {"\xE2\x82\xAC", u"\u20AC", 0},
      {"\xEF\xBB\xBFx", Units({65279, 'x'}), 0},
      {"\xE9t\xE9", Units({0xE9, 't', 0xE9}), 2},
      {std::string("ab\0cd", 5), u"ab", 0},
      {std::string("x\0\xFF", 3), u"x", 0},  // what follows a 0 byte is not looked at
      {"a\xF0\x9F\x98\x80", Units({'a', 0xF0, 0x9F, 0x98, 0x80}), 2},
      {"a\xC3", Units({'a', 0xC3}), 2},
      {"\xE2\x82", Units({0xE2, 0x82}), 2},
      {"\x80z", Units({0x80, 'z'}), 2},
      {"\xC3\xE0", Units({0xC3, 0xE0}), 2},
      {std::string("\xE9\0A", 3), Units({0xE9}), 2},
      {"\xC1\x81", u"A", 0},  // over-long forms are taken as they come
      // An over-long zero is a zero: the text ends, and what follows is not looked at.
      {"ab\xC0\x80\xFF", u"ab", 0},
      {"a\xE0\x80\x80z", u"a", 0},
      {"\xFF\xC0\x80", Units({0xFF, 0xC0, 0x80}), 2},  // Latin-1 has no over-long forms
      {"\xEF\xBB\xBF\xE9", Units({0xEF, 0xBB, 0xBF, 0xE9}), 2},
      {"\xC3\xC3", Units({259}), 0},  // continuation bytes run up to 223
      // A sequence beyond 16 bits can be no character: read as Latin-1.
      {"\xEF\xDF\xDF", Units({0xEF, 0xDF, 0xDF}), 2},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string name = "f" + std::to_string(i++);
    Write(name, c.bytes);
    // 99 is none of the result codes, so a read that leaves `res` unset shows.
    loc_.res = 99;
    Text t = GbUtils::ReadText(loc_, MekBase::FromBytes(name.c_str()).c_str());
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(Show(t.get()), Show(c.text.c_str())) << "bytes of " << name;
    EXPECT_EQ(loc_.res, c.res) << "bytes of " << name;
  }
}

TEST_F(GbUtilsRead, FixtureFilesDecode) {
  // The empty u"" in front turns the macro's plain literal into part of one char16_t literal.
  Loc data = GbUtils::NewLoc(u"" GB_TEST_DATA);
  Text latin = GbUtils::ReadText(data, u"latin1.txt");
  ASSERT_NE(latin, nullptr);
  EXPECT_EQ(std::u16string(latin.get()), u"caf\u00E9 cr\u00E8me\n");
  EXPECT_EQ(data.res, 2);

  // ReadText keeps the byte-order mark as the text's first character, U+FEFF; ReadTextFile, tested
  // further down, leaves it out.
  Text bom = GbUtils::ReadText(data, u"bom_utf8.txt");
  ASSERT_NE(bom, nullptr);
  EXPECT_EQ(data.res, 0);
  EXPECT_EQ(std::u16string(bom.get()), u"\uFEFF[general]\nname=Cr\u00E8me \u20AC\n");
  // The parser does not skip the mark: the description is rejected at its first character.
  auto conf = GbConfig::Parse(bom.get());
  EXPECT_EQ(conf->res, GbConfig::errSyn);
  EXPECT_EQ(conf->pos, 0);
  EXPECT_EQ(conf->sections, nullptr);
}

TEST_F(GbUtilsRead, LargeFileIsReadWhole) {
  std::string big;
  // The pattern repeats every 26 bytes, which divides no power of two, so a lost or doubled block
  // of such a size shifts the letters and shows.
  for (int i = 0; i < 3 * 1024 * 1024; ++i) big.push_back(static_cast<char>('a' + i % 26));
  Write("big", big);
  Text t = GbUtils::ReadText(loc_, u"big");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(loc_.res, 0);
  EXPECT_EQ(MekBase::ToBytes(t.get()), big);
}

TEST_F(GbUtilsRead, BadNamesAndNonFilesGiveCodesNotHangs) {
  Write("plain", "x");
  mkdir(PathOf("sub").c_str(), 0755);
  ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0644), 0);
  // The longest name has 255 characters: one more is refused as a name (1), while 255 get as far
  // as the file system, which has no such file (2). A "/" in the name is refused too, even where
  // the path exists.
  struct Case {
    std::u16string name;
    int32_t res;
  } cases[] = {
      {u"missing", 2},
      {u"sub", 6},
      {u"fifo", 6},  // nobody writes to it: opening it for reading must not wait
      {u"sub/x", 1},
      {u"/etc/passwd", 1},
      {std::u16string(256, u'n'), 1},
      {std::u16string(255, u'n'), 2},
      {u"caf\u20AC", 1},
  };
  for (const Case& c : cases) {
    loc_.res = 99;
    Text t = GbUtils::ReadText(loc_, c.name.c_str());
    EXPECT_EQ(t, nullptr) << Show(c.name.c_str());
    EXPECT_EQ(loc_.res, c.res) << "name " << Show(c.name.c_str());
  }

  Loc dev = GbUtils::NewLoc(u"/dev");
  EXPECT_EQ(GbUtils::ReadText(dev, u"null"), nullptr);
  EXPECT_EQ(dev.res, 6) << "a device is not a regular file";

  // The locator itself runs through a regular file, so the system answers ENOTDIR, which maps to
  // 1.
  Loc inFile = loc_.This(u"plain");
  EXPECT_EQ(GbUtils::ReadText(inFile, u"x"), nullptr);
  EXPECT_EQ(inFile.res, 1) << "a path component that is not a directory";

  // 3000 times "a/" is 6000 characters, more than the 4096 that Linux takes for a path.
  std::u16string deep;
  for (int i = 0; i < 3000; ++i) deep += u"a/";
  Loc tooLong = loc_.This(deep.c_str());
  EXPECT_EQ(GbUtils::ReadText(tooLong, u"x"), nullptr);
  EXPECT_EQ(tooLong.res, 1) << "a path too long for the system";
}

TEST_F(GbUtilsRead, RelativeLocatorReadsFromTheWorkingDirectory) {
  Write("here.txt", "here");
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  Loc cwd = GbUtils::NewLoc(u"");
  Text t = GbUtils::ReadText(cwd, u"here.txt");
  // The working directory belongs to the whole process, so it is put back before the expectations.
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(Show(t.get()), "here");
  EXPECT_EQ(cwd.res, 0);
}

// A child holds a lock of `type` on the file while the parent runs `f`.
template <class F>
void WhileLockedByChild(const std::string& path, short type, F f) {
  // The lock has to be another process's: fcntl locks do not conflict within the process that
  // holds them. `ready` tells the parent that the lock is taken, `go` keeps the child, and with it
  // the lock, until `f` has returned.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A write lock needs a descriptor open for writing, a read lock one open for reading.
    int fd = open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
    struct flock lk {};
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    char ok = fd >= 0 && fcntl(fd, F_SETLK, &lk) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(go[0], &c, 1);
    // _exit skips the exit handlers and stream flushing that the child inherited from the parent;
    // the child's end also drops the lock.
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  // An EXPECT, not an ASSERT: the child must still be released and waited for.
  EXPECT_EQ(ok, 'y') << "the child could not take its lock";
  f();
  (void)!write(go[1], "g", 1);
  int status = 0;
  waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

TEST_F(GbUtilsRead, ExclusiveLockOfAnotherProcessRefusesAtOnce) {
  Write("locked", "data");
  // The child lets go only after the read has returned, so a read that waited for the lock would
  // hang here.
  WhileLockedByChild(PathOf("locked"), F_WRLCK, [&] {
    loc_.res = 99;
    EXPECT_EQ(Read(u"locked"), "<null>");
    EXPECT_EQ(loc_.res, 6);
  });
}

TEST_F(GbUtilsRead, SharedLockOfAnotherProcessStillReads) {
  Write("shared", "data");
  WhileLockedByChild(PathOf("shared"), F_RDLCK, [&] {
    EXPECT_EQ(Read(u"shared"), "data");
    EXPECT_EQ(loc_.res, 0);
  });
}

TEST_F(GbUtilsRead, LockIsGoneAfterTheRead) {
  Write("f", "data");
  EXPECT_EQ(Read(u"f"), "data");
  // The check needs a second process, since the reader's own locks would not stop it. The parent
  // is still alive meanwhile, so a lock it had kept would make F_SETLK fail at once and the child
  // exit with 1.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(PathOf("f").c_str(), O_RDWR);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    _exit(fd >= 0 && fcntl(fd, F_SETLK, &lk) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "another process could not lock the file after ReadText";
}

TEST_F(GbUtilsRead, UnreadableFileGivesAccessDenied) {
  Write("secret", "data", 0600);
  if (geteuid() != 0) {
    chmod(PathOf("secret").c_str(), 0000);
    EXPECT_EQ(Read(u"secret"), "<null>");
    EXPECT_EQ(loc_.res, 6);
    return;
  }
  // Root reads everything: a child that gives up its privileges tries instead.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once the user is changed, the process may no longer change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    Text t = GbUtils::ReadText(loc_, u"secret");
    // The exit status carries the outcome: 101 for a text that was read, else the result code, cut
    // to the 8 bits a status has.
    _exit(t != nullptr ? 101 : loc_.res & 0xFF);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 100) << "could not drop privileges";
  EXPECT_EQ(WEXITSTATUS(status), 6) << "got res " << WEXITSTATUS(status) << " (101: read anyway)";
}

TEST(GbUtilsReadDeath, EmptyNameFailsCheck21) {
  Loc loc = GbUtils::NewLoc(u"/tmp");
  EXPECT_EXIT(GbUtils::ReadText(loc, u""), ::testing::ExitedWithCode(1), "TRAP 21");
}

// ---- the bytes of a file, patched ----

TEST_F(GbUtilsRead, TextFileKeepsEveryByteAndSaysWhereTheTextEnds) {
  struct Case {
    std::string bytes;
    std::u16string text;  // the description: no mark, up to the first zero
    size_t mark, end;
    bool latin1;
  } cases[] = {
      {"a=1\n", u"a=1\n", 0, 4, false},
      {std::string("a=1\n\0tail\0\xFF", 11), u"a=1\n", 0, 4, false},
      {"caf\xC3\xA9\n", u"caf\u00E9\n", 0, 6, false},
      {std::string("caf\xE9\n\0\xC3\xA9", 8), u"caf\u00E9\n", 0, 5, true},
      {"", u"", 0, 0, false},
      // An over-long zero ends the text where its first byte is, as a zero byte does.
      {"a=1\n\xC0\x80\xFFtail", u"a=1\n", 0, 4, false},
      {"a=\xC3\xA9\n\xE0\x80\x80", u"a=\u00E9\n", 0, 5, false},
      // The byte-order mark is no part of the description, in either decoding.
      {"\xEF\xBB\xBF[Model]\n", u"[Model]\n", 3, 11, false},
      {"\xEF\xBB\xBF\xE9\n", u"\u00E9\n", 3, 5, true},
      {"\xEF\xBB\xBF", u"", 3, 3, false},
      {std::string("\xEF\xBB\xBF\0x", 5), u"", 3, 3, false},
      {"\xEF\xBB\xBE[Model]\n", u"\uFEFE[Model]\n", 0, 11, false},  // not the mark
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string name = "t" + std::to_string(i++);
    Write(name, c.bytes);
    GbUtils::TextFile f;
    ASSERT_TRUE(GbUtils::ReadTextFile(loc_, MekBase::FromBytes(name.c_str()).c_str(), f)) << name;
    EXPECT_EQ(f.bytes, c.bytes) << name;
    EXPECT_EQ(Show(f.text.get()), Show(c.text.c_str())) << name;
    EXPECT_EQ(f.len, c.text.size()) << name;
    EXPECT_EQ(f.mark, c.mark) << name;
    EXPECT_EQ(f.end, c.end) << name;
    EXPECT_EQ(f.Cut(), c.end < c.bytes.size()) << name;
    EXPECT_EQ(f.latin1, c.latin1) << name;
    EXPECT_EQ(loc_.res, c.latin1 ? 2 : 0) << name;
  }
  // Here the 2 means a missing file: the return value and the null text set it apart from the
  // Latin-1 note.
  GbUtils::TextFile f;
  EXPECT_FALSE(GbUtils::ReadTextFile(loc_, u"missing", f));
  EXPECT_EQ(f.text, nullptr);
  EXPECT_EQ(loc_.res, 2);
}

GbUtils::TextFile Decoded(const std::string& bytes) {
  GbUtils::TextFile f;
  f.bytes = bytes;
  GbUtils::Decode(f);
  return f;
}

TEST(GbUtilsPatched, EditsLandOnTheBytesOfTheirCharacters) {
  using GbConfig::Edit;
  // An edit replaces the characters from its first position up to, not including, its second;
  // equal positions insert. Positions refer to the text before any edit: in the first case the
  // insert stays at 8, the old end, though "10" has made the text longer by one. In the UTF-8 case
  // the "1" after "k=" is character 10 but byte 16, and its replacement is encoded as the file is,
  // in two bytes.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Edit> edits;
    std::string expected;
  } cases[] = {
      {"ASCII", "x=1\ny=2\n", {{2, 3, u"10"}, {8, 8, u"z=3\n"}}, "x=10\ny=2\nz=3\n"},
      // Characters of two and three bytes, an over-long form and a surrogate half before the
      // edits: positions count characters, the bytes between stay as they were.
      {"UTF-8",
       "\xC3\xA9=\xE2\x82\xAC\n\xC1\x81=\xED\xA0\x80\nk=1\n",
       {{2, 3, u"$"}, {10, 11, u"\u00E9"}},
       "\xC3\xA9=$\n\xC1\x81=\xED\xA0\x80\nk=\xC3\xA9\n"},
      {"Latin-1: one byte per character",
       "\xE9=\xE2\x82\nk=1\n",
       {{2, 4, u"\u00FF"}},
       "\xE9=\xFF\nk=1\n"},
      {"the bytes after a zero byte",
       std::string("k=1\n\0\xC3\xA9 rest", 10),
       {{2, 3, u"2"}, {4, 4, u"j=1\n"}},
       std::string("k=2\nj=1\n\0\xC3\xA9 rest", 14)},
      {"no edits", std::string("\xFF\0x", 3), {}, std::string("\xFF\0x", 3)},
      {"the bytes after an over-long zero",
       "k=1\n\xC0\x80\xFF rest",
       {{4, 4, u"j=1\n"}},
       "k=1\nj=1\n\xC0\x80\xFF rest"},
      // Positions count the description's characters, after the mark, which stays.
      {"a byte-order mark",
       "\xEF\xBB\xBFk=\xC3\xA9\n",
       {{2, 3, u"2"}, {4, 4, u"j=1\n"}},
       "\xEF\xBB\xBFk=2\nj=1\n"},
      {"a byte-order mark, Latin-1",
       "\xEF\xBB\xBFk=\xE9\n",
       {{2, 3, u"\u00FF"}},
       "\xEF\xBB\xBFk=\xFF\n"},
  };
  for (const Case& c : cases) {
    GbUtils::TextFile f = Decoded(c.bytes);
    std::string out;
    EXPECT_TRUE(GbUtils::Patched(f, c.edits, out)) << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
  }
  // A character that one byte cannot hold does not go into a Latin-1 file.
  std::string out;
  EXPECT_FALSE(GbUtils::Patched(Decoded("\xE9=1\n"), {{2, 3, u"\u20AC"}}, out));
}

// ---- replacing a file ----

class GbUtilsWrite : public GbUtilsRead {
 protected:
  // The hook is a global and would outlive the fixture, so it is cleared before the directory
  // goes.
  void TearDown() override {
    duringFsync = nullptr;
    GbUtilsRead::TearDown();
  }
  // Hidden names are listed too, so a temporary file left behind shows up. The order of a
  // directory walk is unspecified, hence the sort, which lets tests compare whole lists. `sub`,
  // when given, starts with a "/".
  std::vector<std::string> Entries(const std::string& sub = "") {
    std::vector<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + sub))
      r.push_back(e.path().filename());
    std::sort(r.begin(), r.end());
    return r;
  }
  // The mask drops the file type and keeps the permission bits; stat follows a link to its target.
  static mode_t Mode(const std::string& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
};

TEST_F(GbUtilsWrite, ReplacesTheFileKeepingItsModeOrMakesItWithTheMasksMode) {
  // 0604 is neither 0600 nor 0644, the usual modes of a new file, so finding it afterwards means
  // that it was carried over.
  Write("f", "old", 0604);
  EXPECT_TRUE(GbUtils::WriteText(loc_, u"f", "new bytes\n"));
  EXPECT_EQ(loc_.res, 0);
  EXPECT_EQ(Read(u"f"), "new bytes\\u000A");
  EXPECT_EQ(Mode(PathOf("f")), 0604u);

  // With this mask new directories get 0777 less 022 = 0755 and new files 0666 less 022 = 0644.
  // WriteText makes the missing "a" and "a/b" on the way. The mask is the process's, so it is put
  // back.
  mode_t old = umask(022);
  Loc deeper = loc_.This(u"a/b");
  EXPECT_TRUE(GbUtils::WriteText(deeper, u"g", "x"));
  umask(old);
  EXPECT_EQ(Mode(PathOf("a")), 0755u);
  EXPECT_EQ(Mode(PathOf("a/b/g")), 0644u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a", "f"}));
}

TEST_F(GbUtilsWrite, RefusesWhatItMayNotReplace) {
  // A rename needs write permission on the directory, not on the file it replaces, so the system
  // alone would let this file go; the refusal has to come from WriteText.
  Write("ro", "kept", 0444);
  mkdir(PathOf("dir").c_str(), 0755);
  symlink("loop2", PathOf("loop1").c_str());
  symlink("loop1", PathOf("loop2").c_str());
  struct Case {
    const char16_t* name;
    int32_t res;
  } cases[] = {
      {u"ro", 6},          // read-only: the owner meant it, whoever saves
      {u"dir", -EISDIR},   // a directory is no file to replace
      {u"loop1", -ELOOP},  // links that never end
      {u"a/b", 1},         // a name with a "/"
      {u"caf\u20AC", 1},   // not a platform name
  };
  for (const Case& c : cases) {
    loc_.res = 99;
    EXPECT_FALSE(GbUtils::WriteText(loc_, c.name, "new")) << Show(c.name);
    EXPECT_EQ(loc_.res, c.res) << Show(c.name);
  }
  EXPECT_EQ(Read(u"ro"), "kept");
  // A refusal may leave nothing behind, neither a temporary file nor the directory "a" of the
  // refused name.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dir", "loop1", "loop2", "ro"}));
}

TEST_F(GbUtilsWrite, WritesTheTargetOfALinkAndLeavesTheLink) {
  mkdir(PathOf("real").c_str(), 0755);
  Write("real/f", "old", 0640);
  // The target is relative to the directory the link is in. A rename onto "link" itself would
  // replace the link, so the save has to work out the target and rename there.
  symlink("real/f", PathOf("link").c_str());
  EXPECT_TRUE(GbUtils::WriteText(loc_, u"link", "new"));
  char to[64] = {};
  ASSERT_GT(readlink(PathOf("link").c_str(), to, sizeof to - 1), 0);
  EXPECT_STREQ(to, "real/f");
  EXPECT_EQ(Read(u"link"), "new");
  EXPECT_EQ(Mode(PathOf("real/f")), 0640u);
  EXPECT_EQ(Entries("/real"), std::vector<std::string>{"f"});
}

TEST_F(GbUtilsWrite, WriteFileReplacesInADirectoryThatIsThereAndWritesIntoOtherFiles) {
  Write("f", "old", 0604);
  // WriteFile reports the plain errno value through `err`, where WriteText puts a code in the
  // locator; the -1 shows that a success sets it to 0.
  int err = -1;
  EXPECT_TRUE(GbUtils::WriteFile(loc_, u"f", "new", err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(Read(u"f"), "new");
  EXPECT_EQ(Mode(PathOf("f")), 0604u);

  // No directory is made; a directory in the way stays.
  Loc none = loc_.This(u"none");
  EXPECT_FALSE(GbUtils::WriteFile(none, u"f", "new", err));
  EXPECT_EQ(err, ENOENT);
  mkdir(PathOf("dir").c_str(), 0755);
  EXPECT_FALSE(GbUtils::WriteFile(loc_, u"dir", "new", err));
  EXPECT_EQ(err, EISDIR);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dir", "f"}));

  // A pipe is written into, not replaced.
  ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0600), 0);
  std::string got;
  // Opening a pipe for reading waits until a writer opens it, so the reader has its own thread. It
  // reads until the writer closes its end, and `got` may be looked at only after the join.
  std::thread reader([&] {
    std::ifstream in(PathOf("pipe"), std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(in), {});
  });
  EXPECT_TRUE(GbUtils::WriteFile(loc_, u"pipe", "through", err)) << strerror(err);
  reader.join();
  EXPECT_EQ(got, "through");
  struct stat st {};
  EXPECT_EQ(lstat(PathOf("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The process ends inside a replace, between the temporary file's write and its rename: the old
// file stays, the temporary one goes.
class GbUtilsEndDuringWrite : public GbUtilsWrite {
 protected:
  // Runs a replace of "f" in a child whose `setup` runs first and in which `end` runs while the
  // replace is held; the child's wait status.
  int Run(const std::function<void()>& setup, const std::function<void()>& end) {
    Write("f", "old");
    pid_t pid = fork();
    if (pid == 0) {
      setup();
      // Set only after `setup`, so that a save made there goes through undisturbed, and only in
      // the child: the parent's hook stays empty.
      duringFsync = end;
      bool ok = GbUtils::WriteText(loc_, u"f", "new");
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

TEST_F(GbUtilsEndDuringWrite, TerminatingSignalsRemoveTheTemporaryFileAndStillEndTheProcess) {
  // The default action of each of these signals ends the process. The wait status must still name
  // the signal, so a clean-up that called exit instead would fail here.
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM, SIGXCPU, SIGRTMIN + 2}) {
    int status = Run([] {}, [sig] { raise(sig); });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
        << strsignal(sig) << ": status " << status;
    EXPECT_EQ(Entries(), std::vector<std::string>{"f"}) << strsignal(sig);
    EXPECT_EQ(Read(u"f"), "old") << strsignal(sig);
  }
}

TEST_F(GbUtilsEndDuringWrite, WriteFilesTemporaryFileGoesOnTheSignalsToo) {
  for (int sig : {SIGTERM, SIGHUP}) {
    // Run saves with WriteText, so the fork is written out here to go through WriteFile.
    Write("f", "old");
    pid_t pid = fork();
    if (pid == 0) {
      duringFsync = [sig] { raise(sig); };
      int err = 0;
      _exit(GbUtils::WriteFile(loc_, u"f", "new", err) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_EQ(Entries(), std::vector<std::string>{"f"}) << strsignal(sig);
    EXPECT_EQ(Read(u"f"), "old");
  }
}

TEST_F(GbUtilsEndDuringWrite, TheOrderlyEndRemovesTheTemporaryFile) {
  // The process ends inside the hook, so the rename is not reached and the temporary file has to
  // go on the way out.
  int status = Run([] {}, [] { MekBase::End(7); });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
  EXPECT_EQ(Entries(), std::vector<std::string>{"f"});
  EXPECT_EQ(Read(u"f"), "old");
}

// A signal the process ignores, or handles itself, keeps what it had.
TEST_F(GbUtilsEndDuringWrite, SignalsAlreadyIgnoredOrHandledAreLeftAlone) {
  // raise returns when the signal is ignored, so the replace goes on to its rename and the child
  // exits with 0.
  int status = Run([] { signal(SIGTERM, SIG_IGN); }, [] { raise(SIGTERM); });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(Read(u"f"), "new");
  EXPECT_EQ(Entries(), std::vector<std::string>{"f"});

  // Static, so that the lambdas reach it without a capture, which signal's plain function pointer
  // could not carry. Each child sets its own copy; the parent's stays 0.
  static volatile sig_atomic_t seen = 0;
  status = Run([] { signal(SIGHUP, [](int) { seen = 1; }); },
               [] {
                 raise(SIGHUP);
                 // 3 keeps a handler that was not called apart from a failed write, which exits
                 // with 1.
                 if (seen != 1) _exit(3);
               });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(Read(u"f"), "new");

  // A handler installed after the first replace takes the signal over.
  status = Run(
      [this] {
        // The hook is not set yet, so this save completes. Whatever it does about signals, the
        // handler installed after it must be the one that runs during the second save.
        GbUtils::WriteText(loc_, u"g", "first");
        signal(SIGTERM, [](int) { seen = 2; });
      },
      [] {
        raise(SIGTERM);
        if (seen != 2) _exit(3);
      });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(Read(u"f"), "new");
}
}  // namespace
