// The recording GL binding, the state reset and the event builders of the scene tests.
#include "SceneSupport.h"

#include <cstring>
#include <sstream>

#include "GbRandom.h"
#include "MekGL.h"
#include "MekGLLin32.h"

namespace SceneTest {

using namespace GbModelEdit;
using namespace MekGL;

// Shared by the R functions, which append through Rec, and by the tests, which read it directly or
// through CallsNamed. ResetState does not empty it, so a test that counts calls runs ClearCalls
// itself just before the step it watches.
std::vector<GLCall> glCalls;

void ClearCalls() { glCalls.clear(); }

std::vector<GLCall> CallsNamed(const std::string& name) {
  std::vector<GLCall> out;
  for (const GLCall& c : glCalls)
    if (c.name == name) out.push_back(c);
  return out;
}

namespace {

// Arguments of all GL types are widened to double, which holds 32-bit integers and floats exactly,
// so a test may compare with ==. A float keeps its rounding: 0.1f is recorded as the float nearest
// 0.1, not as the double 0.1.
void Rec(const char* name, std::vector<double> args = {}) {
  glCalls.push_back(GLCall{name, std::move(args)});
}

// Starts at 1 because GL keeps 0 for "no texture". Neither ClearCalls nor ResetState sets it back,
// so names go on rising from test to test and a test should not expect a fixed number.
GLuint nextTexture = 1;

// The commands, with the C prototypes the back-end calls them through.
void RAlphaFunc(GLenum f, GLfloat ref) { Rec("glAlphaFunc", {double(f), ref}); }
void RBegin(GLenum mode) { Rec("glBegin", {double(mode)}); }
void RBindTexture(GLenum target, GLuint t) { Rec("glBindTexture", {double(target), double(t)}); }
void RBlendFunc(GLenum s, GLenum d) { Rec("glBlendFunc", {double(s), double(d)}); }
void RClear(GLbitfield mask) { Rec("glClear", {double(mask)}); }
void RClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { Rec("glClearColor", {r, g, b, a}); }
void RColor4d(GLdouble r, GLdouble g, GLdouble b, GLdouble a) { Rec("glColor4d", {r, g, b, a}); }
// Makes one record per name, so deleting three textures gives three entries and n = 0 gives none.
// RGenTextures differs: it makes one record per call, whatever the count.
void RDeleteTextures(GLsizei n, const GLuint* t) {
  for (GLsizei i = 0; i < n; ++i) Rec("glDeleteTextures", {double(t[i])});
}
void RDisable(GLenum cap) { Rec("glDisable", {double(cap)}); }
void REnable(GLenum cap) { Rec("glEnable", {double(cap)}); }
void REnd() { Rec("glEnd"); }
// The record holds the count, not the names. With nextTexture at 5, a call for two writes 5 and 6
// to the caller's array and records {2}.
void RGenTextures(GLsizei n, GLuint* t) {
  for (GLsizei i = 0; i < n; ++i) t[i] = nextTexture++;
  Rec("glGenTextures", {double(n)});
}
// Reads back nothing: the texels stay as the caller had them.
void RGetTexImage(GLenum target, GLint level, GLenum fmt, GLenum type, void*) {
  Rec("glGetTexImage", {double(target), double(level), double(fmt), double(type)});
}
void RLineWidth(GLfloat w) { Rec("glLineWidth", {w}); }
void RLoadIdentity() { Rec("glLoadIdentity"); }
void RMatrixMode(GLenum m) { Rec("glMatrixMode", {double(m)}); }
void ROrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  Rec("glOrtho", {l, r, b, t, n, f});
}
void RPopMatrix() { Rec("glPopMatrix"); }
void RPushMatrix() { Rec("glPushMatrix"); }
void RRotated(GLdouble a, GLdouble x, GLdouble y, GLdouble z) { Rec("glRotated", {a, x, y, z}); }
void RScaled(GLdouble x, GLdouble y, GLdouble z) { Rec("glScaled", {x, y, z}); }
void RScissor(GLint x, GLint y, GLsizei w, GLsizei h) {
  Rec("glScissor", {double(x), double(y), double(w), double(h)});
}
void RTexCoord2d(GLdouble s, GLdouble t) { Rec("glTexCoord2d", {s, t}); }
void RTexEnvi(GLenum target, GLenum name, GLint v) {
  Rec("glTexEnvi", {double(target), double(name), double(v)});
}
// The texel pointer is left out of the record: a test can check the size (args[3] and args[4]) and
// the formats, but not the picture that was uploaded.
void RTexImage2D(GLenum target, GLint level, GLint ifmt, GLsizei w, GLsizei h, GLint border,
                 GLenum fmt, GLenum type, const void*) {
  Rec("glTexImage2D", {double(target), double(level), double(ifmt), double(w), double(h),
                       double(border), double(fmt), double(type)});
}
void RTexParameterf(GLenum target, GLenum name, GLfloat v) {
  Rec("glTexParameterf", {double(target), double(name), v});
}
void RTranslated(GLdouble x, GLdouble y, GLdouble z) { Rec("glTranslated", {x, y, z}); }
void RVertex2d(GLdouble x, GLdouble y) { Rec("glVertex2d", {x, y}); }
void RViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  Rec("glViewport", {double(x), double(y), double(w), double(h)});
}

