// The description tree: parsing, lookups with defaults and clamping, find-or-append.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GbConfig.h"
#include "GbUtils.h"
#include "MekBase.h"

namespace {

using GbConfig::Config;
using GbConfig::Key;
using GbConfig::Section;

std::string Narrow(const char16_t* s) {
  if (s == nullptr) return "<null>";
  std::string r;
  for (; *s != 0; ++s) {
    if (*s >= 32 && *s < 127) {
      r.push_back(static_cast<char>(*s));
    } else {
      char b[12];
      std::snprintf(b, sizeof b, "\\u%04X", static_cast<unsigned>(*s));
      r += b;
    }
  }
  return r;
}

// Every section and key in list order: "[name]" lines, then "key=value|" lines.
std::string Dump(const Config& c) {
  // The list order is part of the result: a test that compares dumps also checks that sections and
  // keys stand in the expected order, not just that they exist.
  std::string r;
  for (const Section* s = c.sections.get(); s != nullptr; s = s->next.get()) {
    r += "[" + Narrow(s->name.s) + "]\n";
    for (const Key* k = s->keys.get(); k != nullptr; k = k->next.get()) {
      r += Narrow(k->name.s) + "=" + Narrow(k->value.get()) + "|\n";
    }
  }
  return r;
}

// One parse with its expected outcome. The pointers are borrowed, so strings built at run time
// must outlive the table that holds their c_str().
struct ParseCase {
  const char16_t* text;
  int32_t res;
  // Expected error position, counted in characters from the start of the text; 0 when there is no
  // error.
  int32_t pos;
  const char* tree;
};

// The null check is fatal because the lines after it dereference the tree. The other three are
// not, so one bad text reports its code, position and tree together.
void ExpectParse(const ParseCase& c) {
  auto conf = GbConfig::Parse(c.text);
  ASSERT_NE(conf, nullptr);
  EXPECT_EQ(conf->res, c.res) << "text \"" << Narrow(c.text) << "\"";
  EXPECT_EQ(conf->pos, c.pos) << "text \"" << Narrow(c.text) << "\"";
  EXPECT_EQ(Dump(*conf), c.tree) << "text \"" << Narrow(c.text) << "\"";
}

TEST(GbConfigParse, EmptyBlankAndCommentTextsGiveEmptyTrees) {
  ParseCase cases[] = {
      {u"", 0, 0, ""},
      {u"  \r\n\t \n", 0, 0, ""},
      {u"; only a comment", 0, 0, ""},
      {u"; last line is a comment\n", 0, 0, ""},
      {u"[A]\n[B]\n", 0, 0, ""},  // a header alone makes no section
  };
  for (const ParseCase& c : cases) ExpectParse(c);
}

TEST(GbConfigParse, ItemsFollowTheFormatRules) {
  // A name runs up to its "=" or "]", across line ends and with its trailing blanks: "frames = 5"
  // gives the key "frames ". A value starts after blanks and line ends, so "mask2=" takes the
  // whole next line as its value. It ends at a control character such as tab, not at a space or
  // ";": "x=a b  \tc=2" gives "a b  " and then a second key. A tab ends a comment too. An empty
  // header leaves the current section as it was.
  ParseCase cases[] = {
      {u"[A]\nx=1\nx=2\n", 0, 0, "[A]\nx=2|\n"},
      {u"[A]\nx=1\n[B]\ny=2\n[A]\nz=3\n", 0, 0, "[A]\nx=1|\nz=3|\n[B]\ny=2|\n"},
      {u"[A]\nx=1\ny=2\nx=3\n", 0, 0, "[A]\nx=3|\ny=2|\n"},
      {u"k=v\n[A]\nx=1\n", 0, 0, "[]\nk=v|\n[A]\nx=1|\n"},
      {u"[A]x=1\n", 0, 0, "[A]\nx=1|\n"},
      {u"[ A ]\nframes = 5\n", 0, 0, "[ A ]\nframes =5|\n"},
      {u"ab\ncd=1\n", 0, 0, "[]\nab\\u000Acd=1|\n"},
      {u"[A\nB]\nx=1\n", 0, 0, "[A\\u000AB]\nx=1|\n"},
      {u"mask2=\nframes=5\n", 0, 0, "[]\nmask2=frames=5|\n"},
      {u"x=a b  \tc=2\n", 0, 0, "[]\nx=a b  |\nc=2|\n"},
      {u"frames=5 ; x\n", 0, 0, "[]\nframes=5 ; x|\n"},
      {u"; c\tk=1\n", 0, 0, "[]\nk=1|\n"},
      {u"[A]\n[]\nx=1\n", 0, 0, "[A]\nx=1|\n"},
      {u"[]x=1\n", 0, 0, "[]\nx=1|\n"},
      {u"x=1\x0By=2\r", 0, 0, "[]\nx=1|\ny=2|\n"},
      {u"9lives=1\n", 0, 0, "[]\n9lives=1|\n"},
      {u"x=[A]\n", 0, 0, "[]\nx=[A]|\n"},
  };
  for (const ParseCase& c : cases) ExpectParse(c);
}

// Each section with its position, then each key with the position of the name that gave its
// value: "[A]@0 x@4 y@8".
std::string Places(const Config& c) {
  // Positions are character offsets into the parsed text. In "[A]\nx=1\ny=2\n" the bracket is at
  // 0, x at 4 and y at 8. A section's position is that of its "[", not of its name.
  std::string r;
  for (const Section* s = c.sections.get(); s != nullptr; s = s->next.get()) {
    if (!r.empty()) r += " ";
    r += "[" + Narrow(s->name.s) + "]@" + std::to_string(s->pos);
    for (const Key* k = s->keys.get(); k != nullptr; k = k->next.get())
      r += " " + Narrow(k->name.s) + "@" + std::to_string(k->pos);
  }
  return r;
}

TEST(GbConfigParse, SectionsAndKeysKnowWhereTheTextGaveThem) {
  // In the second row the key is named "x " with its blank, hence the space before "@8". Leading
  // blanks count towards the offset but do not belong to the name.
  struct Case {
    const char16_t* text;
    const char* places;
  } cases[] = {
      {u"[A]\nx=1\ny=2\n", "[A]@0 x@4 y@8"},
      {u"  [A]\n  x = 1\r\n", "[A]@2 x @8"},
      {u"k=v\n[A]\nx=1\n", "[]@0 k@0 [A]@4 x@8"},
      // a key given twice keeps its first place in the list and takes the later value's position
      {u"[A]\nx=1\ny=2\nx=3\n", "[A]@0 x@12 y@8"},
      // a section continued under a later header keeps the header of its first key
      {u"[A]\nx=1\n[B]\ny=2\n[A]\nz=3\n", "[A]@0 x@4 z@20 [B]@8 y@12"},
      // a header without keys makes no section; the next header is the one that counts
      {u"[A]\n[B]\nx=1\n", "[B]@4 x@8"},
      {u"[A]x=1\n", "[A]@0 x@3"},
  };
  for (const Case& c : cases) {
    auto conf = GbConfig::Parse(c.text);
    EXPECT_EQ(Places(*conf), c.places) << "text \"" << Narrow(c.text) << "\"";
  }
  // Building a tree by SetString alone shows the value that marks "no position": -1, which can't
  // be mistaken for an offset because 0 is a real one.
  Config made;
  made.SetString(u"A", u"x", u"1");
  EXPECT_EQ(Places(made), "[A]@-1 x@-1") << "a tree that was not parsed has no positions";
}

// What was stored before the first error stays in the tree, and later keys are dropped even when
// they are well formed. The code and position are those of the first error.
TEST(GbConfigParse, ErrorsKeepTheFirstPositionAndStopStoring) {
  // The limits are 31 characters for a name and 1023 for a value. Each is tested on both sides:
  // the longest that is stored and the first that is refused.
  std::u16string name32(32, u'n');
  std::u16string name31(31, u'n');
  std::u16string key32 = u"a=1\n" + name32 + u"=2\nb=3\n";
  std::u16string key31 = name31 + u"=2\n";
  std::u16string header32 = u"[" + name32 + u"]\nx=1\n";
  std::u16string value1024 = u"a=1\nv=" + std::u16string(1024, u'v') + u"\n";
  std::u16string value1023 = u"v=" + std::u16string(1023, u'v') + u"\n";
  std::string tree1023 = "[]\nv=" + std::string(1023, 'v') + "|\n";
  std::string tree31 = "[]\n" + std::string(31, 'n') + "=2|\n";
  // A length error points at the first character too many: the name in key32 starts at 4, so its
  // 32nd character is at 4 + 31 = 35. An end-of-text error points at the text's length, 4 for
  // "[abc". A value needs a control character after it: "x=1" at the very end is an error and
  // isn't stored, while "x=1\x01" is.
  ParseCase cases[] = {
      {key32.c_str(), GbConfig::errLongName, 4 + 31, "[]\na=1|\n"},
      {key31.c_str(), 0, 0, tree31.c_str()},
      {header32.c_str(), GbConfig::errLongName, 32, ""},
      {value1024.c_str(), GbConfig::errLongName, 6 + 1023, "[]\na=1|\n"},
      {value1023.c_str(), 0, 0, tree1023.c_str()},
      {u"[abc", GbConfig::errEos, 4, ""},
      {u"x=1\n[abc", GbConfig::errEos, 8, "[]\nx=1|\n"},
      {u"_x=1\n", GbConfig::errSyn, 0, ""},
      {u"[A]\nx=1\n  _\ny=2\n[B]\nz=3\n", GbConfig::errSyn, 10, "[A]\nx=1|\n"},
      {u"\uFEFF[A]\nx=1\n", GbConfig::errSyn, 0, ""},
      {u"[A]\nx=1", GbConfig::errEos, 7, ""},
      {u"[A]\nx=1\n", 0, 0, "[A]\nx=1|\n"},
      {u"[A]\nx=", GbConfig::errEos, 6, ""},
      {u"[A]\nx", GbConfig::errEos, 5, ""},
      {u"a=1\nx=1\x01", 0, 0, "[]\na=1|\nx=1|\n"},
      // After an error later headers are read and comments skipped, keys never stored.
      {u"#\n[A]\n; c\nx=1\n[B]\ny=2\n", GbConfig::errSyn, 0, ""},
      {u"a=1\n=2\nb=3\n", GbConfig::errSyn, 4, "[]\na=1|\n"},
  };
  for (const ParseCase& c : cases) ExpectParse(c);
}

TEST(GbConfigParse, LettersAboveAsciiFollowTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // setlocale returns a pointer to storage that a later call may overwrite, so the name is copied
  // before the locale changes. The locale belongs to the whole process and must be put back for
  // the tests that run after this one.
  std::string saved = old != nullptr ? old : "C";
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  ExpectParse({u"\u00E9t\u00E9=1\n", 0, 0, "[]\n\\u00E9t\\u00E9=1|\n"});
  ExpectParse({u"\u20AC=1\n", GbConfig::errSyn, 0, ""});  // a currency sign is no letter
  // The same text now fails at its first character: which characters may begin a name is decided
  // at parse time by the current locale.
  std::setlocale(LC_ALL, "C");
  ExpectParse({u"\u00E9t\u00E9=1\n", GbConfig::errSyn, 0, ""});
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(GbConfigParse, LayoutFixtureMatchesItsBaseline) {
  // The u"" in front makes the joined literal UTF-16, so GB_TEST_DATA has to be a string literal
  // macro, not a variable.
  GbUtils::Loc loc = GbUtils::NewLoc(u"" GB_TEST_DATA);
  GbUtils::Text text = GbUtils::ReadText(loc, u"layout.txt");
  ASSERT_NE(text, nullptr) << "res " << loc.res;
  auto conf = GbConfig::Parse(text.get());
  EXPECT_EQ(conf->res, 0);
  // If the baseline can't be opened, nothing is copied and the expected text stays empty, so the
  // comparison fails for any fixture that gives a tree with sections.
  std::ifstream in(GB_TEST_DATA "/layout.expected");
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(Dump(*conf), expected.str());
}

// Properties that hold for every text: a result code from the table, a position inside the
// text, unique names of at most 31 characters, values that are not empty and hold no line end.
void CheckAnyParse(const std::u16string& text) {
  // An exact-size copy, so a read past the terminator is out of bounds for the sanitizer.
  std::unique_ptr<char16_t[]> exact(new char16_t[text.size() + 1]);
  std::copy(text.begin(), text.end(), exact.get());
  exact[text.size()] = 0;
  auto conf = GbConfig::Parse(exact.get());
  ASSERT_NE(conf, nullptr);
  // Measured up to the first zero, as the parser sees the text, rather than taken from
  // text.size().
  size_t len = std::char_traits<char16_t>::length(exact.get());
  ASSERT_GE(conf->res, 0);
  // 0 is success and 1 to 3 are the error codes, so a new code means this bound has to move.
  ASSERT_LE(conf->res, 3);
  if (conf->res == 0) {
    ASSERT_EQ(conf->pos, 0);
  }
  ASSERT_GE(conf->pos, 0);
  ASSERT_LE(static_cast<size_t>(conf->pos), len);
  // Running out of text can be noticed only at its end, so this error has one possible position.
  if (conf->res == GbConfig::errEos) {
    ASSERT_EQ(static_cast<size_t>(conf->pos), len);
  }
  // The sets prove that names are unique: insert reports false for a name seen before. Key names
  // need to be unique only within their section, so that set starts empty for each one.
  std::set<std::u16string> sections;
  for (const Section* s = conf->sections.get(); s != nullptr; s = s->next.get()) {
    ASSERT_LE(MekBase::Len(s->name.s), 31);
    ASSERT_TRUE(sections.insert(s->name.s).second)
        << "duplicate section in " << Narrow(exact.get());
    ASSERT_NE(s->keys, nullptr) << "section without keys";
    std::set<std::u16string> keys;
    for (const Key* k = s->keys.get(); k != nullptr; k = k->next.get()) {
      ASSERT_LE(MekBase::Len(k->name.s), 31);
      ASSERT_TRUE(keys.insert(k->name.s).second);
      ASSERT_NE(k->value, nullptr);
      std::u16string v = k->value.get();
      ASSERT_FALSE(v.empty());
      ASSERT_LE(v.size(), 1023u);
      // Characters 1 to 13 end a value, so none of them can be inside one. Character 14 is not
      // among them, which is why the random alphabet has both \x0D and \x0E.
      for (char16_t ch : v) ASSERT_FALSE(ch >= 1 && ch <= 13);
    }
  }
}

TEST(GbConfigParse, AnyTextGivesAWellFormedTree) {
  const char16_t alphabet[] = u"[]=;_ \t\r\nab9\u00E9\uFEFF\x01\x0D\x0E";
  // A fixed seed repeats the same sequence on each run with the same library, so a failing text
  // can be reproduced.
  std::mt19937 rng(12345);
  // Both bounds are inclusive and std::size counts the terminator, so the last index wanted is
  // size - 2. With size - 1 a zero could be drawn and would cut the text short.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(alphabet)) - 2);
  std::uniform_int_distribution<int> length(0, 80);
  for (int i = 0; i < 20000; ++i) {
    std::u16string t;
    int n = length(rng);
    for (int j = 0; j < n; ++j) t.push_back(alphabet[pick(rng)]);
    CheckAnyParse(t);
    // A failed ASSERT in CheckAnyParse leaves just that function. Without this check the loop
    // would go on and could report thousands of further failures.
    if (HasFatalFailure()) return;
  }
  // Long names and values near the limits.
  for (int n : {30, 31, 32, 33, 1022, 1023, 1024, 1025, 5000}) {
    CheckAnyParse(u"[" + std::u16string(n, u's') + u"]\nk=v\n");
    CheckAnyParse(std::u16string(n, u'k') + u"=v\n");
    CheckAnyParse(u"k=" + std::u16string(n, u'v'));
    CheckAnyParse(u"k=" + std::u16string(n, u'v') + u"\n");
  }
}

// Each node owns the next through a unique_ptr, so a plain destructor would nest one call per
// node. A million nodes make such nesting, or a recursive parse, fail visibly.
TEST(GbConfigParse, LongListsParseAndReleaseWithoutDeepRecursion) {
  std::u16string text = u"[A]\n";
  for (int i = 0; i < 1000000; ++i) {
    text += u"k" + MekBase::IntToText(i) + u"=1\n";
  }
  auto conf = GbConfig::Parse(text.c_str());
  EXPECT_EQ(conf->res, 0);
  // The arguments after the names are min, max and default. The default 0 differs from the stored
  // 1, so a failed lookup can't pass for a hit.
  EXPECT_EQ(conf->GetInt(u"A", u"k999999", 0, 9, 0), 1);
  const Key* k = conf->FindSection(u"A")->keys.get();
  EXPECT_TRUE(MekBase::Equal(k->name.s, u"k0")) << "first key " << Narrow(k->name.s);
  conf.reset();  // a recursive release would overflow the stack here

  std::u16string many;
  for (int i = 0; i < 300000; ++i) many += u"[s" + MekBase::IntToText(i) + u"]x=1\n";
  conf = GbConfig::Parse(many.c_str());
  EXPECT_EQ(conf->res, 0);
  // The last section is looked up to show that the list is complete, not just that the parse
  // reported success.
  EXPECT_NE(conf->FindSection(u"s299999"), nullptr);
  conf.reset();

  // A key list held on its own is released the same way.
  auto head = std::make_unique<Key>();
  // A plain pointer to the tail, which its predecessor owns. Appending through it builds the chain
  // in a loop, without walking the list each time.
  Key* last = head.get();
  for (int i = 0; i < 1000000; ++i) {
    last->next = std::make_unique<Key>();
    last = last->next.get();
  }
  head.reset();
}

// The arguments are min, max and default. Clamping applies to a number that was read: "1FH" is 31
// and becomes 10. Text that isn't a 32-bit integer, such as "2147483648", gives the default, and
// the default isn't clamped: -1 comes back although min is 0.
TEST(GbConfigGetInt, ReadsClampsAndFallsBack) {
  struct Case {
    const char16_t* text;
    int32_t min, max, def, want;
  } cases[] = {
      {u"42", 0, 10, -1, 10}, {u"-7", 0, 10, -1, 0},   {u"abc", 0, 10, -1, -1},
      {u"5  ", 0, 10, -1, 5}, {u"1FH", 0, 10, -1, 10}, {u"2147483648", 0, 10, -1, -1},
      {u"4", 5, 3, -1, 3},  // min above max gives max
  };
  for (const Case& c : cases) {
    Key k;
    k.SetString(c.text);
    EXPECT_EQ(k.GetInt(c.min, c.max, c.def), c.want) << "text \"" << Narrow(c.text) << "\"";
  }
  Key empty;
  EXPECT_EQ(empty.GetInt(0, 10, 7), 7) << "a key without value gives the default";
}

// Three forms are read. Decimal may have leading blanks, a sign and blanks after it. Hex ends in H
// or X, takes capital digits and no sign, and fills 32 bits: FFFFFFFFH is -1. "digits%base" takes
// a base from 2 to 16 and a sign: "101%2" is 4 + 1 = 5. It is range-checked as a signed number, so
// "80000000%16" fails where "80000000H" gives the minimum.
TEST(GbConfigGetInt, IntegerSyntaxTable) {
  // Stands for "invalid" in the table, so no row may use it as a real result.
  constexpr int32_t bad = 424242;  // the default: not a valid integer
  constexpr int32_t lo = std::numeric_limits<int32_t>::min();
  constexpr int32_t hi = std::numeric_limits<int32_t>::max();
  struct Case {
    std::u16string text;
    int32_t want;
  } cases[] = {
      {u"0", 0},
      {u"-2147483648", lo},
      {u"2147483647", hi},
      {u"-2147483649", bad},
      {u"99999999999999999999", bad},
      {u"+12", 12},
      {u"- 12", -12},
      {u"+\t12", 12},
      {u" \t12", 12},
      {u"\u00A0\u008B\u008F7", 7},  // 160, 139, 143 lead like blanks
      {u"007", 7},
      {u"12a", bad},
      {u"1 2", bad},
      {u"", bad},
      {u"   ", bad},
      {u"-", bad},
      {u"--1", bad},
      {u"1.5", bad},
      {u"FFFFFFFFH", -1},
      {u"7FFFFFFFX", hi},
      {u"80000000H", lo},
      {u"000000001FH", 31},
      {u"100000000H", bad},
      {u"FFH", 255},
      {u"0X", 0},
      {u"1fH", bad},
      {u"1FH ", bad},
      {u"1FHH", bad},
      {u"-1FH", bad},
      {u"H", bad},
      {u"101%2", 5},
      {u"-FF%16", -255},
      {u"+17%8", 15},
      {u"12%10", 12},
      {u"19%8", bad},
      {u"1%1", bad},
      {u"1%17", bad},
      {u"%10", bad},
      {u"5%", bad},
      {u"10%2 ", bad},
      {u"-80000000%16", lo},
      {u"80000000%16", bad},
  };
  for (const Case& c : cases) {
    int32_t x = bad;
    bool valid = GbConfig::StrToInt(c.text.c_str(), x);
    // x is read only when the call succeeded, so the test doesn't depend on what a failed call
    // leaves in it.
    int32_t got = valid ? x : bad;
    EXPECT_EQ(got, c.want) << "text \"" << Narrow(c.text.c_str()) << "\"";
    Key k;
    k.SetString(c.text.c_str());
    // The full int32 range as bounds means clamping can't alter the number, so GetInt must agree
    // with StrToInt on each row, with the default taking the place of failure.
    EXPECT_EQ(k.GetInt(lo, hi, bad), c.want) << "GetInt of \"" << Narrow(c.text.c_str()) << "\"";
  }
}

// The minimum is the telling row: it has no positive counterpart in 32 bits, so it can't be
// written by negating it first. Each number is checked as text and then read back with bounds that
// clamp nothing.
TEST(GbConfigSetInt, StoresPlainDecimal) {
  struct Case {
    int32_t x;
    const char16_t* text;
  } cases[] = {
      {std::numeric_limits<int32_t>::min(), u"-2147483648"},
      {std::numeric_limits<int32_t>::max(), u"2147483647"},
      {0, u"0"},
      {-1, u"-1"},
      {100, u"100"},
  };
  for (const Case& c : cases) {
    Config conf;
    conf.SetInt(u"S", u"k", c.x);
    GbConfig::Value v = conf.GetString(u"S", u"k");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::u16string(v.get()), c.text) << "SetInt(" << c.x << ")";
    EXPECT_EQ(conf.GetInt(u"S", u"k", std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max(), 7),
              c.x);
  }
}

// Setting an existing name replaces its value in place, and a new name goes to the end. So B stays
// before A and k1 before k0, although k1 was set again last.
TEST(GbConfigTree, FindOrAppendKeepsFirstPositions) {
  auto conf = GbConfig::New();
  EXPECT_EQ(conf->sections, nullptr);
  EXPECT_EQ(conf->res, 0);
  EXPECT_EQ(conf->pos, 0);
  conf->SetString(u"B", u"k1", u"one");
  conf->SetInt(u"A", u"k2", 2);
  conf->SetString(u"B", u"k0", u"zero");
  conf->SetString(u"B", u"k1", u"uno");
  EXPECT_EQ(Dump(*conf), "[B]\nk1=uno|\nk0=zero|\n[A]\nk2=2|\n");

  // A missing section and a missing key look the same to the caller: null from GetString, the
  // default from GetInt. Neither lookup creates anything.
  EXPECT_EQ(conf->GetString(u"C", u"k1"), nullptr);
  EXPECT_EQ(conf->GetString(u"B", u"k9"), nullptr);
  EXPECT_EQ(conf->GetInt(u"C", u"k2", 0, 10, 5), 5);
  EXPECT_EQ(conf->GetInt(u"A", u"k9", 0, 10, 5), 5);
  EXPECT_EQ(conf->GetInt(u"A", u"k2", 0, 10, 5), 2);
  EXPECT_EQ(conf->FindSection(u"b"), nullptr) << "names are case-sensitive";
  EXPECT_EQ(conf->FindSection(u"B")->FindKey(u"k1 "), nullptr) << "names are not trimmed";
}

TEST(GbConfigTree, TextIsCopiedAndLongNamesAreCut) {
  Config conf;
  char16_t text[] = u"abc";
  conf.SetString(u"S", u"k", text);
  // Changing the caller's buffer after the call shows whether the tree holds its own copy.
  text[0] = u'X';
  EXPECT_EQ(std::u16string(conf.GetString(u"S", u"k").get()), u"abc");

  std::u16string longName(40, u'q');
  conf.SetString(longName.c_str(), longName.c_str(), u"v");
  std::u16string cut(31, u'q');
  // Names are cut to 31 characters when stored but not when looked up, so the full 40-character
  // name finds nothing and the caller has to search for the cut one.
  EXPECT_EQ(conf.FindSection(longName.c_str()), nullptr);
  ASSERT_NE(conf.FindSection(cut.c_str()), nullptr);
  EXPECT_NE(conf.FindSection(cut.c_str())->FindKey(cut.c_str()), nullptr);
  // A second set with the same long name reaches the entry made by the first, so the dump shows
  // one section with one key and not two with equal names.
  conf.SetString(longName.c_str(), longName.c_str(), u"w");
  EXPECT_EQ(Dump(conf),
            "[S]\nk=abc|\n[" + std::string(31, 'q') + "]\n" + std::string(31, 'q') + "=w|\n");
}

// SetStringPtr shares the caller's value instead of copying it: both keys return the same address.
// Giving one key a new value replaces its pointer and leaves the shared text as it was for the
// other.
TEST(GbConfigTree, SharedValuesLiveWhileAnyKeyHoldsThem) {
  auto conf = GbConfig::New();
  GbConfig::Value v = GbConfig::NewValue(u"shared");
  conf->SetStringPtr(u"A", u"x", v);
  conf->SetStringPtr(u"B", u"y", v);
  EXPECT_EQ(conf->GetString(u"A", u"x").get(), v.get());
  EXPECT_EQ(conf->GetString(u"B", u"y").get(), v.get());
  // Kept to compare addresses after v has been released; it owns nothing and doesn't prolong the
  // value's life.
  const char16_t* raw = v.get();
  v.reset();
  conf->SetString(u"A", u"x", u"own");  // only this key lets go
  EXPECT_EQ(conf->GetString(u"B", u"y").get(), raw);
  EXPECT_EQ(std::u16string(conf->GetString(u"B", u"y").get()), u"shared");
  EXPECT_EQ(std::u16string(conf->GetString(u"A", u"x").get()), u"own");
  // GetString returns a shared pointer by value, and that temporary counts as an owner until the
  // end of the expression.
  EXPECT_EQ(conf->GetString(u"B", u"y").use_count(), 2);  // the key and this call's copy
}

// Each statement runs in a child process that must end with exit code 1 and print the trap number,
// so k and conf in this process are not changed.
TEST(GbConfigTreeDeath, SetStringPtrWithNullFailsCheck20) {
  Key k;
  EXPECT_EXIT(k.SetStringPtr(nullptr), ::testing::ExitedWithCode(1), "TRAP 20");
  Config conf;
  EXPECT_EXIT(conf.SetStringPtr(u"A", u"x", nullptr), ::testing::ExitedWithCode(1), "TRAP 20");
}

// ---- the rules of the text: values, line ends, spans and patches ----

TEST(GbConfigRules, CheckValueSaysWhatTheParserWouldMakeOfIt) {
  struct Case {
    std::u16string value;
    int32_t res;
  } cases[] = {
      {u"5", GbConfig::ok},
      {u"5 ; x", GbConfig::ok},
      {u"a b  ", GbConfig::ok},  // blanks at the end stay in a value
      {u"[A]", GbConfig::ok},
      {std::u16string(1023, u'v'), GbConfig::ok},
      {std::u16string(1024, u'v'), GbConfig::errLongName},
      {u"", GbConfig::errSyn},
      {u" lead", GbConfig::errSyn},
      {u"a\nb", GbConfig::errSyn},
      {u"a\tb", GbConfig::errSyn},
      {u"a\rb", GbConfig::errSyn},
      {u"\x01x", GbConfig::errSyn},
      {u"x\x0D", GbConfig::errSyn},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GbConfig::CheckValue(c.value.c_str()), c.res) << Narrow(c.value.c_str());
    // The parser agrees: what passes reads back as itself, nothing else does.
    auto conf = GbConfig::Parse((u"k=" + c.value + u"\n").c_str());
    GbConfig::Value v = conf->GetString(u"", u"k");
    // A result of 0 isn't enough: "k= lead" parses without error but yields "lead". Testing v
    // first covers the texts that leave no such key and so return null.
    bool readsBack = conf->res == 0 && v && std::u16string(v.get()) == c.value;
    EXPECT_EQ(readsBack, c.res == GbConfig::ok) << Narrow(c.value.c_str());
  }
  EXPECT_EQ(GbConfig::CheckValue(nullptr), GbConfig::errSyn);
}

