// One picture of the editor, recorded instead of drawn: what is drawn in which order, the
// weapon sprite each animation shows, the status lines, the animation clock and the swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "GbModelEdit.h"
#include "MekGL.h"
#include "SceneSupport.h"

namespace {

using namespace GbModelEdit;
using namespace SceneTest;

// One line segment or quad with the state it was drawn in (a glBegin/glEnd pair may hold several).
struct Prim {
  double mode = 0;
  double tex = 0;                 // the bound texture, 0 for none
  std::vector<double> colour;     // the last glColor4d
  std::vector<double> translate;  // the last glTranslated (sprites)
  std::vector<double> rotate;     // the last glRotated
  std::vector<double> scale;      // the last glScaled
  std::vector<double> texCoords;  // s, t per vertex
  std::vector<double> vertices;   // x, y per vertex
};

std::vector<Prim> Prims() {
  std::vector<Prim> out;
  Prim cur;
  bool open = false;
  for (const GLCall& c : glCalls) {
    if (c.name == "glBindTexture") cur.tex = c.args[1];
    if (c.name == "glColor4d") cur.colour = c.args;
    if (c.name == "glTranslated") cur.translate = c.args;
    if (c.name == "glRotated") cur.rotate = c.args;
    if (c.name == "glScaled") cur.scale = c.args;
    if (c.name == "glPopMatrix") cur.translate.clear(), cur.rotate.clear(), cur.scale.clear();
    if (c.name == "glBegin") {
      open = true;
      cur.mode = c.args[0];
      cur.texCoords.clear();
      cur.vertices.clear();
    }
    if (open && c.name == "glTexCoord2d")
      cur.texCoords.insert(cur.texCoords.end(), c.args.begin(), c.args.end());
    if (open && c.name == "glVertex2d")
      cur.vertices.insert(cur.vertices.end(), c.args.begin(), c.args.end());
    if (c.name == "glEnd") {
      open = false;
      // Two vertices a segment, four a quad.
      const size_t n = cur.mode == MekGL::GL_LINES ? 2 : 4;
      Prim one = cur;
      for (size_t v = 0; v * 2 < cur.vertices.size(); v += n) {
        auto part = [&](const std::vector<double>& all) {
          const size_t b = std::min(all.size(), v * 2), e = std::min(all.size(), (v + n) * 2);
          return std::vector<double>(all.begin() + b, all.begin() + e);
        };
        one.vertices = part(cur.vertices);
        one.texCoords = part(cur.texCoords);
        out.push_back(one);
      }
    }
  }
  return out;
}

bool IsLine(const Prim& p) { return p.mode == MekGL::GL_LINES; }
bool IsQuad(const Prim& p) { return p.mode == MekGL::GL_QUADS; }
// A glyph quad: drawn from the font or from its black copy.
bool IsText(const Prim& p) {
  return IsQuad(p) && (p.tex == font->id || (font->black && p.tex == font->black->id));
}

// A texture of w x h pixels made through the recording binding; its id tells it apart.
TexRef FakeTexture(int w, int h) {
  Vec<uint32_t> px(static_cast<size_t>(w) * h, 0xFFFFFFFFu);
  return CreateTexture(px, w, h);
}

class DrawTest : public ::testing::Test {
 protected:
  // No texture outlives the test: the GL binding is gone by the time statics are destroyed.
  void TearDown() override { ResetState(); }
  void SetUp() override {
    StartRecordingGL();
    ResetState();
    mdlScale = 5;
    wx = 160;
    wy = 80;
    font = FakeTexture(128, 128);  // 8 x 8 glyph cells
    ClearCalls();
  }
};

// ---- the status lines, read back from the glyph quads ----

struct TextLine {
  int y = 0;
  std::u16string text;
};

// Every glyph quad drawn with the font, grouped into lines by their top edge.
std::vector<TextLine> StatusLines() {
  std::vector<TextLine> lines;
  for (const Prim& p : Prims()) {
    if (!IsText(p)) continue;
    int c = static_cast<int>(std::lround(p.texCoords[1] * 16)) * 16 +
            static_cast<int>(std::lround(p.texCoords[0] * 16));
    // The top-left corner in window units, with the model-view matrix of the quad.
    double top = p.vertices[1];
    if (!p.translate.empty()) top = p.translate[1] + top * p.scale[1];
    int y = static_cast<int>(std::lround(top));
    if (lines.empty() || lines.back().y != y) lines.push_back(TextLine{y, u""});
    lines.back().text += static_cast<char16_t>(c);
  }
  return lines;
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

struct StatusCase {
  const char* name;
  void (*prep)();
  const char* lines[4];
};

TEST_F(DrawTest, StatusLinesSayAnimationFrameWeaponAndPoint) {
  const StatusCase cases[] = {
      {"weapon Sg on frame 2",
       [] {
         GiveFrames(0, 4, 1);
         curWeap = 2;
         curFrame = 2;
       },
       {"Anim: 0/9 ", "Frame: 2/3", "Weap: Sg", "Current point: 22:22"}},
      {"playback on",
       [] {
         GiveFrames(4, 2, 1);
         curAnim = 4;
         animate = true;
       },
       {"Anim: 4/9 (auto)", "Frame: 0/1", "Weap: CSaw", "Current point: 0:20"}},
      {"no weapon",
       [] {
         GiveFrames(0, 4, 1);
         curWeap = -1;
       },
       {"Anim: 0/9 ", "Frame: 0/3", "Weap: --", "Current point: --:--"}},
      {"death animation with a weapon",
       [] {
         GiveFrames(2, 5, 1);
         curAnim = 2;
         curWeap = 9;
         curFrame = 4;
       },
       {"Anim: 2/9 ", "Frame: 4/4", "Weap: Flm", "Current point: --:--"}},
      {"flag mode in a death animation",
       [] {
         GiveFrames(3, 5, 1);
         curAnim = 3;
         flagMode = true;
         flagPoint = Point{-3, 40};
       },
       {"Anim: 3/9 ", "Frame: 0/4", "Weap: CSaw", "Current point: -3:40"}},
      {"no frames",
       [] { curAnim = 9; },
       {"Anim: 9/9 ", "Frame: 0/-1", "Weap: CSaw", "Current point: --:--"}},
  };
  for (int ts : {1, 3}) {
    for (const StatusCase& c : cases) {
      SetUp();
      textScale = ts;
      c.prep();
      Draw();
      std::vector<TextLine> got = StatusLines();
      ASSERT_EQ(got.size(), 4u) << c.name;
      int h = 8 * textScale;
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Narrow(got[i].text), c.lines[i]) << c.name << ", line " << i;
        EXPECT_EQ(got[i].y, i * h) << c.name << ", line " << i << " at text scale " << textScale;
      }
    }
  }
}

