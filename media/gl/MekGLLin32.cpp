// The GL binding's back-end: start, resolution and the report of a command without an entry
// point. The operations and the tables are generated (media/gl/generated/MekGLLin32*.cpp).
#include "MekGLLin32.h"

#include <string>

#include "Log.h"
#include "MekGLLin32Table.h"

namespace MekGLLin32 {

namespace {

bool reported[slotCount];

// Every slot gets its stand-in, or, with `resolve`, the loader's address where there is one.
void Fill(bool resolve) {
  for (const StubRun& run : stubRuns) {
    for (int i = 0; i < run.count; ++i) {
      const int s = run.first + i;
      if (resolve) found[s] = MekGL::loader->GetAddress(Name(s));
      // A function-pointer command has no operation and so no stand-in; its slot stays raw.
      call[s] = found[s] != nullptr ? reinterpret_cast<Fn>(found[s]) : run.stubs[i];
    }
  }
}

}  // namespace

void Start() {
  static Hook theHook;
  Fill(false);  // a call before Init reaches a stand-in, not address 0
  MekGL::SetHook(&theHook);
}

// Each name is asked for exactly once, as the registry spells it; whatever comes back is kept.
void Hook::Init() {
  MEK_CHECK(MekGL::loader != nullptr, 21);
  Fill(true);
}

void Missing(int slot) {
  if (reported[slot]) return;
  reported[slot] = true;
  Log::String(u"GL command without an entry point: ");
  Log::String(MekBase::FromBytes(Name(slot)).c_str());
  Log::Ln();
}

}  // namespace MekGLLin32
