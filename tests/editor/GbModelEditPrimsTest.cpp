// The drawing primitives against a real GL context, read back pixel by pixel. Small synthetic
// textures with distinct texels make every expected pixel exact.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "EditorTestSupport.h"

using namespace GbModelEdit;
using namespace EditorTest;

namespace {

const Rgba bg{0, 0, 255, 255};

// Eight distinct opaque colours, texel (i, j) of a 4 x 2 texture.
uint32_t Texel4x2(int i, int j) { return Px(40 + 50 * i, 200 - 100 * j, 30 * i + 10 * j, 255); }
Rgba Colour4x2(int i, int j) { return {40 + 50 * i, 200 - 100 * j, 30 * i + 10 * j, 255}; }

TexRef Make4x2() {
  std::vector<uint32_t> px;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 4; ++i) px.push_back(Texel4x2(i, j));
  return MakeTexture(px, 4, 2);
}

class Prims : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestSupport::StartGL()) << "no GL context on the offscreen driver";
    textScale = 2;
    Clear(0, 0, 1);
  }
};

// Every pixel of the rectangle [x0, x0 + w) x [y0, y0 + h) against `expect(px, py)`, and the
// one-pixel ring around it against the background.
template <class F>
void ExpectRect(const Frame& f, int x0, int y0, int w, int h, F expect) {
  for (int y = y0 - 1; y <= y0 + h; ++y)
    for (int x = x0 - 1; x <= x0 + w; ++x) {
      bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
      Rgba want = inside ? expect(x - x0, y - y0) : bg;
      Rgba got = f.At(x, y);
      ASSERT_EQ(got, want) << "pixel (" << x << ", " << y << "): got " << ToText(got)
                           << ", expected " << ToText(want);
    }
}

}  // namespace

TEST_F(Prims, SpriteMagnifiedWithTopRowAtTopEdge) {
  TexRef t = Make4x2();
  DrawSprite({.tex = t, .x = 10, .y = 20, .fw = 4, .fh = 2, .sw = 5, .sh = 5});
  ExpectRect(ReadFrame(), 10, 20, 20, 10, [](int px, int py) { return Colour4x2(px / 5, py / 5); });
}

// Mirroring happens in the sprite's own frame: the rectangle stays, the texels turn over.
TEST_F(Prims, MirroringKeepsTheRectangle) {
  struct Case {
    const char* what;
    MekBase::Set flags;
    bool mx, my;
  };
  const Case cases[] = {{"left to right", mirrorX, true, false},
                        {"top to bottom", mirrorY, false, true},
                        {"both", mirrorX | mirrorY, true, true}};
  TexRef t = Make4x2();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear(0, 0, 1);
    DrawSprite({.tex = t, .x = 31, .y = 17, .fw = 4, .fh = 2, .sw = 3, .sh = 4, .flags = c.flags});
    ExpectRect(ReadFrame(), 31, 17, 12, 8, [&](int px, int py) {
      int i = px / 3, j = py / 4;
      return Colour4x2(c.mx ? 3 - i : i, c.my ? 1 - j : j);
    });
  }
}

TEST_F(Prims, SubRectangleSelectsItsTexels) {
  TexRef t = Make4x2();
  DrawSprite({.tex = t, .x = 50, .y = 60, .fx = 1, .fy = 1, .fw = 2, .fh = 1, .sw = 4, .sh = 4});
  ExpectRect(ReadFrame(), 50, 60, 8, 4, [](int px, int) { return Colour4x2(1 + px / 4, 1); });
}

// With the y-down projection a positive angle turns clockwise, about the rectangle's centre:
// the 20 x 10 sprite at (100, 100), centre (110, 105), becomes 10 x 20 at (105, 95), its left
// column on top and its top row on the right.
TEST_F(Prims, Angle90TurnsClockwiseAboutTheCentre) {
  TexRef t = Make4x2();
  DrawSprite({.tex = t, .x = 100, .y = 100, .fw = 4, .fh = 2, .sw = 5, .sh = 5, .angle = 90});
  ExpectRect(ReadFrame(), 105, 95, 10, 20,
             [](int px, int py) { return Colour4x2(py / 5, 1 - px / 5); });
}

