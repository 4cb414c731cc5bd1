// Pictures the editor draws, read back from a real GL context (SDL's offscreen driver, Mesa):
// background, cell outline and hit box, the weapon on its point, the mirrored flag and the
// status lines, each where the state puts it; and the sample model's pictures, the key help over
// them too, pixel for pixel as recorded.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GL.h"
#include "GbModelEdit.h"
#include "MekGL.h"
#include "MekSDL.h"
#include "SceneSupport.h"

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
    ASSERT_TRUE(TestSupport::StartGL()) << "no GL context on the offscreen driver";
    ResetState();
    TestWindow().inner = TestSupport::GLWindow();
    GbModelEdit::Setup();
    Update();  // the cell at (160, 80) for scale 5
    Br = Bg = Bb = 0;
    curWeap = noWeap;
  }
  Picture Show() {
    Draw();
    return Read();
  }
};

// Each picture is cleared with the background of the state it shows, from the first one on
// (whatever clear colour GL had) and right after the background key.
TEST_F(PictureTest, EveryPictureHasTheBackgroundOfItsState) {
  MekGL::glClearColor(0, 0, 0, 0);  // GL's initial clear colour
  Br = 51 / 255.0, Bg = 102 / 255.0, Bb = 153 / 255.0;
  Draw();
  EXPECT_EQ(Str(Read().At(600, 460)), Str(Rgb{51, 102, 153})) << "the first picture";
  Key(MekSDL::B);
  Rgb next{int(std::lround(Br * 255)), int(std::lround(Bg * 255)), int(std::lround(Bb * 255))};
  Draw();
  EXPECT_EQ(Str(Read().At(600, 460)), Str(next)) << "the picture right after the key";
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

// ---- the overlays ----

// Within one of each channel: blending rounds.
bool Near(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
}

// c shown at a third of its opacity over the background bg.
Rgb Faint(const Rgb& c, const Rgb& bg) {
  auto mix = [](int a, int b) { return int(std::lround(a / 3.0 + 2.0 * b / 3.0)); };
  return Rgb{mix(c.r, bg.r), mix(c.g, bg.g), mix(c.b, bg.b)};
}

const Rgb bgColour{60, 90, 120};
const Rgb sheetColour[3] = {{240, 30, 30}, {30, 240, 30}, {30, 30, 240}};
const Rgb maskColour{200, 100, 0};  // grey 200 tinted (1, 0.5, 0)
const Rgb gunColour{250, 250, 0};

// Three frames at scale 2 (the cell at (256, 176)): frame f's sheet has a block of its own colour
// over model columns 8 + 8f to 24 + 8f and rows 10 to 30, its mask the block's top-left 4 x 4;
// CSaw is selected, a 4 x 4 sprite whose base (8, 4) is on the frame's point (f, 20 + f).
class OnionTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    if (IsSkipped()) return;
    mdlScale = 2;
    Update();
    GiveFrames(standAnim, 3, 0);
    anim[0].a[0] = Texture(192, 64, [](int x, int y) {
      const int f = x / 64, c = x % 64;
      const Rgb k = sheetColour[f];
      return c >= 8 + 8 * f && c < 24 + 8 * f && y >= 10 && y < 30 ? Px(k.r, k.g, k.b)
                                                                   : Px(0, 0, 0, 0);
    });
    anim[0].m[0] = Texture(192, 64, [](int x, int y) {
      const int f = x / 64, c = x % 64;
      return c >= 8 + 8 * f && c < 12 + 8 * f && y >= 10 && y < 14 ? Px(200, 200, 200)
                                                                   : Px(0, 0, 0, 0);
    });
    Mr = 1, Mg = 0.5, Mb = 0;
    weap[0][0][0].tex = Texture(4, 4, [](int, int) { return Px(250, 250, 0); });
    curWeap = 0;
    Br = bgColour.r / 255.0, Bg = bgColour.g / 255.0, Bb = bgColour.b / 255.0;
    showOnion = true;
  }
  // The middle of model pixel (x, y).
  static Rgb At(const Picture& p, int x, int y) {
    return p.At(wx + x * mdlScale + 1, wy + y * mdlScale + 1);
  }
};

