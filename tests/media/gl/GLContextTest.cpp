// The binding against a real GL context: SDL's offscreen video driver (or the display's, when
// offscreen has no GL) with Mesa, SDL_GL_GetProcAddress as the loader.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MekGL.h"
#include "MekGLLin32.h"
#include "MekGLLin32Table.h"

using namespace MekGL;

namespace {

// Asks SDL for each address, which needs the GL library SDL has loaded; the suite therefore
// creates its context before Init runs.
struct SdlLoader : LoaderHook {
  void* GetAddress(const char* name) override { return SDL_GL_GetProcAddress(name); }
};

// The commands the editor calls.
const char* const editorCommands[] = {
    "glBegin",       "glBindTexture",    "glBlendFunc",    "glClear",      "glClearColor",
    "glColor4d",     "glDeleteTextures", "glDisable",      "glEnable",     "glEnd",
    "glGenTextures", "glLineWidth",      "glLoadIdentity", "glMatrixMode", "glOrtho",
    "glPopMatrix",   "glPushMatrix",     "glRotated",      "glScaled",     "glTexCoord2d",
    "glTexImage2D",  "glTexParameterf",  "glTranslated",   "glVertex2d",   "glViewport"};

class GLContext : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Tries the offscreen driver, then an empty name that stands for SDL's own choice of driver.
    // The first pass that yields a context ends the loop.
    for (const char* driver : {"offscreen", ""}) {
      if (*driver != 0)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
      else
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
      if (SDL_Init(SDL_INIT_VIDEO) != 0) continue;
      // The version attributes take effect when the window and context are created, so they must
      // be set before both and again after each SDL_Init.
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
      window = SDL_CreateWindow("gl test", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
      if (window != nullptr) context = SDL_GL_CreateContext(window);
      if (context != nullptr) break;
      // A failed pass is undone completely, because SDL picks its video driver during SDL_Init.
      // The pointer is cleared so that TearDownTestSuite does not destroy the window twice.
      if (window != nullptr) SDL_DestroyWindow(window);
      window = nullptr;
      SDL_Quit();
    }
    // Without a context the binding is left alone, and SetUp then fails each test with SDL's error
    // text.
    if (context == nullptr) return;
    MekGLLin32::Start();
    SetLoaderHook(&loader);
    MekGL::Init();
  }
  static void TearDownTestSuite() {
    // The context goes before the window it was created for.
    if (context != nullptr) SDL_GL_DeleteContext(context);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
  }
  void SetUp() override { ASSERT_NE(context, nullptr) << "no GL context: " << SDL_GetError(); }

  // Static because the suite's setup runs without a fixture object, and because the binding is
  // given the loader's address.
  static SdlLoader loader;
  static SDL_Window* window;
  static SDL_GLContext context;
};

SdlLoader GLContext::loader;
SDL_Window* GLContext::window = nullptr;
SDL_GLContext GLContext::context = nullptr;

TEST_F(GLContext, GetStringThroughTheBindingGivesTheDriversVersion) {
  using GetStringFn = const GLubyte* (*)(GLenum);
  // Fetched from SDL directly, past the binding, to have an independent answer to compare with.
  auto direct = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
  ASSERT_NE(direct, nullptr);
  const char* expected = reinterpret_cast<const char*>(direct(GL_VERSION));
  ASSERT_NE(expected, nullptr);
  const char* got = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(got, nullptr) << "expected " << expected;
  EXPECT_STREQ(got, expected);
  EXPECT_NE(std::strstr(got, "Mesa"), nullptr) << "got " << got << ", expected Mesa's version";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLContext, ClearColourSetThroughTheBindingIsReadBack) {
  glViewport(0, 0, 32, 32);
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  GLubyte px[4] = {0, 0, 0, 0};
  glReadPixels(5, 7, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  // Each component times 255, rounded: 0.25 gives 63.75, so 64, and 0.75 gives 191.25, so 191. The
  // tolerance of 1 allows for a driver that rounds 127.5 down.
  const int expected[4] = {64, 128, 191, 255};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(px[k], expected[k], 1) << "component " << k;
  GLfloat back[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, back);
  // Exact comparison works because 0.25 and 0.75 have exact binary forms.
  EXPECT_EQ(back[0], 0.25f);
  EXPECT_EQ(back[2], 0.75f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLContext, EveryCommandTheEditorCallsIsResolved) {
  for (const char* name : editorCommands) {
    int slot = -1;
    for (int s = 0; s < MekGLLin32::slotCount; ++s)
      if (std::strcmp(MekGLLin32::Name(s), name) == 0) slot = s;
    // Must stop the test here, since -1 would index `found` out of range on the next line.
    ASSERT_GE(slot, 0) << name << " has no slot";
    EXPECT_NE(MekGLLin32::found[slot], nullptr) << name << " was not resolved";
  }
}

}  // namespace
