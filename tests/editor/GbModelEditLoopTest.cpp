// The frame loop against a scripted event service: a picture after every handled event and in
// every iteration of playback, each followed by the loop's pause; while nothing changes, no
// picture, only waits for the next event that are short enough for the loop to see its flags.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GbModelEdit.h"
#include "MekSDL.h"
#include "NullSDL.h"
#include "SceneSupport.h"

namespace {

using namespace GbModelEdit;
using namespace SceneTest;

using EventMaker = std::function<std::unique_ptr<MekSDL::Event>()>;

template <class E>
EventMaker Make() {
  return [] { return std::make_unique<E>(); };
}

EventMaker KeyDown(int scancode) {
  return [scancode] {
    auto k = std::make_unique<MekSDL::KeyDown>();
    k->state = 1;
    k->keysym.scancode = scancode;
    return k;
  };
}

// The events that become pending while the loop pauses or waits, one entry per pause or wait.
using Script = std::vector<std::vector<EventMaker>>;

// The event service of the loop. Every pause and every wait moves the script on by one entry;
// once it is used up, a quit event ends the loop. Writes what the loop did: "P27" a picture and
// the pause after it (in ms), "W100" a wait without a picture.
struct ScriptedEvents : TestSupport::NullSDL {
  Script script;
  size_t next = 0;
  std::vector<std::unique_ptr<MekSDL::Event>> pending;
  std::string trace;
  int swapsSeen = 0;

  void Advance() {
    if (next < script.size()) {
      for (const EventMaker& m : script[next]) pending.push_back(m());
    } else {
      pending.push_back(std::make_unique<MekSDL::Quit>());
    }
    ++next;
  }
  // A picture since the last pause or wait.
  bool Drawn() {
    bool drawn = TestWindow().swaps != swapsSeen;
    swapsSeen = TestWindow().swaps;
    return drawn;
  }
  void Delay(uint32_t ms) override {
    trace += (Drawn() ? " P" : " -") + std::to_string(ms);
    Advance();
  }
  bool WaitEvent(uint32_t ms) override {
    trace += (Drawn() ? " P!W" : " W") + std::to_string(ms);
    Advance();
    return !pending.empty();
  }
  bool HandleEvent(MekSDL::EventHandler& handler) override {
    if (pending.empty()) return false;
    std::unique_ptr<MekSDL::Event> ev = std::move(pending.front());
    pending.erase(pending.begin());
    handler.Handle(*ev);
    return true;
  }
};

ScriptedEvents& Events() {
  static ScriptedEvents* events = [] {
    auto* e = new ScriptedEvents;
    MekSDL::SetHook(e);
    return e;
  }();
  return *events;
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartRecordingGL();
    Events();
    ResetState();
  }
  void TearDown() override { ResetState(); }
  // What the loop does with `script`; the loop ends at the quit event that follows it.
  std::string Run(Script script) {
    ScriptedEvents& e = Events();
    e.script = std::move(script);
    e.next = 0;
    e.pending.clear();
    e.trace.clear();
    e.swapsSeen = TestWindow().swaps;
    quit = false;
    Loop();
    return e.trace;
  }
};

TEST_F(LoopTest, FirstPictureThenOnlyWaitsWhileNothingHappens) {
  EXPECT_EQ(Run({{}, {}, {}}), " P27 W100 W100 W100 P27")
      << "the last picture follows the quit event";
}

// Whatever the event, the picture is drawn again right after it, once for all the events that
// came together.
TEST_F(LoopTest, EveryHandledEventIsFollowedByOnePicture) {
  struct Case {
    const char* what;
    std::vector<EventMaker> events;
  };
  const Case cases[] = {
      {"expose", {Make<MekSDL::WindowExposed>()}},
      {"size changed", {Make<MekSDL::WindowSizeChanged>()}},
      {"a bound key", {KeyDown(MekSDL::Return)}},
      {"a key the editor ignores", {KeyDown(MekSDL::F5)}},
      {"a key released", {Make<MekSDL::KeyUp>()}},
      {"mouse motion", {Make<MekSDL::MouseMotion>()}},
      {"focus gained", {Make<MekSDL::WindowFocusGained>()}},
      {"three at once", {Make<MekSDL::MouseMotion>(), KeyDown(MekSDL::B), Make<MekSDL::KeyUp>()}},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Run({{}, c.events, {}}), " P27 W100 P27 W100 P27") << c.what;
  }
}

// Playback draws in every iteration at the loop's pace, the death hold included, until it is
// switched off; the clock then stands still and the loop waits again.
TEST_F(LoopTest, PlaybackDrawsEveryIterationUntilItStops) {
  GiveFrames(2, 3, 0);  // a death animation: its last frame is held
  curAnim = 2;
  const std::string trace =
      Run({{}, {KeyDown(MekSDL::Space)}, {}, {}, {}, {}, {}, {KeyDown(MekSDL::Space)}, {}, {}});
  EXPECT_EQ(trace, " P27 W100 P27 P27 P27 P27 P27 P27 P27 W100 W100 P27");
  // Seven pictures with playback on, each stepping the clock once: frames 0 1 2, then the hold.
  EXPECT_EQ(curFrame, 2);
  EXPECT_EQ(curDelay, -108 + 4);
}

}  // namespace
