// The editing history and what builds on it, driven through the event handler with whole-state
// snapshots: every kind of step undone and redone, repeats merging, redo dropped by a new change,
// the selection brought back, the bound on the history, a reload starting afresh; copy and
// paste, one weapon's points for all; the unsaved state in the title; the quit prompt, with a
// window service whose message box answers as the test says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Files.h"
#include "GL.h"
#include "GbConfig.h"
#include "GbModelEdit.h"
#include "LogRecorder.h"
#include "MekSDL.h"
#include "MekSDLImage.h"
#include "NullSDL.h"
#include "SceneSupport.h"

#ifndef SCENE_DATA_DIR
#error SCENE_DATA_DIR must name the fixture directory
#endif

namespace {

using namespace GbModelEdit;
using namespace SceneTest;
using MekBase::Set;

const Set lctrl = MekSDL::ModLctrl;
const Set lshift = MekSDL::ModLshift;

// ---- a window service whose message box answers as told ----

struct BoxCall {
  uint32_t flags = 0;
  // Kept only to compare with the editor's window. The raw pointer owns nothing, so the record
  // does not keep the window alive and must not be dereferenced later.
  const MekSDL::Window* parent = nullptr;
  std::u16string title, message;
  std::vector<MekSDL::MessageBoxButton> buttons;
  // Each button's text as a string of its own, in the order given, so that a test can compare the
  // words by value.
  std::vector<std::u16string> texts;
};

// Overrides just the message box and leaves the rest of the window service to NullSDL. Each
// request is recorded before it is answered, so a box that "could not be shown" is counted in
// `boxes` too.
struct ScriptedHook : TestSupport::NullSDL {
  bool canShow = true;  // false: the service reports that no box could be shown
  int32_t answer = -1;  // the id of the button "chosen"
  std::vector<BoxCall> boxes;

  bool ShowMessageBox(uint32_t flags, const std::shared_ptr<MekSDL::Window>& parent,
                      const char16_t* title, const char16_t* message,
                      const MekSDL::MessageBoxButton* buttons, int32_t count,
                      int32_t& chosen) override {
    BoxCall c;
    c.flags = flags;
    c.parent = parent.get();
    c.title = title;
    c.message = message;
    for (int32_t i = 0; i < count; ++i) {
      c.buttons.push_back(buttons[i]);
      c.texts.push_back(buttons[i].text);
    }
    boxes.push_back(c);
    // With canShow false the scripted answer is held back: the caller sees -1, the same value as
    // for a box closed without a button, and can tell the two apart only by the returned false.
    chosen = canShow ? answer : -1;
    return canShow;
  }
};

// Installs the hooks on the first call and returns the same object from then on. Both hooks are
// handed over by address, so they are statics that outlive each test. Their settings outlive it as
// well, which is why SetUp puts canShow, answer and boxes back.
ScriptedHook& Service() {
  static ScriptedHook hook;
  static TestSupport::NoImages images;  // a reload logs its sprites as missing and goes on
  static bool installed = false;
  if (!installed) {
    installed = true;
    MekSDL::SetHook(&hook);
    MekSDLImage::SetHook(&images);
  }
  return hook;
}

// ---- events ----

// A key that SDL reports as a repeat of the held one.
void Repeat(int scancode, Set mod = {}) {
  MekSDL::KeyDown ev;
  ev.state = 1;
  ev.repeat = 1;
  ev.keysym.scancode = scancode;
  ev.keysym.mod = mod;
  // A new handler takes each event, so the merging of repeats that the tests expect cannot rest on
  // anything kept in the handler object.
  EventHandler{}.Handle(ev);
}

void UndoKey() { Key(MekSDL::Z, lctrl); }
void RedoKey() { Key(MekSDL::Y, lctrl); }

std::string PointText(const Point& p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

// Gives each test a known model made in memory, with an empty history and nothing unsaved. Tests
// that loop over cases call SetUp again themselves to get the same start for each case, so it has
// to undo whatever an earlier case left behind, the scripted answers included.
class EditTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetState(); }
  void SetUp() override {
    StartRecordingGL();
    ScriptedHook& h = Service();
    h.canShow = true;
    h.answer = -1;
    h.boxes.clear();
    ResetState();
    // Scale and cell corner fix how window positions map to model pixels: (x - 160) / 5 and (y -
    // 80) / 5. A click at (200, 150) is thus model pixel (8, 14), and one at (100, 90) is (-12,
    // 2), outside the cell.
    mdlScale = 5;
    wx = 160;
    wy = 80;
    // Weapon w gets the point (10w + f, 20 + f) in frame f, so weapon 2 in frame 1 has (21, 21).
    // Each weapon and frame has a different point, and a value that lands in the wrong place shows
    // up. The coordinates expected in the tests below follow from this.
    GiveFrames(0, 4, 2);  // StandAnim: 4 frames, points for every weapon
    GiveFrames(1, 3, 1);  // WalkAnim
    GiveFrames(2, 5, 1);  // Die1Anim: frames, never points
    flagPoint = Point{24, 40};
    flagAngle = -20;
    // Has to come last: the frames and flag values set above become the saved ones, against which
    // Unsaved compares. Taken earlier, the test's own setup would count as an unsaved edit.
    TakeSavedValues();  // as loaded
  }
};

