// The editor's input handling, driven with event records as the media layer delivers them:
// the key tables and their modifier groups, clicks and drags, the cases without a current point,
// saving and reloading.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "Files.h"
#include "GbConfig.h"
#include "GbModelEdit.h"
#include "GbRandom.h"
#include "MekGL.h"
#include "MekSDL.h"
#include "MekSDLImageLin32.h"
#include "MekSDLLin32.h"
#include "SceneSupport.h"

namespace {

using namespace GbModelEdit;
using namespace SceneTest;
using MekBase::Set;

// The empty set stands for no modifier in the key tests and for no held button in the motion
// tests.
constexpr Set none{};
const Set lctrl = MekSDL::ModLctrl;
const Set rctrl = MekSDL::ModRctrl;
const Set lshift = MekSDL::ModLshift;
const Set rshift = MekSDL::ModRshift;
// Lock bits arrive in the same set as Ctrl and Shift, so the cases combine them with each group's
// modifier to show that they do not disturb the choice of group.
const Set locks = MekSDL::ModCaps | MekSDL::ModNum;

// The loops over case tables call SetUp again for each case, so it has to give the same start
// state however often it runs within one test. Animations without a GiveFrames line, such as 5 and
// 6, have no frames, and some cases rely on that.
class InputTest : public ::testing::Test {
 protected:
  // No texture outlives the test: the GL binding is gone by the time statics are destroyed.
  void TearDown() override { ResetState(); }
  // The recording GL binding is put in place before ResetState, because letting go of textures
  // needs a binding to go through.
  void SetUp() override {
    StartRecordingGL();
    ResetState();
    // In StandAnim the point of weapon w in frame f is (10 * w + f, 20 + f): weapon 2 in frame 1
    // has (21, 21), weapon 9 in frame 0 has (90, 20). The expected values of many tests are worked
    // out from this rule.
    GiveFrames(0, 4, 2);  // StandAnim: 4 frames, points for every weapon
    GiveFrames(1, 3, 1);  // WalkAnim
    GiveFrames(2, 5, 1);  // Die1Anim: frames, never points
    GiveFrames(9, 2, 1);  // PainAnim: frames, never points
    TakeSavedValues();    // the fixture as loaded: nothing to save
    // Calls recorded during the setup would otherwise be counted by the tests that expect exactly
    // one projection call or none at all.
    ClearCalls();
  }
};

// From this seed the generator gives the bytes 24, 212 and 241 first.
void SeedKnown() { GbRandom::seed = 12345; }

// ---- the key tables ----

struct KeyCase {
  std::string name;
  // Left empty when the case starts from the fixture as it is. The loops test it first, since
  // calling an empty std::function throws.
  std::function<void()> prep;
  int sc;
  Set mod;
  std::function<void(Snapshot&)> effect;  // what the key changes in the snapshot
};

// Leaves the expected snapshot as captured, so the comparison demands that the key changed none of
// the captured state.
void NoEffect(Snapshot&) {}

// The point of weapon 2 in frame 1 of StandAnim is (21, 21); a drag has left a fraction.
void AtWeap2Frame1() {
  curWeap = 2;
  curFrame = 1;
  // A nudge has to start from the stored whole point, not from this position: one step right must
  // give mx 22, not 22.7.
  mx = 21.7;
  my = 21.3;
}

// Fits only cases prepared by AtWeap2Frame1, as the keys name weapon 2, frame 1. Both mx and my
// are set even when one delta is 0, because the leftover fractions .7 and .3 must vanish on both
// axes.
std::function<void(Snapshot&)> Moved(int dx, int dy) {
  return [=](Snapshot& s) {
    s["anim0.weap2[1].x"] = 21 + dx;
    s["anim0.weap2[1].y"] = 21 + dy;
    s["mx"] = 21 + dx;
    s["my"] = 21 + dy;
  };
}

// Each effect lists just the differences from the state before the key, so a side effect that a
// case does not name makes it fail. Two tests run the whole table, one of them with the help
// shown, so a new case must hold in both.
std::vector<KeyCase> KeyCases() {
  std::vector<KeyCase> c;
  // The capture copies the pointer k, not the text. That is enough because the callers pass string
  // literals, which live as long as the program.
  auto set = [](const char* k, double v) { return [=](Snapshot& s) { s[k] = v; }; };
  // Takes a copy of the functions, since the result runs after KeyCases has returned. They are
  // applied in order, so a later one wins if two set the same entry.
  auto all = [](std::vector<std::function<void(Snapshot&)>> fs) {
    return [=](Snapshot& s) {
      for (auto& f : fs) f(s);
    };
  };
  // Both values differ from 0, so a key that resets them and a key that wrongly resets them each
  // show up in the comparison.
  auto frame2delay5 = [] {
    curFrame = 2;
    curDelay = 5;
  };

  // animation, frame, playback, flag mode
  c.push_back({"left bracket on animation 0 shows 9 from frame 0", frame2delay5,
               MekSDL::Leftbracket, none,
               all({set("curAnim", 9), set("curFrame", 0), set("curDelay", 0)})});
  // The ten animations form a ring: 9 is followed by 0, and 0 is preceded by 9 in the case above.
  c.push_back({"right bracket on animation 9 shows 0 from frame 0",
               [] {
                 curAnim = 9;
                 curFrame = 1;
                 curDelay = 3;
               },
               MekSDL::Rightbracket, none,
               all({set("curAnim", 0), set("curFrame", 0), set("curDelay", 0)})});
  // Frame and clock already stand at 0 here, so their reset makes no difference and curAnim is the
  // one change to list.
  c.push_back({"right bracket steps to the next animation", [] { curAnim = 3; },
               MekSDL::Rightbracket, none, set("curAnim", 4)});
  c.push_back({"return on the last frame shows frame 0",
               [] {
                 curFrame = 3;
                 curDelay = 4;
               },
               MekSDL::Return, none, all({set("curFrame", 0), set("curDelay", 0)})});
  c.push_back({"return steps to the next frame", frame2delay5, MekSDL::Return, none,
               all({set("curFrame", 3), set("curDelay", 0)})});
  // StandAnim has 4 frames, so one step back from frame 0 lands on frame 3.
  c.push_back({"backspace on frame 0 shows the last frame", [] { curDelay = 2; }, MekSDL::Backspace,
               none, all({set("curFrame", 3), set("curDelay", 0)})});
  // Animation 5 has a frame count of 0. Stepping must treat that apart, since wrapping with a
  // remainder would divide by zero; the clock still restarts from 0.
  c.push_back({"return without frames keeps frame 0",
               [] {
                 curAnim = 5;
                 curDelay = 7;
               },
               MekSDL::Return, none, set("curDelay", 0)});
  c.push_back({"backspace without frames keeps frame 0",
               [] {
                 curAnim = 5;
                 curDelay = 7;
               },
               MekSDL::Backspace, none, set("curDelay", 0)});
  // With frame 2 and clock 5 set beforehand, a start that rewound either of them would fail.
  c.push_back({"space starts playback, frame and clock stay", frame2delay5, MekSDL::Space, none,
               set("animate", 1)});
  c.push_back(
      {"space stops playback", [] { animate = true; }, MekSDL::Space, none, set("animate", 0)});
  c.push_back(
      {"grave accent turns flag mode on", nullptr, MekSDL::Grave, none, set("flagMode", 1)});
  c.push_back({"grave accent turns flag mode off", [] { flagMode = true; }, MekSDL::Grave, none,
               set("flagMode", 0)});

  // the overlays: plain toggles that change nothing else
  c.push_back({"P turns the point path on", frame2delay5, MekSDL::P, none, set("showPath", 1)});
  c.push_back(
      {"P turns the point path off", [] { showPath = true; }, MekSDL::P, none, set("showPath", 0)});
  c.push_back({"O turns the onion skin on", frame2delay5, MekSDL::O, none, set("showOnion", 1)});
  c.push_back({"O turns the onion skin off", [] { showOnion = true; }, MekSDL::O, none,
               set("showOnion", 0)});
  c.push_back(
      {"left Shift O turns the onion skin on", nullptr, MekSDL::O, lshift, set("showOnion", 1)});
  // P is bound in the plain group. Once left Ctrl has chosen the command group there is no falling
  // back to the plain binding.
  c.push_back({"left Ctrl P does nothing", nullptr, MekSDL::P, lctrl, NoEffect});
  c.push_back({"right Shift P does nothing", nullptr, MekSDL::P, rshift, NoEffect});

  // the flag's angle
  auto flagAt = [](int a) {
    // Sets the mode as well as the angle, because Q and E turn the flag in flag mode only, as the
    // two cases at the end of this block check.
    return [=] {
      flagMode = true;
      flagAngle = a;
    };
  };
  // -20 + 1 is -19, and a full turn added gives 341. The remainder in C++ keeps the sign of the
  // dividend, so -19 % 360 alone would stay -19.
  c.push_back(
      {"E turns the loaded angle -20 to 341", flagAt(-20), MekSDL::E, none, set("flagAngle", 341)});
  c.push_back(
      {"Q turns the loaded angle -20 to 339", flagAt(-20), MekSDL::Q, none, set("flagAngle", 339)});
  c.push_back({"E at 359 wraps to 0", flagAt(359), MekSDL::E, none, set("flagAngle", 0)});
  c.push_back({"Q at 0 wraps to 359", flagAt(0), MekSDL::Q, none, set("flagAngle", 359)});
  // 725 + 1 is 726, and 726 - 2 * 360 is 6: one step brings back an angle that is several turns
  // out.
  c.push_back(
      {"E brings a large angle into range", flagAt(725), MekSDL::E, none, set("flagAngle", 6)});
  // a loaded angle may be any 32-bit value: the turn is worked out without wrapping
  c.push_back({"Q on the lowest loaded angle gives 231", flagAt(-2147483647 - 1), MekSDL::Q, none,
               set("flagAngle", 231)});
  // 2147483647 + 1 does not fit in 32 bits. Worked out in a wider type it is 2147483648, which is
  // 5965232 full turns and 128 degrees. On the lowest angle, Q likewise gives -2147483649, whose
  // remainder -129 becomes 231 after adding 360.
  c.push_back({"E on the highest loaded angle gives 128", flagAt(2147483647), MekSDL::E, none,
               set("flagAngle", 128)});
  c.push_back(
      {"E without flag mode does nothing", [] { flagAngle = -20; }, MekSDL::E, none, NoEffect});
  c.push_back(
      {"Q without flag mode does nothing", [] { flagAngle = -20; }, MekSDL::Q, none, NoEffect});

  // weapons: the frame and the clock stay
  c.push_back({"1 selects no weapon", frame2delay5, MekSDL::SCANCODE_1, none, set("curWeap", -1)});
  // The scancodes of the digits 1 to 9 follow one another, so the key is found by adding to
  // SCANCODE_2. Digit k selects weapon k - 2: key 2 selects weapon 0 and key 9 selects weapon 7.
  for (int k = 2; k <= 9; ++k)
    c.push_back({std::to_string(k) + " selects weapon " + std::to_string(k - 2), frame2delay5,
                 MekSDL::SCANCODE_2 + (k - 2), none, set("curWeap", k - 2)});
  // The selection follows the key row rather than the digit's value: 0 stands after 9 and so
  // selects weapon 8, and minus after it selects weapon 9.
  c.push_back({"0 selects weapon 8", frame2delay5, MekSDL::SCANCODE_0, none, set("curWeap", 8)});
  c.push_back({"minus selects weapon 9", frame2delay5, MekSDL::Minus, none, set("curWeap", 9)});

  // nudges: exactly one model pixel, whatever fraction a drag left
  for (int sc : {MekSDL::A, MekSDL::H, MekSDL::Left})
    c.push_back(
        {"nudge left, scancode " + std::to_string(sc), AtWeap2Frame1, sc, none, Moved(-1, 0)});
  for (int sc : {MekSDL::D, MekSDL::L, MekSDL::Right})
    c.push_back(
        {"nudge right, scancode " + std::to_string(sc), AtWeap2Frame1, sc, none, Moved(1, 0)});
  for (int sc : {MekSDL::W, MekSDL::K, MekSDL::Up})
    c.push_back(
        {"nudge up, scancode " + std::to_string(sc), AtWeap2Frame1, sc, none, Moved(0, -1)});
  for (int sc : {MekSDL::S, MekSDL::J, MekSDL::Down})
    c.push_back(
        {"nudge down, scancode " + std::to_string(sc), AtWeap2Frame1, sc, none, Moved(0, 1)});
  // The step changes x alone, from -3 to -2, but the edited position is reloaded on both axes, so
  // my becomes 7 as well.
  c.push_back({"nudge in flag mode moves the flag point",
               [] {
                 flagMode = true;
                 flagPoint = Point{-3, 7};
               },
               MekSDL::Right, none, all({set("flagPoint.x", -2), set("mx", -2), set("my", 7)})});

  // colours: three fresh bytes each, in the order r, g, b
  c.push_back({"R draws a new mask tint", SeedKnown, MekSDL::R, none, [](Snapshot& s) {
                 // Dividing by 255.0 keeps the fraction; with the integer 255 the expected values
                 // would all be 0.
                 s["Mr"] = 24 / 255.0;
                 s["Mg"] = 212 / 255.0;
                 s["Mb"] = 241 / 255.0;
               }});
  // Expects the same three bytes as R, because each case starts from its own SeedKnown and not
  // from where the case before left the generator.
  c.push_back({"B draws a new background", SeedKnown, MekSDL::B, none, [](Snapshot& s) {
                 s["Br"] = 24 / 255.0;
                 s["Bg"] = 212 / 255.0;
                 s["Bb"] = 241 / 255.0;
               }});
  c.push_back({"a key outside every table does nothing", frame2delay5, MekSDL::F5, none, NoEffect});

  // the command group (left Ctrl)
  c.push_back(
      {"left Ctrl minus shrinks the model", nullptr, MekSDL::Minus, lctrl, set("mdlScale", 4)});
  c.push_back(
      {"left Ctrl minus keeps scale 1", [] { mdlScale = 1; }, MekSDL::Minus, lctrl, NoEffect});
  c.push_back(
      {"left Ctrl equals grows the model", nullptr, MekSDL::Equals, lctrl, set("mdlScale", 6)});
  // The upper limit is only that of the 32-bit type, which the wheel test covers.
  c.push_back({"left Ctrl equals has no upper bound", [] { mdlScale = 1000; }, MekSDL::Equals,
               lctrl, set("mdlScale", 1001)});
  c.push_back({"left Ctrl Q quits", nullptr, MekSDL::Q, lctrl, set("quit", 1)});
  // left Ctrl with an arrow: the point of every frame of the shown animation, one pixel, and the
  // edited position reloaded from the shown frame's
  auto everyFrame = [](int dx, int dy) {
    return [=](Snapshot& s) {
      // Goes over the 4 frames of StandAnim. For a step left, the x values 20, 21, 22, 23 become
      // 19, 20, 21, 22.
      for (int f = 0; f < 4; ++f) {
        const std::string k = "anim0.weap2[" + std::to_string(f) + "]";
        s[k + ".x"] = 20 + f + dx;
        s[k + ".y"] = 20 + f + dy;
      }
      // Frame 1 is the shown one and its point was (21, 21), so after a step left mx is 20,
      // without the .7 that stood there before.
      s["mx"] = 21 + dx;
      s["my"] = 21 + dy;
    };
  };
  c.push_back({"left Ctrl Left moves every frame left", AtWeap2Frame1, MekSDL::Left, lctrl,
               everyFrame(-1, 0)});
  c.push_back({"left Ctrl Right moves every frame right", AtWeap2Frame1, MekSDL::Right, lctrl,
               everyFrame(1, 0)});
  c.push_back(
      {"left Ctrl Up moves every frame up", AtWeap2Frame1, MekSDL::Up, lctrl, everyFrame(0, -1)});
  c.push_back({"left Ctrl Down moves every frame down", AtWeap2Frame1, MekSDL::Down, lctrl,
               everyFrame(0, 1)});
  // There is one flag point for the whole model, so in flag mode there are no frames to go
  // through, and the weapon points must stay as they are.
  c.push_back({"left Ctrl Left in flag mode moves the flag point as a nudge",
               [] {
                 flagMode = true;
                 flagPoint = Point{-3, 7};
               },
               MekSDL::Left, lctrl, all({set("flagPoint.x", -4), set("mx", -4), set("my", 7)})});
  // Only left Ctrl chooses the command group. With right Ctrl the arrow keeps its plain meaning
  // and the points of the other three frames stay.
  c.push_back({"right Ctrl Right nudges the shown frame only", AtWeap2Frame1, MekSDL::Right, rctrl,
               Moved(1, 0)});
  // Right Shift takes precedence and the text group has no arrows, so neither the command move nor
  // the plain nudge may happen.
  c.push_back({"right Shift with left Ctrl Down does nothing", AtWeap2Frame1, MekSDL::Down,
               rshift | lctrl, NoEffect});
  // (A is taken there: left Ctrl+A applies the point list to every weapon.)
  c.push_back(
      {"left Ctrl with a plain key does nothing", AtWeap2Frame1, MekSDL::D, lctrl, NoEffect});
  c.push_back(
      {"left Ctrl with a bracket does nothing", nullptr, MekSDL::Leftbracket, lctrl, NoEffect});

  // the text-scale group (right Shift), which wins over left Ctrl
  c.push_back(
      {"right Shift minus shrinks the text", nullptr, MekSDL::Minus, rshift, set("textScale", 1)});
  c.push_back({"right Shift minus keeps text scale 1", [] { textScale = 1; }, MekSDL::Minus, rshift,
               NoEffect});
  c.push_back({"right Shift equals grows the text", [] { textScale = 40; }, MekSDL::Equals, rshift,
               set("textScale", 41)});
  // Minus is bound in all three groups: the text scale goes from 2 to 1, while the model scale and
  // the selected weapon must stay.
  c.push_back({"right Shift with left Ctrl minus acts on the text only", nullptr, MekSDL::Minus,
               rshift | lctrl, set("textScale", 1)});
  c.push_back({"right Shift with left Ctrl equals acts on the text only", nullptr, MekSDL::Equals,
               rshift | lctrl, set("textScale", 3)});
  c.push_back(
      {"right Shift with left Ctrl Q does not quit", nullptr, MekSDL::Q, rshift | lctrl, NoEffect});
  c.push_back(
      {"right Shift with a plain key does nothing", AtWeap2Frame1, MekSDL::S, rshift, NoEffect});

  // left Shift and right Ctrl choose no group
  c.push_back({"right Ctrl S nudges down", AtWeap2Frame1, MekSDL::S, rctrl, Moved(0, 1)});
  c.push_back(
      {"right Ctrl minus selects weapon 9", nullptr, MekSDL::Minus, rctrl, set("curWeap", 9)});
  c.push_back(
      {"left Shift minus selects weapon 9", nullptr, MekSDL::Minus, lshift, set("curWeap", 9)});
  c.push_back({"left Shift bracket steps the animation", nullptr, MekSDL::Rightbracket, lshift,
               set("curAnim", 1)});

  // lock keys, Alt, GUI and Mode set other bits and change no binding
  c.push_back({"Caps and Num lock with minus select weapon 9", nullptr, MekSDL::Minus, locks,
               set("curWeap", 9)});
  // The group has to be chosen by testing for its own bit. Comparing the whole set with left Ctrl
  // would fail as soon as a lock is on.
  c.push_back({"Caps and Num lock with left Ctrl minus shrink the model", nullptr, MekSDL::Minus,
               locks | lctrl, set("mdlScale", 4)});
  c.push_back({"Caps and Num lock with right Shift equals grow the text", nullptr, MekSDL::Equals,
               locks | rshift, set("textScale", 3)});
  c.push_back({"Alt, GUI and Mode with S nudge down", AtWeap2Frame1, MekSDL::S,
               MekSDL::ModLalt | MekSDL::ModRalt | MekSDL::ModLgui | MekSDL::ModMode, Moved(0, 1)});
  c.push_back({"Caps lock with left Ctrl Q quits", nullptr, MekSDL::Q, MekSDL::ModCaps | lctrl,
               set("quit", 1)});

  // the key help: F1 whatever is held, Escape only hides it
  for (Set mod : {none, lctrl, rshift, lshift | rctrl})
    c.push_back({"F1 shows the help, modifiers " + std::to_string(mod.bits), nullptr, MekSDL::F1,
                 mod, set("helpShown", 1)});
  c.push_back(
      {"F1 hides the help", [] { helpShown = true; }, MekSDL::F1, none, set("helpShown", 0)});
  // Left Ctrl is held on purpose, as Escape belongs to the keys that act whatever is held.
  c.push_back({"Escape hides the help", [] { helpShown = true; }, MekSDL::Escape, lctrl,
               set("helpShown", 0)});
  c.push_back(
      {"Escape without the help does nothing", frame2delay5, MekSDL::Escape, none, NoEffect});
  return c;
}

// What a key does does not depend on the help being shown, apart from the help's own keys.
TEST_F(InputTest, KeysActAsAlwaysWhileTheHelpIsShown) {
  for (const KeyCase& kc : KeyCases()) {
    // These two change helpShown itself, so their listed effects do not hold from a state with the
    // help already shown: F1 would hide it instead of showing it.
    if (kc.sc == MekSDL::F1 || kc.sc == MekSDL::Escape) continue;
    SCOPED_TRACE(kc.name);
    // Starts each case from the fixture again, so that no case builds on what an earlier key left
    // behind.
    SetUp();
    if (kc.prep) kc.prep();
    // Set after the case's own preparation and before the capture, so that the expected state
    // includes the shown help and a key that closes it fails.
    helpShown = true;
    Snapshot expected = Capture();
    kc.effect(expected);
    Key(kc.sc, kc.mod);
    EXPECT_EQ(Diff(Capture(), expected), "") << kc.name;
  }
}

// Every key of a group reaches one binding, whose help has words for it; a key that acts
// whatever is held belongs to no group besides.
TEST_F(InputTest, KeyTableGivesEachKeyOneBindingWithItsHelp) {
  // Maps group and scancode to the label of the first binding found there. The same scancode may
  // occur once in each of the groups.
  std::map<std::pair<int, int>, std::u16string> seen;
  for (const Binding& b : Bindings()) {
    // Narrows each UTF-16 unit to a char, which is good enough for a label that is only printed in
    // failure messages.
    const std::string label(b.label, b.label + std::char_traits<char16_t>::length(b.label));
    EXPECT_GT(std::char_traits<char16_t>::length(b.label), 0u);
    EXPECT_GT(std::char_traits<char16_t>::length(b.does), 0u) << label;
    bool any = false;
    for (int16_t k : b.keys) {
      // Unknown marks an unused slot of the key list, so it may occur many times without being a
      // duplicate.
      if (k == MekSDL::Unknown) continue;
      any = true;
      // emplace leaves an existing entry alone and reports false in fresh, which is how a scancode
      // used twice in one group is found.
      auto [it, fresh] = seen.emplace(std::pair{int(b.group), int(k)}, b.label);
      EXPECT_TRUE(fresh) << "scancode " << k << " twice in one group: " << label;
    }
    // An entry without keys is text for the help only and must have no action. An entry with keys
    // but no action would be offered in the help and have nothing to call.
    EXPECT_EQ(any, b.act != nullptr) << label << ": keys and an action go together";
  }
  for (const auto& [key, label] : seen) {
    // Looks only at the keys that act whatever is held. If one of them also stood in another
    // group, a single press would match two bindings.
    if (key.first != int(KeyGroup::anyMods)) continue;
    for (KeyGroup g : {KeyGroup::plain, KeyGroup::command, KeyGroup::text})
      EXPECT_EQ(seen.count({int(g), key.second}), 0u) << "scancode " << key.second;
  }
}

// A step away from the user is left Ctrl + =, towards it left Ctrl + -; a flipped wheel the other
// way round; never below 1. Nothing else changes (Update centres the cell as for the keys).
TEST_F(InputTest, WheelStepsTheModelScale) {
  // The scale becomes from + y, or from - y when direction is 1, held between 1 and the highest
  // 32-bit value. So -2 flipped takes 5 to 7, -3 takes 2 to 1 and not to -1, and a step up from
  // the highest value stays there instead of overflowing.
  struct Case {
    int y, direction, from, to;
  } cases[] = {
      {1, 0, 5, 6},
      {-1, 0, 5, 4},
      {3, 0, 5, 8},
      {-3, 0, 2, 1},
      {-1, 0, 1, 1},
      {1, 1, 5, 4},
      {-2, 1, 5, 7},
      {0, 0, 5, 5},
      {1, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
      {std::numeric_limits<int32_t>::min(), 0, 7, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    mdlScale = c.from;
    Snapshot expected = Capture();
    expected["mdlScale"] = c.to;
    MekSDL::MouseWheel w;
    w.y = c.y;
    w.direction = c.direction;
    // A new handler serves each event, so whatever has to last from one event to the next must
    // live in the editor's own state, not in the handler.
    EventHandler{}.Handle(w);
    EXPECT_EQ(Diff(Capture(), expected), "")
        << "wheel " << c.y << " direction " << c.direction << " from " << c.from;
  }
}

TEST_F(InputTest, KeysChangeExactlyWhatTheirTableSays) {
  for (const KeyCase& kc : KeyCases()) {
    SCOPED_TRACE(kc.name);
    SetUp();
    if (kc.prep) kc.prep();
    // Captured after the preparation and before the key, so the prepared values count as the start
    // and only the key's work is compared.
    Snapshot expected = Capture();
    kc.effect(expected);
    Key(kc.sc, kc.mod);
    std::string d = Diff(Capture(), expected);
    EXPECT_EQ(d, "") << kc.name;
  }
}

// The first event has repeat 0 and the next four have it set, as for a key held down. Each counts
// as a full step: 2 - 5 is -3, across zero without a stop.
TEST_F(InputTest, HeldArrowMovesOncePerRepeat) {
  curWeap = 0;
  curFrame = 2;  // point (2, 22)
  for (int i = 0; i < 5; ++i) {
    MekSDL::KeyDown ev;
    ev.state = 1;
    ev.repeat = i > 0;
    ev.keysym.scancode = MekSDL::Left;
    EventHandler{}.Handle(ev);
  }
  EXPECT_EQ(anim[0].weap[0].points[2].x, -3) << "five presses of Left from x 2";
  EXPECT_EQ(anim[0].weap[0].points[2].y, 22);
}

TEST_F(InputTest, KeysAreToldApartByScancodeNotSymbol) {
  // On a French layout the key at the position of Q produces 'a'.
  MekSDL::KeyDown ev;
  // The two fields disagree on purpose: a lookup by sym would take this for left Ctrl with A,
  // another command, and the editor would not quit.
  ev.keysym.scancode = MekSDL::Q;
  ev.keysym.sym = 'a';
  ev.keysym.mod = lctrl;
  EventHandler{}.Handle(ev);
  EXPECT_TRUE(quit) << "left Ctrl with the key at Q's position must quit";
}

TEST_F(InputTest, ReleasesAndOtherEventsChangeNothing) {
  // Gives the released Left key a current point to move, so that handling a release like a press
  // would show in the snapshot.
  AtWeap2Frame1();
  Snapshot before = Capture();
  KeyUp(MekSDL::Q, lctrl);
  KeyUp(MekSDL::Space);
  KeyUp(MekSDL::Left);
  EventHandler handler;
  // Only x is set and y stays 0, so there is no step for the model scale to take.
  MekSDL::MouseWheel sideways;
  sideways.x = 2;
  handler.Handle(sideways);
  MekSDL::TextInput text;
  text.text[0] = u'q';
  handler.Handle(text);
  // This event alone must not touch the projection, as the check for GL calls below shows; the
  // size-change event tested further down does that work.
  MekSDL::WindowResized resized;
  handler.Handle(resized);
  // Closing is not quitting here: the loop ends on the quit event, which has a test of its own.
  MekSDL::WindowClose close;
  handler.Handle(close);
  EXPECT_EQ(Diff(Capture(), before), "");
  EXPECT_TRUE(glCalls.empty()) << "got " << glCalls.size() << " GL calls, expected none";
}

TEST_F(InputTest, QuitEventEndsTheLoop) {
  QuitEvent();
  EXPECT_TRUE(quit);
}

TEST_F(InputTest, SizeChangeRedoesTheProjectionForTheNewSize) {
  TestWindow().w = 800;
  TestWindow().h = 600;
  SizeChanged();
  auto vp = CallsNamed("glViewport");
  ASSERT_EQ(vp.size(), 1u);
  EXPECT_EQ(vp[0].args, (std::vector<double>{0, 0, 800, 600}));
  auto ortho = CallsNamed("glOrtho");
  ASSERT_EQ(ortho.size(), 1u);
  // Bottom is 600 and top is 0, so y grows downwards and one unit is one window pixel. Drawing
  // thus uses the same coordinates as the mouse events.
  EXPECT_EQ(ortho[0].args, (std::vector<double>{0, 800, 600, 0, -1, 1}));
}

// ---- the mouse ----

struct ClickCase {
  int s, wx, wy;  // scale and cell corner
  int ex, ey;     // where the mouse is released
  int px, py;     // the point it gives
};

// Mouse and cell corner are each divided by the scale, rounding down, and then subtracted. The
// order matters: with scale 3, corner x -1 and mouse x 1 this gives 0 - (-1) = 1, whereas dividing
// the difference 2 by 3 would give 0.
TEST_F(InputTest, ClickPlacesThePointRoundingTowardsMinusInfinity) {
  const ClickCase cases[] = {
      {5, 160, 80, 167, 85, 1, 1},     // inside the cell
      {5, 160, 80, 3, 2, -32, -16},    // far outside, top left
      {5, 160, 80, 159, 79, -1, -1},   // one window pixel before the cell
      {5, 160, 80, 480, 400, 64, 64},  // just past the cell
      {7, -20, -9, 0, 0, 3, 2},        // negative corner: -20 div 7 is -3, not -2
      {1, 100, 50, 99, 50, -1, 0},     // scale 1
      {3, -1, -3, 1, 2, 1, 1},         // negative corner, partial model pixel
      {4, -6, 10, 5, 7, 3, -1},        // mixed signs
      {12, 100, 100, 95, 111, -1, 1},  // large scale: 95 div 12 is 7, 100 div 12 is 8
  };
  for (const ClickCase& c : cases) {
    SetUp();
    mdlScale = c.s;
    wx = c.wx;
    wy = c.wy;
    // Neither weapon nor frame is the first one, so a click that ignored the selection would put
    // the point in the wrong place and fail.
    curWeap = 4;
    curFrame = 1;
    Press(c.ex, c.ey);
    Release(c.ex, c.ey);
    const Point& p = anim[0].weap[4].points[1];
    EXPECT_TRUE(p.x == c.px && p.y == c.py)
        << "scale " << c.s << ", corner (" << c.wx << ", " << c.wy << "), click (" << c.ex << ", "
        << c.ey << "): got (" << p.x << ", " << p.y << "), expected (" << c.px << ", " << c.py
        << ")";
  }
}

TEST_F(InputTest, ClickInFlagModeMovesOnlyTheFlagPoint) {
  mdlScale = 5;
  wx = 160;
  wy = 80;
  flagMode = true;
  curAnim = 2;  // no weapon points, the flag still moves
  Snapshot expected = Capture();
  Press(100, 300);
  Release(100, 300);
  // The mouse gives 100 div 5 = 20 and 300 div 5 = 60, the corner gives 160 div 5 = 32 and 80 div
  // 5 = 16, so the point is (-12, 44).
  expected["flagPoint.x"] = 20 - 32;
  expected["flagPoint.y"] = 60 - 16;
  expected["mx"] = -12;
  expected["my"] = 44;
  EXPECT_EQ(Diff(Capture(), expected), "");
}

TEST_F(InputTest, DragAccumulatesFractionsOfAWindowPixel) {
  mdlScale = 5;
  curWeap = 0;
  curFrame = 0;
  anim[0].weap[0].points[0] = Point{10, 10};
  // The drag moves the stored point from where it is, here (10, 10). The place of the press does
  // not matter, so the point does not jump to the mouse.
  Press(400, 400);
  Motion(3, 0, Set{MekSDL::ButtonLeft});
  EXPECT_EQ(anim[0].weap[0].points[0].x, 10) << "3 window pixels at scale 5 are 0.6";
  Motion(2, 0, Set{MekSDL::ButtonLeft});
  EXPECT_EQ(anim[0].weap[0].points[0].x, 11) << "the next 2 complete one model pixel";
  Motion(0, -1, Set{MekSDL::ButtonLeft});
  EXPECT_EQ(anim[0].weap[0].points[0].y, 9) << "10 - 0.2 rounds down to 9";
  // Taken for a click, a release at (0, 0) would move the point to where the mouse is. The motion
  // flag set by the drag prevents that.
  Release(0, 0);
  EXPECT_EQ(anim[0].weap[0].points[0].x, 11) << "the release after a drag places nothing";
  EXPECT_EQ(anim[0].weap[0].points[0].y, 9);
}

TEST_F(InputTest, DragBelowZeroRoundsDown) {
  mdlScale = 5;
  curWeap = 1;
  anim[0].weap[1].points[0] = Point{0, 0};
  Press(0, 0);
  // At scale 5 this is a move of -0.2 and -0.8. Both round down to -1, where cutting off the
  // fraction would leave the point at (0, 0).
  Motion(-1, -4, Set{MekSDL::ButtonRight});  // any button drags
  const Point& p = anim[0].weap[1].points[0];
  EXPECT_TRUE(p.x == -1 && p.y == -1) << "got (" << p.x << ", " << p.y << "), expected (-1, -1)";
}

TEST_F(InputTest, MotionWithoutButtonsIsNoDrag) {
  mdlScale = 5;
  wx = 160;
  wy = 80;
  curWeap = 0;
  Press(200, 100);
  // Without a held button the motion flag stays false, and so the release below still counts as a
  // click: 200 div 5 - 32 is 8 and 100 div 5 - 16 is 4.
  Motion(50, 50, none);
  EXPECT_FALSE(motion);
  Release(200, 100);
  const Point& p = anim[0].weap[0].points[0];
  EXPECT_TRUE(p.x == 8 && p.y == 4)
      << "the release still clicks: got (" << p.x << ", " << p.y << "), expected (8, 4)";
}

TEST_F(InputTest, OnlyTheNextPressEndsADrag) {
  mdlScale = 5;
  wx = 160;
  wy = 80;
  curWeap = 0;
  Press(0, 0);
  // 5 window pixels at scale 5 are one model pixel, so the point goes from (0, 20) to (1, 21).
  Motion(5, 5, Set{MekSDL::ButtonLeft});
  Release(0, 0);
  Release(300, 300);  // a stray release: the drag is not over until the next press
  Point p = anim[0].weap[0].points[0];
  EXPECT_TRUE(p.x == 1 && p.y == 21) << "got (" << p.x << ", " << p.y << "), expected (1, 21)";
  // The press clears the motion flag, so the release that follows places the point: 300 div 5 is
  // 60, less 32 and 16 for the corner, which gives (28, 44).
  Press(300, 300);
  EXPECT_FALSE(motion);
  Release(300, 300);
  p = anim[0].weap[0].points[0];
  EXPECT_TRUE(p.x == 28 && p.y == 44) << "got (" << p.x << ", " << p.y << "), expected (28, 44)";
}

// A point moved past the 32-bit range stops at its edge, by key, drag or click.
TEST_F(InputTest, PointsStopAtTheEdgeOfThe32BitRange) {
  constexpr int32_t lo = std::numeric_limits<int32_t>::min();
  constexpr int32_t hi = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    Point start;
    std::function<void()> act;
    Point expected;
  };
  const Case cases[] = {
      {"right from the highest x", {hi, 0}, [] { Key(MekSDL::Right); }, {hi, 0}},
      {"down from the highest y", {5, hi}, [] { Key(MekSDL::Down); }, {5, hi}},
      {"left and up from the lowest",
       {lo, lo},
       [] {
         Key(MekSDL::Left);
         Key(MekSDL::Up);
       },
       {lo, lo}},
      {"back from the edge by one",
       {hi, lo},
       [] {
         Key(MekSDL::Right);
         Key(MekSDL::Left);
         Key(MekSDL::Up);
         Key(MekSDL::Down);
       },
       {hi - 1, lo + 1}},
      {"a drag far past the edge",
       {hi - 1, lo + 1},
       [] {
         // The position goes on past the edge during the drag and only the stored point is held
         // back. After +100 and -40 it is still 59 beyond the highest x, so the point stays at the
         // edge; a position cut off at the edge would have come back by 40.
         mdlScale = 1;
         Press(0, 0);
         Motion(100, -100, Set{MekSDL::ButtonLeft});
         Motion(-40, 40, Set{MekSDL::ButtonLeft});
       },
       {hi, lo}},
      {"a click seen from a cell corner at the lowest x",
       {0, 0},
       [] {
         // At scale 1 the point would be 10 - (-2147483648), beyond the highest 32-bit value, so
         // it stops at hi. The y axis has an ordinary corner and gives 3.
         mdlScale = 1;
         wx = lo;
         wy = 0;
         Press(10, 3);
         Release(10, 3);
       },
       {hi, 3}},
  };
  for (const Case& c : cases) {
    SetUp();
    curWeap = 0;
    anim[0].weap[0].points[0] = c.start;
    c.act();
    const Point& p = anim[0].weap[0].points[0];
    EXPECT_TRUE(p.x == c.expected.x && p.y == c.expected.y)
        << c.name << ": got (" << p.x << ", " << p.y << "), expected (" << c.expected.x << ", "
        << c.expected.y << ")";
  }
}

TEST_F(InputTest, MovingEveryFrameStopsEachPointAtTheEdgeOfThe32BitRange) {
  constexpr int32_t lo = std::numeric_limits<int32_t>::min();
  constexpr int32_t hi = std::numeric_limits<int32_t>::max();
  curWeap = 5;
  Vec<Point>& p = anim[0].weap[5].points;
  p[0] = Point{hi, 0};
  p[1] = Point{hi - 1, lo + 1};
  p[2] = Point{lo, lo};
  p[3] = Point{7, 8};
  Key(MekSDL::Right, lctrl);
  Key(MekSDL::Right, lctrl);
  Key(MekSDL::Up, lctrl);
  Key(MekSDL::Up, lctrl);
  // Each frame stops on its own while the others go on. Frame 1 reaches the edge with the first
  // step on both axes and stays there for the second; frame 3 takes both steps, from (7, 8) to (9,
  // 6).
  const Point want[4] = {{hi, -2}, {hi, lo}, {lo + 2, lo}, {9, 6}};
  for (int f = 0; f < 4; ++f)
    EXPECT_TRUE(p[f] == want[f]) << "frame " << f << ": got (" << p[f].x << ", " << p[f].y
                                 << "), expected (" << want[f].x << ", " << want[f].y << ")";
  EXPECT_EQ(anim[1].weap[5].points[0].x, 50) << "another animation's list stays";
  EXPECT_EQ(anim[0].weap[4].points[0].x, 40) << "another weapon's list stays";
}

// ---- no current point ----

// Click, drag, all four nudges and moves of every frame; nothing but mx, my may change.
void EveryPointGesture() {
  Press(10, 10);
  Release(10, 10);
  // A second press is needed to begin the drag; the release that ends it must not place a point.
  Press(0, 0);
  Motion(17, -23, Set{MekSDL::ButtonLeft});
  Release(0, 0);
  for (int sc : {MekSDL::Left, MekSDL::Right, MekSDL::Up, MekSDL::Down}) Key(sc);
  for (int sc : {MekSDL::Left, MekSDL::Right, MekSDL::Up, MekSDL::Up}) Key(sc, lctrl);
}

TEST_F(InputTest, WithoutACurrentPointNothingIsStored) {
  struct Case {
    const char* name;
    int anim, weapKey;
  };
  const Case cases[] = {
      {"no weapon (key 1)", 0, MekSDL::SCANCODE_1},
      {"Die1Anim with CSaw", 2, MekSDL::SCANCODE_2},
      {"Die2Anim with CSaw", 3, MekSDL::SCANCODE_2},
      {"PainAnim with Flm", 9, MekSDL::Minus},
      {"an animation without frames", 6, MekSDL::SCANCODE_5},
  };
  for (const Case& c : cases) {
    SetUp();
    // Gives animation 3 frames but no points, so that its case lacks only the points. Animation 6
    // remains the case without frames.
    GiveFrames(3, 4, 1);
    curAnim = c.anim;
    Key(c.weapKey);
    // Confirms that the case really has no current point; otherwise the comparison below would not
    // test what it is meant to.
    EXPECT_EQ(CurPoint(), nullptr) << c.name;
    Snapshot before = Capture();
    EveryPointGesture();
    Snapshot after = Capture();
    EXPECT_NE(after["mx"], before["mx"]) << c.name << ": the position still moves";
    before.erase("mx");
    before.erase("my");
    after.erase("mx");
    after.erase("my");
    // The drag within the gestures sets this flag whether or not there is a point to move, so it
    // is left out of the comparison along with the position.
    after.erase("motion");
    before.erase("motion");
    EXPECT_EQ(Diff(after, before), "") << c.name;
  }
}

TEST_F(InputTest, WithoutADescriptionOnlyTheFlagPointMoves) {
  // Runs after the fixture's SetUp and takes away the frames and points that it gave.
  ResetState();  // the empty model: no points arrays at all
  EveryPointGesture();
  EXPECT_TRUE(flagPoint.x == 0 && flagPoint.y == 0)
      << "got (" << flagPoint.x << ", " << flagPoint.y << "), expected (0, 0)";
  for (const Anim& a : anim)
    for (const WeapPoints& w : a.weap) EXPECT_TRUE(w.points.empty()) << "an array appeared";
  // The flag point needs no frames or arrays behind it. The gestures above left it at (0, 0) only
  // because flag mode was off.
  Key(MekSDL::Grave);
  Key(MekSDL::Right);
  EXPECT_TRUE(flagPoint.x == 1 && flagPoint.y == 0)
      << "got (" << flagPoint.x << ", " << flagPoint.y << "), expected (1, 0)";
}

// ---- saving ----

using TestSupport::ReadFile;

// Any failure of stat counts as absent, and a directory of that name would count as present.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class SaveKey : public InputTest {
 protected:
  TestSupport::ModelDir model;
  // Initialised from model, so it has to be declared after it: members are initialised in the
  // order of their declaration.
  std::string dir = model.str();
  void SetUp() override {
    InputTest::SetUp();
    // A fatal failure here leaves SetUp, and the test body is then not run, so nothing is written
    // under an empty directory name.
    ASSERT_FALSE(dir.empty());
    model.Use();
    // As a load of this text leaves the editor, the file gone from the disk since.
    GbUtils::TextFile loaded;
    loaded.bytes = "[Model]\r\nversion=1\r\n\r\n[StandAnim]\r\nframes=2\r\nresource=STAND\r\n\r\n";
    GbUtils::Decode(loaded);
    conf = GbConfig::Parse(loaded.text.get());
    // Removes the frames and points that the base fixture gave to four animations, so that
    // StandAnim is the only one with points to write, matching the one animation section of the
    // text.
    for (Anim& a : anim) {
      a.frames = 0;
      for (WeapPoints& w : a.weap) w.points.clear();
    }
    GiveFrames(0, 2, 1);
    flagPoint = Point{-3, 40};
    flagAngle = 341;
    KeepBaseline(loaded);
  }
  std::string ModelFile() const { return model.ModelFile(); }
};

TEST_F(SaveKey, LeftCtrlSWritesTheDescriptionIntoTheModelDirectory) {
  Key(MekSDL::S, lctrl);
  // New keys go to the end of their section, before its blank line, and the existing lines and
  // their CRLF endings are kept. Each list holds one x:y pair for each of the 2 frames, so weapon
  // 1 gives 10:20,11:21.
  std::string expected =
      "[Model]\r\nversion=1\r\nflag_point=-3:40\r\nflag_angle=341\r\n\r\n"
      "[StandAnim]\r\nframes=2\r\nresource=STAND\r\n"
      "CSaw_points=0:20,1:21\r\nHGun_points=10:20,11:21\r\nSg_points=20:20,21:21\r\n"
      "Ssg_points=30:20,31:21\r\nMGun_points=40:20,41:21\r\nRkt_points=50:20,51:21\r\n"
      "Plz_points=60:20,61:21\r\nBFG_points=70:20,71:21\r\nSpl_points=80:20,81:21\r\n"
      "Flm_points=90:20,91:21\r\n\r\n";
  EXPECT_EQ(ReadFile(ModelFile()), expected);
  EXPECT_FALSE(quit);
}

TEST_F(SaveKey, SWithTheOtherModifiersDoesNotSave) {
  struct Case {
    const char* name;
    Set mod;
  } cases[] = {
      {"right Ctrl", rctrl},
      {"right Shift with left Ctrl", rshift | lctrl},
      {"left Shift", lshift},
      {"no modifier", none},
  };
  for (const Case& c : cases) {
    // There is no reset between the cases, so a file written by one of them would be reported for
    // the later ones too. Without a modifier S still nudges the point; only the disk is looked at.
    Key(MekSDL::S, c.mod);
    EXPECT_FALSE(Exists(ModelFile())) << c.name << " with S wrote " << ModelFile();
  }
}

TEST_F(SaveKey, SaveWithoutADescriptionWritesNothingAndGoesOn) {
  // Without the parsed description there is no text to put the values into. The key must then
  // leave no file behind, and the editor must neither quit nor change its state.
  conf.reset();
  Snapshot before = Capture();
  Key(MekSDL::S, lctrl);
  EXPECT_FALSE(Exists(ModelFile()));
  EXPECT_EQ(Diff(Capture(), before), "");
}

// ---- reloading ----

#ifndef SCENE_DATA_DIR
#error SCENE_DATA_DIR must name the fixture directory
#endif

// The fixture model loaded as Main loads it, with the working directory holding the sprites.
class ReloadTest : public InputTest {
 protected:
  TestSupport::ModelDir model;
  std::string dir = model.str(), cwd;
  void SetUp() override {
    InputTest::SetUp();
    // Static, so that the libraries are started once per process although SetUp runs for each
    // test. The video driver has to be in the environment before the start, since SDL reads it
    // then.
    static bool sdl = false;
    if (!sdl) {
      sdl = true;
      setenv("SDL_VIDEODRIVER", "dummy", 1);  // images only, no window
      MekSDLLin32::Start();
      MekSDLImageLin32::Start();
    }
    ASSERT_FALSE(dir.empty());
    // The tests work on a copy in the temporary model directory, so the fixture itself stays as it
    // is.
    std::filesystem::copy(std::string(SCENE_DATA_DIR) + "/model", dir,
                          std::filesystem::copy_options::recursive);
    // Remembered before the switch, because the working directory belongs to the whole process and
    // later tests would otherwise inherit it.
    cwd = std::filesystem::current_path();
    std::filesystem::current_path(std::string(SCENE_DATA_DIR) + "/work");
    ResetState();
    model.Use();
    LoadModelConfig();
    // The base fixture also gave this animation 3 frames, but ResetState has cleared them, so a 3
    // here can only come from the load.
    ASSERT_EQ(anim[1].frames, 3) << "the fixture did not load";
  }
  void TearDown() override {
    // cwd is still empty if SetUp failed before reaching the switch, and there is then nothing to
    // restore.
    if (!cwd.empty()) std::filesystem::current_path(cwd);
    ResetState();
  }
};

TEST_F(ReloadTest, LeftCtrlOReadsTheDescriptionAgainAndKeepsTheSelection) {
  curAnim = 1;
  curWeap = 1;
  curFrame = 2;
  animate = true;
  Key(MekSDL::Right);  // WalkAnim HGun frame 2: 12:22 becomes 13:22
  ASSERT_EQ(anim[1].weap[1].points[2].x, 13);
  // Switched on only after the first nudge: the Right above moves the weapon point, and the Left
  // below moves the flag point.
  flagMode = true;
  Key(MekSDL::Left);  // the flag point 24:40 becomes 23:40
  Key(MekSDL::O, lctrl);
  EXPECT_EQ(anim[1].weap[1].points[2].x, 12) << "the unsaved edit is lost";
  EXPECT_EQ(flagPoint.x, 24) << "the unsaved flag edit is lost";
  EXPECT_TRUE(curAnim == 1 && curWeap == 1 && curFrame == 2 && animate && flagMode)
      << "the selection stays";
}

TEST_F(ReloadTest, LeftCtrlRReloadsOnlyTheTextures) {
  TexRef sheet = anim[0].a[0], gun = weap[1][0][0].tex;
  ASSERT_TRUE(sheet && gun && flagTex) << "the fixture's sprites did not load";
  // An unsaved edit that serves as a marker: had the command read the description again, y would
  // be back at 20.
  Key(MekSDL::Down);  // StandAnim CSaw frame 0: 0:20 becomes 0:21
  Key(MekSDL::R, lctrl);
  // Checked for null first, because a null reference also differs from the old one and would pass
  // the two comparisons below.
  ASSERT_TRUE(anim[0].a[0] && weap[1][0][0].tex);
  EXPECT_NE(anim[0].a[0], sheet) << "the sheet is a new texture";
  EXPECT_NE(weap[1][0][0].tex, gun) << "the weapon sprite is a new texture";
  EXPECT_EQ(anim[0].weap[0].points[0].y, 21) << "the points stay as edited";
}

}  // namespace