struct Entry {
  const char* name;
  void* addr;
};

// Lets functions of different signatures share one table. The address carries no type, so whoever
// calls through it must cast back to the exact prototype; a parameter type that differs here goes
// unnoticed by the compiler.
template <class F>
void* Addr(F* f) {
  return reinterpret_cast<void*>(f);
}

// A new command needs both its R function and a row here, with the name spelt as the binding asks
// for it; without the row, GetAddress answers null for it.
const Entry entries[] = {
    {"glAlphaFunc", Addr(RAlphaFunc)},
    {"glBegin", Addr(RBegin)},
    {"glBindTexture", Addr(RBindTexture)},
    {"glBlendFunc", Addr(RBlendFunc)},
    {"glClear", Addr(RClear)},
    {"glClearColor", Addr(RClearColor)},
    {"glColor4d", Addr(RColor4d)},
    {"glDeleteTextures", Addr(RDeleteTextures)},
    {"glDisable", Addr(RDisable)},
    {"glEnable", Addr(REnable)},
    {"glEnd", Addr(REnd)},
    {"glGenTextures", Addr(RGenTextures)},
    {"glGetTexImage", Addr(RGetTexImage)},
    {"glLineWidth", Addr(RLineWidth)},
    {"glLoadIdentity", Addr(RLoadIdentity)},
    {"glMatrixMode", Addr(RMatrixMode)},
    {"glOrtho", Addr(ROrtho)},
    {"glPopMatrix", Addr(RPopMatrix)},
    {"glPushMatrix", Addr(RPushMatrix)},
    {"glRotated", Addr(RRotated)},
    {"glScaled", Addr(RScaled)},
    {"glScissor", Addr(RScissor)},
    {"glTexCoord2d", Addr(RTexCoord2d)},
    {"glTexEnvi", Addr(RTexEnvi)},
    {"glTexImage2D", Addr(RTexImage2D)},
    {"glTexParameterf", Addr(RTexParameterf)},
    {"glTranslated", Addr(RTranslated)},
    {"glVertex2d", Addr(RVertex2d)},
    {"glViewport", Addr(RViewport)},
};

struct RecordingLoader : MekGL::LoaderHook {
  void* GetAddress(const char* name) override {
    for (const Entry& e : entries)
      if (std::strcmp(e.name, name) == 0) return e.addr;
    return nullptr;
  }
};

// Owned here as well as through `window`, so TestWindow stays valid when a test or the editor lets
// go of `window`.
std::shared_ptr<NoSwapWindow> testWindow = std::make_shared<NoSwapWindow>();

}  // namespace

