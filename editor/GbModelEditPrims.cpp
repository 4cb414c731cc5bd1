// The drawing primitives: textured sprites, text in the bitmap font, lines and outlines. Each
// sets the state it needs, draws at once, and leaves blending and texturing off.
#include "base/MekBase.h"
#include "editor/GbModelEdit.h"
#include "media/MekGL.h"

namespace GbModelEdit {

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

  const double tx = fx * (1.0 / tex->w);
  const double ty = fy * (1.0 / tex->h);
  const double tw = fw * (1.0 / tex->w);
  const double th = fh * (1.0 / tex->h);

  // Set up: alpha blending over what is there, the texture modulated by the colour.
  MekGL::glEnable(MekGL::GL_BLEND);
  MekGL::glEnable(MekGL::GL_TEXTURE_2D);
  MekGL::glBlendFunc(MekGL::GL_SRC_ALPHA, MekGL::GL_ONE_MINUS_SRC_ALPHA);
  MekGL::glBindTexture(MekGL::GL_TEXTURE_2D, static_cast<MekGL::GLuint>(tex->id));
  MekGL::glColor4d(cr, cg, cb, ca);

  // Centre of the destination rectangle, then rotation about it, then magnification; mirroring
  // happens in the sprite's own frame, so a mirrored sprite keeps its rectangle.
  MekGL::glPushMatrix();
  MekGL::glTranslated(x + (fw * sw) / 2.0, y + (fh * sh) / 2.0, 0);
  MekGL::glRotated(angle, 0, 0, 1);
  MekGL::glScaled(sw, sh, 1);
  const double ffx = flags.Has(0) ? -1 : 1;
  const double ffy = flags.Has(1) ? -1 : 1;

  // Draw.
  MekGL::glBegin(MekGL::GL_QUADS);
  MekGL::glTexCoord2d(tx, ty);
  MekGL::glVertex2d(-fw / 2.0 * ffx, -fh / 2.0 * ffy);
  MekGL::glTexCoord2d(tx + tw, ty);
  MekGL::glVertex2d(fw / 2.0 * ffx, -fh / 2.0 * ffy);
  MekGL::glTexCoord2d(tx + tw, ty + th);
  MekGL::glVertex2d(fw / 2.0 * ffx, fh / 2.0 * ffy);
  MekGL::glTexCoord2d(tx, ty + th);
  MekGL::glVertex2d(-fw / 2.0 * ffx, fh / 2.0 * ffy);
  MekGL::glEnd();

  // Restore.
  MekGL::glPopMatrix();
  MekGL::glBindTexture(MekGL::GL_TEXTURE_2D, 0);
  MekGL::glDisable(MekGL::GL_BLEND);
  MekGL::glDisable(MekGL::GL_TEXTURE_2D);
}

void DrawText(const char16_t* str, int32_t x, int32_t y) {
  MEK_CHECK(str != nullptr, 20);
  if (!font) return;
  const int32_t cw = font->w / 16;
  const int32_t ch = font->h / 16;
  // Opaque black through each glyph's alpha; every character advances by one cell.
  for (int32_t i = 0; str[i] != 0; ++i) {
    const int32_t c = str[i];
    DrawTexture(font, x + i * cw * textScale, y, (c % 16) * cw, (c / 16) * ch, cw, ch, textScale,
                textScale, 0, 0.0, 0.0, 0.0, 1.0, {});
  }
}

void TextSize(const char16_t* str, int32_t& w, int32_t& h) {
  MEK_CHECK(str != nullptr, 20);
  if (!font) {
    w = 0;
    h = 0;
    return;
  }
  w = MekBase::Len(str) * (font->w / 16) * textScale;
  h = (font->h / 16) * textScale;
}

void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t s, double r, double g,
              double b, double a) {
  // Set up.
  MekGL::glEnable(MekGL::GL_BLEND);
  MekGL::glBlendFunc(MekGL::GL_SRC_ALPHA, MekGL::GL_ONE_MINUS_SRC_ALPHA);
  MekGL::glColor4d(r, g, b, a);
  MekGL::glLineWidth(static_cast<float>(s));

  // Draw.
  MekGL::glBegin(MekGL::GL_LINES);
  MekGL::glVertex2d(x0, y0);
  MekGL::glVertex2d(x1, y1);
  MekGL::glEnd();

  // Restore.
  MekGL::glDisable(MekGL::GL_BLEND);
}

void DrawRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t s, double r, double g,
              double b, double a) {
  // Four separate sides: for widths above 1 the corners are not joined.
  DrawLine(x0, y0, x1, y0, s, r, g, b, a);
  DrawLine(x1, y0, x1, y1, s, r, g, b, a);
  DrawLine(x1, y1, x0, y1, s, r, g, b, a);
  DrawLine(x0, y1, x0, y0, s, r, g, b, a);
}

}  // namespace GbModelEdit
