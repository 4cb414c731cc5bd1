// One picture of the editor: background, the onion skin, aiming guides, cell outline, flag, hit
// box, weapon, the model's frame with its tinted mask, the point path, the status lines and, when
// asked for, the key help over them; then the preview animation advances and the buffers are
// swapped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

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

// ---- the overlays ----

// A rectangle of window pixels, columns x0 to x1 and rows y0 to y1 (exclusive), in 64 bits: a
// loaded point may lie anywhere in the 32-bit range, and its place in the window further still.
struct Box {
  int64_t x0, y0, x1, y1;
  Box Grown(int64_t d) const { return Box{x0 - d, y0 - d, x1 + d, y1 + d}; }
};

// What is drawn past the window by this much is left out; a line reaching further is cut there.
constexpr int64_t viewMargin = 64;

// Adds the part of `b` that can show to `out`.
void Visible(const Box& b, std::vector<Rect>& out) {
  const int64_t x0 = std::max(b.x0, -viewMargin), y0 = std::max(b.y0, -viewMargin);
  const int64_t x1 = std::min(b.x1, viewW + viewMargin), y1 = std::min(b.y1, viewH + viewMargin);
  if (x0 >= x1 || y0 >= y1) return;
  out.push_back(Rect{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                     static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)});
}

// The window pixels of model pixel p.
Box PixelBox(const Point& p) {
  const int64_t s = mdlScale, x = wx + p.x * s, y = wy + p.y * s;
  return Box{x, y, x + s, y + s};
}

// The point path: light marks and lines with a dark edge, which show on any background and on
// the sprites. Sizes are in window pixels, whatever the scale: even widths, so that a line along
// a pixel edge covers whole pixels.
constexpr double light[3] = {1.0, 230 / 255.0, 77 / 255.0};
constexpr double dark[3] = {0.0, 0.0, 0.0};
constexpr int32_t pathWidth = 2, pathEdgeWidth = 4;
constexpr int32_t markHalf = 2;  // a frame's mark: a square of twice this about its point
constexpr int32_t edge = 1;      // the dark edge about each light part
// The point being edited: its exact pixel, and a ring this wide about it, past the marks of the
// model pixels next to it (RingGap).
constexpr int32_t ringWidth = 2;
int32_t RingGap() { return mdlScale + 2; }

// The pixel edge nearest the centre of model pixel p: where the path meets it.
void Centre(const Point& p, int64_t& x, int64_t& y) {
  const Box b = PixelBox(p);
  x = b.x0 + mdlScale / 2;
  y = b.y0 + mdlScale / 2;
}

// The part of the segment from (x0, y0) to (x1, y1) inside the window grown by viewMargin, to
// `out`: GL's coordinates hold a far point only roughly, and its line would lose its way.
void ClippedLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, std::vector<Segment>& out) {
  const double dx = double(x1 - x0), dy = double(y1 - y0);
  const double lo[2] = {-double(viewMargin), -double(viewMargin)};
  const double hi[2] = {double(viewW + viewMargin), double(viewH + viewMargin)};
  const double p0[2] = {double(x0), double(y0)}, d[2] = {dx, dy};
  double t0 = 0, t1 = 1;
  for (int k = 0; k < 2; ++k) {
    if (d[k] == 0) {
      if (p0[k] < lo[k] || p0[k] > hi[k]) return;
      continue;
    }
    double a = (lo[k] - p0[k]) / d[k], b = (hi[k] - p0[k]) / d[k];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
  }
  if (t0 > t1) return;
  auto at = [&](int k, double t) { return static_cast<int32_t>(std::lround(p0[k] + t * d[k])); };
  out.push_back(Segment{at(0, t0), at(1, t0), at(0, t1), at(1, t1)});
}