TEST_F(Prims, Scale5Of64x64Covers320x320FromTheCorner) {
  std::vector<uint32_t> px(64 * 64);
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 64; ++i) px[j * 64 + i] = Px(i * 4, j * 4, 0);
  TexRef t = MakeTexture(px, 64, 64);
  DrawSprite({.tex = t, .x = 7, .y = 3, .fw = 64, .fh = 64, .sw = 5, .sh = 5});
  ExpectRect(ReadFrame(), 7, 3, 320, 320, [](int x, int y) {
    return Rgba{x / 5 * 4, y / 5 * 4, 0, 255};
  });
}

// Texture coordinates beyond the image repeat it mirrored.
TEST_F(Prims, OutsideTheTextureRepeatsMirrored) {
  TexRef t = MakeTexture({Px(255, 0, 0), Px(0, 255, 0)}, 2, 1);
  DrawSprite({.tex = t, .x = 1, .y = 1, .fw = 6, .fh = 1, .sw = 2, .sh = 2});
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
  const Rgba want[6] = {red, green, green, red, red, green};
  ExpectRect(ReadFrame(), 1, 1, 12, 2, [&](int x, int) { return want[x / 2]; });
}

TEST_F(Prims, ColourMultipliesAndAlphaBlends) {
  TexRef white = MakeTexture({Px(255, 255, 255)}, 1, 1);
  TexRef clear = MakeTexture({Px(255, 0, 0, 0)}, 1, 1);
  Clear(0, 0, 1);
  DrawSprite({.tex = white,
              .x = 20,
              .y = 20,
              .fw = 1,
              .fh = 1,
              .sw = 10,
              .sh = 10,
              .cg = 0,
              .cb = 0,
              .ca = 0.5});  // half red over blue
  DrawSprite({.tex = white,
              .x = 40,
              .y = 20,
              .fw = 1,
              .fh = 1,
              .sw = 10,
              .sh = 10,
              .cr = 0,
              .cb = 0});  // opaque green
  DrawSprite(
      {.tex = clear, .x = 60, .y = 20, .fw = 1, .fh = 1, .sw = 10, .sh = 10});  // a transparent
                                                                                // texel
  Frame f = ReadFrame();
  Rgba half = f.At(25, 25);
  EXPECT_NEAR(half.r, 128, 1) << "got " << ToText(half) << ", expected about (128,0,128)";
  EXPECT_EQ(half.g, 0);
  EXPECT_NEAR(half.b, 128, 1) << "got " << ToText(half);
  EXPECT_EQ(f.At(45, 25), (Rgba{0, 255, 0, 255})) << "got " << ToText(f.At(45, 25));
  EXPECT_EQ(f.At(65, 25), bg) << "got " << ToText(f.At(65, 25));
}

TEST_F(Prims, SlotWithoutTextureDrawsNothing) {
  TexRef none;
  DrawSprite({.tex = none, .fw = 64, .fh = 64, .sw = 5, .sh = 5, .angle = 30, .flags = mirrorX});
  Frame f = ReadFrame();
  for (int y = 0; y < winH; y += 7)
    for (int x = 0; x < winW; x += 7) ASSERT_EQ(f.At(x, y), bg) << "at " << x << ", " << y;
}

