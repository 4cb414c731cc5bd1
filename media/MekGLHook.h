// The GL binding's Hook in full, for the code that implements it or calls it directly; the
// editor calls the forwarders of media/MekGL.h and does not need it.
#pragma once

#include "MekGL.h"

namespace MekGL {

// One operation per GL command with a plain C signature, in ascending ASCII order of the name.
// Commands whose parameter or result is a function pointer (the debug callbacks,
// glGetVkProcAddrNV) have no operation.
struct Hook : MekBase::Hook {
  // Resolves every command through the installed loader.
  virtual void Init() = 0;
#include "gl/generated/MekGLHook.inc"
};

}  // namespace MekGL
