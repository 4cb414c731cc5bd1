// Decodes a picture ahead, as a load does, with an image service that faults or takes its time:
// `decode_child fault` (a decoder reads through a null pointer on a helper) or `decode_child
// interrupt` (prints "decoding" once a helper is inside a slow decode and waits for the interrupt
// the test sends). The trap report goes through the real log sink; the process ends with status 1
// after it, 0 if none came.
#include <time.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "GbModelEditLoad.h"
#include "Log.h"
#include "MekBase.h"
#include "MekDebug.h"
#include "MekLog.h"
#include "MekSDLImage.h"

namespace DecodeChild {

struct Pixel {
  int32_t value;
};

std::atomic<bool> entered{false};  // a decode has begun (on a helper: nothing else asks)

void Nap() {
  timespec ts = {0, 20 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

// Decodes nothing: "crash" reads through a null pointer, "slow" takes up to 5 s, ending early
// once the process ends.
struct FaultyImages : MekSDLImage::Hook {
  const Pixel* none = nullptr;
  std::unique_ptr<MekSDL::Surface> Load(const char16_t* file, uint64_t) override {
    const std::string name = MekBase::ToBytes(file);
    entered.store(true);
    if (name == "crash") sink = none->value;
    if (name == "slow") {
      Log::String(u"decoding");
      Log::Ln();
      for (int i = 0; i < 250 && !MekBase::Ending(); ++i) Nap();
    }
    return nullptr;
  }
  std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>&, bool) override {
    return nullptr;
  }
  bool Declared(const char16_t*, uint64_t& pixels) override {
    pixels = 1;
    return true;
  }
  MekBase::Set WasInit(MekBase::Set) override { return {}; }
  bool AnyThread() override { return true; }
  volatile int32_t sink = 0;
};

FaultyImages images;
const char* what = "";

void Main() {
  if (MekDebug::Trapped()) MekBase::End(1);
  const char16_t* name = std::strcmp(what, "fault") == 0 ? u"crash" : u"slow";
  GbModelEdit::DecodeAhead({name});
  // A helper takes it up before this thread asks for it.
  for (int i = 0; i < 250 && !entered.load(); ++i) Nap();
  GbModelEdit::TakePicture(name);
  Log::String(u"no report");
  Log::Ln();
  MekBase::End(0);
}

}  // namespace DecodeChild

int main(int argc, char** argv) {
  MekBase::argc = argc;
  MekBase::argv = argv;
  if (argc == 2) DecodeChild::what = argv[1];
  MekLog::Start();
  MekDebug::Start();
  MekSDLImage::SetHook(&DecodeChild::images);
  MekDebug::RunMain(DecodeChild::Main);
  MekBase::End(0);
}
