// The window and event service on SDL2.
#include "MekSDLLin32.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

// Last: Xlib's macros (Bool, None, Status) would clash with names above.
#include <X11/Xlib.h>

namespace MekSDLLin32 {

namespace {

Hook theHook;
bool running = false;
uint32_t wakeType = SDL_USEREVENT;  // the wake-up's event type
// ... and its mark, for a program that pushes events of that type itself
int wakeMark = 0;

bool IsWake(const SDL_Event& e) { return e.type == wakeType && e.user.data1 == &wakeMark; }

// The live-object lookup: weak references to every handle object made, so that one native
// handle maps to one object while that object exists.
std::vector<std::weak_ptr<Window>> windows;
std::vector<std::weak_ptr<GLContext>> contexts;

template <class T, class Match>
std::shared_ptr<T> Find(std::vector<std::weak_ptr<T>>& live, Match match) {
  std::erase_if(live, [](const std::weak_ptr<T>& w) { return w.expired(); });
  for (auto& w : live) {
    std::shared_ptr<T> o = w.lock();
    if (o && match(*o)) return o;
  }
  return nullptr;
}

template <class T, class Handle>
std::shared_ptr<T> Register(std::vector<std::weak_ptr<T>>& live, Handle h) {
  auto o = std::make_shared<T>(h);
  live.push_back(o);
  return o;
}

// ---- the stream bridge: SDL calls these with the SDL stream; the client is its first user
// pointer, the back-end RWops its second ----

MekSDL::RWops* BaseOf(SDL_RWops* ctx) {
  return static_cast<MekSDL::RWops*>(ctx->hidden.unknown.data1);
}

// A count SDL asks for, limited so that count objects of `size` bytes fit 32 bits.
int32_t Count(size_t size, size_t n) {
  if (size == 0 || size > INT32_MAX) return 0;
  return static_cast<int32_t>(std::min(n, static_cast<size_t>(INT32_MAX) / size));
}

Sint64 RWSize(SDL_RWops* ctx) { return BaseOf(ctx)->Size(); }

Sint64 RWSeek(SDL_RWops* ctx, Sint64 offset, int whence) {
  return BaseOf(ctx)->Seek(static_cast<int32_t>(offset), whence);
}

size_t RWRead(SDL_RWops* ctx, void* p, size_t size, size_t maxnum) {
  int32_t n = Count(size, maxnum);
  if (n == 0) return 0;
  int32_t r = BaseOf(ctx)->Read(static_cast<uint8_t*>(p), static_cast<int32_t>(size), n);
  return r > 0 ? static_cast<size_t>(r) : 0;
}

size_t RWWrite(SDL_RWops* ctx, const void* p, size_t size, size_t num) {
  MEK_CHECK(p != nullptr || size == 0 || num == 0, 100);
  int32_t n = Count(size, num);
  if (n == 0) return 0;
  int32_t r = BaseOf(ctx)->Write(static_cast<const uint8_t*>(p), static_cast<int32_t>(size), n);
  return r > 0 ? static_cast<size_t>(r) : 0;
}

int RWClose(SDL_RWops* ctx) {
  auto* w = static_cast<RWops*>(ctx->hidden.unknown.data2);
  w->res = BaseOf(ctx)->Close();
  if (running) SDL_FreeRW(ctx);
  w->ptr = nullptr;
  w->base = nullptr;  // may release the client, which is closed by now
  return w->res;
}

// ---- event translation ----

template <class R>
void Key(const SDL_KeyboardEvent& e, MekSDL::EventHandler& handler) {
  R r;
  r.timestamp = static_cast<int32_t>(e.timestamp);
  r.windowID = static_cast<int32_t>(e.windowID);
  r.state = e.state;
  r.repeat = e.repeat;
  r.keysym.scancode = e.keysym.scancode;
  r.keysym.sym = e.keysym.sym;
  r.keysym.mod = MekBase::Set(e.keysym.mod);
  handler.Handle(r);
}

template <class R>
void Button(const SDL_MouseButtonEvent& e, MekSDL::EventHandler& handler) {
  R r;
  r.timestamp = static_cast<int32_t>(e.timestamp);
  r.windowID = static_cast<int32_t>(e.windowID);
  r.which = static_cast<int32_t>(e.which);
  r.button = e.button - 1;
  r.state = MekBase::Set(e.state);
  r.clicks = e.clicks;
  r.x = e.x;
  r.y = e.y;
  handler.Handle(r);
}

void Motion(const SDL_MouseMotionEvent& e, MekSDL::EventHandler& handler) {
  MekSDL::MouseMotion r;
  r.timestamp = static_cast<int32_t>(e.timestamp);
  r.windowID = static_cast<int32_t>(e.windowID);
  r.which = static_cast<int32_t>(e.which);
  r.state = MekBase::Set(e.state);
  r.x = e.x;
  r.y = e.y;
  r.xrel = e.xrel;
  r.yrel = e.yrel;
  handler.Handle(r);
}

void Wheel(const SDL_MouseWheelEvent& e, MekSDL::EventHandler& handler) {
  MekSDL::MouseWheel r;
  r.timestamp = static_cast<int32_t>(e.timestamp);
  r.windowID = static_cast<int32_t>(e.windowID);
  r.which = static_cast<int32_t>(e.which);
  r.x = e.x;
  r.y = e.y;
  r.direction = static_cast<int32_t>(e.direction);
  handler.Handle(r);
}

// SDL hands the path over to be freed by the receiver, also when nobody looks at it.
template <class R>
void Drop(const SDL_DropEvent& e, MekSDL::EventHandler& handler) {
  R r;
  r.timestamp = static_cast<int32_t>(e.timestamp);
  r.windowID = static_cast<int32_t>(e.windowID);
  std::string* out;
  if constexpr (std::is_same_v<R, MekSDL::DropFile>) {
    out = &r.file;
  } else {
    out = &r.text;
  }
  if (e.file != nullptr) *out = e.file;
  SDL_free(e.file);
  handler.Handle(r);
}

// A following byte of a sequence: accepted from 0x80 up to but excluding 0xE0.
bool Follows(unsigned b) { return b >= 0x80 && b < 0xE0; }

// Decodes SDL's UTF-8 text into `out`; false when it does not decode.
bool DecodeUtf8(const unsigned char* s, char16_t* out, int cap) {
  int n = 0;
  int i = 0;
  while (n < cap - 1 && s[i] != 0) {
    unsigned c = s[i];
    unsigned v;
    if (c < 0x80) {
      v = c;
      i += 1;
    } else if (c >= 0xC0 && c < 0xE0) {
      if (!Follows(s[i + 1])) return false;
      v = (c - 0xC0) * 64 + (s[i + 1] - 0x80u);
      i += 2;
    } else if (c >= 0xE0 && c < 0xF0) {
      if (!Follows(s[i + 1]) || !Follows(s[i + 2])) return false;
      v = ((c - 0xE0) * 64 + (s[i + 1] - 0x80u)) * 64 + (s[i + 2] - 0x80u);
      if (v > 0xFFFF) return false;  // beyond 16 bits, like a four-byte sequence
      i += 3;
    } else {
      return false;  // a stray following byte, or a four-byte sequence
    }
    out[n++] = static_cast<char16_t>(v);
  }
  out[n] = 0;
  return true;
}

void Text(const SDL_TextInputEvent& e, MekSDL::EventHandler& handler) {
  MekSDL::TextInput r;
  r.timestamp = static_cast<int32_t>(e.timestamp);
  r.windowID = static_cast<int32_t>(e.windowID);
  constexpr int cap = sizeof r.text / sizeof r.text[0];
  const auto* s = reinterpret_cast<const unsigned char*>(e.text);
  if (!DecodeUtf8(s, r.text, cap)) {
    // Text that does not decode is delivered raw, byte by byte.
    int n = 0;
    while (n < cap - 1 && s[n] != 0) {
      r.text[n] = s[n];
      ++n;
    }
    r.text[n] = 0;
  }
  handler.Handle(r);
}

template <class R>
void Win(const SDL_WindowEvent& e, MekSDL::EventHandler& handler) {
  R r;
  r.timestamp = static_cast<int32_t>(e.timestamp);
  r.windowID = static_cast<int32_t>(e.windowID);
  r.data1 = e.data1;
  r.data2 = e.data2;
  handler.Handle(r);
}

void WindowEvent(const SDL_WindowEvent& e, MekSDL::EventHandler& h) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN:
      Win<MekSDL::WindowShown>(e, h);
      break;
    case SDL_WINDOWEVENT_HIDDEN:
      Win<MekSDL::WindowHidden>(e, h);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      Win<MekSDL::WindowExposed>(e, h);
      break;
    case SDL_WINDOWEVENT_MOVED:
      Win<MekSDL::WindowMoved>(e, h);
      break;
    case SDL_WINDOWEVENT_RESIZED:
      Win<MekSDL::WindowResized>(e, h);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      Win<MekSDL::WindowSizeChanged>(e, h);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      Win<MekSDL::WindowMinimized>(e, h);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      Win<MekSDL::WindowMaximized>(e, h);
      break;
    case SDL_WINDOWEVENT_RESTORED:
      Win<MekSDL::WindowRestored>(e, h);
      break;
    case SDL_WINDOWEVENT_ENTER:
      Win<MekSDL::WindowEnter>(e, h);
      break;
    case SDL_WINDOWEVENT_LEAVE:
      Win<MekSDL::WindowLeave>(e, h);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      Win<MekSDL::WindowFocusGained>(e, h);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      Win<MekSDL::WindowFocusLost>(e, h);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      Win<MekSDL::WindowClose>(e, h);
      break;
    case SDL_WINDOWEVENT_TAKE_FOCUS:
      Win<MekSDL::WindowTakeFocus>(e, h);
      break;
    case SDL_WINDOWEVENT_HIT_TEST:
      Win<MekSDL::WindowHitTest>(e, h);
      break;
    default:
      break;  // newer sub-ids (colour profile, display) have no record
  }
}

