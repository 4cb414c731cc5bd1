// The contact sheet: sizes first, then the drawing, top to bottom: the title, the legend, a row
// per animation (its name, the frames' numbers, the cells), the flag's row; then the file, in
// one step as the editor saves, so that no signal leaves a part of it behind. Sprites are drawn as
// the editor draws them (the weapon under the frame, the mask tinted over it), magnified by whole
// sheet pixels and cut to their cell along whole texels.
#include "GbModelSheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>

#include "GbModelEditLoad.h"
#include "GbUtils.h"
#include "MekBase.h"
#include "MekSDL.h"
#include "MekSDLImage.h"

namespace GbModelSheet {

namespace {

using namespace GbModelEdit;

constexpr uint8_t white[4] = {255, 255, 255, 255};
constexpr uint8_t black[4] = {0, 0, 0, 255};

struct Box {
  int64_t x = 0, y = 0, w = 0, h = 0;
};

Box Cut(const Box& a, const Box& b) {
  int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  int64_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return Box{x0, y0, std::max<int64_t>(x1 - x0, 0), std::max<int64_t>(y1 - y0, 0)};
}

int64_t CeilDiv(int64_t a, int64_t b) { return -MekBase::FloorDiv<int64_t>(-a, b); }

std::u16string Num(int64_t n) { return MekBase::IntToText(n); }

struct Painter {
  MekSDL::Surface& out;
  const Texture& font;
  int32_t gw, gh;  // a glyph
  std::map<const Texture*, std::unique_ptr<MekSDL::Surface>> surfaces = {};

  MekSDL::Surface* Of(const Texture& t) {
    std::unique_ptr<MekSDL::Surface>& s = surfaces[&t];
    if (!s && t.w > 0 && t.h > 0 && !t.rgba.empty())
      s = MekSDLImage::NewSurface(t.w, t.h, t.rgba.data());
    return s.get();
  }

  void Fill(const Box& b, uint32_t v, const Box& clip) {
    Box c = Cut(b, clip);
    if (c.w > 0 && c.h > 0)
      out.FillRect(static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.w),
                   static_cast<int>(c.h), v);
  }

  // Texels (sx, sy, sw, sh) of `t` with their top-left corner at (dx, dy), each s x s sheet
  // pixels, cut to the texture and to `clip` (whose edges lie on the texel grid).
  void Sprite(const Texture& t, int64_t sx, int64_t sy, int64_t sw, int64_t sh, int64_t dx,
              int64_t dy, int64_t s, const Box& clip, const uint8_t (&tint)[4]) {
    sw = std::min(sw, t.w - sx);
    sh = std::min(sh, t.h - sy);
    const int64_t i0 = std::max<int64_t>(0, CeilDiv(clip.x - dx, s));
    const int64_t i1 = std::min(sw, MekBase::FloorDiv<int64_t>(clip.x + clip.w - dx, s));
    const int64_t j0 = std::max<int64_t>(0, CeilDiv(clip.y - dy, s));
    const int64_t j1 = std::min(sh, MekBase::FloorDiv<int64_t>(clip.y + clip.h - dy, s));
    MekSDL::Surface* src = Of(t);
    if (i1 <= i0 || j1 <= j0 || src == nullptr) return;
    out.Blit(*src, static_cast<int>(sx + i0), static_cast<int>(sy + j0), static_cast<int>(i1 - i0),
             static_cast<int>(j1 - j0), static_cast<int>(dx + i0 * s),
             static_cast<int>(dy + j0 * s), static_cast<int>((i1 - i0) * s),
             static_cast<int>((j1 - j0) * s), tint);
  }

  // Through the glyphs' alpha, in black as the editor's text, or in `tint`.
  void Text(const std::u16string& str, int64_t x, int64_t y, const Box& clip,
            const uint8_t (&tint)[4] = black) {
    for (size_t i = 0; i < str.size(); ++i) {
      const int32_t c = str[i];
      Sprite(font, (c % fontGrid) * gw, (c / fontGrid) * gh, gw, gh,
             x + static_cast<int64_t>(i) * gw, y, 1, clip, tint);
    }
  }

