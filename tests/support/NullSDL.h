// A window and event service for in-process tests that stands in for the SDL2 back-end: every
// operation does nothing and reports failure (no window, no event, no message box). A test
// derives from it and overrides what it scripts.
#pragma once

#include <cstdint>
#include <memory>

#include "MekSDL.h"

namespace TestSupport {

// Answers queries with fixed values: null pointers, false, zero or an empty set. It adds no
// fields, so no call changes what a later one returns, and a derived test must keep any state its
// script needs. Results that depend on each other, such as a created window and the current
// window, have to be overridden together to agree.
struct NullSDL : MekSDL::Hook {
  std::shared_ptr<MekSDL::Window> CreateWindow(const char16_t*, int, int, int, int,
                                               uint32_t) override {
    return nullptr;
  }
  void Delay(uint32_t) override {}
  bool DisplayLost() override { return false; }
  void EndMessageBoxes() override {}
  bool GLExtensionSupported(const char*) override { return false; }
  // The output reference is left unwritten, so only the false result tells the caller anything.
  bool GLGetAttribute(int, int&) override { return false; }
  std::shared_ptr<MekSDL::GLContext> GLGetCurrentContext() override { return nullptr; }
  std::shared_ptr<MekSDL::Window> GLGetCurrentWindow() override { return nullptr; }
  void* GLGetProcAddress(const char*) override { return nullptr; }
  int GLGetSwapInterval() override { return 0; }
  bool GLLoadLibrary(const char*) override { return false; }
  void GLResetAttributes() override {}
  bool GLSetAttribute(int, int) override { return false; }
  bool GLSetSwapInterval(int) override { return false; }
  void GLUnloadLibrary() override {}
  MekBase::Set GetMouseState(int& x, int& y) override {
    // There is no failure result here, so both coordinates get a defined value.
    x = y = 0;
    return {};
  }
  bool HandleEvent(MekSDL::EventHandler&) override { return false; }
  std::unique_ptr<MekSDL::Surface> LoadBMP(const std::shared_ptr<MekSDL::RWops>&, bool) override {
    return nullptr;
  }
  bool NoDisplay(std::u16string&, std::u16string&) override { return false; }
  // The callback is dropped, not stored, so nothing here ever calls it.
  void OnDisplayLost(void (*)(const char16_t*)) override {}
  std::shared_ptr<MekSDL::RWops> RWFromUnknown(std::shared_ptr<MekSDL::RWops>) override {
    return nullptr;
  }
  bool ShowMessageBox(uint32_t, const std::shared_ptr<MekSDL::Window>&, const char16_t*,
                      const char16_t*, const MekSDL::MessageBoxButton*, int32_t,
                      int32_t& chosen) override {
    // Written even on failure, so a value left from an earlier call cannot pass for a choice.
    chosen = -1;
    return false;
  }
  void StartTextInput() override {}
  void StopTextInput() override {}
  // Returns at once whatever the argument, so a loop paced by this call would spin.
  bool WaitEvent(uint32_t) override { return false; }
  void Wake() override {}
  MekBase::Set WasInit(uint32_t) override { return {}; }
};

}  // namespace TestSupport
