// Saving the description: the file on disk is read again and only the editor's values are patched
// into it by the three-way rules, every other byte kept; refusals that leave the file as it is;
// the replace in one step with its modes, owners, links and failures.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include "FileFaults.h"
#include "GbUtils.h"
#include "ModelFixture.h"

#ifndef GB_MODELFILE_DATA
#error "GB_MODELFILE_DATA names the fixture directory"
#endif

namespace modelfile {
namespace {

using SaveTest = ModelTest;

const std::string data = GB_MODELFILE_DATA;

const char* const smallModel =
    "[Model]\nflag_point=3:4\nflag_angle=10\n"
    "[StandAnim]\nresource=STAND\nframes=2\nCSaw_points=1:2,3:4\n";

const char* const weapKeys[] = {"CSaw_points", "HGun_points", "Sg_points",  "Ssg_points",
                                "MGun_points", "Rkt_points",  "Plz_points", "BFG_points",
                                "Spl_points",  "Flm_points"};

// A complete description (every list present, of the right length): StandAnim with 2 frames,
// WalkAnim with 3, a comment, an unknown section, lines ending in `le`. Weapon w's point of
// frame f is (10 w + f, 20 + f); StandAnim's CSaw list is "1:2,3:4".
std::string Complete(const std::string& le = "\n") {
  std::string s = "; made by hand" + le + "[Model]" + le + "version=1" + le + "flag_point=24:40" +
                  le + "flag_angle=-20" + le + le;
  const int frames[] = {2, 3};
  const char* names[] = {"StandAnim", "WalkAnim"};
  for (int a = 0; a < 2; ++a) {
    s += std::string("[") + names[a] + "]" + le + "resource=STAND" + le +
         "frames=" + std::to_string(frames[a]) + le;
    for (int w = 0; w < numWeaps; ++w) {
      std::string list;
      for (int f = 0; f < frames[a]; ++f)
        list += (f ? "," : "") + std::to_string(10 * w + f) + ":" + std::to_string(20 + f);
      if (a == 0 && w == 0) list = "1:2,3:4";
      s += std::string(weapKeys[w]) + "=" + list + le;
    }
    s += le;
  }
  return s + "[Extra]" + le + "note=kept as it is" + le;
}

// `s` with its one occurrence of `from` replaced; a test fails when there is not exactly one.
std::string Swap(const std::string& s, const std::string& from, const std::string& to) {
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << "no \"" << from << "\" in\n" << s;
  if (at == std::string::npos) return s;
  EXPECT_EQ(s.find(from, at + 1), std::string::npos) << "\"" << from << "\" twice in\n" << s;
  return s.substr(0, at) + to + s.substr(at + from.size());
}

std::string ModeText(mode_t m) {
  char buf[8];
  snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m & 07777));
  return buf;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode;
}

// Sets the file-creation mask for one test.
struct Umask {
  mode_t old;
  explicit Umask(mode_t m) : old(umask(m)) {}
  ~Umask() { umask(old); }
};

// The tree of a file as the loader would parse it.
std::string DumpFile(const std::string& path) {
  GbUtils::Loc loc =
      GbUtils::NewLoc(MekBase::FromBytes(fs::path(path).parent_path().c_str()).c_str());
  std::u16string name = MekBase::FromBytes(fs::path(path).filename().c_str());
  GbUtils::Text t = GbUtils::ReadText(loc, name.c_str());
  if (!t) return "<unreadable>";
  std::unique_ptr<GbConfig::Config> c = GbConfig::Parse(t.get());
  if (c->res != 0)
    return "<parse error " + std::to_string(c->res) + " at " + std::to_string(c->pos) + ">";
  return Dump(*c);
}

std::vector<std::string> KeysOf(const GbConfig::Config& c, const char16_t* section) {
  std::vector<std::string> r;
  const GbConfig::Section* s = c.FindSection(section);
  for (const GbConfig::Key* k = s ? s->keys.get() : nullptr; k; k = k->next.get())
    r.push_back(U8(k->name.s));
  return r;
}

// The complete file with a fourth frame added to WalkAnim by hand: its count and a point on
// every list.
std::string WithWalkFrame(const std::string& file) {
  std::string s = Swap(file, "[WalkAnim]\nresource=STAND\nframes=3\n",
                       "[WalkAnim]\nresource=STAND\nframes=4\n");
  for (int w = 0; w < numWeaps; ++w) {
    std::string last = std::to_string(10 * w + 2) + ":22\n";
    s = Swap(s,
             std::string(weapKeys[w]) + "=" + std::to_string(10 * w) + ":20," +
                 std::to_string(10 * w + 1) + ":21," + last,
             std::string(weapKeys[w]) + "=" + std::to_string(10 * w) + ":20," +
                 std::to_string(10 * w + 1) + ":21," + std::to_string(10 * w + 2) + ":22," +
                 std::to_string(10 * w + 3) + ":23\n");
  }
  return s;
}

// Bytes with the unprintable ones escaped, for messages.
std::string Shown(const std::string& b) {
  std::string r;
  for (unsigned char c : b) {
    if (c == '\n') {
      r += "\\n\n";
    } else if (c >= 32 && c < 127) {
      r += static_cast<char>(c);
    } else {
      char e[8];
      snprintf(e, sizeof e, "\\x%02X", c);
      r += e;
    }
  }
  return r;
}

#define EXPECT_BYTES(got, expected) \
  EXPECT_EQ(got, expected) << "got:\n" << Shown(got) << "\nexpected:\n" << Shown(expected)

// ---- what a save writes ----

TEST_F(SaveTest, SmallFixtureIsPatchedByteForByte) {
  // Latin-1, a comment, a CR inside a line, blanks before values, a header without keys and a
  // section given twice: only the lists and the missing flag point change.
  WriteFile(ModelFile(), ReadFile(data + "/small/TEXT/MODEL.txt"));
  LoadModelConfig();
  EXPECT_EQ(Joined(TakeLines()),
            "error: [StandAnim:CSaw_points:7] too many points\n"
            "error: [StandAnim:HGun_points:3] too few points\n");
  ASSERT_TRUE(Save());
  EXPECT_EQ(Joined(TakeLines()), "");
  std::string got = ReadFile(ModelFile()), expected = ReadFile(data + "/small.saved.txt");
  ASSERT_FALSE(expected.empty());
  EXPECT_BYTES(got, expected);
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
}

