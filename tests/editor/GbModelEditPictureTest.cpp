// Pictures the editor draws, read back from a real GL context (SDL's offscreen driver, Mesa):
// background, cell outline and hit box, the weapon on its point, the mirrored flag and the
// status lines, each where the state puts it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "editor/GbModelEdit.h"
#include "media/MekGL.h"
#include "media/MekSDL.h"
#include "tests/editor/SceneSupport.h"
#include "tests/support/GL.h"

namespace {

using namespace GbModelEdit;
using namespace SceneTest;

using TestSupport::winH;
using TestSupport::winW;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

std::string Str(const Rgb& c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// The colour buffer, rows counted from the top as the projection counts them.
struct Picture {
  std::vector<uint8_t> px;
  Rgb At(int x, int y) const {
    size_t i = (static_cast<size_t>(winH - 1 - y) * winW + x) * 4;
    return {px[i], px[i + 1], px[i + 2]};
  }
};

Picture Read() {
  Picture p;
  p.px.resize(static_cast<size_t>(winW) * winH * 4);
  MekGL::glFinish();
  MekGL::glReadPixels(0, 0, winW, winH, MekGL::GL_RGBA, MekGL::GL_UNSIGNED_BYTE, p.px.data());
  return p;
}

constexpr uint32_t Px(int r, int g, int b, int a = 255) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(a) << 24;
}

// A w x h texture whose texel (x, y) has the colour f(x, y).
TexRef Texture(int w, int h, const std::function<uint32_t(int, int)>& f) {
  Vec<uint32_t> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v.push_back(f(x, y));
  return CreateTexture(v, w, h);
}

const Rgb white{255, 255, 255}, black{0, 0, 0};

class PictureTest : public ::testing::Test {
 protected:
  // No texture outlives the test: the GL binding is gone by the time statics are destroyed.
  void TearDown() override { ResetState(); }
  void SetUp() override {
    if (!TestSupport::StartGL()) GTEST_SKIP() << "no GL context from SDL's offscreen driver";
    ResetState();
    TestWindow().inner = TestSupport::GLWindow();
    GbModelEdit::Setup();
    Update();  // the cell at (160, 80) for scale 5
    Br = Bg = Bb = 0;
    curWeap = noWeap;
  }
  // Two pictures: the second one is cleared with the background the first one set.
  Picture Show() {
    Draw();
    Draw();
    return Read();
  }
};

TEST_F(PictureTest, FirstPictureIsClearedBlackTheBackgroundShowsFromTheNext) {
  MekGL::glClearColor(0, 0, 0, 0);  // GL's initial clear colour
  Br = 51 / 255.0, Bg = 102 / 255.0, Bb = 153 / 255.0;
  Draw();
  EXPECT_EQ(Str(Read().At(600, 460)), Str(black)) << "the first picture";
  Draw();
  EXPECT_EQ(Str(Read().At(600, 460)), Str(Rgb{51, 102, 153})) << "the second picture";
  // A new background by key shows one picture later.
  Key(MekSDL::B);
  Rgb next{int(std::lround(Br * 255)), int(std::lround(Bg * 255)), int(std::lround(Bb * 255))};
  Draw();
  EXPECT_EQ(Str(Read().At(600, 460)), Str(Rgb{51, 102, 153})) << "right after the key";
  Draw();
  EXPECT_EQ(Str(Read().At(600, 460)), Str(next)) << "one picture later";
}

// The white pixels of row y (or column x) as a list of positions.
std::vector<int> WhiteInRow(const Picture& p, int y) {
  std::vector<int> v;
  for (int x = 0; x < winW; ++x)
    if (p.At(x, y) == white) v.push_back(x);
  return v;
}

std::vector<int> WhiteInColumn(const Picture& p, int x) {
  std::vector<int> v;
  for (int y = 0; y < winH; ++y)
    if (p.At(x, y) == white) v.push_back(y);
  return v;
}

// A one-pixel line along window coordinate c lights the pixel row or column c - 1 or c (the
// coordinate is a pixel edge); every wanted line shows in exactly one of the two, nothing else.
std::string LinesAt(const std::vector<int>& got, std::vector<int> want) {
  std::string out;
  for (int c : want) {
    int n = 0;
    for (int g : got) n += (g == c || g == c - 1);
    if (n != 1) out += "line at " + std::to_string(c) + " lit " + std::to_string(n) + " pixels; ";
  }
  for (int g : got) {
    bool wanted = false;
    for (int c : want) wanted |= (g == c || g == c - 1);
    if (!wanted) out += "stray white pixel at " + std::to_string(g) + "; ";
  }
  return out;
}

TEST_F(PictureTest, OutlineAndHitBoxLieWhereTheStatePutsThem) {
  struct Case {
    const char* name;
    int scale, anim;
    std::vector<int> cols;  // in a row through the middle of the box
    std::vector<int> rows;  // in a column through the middle of the box
  } cases[] = {
      // scale 5, cell (160, 80) to (480, 400); player box (235, 140) to (405, 400)
      {"player box at scale 5", 5, 0, {160, 235, 405, 480}, {80, 140, 400}},
      // corpse box (235, 320) to (405, 400)
      {"corpse box at scale 5", 5, 2, {160, 235, 405, 480}, {80, 320, 400}},
      // scale 3, cell (224, 144) to (416, 336); player box (269, 180) to (371, 336)
      {"player box at scale 3", 3, 1, {224, 269, 371, 416}, {144, 180, 336}},
  };
  for (const Case& c : cases) {
    SetUp();
    mdlScale = c.scale;
    Update();
    curAnim = c.anim;
    Picture p = Show();
    int midY = (c.rows[c.rows.size() - 2] + c.rows.back()) / 2;
    int midX = (c.cols[1] + c.cols[2]) / 2;
    EXPECT_EQ(LinesAt(WhiteInRow(p, midY), c.cols), "") << c.name << ", row " << midY;
    EXPECT_EQ(LinesAt(WhiteInColumn(p, midX), c.rows), "") << c.name << ", column " << midX;
  }
}

// Compares the rectangle [x0, x0 + w) x [y0, y0 + h) with `want(x, y)`; the first few
// differences.
std::string Compare(const Picture& p, int x0, int y0, int w, int h,
                    const std::function<Rgb(int, int)>& want) {
  std::string out;
  int bad = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      Rgb g = p.At(x, y), e = want(x, y);
      if (g == e) continue;
      if (++bad <= 5)
        out += "(" + std::to_string(x) + "," + std::to_string(y) + "): got " + Str(g) +
               ", expected " + Str(e) + "; ";
    }
  if (bad > 5) out += std::to_string(bad) + " pixels differ";
  return out;
}