// ---- the display ----

bool noDisplay = false;  // the video side found no display: no window can be made
bool lost = false;       // the display's connection is gone
void (*onLost)(const char16_t* display) = nullptr;

// Drivers that show nothing; SDL falls back on them when it finds no display.
bool Unseen(const char* driver) {
  for (const char* d : {"offscreen", "dummy", "evdev"})
    if (SDL_strcasecmp(driver, d) == 0) return true;
  return false;
}

bool Named(const char* var) {
  const char* v = std::getenv(var);
  return v != nullptr && v[0] != 0;
}

// Unless SDL_VIDEODRIVER names a driver (the tests and benchmarks name the offscreen one), SDL
// tries its own drivers in its order without those that show nothing, and without Wayland where
// it cannot connect at all (libwayland would only complain about XDG_RUNTIME_DIR). False when
// no driver is left.
bool ChooseDrivers() {
  const char* named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (named != nullptr && named[0] != 0) return true;
  const bool wayland = Named("WAYLAND_DISPLAY") || Named("XDG_RUNTIME_DIR");
  std::string list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* d = SDL_GetVideoDriver(i);
    if (d == nullptr || Unseen(d) || (!wayland && SDL_strcasecmp(d, "wayland") == 0)) continue;
    if (!list.empty()) list += ',';
    list += d;
  }
  if (list.empty()) return false;
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, list.c_str(), SDL_HINT_OVERRIDE);
  return true;
}