// The first line end in the text decides, even when later ones differ or it closes a comment. A
// tab ends a value but is no line end. A text without any line end gets CRLF.
TEST(GbConfigRules, LineEndIsThatOfTheFirstLine) {
  struct Case {
    const char16_t* text;
    const char16_t* le;
  } cases[] = {
      {u"a=1\nb=2\r\n", u"\n"}, {u"a=1\r\nb=2\n", u"\r\n"},
      {u"a=1\rb=2\n", u"\r"},   {u"a=1\tb=2", u"\r\n"},
      {u"", u"\r\n"},           {u"; x\r\n", u"\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Narrow(GbConfig::LineEnd(c.text)), Narrow(c.le)) << Narrow(c.text);
}

TEST(GbConfigSpans, EveryValueIsFoundWhereTheTreeTookIt) {
  std::u16string text =
      u"top=1\n[A]\nx=first\n  y =\t  two words \t; c\n[B]\nmask2=\n\nnext line\n[A]\nx=last\r\n";
  GbConfig::Spans spans;
  auto conf = GbConfig::Parse(text.c_str(), &spans);
  ASSERT_EQ(conf->res, 0);
  EXPECT_EQ(spans.len, text.size());
  // Gives the value's text, a "|" and the character after it. A span is half open: from is the
  // value's first character and to is the character that ended it.
  auto span = [&](const char16_t* s, const char16_t* k) {
    const Key* key = conf->FindSection(s)->FindKey(k);
    // The maps are keyed by the addresses of the tree's own nodes, so a Spans is useful only with
    // the tree from the same parse and while that tree lives.
    GbConfig::Spans::At at = spans.values.at(key);
    return Narrow(text.substr(at.from, at.to - at.from).c_str()) + "|" +
           Narrow(text.substr(at.to, 1).c_str());
  };
  EXPECT_EQ(span(u"A", u"x"), "last|\\u000D") << "the occurrence the tree keeps";
  EXPECT_EQ(span(u"A", u"y "), "two words |\\u0009");
  EXPECT_EQ(span(u"B", u"mask2"), "next line|\\u000A");
  EXPECT_EQ(span(u"", u"top"), "1|\\u000A");
  // A section ends at its last value in the text, also across a second header.
  EXPECT_EQ(spans.ends.at(conf->FindSection(u"A")), text.size() - 2);
  EXPECT_EQ(spans.ends.at(conf->FindSection(u"B")), text.find(u"next line") + 9);

  // On any text that parses, each span holds its value and ends where a value ends.
  const char16_t alphabet[] = u"[]=;a9 \t\r\nxy";
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(alphabet)) - 2);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::u16string t;
    for (int j = 0; j < 40; ++j) t.push_back(alphabet[pick(rng)]);
    auto c = GbConfig::Parse(t.c_str(), &spans);
    // Texts with an error are skipped, as the properties below are stated for texts that parse.
    // The count after the loop makes sure enough remain.
    if (c->res != 0) continue;
    ++parsed;
    for (const Section* s = c->sections.get(); s; s = s->next.get()) {
      size_t last = 0;
      for (const Key* k = s->keys.get(); k; k = k->next.get()) {
        GbConfig::Spans::At at = spans.values.at(k);
        ASSERT_EQ(t.substr(at.from, at.to - at.from), std::u16string(k->value.get()))
            << Narrow(t.c_str());
        ASSERT_TRUE(GbConfig::ValueEnd(t[at.to])) << Narrow(t.c_str());
        // The maximum is needed because keys are in order of first appearance: in "x=1, y=2, x=3"
        // x comes first in the list but its kept value ends last.
        last = std::max(last, at.to);
      }
      ASSERT_EQ(spans.ends.at(s), last) << Narrow(t.c_str());
    }
  }
  EXPECT_GT(parsed, 100) << "too few of the random texts parsed to tell";
}