  // Model pixel `p` of the model cell `m` marked in `colour`: a square of MarkerSide with the
  // pixel in its middle and a black ring around it.
  void Marker(const Point& p, const Box& m, const Box& clip, int32_t s, uint32_t colour) {
    const int64_t side = MarkerSide(s), off = (side - s) / 2;
    Box px{m.x + int64_t{p.x} * s - off, m.y + int64_t{p.y} * s - off, side, side};
    Fill(Box{px.x - 1, px.y - 1, side + 2, side + 2}, ring, clip);
    Fill(px, colour, clip);
  }

  // Frame f of animation i with its mask on the model cell `m`, as the editor shows it.
  void Frame(int32_t i, int32_t f, const Box& m, int32_t s) {
    const Anim& a = anim[i];
    const uint8_t tint[4] = {maskTint[0], maskTint[1], maskTint[2], 255};
    const int64_t fx = int64_t{cellSize} * f;
    if (a.a[0]) Sprite(*a.a[0], fx, 0, cellSize, cellSize, m.x, m.y, s, m, white);
    if (a.m[0]) Sprite(*a.m[0], fx, 0, cellSize, cellSize, m.x, m.y, s, m, tint);
  }

  // The flag as the editor draws it: mirrored left to right, turned by flagAngle degrees
  // (clockwise) about its centre, each sheet pixel taking the texel under its centre.
  void Flag(const Box& m, const Box& clip, int32_t s) {
    if (!flagTex || flagTex->rgba.empty()) return;
    const Texture& t = *flagTex;
    const Point corner = FlagCorner();
    const double half = cellSize / 2.0 * s;
    const double cx = m.x + double(corner.x) * s + half;
    const double cy = m.y + double(corner.y) * s + half;
    const int32_t deg = ((flagAngle % 360) + 360) % 360;
    double co = std::cos(deg * std::numbers::pi / 180), si = std::sin(deg * std::numbers::pi / 180);
    if (deg % 90 == 0) {  // exactly, so that no texel edge moves by a rounding
      const double c4[4] = {1, 0, -1, 0};
      co = c4[deg / 90];
      si = c4[(deg / 90 + 3) % 4];
    }
    const double r = half * (std::fabs(co) + std::fabs(si));
    Box around{static_cast<int64_t>(std::floor(cx - r)), static_cast<int64_t>(std::floor(cy - r)),
               0, 0};
    around.w = static_cast<int64_t>(std::ceil(cx + r)) - around.x;
    around.h = static_cast<int64_t>(std::ceil(cy + r)) - around.y;
    const Box b = Cut(around, clip);
    if (b.w <= 0 || b.h <= 0) return;
    auto turned = MekSDLImage::NewSurface(static_cast<int>(b.w), static_cast<int>(b.h), nullptr);
    if (!turned) return;
    for (int64_t y = 0; y < b.h; ++y) {
      for (int64_t x = 0; x < b.w; ++x) {
        const double dx = b.x + x + 0.5 - cx, dy = b.y + y + 0.5 - cy;
        const double u = (co * dx + si * dy) / s, v = (-si * dx + co * dy) / s;
        const int64_t tx = static_cast<int64_t>(std::floor(cellSize / 2.0 - u));
        const int64_t ty = static_cast<int64_t>(std::floor(cellSize / 2.0 + v));
        if (tx < 0 || ty < 0 || tx >= cellSize || ty >= cellSize || tx >= t.w || ty >= t.h)
          continue;
        turned->SetPixel(static_cast<int>(x), static_cast<int>(y),
                         t.rgba[static_cast<int>(ty * t.w + tx)]);
      }
    }
    out.Blit(*turned, 0, 0, static_cast<int>(b.w), static_cast<int>(b.h), static_cast<int>(b.x),
             static_cast<int>(b.y), static_cast<int>(b.w), static_cast<int>(b.h), white);
  }
};

// The name of each row, the flag's last.
std::u16string RowName(int32_t i) {
  if (i == numAnims)
    return u"flag " + Num(flagPoint.x) + u":" + Num(flagPoint.y) + u", angle " + Num(flagAngle);
  std::u16string n = animName[i];
  if (anim[i].frames == 0) n += u" (no frames)";
  return n;
}

int32_t Cells(int32_t i) { return i == numAnims ? 1 : anim[i].frames; }

// What a cell shows, in model pixels: the model cell and whatever is drawn around it, up to one
// cell further on each side.
struct View {
  Box b{0, 0, cellSize, cellSize};