// Later calls return at once and leave the binding and the recorded calls alone. The hook is set
// before Init, since Init is where the addresses are looked up; the loader is static because its
// address is handed over and has to outlive this call.
void StartRecordingGL() {
  static bool started = false;
  if (started) return;
  started = true;
  static RecordingLoader loader;
  MekGLLin32::Start();
  MekGL::SetLoaderHook(&loader);
  MekGL::Init();
}

NoSwapWindow& TestWindow() { return *testWindow; }

// Init runs before the assignments, so where both set a field the value below wins. Tests share
// these globals in one process; a new piece of editor state that input can change needs its line
// here, or it leaks into the next test.
void ResetState() {
  // A fixed seed makes the random numbers drawn after a reset the same in each run.
  GbRandom::seed = 4711;
  GbModelEdit::Init();
  for (Anim& a : anim) {
    // A zero in the first place makes the name an empty string; the characters behind it stay, so
    // names are to be compared as strings, not as whole arrays.
    for (FileName& n : a.name) n[0] = 0;
    for (FileName& n : a.mask) n[0] = 0;
    for (TexRef& t : a.a) t.reset();
    for (TexRef& t : a.m) t.reset();
    a.frames = 0;
    a.back = false;
    a.wait = 0;
    for (WeapPoints& w : a.weap) w.points.clear();
  }
  for (auto& byDir : weap)
    for (auto& byState : byDir)
      for (WeapSprite& ws : byState) {
        ws.name[0] = 0;
        ws.tex.reset();
      }
  flagTex.reset();
  flagPoint = Point{};
  flagAngle = 0;
  flagMode = false;
  srcPath[0] = 0;
  conf.reset();
  saved = SavedValues{};
  font.reset();
  // A test may have resized the window. The size is put back without an event; a test that wants
  // the editor to react calls SizeChanged.
  testWindow->w = firstWinW;
  testWindow->h = firstWinH;
  testWindow->swaps = 0;
  testWindow->titles.clear();
  testWindow->inner.reset();
  window = testWindow;
  wx = wy = 0;
  mx = my = 0;
  curAnim = curFrame = curDelay = 0;
  curWeap = 0;
  animate = motion = quit = false;
  helpShown = false;
  dataDir.clear();
  showPath = showOnion = false;
  ForgetOnion();
  ResetEditing();
}

// Changes the frame count, the speed and the points, and leaves names, textures, `back` and the
// shown frame alone. `a` is not checked and must be a valid index of anim.
void GiveFrames(int a, int frames, int wait) {
  anim[a].frames = frames;
  anim[a].wait = wait;
  // The two dying animations and the pain animation carry no weapon points; their arrays are left
  // empty, whatever they held before.
  bool hasPoints = a != 2 && a != 3 && a != 9;
  for (int w = 0; w < numWeaps; ++w) {
    Vec<Point>& p = anim[a].weap[w].points;
    p.clear();
    if (!hasPoints) continue;
    // Weapon 3, frame 2 gets (32, 22). Since y alone tells the frame, and x then the weapon, no
    // two points of an animation are equal and a mixed-up index shows.
    for (int f = 0; f < frames; ++f) p.push_back(Point{10 * w + f, 20 + f});
  }
}

// ---- events ----

namespace {

// Each event gets a new handler and skips any queue: nothing kept inside a handler lasts to the
// next event, and the effects can be checked as soon as the helper returns.
void Deliver(const MekSDL::Event& ev) {
  EventHandler handler;
  handler.Handle(ev);
}

}  // namespace

void Key(int scancode, MekBase::Set mod) {
  MekSDL::KeyDown ev;
  ev.state = 1;
  ev.keysym.scancode = scancode;
  ev.keysym.mod = mod;
  Deliver(ev);
}

void KeyUp(int scancode, MekBase::Set mod) {
  MekSDL::KeyUp ev;
  ev.state = 0;
  ev.keysym.scancode = scancode;
  ev.keysym.mod = mod;
  Deliver(ev);
}