// Items follow the text, not the tree: one for each header and key name in reading order,
// including those for which nothing is stored.
TEST(GbConfigSpans, EveryHeaderAndKeyNameIsAnItemStoredOrNot) {
  // A name runs across line ends to its terminator; a key given twice is two items of one key;
  // after the first error names are still items, but nothing is stored.
  std::u16string text = u"[A]\nx=1\nwait 12\nback=0\n[B\nc=2\n]\nx=2\n[A]\nx=3\n_\n[C]\nk=4\n";
  GbConfig::Spans spans;
  auto conf = GbConfig::Parse(text.c_str(), &spans);
  ASSERT_EQ(conf->res, GbConfig::errSyn);
  // These are taken from the tree so that items can be compared by address. Both x items of A must
  // point at the one key they share.
  const Key* ax = conf->FindSection(u"A")->FindKey(u"x");
  const Key* wait = conf->FindSection(u"A")->FindKey(u"wait 12\nback");
  const Key* bx = conf->FindSection(u"B\nc=2\n")->FindKey(u"x");
  ASSERT_NE(wait, nullptr);
  ASSERT_NE(bx, nullptr);
  // One expected item. Headers have no key and no value, and their section isn't compared.
  struct Want {
    bool header;
    std::u16string name;  // from the item's start up to its terminator
    char16_t value;       // the value's first character; 0 for none
    const Key* key;
    std::u16string section;
  };
  const Want want[] = {
      {true, u"[A", 0, nullptr, u""},
      {false, u"x", u'1', ax, u"A"},
      {false, u"wait 12\nback", u'0', wait, u"A"},
      {true, u"[B\nc=2\n", 0, nullptr, u""},  // the "]" comes two lines later
      {false, u"x", u'2', bx, u"B\nc=2\n"},
      {true, u"[A", 0, nullptr, u""},
      {false, u"x", u'3', ax, u"A"},
      {true, u"[C", 0, nullptr, u""},
      {false, u"k", 0, nullptr, u"C"},  // after the error: the name alone
  };
  ASSERT_EQ(spans.items.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const GbConfig::Spans::Item& it = spans.items[i];
    const Want& w = want[i];
    SCOPED_TRACE("item " + std::to_string(i));
    EXPECT_EQ(it.header, w.header);
    EXPECT_EQ(Narrow(text.substr(it.at, it.nameEnd - it.at).c_str()), Narrow(w.name.c_str()));
    // nameEnd is the index of the terminator itself, so the name is the half-open range from at to
    // nameEnd. For a header that range includes the "[".
    EXPECT_EQ(text[it.nameEnd], w.header ? u']' : u'=');
    if (w.value == 0) {
      EXPECT_EQ(it.value, GbConfig::Spans::none);
    } else {
      ASSERT_LT(it.value, text.size());
      EXPECT_EQ(text[it.value], w.value);
    }
    EXPECT_EQ(it.key, w.key);
    if (!w.header) {
      EXPECT_EQ(Narrow(it.section.s), Narrow(w.section.c_str()));
    }
  }

  // A name the text ends in ends at the text's end.
  std::u16string open = u"[A]\nx=1\n[Stand\nframes=2\n";
  EXPECT_EQ(GbConfig::Parse(open.c_str(), &spans)->res, GbConfig::errEos);
  // The same Spans held nine items before; three now shows that a parse starts it afresh instead
  // of adding to it.
  ASSERT_EQ(spans.items.size(), 3u);
  // "[A]\nx=1\n" takes 8 characters, so the open header starts at 8. With no "]" after it, it
  // swallows the line "frames=2" as well.
  EXPECT_EQ(spans.items[2].at, 8u);
  EXPECT_EQ(spans.items[2].nameEnd, open.size());
}