  void Add(const Box& m) {
    if (m.w <= 0 || m.h <= 0) return;
    const Box limit{-cellSize, -cellSize, 3 * cellSize, 3 * cellSize};
    const Box c = Cut(m, limit);
    if (c.w <= 0 || c.h <= 0) return;
    const int64_t x1 = std::max(b.x + b.w, c.x + c.w), y1 = std::max(b.y + b.h, c.y + c.h);
    b.x = std::min(b.x, c.x);
    b.y = std::min(b.y, c.y);
    b.w = x1 - b.x;
    b.h = y1 - b.y;
  }
};

// The animations' cells show every weapon sprite (with `weapon`) or every marker (without).
// A marker at model pixel `p`, in model pixels: the pixel and as many around it as the marker
// and its ring cover at `scale`.
Box MarkerBox(const Point& p, int32_t scale) {
  const int64_t reach = ((MarkerSide(scale) - scale) / 2 + 1 + scale - 1) / scale;
  return Box{p.x - reach, p.y - reach, 1 + 2 * reach, 1 + 2 * reach};
}

View AnimView(int32_t weapon, int32_t scale) {
  View v;
  for (int32_t i = 0; i < numAnims; ++i) {
    for (int w = 0; w < numWeaps; ++w) {
      if (weapon != noWeap && w != weapon) continue;
      const TexRef& tex = weapon != noWeap ? weap[w][WeapDir(i)][WeapState(i)].tex : nullptr;
      for (const Point& p : anim[i].weap[w].points) {
        if (weapon == noWeap) {
          v.Add(MarkerBox(p, scale));
        } else if (tex) {
          const Point c = WeapCorner(w, p);
          v.Add(Box{c.x, c.y, tex->w, tex->h});
        }
      }
    }
  }
  return v;
}

// The flag's cell shows the whole turned flag and its marker.
View FlagView(int32_t scale) {
  View v;
  const Point c = FlagCorner();
  const int32_t deg = ((flagAngle % 360) + 360) % 360;
  const double r = cellSize / 2.0 *
                   (std::fabs(std::cos(deg * std::numbers::pi / 180)) +
                    std::fabs(std::sin(deg * std::numbers::pi / 180)));
  const double cx = c.x + cellSize / 2.0, cy = c.y + cellSize / 2.0;
  const int64_t x0 = static_cast<int64_t>(std::floor(cx - r)),
                y0 = static_cast<int64_t>(std::floor(cy - r));
  if (flagTex) {
    v.Add(Box{x0, y0, static_cast<int64_t>(std::ceil(cx + r)) - x0,
              static_cast<int64_t>(std::ceil(cy + r)) - y0});
  }
  v.Add(MarkerBox(flagPoint, scale));
  return v;
}

constexpr const char16_t* markLegend = u"finding";

// Where everything goes, in sheet pixels: what measuring finds and drawing follows.
struct Layout {
  int32_t weapon, scale;
  int32_t gw, gh;  // a glyph
  std::u16string legendHead;
  View animView, flagView;
  int64_t width = 0, height = 0;