// ---- what is drawn, in which order ----

TEST_F(DrawTest, SceneIsDrawnGuidesOutlineFlagBoxWeaponFrameMaskText) {
  GiveFrames(0, 4, 1);
  curWeap = 1;
  curFrame = 1;  // HGun point (11, 21)
  flagMode = true;
  flagPoint = Point{20, 30};
  flagAngle = 341;
  flagTex = FakeTexture(64, 64);
  TexRef gun = FakeTexture(36, 28);
  weap[1][0][0].tex = gun;
  anim[0].a[0] = FakeTexture(256, 64);
  anim[0].m[0] = FakeTexture(256, 64);
  Mr = 0.25, Mg = 0.5, Mb = 0.75;
  ClearCalls();
  Draw();

  std::vector<Prim> p = Prims();
  ASSERT_GE(p.size(), 15u);
  const int s = 5;
  // three guides from the cell centre, then the outline: all white lines of width 1
  const double c0 = wx + 32 * s, c1 = wy + 32 * s;
  const std::vector<std::vector<double>> lines = {
      {c0, c1, wx + 56.0 * s, wy - 3.0 * s},
      {c0, c1, wx + 66.0 * s, wy + 56.0 * s},
      {c0, c1, wx + 74.0 * s, wy + 32.0 * s},
      {160, 80, 480, 80},
      {480, 80, 480, 400},
      {480, 400, 160, 400},
      {160, 400, 160, 80},
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(IsLine(p[i])) << "primitive " << i;
    EXPECT_EQ(p[i].vertices, lines[i]) << "line " << i;
    EXPECT_EQ(p[i].colour, (std::vector<double>{1, 1, 1, 1})) << "line " << i;
  }
  // the flag, mirrored and turned, left of and above its point
  EXPECT_TRUE(IsQuad(p[7]) && p[7].tex == flagTex->id) << "the flag follows the outline";
  EXPECT_EQ(p[7].translate,
            (std::vector<double>{160 + (20 - 48) * 5 + 160, 80 + (30 - 42) * 5 + 160, 0}));
  EXPECT_EQ(p[7].rotate, (std::vector<double>{341, 0, 0, 1}));
  EXPECT_EQ(p[7].vertices[0], 32) << "mirrored: the first texel column goes to the right edge";
  // the player's hit box
  const std::vector<std::vector<double>> box = {
      {160 + 75, 80 + 60, 160 + 245, 80 + 60},
      {160 + 245, 80 + 60, 160 + 245, 80 + 320},
      {160 + 245, 80 + 320, 160 + 75, 80 + 320},
      {160 + 75, 80 + 320, 160 + 75, 80 + 60},
  };
  for (size_t i = 0; i < box.size(); ++i) {
    EXPECT_TRUE(IsLine(p[8 + i]));
    EXPECT_EQ(p[8 + i].vertices, box[i]) << "hit box side " << i;
  }
  // the weapon, its base (8, 8) on the point (11, 21): top-left at model pixel (3, 13)
  EXPECT_TRUE(IsQuad(p[12]) && p[12].tex == gun->id) << "the weapon follows the hit box";
  EXPECT_EQ(p[12].translate,
            (std::vector<double>{160 + 3 * 5 + 36 * 5 / 2.0, 80 + 13 * 5 + 28 * 5 / 2.0, 0}));
  EXPECT_EQ(p[12].texCoords, (std::vector<double>{0, 0, 1, 0, 1, 1, 0, 1})) << "the whole sprite";
  // the frame and the tinted mask, source column 64 of the sheets
  EXPECT_TRUE(IsQuad(p[13]) && p[13].tex == anim[0].a[0]->id) << "then the model's frame";
  EXPECT_TRUE(IsQuad(p[14]) && p[14].tex == anim[0].m[0]->id) << "then its mask";
  EXPECT_EQ(p[13].colour, (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(p[14].colour, (std::vector<double>{0.25, 0.5, 0.75, 1}));
  for (int k : {13, 14}) {
    EXPECT_EQ(p[k].texCoords[0], 0.25) << "frame 1 starts at a quarter of the sheet";
    EXPECT_EQ(p[k].translate, (std::vector<double>{320, 240, 0}));
    EXPECT_EQ(p[k].scale, (std::vector<double>{5, 5, 1}));
  }
  // then only text
  for (size_t i = 15; i < p.size(); ++i) EXPECT_TRUE(IsText(p[i]));
}

// A loaded point may lie anywhere in the 32-bit range: the sprite's corner is worked out in 64
// bits, and one past the range stays off the window at its edge instead of wrapping round.
TEST_F(DrawTest, SpritesAtHugeLoadedPointsDoNotWrapRound) {
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    Point p;
    double x, y;    // the weapon's corner (the translation less half its size): base (8, 8)
    double fx, fy;  // the flag's: 48 model pixels left of its point and 42 above it
  };
  const Case cases[] = {
      {"the highest point", {2147483647, 2147483647}, hi, hi, hi, hi},
      {"the lowest point", {-2147483647 - 1, -2147483647 - 1}, lo, lo, lo, lo},
      {"a point whose positions just fit",
       {429496700, -429496700},
       2147483620,
       -2147483460,
       2147483420,
       -2147483630},
      {"a point whose weapon just does not fit", {429496740, -429496740}, hi, lo, 2147483620, lo},
  };
  for (const Case& c : cases) {
    SetUp();
    GiveFrames(0, 1, 1);
    curWeap = 1;  // HGun, base (8, 8)
    anim[0].weap[1].points[0] = c.p;
    weap[1][0][0].tex = FakeTexture(36, 28);
    flagMode = true;
    flagPoint = c.p;
    flagTex = FakeTexture(64, 64);
    ClearCalls();
    Draw();
    std::vector<double> gun, flag;
    for (const Prim& q : Prims()) {
      if (IsQuad(q) && q.tex == weap[1][0][0].tex->id) gun = q.translate;
      if (IsQuad(q) && q.tex == flagTex->id) flag = q.translate;
    }
    ASSERT_EQ(gun.size(), 3u) << c.name << ": no weapon drawn";
    EXPECT_EQ(gun[0] - 36 * 5 / 2.0, c.x) << c.name << ": weapon x";
    EXPECT_EQ(gun[1] - 28 * 5 / 2.0, c.y) << c.name << ": weapon y";
    ASSERT_EQ(flag.size(), 3u) << c.name << ": no flag drawn";
    EXPECT_EQ(flag[0] - 160, c.fx) << c.name << ": flag x";
    EXPECT_EQ(flag[1] - 160, c.fy) << c.name << ": flag y";
  }
}

TEST_F(DrawTest, NoGuidesNoWeaponWithoutPoints) {
  struct Case {
    const char* name;
    int anim, weap;
  } cases[] = {{"no weapon", 0, -1}, {"Die1Anim", 2, 0}, {"Die2Anim", 3, 0}, {"PainAnim", 9, 0}};
  for (const Case& c : cases) {
    SetUp();
    for (int a = 0; a < numAnims; ++a) GiveFrames(a, 2, 1);
    for (auto& byDir : weap)
      for (auto& byState : byDir)
        for (WeapSprite& ws : byState) ws.tex = FakeTexture(16, 16);
    curAnim = c.anim;
    curWeap = c.weap;
    ClearCalls();
    Draw();
    std::vector<Prim> p = Prims();
    int lineCount = 0, spriteQuads = 0;
    for (const Prim& q : p) {
      if (IsLine(q)) ++lineCount;
      if (IsQuad(q) && !IsText(q)) ++spriteQuads;
    }
    EXPECT_EQ(lineCount, 8) << c.name << ": outline and hit box only";
    EXPECT_EQ(spriteQuads, 0) << c.name << ": no weapon sprite";
  }
}

TEST_F(DrawTest, DeathAnimationsShowTheCorpseBox) {
  for (int a : {2, 3}) {
    SetUp();
    curAnim = a;
    Draw();
    std::vector<Prim> p = Prims();
    ASSERT_GE(p.size(), 8u);
    // outline (4 lines), then the box from model (15, 48) to (49, 64)
    EXPECT_EQ(p[4].vertices, (std::vector<double>{160 + 75, 80 + 240, 160 + 245, 80 + 240}))
        << "animation " << a;
    EXPECT_EQ(p[5].vertices, (std::vector<double>{160 + 245, 80 + 240, 160 + 245, 80 + 320}))
        << "animation " << a;
  }
}

TEST_F(DrawTest, EachAnimationShowsItsWeaponSpriteVariant) {
  struct Case {
    int anim, dir, state;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {4, 0, 1}, {5, 1, 0}, {6, 2, 0}, {7, 1, 1}, {8, 2, 1}};
  for (const Case& c : cases) {
    SetUp();
    GiveFrames(c.anim, 3, 1);
    for (auto& byDir : weap)
      for (auto& byState : byDir)
        for (WeapSprite& ws : byState) ws.tex = FakeTexture(16, 16);
    curAnim = c.anim;
    curWeap = 7;
    ClearCalls();
    Draw();
    const double want = weap[7][c.dir][c.state].tex->id;
    std::vector<double> drawn;
    for (const Prim& q : Prims())
      if (IsQuad(q) && !IsText(q)) drawn.push_back(q.tex);
    EXPECT_EQ(drawn, (std::vector<double>{want}))
        << "animation " << c.anim << " shows direction " << c.dir << ", state " << c.state;
  }
}

TEST_F(DrawTest, EmptySlotsDrawNothingAndTheRestStillDraws) {
  GiveFrames(0, 2, 1);
  flagMode = true;  // flag, weapon, frame and mask slots all hold none
  Draw();
  int lineCount = 0;
  for (const Prim& q : Prims()) {
    if (IsLine(q)) ++lineCount;
    if (IsQuad(q)) {
      EXPECT_TRUE(IsText(q)) << "only text has a texture";
    }
  }
  EXPECT_EQ(lineCount, 11);
  EXPECT_EQ(StatusLines().size(), 4u);
  EXPECT_EQ(TestWindow().swaps, 1);
}

TEST_F(DrawTest, SetsTheBackgroundThenClearsWithIt) {
  Br = 0.2, Bg = 0.4, Bb = 0.6;
  Draw();
  ASSERT_GE(glCalls.size(), 2u);
  EXPECT_EQ(glCalls[0].name, "glClearColor");
  EXPECT_EQ(glCalls[0].args, (std::vector<double>{float(0.2), float(0.4), float(0.6), 1}));
  EXPECT_EQ(glCalls[1].name, "glClear");
  EXPECT_EQ(glCalls[1].args, (std::vector<double>{MekGL::GL_COLOR_BUFFER_BIT}));
  EXPECT_EQ(CallsNamed("glClear").size(), 1u);
  EXPECT_EQ(CallsNamed("glClearColor").size(), 1u);
}

TEST_F(DrawTest, EveryPictureIsSwappedOnce) {
  for (int i = 0; i < 3; ++i) Draw();
  EXPECT_EQ(TestWindow().swaps, 3);
}

// ---- the animation clock ----

// The frame shown in each of `n` pictures.
std::vector<int> ShownFrames(int n) {
  std::vector<int> shown;
  for (int i = 0; i < n; ++i) {
    shown.push_back(curFrame);
    ClearCalls();
    Draw();
  }
  return shown;
}

// How long each frame stayed, in pictures: (frame, count) pairs.
std::vector<std::pair<int, int>> Runs(const std::vector<int>& shown) {
  std::vector<std::pair<int, int>> runs;
  for (int f : shown) {
    if (runs.empty() || runs.back().first != f) runs.push_back({f, 0});
    ++runs.back().second;
  }
  return runs;
}

std::string Text(const std::vector<std::pair<int, int>>& runs) {
  std::string s;
  for (auto [f, n] : runs) s += std::to_string(f) + "x" + std::to_string(n) + " ";
  return s;
}

TEST_F(DrawTest, DeathAnimationHoldsItsLastFrame) {
  for (int a : {2, 3}) {
    SetUp();
    GiveFrames(a, 5, 1);
    curAnim = a;
    animate = true;
    auto runs = Runs(ShownFrames(3 + 2 * 3 + 110 + 2 * 4 + 110 + 2));
    std::vector<std::pair<int, int>> want = {{0, 3}, {1, 2}, {2, 2}, {3, 2},   {4, 110}, {0, 2},
                                             {1, 2}, {2, 2}, {3, 2}, {4, 110}, {0, 2}};
    EXPECT_EQ(Text(runs), Text(want)) << "animation " << a;
  }
}

TEST_F(DrawTest, OtherAnimationsDoNotHold) {
  GiveFrames(0, 5, 1);
  animate = true;
  auto runs = Runs(ShownFrames(3 + 2 * 5));
  std::vector<std::pair<int, int>> want = {{0, 3}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {0, 2}};
  EXPECT_EQ(Text(runs), Text(want));
}

TEST_F(DrawTest, ThreeFramesAtWaitTwoCycleEveryNinePictures) {
  GiveFrames(1, 3, 2);
  curAnim = 1;
  animate = true;
  std::vector<int> shown = ShownFrames(4 + 9 * 4);
  std::vector<std::pair<int, int>> want = {{0, 4}, {1, 3}, {2, 3}, {0, 3}, {1, 3}, {2, 3}, {0, 3},
                                           {1, 3}, {2, 3}, {0, 3}, {1, 3}, {2, 3}, {0, 3}};
  EXPECT_EQ(Text(Runs(shown)), Text(want));
  for (size_t k = 4; k + 9 < shown.size(); ++k) EXPECT_EQ(shown[k], shown[k + 9]) << k;
}

TEST_F(DrawTest, PausedPlaybackKeepsTheClockAndResumesFromIt) {
  GiveFrames(0, 3, 1);
  curFrame = 1;
  curDelay = 2;
  for (int i = 0; i < 5; ++i) Draw();
  EXPECT_EQ(curFrame, 1);
  EXPECT_EQ(curDelay, 2);
  animate = true;
  Draw();
  EXPECT_EQ(curFrame, 2) << "a clock past wait changes the frame at the next step";
  EXPECT_EQ(curDelay, 1);
}

TEST_F(DrawTest, PlaybackWithoutFramesStaysOnFrameZero) {
  curAnim = 2;  // a death animation without frames
  animate = true;
  for (int i = 0; i < 20; ++i) {
    Draw();
    ASSERT_EQ(curFrame, 0) << "picture " << i;
  }
}

// ---- composing the onion skin ----

constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

TEST(LayOver, TexelsGoOverWhatIsThereAsBlendingLaysThem) {
  const uint32_t white[3] = {255, 255, 255};
  const uint32_t tint[3] = {255, 128, 0};
  struct Case {
    const char* name;
    uint32_t under, texel;
    const uint32_t (&tint)[3];
    uint32_t want;
  } cases[] = {
      {"an opaque texel replaces", Rgba(1, 2, 3, 255), Rgba(200, 100, 50, 255), white,
       Rgba(200, 100, 50, 255)},
      {"a transparent one leaves it", Rgba(1, 2, 3, 255), Rgba(200, 100, 50, 0), white,
       Rgba(1, 2, 3, 255)},
      {"over nothing, a texel is itself", Rgba(0, 0, 0, 0), Rgba(200, 100, 50, 128), white,
       Rgba(200, 100, 50, 128)},
      {"half over opaque: half of each, opaque", Rgba(0, 0, 200, 255), Rgba(200, 100, 0, 128),
       white, Rgba(100, 50, 100, 255)},
      {"half over half: three quarters", Rgba(0, 0, 200, 128), Rgba(200, 0, 0, 128), white,
       Rgba(134, 0, 66, 192)},  // 200 x 255 / 382 and 200 x 127 / 382
      {"tinted: each channel multiplied", Rgba(9, 9, 9, 255), Rgba(200, 200, 200, 255), tint,
       Rgba(200, 100, 0, 255)},
  };
  for (const Case& c : cases) {
    uint32_t dst[2] = {c.under, 7};  // the second is not laid over
    const uint32_t src[3] = {0, 0, c.texel};
    const int32_t col = 2, row = 0;
    LayOver(dst, 2, src, 3, &col, 1, &row, 1, c.tint);
    EXPECT_EQ(Hex(dst[0]), Hex(c.want)) << c.name;
    EXPECT_EQ(dst[1], 7u) << c.name << ": only the columns given";
  }
}

}  // namespace