// The text with the patch's edits made.
std::u16string Patched(const std::u16string& text,
                       const std::vector<std::array<const char16_t*, 3>>& set) {
  // Goes the whole way a caller would: parse with spans, hand the same text, tree and spans to a
  // Patch, set values, then apply its edits.
  GbConfig::Spans spans;
  auto conf = GbConfig::Parse(text.c_str(), &spans);
  // A function that returns a value can't use the ASSERT macros, so failures here are recorded and
  // the work goes on.
  EXPECT_EQ(conf->res, 0) << Narrow(text.c_str());
  GbConfig::Patch patch(text.c_str(), *conf, spans);
  for (const auto& s : set) EXPECT_EQ(patch.Set(s[0], s[1], s[2]), GbConfig::ok);
  // The edits are applied in one pass: copy the untouched text up to from, add the new text,
  // continue at to. Offsets refer to the old text, which is why they must be ascending and must
  // not overlap.
  std::u16string out;
  size_t at = 0;
  for (const GbConfig::Edit& e : patch.Edits()) {
    EXPECT_GE(e.from, at) << "edits out of order";
    out += text.substr(at, e.from - at) + e.text;
    at = e.to;
  }
  // The rest after the last edit; with no edits at is 0 and the whole text comes back unchanged.
  return out + text.substr(at);
}

