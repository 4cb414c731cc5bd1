// The window, context, stream and event service on SDL2's offscreen driver with a real Mesa GL
// context: titles, the live-object lookup, destroyed handles, the stream bridge, the translation
// of every event kind, and the numbered checks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

#include "MediaTest.h"
#include "MekSDL.h"
#include "MekSDLLin32.h"

// The test links with --wrap=SDL_CreateWindow: this sees the title exactly as SDL receives it.
namespace {
// These three hold what the last call of the wrapped SDL_CreateWindow received. They outlive a
// test, so a reader clears titleSeen before it makes its window; otherwise a title left by an
// earlier window could pass for the new one.
bool titleSeen = false;
const char* titlePtr = nullptr;
std::string titleBytes;
}  // namespace

// With --wrap the linker sends calls of SDL_CreateWindow to the __wrap_ name and resolves the
// __real_ name to SDL's own function. Both need C linkage, since the linker matches the plain
// symbol names.
extern "C" SDL_Window* __real_SDL_CreateWindow(const char* title, int x, int y, int w, int h,
                                               Uint32 flags);
extern "C" SDL_Window* __wrap_SDL_CreateWindow(const char* title, int x, int y, int w, int h,
                                               Uint32 flags) {
  titleSeen = true;
  // The pointer is kept only to be compared with null. The bytes are copied on the next line,
  // because the caller's buffer need not live past this call.
  titlePtr = title;
  // A std::string cannot be built from null, so a null title is recorded as empty here; titlePtr
  // is what tells the two apart.
  titleBytes = title != nullptr ? title : "";
  return __real_SDL_CreateWindow(title, x, y, w, h, flags);
}

// And with --wrap=SDL_ShowMessageBox: this sees the box as SDL receives it, and answers for it
// unless the real one is asked for.
namespace {
struct SeenButton {
  uint32_t flags;
  int id;
  std::string text;
};
// An owned copy of what SDL_ShowMessageBox was given. The texts are copied into strings because
// the caller's data need only last for the call, while the expectations run after it.
struct SeenBox {
  uint32_t flags = 0;
  SDL_Window* window = nullptr;
  std::string title, message;
  std::vector<SeenButton> buttons;
};
// One entry is added for each call that the fake answers, in call order. Nothing empties the list
// between tests, so a test clears it before it counts or indexes.
std::vector<SeenBox> boxes;
bool realBox = false;
// boxResult is what the fake returns and boxAnswer the button id it reports. Both keep their
// values until they are set again, also from one test to the next.
int boxResult = 0, boxAnswer = -1;
}  // namespace

extern "C" int __real_SDL_ShowMessageBox(const SDL_MessageBoxData* data, int* buttonid);
extern "C" int __wrap_SDL_ShowMessageBox(const SDL_MessageBoxData* data, int* buttonid) {
  // The real function is used where SDL's own refusal is wanted. Such a call leaves no entry in
  // boxes.
  if (realBox) return __real_SDL_ShowMessageBox(data, buttonid);
  SeenBox b;
  b.flags = data->flags;
  b.window = data->window;
  b.title = data->title;
  b.message = data->message;
  for (int i = 0; i < data->numbuttons; ++i)
    b.buttons.push_back({data->buttons[i].flags, data->buttons[i].buttonid, data->buttons[i].text});
  // The box is recorded and the id is written even when boxResult says failure. That lets a case
  // report id 3 together with -1 and show that the id is then ignored.
  boxes.push_back(b);
  *buttonid = boxAnswer;
  return boxResult;
}

namespace {

using MediaTest::MemStream;
using MediaTest::Recorder;

// Gives the SDL handle behind a window, or null once the window is destroyed. The cast is to a
// reference, so a window of another back-end throws std::bad_cast instead of giving a null pointer
// that is then followed.
SDL_Window* Native(const std::shared_ptr<MekSDL::Window>& w) {
  return dynamic_cast<MekSDLLin32::Window&>(*w).ptr;
}

// The 64 by 48 size is relied on by the drawable size check. A caller must call Destroy itself:
// letting go of the returned pointer leaves the SDL window open.
std::shared_ptr<MekSDL::Window> GLWindow(const char16_t* title = u"test") {
  return MekSDL::CreateWindow(title, 0, 0, 64, 48, MekSDL::opengl | MekSDL::hidden);
}

struct MekSDLWindow : testing::Test {
  void SetUp() override { MediaTest::Up("offscreen"); }
};

// ---- windows ----

TEST_F(MekSDLWindow, TitleReachesSdlAsUtf8) {
  // The cases sit on the borders of the encoding lengths: U+07FF is the last two-byte character
  // (DF BF) and U+0800 the first of three bytes (E0 A0 80). A surrogate pair is not joined into
  // one four-byte character: D83D alone gives ED A0 BD and DE00 gives ED B8 80.
  const struct {
    const char16_t* title;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"\u00E9", "\xC3\xA9"},
      {u"Grimblast Model Editor", "Grimblast Model Editor"},
      {u"A\u07FF\u0800\u20AC", "A\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC"},
      {u"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80"},  // each surrogate half on its own
  };
  for (const auto& c : cases) {
    titleSeen = false;
    auto w = GLWindow(c.title);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(titleSeen);
    EXPECT_NE(titlePtr, nullptr) << "SDL got a null title";
    EXPECT_EQ(titleBytes, c.utf8);
    // The title is also asked back from SDL, so the window itself must carry the text, not just
    // the creating call.
    EXPECT_EQ(std::string(SDL_GetWindowTitle(Native(w))), c.utf8);
    w->Destroy();
  }
}