TEST_F(OnionTest, TheFramesAroundShowWholeAtAThirdOfTheirOpacityBehindTheShownOne) {
  struct Case {
    int shown;
    const char* where;
    int x, y;
    Rgb want;
    bool exact;  // the shown frame or the background, unblended
  };
  const Rgb bg = bgColour;
  const Case cases[] = {
      {1, "the previous frame's sheet alone", 10, 20, Faint(sheetColour[0], bg), false},
      {1, "the next frame's sheet alone", 38, 16, Faint(sheetColour[2], bg), false},
      {1, "the previous frame's mask: the frame whole, faint once", 9, 11, Faint(maskColour, bg),
       false},
      {1, "the previous frame's weapon alone", -8, 16, Faint(gunColour, bg), false},
      {1, "the next frame's weapon alone", -3, 21, Faint(gunColour, bg), false},
      {1, "the shown frame's sheet over both", 26, 20, sheetColour[1], true},
      {1, "the shown frame's mask", 17, 12, maskColour, true},
      {1, "the shown frame's weapon", -7, 17, gunColour, true},
      {1, "no ink in the cell", 45, 5, bg, true},
      {1, "no ink beside the cell, among the weapons", -5, 25, bg, true},
      // where the two overlap, the next one shows; at the ends they wrap
      {0, "the next frame over the previous one", 28, 20, Faint(sheetColour[1], bg), false},
      {0, "the previous frame, the last one", 36, 20, Faint(sheetColour[2], bg), false},
      {2, "the next frame, the first one, over the previous one", 20, 20, Faint(sheetColour[0], bg),
       false},
      {2, "the shown frame", 36, 20, sheetColour[2], true},
  };
  for (const Case& c : cases) {
    SetUp();
    curFrame = c.shown;
    Picture p = Show();
    const Rgb got = At(p, c.x, c.y);
    EXPECT_TRUE(c.exact ? got == c.want : Near(got, c.want))
        << "frame " << c.shown << ", " << c.where << " (" << c.x << ", " << c.y << "): got "
        << Str(got) << ", expected " << Str(c.want);
  }
}

TEST_F(OnionTest, ItFadesToTheBackgroundOfEachPictureAndFollowsPlayback) {
  curFrame = 1;
  Show();
  const Rgb next{200, 40, 10};
  Br = next.r / 255.0, Bg = next.g / 255.0, Bb = next.b / 255.0;
  animate = true;
  curDelay = anim[0].wait + 1;  // this picture is the last of frame 1
  Draw();
  Picture p = Read();
  EXPECT_EQ(Str(At(p, 45, 5)), Str(next)) << "no ink: the new background";
  EXPECT_TRUE(Near(At(p, 10, 20), Faint(sheetColour[0], next))) << Str(At(p, 10, 20));
  ASSERT_EQ(curFrame, 2) << "playback moved on";
  Draw();
  p = Read();
  EXPECT_TRUE(Near(At(p, 20, 20), Faint(sheetColour[0], next)))
      << "frame 2 shown, frame 0 after it: " << Str(At(p, 20, 20));
  EXPECT_EQ(Str(At(p, 36, 20)), Str(sheetColour[2]));
}

TEST_F(OnionTest, ItFollowsEveryChangeAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> change;
    int x, y;  // a model pixel that shows the change
    Rgb want;
  } cases[] = {
      {"the previous frame's point moved: its weapon", [] { anim[0].weap[0].points[0].y += 1; }, -8,
       20, Faint(gunColour, bgColour)},
      {"a new tint",
       [] {
         Mr = 0;
         Mg = 1;
       },
       9, 11, Faint(Rgb{0, 200, 0}, bgColour)},
      {"a sheet loaded again",
       [] {
         anim[0].a[0] = Texture(192, 64, [](int x, int y) {
           return x < 64 && y >= 40 && y < 50 ? Px(250, 250, 250) : Px(0, 0, 0, 0);
         });
       },
       2, 45, Faint(Rgb{250, 250, 250}, bgColour)},
      {"a larger model", [] { mdlScale = 3; }, 10, 20, Faint(sheetColour[0], bgColour)},
  };
  for (const Case& c : cases) {
    SetUp();
    curFrame = 1;
    Show();
    c.change();
    Update();
    const Picture p = Show();
    const Rgb got = At(p, c.x, c.y);
    EXPECT_TRUE(Near(got, c.want))
        << c.name << ": got " << Str(got) << ", expected " << Str(c.want);
  }
}