TEST(GbConfigPatch, ValuesChangeWhereTheyStandAndNewLinesEndAsTheTextsDo) {
  // Known keys are changed where their kept value stands. A new key gets a line after the
  // section's last key line, unless another section begins on that line: then it goes right after
  // the value, as at the end of "x=1\t[B]y=2" it would fall into B. New sections go to the end,
  // each with its keys together, so l joins k under C although D was set between them.
  struct Case {
    const char* what;
    std::u16string text;
    // Section, key and value for each call of Set, in the order the calls are made.
    std::vector<std::array<const char16_t*, 3>> set;
    std::u16string expected;
  } cases[] = {
      {"a value in place, blanks before and a comment after it kept",
       u"; c\n[A]\nx=  1\t; one\ny=2\n",
       {{u"A", u"x", u"10"}},
       u"; c\n[A]\nx=  10\t; one\ny=2\n"},
      {"the later of a key given twice",
       u"[A]\nx=1\nx=2\n[B]\n[A]\nx=3\n",
       {{u"A", u"x", u"9"}},
       u"[A]\nx=1\nx=2\n[B]\n[A]\nx=9\n"},
      {"a value on the line after its \"=\"",
       u"[A]\nm=\n  v\n",
       {{u"A", u"m", u"w"}},
       u"[A]\nm=\n  w\n"},
      {"keys after the last key line, in the order set, LF",
       u"[A]\nx=1\n\n[B]\ny=2\n",
       {{u"A", u"k", u"1"}, {u"A", u"j", u"2"}},
       u"[A]\nx=1\nk=1\nj=2\n\n[B]\ny=2\n"},
      {"CRLF", u"[A]\r\nx=1\r\n[B]\r\n", {{u"A", u"k", u"1"}}, u"[A]\r\nx=1\r\nk=1\r\n[B]\r\n"},
      {"CR alone", u"[A]\rx=1\r[B]\r", {{u"A", u"k", u"1"}}, u"[A]\rx=1\rk=1\r[B]\r"},
      {"after a comment that ends the line",
       u"[A]\nx=1 \t ; c\n[B]\n",
       {{u"A", u"k", u"1"}},
       u"[A]\nx=1 \t ; c\nk=1\n[B]\n"},
      {"after a comment ended by a tab, more on the line",
       u"[A]\nx=1\t;c\tz=2\n",
       {{u"A", u"k", u"1"}},
       u"[A]\nx=1\t;c\tz=2\nk=1\n"},
      {"another section on the line: right after the value",
       u"[A]\nx=1\t[B]y=2\n",
       {{u"A", u"k", u"1"}},
       u"[A]\nx=1\tk=1\n[B]y=2\n"},
      {"the last line without a line end",
       u"[A]\nx=1\t; end",
       {{u"A", u"k", u"1"}},
       u"[A]\nx=1\t; end\nk=1\n"},
      {"the section's last key line lies after another section",
       u"[A]\nx=1\n[B]\ny=2\n[A]\nz=3\n; tail\n",
       {{u"A", u"k", u"1"}},
       u"[A]\nx=1\n[B]\ny=2\n[A]\nz=3\nk=1\n; tail\n"},
      {"keys before any header", u"t=1\n[A]\nx=1\n", {{u"", u"u", u"2"}}, u"t=1\nu=2\n[A]\nx=1\n"},
      {"new sections at the end, a header without keys is no section",
       u"[A]\r\nx=1\r\n[C]\r\n",
       {{u"C", u"k", u"1"}, {u"D", u"j", u"2"}, {u"C", u"l", u"3"}},
       u"[A]\r\nx=1\r\n[C]\r\n[C]\r\nk=1\r\nl=3\r\n\r\n[D]\r\nj=2\r\n\r\n"},
      {"a new section after a last line without a line end",
       u"[A]\nx=1\t; end",
       {{u"B", u"k", u"1"}},
       u"[A]\nx=1\t; end\n[B]\nk=1\n\n"},
      {"a new section in an empty text", u"", {{u"B", u"k", u"1"}}, u"[B]\r\nk=1\r\n\r\n"},
      {"the same key set twice: the last value",
       u"[A]\nx=1\n",
       {{u"A", u"x", u"2"}, {u"A", u"y", u"3"}, {u"A", u"x", u"4"}, {u"A", u"y", u"5"}},
       u"[A]\nx=4\ny=5\n"},
      {"nothing set", u"[A]\nx=1\t; end", {}, u"[A]\nx=1\t; end"},
  };
  for (const Case& c : cases) {
    std::u16string got = Patched(c.text, c.set);
    EXPECT_EQ(Narrow(got.c_str()), Narrow(c.expected.c_str())) << c.what;
    // Each key holds the last value set for it.
    auto conf = GbConfig::Parse((got + u"\n").c_str());
    for (size_t i = 0; i < c.set.size(); ++i) {
      // A later entry for the same section and key replaces this one, so only the last of them can
      // be expected in the tree. Both names have to match: the same key in another section is a
      // different key.
      bool setAgain = false;
      for (size_t j = i + 1; j < c.set.size(); ++j)
        setAgain = setAgain || (MekBase::Equal(c.set[i][0], c.set[j][0]) &&
                                MekBase::Equal(c.set[i][1], c.set[j][1]));
      if (!setAgain) {
        EXPECT_EQ(Narrow(conf->GetString(c.set[i][0], c.set[i][1]).get()), Narrow(c.set[i][2]))
            << c.what;
      }
    }
  }
}