  Box All() const { return Box{0, 0, width, height}; }
  const Box& ViewOf(int32_t i) const { return i == numAnims ? flagView.b : animView.b; }
  // The height of row i's cells; 0 for a row without any.
  int64_t CellsH(int32_t i) const { return Cells(i) > 0 ? ViewOf(i).h * scale : 0; }
  // The line of the frames' numbers above the cells: the animations' rows that have cells.
  int64_t NumbersH(int32_t i) const { return i < numAnims && Cells(i) > 0 ? gh + labelGap : 0; }
};

// ---- measuring ----

int64_t LegendWidth(const Layout& l) {
  int64_t w = static_cast<int64_t>(l.legendHead.size()) * l.gw;
  if (l.weapon != noWeap) {
    w += int64_t{MekBase::Len(weapName[l.weapon])} * l.gw;
  } else {
    for (int i = 0; i < numWeaps; ++i)
      w += gap + swatch + labelGap + int64_t{MekBase::Len(weapName[i])} * l.gw;
  }
  return w + gap + swatch + labelGap + int64_t{MekBase::Len(markLegend)} * l.gw;
}

Layout Measure(const std::u16string& title, const Texture& font, int32_t weapon, int32_t scale) {
  Layout l{weapon,
           scale,
           font.w / fontGrid,
           font.h / fontGrid,
           weapon == noWeap ? u"points:" : u"weapon: ",
           AnimView(weapon, scale),
           FlagView(scale)};
  int64_t width = std::max<int64_t>(title.size() * l.gw, LegendWidth(l));
  int64_t height = gap + 2 * (l.gh + gap);
  for (int32_t i = 0; i <= numAnims; ++i) {
    width = std::max(width, static_cast<int64_t>(RowName(i).size()) * l.gw);
    width = std::max(width, Cells(i) * (l.ViewOf(i).w * scale + gap) - gap);
    height += l.gh + labelGap + l.NumbersH(i) + l.CellsH(i) + gap;
  }
  l.width = width + 2 * gap;
  l.height = height;
  return l;
}

// ---- drawing, top to bottom ----

// The title and the legend; y below them.
void DrawHead(Painter& p, const Layout& l, const std::u16string& title, int64_t& y) {
  const Box all = l.All();
  p.Text(title, gap, y, all);
  y += l.gh + gap;
  int64_t x = gap + static_cast<int64_t>(l.legendHead.size()) * l.gw;
  p.Text(l.legendHead, gap, y, all);
  if (l.weapon == noWeap) {
    for (int w = 0; w < numWeaps; ++w) {
      x += gap;
      const Box sw{x, y + (l.gh - swatch) / 2, swatch, swatch};
      p.Fill(sw, ring, all);
      p.Fill(Box{sw.x + 1, sw.y + 1, swatch - 2, swatch - 2}, markers[w], all);
      x += swatch + labelGap;
      p.Text(weapName[w], x, y, all);
      x += int64_t{MekBase::Len(weapName[w])} * l.gw;
    }
  } else {
    p.Text(weapName[l.weapon], x, y, all);
    x += int64_t{MekBase::Len(weapName[l.weapon])} * l.gw;
  }
  // What a frame with a finding looks like.
  x += gap;
  const Box sw{x, y + (l.gh - swatch) / 2, swatch, swatch};
  p.Fill(sw, markColour, all);
  p.Fill(Box{sw.x + markRing, sw.y + markRing, swatch - 2 * markRing, swatch - 2 * markRing},
         cellColour, all);
  p.Text(markLegend, x + swatch + labelGap, y, all);
  y += l.gh + gap;
}

// Frame f of animation i (the flag's row for numAnims) in its cell `c`, whose model cell is `m`.
void DrawCell(Painter& p, const Layout& l, int32_t i, int32_t f, const Box& c, const Box& m) {
  const int32_t s = l.scale;
  p.Fill(c, around, l.All());
  p.Fill(m, cellColour, l.All());
  if (i == numAnims) {
    // The flag behind the standing model, as in the editor's flag mode.
    p.Flag(m, c, s);
    if (anim[standAnim].frames > 0) p.Frame(standAnim, 0, m, s);
    p.Marker(flagPoint, m, c, s, flagMarker);
    return;
  }
  const Anim& a = anim[i];
  if (l.weapon != noWeap && !a.weap[l.weapon].points.empty()) {
    const TexRef& tex = weap[l.weapon][WeapDir(i)][WeapState(i)].tex;
    const Point corner = WeapCorner(l.weapon, a.weap[l.weapon].points[f]);
    if (tex)
      p.Sprite(*tex, 0, 0, tex->w, tex->h, m.x + int64_t{corner.x} * s, m.y + int64_t{corner.y} * s,
               s, c, white);
  }
  p.Frame(i, f, m, s);
  if (l.weapon == noWeap) {
    // The first weapon's marker on top where points coincide.
    for (int w = numWeaps - 1; w >= 0; --w)
      if (!a.weap[w].points.empty()) p.Marker(a.weap[w].points[f], m, c, s, markers[w]);
  }
}

// Row i under its name, each cell under its frame's number, those with findings framed; y below
// the row.
void DrawRow(Painter& p, const Layout& l, const Marks& marks, int32_t i, int64_t& y) {
  const Box& v = l.ViewOf(i);
  const int32_t s = l.scale;
  constexpr uint8_t red[4] = {markColour & 0xFF, markColour >> 8 & 0xFF, markColour >> 16 & 0xFF,
                              255};
  p.Text(RowName(i), gap, y, l.All());
  y += l.gh + labelGap;
  const int64_t numbers = y;
  y += l.NumbersH(i);
  for (int32_t f = 0; f < Cells(i); ++f) {
    // c: the whole cell; m: where the model cell lies in it, model pixel (0, 0) at its corner.
    const Box c{gap + f * (v.w * s + gap), y, v.w * s, v.h * s};
    const Box m{c.x - v.x * s, c.y - v.y * s, int64_t{cellSize} * s, int64_t{cellSize} * s};
    const bool marked = i == numAnims ? marks.flag : marks.Has(i, f);
    if (marked) {
      p.Fill(Box{c.x - markRing, c.y - markRing, c.w + 2 * markRing, c.h + 2 * markRing},
             markColour, l.All());
    }
    // The number within its cell's width.
    if (i < numAnims)
      p.Text(Num(f), c.x, numbers, Box{c.x, numbers, c.w, l.gh}, marked ? red : black);
    DrawCell(p, l, i, f, c, m);
  }
  y += l.CellsH(i) + gap;
}

void Draw(MekSDL::Surface& out, const Layout& l, const std::u16string& title, const Texture& font,
          const Marks& marks) {
  Painter p{out, font, l.gw, l.gh};
  out.FillRect(0, 0, static_cast<int>(l.width), static_cast<int>(l.height), paper);
  int64_t y = gap;
  DrawHead(p, l, title, y);
  for (int32_t i = 0; i <= numAnims; ++i) DrawRow(p, l, marks, i, y);
}

// The file's bytes in place of `file`, in one step; "" or what went wrong.
std::u16string WriteBytes(const char16_t* file, const std::string& bytes) {
  const std::u16string path = file;
  const size_t slash = path.rfind(u'/');
  const std::u16string dir = slash == std::u16string::npos ? u"" : path.substr(0, slash + 1);
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  GbUtils::Loc loc = GbUtils::NewLoc(dir.c_str());
  int err = 0;
  if (name.empty() || !GbUtils::WriteFile(loc, name.c_str(), bytes, err))
    return u"cannot write the sheet (" + MekBase::FromBytes(std::strerror(err)) + u")";
  return u"";
}

}  // namespace

std::u16string Write(const char16_t* file, const std::u16string& title, const Texture& font,
                     int32_t weapon, int32_t scale, bool jpeg, const Marks& marks) {
  MEK_CHECK(weapon >= noWeap && weapon < numWeaps, 23);
  MEK_CHECK(scale >= 1 && scale <= maxScale, 24);
  const Layout l = Measure(title, font, weapon, scale);
  if (l.width * l.height > maxPixels) {
    return u"the sheet would be " + Num(l.width) + u" x " + Num(l.height) + u" pixels, more than " +
           Num(maxPixels) + u": use a smaller --scale";
  }
  std::unique_ptr<MekSDL::Surface> out =
      MekSDLImage::NewSurface(static_cast<int>(l.width), static_cast<int>(l.height), nullptr);
  if (!out) return u"not enough memory for a sheet of " + Num(l.width) + u" x " + Num(l.height);
  Draw(*out, l, title, font, marks);
  std::string bytes;
  if (!MekSDLImage::Encode(*out, jpeg ? MekSDLImage::jpg : MekSDLImage::png, bytes))
    return jpeg ? u"cannot make a JPEG file here" : u"cannot make a PNG file here";
  out.reset();
  return WriteBytes(file, bytes);
}

}  // namespace GbModelSheet
