// The editor's start-up sequence and the frame loop.
#include "GbModelEdit.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Log.h"
#include "MekBase.h"
#include "MekDebug.h"
#include "MekGL.h"
#include "MekLog.h"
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
  if (MekDebug::Trapped() || MekSDL::DisplayLost()) {
    // The fault may have struck inside GL or the allocator, which then hold their locks: neither
    // is called again; with the display gone there is no GL to call. Moving a reference frees
    // nothing; the textures go with the process.
    int k = 0;
    ForEachSlot([&k](TexRef& t) { (*kept)[k++] = std::move(t); });
    return;
  }
  ForEachSlot([](TexRef& t) { t.reset(); });
  ForgetOnion();
  context.reset();
}

// Writes `msg` with ^0 the program name and ^1 `p1`, as one line.
void Say(const char16_t* msg, const char16_t* p1 = u"") {
  Log::ParamMsg(msg, progName.c_str(), p1, u"");
  Log::Ln();
}

// What the command line asks for: to run, to end well (--help, --version), to end with the
// usage line, or to end after a message that said why.
enum class Ask { run, done, wrong, failed };

Ask TakeData(const char* v) {
  struct stat st {};
  if (v[0] == 0) {
    Say(u"^0: --data needs a directory");
    return Ask::failed;
  }
  const std::u16string d = MekBase::FromBytes(v);
  if (stat(v, &st) != 0 || !S_ISDIR(st.st_mode)) {
    Say(u"^0: --data: ^1 is not a directory", d.c_str());
    return Ask::failed;
  }
  dataDir = d;
  return Ask::run;
}

Ask PrintHelp(const char*);

bool watchAtStart = false;  // --watch

Ask TakeWatch(const char*) {
  watchAtStart = true;
  return Ask::run;
}

Ask PrintVersion(const char*) {
  Say(u"gbmodeledit ^1", MekBase::FromBytes(GB_VERSION).c_str());
  return Ask::done;
}

// The options, a row each: the name, what its value is (none: it takes none), what it does and
// the step that takes it.
struct Option {
  const char* name;
  const char16_t* value;
  const char16_t* does;
  Ask (*take)(const char* value);
};

const Option options[] = {
    {"--data", u"DIR",
     u"find the weapon sprites (WEAPONS/), the flag (TEXTURES/FLAGBLUE) and the font (default) "
     u"in DIR instead of the working directory",
     TakeData},
    {"--help", nullptr, u"print this help and exit", PrintHelp},
    {"--version", nullptr, u"print the version and exit", PrintVersion},
    {"--watch", nullptr,
     u"show at once what other programs write into the model's files, the weapon sprites, the "
     u"flag and the font (left Ctrl+W turns it on and off)",
     TakeWatch},
};

// `text` as lines of at most 79 columns, the first after `head`, the others set in by `indent`.
void Wrapped(std::u16string head, const std::u16string& text, size_t indent) {
  constexpr size_t width = 79;
  head.resize(std::max(head.size(), indent), u' ');
  std::u16string line = head;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(u' ', at);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string word = text.substr(at, end - at);
    const bool first = line.size() == head.size();
    if (!first && line.size() + 1 + word.size() > width) {
      Log::String(line.c_str());
      Log::Ln();
      line.assign(indent, u' ');
    } else if (!first) {
      line += u' ';
    }
    line += word;
    at = end + 1;
  }
  Log::String(line.c_str());
  Log::Ln();
}

Ask PrintHelp(const char*) {
  Say(u"usage: ^0 [options] <modeldir>");
  Wrapped(u"",
          u"Opens the player model in <modeldir> (its TEXT/MODEL.txt and the sheets under "
          u"TEXTURES/), taken from where the command runs.",
          0);
  Say(u"options:");
  for (const Option& o : options) {
    std::u16string head = u"  " + MekBase::FromBytes(o.name);
    if (o.value != nullptr) head += std::u16string(u" ") + o.value;
    Wrapped(head + u"  ", o.does, 18);
  }
  Wrapped(u"", u"In the window, F1 shows the keys; the manual page gbmodeledit(1) tells the rest.",
          0);
  return Ask::done;
}

// The options, then exactly one model directory, each byte one character; "--" ends the
// options. After the message when something else was given, or the directory does not fit. An
// empty argument names no directory: the paths built from it would start at the root of the
// file system.
Ask TakeArguments() {
  const int argc = MekBase::argv != nullptr ? MekBase::argc : 0;
  const char* dir = nullptr;
  int dirs = 0;
  bool opts = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = MekBase::argv[i];
    if (a == nullptr) return Ask::wrong;
    if (opts && std::strcmp(a, "--") == 0) {
      opts = false;
      continue;
    }
    if (!opts || a[0] != '-' || a[1] == 0) {
      dir = a;
      ++dirs;
      continue;
    }
    const Option* o = nullptr;
    const char* v = nullptr;
    for (const Option& c : options) {
      const size_t n = std::strlen(c.name);
      if (std::strncmp(a, c.name, n) != 0) continue;
      if (a[n] == 0) {
        o = &c;
      } else if (a[n] == '=' && c.value != nullptr) {
        o = &c;
        v = a + n + 1;
      }
    }
    if (o == nullptr) {
      Say(u"^0: unknown option ^1", MekBase::FromBytes(a).c_str());
      return Ask::wrong;
    }
    if (o->value != nullptr && v == nullptr) {
      if (i + 1 >= argc || MekBase::argv[i + 1] == nullptr) {
        Say(u"^0: ^1 needs a value", MekBase::FromBytes(a).c_str());
        return Ask::wrong;
      }
      v = MekBase::argv[++i];
    }
    const Ask r = o->take(v != nullptr ? v : "");
    if (r != Ask::run) return r;
  }
  if (dirs != 1 || dir[0] == 0) return Ask::wrong;
  std::u16string arg = MekBase::FromBytes(dir);
  if (!MekBase::Copy(srcPath, nameLen, arg.c_str())) {
    srcPath[0] = 0;
    Fail(u"^0: model directory name longer than 255 characters");
    return Ask::failed;
  }
  return Ask::run;
}