// The state an undo or redo is expected to leave: `s` with the selection shown still and the
// edited position reloaded from the point.
Snapshot Shown(Snapshot s) {
  // An undo or redo that finds a step also stops the playback, so both playback values are
  // expected to be 0 whatever they were in `s`.
  s["animate"] = 0;
  s["curDelay"] = 0;
  return s;
}

// ---- each kind of step, undone and redone ----

struct StepCase {
  std::string name;
  // Run before the first snapshot, so what it does is not part of the step. The paste case makes
  // its copy here, since copying leaves no step of its own.
  std::function<void()> prep;  // the selection the step is made in
  std::function<void()> act;   // the events of one step
};

// The lambdas capture nothing and work on the editor's globals. They can therefore be built once
// and run after each SetUp, which puts those globals back.
std::vector<StepCase> StepCases() {
  auto weap2frame1 = [] {
    curWeap = 2;
    curFrame = 1;  // point (21, 21)
  };
  auto flag = [] { flagMode = true; };
  return {
      {"a click", weap2frame1,
       [] {
         // (300, 300) is model pixel (28, 44), away from the (21, 21) the point starts at, so the
         // click is sure to change something.
         Press(300, 300);
         Release(300, 300);
       }},
      {"a whole drag from press to release", weap2frame1,
       [] {
         Press(300, 300);
         // Six motions of (7, -3) add up to (42, -18) window pixels, a bit over 8 model pixels to
         // the right and 3 up at scale 5. The one undo has to take back all six.
         for (int i = 0; i < 6; ++i) Motion(7, -3, Set{MekSDL::ButtonLeft});
         Release(340, 280);
       }},
      {"a nudge", weap2frame1, [] { Key(MekSDL::Right); }},
      {"a held nudge with its repeats", weap2frame1,
       [] {
         Key(MekSDL::Down);
         for (int i = 0; i < 5; ++i) Repeat(MekSDL::Down);
       }},
      {"a nudge of the flag point", flag, [] { Key(MekSDL::A); }},
      {"a click in flag mode in a death animation",
       [] {
         flagMode = true;
         curAnim = die1Anim;
       },
       [] {
         Press(100, 90);
         Release(100, 90);
       }},
      {"a turn of the flag", flag, [] { Key(MekSDL::Q); }},
      {"a held turn with its repeats", flag,
       [] {
         Key(MekSDL::E);
         for (int i = 0; i < 30; ++i) Repeat(MekSDL::E);
       }},
      {"a paste",
       [] {
         // The copy takes (20, 20) and the paste goes to weapon 6 in frame 3, which holds (63,
         // 23), so source and target differ.
         curWeap = 2;
         curFrame = 0;
         Key(MekSDL::C, lctrl);
         curWeap = 6;
         curFrame = 3;
       },
       [] { Key(MekSDL::V, lctrl); }},
      {"an apply to all", weap2frame1, [] { Key(MekSDL::A, lctrl); }},
      {"a move of every frame", weap2frame1, [] { Key(MekSDL::Left, lctrl); }},
      {"a held move of every frame with its repeats", weap2frame1,
       [] {
         Key(MekSDL::Up, lctrl);
         for (int i = 0; i < 7; ++i) Repeat(MekSDL::Up, lctrl);
       }},
      {"a held move of every frame in flag mode", flag,
       [] {
         Key(MekSDL::Right, lctrl);
         for (int i = 0; i < 3; ++i) Repeat(MekSDL::Right, lctrl);
       }},
  };
}

TEST_F(EditTest, EachStepIsUndoneAndRedoneInOneGoWithItsSelection) {
  for (const StepCase& c : StepCases()) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.prep();
    // Loads mx and my from the selected point before the snapshot. An undo reloads them from the
    // point too, and without this call the two states could differ in a stale position alone.
    GetPosition();
    const Snapshot before = Capture();
    c.act();
    GetPosition();
    const Snapshot after = Capture();
    // Guards the checks below: if the events did nothing, `before` and `after` would be equal and
    // the undo and redo comparisons would prove little.
    ASSERT_NE(Diff(after, before), "") << c.name << " changed nothing";

    // Looking elsewhere, with playback on: the undo brings the step's selection back.
    curAnim = walkAnim;
    // Together with the other animation, weapon 7 and the flipped flag mode, this is a selection
    // that none of the cases uses, so it cannot match the expected one by chance.
    curFrame = 2;
    curWeap = 7;
    flagMode = !flagMode;
    animate = true;
    curDelay = 4;
    UndoKey();
    Snapshot expected = Shown(before);
    expected["motion"] = motion;  // a gesture's state is the mouse's, not the history's
    EXPECT_EQ(Diff(Capture(), expected), "") << c.name << ": one undo";

    RedoKey();
    expected = Shown(after);
    expected["motion"] = motion;
    EXPECT_EQ(Diff(Capture(), expected), "") << c.name << ": left Ctrl+Y redoes";

    // `expected` still holds the redone state. This undo only sets up the second key chord, which
    // has to arrive at that same state.
    UndoKey();
    Key(MekSDL::Z, lctrl | lshift);
    EXPECT_EQ(Diff(Capture(), expected), "") << c.name << ": left Ctrl+left Shift+Z redoes";
  }
}

