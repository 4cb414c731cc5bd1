// The window and event service's front: every free function forwards to the installed back-end.
#include "MekSDL.h"

namespace MekSDL {

// Holds the one pointer through which the window, event and GL calls reach their back-end. SetHook
// fills it once, and must run before any of the forwarders, which fetch it through Installed and
// add nothing but that check. Surface::GetPixels stands apart: it uses only the surface's own
// virtual methods and needs no hook.
Hook* hook = nullptr;

namespace {

// Every operation needs the back-end; calling one before it is installed is a programming error.
Hook& Installed() {
  MEK_CHECK(hook != nullptr, 20);
  return *hook;
}

}  // namespace

// Fallback for surfaces that do not override it, built on GetSize and GetPixel. `out` must have
// room for w * h values: on a 3 x 2 surface pixel (1, 1) lands at index 1 * 3 + 1 = 4.
bool Surface::GetPixels(uint32_t* out) {
  int w = 0, h = 0;
  GetSize(w, h);
  // The cast keeps the bits of GetPixel's signed result: opaque red in ABGR8888 comes as -16776961
  // and is stored as 0xFF0000FF. A width or height of 0 writes nothing.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) *out++ = static_cast<uint32_t>(GetPixel(x, y));
  return true;
}

void SetHook(Hook* h) {
  MEK_CHECK(h != nullptr, 20);
  MEK_CHECK(hook == nullptr, 21);
  // Only the pointer is kept, so the object must outlive every later call.
  hook = h;
}

MekBase::Set WasInit(uint32_t flags) { return Installed().WasInit(flags); }

std::shared_ptr<Window> CreateWindow(const char16_t* title, int x, int y, int w, int h,
                                     uint32_t flags) {
  return Installed().CreateWindow(title, x, y, w, h, flags);
}

void Delay(uint32_t ms) { Installed().Delay(ms); }

MekBase::Set GetMouseState(int& x, int& y) { return Installed().GetMouseState(x, y); }

void StartTextInput() { Installed().StartTextInput(); }

void StopTextInput() { Installed().StopTextInput(); }

bool HandleEvent(EventHandler& handler) { return Installed().HandleEvent(handler); }

bool WaitEvent(uint32_t ms) { return Installed().WaitEvent(ms); }

void Wake() { Installed().Wake(); }

std::shared_ptr<RWops> RWFromUnknown(std::shared_ptr<RWops> rw) {
  // `rw` is already this function's own copy, so moving it hands that reference on without
  // counting another.
  return Installed().RWFromUnknown(std::move(rw));
}

bool ShowMessageBox(uint32_t flags, const std::shared_ptr<Window>& parent, const char16_t* title,
                    const char16_t* message, const MessageBoxButton* buttons, int32_t count,
                    int32_t& chosen) {
  return Installed().ShowMessageBox(flags, parent, title, message, buttons, count, chosen);
}

void EndMessageBoxes() { Installed().EndMessageBoxes(); }

bool NoDisplay(std::u16string& x11, std::u16string& wayland) {
  return Installed().NoDisplay(x11, wayland);
}

void OnDisplayLost(void (*lost)(const char16_t* display)) { Installed().OnDisplayLost(lost); }

bool DisplayLost() { return Installed().DisplayLost(); }

bool GLExtensionSupported(const char* extension) {
  return Installed().GLExtensionSupported(extension);
}

void GLResetAttributes() { Installed().GLResetAttributes(); }

bool GLSetAttribute(int attr, int value) { return Installed().GLSetAttribute(attr, value); }

// `value` is not preset here, so what it holds after false is up to the back-end.
bool GLGetAttribute(int attr, int& value) { return Installed().GLGetAttribute(attr, value); }

std::shared_ptr<Window> GLGetCurrentWindow() { return Installed().GLGetCurrentWindow(); }

std::shared_ptr<GLContext> GLGetCurrentContext() { return Installed().GLGetCurrentContext(); }

bool GLSetSwapInterval(int interval) { return Installed().GLSetSwapInterval(interval); }

int GLGetSwapInterval() { return Installed().GLGetSwapInterval(); }

}  // namespace MekSDL