TEST_F(MekSDLWindow, ANewTitleReachesSdlAsUtf8) {
  auto w = GLWindow(u"first");
  ASSERT_NE(w, nullptr);
  const struct {
    const char16_t* title;
    std::string utf8;
  } cases[] = {
      {u"Grimblast Model Editor *", "Grimblast Model Editor *"},
      {u"", ""},
      {u"\u00E9 \u20AC", "\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    w->SetTitle(c.title);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(Native(w))), c.utf8);
  }
  w->Destroy();
  // Unlike the GL operations, which stop the process on a destroyed window, SetTitle simply
  // returns.
  w->SetTitle(u"gone");  // a destroyed window is left as it is
}

// ---- message boxes ----

TEST_F(MekSDLWindow, MessageBoxReachesSdlWithItsButtonsAndGivesTheChosenId) {
  auto w = GLWindow();
  ASSERT_NE(w, nullptr);
  const MekSDL::MessageBoxButton buttons[] = {
      {MekSDL::returnKeyDefault, 7, u"Save and quit"},
      {0, 8, u"Quit without saving"},
      {MekSDL::escapeKeyDefault, 9, u"Cancel \u00E9"},
  };
  // A case pairs SDL's return value and reported id with what the caller must get. Return 0 with
  // id -1 is a box that was shown and closed, so shown is true; return -1 means no box, so shown
  // is false and chosen is -1 although SDL reported 3.
  struct Case {
    const char* name;
    int result, answer;  // what SDL returns and reports
    bool shown;
    int32_t chosen;
  } cases[] = {
      {"a button chosen", 0, 8, true, 8},
      {"closed without a button", 0, -1, true, -1},
      {"no box could be shown", -1, 3, false, -1},
  };
  for (const Case& c : cases) {
    boxes.clear();
    boxResult = c.result;
    boxAnswer = c.answer;
    // No case expects 12345, so an output that was never written is noticed.
    int32_t chosen = 12345;
    bool shown = MekSDL::ShowMessageBox(MekSDL::messageWarning | MekSDL::buttonsLeftToRight, w,
                                        u"Unsaved \u00E9dits", u"Two\nlines", buttons, 3, chosen);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(chosen, c.chosen) << c.name;
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    const SeenBox& b = boxes[0];
    EXPECT_EQ(b.flags, uint32_t{SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT});
    EXPECT_EQ(b.window, Native(w)) << "the box belongs to the window";
    // The literal is split because a hex escape takes in as many hex digits as follow it: unsplit,
    // the d of "dits" would be read as part of \xA9.
    EXPECT_EQ(b.title,
              "Unsaved \xC3\xA9"
              "dits");
    EXPECT_EQ(b.message, "Two\nlines");
    ASSERT_EQ(b.buttons.size(), 3u);
    EXPECT_EQ(b.buttons[0].flags, uint32_t{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT});
    EXPECT_EQ(b.buttons[0].id, 7);
    EXPECT_EQ(b.buttons[0].text, "Save and quit");
    EXPECT_EQ(b.buttons[1].flags, 0u);
    EXPECT_EQ(b.buttons[1].id, 8);
    EXPECT_EQ(b.buttons[2].flags, uint32_t{SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT});
    EXPECT_EQ(b.buttons[2].text, "Cancel \xC3\xA9");
  }
  boxes.clear();
  // The last case above left boxResult at -1, which would make the next calls report that no box
  // was shown.
  boxResult = 0;
  int32_t chosen = 0;
  w->Destroy();
  EXPECT_TRUE(MekSDL::ShowMessageBox(0, w, u"t", u"m", buttons, 1, chosen));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].window, nullptr) << "a destroyed parent counts as none";
  // A null button array is accepted as long as the count is 0; with a count of 1 the same null is
  // stopped by a check.
  EXPECT_TRUE(MekSDL::ShowMessageBox(0, nullptr, u"t", u"m", nullptr, 0, chosen));
  EXPECT_EQ(boxes[1].buttons.size(), 0u);
}

TEST_F(MekSDLWindow, NoMessageBoxCanBeShownOverAnOffscreenWindow) {
  auto w = GLWindow();
  ASSERT_NE(w, nullptr);
  // Without a display no helper program can show one either.
  std::vector<std::pair<std::string, std::string>> kept;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    // The value is copied into a string before the variable is removed, since the pointer from
    // getenv may not stay valid once the environment changes.
    if (const char* v = getenv(name)) kept.emplace_back(name, v);
    unsetenv(name);
  }
  realBox = true;
  const MekSDL::MessageBoxButton ok[] = {{MekSDL::returnKeyDefault, 1, u"OK"}};
  // Starting from 5 shows that a failed box writes -1 and does not leave the caller's old value
  // standing.
  int32_t chosen = 5;
  bool shown = MekSDL::ShowMessageBox(MekSDL::messageWarning, w, u"t", u"m", ok, 1, chosen);
  // The fake is switched back on and the environment restored before the expectations, so that
  // later tests find both as they were.
  realBox = false;
  for (const auto& [name, v] : kept) setenv(name.c_str(), v.c_str(), 1);
  EXPECT_FALSE(shown);
  EXPECT_EQ(chosen, -1);
  w->Destroy();
}

TEST_F(MekSDLWindow, CurrentWindowAndContextAreTheVeryObjectsMade) {
  auto w = GLWindow();
  ASSERT_NE(w, nullptr);
  auto gl = w->GLCreateContext();
  ASSERT_NE(gl, nullptr);
  // Comparing shared pointers compares addresses, so an equal but newly made wrapper around the
  // same SDL handle would fail. The context is already current here, without a call to
  // GLMakeCurrent.
  EXPECT_EQ(MekSDL::GLGetCurrentWindow(), w);
  EXPECT_EQ(MekSDL::GLGetCurrentContext(), gl);

  // A null context releases the current one. Both lookups must then give null and not the objects
  // last seen, although w and gl are still alive.
  EXPECT_TRUE(w->GLMakeCurrent(nullptr));
  EXPECT_EQ(MekSDL::GLGetCurrentWindow(), nullptr);
  EXPECT_EQ(MekSDL::GLGetCurrentContext(), nullptr);

  EXPECT_TRUE(w->GLMakeCurrent(gl));
  EXPECT_EQ(MekSDL::GLGetCurrentWindow(), w);
  EXPECT_EQ(MekSDL::GLGetCurrentContext(), gl);

  int dw = 0, dh = 0;
  w->GLGetDrawableSize(dw, dh);
  EXPECT_EQ(dw, 64);
  EXPECT_EQ(dh, 48);
  w->GLSwap();

  gl->Delete();
  // Delete empties the handle, and it also ends the context being current: the lookup on the next
  // line gives null without a GLMakeCurrent in between.
  EXPECT_EQ(dynamic_cast<MekSDLLin32::GLContext&>(*gl).ptr, nullptr);
  EXPECT_EQ(MekSDL::GLGetCurrentContext(), nullptr);
  gl->Delete();  // a second time does nothing
  w->Destroy();
}

