// The GL back-end's inside: the slot tables and the Hook that calls through them. One slot per
// command name, in ascending ASCII order; the generated part fills in the names, the operations
// and the stand-ins.
#pragma once

#include <cstdint>

#include "MekGLHook.h"

namespace MekGLLin32 {

// The GL types, for the generated signatures.
using MekGL::GLbitfield;
using MekGL::GLboolean;
using MekGL::GLbyte;
using MekGL::GLchar;
using MekGL::GLcharARB;
using MekGL::GLclampd;
using MekGL::GLclampf;
using MekGL::GLclampx;
using MekGL::GLdouble;
using MekGL::GLeglClientBufferEXT;
using MekGL::GLeglImageOES;
using MekGL::GLenum;
using MekGL::GLfixed;
using MekGL::GLfloat;
using MekGL::GLhalfNV;
using MekGL::GLhandleARB;
using MekGL::GLint;
using MekGL::GLint64;
using MekGL::GLint64EXT;
using MekGL::GLintptr;
using MekGL::GLintptrARB;
using MekGL::GLshort;
using MekGL::GLsizei;
using MekGL::GLsizeiptr;
using MekGL::GLsizeiptrARB;
using MekGL::GLsync;
using MekGL::GLubyte;
using MekGL::GLuint;
using MekGL::GLuint64;
using MekGL::GLuint64EXT;
using MekGL::GLushort;
using MekGL::GLvdpauSurfaceNV;

// Any entry point, cast to its own type at the call.
using Fn = void (*)();

#include "generated/MekGLLin32Slots.inc"

// The plain registry names, the loader's questions: slot s's starts at nameText[nameAt[s]].
extern const char nameText[];
extern const std::uint32_t nameAt[slotCount];
inline const char* Name(int slot) { return nameText + nameAt[slot]; }

extern void* found[slotCount];  // the loader's answers, null included
extern Fn call[slotCount];      // what the operations call: the address, or the slot's stand-in

// The stand-ins of slots first .. first + count - 1 (null for a slot without an operation).
struct StubRun {
  int first;
  int count;
  const Fn* stubs;
};
extern const StubRun stubRuns[stubRunCount];

// What a stand-in does: names the command in the log, the first time only.
void Missing(int slot);

struct Hook final : MekGL::Hook {
  void Init() override;
#include "generated/MekGLLin32Hook.inc"
};

}  // namespace MekGLLin32