void Press(int x, int y) {
  MekSDL::MouseButtonDown ev;
  ev.button = MekSDL::ButtonLeft;
  ev.state = MekBase::Set{MekSDL::ButtonLeft};
  ev.clicks = 1;
  ev.x = x;
  ev.y = y;
  Deliver(ev);
}

// `state` is left at its default, unlike in Press, where it names the left button.
void Release(int x, int y) {
  MekSDL::MouseButtonUp ev;
  ev.button = MekSDL::ButtonLeft;
  ev.clicks = 1;
  ev.x = x;
  ev.y = y;
  Deliver(ev);
}

// Fills in the relative movement only; x and y keep their defaults. The held buttons come from the
// caller, as no earlier Press is remembered: a drag is Press, Motion with the left button in the
// set, then Release.
void Motion(int xrel, int yrel, MekBase::Set buttons) {
  MekSDL::MouseMotion ev;
  ev.state = buttons;
  ev.xrel = xrel;
  ev.yrel = yrel;
  Deliver(ev);
}

void QuitEvent() { Deliver(MekSDL::Quit{}); }

// Reports the size the test window has now, so a test changes TestWindow().w and h first.
void SizeChanged() {
  MekSDL::WindowSizeChanged ev;
  ev.data1 = testWindow->w;
  ev.data2 = testWindow->h;
  Deliver(ev);
}

// ---- snapshots ----

Snapshot Capture() {
  // Flags become 0 or 1 and integers become doubles, so that one map and one comparison serve for
  // all. Frame counts, speeds and file names are not captured.
  Snapshot s;
  s["curAnim"] = curAnim;
  s["curFrame"] = curFrame;
  s["curWeap"] = curWeap;
  s["curDelay"] = curDelay;
  s["animate"] = animate;
  s["flagMode"] = flagMode;
  s["showPath"] = showPath;
  s["showOnion"] = showOnion;
  s["motion"] = motion;
  s["quit"] = quit;
  s["mdlScale"] = mdlScale;
  s["textScale"] = textScale;
  s["helpShown"] = helpShown;
  s["mx"] = mx;
  s["my"] = my;
  s["Br"] = Br;
  s["Bg"] = Bg;
  s["Bb"] = Bb;
  s["Mr"] = Mr;
  s["Mg"] = Mg;
  s["Mb"] = Mb;
  s["flagAngle"] = flagAngle;
  s["flagPoint.x"] = flagPoint.x;
  s["flagPoint.y"] = flagPoint.y;
  for (int a = 0; a < numAnims; ++a)
    for (int w = 0; w < numWeaps; ++w) {
      const Vec<Point>& p = anim[a].weap[w].points;
      // An empty array adds no keys, so points that vanish or appear show up in Diff as missing or
      // unexpected names.
      for (int f = 0; f < p.Length(); ++f) {
        std::string k = "anim" + std::to_string(a) + ".weap" + std::to_string(w) + "[" +
                        std::to_string(f) + "]";
        s[k + ".x"] = p[f].x;
        s[k + ".y"] = p[f].y;
      }
    }
  return s;
}

// The first pass finds missing and changed values, the second the names that `expected` lacks.
// With got {a:1, b:2} and expected {a:1, c:3} it gives "c: missing, expected 3", then "b: got 2,
// expected none".
std::string Diff(const Snapshot& got, const Snapshot& expected) {
  std::ostringstream out;
  for (const auto& [k, v] : expected) {
    auto it = got.find(k);
    if (it == got.end()) {
      out << k << ": missing, expected " << v << "\n";
    } else if (it->second != v) {
      // Values are compared exactly but printed with the stream's six digits: 1000000 and 1000001
      // differ, yet both print as 1e+06.
      out << k << ": got " << it->second << ", expected " << v << "\n";
    }
  }
  for (const auto& [k, v] : got)
    if (!expected.count(k)) out << k << ": got " << v << ", expected none\n";
  return out.str();
}

}  // namespace SceneTest
