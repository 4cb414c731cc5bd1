// The contact sheet of the loaded model: a row per animation under its name, a cell per frame
// under its number (the frame and its tinted mask as the editor draws them), the weapon points in
// every cell, and the flag in a row of its own; a cell with a finding is framed in red. A cell is
// the model cell and as much around it (up to one model cell on each side) as the sprites and
// markers drawn there reach. Drawn in software on surfaces of the image service, so it needs no
// display; the textures must hold their pixels (KeepPixels).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "GbModelEditState.h"

namespace GbModelSheet {

constexpr int32_t maxScale = 16;
constexpr int64_t maxPixels = int64_t{1} << 25;  // a larger sheet is refused

// The layout, in sheet pixels. Text is the font at its own size; a line is one glyph high.
constexpr int32_t gap = 8;        // around the sheet and between cells and rows
constexpr int32_t labelGap = 4;   // between a row's name and its cells
constexpr int32_t swatch = 12;    // a legend's marker square, its black ring included
constexpr int32_t minMarker = 5;  // the least side of a marker's colour, without its ring
constexpr int32_t markRing = 2;   // the frame around a cell with a finding

// Colours as ABGR8888 values (red in the low byte), all opaque.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r | g << 8 | b << 16 | 0xFF000000u;
}
constexpr uint32_t paper = Rgb(232, 232, 232);
constexpr uint32_t cellColour = Rgb(136, 148, 160);  // the 64 x 64 model cell
constexpr uint32_t around = Rgb(184, 192, 200);      // what a cell shows beyond it
constexpr uint32_t ring = Rgb(0, 0, 0);
constexpr uint32_t flagMarker = Rgb(250, 190, 212);
constexpr uint32_t markColour = Rgb(220, 0, 0);  // a cell with a finding, and its number
constexpr uint8_t maskTint[3] = {64, 96, 224};   // in place of the editor's random tint
// By weapon index.
constexpr uint32_t markers[GbModelEdit::numWeaps] = {
    Rgb(230, 25, 75), Rgb(245, 130, 48), Rgb(255, 225, 25), Rgb(60, 180, 75),  Rgb(70, 240, 240),
    Rgb(0, 130, 200), Rgb(145, 30, 180), Rgb(240, 50, 230), Rgb(170, 110, 40), Rgb(255, 255, 255)};

// The cells with findings: frames of the animations, and the flag's.
struct Marks {
  // By animation, the frames from .first up to .second (not included).
  std::vector<std::pair<int32_t, int32_t>> frames[GbModelEdit::numAnims];
  bool flag = false;

  void Add(int32_t anim, int32_t from, int32_t to) {
    if (to > from) frames[anim].emplace_back(from, to);
  }
  bool Has(int32_t anim, int32_t f) const {
    for (const auto& [from, to] : frames[anim])
      if (f >= from && f < to) return true;
    return false;
  }
};

// The side of a marker's colour at `scale`: the marked pixel in its middle, at least minMarker.
constexpr int32_t MarkerSide(int32_t scale) {
  return scale + 2 * (scale + 2 >= minMarker ? 1 : (minMarker - scale + 1) / 2);
}

// Writes the sheet of the model in the editor's state to `file`, as JPEG with `jpeg`, else as
// PNG, headed by `title`, with the names in `font`: with `weapon` (0 to 9) that weapon's sprite
// at its points, with noWeap a marker per weapon and a legend. Model pixels are `scale` sheet
// pixels wide (1 to maxScale). The cells of `marks` are framed. "" when it is written, else
// what went wrong.
std::u16string Write(const char16_t* file, const std::u16string& title,
                     const GbModelEdit::Texture& font, int32_t weapon, int32_t scale, bool jpeg,
                     const Marks& marks);

}  // namespace GbModelSheet
