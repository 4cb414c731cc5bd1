// The editor's input: quitting (asking first when there are unsaved edits), resizing, the mouse
// placing and dragging the current point, the wheel's model scale, a model directory dropped
// onto the window, and the key bindings, one table that the key help shows too; each change of a
// point a step of the history. Keys are told apart by scancode so they stay on the same physical
// keys with any keyboard layout.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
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

// Never below 1; in 64 bits, so that any number of wheel steps stays in range.
void ScaleModel(int64_t d) {
  mdlScale = static_cast<int32_t>(std::clamp<int64_t>(int64_t{mdlScale} + d, 1, INT32_MAX));
}

// The repeats of a held key merge into the step of its first press.
void Nudge(const MekSDL::KeyDown& k, double dx, double dy) {
  BeginStep(StepKind::nudge, k.keysym.scancode, k.repeat != 0);
  GetPosition();  // whatever fraction a drag left, a nudge moves by exactly one pixel
  SetPosition(dx, dy, true);
}

// Left Ctrl with an arrow: the point being edited moves in every frame of the shown animation,
// each point clamped as a nudge clamps it; in flag mode the flag point moves as a nudge moves it.
// A held key and its repeats are one step, as a nudge's are.
void NudgeAll(const MekSDL::KeyDown& k, double dx, double dy) {
  BeginStep(StepKind::nudgeAll, k.keysym.scancode, k.repeat != 0);
  const PointRef r = CurRef();
  if (r.anim == noRef || r.anim == flagRef) {
    GetPosition();
    SetPosition(dx, dy, true);
    return;
  }
  const Vec<Point>& points = anim[r.anim].weap[r.weap].points;
  for (int32_t f = 0; f < points.Length(); ++f) {
    const Point p = points[f];
    StorePoint(PointRef{r.anim, r.weap, f}, Point{Whole(p.x + dx), Whole(p.y + dy)});
  }
  GetPosition();
}