TEST_F(EditTest, SeparatePressesAreSeparateStepsAndOnlyRepeatsMerge) {
  curWeap = 0;
  curFrame = 0;  // (0, 20)
  // The test reads through this reference after each undo, which works only while the editor
  // changes points in place and does not replace the list.
  Point& p = anim[0].weap[0].points[0];
  Key(MekSDL::Right);
  Key(MekSDL::Right);  // a second press, not a repeat
  Repeat(MekSDL::Right);
  Key(MekSDL::Up);
  Repeat(MekSDL::Right);  // a repeat, but another key's step came between
  ASSERT_EQ(PointText(p), "(4, 19)");
  // The five events make four steps: Right to (1, 20), Right with its repeat to (3, 20), Up to (3,
  // 19), and the late repeat to (4, 19). Undone from the end they give the first four texts, and
  // the fifth undo finds nothing left and stays at (0, 20).
  const char* const expected[] = {"(3, 19)", "(3, 20)", "(1, 20)", "(0, 20)", "(0, 20)"};
  for (const char* e : expected) {
    UndoKey();
    EXPECT_EQ(PointText(p), e) << "after one more undo";
  }
}

// A held key's step goes on while the frame changes under it (playback, Return): it holds
// points of several frames, some changed again after others, and undoes and redoes them all.
TEST_F(EditTest, AHeldKeyAcrossFramesIsOneStepWhateverItChanged) {
  struct Case {
    const char* name;
    int sc;
    Set mod;
  } cases[] = {
      {"a nudge", MekSDL::Right, {}},
      {"a move of every frame", MekSDL::Right, lctrl},
  };
  for (const Case& c : cases) {
    SetUp();
    curWeap = 3;
    GetPosition();
    const Snapshot before = Capture();
    Key(c.sc, c.mod);
    Repeat(c.sc, c.mod);
    Key(MekSDL::Return);  // frame 1
    Repeat(c.sc, c.mod);
    Key(MekSDL::Backspace);  // frame 0 again
    Repeat(c.sc, c.mod);
    Repeat(c.sc, c.mod);
    Key(MekSDL::Return);
    Key(MekSDL::Return);  // frame 2
    Repeat(c.sc, c.mod);
    const Snapshot after = Capture();
    // Bound only after this case's SetUp, as the reset and the new frames may replace the list
    // that an earlier case saw.
    const Vec<Point>& p = anim[0].weap[3].points;  // (30 + f, 20 + f) as given
    if (c.mod == lctrl) {
      // The key and its five repeats each move every frame, whichever frame is shown at the time:
      // 1 + 1 + 1 + 2 + 1 = 6 to the right.
      for (int f = 0; f < 4; ++f) EXPECT_EQ(p[f].x, 30 + f + 6) << c.name << ", frame " << f;
    } else {
      // A nudge moves only the frame shown. Frame 0 gets the key, one repeat and later two more,
      // 30 + 4 = 34; frame 1 gets one repeat, 31 + 1 = 32; frame 2 gets one, 32 + 1 = 33. Frame 0
      // is changed again after frame 1, so a step that kept only the latest frame's old value
      // could not restore both.
      EXPECT_EQ(PointText(p[0]), "(34, 20)") << c.name;
      EXPECT_EQ(PointText(p[1]), "(32, 21)") << c.name;
      EXPECT_EQ(PointText(p[2]), "(33, 22)") << c.name;
    }
    UndoKey();
    Snapshot expected = Shown(before);
    EXPECT_EQ(Diff(Capture(), expected), "") << c.name << ": one undo takes back all of it";
    RedoKey();
    expected = Shown(after);
    expected["curFrame"] = 0;  // the step shows where it began
    expected["mx"] = p[0].x;
    expected["my"] = p[0].y;
    EXPECT_EQ(Diff(Capture(), expected), "") << c.name << ": one redo brings it all back";
    UndoKey();
    EXPECT_EQ(Diff(Capture(), Shown(before)), "") << c.name << ": and undoes again";
  }
}

