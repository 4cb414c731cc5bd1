// The window, GL context, stream, event and image-surface service: the abstract types the
// editor codes against, the free functions that forward to the one installed back-end, and the
// service's constants, which carry SDL2's values so that the back-end hands them on unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MekBase.h"

namespace MekSDL {

// ---- subsystems (masks for WasInit) ----

constexpr uint32_t timer = 0x1;
constexpr uint32_t audio = 0x10;
constexpr uint32_t video = 0x20;
constexpr uint32_t joystick = 0x200;
constexpr uint32_t haptic = 0x1000;
constexpr uint32_t gamecontroller = 0x2000;
constexpr uint32_t events = 0x4000;
constexpr uint32_t everything = 0x7231;  // the seven above
constexpr uint32_t noparachute = 0x100000;

// ---- window flags (masks for CreateWindow) ----

constexpr uint32_t fullscreen = 0x1;
constexpr uint32_t opengl = 0x2;
constexpr uint32_t shown = 0x4;
constexpr uint32_t hidden = 0x8;
constexpr uint32_t borderless = 0x10;
constexpr uint32_t resizable = 0x20;
constexpr uint32_t minimized = 0x40;
constexpr uint32_t maximized = 0x80;
constexpr uint32_t inputGrabbed = 0x100;
constexpr uint32_t inputFocus = 0x200;
constexpr uint32_t mouseFocus = 0x400;
constexpr uint32_t desktop = 0x1001;  // fullscreen at the desktop's size
constexpr uint32_t foreign = 0x800;
constexpr uint32_t allowHighDpi = 0x2000;
constexpr uint32_t mouseCapture = 0x4000;
constexpr uint32_t alwaysOnTop = 0x8000;
constexpr uint32_t skipTaskBar = 0x10000;
constexpr uint32_t utility = 0x20000;
constexpr uint32_t tooltip = 0x40000;
constexpr uint32_t popupMenu = 0x80000;
constexpr uint32_t vulkan = 0x10000000;

// ---- window positions ----

constexpr int undefined = 0x1FFF0000;
constexpr int centered = 0x2FFF0000;

// ---- GL attributes (GLSetAttribute, GLGetAttribute) ----

constexpr int GL_RED_SIZE = 0;
constexpr int GL_GREEN_SIZE = 1;
constexpr int GL_BLUE_SIZE = 2;
constexpr int GL_ALPHA_SIZE = 3;
constexpr int GL_BUFFER_SIZE = 4;
constexpr int GL_DOUBLEBUFFER = 5;
constexpr int GL_DEPTH_SIZE = 6;
constexpr int GL_STENCIL_SIZE = 7;
constexpr int GL_ACCUM_RED_SIZE = 8;
constexpr int GL_ACCUM_GREEN_SIZE = 9;
constexpr int GL_ACCUM_BLUE_SIZE = 10;
constexpr int GL_ACCUM_ALPHA_SIZE = 11;
constexpr int GL_STEREO = 12;
constexpr int GL_MULTISAMPLEBUFFERS = 13;
constexpr int GL_MULTISAMPLESAMPLES = 14;
constexpr int GL_ACCELERATED_VISUAL = 15;
constexpr int GL_RETAINED_BACKING = 16;
constexpr int GL_CONTEXT_MAJOR_VERSION = 17;
constexpr int GL_CONTEXT_MINOR_VERSION = 18;
constexpr int GL_CONTEXT_EGL = 19;
constexpr int GL_CONTEXT_FLAGS = 20;
constexpr int GL_CONTEXT_PROFILE_MASK = 21;
constexpr int GL_SHARE_WITH_CURRENT_CONTEXT = 22;
constexpr int GL_FRAMEBUFFER_SRGB_CAPABLE = 23;
constexpr int GL_CONTEXT_RELEASE_BEHAVIOR = 24;
constexpr int GL_CONTEXT_RESET_NOTIFICATION = 25;
constexpr int GL_CONTEXT_NO_ERROR = 26;

// ---- GL attribute values ----

constexpr int GL_CONTEXT_PROFILE_CORE = 0x1;
constexpr int GL_CONTEXT_PROFILE_COMPATIBILITY = 0x2;
constexpr int GL_CONTEXT_PROFILE_ES = 0x4;
constexpr int GL_CONTEXT_DEBUG_FLAG = 0x1;
constexpr int GL_CONTEXT_FORWARD_COMPATIBLE_FLAG = 0x2;
constexpr int GL_CONTEXT_ROBUST_ACCESS_FLAG = 0x4;
constexpr int GL_CONTEXT_RESET_ISOLATION_FLAG = 0x8;
constexpr int GL_CONTEXT_RELEASE_BEHAVIOR_NONE = 0x0;
constexpr int GL_CONTEXT_RELEASE_BEHAVIOR_FLUSH = 0x1;
constexpr int GL_CONTEXT_RESET_NO_NOTIFICATION = 0x0;
constexpr int GL_CONTEXT_RESET_LOSE_CONTEXT = 0x1;

// ---- swap intervals ----

constexpr int adaptive = -1;
constexpr int novsync = 0;
constexpr int vsync = 1;

// ---- stream origins for RWops::Seek ----

constexpr int set = 0;
constexpr int cur = 1;
constexpr int end = 2;

// ---- message boxes (ShowMessageBox): SDL2's SDL_MESSAGEBOX_ values ----

constexpr uint32_t messageError = 0x10;
constexpr uint32_t messageWarning = 0x20;
constexpr uint32_t messageInformation = 0x40;
constexpr uint32_t buttonsLeftToRight = 0x80;
constexpr uint32_t buttonsRightToLeft = 0x100;
// Button flags: the button Return chooses, the one Escape chooses.
constexpr uint32_t returnKeyDefault = 0x1;
constexpr uint32_t escapeKeyDefault = 0x2;

struct MessageBoxButton {
  uint32_t flags = 0;  // returnKeyDefault, escapeKeyDefault
  int32_t id = 0;      // what ShowMessageBox reports when this button is chosen
  const char16_t* text = u"";
};

// ---- mouse buttons: SDL's button number minus one; also the elements of button sets ----

constexpr int ButtonLeft = 0;
constexpr int ButtonMiddle = 1;
constexpr int ButtonRight = 2;
constexpr int ButtonX1 = 3;
constexpr int ButtonX2 = 4;

// ---- key modifiers: masks of Keysym::mod, tested as `(ev.keysym.mod & ModLctrl) == ModLctrl`
// or `!(ev.keysym.mod & (ModLctrl | ModRctrl)).Empty()` ----

constexpr MekBase::Set ModLshift(0x0001u);
constexpr MekBase::Set ModRshift(0x0002u);
constexpr MekBase::Set ModLctrl(0x0040u);
constexpr MekBase::Set ModRctrl(0x0080u);
constexpr MekBase::Set ModLalt(0x0100u);
constexpr MekBase::Set ModRalt(0x0200u);
constexpr MekBase::Set ModLgui(0x0400u);
constexpr MekBase::Set ModRgui(0x0800u);
constexpr MekBase::Set ModNum(0x1000u);
constexpr MekBase::Set ModCaps(0x2000u);
constexpr MekBase::Set ModMode(0x4000u);
constexpr MekBase::Set ModReserved(0x8000u);

// ---- scancodes: the physical key, Keysym::scancode ----

constexpr int Unknown = 0;
constexpr int A = 4;
constexpr int B = 5;
constexpr int C = 6;
constexpr int D = 7;
constexpr int E = 8;
constexpr int F = 9;
constexpr int G = 10;
constexpr int H = 11;
constexpr int I = 12;
constexpr int J = 13;
constexpr int K = 14;
constexpr int L = 15;
constexpr int M = 16;
constexpr int N = 17;
constexpr int O = 18;
constexpr int P = 19;
constexpr int Q = 20;
constexpr int R = 21;
constexpr int S = 22;
constexpr int T = 23;
constexpr int U = 24;
constexpr int V = 25;
constexpr int W = 26;
constexpr int X = 27;
constexpr int Y = 28;
constexpr int Z = 29;
constexpr int SCANCODE_1 = 30;
constexpr int SCANCODE_2 = 31;
constexpr int SCANCODE_3 = 32;
constexpr int SCANCODE_4 = 33;
constexpr int SCANCODE_5 = 34;
constexpr int SCANCODE_6 = 35;
constexpr int SCANCODE_7 = 36;
constexpr int SCANCODE_8 = 37;
constexpr int SCANCODE_9 = 38;
constexpr int SCANCODE_0 = 39;
constexpr int Return = 40;
constexpr int Escape = 41;
constexpr int Backspace = 42;
constexpr int Tab = 43;
constexpr int Space = 44;
constexpr int Minus = 45;
constexpr int Equals = 46;
constexpr int Leftbracket = 47;
constexpr int Rightbracket = 48;
constexpr int Backslash = 49;
constexpr int Nonushash = 50;
constexpr int Semicolon = 51;
constexpr int Apostrophe = 52;
constexpr int Grave = 53;
constexpr int Comma = 54;
constexpr int Period = 55;
constexpr int Slash = 56;
constexpr int Capslock = 57;
constexpr int F1 = 58;
constexpr int F2 = 59;
constexpr int F3 = 60;
constexpr int F4 = 61;
constexpr int F5 = 62;
constexpr int F6 = 63;
constexpr int F7 = 64;
constexpr int F8 = 65;
constexpr int F9 = 66;
constexpr int F10 = 67;
constexpr int F11 = 68;
constexpr int F12 = 69;
constexpr int Printscreen = 70;
constexpr int Scrolllock = 71;
constexpr int Pause = 72;
constexpr int Insert = 73;
constexpr int Home = 74;
constexpr int Pageup = 75;
constexpr int Delete = 76;
constexpr int End = 77;
constexpr int Pagedown = 78;
constexpr int Right = 79;
constexpr int Left = 80;
constexpr int Down = 81;
constexpr int Up = 82;
constexpr int Numlockclear = 83;
constexpr int KP_Divide = 84;
constexpr int KP_Multiply = 85;
constexpr int KP_Minus = 86;
constexpr int KP_Plus = 87;
constexpr int KP_Enter = 88;
constexpr int KP_1 = 89;
constexpr int KP_2 = 90;
constexpr int KP_3 = 91;
constexpr int KP_4 = 92;
constexpr int KP_5 = 93;
constexpr int KP_6 = 94;
constexpr int KP_7 = 95;
constexpr int KP_8 = 96;
constexpr int KP_9 = 97;
constexpr int KP_0 = 98;
constexpr int KP_Period = 99;
constexpr int Nonusbackslash = 100;
constexpr int Application = 101;
constexpr int Power = 102;
constexpr int KP_Equals = 103;
constexpr int F13 = 104;
constexpr int F14 = 105;
constexpr int F15 = 106;
constexpr int F16 = 107;
constexpr int F17 = 108;
constexpr int F18 = 109;
constexpr int F19 = 110;
constexpr int F20 = 111;
constexpr int F21 = 112;
constexpr int F22 = 113;
constexpr int F23 = 114;
constexpr int F24 = 115;
constexpr int Execute = 116;
constexpr int Help = 117;
constexpr int Menu = 118;
constexpr int Select = 119;
constexpr int Stop = 120;
constexpr int Again = 121;
constexpr int Undo = 122;
constexpr int Cut = 123;
constexpr int Copy = 124;
constexpr int Paste = 125;
constexpr int Find = 126;
constexpr int Mute = 127;
constexpr int Volumeup = 128;
constexpr int Volumedown = 129;
constexpr int KP_Comma = 133;
constexpr int KP_Equalsas400 = 134;
constexpr int International1 = 135;
constexpr int International2 = 136;
constexpr int International3 = 137;
constexpr int International4 = 138;
constexpr int International5 = 139;
constexpr int International6 = 140;
constexpr int International7 = 141;
constexpr int International8 = 142;
constexpr int International9 = 143;
constexpr int Lang1 = 144;
constexpr int Lang2 = 145;
constexpr int Lang3 = 146;
constexpr int Lang4 = 147;
constexpr int Lang5 = 148;
constexpr int Lang6 = 149;
constexpr int Lang7 = 150;
constexpr int Lang8 = 151;
constexpr int Lang9 = 152;
constexpr int Alterase = 153;
constexpr int Sysreq = 154;
constexpr int Cancel = 155;
constexpr int Clear = 156;
constexpr int Prior = 157;
constexpr int Return2 = 158;
constexpr int Separator = 159;
constexpr int Out = 160;
constexpr int Oper = 161;
constexpr int Clearagain = 162;
constexpr int Crsel = 163;
constexpr int Exsel = 164;
constexpr int KP_00 = 176;
constexpr int KP_000 = 177;
constexpr int Thousandsseparator = 178;
constexpr int Decimalseparator = 179;
constexpr int Currencyunit = 180;
constexpr int Currencysubunit = 181;
constexpr int KP_Leftparen = 182;
constexpr int KP_Rightparen = 183;
constexpr int KP_Leftbrace = 184;
constexpr int KP_Rightbrace = 185;
constexpr int KP_Tab = 186;
constexpr int KP_Backspace = 187;
constexpr int KP_A = 188;
constexpr int KP_B = 189;
constexpr int KP_C = 190;
constexpr int KP_D = 191;
constexpr int KP_E = 192;
constexpr int KP_F = 193;
constexpr int KP_Xor = 194;
constexpr int KP_Power = 195;
constexpr int KP_Percent = 196;
constexpr int KP_Less = 197;
constexpr int KP_Greater = 198;
constexpr int KP_Ampersand = 199;
constexpr int KP_Dblampersand = 200;
constexpr int KP_Verticalbar = 201;
constexpr int KP_Dblverticalbar = 202;
constexpr int KP_Colon = 203;
constexpr int KP_Hash = 204;
constexpr int KP_Space = 205;
constexpr int KP_At = 206;
constexpr int KP_Exclam = 207;
constexpr int KP_Memstore = 208;
constexpr int KP_Memrecall = 209;
constexpr int KP_Memclear = 210;
constexpr int KP_Memadd = 211;
constexpr int KP_Memsubtract = 212;
constexpr int KP_Memmultiply = 213;
constexpr int KP_Memdivide = 214;
constexpr int KP_Plusminus = 215;
constexpr int KP_Clear = 216;
constexpr int KP_Clearentry = 217;
constexpr int KP_Binary = 218;
constexpr int KP_Octal = 219;
constexpr int KP_Decimal = 220;
constexpr int KP_Hexadecimal = 221;
constexpr int Lctrl = 224;
constexpr int Lshift = 225;
constexpr int Lalt = 226;
constexpr int Lgui = 227;
constexpr int Rctrl = 228;
constexpr int Rshift = 229;
constexpr int Ralt = 230;
constexpr int Rgui = 231;
constexpr int Mode = 257;
constexpr int Audionext = 258;
constexpr int Audioprev = 259;
constexpr int Audiostop = 260;
constexpr int Audioplay = 261;
constexpr int Audiomute = 262;
constexpr int Mediaselect = 263;
constexpr int Www = 264;
constexpr int Mail = 265;
constexpr int Calculator = 266;
constexpr int Computer = 267;
constexpr int AC_Search = 268;
constexpr int AC_Home = 269;
constexpr int AC_Back = 270;
constexpr int AC_Forward = 271;
constexpr int AC_Stop = 272;
constexpr int AC_Refresh = 273;
constexpr int AC_Bookmarks = 274;
constexpr int Brightnessdown = 275;
constexpr int Brightnessup = 276;
constexpr int Displayswitch = 277;
constexpr int Kbdillumtoggle = 278;
constexpr int Kbdillumdown = 279;
constexpr int Kbdillumup = 280;
constexpr int Eject = 281;
constexpr int Sleep = 282;
constexpr int App1 = 283;
constexpr int App2 = 284;
constexpr int Audiorewind = 285;
constexpr int Audiofastforward = 286;
constexpr int Softleft = 287;
constexpr int Softright = 288;
constexpr int Call = 289;
constexpr int Endcall = 290;
constexpr int NumScancodes = 512;

// ---- pixel formats (Surface::ConvertSurfaceFormat) ----

constexpr uint32_t INDEX1LSB = 0x11100100;
constexpr uint32_t INDEX1MSB = 0x11200100;
constexpr uint32_t INDEX4LSB = 0x12100400;
constexpr uint32_t INDEX4MSB = 0x12200400;
constexpr uint32_t INDEX8 = 0x13000801;
constexpr uint32_t RGB332 = 0x14110801;
constexpr uint32_t RGB444 = 0x15120C02;
constexpr uint32_t RGB555 = 0x15130F02;
constexpr uint32_t BGR555 = 0x15530F02;
constexpr uint32_t ARGB4444 = 0x15321002;
constexpr uint32_t RGBA4444 = 0x15421002;
constexpr uint32_t ABGR4444 = 0x15721002;
constexpr uint32_t BGRA4444 = 0x15821002;
constexpr uint32_t ARGB1555 = 0x15331002;
constexpr uint32_t RGBA5551 = 0x15441002;
constexpr uint32_t ABGR1555 = 0x15731002;
constexpr uint32_t BGRA5551 = 0x15841002;
constexpr uint32_t RGB565 = 0x15151002;
constexpr uint32_t BGR565 = 0x15551002;
constexpr uint32_t RGB24 = 0x17101803;
constexpr uint32_t BGR24 = 0x17401803;
constexpr uint32_t RGB888 = 0x16161804;
constexpr uint32_t RGBX8888 = 0x16261804;
constexpr uint32_t BGR888 = 0x16561804;
constexpr uint32_t BGRX8888 = 0x16661804;
constexpr uint32_t ARGB8888 = 0x16362004;
constexpr uint32_t RGBA8888 = 0x16462004;
constexpr uint32_t ABGR8888 = 0x16762004;
constexpr uint32_t BGRA8888 = 0x16862004;
constexpr uint32_t ARGB2101010 = 0x16372004;
constexpr uint32_t YV12 = 0x32315659;
constexpr uint32_t IYUV = 0x56555949;
constexpr uint32_t YUY2 = 0x32595559;
constexpr uint32_t UYVY = 0x59565955;
constexpr uint32_t YVYU = 0x55595659;
constexpr uint32_t NV12 = 0x3231564E;
constexpr uint32_t NV21 = 0x3132564E;

// ---- streams ----

// A random-access byte stream. A client implements it; RWFromUnknown bridges it to SDL. Results
// follow SDL's stream conventions, since the bridge hands them on unchanged.
struct RWops : MekBase::Object {
  // Closes the stream: 0 on success, negative on failure.
  virtual int32_t Close() = 0;
  virtual bool Closed() = 0;
  // Reads up to `maxnum` objects of `size` bytes into `buf` (size * maxnum bytes); returns the
  // number of whole objects read, 0 at the end or on error.
  virtual int32_t Read(uint8_t* buf, int32_t size, int32_t maxnum) = 0;
  // Moves to `offset` from `whence` (set, cur, end); the new position, or -1 on error.
  virtual int32_t Seek(int32_t offset, int whence) = 0;
  // The size in bytes, or -1 when the stream cannot tell.
  virtual int32_t Size() = 0;
  // Writes `num` objects of `size` bytes from `buf`; the number of objects written.
  virtual int32_t Write(const uint8_t* buf, int32_t size, int32_t num) = 0;
};

// ---- image surfaces ----

// A decoded image in memory, owned by whoever received it; destroying it releases the image.
struct Surface : MekBase::Object {
  // A new surface in `format` (a pixel-format value above), or none; this one is unchanged.
  virtual std::unique_ptr<Surface> ConvertSurfaceFormat(uint32_t format, MekBase::Set flags) = 0;
  // The raw value of the pixel (x, y), 0 <= x < width, 0 <= y < height: for ABGR8888 that is
  // red + green * 256 + blue * 65536 + alpha * 16777216.
  virtual int32_t GetPixel(int x, int y) = 0;
  virtual void GetSize(int& w, int& h) = 0;
  // The raw values of every pixel, as GetPixel reads them, into `out` (width x height values,
  // rows from the top) for a surface of four bytes a pixel; false, with nothing written, for
  // other widths. This one goes pixel by pixel; a back-end copies whole rows.
  virtual bool GetPixels(uint32_t* out);

