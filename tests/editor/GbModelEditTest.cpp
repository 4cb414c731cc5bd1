// The editor's first values, the current point, the cell placement and the projection.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "EditorTestSupport.h"
#include "GbRandom.h"

using namespace GbModelEdit;
using namespace EditorTest;

namespace {

// A std::string compares with the expected literals by content and prints readably on failure;
// comparing the raw pointers would only compare addresses.
std::string Text8(const char16_t* s) { return MekBase::ToBytes(s); }

}  // namespace

TEST(Init, FixedTablesScalesAndBoxes) {
  Init();
  EXPECT_EQ(mdlScale, 5);
  EXPECT_EQ(textScale, 2);
  const char* anims[] = {"StandAnim", "WalkAnim",    "Die1Anim",     "Die2Anim",       "AttackAnim",
                         "SeeUpAnim", "SeeDownAnim", "AttackUpAnim", "AttackDownAnim", "PainAnim"};
  // The index ties each name to its slot, so a changed order fails as well as a changed name.
  for (int i = 0; i < numAnims; ++i) EXPECT_EQ(Text8(animName[i]), anims[i]) << "anim " << i;
  struct W {
    const char* name;
    int x, y;
  };
  const W weaps[] = {{"CSaw", 8, 4},   {"HGun", 8, 8},  {"Sg", 16, 16},  {"Ssg", 16, 24},
                     {"MGun", 16, 16}, {"Rkt", 24, 24}, {"Plz", 16, 16}, {"BFG", 24, 24},
                     {"Spl", 16, 16},  {"Flm", 8, 8}};
  for (int i = 0; i < numWeaps; ++i) {
    EXPECT_EQ(Text8(weapName[i]), weaps[i].name) << "weapon " << i;
    EXPECT_EQ(weapBase[i].x, weaps[i].x) << "weapon " << i;
    EXPECT_EQ(weapBase[i].y, weaps[i].y) << "weapon " << i;
  }
  EXPECT_EQ(flagBase.x, 16);
  EXPECT_EQ(flagBase.y, 43);
  EXPECT_EQ((std::array{player.x, player.y, player.w, player.h}), (std::array{15, 12, 34, 52}));
  EXPECT_EQ((std::array{corpse.x, corpse.y, corpse.w, corpse.h}), (std::array{15, 48, 34, 16}));
}

// From seed 12345 the generator gives the bytes 24, 212, 241, 9, 2, 13: each over 255, the mask
// tint first, then the background.
TEST(Init, ColoursFromAKnownSeedAreItsFirstSixBytesOver255) {
  // The seed is set right before Init because Init draws the colours; a draw in between would
  // shift all six bytes.
  GbRandom::seed = 12345;
  Init();
  const char* names[6] = {"Mr", "Mg", "Mb", "Br", "Bg", "Bb"};
  const double got[6] = {Mr, Mg, Mb, Br, Bg, Bb};
  const int want[6] = {24, 212, 241, 9, 2, 13};
  for (int i = 0; i < 6; ++i) {
    // The comparison is exact, so the editor has to do the same division in double precision: 24 /
    // 255.0 for Mr, for instance.
    EXPECT_EQ(got[i], want[i] / 255.0)
        << names[i] << ": got " << got[i] * 255 << " / 255, expected " << want[i] << " / 255";
  }
}

TEST(InitWeap, SetsNameAndBasePoint) {
  Init();
  // The name has 31 characters, and the point (-3, 99) shows that a negative coordinate is stored
  // as given.
  InitWeap(7, u"Thirty-one characters long name", -3, 99);
  EXPECT_EQ(Text8(weapName[7]), "Thirty-one characters long name");
  EXPECT_EQ(weapBase[7].x, -3);
  EXPECT_EQ(weapBase[7].y, 99);
  // The weapon tables are globals, so slot 7 gets its usual name and base point back for the tests
  // that follow.
  Init();
}

// ---- the current point ----

class CurrentPoint : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // The editor's state is global and outlives a test, so it is emptied both before and after each
  // one.
  static void Reset() {
    for (Anim& an : anim) {
      an.frames = 0;
      for (WeapPoints& w : an.weap) w.points.clear();
    }
    flagMode = false;
    flagPoint = {};
    curAnim = 0;
    curFrame = 0;
    curWeap = 0;
  }
};

TEST_F(CurrentPoint, BeforeAnyLoadOnlyTheFlagPoint) {
  // The indices are all 0 here, yet there are no frames and no points, so they must not be used to
  // index anything.
  EXPECT_EQ(CurPoint(), nullptr);
  flagMode = true;
  EXPECT_EQ(CurPoint(), &flagPoint);
}