TEST_F(OnionTest, OneFrameOrNoneShowsNoOnionSkin) {
  for (int frames : {1, 0}) {
    SetUp();
    GiveFrames(standAnim, frames, 0);
    showOnion = false;
    const Picture off = Show();
    showOnion = true;
    EXPECT_TRUE(Show().px == off.px) << frames << " frames";
  }
}

// The point path's colours.
const Rgb light{255, 230, 77};
const Rgb grey{100, 100, 100};

// At scale 5 (the cell at (160, 80)), StandAnim's four frames with the weapon point of Sg at the
// corners of a square, frame 2 shown. Model pixel p covers window columns 160 + 5 p.x to
// 164 + 5 p.x; the path meets it at the pixel edge 162 + 5 p.x (rows likewise from 80).
class PathTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    if (IsSkipped()) return;
    GiveFrames(standAnim, 4, 1);
    Vec<Point>& p = anim[0].weap[2].points;
    p[0] = Point{10, 10};
    p[1] = Point{40, 10};
    p[2] = Point{40, 40};
    p[3] = Point{10, 40};
    curWeap = 2;
    curFrame = 2;
    Br = Bg = Bb = grey.r / 255.0;
    showPath = true;
  }
};

TEST_F(PathTest, MarksJoinedInFrameOrderBackToTheFirstAndTheExactPixelOfTheShownOne) {
  const Picture p = Show();
  struct Spot {
    const char* what;
    int x, y;
    Rgb want;
  };
  const Spot spots[] = {
      // frame 2 at (40, 40): window pixels 360 to 364, rows 280 to 284
      {"the exact pixel, top-left", 360, 280, light},
      {"the exact pixel, bottom-right", 364, 284, light},
      {"the exact pixel's dark edge", 365, 284, black},
      {"the ring, left of the pixel", 351, 284, light},
      {"the ring, 2 pixels wide", 352, 284, light},
      {"the ring's dark edges", 350, 284, black},
      {"inside the ring", 356, 285, grey},
      {"the ring, below the pixel", 362, 293, light},
      // frame 0 at (10, 10): its mark from 210 to 213, rows 130 to 133
      {"frame 0's mark", 210, 130, light},
      {"frame 0's mark, its dark edge", 209, 129, black},
      // the lines, 2 pixels wide with a dark edge: 0 to 1 along row 132, 3 back to 0 along
      // column 212
      {"the line from frame 0 to 1", 287, 131, light},
      {"the line from frame 0 to 1", 287, 132, light},
      {"its dark edge", 287, 130, black},
      {"its dark edge", 287, 133, black},
      {"beside the line", 287, 134, grey},
      {"the line from frame 3 back to frame 0", 211, 207, light},
      {"the line from frame 3 back to frame 0", 212, 207, light},
      {"the line from frame 1 to 2", 361, 207, light},
      {"the line from frame 2 to 3", 287, 281, light},
      {"inside the square", 287, 207, grey},
  };
  for (const Spot& s : spots)
    EXPECT_EQ(Str(p.At(s.x, s.y)), Str(s.want)) << s.what << " (" << s.x << ", " << s.y << ")";
}

TEST_F(PathTest, OnlyThePointBeingEditedOutsideTheWeaponsPoints) {
  struct Case {
    const char* name;
    std::function<void()> select;
    bool marked;  // the flag point at (20, 30): window pixels 260 to 264, rows 230 to 234
  } cases[] = {
      {"flag mode", [] { flagMode = true; }, true},
      {"flag mode without a weapon",
       [] {
         flagMode = true;
         curWeap = noWeap;
       },
       true},
      {"no weapon", [] { curWeap = noWeap; }, false},
      {"a death animation", [] { curAnim = die1Anim; }, false},
  };
  for (const Case& c : cases) {
    SetUp();
    GiveFrames(die1Anim, 3, 1);
    flagPoint = Point{20, 30};
    c.select();
    const Picture p = Show();
    EXPECT_EQ(Str(p.At(262, 232)), Str(c.marked ? light : grey)) << c.name << ": the exact pixel";
    EXPECT_EQ(Str(p.At(252, 232)), Str(c.marked ? light : grey)) << c.name << ": the ring";
    EXPECT_EQ(Str(p.At(287, 131)), Str(grey)) << c.name << ": no line";
    EXPECT_EQ(Str(p.At(210, 130)), Str(grey)) << c.name << ": no mark of a frame";
  }
}