  // Drawing, for pictures made in memory. A surface that only hands out decoded pixels need
  // not draw: these then do nothing and Blit gives false.

  // Sets the raw value of pixel (x, y), 0 <= x < width, 0 <= y < height.
  virtual void SetPixel(int /*x*/, int /*y*/, uint32_t /*v*/) {}
  // Sets every pixel of the rectangle (x, y, w, h), as far as it lies on the surface, to the
  // raw value `v`.
  virtual void FillRect(int /*x*/, int /*y*/, int /*w*/, int /*h*/, uint32_t /*v*/) {}
  // Draws the part (sx, sy, sw, sh) of `src` onto the rectangle (dx, dy, dw, dh) of this
  // surface, scaled with the nearest source pixel; the source's colour is multiplied by
  // `tint` (red, green, blue, alpha, 0 to 255 each) and laid over by its alpha. Parts outside
  // either surface are left out. False when it could not be drawn.
  virtual bool Blit(Surface& /*src*/, int /*sx*/, int /*sy*/, int /*sw*/, int /*sh*/, int /*dx*/,
                    int /*dy*/, int /*dw*/, int /*dh*/, const uint8_t (&/*tint*/)[4]) {
    return false;
  }
};

// ---- windows and GL contexts: handles; dropping the object leaves the window or context ----

struct GLContext : MekBase::Object {
  // Deletes the context; later calls do nothing.
  virtual void Delete() = 0;
};

// On a destroyed window, GLCreateContext, GLGetDrawableSize, GLMakeCurrent and GLSwap stop at
// check 20; GetID gives 0 and SetInputFocus false.
struct Window : MekBase::Object {
  // Destroys the window; later calls do nothing.
  virtual void Destroy() = 0;
  // A new context, made current on this thread, or none.
  virtual std::shared_ptr<GLContext> GLCreateContext() = 0;
  // The drawable's size in pixels (larger than the window's on a high-DPI display).
  virtual void GLGetDrawableSize(int& w, int& h) = 0;
  // Makes `gl` current on this window; with none, no context is current. True on success.
  virtual bool GLMakeCurrent(const std::shared_ptr<GLContext>& gl) = 0;
  virtual void GLSwap() = 0;
  // SDL's id of the window, as in the events' windowID; 0 for a destroyed window.
  virtual uint32_t GetID() = 0;
  virtual void Hide() = 0;
  virtual bool SetInputFocus() = 0;
  // Shows `title` (UTF-8 for SDL) in the window's title bar; a destroyed window is left as it is.
  virtual void SetTitle(const char16_t* title) = 0;
  virtual void Show() = 0;
};

// ---- event records: one leaf type per kind, told apart by dynamic type ----

struct Keysym {
  int32_t scancode = 0;  // the physical key, a scancode above
  int32_t sym = 0;       // SDL's key code of the symbol in the current layout
  MekBase::Set mod;      // the key modifiers held, masks Mod... above
};

struct Event : MekBase::Object {
  int32_t timestamp = 0;  // SDL's millisecond tick count when the event was queued