TEST_F(MekSDLWindow, HandlesMadeOutsideAreLookedUpAsOneObject) {
  // Made through SDL directly, so no wrapper knows this window yet. The first lookup has to make
  // one, and the second has to find that same one while the first is still held.
  SDL_Window* sw = SDL_CreateWindow("outside", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(sw, nullptr);
  SDL_GLContext sc = SDL_GL_CreateContext(sw);
  ASSERT_NE(sc, nullptr);
  {
    // The wrappers live only in this block. They are gone before the SDL handles are released
    // below, and letting go of them must not release the handles, which belong to the test.
    auto a = MekSDL::GLGetCurrentWindow();
    auto b = MekSDL::GLGetCurrentWindow();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Native(a), sw);
    auto ca = MekSDL::GLGetCurrentContext();
    auto cb = MekSDL::GLGetCurrentContext();
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(ca, cb);
    EXPECT_EQ(dynamic_cast<MekSDLLin32::GLContext&>(*ca).ptr, sc);
  }
  SDL_GL_DeleteContext(sc);
  SDL_DestroyWindow(sw);
}

TEST_F(MekSDLWindow, DestroyReleasesOnceAndLeavesTheHandleEmpty) {
  auto w = GLWindow();
  ASSERT_NE(w, nullptr);
  // The id is taken while the window is alive, because GetID gives 0 after Destroy. It is then the
  // way to ask SDL whether the window is really closed.
  uint32_t id = w->GetID();
  ASSERT_NE(id, 0u);
  ASSERT_EQ(SDL_GetWindowFromID(id), Native(w));
  w->Destroy();
  EXPECT_EQ(SDL_GetWindowFromID(id), nullptr) << "the SDL window is still open";
  EXPECT_EQ(Native(w), nullptr);
  w->Destroy();  // does nothing
  EXPECT_EQ(w->GetID(), 0u);
  // The calls from here on are harmless on a destroyed window: the one with a result reports
  // false, and Show and Hide return without effect.
  EXPECT_FALSE(w->SetInputFocus());
  w->Show();
  w->Hide();
}

TEST_F(MekSDLWindow, DroppingTheLastReferenceLeavesTheWindowOpen) {
  uint32_t id;
  {
    auto w = GLWindow();
    ASSERT_NE(w, nullptr);
    id = w->GetID();
  }
  // With the wrapper gone the id is the only way back to the window. The test closes it itself so
  // that it does not stay open for the tests that follow.
  SDL_Window* sw = SDL_GetWindowFromID(id);
  EXPECT_NE(sw, nullptr) << "dropping the handle closed the window";
  SDL_DestroyWindow(sw);
}

TEST_F(MekSDLWindow, GlAttributesAreSetReadAndReset) {
  // SDL keeps the version it is asked for and hands it back without a context.
  int major0 = -1, minor0 = -1, v = -1;
  ASSERT_TRUE(MekSDL::GLGetAttribute(MekSDL::GL_CONTEXT_MAJOR_VERSION, major0));
  ASSERT_TRUE(MekSDL::GLGetAttribute(MekSDL::GL_CONTEXT_MINOR_VERSION, minor0));
  EXPECT_TRUE(MekSDL::GLSetAttribute(MekSDL::GL_CONTEXT_MAJOR_VERSION, 1));
  EXPECT_TRUE(MekSDL::GLSetAttribute(MekSDL::GL_CONTEXT_MINOR_VERSION, 1));
  EXPECT_TRUE(MekSDL::GLGetAttribute(MekSDL::GL_CONTEXT_MAJOR_VERSION, v));
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(MekSDL::GLGetAttribute(MekSDL::GL_CONTEXT_MINOR_VERSION, v));
  EXPECT_EQ(v, 1);
  // Guards the reset check below: if SDL's default were already 1.1, reading 1.1 after the reset
  // would prove nothing. A default of 2.1 gives 21 here and passes.
  ASSERT_NE(major0 * 10 + minor0, 11) << "SDL's default is the value set here";
  MekSDL::GLResetAttributes();
  EXPECT_TRUE(MekSDL::GLGetAttribute(MekSDL::GL_CONTEXT_MAJOR_VERSION, v));
  EXPECT_EQ(v, major0);
  EXPECT_TRUE(MekSDL::GLGetAttribute(MekSDL::GL_CONTEXT_MINOR_VERSION, v));
  EXPECT_EQ(v, minor0);
  EXPECT_FALSE(MekSDL::GLSetAttribute(999, 1));

  // Buffer sizes are read back from the context made with them.
  EXPECT_TRUE(MekSDL::GLSetAttribute(MekSDL::GL_STENCIL_SIZE, 8));
  auto w = GLWindow();
  auto gl = w->GLCreateContext();
  ASSERT_NE(gl, nullptr);
  // This reads from the current context, so it has to come after GLCreateContext and before
  // Delete.
  EXPECT_TRUE(MekSDL::GLGetAttribute(MekSDL::GL_STENCIL_SIZE, v));
  EXPECT_EQ(v, 8);
  gl->Delete();
  w->Destroy();
  // The attributes belong to the process and not to a window; without this, later tests would go
  // on asking for a stencil buffer.
  MekSDL::GLResetAttributes();
}

TEST_F(MekSDLWindow, GlEntryPointsAndExtensionsComeFromTheContext) {
  auto w = GLWindow();
  ASSERT_NE(w, nullptr);
  auto gl = w->GLCreateContext();
  ASSERT_NE(gl, nullptr);
  using GetString = const char* (*)(unsigned);
  // The pointer comes back untyped and has to be cast to the function's true signature. It is
  // called while the context is current, as glGetString answers for the current context.
  auto getString = reinterpret_cast<GetString>(MekSDL::hook->GLGetProcAddress("glGetString"));
  ASSERT_NE(getString, nullptr);
  const char* version = getString(0x1F02);  // GL_VERSION
  ASSERT_NE(version, nullptr);
  EXPECT_GE(version[0], '1');
  EXPECT_TRUE(MekSDL::GLExtensionSupported("GL_ARB_texture_mirrored_repeat"));
  EXPECT_FALSE(MekSDL::GLExtensionSupported("GL_MEK_no_such_extension"));
  gl->Delete();
  w->Destroy();
}

TEST_F(MekSDLWindow, SwapIntervalLibraryAndTextInputForwardToSdl) {
  auto w = GLWindow();
  auto gl = w->GLCreateContext();
  ASSERT_NE(gl, nullptr);
  ASSERT_TRUE(MekSDL::GLSetSwapInterval(MekSDL::novsync));
  EXPECT_EQ(MekSDL::GLGetSwapInterval(), MekSDL::novsync);

  // With a GL window open the library is loaded: again by default, but not from elsewhere.
  EXPECT_TRUE(MekSDL::hook->GLLoadLibrary(nullptr));
  // SDL counts the loads of the library, so this gives back only the load just above. The window's
  // own load remains, which is why the next line is refused: another path cannot be loaded while
  // one is in use.
  MekSDL::hook->GLUnloadLibrary();
  EXPECT_FALSE(MekSDL::hook->GLLoadLibrary("/nonexistent/libGL.so.1"));

  MekSDL::StartTextInput();
  EXPECT_TRUE(SDL_IsTextInputActive());
  MekSDL::StopTextInput();
  EXPECT_FALSE(SDL_IsTextInputActive());
  gl->Delete();
  w->Destroy();
}

