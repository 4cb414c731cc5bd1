// The image service's front: the free functions forward to the installed back-end.
#include "MekSDLImage.h"

namespace MekSDLImage {

// Keeps one back-end pointer for the whole program, which SetHook must fill before pictures are
// loaded, made or written; those calls reach it through Installed, which checks it each time.
Hook* hook = nullptr;

namespace {

Hook& Installed() {
  MEK_CHECK(hook != nullptr, 20);
  return *hook;
}

}  // namespace

void SetHook(Hook* h) {
  MEK_CHECK(h != nullptr, 20);
  // A second call fails here even with the same pointer.
  MEK_CHECK(hook == nullptr, 21);
  // Only the pointer is kept and nothing here deletes it, so the object must outlive later calls.
  hook = h;
}

std::unique_ptr<MekSDL::Surface> Load(const char16_t* file, uint64_t limit) {
  return Installed().Load(file, limit);
}

bool Declared(const char16_t* file, uint64_t& pixels) { return Installed().Declared(file, pixels); }

std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>& src, bool freesrc) {
  return Installed().LoadRW(src, freesrc);
}

// Bypasses Installed, so asking before SetHook gives false rather than failing check 20.
bool AnyThread() { return hook != nullptr && hook->AnyThread(); }

MekBase::Set WasInit(MekBase::Set flags) { return Installed().WasInit(flags); }

std::unique_ptr<MekSDL::Surface> NewSurface(int w, int h, const uint32_t* abgr) {
  MEK_CHECK(w > 0, 21);
  MEK_CHECK(h > 0, 22);
  return Installed().NewSurface(w, h, abgr);
}

bool SavePNG(MekSDL::Surface& s, const char16_t* file) {
  MEK_CHECK(file != nullptr, 22);
  return Installed().SavePNG(s, file);
}

bool Encode(MekSDL::Surface& s, int format, std::string& out) {
  MEK_CHECK(format == png || format == jpg, 21);
  out.clear();
  if (Installed().Encode(s, format, out)) return true;
  // A failed encoder may have left partial bytes.
  out.clear();
  return false;
}

}  // namespace MekSDLImage
