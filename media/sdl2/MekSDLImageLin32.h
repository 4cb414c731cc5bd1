// The image service on SDL2_image: initialises every decoder it can at start, decodes regular
// files and bridged streams into surfaces of the SDL back-end when the size their header
// declares is within a limit, and shuts SDL2_image down at the orderly end.
#pragma once

#include <cstdint>
#include <memory>

#include "MekBase.h"
#include "MekSDLImage.h"

namespace MekSDLImageLin32 {

// The decoders SDL2_image reported as initialised at start.
extern MekBase::Set flags;

// A file whose header declares a picture of more pixels than this is refused before it is
// decoded: a decoder allocates the whole picture first, and a small file declaring a huge size
// would take gigabytes. Sprites and sheets stay far below it; tests and fuzzing may lower it.
constexpr uint64_t defaultMaxPixels = uint64_t{1} << 25;
extern uint64_t maxPixels;

// Initialises SDL2_image, installs the back-end and registers Fin; runs after MekSDLLin32's
// Start, so that the orderly end runs Fin before SDL's.
void Start();
void Fin();

// What Load decides for `file` before it decodes: false when it refuses the file unread (not a
// regular file, no format claims it, a format refused whatever its size, or a header that
// cannot be read); else `pixels` is the largest picture the header declares, which Load compares
// with maxPixels. For tests and fuzzing: a decoded picture is never larger.
bool DeclaredPixels(const char16_t* file, uint64_t& pixels);

struct Hook : MekSDLImage::Hook {
  std::unique_ptr<MekSDL::Surface> Load(const char16_t* file, uint64_t limit) override;
  bool Declared(const char16_t* file, uint64_t& pixels) override;  // DeclaredPixels
  // `src` a stream of the SDL back-end (20), not closed (21).
  std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>& src,
                                          bool freesrc) override;
  MekBase::Set WasInit(MekBase::Set mask) override;
  // Decoders are made ready once, at Start; a decode then keeps its state in its own stream and
  // surfaces, and SDL guards the pixel formats surfaces share.
  bool AnyThread() override { return true; }
  std::unique_ptr<MekSDL::Surface> NewSurface(int w, int h, const uint32_t* abgr) override;
  // `s` a surface of the SDL back-end (20). A plain file is written beside its place and renamed
  // over it once whole, so a failure leaves no partial file; a link's target is the file
  // replaced. Anything else (a device, a pipe) is written into.
  bool SavePNG(MekSDL::Surface& s, const char16_t* file) override;
  // `s` a surface of the SDL back-end (20); JPEG without its alpha, on black.
  bool Encode(MekSDL::Surface& s, int format, std::string& out) override;
};

}  // namespace MekSDLImageLin32