TEST_F(MekSDLWindow, WasInitGivesTheInitialisedSubsystemsAsked) {
  EXPECT_EQ(MekSDL::WasInit(MekSDL::video | MekSDL::events | MekSDL::timer),
            MekBase::Set(MekSDL::video | MekSDL::events | MekSDL::timer));
  // An empty mask asks SDL for every initialised subsystem.
  EXPECT_EQ(MekSDL::WasInit(0), MekSDL::WasInit(MekSDL::everything));
  // The set holds bit positions and not mask values: SDL's video flag is 0x20, which is 1 << 5, so
  // it appears as element 5.
  EXPECT_TRUE(MekSDL::WasInit(MekSDL::video).Has(5));
}

// ---- checks ----

using MekSDLWindowDeathTest = MekSDLWindow;

TEST_F(MekSDLWindowDeathTest, DestroyedWindowRefusesGlOperations) {
  // Lambdas that capture nothing convert to plain function pointers, so each operation can sit in
  // the table beside its name. Each must be stopped by the same check, number 20.
  const std::pair<const char*, void (*)(MekSDL::Window&)> ops[] = {
      {"GLSwap", [](MekSDL::Window& w) { w.GLSwap(); }},
      {"GLCreateContext", [](MekSDL::Window& w) { w.GLCreateContext(); }},
      {"GLGetDrawableSize",
       [](MekSDL::Window& w) {
         int a, b;
         w.GLGetDrawableSize(a, b);
       }},
      {"GLMakeCurrent", [](MekSDL::Window& w) { w.GLMakeCurrent(nullptr); }},
  };
  for (const auto& op : ops) {
    // The statement runs in a child process. The window is made and destroyed there, and the
    // parent only sees the exit code and what was written to stderr.
    EXPECT_EXIT(
        {
          auto w = GLWindow();
          w->Destroy();
          op.second(*w);
        },
        testing::ExitedWithCode(1), "TRAP 20\n")
        << op.first;
  }
}

// A context that the back-end did not make. Its type is what gets it refused, and with another
// number (22) than a deleted context of the right type (21).
struct OtherContext : MekSDL::GLContext {
  void Delete() override {}
};

TEST_F(MekSDLWindowDeathTest, MakeCurrentRefusesDeletedAndForeignContexts) {
  EXPECT_EXIT(
      {
        auto w = GLWindow();
        auto gl = w->GLCreateContext();
        gl->Delete();
        w->GLMakeCurrent(gl);
      },
      testing::ExitedWithCode(1), "TRAP 21\n");
  EXPECT_EXIT(
      {
        auto w = GLWindow();
        w->GLMakeCurrent(std::make_shared<OtherContext>());
      },
      testing::ExitedWithCode(1), "TRAP 22\n");
}

// A window that the back-end did not make, with stub answers throughout. As the parent of a
// message box it must be refused by its type, whereas a null or destroyed parent simply counts as
// none.
struct OtherWindow : MekSDL::Window {
  void Destroy() override {}
  std::shared_ptr<MekSDL::GLContext> GLCreateContext() override { return nullptr; }
  void GLGetDrawableSize(int&, int&) override {}
  bool GLMakeCurrent(const std::shared_ptr<MekSDL::GLContext>&) override { return true; }
  void GLSwap() override {}
  uint32_t GetID() override { return 0; }
  void Hide() override {}
  bool SetInputFocus() override { return false; }
  void SetTitle(const char16_t*) override {}
  void Show() override {}
};

// Each call spoils a single argument, so the number tells which check stopped it. Numbers are not
// unique across functions: 21 is a foreign parent in ShowMessageBox but a null title in SetTitle.
TEST_F(MekSDLWindowDeathTest, MessageBoxAndTitleMisuseIsStoppedByItsCheck) {
  const MekSDL::MessageBoxButton b[] = {{0, 0, u"OK"}};
  int32_t chosen = 0;
  EXPECT_EXIT(MekSDL::ShowMessageBox(0, std::make_shared<OtherWindow>(), u"t", u"m", b, 1, chosen),
              testing::ExitedWithCode(1), "TRAP 21\n");
  EXPECT_EXIT(MekSDL::ShowMessageBox(0, nullptr, nullptr, u"m", b, 1, chosen),
              testing::ExitedWithCode(1), "TRAP 22\n");
  EXPECT_EXIT(MekSDL::ShowMessageBox(0, nullptr, u"t", nullptr, b, 1, chosen),
              testing::ExitedWithCode(1), "TRAP 23\n");
  EXPECT_EXIT(MekSDL::ShowMessageBox(0, nullptr, u"t", u"m", nullptr, 1, chosen),
              testing::ExitedWithCode(1), "TRAP 24\n");
  // The array is valid here, so only the negative count can be what is refused.
  EXPECT_EXIT(MekSDL::ShowMessageBox(0, nullptr, u"t", u"m", b, -1, chosen),
              testing::ExitedWithCode(1), "TRAP 25\n");
  EXPECT_EXIT(GLWindow()->SetTitle(nullptr), testing::ExitedWithCode(1), "TRAP 21\n");
}

struct OtherHook : MekSDLLin32::Hook {};

TEST_F(MekSDLWindowDeathTest, TheBackEndIsInstalledOnceAndNeverRemoved) {
  // The fixture has already installed a back-end, so a second, different one is refused with 21.
  // Null has its own check, number 20, so the installed one cannot be taken out either.
  static OtherHook other;
  EXPECT_EXIT(MekSDL::SetHook(&other), testing::ExitedWithCode(1), "TRAP 21\n");
  EXPECT_EXIT(MekSDL::SetHook(nullptr), testing::ExitedWithCode(1), "TRAP 20\n");
}

// No fixture: in the death test's own process no back-end has been installed.
TEST(MekSDLNoBackEndDeathTest, FreeFunctionsNeedABackEnd) {
  EXPECT_EXIT(MekSDL::Delay(1), testing::ExitedWithCode(1), "TRAP 20\n");
  EXPECT_EXIT(
      {
        Recorder r;
        MekSDL::HandleEvent(r);
      },
      testing::ExitedWithCode(1), "TRAP 20\n");
}

// ---- the stream bridge ----

struct MekSDLStream : MekSDLWindow {};