TEST_F(SaveTest, LoadingASavedFileGivesBackTheSavedTree) {
  const std::string texts[] = {
      ReadFile(data + "/small/TEXT/MODEL.txt"),
      // UTF-8 with a surrogate half on its own, blanks inside names, ";" inside a value, keys
      // before any header, an edited angle far out of range
      "top=1\n[Model]\nflag_angle=-2147483648\nnote=caf\xC3\xA9 \xED\xA0\x80 \xEF\xBF\xBF ; x\n"
      "[ Odd name ]\nkey with blanks =v\n[StandAnim]\nframes=3\nRkt_points=-1:-2,5\n",
      // CRLF, a comment after a value ended by a tab, a list on the line after its "="
      "[Model]\r\nversion=1\r\n[WalkAnim]\r\nframes=1\tCSaw_points=\r\n 4:4\r\n"
      "HGun_points=1:1\t; the gun\r\n",
  };
  for (const std::string& text : texts) {
    Fresh();
    Load(text);
    ASSERT_TRUE(Save()) << Joined(TakeLines());
    std::string saved = Dump(*conf);
    EXPECT_EQ(DumpFile(ModelFile()), saved) << "text:\n" << text;
    std::string points;
    for (const Anim& a : anim)
      for (const WeapPoints& w : a.weap) points += Pts(w.points) + ";";
    LoadModelConfig();
    EXPECT_EQ(Dump(*conf), saved);
    std::string again;
    for (const Anim& a : anim)
      for (const WeapPoints& w : a.weap) again += Pts(w.points) + ";";
    EXPECT_EQ(again, points);
  }
}

TEST_F(SaveTest, UneditedSaveWritesFramesPointsPerArrayAndAppendsMissingKeysInWeaponOrder) {
  Load(
      "[Model]\nversion=1\n"
      "[StandAnim]\nresource=S\nSg_points=1:2\nframes=3\nCSaw_points=1:2,3:4,5:6,7:8\n"
      "[Die1Anim]\nframes=3\nCSaw_points=9:9\n"
      "[PainAnim]\nframes=1\n");
  TakeLines();
  ASSERT_TRUE(Save());
  std::string text = ReadFile(ModelFile());
  std::unique_ptr<GbConfig::Config> c = GbConfig::Parse(MekBase::FromBytes(text.c_str()).c_str());
  ASSERT_EQ(c->res, 0);
  EXPECT_EQ(KeysOf(*c, u"StandAnim"),
            (std::vector<std::string>{"resource", "Sg_points", "frames", "CSaw_points",
                                      "HGun_points", "Ssg_points", "MGun_points", "Rkt_points",
                                      "Plz_points", "BFG_points", "Spl_points", "Flm_points"}));
  EXPECT_EQ(U8(c->GetString(u"StandAnim", u"Sg_points").get()), "1:2,0:0,0:0");
  EXPECT_EQ(U8(c->GetString(u"StandAnim", u"CSaw_points").get()), "1:2,3:4,5:6");
  EXPECT_EQ(U8(c->GetString(u"StandAnim", u"Flm_points").get()), "0:0,0:0,0:0");
  EXPECT_EQ(KeysOf(*c, u"Die1Anim"), (std::vector<std::string>{"frames", "CSaw_points"}));
  EXPECT_EQ(U8(c->GetString(u"Die1Anim", u"CSaw_points").get()), "9:9") << "written back unread";
  EXPECT_EQ(KeysOf(*c, u"PainAnim"), (std::vector<std::string>{"frames"}));
  EXPECT_EQ(KeysOf(*c, u"Model"),
            (std::vector<std::string>{"version", "flag_point", "flag_angle"}));
}

TEST_F(SaveTest, EditedPointsAndFlagReplaceExactlyTheirValues) {
  Load(smallModel);
  anim[0].weap[0].points[1] = Point{-2, 40};
  anim[0].weap[9].points[0] = Point{12, 30};
  flagPoint = Point{-7, 0};
  flagAngle = 359;
  ASSERT_TRUE(Save());
  std::string lists;
  for (int w = 1; w < numWeaps; ++w)
    lists += std::string(weapKeys[w]) + "=" + (w == 9 ? "12:30,0:0" : "0:0,0:0") + "\n";
  EXPECT_BYTES(ReadFile(ModelFile()),
               "[Model]\nflag_point=-7:0\nflag_angle=359\n"
               "[StandAnim]\nresource=STAND\nframes=2\nCSaw_points=1:2,-2:40\n" +
                   lists);
}

TEST_F(SaveTest, UneditedSaveOfACompleteFileChangesNoByte) {
  for (const std::string le : {"\n", "\r\n", "\r"}) {
    Fresh();
    Load(Complete(le));
    EXPECT_EQ(Joined(TakeLines()), "");
    ASSERT_TRUE(Save()) << Joined(TakeLines());
    EXPECT_BYTES(ReadFile(ModelFile()), Complete(le));
    ASSERT_TRUE(Save()) << "a second save";
    EXPECT_BYTES(ReadFile(ModelFile()), Complete(le));
  }
}

// A value is compared as the loader reads it, not as it is spelt: an unedited one that reads as
// the editor's value is not written.
TEST_F(SaveTest, UneditedValuesSpeltOtherwiseAreNotWritten) {
  const std::string base = Complete();
  const std::string gun = "HGun_points=10:20,11:21\n";
  struct Case {
    const char* what;
    std::string from, to;
  } cases[] = {
      {"a blank after the angle", "flag_angle=-20\n", "flag_angle=-20 \n"},
      {"blanks between the sign and the digits", "flag_angle=-20\n", "flag_angle=-  20\n"},
      {"a hexadecimal angle", "flag_angle=-20\n", "flag_angle=FFFFFFECH\n"},
      {"a plus sign, leading zeros and a hexadecimal coordinate", gun,
       "HGun_points=+10:020,0BH:21\n"},
      {"a coordinate in base 2", gun, "HGun_points=1010%2:20,11:10101%2\n"},
      {"the flag point spelt otherwise", "flag_point=24:40\n", "flag_point=+24:0040\n"},
  };
  for (const Case& c : cases) {
    Fresh();
    const std::string before = Swap(base, c.from, c.to);
    Load(before);
    EXPECT_EQ(Joined(TakeLines()), "") << c.what;
    ASSERT_TRUE(Save()) << c.what;
    EXPECT_EQ(Joined(TakeLines()), "") << c.what;
    EXPECT_BYTES(ReadFile(ModelFile()), before) << c.what;
    // An edit elsewhere leaves it as well.
    anim[1].weap[9].points[2] = Point{1, 1};
    ASSERT_TRUE(Save()) << c.what;
    EXPECT_BYTES(ReadFile(ModelFile()),
                 Swap(before, "Flm_points=90:20,91:21,92:22\n", "Flm_points=90:20,91:21,1:1\n"))
        << c.what;
  }
  // Spelt otherwise and edited: written as the editor shows it.
  Fresh();
  Load(Swap(base, "flag_angle=-20\n", "flag_angle=-20 \n"));
  flagAngle = 7;
  ASSERT_TRUE(Save()) << Joined(TakeLines());
  EXPECT_BYTES(ReadFile(ModelFile()), Swap(base, "flag_angle=-20\n", "flag_angle=7\n"));
}

