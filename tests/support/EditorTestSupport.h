// Shared by the editor's tests that draw into a real GL context (made by the shared test
// support): reading the picture back, clearing it, and textures made from pixel values.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Files.h"
#include "GL.h"
#include "GbModelEdit.h"
#include "LogRecorder.h"
#include "MekGL.h"

namespace EditorTest {

using TestSupport::LogCapture;
using TestSupport::StartGL;
using TestSupport::TempDir;
using TestSupport::winH;
using TestSupport::winW;

// RGBA bytes of a pixel.
struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

inline std::string ToText(const Rgba& c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a) + ")";
}

inline void PrintTo(const Rgba& c, std::ostream* os) { *os << ToText(c); }

// The whole colour buffer, rows from the top, as the projection counts them.
struct Frame {
  std::vector<uint8_t> px;
  Rgba At(int x, int y) const {
    size_t i = (static_cast<size_t>(winH - 1 - y) * winW + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
};

inline Frame ReadFrame() {
  Frame f;
  f.px.resize(static_cast<size_t>(winW) * winH * 4);
  MekGL::glFinish();
  MekGL::glReadPixels(0, 0, winW, winH, MekGL::GL_RGBA, MekGL::GL_UNSIGNED_BYTE, f.px.data());
  return f;
}

inline void Clear(double r, double g, double b) {
  MekGL::glClearColor(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.0f);
  MekGL::glClear(MekGL::GL_COLOR_BUFFER_BIT);
}

// A pixel value as the texture loader stores it: red in the low byte.
constexpr uint32_t Px(int r, int g, int b, int a = 255) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(a) << 24;
}

// A texture of `w` x `h` pixels from `px`, rows from the top.
inline GbModelEdit::TexRef MakeTexture(const std::vector<uint32_t>& px, int w, int h) {
  GbModelEdit::Vec<uint32_t> v(px.begin(), px.end());
  return GbModelEdit::CreateTexture(v, w, h);
}

}  // namespace EditorTest
