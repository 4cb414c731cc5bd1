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

// SDL2_image's TGA decoder does not check its reads: a truncated file would decode, the missing
// rows left black. Its file is read through this stream, which notes a read that came up short,
// and such a result is refused.
struct ShortReadWatch {
  SDL_RWops* file;
  bool shortRead = false;
};

Sint64 WatchSize(SDL_RWops* ctx) {
  return SDL_RWsize(static_cast<ShortReadWatch*>(ctx->hidden.unknown.data1)->file);
}

Sint64 WatchSeek(SDL_RWops* ctx, Sint64 offset, int whence) {
  return SDL_RWseek(static_cast<ShortReadWatch*>(ctx->hidden.unknown.data1)->file, offset, whence);
}

size_t WatchRead(SDL_RWops* ctx, void* p, size_t size, size_t maxnum) {
  auto* w = static_cast<ShortReadWatch*>(ctx->hidden.unknown.data1);
  size_t n = SDL_RWread(w->file, p, size, maxnum);
  if (n < maxnum) w->shortRead = true;
  return n;
}

size_t WatchWrite(SDL_RWops*, const void*, size_t, size_t) { return 0; }

int WatchClose(SDL_RWops* ctx) {
  SDL_FreeRW(ctx);
  return 0;
}

bool IsTga(const std::string& path) {
  size_t dot = path.rfind('.');
  return dot != std::string::npos && SDL_strcasecmp(path.c_str() + dot + 1, "tga") == 0;
}

SDL_Surface* LoadTga(const char* path) {
  ShortReadWatch w{SDL_RWFromFile(path, "rb")};
  if (w.file == nullptr) return nullptr;
  SDL_Surface* s = nullptr;
  if (SDL_RWops* rw = SDL_AllocRW()) {
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &w;
    rw->size = WatchSize;
    rw->seek = WatchSeek;
    rw->read = WatchRead;
    rw->write = WatchWrite;
    rw->close = WatchClose;
    s = IMG_LoadTyped_RW(rw, 1, "TGA");
  }
  SDL_RWclose(w.file);
  if (s != nullptr && w.shortRead) {
    SDL_FreeSurface(s);
    s = nullptr;
  }
  return s;
}

}  // namespace

void Start() {
  flags = MekBase::Set(static_cast<uint32_t>(IMG_Init(-1)));
  MekSDLImage::SetHook(&theHook);
  MekBase::AtEnd(Fin);
}

void Fin() { IMG_Quit(); }

std::unique_ptr<MekSDL::Surface> Hook::Load(const char16_t* file) {
  std::string path = MekBase::ToBytes(file);
  if (IsTga(path)) return MekSDLLin32::NewSurface(LoadTga(path.c_str()));
  return MekSDLLin32::NewSurface(IMG_Load(path.c_str()));
}

std::unique_ptr<MekSDL::Surface> Hook::LoadRW(const std::shared_ptr<MekSDL::RWops>& src,
                                              bool freesrc) {
  return MekSDLLin32::NewSurface(IMG_Load_RW(MekSDLLin32::StreamOf(src), freesrc ? 1 : 0));
}

MekBase::Set Hook::WasInit(MekBase::Set mask) { return flags & mask; }

}  // namespace MekSDLImageLin32
