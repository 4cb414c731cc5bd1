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

}  // namespace

// ---- the sample model's pictures against the recorded reference ----

namespace {

// One state of the editor to draw: which animation, frame and weapon, flag mode with its angle,
// text and model scale, playback.
struct Shot {
  std::string name;
  int anim = 0, frame = 0, weap = 0;
  bool flag = false;
  int angle = 0;
  int text = 2, scale = 5;
  bool play = false;
  bool help = false;
};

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
    Update();
    Draw();
    return ReadTopDown();
  }
};

// Every picture of the set is the recorded one, pixel for pixel. With GB_RECORD_PICTURES set to a
// directory the pictures are written there instead, to make a new reference.
TEST_F(ReferencePictures, SampleModelPicturesAreThoseRecorded) {
  const char* record = std::getenv("GB_RECORD_PICTURES");
  for (const Shot& s : Shots()) {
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

}  // namespace