// Each primitive leaves blending, texturing, the alpha test and the scissor off, texture 0 bound,
// the texture environment modulating and the model-view matrix as it was.
TEST_F(Prims, StateIsRestoredAfterEachPrimitive) {
  TexRef t = Make4x2();
  TexRef fontBefore = font;
  font = t;
  MekGL::glMatrixMode(MekGL::GL_MODELVIEW);
  MekGL::glLoadIdentity();
  MekGL::glTranslated(3, 4, 0);
  double before[16];
  MekGL::glGetDoublev(MekGL::GL_MODELVIEW_MATRIX, before);
  const std::pair<const char*, void (*)(const TexRef&)> prims[] = {
      {"DrawTexture",
       [](const TexRef& tex) {
         DrawSprite({.tex = tex,
                     .x = 5,
                     .y = 5,
                     .fw = 4,
                     .fh = 2,
                     .sw = 2,
                     .sh = 3,
                     .angle = 45,
                     .flags = mirrorY});
       }},
      {"DrawTexture, turned, with transparent texels",
       [](const TexRef&) {
         std::vector<uint32_t> px(32 * 32, Px(0, 0, 0, 0));
         for (int i = 0; i < 32; ++i) px[i * 32 + i] = Px(255, 0, 0);  // ink on the diagonal only
         DrawSprite({.tex = MakeTexture(px, 32, 32),
                     .x = 40,
                     .y = 40,
                     .fw = 32,
                     .fh = 32,
                     .sw = 4,
                     .sh = 4,
                     .angle = 30});
       }},
      {"DrawTexture, tinted",
       [](const TexRef& tex) {
         DrawSprite({.tex = tex, .x = 5, .y = 5, .fw = 4, .fh = 2, .sw = 2, .sh = 3, .cg = 0.5});
       }},
      {"DrawText", [](const TexRef&) { DrawText(u"ab", 5, 5); }},
      {"DrawLine", [](const TexRef&) { DrawLine(0, 0, 30, 30, 3, 1, 0, 0, 0.5); }},
      {"DrawRect", [](const TexRef&) { DrawRect(1, 1, 20, 20, 2, 0, 1, 0, 1); }}};
  for (auto& [name, draw] : prims) {
    SCOPED_TRACE(name);
    draw(t);
    EXPECT_FALSE(MekGL::glIsEnabled(MekGL::GL_BLEND));
    EXPECT_FALSE(MekGL::glIsEnabled(MekGL::GL_TEXTURE_2D));
    EXPECT_FALSE(MekGL::glIsEnabled(MekGL::GL_ALPHA_TEST));
    EXPECT_FALSE(MekGL::glIsEnabled(MekGL::GL_SCISSOR_TEST));
    MekGL::GLint env = 0;
    MekGL::glGetTexEnviv(MekGL::GL_TEXTURE_ENV, MekGL::GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(env, static_cast<MekGL::GLint>(MekGL::GL_MODULATE)) << "the texture environment";
    MekGL::GLint bound = -1;
    MekGL::glGetIntegerv(MekGL::GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    double after[16];
    MekGL::glGetDoublev(MekGL::GL_MODELVIEW_MATRIX, after);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(after[i], before[i]) << "matrix element " << i;
  }
  MekGL::glLoadIdentity();
  font = fontBefore;
}

// ---- text ----

namespace {

// A 128 x 128 sheet of 8 x 8 cells, white and transparent except: 'A' fully opaque, 'B' opaque
// in its top-left 4 x 4 corner only. The colour of the sheet never shows.
TexRef MakeFont(int side = 128) {
  std::vector<uint32_t> px(static_cast<size_t>(side) * side, Px(255, 255, 255, 0));
  auto fill = [&](int c, int w, int h) {
    int cx = c % 16 * 8, cy = c / 16 * 8;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px[(cy + y) * side + cx + x] = Px(255, 200, 100, 255);
  };
  fill('A', 8, 8);
  fill('B', 4, 4);
  return MakeTexture(px, side, side);
}

const Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};

}  // namespace

class Text : public Prims {
 protected:
  TexRef saved;
  void SetUp() override {
    Prims::SetUp();
    saved = font;
    font = MakeFont();
    Clear(1, 1, 1);
  }
  void TearDown() override { font = saved; }
};

// Glyphs advance by cell width x textScale and show in black through their alpha.
TEST_F(Text, GlyphsAdvanceByCellWidthTimesTextScale) {
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE("textScale " + std::to_string(scale));
    textScale = scale;
    Clear(1, 1, 1);
    const char16_t* str = u"ABABABABA";
    DrawText(str, 30, 40);
    Frame f = ReadFrame();
    const int cell = 8 * scale;
    for (int k = 0; k < 10; ++k)
      for (int y = 40 - 1; y <= 40 + cell; ++y)
        for (int x = 30 + k * cell; x < 30 + (k + 1) * cell; ++x) {
          int gx = (x - 30 - k * cell) / scale, gy = (y - 40) / scale;
          bool inRow = y >= 40 && y < 40 + cell;
          bool ink = inRow && k < 9 && (k % 2 == 0 || (gx < 4 && gy < 4));
          Rgba want = ink ? black : white;
          ASSERT_EQ(f.At(x, y), want)
              << "glyph " << k << " pixel (" << x << ", " << y << "): got " << ToText(f.At(x, y));
        }
    int w = -1, h = -1;
    TextSize(str, w, h);
    EXPECT_EQ(w, 9 * cell) << "TextSize width";
    EXPECT_EQ(h, cell) << "TextSize height";
  }
}

