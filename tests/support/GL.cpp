// The services, the GL context and the image switch of the tests; see GL.h.
#include "GL.h"

#include <cstdlib>

#include "GbModelEdit.h"
#include "MekGLLin32.h"
#include "MekSDLImageLin32.h"
#include "MekSDLLin32.h"

namespace TestSupport {

namespace {

// Shares ownership, so the real window outlives any later change of GbModelEdit::window.
std::shared_ptr<MekSDL::Window> glWindow;

}  // namespace

void NoSwapWindow::GLGetDrawableSize(int& ow, int& oh) {
  if (inner) {
    inner->GLGetDrawableSize(ow, oh);
  } else {
    ow = w;
    oh = h;
  }
}

MekSDLImage::Hook& RealImages() {
  static MekSDLImageLin32::Hook real;
  return real;
}

ImageSwitch& Images() {
  static ImageSwitch sw;
  // A null target marks the first call. Later calls skip this, so a target chosen by a test stays
  // in place and the hook is installed once.
  if (sw.target == nullptr) {
    sw.target = &RealImages();
    MekSDLImage::SetHook(&sw);
  }
  return sw;
}

bool StartGL() {
  static bool tried = false, ok = false;
  if (tried) return ok;
  // Set before the work, so a failed start is remembered and not tried again.
  tried = true;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  MekSDLLin32::Start();
  Images();
  MekGLLin32::Start();
  ok = GbModelEdit::OpenGL();
  if (!ok) return false;
  glWindow = GbModelEdit::window;
  GbModelEdit::Setup();
  return true;
}

std::shared_ptr<MekSDL::Window> GLWindow() { return glWindow; }

}  // namespace TestSupport