// ---- message boxes in a process of their own ----
// On X11 SDL shows a message box in a child process and waits for it (on Wayland it waits for
// a helper program it starts). That process is the box, not the program: it keeps none of the
// program's signal handlers (a signal sent to the whole process group ends it, and it writes no
// report of the program's), it goes when the program goes, and EndMessageBoxes ends it.

// Shared with the box's process, which puts its id there as soon as it exists. Either the
// program's EndMessageBoxes sees that id, or the box sees `ended` and goes at once.
struct BoxShare {
  std::atomic<pid_t> box{0};
  std::atomic<bool> ended{false};
};
BoxShare* share = nullptr;
pid_t program = 0;
bool opening = false;  // a box is being shown: a fork now makes its process
bool inBox = false;    // this process is a box's

void BoxForked() {
  if (!opening || share == nullptr) return;
  inBox = true;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa {};
    if (sigaction(sig, nullptr, &sa) != 0) continue;
    const bool caught =
        (sa.sa_flags & SA_SIGINFO) != 0 || (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN);
    if (caught) MekBase::Catch(sig, SIG_DFL, 0);
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != program) _exit(1);  // the program went before the line above
  share->box.store(getpid());
  if (share->ended.load()) _exit(1);
}

void PrepareBoxes() {
  void* p =
      mmap(nullptr, sizeof(BoxShare), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;  // boxes then keep the program's handlers, as SDL makes them
  share = new (p) BoxShare;
  program = getpid();
  pthread_atfork(nullptr, nullptr, BoxForked);
}

// Xlib's handler of a broken connection: the box's own display ends the box (SDL then reports
// that no box could be shown); the program's ends the program in order, from inside the call
// that found it. Xlib's default would end it there too, with exit, whose destructors release
// textures through a GL binding that is gone.
int ConnectionLost(Display* d) {
  if (inBox) _exit(1);
  if (!lost) {
    lost = true;
    const char* name = d != nullptr ? DisplayString(d) : nullptr;
    if (onLost != nullptr) onLost(MekBase::FromBytes(name != nullptr ? name : "").c_str());
  }
  MekBase::End(1);
}

}  // namespace