TEST_F(EditTest, ADragStepEndsWithTheReleaseAndAClickIsAStepOfItsOwn) {
  curWeap = 1;
  curFrame = 0;  // (10, 20)
  Point& pt = anim[0].weap[1].points[0];
  // The press lies outside the cell, at model pixel (-32, -16), yet the point does not jump there:
  // a press followed by motion moves the point by the distance dragged. The motions add up to (20,
  // 5) window pixels, which is (4, 1) at scale 5, so (10, 20) becomes (14, 21).
  Press(0, 0);
  Motion(10, 0, Set{MekSDL::ButtonLeft});
  Motion(10, 5, Set{MekSDL::ButtonLeft});
  Release(0, 0);
  Press(0, 0);
  Motion(5, 5, Set{MekSDL::ButtonLeft});  // a second drag
  Release(0, 0);
  Press(200, 150);
  Release(200, 150);  // a click at model pixel (8, 14)
  ASSERT_EQ(PointText(pt), "(8, 14)");
  UndoKey();
  EXPECT_EQ(PointText(pt), "(15, 22)") << "the click";
  UndoKey();
  EXPECT_EQ(PointText(pt), "(14, 21)") << "the second drag";
  UndoKey();
  EXPECT_EQ(PointText(pt), "(10, 20)") << "the first drag, all its motions at once";
}

TEST_F(EditTest, ANewChangeAfterAnUndoDropsWhatCouldHaveBeenRedone) {
  curWeap = 0;
  Point& p = anim[0].weap[0].points[0];  // (0, 20)
  Key(MekSDL::Right);
  Key(MekSDL::Right);
  UndoKey();
  // The point is at (1, 20) here with the second Right waiting to be redone. Down takes it to (1,
  // 21) and drops that Right; if it survived, the redo below would move x to 2.
  Key(MekSDL::Down);  // the new change
  RedoKey();
  EXPECT_EQ(PointText(p), "(1, 21)") << "nothing left to redo";
  UndoKey();
  EXPECT_EQ(PointText(p), "(1, 20)");
  UndoKey();
  EXPECT_EQ(PointText(p), "(0, 20)");
  RedoKey();
  RedoKey();
  EXPECT_EQ(PointText(p), "(1, 21)") << "the redone steps are the first and the new one";
}

TEST_F(EditTest, UndoAndRedoWithNothingToDoChangeNothing) {
  curAnim = walkAnim;
  curFrame = 2;
  animate = true;
  // A running playback makes the check stricter: an undo that finds a step stops it, so an undo on
  // an empty history that did the same would show in the snapshot.
  curDelay = 3;
  const Snapshot before = Capture();
  UndoKey();
  RedoKey();
  Key(MekSDL::Z, lctrl | lshift);
  EXPECT_EQ(Diff(Capture(), before), "") << "not even the selection or the playback";
  Key(MekSDL::SCANCODE_1);  // no weapon: a nudge stores nothing and leaves no step
  Key(MekSDL::Left);
  Key(MekSDL::SCANCODE_2);
  UndoKey();
  EXPECT_EQ(anim[1].weap[0].points[2].x, 2) << "there was no step to undo";
}

TEST_F(EditTest, TheHistoryHoldsTenThousandStepsAndDropsTheOldest) {
  curWeap = 0;
  // Written straight into the array, past the history, so this is no step. With x starting at 0, x
  // equals the number of nudges in effect.
  anim[0].weap[0].points[0] = Point{0, 0};
  // Each Key is a press of its own, so nothing merges and 10001 steps are made, one more than the
  // history holds. The first, from 0 to 1, is dropped, and 10000 undos end at 1. The redo side has
  // to hold all 10000 as well.
  for (int i = 0; i < 10001; ++i) Key(MekSDL::Right);
  const Point& p = anim[0].weap[0].points[0];
  ASSERT_EQ(p.x, 10001);
  for (int i = 0; i < 10000; ++i) UndoKey();
  EXPECT_EQ(p.x, 1) << "10000 steps undone";
  UndoKey();
  EXPECT_EQ(p.x, 1) << "the 10001st step back is gone";
  for (int i = 0; i < 10000; ++i) RedoKey();
  EXPECT_EQ(p.x, 10001) << "all of them redone";
}

// ---- the fixture model on disk: reload, save ----

using TestSupport::ReadFile;

// The fixture model in a directory of its own, loaded as Main loads it.
class OnDisk : public EditTest {
 protected:
  // Owned through a pointer so that SetUp can be run again within a test and give the next case a
  // fresh directory in place of the used one.
  std::unique_ptr<TestSupport::ModelDir> model;
  std::string dir;
  void SetUp() override {
    EditTest::SetUp();
    model = std::make_unique<TestSupport::ModelDir>();
    dir = model->str();
    // The tests save, and some destroy TEXT, so they work on a copy and the fixture directory
    // stays as it is for the others.
    std::filesystem::copy(std::string(SCENE_DATA_DIR) + "/model", dir,
                          std::filesystem::copy_options::recursive);
    // Drops the frames and flag values that the base SetUp made up, so that what the tests see
    // comes from the file. The base is still needed for the GL recording and the message box
    // settings.
    ResetState();
    model->Use();
    TestSupport::LogCapture quiet;  // the sprites do not decode here
    LoadModelConfig();
    AfterLoad();
    // Without this, tests that expect nothing to change could pass on an empty model. When a test
    // calls SetUp itself, a failure here returns only from SetUp and the test body goes on.
    ASSERT_EQ(anim[1].frames, 3) << "the fixture did not load";
  }
  void TearDown() override {
    // The editor's state is reset while the directory object still exists, and only then is the
    // directory let go.
    EditTest::TearDown();
    model.reset();
  }
  std::string ModelFile() const { return model->ModelFile(); }
  // TEXT becomes a plain file: nothing can be read or written under it.
  void NoTextDirectory() {
    // The directory has to go first, since the stream cannot create a file under a name that is
    // still a directory. Opening a path below a plain file then fails for reading and writing
    // alike, even for root, whom permission bits would not stop.
    std::filesystem::remove_all(model->TextDir());
    std::ofstream(model->TextDir()) << "not a directory";
  }
  void Reload() {
    TestSupport::LogCapture quiet;
    Key(MekSDL::O, lctrl);
  }
};