TEST_F(PictureTest, CSawAtTheOriginIsDrawnFromModelPixelMinus8Minus4) {
  for (int s : {5, 3}) {
    SetUp();
    mdlScale = s;
    Update();
    GiveFrames(0, 1, 1);
    anim[0].weap[0].points[0] = Point{0, 0};
    curWeap = 0;
    // 16 x 8 texels, each its own colour
    weap[0][0][0].tex =
        Texture(16, 8, [](int x, int y) { return Px(100 + 8 * x, 100 + 16 * y, 255); });
    Picture p = Show();
    const int x0 = wx - 8 * s, y0 = wy - 4 * s;
    EXPECT_EQ(Compare(p, x0, y0, 16 * s, 8 * s,
                      [&](int x, int y) {
                        return Rgb{100 + 8 * ((x - x0) / s), 100 + 16 * ((y - y0) / s), 255};
                      }),
              "")
        << "scale " << s;
    EXPECT_NE(Str(p.At(x0 - 1, y0 + 2)), Str(Rgb{100, 100, 255})) << "left of the sprite";
    EXPECT_NE(Str(p.At(x0 + 2, y0 - 1)), Str(Rgb{100, 100, 255})) << "above the sprite";
  }
}

TEST_F(PictureTest, FlagIsMirroredAndHeldAtItsPoint) {
  for (int angle : {0, 90}) {
    SetUp();
    mdlScale = 2;
    Update();  // cell at (256, 176)
    flagMode = true;
    flagPoint = Point{-40, 20};
    flagAngle = angle;
    flagTex = Texture(64, 64, [](int x, int y) { return Px(4 * x, 4 * y, 200); });
    Picture p = Show();
    // x = wx + (fp.x - 64 + 16) s, y = wy + (fp.y - 43 + 1) s
    const int x0 = 256 + (-40 - 48) * 2, y0 = 176 + (20 - 42) * 2;
    const double cx = x0 + 64, cy = y0 + 64, t = angle * M_PI / 180;
    auto want = [&](int x, int y) {
      // undo the turn about the centre, the scale and the mirroring
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      double u = dx * std::cos(t) + dy * std::sin(t), v = -dx * std::sin(t) + dy * std::cos(t);
      int col = static_cast<int>(std::floor(-u / 2 + 32)),
          row = static_cast<int>(std::floor(v / 2 + 32));
      return Rgb{4 * col, 4 * row, 200};
    };
    EXPECT_EQ(Compare(p, x0, y0, 128, 128, want), "") << "angle " << angle;
    if (angle == 0) {
      // column 48 of the drawn sprite, texel column 15, on the flag point; its row 43 one model
      // pixel below it
      const int px = wx + flagPoint.x * 2, py = wy + (flagPoint.y + 1) * 2;
      EXPECT_EQ(Str(p.At(px, py)), Str(Rgb{4 * 15, 4 * 43, 200}));
    }
  }
}

