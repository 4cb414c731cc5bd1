// The drawing primitives against a real GL context, read back pixel by pixel. Small synthetic
// textures with distinct texels make every expected pixel exact.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "tests/editor/EditorTestSupport.h"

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
  DrawTexture(t, 10, 20, 0, 0, 4, 2, 5, 5, 0, 1, 1, 1, 1, {});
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
    DrawTexture(t, 31, 17, 0, 0, 4, 2, 3, 4, 0, 1, 1, 1, 1, c.flags);
    ExpectRect(ReadFrame(), 31, 17, 12, 8, [&](int px, int py) {
      int i = px / 3, j = py / 4;
      return Colour4x2(c.mx ? 3 - i : i, c.my ? 1 - j : j);
    });
  }
}

TEST_F(Prims, SubRectangleSelectsItsTexels) {
  TexRef t = Make4x2();
  DrawTexture(t, 50, 60, 1, 1, 2, 1, 4, 4, 0, 1, 1, 1, 1, {});
  ExpectRect(ReadFrame(), 50, 60, 8, 4, [](int px, int) { return Colour4x2(1 + px / 4, 1); });
}

// With the y-down projection a positive angle turns clockwise, about the rectangle's centre:
// the 20 x 10 sprite at (100, 100), centre (110, 105), becomes 10 x 20 at (105, 95), its left
// column on top and its top row on the right.
TEST_F(Prims, Angle90TurnsClockwiseAboutTheCentre) {
  TexRef t = Make4x2();
  DrawTexture(t, 100, 100, 0, 0, 4, 2, 5, 5, 90, 1, 1, 1, 1, {});
  ExpectRect(ReadFrame(), 105, 95, 10, 20,
             [](int px, int py) { return Colour4x2(py / 5, 1 - px / 5); });
}

TEST_F(Prims, Scale5Of64x64Covers320x320FromTheCorner) {
  std::vector<uint32_t> px(64 * 64);
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 64; ++i) px[j * 64 + i] = Px(i * 4, j * 4, 0);
  TexRef t = MakeTexture(px, 64, 64);
  DrawTexture(t, 7, 3, 0, 0, 64, 64, 5, 5, 0, 1, 1, 1, 1, {});
  ExpectRect(ReadFrame(), 7, 3, 320, 320, [](int x, int y) {
    return Rgba{x / 5 * 4, y / 5 * 4, 0, 255};
  });
}

// Texture coordinates beyond the image repeat it mirrored.
TEST_F(Prims, OutsideTheTextureRepeatsMirrored) {
  TexRef t = MakeTexture({Px(255, 0, 0), Px(0, 255, 0)}, 2, 1);
  DrawTexture(t, 1, 1, 0, 0, 6, 1, 2, 2, 0, 1, 1, 1, 1, {});
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
  const Rgba want[6] = {red, green, green, red, red, green};
  ExpectRect(ReadFrame(), 1, 1, 12, 2, [&](int x, int) { return want[x / 2]; });
}

TEST_F(Prims, ColourMultipliesAndAlphaBlends) {
  TexRef white = MakeTexture({Px(255, 255, 255)}, 1, 1);
  TexRef clear = MakeTexture({Px(255, 0, 0, 0)}, 1, 1);
  Clear(0, 0, 1);
  DrawTexture(white, 20, 20, 0, 0, 1, 1, 10, 10, 0, 1, 0, 0, 0.5, {});  // half red over blue
  DrawTexture(white, 40, 20, 0, 0, 1, 1, 10, 10, 0, 0, 1, 0, 1, {});    // opaque green
  DrawTexture(clear, 60, 20, 0, 0, 1, 1, 10, 10, 0, 1, 1, 1, 1, {});    // a transparent texel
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
  DrawTexture(none, 0, 0, 0, 0, 64, 64, 5, 5, 30, 1, 1, 1, 1, mirrorX);
  Frame f = ReadFrame();
  for (int y = 0; y < winH; y += 7)
    for (int x = 0; x < winW; x += 7) ASSERT_EQ(f.At(x, y), bg) << "at " << x << ", " << y;
}

// Each primitive leaves blending and texturing off, texture 0 bound and the model-view matrix
// as it was.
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
       [](const TexRef& t) { DrawTexture(t, 5, 5, 0, 0, 4, 2, 2, 3, 45, 1, 1, 1, 1, mirrorY); }},
      {"DrawText", [](const TexRef&) { DrawText(u"ab", 5, 5); }},
      {"DrawLine", [](const TexRef&) { DrawLine(0, 0, 30, 30, 3, 1, 0, 0, 0.5); }},
      {"DrawRect", [](const TexRef&) { DrawRect(1, 1, 20, 20, 2, 0, 1, 0, 1); }}};
  for (auto& [name, draw] : prims) {
    SCOPED_TRACE(name);
    draw(t);
    EXPECT_FALSE(MekGL::glIsEnabled(MekGL::GL_BLEND));
    EXPECT_FALSE(MekGL::glIsEnabled(MekGL::GL_TEXTURE_2D));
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
