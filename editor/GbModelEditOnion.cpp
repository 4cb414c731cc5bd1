// The onion skin: the frames before and after the shown one, each as the frame is drawn (weapon,
// sheet, tinted mask), composed into a texture of their own when any of it changes and drawn
// at a third of its opacity on the cleared picture, behind everything else.
//
// Composed in memory, the frames show whole, as if drawn and then faded: drawn one layer after
// the other at a third of their opacity, a mask would show the sheet under it. And the picture
// pays for one blended sprite over the frames' ink instead of six sprites and a fade.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "GbModelEdit.h"
#include "MekGL.h"

namespace GbModelEdit {

namespace {

constexpr double onionOpacity = 1.0 / 3.0;

// Model pixels, columns x0 to x1 and rows y0 to y1 (exclusive), in 64 bits: a loaded point may
// lie anywhere in the 32-bit range.
struct Span {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
  bool operator==(const Span&) const = default;
};

Span Union(const Span& a, const Span& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return Span{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
              std::max(a.y1, b.y1)};
}

Span Intersection(const Span& a, const Span& b) {
  return Span{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
              std::min(a.y1, b.y1)};
}

// The model pixels the window shows, and one more on each side.
Span Shown() {
  const int64_t s = mdlScale;
  using MekBase::FloorDiv;
  return Span{FloorDiv<int64_t>(-wx, s) - 1, FloorDiv<int64_t>(-wy, s) - 1,
              FloorDiv<int64_t>(viewW - wx, s) + 2, FloorDiv<int64_t>(viewH - wy, s) + 2};
}

// Texel i of a row or column of n, as GL's mirrored repeat samples it beyond the texture.
int32_t Mirrored(int64_t i, int32_t n) {
  const int64_t m = ((i % (2 * n)) + 2 * n) % (2 * n);
  return static_cast<int32_t>(m < n ? m : 2 * n - 1 - m);
}

// The pixels of a texture, read back from GL the first time they are needed (a texture without
// GL holds them); empty when they cannot be had.
struct Pixels {
  std::weak_ptr<Texture> of;
  Vec<uint32_t> px;
};

const Vec<uint32_t>& PixelsOf(Pixels& p, const TexRef& t) {
  static const Vec<uint32_t> none;
  if (!t) return none;
  if (t->id == 0) return t->rgba;
  if (p.of.lock() == t) return p.px;
  p.of = t;
  try {
    p.px.assign(static_cast<size_t>(t->w) * static_cast<size_t>(t->h), 0);
  } catch (const std::bad_alloc&) {
    p.px.clear();
    return p.px;
  }
  MekGL::glBindTexture(MekGL::GL_TEXTURE_2D, static_cast<MekGL::GLuint>(t->id));
  MekGL::glGetTexImage(MekGL::GL_TEXTURE_2D, 0, MekGL::GL_RGBA, MekGL::GL_UNSIGNED_BYTE,
                       p.px.data());
  MekGL::glBindTexture(MekGL::GL_TEXTURE_2D, 0);
  return p.px;
}

// What the composed frames were made from: when any of it changes, they are composed again.
struct Made {
  int32_t anim = -1, frames = 0, prev = 0, next = 0, weap = noWeap;
  Point at[2];
  std::weak_ptr<Texture> sheet, mask, gun;
  uint32_t tint[3] = {};
  Span span;
  bool operator==(const Made& o) const {
    auto same = [](const std::weak_ptr<Texture>& a, const std::weak_ptr<Texture>& b) {
      return !a.owner_before(b) && !b.owner_before(a);
    };
    return anim == o.anim && frames == o.frames && prev == o.prev && next == o.next &&
           weap == o.weap && at[0] == o.at[0] && at[1] == o.at[1] && same(sheet, o.sheet) &&
           same(mask, o.mask) && same(gun, o.gun) && tint[0] == o.tint[0] && tint[1] == o.tint[1] &&
           tint[2] == o.tint[2] && span == o.span;
  }
};

Made made;
// None: nothing to show. Never destroyed: after a trap no texture is released (see
// ReleaseTextures); otherwise ForgetOnion lets it go while there is GL.
TexRef& composed = *new TexRef;
Pixels sheetPixels, maskPixels, gunPixels;
Vec<int32_t> cols, rows;

uint32_t Byte(double v) {
  return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// Lays the texels (fx, fy) to (fx + fw, fy + fh) of a picture of w x h texels, sampled as GL
// samples them, at model pixel (x, y) over `out`, which covers `span`.
void Lay(Vec<uint32_t>& out, const Span& span, const Vec<uint32_t>& px, int32_t w, int32_t h,
         int64_t fx, int64_t fy, int32_t fw, int32_t fh, int64_t x, int64_t y,
         const uint32_t (&tint)[3]) {
  if (px.empty()) return;
  const Span at = Intersection(span, Span{x, y, x + fw, y + fh});
  if (at.Empty()) return;
  const int32_t n = static_cast<int32_t>(at.x1 - at.x0), m = static_cast<int32_t>(at.y1 - at.y0);
  cols.resize(static_cast<size_t>(n));
  rows.resize(static_cast<size_t>(m));
  for (int32_t i = 0; i < n; ++i) cols[i] = Mirrored(fx + (at.x0 - x) + i, w);
  for (int32_t j = 0; j < m; ++j) rows[j] = Mirrored(fy + (at.y0 - y) + j, h);
  const int32_t stride = static_cast<int32_t>(span.x1 - span.x0);
  uint32_t* dst = out.data() + static_cast<size_t>(at.y0 - span.y0) * static_cast<size_t>(stride) +
                  static_cast<size_t>(at.x0 - span.x0);
  LayOver(dst, stride, px.data(), w, cols.data(), n, rows.data(), m, tint);
}

// The weapon's place at the point of frame f, in model pixels; empty without one.
Span GunSpan(const Vec<Point>* points, const TexRef& gun, int32_t f) {
  if (points == nullptr || !gun) return Span{};
  const Point c = WeapCorner(curWeap, (*points)[f]);
  return Span{c.x, c.y, int64_t{c.x} + gun->w, int64_t{c.y} + gun->h};
}

// The frames of `want` composed into a new texture; none when there is nothing to show or no
// memory for it.
TexRef Compose(const Made& want, const Vec<Point>* points, const TexRef& gun) {
  const Span& span = want.span;
  if (span.Empty()) return nullptr;
  const Anim& a = anim[curAnim];
  const int32_t w = static_cast<int32_t>(span.x1 - span.x0);
  const int32_t h = static_cast<int32_t>(span.y1 - span.y0);
  Vec<uint32_t> out;
  try {
    out.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const uint32_t white[3] = {255, 255, 255};
  const Vec<uint32_t>& gunPx = PixelsOf(gunPixels, gun);
  const Vec<uint32_t>& sheetPx = PixelsOf(sheetPixels, a.a[0]);
  const Vec<uint32_t>& maskPx = PixelsOf(maskPixels, a.m[0]);
  try {  // the columns and rows of a layer take memory too
    for (int32_t f : {want.prev, want.next}) {
      if (f == want.prev && want.prev == want.next) continue;  // two frames: the other one, once
      const Span g = GunSpan(points, gun, f);
      if (!g.Empty())
        Lay(out, span, gunPx, gun->w, gun->h, 0, 0, gun->w, gun->h, g.x0, g.y0, white);
      const int64_t fx = int64_t{cellSize} * f;
      if (a.a[0])
        Lay(out, span, sheetPx, a.a[0]->w, a.a[0]->h, fx, 0, cellSize, cellSize, 0, 0, white);
      if (a.m[0])
        Lay(out, span, maskPx, a.m[0]->w, a.m[0]->h, fx, 0, cellSize, cellSize, 0, 0, want.tint);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return CreateTexture(out, w, h);
}

}  // namespace

void DrawOnion() {
  const Anim& a = anim[curAnim];
  const int32_t n = a.frames;
  if (n < 2) return;
  const Vec<Point>* points = nullptr;
  if (curWeap >= 0 && !a.weap[curWeap].points.empty()) points = &a.weap[curWeap].points;
  const TexRef& gun = points ? weap[curWeap][WeapDir(curAnim)][WeapState(curAnim)].tex : nullptr;

  Made want;
  want.anim = curAnim;
  want.frames = n;
  want.prev = (curFrame + n - 1) % n;
  want.next = (curFrame + 1) % n;
  want.weap = points ? curWeap : noWeap;
  if (points) {
    want.at[0] = (*points)[want.prev];
    want.at[1] = (*points)[want.next];
  }
  want.sheet = a.a[0];
  want.mask = a.m[0];
  want.gun = gun;
  want.tint[0] = Byte(Mr);
  want.tint[1] = Byte(Mg);
  want.tint[2] = Byte(Mb);
  Span all{0, 0, cellSize, cellSize};
  for (int32_t f : {want.prev, want.next}) all = Union(all, GunSpan(points, gun, f));
  want.span = Intersection(all, Shown());
  if (!(want == made)) {
    made = want;
    composed = Compose(want, points, gun);
  }
  if (!composed) return;
  const int32_t s = mdlScale;
  DrawSprite({.tex = composed,
              .x = static_cast<int32_t>(wx + made.span.x0 * s),
              .y = static_cast<int32_t>(wy + made.span.y0 * s),
              .fw = composed->w,
              .fh = composed->h,
              .sw = s,
              .sh = s,
              .ca = onionOpacity});
}

void ForgetOnion() {
  made = Made{};
  composed.reset();
  sheetPixels = Pixels{};
  maskPixels = Pixels{};
  gunPixels = Pixels{};
}

}  // namespace GbModelEdit