// Each refused input would read back as something else: "a=b" as the key a, "B]" as a header that
// closes early. Refusal must leave no edit behind, so a caller can go on using the patch's other
// changes.
TEST(GbConfigPatch, RefusesWhatWouldNotReadBackAndChangesNothingThen) {
  // There is no key before [A], so the unnamed section doesn't exist here and can't be made by a
  // header. Where it does exist, new keys can be added to it.
  std::u16string text = u"[A]\nx=1\n";
  std::u16string long32(32, u'n'), value1024(1024, u'v');
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
    int32_t res;
  } cases[] = {
      {u"A", u"x", u"", GbConfig::errSyn},
      {u"A", u"x", u" lead", GbConfig::errSyn},
      {u"A", u"x", u"a\nb", GbConfig::errSyn},
      {u"A", u"x", u"a\tb", GbConfig::errSyn},
      {u"A", u"x", u"a\rb", GbConfig::errSyn},
      {u"A", u"x", value1024.c_str(), GbConfig::errLongName},
      {u"A", u"_k", u"1", GbConfig::errSyn},
      {u"A", u"a=b", u"1", GbConfig::errSyn},
      {u"A", u"", u"1", GbConfig::errSyn},
      {u"A", long32.c_str(), u"1", GbConfig::errLongName},
      {u"", u"k", u"1", GbConfig::errSyn},  // an empty header names no section
      {u"B]", u"k", u"1", GbConfig::errSyn},
      {long32.c_str(), u"k", u"1", GbConfig::errLongName},
  };
  for (const Case& c : cases) {
    // Parsed anew for each row, so an edit found afterwards can come only from this row's call.
    GbConfig::Spans spans;
    auto conf = GbConfig::Parse(text.c_str(), &spans);
    GbConfig::Patch patch(text.c_str(), *conf, spans);
    EXPECT_EQ(patch.Set(c.section, c.key, c.value), c.res)
        << "[" << Narrow(c.section) << ":" << Narrow(c.key) << "]=" << Narrow(c.value);
    EXPECT_TRUE(patch.Edits().empty()) << Narrow(c.key);
  }
}

