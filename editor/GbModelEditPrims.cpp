// The drawing primitives: textured sprites, text in the bitmap font, lines, outlines and filled
// rectangles. Each sets the state it needs, draws at once, and leaves blending and texturing off.
//
// The software rasteriser spends nearly all of a picture on the pixels of the magnified sprites,
// and a draw on its own costs a state set-up: so a sprite covers only the parts of its
// rectangle where texels have ink (a wholly transparent texel leaves the pixel as it was), a
// line of text is one batch of glyphs, and an outline one batch of sides. A texture whose alpha
// is all or nothing is drawn with the alpha test in place of blending, a white one replacing
// rather than modulating, opaque lines without blending: each gives the same values. Every pixel
// comes out as it would from one blended quad per sprite, glyph and side.
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

#include "GbModelEdit.h"
#include "MekBase.h"
#include "MekGL.h"

namespace GbModelEdit {

namespace {

using namespace MekGL;

// The texels without ink a part may take in so as to join the rows below into one quad.
constexpr int32_t partWaste = 8;

// The source rectangles of a texture kept cut to their ink; beyond, they are cut anew each time.
constexpr int32_t maxCuts = 64;

// A turned sprite is drawn whole, once for each of at most this many bands of window rows, each
// band cut down to the columns where the sprite's ink can fall.
constexpr int32_t turnedBands = 4;

// The first and the last column with ink in texel row y between columns x0 and x1 (exclusive);
// false when there is none.
bool InkSpan(const Texture& t, int32_t y, int32_t x0, int32_t x1, int32_t& first, int32_t& last) {
  const uint64_t* row = t.ink.data() + static_cast<size_t>(y) * InkStride(t.w);
  first = -1;
  for (int32_t k = x0 / 64; k <= (x1 - 1) / 64; ++k) {
    uint64_t word = row[k];
    if (k == x0 / 64) word &= ~0ull << (x0 % 64);
    if (k == (x1 - 1) / 64 && x1 % 64 != 0) word &= ~0ull >> (64 - x1 % 64);
    if (word == 0) continue;
    if (first < 0) first = k * 64 + __builtin_ctzll(word);
    last = k * 64 + 63 - __builtin_clzll(word);
  }
  return first >= 0;
}

// The ink of rows y0 to y1 of the source rectangle at (fx, fy), fw wide: the columns from the
// first to the last with ink, as offsets in the rectangle; false when there is none.
bool InkColumns(const Texture& t, int32_t fx, int32_t fy, int32_t fw, int32_t y0, int32_t y1,
                int32_t& c0, int32_t& c1) {
  c0 = fw;
  c1 = 0;
  for (int32_t y = y0; y < y1; ++y) {
    int32_t a = 0, b = 0;
    if (!InkSpan(t, fy + y, fx, fx + fw, a, b)) continue;
    c0 = a - fx < c0 ? a - fx : c0;
    c1 = b - fx + 1 > c1 ? b - fx + 1 : c1;
  }
  return c0 < c1;
}

// Whether the ink of the texture is known over the whole source rectangle. Outside the texture
// it repeats mirrored, and there the whole rectangle is drawn.
bool InkKnown(const Texture& t, int32_t fx, int32_t fy, int32_t fw, int32_t fh) {
  return !t.ink.empty() && fx + static_cast<int64_t>(fw) <= t.w &&
         fy + static_cast<int64_t>(fh) <= t.h;
}

// The parts of the source rectangle to draw: runs of texel rows, each part spanning the columns
// with ink in any of its rows. A row joins the part above while that leaves at most partWaste
// texels without ink more in the part: each quad costs the rasteriser about as much as that many
// magnified texels.
void Cut(const Texture& t, int32_t fx, int32_t fy, int32_t fw, int32_t fh, Vec<Rect>& parts) {
  parts.clear();
  if (fw == 0 || fh == 0) return;
  if (!InkKnown(t, fx, fy, fw, fh)) {
    parts.push_back(Rect{0, 0, fw, fh});
    return;
  }
  int32_t inked = 0;  // texels of the rows' own extents in the last part
  for (int32_t y = 0; y < fh; ++y) {
    int32_t c0 = 0, c1 = 0;
    if (!InkColumns(t, fx, fy, fw, y, y + 1, c0, c1)) continue;
    if (!parts.empty()) {
      Rect& up = parts.back();
      const int32_t x0 = up.x < c0 ? up.x : c0;
      const int32_t x1 = up.x + up.w > c1 ? up.x + up.w : c1;
      const int32_t waste = (x1 - x0) * (up.h + 1) - (inked + c1 - c0);
      if (up.y + up.h == y && waste <= partWaste) {
        up = Rect{x0, up.y, x1 - x0, up.h + 1};
        inked += c1 - c0;
        continue;
      }
    }
    parts.push_back(Rect{c0, y, c1 - c0, 1});
    inked = c1 - c0;
  }
}

// The parts of a source rectangle, cut once and kept with the texture.
InkCut uncached;
InkCut& Parts(Texture& t, int32_t fx, int32_t fy, int32_t fw, int32_t fh) {
  for (InkCut& c : t.cuts)
    if (c.fx == fx && c.fy == fy && c.fw == fw && c.fh == fh) return c;
  InkCut* c = &uncached;
  if (t.cuts.Length() < maxCuts) {
    t.cuts.push_back(InkCut{});
    c = &t.cuts.back();
  }
  *c = InkCut{fx, fy, fw, fh, {}, {}, {}};
  Cut(t, fx, fy, fw, fh, c->parts);
  return *c;
}

// Binds `t` for a draw that samples only inside it (`inside`) or also beyond its edges. Inside
// the texture, clamping to the edge and the mirrored repeat pick the same texel, even a rounding
// error beyond an edge (the mirror of the texel beyond is the edge texel); the clamp costs the
// rasteriser less. Beyond, the mirrored repeat the texture is made with is put back.
void Bind(Texture& t, bool inside) {
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t.id));
  if (inside == t.clamped) return;
  const float wrap = static_cast<float>(inside ? GL_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  t.clamped = inside;
}

// Texturing for one batch from `t` in the colour (r, g, b, a): an all-or-nothing texture in an
// opaque colour (`sharp`) through the alpha test, any other blended over what is there; `inside`
// as for Bind; with `replace` the texels replace the colour instead of being modulated by it.
void BeginTextured(Texture& t, bool sharp, bool inside, double r, double g, double b, double a,
                   bool replace) {
  if (sharp) {
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
  } else {
    glEnable(GL_BLEND);
  }
  glEnable(GL_TEXTURE_2D);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  Bind(t, inside);
  glColor4d(r, g, b, a);
  if (replace) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// Puts back what BeginTextured changed.
void EndTextured(bool sharp, bool replace) {
  if (replace) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (sharp) glDisable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

// One textured quad: texture coordinates (s0, t0) to (s1, t1) on the corners (x0, y0) to
// (x1, y1), in the order top-left, top-right, bottom-right, bottom-left.
void TexturedQuad(double s0, double t0, double s1, double t1, double x0, double y0, double x1,
                  double y1) {
  glTexCoord2d(s0, t0);
  glVertex2d(x0, y0);
  glTexCoord2d(s1, t0);
  glVertex2d(x1, y0);
  glTexCoord2d(s1, t1);
  glVertex2d(x1, y1);
  glTexCoord2d(s0, t1);
  glVertex2d(x0, y1);
}

// One quad of a part: texture coordinates from (tx, ty) in steps of (iw, ih) a texel, corners
// in the sprite's own units, centred on 0 and mirrored by (ffx, ffy). The corners of the whole
// rectangle come out exactly as (-fw/2, -fh/2) to (fw/2, fh/2).
void PartQuad(const Rect& p, double tx, double ty, double iw, double ih, int32_t fw, int32_t fh,
              double ffx, double ffy) {
  const double s0 = tx + p.x * iw, s1 = tx + (p.x + p.w) * iw;
  const double t0 = ty + p.y * ih, t1 = ty + (p.y + p.h) * ih;
  const double x0 = (p.x - fw / 2.0) * ffx, x1 = (p.x + p.w - fw / 2.0) * ffx;
  const double y0 = (p.y - fh / 2.0) * ffy, y1 = (p.y + p.h - fh / 2.0) * ffy;
  TexturedQuad(s0, t0, s1, t1, x0, y0, x1, y1);
}

// Window rectangle, in whole pixels, columns x0 to x1 and rows y0 to y1 (exclusive).
struct Box {
  int32_t x0, y0, x1, y1;
};

// The corners of the cut's parts turned and scaled as GL turns them, about the centre: x, y of
// each of the four in turn. Made again only when the turn changes.
void Turn(InkCut& cut, int32_t sw, int32_t sh, int32_t angle, double ffx, double ffy) {
  const double turn[5] = {double(angle), double(sw), double(sh), ffx, ffy};
  bool same = !cut.turned.empty();
  for (int i = 0; i < 5; ++i) same = same && cut.turn[i] == turn[i];
  if (same) return;
  for (int i = 0; i < 5; ++i) cut.turn[i] = turn[i];
  const double a = angle * (std::numbers::pi / 180.0);
  const double c = std::cos(a), s = std::sin(a);
  const int32_t fw = cut.fw, fh = cut.fh;
  cut.turned.clear();
  for (const Rect& p : cut.parts) {
    const int32_t us[4] = {p.x, p.x + p.w, p.x + p.w, p.x};
    const int32_t vs[4] = {p.y, p.y, p.y + p.h, p.y + p.h};
    for (int k = 0; k < 4; ++k) {
      const double lx = (us[k] - fw / 2.0) * ffx * sw, ly = (vs[k] - fh / 2.0) * ffy * sh;
      cut.turned.push_back(c * lx - s * ly);
      cut.turned.push_back(s * lx + c * ly);
    }
  }
}

// The columns of the turned part with corners `q` (x, y four times) between rows y0 and y1:
// widens [l, r] to them.
void SlabColumns(const double* q, double y0, double y1, double& l, double& r) {
  for (int k = 0; k < 4; ++k) {
    const double px = q[2 * k], py = q[2 * k + 1];
    const double nx = q[(2 * k + 2) % 8], ny = q[(2 * k + 3) % 8];
    if (py >= y0 && py <= y1) {
      l = px < l ? px : l;
      r = px > r ? px : r;
    }
    for (double y : {y0, y1}) {
      if ((py - y) * (ny - y) > 0 || py == ny) continue;
      const double x = px + (y - py) * (nx - px) / (ny - py);
      l = x < l ? x : l;
      r = x > r ? x : r;
    }
  }
}

// A window coordinate rounded down (up with `up`), held to where GL coordinates can reach.
int32_t Pixel(double v, bool up) {
  const double r = up ? std::ceil(v) : std::floor(v);
  return r < -(1 << 29) ? -(1 << 29) : r > (1 << 29) ? (1 << 29) : static_cast<int32_t>(r);
}

// The window pixels of a turned sprite centred at (cx, cy) where a texel with ink can show, in
// up to turnedBands bands of rows, each the columns that the turned parts reach between its
// rows. Every band is grown by a pixel on each side, far more than the rasteriser's rounding can
// move a texel across a part's edge. The number of bands; 0 when they would leave out less than
// a quarter of the turned sprite's bounding box: it is then drawn in one go.
int TurnedBands(const InkCut& cut, double cx, double cy, Box (&bands)[turnedBands]) {
  const double* q = cut.turned.data();
  const int n = cut.turned.Length() / 8;
  if (n == 0) return 0;
  double top = 1e300, bottom = -1e300;
  for (int i = 0; i < 4 * n; ++i) {
    top = q[2 * i + 1] < top ? q[2 * i + 1] : top;
    bottom = q[2 * i + 1] > bottom ? q[2 * i + 1] : bottom;
  }
  const int32_t y0 = Pixel(cy + top, false) - 1;
  const int32_t y1 = Pixel(cy + bottom, true) + 1;
  const int32_t step = (y1 - y0 + turnedBands - 1) / turnedBands;
  int k = 0;
  double area = 0;
  for (int32_t b0 = y0; b0 < y1; b0 += step) {
    const int32_t b1 = b0 + step < y1 ? b0 + step : y1;
    double l = 1e300, r = -1e300;
    for (int i = 0; i < n; ++i) SlabColumns(q + 8 * i, b0 - 1 - cy, b1 + 1 - cy, l, r);
    if (l > r) continue;
    bands[k] = Box{Pixel(cx + l, false) - 1, b0, Pixel(cx + r, true) + 1, b1};
    area += static_cast<double>(bands[k].x1 - bands[k].x0) * (b1 - b0);
    ++k;
  }
  // The whole turned sprite's bounding box.
  const double a = cut.turn[0] * (std::numbers::pi / 180.0);
  const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
  const double w = c * cut.fw * cut.turn[1] + s * cut.fh * cut.turn[2];
  const double h = s * cut.fw * cut.turn[1] + c * cut.fh * cut.turn[2];
  return area * 4 > 3 * w * h ? 0 : k;
}

void DrawTexture(const TexRef& tex, int32_t x, int32_t y, int32_t fx, int32_t fy, int32_t fw,
                 int32_t fh, int32_t sw, int32_t sh, int32_t angle, double cr, double cg, double cb,
                 double ca, MekBase::Set flags) {
  // A sprite that failed to load has been reported already; it simply does not show.
  if (!tex) return;
  MEK_CHECK(tex->w > 0 && tex->h > 0, 20);
  MEK_CHECK(fx >= 0, 23);
  MEK_CHECK(fy >= 0, 24);
  MEK_CHECK(fw >= 0, 25);
  MEK_CHECK(fh >= 0, 26);
  MEK_CHECK(sw >= 0, 27);
  MEK_CHECK(sh >= 0, 28);

  const double iw = 1.0 / tex->w, ih = 1.0 / tex->h;
  const double tx = fx * iw, ty = fy * ih;
  const double ffx = (flags & mirrorX).Empty() ? 1 : -1;
  const double ffy = (flags & mirrorY).Empty() ? 1 : -1;
  const double cx = x + (fw * sw) / 2.0, cy = y + (fh * sh) / 2.0;
  InkCut& cut = Parts(*tex, fx, fy, fw, fh);
  const Vec<Rect>& parts = cut.parts;
  if (parts.empty()) return;  // nothing of it can show
  Box bands[turnedBands];
  int nBands = 0;
  if (angle != 0) {
    Turn(cut, sw, sh, angle, ffx, ffy);
    nBands = TurnedBands(cut, cx, cy, bands);
  }

  // Set up: alpha blending over what is there, the texture modulated by the colour. Opaque texels
  // of an all-or-nothing texture in an opaque colour blend to themselves and transparent ones to
  // what is there, so the alpha test does the same; white modulates to the texture itself.
  const bool sharp = tex->sharp && ca == 1;
  const bool plain = cr == 1 && cg == 1 && cb == 1 && ca == 1;
  BeginTextured(*tex, sharp, fx + int64_t{fw} <= tex->w && fy + int64_t{fh} <= tex->h, cr, cg, cb,
                ca, plain);

  // Centre of the destination rectangle, then rotation about it, then magnification; mirroring
  // happens in the sprite's own frame, so a mirrored sprite keeps its rectangle.
  glPushMatrix();
  glTranslated(cx, cy, 0);
  glRotated(angle, 0, 0, 1);
  glScaled(sw, sh, 1);

  // Draw: unturned, the parts with ink; turned, the whole quad, in bands where ink can fall
  // (turned, a part's edges do not fall on pixel edges, and rounding could move a texel).
  const Rect whole{0, 0, fw, fh};
  if (angle == 0) {
    glBegin(GL_QUADS);
    for (const Rect& p : parts) PartQuad(p, tx, ty, iw, ih, fw, fh, ffx, ffy);
    glEnd();
  } else if (nBands == 0) {
    glBegin(GL_QUADS);
    PartQuad(whole, tx, ty, iw, ih, fw, fh, ffx, ffy);
    glEnd();
  } else {
    glEnable(GL_SCISSOR_TEST);
    for (int i = 0; i < nBands; ++i) {
      const Box& b = bands[i];
      glScissor(b.x0, viewH - b.y1, b.x1 - b.x0, b.y1 - b.y0);  // GL counts rows from the bottom
      glBegin(GL_QUADS);
      PartQuad(whole, tx, ty, iw, ih, fw, fh, ffx, ffy);
      glEnd();
    }
    glDisable(GL_SCISSOR_TEST);
  }

  // Restore.
  glPopMatrix();
  EndTextured(sharp, plain);
}

}  // namespace

void DrawSprite(const SpriteArgs& a) {
  DrawTexture(a.tex, a.x, a.y, a.fx, a.fy, a.fw, a.fh, a.sw, a.sh, a.angle, a.cr, a.cg, a.cb, a.ca,
              a.flags);
}

namespace {

// The ink box of every glyph cell of `font`, made once per font texture.
void CellInk(Texture& f) {
  const int32_t cw = f.w / fontGrid, ch = f.h / fontGrid;
  f.cellInk.assign(fontGrid * fontGrid, Rect{0, 0, cw, ch});
  if (f.ink.empty() || cw == 0 || ch == 0) return;
  for (int32_t c = 0; c < fontGrid * fontGrid; ++c) {
    const int32_t fx = (c % fontGrid) * cw, fy = (c / fontGrid) * ch;
    Rect& r = f.cellInk[c];
    int32_t c0 = 0, c1 = 0, r0 = -1, r1 = 0;
    r.w = 0;
    for (int32_t y = 0; y < ch; ++y) {
      int32_t a = 0, b = 0;
      if (!InkColumns(f, fx, fy, cw, y, y + 1, a, b)) continue;
      if (r0 < 0) {
        r0 = y;
        c0 = a;
        c1 = b;
      }
      c0 = a < c0 ? a : c0;
      c1 = b > c1 ? b : c1;
      r1 = y + 1;
    }
    if (r0 >= 0) r = Rect{c0, r0, c1 - c0, r1 - r0};
  }
}

// The black copy of a font whose alpha is all or nothing: opaque black where it has ink.
void MakeBlack(Texture& f) {
  if (!f.sharp || f.ink.empty()) return;
  Vec<uint32_t> rgba;
  try {
    rgba.assign(static_cast<size_t>(f.w) * static_cast<size_t>(f.h), 0);
  } catch (const std::bad_alloc&) {
    return;  // drawn multiplied by black instead
  }
  const int32_t stride = InkStride(f.w);
  for (int32_t y = 0; y < f.h; ++y) {
    const uint64_t* row = f.ink.data() + static_cast<size_t>(y) * stride;
    uint32_t* out = rgba.data() + static_cast<size_t>(y) * f.w;
    for (int32_t x = 0; x < f.w; ++x)
      if ((row[x / 64] >> (x % 64)) & 1) out[x] = 0xff000000u;
  }
  f.black = CreateTexture(rgba, f.w, f.h);
}

}  // namespace

namespace {

// The glyph quads of `str` at (x, y) in the font `f`, inside a batch of quads: every character
// advances by one cell; of its glyph only the part with ink.
void Glyphs(const Texture& f, const char16_t* str, int32_t x, int32_t y) {
  const int32_t cw = f.w / fontGrid, ch = f.h / fontGrid;
  const Rect* ink = f.cellInk.data();
  const double iw = 1.0 / f.w, ih = 1.0 / f.h;
  const int32_t s = textScale;
  for (int32_t i = 0; str[i] != 0; ++i) {
    const int32_t c = str[i];
    const int32_t fx = (c % fontGrid) * cw, fy = (c / fontGrid) * ch;
    // Codes beyond the sheet's rows show what its mirrored repeat samples there.
    const Rect r = c < fontGrid * fontGrid ? ink[c] : Rect{0, 0, cw, ch};
    if (r.w == 0 || r.h == 0) continue;
    const double x0 = x + static_cast<double>(i) * cw * s + r.x * s, y0 = y + r.y * s;
    const double x1 = x0 + r.w * s, y1 = y0 + r.h * s;
    const double s0 = fx * iw + r.x * iw, s1 = fx * iw + (r.x + r.w) * iw;
    const double t0 = fy * ih + r.y * ih, t1 = fy * ih + (r.y + r.h) * ih;
    TexturedQuad(s0, t0, s1, t1, x0, y0, x1, y1);
  }
}

}  // namespace

void DrawTextLines(const char16_t* const* lines, int32_t n, int32_t x, int32_t y, int32_t dy) {
  MEK_CHECK(lines != nullptr || n == 0, 20);
  for (int32_t k = 0; k < n; ++k) MEK_CHECK(lines[k] != nullptr, 20);
  if (!font) return;
  Texture& f = *font;
  if (f.cellInk.empty()) {
    CellInk(f);
    MakeBlack(f);
  }

  // Codes beyond the sheet's rows sample its mirrored repeat.
  bool inside = true;
  for (int32_t k = 0; k < n; ++k)
    for (const char16_t* c = lines[k]; *c != 0; ++c) inside = inside && *c < fontGrid * fontGrid;
  // Set up once for all the lines: opaque black through each glyph's alpha. The black copy
  // replaces, which costs the rasteriser less than multiplying by black and gives the same.
  const bool sharp = f.sharp, replace = f.black != nullptr;
  BeginTextured(replace ? *f.black : f, sharp, inside, 0.0, 0.0, 0.0, 1.0, replace);

  // Draw.
  glBegin(GL_QUADS);
  for (int32_t k = 0; k < n; ++k) Glyphs(f, lines[k], x, y + k * dy);
  glEnd();

  EndTextured(sharp, replace);
}

void DrawText(const char16_t* str, int32_t x, int32_t y) {
  MEK_CHECK(str != nullptr, 20);
  DrawTextLines(&str, 1, x, y, 0);
}

void TextSize(const char16_t* str, int32_t& w, int32_t& h) {
  MEK_CHECK(str != nullptr, 20);
  if (!font) {
    w = 0;
    h = 0;
    return;
  }
  w = MekBase::Len(str) * (font->w / fontGrid) * textScale;
  h = (font->h / fontGrid) * textScale;
}

void DrawLines(const Segment* segs, int32_t n, int32_t s, double r, double g, double b, double a) {
  MEK_CHECK(segs != nullptr || n == 0, 20);
  // Set up.
  if (a != 1) glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4d(r, g, b, a);
  glLineWidth(static_cast<float>(s));

  // Draw: every segment on its own, all in one batch.
  glBegin(GL_LINES);
  for (int32_t i = 0; i < n; ++i) {
    glVertex2d(segs[i].x0, segs[i].y0);
    glVertex2d(segs[i].x1, segs[i].y1);
  }
  glEnd();

  // Restore.
  glDisable(GL_BLEND);
}

void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t s, double r, double g,
              double b, double a) {
  const Segment seg{x0, y0, x1, y1};
  DrawLines(&seg, 1, s, r, g, b, a);
}

void DrawRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t s, double r, double g,
              double b, double a) {
  // Four separate sides: for widths above 1 the corners are not joined.
  const Segment sides[4] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
  DrawLines(sides, 4, s, r, g, b, a);
}

void FillRects(const Rect* rects, int32_t n, double r, double g, double b, double a) {
  MEK_CHECK(rects != nullptr || n == 0, 20);
  // Set up.
  if (a != 1) glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4d(r, g, b, a);

  // Draw.
  glBegin(GL_QUADS);
  for (int32_t i = 0; i < n; ++i) {
    const Rect& q = rects[i];
    const double x0 = q.x, y0 = q.y, x1 = x0 + q.w, y1 = y0 + q.h;
    glVertex2d(x0, y0);
    glVertex2d(x1, y0);
    glVertex2d(x1, y1);
    glVertex2d(x0, y1);
  }
  glEnd();

  // Restore.
  glDisable(GL_BLEND);
}

void FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double r, double g, double b,
              double a) {
  const Rect q{x0, y0, x1 - x0, y1 - y0};
  FillRects(&q, 1, r, g, b, a);
}

}  // namespace GbModelEdit