// RWFromUnknown hands back the general stream type. The cast gives the tests the back-end's own
// members, such as GetPtr and Closed, and gives null if the stream is of another type.
std::shared_ptr<MekSDLLin32::RWops> Bridge(const std::shared_ptr<MemStream>& m) {
  auto rw = MekSDL::RWFromUnknown(m);
  return std::dynamic_pointer_cast<MekSDLLin32::RWops>(rw);
}

TEST_F(MekSDLStream, SdlReadsSeeksAndSizesTheClient) {
  auto m = std::make_shared<MemStream>(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  auto rw = Bridge(m);
  ASSERT_NE(rw, nullptr);
  SDL_RWops* p = rw->GetPtr();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type, static_cast<Uint32>(SDL_RWOPS_UNKNOWN));
  EXPECT_EQ(SDL_RWsize(p), 8);

  uint8_t buf[8] = {};
  // SDL counts objects and not bytes: three objects of 2 bytes give a result of 3 and fill 6 bytes
  // of the buffer.
  EXPECT_EQ(SDL_RWread(p, buf, 2, 3), 3u);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // A single object of 4 bytes does not fit in the 2 that are left, so the count of whole objects
  // is 0. Where this leaves the position does not matter, because the next seek is from the start.
  EXPECT_EQ(SDL_RWread(p, buf, 4, 1), 0u) << "only 2 bytes are left";

  // 2^32 + 5 reaches the client as its low 32 bits.
  EXPECT_EQ(SDL_RWseek(p, (int64_t{1} << 32) + 5, RW_SEEK_SET), 5);
  EXPECT_EQ(m->lastOffset, 5);
  EXPECT_EQ(m->lastWhence, MekSDL::set);
  // The position is 5 here, so moving by -100 would land before the start and the client fails the
  // seek.
  EXPECT_EQ(SDL_RWseek(p, -100, RW_SEEK_CUR), -1) << "a failed seek is -1 for SDL too";

  m->sizeResult = -1;
  EXPECT_EQ(SDL_RWsize(p), -1);
}

TEST_F(MekSDLStream, WrapperOperationsGoThroughTheSdlStream) {
  auto m = std::make_shared<MemStream>(std::vector<uint8_t>{9, 8, 7, 6});
  auto rw = Bridge(m);
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(rw->Size(), 4);
  // Three back from the end of 4 bytes is position 1, so the read below gives 8, 7, 6 and ends at
  // the end of the data. That is why the write that follows appends.
  EXPECT_EQ(rw->Seek(-3, MekSDL::end), 1);
  EXPECT_EQ(m->lastOffset, -3);
  EXPECT_EQ(m->lastWhence, MekSDL::end);
  uint8_t buf[3] = {};
  EXPECT_EQ(rw->Read(buf, 1, 3), 3);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), (std::vector<uint8_t>{8, 7, 6}));
  const uint8_t more[] = {1, 2};
  // One object of 2 bytes gives a result of 1, although the data grows by two bytes.
  EXPECT_EQ(rw->Write(more, 2, 1), 1);
  EXPECT_EQ(m->data, (std::vector<uint8_t>{9, 8, 7, 6, 1, 2}));
  EXPECT_EQ(SDL_RWwrite(rw->GetPtr(), nullptr, 0, 4), 0u) << "nothing to write needs no data";
}

TEST_F(MekSDLStream, ClosingByAnyWayClosesTheClientOnce) {
  // The wrapper's Close, twice.
  auto m = std::make_shared<MemStream>();
  // An unusual value, so that it can be recognised when it comes back through the SDL stream and
  // the wrapper, and again from the second Close.
  m->closeResult = -7;
  auto rw = Bridge(m);
  EXPECT_FALSE(rw->Closed());
  EXPECT_EQ(rw->Close(), -7);
  EXPECT_TRUE(rw->Closed());
  EXPECT_EQ(rw->GetPtr(), nullptr);
  EXPECT_EQ(rw->base, nullptr);
  EXPECT_EQ(rw->Close(), -7) << "the saved result";
  // Destroying a stream that is already closed must not close the client again, so the count is
  // checked only after this.
  rw.reset();
  EXPECT_EQ(m->closes, 1);

  // SDL's own close, then the wrapper's destruction.
  auto m2 = std::make_shared<MemStream>();
  auto rw2 = Bridge(m2);
  // Here SDL closes the stream behind the wrapper's back. The wrapper has to learn of it, or its
  // own Close and its destruction would use a stream that SDL has already released.
  EXPECT_EQ(SDL_RWclose(rw2->GetPtr()), 0);
  EXPECT_TRUE(rw2->Closed());
  EXPECT_EQ(rw2->Close(), 0);
  rw2.reset();
  EXPECT_EQ(m2->closes, 1);

  // Destruction alone.
  auto m3 = std::make_shared<MemStream>();
  // The only reference to the stream goes here, and that closes the client. Windows differ:
  // dropping the last reference to one leaves it open.
  Bridge(m3).reset();
  EXPECT_EQ(m3->closes, 1);
}

using MekSDLStreamDeathTest = MekSDLStream;

TEST_F(MekSDLStreamDeathTest, MisuseIsStoppedByItsCheck) {
  EXPECT_EXIT(MekSDL::RWFromUnknown(nullptr), testing::ExitedWithCode(1), "TRAP 20\n");
  EXPECT_EXIT(
      {
        auto rw = Bridge(std::make_shared<MemStream>());
        rw->Close();
        uint8_t b;
        rw->Read(&b, 1, 1);
      },
      testing::ExitedWithCode(1), "TRAP 20\n");
  EXPECT_EXIT(
      {
        auto rw = Bridge(std::make_shared<MemStream>());
        SDL_RWwrite(rw->GetPtr(), nullptr, 1, 4);
      },
      testing::ExitedWithCode(1), "TRAP 100\n");
}

// Objects that outlive SDL_Quit at the orderly end release what is theirs without SDL.
TEST_F(MekSDLStreamDeathTest, ObjectsReleasedAfterTheEndStillCloseTheirClient) {
  // The closing happens in the child process, where the parent cannot read a counter, so it is
  // reported on stderr.
  struct Noisy : MemStream {
    int32_t Close() override {
      fputs("client closed\n", stderr);
      return MemStream::Close();
    }
  };
  // The anchored pattern wants the client's line exactly once and nothing else, so a second close
  // or a TRAP message from either object would fail it.
  EXPECT_EXIT(
      {
        static auto rw = MekSDL::RWFromUnknown(std::make_shared<Noisy>());
        static auto w = GLWindow();
        MekBase::End(0);
      },
      testing::ExitedWithCode(0), "^client closed\n$");
}

