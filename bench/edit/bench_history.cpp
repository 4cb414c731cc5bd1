// What an edit costs the history: the heap a step keeps and the time it takes through the event
// handler, for a model of 4, 100 and 10,000 frames per animation (a nudge, left Ctrl + A, a held
// move of every frame); and the comparison with the points last loaded or saved, which runs once
// per picture after a change. A step should cost in proportion to the points it changed, whatever
// the size of the model.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>

#include "GbModelEdit.h"
#include "MekSDL.h"

namespace {

using namespace GbModelEdit;

// Seven animations with weapon points, ten weapons each, `frames` points per list.
void MakeModel(int32_t frames) {
  for (int a = 0; a < numAnims; ++a) {
    anim[a].frames = frames;
    for (int w = 0; w < numWeaps; ++w) {
      Vec<Point>& p = anim[a].weap[w].points;
      p.clear();
      if (!HasWeapPoints(a)) continue;
      for (int32_t f = 0; f < frames; ++f) p.push_back(Point{10 * w + f, 20 + f});
    }
  }
  curAnim = curFrame = 0;
  curWeap = 0;
  flagMode = false;
  ResetEditing();
  TakeSavedValues();  // as loaded
}

void Press(int scancode, MekBase::Set mod = {}) {
  MekSDL::KeyDown ev;
  ev.state = 1;
  ev.keysym.scancode = scancode;
  ev.keysym.mod = mod;
  EventHandler{}.Handle(ev);
}

size_t HeapInUse() { return mallinfo2().uordblks; }

constexpr int steps = 10000;

// A full history of one-point steps: separate presses of a nudge key.
void BM_NudgeStep(benchmark::State& state) {
  const auto frames = static_cast<int32_t>(state.range(0));
  MakeModel(frames);
  const size_t before = HeapInUse();
  for (int i = 0; i < steps; ++i) Press(i % 2 ? MekSDL::Left : MekSDL::Up);
  Press(MekSDL::Z, MekSDL::ModLctrl);  // ends the last step, undoes it
  Press(MekSDL::Y, MekSDL::ModLctrl);
  state.counters["heap_per_step_B"] = double(HeapInUse() - before) / steps;
  // Timed: more steps on a full history, the oldest dropped each time.
  int i = 0;
  for (auto _ : state) Press(++i % 2 ? MekSDL::Right : MekSDL::Down);
}
BENCHMARK(BM_NudgeStep)->Arg(4)->Arg(100)->Arg(10000);

// Left Ctrl+A after a change of every point of the selected weapon: 9 lists of `frames` points
// change per step.
void BM_ApplyToAllStep(benchmark::State& state) {
  const auto frames = static_cast<int32_t>(state.range(0));
  MakeModel(frames);
  Vec<Point>& src = anim[0].weap[0].points;
  const size_t before = HeapInUse();
  const int n = frames >= 10000 ? 10 : 100;
  for (int i = 0; i < n; ++i) {
    for (Point& p : src) p.x += 1;  // the selected weapon's list changed by hand
    Press(MekSDL::A, MekSDL::ModLctrl);
  }
  state.counters["heap_per_changed_point_B"] =
      double(HeapInUse() - before) / (double(n) * 9 * frames);
  int k = 0;
  for (auto _ : state) {
    for (Point& p : src) p.x += 1;
    Press(MekSDL::A, MekSDL::ModLctrl);
    if (++k % 64 == 0) {  // the steps of the largest model would fill the memory
      state.PauseTiming();
      ResetEditing();
      state.ResumeTiming();
    }
  }
  state.counters["points_per_step"] = 9.0 * frames;
}
BENCHMARK(BM_ApplyToAllStep)->Arg(4)->Arg(100)->Arg(10000);

// Left Ctrl + Right held for 30 repeats: one step that moves every frame's point 31 pixels. The
// heap it keeps per point of the list, which the repeats should not multiply; timed, one such
// held key from its press to its last repeat.
void BM_HeldNudgeAllStep(benchmark::State& state) {
  const auto frames = static_cast<int32_t>(state.range(0));
  MakeModel(frames);
  auto hold = [] {
    Press(MekSDL::Right, MekSDL::ModLctrl);
    for (int i = 0; i < 30; ++i) {
      MekSDL::KeyDown ev;
      ev.state = 1;
      ev.repeat = 1;
      ev.keysym.scancode = MekSDL::Right;
      ev.keysym.mod = MekSDL::ModLctrl;
      EventHandler{}.Handle(ev);
    }
    EndStep();
  };
  const size_t before = HeapInUse();
  hold();
  state.counters["heap_per_point_B"] = double(HeapInUse() - before) / frames;
  int k = 0;
  for (auto _ : state) {
    hold();
    if (++k % 64 == 0) {
      state.PauseTiming();
      ResetEditing();
      state.ResumeTiming();
    }
  }
  state.counters["points_per_step"] = frames;
}
BENCHMARK(BM_HeldNudgeAllStep)->Arg(4)->Arg(100)->Arg(10000);

// Whether the points differ from the saved ones, with one point changed at the very end.
void BM_UnsavedCheck(benchmark::State& state) {
  const auto frames = static_cast<int32_t>(state.range(0));
  MakeModel(frames);
  anim[8].weap[9].points[frames - 1].x += 1;
  for (auto _ : state) benchmark::DoNotOptimize(Unsaved());
  state.counters["points"] = 70.0 * frames;
}
BENCHMARK(BM_UnsavedCheck)->Arg(4)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
