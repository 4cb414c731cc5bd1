// The editor's input: quitting, resizing, the mouse placing and dragging the current point, and
// the key bindings. Keys are told apart by scancode so they stay on the same physical keys with
// any keyboard layout.
#include <algorithm>
#include <cmath>
#include <string>

#include "config/GbRandom.h"
#include "editor/GbModelEdit.h"

namespace GbModelEdit {

namespace {

// Division and remainder rounding towards minus infinity.
int32_t FloorDiv(int32_t a, int32_t b) {
  int32_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int32_t Mod(int32_t a, int32_t n) {
  int32_t r = a % n;
  return r < 0 ? r + n : r;
}

double RandomShade() { return static_cast<uint8_t>(GbRandom::Get()) / 255.0; }

void Nudge(double dx, double dy) {
  GetPosition();  // whatever fraction a drag left, a nudge moves by exactly one pixel
  SetPosition(dx, dy, true);
}

void StepFrame(int32_t d) {
  int32_t frames = anim[curAnim].frames;
  curFrame = frames > 0 ? Mod(curFrame + d, frames) : 0;
  curDelay = 0;
}

void StepAnim(int32_t d) {
  curAnim = Mod(curAnim + d, numAnims);
  curFrame = 0;
  curDelay = 0;
}

// Right Shift held.
void TextScaleKey(int32_t sc) {
  switch (sc) {
    case MekSDL::Minus:
      textScale = std::max(textScale - 1, 1);
      break;
    case MekSDL::Equals:
      textScale = textScale + 1;
      break;
    default:
      break;
  }
}

// Left Ctrl held.
void CommandKey(int32_t sc) {
  switch (sc) {
    case MekSDL::O:
      LoadModelConfig();
      break;
    case MekSDL::Q:
      quit = true;
      break;
    case MekSDL::R:
      LoadModelTextures();
      break;
    case MekSDL::S:
      SaveModel();
      break;
    case MekSDL::Minus:
      mdlScale = std::max(mdlScale - 1, 1);
      break;
    case MekSDL::Equals:
      mdlScale = mdlScale + 1;
      break;
    default:
      break;
  }
}

void PlainKey(int32_t sc) {
  switch (sc) {
    case MekSDL::Leftbracket:
      StepAnim(-1);
      break;
    case MekSDL::Rightbracket:
      StepAnim(1);
      break;
    case MekSDL::Backspace:
      StepFrame(-1);
      break;
    case MekSDL::Return:
      StepFrame(1);
      break;
    case MekSDL::Space:
      animate = !animate;
      break;
    case MekSDL::Grave:
      flagMode = !flagMode;
      break;
    case MekSDL::Q:
      if (flagMode) flagAngle = Mod(flagAngle - 1, 360);
      break;
    case MekSDL::E:
      if (flagMode) flagAngle = Mod(flagAngle + 1, 360);
      break;
    case MekSDL::SCANCODE_1:
      curWeap = noWeap;
      break;
    case MekSDL::SCANCODE_2:
    case MekSDL::SCANCODE_3:
    case MekSDL::SCANCODE_4:
    case MekSDL::SCANCODE_5:
    case MekSDL::SCANCODE_6:
    case MekSDL::SCANCODE_7:
    case MekSDL::SCANCODE_8:
    case MekSDL::SCANCODE_9:
      curWeap = sc - MekSDL::SCANCODE_2;
      break;
    case MekSDL::SCANCODE_0:
      curWeap = 8;
      break;
    case MekSDL::Minus:
      curWeap = 9;
      break;
    case MekSDL::A:
    case MekSDL::H:
    case MekSDL::Left:
      Nudge(-1, 0);
      break;
    case MekSDL::D:
    case MekSDL::L:
    case MekSDL::Right:
      Nudge(1, 0);
      break;
    case MekSDL::W:
    case MekSDL::K:
    case MekSDL::Up:
      Nudge(0, -1);
      break;
    case MekSDL::S:
    case MekSDL::J:
    case MekSDL::Down:
      Nudge(0, 1);
      break;
    case MekSDL::R:
      Mr = RandomShade();
      Mg = RandomShade();
      Mb = RandomShade();
      break;
    case MekSDL::B:
      Br = RandomShade();
      Bg = RandomShade();
      Bb = RandomShade();
      break;
    default:
      break;
  }
}

// Right Shift wins over left Ctrl; left Shift, right Ctrl and the lock keys choose no group.
void KeyPress(const MekSDL::Keysym& k) {
  if (!(k.mod & MekSDL::ModRshift).Empty()) {
    TextScaleKey(k.scancode);
  } else if (!(k.mod & MekSDL::ModLctrl).Empty()) {
    CommandKey(k.scancode);
  } else {
    PlainKey(k.scancode);
  }
}

}  // namespace

void EventHandler::Handle(const MekSDL::Event& ev) {
  if (dynamic_cast<const MekSDL::Quit*>(&ev)) {
    quit = true;
  } else if (dynamic_cast<const MekSDL::WindowSizeChanged*>(&ev)) {
    Setup();
  } else if (dynamic_cast<const MekSDL::MouseButtonDown*>(&ev)) {
    GetPosition();
    motion = false;
  } else if (auto* up = dynamic_cast<const MekSDL::MouseButtonUp*>(&ev)) {
    // a click without motion places the point; a drag has already moved it
    if (!motion) SetPosition(double(up->x) / mdlScale, double(up->y) / mdlScale, false);
  } else if (auto* mm = dynamic_cast<const MekSDL::MouseMotion*>(&ev)) {
    if (!mm->state.Empty()) {
      SetPosition(double(mm->xrel) / mdlScale, double(mm->yrel) / mdlScale, true);
      motion = true;
    }
  } else if (auto* kd = dynamic_cast<const MekSDL::KeyDown*>(&ev)) {
    KeyPress(kd->keysym);
  }
}

void GetPosition() {
  if (Point* p = CurPoint()) {
    mx = p->x;
    my = p->y;
  }
}

void SetPosition(double x, double y, bool rel) {
  if (rel) {
    mx += x;
    my += y;
  } else {
    mx = x - FloorDiv(wx, mdlScale);
    my = y - FloorDiv(wy, mdlScale);
  }
  if (Point* p = CurPoint()) {
    p->x = static_cast<int32_t>(std::floor(mx));
    p->y = static_cast<int32_t>(std::floor(my));
  }
}

}  // namespace GbModelEdit