TEST_F(Text, NineCharactersWithA128SheetAtScale2Measure144x16) {
  int w = -1, h = -1;
  TextSize(u"123456789", w, h);
  EXPECT_EQ(w, 144);
  EXPECT_EQ(h, 16);
  TextSize(u"", w, h);
  EXPECT_EQ(w, 0) << "empty string width";
  EXPECT_EQ(h, 16) << "empty string keeps the line height";
}

// A sheet whose size is not a multiple of 16 uses the rounded-down cell.
TEST_F(Text, SheetRemainderIsNeverUsed) {
  font = MakeFont(136);  // 136 / 16 = 8.5: cells of 8
  int w = -1, h = -1;
  TextSize(u"AB", w, h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 16);
  DrawText(u"BA", 0, 100);
  Frame f = ReadFrame();
  EXPECT_EQ(f.At(7, 107), black) << "top-left of B";
  EXPECT_EQ(f.At(8, 108), white) << "rest of B";
  EXPECT_EQ(f.At(16, 100), black) << "A starts one 16-unit cell later";
  EXPECT_EQ(f.At(31, 115), black);
  EXPECT_EQ(f.At(32, 100), white) << "nothing after the last glyph";
}

TEST_F(Text, NoFontDrawsAndMeasuresNothing) {
  font.reset();
  DrawText(u"AAAA", 0, 0);
  int w = -1, h = -1;
  TextSize(u"AAAA", w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(ReadFrame().At(4, 4), white);
}

// ---- lines ----

namespace {

// The pixels in [0, 64)^2 that are not the background.
std::set<std::pair<int, int>> Lit(const Frame& f) {
  std::set<std::pair<int, int>> s;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (!(f.At(x, y) == bg)) s.insert({x, y});
  return s;
}

}  // namespace

// The outline's four sides, each one pixel wide, lie on the rectangle's edges (within the
// rasteriser's half-pixel choice); the inside is not filled.
TEST_F(Prims, DrawRectDrawsTheFourSides) {
  DrawRect(10, 10, 20, 30, 1, 1, 0, 0, 1);
  Frame f = ReadFrame();
  auto lit = Lit(f);
  ASSERT_FALSE(lit.empty());
  for (auto [x, y] : lit) {
    bool nearSide = ((y >= 9 && y <= 10) || (y >= 29 && y <= 30)) && x >= 9 && x <= 20;
    nearSide = nearSide || (((x >= 9 && x <= 10) || (x >= 19 && x <= 20)) && y >= 9 && y <= 30);
    EXPECT_TRUE(nearSide) << "pixel (" << x << ", " << y << ") lit away from every side";
    EXPECT_EQ(f.At(x, y), (Rgba{255, 0, 0, 255})) << "at " << x << ", " << y;
  }
  auto litNear = [&](int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (lit.count({x, y})) return true;
    return false;
  };
  // Each side is present along its whole length.
  for (int x = 11; x <= 18; ++x) {
    EXPECT_TRUE(litNear(x, x, 9, 10)) << "top side missing at x " << x;
    EXPECT_TRUE(litNear(x, x, 29, 30)) << "bottom side missing at x " << x;
  }
  for (int y = 11; y <= 28; ++y) {
    EXPECT_TRUE(litNear(9, 10, y, y)) << "left side missing at y " << y;
    EXPECT_TRUE(litNear(19, 20, y, y)) << "right side missing at y " << y;
  }
}

TEST_F(Prims, DrawLineWidthAndBlending) {
  DrawLine(5, 40, 45, 40, 4, 1, 0, 0, 0.5);
  Frame f = ReadFrame();
  int rows = 0;
  for (int y = 30; y < 50; ++y) {
    Rgba c = f.At(25, y);
    if (c == bg) continue;
    ++rows;
    EXPECT_NEAR(c.r, 128, 1) << "row " << y << ": got " << ToText(c);
    EXPECT_NEAR(c.b, 128, 1) << "row " << y << ": got " << ToText(c);
  }
  EXPECT_EQ(rows, 4) << "width 4 covers 4 rows";
  EXPECT_EQ(f.At(2, 40), bg) << "nothing before the start";
  EXPECT_EQ(f.At(48, 40), bg) << "nothing after the end";
}

// ---- only what has ink is drawn, every pixel as the whole quad gives it ----

namespace {

using namespace MekGL;

// The plain way to draw a sprite: one quad over its whole rectangle, blended and modulated, with
// the primitive's transformation. What DrawTexture leaves out must not change a single pixel.
void WholeQuad(const TexRef& t, int x, int y, int fx, int fy, int fw, int fh, int sw, int sh,
               int angle, double cr, double cg, double cb, double ca, MekBase::Set flags) {
  const double tx = fx * (1.0 / t->w), ty = fy * (1.0 / t->h);
  const double tw = fw * (1.0 / t->w), th = fh * (1.0 / t->h);
  const double ffx = (flags & mirrorX).Empty() ? 1 : -1, ffy = (flags & mirrorY).Empty() ? 1 : -1;
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->id));
  // The wrap the texture is made with: the drawing may have left it clamped.
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<float>(GL_MIRRORED_REPEAT));
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<float>(GL_MIRRORED_REPEAT));
  glColor4d(cr, cg, cb, ca);
  glPushMatrix();
  glTranslated(x + (fw * sw) / 2.0, y + (fh * sh) / 2.0, 0);
  glRotated(angle, 0, 0, 1);
  glScaled(sw, sh, 1);
  glBegin(GL_QUADS);
  glTexCoord2d(tx, ty);
  glVertex2d(-fw / 2.0 * ffx, -fh / 2.0 * ffy);
  glTexCoord2d(tx + tw, ty);
  glVertex2d(fw / 2.0 * ffx, -fh / 2.0 * ffy);
  glTexCoord2d(tx + tw, ty + th);
  glVertex2d(fw / 2.0 * ffx, fh / 2.0 * ffy);
  glTexCoord2d(tx, ty + th);
  glVertex2d(-fw / 2.0 * ffx, fh / 2.0 * ffy);
  glEnd();
  glPopMatrix();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

