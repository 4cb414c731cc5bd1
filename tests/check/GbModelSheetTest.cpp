// The contact sheet of a small fixture model, written by the real binary and read back: its size
// and the exact pixels of a known frame with its tinted mask, a weapon point's marker, a weapon
// sprite and the flag at two angles; the frames with findings framed; PNG or JPEG as the name
// asks; and what happens when no sheet can be written, or a signal comes while it is.
#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CheckTestSupport.h"
#include "GbModelSheet.h"

namespace CheckTest {
namespace {

using GbModelSheet::Rgb;

// The fixture's pictures. Frame 0 of the sheet is empty, so that what lies under it shows;
// frame 1 is opaque but for one texel.
uint32_t Sheet(int x, int y) {
  if (x < 64 || (x == 64 + 5 && y == 5)) return 0;
  return Rgb(x - 64, y, 77);
}
uint32_t Mask(int x, int y) { return x == 64 + 12 && y == 20 ? 0xFFFFFFFFu : 0; }
uint32_t Flag(int x, int y) { return Rgb(x * 4, y * 4, 200); }
uint32_t Csaw(int x, int y) { return Rgb(10 + x, 20 + y, 30); }

// A model with two standing frames, the flag point where the flag's corner meets the cell's,
// and a working directory with the project's font and weapons but a small chainsaw and a flag
// of its own.
class ModelSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (root != nullptr) return;
    root = new TempDir;
    const fs::path r = root->path;
    CopyInto(dataDir + "/WEAPONS", r / "WEAPONS");
    CopyInto(dataDir + "/default.png", r / "default.png");
    WritePng(r / "WEAPONS/CSAW.png", 4, 2, Csaw);
    WritePng(r / "TEXTURES/FLAGBLUE.png", 64, 64, Flag);
    WritePng(r / "m/TEXTURES/S.png", 128, 64, Sheet);
    WritePng(r / "m/TEXTURES/SM.png", 128, 64, Mask);
  }
  static void TearDownTestSuite() {
    delete root;
    root = nullptr;
  }

  // The description with flag angle `angle`: CSaw's points at 30:40, the other weapons' in a
  // row at y 10 in frame 0.
  static void Describe(int angle, const std::string& more = "") {
    std::string t = "[Model]\nflag_point=48:42\nflag_angle=" + std::to_string(angle) +
                    "\n[StandAnim]\nresource=S.png\nmask=SM.png\nframes=2\n"
                    "CSaw_points=30:40,30:40\n";
    const char* others[] = {"HGun", "Sg", "Ssg", "MGun", "Rkt", "Plz", "BFG", "Spl", "Flm"};
    for (int w = 1; w < 10; ++w)
      t += std::string(others[w - 1]) + "_points=" + std::to_string(5 + 5 * w) + ":10,1:1\n";
    t += more;
    WriteFile(root->path / "m/TEXT/MODEL.txt", t);
  }

  struct Read {
    int w = 0, h = 0;
    std::unique_ptr<MekSDL::Surface> s;
    uint32_t At(int x, int y) const { return static_cast<uint32_t>(s->GetPixel(x, y)); }
  };

  // The sheet of the fixture, errors only.
  static Result Draw(std::vector<std::string> args) {
    args.insert(args.begin(), "--quiet");
    args.push_back("m");
    return Check(root->str(), args);
  }

  static Read Written(const std::string& file) {
    Read r;
    auto img = MekSDLImage::Load(MekBase::FromBytes((root->path / file).c_str()).c_str());
    if (!img) return r;
    r.s = img->ConvertSurfaceFormat(MekSDL::ABGR8888, {});
    r.s->GetSize(r.w, r.h);
    return r;
  }

  static TempDir* root;
};

TempDir* ModelSheet::root = nullptr;

