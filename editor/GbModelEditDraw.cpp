// One picture of the editor: background, aiming guides, cell outline, flag, hit box, weapon,
// the model's frame with its tinted mask and the status lines; then the preview animation
// advances and the buffers are swapped.
#include <cmath>
#include <string>

#include "editor/GbModelEdit.h"
#include "media/MekGL.h"
#include "media/MekSDL.h"

namespace GbModelEdit {

namespace {

constexpr double white[4] = {1, 1, 1, 1};

// Death animations hold their last frame this many iterations longer before starting again.
constexpr int32_t deathHold = 108;

// The selected weapon has points in the shown animation.
const Vec<Point>* ShownPoints() {
  if (curWeap < 0) return nullptr;
  const Vec<Point>& p = anim[curAnim].weap[curWeap].points;
  return p.empty() ? nullptr : &p;
}

void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  DrawLine(x0, y0, x1, y1, 1, white[0], white[1], white[2], white[3]);
}

void Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  DrawRect(x0, y0, x1, y1, 1, white[0], white[1], white[2], white[3]);
}

// The guides run from the cell centre to a model pixel on a circle of radius 42 (or level).
void AimGuides() {
  const int32_t s = mdlScale;
  const int32_t cx = wx + 32 * s, cy = wy + 32 * s;
  for (double t : {-0.9599, 0.6108}) {
    int32_t px = static_cast<int32_t>(std::floor(42 * std::cos(t))) + 32;
    int32_t py = static_cast<int32_t>(std::floor(42 * std::sin(t))) + 32;
    Line(cx, cy, wx + px * s, wy + py * s);
  }
  Line(cx, cy, wx + 74 * s, wy + 32 * s);
}

// Mirrored, so column 48 of the drawn sprite falls on the flag point.
void Flag() {
  const int32_t s = mdlScale;
  const Point c = FlagCorner();
  DrawTexture(flagTex, wx + c.x * s, wy + c.y * s, 0, 0, 64, 64, s, s, flagAngle, 1, 1, 1, 1,
              mirrorX);
}

void HitBox() {
  const int32_t s = mdlScale;
  const Rect& r = IsDeath(curAnim) ? corpse : player;
  Box(wx + r.x * s, wy + r.y * s, wx + (r.x + r.w) * s, wy + (r.y + r.h) * s);
}

// The whole weapon sprite, its base pixel on the frame's point.
void Weapon(const Vec<Point>& points) {
  const int32_t s = mdlScale;
  const TexRef& tex = weap[curWeap][WeapDir(curAnim)][WeapState(curAnim)].tex;
  if (!tex) return;  // no sprite, so no size to cut the source from
  const Point c = WeapCorner(curWeap, points[curFrame]);
  DrawTexture(tex, wx + c.x * s, wy + c.y * s, 0, 0, tex->w, tex->h, s, s, 0, 1, 1, 1, 1,
              MekBase::Set{});
}

void Model() {
  const int32_t s = mdlScale;
  const Anim& a = anim[curAnim];
  DrawTexture(a.a[0], wx, wy, 64 * curFrame, 0, 64, 64, s, s, 0, 1, 1, 1, 1, MekBase::Set{});
  DrawTexture(a.m[0], wx, wy, 64 * curFrame, 0, 64, 64, s, s, 0, Mr, Mg, Mb, 1, MekBase::Set{});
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

std::u16string Num(int64_t n) { return MekBase::IntToText(n); }

}  // namespace

void Draw() {
  // The clear colour set now shows from the next picture on; the first one is black.
  MekGL::glClear(MekGL::GL_COLOR_BUFFER_BIT);
  MekGL::glClearColor(static_cast<float>(Br), static_cast<float>(Bg), static_cast<float>(Bb), 1.0f);
  const Vec<Point>* points = ShownPoints();
  if (points) AimGuides();
  Box(wx, wy, wx + 64 * mdlScale, wy + 64 * mdlScale);
  if (flagMode) Flag();
  HitBox();
  if (points) Weapon(*points);
  Model();
  DrawState();
  AnimStep();
  window->GLSwap();
}

void DrawState() {
  int32_t w = 0, h = 0;
  TextSize(u"", w, h);

  std::u16string line = u"Anim: " + Num(curAnim) + u"/9 ";
  if (animate) line += u"(auto)";
  DrawText(line.c_str(), 0, 0);

  line = u"Frame: " + Num(curFrame) + u"/" + Num(int64_t(anim[curAnim].frames) - 1);
  DrawText(line.c_str(), 0, h);

  line = u"Weap: ";
  line += curWeap >= 0 ? weapName[curWeap] : u"--";
  DrawText(line.c_str(), 0, 2 * h);

  line = u"Current point: ";
  if (const Point* p = CurPoint()) {
    line += Num(p->x) + u":" + Num(p->y);
  } else {
    line += u"--:--";
  }
  DrawText(line.c_str(), 0, 3 * h);
}

}  // namespace GbModelEdit