// A background in which every pixel differs from its neighbours, so that a pixel blended twice,
// or not at all, shows.
void Backdrop() {
  static TexRef backdrop;
  if (!backdrop) {
    std::vector<uint32_t> px;
    for (int j = 0; j < 12; ++j)
      for (int i = 0; i < 16; ++i) px.push_back(Px(16 * i, 20 * j, 255 - 9 * i - 7 * j));
    backdrop = MakeTexture(px, 16, 12);
  }
  WholeQuad(backdrop, 0, 0, 0, 0, 16, 12, 40, 40, 0, 1, 1, 1, 1, {});
}

// "" when both pictures are equal; else the number of pixels that differ and the first few.
std::string Differences(const Frame& got, const Frame& want) {
  std::string out;
  int n = 0;
  for (int y = 0; y < winH; ++y)
    for (int x = 0; x < winW; ++x) {
      if (got.At(x, y) == want.At(x, y)) continue;
      if (++n <= 3)
        out += "(" + std::to_string(x) + "," + std::to_string(y) + "): got " +
               ToText(got.At(x, y)) + ", expected " + ToText(want.At(x, y)) + "; ";
    }
  return n == 0 ? "" : std::to_string(n) + " pixels differ: " + out;
}

// A 24 x 20 sheet: a transparent border, a transparent hole, a transparent column, ink in
// between, every texel its own colour; `soft` makes some ink half transparent.
TexRef Holes(bool soft) {
  std::vector<uint32_t> px;
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 24; ++i) {
      const bool clear = i < 2 || j < 3 || i == 23 || j == 19 || i == 11 ||
                         (i > 5 && i < 9 && j > 7 && j < 12) || (i + j) % 7 == 0;
      const int a = clear ? 0 : (soft && (i * j) % 5 == 1 ? 128 : 255);
      px.push_back(Px(10 * i, 12 * j, 200 - 5 * i, a));
    }
  return MakeTexture(px, 24, 20);
}

}  // namespace