 protected:
  Event() = default;
};

struct KeyboardEvent : Event {
  int32_t windowID = 0;  // the window with keyboard focus
  int32_t state = 0;     // 1 pressed, 0 released
  int32_t repeat = 0;    // non-zero for a key repeat
  Keysym keysym;

 protected:
  KeyboardEvent() = default;
};

struct KeyDown : KeyboardEvent {};
struct KeyUp : KeyboardEvent {};

struct MouseEvent : Event {
  int32_t windowID = 0;  // the window with mouse focus
  int32_t which = 0;     // the mouse instance

 protected:
  MouseEvent() = default;
};

struct MouseButton : MouseEvent {
  int32_t button = 0;  // ButtonLeft ...
  MekBase::Set state;  // {0} while pressed, empty when released
  int32_t clicks = 0;  // 1 single click, 2 double click, ...
  int32_t x = 0, y = 0;

 protected:
  MouseButton() = default;
};

struct MouseButtonDown : MouseButton {};
struct MouseButtonUp : MouseButton {};

struct MouseMotion : MouseEvent {
  MekBase::Set state;  // the buttons held, element ButtonLeft ...
  int32_t x = 0, y = 0;
  int32_t xrel = 0, yrel = 0;  // movement since the previous motion event
};

struct MouseWheel : MouseEvent {
  int32_t x = 0;          // positive to the right
  int32_t y = 0;          // positive away from the user
  int32_t direction = 0;  // 0 normal, 1 flipped
};

struct Quit : Event {};

// A file or directory dropped onto a window: `file` holds its path's bytes as the system gave
// them (on X11 the URI's path, decoded), as a command-line argument would hold them.
struct DropFile : Event {
  int32_t windowID = 0;
  std::string file;
};

// Text dropped onto a window, its bytes as given (UTF-8).
struct DropText : Event {
  int32_t windowID = 0;
  std::string text;
};

struct TextInput : Event {
  int32_t windowID = 0;
  char16_t text[32] = {};  // the entered text, zero-terminated
};

struct WindowEvent : Event {
  int32_t windowID = 0;
  int32_t data1 = 0, data2 = 0;  // position for a move, size for a resize