// ---- start and end ----

void Start(uint32_t subsystems) {
  // Ctrl-C belongs to the trap report, not to SDL's quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL's X11 video opens its input method in the locale the environment names; in a UTF-8
  // locale that reads and parses the whole Compose table of several thousand lines. Keys are
  // told by their scancode and composed text is never asked for, so it is opened in the C
  // locale: typed characters still arrive as text, compose sequences do not.
  const char* was = std::getenv("LC_ALL");
  const std::string before = was != nullptr ? was : "";
  setenv("LC_ALL", "C", 1);
  if ((subsystems & MekSDL::video) == 0) {
    SDL_Init(subsystems);
  } else {
    XSetIOErrorHandler(ConnectionLost);  // before SDL opens the display, which keeps it
    PrepareBoxes();
    noDisplay = !ChooseDrivers() || SDL_Init(subsystems) != 0;
    if (noDisplay) {
      // SDL's dummy driver shows nothing and makes no GL window: the steps before a window go
      // as usual, and CreateWindow refuses.
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
      SDL_Init(subsystems);
    }
  }
  if (was != nullptr) {
    setenv("LC_ALL", before.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  const Uint32 t = SDL_RegisterEvents(1);
  wakeType = t != static_cast<Uint32>(-1) ? t : static_cast<Uint32>(SDL_USEREVENT);
  running = true;
  MekSDL::SetHook(&theHook);
  MekBase::AtEnd(Fin);
}

// With the display gone SDL is not shut down: its video side would only talk to a connection
// that is closed, and its GL side would unbind a context whose drawable is gone.
void Fin() {
  if (!running) return;
  if (!lost) SDL_Quit();
  running = false;
}

bool Running() { return running; }

// ---- Hook ----

std::shared_ptr<MekSDL::Window> Hook::CreateWindow(const char16_t* title, int x, int y, int w,
                                                   int h, uint32_t flags) {
  if (noDisplay) return nullptr;  // SDL would look for a display again, with all its drivers
  std::string utf8 = MekBase::ToUtf8(title);
  SDL_Window* p = SDL_CreateWindow(utf8.c_str(), x, y, w, h, flags);
  if (p == nullptr) return nullptr;
  return Register(windows, p);
}

void Hook::Delay(uint32_t ms) { SDL_Delay(ms); }

bool Hook::DisplayLost() { return lost; }

// Async-signal-safe. A box that ended between SDL's wait for it and the line after the wait in
// ShowMessageBox has a process id that may be given again, but not within those few
// instructions.
void Hook::EndMessageBoxes() {
  if (share == nullptr) return;
  share->ended.store(true);
  const pid_t box = share->box.load();
  if (box > 0) kill(box, SIGKILL);
}

bool Hook::GLExtensionSupported(const char* extension) {
  return SDL_GL_ExtensionSupported(extension) != SDL_FALSE;
}

bool Hook::GLGetAttribute(int attr, int& value) {
  return SDL_GL_GetAttribute(static_cast<SDL_GLattr>(attr), &value) == 0;
}

std::shared_ptr<MekSDL::GLContext> Hook::GLGetCurrentContext() {
  SDL_GLContext p = SDL_GL_GetCurrentContext();
  if (p == nullptr) return nullptr;
  if (auto o = Find(contexts, Identifier{p})) return o;
  return Register(contexts, p);
}

std::shared_ptr<MekSDL::Window> Hook::GLGetCurrentWindow() {
  SDL_Window* p = SDL_GL_GetCurrentWindow();
  if (p == nullptr) return nullptr;
  if (auto o = Find(windows, WindowIdentifier{p})) return o;
  return Register(windows, p);
}

void* Hook::GLGetProcAddress(const char* proc) { return SDL_GL_GetProcAddress(proc); }

int Hook::GLGetSwapInterval() { return SDL_GL_GetSwapInterval(); }

bool Hook::GLLoadLibrary(const char* path) { return SDL_GL_LoadLibrary(path) == 0; }

void Hook::GLResetAttributes() { SDL_GL_ResetAttributes(); }

bool Hook::GLSetAttribute(int attr, int value) {
  return SDL_GL_SetAttribute(static_cast<SDL_GLattr>(attr), value) == 0;
}

bool Hook::GLSetSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

void Hook::GLUnloadLibrary() { SDL_GL_UnloadLibrary(); }

MekBase::Set Hook::GetMouseState(int& x, int& y) { return MekBase::Set(SDL_GetMouseState(&x, &y)); }

bool Hook::HandleEvent(MekSDL::EventHandler& handler) {
  SDL_Event e;
  do {
    if (SDL_PollEvent(&e) == 0) return false;
  } while (IsWake(e));
  switch (e.type) {
    case SDL_QUIT: {
      MekSDL::Quit r;
      r.timestamp = static_cast<int32_t>(e.quit.timestamp);
      handler.Handle(r);
      break;
    }
    case SDL_WINDOWEVENT:
      WindowEvent(e.window, handler);
      break;
    case SDL_KEYDOWN:
      Key<MekSDL::KeyDown>(e.key, handler);
      break;
    case SDL_KEYUP:
      Key<MekSDL::KeyUp>(e.key, handler);
      break;
    case SDL_TEXTINPUT:
      Text(e.text, handler);
      break;
    case SDL_MOUSEMOTION:
      Motion(e.motion, handler);
      break;
    case SDL_MOUSEBUTTONDOWN:
      Button<MekSDL::MouseButtonDown>(e.button, handler);
      break;
    case SDL_MOUSEBUTTONUP:
      Button<MekSDL::MouseButtonUp>(e.button, handler);
      break;
    case SDL_MOUSEWHEEL:
      Wheel(e.wheel, handler);
      break;
    case SDL_DROPFILE:
      Drop<MekSDL::DropFile>(e.drop, handler);
      break;
    case SDL_DROPTEXT:
      Drop<MekSDL::DropText>(e.drop, handler);
      break;
    default:
      break;  // kinds without a record are taken and dropped
  }
  return true;
}

// Without a record to fill, SDL only looks: the event stays queued.
bool Hook::WaitEvent(uint32_t ms) {
  return SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<uint32_t>(ms, INT_MAX))) == 1;
}

