// The model checker: the real binary on small model directories, one fault each, with the exact
// lines and status; warnings with and without --werror and --quiet; several directories in one
// run, in parallel and in the order given; the game's data missing; JSON and SARIF; the command
// line; and the editor's log against the checker's lines for the same models. Also the line
// table, the typo suggestions, the escapes and a result's bytes in-process.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CheckTestSupport.h"
#include "GbModelCheck.h"
#include "LogRecorder.h"

namespace CheckTest {
namespace {

using nlohmann::json;

// ---- the pieces in-process ----

TEST(ModelCheckLines, LinesEndAtLineFeedsCarriageReturnsAndBothTogetherOnce) {
  struct Case {
    const char16_t* text;
    int32_t pos;
    int32_t line, column;
  } cases[] = {
      {u"abc", 0, 1, 1},
      {u"abc", 3, 1, 4},
      {u"a\nb\nc", 4, 3, 1},
      {u"a\r\nb", 3, 2, 1},
      {u"a\rb\rc", 4, 3, 1},
      {u"a\r\n\r\nb", 5, 3, 1},
      {u"\n\n\n", 2, 3, 1},
      {u"a\nb", 99, 2, 2},
      {u"a\r", 2, 2, 1},
      {u"ab\ncd=x", 6, 2, 4},
      {u"a", -5, 1, 1},
      // columns count characters: a surrogate pair is one, a lone half one too
      {u"\U0001F600=1:x", 5, 1, 5},
      {u"\xD800=1\n\U0001F600\U0001F600x", 8, 2, 3},
  };
  for (const Case& c : cases) {
    const std::u16string text = c.text;
    GbModelCheck::LineTable t(text);
    EXPECT_EQ(t.Line(c.pos), c.line)
        << "position " << c.pos << " in \"" << MekBase::ToUtf8(c.text) << "\"";
    EXPECT_EQ(t.Column(c.pos), c.column)
        << "position " << c.pos << " in \"" << MekBase::ToUtf8(c.text) << "\"";
  }
}

TEST(ModelCheckNames, ASlipOfTheKeyGetsTheNameItWasMeantToBe) {
  const std::vector<std::u16string> keys = {
      u"resource", u"resource2", u"mask",        u"mask2",     u"frames",
      u"backanim", u"waitcount", u"HGun_points", u"Sg_points", u"Ssg_points"};
  struct Case {
    const char16_t* name;
    const char16_t* nearest;
  } cases[] = {
      {u"Hgun_points", u"HGun_points"},  // case alone
      {u"frame", u"frames"},             // one left out
      {u"fraems", u"frames"},            // two swapped
      {u"waitcont", u"waitcount"},
      {u"waticont", u"waitcount"},  // two slips in nine characters
      {u"resourse2", u"resource2"},
      {u"Sgg_points", u"Sg_points"},  // the nearer of two candidates, the first at a tie
      {u"mask3", u"mask"},
      {u"colour", u""},  // nothing near
      {u"fr", u""},      // too short for any slip to be sure
      {u"speedcount", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MekBase::ToUtf8(GbModelCheck::Nearest(c.name, keys).c_str()),
              MekBase::ToUtf8(c.nearest))
        << "name " << MekBase::ToUtf8(c.name);
  }
}

GbModelCheck::Finding Sample() {
  GbModelCheck::Finding f;
  f.file = u"m/TEXT/MODEL.txt";
  f.line = 12;
  f.column = 17;
  f.error = true;
  f.hasSec = f.hasKey = true;
  f.sec = u"Stand\nAnim";
  f.key = u"co\tlour\x01";
  f.message = u"unknown key";
  f.hint = u"did you mean \U0001F600?";
  f.rule = u"unknown-key";
  return f;
}

TEST(ModelCheckOutput, ALineIsNeverSplitAndAResultCrossesProcessesWhole) {
  GbModelCheck::Finding f = Sample();
  EXPECT_EQ(MekBase::ToUtf8(GbModelCheck::TextLine(f, u"gbmodelcheck").c_str()),
            MekBase::ToUtf8(u"m/TEXT/MODEL.txt:12:17: error: [Stand\\nAnim:co\\tlour\\x01] unknown "
                            u"key; did you mean \U0001F600?\n"));
  GbModelCheck::Finding g;
  g.message = u"the game's data is not here";
  g.hint = u"give --data DIR";
  g.parenHint = true;
  EXPECT_EQ(MekBase::ToUtf8(GbModelCheck::TextLine(g, u"prog").c_str()),
            "prog: warning: the game's data is not here (give --data DIR)\n");

  GbModelCheck::Result r;
  r.found = {f, g};
  r.unusable = true;
  std::string bytes;
  GbModelCheck::Put(r, bytes);
  GbModelCheck::Result back;
  ASSERT_TRUE(GbModelCheck::Get(bytes, back));
  EXPECT_TRUE(back.unusable);
  ASSERT_EQ(back.found.size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(GbModelCheck::TextLine(back.found[i], u"prog"),
              GbModelCheck::TextLine(r.found[i], u"prog"));
  EXPECT_EQ(back.found[0].rule, u"unknown-key");
  // Bytes cut short or with more after them are not a result.
  EXPECT_FALSE(GbModelCheck::Get(std::string_view(bytes).substr(0, bytes.size() - 1), back));
  EXPECT_FALSE(GbModelCheck::Get(bytes + "x", back));
}

TEST(ModelCheckJobs, ResultsComeInTheOrderOfTheModelsAndAWorkerLostIsTold) {
  // Model 4 ends its worker process; the others are checked by the rest, or here.
  const pid_t parent = getpid();
  auto check = [&](int32_t k) {
    if (k == 4 && getpid() != parent) kill(getpid(), SIGKILL);
    GbModelCheck::Result r;
    GbModelCheck::Finding f;
    f.message = u"model " + MekBase::IntToText(k);
    f.line = getpid() == parent ? 1 : 2;  // where it was checked
    r.found.push_back(f);
    return r;
  };
  for (int32_t jobs : {1, 3, 64}) {
    std::vector<std::u16string> got;
    int elsewhere = 0;
    GbModelCheck::Parallel(
        10, jobs, check,
        [&](int32_t k, GbModelCheck::Result& r) {
          EXPECT_EQ(k, static_cast<int32_t>(got.size()));
          got.push_back(r.found.at(0).message);
          elsewhere += r.found.at(0).line == 2 ? 1 : 0;
        },
        [](int32_t k, const std::u16string& why) {
          GbModelCheck::Result r;
          GbModelCheck::Finding f;
          f.message = u"model " + MekBase::IntToText(k) + u" stopped: " + why;
          r.found.push_back(f);
          return r;
        });
    ASSERT_EQ(got.size(), 10u) << "jobs " << jobs;
    for (int32_t k = 0; k < 10; ++k) {
      const std::u16string want = k == 4 && jobs > 1
                                      ? u"model 4 stopped: the worker process ended on SIGKILL"
                                      : u"model " + MekBase::IntToText(k);
      EXPECT_EQ(MekBase::ToUtf8(got[static_cast<size_t>(k)].c_str()), MekBase::ToUtf8(want.c_str()))
          << "jobs " << jobs;
    }
    if (jobs > 1) {
      EXPECT_GT(elsewhere, 0) << "no model was checked in a worker";
    }
  }
}

// ---- the binary on model directories ----

const char* const weapons[] = {"CSaw", "HGun", "Sg",  "Ssg", "MGun",
                               "Rkt",  "Plz",  "BFG", "Spl", "Flm"};

// An animation other than the standing one on part of a line: one frame, each item ended by a
// tab.
std::string AnimItems(const std::string& name) {
  std::string t = "[" + name + "]frames=1\t";
  if (name != "Die1Anim" && name != "Die2Anim" && name != "PainAnim")
    for (const char* w : weapons) t += std::string(w) + "_points=1:1\t";
  return t;
}

// One frame sheet S.png (two frames) and the description around it: lines 1 to 4 the Model
// section, 5 the other nine animations, 6 the StandAnim header, 7 resource, 8 frames, 9 to 18
// the weapons' point lists.
std::string BaseModel() {
  std::string t = "[Model]\nversion=1\nflag_point=32:16\nflag_angle=0\n";
  for (const char* a : {"WalkAnim", "Die1Anim", "Die2Anim", "AttackAnim", "SeeUpAnim",
                        "SeeDownAnim", "AttackUpAnim", "AttackDownAnim", "PainAnim"})
    t += AnimItems(a);
  t += "\n[StandAnim]\nresource=S.png\nframes=2\n";
  for (const char* w : weapons) t += std::string(w) + "_points=1:1,2:2\n";
  return t;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text + to;
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

uint32_t Opaque(int x, int y) { return 0xFF000000u | static_cast<uint32_t>(x * 3 + y); }

// A working directory with the pictures the checker looks for ("d"), the same without one
// weapon sprite ("nobfg") and without the flag ("noflag"), and the sheets of the models.
class ModelCheck : public ::testing::Test {
 protected:
  // Made by the first test's SetUp, so that a failure to make it fails the tests.
  static void MakeRoot() {
    root = new TempDir;
    const fs::path r = root->path;
    for (const char* d : {"d", "nobfg", "noflag"}) {
      CopyInto(dataDir + "/WEAPONS", r / d / "WEAPONS");
      CopyInto(dataDir + "/TEXTURES/FLAGBLUE.png", r / d / "TEXTURES/FLAGBLUE.png");
      CopyInto(dataDir + "/default.png", r / d / "default.png");
    }
    fs::remove(r / "nobfg/WEAPONS/BFG_UP_FIRE.png");
    fs::remove(r / "noflag/TEXTURES/FLAGBLUE.png");
    fs::create_directories(r / "empty");
  }
  static void TearDownTestSuite() {
    delete root;
    root = nullptr;
  }

  void SetUp() override {
    if (root == nullptr) MakeRoot();
    ASSERT_FALSE(HasFailure()) << "the working directories could not be made";
    m = root->path / "m";
    fs::remove_all(m);
    WritePng(m / "TEXTURES/S.png", 128, 64, Opaque);
    WritePng(m / "TEXTURES/ONE.png", 64, 64, Opaque);
    WritePng(m / "TEXTURES/LOW.png", 128, 32, Opaque);
  }

  static TempDir* root;
  fs::path m;
};

TempDir* ModelCheck::root = nullptr;

TEST_F(ModelCheck, TheSampleModelChecksClean) {
  Result here = Check(dataDir, {"models/ranger"});
  EXPECT_EQ(here.status, 0) << here.output;
  EXPECT_EQ(here.output, "");
  // From elsewhere, with the data directory named.
  Result there = Check(root->str(), {"--data", dataDir, dataDir + "/models/ranger"});
  EXPECT_EQ(there.status, 0) << there.output;
  EXPECT_EQ(there.output, "");
}

TEST_F(ModelCheck, TheBaseOfTheTableChecksClean) {
  WriteFile(m / "TEXT/MODEL.txt", BaseModel());
  Result r = Check(root->str(), {"--data", "d", "m"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
}

TEST_F(ModelCheck, EachFaultGivesItsLineColumnAndStatus) {
  const std::string f = "m/TEXT/MODEL.txt";
  const std::string longName(256, 'a');
  const std::string tried =
      " (tried m/TEXTURES/NONE.png, m/TEXTURES/NONE.png.png, "
      "m/TEXTURES/NONE.png.tga)";
  const std::string base = BaseModel();
  const std::string lists = "CSaw_points=1:1,2:2\n";
  struct Case {
    const char* what;
    std::string from, to;  // the change to the base model; from "" appends
    std::string data;      // the working directory's pictures
    std::vector<std::string> lines;
    int status;
  } cases[] = {
      {"a key before the end of the text",
       "Flm_points=1:1,2:2\n",
       "Flm_points=1:1,2:2\n_x=1\n",
       "d",
       {f + ":19:1: error: error while parsing MODEL.txt (pos = " + std::to_string(base.size()) +
        "): no item starts with this character"},
       1},
      {"a last value without its line end",
       "Flm_points=1:1,2:2\n",
       "Flm_points=1:1,2:2",
       "d",
       {f +
        ":18:19: error: error while parsing MODEL.txt (pos = " + std::to_string(base.size() - 1) +
        "): the text ends inside a name or value (the last value needs a line end)"},
       1},
      {"no Model section",
       "[Model]",
       "[Modle]",
       "d",
       {f + ": error: not model config (no section [Model])",
        f + ":1:1: warning: [Modle] unknown section; did you mean Model?"},
       1},
      {"an unknown version",
       "version=1",
       "version=2",
       "d",
       {f + ":2:1: error: [Model:version] unsupported model format version (2; only 1 is known)"},
       1},
      {"too many points",
       lists,
       "CSaw_points=1:1,2:2,3:3\n",
       "d",
       {f + ":9:20: error: [StandAnim:CSaw_points] too many points (more than 2)"},
       1},
      {"too few points",
       lists,
       "CSaw_points=1:1\n",
       "d",
       {f + ":9:16: error: [StandAnim:CSaw_points] too few points (1 of 2)"},
       1},
      {"not a point list, told at its character",
       lists,
       "CSaw_points=1:2,x:4\n",
       "d",
       {f + ":9:17: error: [StandAnim:CSaw_points] syntax error in points definition "
            "(at character 4 of the value)"},
       1},
      {"a weapon without points",
       "HGun_points=1:1,2:2\n",
       "",
       "d",
       {f + ":6:1: error: [StandAnim:HGun_points] no point list: the editor shows and saves 0:0 "
            "in all 2 frames"},
       1},
      {"a file name too long",
       "resource=S.png",
       "resource=" + longName,
       "d",
       {f + ":7:1: error: [StandAnim:resource] file name longer than 255 characters"},
       1},
      {"a sheet that does not load",
       "resource=S.png",
       "resource=NONE.png",
       "d",
       {f + ":7:1: error: [StandAnim:resource] unable to load texture 'm/TEXTURES/NONE.png'" +
        tried},
       1},
      {"a sheet too narrow for the frames",
       "resource=S.png",
       "resource=ONE.png",
       "d",
       {f + ":7:1: error: [StandAnim:resource] sheet 'ONE.png' is 64 pixels wide, narrower than 2 "
            "frames x 64: frames are cut"},
       1},
      {"a sheet lower than a frame",
       "resource=S.png",
       "resource=LOW.png",
       "d",
       {f + ":7:1: error: [StandAnim:resource] sheet 'LOW.png' is 32 pixels high, lower than a 64 "
            "x 64 frame: frames are cut"},
       1},
      {"a weapon sprite missing",
       "",
       "",
       "nobfg",
       {prog + ": error: unable to load texture 'nobfg/WEAPONS/BFG_UP_FIRE' (tried "
               "nobfg/WEAPONS/BFG_UP_FIRE, nobfg/WEAPONS/BFG_UP_FIRE.png, "
               "nobfg/WEAPONS/BFG_UP_FIRE.tga)"},
       1},
      {"the flag missing",
       "",
       "",
       "noflag",
       {prog + ": error: unable to load texture 'noflag/TEXTURES/FLAGBLUE' (tried "
               "noflag/TEXTURES/FLAGBLUE, noflag/TEXTURES/FLAGBLUE.png, "
               "noflag/TEXTURES/FLAGBLUE.tga)"},
       1},
      {"none of the game's data",
       "",
       "",
       "empty",
       {prog + ": error: the game's data is not here: no WEAPONS/, TEXTURES/FLAGBLUE or default "
               "font under empty (run from the game's directory or give --data DIR)"},
       1},
      {"a key in two cases",
       "HGun_points=1:1,2:2",
       "Hgun_points=1:1,2:2",
       "d",
       {f + ":6:1: error: [StandAnim:HGun_points] no point list: the editor shows and saves 0:0 "
            "in all 2 frames",
        f + ":10:1: warning: [StandAnim:Hgun_points] unknown key; did you mean HGun_points?"},
       1},
      // slips of the text, on their own lines
      {"a missing '='",
       "frames=2\n",
       "frames=2\nwaitcount 12\nbackanim=0\n",
       "d",
       {f + ":9:1: error: [StandAnim] missing '=' after `waitcount 12`?"},
       1},
      {"a missing ']' that makes the name too long",
       "[StandAnim]",
       "[StandAnim",
       "d",
       {f + ":6:1: error: error while parsing MODEL.txt (pos = " +
        std::to_string(base.find("[StandAnim]") + 32) + "): missing ']' after `[StandAnim`?"},
       1},
      {"a missing ']' at the end of the text",
       "",
       "[Die3Anim  \nframes=1\n",
       "d",
       {f + ":19:1: error: error while parsing MODEL.txt (pos = " +
        std::to_string(base.size() + 21) + "): missing ']' after `[Die3Anim`?"},
       1},
      {"a short missing ']'",
       "",
       "[A\nb=1]\nc=2\n",
       "d",
       {f + ":19:1: error: missing ']' after `[A`?"},
       1},
      {"a key given twice and three times",
       "frames=2\n",
       "frames=2\nwaitcount=3\nwaitcount=4\nwaitcount=5\n",
       "d",
       {f + ":10:1: warning: [StandAnim:waitcount] given before on line 9; not read: the one on "
            "line 11 is",
        f + ":11:1: warning: [StandAnim:waitcount] given before on line 9; this value is the one "
            "read"},
       0},
      {"blanks around '='",
       "HGun_points=1:1,2:2",
       "HGun_points = 1:1,2:2",
       "d",
       {f + ":6:1: error: [StandAnim:HGun_points] no point list: the editor shows and saves 0:0 "
            "in all 2 frames",
        f + ":10:1: warning: [StandAnim:HGun_points ] unknown key; the name ends with a blank"},
       1},
      {"an animation section missing",
       AnimItems("SeeUpAnim"),
       "",
       "d",
       {f + ": warning: [SeeUpAnim] the animation has no frames (no section [SeeUpAnim])"},
       0},
      {"frames not a number",
       "frames=2",
       "frames=abc",
       "d",
       {f + ":8:1: warning: [StandAnim:frames] not a valid integer; 0 used",
        f + ":8:1: warning: [StandAnim:frames] the animation has no frames; its 10 point lists "
            "are not read"},
       0},
      {"frames below zero",
       "frames=2",
       "frames=-3",
       "d",
       {f + ":8:1: warning: [StandAnim:frames] value -3 out of range 0 to 2147483647; 0 used",
        f + ":8:1: warning: [StandAnim:frames] the animation has no frames; its 10 point lists "
            "are not read"},
       0},
      {"point lists too large for memory: the others are known keys",
       "frames=2",
       "frames=2147483647",
       "d",
       {f + ":7:1: error: [StandAnim:resource] sheet 'S.png' is 128 pixels wide, narrower than "
            "2147483647 frames x 64: frames are cut",
        f + ":8:1: error: [StandAnim:frames] not enough memory for the points of 2147483647 "
            "frames"},
       1},
      // warnings alone leave the status at 0
      {"a point outside the cell",
       lists,
       "CSaw_points=1:1,64:2\n",
       "d",
       {f + ":9:1: warning: [StandAnim:CSaw_points] point 64:2 of frame 1 outside the 64 x 64 "
            "model cell"},
       0},
      {"the flag point outside the cell",
       "flag_point=32:16",
       "flag_point=-1:5",
       "d",
       {f + ":3:1: warning: [Model:flag_point] flag point -1:5 outside the 64 x 64 model cell"},
       0},
      {"a misspelt key",
       "flag_angle=0",
       "flag_angel=0",
       "d",
       {f + ":4:1: warning: [Model:flag_angel] unknown key; did you mean flag_angle?"},
       0},
      {"a key nothing reads",
       "",
       "colour=red\n",
       "d",
       {f + ":19:1: warning: [StandAnim:colour] unknown key"},
       0},
      {"a name with a control character",
       "",
       "col\x01our=red\n",
       "d",
       {f + ":19:1: warning: [StandAnim:col\\x01our] unknown key"},
       0},
      {"a misspelt section",
       "",
       "[StandAnm]\nframes=1\n",
       "d",
       {f + ":19:1: warning: [StandAnm] unknown section; did you mean StandAnim?"},
       0},
      {"a value out of range",
       "",
       "waitcount=0\n",
       "d",
       {f + ":19:1: warning: [StandAnim:waitcount] value 0 out of range 1 to 2147483647; 1 used"},
       0},
      {"not a number",
       "",
       "backanim=yes\n",
       "d",
       {f + ":19:1: warning: [StandAnim:backanim] not a valid integer; 0 used"},
       0},
      {"points where none are read",
       AnimItems("Die1Anim"),
       AnimItems("Die1Anim") + "CSaw_points=1:1\t",
       "d",
       {f + ":5:" + std::to_string(base.find("[Die2Anim]") - base.find("[WalkAnim]") + 1) +
        ": warning: [Die1Anim:CSaw_points] not read: Die1Anim has no weapon points"},
       0},
      {"a key before any section",
       "[Model]\n",
       "colour=red\n[Model]\n",
       "d",
       {f + ":1:1: warning: [:colour] key before the first section header; not read"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(m / "TEXT/MODEL.txt", Replaced(base, c.from, c.to));
    Result r = Check(root->str(), {"--data", c.data, "m"});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(r.output, Joined(c.lines));
    EXPECT_EQ(r.errors, "");
  }
}

// The checker reads the text as the editor's loader does: a byte-order mark in front is no part
// of it, and an over-long zero cuts it as a zero byte does, an error of the model.
TEST_F(ModelCheck, TheMarkIsNoPartOfTheTextAndAZeroOfAnyFormCutsIt) {
  const std::string base = BaseModel(), f = "m/TEXT/MODEL.txt";
  // Cut before StandAnim's first key, which leaves that section without keys.
  const size_t at = base.find("resource=S.png");
  const std::string line = std::to_string(std::count(base.begin(), base.begin() + at, '\n') + 1);
  const std::vector<std::string> cut = {
      f + ": warning: [StandAnim] the animation has no frames (no section [StandAnim])",
      f + ":" + line + ":1: error: MODEL.txt is cut at a zero byte (pos = " + std::to_string(at) +
          "): what follows it is not read"};
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
    int status;
  } cases[] = {
      {"the byte-order mark", "\xEF\xBB\xBF" + base, {}, 0},
      {"the mark and CRLF line ends", "\xEF\xBB\xBF" + Replaced(base, "\n", "\r\n"), {}, 0},
      {"a zero byte", Replaced(base, "resource=S", std::string("\0resource=S", 11)), cut, 1},
      {"an over-long zero", Replaced(base, "resource=S", "\xC0\x80resource=S"), cut, 1},
      {"a three-byte zero after the mark",
       "\xEF\xBB\xBF" + Replaced(base, "resource=S", "\xE0\x80\x80resource=S"), cut, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(m / "TEXT/MODEL.txt", c.text);
    Result r = Check(root->str(), {"--data", "d", "m"});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(r.output, Joined(c.lines));
  }
}

// The sheets of one model share a budget of 2^26 decoded pixels. Sheets of 5792 x 5792 (33.5
// million pixels, a PNG of 130 KB each): two fit and a third does not; sheets of 64 x 64 fill
// what is left, three of them. Each sheet refused has its one line, and the check, which keeps
// no pixels, stays within the budget's 256 MB and what the process needs itself while it
// decodes the largest picture.
TEST_F(ModelCheck, TheSheetsOfAModelShareABudgetAndTheCheckStaysWithinIt) {
  const std::string big = (m / "TEXTURES/B.png").string();
  const std::string make =
      "/usr/bin/python3 -c \"from PIL import Image; Image.new('RGBA', "
      "(5792, 5792)).save('" +
      big + "')\"";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const char* const keys[] = {"resource", "resource2", "mask", "mask2"};
  // StandAnim: B B B ONE; WalkAnim: ONE ONE ONE B; every other sheet B.
  auto sheet = [](int i, int k) {
    const bool one = (i == 0 && k == 3) || (i == 1 && k < 3);
    return std::string(one ? "ONE.png" : "B.png");
  };
  const bool refused[2][4] = {{false, false, true, false}, {false, false, true, true}};
  std::string text = "[Model]\nversion=1\n";
  std::vector<std::string> lines;
  int line = 2;
  for (int i = 0; i < GbModelEdit::numAnims; ++i) {
    const std::string name = MekBase::ToUtf8(GbModelEdit::animName[i]);
    text += "[" + name + "]\n";
    ++line;
    lines.push_back("m/TEXT/MODEL.txt:" + std::to_string(line) + ":1: warning: [" + name +
                    "] the animation has no frames (no frames key)");
    for (int k = 0; k < 4; ++k) {
      text += std::string(keys[k]) + "=" + sheet(i, k) + "\n";
      ++line;
      if (i < 2 && !refused[i][k]) continue;
      const std::string p = "m/TEXTURES/" + sheet(i, k);
      lines.push_back("m/TEXT/MODEL.txt:" + std::to_string(line) + ":1: error: [" + name + ":" +
                      keys[k] + "] unable to load texture '" + p + "' (tried " + p + ", " + p +
                      ".png, " + p + ".tga)");
    }
  }
  WriteFile(m / "TEXT/MODEL.txt", text);
  Result r = Check(root->str(), {"--data", "d", "m"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, Joined(lines));
  ASSERT_GT(r.peakKb, 0);
  std::cout << "peak memory of the check: " << r.peakKb / 1024 << " MiB\n";
#if !defined(__SANITIZE_ADDRESS__)
  // (AddressSanitizer keeps freed memory a while: its peak says nothing of the checker's.)
  const long budgetKb = (long{1} << 26) * 4 / 1024;
  EXPECT_LT(r.peakKb, budgetKb + 32 * 1024) << "KiB at the peak";
#endif
}

// frames=100000000 took 15.6 GB and 67 s: a load counted one array at a time against the host's
// free memory. Now the arrays of every animation and their copies are counted before any is made,
// against the least the process may have, here an address space of 4 GiB: the line, at once.
TEST_F(ModelCheck, AHugeFrameCountIsRefusedAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit does not combine with AddressSanitizer";
#endif
  const std::string text = Replaced(BaseModel(), "frames=2", "frames=100000000");
  WriteFile(m / "TEXT/MODEL.txt", text);
  auto lineOf = [&](const std::string& what) {
    const size_t at = text.find(what);
    return std::to_string(std::count(text.begin(), text.begin() + at, '\n') + 1);
  };
  const auto start = std::chrono::steady_clock::now();
  Result r = Check(root->str(), {"--data", "d", "m"}, {{RLIMIT_AS, rlim_t{4} << 30}});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "the check of frames=100000000: " << seconds << " s, " << r.peakKb / 1024
            << " MiB at its peak\n";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "m/TEXT/MODEL.txt:" + lineOf("resource=S.png") +
                          ":1: error: [StandAnim:resource] sheet 'S.png' is 128 pixels wide, "
                          "narrower than 100000000 frames x 64: frames are cut\n"
                          "m/TEXT/MODEL.txt:" +
                          lineOf("frames=100000000") +
                          ":1: error: [StandAnim:frames] not enough memory for the points of "
                          "100000000 frames\n");
  EXPECT_LT(r.peakKb, 64 * 1024) << "KiB at the peak: arrays were made";
}

TEST_F(ModelCheck, NoDescriptionIsAnErrorOfTheModelWithTheReasonInWords) {
  Result r = Check(root->str(), {"--data", "d", "m"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "m/TEXT/MODEL.txt: error: unable to open MODEL.txt (loc.res 2): no such file\n");
}

TEST_F(ModelCheck, WarningsPassUnlessWerrorAndQuietShowsOnlyErrors) {
  WriteFile(m / "TEXT/MODEL.txt",
            Replaced(Replaced(BaseModel(), "flag_angle=0", "flag_angel=0"), "", "waitcount=0\n"));
  const std::string w1 =
      "m/TEXT/MODEL.txt:4:1: ^: [Model:flag_angel] unknown key; did you mean "
      "flag_angle?\n";
  const std::string w2 =
      "m/TEXT/MODEL.txt:19:1: ^: [StandAnim:waitcount] value 0 out of range 1 "
      "to 2147483647; 1 used\n";
  auto as = [&](const std::string& kind) {
    std::string s = w1 + w2;
    for (size_t at; (at = s.find('^')) != std::string::npos;) s.replace(at, 1, kind);
    return s;
  };
  struct Case {
    std::vector<std::string> opts;
    int status;
    std::string out;
  } cases[] = {
      {{}, 0, as("warning")},
      {{"--werror"}, 1, as("error")},
      {{"--quiet"}, 0, ""},
      {{"--quiet", "--werror"}, 1, as("error")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.opts;
    for (const char* a : {"--data", "d", "m"}) args.push_back(a);
    Result r = Check(root->str(), args);
    EXPECT_EQ(r.status, c.status) << "options " << Joined(c.opts);
    EXPECT_EQ(r.output, c.out) << "options " << Joined(c.opts);
  }
}

TEST_F(ModelCheck, SeveralDirectoriesInOneRunEachWithItsOwnLinesInTheOrderGiven) {
  WriteFile(m / "TEXT/MODEL.txt", Replaced(BaseModel(), "CSaw_points=1:1,2:2", "CSaw_points=1:1"));
  const fs::path ok = root->path / "ok";
  fs::remove_all(ok);
  fs::copy(m, ok, fs::copy_options::recursive);
  WriteFile(ok / "TEXT/MODEL.txt", BaseModel());
  WriteFile(root->path / "file.txt", "not a directory");
  // The same weapon sprite missing for both models is told once, before the models; whatever
  // the number of processes, the models' lines come in the order given.
  const std::string fault = ":9:16: error: [StandAnim:CSaw_points] too few points (1 of 2)\n";
  const std::string want =
      prog +
      ": error: unable to load texture 'nobfg/WEAPONS/BFG_UP_FIRE' (tried "
      "nobfg/WEAPONS/BFG_UP_FIRE, nobfg/WEAPONS/BFG_UP_FIRE.png, "
      "nobfg/WEAPONS/BFG_UP_FIRE.tga)\n"
      "m/TEXT/MODEL.txt" +
      fault +
      "nosuch: error: cannot read the model directory (No such file or directory)\n"
      "file.txt: error: cannot read the model directory (Not a directory)\n"
      "m/TEXT/MODEL.txt" +
      fault;
  for (const char* jobs : {"1", "2", "16"}) {
    Result r = Check(root->str(),
                     {"--jobs", jobs, "--data", "nobfg", "ok", "m", "nosuch", "file.txt", "m/"});
    EXPECT_EQ(r.status, 2) << "jobs " << jobs;
    EXPECT_EQ(r.output, want) << "jobs " << jobs;
  }
  // Without the unreadable ones the errors give 1, and a clean model alone 0.
  EXPECT_EQ(Check(root->str(), {"--data", "d", "ok", "m"}).status, 1);
  EXPECT_EQ(Check(root->str(), {"--data", "d", "ok"}).status, 0);

  // Nothing of one model stays for the next: a description that does not parse after one with
  // an unknown key and a sheet shows its own fault alone.
  const fs::path w = root->path / "w", p = root->path / "p";
  fs::remove_all(w);
  fs::remove_all(p);
  fs::copy(ok, w, fs::copy_options::recursive);
  WriteFile(w / "TEXT/MODEL.txt", BaseModel() + "colour=red\n");
  WriteFile(p / "TEXT/MODEL.txt", "[StandAnim]\nframes=2");
  Result two = Check(root->str(), {"-j1", "--data", "d", "w", "p"});
  EXPECT_EQ(two.output,
            "w/TEXT/MODEL.txt:19:1: warning: [StandAnim:colour] unknown key\n"
            "p/TEXT/MODEL.txt:2:9: error: error while parsing MODEL.txt (pos = 20): the text ends "
            "inside a name or value (the last value needs a line end)\n");
}

TEST_F(ModelCheck, JsonAndSarifHoldTheSameFindingsForPrograms) {
  WriteFile(m / "TEXT/MODEL.txt", Replaced(Replaced(BaseModel(), "flag_angle=0", "flag_angel=0"),
                                           "CSaw_points=1:1,2:2", "CSaw_points=1:x,2:2"));
  const std::vector<std::string> args = {"--data", "nobfg", "m", "nosuch"};
  Result text = Check(root->str(), args);
  std::vector<std::string> lines = Lines(text.output);
  ASSERT_EQ(lines.size(), 4u) << text.output;

  std::vector<std::string> js = {"--format", "json"};
  js.insert(js.end(), args.begin(), args.end());
  Result jr = Check(root->str(), js);
  EXPECT_EQ(jr.status, text.status);
  json doc = json::parse(jr.output, nullptr, false);
  ASSERT_TRUE(doc.is_array()) << jr.output;
  ASSERT_EQ(doc.size(), 4u);
  // The game's sprite, then the model's findings in the order of its file, then the directory.
  EXPECT_TRUE(doc[0]["file"].is_null());
  EXPECT_TRUE(doc[0]["line"].is_null());
  EXPECT_EQ(doc[0]["severity"], "error");
  EXPECT_EQ(doc[1], json::parse(R"({"file": "m/TEXT/MODEL.txt", "line": 4, "column": 1,
                "severity": "warning", "section": "Model", "key": "flag_angel",
                "message": "unknown key", "hint": "did you mean flag_angle?",
                "rule": "unknown-key"})"));
  EXPECT_EQ(doc[2]["line"], 9);
  EXPECT_EQ(doc[2]["column"], 15);
  EXPECT_EQ(doc[2]["key"], "CSaw_points");
  EXPECT_EQ(doc[2].count("hint"), 0u);
  EXPECT_EQ(doc[3]["file"], "nosuch");
  EXPECT_TRUE(doc[3]["section"].is_null());
  EXPECT_TRUE(doc[3]["column"].is_null());

  std::vector<std::string> ss = {"--format", "sarif"};
  ss.insert(ss.end(), args.begin(), args.end());
  Result sr = Check(root->str(), ss);
  EXPECT_EQ(sr.status, text.status);
  json log = json::parse(sr.output, nullptr, false);
  ASSERT_TRUE(log.is_object()) << sr.output;
  EXPECT_EQ(log["version"], "2.1.0");
  ASSERT_EQ(log["runs"].size(), 1u);
  const json& run = log["runs"][0];
  EXPECT_EQ(run["tool"]["driver"]["name"], "gbmodelcheck");
  EXPECT_EQ(run["tool"]["driver"]["version"], MekBase::ToUtf8(GbModelCheck::version));
  const json& results = run["results"];
  ASSERT_EQ(results.size(), 4u);
  const json& rules = run["tool"]["driver"]["rules"];
  for (size_t i = 0; i < results.size(); ++i) {
    const json& r = results[i];
    EXPECT_EQ(r["level"], doc[i]["severity"]);
    EXPECT_EQ(r["ruleId"], doc[i]["rule"]);
    EXPECT_EQ(rules[r["ruleIndex"].get<size_t>()]["id"], r["ruleId"]);
    // The message is the line's, after its severity.
    const std::string& line = lines[i];
    EXPECT_EQ(line.substr(line.find(": " + doc[i]["severity"].get<std::string>() + ": ") +
                          doc[i]["severity"].get<std::string>().size() + 4),
              r["message"]["text"].get<std::string>());
  }
  EXPECT_EQ(results[0].count("locations"), 0u) << "the game's data has no place";
  const json& at = results[2]["locations"][0]["physicalLocation"];
  EXPECT_EQ(at["artifactLocation"]["uri"], "m/TEXT/MODEL.txt");
  EXPECT_EQ(at["region"]["startLine"], 9);
  EXPECT_EQ(at["region"]["startColumn"], 15);
  EXPECT_EQ(results[3]["locations"][0]["physicalLocation"].count("region"), 0u);

  // A clean run is an empty list, and a usage error no document at all.
  WriteFile(m / "TEXT/MODEL.txt", BaseModel());
  Result clean = Check(root->str(), {"--format", "json", "--data", "d", "m"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(json::parse(clean.output, nullptr, false), json::array());
}

// Findings, a document, the help or the version that a full disk does not take are not a clean
// run: status 2 and the reason on the standard error. A clean text run writes nothing and loses
// nothing.
TEST_F(ModelCheck, AStandardOutputThatCannotTakeTheResultFails) {
  WriteFile(m / "TEXT/MODEL.txt", BaseModel());
  WriteFile(root->path / "w/TEXT/MODEL.txt", BaseModel());  // its pictures are missing
  const std::string full =
      prog + ": error: cannot write the standard output (No space left on device)\n";
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--data", "d", "w"}, 2},  // the lines of its findings
      {{"--format", "json", "--data", "d", "m"}, 2},
      {{"--format", "sarif", "--data", "d", "m"}, 2},
      {{"--help"}, 2},
      {{"--version"}, 2},
      {{"--data", "d", "m"}, 0},
  };
  for (const Case& c : cases) {
    Result r = Check(root->str(), c.args, {}, "/dev/full");
    EXPECT_EQ(r.status, c.status) << Joined(c.args);
    EXPECT_EQ(r.errors, c.status == 0 ? "" : full) << Joined(c.args);
  }
}

TEST_F(ModelCheck, UsageErrorsGoToStandardErrorWithTheUsageAndStatus2) {
  const std::string usage =
      "usage: " + prog +
      " [--werror] [--quiet] [--format text|json|sarif] [--jobs N] [--data DIR] MODELDIR...\n"
      "       " +
      prog +
      " --sheet OUT.png|OUT.jpg [--weapon NAME] [--scale N] [--data DIR] "
      "MODELDIR\n";
  struct Case {
    std::vector<std::string> args;
    std::string first;
  } cases[] = {
      {{}, "no model directory given"},
      {{"--werror"}, "no model directory given"},
      {{"--bogus", "m"}, "unknown option --bogus"},
      {{"--data"}, "--data needs a directory"},
      {{"--format", "xml", "m"}, "--format takes text, json or sarif"},
      {{"--jobs", "0", "m"}, "--jobs takes a whole number from 1 to 256"},
      {{"-jx", "m"}, "--jobs takes a whole number from 1 to 256"},
      {{"--sheet", "a.png", "m", "m"}, "--sheet draws one model: give one model directory"},
      {{"--sheet", "a.gif", "m"}, "--sheet writes PNG (.png) or JPEG (.jpg, .jpeg), not a.gif"},
      {{"--sheet", "png", "m"}, "--sheet writes PNG (.png) or JPEG (.jpg, .jpeg), not png"},
      {{"--weapon", "CSaw", "m"}, "--weapon and --scale are options of --sheet"},
      {{"--sheet=a.png", "--weapon", "Laser", "m"},
       "--weapon takes one of CSaw, HGun, Sg, Ssg, MGun, Rkt, Plz, BFG, Spl, Flm"},
      {{"--sheet", "a.png", "--scale", "0", "m"}, "--scale takes a whole number from 1 to 16"},
      {{"--sheet", "a.png", "--scale=x", "m"}, "--scale takes a whole number from 1 to 16"},
  };
  for (const Case& c : cases) {
    Result r = Check(root->str(), c.args);
    EXPECT_EQ(r.status, 2) << Joined(c.args);
    EXPECT_EQ(r.errors, c.first + "\n" + usage) << Joined(c.args);
    EXPECT_EQ(r.output, "") << Joined(c.args);
  }
  // --help and --version on the standard output, status 0.
  Result help = Check(root->str(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.errors, "");
  ASSERT_EQ(help.output.rfind(usage, 0), 0u) << help.output;
  for (const char* opt : {"--werror", "--quiet", "--format", "--jobs", "--data", "--sheet",
                          "--weapon", "--scale", "--help", "--version"})
    EXPECT_NE(help.output.find("\n  " + std::string(opt)), std::string::npos) << opt;
  Result version = Check(root->str(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "gbmodelcheck " + MekBase::ToUtf8(GbModelCheck::version) + "\n");

  // After "--" a name that looks like an option is a directory.
  Result r = Check(root->str(), {"--", "--werror"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find(
                "--werror: error: cannot read the model directory (No such file or directory)\n"),
            std::string::npos);
  // A data directory that is not there.
  Result nodata = Check(root->str(), {"--data", "nowhere", "m"});
  EXPECT_EQ(nodata.status, 2);
  EXPECT_EQ(nodata.output,
            "nowhere: error: cannot enter the data directory (No such file or directory)\n");
}

// ---- many findings, many models ----

TEST_F(ModelCheck, ManyFindingsEachGetTheirLineAndColumn) {
  // 20,000 unknown keys, each on its line, and 5,000 on one line: every line and column right
  // (bench/check times many more).
  std::string t = BaseModel();
  for (int i = 0; i < 20000; ++i) t += "k" + std::to_string(i) + "=1\n";
  for (int i = 0; i < 5000; ++i) t += "q" + std::to_string(i) + "=1\t";
  t += "\n";
  WriteFile(m / "TEXT/MODEL.txt", t);
  Result r = Check(root->str(), {"--data", "d", "m"});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = Lines(r.output);
  ASSERT_EQ(lines.size(), 25000u);
  EXPECT_EQ(lines[0], "m/TEXT/MODEL.txt:19:1: warning: [StandAnim:k0] unknown key");
  EXPECT_EQ(lines[19999], "m/TEXT/MODEL.txt:20018:1: warning: [StandAnim:k19999] unknown key");
  size_t col = 1;
  for (int i = 0; i < 4999; ++i) col += ("q" + std::to_string(i) + "=1\t").size();
  EXPECT_EQ(lines.back(), "m/TEXT/MODEL.txt:20019:" + std::to_string(col) +
                              ": warning: [StandAnim:q4999] unknown key");
}

// ---- the editor's log and the checker's lines ----

// What the editor logs for a model, loaded in-process from the working directory `cwd`.
std::vector<std::string> EditorLog(const fs::path& cwd, const std::string& model) {
  StartServices();
  TestSupport::LogCapture log;
  char here[PATH_MAX];
  EXPECT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(chdir(cwd.c_str()), 0);
  using namespace GbModelEdit;
  for (Anim& a : anim) a = Anim{};
  conf.reset();
  MekBase::Copy(srcPath, nameLen, MekBase::FromBytes(model.c_str()).c_str());
  LoadModelConfig();
  EXPECT_EQ(chdir(here), 0);
  return log.rec.Lines();
}

// Whether the checker's line `k` tells the problem of the editor's log line `e`: an error with
// the same text, the same section and key (without the place in the value) where the editor
// names them. The checker may name a key the editor does not, and add details after the text.
bool Tells(const std::string& k, const std::string& e) {
  if (e.rfind("error: [", 0) != 0) {
    return k.find(": error: " + e) != std::string::npos ||
           (k.find(": error: [") != std::string::npos && k.find("] " + e) != std::string::npos);
  }
  size_t close = e.find("] ");
  std::string tag = e.substr(7, close - 7);  // "[S:K" or "[S:K:N"
  if (std::count(tag.begin(), tag.end(), ':') == 2) tag = tag.substr(0, tag.rfind(':'));
  return k.find(": error: " + tag + e.substr(close)) != std::string::npos;
}

// Every line of the editor's log has one error line of the checker, and the checker has no
// other errors (its warnings are its own).
void ExpectSameProblems(const std::vector<std::string>& log,
                        const std::vector<std::string>& checked) {
  ASSERT_FALSE(log.empty()) << "the editor logged nothing";
  auto errors = std::count_if(checked.begin(), checked.end(), [](const std::string& k) {
    return k.find(": error: ") != std::string::npos;
  });
  EXPECT_EQ(errors, static_cast<long>(log.size())) << "editor:\n"
                                                   << Joined(log) << "checker:\n"
                                                   << Joined(checked);
  for (const std::string& e : log) {
    auto hits = std::count_if(checked.begin(), checked.end(),
                              [&](const std::string& k) { return Tells(k, e); });
    EXPECT_EQ(hits, 1) << "editor line: " << e << "\nchecker:\n" << Joined(checked);
  }
}

TEST_F(ModelCheck, TheEditorsLogAndTheCheckersLinesTellTheSameProblems) {
  const std::string longName(256, 'b');
  struct Case {
    const char* what;
    std::string from, to;
  } cases[] = {
      {"point lists, names and sheets", "", ""},
      {"a parse error", "frames=2\n", "frames=2\n_x\n"},
      {"a parse error in a header that runs over its line", "[StandAnim]", "[StandAnim"},
      {"no Model section", "[Model]", "[Mdl]"},
      {"an unknown version", "version=1", "version=7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = Replaced(BaseModel(), c.from, c.to);
    if (c.from.empty()) {
      text = Replaced(text, "flag_point=32:16", "flag_point=1:2,3:4");
      text = Replaced(text, "CSaw_points=1:1,2:2", "CSaw_points=1:1,2:2,3:3");
      text = Replaced(text, "HGun_points=1:1,2:2", "HGun_points=1:1");
      text = Replaced(text, "Sg_points=1:1,2:2", "Sg_points=1:1,x:2");
      text = Replaced(text, "resource=S.png", "resource=NONE.png\nmask2=" + longName);
    }
    WriteFile(m / "TEXT/MODEL.txt", text);
    std::vector<std::string> log = EditorLog(root->path / "d", "../m");
    std::vector<std::string> checked = Lines(Check((root->path / "d").string(), {"../m"}).output);
    ExpectSameProblems(log, checked);
  }
  fs::remove(m / "TEXT/MODEL.txt");
  ExpectSameProblems(EditorLog(root->path / "d", "../m"),
                     Lines(Check((root->path / "d").string(), {"../m"}).output));
}

}  // namespace
}  // namespace CheckTest