TEST_F(PathTest, ALineToAPointFarOutsideLeavesTheWindowTowardsIt) {
  anim[0].weap[2].points[1] = Point{std::numeric_limits<int32_t>::max(), 10};
  anim[0].weap[2].points[2] = Point{40, 60};  // window rows 380 to 384, the path at 382
  const Picture p = Show();
  EXPECT_EQ(Str(p.At(630, 131)), Str(light)) << "frame 0 to 1, along row 132 to the right";
  EXPECT_EQ(Str(p.At(630, 381)), Str(light)) << "frame 1 to 2, level from the right";
  EXPECT_EQ(Str(p.At(630, 378)), Str(grey)) << "frame 1 to 2, level from the right";
  EXPECT_EQ(Str(p.At(360, 380)), Str(light)) << "frame 2's exact pixel";
}

}  // namespace

// ---- the sample model's pictures against the recorded reference ----

namespace {

// One state of the editor to draw: which animation, frame and weapon, flag mode with its angle,
// text and model scale, playback, the overlays, and a point of the shown animation moved from
// where the sample has it (the selected weapon's in frame `jumpFrame`, by `jump`).
struct Shot {
  std::string name;
  int anim = 0, frame = 0, weap = 0;
  bool flag = false;
  int angle = 0;
  int text = 2, scale = 5;
  bool play = false;
  bool help = false;
  bool path = false, onion = false;
  int jumpFrame = -1;
  Point jump;
};

// The overlays on the sample: the path of a weapon point (as loaded, and with one frame's point
// off by 3 pixels), of the flag point alone, the onion skin of six, two and death frames, both
// together on the busiest picture, and at the smallest and a large scale.
std::vector<Shot> OverlayShots() {
  auto shot = [](const char* name, int anim, int frame, int weap, bool path, bool onion) {
    Shot s;
    s.name = name;
    s.anim = anim;
    s.frame = frame;
    s.weap = weap;
    s.path = path;
    s.onion = onion;
    return s;
  };
  std::vector<Shot> v;
  v.push_back(shot("path_walk", 1, 2, 1, true, false));
  Shot jump = shot("path_jump", 1, 3, 5, true, false);
  jump.jumpFrame = 3;
  jump.jump = Point{3, -3};
  v.push_back(jump);
  Shot flag = shot("path_flag", 4, 1, 4, true, false);
  flag.flag = true;
  flag.angle = 20;
  v.push_back(flag);
  v.push_back(shot("onion_walk", 1, 0, 1, false, true));
  v.push_back(shot("onion_stand", 0, 1, 3, false, true));
  v.push_back(shot("onion_die", 2, 3, 0, false, true));
  Shot both = shot("both_attack", 4, 0, 4, true, true);
  both.flag = true;
  both.angle = 300;
  both.play = true;
  v.push_back(both);
  Shot small = shot("both_scale1", 7, 1, 7, true, true);
  small.scale = 1;
  small.text = 1;
  small.jumpFrame = 0;
  small.jump = Point{-5, 4};
  v.push_back(small);
  Shot large = shot("both_scale6", 1, 4, 9, true, true);
  large.scale = 6;
  large.jumpFrame = 5;
  large.jump = Point{-2, 3};
  v.push_back(large);
  return v;
}

// Every animation with and without the flag, then every text scale with every model scale.
std::vector<Shot> Shots() {
  std::vector<Shot> v;
  for (int a = 0; a < numAnims; ++a)
    for (bool flag : {false, true}) {
      Shot s;
      s.name = "anim" + std::to_string(a) + (flag ? "_flag" : "");
      s.anim = a;
      s.frame = a % 3;  // clamped to the animation's frames when drawn
      s.weap = a == 1 ? noWeap : a;
      s.flag = flag;
      s.angle = flag ? 37 * a : 0;
      v.push_back(s);
    }
  for (int t = 1; t <= 3; ++t)
    for (int m = 1; m <= 6; ++m) {
      Shot s;
      s.name = "text" + std::to_string(t) + "_scale" + std::to_string(m);
      s.anim = 4 + (m + t) % 5;  // the attack and aiming animations, with their weapon sprites
      s.frame = m % 2;
      s.weap = (m + 3 * t) % numWeaps;
      s.flag = (m + t) % 2 == 0;
      s.angle = s.flag ? 300 : 0;
      s.text = t;
      s.scale = m;
      s.play = t == 3;
      v.push_back(s);
    }
  // The key help over the scene: whole at text scale 1, cut at the larger ones.
  for (int t = 1; t <= 3; ++t) {
    Shot s;
    s.name = "help_text" + std::to_string(t);
    s.anim = 4;
    s.weap = 3;
    s.flag = t == 2;
    s.angle = 120;
    s.text = t;
    s.help = true;
    v.push_back(s);
  }
  return v;
}

// Top row first, four bytes per pixel (red, green, blue, alpha).
struct Rgba8 {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};

Rgba8 ReadTopDown() {
  Picture p = Read();
  Rgba8 out{winW, winH, std::vector<uint8_t>(p.px.size())};
  const size_t row = static_cast<size_t>(winW) * 4;
  for (int y = 0; y < winH; ++y)
    std::copy_n(p.px.begin() + static_cast<ptrdiff_t>((winH - 1 - y) * row), row,
                out.px.begin() + static_cast<ptrdiff_t>(y * row));
  return out;
}

bool SavePng(const Rgba8& pic, const std::string& file) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(pic.px.data()), pic.w, pic.h, 32, pic.w * 4, SDL_PIXELFORMAT_ABGR8888);
  if (s == nullptr) return false;
  bool ok = IMG_SavePNG(s, file.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

// False when the file cannot be read as an image.
bool LoadPng(const std::string& file, Rgba8& pic) {
  SDL_Surface* raw = IMG_Load(file.c_str());
  if (raw == nullptr) return false;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ABGR8888, 0);
  SDL_FreeSurface(raw);
  if (s == nullptr) return false;
  pic.w = s->w;
  pic.h = s->h;
  pic.px.resize(static_cast<size_t>(s->w) * s->h * 4);
  for (int y = 0; y < s->h; ++y)
    std::memcpy(pic.px.data() + static_cast<size_t>(y) * s->w * 4,
                static_cast<const uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch,
                static_cast<size_t>(s->w) * 4);
  SDL_FreeSurface(s);
  return true;
}