TEST_F(OnDisk, AReloadStartsANewHistory) {
  curAnim = walkAnim;
  curWeap = 1;
  curFrame = 2;  // (12, 22)
  Key(MekSDL::Right);
  Key(MekSDL::Right);
  UndoKey();  // one to undo, one to redo
  Reload();
  // Taken after the reload, with one step on each side of the old history. Had either side
  // survived, the undo or the redo below would move the walk point or the selection.
  const Snapshot loaded = Capture();
  UndoKey();
  RedoKey();
  EXPECT_EQ(Diff(Capture(), loaded), "") << "neither step survives the reload";
  Key(MekSDL::Left);
  UndoKey();
  EXPECT_EQ(anim[1].weap[1].points[2].x, 12) << "a step after the reload is undone as usual";
}

TEST_F(OnDisk, ASaveLeavesTheHistoryAsItWas) {
  curAnim = walkAnim;
  curWeap = 1;
  curFrame = 2;
  Key(MekSDL::Right);
  Key(MekSDL::S, lctrl);
  ASSERT_NE(ReadFile(ModelFile()).find("HGun_points=10:20,11:21,13:22"), std::string::npos)
      << "the edit was not saved";
  UndoKey();
  EXPECT_EQ(anim[1].weap[1].points[2].x, 12) << "the saved step is still undone";
  // Unsaved compares values with those last saved and does not count steps. The save stored 13,
  // the undo gives 12, and the redo gives 13 again.
  EXPECT_TRUE(Unsaved()) << "now the points differ from the saved ones";
  RedoKey();
  EXPECT_FALSE(Unsaved()) << "redone, they are the saved ones again";
}

// ---- copy and paste, apply to all ----

struct ClipCase {
  std::string name;
  // `pasteAt` runs on top of what `copyAt` selected, so it sets only what differs. In the second
  // case the weapon stays 4 while the animation and frame change.
  std::function<void()> copyAt, pasteAt;
  // Animation, weapon and frame in that order; flagRef in the first place stands for the flag
  // point, and the other two are then 0.
  PointRef to;
  Point expected;  // at `to` after the paste
};

TEST_F(EditTest, CopyAndPasteInBothModes) {
  const ClipCase cases[] = {
      {"weapon point to another weapon and frame",
       [] {
         curWeap = 3;
         curFrame = 2;  // (32, 22)
       },
       [] {
         curWeap = 8;
         curFrame = 0;
       },
       PointRef{0, 8, 0}, Point{32, 22}},
      {"weapon point to another animation", [] { curWeap = 4; },  // (40, 20)
       [] {
         curAnim = walkAnim;
         curFrame = 2;
       },
       PointRef{1, 4, 2}, Point{40, 20}},
      {"the flag point to a weapon point", [] { flagMode = true; },
       [] {
         flagMode = false;
         curWeap = 9;
         curFrame = 1;
       },
       PointRef{0, 9, 1}, Point{24, 40}},
      {"a weapon point to the flag point",
       [] {
         curWeap = 5;
         curFrame = 3;  // (53, 23)
       },
       [] { flagMode = true; }, PointRef{flagRef, 0, 0}, Point{53, 23}},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.copyAt();
    const Snapshot before = Capture();
    Key(MekSDL::C, lctrl);
    EXPECT_EQ(Diff(Capture(), before), "") << "copying changes nothing";
    c.pasteAt();
    Key(MekSDL::V, lctrl);
    EXPECT_EQ(PointText(*PointAt(c.to)), PointText(c.expected));
    // mx and my are cast to whole numbers so that they can be compared as a point.
    EXPECT_EQ(PointText(Point{static_cast<int32_t>(mx), static_cast<int32_t>(my)}),
              PointText(c.expected))
        << "the edited position follows the pasted point";
  }
}

