// The running editor on the sample model under X: the model's frame shows in the centred cell
// and follows a resize; closing the window and the quit key both end it with status 0.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Files.h"
#include "GbConfig.h"
#include "GbUtils.h"
#include "MekBase.h"
#include "Process.h"

// Last: Xlib's macros (Bool, None, Status) would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

const std::string exe = GBMODELEDIT_EXE;
const fs::path dataDir = GB_DATA_DIR;
const char* const title = "Grimblast Model Editor";

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The process id SDL puts on its windows.
long WindowPid(Display* d, Window w) {
  Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  if (pidAtom == None) return -1;
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                         &data) == Success &&
      data != nullptr) {
    if (n == 1) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

// The window's name as 8-bit text, of whatever type (SDL writes WM_NAME as UTF-8).
std::string WindowName(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &n,
                         &after, &data) == Success &&
      data != nullptr) {
    if (format == 8) name.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return name;
}

// The mapped top-level window titled like the editor's that belongs to `pid`, or None.
Window FindEditorWindow(Display* d, pid_t pid) {
  Window root = DefaultRootWindow(d), parent, *kids = nullptr;
  unsigned n = 0;
  Window found = None;
  if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return None;
  for (unsigned i = 0; i < n && found == None; ++i) {
    XWindowAttributes a;
    if (WindowName(d, kids[i]) == title && WindowPid(d, kids[i]) == pid &&
        XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable)
      found = kids[i];
  }
  if (kids != nullptr) XFree(kids);
  return found;
}

// Asks the window to close, as a window manager does.
void SendClose(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The sample model's first StandAnim frame, as the description names its sheets.
struct Sheet {
  SDL_Surface* sprite = nullptr;  // ABGR8888
  SDL_Surface* mask = nullptr;    // ABGR8888, or null when the animation has none
  ~Sheet() {
    if (sprite) SDL_FreeSurface(sprite);
    if (mask) SDL_FreeSurface(mask);
  }
  static uint32_t At(SDL_Surface* s, int x, int y) {
    return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch + 4 * x);
  }
};

SDL_Surface* LoadSheet(const fs::path& dir, const std::string& name) {
  for (const char* ext : {"", ".png", ".tga"}) {
    SDL_Surface* s = IMG_Load((dir / (name + ext)).c_str());
    if (s == nullptr) continue;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(s);
    return c;
  }
  return nullptr;
}

std::string ValueOf(const GbConfig::Config& c, const char16_t* sec, const char16_t* key) {
  GbConfig::Value v = c.GetString(sec, key);
  return v ? MekBase::ToBytes(v.get()) : std::string();
}

// Compares the screen with the frame where the sprite is opaque and no mask tints it: each
// model pixel is a 5 x 5 block whose centre must carry the sprite's colour exactly. Returns the
// number of pixels compared and the first mismatch, if any.
struct Compare {
  int compared = 0;
  std::string mismatch;
};

// `textBottom`: the status lines cover the window above it, over everything else.
Compare CompareCell(Display* d, Window w, const Sheet& sh, int wx, int wy, int textBottom) {
  Compare res;
  XImage* img = XGetImage(d, w, wx, wy, 320, 320, AllPlanes, ZPixmap);
  if (img == nullptr) {
    res.mismatch = "no image of the window";
    return res;
  }
  for (int py = 0; py < 64; ++py)
    for (int px = 0; px < 64; ++px) {
      uint32_t s = Sheet::At(sh.sprite, px, py);
      uint32_t m = sh.mask ? Sheet::At(sh.mask, px, py) : 0;
      if ((s >> 24) != 255 || (m >> 24) != 0) continue;
      if (wy + py * 5 + 4 < textBottom) continue;
      ++res.compared;
      unsigned long p = XGetPixel(img, px * 5 + 2, py * 5 + 2);
      Rgb got{static_cast<int>(p >> 16 & 255), static_cast<int>(p >> 8 & 255),
              static_cast<int>(p & 255)};
      Rgb want{static_cast<int>(s & 255), static_cast<int>(s >> 8 & 255),
               static_cast<int>(s >> 16 & 255)};
      if (!(got == want) && res.mismatch.empty())
        res.mismatch = "model pixel (" + std::to_string(px) + ", " + std::to_string(py) +
                       "): got (" + std::to_string(got.r) + "," + std::to_string(got.g) + "," +
                       std::to_string(got.b) + "), expected (" + std::to_string(want.r) + "," +
                       std::to_string(want.g) + "," + std::to_string(want.b) + ")";
    }
  XDestroyImage(img);
  return res;
}

