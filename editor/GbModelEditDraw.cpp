// One picture of the editor: background, aiming guides, cell outline, flag, hit box, weapon,
// the model's frame with its tinted mask, the status lines and, when asked for, the key help over
// them; then the preview animation advances and the buffers are swapped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "GbModelEdit.h"
#include "MekGL.h"
#include "MekSDL.h"

namespace GbModelEdit {

namespace {

// White, and the width of every line of the scene.
constexpr double white[4] = {1, 1, 1, 1};
constexpr int32_t lineWidth = 1;

// The aiming guides run from the cell centre to a model pixel on a circle of guideRadius at the
// angles of the upward and downward aim (radians, y downwards), and level to column levelAimX.
constexpr int32_t guideRadius = 42;
constexpr double upAimAngle = -0.9599;   // model pixel (56, -3)
constexpr double downAimAngle = 0.6108;  // model pixel (66, 56)
constexpr int32_t levelAimX = 74;

// Death animations hold their last frame this many iterations longer before starting again.
constexpr int32_t deathHold = 108;

// The selected weapon has points in the shown animation.
const Vec<Point>* ShownPoints() {
  if (curWeap < 0) return nullptr;
  const Vec<Point>& p = anim[curAnim].weap[curWeap].points;
  return p.empty() ? nullptr : &p;
}

// Window pixel of model pixel `px` from the cell corner `origin`, worked out in 64 bits: a loaded
// point may lie anywhere in the 32-bit range. A position past that range is off any window and
// is drawn at its edge.
int32_t At(int32_t origin, int32_t px, int32_t s) {
  const int64_t v = origin + int64_t{px} * s;
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The guides from the cell centre (none without weapon points), then the outline of the cell,
// in one batch.
void GuidesAndOutline(bool guides) {
  const int32_t s = mdlScale;
  const int32_t cx = wx + cellCentre * s, cy = wy + cellCentre * s;
  Segment segs[7];
  int32_t n = 0;
  if (guides) {
    for (double t : {upAimAngle, downAimAngle}) {
      int32_t px = static_cast<int32_t>(std::floor(guideRadius * std::cos(t))) + cellCentre;
      int32_t py = static_cast<int32_t>(std::floor(guideRadius * std::sin(t))) + cellCentre;
      segs[n++] = Segment{cx, cy, wx + px * s, wy + py * s};
    }
    segs[n++] = Segment{cx, cy, wx + levelAimX * s, wy + cellCentre * s};
  }
  const int32_t x1 = wx + cellSize * s, y1 = wy + cellSize * s;
  segs[n++] = Segment{wx, wy, x1, wy};
  segs[n++] = Segment{x1, wy, x1, y1};
  segs[n++] = Segment{x1, y1, wx, y1};
  segs[n++] = Segment{wx, y1, wx, wy};
  DrawLines(segs, n, lineWidth, white[0], white[1], white[2], white[3]);
}

// Mirrored, so column 48 of the drawn sprite falls on the flag point.
void Flag() {
  const int32_t s = mdlScale;
  const Point c = FlagCorner();
  DrawSprite({.tex = flagTex,
              .x = At(wx, c.x, s),
              .y = At(wy, c.y, s),
              .fw = cellSize,
              .fh = cellSize,
              .sw = s,
              .sh = s,
              .angle = flagAngle,
              .flags = mirrorX});
}

void HitBox() {
  const int32_t s = mdlScale;
  const Rect& r = IsDeath(curAnim) ? corpse : player;
  DrawRect(wx + r.x * s, wy + r.y * s, wx + (r.x + r.w) * s, wy + (r.y + r.h) * s, lineWidth,
           white[0], white[1], white[2], white[3]);
}

// The whole weapon sprite, its base pixel on the frame's point.
void Weapon(const Vec<Point>& points) {
  const int32_t s = mdlScale;
  const TexRef& tex = weap[curWeap][WeapDir(curAnim)][WeapState(curAnim)].tex;
  if (!tex) return;  // no sprite, so no size to cut the source from
  const Point c = WeapCorner(curWeap, points[curFrame]);
  DrawSprite({.tex = tex,
              .x = At(wx, c.x, s),
              .y = At(wy, c.y, s),
              .fw = tex->w,
              .fh = tex->h,
              .sw = s,
              .sh = s});
}

// The frame's cell of the sheet, then of the mask sheet, tinted.
void Model() {
  const int32_t s = mdlScale;
  const Anim& a = anim[curAnim];
  const int32_t fx = cellSize * curFrame;
  SpriteArgs cell{
      .tex = a.a[0], .x = wx, .y = wy, .fx = fx, .fw = cellSize, .fh = cellSize, .sw = s, .sh = s};
  DrawSprite(cell);
  cell.tex = a.m[0];
  cell.cr = Mr;
  cell.cg = Mg;
  cell.cb = Mb;
  DrawSprite(cell);
}

// Runs after the picture, so a new frame first shows in the next one.
void AnimStep() {
  if (!animate) return;
  const Anim& a = anim[curAnim];
  if (curDelay > a.wait) {
    curFrame = a.frames > 0 ? (curFrame + 1) % a.frames : 0;
    curDelay = (IsDeath(curAnim) && curFrame == a.frames - 1) ? -deathHold : 0;
  }
  curDelay = curDelay + 1;
}

// A status line, written into a buffer of its own: the longest, a 31-character weapon name or
// two 11-character numbers, fits with room to spare.
struct StatusLine {
  static constexpr int cap = 64;
  char16_t s[cap];
  int n = 0;

  StatusLine& operator<<(const char16_t* t) {
    while (*t != 0 && n < cap - 1) s[n++] = *t++;
    s[n] = 0;
    return *this;
  }
  // In decimal, with a leading minus sign when negative.
  StatusLine& operator<<(int64_t v) {
    char16_t digits[24];
    int k = 0;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
      digits[k++] = static_cast<char16_t>(u'0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0) digits[k++] = u'-';
    while (k > 0 && n < cap - 1) s[n++] = digits[--k];
    s[n] = 0;
    return *this;
  }
};

}  // namespace

void Draw() {
  // The background of this picture: the loop draws only after events, so a colour left for the
  // next picture could stay on screen for good.
  MekGL::glClearColor(static_cast<float>(Br), static_cast<float>(Bg), static_cast<float>(Bb), 1.0f);
  MekGL::glClear(MekGL::GL_COLOR_BUFFER_BIT);
  const Vec<Point>* points = ShownPoints();
  GuidesAndOutline(points != nullptr);
  if (flagMode) Flag();
  HitBox();
  if (points) Weapon(*points);
  Model();
  DrawState();
  if (helpShown) DrawHelp();
  AnimStep();
  window->GLSwap();
}

void DrawState() {
  int32_t w = 0, h = 0;
  TextSize(u"", w, h);

  StatusLine anims;
  anims << u"Anim: " << int64_t{curAnim} << u"/9 " << (animate ? u"(auto)" : u"");

  StatusLine frames;
  frames << u"Frame: " << int64_t{curFrame} << u"/" << int64_t{anim[curAnim].frames} - 1;

  StatusLine weapon;
  weapon << u"Weap: " << (curWeap >= 0 ? weapName[curWeap] : u"--");

  StatusLine point;
  point << u"Current point: ";
  if (const Point* p = CurPoint()) {
    point << int64_t{p->x} << u":" << int64_t{p->y};
  } else {
    point << u"--:--";
  }
  const char16_t* const lines[4] = {anims.s, frames.s, weapon.s, point.s};
  DrawTextLines(lines, 4, 0, 0, h);
}

}  // namespace GbModelEdit
