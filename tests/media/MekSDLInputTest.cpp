// Real input into a real SDL window under X: xdotool presses keys, clicks, drags, scrolls and
// resizes, and the records that HandleEvent delivers must say exactly that.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "MediaTest.h"
#include "MekSDL.h"

// Each test opens a fresh window, has xdotool act on it from a child process, and compares the
// records that come back. The fixture's Drive starts the child and, in the same loop, calls
// HandleEvent, which passes events to the Collector; that keeps copies in arrival order in c.got.
// The tests then pick out one record type at a time with All and check its fields. Records pile up
// across Drive calls, so a test with several phases clears c.got between them.
extern char** environ;

namespace {

using Records = std::vector<std::unique_ptr<MekSDL::Event>>;

// A copy of `ev` when its dynamic type is one of `T...`.
template <class... T>
std::unique_ptr<MekSDL::Event> CloneAs(const MekSDL::Event& ev) {
  // The fold tries the listed types from left to right and compares typeid, so only an exact type
  // match is copied and a type outside the list gives null. The copy lets a test read the record
  // after HandleEvent has returned.
  std::unique_ptr<MekSDL::Event> r;
  ((r == nullptr && typeid(ev) == typeid(T) ? (r = std::make_unique<T>(static_cast<const T&>(ev)))
                                            : r),
   ...);
  return r;
}

// Event types missing from the list in Handle are dropped silently. A test for a further type must
// add it there, or All will find nothing.
struct Collector : MekSDL::EventHandler {
  Records got;
  void Handle(const MekSDL::Event& ev) override {
    auto r = CloneAs<MekSDL::KeyDown, MekSDL::KeyUp, MekSDL::TextInput, MekSDL::MouseButtonDown,
                     MekSDL::MouseButtonUp, MekSDL::MouseMotion, MekSDL::MouseWheel,
                     MekSDL::WindowResized, MekSDL::WindowSizeChanged>(ev);
    if (r) got.push_back(std::move(r));
  }
};

// The returned pointers are borrowed from rs and keep its order. They survive further records
// being appended, since each record has its own heap allocation, but clearing rs leaves them
// dangling.
template <class T>
std::vector<const T*> All(const Records& rs) {
  std::vector<const T*> v;
  for (const auto& r : rs) {
    if (auto* t = dynamic_cast<const T*>(r.get())) v.push_back(t);
  }
  return v;
}

struct MekSDLInput : testing::Test {
  std::shared_ptr<MekSDL::Window> win;
  std::string title;
  Collector c;

  void SetUp() override {
    // The skip leaves SetUp at once and the test body does not run, but TearDown still does, with
    // win null.
    if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    // SDL reads this variable when it initialises video; a forced driver such as dummy would take
    // the place of X11, and xdotool would find no window.
    unsetenv("SDL_VIDEODRIVER");
    MediaTest::Up(nullptr);
    // The process id keeps the title distinct from windows of other test processes running on the
    // same display, because Drive finds its window by title alone.
    title = "MekSDL input " + std::to_string(getpid());
    std::u16string t = MekBase::FromBytes(title.c_str());
    win = MekSDL::CreateWindow(t.c_str(), 40, 40, 320, 240, MekSDL::shown);
    ASSERT_NE(win, nullptr) << "no window on " << getenv("DISPLAY");
    Pump([] { return false; }, 300);  // let the window map
    // Drops the records caused by opening the window, so that tests see only what their own input
    // produced.
    c.got.clear();
  }
  void TearDown() override {
    if (win) win->Destroy();
  }

  // Delivers events for up to `ms`, or until `done` holds.
  void Pump(const std::function<bool()>& done, int ms) {
    // The deadline and done are checked only between drains: the inner loop runs until HandleEvent
    // returns false. With a predicate that is never true, as in SetUp, the whole time is spent.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end) {
      while (MekSDL::HandleEvent(c)) {
      }
      MekSDL::Delay(5);
    }
  }

