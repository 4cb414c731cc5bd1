// The image service: decodes image files and streams into surfaces, and tells which optional
// decoders are available.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MekBase.h"
#include "MekSDL.h"

namespace MekSDLImage {

// Decoder flags: elements of the set WasInit takes and gives.
constexpr int jpg = 0;
constexpr int png = 1;
constexpr int tif = 2;
constexpr int webp = 3;

// No limit of the caller's own: only the back-end's limit applies.
constexpr uint64_t anySize = UINT64_MAX;

struct Hook : MekBase::Hook {
  virtual std::unique_ptr<MekSDL::Surface> Load(const char16_t* file, uint64_t limit) = 0;
  // A back-end that cannot tell a picture's size before decoding it says false.
  virtual bool Declared(const char16_t* /*file*/, uint64_t& /*pixels*/) { return false; }
  virtual std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>& src,
                                                  bool freesrc) = 0;
  virtual MekBase::Set WasInit(MekBase::Set flags) = 0;
  // True when Load and LoadRW may run on several threads at once (each on a file or stream of
  // its own); a back-end that does not say so is used by one thread at a time.
  virtual bool AnyThread() { return false; }
  // Making and writing pictures; a back-end that only decodes gives none and false.
  virtual std::unique_ptr<MekSDL::Surface> NewSurface(int /*w*/, int /*h*/,
                                                      const uint32_t* /*abgr*/) {
    return nullptr;
  }
  virtual bool SavePNG(MekSDL::Surface& /*s*/, const char16_t* /*file*/) { return false; }
  virtual bool Encode(MekSDL::Surface& /*s*/, int /*format*/, std::string& /*out*/) {
    return false;
  }
};

// The installed back-end, null until one is installed.
extern Hook* hook;

// Installs the back-end once: `h` not null (20), none installed before (21).
void SetHook(Hook* h);

// Each requires an installed hook (20).
// Decodes the image file `file` (each character's low 8 bits form the path); none when it cannot
// be opened or decoded, or is cut short, or its header declares more than `limit` pixels (as
// Declared counts them) or more than the back-end's own limit.
std::unique_ptr<MekSDL::Surface> Load(const char16_t* file, uint64_t limit = anySize);
// What Load would take for `file` at most, read from its header without decoding: the picture's
// pixels, or a decoder's larger buffer in pixels of four bytes. A decoded picture is never
// larger. False when that cannot be told before decoding (the file may still decode).
bool Declared(const char16_t* file, uint64_t& pixels);
// Decodes from a stream of the SDL back-end; with `freesrc` the stream is closed afterwards.
std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>& src, bool freesrc);
// Whether the installed back-end decodes on several threads at once; false without one.
bool AnyThread();
// The decoders of `flags` that are available.
MekBase::Set WasInit(MekBase::Set flags);
// A new ABGR8888 surface of w x h pixels (both > 0), a copy of `abgr` (w * h pixels, rows from
// the top) or all transparent black when `abgr` is null; none when it cannot be made.
std::unique_ptr<MekSDL::Surface> NewSurface(int w, int h, const uint32_t* abgr);
// Writes `s` as a PNG file (each character's low 8 bits form the path); false when the file
// could not be written whole, which then does not exist.
bool SavePNG(MekSDL::Surface& s, const char16_t* file);
// The file `s` makes in `format` (png, or jpg at quality 90) in `out`; false when the format
// cannot be written here or the encoder fails (`out` is then empty). `format` png or jpg (21).
bool Encode(MekSDL::Surface& s, int format, std::string& out);

}  // namespace MekSDLImage