// ---- the key help's rows ----

namespace {

// Whole: every binding's keys and words show and nothing says more; cut: as many rows as there
// is room for, none wider, the last one saying that not all is shown.
TEST(HelpRows, ShowWhatFitsAndSaySoWhenNotAll) {
  struct Case {
    int cols, rows;
    bool whole;
  } cases[] = {
      {79, 29, true},   // 640 x 480 at text scale 1: two columns
      {40, 40, true},   // one column, tall enough
      {77, 60, true},   // one column: two need 77 cells
      {38, 13, false},  // 640 x 480 at text scale 2
      {78, 15, false},  // two columns, too low
      {12, 60, false},  // too narrow: rows cut
      {60, 1, false},   // one row: it says more
      {1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
    const std::vector<std::u16string> rows = HelpRows(c.cols, c.rows);
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(static_cast<int>(rows.size()), c.rows);
    std::string all;
    for (const std::u16string& r : rows) {
      EXPECT_LE(static_cast<int>(r.size()), c.cols) << Narrow(r);
      all += Narrow(r) + "\n";
    }
    const bool saysMore = Narrow(rows.back()).rfind(std::string("More").substr(0, c.cols), 0) == 0;
    EXPECT_EQ(saysMore, !c.whole) << all;
    if (!c.whole) continue;
    EXPECT_EQ(Narrow(rows[0]), "Key help (F1 or Escape hides it)");
    for (const Binding& b : Bindings()) {
      EXPECT_NE(all.find(Narrow(b.label)), std::string::npos) << Narrow(b.label) << "\n" << all;
      EXPECT_NE(all.find(Narrow(b.does)), std::string::npos) << Narrow(b.does) << "\n" << all;
    }
    for (const char* h : {"Plain keys and the mouse", "Left Ctrl +", "Right Shift +"})
      EXPECT_NE(all.find(h), std::string::npos) << h;
  }
  EXPECT_TRUE(HelpRows(0, 10).empty());
  EXPECT_TRUE(HelpRows(10, 0).empty());
}

// A heading is never the last row of a column: at every height, the row under a heading that
// starts a column's row has the heading's first binding.
TEST(HelpRows, AHeadingNeverEndsAColumn) {
  for (int rows = 3; rows <= 40; ++rows) {
    const std::vector<std::u16string> out = HelpRows(38, rows);
    const std::string last = Narrow(out.back());
    const size_t bodyEnd = last.rfind("More", 0) == 0 ? out.size() - 1 : out.size();
    const std::string end = Narrow(out[bodyEnd - 1]);
    EXPECT_TRUE(end.empty() || end[0] == ' ') << rows << " rows end with a heading: " << end;
  }
}

}  // namespace