// A list the loader could not read whole (it kept what it could and padded) is no value to
// write back: it stays as the modder wrote it until they edit that list in the editor.
TEST_F(SaveTest, ValueThatDoesNotReadIsKeptAsWrittenUnlessEdited) {
  const std::string base = Complete();
  struct Case {
    const char* what;
    std::string from, to, key;
  } cases[] = {
      {"a comment after a list", "HGun_points=10:20,11:21\n",
       "HGun_points=41:35,41:37 ; raised by 1 for the new sprite\n", "StandAnim:HGun_points"},
      {"a blank after a list", "HGun_points=10:20,11:21\n", "HGun_points=10:20,11:21 \n",
       "StandAnim:HGun_points"},
      {"a flag point that is not one", "flag_point=24:40\n", "flag_point=24;40\n",
       "Model:flag_point"},
  };
  for (const Case& c : cases) {
    Fresh();
    const std::string before = Swap(base, c.from, c.to);
    Load(before);
    ASSERT_EQ(TakeLines().size(), 1u) << c.what << ": the loader's syntax error";
    anim[0].weap[0].points[0] = Point{5, 6};  // the CSaw point alone
    ASSERT_TRUE(Save()) << c.what;
    EXPECT_EQ(Joined(TakeLines()),
              "[" + c.key + "] kept as written: it does not read as a point list\n")
        << c.what;
    const std::string saved = Swap(before, "CSaw_points=1:2,3:4\n", "CSaw_points=5:6,3:4\n");
    EXPECT_BYTES(ReadFile(ModelFile()), saved) << c.what;
    ASSERT_TRUE(Save()) << c.what;
    EXPECT_EQ(Joined(TakeLines()),
              "[" + c.key + "] kept as written: it does not read as a point list\n")
        << c.what << ": every save says so";
    EXPECT_BYTES(ReadFile(ModelFile()), saved) << c.what;
  }
  // An angle that is no integer likewise; a refused save says only why it was refused.
  Fresh();
  const std::string tilted = Swap(base, "flag_angle=-20\n", "flag_angle=-20 ; tilted\n");
  Load(tilted);
  TakeLines();
  ASSERT_TRUE(Save());
  EXPECT_EQ(Joined(TakeLines()),
            "[Model:flag_angle] kept as written: it does not read as an integer\n");
  EXPECT_BYTES(ReadFile(ModelFile()), tilted);
  anim[0].weap[0].points[0] = Point{5, 6};
  WriteFile(ModelFile(), Swap(tilted, "CSaw_points=1:2,3:4\n", "CSaw_points=9:9,9:9\n"));
  EXPECT_FALSE(Save());
  EXPECT_EQ(
      Joined(TakeLines()),
      "error: [StandAnim:CSaw_points] changed on disk since it was loaded, config not saved\n");

  // Once the modder edits the list, it is written as the editor shows it.
  Fresh();
  Load(Swap(base, "HGun_points=10:20,11:21\n", "HGun_points=41:35,41:37 ; raised by 1\n"));
  TakeLines();
  EXPECT_EQ(Pts(anim[0].weap[1].points), "41:35,0:0");
  anim[0].weap[1].points[1] = Point{41, 37};
  ASSERT_TRUE(Save());
  EXPECT_EQ(Joined(TakeLines()), "");
  EXPECT_BYTES(ReadFile(ModelFile()),
               Swap(base, "HGun_points=10:20,11:21\n", "HGun_points=41:35,41:37\n"));
}

// Every kind of layout, encoding and oddity survives a save that writes one edited value.
TEST_F(SaveTest, BytesOutsideTheWrittenValueStayAsTheyWere) {
  const std::string base = Complete();
  const std::string csaw = "CSaw_points=1:2,3:4\n";
  struct Case {
    const char* what;
    std::string file;
    std::string value;  // the bytes holding StandAnim's CSaw list, "1:2,3:4" in it
  } cases[] = {
      {"LF", base, csaw},
      {"CRLF", Complete("\r\n"), "CSaw_points=1:2,3:4\r\n"},
      {"CR alone", Complete("\r"), "CSaw_points=1:2,3:4\r"},
      {"Latin-1", Swap(base, "; made by hand\n", "; fait \xE0 la main, caf\xE9\n"), csaw},
      {"UTF-8 with a four-byte sequence (read as Latin-1)",
       Swap(base, "; made by hand\n", "; caf\xC3\xA9 \xF0\x9F\x98\x80 na\xC3\xAFve\n"), csaw},
      {"UTF-8", Swap(base, "; made by hand\n", "; caf\xC3\xA9 \xE2\x82\xAC\n"), csaw},
      {"the key twice: the later value is the one kept",
       Swap(base, "frames=2\n", "CSaw_points=7:7,7:7\nframes=2\n"), csaw},
      {"the section twice", Swap(base, csaw, "") + "[StandAnim]\nmask=M\n" + csaw + "; after\n",
       csaw},
      {"keys before any header, an unknown section",
       "top=1\n" + Swap(base, "[Extra]\n", "[Extra]\nfoo=bar\n[Unknown]\nx=y\n"), csaw},
      {"blanks before the value, a tab and a comment after it",
       Swap(base, csaw, "CSaw_points=  \t 1:2,3:4\t; the saw\n"),
       "CSaw_points=  \t 1:2,3:4\t; the saw\n"},
      {"a zero byte in the middle", base + std::string("\0after the zero\n\0", 17), csaw},
      {"a last comment without a line end", base + "; the end", csaw},
  };
  for (const Case& c : cases) {
    Fresh();
    Load(c.file);
    TakeLines();
    ASSERT_EQ(Pts(anim[0].weap[0].points), "1:2,3:4") << c.what;
    anim[0].weap[0].points[1] = Point{50, -5};
    ASSERT_TRUE(Save()) << c.what << ": " << Joined(TakeLines());
    std::string after = c.value;
    after.replace(after.find("1:2,3:4"), 7, "1:2,50:-5");
    EXPECT_BYTES(ReadFile(ModelFile()), Swap(c.file, c.value, after)) << c.what;
    EXPECT_EQ(DumpFile(ModelFile()), Dump(*conf)) << c.what << ": not what a full rewrite holds";
    EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"}) << c.what;
  }
}