// The font and the model's pictures are decoded on helper threads while the window and its
// context are made; the textures are made from them afterwards, in the usual order. The lists
// live here, not in Main, whose variables every trap report of the run shows.
void DecodeAtStart() {
  std::vector<std::u16string> sheets, game;
  StartPictureFiles(sheets, game);
  DecodeAhead({DataFile(fontFile)});
  DecodeAhead(sheets);
  DecodeAhead(game);
}

// ---- SIGTERM and SIGHUP: a desktop session ending asks the editor to quit ----

volatile sig_atomic_t quitSignal = 0;

// Nobody is there to answer a prompt: a message box open now, or asked for later, ends at once.
void OnQuitSignal(int sig) {
  quitSignal = sig;
  MekSDL::EndMessageBoxes();
}

// Why no window could be made, when the window service found no display to show it on.
void SayNoDisplay() {
  std::u16string x11, wayland;
  if (!MekSDL::NoDisplay(x11, wayland)) return;
  if (x11.empty() && wayland.empty()) {
    Log::String(u"no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
  } else if (wayland.empty()) {
    Log::ParamMsg(u"no display: DISPLAY=^0 cannot be opened", x11.c_str(), u"", u"");
  } else if (x11.empty()) {
    Log::ParamMsg(u"no display: WAYLAND_DISPLAY=^0 cannot be opened", wayland.c_str(), u"", u"");
  } else {
    Log::ParamMsg(u"no display: neither DISPLAY=^0 nor WAYLAND_DISPLAY=^1 can be opened",
                  x11.c_str(), wayland.c_str(), u"");
  }
  Log::Ln();
}

// Replaces whatever handled them before: a save in progress finishes, and the loop ends.
void CatchQuitSignals() {
  MekBase::Catch(SIGTERM, OnQuitSignal, SA_RESTART);
  MekBase::Catch(SIGHUP, OnQuitSignal, SA_RESTART);
  // Ctrl-C while a box waits for its answer: after the report, nobody will give one.
  MekDebug::endWaits = MekSDL::EndMessageBoxes;
}

// ---- the display lost ----

// Runs inside the call that found the connection gone: nothing may draw or ask any more.
void OnDisplayLost(const char16_t* display) {
  Log::ParamMsg(u"connection to display ^0 lost: ^1", display, KeepJournal(), u"");
  Log::Ln();
  MekBase::End(1);
}

}  // namespace

const char16_t* UnsavedFate() {
  return Unsaved() ? u"unsaved point edits discarded" : u"no unsaved point edits";
}

bool QuitOnSignal() {
  const int sig = quitSignal;
  if (sig == 0 || quit) return false;
  Log::ParamMsg(u"quit on ^0: ^1", sig == SIGHUP ? u"SIGHUP" : u"SIGTERM", UnsavedFate(), u"");
  Log::Ln();
  quit = true;
  return true;
}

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
    SayNoDisplay();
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
    if (WatchStep()) show = true;
    FollowEdits(MekBase::MonotonicMs());  // each edit is in the journal before a picture shows it
    if (show || animate) {
      Update();
      Draw();
      MekSDL::Delay(framePause);
      show = false;
    } else {
      // The watch service's wake-up ends the wait when files change.
      MekSDL::WaitEvent(WatchWait(idleWake));
    }
  }
}

void Main() {
  // Entered again after a trap report: that run is over, and what it had not saved is kept.
  if (MekDebug::Trapped()) {
    Log::ParamMsg(u"ended by the trap report: ^0", KeepJournal(), u"", u"");
    Log::Ln();
    MekBase::End(1);
  }

  progName = MekBase::argc > 0 && MekBase::argv != nullptr && MekBase::argv[0] != nullptr
                 ? MekBase::FromBytes(MekBase::argv[0])
                 : std::u16string();
  switch (TakeArguments()) {
    case Ask::run:
      break;
    case Ask::done:
      // The help or the version was the result: a standard output that did not take it fails.
      if (MekLog::outError != 0) {
        MekLog::consoleFd = 2;
        Say(u"^0: cannot write the standard output (^1)",
            MekBase::FromBytes(std::strerror(MekLog::outError)).c_str());
        MekLog::consoleFd = 1;
        MekBase::End(1);
      }
      MekBase::End(0);
    case Ask::failed:
      MekBase::End(1);
    case Ask::wrong:
      Fail(u"usage: ^0 <modeldir>");
      MekBase::End(1);
  }
  CatchQuitSignals();
  MekSDL::OnDisplayLost(OnDisplayLost);

  DecodeAtStart();
  if (!OpenGL()) MekBase::End(1);

  font = LoadTexture(DataFile(fontFile).c_str());
  if (!font) {
    Fail(u"^0: cant load font");
    MekBase::End(1);
  }

  Setup();
  // Watched before the model loads, so that no change made while it loads is missed.
  if (watchAtStart) SetWatching(true);
  LoadModelConfig();
  AfterLoad();
  StartJournal();
  Loop();
  MekBase::End(0);
}

}  // namespace GbModelEdit