  // Finds the window, gives it the focus, then runs the xdotool commands `cmds` on it while
  // events are delivered, until `done` holds (20 s at most).
  void Drive(const std::string& cmds, const std::function<bool()>& done) {
    // The name is a regular expression, hence the ^ and $ anchors. With --sync the search waits
    // for a match, which later commands can call %1. The shell parses cmds as it stands, so a
    // command needing quotes must bring its own.
    std::string sh = "xdotool search --sync --name '^" + title + "$' windowfocus --sync " + cmds;
    const char* argv[] = {"/bin/sh", "-c", sh.c_str(), nullptr};
    pid_t pid;
    // A fatal assertion here leaves only Drive, and the calling test carries on with whatever
    // c.got holds.
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    bool exited = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both conditions must hold: records complete before xdotool exits don't cut its remaining
    // commands short, and records still on their way when it exits are waited for.
    while (std::chrono::steady_clock::now() < end && !(exited && done())) {
      while (MekSDL::HandleEvent(c)) {
      }
      // WNOHANG keeps the event loop turning while the child runs. Once the child is reaped, the
      // exited flag prevents a second wait on its pid.
      if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
      MekSDL::Delay(5);
    }
    if (!exited) {
      kill(pid, SIGKILL);
      // This wait may block, because the kill has already been sent; it reaps the child so no
      // zombie is left.
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "xdotool did not finish: " << sh;
      return;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "xdotool failed: " << sh;
    EXPECT_TRUE(done()) << "the expected records did not arrive for: " << cmds;
  }

  int32_t Id() { return static_cast<int32_t>(win->GetID()); }
};

TEST_F(MekSDLInput, KeysCarryScancodeSymbolAndModifierBits) {
  auto ups = [&] { return All<MekSDL::KeyUp>(c.got).size(); };
  // The right Shift by its X keycode, 62: asked for the keysym, xdotool adds the left Shift.
  Drive("key --delay 60 ctrl+s keydown 62 key a keyup 62", [&] {
    for (auto* k : All<MekSDL::KeyUp>(c.got)) {
      if (k->keysym.scancode == MekSDL::A) return true;
    }
    return false;
  });
  ASSERT_GT(ups(), 0u);
  const MekSDL::KeyDown* s = nullptr;
  const MekSDL::KeyDown* a = nullptr;
  // The last matching press wins for each key.
  for (auto* k : All<MekSDL::KeyDown>(c.got)) {
    if (k->keysym.scancode == MekSDL::S) s = k;
    if (k->keysym.scancode == MekSDL::A) a = k;
  }
  ASSERT_NE(s, nullptr) << "no KeyDown for S";
  EXPECT_EQ(s->keysym.sym, 's');
  EXPECT_EQ(s->state, 1);
  EXPECT_EQ(s->repeat, 0);
  EXPECT_EQ(s->windowID, Id());
  // Masking ignores unrelated modifiers, so a lock key that happens to be on does not fail the
  // test.
  EXPECT_EQ(s->keysym.mod.bits & 0x40u, 0x40u)
      << "left Ctrl: got mod 0x" << std::hex << s->keysym.mod.bits;
  EXPECT_TRUE((s->keysym.mod & (MekSDL::ModLshift | MekSDL::ModRshift)).Empty());
  ASSERT_NE(a, nullptr) << "no KeyDown for A";
  EXPECT_EQ(a->keysym.mod.bits & 0x2u, 0x2u)
      << "right Shift: got mod 0x" << std::hex << a->keysym.mod.bits;
  EXPECT_EQ(a->keysym.mod.bits & 0x1u, 0u) << "left Shift is not held";
  EXPECT_EQ(a->keysym.mod.bits & 0x40u, 0u) << "Ctrl was released before";
  bool ctrlDown = false;
  for (auto* k : All<MekSDL::KeyDown>(c.got)) ctrlDown |= k->keysym.scancode == MekSDL::Lctrl;
  EXPECT_TRUE(ctrlDown) << "the Ctrl key itself";
  for (auto* k : All<MekSDL::KeyUp>(c.got)) EXPECT_EQ(k->state, 0);
}

TEST_F(MekSDLInput, HeldKeyRepeatsThenReleasesOnce) {
  // Holding the key for 1.5 s gives X time to start its auto-repeat.
  Drive("keydown b sleep 1.5 keyup b", [&] {
    for (auto* k : All<MekSDL::KeyUp>(c.got)) {
      if (k->keysym.scancode == MekSDL::B) return true;
    }
    return false;
  });
  int downs = 0, repeats = 0, ups = 0;
  for (auto* k : All<MekSDL::KeyDown>(c.got)) {
    if (k->keysym.scancode != MekSDL::B) continue;
    // The post-increment separates the first press from the rest: the second sees downs at 1, must
    // be a repeat, and is reported as press 2.
    if (downs++ == 0) {
      EXPECT_EQ(k->repeat, 0) << "the first press";
    } else {
      EXPECT_NE(k->repeat, 0) << "press " << downs;
    }
    repeats += k->repeat != 0;
  }
  for (auto* k : All<MekSDL::KeyUp>(c.got)) ups += k->keysym.scancode == MekSDL::B;
  EXPECT_GT(repeats, 0) << "the held key gave no repeats";
  // X auto-repeat normally sends a release with each repeated press; none of those may show up as
  // a KeyUp.
  EXPECT_EQ(ups, 1);
}

TEST_F(MekSDLInput, ClicksGiveButtonNumbersPositionsAndCounts) {
  auto upsOf = [&](int b) {
    int n = 0;
    for (auto* u : All<MekSDL::MouseButtonUp>(c.got)) n += u->button == b;
    return n;
  };
  // The 0.6 s pause is longer than SDL's default double-click time of 500 ms, so the next left
  // click counts from 1 again. The last two clicks, 80 ms apart, fall within it and count 1 and 2.
  Drive(
      "mousemove --window %1 30 40 click 1 mousemove --window %1 50 60 click 3 click 2 "
      "sleep 0.6 mousemove --window %1 70 80 click --repeat 2 --delay 80 1",
      [&] { return upsOf(MekSDL::ButtonLeft) == 3 && upsOf(MekSDL::ButtonMiddle) == 1; });
  auto downs = All<MekSDL::MouseButtonDown>(c.got);
  auto ups = All<MekSDL::MouseButtonUp>(c.got);
  ASSERT_EQ(downs.size(), 5u);
  ASSERT_EQ(ups.size(), 5u);
  // Rows follow the order of the presses; xdotool's button 3 is the right one and 2 the middle
  // one.
  const struct {
    int button, x, y, clicks;
  } want[] = {{MekSDL::ButtonLeft, 30, 40, 1},
              {MekSDL::ButtonRight, 50, 60, 1},
              {MekSDL::ButtonMiddle, 50, 60, 1},
              {MekSDL::ButtonLeft, 70, 80, 1},
              {MekSDL::ButtonLeft, 70, 80, 2}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(downs[i]->button, want[i].button) << "press " << i;
    EXPECT_EQ(downs[i]->x, want[i].x) << "press " << i;
    EXPECT_EQ(downs[i]->y, want[i].y) << "press " << i;
    EXPECT_EQ(downs[i]->clicks, want[i].clicks) << "press " << i;
    EXPECT_EQ(downs[i]->state, MekBase::Set{0}) << "press " << i;
    EXPECT_EQ(downs[i]->windowID, Id());
    EXPECT_EQ(ups[i]->button, want[i].button) << "release " << i;
    EXPECT_TRUE(ups[i]->state.Empty()) << "release " << i;
  }
}

TEST_F(MekSDLInput, DraggingWithTwoButtonsHeldGivesTheirSet) {
  // No mouseup is sent, so both buttons stay down after xdotool exits and are still held during
  // the next Drive.
  Drive("mousemove --window %1 20 20 mousedown 1 mousedown 3",
        [&] { return All<MekSDL::MouseButtonDown>(c.got).size() == 2; });
  int x = -1, y = -1;
  EXPECT_EQ(MekSDL::GetMouseState(x, y), (MekBase::Set{MekSDL::ButtonLeft, MekSDL::ButtonRight}));
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 20);