TEST_F(SaveTest, MissingKeysGoAfterTheLastKeyLineOfTheirSectionWithTheFilesLineEnd) {
  struct Case {
    const char* what;
    std::string file;
    std::string expected;
  } cases[] = {
      {"LF", "[Model]\nversion=1\n\n[StandAnim]\nframes=1\n\n; end\n",
       "[Model]\nversion=1\nflag_point=32:16\nflag_angle=-20\n\n[StandAnim]\nframes=1\n@\n\n; "
       "end\n"},
      {"CRLF", "[Model]\r\nversion=1\r\n[StandAnim]\r\nframes=1\r\n",
       "[Model]\r\nversion=1\r\nflag_point=32:16\r\nflag_angle=-20\r\n[StandAnim]\r\nframes=1\r\n@"
       "\r\n"},
      {"a comment after the last value", "[Model]\nversion=1 \t; one\n[StandAnim]\nframes=1\n",
       "[Model]\nversion=1 \t; one\nflag_point=32:16\nflag_angle=-20\n[StandAnim]\nframes=1\n@\n"},
      {"another item after the last value on its line",
       "[Model]\nversion=1\t[StandAnim]\nframes=1\n",
       "[Model]\nversion=1\tflag_point=32:16\nflag_angle=-20\n[StandAnim]\nframes=1\n@\n"},
      {"the file ends in a comment without a line end",
       "[StandAnim]\nframes=1\n[Model]\nversion=1\t; end",
       "[StandAnim]\nframes=1\n@\n[Model]\nversion=1\t; end\nflag_point=32:16\nflag_angle=-20\n"},
  };
  for (const Case& c : cases) {
    Fresh();
    Load(c.file);
    TakeLines();
    ASSERT_TRUE(Save()) << c.what << ": " << Joined(TakeLines());
    // "@" stands for the ten lists of StandAnim, one line each.
    std::string le = c.what == std::string("CRLF") ? "\r\n" : "\n";
    std::string lists;
    for (int w = 0; w < numWeaps; ++w) lists += std::string(w ? le : "") + weapKeys[w] + "=0:0";
    EXPECT_BYTES(ReadFile(ModelFile()), Swap(c.expected, "@", lists)) << c.what;
  }
}

// ---- the three-way rules ----

// Loaded from the complete file; then the editor and the file on disk each change or not.
class ThreeWayTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    Load(Complete());
    ASSERT_EQ(Joined(TakeLines()), "");
  }
};

TEST_F(ThreeWayTest, EachKeyFollowsTheRulesOfWhatChangedWhere) {
  const std::string base = Complete();
  struct Case {
    const char* what;
    void (*edit)();                    // in the editor, or null
    std::string disk;                  // the file on disk at the save
    std::string expected;              // the file after the save ("" when refused)
    std::vector<std::string> refusal;  // the lines of a refused save
  };
  auto editSaw = [] { anim[0].weap[0].points[0] = Point{50, 50}; };
  auto editWalkSaw = [] { anim[1].weap[0].points[2] = Point{7, 7}; };
  auto editAngle = [] { flagAngle = 12; };
  const std::string saw = "CSaw_points=1:2,3:4\n", sawEdited = "CSaw_points=50:50,3:4\n";
  const std::string walkFrames = "frames=3\n", walkSaw = "CSaw_points=0:20,1:21,2:22\n";
  const std::string gun = "HGun_points=10:20,11:21\n";
  const std::string conflictSaw =
      "error: [StandAnim:CSaw_points] changed on disk since it was loaded, config not saved";
  Case cases[] = {
      {"edited, the file as loaded", editSaw, base, Swap(base, saw, sawEdited), {}},
      {"not edited, changed on disk: the file's stays",
       nullptr,
       Swap(base, saw, "CSaw_points=9:9,9:9\n"),
       Swap(base, saw, "CSaw_points=9:9,9:9\n"),
       {}},
      {"edited, and changed on disk too",
       editSaw,
       Swap(base, saw, "CSaw_points=9:9,9:9\n"),
       "",
       {conflictSaw}},
      {"edited, another key of the animation changed on disk",
       editSaw,
       Swap(base, gun, "HGun_points=1:1,1:1\n"),
       Swap(Swap(base, gun, "HGun_points=1:1,1:1\n"), saw, sawEdited),
       {}},
      {"not edited, removed on disk: it stays removed",
       nullptr,
       Swap(base, gun, ""),
       Swap(base, gun, ""),
       {}},
      {"edited, removed on disk", editSaw, Swap(base, saw, ""), "", {conflictSaw}},
      {"frames changed on disk: nothing of the animation is written",
       nullptr,
       Swap(Swap(base, walkFrames, "frames=4\n"), "Flm_points=90:20,91:21,92:22\n", ""),
       Swap(Swap(base, walkFrames, "frames=4\n"), "Flm_points=90:20,91:21,92:22\n", ""),
       {}},
      {"frames changed on disk, a list of the animation edited",
       editWalkSaw,
       Swap(base, walkFrames, "frames=4\n"),
       "",
       {"error: [WalkAnim:CSaw_points] frames of the animation changed on disk since it was "
        "loaded, config not saved"}},
      {"frames changed on disk, a list of another animation edited",
       editSaw,
       Swap(base, walkFrames, "frames=4\n"),
       Swap(Swap(base, walkFrames, "frames=4\n"), saw, sawEdited),
       {}},
      {"the flag angle edited and changed on disk",
       [] {
         anim[0].weap[0].points[0] = Point{50, 50};
         flagAngle = 12;
       },
       Swap(Swap(base, "flag_angle=-20\n", "flag_angle=5\n"), saw, "CSaw_points=8:8,8:8\n"),
       "",
       {conflictSaw,
        "error: [Model:flag_angle] changed on disk since it was loaded, config not saved"}},
      {"the flag angle edited, other keys changed on disk",
       editAngle,
       Swap(Swap(base, "resource=STAND\nframes=3\n", "resource=WALK\nframes=3\n"), "[Extra]\n",
            "; a new comment\n[Extra]\nnew=1\n"),
       Swap(Swap(Swap(base, "resource=STAND\nframes=3\n", "resource=WALK\nframes=3\n"), "[Extra]\n",
                 "; a new comment\n[Extra]\nnew=1\n"),
            "flag_angle=-20\n", "flag_angle=12\n"),
       {}},
  };
  for (const Case& c : cases) {
    Fresh();
    Load(base);
    TakeLines();
    if (c.edit) c.edit();
    WriteFile(ModelFile(), c.disk);
    bool ok = Save();
    std::vector<std::string> lines = TakeLines();
    if (c.expected.empty()) {
      EXPECT_FALSE(ok) << c.what;
      EXPECT_EQ(lines, c.refusal) << c.what;
      EXPECT_BYTES(ReadFile(ModelFile()), c.disk) << c.what;
    } else {
      EXPECT_TRUE(ok) << c.what << ": " << Joined(lines);
      EXPECT_BYTES(ReadFile(ModelFile()), c.expected) << c.what;
    }
    EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"}) << c.what;
  }
}