// ---- events ----

struct MekSDLEvents : MekSDLWindow {
  void SetUp() override {
    // SDL has to be up first, as there is no queue to drain before that.
    MekSDLWindow::SetUp();
    MediaTest::Drain();
  }
  // SDL ends each poll cycle at a marker it queues when it pumps; emptying the queue first
  // makes the pushed event the next one taken.
  void Push(SDL_Event& e) {
    MediaTest::Drain();
    // SDL_PushEvent returns 1 when the event was queued. It also writes the current time into the
    // event it is given, which is why e is taken by non-const reference and why tests can compare
    // against its timestamp afterwards.
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
};

TEST_F(MekSDLEvents, EmptyQueueGivesFalseAndNoCall) {
  Recorder r;
  // The result tells whether an event was taken, not whether a record was delivered: a kind
  // without a record still gives true.
  EXPECT_FALSE(MekSDL::HandleEvent(r));
  EXPECT_TRUE(r.types.empty());
}

// The wait only looks: the event it saw is the next one HandleEvent takes; with none pending it
// gives up after its time.
TEST_F(MekSDLEvents, WaitEventLeavesThePendingEventForHandleEvent) {
  EXPECT_FALSE(MekSDL::WaitEvent(20)) << "empty queue";
  SDL_Event e{};
  e.type = SDL_QUIT;
  Push(e);
  // A wait of 0 ms only looks. Both waits succeed on the one event pushed, which shows that the
  // first did not take it.
  for (uint32_t ms : {0u, 100u}) EXPECT_TRUE(MekSDL::WaitEvent(ms)) << "waiting " << ms << " ms";
  Recorder r;
  EXPECT_TRUE(MekSDL::HandleEvent(r));
  ASSERT_EQ(r.types.size(), 1u) << "the event the wait saw";
  EXPECT_EQ(r.types[0], std::type_index(typeid(MekSDL::Quit)));
  EXPECT_FALSE(MekSDL::HandleEvent(r)) << "taken once";
}

// Another thread's wake-up ends a wait at once, and is no event: HandleEvent passes over it to
// what follows, and a program's own events of the user type stay events.
TEST_F(MekSDLEvents, AWakeUpFromAnotherThreadEndsTheWaitAndIsNoEvent) {
  const auto start = std::chrono::steady_clock::now();
  std::thread other([] {
    // The pause gives the main thread time to enter its wait. The wait allows 20 seconds and the
    // check below wants less than 10, so a wait that merely timed out cannot pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    MekSDL::Wake();
  });
  EXPECT_TRUE(MekSDL::WaitEvent(20000));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The thread is joined before any ASSERT can leave the test, since destroying a std::thread that
  // is still joinable ends the process.
  other.join();
  EXPECT_LT(waited, std::chrono::seconds(10)) << "the wait ran to its end";
  Recorder r;
  EXPECT_FALSE(MekSDL::HandleEvent(r)) << "the wake-up alone is no event";
  MekSDL::Wake();
  SDL_Event q{};
  q.type = SDL_QUIT;
  Push(q);
  EXPECT_TRUE(MekSDL::HandleEvent(r));
  ASSERT_EQ(r.types.size(), 1u);
  EXPECT_EQ(r.types[0], std::type_index(typeid(MekSDL::Quit)));
  SDL_Event u{};
  u.type = SDL_USEREVENT;
  Push(u);
  EXPECT_TRUE(MekSDL::HandleEvent(r)) << "a user event of the program's own";
  EXPECT_FALSE(MekSDL::HandleEvent(r));
}

TEST_F(MekSDLEvents, KeyEventsCarryEveryField) {
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.key.type = type;
    e.key.windowID = 7;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = 1;
    e.key.keysym.scancode = SDL_SCANCODE_S;
    e.key.keysym.sym = SDLK_s;
    e.key.keysym.mod = KMOD_LCTRL | KMOD_RSHIFT;
    Push(e);
    Recorder r;
    // The recorder runs this during HandleEvent, while the record and e are both alive. An ASSERT
    // inside leaves only the lambda, so the number of records is checked separately afterwards.
    r.check = [&](const MekSDL::Event& ev) {
      // The cast is to the base that both key records share; the exact kind is compared further
      // down.
      auto* k = dynamic_cast<const MekSDL::KeyboardEvent*>(&ev);
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(k->timestamp, static_cast<int32_t>(e.key.timestamp));
      EXPECT_EQ(k->windowID, 7);
      EXPECT_EQ(k->state, type == SDL_KEYDOWN ? 1 : 0);
      EXPECT_EQ(k->repeat, 1);
      EXPECT_EQ(k->keysym.scancode, MekSDL::S);
      EXPECT_EQ(k->keysym.sym, 's');
      EXPECT_EQ(k->keysym.mod, MekSDL::ModLctrl | MekSDL::ModRshift);
    };
    EXPECT_TRUE(MekSDL::HandleEvent(r));
    ASSERT_EQ(r.types.size(), 1u);
    EXPECT_EQ(r.types[0], type == SDL_KEYDOWN ? std::type_index(typeid(MekSDL::KeyDown))
                                              : std::type_index(typeid(MekSDL::KeyUp)));
  }
}

TEST_F(MekSDLEvents, MouseButtonsCountFromZeroWithStateAsASet) {
  // SDL numbers its buttons from 1 (left 1, right 3, X2 5), while the records count from 0. The
  // state turns from a number into a set of bit positions: pressed is 1, which is bit 0 and so
  // {0}, and released is 0, the empty set.
  const struct {
    Uint32 type;
    Uint8 button, state;
    std::type_index kind;
    int expectButton;
    MekBase::Set expectState;
  } cases[] = {
      {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, SDL_PRESSED, typeid(MekSDL::MouseButtonDown),
       MekSDL::ButtonLeft, MekBase::Set{0}},
      {SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, SDL_RELEASED, typeid(MekSDL::MouseButtonUp),
       MekSDL::ButtonLeft, MekBase::Set{}},
      {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, SDL_PRESSED, typeid(MekSDL::MouseButtonDown),
       MekSDL::ButtonRight, MekBase::Set{0}},
      {SDL_MOUSEBUTTONUP, SDL_BUTTON_X2, SDL_RELEASED, typeid(MekSDL::MouseButtonUp),
       MekSDL::ButtonX2, MekBase::Set{}},
  };
  for (const auto& c : cases) {
    SDL_Event e{};
    e.button.type = c.type;
    e.button.windowID = 3;
    // SDL's id for touch-made mouse events is the largest unsigned 32-bit value, which reads as -1
    // in the signed field of the record.
    e.button.which = SDL_TOUCH_MOUSEID;
    e.button.button = c.button;
    e.button.state = c.state;
    e.button.clicks = 2;
    e.button.x = 17;
    e.button.y = -4;
    Push(e);
    Recorder r;
    r.check = [&](const MekSDL::Event& ev) {
      auto* b = dynamic_cast<const MekSDL::MouseButton*>(&ev);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->timestamp, static_cast<int32_t>(e.button.timestamp));
      EXPECT_EQ(b->windowID, 3);
      EXPECT_EQ(b->which, -1) << "the touch mouse's id";
      EXPECT_EQ(b->button, c.expectButton);
      EXPECT_EQ(b->state, c.expectState);
      EXPECT_EQ(b->clicks, 2);
      EXPECT_EQ(b->x, 17);
      EXPECT_EQ(b->y, -4);
    };
    EXPECT_TRUE(MekSDL::HandleEvent(r));
    ASSERT_EQ(r.types.size(), 1u);
    EXPECT_EQ(r.types[0], c.kind);
  }
}