// "" when equal; else how many pixels differ and the first few, "got X, expected Y".
std::string DiffPictures(const Rgba8& got, const Rgba8& want) {
  if (got.w != want.w || got.h != want.h)
    return "size " + std::to_string(got.w) + " x " + std::to_string(got.h) + ", expected " +
           std::to_string(want.w) + " x " + std::to_string(want.h);
  std::string out;
  int bad = 0;
  auto str = [](const uint8_t* p) {
    return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) +
           "," + std::to_string(p[3]) + ")";
  };
  for (int y = 0; y < got.h; ++y)
    for (int x = 0; x < got.w; ++x) {
      const size_t i = (static_cast<size_t>(y) * got.w + x) * 4;
      if (std::memcmp(&got.px[i], &want.px[i], 4) == 0) continue;
      if (++bad <= 5)
        out += "(" + std::to_string(x) + "," + std::to_string(y) + "): got " + str(&got.px[i]) +
               ", expected " + str(&want.px[i]) + "; ";
    }
  if (bad > 5) out += std::to_string(bad) + " pixels differ";
  return out;
}

class ReferencePictures : public PictureTest {
 protected:
  std::string cwd;
  void SetUp() override {
    PictureTest::SetUp();
    if (IsSkipped()) return;
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    cwd = buf;
    // The weapon sprites, the flag and the font are found from the data directory.
    ASSERT_EQ(chdir(GB_DATA_DIR), 0) << GB_DATA_DIR;
    font = LoadTexture(u"default");
    ASSERT_TRUE(font) << "the sample font";
    MekBase::Copy(srcPath, nameLen, u"models/ranger");
    LoadModelConfig();
    ASSERT_TRUE(anim[0].a[0]) << "the sample model's sheets";
    // Fixed colours in place of the random ones.
    Mr = 200 / 255.0, Mg = 60 / 255.0, Mb = 30 / 255.0;
    Br = 70 / 255.0, Bg = 110 / 255.0, Bb = 150 / 255.0;
  }
  void TearDown() override {
    PictureTest::TearDown();
    if (!cwd.empty()) {
      EXPECT_EQ(chdir(cwd.c_str()), 0);
    }
  }
  // Draws the state and reads it back.
  Rgba8 Take(const Shot& s) {
    LoadModelConfig();  // the points as the sample has them
    curAnim = s.anim;
    curFrame = anim[s.anim].frames > 0 ? s.frame % anim[s.anim].frames : 0;
    curWeap = s.weap;
    curDelay = 0;
    flagMode = s.flag;
    flagAngle = s.angle;
    textScale = s.text;
    mdlScale = s.scale;
    animate = s.play;
    helpShown = s.help;
    showPath = s.path;
    showOnion = s.onion;
    if (s.jumpFrame >= 0) {
      Point& p = anim[s.anim].weap[s.weap].points[s.jumpFrame];
      p = Point{p.x + s.jump.x, p.y + s.jump.y};
    }
    Update();
    Draw();
    return ReadTopDown();
  }
};