// SDL's queue takes events from any thread, and an event pushed wakes its wait.
void Hook::Wake() {
  SDL_Event e{};
  e.type = wakeType;
  e.user.data1 = &wakeMark;
  SDL_PushEvent(&e);
}

std::unique_ptr<MekSDL::Surface> Hook::LoadBMP(const std::shared_ptr<MekSDL::RWops>& rw,
                                               bool freesrc) {
  return NewSurface(SDL_LoadBMP_RW(StreamOf(rw), freesrc ? 1 : 0));
}

bool Hook::NoDisplay(std::u16string& x11, std::u16string& wayland) {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  x11 = noDisplay && x != nullptr ? MekBase::FromBytes(x) : u"";
  wayland = noDisplay && wl != nullptr ? MekBase::FromBytes(wl) : u"";
  return noDisplay;
}

void Hook::OnDisplayLost(void (*f)(const char16_t* display)) { onLost = f; }

std::shared_ptr<MekSDL::RWops> Hook::RWFromUnknown(std::shared_ptr<MekSDL::RWops> base) {
  MEK_CHECK(base != nullptr, 20);
  SDL_RWops* p = SDL_AllocRW();
  if (p == nullptr) return nullptr;
  auto w = std::make_shared<RWops>();
  p->type = SDL_RWOPS_UNKNOWN;
  p->hidden.unknown.data1 = base.get();
  p->hidden.unknown.data2 = w.get();
  p->size = RWSize;
  p->seek = RWSeek;
  p->read = RWRead;
  p->write = RWWrite;
  p->close = RWClose;
  w->base = std::move(base);
  w->ptr = p;
  return w;
}

