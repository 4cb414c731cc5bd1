// The editing history: each change of the points or of the flag's angle is a step that can be
// undone and redone, with the selection it was made in; and the window's title, which shows
// whether the points and the flag differ from those last loaded or saved.
#include <cstddef>
#include <deque>
#include <new>
#include <unordered_map>
#include <vector>

#include "GbModelEdit.h"
#include "Log.h"
#include "MekBase.h"

namespace GbModelEdit {

namespace {

// Enough for a long session; the oldest steps go first.
constexpr size_t maxSteps = 10000;

// One point of a step. A point changed again after another one gets a second entry, unless the
// step is indexed (below), so the entries are undone from the last and redone from the first.
struct Change {
  PointRef at;
  Point before, after;
};

// What the modder was looking at when the step was made.
struct Selection {
  int32_t anim = 0, frame = 0, weap = 0;
  bool flagMode = false;
};

struct Step {
  StepKind kind = StepKind::other;
  int32_t key = 0;
  Selection sel;
  std::vector<Change> changes;
  bool turned = false;
  int32_t angleBefore = 0, angleAfter = 0;
};

std::deque<Step> steps;  // steps[0, done) can be undone, steps[done, end) redone
size_t done = 0;
Step open;  // the step being made
bool isOpen = false;
// Once the open step merges a repeat, where it keeps the last entry of each point it changed:
// the repeats of a held key that moves the point of every frame change the same entries again,
// rather than adding as many each time.
std::unordered_map<uint64_t, size_t> openLast;
bool indexed = false;

uint64_t Key(const PointRef& r) {
  return uint64_t{static_cast<uint8_t>(r.anim)} << 40 |
         uint64_t{static_cast<uint8_t>(r.weap)} << 32 | static_cast<uint32_t>(r.frame);
}

void Unindex() {
  if (!openLast.empty()) std::unordered_map<uint64_t, size_t>().swap(openLast);
  indexed = false;
}

// Without the index (no memory for it) every change of a point after another one's is an entry
// of its own, which is as right, only larger.
void Index() {
  try {
    for (size_t i = 0; i < open.changes.size(); ++i) openLast[Key(open.changes[i].at)] = i;
    indexed = true;
  } catch (const std::bad_alloc&) {
    Unindex();
  }
}

bool titleUnsaved = false;  // what the title shows
bool changed = false;       // points, flag or saved values changed since Unsaved was asked
bool unsaved = false;       // what it answered

void OutOfMemory(const char16_t* what) {
  Log::String(u"error: not enough memory ");
  Log::String(what);
  Log::Ln();
}

void Forget() {
  std::deque<Step>().swap(steps);
  done = 0;
  open = Step{};
  isOpen = false;
  Unindex();
}

Selection Current() { return Selection{curAnim, curFrame, curWeap, flagMode}; }

void Open(StepKind kind, int32_t key) {
  open = Step{};
  open.kind = kind;
  open.key = key;
  open.sel = Current();
  isOpen = true;
  Unindex();
}

// Drops the entries that ended where they started; false when nothing is left.
bool Prune(Step& s) {
  std::erase_if(s.changes, [](const Change& c) { return c.before == c.after; });
  if (s.turned && s.angleBefore == s.angleAfter) s.turned = false;
  return !s.changes.empty() || s.turned;
}

// What undoing and redoing put back goes into the journal like any change.
void Put(PointRef r, Point v) {
  *PointAt(r) = v;
  JournalChange(r, v);
}

void PutAngle(int32_t a) {
  flagAngle = a;
  JournalChange(PointRef{angleRef, 0, 0}, Point{a, 0});
}

// Undoing or redoing shows the step where it was made, still.
void Show(const Selection& sel) {
  curAnim = sel.anim;
  curFrame = sel.frame;
  curWeap = sel.weap;
  flagMode = sel.flagMode;
  animate = false;
  curDelay = 0;
  GetPosition();
  changed = true;
}

}  // namespace

void BeginStep(StepKind kind, int32_t key, bool merge) {
  if (isOpen && merge && open.kind == kind && open.key == key) {
    if (!indexed) Index();
    return;
  }
  EndStep();
  Open(kind, key);
}

void EndStep() {
  if (!isOpen) return;
  isOpen = false;
  Unindex();
  if (!Prune(open)) return;
  try {
    // A new change drops what could have been redone.
    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(done), steps.end());
    steps.push_back(std::move(open));
    if (steps.size() > maxSteps) steps.pop_front();
    done = steps.size();
  } catch (const std::bad_alloc&) {
    Forget();
    OutOfMemory(u"for the undo history: it starts afresh");
  }
  open = Step{};
}

void StorePoint(PointRef r, Point v) {
  Point* p = PointAt(r);
  if (p == nullptr) return;
  if (!isOpen) Open(StepKind::other, 0);
  std::vector<Change>& ch = open.changes;
  auto last = indexed ? openLast.find(Key(r)) : openLast.end();
  if (!ch.empty() && ch.back().at == r) {
    ch.back().after = v;
  } else if (last != openLast.end()) {
    ch[last->second].after = v;
  } else if (!(*p == v)) {
    try {
      ch.push_back(Change{r, *p, v});
      if (indexed) openLast[Key(r)] = ch.size() - 1;
    } catch (const std::bad_alloc&) {
      Forget();
      OutOfMemory(u"for the undo history: it starts afresh");
    }
  }
  if (!(*p == v)) JournalChange(r, v);
  *p = v;
  changed = true;
}

void StoreAngle(int32_t a) {
  if (!isOpen) Open(StepKind::other, 0);
  if (!open.turned) {
    open.turned = true;
    open.angleBefore = flagAngle;
  }
  open.angleAfter = a;
  if (a != flagAngle) JournalChange(PointRef{angleRef, 0, 0}, Point{a, 0});
  flagAngle = a;
  changed = true;
}

void Undo() {
  EndStep();
  if (done == 0) return;
  const Step& s = steps[--done];
  for (auto c = s.changes.rbegin(); c != s.changes.rend(); ++c) Put(c->at, c->before);
  if (s.turned) PutAngle(s.angleBefore);
  Show(s.sel);
}

void Redo() {
  EndStep();
  if (done == steps.size()) return;
  const Step& s = steps[done++];
  for (const Change& c : s.changes) Put(c.at, c.after);
  if (s.turned) PutAngle(s.angleAfter);
  Show(s.sel);
}

void AfterLoad() {
  // The arrays may have new lengths: no step of the old ones applies, nor any journal record.
  Forget();
  JournalAfresh();
  changed = true;
}

void AfterSave() { changed = true; }

void UpdateTitle() {
  if (changed) {
    changed = false;
    unsaved = Unsaved();
  }
  if (!window || unsaved == titleUnsaved) return;
  titleUnsaved = unsaved;
  window->SetTitle(unsaved ? unsavedTitle : windowTitle);
}

void FollowEdits(uint64_t now) {
  UpdateTitle();
  TickJournal(unsaved, now);
}

void ResetEditing() {
  Forget();
  clipPoint = Point{};
  clipHeld = false;
  titleUnsaved = false;
  changed = false;
  unsaved = false;
}

}  // namespace GbModelEdit
