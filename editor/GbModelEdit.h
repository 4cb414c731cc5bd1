// The model editor: start-up and the frame loop, input and point editing, the key help, drawing
// of the scene, saving the model description, the recovery journal, watching the model's files,
// drawing primitives and the font. Loading is the model library's (GbModelEditLoad.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "GbModelEditLoad.h"
#include "GbModelEditState.h"
#include "MekGL.h"
#include "MekSDL.h"

namespace GbModelEdit {

// ---- start-up and the loop ----

// The window's title, and the one it shows while there are unsaved edits.
inline constexpr char16_t windowTitle[] = u"Grimblast Model Editor";
inline constexpr char16_t unsavedTitle[] = u"Grimblast Model Editor *";
// The window's size when it opens.
constexpr int32_t firstWinW = 640, firstWinH = 480;
// The pause after each picture: the pace of the loop, which the preview animation counts.
constexpr uint32_t framePause = 27;
// The longest sleep while nothing changes, so that the loop looks at its flags at least this
// often (milliseconds).
constexpr uint32_t idleWake = 100;

// The editor's GL loader: every entry point comes from the window service.
struct GLHook : MekGL::LoaderHook {
  void* GetAddress(const char* name) override;
};

// The editor's only input.
struct EventHandler : MekSDL::EventHandler {
  void Handle(const MekSDL::Event& ev) override;
};

void Main();  // never returns: ends the process with its status
// The start step after the argument: GL attributes, window, context and the GL binding. False
// after the one-line message of the step that failed; a failed step stops the sequence.
bool OpenGL();
void Loop();  // until quit
// What becomes of the unsaved point edits when the editor ends without asking (a signal, a lost
// display, no box to ask in): every such line says it in these words.
const char16_t* UnsavedFate();
// When SIGTERM or SIGHUP has come: the line that says so and what was lost, and quit; true then
// (once).
bool QuitOnSignal();
void Setup();
void Update();

// ---- input and point editing ----
void GetPosition();
void SetPosition(double x, double y, bool rel);

// Which modifiers choose a key's binding: right Shift the text scale, else left Ctrl the
// commands, else the plain keys (left Shift, right Ctrl, Alt and the locks choose no group);
// anyMods acts whatever is held.
enum class KeyGroup : int8_t { anyMods, plain, command, text };
KeyGroup GroupOf(MekBase::Set mod);

constexpr int maxBindingKeys = 10;
// One row of the key table: what dispatches a key and what the key help says of it. No group
// holds a scancode twice.
struct Binding {
  KeyGroup group;
  std::array<int16_t, maxBindingKeys> keys;  // scancodes; Unknown (0) fills; none: the mouse
  const char16_t* label;                     // the keys as the help writes them
  const char16_t* does;
  void (*act)(const MekSDL::KeyDown& k);  // null for the mouse, which Handle serves itself
};
// The key table, in the help's order.
std::span<const Binding> Bindings();

// ---- the key help (F1) ----

// The help's rows for a panel of `cols` x `rows` character cells: its title, then the bindings
// by group in as many columns as fit side by side. When they do not all fit, those that do and
// a last row that says so. No row is longer than `cols`; none at all for no room.
std::vector<std::u16string> HelpRows(int32_t cols, int32_t rows);
// Over the scene, while helpShown: the rows on a light panel, in the font at the text scale.
void DrawHelp();

// ---- the editing history ----

// What made a step. Steps of the same kind and key (a nudge's or a turn's scancode) merge while
// the later ones ask to.
enum class StepKind : int8_t { other, click, drag, nudge, nudgeAll, turn, paste, applyAll };

// Opens a step, ending the open one first unless `merge` is set and it is of the same kind and
// key.
void BeginStep(StepKind kind, int32_t key = 0, bool merge = false);
// Ends the open step; a step that changed nothing is not kept.
void EndStep();
// Stores v into the point at r (nothing for noRef) as part of the open step, opening one if
// none is open; likewise the flag's angle.
void StorePoint(PointRef r, Point v);
void StoreAngle(int32_t a);
// Undo and redo the last step or the next one, with the selection it was made in; playback stops.
void Undo();
void Redo();
// After a load, successful or not: a new history (the point lists may have new lengths). After a
// successful save: the title follows.
void AfterLoad();
void AfterSave();
// The window's title shows whether there are unsaved edits (Unsaved).
void UpdateTitle();
// Editing from scratch: no steps, nothing copied, and the title as a new window has it.
void ResetEditing();
// After the events of one iteration of the loop, before its picture: the title and the
// recovery journal follow the edits; `now` is a monotonic clock in milliseconds.
void FollowEdits(uint64_t now);

// ---- the recovery journal ----
// While there are unsaved point edits they are also kept in a journal outside the model, so that
// an editor that ends without its orderly end (killed, a trap report, a lost display) loses at
// most the edit being made; the next start on the model puts them back.

// After the first load: takes the model's journal. One that another editor holds is left alone
// (this editor then keeps none); one that cannot be read is set aside; a readable one's edits
// come back as unsaved edits, one step of the history, with one log line. The orderly end of
// the process removes the journal from then on, unless KeepJournal was called.
void StartJournal();
// The edits of the model shown are saved or given up, and another model is opened: its journal
// goes now. True when this run keeps journals: StartJournal then takes the other model's.
bool DropJournal();
// A point, or at angleRef the flag's angle (in v.x), now holds v: it goes into the next record.
void JournalChange(PointRef r, Point v);
// The points may have been replaced (a load): the journal is written anew from the state.
void JournalAfresh();
// Once per iteration, before the picture: what changed goes into the journal, or the journal
// goes when nothing is `unsaved`; a write is synced once the last sync is a second old.
void TickJournal(bool unsaved, uint64_t now);
// An end that is not the orderly one (a trap report, a lost display): the journal stays for the
// next start. What became of the edits, for the end's log line: "unsaved point edits kept for
// recovery", "unsaved point edits lost" (no journal could be kept) or "no unsaved point edits".
const char16_t* KeepJournal();

// ---- watching the model's files ----

// A burst of changes ends after quietTime milliseconds without one; a file still open for
// writing then waits for its close, or for writeGrace milliseconds without a change.
constexpr int64_t quietTime = 100;
constexpr int64_t writeGrace = 2000;
// Turns watching on or off, with its log line. Where the system cannot watch, one line says why
// and watching stays off.
void SetWatching(bool on);
bool Watching();
// Takes what the watch service saw and, once a burst has ended, loads again what it changed:
// the pictures, and MODEL.txt when that loses no unsaved point edit. True when the picture may
// have changed.
bool WatchStep();
// How long the loop may wait for an event: `longest`, or less when a burst ends sooner.
uint32_t WatchWait(uint32_t longest);
// The model directory is another one: its folders are watched in place of the old ones.
void WatchModelAgain();
// A save merged what another program had written into MODEL.txt: the file now holds more than
// the editor shows, and while watching it is loaded once the burst ends (unless there are
// unsaved point edits by then).
void WatchSavedMerge();

// ---- scene drawing ----
// The overlays, off at start: the point's path through the shown animation (P), and the onion
// skin, the frames before and after the shown one, faint, behind it (O).
extern bool showPath;
extern bool showOnion;
void Draw();
// The onion skin, drawn by Draw on the cleared picture; its composed frames are kept until they
// change or ForgetOnion lets them go (while GL is there to delete their texture).
void DrawOnion();
void ForgetOnion();
// Lays the texels of `src` (srcStride a row) at columns cols[0, w) of rows rows[0, h), each
// multiplied by the colour tint (0 to 255 a channel), over dst (dstStride a row) as blending
// lays a texel over what is there; dst's alpha becomes that of both together.
void LayOver(uint32_t* dst, int32_t dstStride, const uint32_t* src, int32_t srcStride,
             const int32_t* cols, int32_t w, const int32_t* rows, int32_t h,
             const uint32_t (&tint)[3]);
void DrawState();

// ---- saving ----
// (What saves compare against, `saved`, is part of the state.)

// false (after one log line) when there is no description to save or the values could not be
// put into it; the caller then writes nothing
bool UpdateConfig();
// Saves the editor's values into the file at `path` as it is on disk now, by the three-way
// rules against the baseline, keeping every byte of it that no written value replaces.
// False (after the log lines saying why) when nothing was written: the file is then unchanged.
bool WriteConfig(const char16_t* path);
// The save command: the points into the description, then into srcPath/TEXT/MODEL.txt. False
// (after the log lines saying why) when nothing was saved.
bool SaveModel();

// ---- drawing primitives and the bitmap font ----
constexpr MekBase::Set mirrorX{0};  // left to right
constexpr MekBase::Set mirrorY{1};  // top to bottom

// A line segment from (x0, y0) to (x1, y1).
struct Segment {
  int32_t x0, y0, x1, y1;
};

// Draws the source rectangle of a texture, magnified, turned about its centre, tinted and
// mirrored; the arguments by name, so that a call says what each number is:
// DrawSprite({.tex = t, .x = 10, .y = 20, .fw = 4, .fh = 2, .sw = 5, .sh = 5}). What a call leaves
// out is the source's corner (0, 0), scale 1, no turn, white and no mirroring.
struct SpriteArgs {
  TexRef tex;
  int32_t x = 0, y = 0;                    // top-left corner of the drawn rectangle
  int32_t fx = 0, fy = 0, fw = 0, fh = 0;  // the source rectangle, in texels
  int32_t sw = 1, sh = 1;                  // magnification
  int32_t angle = 0;                       // degrees, clockwise on the screen
  double cr = 1, cg = 1, cb = 1, ca = 1;   // the colour the texels are multiplied by
  MekBase::Set flags = {};                 // mirrorX, mirrorY
};
void DrawSprite(const SpriteArgs& a);
void DrawText(const char16_t* str, int32_t x, int32_t y);
// `n` lines of text in one batch, the first at (x, y), each next one dy lower.
void DrawTextLines(const char16_t* const* lines, int32_t n, int32_t x, int32_t y, int32_t dy);
void TextSize(const char16_t* str, int32_t& w, int32_t& h);
void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t s, double r, double g,
              double b, double a);
// `n` segments of one width and colour, each drawn on its own.
void DrawLines(const Segment* segs, int32_t n, int32_t s, double r, double g, double b, double a);
void DrawRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t s, double r, double g,
              double b, double a);
// The rectangle from (x0, y0) to (x1, y1) filled with one colour.
void FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double r, double g, double b,
              double a);
// `n` filled rectangles of one colour, in window pixels, in one batch; blended unless opaque.
void FillRects(const Rect* rects, int32_t n, double r, double g, double b, double a);

}  // namespace GbModelEdit
