// The window and event service on SDL2: initialises SDL at start, wraps SDL windows, GL contexts,
// streams and surfaces in objects of its own, translates SDL's events, and shuts SDL down at the
// orderly end. SDL's types are only declared here, so the header can be included without SDL's.
#pragma once

#include <cstdint>
#include <memory>

#include "MekSDL.h"

struct SDL_Window;
struct SDL_RWops;
struct SDL_Surface;

namespace MekSDLLin32 {

// What windows, events and the delay need. Sound, joysticks, haptics and game controllers would
// load and probe their devices at every start for nothing.
constexpr uint32_t windowing = MekSDL::timer | MekSDL::video | MekSDL::events;

// Initialises SDL's `subsystems` (leaving Ctrl-C to the trap report), installs the back-end and
// registers Fin. A program that only works on surfaces asks for none: no display, no sound.
// With video, no driver that shows nothing stands in for a missing display unless
// SDL_VIDEODRIVER names it, a broken connection to the X server ends the program in order, and
// message boxes are made ready to be ended from a signal handler.
void Start(uint32_t subsystems = windowing);
// Shuts SDL down; objects that outlive it no longer call SDL.
void Fin();
// True from Start until Fin.
bool Running();

struct Hook : MekSDL::Hook {
  std::shared_ptr<MekSDL::Window> CreateWindow(const char16_t* title, int x, int y, int w, int h,
                                               uint32_t flags) override;
  void Delay(uint32_t ms) override;
  bool DisplayLost() override;
  void EndMessageBoxes() override;
  bool GLExtensionSupported(const char* extension) override;
  bool GLGetAttribute(int attr, int& value) override;
  std::shared_ptr<MekSDL::GLContext> GLGetCurrentContext() override;
  std::shared_ptr<MekSDL::Window> GLGetCurrentWindow() override;
  void* GLGetProcAddress(const char* proc) override;
  int GLGetSwapInterval() override;
  bool GLLoadLibrary(const char* path) override;
  void GLResetAttributes() override;
  bool GLSetAttribute(int attr, int value) override;
  bool GLSetSwapInterval(int interval) override;
  void GLUnloadLibrary() override;
  MekBase::Set GetMouseState(int& x, int& y) override;
  bool HandleEvent(MekSDL::EventHandler& handler) override;
  bool WaitEvent(uint32_t ms) override;
  // Pushes an event of a type registered for it at Start.
  void Wake() override;
  // `rw` a stream of this back-end (20), not closed (21).
  std::unique_ptr<MekSDL::Surface> LoadBMP(const std::shared_ptr<MekSDL::RWops>& rw,
                                           bool freesrc) override;
  bool NoDisplay(std::u16string& x11, std::u16string& wayland) override;
  void OnDisplayLost(void (*lost)(const char16_t* display)) override;
  // `base` not null (20).
  std::shared_ptr<MekSDL::RWops> RWFromUnknown(std::shared_ptr<MekSDL::RWops> base) override;
  // `parent` none or a window of this back-end (21); a destroyed one counts as none. `title`
  // (22) and `message` (23) not null, `buttons` not null when `count` (25), which is not
  // negative, asks for any.
  bool ShowMessageBox(uint32_t flags, const std::shared_ptr<MekSDL::Window>& parent,
                      const char16_t* title, const char16_t* message,
                      const MekSDL::MessageBoxButton* buttons, int32_t count,
                      int32_t& chosen) override;
  void StartTextInput() override;
  void StopTextInput() override;
  MekBase::Set WasInit(uint32_t flags) override;
};

// A handle of an SDL window; dropping it leaves the window open.
struct Window : MekSDL::Window {
  SDL_Window* ptr = nullptr;  // null once destroyed

  explicit Window(SDL_Window* p) : ptr(p) {}
  void Destroy() override;
  std::shared_ptr<MekSDL::GLContext> GLCreateContext() override;
  void GLGetDrawableSize(int& w, int& h) override;
  // `gl` none, or a live context of this back-end (21, 22).
  bool GLMakeCurrent(const std::shared_ptr<MekSDL::GLContext>& gl) override;
  void GLSwap() override;
  uint32_t GetID() override;
  void Hide() override;
  bool SetInputFocus() override;
  // `title` not null (21).
  void SetTitle(const char16_t* title) override;
  void Show() override;
};

// A handle of an SDL GL context; dropping it leaves the context alive.
struct GLContext : MekSDL::GLContext {
  void* ptr = nullptr;  // the SDL_GLContext, null once deleted

  explicit GLContext(void* p) : ptr(p) {}
  void Delete() override;
};

// A client stream bridged to SDL. Owns its SDL stream: destroying it closes the stream. Closing
// by any way (Close, destruction, SDL after a load with freesrc) closes the client once.
struct RWops : MekSDL::RWops {
  std::shared_ptr<MekSDL::RWops> base;  // the client stream, null once closed
  SDL_RWops* ptr = nullptr;             // null once closed
  int32_t res = 0;                      // the result of closing

  ~RWops() override;
  int32_t Close() override;
  bool Closed() override;
  int32_t Read(uint8_t* buf, int32_t size, int32_t maxnum) override;
  int32_t Seek(int32_t offset, int whence) override;
  int32_t Size() override;
  int32_t Write(const uint8_t* buf, int32_t size, int32_t num) override;
  SDL_RWops* GetPtr();
};

// The match predicates of the live-object lookup.
struct WindowIdentifier {
  SDL_Window* ptr;
  bool operator()(const Window& w) const { return w.ptr != nullptr && w.ptr == ptr; }
};
struct Identifier {
  void* ptr;
  bool operator()(const GLContext& c) const { return c.ptr != nullptr && c.ptr == ptr; }
};

// An SDL surface owned by this object, freed once when it is destroyed.
struct Surface : MekSDL::Surface {
  SDL_Surface* ptr = nullptr;

  explicit Surface(SDL_Surface* p) : ptr(p) {}
  ~Surface() override;
  std::unique_ptr<MekSDL::Surface> ConvertSurfaceFormat(uint32_t format,
                                                        MekBase::Set flags) override;
  // 0 <= x < width (20), 0 <= y < height (21).
  int32_t GetPixel(int x, int y) override;
  void GetSize(int& w, int& h) override;
  bool GetPixels(uint32_t* out) override;
  // 0 <= x < width (20), 0 <= y < height (21).
  void SetPixel(int x, int y, uint32_t v) override;
  void FillRect(int x, int y, int w, int h, uint32_t v) override;
  // `src` a surface of this back-end (20); it is left with the blending it had.
  bool Blit(MekSDL::Surface& src, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh,
            const uint8_t (&tint)[4]) override;
};

// A Surface owning `ptr`, or none when `ptr` is null.
std::unique_ptr<MekSDL::Surface> NewSurface(SDL_Surface* ptr);

// The SDL stream of `rw`, which must be a stream of this back-end (20) that is not closed (21).
// Shared by LoadBMP and the image back-end.
SDL_RWops* StreamOf(const std::shared_ptr<MekSDL::RWops>& rw);

}  // namespace MekSDLLin32
