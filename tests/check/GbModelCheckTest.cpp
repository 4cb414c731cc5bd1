// The model checker: the real binary on small model directories, one fault each, with the exact
// lines and status; warnings with and without --werror and --quiet; several directories in one
// run; the command line; and the editor's log against the checker's lines for the same models.
// Also the line numbers and the typo suggestions in-process.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "CheckTestSupport.h"
#include "GbModelCheck.h"
#include "LogRecorder.h"

namespace CheckTest {
namespace {

// ---- the pieces in-process ----

TEST(ModelCheckLines, CountLineFeedsCarriageReturnsAndBothTogetherOnce) {
  struct Case {
    const char16_t* text;
    int32_t pos;
    int32_t line;
  } cases[] = {
      {u"abc", 0, 1},    {u"abc", 3, 1},     {u"a\nb\nc", 4, 3},
      {u"a\r\nb", 3, 2}, {u"a\rb\rc", 4, 3}, {u"a\r\n\r\nb", 5, 3},
      {u"\n\n\n", 2, 3}, {u"a\nb", 99, 2},   {u"a\r", 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GbModelCheck::LineOf(c.text, c.pos), c.line)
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

// ---- the binary on model directories ----

// One frame sheet S.png (two frames) and the description around it: lines 1 to 4 the Model
// section, 5 the StandAnim header, 6 resource, 7 frames, 8 to 17 the weapons' point lists.
std::string BaseModel() {
  std::string t =
      "[Model]\nversion=1\nflag_point=32:16\nflag_angle=0\n[StandAnim]\n"
      "resource=S.png\nframes=2\n";
  for (const char* w : {"CSaw", "HGun", "Sg", "Ssg", "MGun", "Rkt", "Plz", "BFG", "Spl", "Flm"})
    t += std::string(w) + "_points=1:1,2:2\n";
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

TEST_F(ModelCheck, EachFaultGivesItsLineAndStatus) {
  const std::string f = "m/TEXT/MODEL.txt";
  const std::string longName(256, 'a');
  const std::string tried =
      " (tried m/TEXTURES/NONE.png, m/TEXTURES/NONE.png.png, "
      "m/TEXTURES/NONE.png.tga)";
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
       {f + ":18: error: error while parsing MODEL.txt (pos = " +
        std::to_string(BaseModel().size()) + "): no item starts with this character"},
       1},
      {"a last value without its line end",
       "Flm_points=1:1,2:2\n",
       "Flm_points=1:1,2:2",
       "d",
       {f + ":17: error: error while parsing MODEL.txt (pos = " +
        std::to_string(BaseModel().size() - 1) +
        "): the text ends inside a name or value (the last value needs a line end)"},
       1},
      {"no Model section",
       "[Model]",
       "[Modle]",
       "d",
       {f + ": error: not model config (no section [Model])",
        f + ":1: warning: [Modle] unknown section; did you mean Model?"},
       1},
      {"an unknown version",
       "version=1",
       "version=2",
       "d",
       {f + ":2: error: [Model:version] unsupported model format version (2; only 1 is known)"},
       1},
      {"too many points",
       "CSaw_points=1:1,2:2",
       "CSaw_points=1:1,2:2,3:3",
       "d",
       {f + ":8: error: [StandAnim:CSaw_points] too many points (more than 2)"},
       1},
      {"too few points",
       "CSaw_points=1:1,2:2",
       "CSaw_points=1:1",
       "d",
       {f + ":8: error: [StandAnim:CSaw_points] too few points (1 of 2)"},
       1},
      {"not a point list",
       "CSaw_points=1:1,2:2",
       "CSaw_points=1:x,2:2",
       "d",
       {f + ":8: error: [StandAnim:CSaw_points] syntax error in points definition "
            "(at character 2 of the value)"},
       1},
      {"a weapon without points",
       "HGun_points=1:1,2:2\n",
       "",
       "d",
       {f + ":5: error: [StandAnim:HGun_points] no point list: the editor shows and saves 0:0 in "
            "all 2 frames"},
       1},
      {"a file name too long",
       "resource=S.png",
       "resource=" + longName,
       "d",
       {f + ":6: error: [StandAnim:resource] file name longer than 255 characters"},
       1},
      {"a sheet that does not load",
       "resource=S.png",
       "resource=NONE.png",
       "d",
       {f + ":6: error: [StandAnim:resource] unable to load texture 'm/TEXTURES/NONE.png'" + tried},
       1},
      {"a sheet too narrow for the frames",
       "resource=S.png",
       "resource=ONE.png",
       "d",
       {f + ":6: error: [StandAnim:resource] sheet 'ONE.png' is 64 pixels wide, narrower than 2 "
            "frames x 64: frames are cut"},
       1},
      {"a sheet lower than a frame",
       "resource=S.png",
       "resource=LOW.png",
       "d",
       {f + ":6: error: [StandAnim:resource] sheet 'LOW.png' is 32 pixels high, lower than a 64 "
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
      {"a key in two cases",
       "HGun_points=",
       "Hgun_points=",
       "d",
       {f + ":5: error: [StandAnim:HGun_points] no point list: the editor shows and saves 0:0 in "
            "all 2 frames",
        f + ":9: warning: [StandAnim:Hgun_points] unknown key; did you mean HGun_points?"},
       1},
      // warnings alone leave the status at 0
      {"a point outside the cell",
       "CSaw_points=1:1,2:2",
       "CSaw_points=1:1,64:2",
       "d",
       {f + ":8: warning: [StandAnim:CSaw_points] point 64:2 of frame 1 outside the 64 x 64 "
            "model cell"},
       0},
      {"the flag point outside the cell",
       "flag_point=32:16",
       "flag_point=-1:5",
       "d",
       {f + ":3: warning: [Model:flag_point] flag point -1:5 outside the 64 x 64 model cell"},
       0},
      {"a misspelt key",
       "flag_angle=0",
       "flag_angel=0",
       "d",
       {f + ":4: warning: [Model:flag_angel] unknown key; did you mean flag_angle?"},
       0},
      {"a key nothing reads",
       "",
       "colour=red\n",
       "d",
       {f + ":18: warning: [StandAnim:colour] unknown key"},
       0},
      {"a misspelt section",
       "",
       "[StandAnm]\nframes=1\n",
       "d",
       {f + ":18: warning: [StandAnm] unknown section; did you mean StandAnim?"},
       0},
      {"a value out of range",
       "",
       "waitcount=0\n",
       "d",
       {f + ":18: warning: [StandAnim:waitcount] value 0 out of range 1 to 2147483647; 1 used"},
       0},
      {"a frame count below zero",
       "frames=2",
       "frames=-2",
       "d",
       {f + ":7: warning: [StandAnim:frames] value -2 out of range 0 to 2147483647; 0 used"},
       0},
      {"not a number",
       "",
       "backanim=yes\n",
       "d",
       {f + ":18: warning: [StandAnim:backanim] not a valid integer; 0 used"},
       0},
      {"points where none are read",
       "",
       "[Die1Anim]\nCSaw_points=1:1\n",
       "d",
       {f + ":19: warning: [Die1Anim:CSaw_points] not read: Die1Anim has no weapon points"},
       0},
      {"a key before any section",
       "[Model]\n",
       "colour=red\n[Model]\n",
       "d",
       {f + ":1: warning: [:colour] key before the first section header; not read"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(m / "TEXT/MODEL.txt", Replaced(BaseModel(), c.from, c.to));
    Result r = Check(root->str(), {"--data", c.data, "m"});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(r.output, Joined(c.lines));
  }
}

TEST_F(ModelCheck, NoDescriptionIsAnErrorOfTheModel) {
  Result r = Check(root->str(), {"--data", "d", "m"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "m/TEXT/MODEL.txt: error: unable to open MODEL.txt (loc.res 2): no such file\n");
}

TEST_F(ModelCheck, WarningsPassUnlessWerrorAndQuietShowsOnlyErrors) {
  WriteFile(m / "TEXT/MODEL.txt",
            Replaced(Replaced(BaseModel(), "flag_angle=0", "flag_angel=0"), "", "waitcount=0\n"));
  const std::string w1 =
      "m/TEXT/MODEL.txt:4: ^: [Model:flag_angel] unknown key; did you mean "
      "flag_angle?\n";
  const std::string w2 =
      "m/TEXT/MODEL.txt:18: ^: [StandAnim:waitcount] value 0 out of range 1 "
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

TEST_F(ModelCheck, SeveralDirectoriesInOneRunEachWithItsOwnLines) {
  WriteFile(m / "TEXT/MODEL.txt", Replaced(BaseModel(), "CSaw_points=1:1,2:2", "CSaw_points=1:1"));
  const fs::path ok = root->path / "ok";
  fs::remove_all(ok);
  fs::copy(m, ok, fs::copy_options::recursive);
  WriteFile(ok / "TEXT/MODEL.txt", BaseModel());
  WriteFile(root->path / "file.txt", "not a directory");
  // The same weapon sprite missing for both models is told once.
  Result r = Check(root->str(), {"--data", "nobfg", "ok", "m", "nosuch", "file.txt", "m/"});
  EXPECT_EQ(r.status, 2);
  const std::string fault = ":8: error: [StandAnim:CSaw_points] too few points (1 of 2)\n";
  EXPECT_EQ(r.output,
            prog +
                ": error: unable to load texture 'nobfg/WEAPONS/BFG_UP_FIRE' (tried "
                "nobfg/WEAPONS/BFG_UP_FIRE, nobfg/WEAPONS/BFG_UP_FIRE.png, "
                "nobfg/WEAPONS/BFG_UP_FIRE.tga)\n"
                "m/TEXT/MODEL.txt" +
                fault +
                "nosuch: error: cannot read the model directory (No such file or directory)\n"
                "file.txt: error: cannot read the model directory (Not a directory)\n"
                "m/TEXT/MODEL.txt" +
                fault);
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
  Result two = Check(root->str(), {"--data", "d", "w", "p"});
  EXPECT_EQ(two.output,
            "w/TEXT/MODEL.txt:18: warning: [StandAnim:colour] unknown key\n"
            "p/TEXT/MODEL.txt:2: error: error while parsing MODEL.txt (pos = 20): the text ends "
            "inside a name or value (the last value needs a line end)\n");
}

TEST_F(ModelCheck, UsageErrorsGiveTheirLineTheUsageAndStatus2) {
  const std::string usage = "usage: " + prog +
                            " [--werror] [--quiet] [--data DIR] MODELDIR...\n       " + prog +
                            " --sheet OUT.png [--weapon NAME] [--scale N] [--data DIR] MODELDIR\n";
  struct Case {
    std::vector<std::string> args;
    std::string first;  // "" : the usage alone, status 0
  } cases[] = {
      {{}, "no model directory given"},
      {{"--werror"}, "no model directory given"},
      {{"--bogus", "m"}, "unknown option --bogus"},
      {{"--data"}, "--data needs a directory"},
      {{"--sheet", "a.png", "m", "m"}, "--sheet draws one model: give one model directory"},
      {{"--weapon", "CSaw", "m"}, "--weapon and --scale are options of --sheet"},
      {{"--sheet=a.png", "--weapon", "Laser", "m"},
       "--weapon takes one of CSaw, HGun, Sg, Ssg, MGun, Rkt, Plz, BFG, Spl, Flm"},
      {{"--sheet", "a.png", "--scale", "0", "m"}, "--scale takes a whole number from 1 to 16"},
      {{"--sheet", "a.png", "--scale=x", "m"}, "--scale takes a whole number from 1 to 16"},
      {{"--help"}, ""},
  };
  for (const Case& c : cases) {
    Result r = Check(root->str(), c.args);
    EXPECT_EQ(r.status, c.first.empty() ? 0 : 2) << Joined(c.args);
    EXPECT_EQ(r.output, (c.first.empty() ? "" : c.first + "\n") + usage) << Joined(c.args);
  }
  // After "--" a name that looks like an option is a directory.
  Result r = Check(root->str(), {"--", "--werror"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output,
            "--werror: error: cannot read the model directory (No such file or directory)\n");
  // A data directory that is not there.
  Result nodata = Check(root->str(), {"--data", "nowhere", "m"});
  EXPECT_EQ(nodata.status, 2);
  EXPECT_EQ(nodata.output,
            "nowhere: error: cannot enter the data directory (No such file or directory)\n");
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