TEST_F(EditTest, CopyAndPasteWithoutACurrentPointDoNothing) {
  // Other tests in the same process copy points too, so this holds only if ResetState empties the
  // copied point as well.
  const Snapshot fresh = Capture();
  Key(MekSDL::V, lctrl);
  EXPECT_EQ(Diff(Capture(), fresh), "") << "nothing copied yet: the paste does nothing";

  curWeap = 2;
  curFrame = 1;
  Key(MekSDL::C, lctrl);  // (21, 21)
  struct Case {
    const char* name;
    void (*select)();
  } cases[] = {
      {"no weapon", [] { curWeap = noWeap; }},
      {"Die1Anim", [] { curAnim = die1Anim; }},
      {"an animation without frames",
       [] {
         curAnim = seeDownAnim;
         curFrame = 0;
       }},
  };
  for (const Case& c : cases) {
    // The selection is put back by hand and SetUp is not called: the point copied above has to
    // live through all the cases for the last check to mean anything.
    curAnim = standAnim;
    curFrame = 1;
    curWeap = 2;
    c.select();
    const Snapshot before = Capture();
    Key(MekSDL::C, lctrl);
    Key(MekSDL::V, lctrl);
    EXPECT_EQ(Diff(Capture(), before), "") << c.name;
  }
  curAnim = standAnim;
  curWeap = 7;
  curFrame = 3;
  // This point was given as (73, 23), so (21, 21) can only have come from the copy made at the
  // start.
  Key(MekSDL::V, lctrl);
  EXPECT_EQ(PointText(anim[0].weap[7].points[3]), "(21, 21)")
      << "the copies without a current point kept the earlier one";
}

TEST_F(EditTest, ApplyToAllCopiesEveryFrameToEveryWeaponWithPoints) {
  curAnim = walkAnim;
  curWeap = 4;
  // Breaks the regular pattern in the middle frame, so that a copy of one frame to all, or of a
  // shifted frame, would not match.
  anim[1].weap[4].points[1] = Point{-7, 33};
  anim[1].weap[6].points.clear();  // a weapon without points there is left alone
  // Taken after the two changes above, then edited by hand into the state expected after the key.
  // For weapon 4 itself the loop writes back the values it already has.
  Snapshot expected = Capture();
  for (int w = 0; w < numWeaps; ++w) {
    // Weapon 6 has no points to describe, and writing entries for it would make the expected state
    // claim some.
    if (w == 6) continue;
    for (int f = 0; f < 3; ++f) {
      const Point& src = anim[1].weap[4].points[f];
      std::string k = "anim1.weap" + std::to_string(w) + "[" + std::to_string(f) + "]";
      expected[k + ".x"] = src.x;
      expected[k + ".y"] = src.y;
    }
  }
  Key(MekSDL::A, lctrl);
  EXPECT_EQ(Diff(Capture(), expected), "");
  EXPECT_TRUE(anim[1].weap[6].points.empty()) << "no array was made";
}

TEST_F(EditTest, ApplyToAllWithoutAWeaponPointListDoesNothing) {
  struct Case {
    const char* name;
    void (*select)();
  } cases[] = {
      {"no weapon", [] { curWeap = noWeap; }},
      {"flag mode", [] { flagMode = true; }},
      {"Die1Anim", [] { curAnim = die1Anim; }},
      {"an animation without frames", [] { curAnim = seeUpAnim; }},
      {"the selected weapon's list absent", [] { anim[0].weap[0].points.clear(); }},
  };
  for (const Case& c : cases) {
    SetUp();
    c.select();
    const Snapshot before = Capture();
    Key(MekSDL::A, lctrl);
    EXPECT_EQ(Diff(Capture(), before), "") << c.name;
    // SetUp left the history empty, so if the refused key had recorded a step, this undo would be
    // the one to find it.
    UndoKey();
    EXPECT_EQ(Diff(Capture(), before), "") << c.name << ": and left no step";
  }
}

// ---- the unsaved state and the title ----

const std::u16string plain = u"Grimblast Model Editor";
const std::u16string starred = u"Grimblast Model Editor *";

// Joins every title set on the test window so far, in order and each in brackets, so that a title
// set twice in a row shows as well as a wrong one.
std::string Titles() {
  std::string s;
  for (const std::u16string& t : TestWindow().titles) s += "[" + MekBase::ToUtf8(t.c_str()) + "]";
  return s;
}