TEST_F(ThreeWayTest, EverydayCaseKeepsTheFramesAndTheCommentAddedOnDisk) {
  // The modder adds a frame to WalkAnim and a comment in their text editor while the model is
  // open, then places a point of StandAnim and saves.
  std::string disk =
      Swap(WithWalkFrame(Complete()), "[Extra]\n", "; frame 4 is the turn\n[Extra]\n");
  WriteFile(ModelFile(), disk);
  anim[0].weap[3].points[1] = Point{33, 44};
  ASSERT_TRUE(Save()) << Joined(TakeLines());
  std::string saved = Swap(disk, "Ssg_points=30:20,31:21\n", "Ssg_points=30:20,33:44\n");
  EXPECT_BYTES(ReadFile(ModelFile()), saved);

  // The same key edited again in the editor and changed on disk: refused, nothing written.
  anim[0].weap[3].points[1] = Point{34, 44};
  std::string changed = Swap(saved, "Ssg_points=30:20,33:44\n", "Ssg_points=1:1,1:1\n");
  WriteFile(ModelFile(), changed);
  EXPECT_FALSE(Save());
  EXPECT_EQ(
      Joined(TakeLines()),
      "error: [StandAnim:Ssg_points] changed on disk since it was loaded, config not saved\n");
  EXPECT_BYTES(ReadFile(ModelFile()), changed);
  EXPECT_EQ(Pts(anim[0].weap[3].points), "30:20,34:44") << "the editor keeps its edit";

  // The way out: a reload takes the file as it is now, and the next save changes nothing.
  LoadModelConfig();
  EXPECT_EQ(Pts(anim[0].weap[3].points), "1:1,1:1");
  EXPECT_EQ(Pts(anim[1].weap[0].points), "0:20,1:21,2:22,3:23");
  TakeLines();
  ASSERT_TRUE(Save()) << Joined(TakeLines());
  EXPECT_BYTES(ReadFile(ModelFile()), changed);
}

TEST_F(ThreeWayTest, ValuesKeptFromTheFileAreNotOverwrittenByALaterSave) {
  // WalkAnim gets a frame on disk: the save keeps its lists, for which the editor still holds
  // three points.
  std::string disk = Swap(Swap(Complete(), "[WalkAnim]\nresource=STAND\nframes=3\n",
                               "[WalkAnim]\nresource=STAND\nframes=4\n"),
                          "HGun_points=10:20,11:21,12:22\n", "HGun_points=1:1,2:2,3:3,4:4\n");
  WriteFile(ModelFile(), disk);
  flagAngle = 1;
  ASSERT_TRUE(Save()) << Joined(TakeLines());
  std::string first = Swap(disk, "flag_angle=-20\n", "flag_angle=1\n");
  EXPECT_BYTES(ReadFile(ModelFile()), first);

  // Saving again must not bring the editor's three points back over the file's four.
  flagAngle = 2;
  ASSERT_TRUE(Save()) << Joined(TakeLines());
  std::string second = Swap(first, "flag_angle=1\n", "flag_angle=2\n");
  EXPECT_BYTES(ReadFile(ModelFile()), second);

  // An edit of such a list is a conflict until the file is loaded again.
  anim[1].weap[1].points[0] = Point{5, 5};
  EXPECT_FALSE(Save());
  EXPECT_EQ(
      Joined(TakeLines()),
      "error: [WalkAnim:HGun_points] changed on disk since it was loaded, config not saved\n");
  EXPECT_BYTES(ReadFile(ModelFile()), second);
}

TEST_F(ThreeWayTest, FileRemovedSinceTheLoadIsMadeAgainFromWhatItHeld) {
  fs::remove(ModelFile());
  anim[0].weap[0].points[0] = Point{50, 50};
  ASSERT_TRUE(Save()) << Joined(TakeLines());
  EXPECT_BYTES(ReadFile(ModelFile()),
               Swap(Complete(), "CSaw_points=1:2,3:4\n", "CSaw_points=50:50,3:4\n"));
}

// The model directory was renamed between the load and the save: the save makes the old path
// again, as it makes any missing directory, and says so for each one it made.
TEST_F(ThreeWayTest, ModelDirectoryMovedAwayIsMadeAgainAndTheLogSaysSo) {
  const std::string moved = dir + ".moved";
  ASSERT_EQ(rename(dir.c_str(), moved.c_str()), 0);
  anim[0].weap[0].points[0] = Point{50, 50};
  ASSERT_TRUE(Save());
  EXPECT_EQ(Joined(TakeLines()), "config saved into a directory made again: " + dir +
                                     "\nconfig saved into a directory made again: " + dir +
                                     "/TEXT\n");
  EXPECT_BYTES(ReadFile(ModelFile()),
               Swap(Complete(), "CSaw_points=1:2,3:4\n", "CSaw_points=50:50,3:4\n"));
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
  EXPECT_BYTES(ReadFile(moved + "/TEXT/MODEL.txt"), Complete()) << "the moved model is untouched";

  // Only TEXT gone: one line. A save that fails leaves no directory it made.
  fs::remove_all(TextDir());
  FileFaults::renameErr = EBUSY;
  EXPECT_FALSE(Save());
  FileFaults::Clear();
  EXPECT_EQ(Joined(TakeLines()), "error: unable to save config (" + std::to_string(-EBUSY) + ")\n");
  EXPECT_FALSE(fs::exists(TextDir()));
  EXPECT_TRUE(fs::is_directory(dir));
  ASSERT_TRUE(Save());
  EXPECT_EQ(Joined(TakeLines()), "config saved into a directory made again: " + dir + "/TEXT\n");
  ASSERT_TRUE(Save());
  EXPECT_EQ(Joined(TakeLines()), "") << "nothing was made this time";
  std::error_code ec;
  fs::remove_all(moved, ec);
}

TEST_F(ThreeWayTest, SavedValuesFollowTheLastLoadOrSave) {
  EXPECT_TRUE(saved.valid);
  EXPECT_EQ(Pts(saved.points[0][0]), "1:2,3:4");
  EXPECT_EQ(Pts(saved.points[2][0]), "absent") << "Die1Anim has no weapon points";
  EXPECT_FALSE(Unsaved());
  flagPoint.x += 1;
  EXPECT_TRUE(Unsaved());
  flagPoint.x -= 1;
  anim[1].weap[9].points[2] = Point{1, 1};
  EXPECT_TRUE(Unsaved());
  ASSERT_TRUE(Save());
  EXPECT_FALSE(Unsaved());
  EXPECT_EQ(Pts(saved.points[1][9]), "90:20,91:21,1:1");

  // A refused save changes nothing of them.
  anim[1].weap[9].points[2] = Point{2, 2};
  WriteFile(ModelFile(), "not a description");
  EXPECT_FALSE(Save());
  EXPECT_TRUE(Unsaved());
  EXPECT_EQ(Pts(saved.points[1][9]), "90:20,91:21,1:1");
}

// ---- refusals: the file stays byte for byte ----

TEST_F(SaveTest, FailedReloadDoesNotSaveTheOldModelOverTheNewerFile) {
  Load(Complete());
  anim[0].weap[0].points[0] = Point{50, 50};
  // The modder's newer file has a line the parser cannot take; the reload keeps the old model.
  std::string newer = Swap(Complete(), "[Extra]\n", "[Extra]\n_broken\n");
  WriteFile(ModelFile(), newer);
  LoadModelConfig();
  std::string pos = std::to_string(newer.find("_broken"));
  EXPECT_EQ(Joined(TakeLines()), "error while parsing MODEL.txt (pos = " + pos + ")\n");
  EXPECT_FALSE(Save());
  EXPECT_EQ(Joined(TakeLines()),
            "error: MODEL.txt on disk does not parse (pos = " + pos + "), config not saved\n");
  EXPECT_BYTES(ReadFile(ModelFile()), newer);

  // Once it parses again, the edit goes in and the modder's lines stay.
  std::string fixed = Swap(newer, "_broken\n", "fixed=1\n");
  WriteFile(ModelFile(), fixed);
  ASSERT_TRUE(Save()) << Joined(TakeLines());
  EXPECT_BYTES(ReadFile(ModelFile()), Swap(fixed, "CSaw_points=1:2,3:4", "CSaw_points=50:50,3:4"));
}

