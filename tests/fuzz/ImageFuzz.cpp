// Bytes as an image file, under each name the texture loader tries for a sprite ("STAND",
// "STAND.png", "STAND.tga"), through LoadBitmap and the real image service: whatever the bytes,
// the outputs are either none with a size of 0 × 0, or a positive size within the pixel limit
// with one value per pixel, and never a picture larger than the size the image service read
// from the file's header; the plain name and the ".png" name give the same pixels, since only a
// ".tga" ending changes how the format is found. Crashes, sanitizer reports and memory above
// the fuzzer's limit are findings too.
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "GL.h"
#include "GbModelEdit.h"
#include "MekSDLImageLin32.h"
#include "MekSDLLin32.h"

namespace Fuzz {

namespace {

// Lower than the editor's limit, so that an input declaring a large but allowed picture costs
// milliseconds: the readers of declared sizes and the limit's comparison are the same at any
// limit, and the editor's own limit is tested by the image service's tests.
constexpr uint64_t fuzzMaxPixels = uint64_t{1} << 18;

struct Result {
  GbModelEdit::Vec<uint32_t> rgba;
  int32_t w = -1, h = -1;
};

std::string Describe(const Result& r) {
  return std::to_string(r.w) + " x " + std::to_string(r.h) + " with " +
         std::to_string(r.rgba.size()) + " pixels";
}

void Check(const Result& r, const std::string& path, const std::string& name) {
  if (r.rgba.empty() && r.w == 0 && r.h == 0) return;
  uint64_t px = static_cast<uint64_t>(r.w) * static_cast<uint64_t>(r.h);
  if (r.w <= 0 || r.h <= 0 || px > fuzzMaxPixels || r.rgba.size() != px)
    Fail(name + ": LoadBitmap gave " + Describe(r));
  uint64_t declared = 0;
  if (!MekSDLImageLin32::DeclaredPixels(MekBase::FromBytes(path.c_str()).c_str(), declared))
    Fail(name + ": decoded " + Describe(r) + " from a file the image service refuses unread");
  if (px > declared)
    Fail(name + ": decoded " + Describe(r) + ", its header declares " + std::to_string(declared));
}

// The real image service for the length of one input, the limit lowered with it.
struct RealImages {
  MekSDLImage::Hook* before = TestSupport::Images().target;
  uint64_t limit = MekSDLImageLin32::maxPixels;
  RealImages() {
    TestSupport::Images().target = &TestSupport::RealImages();
    MekSDLImageLin32::maxPixels = fuzzMaxPixels;
  }
  ~RealImages() {
    TestSupport::Images().target = before;
    MekSDLImageLin32::maxPixels = limit;
  }
};

// SDL itself, on its drivers that need no display or sound: surfaces are freed only while it
// runs.
bool StartSdl() {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (!MekSDLLin32::Running()) MekSDLLin32::Start();
  return MekSDLLin32::Running();
}

}  // namespace

int Image(const uint8_t* data, size_t size) {
  static const bool sdl = StartSdl();
  if (!sdl) Fail("SDL did not start");
  static const std::string base = Scratch() + "/STAND";
  RealImages real;
  Result got[3];
  const char* const exts[] = {"", ".png", ".tga"};
  for (int i = 0; i < 3; ++i) {
    std::string name = base + exts[i];
    if (!WriteBytes(name, data, size)) Fail("cannot write " + name);
    GbModelEdit::LoadBitmap(MekBase::FromBytes(name.c_str()).c_str(), got[i].rgba, got[i].w,
                            got[i].h);
    Check(got[i], name, std::string("STAND") + exts[i]);
  }
  if (got[0].w != got[1].w || got[0].h != got[1].h || got[0].rgba != got[1].rgba)
    Fail("STAND gave " + Describe(got[0]) + ", STAND.png " + Describe(got[1]));
  return 0;
}

}  // namespace Fuzz