  c.got.clear();
  auto at = [&](int px, int py) {
    // px and py are captured by value because the returned lambda outlives this call.
    return [&, px, py] {
      for (auto* m : All<MekSDL::MouseMotion>(c.got)) {
        if (m->x == px && m->y == py) return true;
      }
      return false;
    };
  };
  Drive("mousemove --window %1 60 70", at(60, 70));
  // Summing the relative steps makes the check independent of how many motion records the move is
  // split into: from (20, 20) to (60, 70) they must add up to 40 and 50.
  int xrel = 0, yrel = 0;
  for (auto* m : All<MekSDL::MouseMotion>(c.got)) {
    EXPECT_EQ(m->state, (MekBase::Set{0, 2})) << "at (" << m->x << ", " << m->y << ")";
    EXPECT_EQ(m->windowID, Id());
    xrel += m->xrel;
    yrel += m->yrel;
  }
  EXPECT_EQ(xrel, 40);
  EXPECT_EQ(yrel, 50);

  c.got.clear();
  Drive("mouseup 3 mouseup 1 mousemove --window %1 100 90", at(100, 90));
  auto moves = All<MekSDL::MouseMotion>(c.got);
  ASSERT_FALSE(moves.empty());
  // Only the last motion is checked, as it comes after both releases.
  EXPECT_TRUE(moves.back()->state.Empty());
  EXPECT_TRUE(MekSDL::GetMouseState(x, y).Empty());
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 90);
}

