// The service's constants against SDL2's own headers: every value, and every scancode SDL names.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "MekSDL.h"

namespace {

// One row of a comparison table: our value, SDL's value and the text to report. Both sides are
// widened to long long so that flags, unsigned pixel formats and negative intervals fit one type
// without wrapping. They are compared by value and not by bit pattern: a constant of ours equal to
// -1 would not match an SDL constant of 4294967295, though both fill 32 bits with ones.
struct Const {
  long long ours, sdl;
  // Points at the string literal that C makes from its first argument, so it needs no owner and
  // outlives the table.
  const char* name;
};

// The casts sit inside the macro because brace initialisation rejects narrowing and the constants
// come in several integer and enum types. #ours keeps the spelling at the call, such as
// "MekSDL::timer", and that is how a failing row is identified. Being function-like, the macro
// expands only where a parenthesis follows its name, so the scancode row SC(C, SDL_SCANCODE_C)
// further down still reaches MekSDL::C.
#define C(ours, sdl) \
  { static_cast<long long>(ours), static_cast<long long>(sdl), #ours }

// Compares a whole table in one call. The rows share a single EXPECT_EQ, so the source position
// googletest prints is the same for each of them, and the message has to carry the constant's name
// and both values. An empty table passes.
void ExpectAll(const std::vector<Const>& table) {
  for (const Const& c : table) {
    // EXPECT and not ASSERT: a mismatch is recorded and the loop goes on, so one run lists all the
    // constants that differ.
    EXPECT_EQ(c.ours, c.sdl) << c.name << ": got " << c.ours << ", expected SDL's " << c.sdl;
  }
}

// The first eight rows pair one subsystem flag each with SDL's. The combined row is spelled out as
// an OR of seven flags: 0x1, 0x10, 0x20, 0x200, 0x1000, 0x2000 and 0x4000 give 0x7231. noparachute
// is not among them, so it has to be asked for separately.
TEST(MekSDLConstants, SubsystemsCarrySdlValues) {
  ExpectAll({
      C(MekSDL::timer, SDL_INIT_TIMER),
      C(MekSDL::audio, SDL_INIT_AUDIO),
      C(MekSDL::video, SDL_INIT_VIDEO),
      C(MekSDL::joystick, SDL_INIT_JOYSTICK),
      C(MekSDL::haptic, SDL_INIT_HAPTIC),
      C(MekSDL::gamecontroller, SDL_INIT_GAMECONTROLLER),
      C(MekSDL::events, SDL_INIT_EVENTS),
      C(MekSDL::noparachute, SDL_INIT_NOPARACHUTE),
      // SDL's own SDL_INIT_EVERYTHING also holds the sensor bit; ours is the seven above.
      C(MekSDL::everything, SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK |
                                SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS),
  });
}

// Two kinds of value share this table. Most rows are bits to be ORed together, while undefined and
// centered are special coordinates given in place of a window's x or y. The desktop row is not a
// single bit: SDL defines it as the fullscreen bit plus 0x1000, that is 0x1001, so a test for
// fullscreen alone also succeeds on a desktop-fullscreen window.
TEST(MekSDLConstants, WindowFlagsAndPositionsCarrySdlValues) {
  ExpectAll({
      C(MekSDL::fullscreen, SDL_WINDOW_FULLSCREEN),
      C(MekSDL::opengl, SDL_WINDOW_OPENGL),
      C(MekSDL::shown, SDL_WINDOW_SHOWN),
      C(MekSDL::hidden, SDL_WINDOW_HIDDEN),
      C(MekSDL::borderless, SDL_WINDOW_BORDERLESS),
      C(MekSDL::resizable, SDL_WINDOW_RESIZABLE),
      C(MekSDL::minimized, SDL_WINDOW_MINIMIZED),
      C(MekSDL::maximized, SDL_WINDOW_MAXIMIZED),
      C(MekSDL::inputGrabbed, SDL_WINDOW_INPUT_GRABBED),
      C(MekSDL::inputFocus, SDL_WINDOW_INPUT_FOCUS),
      C(MekSDL::mouseFocus, SDL_WINDOW_MOUSE_FOCUS),
      C(MekSDL::desktop, SDL_WINDOW_FULLSCREEN_DESKTOP),
      C(MekSDL::foreign, SDL_WINDOW_FOREIGN),
      C(MekSDL::allowHighDpi, SDL_WINDOW_ALLOW_HIGHDPI),
      C(MekSDL::mouseCapture, SDL_WINDOW_MOUSE_CAPTURE),
      C(MekSDL::alwaysOnTop, SDL_WINDOW_ALWAYS_ON_TOP),
      C(MekSDL::skipTaskBar, SDL_WINDOW_SKIP_TASKBAR),
      C(MekSDL::utility, SDL_WINDOW_UTILITY),
      C(MekSDL::tooltip, SDL_WINDOW_TOOLTIP),
      C(MekSDL::popupMenu, SDL_WINDOW_POPUP_MENU),
      C(MekSDL::vulkan, SDL_WINDOW_VULKAN),
      C(MekSDL::undefined, SDL_WINDOWPOS_UNDEFINED),
      C(MekSDL::centered, SDL_WINDOWPOS_CENTERED),
  });
}

// The rows up to GL_CONTEXT_NO_ERROR are attribute numbers, and the rest are values to be stored
// under some of those attributes. SDL numbers its attributes by position in an enum, from
// GL_RED_SIZE at 0 to GL_CONTEXT_NO_ERROR at 26, so leaving one out of a copied list would shift
// those after it. The two kinds overlap: GL_GREEN_SIZE, GL_CONTEXT_PROFILE_CORE and
// GL_CONTEXT_DEBUG_FLAG are all 1, which is no conflict because they are used in different places.
TEST(MekSDLConstants, GlAttributesAndValuesCarrySdlValues) {
  ExpectAll({
      C(MekSDL::GL_RED_SIZE, SDL_GL_RED_SIZE),
      C(MekSDL::GL_GREEN_SIZE, SDL_GL_GREEN_SIZE),
      C(MekSDL::GL_BLUE_SIZE, SDL_GL_BLUE_SIZE),
      C(MekSDL::GL_ALPHA_SIZE, SDL_GL_ALPHA_SIZE),
      C(MekSDL::GL_BUFFER_SIZE, SDL_GL_BUFFER_SIZE),
      C(MekSDL::GL_DOUBLEBUFFER, SDL_GL_DOUBLEBUFFER),
      C(MekSDL::GL_DEPTH_SIZE, SDL_GL_DEPTH_SIZE),
      C(MekSDL::GL_STENCIL_SIZE, SDL_GL_STENCIL_SIZE),
      C(MekSDL::GL_ACCUM_RED_SIZE, SDL_GL_ACCUM_RED_SIZE),
      C(MekSDL::GL_ACCUM_GREEN_SIZE, SDL_GL_ACCUM_GREEN_SIZE),
      C(MekSDL::GL_ACCUM_BLUE_SIZE, SDL_GL_ACCUM_BLUE_SIZE),
      C(MekSDL::GL_ACCUM_ALPHA_SIZE, SDL_GL_ACCUM_ALPHA_SIZE),
      C(MekSDL::GL_STEREO, SDL_GL_STEREO),
      C(MekSDL::GL_MULTISAMPLEBUFFERS, SDL_GL_MULTISAMPLEBUFFERS),
      C(MekSDL::GL_MULTISAMPLESAMPLES, SDL_GL_MULTISAMPLESAMPLES),
      C(MekSDL::GL_ACCELERATED_VISUAL, SDL_GL_ACCELERATED_VISUAL),
      C(MekSDL::GL_RETAINED_BACKING, SDL_GL_RETAINED_BACKING),
      C(MekSDL::GL_CONTEXT_MAJOR_VERSION, SDL_GL_CONTEXT_MAJOR_VERSION),
      C(MekSDL::GL_CONTEXT_MINOR_VERSION, SDL_GL_CONTEXT_MINOR_VERSION),
      C(MekSDL::GL_CONTEXT_EGL, SDL_GL_CONTEXT_EGL),
      C(MekSDL::GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FLAGS),
      C(MekSDL::GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_MASK),
      C(MekSDL::GL_SHARE_WITH_CURRENT_CONTEXT, SDL_GL_SHARE_WITH_CURRENT_CONTEXT),
      C(MekSDL::GL_FRAMEBUFFER_SRGB_CAPABLE, SDL_GL_FRAMEBUFFER_SRGB_CAPABLE),
      C(MekSDL::GL_CONTEXT_RELEASE_BEHAVIOR, SDL_GL_CONTEXT_RELEASE_BEHAVIOR),
      C(MekSDL::GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NOTIFICATION),
      C(MekSDL::GL_CONTEXT_NO_ERROR, SDL_GL_CONTEXT_NO_ERROR),
      C(MekSDL::GL_CONTEXT_PROFILE_CORE, SDL_GL_CONTEXT_PROFILE_CORE),
      C(MekSDL::GL_CONTEXT_PROFILE_COMPATIBILITY, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY),
      C(MekSDL::GL_CONTEXT_PROFILE_ES, SDL_GL_CONTEXT_PROFILE_ES),
      C(MekSDL::GL_CONTEXT_DEBUG_FLAG, SDL_GL_CONTEXT_DEBUG_FLAG),
      C(MekSDL::GL_CONTEXT_FORWARD_COMPATIBLE_FLAG, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG),
      C(MekSDL::GL_CONTEXT_ROBUST_ACCESS_FLAG, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG),
      C(MekSDL::GL_CONTEXT_RESET_ISOLATION_FLAG, SDL_GL_CONTEXT_RESET_ISOLATION_FLAG),
      C(MekSDL::GL_CONTEXT_RELEASE_BEHAVIOR_NONE, SDL_GL_CONTEXT_RELEASE_BEHAVIOR_NONE),
      C(MekSDL::GL_CONTEXT_RELEASE_BEHAVIOR_FLUSH, SDL_GL_CONTEXT_RELEASE_BEHAVIOR_FLUSH),
      C(MekSDL::GL_CONTEXT_RESET_NO_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION),
      C(MekSDL::GL_CONTEXT_RESET_LOSE_CONTEXT, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT),
  });
}

// The swap intervals are compared with plain numbers because SDL takes them as -1, 0 and 1 and has
// no names for them. Mouse buttons are the one group that departs from SDL: ours count from 0 and
// SDL's from 1, so left is 0 against 1 and X2 is 4 against 5. Code that passes a button between
// the two has to shift it by one. Our number is also the button's bit position in SDL's button
// mask. Modifiers are sets, hence the comparison of their bits.
TEST(MekSDLConstants, IntervalsOriginsButtonsAndModifiersCarrySdlValues) {
  ExpectAll({
      C(MekSDL::adaptive, -1),
      C(MekSDL::novsync, 0),
      C(MekSDL::vsync, 1),
      C(MekSDL::set, RW_SEEK_SET),
      C(MekSDL::cur, RW_SEEK_CUR),
      C(MekSDL::end, RW_SEEK_END),
      C(MekSDL::ButtonLeft, SDL_BUTTON_LEFT - 1),
      C(MekSDL::ButtonMiddle, SDL_BUTTON_MIDDLE - 1),
      C(MekSDL::ButtonRight, SDL_BUTTON_RIGHT - 1),
      C(MekSDL::ButtonX1, SDL_BUTTON_X1 - 1),
      C(MekSDL::ButtonX2, SDL_BUTTON_X2 - 1),
      C(MekSDL::ModLshift.bits, KMOD_LSHIFT),
      C(MekSDL::ModRshift.bits, KMOD_RSHIFT),
      C(MekSDL::ModLctrl.bits, KMOD_LCTRL),
      C(MekSDL::ModRctrl.bits, KMOD_RCTRL),
      C(MekSDL::ModLalt.bits, KMOD_LALT),
      C(MekSDL::ModRalt.bits, KMOD_RALT),
      C(MekSDL::ModLgui.bits, KMOD_LGUI),
      C(MekSDL::ModRgui.bits, KMOD_RGUI),
      C(MekSDL::ModNum.bits, KMOD_NUM),
      C(MekSDL::ModCaps.bits, KMOD_CAPS),
      C(MekSDL::ModMode.bits, KMOD_MODE),
      C(MekSDL::ModReserved.bits, KMOD_RESERVED),
  });
}

// Names that look alike can differ in width: RGB24 is three bytes a pixel, while RGB888 takes four
// and leaves one unused. The last rows, from YV12 on, are four-character codes and not packed
// descriptions, so the bit and byte counts cannot be read out of their values as they can for the
// others.
TEST(MekSDLConstants, PixelFormatsCarrySdlValues) {
  ExpectAll({
      C(MekSDL::INDEX1LSB, SDL_PIXELFORMAT_INDEX1LSB),
      C(MekSDL::INDEX1MSB, SDL_PIXELFORMAT_INDEX1MSB),
      C(MekSDL::INDEX4LSB, SDL_PIXELFORMAT_INDEX4LSB),
      C(MekSDL::INDEX4MSB, SDL_PIXELFORMAT_INDEX4MSB),
      C(MekSDL::INDEX8, SDL_PIXELFORMAT_INDEX8),
      C(MekSDL::RGB332, SDL_PIXELFORMAT_RGB332),
      C(MekSDL::RGB444, SDL_PIXELFORMAT_RGB444),
      C(MekSDL::RGB555, SDL_PIXELFORMAT_RGB555),
      C(MekSDL::BGR555, SDL_PIXELFORMAT_BGR555),
      C(MekSDL::ARGB4444, SDL_PIXELFORMAT_ARGB4444),
      C(MekSDL::RGBA4444, SDL_PIXELFORMAT_RGBA4444),
      C(MekSDL::ABGR4444, SDL_PIXELFORMAT_ABGR4444),
      C(MekSDL::BGRA4444, SDL_PIXELFORMAT_BGRA4444),
      C(MekSDL::ARGB1555, SDL_PIXELFORMAT_ARGB1555),
      C(MekSDL::RGBA5551, SDL_PIXELFORMAT_RGBA5551),
      C(MekSDL::ABGR1555, SDL_PIXELFORMAT_ABGR1555),
      C(MekSDL::BGRA5551, SDL_PIXELFORMAT_BGRA5551),
      C(MekSDL::RGB565, SDL_PIXELFORMAT_RGB565),
      C(MekSDL::BGR565, SDL_PIXELFORMAT_BGR565),
      C(MekSDL::RGB24, SDL_PIXELFORMAT_RGB24),
      C(MekSDL::BGR24, SDL_PIXELFORMAT_BGR24),
      C(MekSDL::RGB888, SDL_PIXELFORMAT_RGB888),
      C(MekSDL::RGBX8888, SDL_PIXELFORMAT_RGBX8888),
      C(MekSDL::BGR888, SDL_PIXELFORMAT_BGR888),
      C(MekSDL::BGRX8888, SDL_PIXELFORMAT_BGRX8888),
      C(MekSDL::ARGB8888, SDL_PIXELFORMAT_ARGB8888),
      C(MekSDL::RGBA8888, SDL_PIXELFORMAT_RGBA8888),
      C(MekSDL::ABGR8888, SDL_PIXELFORMAT_ABGR8888),
      C(MekSDL::BGRA8888, SDL_PIXELFORMAT_BGRA8888),
      C(MekSDL::ARGB2101010, SDL_PIXELFORMAT_ARGB2101010),
      C(MekSDL::YV12, SDL_PIXELFORMAT_YV12),
      C(MekSDL::IYUV, SDL_PIXELFORMAT_IYUV),
      C(MekSDL::YUY2, SDL_PIXELFORMAT_YUY2),
      C(MekSDL::UYVY, SDL_PIXELFORMAT_UYVY),
      C(MekSDL::YVYU, SDL_PIXELFORMAT_YVYU),
      C(MekSDL::NV12, SDL_PIXELFORMAT_NV12),
      C(MekSDL::NV21, SDL_PIXELFORMAT_NV21),
  });
  // Pins the number itself, independent of the header compiled against. It follows SDL's packing:
  // a marker 1, type 6 (packed in 32 bits), order 7 (ABGR), layout 6 (8888), then 0x20 bits and 4
  // bytes per pixel, giving 0x16762004. The image tests convert to this format and expect red in
  // the lowest byte and alpha in the highest.
  EXPECT_EQ(MekSDL::ABGR8888, 0x16762004u);
}

// ---- scancodes ----

struct Scan {
  // Compared as plain ints. Unlike Const, a row keeps the spelling of both sides, because the
  // tests check our names as well as our values.
  int ours, sdl;
  const char* name;     // our name
  const char* sdlName;  // SDL's enumerator
};

// The macro adds MekSDL:: itself, so #ours is the bare name, "Return" and not "MekSDL::Return",
// which is the form NameFor produces. #sdl keeps the enumerator's full spelling, the input to
// NameFor and the key looked up against SDL's header.
#define SC(ours, sdl) \
  { MekSDL::ours, sdl, #ours, #sdl }

// The single list behind both scancode tests: one checks each row's value and name, the other
// checks that no enumerator of the header lacks a row. When SDL gains a scancode, it needs a
// constant in MekSDL and a row here. A row naming something that either side lacks does not
// compile. The order of rows has no effect on the results.
const std::vector<Scan> scancodes = {
    SC(Unknown, SDL_SCANCODE_UNKNOWN),
    SC(A, SDL_SCANCODE_A),
    SC(B, SDL_SCANCODE_B),
    SC(C, SDL_SCANCODE_C),
    SC(D, SDL_SCANCODE_D),
    SC(E, SDL_SCANCODE_E),
    SC(F, SDL_SCANCODE_F),
    SC(G, SDL_SCANCODE_G),
    SC(H, SDL_SCANCODE_H),
    SC(I, SDL_SCANCODE_I),
    SC(J, SDL_SCANCODE_J),
    SC(K, SDL_SCANCODE_K),
    SC(L, SDL_SCANCODE_L),
    SC(M, SDL_SCANCODE_M),
    SC(N, SDL_SCANCODE_N),
    SC(O, SDL_SCANCODE_O),
    SC(P, SDL_SCANCODE_P),
    SC(Q, SDL_SCANCODE_Q),
    SC(R, SDL_SCANCODE_R),
    SC(S, SDL_SCANCODE_S),
    SC(T, SDL_SCANCODE_T),
    SC(U, SDL_SCANCODE_U),
    SC(V, SDL_SCANCODE_V),
    SC(W, SDL_SCANCODE_W),
    SC(X, SDL_SCANCODE_X),
    SC(Y, SDL_SCANCODE_Y),
    SC(Z, SDL_SCANCODE_Z),
    SC(SCANCODE_1, SDL_SCANCODE_1),
    SC(SCANCODE_2, SDL_SCANCODE_2),
    SC(SCANCODE_3, SDL_SCANCODE_3),
    SC(SCANCODE_4, SDL_SCANCODE_4),
    SC(SCANCODE_5, SDL_SCANCODE_5),
    SC(SCANCODE_6, SDL_SCANCODE_6),
    SC(SCANCODE_7, SDL_SCANCODE_7),
    SC(SCANCODE_8, SDL_SCANCODE_8),
    SC(SCANCODE_9, SDL_SCANCODE_9),
    SC(SCANCODE_0, SDL_SCANCODE_0),
    SC(Return, SDL_SCANCODE_RETURN),
    SC(Escape, SDL_SCANCODE_ESCAPE),
    SC(Backspace, SDL_SCANCODE_BACKSPACE),
    SC(Tab, SDL_SCANCODE_TAB),
    SC(Space, SDL_SCANCODE_SPACE),
    SC(Minus, SDL_SCANCODE_MINUS),
    SC(Equals, SDL_SCANCODE_EQUALS),
    SC(Leftbracket, SDL_SCANCODE_LEFTBRACKET),
    SC(Rightbracket, SDL_SCANCODE_RIGHTBRACKET),
    SC(Backslash, SDL_SCANCODE_BACKSLASH),
    SC(Nonushash, SDL_SCANCODE_NONUSHASH),
    SC(Semicolon, SDL_SCANCODE_SEMICOLON),
    SC(Apostrophe, SDL_SCANCODE_APOSTROPHE),
    SC(Grave, SDL_SCANCODE_GRAVE),
    SC(Comma, SDL_SCANCODE_COMMA),
    SC(Period, SDL_SCANCODE_PERIOD),
    SC(Slash, SDL_SCANCODE_SLASH),
    SC(Capslock, SDL_SCANCODE_CAPSLOCK),
    SC(F1, SDL_SCANCODE_F1),
    SC(F2, SDL_SCANCODE_F2),
    SC(F3, SDL_SCANCODE_F3),
    SC(F4, SDL_SCANCODE_F4),
    SC(F5, SDL_SCANCODE_F5),
    SC(F6, SDL_SCANCODE_F6),
    SC(F7, SDL_SCANCODE_F7),
    SC(F8, SDL_SCANCODE_F8),
    SC(F9, SDL_SCANCODE_F9),
    SC(F10, SDL_SCANCODE_F10),
    SC(F11, SDL_SCANCODE_F11),
    SC(F12, SDL_SCANCODE_F12),
    SC(Printscreen, SDL_SCANCODE_PRINTSCREEN),
    SC(Scrolllock, SDL_SCANCODE_SCROLLLOCK),
    SC(Pause, SDL_SCANCODE_PAUSE),
    SC(Insert, SDL_SCANCODE_INSERT),
    SC(Home, SDL_SCANCODE_HOME),
    SC(Pageup, SDL_SCANCODE_PAGEUP),
    SC(Delete, SDL_SCANCODE_DELETE),
    SC(End, SDL_SCANCODE_END),
    SC(Pagedown, SDL_SCANCODE_PAGEDOWN),
    SC(Right, SDL_SCANCODE_RIGHT),
    SC(Left, SDL_SCANCODE_LEFT),
    SC(Down, SDL_SCANCODE_DOWN),
    SC(Up, SDL_SCANCODE_UP),
    SC(Numlockclear, SDL_SCANCODE_NUMLOCKCLEAR),
    SC(KP_Divide, SDL_SCANCODE_KP_DIVIDE),
    SC(KP_Multiply, SDL_SCANCODE_KP_MULTIPLY),
    SC(KP_Minus, SDL_SCANCODE_KP_MINUS),
    SC(KP_Plus, SDL_SCANCODE_KP_PLUS),
    SC(KP_Enter, SDL_SCANCODE_KP_ENTER),
    SC(KP_1, SDL_SCANCODE_KP_1),
    SC(KP_2, SDL_SCANCODE_KP_2),
    SC(KP_3, SDL_SCANCODE_KP_3),
    SC(KP_4, SDL_SCANCODE_KP_4),
    SC(KP_5, SDL_SCANCODE_KP_5),
    SC(KP_6, SDL_SCANCODE_KP_6),
    SC(KP_7, SDL_SCANCODE_KP_7),
    SC(KP_8, SDL_SCANCODE_KP_8),
    SC(KP_9, SDL_SCANCODE_KP_9),
    SC(KP_0, SDL_SCANCODE_KP_0),
    SC(KP_Period, SDL_SCANCODE_KP_PERIOD),
    SC(Nonusbackslash, SDL_SCANCODE_NONUSBACKSLASH),
    SC(Application, SDL_SCANCODE_APPLICATION),
    SC(Power, SDL_SCANCODE_POWER),
    SC(KP_Equals, SDL_SCANCODE_KP_EQUALS),
    SC(F13, SDL_SCANCODE_F13),
    SC(F14, SDL_SCANCODE_F14),
    SC(F15, SDL_SCANCODE_F15),
    SC(F16, SDL_SCANCODE_F16),
    SC(F17, SDL_SCANCODE_F17),
    SC(F18, SDL_SCANCODE_F18),
    SC(F19, SDL_SCANCODE_F19),
    SC(F20, SDL_SCANCODE_F20),
    SC(F21, SDL_SCANCODE_F21),
    SC(F22, SDL_SCANCODE_F22),
    SC(F23, SDL_SCANCODE_F23),
    SC(F24, SDL_SCANCODE_F24),
    SC(Execute, SDL_SCANCODE_EXECUTE),
    SC(Help, SDL_SCANCODE_HELP),
    SC(Menu, SDL_SCANCODE_MENU),
    SC(Select, SDL_SCANCODE_SELECT),
    SC(Stop, SDL_SCANCODE_STOP),
    SC(Again, SDL_SCANCODE_AGAIN),
    SC(Undo, SDL_SCANCODE_UNDO),
    SC(Cut, SDL_SCANCODE_CUT),
    SC(Copy, SDL_SCANCODE_COPY),
    SC(Paste, SDL_SCANCODE_PASTE),
    SC(Find, SDL_SCANCODE_FIND),
    SC(Mute, SDL_SCANCODE_MUTE),
    SC(Volumeup, SDL_SCANCODE_VOLUMEUP),
    SC(Volumedown, SDL_SCANCODE_VOLUMEDOWN),
    SC(KP_Comma, SDL_SCANCODE_KP_COMMA),
    SC(KP_Equalsas400, SDL_SCANCODE_KP_EQUALSAS400),
    SC(International1, SDL_SCANCODE_INTERNATIONAL1),
    SC(International2, SDL_SCANCODE_INTERNATIONAL2),
    SC(International3, SDL_SCANCODE_INTERNATIONAL3),
    SC(International4, SDL_SCANCODE_INTERNATIONAL4),
    SC(International5, SDL_SCANCODE_INTERNATIONAL5),
    SC(International6, SDL_SCANCODE_INTERNATIONAL6),
    SC(International7, SDL_SCANCODE_INTERNATIONAL7),
    SC(International8, SDL_SCANCODE_INTERNATIONAL8),
    SC(International9, SDL_SCANCODE_INTERNATIONAL9),
    SC(Lang1, SDL_SCANCODE_LANG1),
    SC(Lang2, SDL_SCANCODE_LANG2),
    SC(Lang3, SDL_SCANCODE_LANG3),
    SC(Lang4, SDL_SCANCODE_LANG4),
    SC(Lang5, SDL_SCANCODE_LANG5),
    SC(Lang6, SDL_SCANCODE_LANG6),
    SC(Lang7, SDL_SCANCODE_LANG7),
    SC(Lang8, SDL_SCANCODE_LANG8),
    SC(Lang9, SDL_SCANCODE_LANG9),
    SC(Alterase, SDL_SCANCODE_ALTERASE),
    SC(Sysreq, SDL_SCANCODE_SYSREQ),
    SC(Cancel, SDL_SCANCODE_CANCEL),
    SC(Clear, SDL_SCANCODE_CLEAR),
    SC(Prior, SDL_SCANCODE_PRIOR),
    SC(Return2, SDL_SCANCODE_RETURN2),
    SC(Separator, SDL_SCANCODE_SEPARATOR),
    SC(Out, SDL_SCANCODE_OUT),
    SC(Oper, SDL_SCANCODE_OPER),
    SC(Clearagain, SDL_SCANCODE_CLEARAGAIN),
    SC(Crsel, SDL_SCANCODE_CRSEL),
    SC(Exsel, SDL_SCANCODE_EXSEL),
    SC(KP_00, SDL_SCANCODE_KP_00),
    SC(KP_000, SDL_SCANCODE_KP_000),
    SC(Thousandsseparator, SDL_SCANCODE_THOUSANDSSEPARATOR),
    SC(Decimalseparator, SDL_SCANCODE_DECIMALSEPARATOR),
    SC(Currencyunit, SDL_SCANCODE_CURRENCYUNIT),
    SC(Currencysubunit, SDL_SCANCODE_CURRENCYSUBUNIT),
    SC(KP_Leftparen, SDL_SCANCODE_KP_LEFTPAREN),
    SC(KP_Rightparen, SDL_SCANCODE_KP_RIGHTPAREN),
    SC(KP_Leftbrace, SDL_SCANCODE_KP_LEFTBRACE),
    SC(KP_Rightbrace, SDL_SCANCODE_KP_RIGHTBRACE),
    SC(KP_Tab, SDL_SCANCODE_KP_TAB),
    SC(KP_Backspace, SDL_SCANCODE_KP_BACKSPACE),
    SC(KP_A, SDL_SCANCODE_KP_A),
    SC(KP_B, SDL_SCANCODE_KP_B),
    SC(KP_C, SDL_SCANCODE_KP_C),
    SC(KP_D, SDL_SCANCODE_KP_D),
    SC(KP_E, SDL_SCANCODE_KP_E),
    SC(KP_F, SDL_SCANCODE_KP_F),
    SC(KP_Xor, SDL_SCANCODE_KP_XOR),
    SC(KP_Power, SDL_SCANCODE_KP_POWER),
    SC(KP_Percent, SDL_SCANCODE_KP_PERCENT),
    SC(KP_Less, SDL_SCANCODE_KP_LESS),
    SC(KP_Greater, SDL_SCANCODE_KP_GREATER),
    SC(KP_Ampersand, SDL_SCANCODE_KP_AMPERSAND),
    SC(KP_Dblampersand, SDL_SCANCODE_KP_DBLAMPERSAND),
    SC(KP_Verticalbar, SDL_SCANCODE_KP_VERTICALBAR),
    SC(KP_Dblverticalbar, SDL_SCANCODE_KP_DBLVERTICALBAR),
    SC(KP_Colon, SDL_SCANCODE_KP_COLON),
    SC(KP_Hash, SDL_SCANCODE_KP_HASH),
    SC(KP_Space, SDL_SCANCODE_KP_SPACE),
    SC(KP_At, SDL_SCANCODE_KP_AT),
    SC(KP_Exclam, SDL_SCANCODE_KP_EXCLAM),
    SC(KP_Memstore, SDL_SCANCODE_KP_MEMSTORE),
    SC(KP_Memrecall, SDL_SCANCODE_KP_MEMRECALL),
    SC(KP_Memclear, SDL_SCANCODE_KP_MEMCLEAR),
    SC(KP_Memadd, SDL_SCANCODE_KP_MEMADD),
    SC(KP_Memsubtract, SDL_SCANCODE_KP_MEMSUBTRACT),
    SC(KP_Memmultiply, SDL_SCANCODE_KP_MEMMULTIPLY),
    SC(KP_Memdivide, SDL_SCANCODE_KP_MEMDIVIDE),
    SC(KP_Plusminus, SDL_SCANCODE_KP_PLUSMINUS),
    SC(KP_Clear, SDL_SCANCODE_KP_CLEAR),
    SC(KP_Clearentry, SDL_SCANCODE_KP_CLEARENTRY),
    SC(KP_Binary, SDL_SCANCODE_KP_BINARY),
    SC(KP_Octal, SDL_SCANCODE_KP_OCTAL),
    SC(KP_Decimal, SDL_SCANCODE_KP_DECIMAL),
    SC(KP_Hexadecimal, SDL_SCANCODE_KP_HEXADECIMAL),
    SC(Lctrl, SDL_SCANCODE_LCTRL),
    SC(Lshift, SDL_SCANCODE_LSHIFT),
    SC(Lalt, SDL_SCANCODE_LALT),
    SC(Lgui, SDL_SCANCODE_LGUI),
    SC(Rctrl, SDL_SCANCODE_RCTRL),
    SC(Rshift, SDL_SCANCODE_RSHIFT),
    SC(Ralt, SDL_SCANCODE_RALT),
    SC(Rgui, SDL_SCANCODE_RGUI),
    SC(Mode, SDL_SCANCODE_MODE),
    SC(Audionext, SDL_SCANCODE_AUDIONEXT),
    SC(Audioprev, SDL_SCANCODE_AUDIOPREV),
    SC(Audiostop, SDL_SCANCODE_AUDIOSTOP),
    SC(Audioplay, SDL_SCANCODE_AUDIOPLAY),
    SC(Audiomute, SDL_SCANCODE_AUDIOMUTE),
    SC(Mediaselect, SDL_SCANCODE_MEDIASELECT),
    SC(Www, SDL_SCANCODE_WWW),
    SC(Mail, SDL_SCANCODE_MAIL),
    SC(Calculator, SDL_SCANCODE_CALCULATOR),
    SC(Computer, SDL_SCANCODE_COMPUTER),
    SC(AC_Search, SDL_SCANCODE_AC_SEARCH),
    SC(AC_Home, SDL_SCANCODE_AC_HOME),
    SC(AC_Back, SDL_SCANCODE_AC_BACK),
    SC(AC_Forward, SDL_SCANCODE_AC_FORWARD),
    SC(AC_Stop, SDL_SCANCODE_AC_STOP),
    SC(AC_Refresh, SDL_SCANCODE_AC_REFRESH),
    SC(AC_Bookmarks, SDL_SCANCODE_AC_BOOKMARKS),
    SC(Brightnessdown, SDL_SCANCODE_BRIGHTNESSDOWN),
    SC(Brightnessup, SDL_SCANCODE_BRIGHTNESSUP),
    SC(Displayswitch, SDL_SCANCODE_DISPLAYSWITCH),
    SC(Kbdillumtoggle, SDL_SCANCODE_KBDILLUMTOGGLE),
    SC(Kbdillumdown, SDL_SCANCODE_KBDILLUMDOWN),
    SC(Kbdillumup, SDL_SCANCODE_KBDILLUMUP),
    SC(Eject, SDL_SCANCODE_EJECT),
    SC(Sleep, SDL_SCANCODE_SLEEP),
    SC(App1, SDL_SCANCODE_APP1),
    SC(App2, SDL_SCANCODE_APP2),
    SC(Audiorewind, SDL_SCANCODE_AUDIOREWIND),
    SC(Audiofastforward, SDL_SCANCODE_AUDIOFASTFORWARD),
    SC(Softleft, SDL_SCANCODE_SOFTLEFT),
    SC(Softright, SDL_SCANCODE_SOFTRIGHT),
    SC(Call, SDL_SCANCODE_CALL),
    SC(Endcall, SDL_SCANCODE_ENDCALL),
};

// Our name for SDL's enumerator: the prefix dropped, a capital and then lower case; one letter
// and function keys unchanged; KP_ and AC_ kept; digits keep SCANCODE_.
std::string NameFor(std::string sdl) {
  // Cuts off the first 13 characters without checking that they are the prefix; the callers pass
  // enumerator spellings from the table, which all begin with it.
  std::string n = sdl.substr(std::string("SDL_SCANCODE_").size());
  // Applied to what is left once any group prefix has been removed, so keypad and AC_ names follow
  // the same casing as the rest.
  auto rule = [](const std::string& s) {
    // regex_match has to cover the whole string, so F12 is returned here while FIND and FORWARD go
    // on to the loop.
    if (s.size() == 1 || std::regex_match(s, std::regex("F[0-9]+"))) return s;
    std::string r = s.substr(0, 1);
    // Starts at the second character, so the first stays a capital. Words run together are not
    // split: LEFTBRACKET becomes Leftbracket. Digits pass through tolower unchanged, so
    // INTERNATIONAL1 becomes International1.
    for (size_t i = 1; i < s.size(); ++i) r += static_cast<char>(std::tolower(s[i]));
    return r;
  };
  // An identifier cannot begin with a digit, so "1" turns into SCANCODE_1. This looks only at the
  // first character, so KP_1 is not caught here. The cast is needed because isdigit is undefined
  // for negative char values.
  if (std::isdigit(static_cast<unsigned char>(n[0]))) return "SCANCODE_" + n;
  for (const char* group : {"KP_", "AC_"}) {
    // rfind with position 0 can match only at the start, which makes it a prefix test. Both groups
    // are three characters long, which is what substr(3) relies on; a group of another length
    // would need its own cut. KP_ENTER gives KP_Enter, KP_00 stays KP_00, and AC_BOOKMARKS gives
    // AC_Bookmarks.
    if (n.rfind(group, 0) == 0) return group + rule(n.substr(3));
  }
  return rule(n);
}

// Checks each row twice, for its number and for its name, so a constant with the right value under
// an irregular name still fails.
TEST(MekSDLConstants, ScancodesCarrySdlValuesAndFollowTheNamingRule) {
  for (const Scan& s : scancodes) {
    EXPECT_EQ(s.ours, s.sdl) << s.name << ": got " << s.ours << ", expected " << s.sdl;
    // The expected name is derived from SDL's spelling and not typed in, so a slip such as
    // LeftBracket for Leftbracket shows up here.
    EXPECT_EQ(std::string(s.name), NameFor(s.sdlName)) << "for " << s.sdlName;
  }
  // The array bound and not a key, so it has no row in the table and is compared on its own.
  EXPECT_EQ(MekSDL::NumScancodes, SDL_NUM_SCANCODES);
  // These three literals hold whatever header is in use. SDL's scancodes follow the USB keyboard
  // usage numbers, where the digit 0 comes after 9: 1 to 9 are 30 to 38, 0 is 39 and Return is 40.
  // The keypad's Enter is a separate key, 88.
  EXPECT_EQ(MekSDL::Return, 40);
  EXPECT_EQ(MekSDL::KP_Enter, 88);
  EXPECT_EQ(MekSDL::SCANCODE_0, 39);
}

// Every scancode SDL's header enumerates has a constant of ours.
TEST(MekSDLConstants, EveryScancodeOfSdlsHeaderIsNamed) {
  // The header is read as text because C++ cannot list the names of an enum; the table alone could
  // not reveal an enumerator it lacks.
  std::ifstream in(MEK_SDL_SCANCODE_H);
  // Ends the test at once, with the path in the message, as there is nothing to compare without
  // the file.
  ASSERT_TRUE(in) << "cannot read " << MEK_SDL_SCANCODE_H;
  // Holds SDL's spellings, since those are what the header's lines contain. Values play no part
  // here; the test above compares them.
  std::set<std::string> ours;
  for (const Scan& s : scancodes) ours.insert(s.sdlName);
  // Expects one enumerator per line, as in "SDL_SCANCODE_A = 4", with a single space on each side
  // of the equals sign. The anchor allows only white space before the name. SDL_NUM_SCANCODES does
  // not match, as it lacks the prefix. Group 1 is the bare name.
  std::regex entry("^\\s*(SDL_SCANCODE_[A-Z0-9_]+) = [0-9]+");  // commented-out ones excluded
  std::string line;
  int seen = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, entry)) continue;
    ++seen;
    // Does not stop at the first gap, so one run names all the enumerators that still need a
    // constant.
    EXPECT_TRUE(ours.count(m[1].str())) << m[1].str() << " has no constant";
  }
  // Without this the test would pass on a header whose layout the pattern no longer fits, because
  // no line would match and nothing would be compared. 200 is a floor and not the exact count, so
  // new scancodes in SDL do not upset it.
  EXPECT_GT(seen, 200) << "the header's enumeration was not found";
}

}  // namespace
