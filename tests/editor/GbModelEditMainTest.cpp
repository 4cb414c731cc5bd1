// The real editor binary in child processes: every way start-up stops, with its one line on the
// log and status 1. No display is needed: SDL's dummy driver has no GL windows, its offscreen
// driver has.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "Process.h"

using namespace TestSupport;

namespace {

const std::string exe = GBMODELEDIT_EXE;
const std::string prog = "gbmodeledit-under-test";  // the name as invoked, for ^0

Launch Editor(std::vector<std::string> args, const std::string& driver,
              const std::string& cwd = "") {
  Launch l;
  l.exe = exe;
  l.name = prog;
  l.args = std::move(args);
  l.cwd = cwd;
  l.env = {{"SDL_VIDEODRIVER", driver}};
  return l;
}

// A 128 x 128 font sheet, enough for start-up to go past the font (any picture, in fact).
bool WriteFont(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 128, 128, 32, SDL_PIXELFORMAT_ABGR8888);
  if (s == nullptr) return false;
  SDL_FillRect(s, nullptr, 0xFF000000u);
  bool ok = IMG_SavePNG(s, file.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

}  // namespace

// With the dummy driver any attempt at a window would add "can't create window": the usage
// line alone shows that start-up stopped before the window.
TEST(Start, NotExactlyOneArgumentGivesUsageAndStatus1WithoutWindow) {
  // An empty argument counts as none: it names no directory.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"a", "b"}, {"models/ranger", "x", "y"}, {""}};
  for (const auto& args : cases) {
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    Result r = RunChild(Editor(args, "dummy"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "usage: " + prog + " <modeldir>\n");
  }
}

TEST(Start, ProgramNameIsTakenAsInvoked) {
  Launch l = Editor({}, "dummy");
  l.name = "./some dir/editor";
  Result r = RunChild(l);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "usage: ./some dir/editor <modeldir>\n");
}

// srcPath holds 255 characters: one more is refused on one line before anything else happens.
TEST(Start, ModelDirectoryLongerThan255CharactersIsRefused) {
  Result longer = RunChild(Editor({std::string(256, 'm')}, "dummy"));
  EXPECT_EQ(longer.status, 1);
  EXPECT_EQ(longer.output, prog + ": model directory name longer than 255 characters\n");

  Result fits = RunChild(Editor({std::string(255, 'm')}, "dummy"));
  EXPECT_EQ(fits.status, 1);
  EXPECT_EQ(fits.output, prog + ": can't create window\n") << "255 characters go on to the window";
}

TEST(Start, NoWindowGivesCantCreateWindowAndStatus1) {
  Result r = RunChild(Editor({"models/ranger"}, "dummy"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, prog + ": can't create window\n");
}

// Without a display SDL would fall back on its offscreen driver and the editor would run unseen:
// unless SDL_VIDEODRIVER names a driver, the window step fails, followed by the cause.
TEST(Start, NoDisplayGivesCantCreateWindowAndTheCause) {
  // SDL's console driver could take a DRM device for a display.
  if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "a DRM device: SDL may show a window";
  struct Case {
    std::string display, wayland, cause;
  };
  const std::vector<Case> cases = {
      {"", "", "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {":2147483", "", "no display: DISPLAY=:2147483 cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("DISPLAY=" + c.display);
    Launch l = Editor({"models/ranger"}, "");
    // No Wayland compositor either: without a runtime directory libwayland finds none.
    l.env = {{"SDL_VIDEODRIVER", ""},
             {"DISPLAY", c.display},
             {"WAYLAND_DISPLAY", c.wayland},
             {"XDG_RUNTIME_DIR", ""}};
    Result r = RunChild(l);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, prog + ": can't create window\n" + c.cause + "\n");
    EXPECT_EQ(r.errors, "") << "nothing else is said";
  }
  // A driver named explicitly is taken as it is: offscreen makes its GL window unseen.
  TempDir dir;
  ASSERT_TRUE(WriteFont(dir.path / "default.png"));
  Launch l = Editor({"nowhere"}, "offscreen", dir.str());
  l.env.push_back({"DISPLAY", ""});
  Child child;
  Spawn(l, child);
  for (int i = 0; i < 500 && child.output.find("FLAGBLUE") == std::string::npos && child.Pump(20);
       ++i) {
  }
  EXPECT_NE(child.output.find("unable to load texture 'TEXTURES/FLAGBLUE'"), std::string::npos)
      << "offscreen, named: got " << child.output;
  kill(child.pid, SIGTERM);
  EXPECT_EQ(child.Wait(30000), 0);
}

// The window has opened; the font's own load reports its name, then start-up stops.
TEST(Start, NoFontGivesCantLoadFontAndStatus1) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / "default");  // a directory, not an image
  Result r = RunChild(Editor({"models/ranger"}, "offscreen", dir.str()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "unable to load texture 'default'\n" + prog + ": cant load font\n");
}

// A directory that holds no model: the window opens, loading reports what is missing, and the
// editor runs on with the empty model until it is stopped. Ctrl-C ends it through the trap
// report with status 1.
TEST(Start, NotAModelDirectoryRunsUntilInterrupted) {
  TempDir dir;
  ASSERT_TRUE(WriteFont(dir.path / "default.png"));
  Child c;
  Spawn(Editor({"nowhere"}, "offscreen", dir.str()), c);
  const std::string last = "unable to load texture 'TEXTURES/FLAGBLUE'\n";
  for (int i = 0; i < 500 && c.output.find(last) == std::string::npos && c.Pump(20); ++i) {
  }
  ASSERT_NE(c.output.find(last), std::string::npos) << "got: " << c.output << c.errors;
  EXPECT_NE(c.output.find("unable to load texture 'WEAPONS/CSAW'\n"), std::string::npos);
  EXPECT_EQ(c.output.find("cant load font"), std::string::npos);
  for (int i = 0; i < 10; ++i) c.Pump(20);
  int st = 0;
  EXPECT_EQ(waitpid(c.pid, &st, WNOHANG), 0) << "the editor is still running";
  kill(c.pid, SIGINT);
  EXPECT_EQ(c.Wait(30000), 1);
  EXPECT_NE(c.output.find("keyboard interrupt"), std::string::npos) << c.output;
}

// ---- options ----

// --help and --version answer on the log and end well, before any window; whatever else is
// not a run gives its reason (where there is one) and the usage line, with status 1.
TEST(Start, OptionsAnswerOrAreRefusedBeforeAnyWindow) {
  TempDir dir;
  const std::string usage = "usage: " + prog + " <modeldir>\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;  // "" when only `has` is checked
    std::vector<std::string> has;
  } cases[] = {
      {{"--version"}, 0, "gbmodeledit " GB_VERSION "\n", {}},
      {{"--help"},
       0,
       "",
       {"usage: " + prog + " [options] <modeldir>\n",
        "\n  --data DIR      find the weapon sprites (WEAPONS/), the flag\n"
        "                  (TEXTURES/FLAGBLUE) and the font (default) in DIR instead of\n"
        "                  the working directory\n",
        "\n  --help          print this help and exit\n",
        "\n  --version       print the version and exit\n",
        "\n  --watch         show at once what other programs write into the model's\n",
        "F1 shows the keys"}},
      // the first of them decides, before the directory is looked at
      {{"models/ranger", "--help"}, 0, "", {"usage: " + prog + " [options] <modeldir>\n"}},
      {{"--frob", "models/ranger"}, 1, prog + ": unknown option --frob\n" + usage, {}},
      {{"--versions"}, 1, prog + ": unknown option --versions\n" + usage, {}},
      {{"--help=yes"}, 1, prog + ": unknown option --help=yes\n" + usage, {}},
      {{"models/ranger", "--data"}, 1, prog + ": --data needs a value\n" + usage, {}},
      {{"--data=", "models/ranger"}, 1, prog + ": --data needs a directory\n", {}},
      {{"--data", dir.str() + "/none", "m"},
       1,
       prog + ": --data: " + dir.str() + "/none is not a directory\n",
       {}},
      {{"--data", dir.str()}, 1, usage, {}},
      {{"--data", dir.str(), "a", "b"}, 1, usage, {}},
      {{"--"}, 1, usage, {}},
      // after "--" an argument is a directory, even one that looks like an option
      {{"--", "--help"}, 1, prog + ": can't create window\n", {}},
      {{"--data", dir.str(), "m"}, 1, prog + ": can't create window\n", {}},
      {{"--data=" + dir.str(), "-"}, 1, prog + ": can't create window\n", {}},
      // watching starts with the model, after the window
      {{"m", "--watch"}, 1, prog + ": can't create window\n", {}},
      {{"--watch"}, 1, usage, {}},
      {{"--watch=yes", "m"}, 1, prog + ": unknown option --watch=yes\n" + usage, {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " '" + a + "'";
    SCOPED_TRACE(line);
    Result r = RunChild(Editor(c.args, "dummy"));
    EXPECT_EQ(r.status, c.status);
    if (!c.output.empty()) {
      EXPECT_EQ(r.output, c.output);
    }
    for (const std::string& h : c.has) EXPECT_NE(r.output.find(h), std::string::npos) << r.output;
  }
}

// The help and the version are what these runs give: a standard output that cannot take them
// (a full disk) ends them with status 1 and the reason on the standard error.
TEST(Start, HelpOrVersionNotWrittenFails) {
  for (const char* opt : {"--help", "--version"}) {
    SCOPED_TRACE(opt);
    Launch l = Editor({opt}, "dummy");
    l.env.emplace_back("LC_ALL", "C");
    l.out = "/dev/full";
    Result r = RunChild(l);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, prog + ": cannot write the standard output (No space left on device)\n");
  }
}

// The font, the weapon sprites and the flag come from the --data directory; the model directory
// stays relative to where the command runs.
TEST(Start, DataDirectoryHoldsTheFontSpritesAndFlag) {
  TempDir data, here;
  ASSERT_TRUE(WriteFont(data.path / "default.png"));
  ASSERT_TRUE(WriteFile(here.str() + "/model/TEXT/MODEL.txt", "[Model]\nversion=1\n"));
  Child c;
  Spawn(Editor({"--data", data.str(), "model"}, "offscreen", here.str()), c);
  const std::string last = "unable to load texture '" + data.str() + "/TEXTURES/FLAGBLUE'\n";
  for (int i = 0; i < 500 && c.output.find(last) == std::string::npos && c.Pump(20); ++i) {
  }
  EXPECT_NE(c.output.find(last), std::string::npos) << c.output << c.errors;
  EXPECT_NE(c.output.find("unable to load texture '" + data.str() + "/WEAPONS/CSAW'\n"),
            std::string::npos);
  EXPECT_EQ(c.output.find("cant load font"), std::string::npos) << c.output;
  EXPECT_EQ(c.output.find("MODEL.txt"), std::string::npos) << "the model loaded: " << c.output;
  kill(c.pid, SIGTERM);
  EXPECT_EQ(c.Wait(30000), 0);
}

// The pictures are decoded while the window is made, yet every line of the model's load comes as
// it came when each was decoded in turn: the description's, then one for each sheet that is
// missing in the order of the slots, then the weapon sprites' in the order of the weapons, and
// nothing else.
TEST(Start, LoadLinesComeInTheOrderOfTheSlots) {
  TempDir data, here;
  ASSERT_TRUE(WriteFont(data.path / "default.png"));
  ASSERT_TRUE(WriteFont(data.path / "WEAPONS/HGUN_UP.png"));
  ASSERT_TRUE(WriteFont(data.path / "TEXTURES/FLAGBLUE.png"));
  ASSERT_TRUE(WriteFont(here.path / "model/TEXTURES/STAND.png"));
  ASSERT_TRUE(WriteFile(here.str() + "/model/TEXT/MODEL.txt",
                        "[Model]\nversion=1\n[StandAnim]\nresource=STAND.png\nmask=STANDM\n"
                        "frames=2\nCSaw_points=1:2\n[WalkAnim]\nresource=WALK\n"));
  Child c;
  Spawn(Editor({"--data", data.str(), "model"}, "offscreen", here.str()), c);
  const std::string last = "unable to load texture '" + data.str() + "/WEAPONS/FLM_DN_FIRE'\n";
  for (int i = 0; i < 500 && c.output.find(last) == std::string::npos && c.Pump(20); ++i) {
  }
  for (int i = 0; i < 10; ++i) c.Pump(20);
  kill(c.pid, SIGTERM);
  EXPECT_EQ(c.Wait(30000), 0);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = c.output.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(c.output.substr(at, end - at));
  ASSERT_EQ(lines.size(), 1u + 2 + 59 + 1) << c.output;
  EXPECT_NE(lines[0].find("CSaw_points"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "unable to load texture 'model/TEXTURES/STANDM'");
  EXPECT_EQ(lines[2], "unable to load texture 'model/TEXTURES/WALK'");
  std::vector<std::string> weapons;
  for (const char* w : {"CSAW", "HGUN", "SG", "SSG", "MGUN", "RKT", "PLZ", "BFG", "SPL", "FLM"})
    for (const char* d : {"", "_UP", "_DN"})
      for (const char* s : {"", "_FIRE"}) {
        const std::string name = std::string(w) + d + s;
        if (name != "HGUN_UP") weapons.push_back(name);
      }
  for (size_t k = 0; k < weapons.size(); ++k)
    EXPECT_EQ(lines[3 + k],
              "unable to load texture '" + data.str() + "/WEAPONS/" + weapons[k] + "'");
  EXPECT_EQ(lines.back(), "quit on SIGTERM: no unsaved point edits");
}