// The stages build on each other with no reset between them, so each one's list of titles is the
// one before it, plus one entry if the unsaved state changed. Adding or moving a stage changes the
// expected lists of those after it.
TEST_F(OnDisk, TheTitleShowsUnsavedEditsUntilSavedReloadedOrUndoneBack) {
  struct Stage {
    const char* what;
    std::function<void()> act;
    bool unsaved;
    const char* titles;  // every title set so far
  };
  curWeap = 2;
  const Stage stages[] = {
      {"loaded", [] {}, false, ""},
      {"a nudge", [] { Key(MekSDL::Right); }, true, "[Grimblast Model Editor *]"},
      {"a second nudge", [] { Key(MekSDL::Right); }, true, "[Grimblast Model Editor *]"},
      {"one undo", [] { UndoKey(); }, true, "[Grimblast Model Editor *]"},
      {"undone back to the loaded points", [] { UndoKey(); }, false,
       "[Grimblast Model Editor *][Grimblast Model Editor]"},
      {"redone", [] { RedoKey(); }, true,
       "[Grimblast Model Editor *][Grimblast Model Editor][Grimblast Model Editor *]"},
      {"saved", [] { Key(MekSDL::S, lctrl); }, false,
       "[Grimblast Model Editor *][Grimblast Model Editor][Grimblast Model Editor *]"
       "[Grimblast Model Editor]"},
      {"the flag turned",
       [] {
         // Grave switches to flag mode, where E and Q turn the flag. The later stage that moves
         // every frame presses it again to get back to the weapon points.
         Key(MekSDL::Grave);
         Key(MekSDL::E);
       },
       true,
       "[Grimblast Model Editor *][Grimblast Model Editor][Grimblast Model Editor *]"
       "[Grimblast Model Editor][Grimblast Model Editor *]"},
      {"turned back by hand: 340 would be written where the file has -20", [] { Key(MekSDL::Q); },
       true,
       "[Grimblast Model Editor *][Grimblast Model Editor][Grimblast Model Editor *]"
       "[Grimblast Model Editor][Grimblast Model Editor *]"},
      {"both turns undone",
       [] {
         // The turns by E and Q are separate steps, so two undos are needed. They restore the
         // stored angle -20 itself, where turning back by hand gave 340, and so the values match
         // the file again.
         UndoKey();
         UndoKey();
       },
       false,
       "[Grimblast Model Editor *][Grimblast Model Editor][Grimblast Model Editor *]"
       "[Grimblast Model Editor][Grimblast Model Editor *][Grimblast Model Editor]"},
      {"the flag point moved", [] { Key(MekSDL::Down); }, true,
       "[Grimblast Model Editor *][Grimblast Model Editor][Grimblast Model Editor *]"
       "[Grimblast Model Editor][Grimblast Model Editor *][Grimblast Model Editor]"
       "[Grimblast Model Editor *]"},
      {"reloaded", [this] { Reload(); }, false,
       "[Grimblast Model Editor *][Grimblast Model Editor][Grimblast Model Editor *]"
       "[Grimblast Model Editor][Grimblast Model Editor *][Grimblast Model Editor]"
       "[Grimblast Model Editor *][Grimblast Model Editor]"},
      {"every frame moved",
       [] {
         Key(MekSDL::Grave);
         Key(MekSDL::Left, lctrl);
       },
       true,
       "[Grimblast Model Editor *][Grimblast Model Editor][Grimblast Model Editor *]"
       "[Grimblast Model Editor][Grimblast Model Editor *][Grimblast Model Editor]"
       "[Grimblast Model Editor *][Grimblast Model Editor][Grimblast Model Editor *]"},
      {"every frame moved back by hand", [] { Key(MekSDL::Right, lctrl); }, false,
       "[Grimblast Model Editor *][Grimblast Model Editor][Grimblast Model Editor *]"
       "[Grimblast Model Editor][Grimblast Model Editor *][Grimblast Model Editor]"
       "[Grimblast Model Editor *][Grimblast Model Editor][Grimblast Model Editor *]"
       "[Grimblast Model Editor]"},
  };
  for (const Stage& s : stages) {
    s.act();
    UpdateTitle();
    UpdateTitle();  // a title is set once per change
    EXPECT_EQ(Unsaved(), s.unsaved) << s.what;
    EXPECT_EQ(Titles(), s.titles) << s.what;
  }
}

TEST_F(OnDisk, AFailedSaveOrReloadKeepsTheEditsUnsaved) {
  curWeap = 2;
  Key(MekSDL::Right);
  // Done after the edit and before the save, so the save and the later reload both run into the
  // missing directory.
  NoTextDirectory();
  {
    TestSupport::LogCapture log;
    Key(MekSDL::S, lctrl);
    EXPECT_NE(log.rec.Utf8().find("not saved"), std::string::npos) << log.rec.Utf8();
  }
  EXPECT_TRUE(Unsaved()) << "a save that failed";
  Reload();  // no MODEL.txt to read: the points stay as edited
  EXPECT_EQ(anim[0].weap[2].points[0].x, 21);
  EXPECT_TRUE(Unsaved()) << "a reload that failed";
}

// ---- the quit prompt ----

struct QuitCase {
  std::string name;
  bool edit;       // a point is moved first
  bool canShow;    // the window service can show a box
  // The ids follow the order of the buttons: 0 saves, 1 quits without saving, 2 cancels. -1 means
  // no button was chosen.
  int32_t answer;  // the button chosen
  bool quits;
  bool saved;       // MODEL.txt holds the edit afterwards
  const char* log;  // part of the log, "" for none expected
};