// The band between box b grown by `in` and grown by `out`, as four rectangles.
void Ring(const Box& b, int64_t in, int64_t out, std::vector<Rect>& rects) {
  const Box i = b.Grown(in), o = b.Grown(out);
  Visible(Box{o.x0, o.y0, o.x1, i.y0}, rects);  // top
  Visible(Box{o.x0, i.y1, o.x1, o.y1}, rects);  // bottom
  Visible(Box{o.x0, i.y0, i.x0, i.y1}, rects);  // left
  Visible(Box{i.x1, i.y0, o.x1, i.y1}, rects);  // right
}

// What one picture of the path draws, in this order, kept from picture to picture only for its
// capacity: the lines, the dark edges of the marks and the ring, the marks and the ring, the
// dark edge of the exact pixel, the pixel.
struct PathParts {
  std::vector<Segment> lines;
  std::vector<Rect> markEdges, marks, pixelEdge, pixel;
};
PathParts parts;

// For the selected weapon's points in the shown animation, a mark at every frame's point, joined
// in frame order and back to frame 0, as playback loops; in flag mode, or without weapon points,
// only the point being edited. The point being edited: its exact pixel and a ring about it.
// A frame's point where the one before it was (as often) adds neither a mark nor a line.
void FramePath(const Vec<Point>& points, PathParts& p) {
  const int32_t n = points.Length();
  for (int32_t f = 0; f < n; ++f) {
    const Point& at = points[f];
    const Point& next = points[(f + 1) % n];
    int64_t x = 0, y = 0;
    Centre(at, x, y);
    if (f == 0 || !(at == points[f - 1])) {
      const Box mark{x - markHalf, y - markHalf, x + markHalf, y + markHalf};
      Visible(mark.Grown(edge), p.markEdges);
      Visible(mark, p.marks);
    }
    // Two frames: one line there and back.
    if (at == next || (n == 2 && f == 1)) continue;
    int64_t nx = 0, ny = 0;
    Centre(next, nx, ny);
    ClippedLine(x, y, nx, ny, p.lines);
  }
}

void Path(const Vec<Point>* points) {
  const Point* edited = CurPoint();
  if (edited == nullptr) return;
  PathParts& p = parts;
  for (auto* v : {&p.markEdges, &p.marks, &p.pixelEdge, &p.pixel}) v->clear();
  p.lines.clear();
  try {
    if (points != nullptr && !flagMode) FramePath(*points, p);
    // The other frames' marks show inside the ring, the exact pixel over everything.
    const Box px = PixelBox(*edited);
    const int32_t gap = RingGap();
    Ring(px, gap - edge, gap + ringWidth + edge, p.markEdges);
    Ring(px, gap, gap + ringWidth, p.marks);
    Visible(px.Grown(edge), p.pixelEdge);
    Visible(px, p.pixel);
  } catch (const std::bad_alloc&) {
    return;  // no memory for the path of so many frames: the picture goes without it
  }

  const int32_t nl = static_cast<int32_t>(p.lines.size());
  DrawLines(p.lines.data(), nl, pathEdgeWidth, dark[0], dark[1], dark[2], 1);
  DrawLines(p.lines.data(), nl, pathWidth, light[0], light[1], light[2], 1);
  for (const std::vector<Rect>* v : {&p.markEdges, &p.marks, &p.pixelEdge, &p.pixel}) {
    const double* c = (v == &p.markEdges || v == &p.pixelEdge) ? dark : light;
    FillRects(v->data(), static_cast<int32_t>(v->size()), c[0], c[1], c[2], 1);
  }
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

bool showPath = false;
bool showOnion = false;

void Draw() {
  // The background of this picture: the loop draws only after events, so a colour left for the
  // next picture could stay on screen for good.
  MekGL::glClearColor(static_cast<float>(Br), static_cast<float>(Bg), static_cast<float>(Bb), 1.0f);
  MekGL::glClear(MekGL::GL_COLOR_BUFFER_BIT);
  if (showOnion) DrawOnion();  // behind everything
  const Vec<Point>* points = ShownPoints();
  GuidesAndOutline(points != nullptr);
  if (flagMode) Flag();
  HitBox();
  if (points) Weapon(*points);
  Model();
  if (showPath) Path(points);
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