bool Hook::ShowMessageBox(uint32_t flags, const std::shared_ptr<MekSDL::Window>& parent,
                          const char16_t* title, const char16_t* message,
                          const MekSDL::MessageBoxButton* buttons, int32_t count, int32_t& chosen) {
  SDL_Window* owner = nullptr;
  if (parent != nullptr) {
    auto* w = dynamic_cast<Window*>(parent.get());
    MEK_CHECK(w != nullptr, 21);  // a window of another implementation
    owner = w->ptr;
  }
  MEK_CHECK(title != nullptr, 22);
  MEK_CHECK(message != nullptr, 23);
  MEK_CHECK(buttons != nullptr || count == 0, 24);
  MEK_CHECK(count >= 0, 25);
  chosen = -1;
  // The texts stay in `texts` while SDL reads them.
  std::string t = MekBase::ToUtf8(title), m = MekBase::ToUtf8(message);
  std::vector<std::string> texts(static_cast<size_t>(count));
  std::vector<SDL_MessageBoxButtonData> data(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    texts[i] = MekBase::ToUtf8(buttons[i].text != nullptr ? buttons[i].text : u"");
    data[i].flags = buttons[i].flags;
    data[i].buttonid = buttons[i].id;
    data[i].text = texts[i].c_str();
  }
  SDL_MessageBoxData box{};
  box.flags = flags;
  box.window = owner;
  box.title = t.c_str();
  box.message = m.c_str();
  box.numbuttons = count;
  box.buttons = data.data();
  if (share != nullptr) {
    if (share->ended.load()) return false;
    share->box.store(0);
  }
  int id = -1;
  opening = true;
  const int res = SDL_ShowMessageBox(&box, &id);
  opening = false;
  if (share != nullptr) share->box.store(0);
  if (res != 0) {
    // A display lost meanwhile (the box's went first) ends the program here, before the
    // caller takes the box for one that could not be shown.
    SDL_PumpEvents();
    return false;
  }
  chosen = id;
  return true;
}

void Hook::StartTextInput() { SDL_StartTextInput(); }

void Hook::StopTextInput() { SDL_StopTextInput(); }

MekBase::Set Hook::WasInit(uint32_t flags) { return MekBase::Set(SDL_WasInit(flags)); }

// ---- Window ----

void Window::Destroy() {
  if (ptr == nullptr) return;
  if (running) SDL_DestroyWindow(ptr);
  ptr = nullptr;
}