TEST_F(SaveTest, DescriptionThatIsNotAModelIsNeverSavedOver) {
  struct Case {
    std::string text;
    const char* load;
    const char* refusal;
  } cases[] = {
      {"[StandAnim]\nresource=S\nframes=2\n", "not model config",
       "error: MODEL.txt on disk is not model config, config not saved"},
      {"[Model]\nversion=2\n[StandAnim]\nframes=2\n", "unsupported model format version",
       "error: MODEL.txt on disk has an unsupported model format version, config not saved"},
  };
  for (const Case& c : cases) {
    // Loaded first: the refused file came with a reload.
    Fresh();
    Load(Complete());
    anim[0].weap[0].points[0] = Point{50, 50};
    Load(c.text);
    EXPECT_EQ(Joined(TakeLines()), std::string(c.load) + "\n");
    EXPECT_FALSE(Save());
    EXPECT_EQ(Joined(TakeLines()), std::string(c.refusal) + "\n");
    EXPECT_BYTES(ReadFile(ModelFile()), c.text);

    // Refused at the first load: nothing was ever loaded.
    Fresh();
    Load(c.text);
    TakeLines();
    EXPECT_FALSE(Save());
    EXPECT_EQ(Joined(TakeLines()), "error: no model description loaded, nothing saved\n");
    EXPECT_BYTES(ReadFile(ModelFile()), c.text);
    EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
  }
}

TEST_F(SaveTest, FileThatCannotBeReadIsNotSavedOver) {
  // A FIFO where MODEL.txt was: refused at once (nobody writes to it), and left in place.
  Load(Complete());
  anim[0].weap[0].points[0] = Point{50, 50};
  fs::remove(ModelFile());
  ASSERT_EQ(mkfifo(ModelFile().c_str(), 0644), 0);
  EXPECT_FALSE(Save());
  EXPECT_EQ(Joined(TakeLines()),
            "error: MODEL.txt on disk cannot be read (loc.res 6), config not saved\n");
  EXPECT_TRUE(fs::is_fifo(ModelFile()));
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
}

TEST_F(SaveTest, ListAtTheValueLimitIsSavedAndOnePastItRefused) {
  // 256 points "0:0" take 1023 characters, 257 take 1027.
  Load("[Model]\nversion=1\n[StandAnim]\nframes=256\n");
  ASSERT_TRUE(Save());
  EXPECT_EQ(Joined(TakeLines()), "");
  LoadModelConfig();
  EXPECT_EQ(Joined(TakeLines()), "") << "the saved file loads again";
  EXPECT_EQ(anim[0].weap[5].points.Length(), 256);

  Fresh();
  Load("[Model]\nversion=1\n[StandAnim]\nframes=257\n");
  std::string before = ReadFile(ModelFile());
  EXPECT_FALSE(Save());
  EXPECT_EQ(Joined(TakeLines()),
            "error: [StandAnim:CSaw_points] value longer than 1023 characters, config not saved\n");
  EXPECT_EQ(ReadFile(ModelFile()), before);
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
}

TEST_F(SaveTest, WithoutADescriptionNothingIsWritten) {
  LoadModelConfig();  // no MODEL.txt
  TakeLines();
  EXPECT_FALSE(Save());
  EXPECT_EQ(Joined(TakeLines()), "error: no model description loaded, nothing saved\n");
  EXPECT_FALSE(fs::exists(TextDir()));

  // A first load that fails to parse leaves no tree either; the file stays as it is.
  Load("[Model]\nflag_angle=1");
  TakeLines();
  std::string before = ReadFile(ModelFile());
  EXPECT_FALSE(Save());
  EXPECT_EQ(Joined(TakeLines()), "error: no model description loaded, nothing saved\n");
  EXPECT_EQ(ReadFile(ModelFile()), before);
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
}

// ---- zeros and the byte-order mark ----

// A zero byte, or an over-long form that decodes to the character zero (two or three bytes):
// the same line at the load, and a save keeps everything from the zero on.
TEST_F(SaveTest, ZeroIsReportedAtLoadAndWhatFollowsItIsKept) {
  const std::string file = ReadFile(data + "/zero_byte.txt");
  const size_t zero = file.find('\0');
  ASSERT_NE(zero, std::string::npos) << "the fixture lost its zero byte";
  for (const std::string& form :
       {std::string(1, '\0'), std::string("\xC0\x80"), std::string("\xE0\x80\x80")}) {
    Fresh();
    const std::string before = file.substr(0, zero) + form + file.substr(zero + 1);
    const std::string head = before.substr(0, zero), tail = before.substr(zero);
    Load(before);
    EXPECT_EQ(Joined(TakeLines()), "MODEL.txt is cut at a zero byte (pos = " +
                                       std::to_string(zero) + "): what follows it is not read\n")
        << Shown(form);
    EXPECT_EQ(anim[1].frames, 0) << "WalkAnim lies after the zero";
    anim[0].weap[0].points[0] = Point{2, 3};
    ASSERT_TRUE(Save()) << Joined(TakeLines());
    EXPECT_EQ(Joined(TakeLines()), "");
    std::string lists;
    for (int w = 1; w < numWeaps; ++w) lists += std::string(weapKeys[w]) + "=0:0\n";
    std::string patched = Swap(head, "CSaw_points=1:1\n", "CSaw_points=2:3\n" + lists);
    EXPECT_BYTES(
        ReadFile(ModelFile()),
        Swap(patched, "version=1\n", "version=1\nflag_point=32:16\nflag_angle=-20\n") + tail)
        << Shown(form);
  }
}

// Older Windows editors begin a file with the UTF-8 byte-order mark: it is no part of the
// description, and every save keeps it.
TEST_F(SaveTest, ByteOrderMarkIsNoPartOfTheDescriptionAndStays) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const std::string& body :
       {Complete(), Complete("\r\n"), Swap(Complete(), "; made by hand\n", "; caf\xE9\n")}) {
    Fresh();
    Load(bom + body);
    EXPECT_EQ(Joined(TakeLines()), "");
    EXPECT_EQ(Pts(anim[0].weap[0].points), "1:2,3:4");
    EXPECT_EQ(flagPoint, (Point{24, 40}));
    ASSERT_TRUE(Save()) << Joined(TakeLines());
    EXPECT_BYTES(ReadFile(ModelFile()), bom + body) << "an unedited save";
    anim[0].weap[0].points[1] = Point{50, -5};
    ASSERT_TRUE(Save()) << Joined(TakeLines());
    EXPECT_BYTES(ReadFile(ModelFile()),
                 bom + Swap(body, "CSaw_points=1:2,3:4", "CSaw_points=1:2,50:-5"));
  }
  // Keys the file lacks go after their section's last key, the mark stays in front; a file that
  // is only the mark is no description.
  Fresh();
  Load(bom + "[Model]\nversion=1\n");
  ASSERT_TRUE(Save()) << Joined(TakeLines());
  EXPECT_BYTES(ReadFile(ModelFile()),
               bom + "[Model]\nversion=1\nflag_point=32:16\nflag_angle=-20\n");
  Fresh();
  Load(bom);
  EXPECT_EQ(Joined(TakeLines()), "not model config\n");
}

