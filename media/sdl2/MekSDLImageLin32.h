// The image service on SDL2_image: initialises every decoder it can at start, decodes files and
// bridged streams into surfaces of the SDL back-end, and shuts SDL2_image down at the orderly end.
#pragma once

#include <memory>

#include "base/MekBase.h"
#include "media/MekSDLImage.h"

namespace MekSDLImageLin32 {

// The decoders SDL2_image reported as initialised at start.
extern MekBase::Set flags;

// Initialises SDL2_image, installs the back-end and registers Fin; runs after MekSDLLin32's
// Start, so that the orderly end runs Fin before SDL's.
void Start();
void Fin();

struct Hook : MekSDLImage::Hook {
  std::unique_ptr<MekSDL::Surface> Load(const char16_t* file) override;
  // `src` a stream of the SDL back-end (20), not closed (21).
  std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>& src,
                                          bool freesrc) override;
  MekBase::Set WasInit(MekBase::Set mask) override;
  std::unique_ptr<MekSDL::Surface> NewSurface(int w, int h, const uint32_t* abgr) override;
  // `s` a surface of the SDL back-end (20). A plain file is written beside its place and renamed
  // over it once whole, so a failure leaves no partial file; a link's target is the file
  // replaced. Anything else (a device, a pipe) is written into.
  bool SavePNG(MekSDL::Surface& s, const char16_t* file) override;
};

}  // namespace MekSDLImageLin32