std::shared_ptr<MekSDL::GLContext> Window::GLCreateContext() {
  MEK_CHECK(ptr != nullptr, 20);
  SDL_GLContext p = SDL_GL_CreateContext(ptr);
  if (p == nullptr) return nullptr;
  return Register(contexts, p);
}

void Window::GLGetDrawableSize(int& w, int& h) {
  MEK_CHECK(ptr != nullptr, 20);
  SDL_GL_GetDrawableSize(ptr, &w, &h);
}

bool Window::GLMakeCurrent(const std::shared_ptr<MekSDL::GLContext>& gl) {
  MEK_CHECK(ptr != nullptr, 20);
  SDL_GLContext p = nullptr;
  if (gl != nullptr) {
    auto* c = dynamic_cast<GLContext*>(gl.get());
    MEK_CHECK(c != nullptr, 22);  // a context of another implementation
    MEK_CHECK(c->ptr != nullptr, 21);
    p = c->ptr;
  }
  return SDL_GL_MakeCurrent(ptr, p) == 0;
}

void Window::GLSwap() {
  MEK_CHECK(ptr != nullptr, 20);
  SDL_GL_SwapWindow(ptr);
}

uint32_t Window::GetID() { return SDL_GetWindowID(ptr); }

void Window::Hide() { SDL_HideWindow(ptr); }

bool Window::SetInputFocus() { return SDL_SetWindowInputFocus(ptr) == 0; }

void Window::SetTitle(const char16_t* title) {
  MEK_CHECK(title != nullptr, 21);
  if (ptr == nullptr) return;
  SDL_SetWindowTitle(ptr, MekBase::ToUtf8(title).c_str());
}

void Window::Show() { SDL_ShowWindow(ptr); }

// ---- GLContext ----

void GLContext::Delete() {
  if (ptr == nullptr) return;
  if (running) SDL_GL_DeleteContext(ptr);
  ptr = nullptr;
}

// ---- RWops ----

RWops::~RWops() { Close(); }

int32_t RWops::Close() {
  if (ptr != nullptr) ptr->close(ptr);  // the close callback saves res and empties both fields
  return res;
}

bool RWops::Closed() { return ptr == nullptr; }

int32_t RWops::Read(uint8_t* buf, int32_t size, int32_t maxnum) {
  MEK_CHECK(ptr != nullptr, 20);
  if (size <= 0 || maxnum <= 0) return 0;
  return static_cast<int32_t>(
      ptr->read(ptr, buf, static_cast<size_t>(size), static_cast<size_t>(maxnum)));
}

int32_t RWops::Seek(int32_t offset, int whence) {
  MEK_CHECK(ptr != nullptr, 20);
  return static_cast<int32_t>(ptr->seek(ptr, offset, whence));
}

int32_t RWops::Size() {
  MEK_CHECK(ptr != nullptr, 20);
  return static_cast<int32_t>(ptr->size(ptr));
}

int32_t RWops::Write(const uint8_t* buf, int32_t size, int32_t num) {
  MEK_CHECK(ptr != nullptr, 20);
  if (size <= 0 || num <= 0) return 0;
  return static_cast<int32_t>(
      ptr->write(ptr, buf, static_cast<size_t>(size), static_cast<size_t>(num)));
}

SDL_RWops* RWops::GetPtr() { return ptr; }

SDL_RWops* StreamOf(const std::shared_ptr<MekSDL::RWops>& rw) {
  auto* w = dynamic_cast<RWops*>(rw.get());
  MEK_CHECK(w != nullptr, 20);  // none, or a stream of another implementation
  MEK_CHECK(w->GetPtr() != nullptr, 21);
  return w->GetPtr();
}

// ---- Surface ----

std::unique_ptr<MekSDL::Surface> NewSurface(SDL_Surface* ptr) {
  if (ptr == nullptr) return nullptr;
  return std::make_unique<Surface>(ptr);
}

Surface::~Surface() {
  if (ptr != nullptr && ptr->refcount > 0 && running) SDL_FreeSurface(ptr);
  ptr = nullptr;
}