// ---- the replace: modes, owners, links, paths ----

TEST_F(SaveTest, SavedFileKeepsTheModeOfTheFileItReplaces) {
  Umask mask(077);  // a new file would get 0600
  for (mode_t m : {0644, 0640, 0604, 0755, 0600}) {
    Fresh();
    Load(smallModel);
    chmod(ModelFile().c_str(), m);
    ASSERT_TRUE(Save()) << Joined(TakeLines());
    EXPECT_EQ(ModeText(ModeOf(ModelFile())), ModeText(m));
  }
}

TEST_F(SaveTest, ReadOnlyFileIsRefused) {
  // Refused even for a process that may write anything: the modder meant it.
  for (mode_t m : {0444, 0400, 0000}) {
    Fresh();
    Load(smallModel);
    TakeLines();
    chmod(ModelFile().c_str(), m);
    std::string before = ReadFile(ModelFile());
    anim[0].weap[0].points[0] = Point{50, 50};
    EXPECT_FALSE(Save()) << ModeText(m);
    std::vector<std::string> lines = TakeLines();
    // Unreadable to a process without privileges, which is refused at the reading.
    if (geteuid() == 0 || (m & 0400) != 0) {
      EXPECT_EQ(Joined(lines), "error: unable to save config (6)\n") << ModeText(m);
    } else {
      EXPECT_EQ(Joined(lines),
                "error: MODEL.txt on disk cannot be read (loc.res 6), config not "
                "saved\n")
          << ModeText(m);
    }
    EXPECT_EQ(ReadFile(ModelFile()), before) << ModeText(m);
    EXPECT_EQ(ModeText(ModeOf(ModelFile())), ModeText(m));
    EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
  }
}

TEST_F(SaveTest, MissingDirectoriesAndNewFileGetTheUmaskModes) {
  Umask mask(027);
  Load(smallModel);
  std::string target = dir + "/new/a/TEXT/MODEL.txt";
  std::u16string path = MekBase::FromBytes(target.c_str());
  UpdateConfig();
  ASSERT_TRUE(WriteConfig(path.c_str())) << Joined(TakeLines());
  EXPECT_EQ(ModeText(ModeOf(dir + "/new")), "0750");
  EXPECT_EQ(ModeText(ModeOf(dir + "/new/a/TEXT")), "0750");
  EXPECT_TRUE(S_ISDIR(ModeOf(dir + "/new/a/TEXT")));
  EXPECT_EQ(ModeText(ModeOf(target)), "0640");
  EXPECT_EQ(DumpFile(target), Dump(*conf));
}

TEST_F(SaveTest, SymbolicLinkStaysAndItsTargetIsSaved) {
  // The description lives elsewhere, reached through a relative link and a link to that.
  std::string shared = dir + "/shared/MODEL.txt";
  WriteFile(shared, Complete());
  chmod(shared.c_str(), 0640);
  fs::create_directories(TextDir());
  fs::create_symlink("../shared/link2", ModelFile());
  fs::create_symlink("MODEL.txt", dir + "/shared/link2");
  LoadModelConfig();
  TakeLines();
  anim[0].weap[0].points[0] = Point{50, 50};
  ASSERT_TRUE(Save()) << Joined(TakeLines());
  EXPECT_TRUE(fs::is_symlink(ModelFile()));
  EXPECT_EQ(fs::read_symlink(ModelFile()), "../shared/link2");
  EXPECT_TRUE(fs::is_symlink(dir + "/shared/link2"));
  EXPECT_BYTES(ReadFile(shared), Swap(Complete(), "CSaw_points=1:2", "CSaw_points=50:50"));
  EXPECT_EQ(ModeText(ModeOf(shared)), "0640");
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
  std::vector<std::string> there;
  for (const auto& e : fs::directory_iterator(dir + "/shared"))
    there.push_back(e.path().filename());
  std::sort(there.begin(), there.end());
  EXPECT_EQ(there, (std::vector<std::string>{"MODEL.txt", "link2"}));

  // A link whose target is gone: the target is made again.
  fs::remove(shared);
  ASSERT_TRUE(Save()) << Joined(TakeLines());
  EXPECT_TRUE(fs::is_symlink(ModelFile()));
  EXPECT_BYTES(ReadFile(shared), Swap(Complete(), "CSaw_points=1:2", "CSaw_points=50:50"));
}

TEST_F(SaveTest, LongModelDirectoryIsSaved) {
  // 251 to 255 characters: the longest that srcPath holds, the file's path far longer.
  for (size_t len : {251u, 255u}) {
    Fresh();
    std::string sub = dir + "/" + std::string(len - dir.size() - 1, 'd');
    ASSERT_EQ(sub.size(), len);
    TestSupport::WriteFile(sub + "/TEXT/MODEL.txt", Complete());
    MekBase::Copy(srcPath, nameLen, MekBase::FromBytes(sub.c_str()).c_str());
    LoadModelConfig();
    EXPECT_EQ(Joined(TakeLines()), "");
    anim[0].weap[0].points[0] = Point{50, 50};
    ASSERT_TRUE(Save()) << len << ": " << Joined(TakeLines());
    EXPECT_BYTES(ReadFile(sub + "/TEXT/MODEL.txt"),
                 Swap(Complete(), "CSaw_points=1:2", "CSaw_points=50:50"));
  }
}

// Owners need root: a child made the file as another user.
class OwnerTest : public ModelTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root; running as " << geteuid();
    ModelTest::SetUp();
    chmod(dir.c_str(), 0777);
  }
  // Writes the file as `uid`:`gid` with mode `m` in a TEXT directory open to all.
  void MakeAs(uid_t uid, gid_t gid, mode_t m) {
    fs::create_directories(TextDir());
    chmod(TextDir().c_str(), 0777);
    ChildResult r = InChild([&] {
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        return std::string("cannot become ") + std::to_string(uid);
      umask(0);
      int fd = open(ModelFile().c_str(), O_WRONLY | O_CREAT | O_EXCL, m);
      std::string text = Complete();
      bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return std::string(ok ? "" : "cannot write");
    });
    ASSERT_EQ(r.out, "");
  }
  // Loads, edits a point and saves as `uid` in a child: "saved" and the log lines.
  ChildResult SaveAs(uid_t uid) {
    return InChild([this, uid] {
      if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
        return std::string("cannot become ") + std::to_string(uid);
      LoadModelConfig();
      TakeLines();
      anim[0].weap[0].points[0] = Point{50, 50};
      bool ok = Save();
      return std::string(ok ? "saved\n" : "") + Joined(TakeLines());
    });
  }
  static std::string OwnerOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
  }
};

