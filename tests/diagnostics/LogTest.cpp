// The log sink: the exact bytes and write calls each operation sends to the standard output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Log.h"
#include "LogCapture.h"
#include "MekLog.h"

namespace Probe {
// Empty types, used for nothing but their names: `View` has to find "Probe.Thing" from the object
// itself.
struct Thing : MekBase::Object {};
namespace Inner {
// One namespace deeper than `Thing`, so the printed name needs a dot for each level:
// "Probe.Inner.Deep".
struct Deep : MekBase::Object {};
}  // namespace Inner
}  // namespace Probe

namespace {

using Writes = std::vector<std::string>;

// The write calls made by `f`.
Writes Capture(const std::function<void()>& f) {
  // `cap` points fd 1 at a packet socket that keeps the bounds between write calls. Nothing reads
  // that socket until `Stop`, so all that `f` writes must fit in its buffer, or a write would
  // block. Test failures reported inside `f` go to the socket too, which is why nearly all checks
  // stand after the capture.
  LogCapture cap;
  f();
  return cap.Stop();
}

// Drops the bounds between writes, for checks where only the bytes matter.
std::string Joined(const Writes& w) {
  std::string s;
  for (const std::string& x : w) s += x;
  return s;
}

// Keeps the bounds visible in a failure message: the writes " " and "42" show as "[ ][42]".
std::string Show(const Writes& w) {
  std::string s;
  for (const std::string& x : w) s += "[" + x + "]";
  return s;
}

class LogTest : public ::testing::Test {
 protected:
  // `LC_ALL` and `LC_CTYPE` outrank `LANG`, so values inherited from the user's shell would defeat
  // `UseLang`. `Start` comes last because it reads the environment as it then stands.
  void SetUp() override {
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", "C.UTF-8", 1);
    MekLog::Start();
  }
  // The attached file and the console switch outlive a test. Restoring them here also covers a
  // test that an ASSERT ended early; a console left off would make the following captures empty.
  void TearDown() override {
    MekLog::Detach();
    MekLog::console = true;
  }
  // Re-takes the character set from LANG.
  void UseLang(const char* lang) {
    // Setting the variable alone changes nothing in the running sink; `Start` has to follow. It
    // only takes effect while no higher-ranking variable is set.
    setenv("LANG", lang, 1);
    MekLog::Start();
  }
};

// The smallest value is the edge case: its magnitude, 9223372036854775808, does not fit in an
// int64_t, so digits cannot come from simply negating the number.
TEST_F(LogTest, IntWritesTheBlankAndTheDigitsAsTwoWrites) {
  struct Case {
    int64_t n;
    const char* digits;
  } cases[] = {
      {-5, "-5"},
      {0, "0"},
      {42, "42"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
  };
  for (const Case& c : cases) {
    // Comparing whole lists pins the split as well as the text: " 42" in a single write would
    // fail.
    Writes w = Capture([&] { Log::Int(c.n); });
    EXPECT_EQ(w, (Writes{" ", c.digits})) << "Int(" << c.n << "): got " << Show(w);
  }
}

// Unlike `Int`, the blank and the word are one write, hence lists of one element.
TEST_F(LogTest, BoolWritesDollarWordsWithLeadingBlank) {
  EXPECT_EQ(Capture([] { Log::Bool(true); }), Writes{" $TRUE"});
  EXPECT_EQ(Capture([] { Log::Bool(false); }), Writes{" $FALSE"});
}

// A run of two stays two elements, so {1, 2} is not "1..2". The rows that include 31 check that a
// run reaching the top bit is still closed: 30, 31 are listed singly, while all 32 bits give
// "{0..31}".
TEST_F(LogTest, SetWritesRunsOfThreeOrMoreAsRanges) {
  struct Case {
    MekBase::Set s;
    const char* text;
  } cases[] = {
      {{0, 2, 3, 4, 7}, "{0, 2..4, 7}"},
      {{1, 2}, "{1, 2}"},
      {{}, "{}"},
      {{31}, "{31}"},
      {{0, 1, 2}, "{0..2}"},
      {{0, 1, 3, 4, 5, 6, 9, 10, 30, 31}, "{0, 1, 3..6, 9, 10, 30, 31}"},
      {MekBase::Set(0xFFFFFFFFu), "{0..31}"},
  };
  for (const Case& c : cases) {
    Writes w = Capture([&] { Log::Set(c.s); });
    EXPECT_EQ(w, (Writes{" ", c.text})) << "bits " << c.s.bits << ": got " << Show(w);
  }
}

// With k significant digits after trailing zeros are dropped, and decimal exponent e, these rows
// stay plain up to e = k + 1. 100.0 has k = 1, e = 2 and is plain; 1000.0 has e = 3 and turns
// scientific; 1200.0 has k = 2, e = 3 and is plain again. On the small side 0.001 is plain, and
// 0.0001 and 0.00012 are not. Minus zero loses its sign.
TEST_F(LogTest, RealChoosesPlainOrScientificBySixteenDigits) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {1000.0, "1.0E+3"},
      {100.0, "100.0"},
      {0.0001, "1.0E-4"},
      {0.001, "0.001"},
      {1200.0, "1200.0"},
      {0.5, "0.5"},
      {1.5e20, "1.5E+20"},
      {0.0, "0.0"},
      {-0.0, "0.0"},
      {-2.5, "-2.5"},
      {10.0, "10.0"},
      {99.0, "99.0"},
      {1.0, "1.0"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {2.0 / 3.0, "0.6666666666666666"},  // 0.66666666666666663 cut to 16 digits
      {12345.678, "12345.678"},
      {123456789012345678.0, "123456789012345700.0"},  // e = 17 = k + 1: still plain
      {1234567890123456789.0, "1.234567890123457E+18"},
      {1e16, "1.0E+16"},
      {1e-300, "1.0E-300"},
      {-1e300, "-1.0E+300"},
      {5e-324, "4.940656458412465E-324"},
      {0.00012, "1.2E-4"},
      {1e23, "9.999999999999999E+22"},  // the double just below 10^23
      {0.30000000000000004, "0.3"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  for (const Case& c : cases) {
    Writes w = Capture([&] { Log::Real(c.x); });
    EXPECT_EQ(Joined(w), std::string(" ") + c.text) << "got [" << Joined(w) << "]";
    // The split holds for "inf" and "nan" as well.
    EXPECT_EQ(w.size(), 2u) << "Real(" << c.text << ") should be the blank, then the number";
  }
}

// The width covers everything written: 419 is 1A3 in base 16, and with "%16" takes six characters,
// so width 9 adds three zeros. A '0' fill goes between sign and digits ("-01A%16"), while a blank
// or '*' goes before the sign ("  -1A%16"). A width smaller than the text cuts nothing.
TEST_F(LogTest, IntFormPadsCountingSignAndSuffix) {
  struct Case {
    int64_t n;
    int base, width;
    char16_t fill;
    bool showBase;
    const char* text;
  } cases[] = {
      {419, 16, 9, u'0', true, "0001A3%16"},
      {7, 10, 0, u' ', false, "7"},
      {-26, 16, 7, u'0', true, "-01A%16"},
      {-26, 16, 6, u'0', true, "-1A%16"},
      {-26, 16, 8, u' ', true, "  -1A%16"},
      {-26, 16, 8, u'*', false, "*****-1A"},
      {5, 2, 0, u' ', true, "101%2"},
      {0, 8, 3, u'0', false, "000"},
      {255, 16, 0, u' ', false, "FF"},
      {std::numeric_limits<int64_t>::min(), 16, 0, u' ', false, "-8000000000000000"},
  };
  for (const Case& c : cases) {
    // Only the first write is compared, so the padding, sign, digits and suffix must all arrive in
    // one call, with no leading blank as `Int` has.
    std::string got = Capture([&] { Log::IntForm(c.n, c.base, c.width, c.fill, c.showBase); })[0];
    EXPECT_EQ(got, c.text) << "IntForm(" << c.n << ", " << c.base << ", " << c.width << ")";
  }
}

// "^0" to "^2" are replaced and "^^" gives one caret. With another digit the caret stays and the
// digit goes, so "x^9y" becomes "x^y"; a caret at the end stays. A leading "#MsgKey" is dropped up
// to its colon, which is kept, but "#not a key: x", with blanks before the colon, is left whole.
TEST_F(LogTest, ParamMsgFillsParametersAndEscapes) {
  struct Case {
    const char16_t* s;
    const char* text;
  } cases[] = {
      {u"usage: ^0 <modeldir>", "usage: edit <modeldir>"},
      {u"^0: can't create window", "edit: can't create window"},
      {u"a^^b", "a^b"},
      {u"x^9y", "x^y"},
      {u"unable to load texture '^1'", "unable to load texture 'tex'"},
      {u"^0^0^2^1", "editedittex"},
      {u"end^", "end^"},
      {u"^", "^"},
      {u"#MsgKey:rest ^0", ":rest edit"},
      {u"#not a key: x", "#not a key: x"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    Writes w = Capture([&] { Log::ParamMsg(c.s, u"edit", u"tex", u""); });
    EXPECT_EQ(Joined(w), c.text);
    // At most one rather than exactly one, because the empty message need not write at all.
    EXPECT_LE(w.size(), 1u) << "a short message is one write, got " << Show(w);
  }
  // `Msg` takes no parameters, so "^0" is replaced by nothing.
  EXPECT_EQ(Joined(Capture([] { Log::Msg(u"a^0b^^"); })), "ab^");
}

// `Para` gives the same single "\n" as `Ln`, and the empty string at the end adds no entry to the
// list.
TEST_F(LogTest, LineEndsTabsAndCharsAreSingleWrites) {
  Writes w = Capture([] {
    Log::String(u"ab");
    Log::Ln();
    Log::Char(u'c');
    Log::Tab();
    Log::Para();
    Log::String(u"");
  });
  EXPECT_EQ(w, (Writes{"ab", "\n", "c", "\t", "\n"})) << "got " << Show(w);
}

// However long, a piece is one write call, in every set: converted larger than any buffer on
// the stack (UTF-8 and UTF-32 grow the text), shrunk, or with characters as "?".
TEST_F(LogTest, LongPieceIsOneWriteInEverySet) {
  // Half of the 3000 characters are outside ASCII, so the sizes differ by set: 4500 bytes in
  // UTF-8, 3000 in ISO-8859-1 and ASCII, 12000 in UTF-32LE.
  std::u16string text;
  for (int i = 0; i < 3000; ++i) text.push_back(i % 2 ? u'a' : u'\u00E9');
  std::string utf8, latin1, ascii, utf32le;
  for (int i = 0; i < 3000; ++i) {
    utf8 += i % 2 ? "a" : "\xC3\xA9";
    latin1 += i % 2 ? "a" : "\xE9";
    ascii += i % 2 ? "a" : "?";
    // The three zero bytes are appended by count, since a C string literal would end at the first
    // of them.
    utf32le += std::string(i % 2 ? "a" : "\xE9") + std::string(3, '\0');
  }
  struct Case {
    const char* lang;
    std::string bytes;
  } cases[] = {
      {"C.UTF-8", utf8},
      {"xx_XX.ISO-8859-1", latin1},
      {"C", ascii},
      {"xx_XX.UTF-32LE", utf32le},
  };
  for (const Case& c : cases) {
    UseLang(c.lang);
    Writes w = Capture([&] { Log::String(text.c_str()); });
    // An ASSERT, because `w[0]` is read next.
    ASSERT_EQ(w.size(), 1u) << "under LANG=" << c.lang << ": got " << w.size() << " writes";
    // Compared as a truth value so that a failure prints two sizes and not thousands of raw bytes.
    EXPECT_TRUE(w[0] == c.bytes) << "under LANG=" << c.lang << ": got " << w[0].size()
                                 << " bytes, expected " << c.bytes.size();
  }
}

// The pieces come to 10009, 2000 and 1500 characters. In the last, "1.50" takes 4, leaving 1496
// blanks; the -2 asks for two decimals.
TEST_F(LogTest, LongFormattedPiecesAreOneWriteEach) {
  std::u16string p(5000, u'x');
  Writes w = Capture([&] { Log::ParamMsg(u"<^0> and <^0>", p.c_str(), u"", u""); });
  ASSERT_EQ(w.size(), 1u) << "a parameter message of 10000 characters";
  EXPECT_EQ(w[0], "<" + std::string(5000, 'x') + "> and <" + std::string(5000, 'x') + ">");
  w = Capture([] { Log::IntForm(1, 10, 2000, u'.', false); });
  ASSERT_EQ(w.size(), 1u) << "an integer filled to 2000 characters";
  EXPECT_EQ(w[0], std::string(1999, '.') + "1");
  w = Capture([] { Log::RealForm(1.5, 3, 1500, -2, u' '); });
  ASSERT_EQ(w.size(), 1u) << "a real filled to 1500 characters";
  EXPECT_EQ(w[0], std::string(1496, ' ') + "1.50");
}

TEST_F(LogTest, ViewNamesTheDynamicTypeAsModuleDotType) {
  Probe::Thing thing;
  Probe::Inner::Deep deep;
  // The static type is the base class, so the right name can only come from the object's type at
  // run time.
  const MekBase::Object* asBase = &deep;
  EXPECT_EQ(Joined(Capture([&] { Log::View(&thing); })), "[Probe.Thing]");
  EXPECT_EQ(Joined(Capture([&] { Log::View(asBase); })), "[Probe.Inner.Deep]");
  EXPECT_EQ(Joined(Capture([] { Log::View(nullptr); })), "[NIL]");
  EXPECT_EQ(Joined(Capture([] { Log::View(Log::hook); })), "[MekLog.Hook]");
  EXPECT_EQ(Joined(Capture([&] { Log::ViewForm(&thing, 3, -4); })), "[[Probe.Thing:3:-4]]");
  EXPECT_EQ(Joined(Capture([] { Log::ViewForm(nullptr, 0, 0); })), "[[NIL:0:0]]");
}

TEST_F(LogTest, RealFormPadsAndHonoursTheNotation) {
  struct Case {
    double x;
    int precision, minW, expW;
    char16_t fill;
    const char* text;
  } cases[] = {
      {1000.0, 4, 0, 2, u' ', "1.000E+03"}, {1000.0, 16, 0, 0, u' ', "1.0E+3"},
      {3.14159, 3, 8, 0, u' ', "    3.14"}, {-3.14159, 3, 8, 0, u'0', "-0003.14"},
      {2.5, 6, 0, -3, u' ', "2.500"},       {-0.126, 6, 7, -2, u' ', "  -0.13"},
      {0.0, 3, 0, 0, u' ', "0.0"},          {std::nan(""), 3, 5, 0, u' ', "  nan"},
  };
  for (const Case& c : cases) {
    std::string got =
        Joined(Capture([&] { Log::RealForm(c.x, c.precision, c.minW, c.expW, c.fill); }));
    EXPECT_EQ(got, c.text) << "RealForm(" << c.x << ", " << c.precision << ", " << c.minW << ", "
                           << c.expW << ")";
  }
}

TEST_F(LogTest, ConsoleOffAndNoFileWritesNothing) {
  // No file is attached at this point, so neither output is left. `TearDown` switches the console
  // back on.
  MekLog::console = false;
  Probe::Thing thing;
  Writes w = Capture([&] {
    Log::String(u"s");
    Log::Char(u'c');
    Log::Int(1);
    Log::Real(1.5);
    Log::Set({1, 2, 3});
    Log::Bool(true);
    Log::IntForm(5, 10, 3, u'0', true);
    Log::RealForm(1.5, 3, 5, 0, u' ');
    Log::Tab();
    Log::Ln();
    Log::Para();
    Log::View(&thing);
    Log::ViewForm(&thing, 1, 2);
    Log::ParamMsg(u"^0", u"x", u"", u"");
    Log::Beep();
    Log::ClearBuf();
    Log::FlushBuf();
    // Asked inside the capture, so that anything `Guard` itself wrote would show up too.
    EXPECT_FALSE(Log::Guard(&thing));
  });
  EXPECT_TRUE(w.empty()) << "got " << Show(w);
}

TEST_F(LogTest, NoSinkDropsEveryCall) {
  // Takes the sink away altogether, unlike the console switch, which leaves it in place with
  // nowhere to write.
  Log::SetHook(nullptr);
  Writes w = Capture([] {
    Log::String(u"s");
    Log::Int(1);
    Log::Ln();
    Log::Msg(u"m");
  });
  EXPECT_FALSE(Log::Guard(nullptr));
  // Puts a sink back, which the last check here relies on.
  MekLog::Start();
  EXPECT_TRUE(w.empty()) << "got " << Show(w);
  EXPECT_NE(Log::hook, nullptr);
}

// U+1F600 is two char16_t units but one character: four bytes in UTF-8 and a single "?" in ASCII.
// Half a pair on its own becomes one "?" even in UTF-8, and the text after it is kept.
TEST_F(LogTest, CharactersReachTheConsoleInTheLocaleSet) {
  struct Case {
    const char* lang;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {"C.UTF-8", u"\u00E9", "\xC3\xA9"},
      {"C.UTF-8", u"a\U0001F600b",
       "a\xF0\x9F\x98\x80"
       "b"},
      {"C.UTF-8", std::u16string{u'a', char16_t(0xD800), u'b'}, "a?b"},
      {"C.UTF-8", std::u16string{u'a', char16_t(0xDC00)}, "a?"},
      {"C", u"\u00E9", "?"},
      {"C", u"x\u00E9y\U0001F600z", "x?y?z"},
      {"POSIX", u"\u00E9", "?"},
      // Not installed here: the set still comes from LANG's name.
      {"xx_XX.ISO-8859-1", u"\u00E9\u20AC", "\xE9?"},
      // A set the converter does not know falls back to ASCII.
      {"xx_XX.NO-SUCH-SET", u"\u00E9a", "?a"},
  };
  for (const Case& c : cases) {
    UseLang(c.lang);
    std::string got = Joined(Capture([&] { Log::String(c.text.c_str()); }));
    // Compared in hex so that a failure shows the bytes whatever the terminal's set.
    EXPECT_EQ(Hex(got), Hex(c.bytes))
        << "under LANG=" << c.lang << " (set " << MekLog::Charset() << ")";
  }
  UseLang("C.UTF-8");
  EXPECT_EQ(Hex(Joined(Capture([] { Log::Char(u'\u00E9'); }))), Hex("\xC3\xA9"));
  UseLang("C");
  EXPECT_EQ(Joined(Capture([] { Log::Char(u'\u00E9'); })), "?");
}

// A modifier such as "@euro" is not part of the name. An unknown set is reported as the fallback
// really used, "ASCII", not as the name asked for.
TEST_F(LogTest, CharsetComesFromTheNameAfterTheDot) {
  UseLang("C.UTF-8");
  EXPECT_STREQ(MekLog::Charset(), "UTF-8");
  UseLang("xx_XX.ISO-8859-1@euro");
  EXPECT_STREQ(MekLog::Charset(), "ISO-8859-1");
  UseLang("xx_XX.NO-SUCH-SET");
  EXPECT_STREQ(MekLog::Charset(), "ASCII");
  // LC_ALL wins over LANG, as the C library has it.
  setenv("LC_ALL", "C.UTF-8", 1);
  UseLang("C");
  EXPECT_STREQ(MekLog::Charset(), "UTF-8");
  unsetenv("LC_ALL");
}

TEST_F(LogTest, AttachedFileGetsUtf8AfterTheConsole) {
  // An array and not a literal: `mkstemp` writes the chosen name over the X's.
  char path[] = "/tmp/logtestXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // A console set without these characters shows that the file's bytes do not depend on it.
  UseLang("C");
  ASSERT_TRUE(MekLog::Attach(path));
  std::u16string s{u'\u00E9', u'\u0800', char16_t(0xD83D), char16_t(0xDE00), u'z'};
  Writes w = Capture([&] {
    Log::String(s.c_str());
    Log::Int(-3);
    Log::Ln();
  });
  // Flushed at once: the file holds it before Detach.
  std::ifstream in(path, std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  // In the file each half of the surrogate pair is encoded alone, as three bytes (ED A0 BD, ED B8
  // 80), not as the four-byte form. The console merges the pair, so its three "?" stand for
  // U+00E9, U+0800 and the pair.
  EXPECT_EQ(Hex(file.str()), Hex("\xC3\xA9\xE0\xA0\x80\xED\xA0\xBD\xED\xB8\x80z -3\n"));
  EXPECT_EQ(Joined(w), "???z -3\n");

  // The file alone still gets everything, formatting included.
  MekLog::console = false;
  Capture([] { Log::IntForm(26, 16, 4, u'0', false); });
  MekLog::Detach();
  std::ifstream in2(path, std::ios::binary);
  std::stringstream file2;
  file2 << in2.rdbuf();
  // Only the tail is compared, since the file still holds the earlier text; 26 is 1A, filled to
  // four.
  EXPECT_EQ(file2.str().substr(file2.str().size() - 4), "001A");
  unlink(path);
}

// The parent directory is missing, so the file cannot be created; the failed call must leave
// nothing attached.
TEST_F(LogTest, AttachFailsForAnUnopenablePath) {
  EXPECT_FALSE(MekLog::Attach("/nonexistent-dir/x/log.txt"));
  EXPECT_FALSE(MekLog::Attached());
}

}  // namespace
