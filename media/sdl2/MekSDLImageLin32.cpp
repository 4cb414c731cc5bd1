// The image service on SDL2_image. A file is opened only when it is a regular file, and never
// waits; its format is found as SDL2_image finds it, the size its header declares is read, and
// only a picture within the limit goes to that format's own decoder.
#include "MekSDLImageLin32.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "MekSDLImageSize.h"
#include "MekSDLLin32.h"

namespace MekSDLImageLin32 {

MekBase::Set flags;
uint64_t maxPixels = defaultMaxPixels;

namespace {

Hook theHook;

// ---- the formats, in the order SDL2_image tries them ----

// Targa has no magic: SDL2_image takes a file for one when its name ends in ".tga", before it
// looks at the content. Every other format is known by its content, the first that claims it
// wins, and a file that claims several is decoded as the first (an XV, QOI or WebP file with
// "<svg" in its first bytes is decoded as SVG).
//
// A format without a size reader is refused whatever its size: SVG, whose size comes from
// units, a view box or the drawing itself; XCF, whose decoder also allocates by the sizes and
// tables of its layers; XPM, whose decoder crashes on small faults in a file (a quote in a
// comment, a missing quote); and AVIF and JPEG XL, which this build of SDL2_image does not
// decode.
struct Format {
  int (*is)(SDL_RWops*);  // null: chosen by the ".tga" ending
  MekSDLImageSize::Reader size;
  SDL_Surface* (*load)(SDL_RWops*);
  bool watch = false;  // decoded through a ShortReadWatch
};

namespace Size = MekSDLImageSize;

const Format formats[] = {
    {nullptr, Size::Tga, IMG_LoadTGA_RW, true}, {IMG_isAVIF, nullptr, IMG_LoadAVIF_RW},
    {IMG_isICO, Size::Ico, IMG_LoadICO_RW},     {IMG_isCUR, Size::Ico, IMG_LoadCUR_RW},
    {IMG_isBMP, Size::Bmp, IMG_LoadBMP_RW},     {IMG_isGIF, Size::Gif, IMG_LoadGIF_RW},
    {IMG_isJPG, Size::Jpg, IMG_LoadJPG_RW},     {IMG_isJXL, nullptr, IMG_LoadJXL_RW},
    {IMG_isLBM, Size::Lbm, IMG_LoadLBM_RW},     {IMG_isPCX, Size::Pcx, IMG_LoadPCX_RW},
    {IMG_isPNG, Size::Png, IMG_LoadPNG_RW},     {IMG_isPNM, Size::Pnm, IMG_LoadPNM_RW},
    {IMG_isSVG, nullptr, IMG_LoadSVG_RW},       {IMG_isQOI, Size::Qoi, IMG_LoadQOI_RW},
    {IMG_isTIF, Size::Tif, IMG_LoadTIF_RW},     {IMG_isXCF, nullptr, IMG_LoadXCF_RW},
    {IMG_isXPM, nullptr, IMG_LoadXPM_RW},       {IMG_isXV, Size::Xv, IMG_LoadXV_RW},
    {IMG_isWEBP, Size::Webp, IMG_LoadWEBP_RW},
};

bool EndsInTga(const std::string& path) {
  size_t dot = path.rfind('.');
  return dot != std::string::npos && SDL_strcasecmp(path.c_str() + dot + 1, "tga") == 0;
}

// The stream's bytes from where the image starts; the stream is left where it was.
struct StreamSource : MekSDLImageSize::Source {
  SDL_RWops* rw;
  Sint64 start;
  StreamSource(SDL_RWops* r, Sint64 s) : rw(r), start(s) {}
  size_t Read(uint64_t at, uint8_t* buf, size_t n) override {
    Sint64 back = SDL_RWtell(rw);
    size_t got = 0;
    if (at <= static_cast<uint64_t>(INT64_MAX - start) &&
        SDL_RWseek(rw, start + static_cast<Sint64>(at), RW_SEEK_SET) >= 0)
      got = SDL_RWread(rw, buf, 1, n);
    SDL_RWseek(rw, back, RW_SEEK_SET);
    return got;
  }
};

// SDL2_image's TGA decoder does not check its reads: a truncated file would decode, the missing
// rows left black. It reads through this stream, which notes a read that came up short, and
// such a result is refused.
struct ShortReadWatch {
  SDL_RWops* file;
  bool shortRead = false;
};

ShortReadWatch* WatchOf(SDL_RWops* ctx) {
  return static_cast<ShortReadWatch*>(ctx->hidden.unknown.data1);
}

Sint64 WatchSize(SDL_RWops* ctx) { return SDL_RWsize(WatchOf(ctx)->file); }

Sint64 WatchSeek(SDL_RWops* ctx, Sint64 offset, int whence) {
  return SDL_RWseek(WatchOf(ctx)->file, offset, whence);
}

size_t WatchRead(SDL_RWops* ctx, void* p, size_t size, size_t maxnum) {
  ShortReadWatch* w = WatchOf(ctx);
  size_t n = SDL_RWread(w->file, p, size, maxnum);
  if (n < maxnum) w->shortRead = true;
  return n;
}

size_t WatchWrite(SDL_RWops*, const void*, size_t, size_t) { return 0; }

int WatchClose(SDL_RWops* ctx) {
  SDL_FreeRW(ctx);
  return 0;
}

SDL_Surface* LoadWatched(SDL_RWops* file, SDL_Surface* (*load)(SDL_RWops*)) {
  ShortReadWatch w{file};
  SDL_RWops* rw = SDL_AllocRW();
  if (rw == nullptr) return nullptr;
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = &w;
  rw->size = WatchSize;
  rw->seek = WatchSeek;
  rw->read = WatchRead;
  rw->write = WatchWrite;
  rw->close = WatchClose;
  SDL_Surface* s = load(rw);
  SDL_RWclose(rw);
  if (s != nullptr && w.shortRead) {
    SDL_FreeSurface(s);
    s = nullptr;
  }
  return s;
}

// The format of the image at the stream's position, as SDL2_image would choose it, when it has a
// size reader and its header can be read; `pixels` is then the size it declares. Null when no
// format claims the image, or it is refused unread. The stream is left where it was.
const Format* Examine(SDL_RWops* rw, bool tga, uint64_t& pixels) {
  Sint64 start = SDL_RWtell(rw);
  if (start < 0) return nullptr;
  for (const Format& f : formats) {
    if (f.is != nullptr ? f.is(rw) == 0 : !tga) continue;
    StreamSource src(rw, start);
    return f.size != nullptr && f.size(src, pixels) ? &f : nullptr;
  }
  return nullptr;
}

// Decodes the image at the stream's position when Examine knows its format and its declared
// size is within maxPixels and `limit`; closes the stream when `close`.
SDL_Surface* Decode(SDL_RWops* rw, bool tga, bool close, uint64_t limit) {
  SDL_Surface* s = nullptr;
  uint64_t pixels = 0;
  const Format* f = Examine(rw, tga, pixels);
  if (f != nullptr && pixels <= maxPixels && pixels <= limit)
    s = f->watch ? LoadWatched(rw, f->load) : f->load(rw);
  if (close) SDL_RWclose(rw);
  return s;
}

// The file at `path` as a stream, when it is a regular file (MekBase::OpenRegular).
SDL_RWops* OpenRegular(const std::string& path) {
  int fd = MekBase::OpenRegular(path.c_str());
  if (fd < 0) return nullptr;
  FILE* fp = fdopen(fd, "rb");
  if (fp == nullptr) {
    close(fd);
    return nullptr;
  }
  SDL_RWops* rw = SDL_RWFromFP(fp, SDL_TRUE);
  if (rw == nullptr) fclose(fp);
  return rw;
}

}  // namespace

void Start() {
  flags = MekBase::Set(static_cast<uint32_t>(IMG_Init(-1)));
  MekSDLImage::SetHook(&theHook);
  MekBase::AtEnd(Fin);
}

void Fin() { IMG_Quit(); }

std::unique_ptr<MekSDL::Surface> Hook::Load(const char16_t* file, uint64_t limit) {
  std::string path = MekBase::ToBytes(file);
  SDL_RWops* rw = OpenRegular(path);
  if (rw == nullptr) return nullptr;
  return MekSDLLin32::NewSurface(Decode(rw, EndsInTga(path), true, limit));
}

bool Hook::Declared(const char16_t* file, uint64_t& pixels) { return DeclaredPixels(file, pixels); }

std::unique_ptr<MekSDL::Surface> Hook::LoadRW(const std::shared_ptr<MekSDL::RWops>& src,
                                              bool freesrc) {
  return MekSDLLin32::NewSurface(
      Decode(MekSDLLin32::StreamOf(src), false, freesrc, MekSDLImage::anySize));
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

namespace {

// A stream that writes into a string, from where it stands; nothing to read.
SDL_RWops* IntoString(std::string& out) {
  SDL_RWops* rw = SDL_AllocRW();
  if (rw == nullptr) return nullptr;
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = &out;
  rw->hidden.unknown.data2 = nullptr;  // the position, as an offset
  rw->size = [](SDL_RWops* c) -> Sint64 {
    return static_cast<Sint64>(static_cast<std::string*>(c->hidden.unknown.data1)->size());
  };
  rw->seek = [](SDL_RWops* c, Sint64 off, int whence) -> Sint64 {
    const auto* str = static_cast<std::string*>(c->hidden.unknown.data1);
    const Sint64 at = reinterpret_cast<intptr_t>(c->hidden.unknown.data2);
    const Sint64 base = whence == RW_SEEK_SET   ? 0
                        : whence == RW_SEEK_CUR ? at
                                                : static_cast<Sint64>(str->size());
    if (base + off < 0) return -1;
    c->hidden.unknown.data2 = reinterpret_cast<void*>(static_cast<intptr_t>(base + off));
    return base + off;
  };
  rw->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
  rw->write = [](SDL_RWops* c, const void* p, size_t size, size_t num) -> size_t {
    auto* str = static_cast<std::string*>(c->hidden.unknown.data1);
    const size_t at = static_cast<size_t>(reinterpret_cast<intptr_t>(c->hidden.unknown.data2));
    const size_t n = size * num;
    try {
      if (str->size() < at + n) str->resize(at + n);
    } catch (const std::exception&) {
      return 0;
    }
    std::memcpy(str->data() + at, p, n);
    c->hidden.unknown.data2 = reinterpret_cast<void*>(static_cast<intptr_t>(at + n));
    return num;
  };
  rw->close = [](SDL_RWops* c) -> int {
    SDL_FreeRW(c);
    return 0;
  };
  return rw;
}

}  // namespace

bool Hook::Encode(MekSDL::Surface& s, int format, std::string& out) {
  auto* sdl = dynamic_cast<MekSDLLin32::Surface*>(&s);
  MEK_CHECK(sdl != nullptr && sdl->ptr != nullptr, 20);
  SDL_RWops* rw = IntoString(out);
  if (rw == nullptr) return false;
  const int r = format == MekSDLImage::jpg ? IMG_SaveJPG_RW(sdl->ptr, rw, 0, 90)
                                           : IMG_SavePNG_RW(sdl->ptr, rw, 0);
  SDL_RWclose(rw);
  return r == 0 && !out.empty();
}

bool DeclaredPixels(const char16_t* file, uint64_t& pixels) {
  std::string path = MekBase::ToBytes(file);
  SDL_RWops* rw = OpenRegular(path);
  if (rw == nullptr) return false;
  bool known = Examine(rw, EndsInTga(path), pixels) != nullptr;
  SDL_RWclose(rw);
  return known;
}

}  // namespace MekSDLImageLin32
