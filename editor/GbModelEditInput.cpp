// The editor's input: quitting (asking first when there are unsaved edits), resizing, the mouse
// placing and dragging the current point, and the key bindings, each change of a point a step of
// the history. Keys are told apart by scancode so they stay on the same physical keys with any
// keyboard layout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "GbModelEdit.h"
#include "GbRandom.h"
#include "Log.h"

namespace GbModelEdit {

namespace {

// The remainder rounding towards minus infinity, in 64 bits, so that a loaded angle at either
// end of the 32-bit range turns without wrapping.
int32_t Mod(int64_t a, int32_t n) {
  int64_t r = a % n;
  return static_cast<int32_t>(r < 0 ? r + n : r);
}

// Rounded down and kept in the 32-bit range: a point dragged past it stays at its edge.
int32_t Whole(double v) {
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  double f = std::floor(v);
  if (!(f > lo)) return std::numeric_limits<int32_t>::min();
  if (f >= hi) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(f);
}

// The repeats of a held key merge into the step of its first press.
void Nudge(const MekSDL::KeyDown& k, double dx, double dy) {
  BeginStep(StepKind::nudge, k.keysym.scancode, k.repeat != 0);
  GetPosition();  // whatever fraction a drag left, a nudge moves by exactly one pixel
  SetPosition(dx, dy, true);
}

void Turn(const MekSDL::KeyDown& k, int32_t d) {
  if (!flagMode) return;
  BeginStep(StepKind::turn, k.keysym.scancode, k.repeat != 0);
  StoreAngle(Mod(int64_t{flagAngle} + d, 360));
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

// The save command; true when the points are in the file, which the history then knows.
bool Save() {
  if (!SaveModel()) return false;
  AfterSave();
  return true;
}

void Copy() {
  if (const Point* p = CurPoint()) {
    clipPoint = *p;
    clipHeld = true;
  }
}

void Paste() {
  PointRef r = CurRef();
  if (r.anim == noRef || !clipHeld) return;
  BeginStep(StepKind::paste);
  StorePoint(r, clipPoint);
  EndStep();
  GetPosition();
}

// The hand is at the same place whatever the weapon: the selected weapon's points of the shown
// animation go to every other weapon that has points there, frame by frame.
void ApplyToAll() {
  if (flagMode || curWeap < 0) return;
  const Vec<Point>& src = anim[curAnim].weap[curWeap].points;
  if (src.empty()) return;
  BeginStep(StepKind::applyAll);
  for (int w = 0; w < numWeaps; ++w) {
    if (w == curWeap || anim[curAnim].weap[w].points.empty()) continue;
    for (int f = 0; f < src.Length(); ++f)
      StorePoint(PointRef{static_cast<int8_t>(curAnim), static_cast<int8_t>(w), f}, src[f]);
  }
  EndStep();
}

enum Answer : int32_t { saveAndQuit, quitWithoutSaving, cancel };

// Quitting with unsaved edits asks first. Where no box can be shown the editor quits as it
// always did, and says what was lost.
void AskQuit() {
  if (quit) return;
  if (!Unsaved()) {
    quit = true;
    return;
  }
  static const MekSDL::MessageBoxButton buttons[] = {
      {MekSDL::returnKeyDefault, saveAndQuit, u"Save and quit"},
      {0, quitWithoutSaving, u"Quit without saving"},
      {MekSDL::escapeKeyDefault, cancel, u"Cancel"},
  };
  int32_t chosen = cancel;
  if (!MekSDL::ShowMessageBox(MekSDL::messageWarning | MekSDL::buttonsLeftToRight, window,
                              u"Unsaved edits",
                              u"The model's points or flag have changed since they were last "
                              u"loaded or saved.",
                              buttons, 3, chosen)) {
    Log::String(u"no message box could be shown: unsaved point edits discarded");
    Log::Ln();
    quit = true;
    return;
  }
  switch (chosen) {
    case saveAndQuit:
      if (Save()) {
        quit = true;
      } else {
        Log::String(u"not quitting: the point edits were not saved");
        Log::Ln();
      }
      break;
    case quitWithoutSaving:
      quit = true;
      break;
    default:
      break;  // Cancel, or the box closed: the editor goes on
  }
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
void CommandKey(int32_t sc, MekBase::Set mod) {
  switch (sc) {
    case MekSDL::O:
      LoadModelConfig();
      AfterLoad();
      break;
    case MekSDL::Q:
      AskQuit();
      break;
    case MekSDL::R:
      LoadModelTextures();
      break;
    case MekSDL::S:
      Save();
      break;
    case MekSDL::Minus:
      mdlScale = std::max(mdlScale - 1, 1);
      break;
    case MekSDL::Equals:
      mdlScale = mdlScale + 1;
      break;
    case MekSDL::Z:
      if ((mod & MekSDL::ModLshift).Empty()) {
        Undo();
      } else {
        Redo();
      }
      break;
    case MekSDL::Y:
      Redo();
      break;
    case MekSDL::C:
      Copy();
      break;
    case MekSDL::V:
      Paste();
      break;
    case MekSDL::A:
      ApplyToAll();
      break;
    default:
      break;
  }
}

void PlainKey(const MekSDL::KeyDown& k) {
  const int32_t sc = k.keysym.scancode;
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
      Turn(k, -1);
      break;
    case MekSDL::E:
      Turn(k, 1);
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
      Nudge(k, -1, 0);
      break;
    case MekSDL::D:
    case MekSDL::L:
    case MekSDL::Right:
      Nudge(k, 1, 0);
      break;
    case MekSDL::W:
    case MekSDL::K:
    case MekSDL::Up:
      Nudge(k, 0, -1);
      break;
    case MekSDL::S:
    case MekSDL::J:
    case MekSDL::Down:
      Nudge(k, 0, 1);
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
void KeyPress(const MekSDL::KeyDown& k) {
  const MekBase::Set mod = k.keysym.mod;
  if (!(mod & MekSDL::ModRshift).Empty()) {
    TextScaleKey(k.keysym.scancode);
  } else if (!(mod & MekSDL::ModLctrl).Empty()) {
    CommandKey(k.keysym.scancode, mod);
  } else {
    PlainKey(k);
  }
}

}  // namespace

void EventHandler::Handle(const MekSDL::Event& ev) {
  if (dynamic_cast<const MekSDL::Quit*>(&ev)) {
    AskQuit();
  } else if (dynamic_cast<const MekSDL::WindowSizeChanged*>(&ev)) {
    Setup();
  } else if (dynamic_cast<const MekSDL::MouseButtonDown*>(&ev)) {
    EndStep();
    GetPosition();
    motion = false;
  } else if (auto* up = dynamic_cast<const MekSDL::MouseButtonUp*>(&ev)) {
    // a click without motion places the point; a drag has already moved it, and ends here
    if (!motion) {
      BeginStep(StepKind::click);
      SetPosition(double(up->x) / mdlScale, double(up->y) / mdlScale, false);
    }
    EndStep();
  } else if (auto* mm = dynamic_cast<const MekSDL::MouseMotion*>(&ev)) {
    if (!mm->state.Empty()) {
      BeginStep(StepKind::drag, 0, true);
      SetPosition(double(mm->xrel) / mdlScale, double(mm->yrel) / mdlScale, true);
      motion = true;
    }
  } else if (auto* kd = dynamic_cast<const MekSDL::KeyDown*>(&ev)) {
    KeyPress(*kd);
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
    mx = x - MekBase::FloorDiv(wx, mdlScale);
    my = y - MekBase::FloorDiv(wy, mdlScale);
  }
  StorePoint(CurRef(), Point{Whole(mx), Whole(my)});
}

}  // namespace GbModelEdit