namespace {

// The manual page's KEYS section lists every binding of the table under its group's heading, by
// the help's label, in the help's order, and nothing else: a key added to the table is added
// there too.
TEST(KeyTable, ManualPageListsEveryBindingUnderItsGroup) {
  std::ifstream in(GB_MANUAL);
  ASSERT_TRUE(in) << GB_MANUAL;
  // Undoes the roff escapes a label may contain: \- becomes a hyphen, \(ga a grave accent, and \&
  // vanishes. Each is replaced until none is left, so a label may hold several.
  auto unescape = [](std::string s) {
    for (auto [from, to] : {std::pair{"\\-", "-"}, {"\\(ga", "`"}, {"\\&", ""}}) {
      for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, strlen(from), to);
    }
    // A roff argument may stand in quotes, which are not part of the label. The length check keeps
    // a label that is a single quote character from being cut.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
  };
  std::map<std::string, std::vector<std::string>> man;  // heading: labels
  std::string section, heading, line;
  // True only when the line before was .TP, so bold text elsewhere in the section is not taken for
  // a key label.
  bool tag = false;
  while (std::getline(in, line)) {
    // The comma keeps both assignments under the one if. Clearing the heading prevents entries at
    // the start of a section from being filed under the last heading of the section before.
    if (line.rfind(".SH ", 0) == 0) section = line.substr(4), heading.clear();
    if (section != "KEYS") continue;
    if (line.rfind(".SS ", 0) == 0) heading = unescape(line.substr(4));
    // Has to come before the update of tag below, which then describes this line for the next
    // round.
    if (tag && line.rfind(".B ", 0) == 0) man[heading].push_back(unescape(line.substr(3)));
    tag = line.rfind(".TP", 0) == 0;
  }
  std::map<std::string, std::vector<std::string>> table;
  for (const Binding& b : Bindings()) {
    // The plain keys and the keys that act whatever is held share one heading, in the order in
    // which the table lists them.
    const char* h = b.group == KeyGroup::command ? "Left Ctrl +"
                    : b.group == KeyGroup::text  ? "Right Shift +"
                                                 : "Plain keys and the mouse";
    table[h].emplace_back(b.label, b.label + std::char_traits<char16_t>::length(b.label));
  }
  // The maps compare headings and the vectors compare labels in order, so a missing, extra,
  // misplaced or reordered entry on either side fails.
  EXPECT_EQ(man, table);
}

}  // namespace