TEST_F(Prims, SpriteWithTransparentTexelsDrawsEveryPixelAsTheWholeQuad) {
  struct Case {
    const char* what;
    bool soft;
    int x, y, fx, fy, fw, fh, sw, sh, angle;
    double cr, cg, cb, ca;
    MekBase::Set flags;
  };
  const Case cases[] = {
      {"whole sheet at scale 5", false, 40, 30, 0, 0, 24, 20, 5, 5, 0, 1, 1, 1, 1, {}},
      {"a cell of it, mirrored", false, 17, 9, 4, 2, 12, 10, 7, 7, 0, 1, 1, 1, 1, mirrorX},
      {"tinted, upside down", false, 101, 77, 0, 0, 24, 20, 3, 4, 0, 0.8, 0.3, 0.6, 1, mirrorY},
      {"half transparent colour", false, 60, 60, 0, 0, 24, 20, 5, 5, 0, 1, 1, 1, 0.5, {}},
      {"half transparent texels", true, 33, 44, 0, 0, 24, 20, 6, 6, 0, 1, 1, 1, 1, {}},
      {"reaching past the sheet", false, 20, 20, 16, 12, 20, 16, 4, 4, 0, 1, 1, 1, 1, {}},
      {"turned 30 degrees", false, 200, 120, 0, 0, 24, 20, 6, 6, 30, 1, 1, 1, 1, {}},
      {"turned 341, mirrored", false, 260, 140, 0, 0, 24, 20, 5, 5, 341, 1, 1, 1, 1, mirrorX},
      {"turned 90, scaled unevenly", false, 150, 100, 2, 3, 20, 15, 7, 3, 90, 0.5, 1, 1, 1, {}},
      {"turned, half transparent texels", true, 220, 130, 0, 0, 24, 20, 5, 5, 200, 1, 1, 1, 1,
       mirrorY},
      {"a part without ink", false, 30, 30, 0, 0, 2, 20, 9, 9, 0, 1, 1, 1, 1, {}},
  };
  const TexRef sheets[2] = {Holes(false), Holes(true)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TexRef& t = sheets[c.soft ? 1 : 0];
    Backdrop();
    WholeQuad(t, c.x, c.y, c.fx, c.fy, c.fw, c.fh, c.sw, c.sh, c.angle, c.cr, c.cg, c.cb, c.ca,
              c.flags);
    const Frame want = ReadFrame();
    Backdrop();
    DrawSprite({.tex = t,
                .x = c.x,
                .y = c.y,
                .fx = c.fx,
                .fy = c.fy,
                .fw = c.fw,
                .fh = c.fh,
                .sw = c.sw,
                .sh = c.sh,
                .angle = c.angle,
                .cr = c.cr,
                .cg = c.cg,
                .cb = c.cb,
                .ca = c.ca,
                .flags = c.flags});
    EXPECT_EQ(Differences(ReadFrame(), want), "");
  }
}