TEST_F(MekSDLEvents, MotionAndWheelCarryTheirFields) {
  // The left mask is bit 0 and the right mask bit 2, so both held is 5 and must arrive as the set
  // {0, 2}.
  for (Uint32 held : {0u, Uint32{SDL_BUTTON_LMASK | SDL_BUTTON_RMASK}}) {
    SDL_Event e{};
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.windowID = 2;
    e.motion.which = 0;
    e.motion.state = held;
    e.motion.x = 100;
    e.motion.y = 200;
    e.motion.xrel = -5;
    e.motion.yrel = 6;
    Push(e);
    Recorder r;
    r.check = [&](const MekSDL::Event& ev) {
      auto* m = dynamic_cast<const MekSDL::MouseMotion*>(&ev);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->windowID, 2);
      EXPECT_EQ(m->state, (held == 0 ? MekBase::Set() : MekBase::Set{0, 2}));
      EXPECT_EQ(m->x, 100);
      EXPECT_EQ(m->y, 200);
      EXPECT_EQ(m->xrel, -5);
      EXPECT_EQ(m->yrel, 6);
    };
    EXPECT_TRUE(MekSDL::HandleEvent(r));
    EXPECT_EQ(r.types.size(), 1u);
  }

  SDL_Event e{};
  e.wheel.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = 4;
  e.wheel.which = 9;
  e.wheel.x = -1;
  e.wheel.y = 3;
  e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  Push(e);
  Recorder r;
  r.check = [&](const MekSDL::Event& ev) {
    auto* w = dynamic_cast<const MekSDL::MouseWheel*>(&ev);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->timestamp, static_cast<int32_t>(e.wheel.timestamp));
    EXPECT_EQ(w->windowID, 4);
    EXPECT_EQ(w->which, 9);
    EXPECT_EQ(w->x, -1);
    EXPECT_EQ(w->y, 3);
    EXPECT_EQ(w->direction, 1);
  };
  EXPECT_TRUE(MekSDL::HandleEvent(r));
  EXPECT_EQ(r.types.size(), 1u);
}

// The path is handed on byte for byte (not decoded: a file name need not be UTF-8) and SDL's copy
// is freed; a drop's begin and end have no record.
TEST_F(MekSDLEvents, DropsCarryTheirBytes) {
  // The byte E9 followed by an l is not valid UTF-8, while the later C3 A9 is, so decoding or
  // repairing the path would change it.
  const std::string path = "/tmp/mod\xe9le \xc3\xa9/ranger";
  struct Case {
    Uint32 type;
    const char* file;
    std::type_index kind;
  } cases[] = {
      {SDL_DROPFILE, path.c_str(), typeid(MekSDL::DropFile)},
      {SDL_DROPTEXT, "some text", typeid(MekSDL::DropText)},
      {SDL_DROPBEGIN, nullptr, typeid(void)},
      {SDL_DROPCOMPLETE, nullptr, typeid(void)},
  };
  for (const Case& c : cases) {
    SDL_Event e{};
    e.drop.type = c.type;
    e.drop.windowID = 5;
    // The receiver of a drop event has to free its text with SDL's own function, so the text must
    // come from SDL's allocator and not be a literal.
    e.drop.file = c.file != nullptr ? SDL_strdup(c.file) : nullptr;
    Push(e);
    Recorder r;
    r.check = [&](const MekSDL::Event& ev) {
      if (auto* f = dynamic_cast<const MekSDL::DropFile*>(&ev)) {
        EXPECT_EQ(f->windowID, 5);
        EXPECT_EQ(f->file, path);
      } else if (auto* t = dynamic_cast<const MekSDL::DropText*>(&ev)) {
        EXPECT_EQ(t->windowID, 5);
        EXPECT_EQ(t->text, "some text");
      }
    };
    EXPECT_TRUE(MekSDL::HandleEvent(r)) << c.type;
    // typeid(void) in the table marks a kind that is taken from the queue without giving a record.
    if (c.kind == typeid(void)) {
      EXPECT_TRUE(r.types.empty()) << c.type;
    } else {
      ASSERT_EQ(r.types.size(), 1u) << c.type;
      EXPECT_EQ(r.types[0], c.kind);
    }
  }
}

TEST_F(MekSDLEvents, QuitCarriesItsTimestamp) {
  SDL_Event e{};
  e.quit.type = SDL_QUIT;
  Push(e);
  Recorder r;
  r.check = [&](const MekSDL::Event& ev) {
    EXPECT_EQ(ev.timestamp, static_cast<int32_t>(e.quit.timestamp));
  };
  EXPECT_TRUE(MekSDL::HandleEvent(r));
  ASSERT_EQ(r.types.size(), 1u);
  EXPECT_EQ(r.types[0], std::type_index(typeid(MekSDL::Quit)));
}

