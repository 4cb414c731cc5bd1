// The editor's start-up sequence and the frame loop.
#include "GbModelEdit.h"

#include <signal.h>

#include <array>

#include "Log.h"
#include "MekBase.h"
#include "MekDebug.h"
#include "MekGL.h"
#include "MekSDL.h"

namespace GbModelEdit {

// ---- the GL loader ----

void* GLHook::GetAddress(const char* name) { return MekSDL::hook->GLGetProcAddress(name); }

// ---- viewport and cell placement ----

void Setup() {
  int w = 0, h = 0;
  window->GLGetDrawableSize(w, h);
  viewW = w;
  viewH = h;
  MekGL::glViewport(0, 0, w, h);
  // One unit per drawable pixel, origin top-left, y downwards.
  MekGL::glMatrixMode(MekGL::GL_PROJECTION);
  MekGL::glLoadIdentity();
  MekGL::glOrtho(0, w, h, 0, -1, 1);
  MekGL::glMatrixMode(MekGL::GL_MODELVIEW);
  MekGL::glLoadIdentity();
}

void Update() {
  int w = 0, h = 0;
  window->GLGetDrawableSize(w, h);
  wx = MekBase::FloorDiv(w, 2) - cellCentre * mdlScale;
  wy = MekBase::FloorDiv(h, 2) - cellCentre * mdlScale;
}

// ---- start-up and the loop ----

namespace {

// The program name as invoked, for the messages.
std::u16string progName;

// Writes `msg` with ^0 the program name, as one line.
void Fail(const char16_t* msg) {
  Log::ParamMsg(msg, progName.c_str(), u"", u"");
  Log::Ln();
}

// Every texture slot of the state.
template <class F>
void ForEachSlot(F f) {
  for (Anim& an : anim) {
    for (TexRef& t : an.a) f(t);
    for (TexRef& t : an.m) f(t);
  }
  for (auto& byDir : weap)
    for (auto& byState : byDir)
      for (WeapSprite& ws : byState) f(ws.tex);
  f(flagTex);
  f(font);
}

constexpr int numSlots = numAnims * 4 + numWeaps * numDirs * numStates + 2;

// Where the slots go after a trap: allocated before any fault and never freed, so nothing in it
// is ever released.
std::array<TexRef, numSlots>* kept = nullptr;

// Textures still held at the end are released while their context exists; the shutdown steps
// run before the window service shuts SDL down. Dropping the context handle afterwards (it does
// not delete the context) keeps any texture released later from calling GL.
void ReleaseTextures() {
  if (MekDebug::Trapped()) {
    // The fault may have struck inside GL or the allocator, which then hold their locks: neither
    // is called again. Moving a reference frees nothing; the textures go with the process.
    int k = 0;
    ForEachSlot([&k](TexRef& t) { (*kept)[k++] = std::move(t); });
    return;
  }
  ForEachSlot([](TexRef& t) { t.reset(); });
  context.reset();
}

// The model directory from the command line, each byte one character. False after the message
// when there is not exactly one argument or it does not fit. An empty argument names no
// directory: the paths built from it would start at the root of the file system.
bool TakeArgument() {
  if (MekBase::argc != 2 || MekBase::argv == nullptr || MekBase::argv[1] == nullptr ||
      MekBase::argv[1][0] == 0) {
    Fail(u"usage: ^0 <modeldir>");
    return false;
  }
  std::u16string arg = MekBase::FromBytes(MekBase::argv[1]);
  if (!MekBase::Copy(srcPath, nameLen, arg.c_str())) {
    srcPath[0] = 0;
    Fail(u"^0: model directory name longer than 255 characters");
    return false;
  }
  return true;
}

// ---- SIGTERM and SIGHUP: a desktop session ending asks the editor to quit ----

volatile sig_atomic_t quitSignal = 0;

void OnQuitSignal(int sig) { quitSignal = sig; }

// Replaces whatever handled them before: a save in progress finishes, and the loop ends.
void CatchQuitSignals() {
  MekBase::Catch(SIGTERM, OnQuitSignal, SA_RESTART);
  MekBase::Catch(SIGHUP, OnQuitSignal, SA_RESTART);
}

// Nobody is there to answer a prompt: the loop ends, and the log says what was lost.
void QuitOnSignal() {
  const int sig = quitSignal;
  if (sig == 0 || quit) return;
  Log::ParamMsg(u"quit on ^0: ^1", sig == SIGHUP ? u"SIGHUP" : u"SIGTERM",
                Unsaved() ? u"unsaved point edits discarded" : u"no unsaved point edits", u"");
  Log::Ln();
  quit = true;
}

}  // namespace

bool OpenGL() {
  if (!MekSDL::GLSetAttribute(MekSDL::GL_CONTEXT_MAJOR_VERSION, 1)) {
    Fail(u"^0: can't set major context version");
    return false;
  }
  if (!MekSDL::GLSetAttribute(MekSDL::GL_CONTEXT_MINOR_VERSION, 1)) {
    Fail(u"^0: can't set minor context version");
    return false;
  }
  window =
      MekSDL::CreateWindow(windowTitle, MekSDL::centered, MekSDL::centered, firstWinW, firstWinH,
                           MekSDL::opengl | MekSDL::resizable | MekSDL::allowHighDpi);
  if (!window) {
    Fail(u"^0: can't create window");
    return false;
  }
  context = window->GLCreateContext();
  if (!context) {
    Fail(u"^0: can't create context");
    return false;
  }
  static GLHook loader;  // installed for the rest of the run
  MekGL::SetLoaderHook(&loader);
  MekGL::Init();
  kept = new std::array<TexRef, numSlots>;
  MekBase::AtEnd(ReleaseTextures);
  return true;
}

// A picture is drawn after any event was handled and, while playback runs, every iteration at the
// loop's pace; otherwise the loop sleeps until an event comes.
void Loop() {
  EventHandler handler;
  bool show = true;  // the first picture
  while (!quit) {
    while (MekSDL::HandleEvent(handler)) show = true;
    // A signal's request is seen here, so the wait below must wake at least every 100 ms.
    QuitOnSignal();
    UpdateTitle();
    if (show || animate) {
      Update();
      Draw();
      MekSDL::Delay(framePause);
      show = false;
    } else {
      MekSDL::WaitEvent(idleWake);
    }
  }
}

void Main() {
  // Entered again after a trap report: that run is over.
  if (MekDebug::Trapped()) MekBase::End(1);

  progName = MekBase::argc > 0 && MekBase::argv != nullptr && MekBase::argv[0] != nullptr
                 ? MekBase::FromBytes(MekBase::argv[0])
                 : std::u16string();
  if (!TakeArgument()) MekBase::End(1);
  CatchQuitSignals();

  if (!OpenGL()) MekBase::End(1);

  font = LoadTexture(u"default");
  if (!font) {
    Fail(u"^0: cant load font");
    MekBase::End(1);
  }

  Setup();
  LoadModelConfig();
  AfterLoad();
  Loop();
  MekBase::End(0);
}

}  // namespace GbModelEdit
