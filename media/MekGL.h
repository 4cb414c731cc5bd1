// The GL entry-point binding's front: the GL types and enumerants, the Hook with one operation
// per GL command, the loader that turns command names into addresses, and one free function per
// command that forwards to the installed hook. No GL library is linked; every entry point is
// looked up at run time by the back-end's Init.
#pragma once

#include <cstdint>

#include "MekBase.h"

// The registry's opaque handle types, declared where the C headers declare them (the global
// namespace) so that a forwarder's type is exactly the type of the C prototype.
struct __GLsync;
struct _cl_context;
struct _cl_event;

namespace MekGL {

// ---- types (the registry's, with their Linux x86-64 definitions) ----

typedef unsigned int GLenum;
typedef unsigned int GLbitfield;
typedef unsigned char GLboolean;
typedef signed char GLbyte;
typedef unsigned char GLubyte;
typedef short GLshort;
typedef unsigned short GLushort;
typedef int GLint;
typedef unsigned int GLuint;
typedef int GLsizei;
typedef float GLfloat;
typedef float GLclampf;
typedef double GLdouble;
typedef double GLclampd;
typedef std::int32_t GLfixed;
typedef std::int32_t GLclampx;
typedef unsigned short GLhalfNV;
typedef char GLchar;
typedef char GLcharARB;
typedef std::int64_t GLint64;
typedef std::int64_t GLint64EXT;
typedef std::uint64_t GLuint64;
typedef std::uint64_t GLuint64EXT;
typedef long GLintptr;  // the registry's khronos_intptr_t: long, not intptr_t
typedef long GLintptrARB;
typedef long GLsizeiptr;  // khronos_ssize_t
typedef long GLsizeiptrARB;
typedef struct __GLsync* GLsync;
typedef unsigned int GLhandleARB;
typedef void* GLeglImageOES;
typedef void* GLeglClientBufferEXT;
typedef GLintptr GLvdpauSurfaceNV;

// Untyped data addresses.
typedef void* PtrVoid;
typedef void** PtrPtrVoid;

// ---- the service ----

// One operation per GL command with a plain C signature, in ascending ASCII order of the name,
// after Init. Defined in media/MekGLHook.h, which only implementations (and the forwarders)
// include: its thousands of member declarations would cost every includer of this header about
// half a second of compile time.
struct Hook;

// Turns a command name ("glTexImage2D", as the registry spells it) into its entry address, or
// null when it has none.
struct LoaderHook : MekBase::Hook {
  virtual void* GetAddress(const char* name) = 0;
};

extern Hook* hook;          // the installed back-end, null until one is installed
extern LoaderHook* loader;  // the installed loader, null until the application installs one

// Installs the back-end once: `h` not null (20), none installed before (21).
void SetHook(Hook* h);
// Installs the application's loader: `h` not null (20).
void SetLoaderHook(LoaderHook* h);

// Resolves all commands: requires a hook (check 20) and a loader (check 21). GL commands may be
// called only after it.
void Init();

// ---- the commands: each calls the same-named operation of hook, nothing else ----

#include "gl/generated/MekGLForwarders.inc"

// ---- the enumerants, with the registry's values ----

#include "gl/generated/MekGLEnums.inc"

}  // namespace MekGL