TEST_F(MekSDLEvents, EveryWindowSubIdGivesItsRecordKind) {
  // The order is that of SDL's window sub-ids, which begin at 1, so sub-id 1 (shown) is at index 0
  // and the lookup below uses id - 1.
  const std::type_index kinds[] = {
      typeid(MekSDL::WindowShown),     typeid(MekSDL::WindowHidden),
      typeid(MekSDL::WindowExposed),   typeid(MekSDL::WindowMoved),
      typeid(MekSDL::WindowResized),   typeid(MekSDL::WindowSizeChanged),
      typeid(MekSDL::WindowMinimized), typeid(MekSDL::WindowMaximized),
      typeid(MekSDL::WindowRestored),  typeid(MekSDL::WindowEnter),
      typeid(MekSDL::WindowLeave),     typeid(MekSDL::WindowFocusGained),
      typeid(MekSDL::WindowFocusLost), typeid(MekSDL::WindowClose),
      typeid(MekSDL::WindowTakeFocus), typeid(MekSDL::WindowHitTest),
  };
  for (int id = 1; id <= 16; ++id) {
    SDL_Event e{};
    e.window.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(id);
    e.window.windowID = 11;
    // The two values differ in sign and size, for example -3 and 300 for sub-id 3, so swapped
    // fields would be noticed.
    e.window.data1 = -id;
    e.window.data2 = id * 100;
    Push(e);
    Recorder r;
    r.check = [&](const MekSDL::Event& ev) {
      auto* w = dynamic_cast<const MekSDL::WindowEvent*>(&ev);
      ASSERT_NE(w, nullptr) << "sub-id " << id;
      EXPECT_EQ(w->timestamp, static_cast<int32_t>(e.window.timestamp));
      EXPECT_EQ(w->windowID, 11);
      EXPECT_EQ(w->data1, -id);
      EXPECT_EQ(w->data2, id * 100);
    };
    EXPECT_TRUE(MekSDL::HandleEvent(r));
    ASSERT_EQ(r.types.size(), 1u) << "sub-id " << id;
    EXPECT_EQ(r.types[0], kinds[id - 1]) << "sub-id " << id << ": got " << r.types[0].name()
                                         << ", expected " << kinds[id - 1].name();
  }
}

TEST_F(MekSDLEvents, KindsWithoutARecordAreTakenWithoutACall) {
  std::vector<SDL_Event> events;
  // These lie on both sides of the range 1 to 16 that has records: just below, just above and far
  // beyond.
  for (int id : {0, 17, 18, 200}) {
    SDL_Event e{};
    e.window.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(id);
    events.push_back(e);
  }
  for (Uint32 type :
       {Uint32{SDL_JOYAXISMOTION}, Uint32{SDL_CONTROLLERBUTTONDOWN}, Uint32{SDL_DROPBEGIN},
        Uint32{SDL_TEXTEDITING}, Uint32{SDL_KEYMAPCHANGED}, Uint32{SDL_APP_LOWMEMORY},
        Uint32{SDL_CLIPBOARDUPDATE}, Uint32{SDL_FINGERDOWN}, Uint32{SDL_USEREVENT}}) {
    SDL_Event e{};
    e.type = type;
    events.push_back(e);
  }
  for (SDL_Event& e : events) {
    Push(e);
    Recorder r;
    EXPECT_TRUE(MekSDL::HandleEvent(r)) << "type " << e.type << " sub-id " << int{e.window.event};
    EXPECT_TRUE(r.types.empty()) << "type " << e.type << " got a record";
    // With no array given, SDL_PeepEvents just counts the queued events that match. It does not
    // pump, so nothing new is added between the call of HandleEvent and the count.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0)
        << "the event was not taken";
  }
}

TEST_F(MekSDLEvents, DrainingDeliversEachEventOnceInQueueOrder) {
  SDL_Event a{}, b{}, c{};
  a.type = SDL_KEYDOWN;
  b.type = SDL_JOYBUTTONDOWN;
  c.type = SDL_QUIT;
  Push(a);
  // Only the first event goes through Push, which drains the queue and would throw away the events
  // already waiting.
  ASSERT_EQ(SDL_PushEvent(&b), 1);
  ASSERT_EQ(SDL_PushEvent(&c), 1);
  Recorder r;
  int taken = 0;
  while (MekSDL::HandleEvent(r)) ++taken;
  // Three events are taken but two records arrive, because the joystick event between them has
  // none.
  EXPECT_EQ(taken, 3);
  const std::vector<std::type_index> expected = {typeid(MekSDL::KeyDown), typeid(MekSDL::Quit)};
  EXPECT_EQ(r.types, expected);
}

TEST_F(MekSDLEvents, TextInputDecodesUtf8OrFallsBackToTheRawBytes) {
  // Text is decoded as a whole or not at all: if one part fails, each byte becomes one 16-bit
  // unit. So C3 A9 alone gives U+00E9, but followed by a four-byte character it comes out as 00C3
  // 00A9 with the other bytes raw after it. SDL's text field holds 32 bytes, so 31 is the longest
  // text that leaves room for the closing zero.
  const struct {
    const char* what;
    std::string utf8;
    std::u16string text;
  } cases[] = {
      {"e acute", "\xC3\xA9", u"\u00E9"},
      {"ascii", "Mek 1", u"Mek 1"},
      {"three bytes",
       "a\xE2\x82\xAC"
       "b",
       u"a\u20ACb"},
      {"largest 16-bit", "\xEF\xBF\xBF", u"\uFFFF"},
      {"four bytes, raw", "\xF0\x9F\x98\x80", u"\u00F0\u009F\u0098\u0080"},
      {"raw when anything fails", "\xC3\xA9\xF0\x9F\x98\x80",
       u"\u00C3\u00A9\u00F0\u009F\u0098\u0080"},
      {"stray following byte", "x\x80", u"x\u0080"},
      {"lead byte at the end", "a\xC3", u"a\u00C3"},
      {"following byte too low",
       "\xC3"
       "A",
       u"\u00C3A"},
      {"beyond 16 bits", "\xEF\xDF\xDF", u"\u00EF\u00DF\u00DF"},
      {"31 bytes", std::string(31, 'z'), std::u16string(31, u'z')},
  };
  // Starting text input enables SDL's text event kind and stopping it disables it again, so the
  // pushes all lie between the two calls.
  MekSDL::StartTextInput();
  for (const auto& c : cases) {
    SDL_Event e{};
    e.text.type = SDL_TEXTINPUT;
    e.text.windowID = 5;
    std::memcpy(e.text.text, c.utf8.data(), c.utf8.size());
    Push(e);
    Recorder r;
    r.check = [&](const MekSDL::Event& ev) {
      auto* t = dynamic_cast<const MekSDL::TextInput*>(&ev);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->windowID, 5);
      EXPECT_EQ(std::u16string(t->text), c.text) << c.what;
      // The record's text must end in a zero exactly after the expected units, which matters most
      // for the 31-byte case.
      EXPECT_EQ(t->text[c.text.size()], 0) << c.what;
    };
    EXPECT_TRUE(MekSDL::HandleEvent(r)) << c.what;
    EXPECT_EQ(r.types.size(), 1u) << c.what;
  }
  MekSDL::StopTextInput();
}

}  // namespace