// Glyphs drawn in one batch, each only where it has ink, give the pixels of one quad per glyph,
// both for a font whose alpha is all or nothing (drawn from its black copy) and for one with
// half transparent ink (multiplied by black and blended).
TEST_F(Text, LineOfGlyphsDrawsEveryPixelAsOneQuadPerGlyph) {
  for (bool soft : {false, true}) {
    SCOPED_TRACE(soft ? "half transparent ink" : "ink all or nothing");
    // 8 x 8 cells: every glyph a different shape, some cells empty.
    std::vector<uint32_t> px(128 * 128, Px(255, 255, 255, 0));
    for (int c = 0; c < 256; ++c) {
      if (c % 5 == 0) continue;
      for (int y = c % 3; y < 8 - c % 2; ++y)
        for (int x = c % 4; x < 7; ++x)
          if ((x + y + c) % 3 != 0)
            px[(c / 16 * 8 + y) * 128 + c % 16 * 8 + x] =
                Px(90, 80, 70, soft && (x * y) % 4 == 1 ? 128 : 255);
    }
    font = MakeTexture(px, 128, 128);
    // 293 lies below the sheet: its mirrored repeat samples the glyph of 213 upside down.
    const char16_t line[] = {u'A', u'b', u' ', u'#', 0x0A, u'~', 293, u'Z', 0};
    for (int scale : {1, 2, 3}) {
      SCOPED_TRACE("textScale " + std::to_string(scale));
      textScale = scale;
      Backdrop();
      for (int i = 0; line[i] != 0; ++i) {
        const int c = line[i];
        WholeQuad(font, 13 + i * 8 * scale, 21, c % 16 * 8, c / 16 * 8, 8, 8, scale, scale, 0, 0, 0,
                  0, 1, {});
      }
      const Frame want = ReadFrame();
      Backdrop();
      DrawText(line, 13, 21);
      EXPECT_EQ(Differences(ReadFrame(), want), "");
    }
    EXPECT_EQ(font->black != nullptr, !soft) << "a black copy only of a font without half tones";
  }
}

// A texture drawn only inside itself is sampled clamped to its edge; a draw reaching past it
// afterwards still shows its mirrored repeat, for a sprite and for a glyph below the sheet.
TEST_F(Text, ReachingPastATextureAfterDrawsInsideItRepeatsMirrored) {
  const TexRef sheet = Holes(false);
  Backdrop();
  WholeQuad(sheet, 20, 20, 16, 12, 20, 16, 4, 4, 0, 1, 1, 1, 1, {});
  WholeQuad(font, 300, 21, 293 % 16 * 8, 293 / 16 * 8, 8, 8, 3, 3, 0, 0, 0, 0, 1, {});
  const Frame want = ReadFrame();
  textScale = 3;
  DrawSprite({.tex = sheet, .x = 20, .y = 20, .fw = 24, .fh = 20, .sw = 4, .sh = 4});
  DrawText(u"AB", 300, 21);
  Backdrop();
  DrawSprite(
      {.tex = sheet, .x = 20, .y = 20, .fx = 16, .fy = 12, .fw = 20, .fh = 16, .sw = 4, .sh = 4});
  const char16_t below[] = {293, 0};
  DrawText(below, 300, 21);
  EXPECT_EQ(Differences(ReadFrame(), want), "");
}

// The sides of an outline drawn in one batch give the pixels of one line each, opaque or not.
TEST_F(Prims, OutlineInOneBatchDrawsEveryPixelAsFourLines) {
  for (double a : {1.0, 0.5}) {
    SCOPED_TRACE("alpha " + std::to_string(a));
    Backdrop();
    const int xy[5][2] = {{31, 17}, {301, 17}, {301, 233}, {31, 233}, {31, 17}};
    for (int k = 0; k < 4; ++k) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glColor4d(1, 1, 0.5, a);
      glLineWidth(1);
      glBegin(GL_LINES);
      glVertex2d(xy[k][0], xy[k][1]);
      glVertex2d(xy[k + 1][0], xy[k + 1][1]);
      glEnd();
      glDisable(GL_BLEND);
    }
    const Frame want = ReadFrame();
    Backdrop();
    DrawRect(31, 17, 301, 233, 1, 1, 1, 0.5, a);
    EXPECT_EQ(Differences(ReadFrame(), want), "");
  }
}