// Every picture of the set is the recorded one, pixel for pixel. With GB_RECORD_PICTURES set to a
// directory the pictures are written there instead, to make a new reference.
TEST_F(ReferencePictures, SampleModelPicturesAreThoseRecorded) {
  const char* record = std::getenv("GB_RECORD_PICTURES");
  std::vector<Shot> shots = Shots();
  for (const Shot& s : OverlayShots()) shots.push_back(s);
  for (const Shot& s : shots) {
    Rgba8 got = Take(s);
    if (record != nullptr) {
      EXPECT_TRUE(SavePng(got, std::string(record) + "/" + s.name + ".png")) << s.name;
      continue;
    }
    Rgba8 want;
    const std::string file = std::string(GB_REFERENCE_DIR) + "/" + s.name + ".png";
    ASSERT_TRUE(LoadPng(file, want)) << "no reference picture " << file;
    EXPECT_EQ(DiffPictures(got, want), "") << s.name;
  }
}

// F1 shows the help and F1 again, or Escape, gives back the picture without it, pixel for pixel.
TEST_F(ReferencePictures, HelpShownAndHiddenGivesThePictureWithoutIt) {
  const Shot plain = Shots()[0];
  Rgba8 want;
  ASSERT_TRUE(LoadPng(std::string(GB_REFERENCE_DIR) + "/" + plain.name + ".png", want));
  for (int hide : {MekSDL::F1, MekSDL::Escape}) {
    Key(MekSDL::F1);
    ASSERT_TRUE(helpShown);
    Draw();
    Key(hide);
    EXPECT_EQ(DiffPictures(Take(plain), want), "") << "hidden by scancode " << hide;
  }
}

// What the overlays have nothing to show for leaves the sample's picture as it is with them off:
// the path without a point being edited, the onion skin of a single frame.
TEST_F(ReferencePictures, OverlaysWithNothingToShowLeaveThePictureAsItIs) {
  struct Case {
    const char* name;
    int anim, weap;
    bool path, onion;
  } cases[] = {
      {"the path without a weapon", 0, noWeap, true, false},
      {"the path in a death animation", 3, 2, true, false},
      {"the onion skin of one frame, with a weapon", 5, 6, false, true},
      {"both, one frame and no weapon", 6, noWeap, true, true},
  };
  for (const Case& c : cases) {
    Shot s;
    s.anim = c.anim;
    s.weap = c.weap;
    const Rgba8 off = Take(s);
    s.path = c.path;
    s.onion = c.onion;
    EXPECT_EQ(DiffPictures(Take(s), off), "") << c.name;
  }
}

}  // namespace