// A font whose glyph for code c has an opaque first row and the bits of c in its second row, so
// the picture can be read back as text.
TexRef CodeFont() {
  return Texture(128, 128, [](int x, int y) {
    int code = (y / 8) * 16 + x / 8, fx = x % 8, fy = y % 8;
    bool on = (fy == 0 && fx < 7) || (fy == 1 && fx < 7 && (code >> fx & 1));
    return on ? Px(255, 255, 255) : Px(0, 0, 0, 0);
  });
}

// The text of the status line whose top row is y, read glyph by glyph at text scale ts.
std::string ReadLine(const Picture& p, int y, int ts) {
  std::string s;
  for (int j = 0; (j + 1) * 8 * ts <= winW; ++j) {
    int gx = j * 8 * ts;
    if (p.At(gx + ts / 2, y + ts / 2) != black) break;  // no glyph: the line has ended
    int code = 0;
    for (int k = 0; k < 7; ++k)
      if (p.At(gx + k * ts + ts / 2, y + ts + ts / 2) == black) code |= 1 << k;
    s += static_cast<char>(code);
  }
  return s;
}

TEST_F(PictureTest, StatusLinesAreDrawnAtRows0H2H3H) {
  for (int ts : {2, 3}) {
    SetUp();
    font = CodeFont();
    textScale = ts;
    Br = Bg = Bb = 1;  // white, so the black glyphs show
    GiveFrames(0, 3, 1);
    curWeap = 3;
    curFrame = 2;
    animate = false;
    Picture p = Show();
    const int h = 8 * ts;
    const char* want[4] = {"Anim: 0/9 ", "Frame: 2/2", "Weap: Ssg", "Current point: 32:22"};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ReadLine(p, i * h, ts), want[i]) << "line " << i << " at row " << i * h;
      EXPECT_EQ(Str(p.At(0, i * h)), Str(black)) << "line " << i << " starts at row " << i * h;
      if (i > 0) {
        EXPECT_EQ(Str(p.At(0, i * h - 1)), Str(white)) << "nothing just above line " << i;
      }
    }
  }
}

}  // namespace