TEST(GbConfigPatch, AnyPatchSetsItsValuesAndKeepsEverythingElse) {
  // Random texts of lines that parse, random values set: the result parses to the old tree
  // with exactly those values set, new keys and sections after the old ones.
  const char16_t* lines[] = {u"[A]", u"[B]",      u"x=1",    u"y=2 ; c", u"; note",
                             u"",    u"z=\t3\t;", u"[A]x=4", u"  w = 5", u"x=6\ty=7"};
  const char16_t* les[] = {u"\n", u"\r\n", u"\r"};
  const char16_t* keys[] = {u"x", u"y", u"z", u"n", u"w "};
  const char16_t* sections[] = {u"A", u"B", u"", u"C"};
  std::mt19937 rng(7);
  int patched = 0;
  for (int i = 0; i < 3000; ++i) {
    const char16_t* le = les[rng() % 3];
    std::u16string text;
    for (int n = rng() % 8; n > 0; --n) text += std::u16string(lines[rng() % 10]) + le;
    // Drops one character, so a CRLF text is left with a lone CR at its end. When the last line
    // ends in a value and loses its whole line end, the parse fails and the text is skipped below.
    if (rng() % 4 == 0 && !text.empty()) text.resize(text.size() - 1);  // no last line end
    GbConfig::Spans spans;
    auto before = GbConfig::Parse(text.c_str(), &spans);
    if (before->res != 0) continue;
    std::vector<std::array<const char16_t*, 3>> set;
    const char16_t* values[] = {u"v1", u"v 2", u"33"};
    for (int n = rng() % 4; n > 0; --n) {
      std::array<const char16_t*, 3> s{sections[rng() % 4], keys[rng() % 5], values[rng() % 3]};
      // Keys of the empty section only where it exists: it cannot be made.
      if (s[0][0] == 0 && before->FindSection(u"") == nullptr) continue;
      // "  w = 5" makes a key named "w ", with the blank. Such a name can be changed in place, but
      // isn't asked for as a new key.
      if (std::u16string(s[1]) == u"w " && (before->FindSection(s[0]) == nullptr ||
                                            before->FindSection(s[0])->FindKey(s[1]) == nullptr))
        continue;  // a name with a blank is written only where it exists
      set.push_back(s);
    }
    std::u16string got = Patched(text, set);
    auto after = GbConfig::Parse((got + u"\n").c_str());
    ASSERT_EQ(after->res, 0) << Narrow(text.c_str()) << " became " << Narrow(got.c_str());
    // The expected tree is built without Patch: parse the old text and apply the same values with
    // SetString. Because that appends new names at the end, comparing dumps also checks where the
    // patch put new keys and sections.
    auto expected = GbConfig::Parse((text + u"\n").c_str());
    for (const auto& s : set) expected->SetString(s[0], s[1], s[2]);
    ASSERT_EQ(Dump(*after), Dump(*expected))
        << Narrow(text.c_str()) << " became " << Narrow(got.c_str());
    // With nothing set even the text must be identical, which is stricter than an equal tree.
    // These rounds don't count as patched.
    if (set.empty()) {
      ASSERT_EQ(got, text);
    } else {
      ++patched;
    }
  }
  // Rounds are skipped for texts that don't parse and for empty sets, so this guards against a
  // loop that passes because it tested almost nothing.
  EXPECT_GT(patched, 500) << "too few of the random texts were patched to tell";
}
}  // namespace