std::string Hex(uint32_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

TEST_F(ModelSheet, SizeFrameMarkerWeaponAndFlagLieWhereTheLayoutPutsThem) {
  const uint32_t maskColour =
      Rgb(GbModelSheet::maskTint[0], GbModelSheet::maskTint[1], GbModelSheet::maskTint[2]);
  // By hand from the layout: 8 around and between, a 16-pixel line for the title, the legend,
  // each row's name and its frames' numbers, 4 under a name and under the numbers; the legend
  // 632 wide. The markers at 1:1 (a ring beyond 6 x 6 sheet pixels at scale 2, 5 x 5 at 1) reach
  // beyond the model cell, which lies one model pixel in at scale 2 (two at scale 1): the
  // standing row's cells 130 wide at y 96, x 8 and 146, their model cells at x 10 and 148, y 98.
  // The flag's cell at y 506, below nine rows without frames.
  struct Pixel {
    int x, y;
    uint32_t v;
    const char* what;
  };
  struct Case {
    std::vector<std::string> opts;
    int angle;
    int w, h;
    std::vector<Pixel> pixels;
  } cases[] = {
      {{},
       0,
       648,
       642,
       {{168, 138, Sheet(64 + 10, 20), "frame 1, texel 10:20"},
        {169, 139, Sheet(64 + 10, 20), "frame 1, texel 10:20, its last sheet pixel"},
        {172, 138, maskColour, "frame 1, the mask's texel 12:20 in the tint"},
        {158, 108, GbModelSheet::cellColour, "frame 1, its transparent texel 5:5"},
        {70, 178, GbModelSheet::markers[0], "CSaw's point 30:40 in frame 0"},
        {68, 176, GbModelSheet::markers[0], "CSaw's marker, its top left"},
        {73, 181, GbModelSheet::markers[0], "CSaw's marker, its bottom right"},
        {67, 175, GbModelSheet::ring, "CSaw's marker ring, top left"},
        {74, 182, GbModelSheet::ring, "CSaw's marker ring, bottom right"},
        {75, 183, GbModelSheet::cellColour, "beyond the ring"},
        {30, 118, GbModelSheet::markers[1], "HGun's point 10:10 in frame 0"},
        {150, 100, GbModelSheet::markers[1], "HGun's point 1:1 in frame 1, above the others"},
        {147, 97, GbModelSheet::ring, "the ring of the marker at 1:1 in frame 1"},
        {146, 96, GbModelSheet::around, "the cell, a model pixel beyond the model cell for it"},
        {14, 516, Flag(60, 5), "the flag mirrored: texel 60:5 at model pixel 3:5"},
        {8 + 2 * 63, 506, Flag(0, 0), "the flag's texel 0:0 at the cell's top right"},
        {104, 590, GbModelSheet::flagMarker, "the flag point 48:42"},
        {7, 95, GbModelSheet::paper, "no frame around a cell without findings"}}},
      {{},
       90,
       648,
       642,
       {{124, 512, Flag(60, 5), "the flag turned clockwise: texel 60:5 at model pixel 58:3"},
        {8, 506, Flag(63, 63), "texel 63:63 at the cell's top left"}}},
      {{"--weapon", "csaw"},
       0,
       280,
       640,
       {{54, 170, Csaw(1, 1), "CSaw's sprite texel 1:1 at 23:37, its base on the point"},
        {164, 136, Sheet(64 + 10, 20), "frame 1 over the sprite"},
        {68, 176, GbModelSheet::cellColour, "no marker with a weapon"}}},
      {{"--scale", "1"},
       0,
       648,
       514,
       {{94, 118, Sheet(64 + 10, 20), "frame 1, texel 10:20 at scale 1"},
        {10 + 30, 98 + 40, GbModelSheet::markers[0], "CSaw's point at scale 1"},
        {10 + 30 - 2, 98 + 40 - 2, GbModelSheet::markers[0], "its marker, 5 x 5"},
        {10 + 30 - 3, 98 + 40 - 3, GbModelSheet::ring, "and its ring"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("options \"" + Joined(c.opts) + "\", flag angle " + std::to_string(c.angle));
    Describe(c.angle);
    fs::remove(root->path / "out.png");
    std::vector<std::string> args = {"--sheet", "out.png"};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    Result r = Draw(args);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    Read sheet = Written("out.png");
    ASSERT_NE(sheet.s, nullptr) << "no sheet written";
    EXPECT_EQ(sheet.w, c.w);
    EXPECT_EQ(sheet.h, c.h);
    for (const Pixel& p : c.pixels) {
      ASSERT_TRUE(p.x < sheet.w && p.y < sheet.h) << p.what;
      EXPECT_EQ(Hex(sheet.At(p.x, p.y)), Hex(p.v)) << p.what << " at " << p.x << "," << p.y;
    }
    EXPECT_EQ(Hex(sheet.At(0, 0)), Hex(GbModelSheet::paper)) << "the paper";
  }
}

TEST_F(ModelSheet, NoSheetWithoutTheFontOrWhereItCannotBeWritten) {
  Describe(0);
  Result nodir = Check(root->str(), {"--quiet", "--sheet", "nodir/out.png", "m"});
  EXPECT_EQ(nodir.status, 2);
  EXPECT_EQ(nodir.output,
            "nodir/out.png: error: cannot write the sheet (No such file or directory)\n");
  EXPECT_FALSE(fs::exists(root->path / "nodir"));

  // A working directory without the font: the model checks, the sheet cannot be drawn.
  TempDir bare;
  CopyInto(root->path / "WEAPONS", bare.path / "WEAPONS");
  CopyInto(root->path / "TEXTURES", bare.path / "TEXTURES");
  Result nofont =
      Check(root->str(), {"--quiet", "--data", bare.str(), "--sheet", "nofont.png", "m"});
  EXPECT_EQ(nofont.status, 2);
  EXPECT_EQ(nofont.output, prog + ": error: unable to load texture '" + bare.str() +
                               "/default' (tried " + bare.str() + "/default, " + bare.str() +
                               "/default.png, " + bare.str() + "/default.tga)\n");
  EXPECT_FALSE(fs::exists(root->path / "nofont.png"));

  // A model directory that cannot be read gives no sheet either.
  Result nomodel = Check(root->str(), {"--sheet", "nomodel.png", "nosuch"});
  EXPECT_EQ(nomodel.status, 2);
  EXPECT_FALSE(fs::exists(root->path / "nomodel.png"));
}

TEST_F(ModelSheet, ASheetTooLargeIsRefusedWithItsSize) {
  std::string t = "[Model]\nversion=1\nflag_point=48:42\nflag_angle=0\n[WalkAnim]\nframes=2000\n";
  WriteFile(root->path / "big/TEXT/MODEL.txt", t);
  Result r = Check(root->str(), {"--sheet", "big.png", "--scale", "16", "--quiet", "big"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Lines(r.output).back(),
            "big.png: error: the sheet would be 2096008 x 2448 pixels, more than 33554432: use a "
            "smaller --scale");
  EXPECT_FALSE(fs::exists(root->path / "big.png"));
}

TEST_F(ModelSheet, FramesWithFindingsAreFramedAndTheirNumbersRed) {
  // A second sheet one frame wide: frame 1 is cut from it, frame 0 is not; neither changes the
  // picture.
  WritePng(root->path / "m/TEXTURES/ONE.png", 64, 64, Sheet);
  Describe(0, "resource2=ONE.png\n");
  Result r = Draw({"--sheet", "marked.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("[StandAnim:resource2] sheet 'ONE.png' is 64 pixels wide"),
            std::string::npos)
      << r.output;
  Read sheet = Written("marked.png");
  ASSERT_NE(sheet.s, nullptr) << "no sheet written";
  ASSERT_EQ(sheet.w, 648);
  const uint32_t red = GbModelSheet::markColour;
  EXPECT_EQ(Hex(sheet.At(145, 95)), Hex(red)) << "frame 1's frame, inside";
  EXPECT_EQ(Hex(sheet.At(144, 94)), Hex(red)) << "frame 1's frame, outside";
  EXPECT_EQ(Hex(sheet.At(143, 93)), Hex(GbModelSheet::paper)) << "beyond frame 1's frame";
  EXPECT_EQ(Hex(sheet.At(146 + 130 + 1, 96 + 130 + 1)), Hex(red)) << "its bottom right";
  EXPECT_EQ(Hex(sheet.At(7, 95)), Hex(GbModelSheet::paper)) << "frame 0 has no frame";
  // The numbers above the cells: frame 0's in black, frame 1's in red.
  auto inks = [&](int x0) {
    std::map<uint32_t, int> n;
    for (int y = 76; y < 92; ++y)
      for (int x = x0; x < x0 + 8; ++x) ++n[sheet.At(x, y)];
    return n;
  };
  std::map<uint32_t, int> zero = inks(8), one = inks(146);
  EXPECT_GT(zero[GbModelSheet::Rgb(0, 0, 0)], 4) << "frame 0's number";
  EXPECT_EQ(zero[red], 0);
  EXPECT_GT(one[red], 4) << "frame 1's number";
  EXPECT_EQ(one[GbModelSheet::Rgb(0, 0, 0)], 0);
}

TEST_F(ModelSheet, TheNameSaysPngOrJpeg) {
  Describe(0);
  struct Case {
    const char* name;
    std::string magic;
  } cases[] = {{"out.png", "\x89PNG"},
               {"OUT.PNG", "\x89PNG"},
               {"out.jpg", "\xFF\xD8\xFF"},
               {"out.JPEG", "\xFF\xD8\xFF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root->path / c.name);
    Result r = Draw({"--sheet", c.name});
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string bytes = TestSupport::ReadFile((root->path / c.name).string());
    EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
    Read sheet = Written(c.name);
    ASSERT_NE(sheet.s, nullptr);
    EXPECT_EQ(sheet.w, 648);
    EXPECT_EQ(sheet.h, 642);
    // JPEG keeps a flat colour close.
    const uint32_t p = sheet.At(2, 2);
    for (int b = 0; b < 24; b += 8)
      EXPECT_NEAR(static_cast<int>(p >> b & 0xFF),
                  static_cast<int>(GbModelSheet::paper >> b & 0xFF), 3);
  }
}

// The sheet held between its write and its rename (hold_save's fsync), then a signal: the
// temporary file goes, the old sheet stays, and the process ends as the signal says.
TEST_F(ModelSheet, ASignalWhileTheSheetIsWrittenLeavesNoPartOfIt) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' runtime does not let a preloaded library come first";
#endif
  Describe(0);
  const fs::path old = root->path / "held.png";
  WriteFile(old, "the old sheet");
  struct Case {
    int sig;
    int status;
  } cases[] = {{SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP}, {SIGINT, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    const fs::path marker = root->path / "held.marker";
    fs::remove(marker);
    TestSupport::Launch l;
    l.exe = exe;
    l.name = prog;
    l.args = {"--quiet", "--sheet", "held.png", "m"};
    l.cwd = root->str();
    l.env = {{"LC_ALL", "C"}, {"LD_PRELOAD", HOLD_SAVE_LIB}, {"GB_HOLD_MARKER", marker.string()}};
    TestSupport::Child child;
    TestSupport::Spawn(l, child);
    for (int i = 0; i < 1000 && !fs::exists(marker); ++i) {
      child.Pump(10);
    }
    ASSERT_TRUE(fs::exists(marker)) << "the sheet was never held: " << child.output;
    kill(child.pid, c.sig);
    EXPECT_EQ(child.Wait(20000), c.status) << child.output;
    for (const auto& e : fs::directory_iterator(root->path))
      EXPECT_NE(e.path().filename().string().rfind(".new", 0), 0u) << e.path() << " left behind";
    EXPECT_EQ(TestSupport::ReadFile(old.string()), "the old sheet");
  }
}

}  // namespace
}  // namespace CheckTest