std::unique_ptr<MekSDL::Surface> Surface::ConvertSurfaceFormat(uint32_t format,
                                                               MekBase::Set flags) {
  return NewSurface(SDL_ConvertSurfaceFormat(ptr, format, flags.bits));
}

int32_t Surface::GetPixel(int x, int y) {
  MEK_CHECK(x >= 0 && x < ptr->w, 20);
  MEK_CHECK(y >= 0 && y < ptr->h, 21);
  int bpp = ptr->format->BytesPerPixel;
  MEK_CHECK(bpp >= 1 && bpp <= 4, 100);
  const auto* p = static_cast<const uint8_t*>(ptr->pixels) + y * ptr->pitch + x * bpp;
  // Every width is read in the machine's byte order, 3-byte pixels too.
  uint32_t v = 0;
  std::memcpy(&v, p, static_cast<size_t>(bpp));
  if (SDL_BYTEORDER == SDL_BIG_ENDIAN) v >>= 8 * (4 - bpp);
  return static_cast<int32_t>(v);
}

// Whole rows: a four-byte pixel read in the machine's order is the raw value GetPixel gives.
bool Surface::GetPixels(uint32_t* out) {
  if (ptr->format->BytesPerPixel != 4) return false;
  const auto* row = static_cast<const uint8_t*>(ptr->pixels);
  const size_t bytes = static_cast<size_t>(ptr->w) * 4;
  for (int y = 0; y < ptr->h; ++y, row += ptr->pitch, out += ptr->w) std::memcpy(out, row, bytes);
  return true;
}

void Surface::GetSize(int& w, int& h) {
  w = ptr->w;
  h = ptr->h;
}

void Surface::SetPixel(int x, int y, uint32_t v) {
  MEK_CHECK(x >= 0 && x < ptr->w, 20);
  MEK_CHECK(y >= 0 && y < ptr->h, 21);
  int bpp = ptr->format->BytesPerPixel;
  MEK_CHECK(bpp >= 1 && bpp <= 4, 100);
  auto* p = static_cast<uint8_t*>(ptr->pixels) + y * ptr->pitch + x * bpp;
  // The mirror of GetPixel: the value's low bytes in the machine's byte order.
  if (SDL_BYTEORDER == SDL_BIG_ENDIAN) v <<= 8 * (4 - bpp);
  std::memcpy(p, &v, static_cast<size_t>(bpp));
}

void Surface::FillRect(int x, int y, int w, int h, uint32_t v) {
  if (w <= 0 || h <= 0) return;
  SDL_Rect r{x, y, w, h};
  SDL_FillRect(ptr, &r, v);
}

bool Surface::Blit(MekSDL::Surface& src, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
                   int dh, const uint8_t (&tint)[4]) {
  auto* s = dynamic_cast<Surface*>(&src);
  MEK_CHECK(s != nullptr && s->ptr != nullptr, 20);
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return true;
  Uint8 r = 255, g = 255, b = 255, a = 255;
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;
  SDL_GetSurfaceColorMod(s->ptr, &r, &g, &b);
  SDL_GetSurfaceAlphaMod(s->ptr, &a);
  SDL_GetSurfaceBlendMode(s->ptr, &mode);
  SDL_SetSurfaceColorMod(s->ptr, tint[0], tint[1], tint[2]);
  SDL_SetSurfaceAlphaMod(s->ptr, tint[3]);
  SDL_SetSurfaceBlendMode(s->ptr, SDL_BLENDMODE_BLEND);
  SDL_Rect from{sx, sy, sw, sh};
  SDL_Rect to{dx, dy, dw, dh};
  int res = SDL_BlitScaled(s->ptr, &from, ptr, &to);
  SDL_SetSurfaceColorMod(s->ptr, r, g, b);
  SDL_SetSurfaceAlphaMod(s->ptr, a);
  SDL_SetSurfaceBlendMode(s->ptr, mode);
  return res == 0;
}

}  // namespace MekSDLLin32
