// The image service on SDL2_image.
#include "media/sdl2/MekSDLImageLin32.h"

#include <SDL.h>
#include <SDL_image.h>

#include <string>

#include "media/sdl2/MekSDLLin32.h"

namespace MekSDLImageLin32 {

MekBase::Set flags;

namespace {

Hook theHook;

}  // namespace

void Start() {
  flags = MekBase::Set(static_cast<uint32_t>(IMG_Init(-1)));
  MekSDLImage::SetHook(&theHook);
  MekBase::AtEnd(Fin);
}

void Fin() { IMG_Quit(); }

std::unique_ptr<MekSDL::Surface> Hook::Load(const char16_t* file) {
  std::string path = MekBase::ToBytes(file);
  return MekSDLLin32::NewSurface(IMG_Load(path.c_str()));
}

std::unique_ptr<MekSDL::Surface> Hook::LoadRW(const std::shared_ptr<MekSDL::RWops>& src,
                                              bool freesrc) {
  return MekSDLLin32::NewSurface(IMG_Load_RW(MekSDLLin32::StreamOf(src), freesrc ? 1 : 0));
}

MekBase::Set Hook::WasInit(MekBase::Set mask) { return flags & mask; }

}  // namespace MekSDLImageLin32
