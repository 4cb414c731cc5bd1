// The contact sheet of a small fixture model, written by the real binary and read back: its size
// and the exact pixels of a known frame with its tinted mask, a weapon point's marker, a weapon
// sprite and the flag at two angles; and what happens when no sheet can be written.
#include <map>
#include <string>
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
  static void Describe(int angle) {
    std::string t = "[Model]\nflag_point=48:42\nflag_angle=" + std::to_string(angle) +
                    "\n[StandAnim]\nresource=S.png\nmask=SM.png\nframes=2\n"
                    "CSaw_points=30:40,30:40\n";
    const char* others[] = {"HGun", "Sg", "Ssg", "MGun", "Rkt", "Plz", "BFG", "Spl", "Flm"};
    for (int w = 1; w < 10; ++w)
      t += std::string(others[w - 1]) + "_points=" + std::to_string(5 + 5 * w) + ":10,1:1\n";
    WriteFile(root->path / "m/TEXT/MODEL.txt", t);
  }

  struct Read {
    int w = 0, h = 0;
    std::unique_ptr<MekSDL::Surface> s;
    uint32_t At(int x, int y) const { return static_cast<uint32_t>(s->GetPixel(x, y)); }
  };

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
  // By hand from the layout: 8 around and between, a 16-pixel line for the title, the legend and
  // each row's name, 4 under a name; the standing row's cells at y 76, x 8 and 144 (scale 2);
  // the flag's cell at y 484 below nine rows without frames.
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
       568,
       620,
       {{164, 116, Sheet(64 + 10, 20), "frame 1, texel 10:20"},
        {165, 117, Sheet(64 + 10, 20), "frame 1, texel 10:20, its last sheet pixel"},
        {168, 116, maskColour, "frame 1, the mask's texel 12:20 in the tint"},
        {154, 86, GbModelSheet::cellColour, "frame 1, its transparent texel 5:5"},
        {68, 156, GbModelSheet::markers[0], "CSaw's point 30:40 in frame 0"},
        {69, 157, GbModelSheet::markers[0], "CSaw's point, its last sheet pixel"},
        {67, 155, GbModelSheet::ring, "CSaw's marker ring, top left"},
        {70, 158, GbModelSheet::ring, "CSaw's marker ring, bottom right"},
        {28, 96, GbModelSheet::markers[1], "HGun's point 10:10 in frame 0"},
        {14, 494, Flag(60, 5), "the flag mirrored: texel 60:5 at model pixel 3:5"},
        {8 + 2 * 63, 484, Flag(0, 0), "the flag's texel 0:0 at the cell's top right"},
        {104, 568, GbModelSheet::flagMarker, "the flag point 48:42"}}},
      {{},
       90,
       568,
       620,
       {{124, 490, Flag(60, 5), "the flag turned clockwise: texel 60:5 at model pixel 58:3"},
        {8, 484, Flag(63, 63), "texel 63:63 at the cell's top left"}}},
      {{"--weapon", "csaw"},
       0,
       280,
       620,
       {{54, 150, Csaw(1, 1), "CSaw's sprite texel 1:1 at 23:37, its base on the point"},
        {164, 116, Sheet(64 + 10, 20), "frame 1 over the sprite"},
        {68, 156, GbModelSheet::cellColour, "no marker with a weapon"}}},
      {{"--scale", "1"},
       0,
       568,
       492,
       {{90, 96, Sheet(64 + 10, 20), "frame 1, texel 10:20 at scale 1"},
        {8 + 30, 76 + 40, GbModelSheet::markers[0], "CSaw's point at scale 1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("options \"" + Joined(c.opts) + "\", flag angle " + std::to_string(c.angle));
    Describe(c.angle);
    fs::remove(root->path / "out.png");
    std::vector<std::string> args = {"--sheet", "out.png"};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    args.push_back("m");
    Result r = Check(root->str(), args);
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
  Result nodir = Check(root->str(), {"--sheet", "nodir/out.png", "m"});
  EXPECT_EQ(nodir.status, 2);
  EXPECT_EQ(nodir.output, "nodir/out.png: error: cannot write the sheet\n");
  EXPECT_FALSE(fs::exists(root->path / "nodir"));

  // A working directory without the font: the model checks, the sheet cannot be drawn.
  TempDir bare;
  CopyInto(root->path / "WEAPONS", bare.path / "WEAPONS");
  CopyInto(root->path / "TEXTURES", bare.path / "TEXTURES");
  Result nofont = Check(root->str(), {"--data", bare.str(), "--sheet", "nofont.png", "m"});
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
            "big.png: error: the sheet would be 2064008 x 2412 pixels, more than 33554432: use a "
            "smaller --scale");
  EXPECT_FALSE(fs::exists(root->path / "big.png"));
}

}  // namespace
}  // namespace CheckTest
