// Shared by the editor's tests: a log sink that keeps what it is given, a real GL context on
// SDL's offscreen driver with the editor's own loader and projection, and read-back helpers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "diagnostics/Log.h"
#include "editor/GbModelEdit.h"
#include "media/MekGL.h"
#include "media/MekSDL.h"
#include "media/gl/MekGLLin32.h"
#include "media/sdl2/MekSDLImageLin32.h"
#include "media/sdl2/MekSDLLin32.h"

namespace EditorTest {

// Keeps every message as UTF-8-free plain text (characters below 256), one "\n" per Ln.
struct LogRecorder : Log::Hook {
  std::string text;

  void Put(const char16_t* s) {
    for (; *s != 0; ++s) text.push_back(static_cast<char>(*s & 0xFF));
  }
  void Beep() override {}
  void Bool(bool b) override { text += b ? "$TRUE" : "$FALSE"; }
  void Char(char16_t ch) override { text.push_back(static_cast<char>(ch & 0xFF)); }
  void ClearBuf() override {}
  void FlushBuf() override {}
  bool Guard(const MekBase::Object*) override { return true; }
  void Int(int64_t n) override { text += std::to_string(n); }
  void IntForm(int64_t n, int, int, char16_t, bool) override { text += std::to_string(n); }
  void Ln() override { text += "\n"; }
  void Para() override { text += "\n\n"; }
  void ParamMsg(const char16_t* s, const char16_t* p0, const char16_t* p1,
                const char16_t* p2) override {
    const char16_t* ps[3] = {p0, p1, p2};
    for (; *s != 0; ++s) {
      if (s[0] == u'^' && s[1] >= u'0' && s[1] <= u'2') {
        Put(ps[s[1] - u'0']);
        ++s;
      } else {
        text.push_back(static_cast<char>(*s & 0xFF));
      }
    }
  }
  void Real(double x) override { text += std::to_string(x); }
  void RealForm(double x, int, int, int, char16_t) override { text += std::to_string(x); }
  void Set(MekBase::Set s) override { text += std::to_string(s.bits); }
  void String(const char16_t* s) override { Put(s); }
  void Tab() override { text += "\t"; }
  void View(const MekBase::Object*) override {}
  void ViewForm(const MekBase::Object*, int, int) override {}
};

// Installs `rec` as the log for its lifetime.
struct LogCapture {
  LogRecorder rec;
  Log::Hook* before;
  LogCapture() : before(Log::hook) { Log::SetHook(&rec); }
  ~LogCapture() { Log::SetHook(before); }
};

constexpr int winW = 640, winH = 480;

// The services and one 640 x 480 window with a current GL context, made once per test binary,
// as the editor makes them: GL 1.1 asked for, the editor's loader, the editor's projection.
// SDL's offscreen driver, so no display is needed.
inline void StartGL() {
  static bool started = false;
  if (started) return;
  started = true;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  MekSDLLin32::Start();
  MekSDLImageLin32::Start();
  MekGLLin32::Start();
  MekSDL::GLSetAttribute(MekSDL::GL_CONTEXT_MAJOR_VERSION, 1);
  MekSDL::GLSetAttribute(MekSDL::GL_CONTEXT_MINOR_VERSION, 1);
  GbModelEdit::window = MekSDL::CreateWindow(u"editor test", MekSDL::centered, MekSDL::centered,
                                             winW, winH, MekSDL::opengl);
  if (!GbModelEdit::window) return;
  GbModelEdit::context = GbModelEdit::window->GLCreateContext();
  if (!GbModelEdit::context) return;
  static GbModelEdit::GLHook loader;
  MekGL::SetLoaderHook(&loader);
  MekGL::Init();
  GbModelEdit::Setup();
}

inline bool GLReady() { return GbModelEdit::context != nullptr; }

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
