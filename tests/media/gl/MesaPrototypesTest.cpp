// Holds the binding to the system's C headers (Mesa's GL/gl.h and GL/glext.h): the generated
// static_asserts give every command they declare a forwarder of exactly the prototype's type,
// and every enumerant they define the same value; this file compiling is that check. The only
// translation unit that sees the C headers.
//
// Include order matters: the C headers define every enumerant name as a macro, so the binding
// comes first and its values are taken under other names before the macros exist.
#include <cstring>
#include <string>
#include <type_traits>

#include "MekGL.h"
#include "MekGLLin32Table.h"

#define MEKGL_CHECK_STAGE 1
#include "gl_mesa_check.inc"
#undef MEKGL_CHECK_STAGE

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#define MEKGL_CHECK_STAGE 2
#include "gl_mesa_check.inc"
#undef MEKGL_CHECK_STAGE

#include <gtest/gtest.h>

namespace {

bool HasSlot(const char* name) {
  for (int s = 0; s < MekGLLin32::slotCount; ++s)
    if (std::strcmp(MekGLLin32::Name(s), name) == 0) return true;
  return false;
}

// The compile-time checks skip two kinds of declarations; each must be skipped for its reason.
TEST(MesaPrototypes, SkippedDeclarationsAreCallbacksWithSlotsOrForeignToTheRegistry) {
  EXPECT_GT(mesa_check::checkedCommands, 2000) << "the headers' declarations were not found";
  EXPECT_GT(mesa_check::checkedEnumerants, 4000) << "the headers' enumerants were not found";
  for (const char* const* n = mesa_check::withoutForwarder; *n != nullptr; ++n)
    EXPECT_TRUE(HasSlot(*n)) << *n << " has no forwarder, so it must have a slot; got none";
  for (const char* const* n = mesa_check::notInRegistry; *n != nullptr; ++n)
    EXPECT_FALSE(HasSlot(*n)) << *n << " was skipped as unknown but has a slot";
}

// The binding holds every enumerant of the registry, so none that the headers define escapes
// the value check (the generator once kept only those a feature or extension names).
TEST(MesaPrototypes, EveryRegistryEnumerantTheHeadersDefineIsChecked) {
  std::string missing;
  for (const char* const* n = mesa_check::enumerantNotInBinding; *n != nullptr; ++n)
    missing += std::string(" ") + *n;
  EXPECT_EQ(missing, "") << "defined by the headers, absent from the binding";
}

}  // namespace