void NudgeAllKey(const MekSDL::KeyDown& k) {
  const int32_t sc = k.keysym.scancode;
  const int32_t dx = sc == MekSDL::Left ? -1 : sc == MekSDL::Right ? 1 : 0;
  const int32_t dy = sc == MekSDL::Up ? -1 : sc == MekSDL::Down ? 1 : 0;
  NudgeAll(k, dx, dy);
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

enum Answer : int32_t { saveFirst, dropEdits, cancel };

// What became of unsaved edits before quitting or opening another model.
enum class Outcome { go, stay, notSaved, noBox };

// Asks whether to save the unsaved edits first (`saveText`), drop them (`dropText`) or cancel;
// a save chosen is made here. A quit signal, before the box or while it is open, quits with its
// line and asks nothing.
Outcome AskUnsaved(const char16_t* saveText, const char16_t* dropText) {
  const MekSDL::MessageBoxButton buttons[] = {
      {MekSDL::returnKeyDefault, saveFirst, saveText},
      {0, dropEdits, dropText},
      {MekSDL::escapeKeyDefault, cancel, u"Cancel"},
  };
  int32_t chosen = cancel;
  if (!MekSDL::ShowMessageBox(MekSDL::messageWarning | MekSDL::buttonsLeftToRight, window,
                              u"Unsaved edits",
                              u"The model's points or flag have changed since they were last "
                              u"loaded or saved.",
                              buttons, 3, chosen))
    return QuitOnSignal() ? Outcome::stay : Outcome::noBox;  // the signal ended the box
  switch (chosen) {
    case saveFirst:
      return Save() ? Outcome::go : Outcome::notSaved;
    case dropEdits:
      return Outcome::go;
    default:
      return Outcome::stay;  // Cancel, or the box closed: the editor goes on
  }
}

void Say(const char16_t* msg, const char16_t* p0 = u"") {
  Log::ParamMsg(msg, p0, u"", u"");
  Log::Ln();
}

// Quitting with unsaved edits asks first. Where no box can be shown the editor quits as it
// always did, and says what was lost.
void AskQuit() {
  if (quit) return;
  if (!Unsaved()) {
    quit = true;
    return;
  }
  switch (AskUnsaved(u"Save and quit", u"Quit without saving")) {
    case Outcome::noBox:
      Say(u"no message box could be shown: ^0", UnsavedFate());
      quit = true;
      break;
    case Outcome::notSaved:
      Say(u"not quitting: the point edits were not saved");
      break;
    case Outcome::go:
      quit = true;
      break;
    case Outcome::stay:
      break;
  }
}

void Reload() {
  LoadModelConfig();
  AfterLoad();
}

void NotAModel(const char16_t* what) {
  Say(u"dropped ^0 is not a model directory (no TEXT/MODEL.txt): nothing opened", what);
}

// The model directory `file` (its bytes as a command line holds them) opened in place of the one
// shown, as if it had been named at start. Unsaved edits are asked about as for quitting; where
// no box can be shown they are kept and nothing is opened.
void OpenDropped(const std::string& file) {
  const std::u16string path = MekBase::FromBytes(file.c_str());
  struct stat st {};
  const std::string desc = file + "/TEXT/MODEL.txt";
  if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      stat(desc.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    NotAModel(path.c_str());
    return;
  }
  if (path.size() >= nameLen) {
    Say(u"dropped ^0: model directory name longer than 255 characters, nothing opened",
        path.c_str());
    return;
  }
  if (Unsaved()) {
    switch (AskUnsaved(u"Save and open", u"Open without saving")) {
      case Outcome::noBox:
        Say(u"no message box could be shown: ^0 not opened, the unsaved point edits are kept",
            path.c_str());
        return;
      case Outcome::notSaved:
        Say(u"not opening ^0: the point edits were not saved", path.c_str());
        return;
      case Outcome::stay:
        return;
      case Outcome::go:
        break;
    }
  }
  const bool journal = DropJournal();
  // As at start: nothing of the model shown stays, so that a description that does not load
  // leaves nothing to save into the new model's file.
  EmptyModel();
  MekBase::Copy(srcPath, nameLen, path.c_str());
  WatchModelAgain();  // before it loads, as at start
  Reload();
  if (journal) StartJournal();  // the edits a crash left of the model opened come back
}

void Weapon(const MekSDL::KeyDown& k) {
  const int32_t sc = k.keysym.scancode;
  curWeap = sc == MekSDL::SCANCODE_1   ? noWeap
            : sc == MekSDL::SCANCODE_0 ? 8
            : sc == MekSDL::Minus      ? 9
                                       : sc - MekSDL::SCANCODE_2;
}

// Left Ctrl + Z undoes; with left Shift as well it redoes.
void UndoKey(const MekSDL::KeyDown& k) {
  if ((k.keysym.mod & MekSDL::ModLshift).Empty()) {
    Undo();
  } else {
    Redo();
  }
}

using K = const MekSDL::KeyDown&;
using G = KeyGroup;
namespace S = MekSDL;

// Every binding, in the order of the key help. A new binding is one more row: its group, its
// scancodes, the help's words for it and what it does; the help shows it from then on.
const Binding bindings[] = {
    {G::anyMods, {S::F1}, u"F1", u"Show or hide this help", [](K) { helpShown = !helpShown; }},
    {G::anyMods, {S::Escape}, u"Escape", u"Hide this help", [](K) { helpShown = false; }},
    {G::plain, {}, u"Click", u"Place the point there", nullptr},
    {G::plain, {}, u"Drag", u"Move the point", nullptr},
    {G::plain, {}, u"Wheel", u"Larger / smaller model", nullptr},
    {G::plain,
     {S::Leftbracket, S::Rightbracket},
     u"[ / ]",
     u"Previous / next animation",
     [](K k) { StepAnim(k.keysym.scancode == S::Leftbracket ? -1 : 1); }},
    {G::plain, {S::Backspace}, u"Backspace", u"Previous frame", [](K) { StepFrame(-1); }},
    {G::plain, {S::Return}, u"Return", u"Next frame", [](K) { StepFrame(1); }},
    {G::plain, {S::Space}, u"Space", u"Play or stop", [](K) { animate = !animate; }},
    {G::plain, {S::Grave}, u"`", u"Flag mode on or off", [](K) { flagMode = !flagMode; }},
    {G::plain, {S::P}, u"P", u"Point path on or off", [](K) { showPath = !showPath; }},
    {G::plain, {S::O}, u"O", u"Onion skin on or off", [](K) { showOnion = !showOnion; }},
    {G::plain,
     {S::Q, S::E},
     u"Q / E",
     u"Turn flag back / forward",
     [](K k) { Turn(k, k.keysym.scancode == S::Q ? -1 : 1); }},
    {G::plain, {S::SCANCODE_1}, u"1", u"No weapon", Weapon},
    {G::plain,
     {S::SCANCODE_2, S::SCANCODE_3, S::SCANCODE_4, S::SCANCODE_5, S::SCANCODE_6, S::SCANCODE_7,
      S::SCANCODE_8, S::SCANCODE_9, S::SCANCODE_0, S::Minus},
     u"2..9, 0, -",
     u"Weapon CSaw ... Flm",
     Weapon},
    {G::plain,
     {S::A, S::H, S::Left},
     u"A, H, Left",
     u"Point one pixel left",
     [](K k) { Nudge(k, -1, 0); }},
    {G::plain,
     {S::D, S::L, S::Right},
     u"D, L, Right",
     u"Point one pixel right",
     [](K k) { Nudge(k, 1, 0); }},
    {G::plain,
     {S::W, S::K, S::Up},
     u"W, K, Up",
     u"Point one pixel up",
     [](K k) { Nudge(k, 0, -1); }},
    {G::plain,
     {S::S, S::J, S::Down},
     u"S, J, Down",
     u"Point one pixel down",
     [](K k) { Nudge(k, 0, 1); }},
    {G::plain,
     {S::R},
     u"R",
     u"New mask tint",
     [](K) {
       Mr = RandomShade();
       Mg = RandomShade();
       Mb = RandomShade();
     }},
    {G::plain,
     {S::B},
     u"B",
     u"New background colour",
     [](K) {
       Br = RandomShade();
       Bg = RandomShade();
       Bb = RandomShade();
     }},
    {G::command,
     {S::Left, S::Right, S::Up, S::Down},
     u"Arrows",
     u"Point in every frame",
     NudgeAllKey},
    {G::command, {S::Z}, u"Z", u"Undo (left Shift: redo)", UndoKey},
    {G::command, {S::Y}, u"Y", u"Redo", [](K) { Redo(); }},
    {G::command, {S::C}, u"C", u"Copy the point", [](K) { Copy(); }},
    {G::command, {S::V}, u"V", u"Paste the point", [](K) { Paste(); }},
    {G::command, {S::A}, u"A", u"Points to all weapons", [](K) { ApplyToAll(); }},
    {G::command, {S::S}, u"S", u"Save into MODEL.txt", [](K) { Save(); }},
    {G::command, {S::O}, u"O", u"Reload the model", [](K) { Reload(); }},
    {G::command, {S::R}, u"R", u"Reload the textures", [](K) { LoadModelTextures(); }},
    {G::command, {S::W}, u"W", u"Watching on or off", [](K) { SetWatching(!Watching()); }},
    {G::command,
     {S::Minus, S::Equals},
     u"- / =",
     u"Smaller / larger model",
     [](K k) { ScaleModel(k.keysym.scancode == S::Minus ? -1 : 1); }},
    {G::command, {S::Q}, u"Q", u"Quit", [](K) { AskQuit(); }},
    {G::text,
     {S::Minus, S::Equals},
     u"- / =",
     u"Smaller / larger text",
     [](K k) {
       textScale = k.keysym.scancode == S::Minus ? std::max(textScale - 1, 1) : textScale + 1;
     }},
};

bool Holds(const Binding& b, int32_t sc) {
  for (int16_t k : b.keys)
    if (k != MekSDL::Unknown && k == sc) return true;
  return false;
}

// The first binding of group g for the key; there is at most one.
const Binding* Find(KeyGroup g, int32_t sc) {
  for (const Binding& b : bindings)
    if (b.group == g && Holds(b, sc)) return &b;
  return nullptr;
}

void KeyPress(const MekSDL::KeyDown& k) {
  const int32_t sc = k.keysym.scancode;
  const Binding* b = Find(G::anyMods, sc);
  if (b == nullptr) b = Find(GroupOf(k.keysym.mod), sc);
  if (b != nullptr && b->act != nullptr) b->act(k);
}

// A step away from the user is one larger, as left Ctrl + = is; a flipped wheel reports its steps
// the other way round.
void WheelTurn(const MekSDL::MouseWheel& w) {
  const int32_t steps = w.direction == 1 ? -w.y : w.y;
  ScaleModel(steps);
}

}  // namespace

std::span<const Binding> Bindings() { return bindings; }

KeyGroup GroupOf(MekBase::Set mod) {
  if (!(mod & MekSDL::ModRshift).Empty()) return KeyGroup::text;
  if (!(mod & MekSDL::ModLctrl).Empty()) return KeyGroup::command;
  return KeyGroup::plain;
}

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
  } else if (auto* mw = dynamic_cast<const MekSDL::MouseWheel*>(&ev)) {
    WheelTurn(*mw);
  } else if (auto* df = dynamic_cast<const MekSDL::DropFile*>(&ev)) {
    OpenDropped(df->file);
  } else if (auto* dt = dynamic_cast<const MekSDL::DropText*>(&ev)) {
    NotAModel(MekBase::FromBytes(dt->text.c_str()).c_str());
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