TEST_F(OwnerTest, OwnerAndGroupAreKept) {
  MakeAs(65534, 65533, 0644);
  LoadModelConfig();
  TakeLines();
  anim[0].weap[0].points[0] = Point{50, 50};
  ASSERT_TRUE(Save()) << Joined(TakeLines());
  EXPECT_EQ(OwnerOf(ModelFile()), "65534:65533");
  EXPECT_EQ(ModeText(ModeOf(ModelFile())), "0644");
  EXPECT_BYTES(ReadFile(ModelFile()), Swap(Complete(), "CSaw_points=1:2", "CSaw_points=50:50"));
}

TEST_F(OwnerTest, WhereTheOwnerCannotBeKeptTheSaveGoesOn) {
  // Another user's file that anyone may write, saved by a user who may not give it away.
  MakeAs(65534, 65534, 0666);
  ChildResult r = SaveAs(4321);
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
  EXPECT_EQ(r.out, "saved\n");
  EXPECT_EQ(OwnerOf(ModelFile()), "4321:4321");
  EXPECT_EQ(ModeText(ModeOf(ModelFile())), "0666");
  EXPECT_BYTES(ReadFile(ModelFile()), Swap(Complete(), "CSaw_points=1:2", "CSaw_points=50:50"));
}

TEST_F(OwnerTest, AnotherUsersFileThatTheSaverMayNotWriteIsRefused) {
  MakeAs(0, 0, 0644);  // root's, in a directory anyone may write
  ChildResult r = SaveAs(65534);
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
  EXPECT_EQ(r.out, "error: unable to save config (6)\n");
  EXPECT_EQ(OwnerOf(ModelFile()), "0:0");
  EXPECT_BYTES(ReadFile(ModelFile()), Complete());
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
}

// ---- failures: the old file stays byte for byte, no temporary file is left ----

class SaveFailureTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    Load(smallModel);
    TakeLines();
    before = ReadFile(ModelFile());
    anim[0].weap[0].points[0] = Point{50, 50};  // an edit that must not reach the file
  }
  void TearDown() override {
    FileFaults::Clear();
    ModelTest::TearDown();
  }

  void ExpectUnchanged() {
    EXPECT_EQ(ReadFile(ModelFile()), before);
    EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
  }

  std::string before;
};

TEST_F(SaveFailureTest, UnwritableDirectory) {
  // Root ignores permission bits, so the save runs as nobody; the file itself is open to all.
  chmod(dir.c_str(), 0755);
  chmod(TextDir().c_str(), 0755);
  chmod(ModelFile().c_str(), 0666);
  ChildResult r = InChild([this] {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
      return std::string("SKIP cannot become nobody: ") + strerror(errno);
    bool ok = Save();
    return std::string(ok ? "saved\n" : "") + Joined(TakeLines());
  });
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
  if (r.out.rfind("SKIP", 0) == 0) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.out, "error: unable to save config (6)\n");
  ExpectUnchanged();
}

TEST_F(SaveFailureTest, FileSizeLimitDuringTheWrite) {
  ChildResult r = InChild([this] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{40, 40};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return std::string("SKIP setrlimit");
    bool ok = Save();
    return std::string(ok ? "saved\n" : "") + Joined(TakeLines());
  });
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
  if (r.out.rfind("SKIP", 0) == 0) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.out, "error: unable to save config (" + std::to_string(-EFBIG) + ")\n");
  ExpectUnchanged();
}

TEST_F(SaveFailureTest, DiskFullDuringTheWrite) {
  // A small file system of its own, in a mount namespace of the child only.
  ChildResult r = InChild([this] {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      return std::string("SKIP no mount namespace: ") + strerror(errno);
    if (mount("gbtest", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
      return std::string("SKIP no tmpfs: ") + strerror(errno);
    WriteFile(ModelFile(), before);
    // Fill what is left.
    int fd = open((dir + "/fill").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
    bool ok = Save();
    std::string out = std::string(ok ? "saved\n" : "") + Joined(TakeLines());
    out += ReadFile(ModelFile()) == before ? "unchanged\n" : "CHANGED\n";
    for (const std::string& e : TextEntries()) out += e + "\n";
    return out;
  });
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
  if (r.out.rfind("SKIP", 0) == 0) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.out, "error: unable to save config (81)\nunchanged\nMODEL.txt\n");
}

TEST_F(SaveFailureTest, RenameOverADirectory) {
  // The name is taken by a directory: it is no description to patch.
  fs::remove(ModelFile());
  fs::create_directory(ModelFile());
  WriteFile(ModelFile() + "/inside", "x");
  EXPECT_FALSE(Save());
  EXPECT_EQ(Joined(TakeLines()),
            "error: MODEL.txt on disk cannot be read (loc.res 6), config not saved\n");
  EXPECT_TRUE(fs::is_directory(ModelFile()));
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
}

TEST_F(SaveFailureTest, FailedRenameLeavesTheOldFileAndNoTemporaryOne) {
  FileFaults::renameErr = EBUSY;
  EXPECT_FALSE(Save());
  EXPECT_EQ(FileFaults::renames, 1);
  EXPECT_EQ(Joined(TakeLines()), "error: unable to save config (" + std::to_string(-EBUSY) + ")\n");
  ExpectUnchanged();

  // Nothing of the failed save stays behind: the next one compares with the file as loaded.
  FileFaults::Clear();
  ASSERT_TRUE(Save()) << Joined(TakeLines());
  EXPECT_NE(ReadFile(ModelFile()).find("CSaw_points=50:50,3:4\n"), std::string::npos);
}

TEST_F(SaveFailureTest, FailedSyncOfTheDirectoryIsLoggedAsWhatItIs) {
  FileFaults::dirSyncErr = EIO;
  EXPECT_TRUE(Save());
  EXPECT_GE(FileFaults::dirSyncs, 1);
  EXPECT_EQ(Joined(TakeLines()), "config saved, but its directory could not be synced (5)\n");
  EXPECT_NE(ReadFile(ModelFile()).find("CSaw_points=50:50,3:4\n"), std::string::npos);
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
  EXPECT_FALSE(Unsaved()) << "the file holds the edit";
}

TEST_F(SaveFailureTest, TreeKeepsTheUpdatedValuesAfterAFailedSave) {
  fs::remove(ModelFile());
  fs::create_directory(ModelFile());
  EXPECT_FALSE(Save());
  EXPECT_EQ(U8(conf->GetString(u"StandAnim", u"CSaw_points").get()), "50:50,3:4");
}

}  // namespace
}  // namespace modelfile