TEST_F(CurrentPoint, WeaponPointOfTheShownFrame) {
  anim[4].frames = 3;
  // One point for each of the 3 frames, which makes frame 2 the last valid index.
  anim[4].weap[6].points = Vec<Point>(3);
  curAnim = 4;
  curWeap = 6;
  curFrame = 2;
  EXPECT_EQ(CurPoint(), &anim[4].weap[6].points[2]);
  flagMode = true;
  EXPECT_EQ(CurPoint(), &flagPoint) << "flag mode wins";
  flagMode = false;
  curWeap = noWeap;
  EXPECT_EQ(CurPoint(), nullptr) << "no weapon selected";
  // Slot 5 is a valid weapon with an empty point list while curFrame is still 2, so the list's
  // size has to be checked too.
  curWeap = 5;
  EXPECT_EQ(CurPoint(), nullptr) << "a weapon without points in this animation";
}

// ---- placement and projection ----

class View : public ::testing::Test {
 protected:
  std::shared_ptr<MekSDL::Window> main;
  void SetUp() override {
    ASSERT_TRUE(TestSupport::StartGL());
    // Keeps the shared window alive while a test puts another one in the global.
    main = window;
  }
  void TearDown() override {
    window = main;
    mdlScale = 5;
    GbModelEdit::Setup();
  }
};

// The scaled 64 x 64 cell is centred; the halves round down, and the corner goes negative when
// the window is smaller than the cell.
TEST_F(View, UpdateCentresTheCell) {
  struct Case {
    int w, h, scale, wx, wy;
  };
  // At scale 5 the cell is 320 wide, so a width of 640 gives 320 - 160 = 160. A height of 51 gives
  // 25 - 160 = -135, where halving -269 with integer division would give -134.
  const Case cases[] = {{640, 480, 5, 160, 80},
                        {641, 479, 5, 160, 79},
                        {640, 480, 10, 0, -80},
                        {100, 51, 5, -110, -135},
                        {640, 480, 1, 288, 208}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " scale " +
                 std::to_string(c.scale));
    std::shared_ptr<MekSDL::Window> win =
        c.w == winW && c.h == winH ? main
                                   : MekSDL::CreateWindow(u"size", 0, 0, c.w, c.h, MekSDL::opengl);
    ASSERT_TRUE(win);
    window = win;
    mdlScale = c.scale;
    Update();
    EXPECT_EQ(wx, c.wx);
    EXPECT_EQ(wy, c.wy);
    // Only a window made for this case is destroyed; the shared one is still needed by TearDown.
    if (win != main) win->Destroy();
  }
}

// One unit per drawable pixel, origin at the top-left corner, y downwards.
TEST_F(View, SetupMapsUnitsToPixelsFromTheTopLeft) {
  GbModelEdit::Setup();
  // Filled with -1 so that a query which writes nothing cannot pass.
  MekGL::GLint vp[4] = {-1, -1, -1, -1};
  MekGL::glGetIntegerv(MekGL::GL_VIEWPORT, vp);
  EXPECT_EQ((std::array{vp[0], vp[1], vp[2], vp[3]}), (std::array{0, 0, winW, winH}));
  MekGL::GLint mode = 0;
  MekGL::glGetIntegerv(MekGL::GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, static_cast<MekGL::GLint>(MekGL::GL_MODELVIEW));
  double p[16];
  MekGL::glGetDoublev(MekGL::GL_PROJECTION_MATRIX, p);
  // glOrtho(0, w, h, 0, -1, 1), column-major; GL keeps it in single precision.
  const double want[16] = {2.0 / winW, 0, 0, 0, 0, -2.0 / winH, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(p[i], want[i], 1e-7) << "element " << i;

  TexRef red = MakeTexture({Px(255, 0, 0)}, 1, 1);
  Clear(0, 0, 0);
  // A sprite of one unit must colour exactly one pixel; the black neighbours to the right and
  // below rule out a larger scale.
  DrawSprite({.tex = red, .fw = 1, .fh = 1});
  Frame f = ReadFrame();
  EXPECT_EQ(f.At(0, 0), (Rgba{255, 0, 0, 255})) << "unit (0, 0) is the top-left pixel";
  EXPECT_EQ(f.At(1, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(f.At(0, 1), (Rgba{0, 0, 0, 255}));
}

// The editor's loader finds Mesa's entry points by their plain names: what it answers for
// glGetString, called, gives the driver's version text.
TEST_F(View, LoaderResolvesRealCommandNamesToTheDriversEntryPoints) {
  GLHook h;
  for (const char* name : {"glBegin", "glTexImage2D", "glViewport"}) {
    EXPECT_NE(h.GetAddress(name), nullptr) << name << ": got no entry point";
  }
  using GetStringFn = const MekGL::GLubyte* (*)(MekGL::GLenum);
  auto getString = reinterpret_cast<GetStringFn>(h.GetAddress("glGetString"));
  // Fatal, because the pointer is called on the next line.
  ASSERT_NE(getString, nullptr);
  const char* version = reinterpret_cast<const char*>(getString(MekGL::GL_VERSION));
  // glGetString gives null on an error, and strstr must not receive that.
  ASSERT_NE(version, nullptr);
  EXPECT_NE(std::strstr(version, "Mesa"), nullptr) << "got " << version << ", expected Mesa's";
}