// Other tests open and close windows on the same display while this one walks the window
// tree: a window that is gone by the time it is asked about is simply not the editor's.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class RunningEditor : public ::testing::Test {
 protected:
  Display* d = nullptr;
  Child c;
  Window win = None;

  void SetUp() override {
    d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr) << "no X display (DISPLAY=" << (getenv("DISPLAY") ?: "") << ")";
    XSetErrorHandler(IgnoreXError);
    ASSERT_TRUE(fs::exists(dataDir / "models/ranger/TEXT/MODEL.txt")) << "no sample model";
    Launch l;
    l.exe = exe;
    l.name = exe;
    l.args = {"models/ranger"};
    l.cwd = dataDir.string();
    l.env = {{"SDL_VIDEODRIVER", "x11"}};
    Spawn(l, c);
    for (int i = 0; i < 200 && win == None; ++i) {
      c.Pump(50);
      win = FindEditorWindow(d, c.pid);
    }
    ASSERT_NE(win, None) << "no editor window; log: " << c.output << c.errors;
  }
  void TearDown() override {
    if (d != nullptr) XCloseDisplay(d);
  }

  // Waits for the editor to end by itself.
  int WaitEnd() { return c.Wait(10000); }

  // The cell's frame compared a few times, as pictures arrive every 27 ms or so.
  Compare Look(const Sheet& sh, int wx, int wy, int textBottom) {
    Compare r;
    for (int i = 0; i < 40; ++i) {
      XRaiseWindow(d, win);
      XSync(d, False);
      Sleep(100);
      c.Pump(0);
      r = CompareCell(d, win, sh, wx, wy, textBottom);
      if (r.compared > 0 && r.mismatch.empty()) break;
    }
    return r;
  }
};

}  // namespace

// At 640 x 480 and scale 5 the cell's corner is (160, 80); at 800 x 600 it is (240, 140).
TEST_F(RunningEditor, ModelFrameShowsInTheCentredCellAndFollowsAResize) {
  fs::path model = dataDir / "models/ranger";
  GbUtils::Loc loc = GbUtils::NewLoc(MekBase::FromBytes((model / "TEXT").c_str()).c_str());
  GbUtils::Text text = GbUtils::ReadText(loc, u"MODEL.txt");
  ASSERT_TRUE(text) << "cannot read the sample description";
  std::unique_ptr<GbConfig::Config> conf = GbConfig::Parse(text.get());
  std::string res = ValueOf(*conf, u"StandAnim", u"resource");
  std::string mask = ValueOf(*conf, u"StandAnim", u"mask");
  ASSERT_FALSE(res.empty()) << "StandAnim has no sheet";
  Sheet sh;
  sh.sprite = LoadSheet(model / "TEXTURES", res);
  ASSERT_NE(sh.sprite, nullptr) << "cannot load " << res;
  if (!mask.empty()) sh.mask = LoadSheet(model / "TEXTURES", mask);

  // Four status lines of font cells at text scale 2.
  SDL_Surface* font = IMG_Load((dataDir / "default.png").c_str());
  ASSERT_NE(font, nullptr) << "no sample font";
  const int textBottom = 4 * (font->h / 16) * 2;
  SDL_FreeSurface(font);

  Compare at640 = Look(sh, 160, 80, textBottom);
  EXPECT_GE(at640.compared, 100) << "too few opaque, unmasked pixels to tell";
  EXPECT_EQ(at640.mismatch, "");

  XResizeWindow(d, win, 800, 600);
  XSync(d, False);
  Compare at800 = Look(sh, 240, 140, textBottom);
  EXPECT_EQ(at800.mismatch, "") << "after the resize";

  SendClose(d, win);
  EXPECT_EQ(WaitEnd(), 0) << "log: " << c.output;
}

// xdotool's key events go to the focused window; focusing can fail while the window is still
// being shown, so focus and key are tried again until the editor ends.
TEST_F(RunningEditor, QuitKeyEndsWithStatus0) {
  const std::string cmd =
      "xdotool windowfocus --sync " + std::to_string(win) + " key ctrl+q >/dev/null 2>&1";
  for (int attempt = 0; attempt < 10 && c.status == -1; ++attempt) {
    Sleep(200);
    (void)!std::system(cmd.c_str());
    int st = 0;
    for (int i = 0; i < 20; ++i) {
      c.Pump(50);
      if (waitpid(c.pid, &st, WNOHANG) == c.pid) {
        c.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
    }
  }
  EXPECT_EQ(c.status, 0) << "log: " << c.output;
}
