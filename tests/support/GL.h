// The media services and a GL context for in-process tests and benchmarks, made by the editor's
// own start step on SDL's offscreen driver (no display needed); a window that does not swap; an
// image service that a test can point at a stand-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GbModelEdit.h"
#include "MekSDL.h"
#include "MekSDLImage.h"

namespace TestSupport {

// Once per process: the window and event service, the image service (the switch below) and the
// GL binding's back-end, then GbModelEdit::OpenGL (a window of the first size with a current GL 1.1
// context, the binding resolved) and Setup. False, every time, when there is no GL context.
bool StartGL();
// The real window StartGL made (null before or without it).
std::shared_ptr<MekSDL::Window> GLWindow();

// The size the editor opens its window at.
constexpr int winW = GbModelEdit::firstWinW, winH = GbModelEdit::firstWinH;

// Reports the drawable size of `inner` (a fixed size without one) and only counts the buffer
// swaps, so that the picture stays in the back buffer to be read; keeps every title it is given.
struct NoSwapWindow : MekSDL::Window {
  int w = winW, h = winH;
  int swaps = 0;
  std::vector<std::u16string> titles;
  std::shared_ptr<MekSDL::Window> inner;

  void Destroy() override {}
  std::shared_ptr<MekSDL::GLContext> GLCreateContext() override { return nullptr; }
  void GLGetDrawableSize(int& ow, int& oh) override;
  bool GLMakeCurrent(const std::shared_ptr<MekSDL::GLContext>&) override { return true; }
  void GLSwap() override { ++swaps; }
  uint32_t GetID() override { return inner ? inner->GetID() : 1; }
  void Hide() override {}
  bool SetInputFocus() override { return true; }
  void SetTitle(const char16_t* t) override { titles.push_back(t); }
  void Show() override {}
};

// Decodes nothing: loading a model makes no texture and needs no GL.
struct NoImages : MekSDLImage::Hook {
  std::unique_ptr<MekSDL::Surface> Load(const char16_t*, uint64_t) override { return nullptr; }
  std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>&, bool) override {
    return nullptr;
  }
  MekBase::Set WasInit(MekBase::Set) override { return {}; }
};

// The image service of a test process. A service's hook is installed once, so this one stands in
// for the back-end's and hands every request to `target`: the real decoder (the SDL2_image
// back-end's operations) until a test points it elsewhere.
struct ImageSwitch : MekSDLImage::Hook {
  MekSDLImage::Hook* target = nullptr;
  std::unique_ptr<MekSDL::Surface> Load(const char16_t* file, uint64_t limit) override {
    return target->Load(file, limit);
  }
  bool Declared(const char16_t* file, uint64_t& pixels) override {
    return target->Declared(file, pixels);
  }
  std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>& src,
                                          bool freesrc) override {
    return target->LoadRW(src, freesrc);
  }
  MekBase::Set WasInit(MekBase::Set mask) override { return target->WasInit(mask); }
  bool AnyThread() override { return target->AnyThread(); }
  std::unique_ptr<MekSDL::Surface> NewSurface(int w, int h, const uint32_t* abgr) override {
    return target->NewSurface(w, h, abgr);
  }
  bool SavePNG(MekSDL::Surface& s, const char16_t* file) override {
    return target->SavePNG(s, file);
  }
};

// Installs the switch as the image service, once; StartGL does too.
ImageSwitch& Images();
// The real decoder.
MekSDLImage::Hook& RealImages();

}  // namespace TestSupport