TEST_F(OnDisk, QuittingWithUnsavedEditsAsksFirst) {
  const QuitCase cases[] = {
      {"nothing edited: no box", false, true, -1, true, false, ""},
      {"Save and quit", true, true, 0, true, true, ""},
      {"Quit without saving", true, true, 1, true, false, ""},
      {"Cancel", true, true, 2, false, false, ""},
      {"the box closed without a button", true, true, -1, false, false, ""},
      {"no box can be shown", true, false, -1, true, false,
       "no message box could be shown: unsaved point edits discarded\n"},
  };
  // Read once from the first copy of the fixture. Each case gets a new directory with the same
  // contents, so the text serves for all of them.
  const std::string original = ReadFile(ModelFile());
  for (bool byEvent : {false, true}) {
    for (const QuitCase& c : cases) {
      const std::string name = c.name + (byEvent ? ", closing the window" : ", left Ctrl+Q");
      SCOPED_TRACE(name);
      // The test framework has already run SetUp once. Each case starts over in the same order as
      // a separate test would, with the old state reset before the old directory is replaced.
      TearDown();
      SetUp();
      ScriptedHook& h = Service();
      // Set after SetUp, which would otherwise put back canShow = true and answer = -1.
      h.canShow = c.canShow;
      h.answer = c.answer;
      curWeap = 3;
      if (c.edit) Key(MekSDL::Down);  // (30, 20) becomes (30, 21)
      // Starts after the edit, so the log holds only what quitting wrote and can be compared with
      // "" as a whole.
      TestSupport::LogCapture log;
      if (byEvent) {
        QuitEvent();
      } else {
        Key(MekSDL::Q, lctrl);
      }
      EXPECT_EQ(quit, c.quits);
      // The hook records the request even when it reports that no box could be shown, so that case
      // counts one box too.
      EXPECT_EQ(h.boxes.size(), c.edit ? 1u : 0u);
      const std::string file = ReadFile(ModelFile());
      if (c.saved) {
        // Only frame 0 was nudged, from 30:20 to 30:21; the 31:21 after it is frame 1 as loaded.
        EXPECT_NE(file.find("Ssg_points=30:21,31:21"), std::string::npos) << file;
      } else {
        EXPECT_EQ(file, original) << "MODEL.txt was written";
      }
      if (*c.log) {
        EXPECT_NE(log.rec.Utf8().find(c.log), std::string::npos) << "got log: " << log.rec.Utf8();
      } else {
        EXPECT_EQ(log.rec.Utf8(), "");
      }
      if (!c.quits) {
        EXPECT_EQ(anim[0].weap[3].points[0].y, 21) << "the edit is kept";
      }
    }
  }
}

TEST_F(OnDisk, TheBoxNamesItsButtonsWithReturnOnSaveAndEscapeOnCancel) {
  curWeap = 3;
  Key(MekSDL::Down);
  Key(MekSDL::Q, lctrl);
  const std::vector<BoxCall>& boxes = Service().boxes;
  ASSERT_EQ(boxes.size(), 1u);
  const BoxCall& b = boxes[0];
  EXPECT_EQ(b.parent, window.get()) << "the box belongs to the editor's window";
  EXPECT_NE(b.title, u"");
  EXPECT_NE(b.message, u"");
  ASSERT_EQ(b.texts.size(), 3u);
  EXPECT_EQ(b.texts[0], u"Save and quit");
  EXPECT_EQ(b.texts[1], u"Quit without saving");
  EXPECT_EQ(b.texts[2], u"Cancel");
  EXPECT_EQ(b.buttons[0].flags, MekSDL::returnKeyDefault);
  EXPECT_EQ(b.buttons[1].flags, 0u);
  EXPECT_EQ(b.buttons[2].flags, MekSDL::escapeKeyDefault);
  EXPECT_TRUE(b.flags & MekSDL::buttonsLeftToRight) << "in the order named";
}

TEST_F(OnDisk, ASaveAndQuitThatFailsKeepsTheEditorOpenAndSaysWhy) {
  Service().answer = 0;
  curWeap = 3;
  Key(MekSDL::Down);
  NoTextDirectory();
  TestSupport::LogCapture log;
  // Button 0 asks for a save, which fails because TEXT is a plain file. The quit has to be given
  // up then, or the only copy of the edit would be lost.
  Key(MekSDL::Q, lctrl);
  EXPECT_FALSE(quit);
  EXPECT_NE(log.rec.Utf8().find("not saved"), std::string::npos) << log.rec.Utf8();
  EXPECT_NE(log.rec.Utf8().find("not quitting"), std::string::npos) << log.rec.Utf8();
  EXPECT_TRUE(Unsaved());
  EXPECT_EQ(anim[0].weap[3].points[0].y, 21) << "the edit is kept";
}

TEST_F(EditTest, AQuitAlreadyAskedForDoesNotAskAgain) {
  // This answer leaves the edit unsaved, so the second request still finds unsaved points. Only
  // the quit already under way can keep it from showing another box.
  Service().answer = 1;  // quit without saving
  curWeap = 0;
  Key(MekSDL::Up);
  Key(MekSDL::Q, lctrl);
  QuitEvent();  // the window closed in the same frame
  EXPECT_TRUE(quit);
  EXPECT_EQ(Service().boxes.size(), 1u);
}

}  // namespace