 protected:
  WindowEvent() = default;
};

struct WindowShown : WindowEvent {};
struct WindowHidden : WindowEvent {};
struct WindowExposed : WindowEvent {};
struct WindowMoved : WindowEvent {};
struct WindowResized : WindowEvent {};
struct WindowSizeChanged : WindowEvent {};
struct WindowMinimized : WindowEvent {};
struct WindowMaximized : WindowEvent {};
struct WindowRestored : WindowEvent {};
struct WindowEnter : WindowEvent {};
struct WindowLeave : WindowEvent {};
struct WindowFocusGained : WindowEvent {};
struct WindowFocusLost : WindowEvent {};
struct WindowClose : WindowEvent {};
struct WindowTakeFocus : WindowEvent {};
struct WindowHitTest : WindowEvent {};

// The application's receiver; the record lives only during the call.
struct EventHandler : MekBase::Object {
  virtual void Handle(const Event& ev) = 0;
};

// ---- the service ----

struct Hook : MekBase::Hook {
  virtual std::shared_ptr<Window> CreateWindow(const char16_t* title, int x, int y, int w, int h,
                                               uint32_t flags) = 0;
  virtual void Delay(uint32_t ms) = 0;
  // True once the connection to the display is lost for good.
  virtual bool DisplayLost() = 0;
  // Ends the message box being shown, if any (its ShowMessageBox returns false), and makes every
  // later one return false at once. Safe in a signal handler: a program told to end must not
  // wait for an answer that nobody will give.
  virtual void EndMessageBoxes() = 0;
  virtual bool GLExtensionSupported(const char* extension) = 0;
  virtual bool GLGetAttribute(int attr, int& value) = 0;
  virtual std::shared_ptr<GLContext> GLGetCurrentContext() = 0;
  virtual std::shared_ptr<Window> GLGetCurrentWindow() = 0;
  // The GL entry point's address, null when there is none.
  virtual void* GLGetProcAddress(const char* proc) = 0;
  virtual int GLGetSwapInterval() = 0;
  virtual bool GLLoadLibrary(const char* path) = 0;
  virtual void GLResetAttributes() = 0;
  virtual bool GLSetAttribute(int attr, int value) = 0;
  virtual bool GLSetSwapInterval(int interval) = 0;
  virtual void GLUnloadLibrary() = 0;
  virtual MekBase::Set GetMouseState(int& x, int& y) = 0;
  virtual bool HandleEvent(EventHandler& handler) = 0;
  virtual bool WaitEvent(uint32_t ms) = 0;
  // Makes a WaitEvent under way return, or the next one; callable on any thread. The wake-up is
  // no event: HandleEvent passes over it.
  virtual void Wake() = 0;
  // Decodes a BMP image from a stream of this back-end; with `freesrc` the stream is closed.
  virtual std::unique_ptr<Surface> LoadBMP(const std::shared_ptr<RWops>& rw, bool freesrc) = 0;
  // True when windows cannot be made because no display was found, with the displays the
  // environment names (DISPLAY, WAYLAND_DISPLAY; empty where unset). A driver that shows nothing
  // is never taken in place of a display unless SDL_VIDEODRIVER names it.
  virtual bool NoDisplay(std::u16string& x11, std::u16string& wayland) = 0;
  // Installs what runs when the connection to the display is lost: once, from inside the call
  // that found it, with the display's name. Neither this service nor GL may be called after
  // it; the process then ends with status 1 (if `lost` does not end it first).
  virtual void OnDisplayLost(void (*lost)(const char16_t* display)) = 0;
  virtual std::shared_ptr<RWops> RWFromUnknown(std::shared_ptr<RWops> base) = 0;
  // Shows a modal message box over `parent` (none: a box of its own) with `count` buttons and
  // waits for the answer: `chosen` is the id of the button chosen, or -1 when the box was
  // closed without one. False when no box could be shown (chosen is then -1).
  virtual bool ShowMessageBox(uint32_t flags, const std::shared_ptr<Window>& parent,
                              const char16_t* title, const char16_t* message,
                              const MessageBoxButton* buttons, int32_t count, int32_t& chosen) = 0;
  virtual void StartTextInput() = 0;
  virtual void StopTextInput() = 0;
  virtual MekBase::Set WasInit(uint32_t flags) = 0;
};

// The installed back-end, null until one is installed. Operations without a free function
// (GLGetProcAddress, GLLoadLibrary, GLUnloadLibrary, LoadBMP) are called on it directly.
extern Hook* hook;

// Installs the back-end once: `h` not null (20), none installed before (21).
void SetHook(Hook* h);

// Each forwards to `hook`, which must be installed (20).
// The subsystems of `flags` that are initialised; 0 asks for all of them, as SDL does.
MekBase::Set WasInit(uint32_t flags);
// A window titled `title` (UTF-8 for SDL), or none.
std::shared_ptr<Window> CreateWindow(const char16_t* title, int x, int y, int w, int h,
                                     uint32_t flags);
void Delay(uint32_t ms);
// The buttons held; `x`, `y` the pointer in window coordinates.
MekBase::Set GetMouseState(int& x, int& y);
void StartTextInput();
void StopTextInput();
// Takes at most one pending event without waiting and hands its record, if its kind has one, to
// `handler`. True when an event was taken; false when the queue was empty.
bool HandleEvent(EventHandler& handler);
// Waits until an event is pending, at most `ms` milliseconds, and leaves it in the queue for
// HandleEvent. True when one is pending.
bool WaitEvent(uint32_t ms);
// Ends a wait of WaitEvent early, from any thread (see Hook::Wake).
void Wake();
// A back-end stream bridging `rw` to SDL, or none.
std::shared_ptr<RWops> RWFromUnknown(std::shared_ptr<RWops> rw);
// A modal message box; see Hook::ShowMessageBox.
bool ShowMessageBox(uint32_t flags, const std::shared_ptr<Window>& parent, const char16_t* title,
                    const char16_t* message, const MessageBoxButton* buttons, int32_t count,
                    int32_t& chosen);
// See the Hook's operations of the same names.
void EndMessageBoxes();
bool NoDisplay(std::u16string& x11, std::u16string& wayland);
void OnDisplayLost(void (*lost)(const char16_t* display));
bool DisplayLost();
bool GLExtensionSupported(const char* extension);
void GLResetAttributes();
bool GLSetAttribute(int attr, int value);
bool GLGetAttribute(int attr, int& value);
// The window and context current on this thread: the very objects made for them, or none.
std::shared_ptr<Window> GLGetCurrentWindow();
std::shared_ptr<GLContext> GLGetCurrentContext();
bool GLSetSwapInterval(int interval);
int GLGetSwapInterval();

}  // namespace MekSDL
