// The image service on SDL2_image.
#include "media/sdl2/MekSDLImageLin32.h"

#include <SDL.h>
#include <SDL_image.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A decoder allocates the whole picture its header declares before it reads any pixel, so a
// small file declaring a huge size would take gigabytes. Sprites and sheets stay far below this.
constexpr uint64_t maxPixels = uint64_t{1} << 25;

uint32_t Be32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// False when the header of a PNG or TGA file declares more pixels than maxPixels.
bool SizeAcceptable(const std::string& path, bool tga) {
  SDL_RWops* f = SDL_RWFromFile(path.c_str(), "rb");
  if (f == nullptr) return true;  // the decoder reports what it cannot open
  unsigned char h[24] = {};
  size_t n = SDL_RWread(f, h, 1, sizeof h);
  SDL_RWclose(f);
  static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint64_t w = 0, ht = 0;
  if (n >= 24 && SDL_memcmp(h, png, sizeof png) == 0) {
    w = Be32(h + 16);
    ht = Be32(h + 20);
  } else if (tga && n >= 16) {
    w = uint64_t{h[12]} | uint64_t{h[13]} << 8;
    ht = uint64_t{h[14]} | uint64_t{h[15]} << 8;
  }
  return w * ht <= maxPixels;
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
  bool tga = IsTga(path);
  if (!SizeAcceptable(path, tga)) return nullptr;
  if (tga) return MekSDLLin32::NewSurface(LoadTga(path.c_str()));
  return MekSDLLin32::NewSurface(IMG_Load(path.c_str()));
}

std::unique_ptr<MekSDL::Surface> Hook::LoadRW(const std::shared_ptr<MekSDL::RWops>& src,
                                              bool freesrc) {
  return MekSDLLin32::NewSurface(IMG_Load_RW(MekSDLLin32::StreamOf(src), freesrc ? 1 : 0));
}

MekBase::Set Hook::WasInit(MekBase::Set mask) { return flags & mask; }

std::unique_ptr<MekSDL::Surface> Hook::NewSurface(int w, int h, const uint32_t* abgr) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
  if (s == nullptr) return nullptr;
  const size_t row = static_cast<size_t>(w) * sizeof(uint32_t);
  for (int y = 0; y < h; ++y) {
    auto* dst = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
    if (abgr != nullptr) {
      std::memcpy(dst, abgr + static_cast<size_t>(y) * w, row);
    } else {
      std::memset(dst, 0, row);
    }
  }
  return MekSDLLin32::NewSurface(s);
}

namespace {

// Writes the PNG of `s` into the file `path`, which is opened for writing as it is; false when
// anything of it failed.
bool WritePNG(SDL_Surface* s, const char* path) {
  SDL_RWops* rw = SDL_RWFromFile(path, "wb");
  if (rw == nullptr) return false;
  bool ok = IMG_SavePNG_RW(s, rw, 0) == 0;
  return SDL_RWclose(rw) == 0 && ok;  // the close writes what stdio still holds
}

}  // namespace

bool Hook::SavePNG(MekSDL::Surface& s, const char16_t* file) {
  auto* sdl = dynamic_cast<MekSDLLin32::Surface*>(&s);
  MEK_CHECK(sdl != nullptr && sdl->ptr != nullptr, 20);
  std::string path = MekBase::ToBytes(file);
  // Something that is not a plain file (a device, a pipe, standard output) is written into, never
  // replaced; a symbolic link keeps pointing at the file it names, which is replaced.
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return WritePNG(sdl->ptr, path.c_str());
    if (char* real = realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  // mkstemp makes the file for its owner alone; a picture gets the mode a new file would get.
  mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  close(fd);
  ok = ok && WritePNG(sdl->ptr, tmp.c_str());
  ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

}  // namespace MekSDLImageLin32