TEST_F(MekSDLInput, WheelStepsAwayAndTowardsTheUser) {
  // X reports wheel steps as clicks of buttons 4 (away from the user) and 5 (towards the user),
  // expected here as y of 1 and then -1.
  Drive("mousemove --window %1 50 50 click 4 sleep 0.2 click 5",
        [&] { return All<MekSDL::MouseWheel>(c.got).size() >= 2; });
  auto w = All<MekSDL::MouseWheel>(c.got);
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w[0]->y, 1);
  EXPECT_EQ(w[0]->x, 0);
  EXPECT_EQ(w[0]->direction, 0);
  EXPECT_EQ(w.back()->y, -1);
  EXPECT_TRUE(All<MekSDL::MouseButtonDown>(c.got).empty()) << "the wheel is no button";
}

TEST_F(MekSDLInput, ResizingGivesTheNewSize) {
  Drive("windowsize %1 300 200", [&] {
    for (auto* s : All<MekSDL::WindowSizeChanged>(c.got)) {
      if (s->data1 == 300 && s->data2 == 200) return true;
    }
    return false;
  });
  auto changed = All<MekSDL::WindowSizeChanged>(c.got);
  ASSERT_FALSE(changed.empty());
  // A resize may pass through several records, so the last one is the one that counts.
  EXPECT_EQ(changed.back()->windowID, Id());
  auto resized = All<MekSDL::WindowResized>(c.got);
  ASSERT_FALSE(resized.empty()) << "an outside resize is reported as Resized too";
  EXPECT_EQ(resized.back()->data1, 300);
  EXPECT_EQ(resized.back()->data2, 200);
}

TEST_F(MekSDLInput, TypedAccentedLetterArrivesAsOneCharacter) {
  MekSDL::StartTextInput();
  // The escapes are the two UTF-8 bytes of U+00E9, and the single quotes are for the shell.
  Drive("type --delay 80 'x\xC3\xA9'", [&] {
    std::u16string all;
    // Joining the texts accepts any split into records while waiting; the check on the last record
    // then requires the accented letter to stand alone in it.
    for (auto* t : All<MekSDL::TextInput>(c.got)) all += t->text;
    return all == u"x\u00E9";
  });
  auto texts = All<MekSDL::TextInput>(c.got);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(std::u16string(texts.back()->text), u"\u00E9");
  EXPECT_EQ(texts.back()->windowID, Id());
}

}  // namespace
