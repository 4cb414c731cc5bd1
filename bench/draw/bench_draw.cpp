// The cost of one picture of the sample model: Draw with everything it shows (guides, outline,
// flag, hit box, weapon, frame, mask, four status lines), finished by GL, on SDL's offscreen
// driver; and the same with the point path and the onion skin on, on the sample and on an
// animation of 100 frames. The buffer swap is left out (a window that does not swap); GL's own
// work is included by waiting for it after each picture.
// With --count N (instructions under callgrind, count.sh), --alternate N (every picture in turn,
// medians of process CPU and of the issuing thread) or --first (the first picture) it runs no
// benchmark; see Count, Alternate and First.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GL.h"
#include "GbModelEdit.h"
#include "GbRandom.h"
#include "MekBase.h"
#include "MekGL.h"
#include "MekSDL.h"

#ifndef GB_DATA_DIR
#error GB_DATA_DIR must name the sample data directory
#endif

namespace {

using namespace GbModelEdit;

// The editor as Main leaves it before its loop, on the sample model, with a window that leaves
// the picture in the back buffer.
bool Start() {
  GbRandom::Start();
  Init();
  if (chdir(GB_DATA_DIR) != 0) return false;
  if (!TestSupport::StartGL()) return false;
  auto w = std::make_shared<TestSupport::NoSwapWindow>();
  w->inner = TestSupport::GLWindow();
  window = w;
  font = LoadTexture(u"default");
  if (!font) return false;
  Setup();
  MekBase::Copy(srcPath, nameLen, u"models/ranger");
  LoadModelConfig();
  Update();
  return anim[0].a[0] != nullptr;
}

// The busiest picture: an attack animation with a weapon, the flag shown, playback on.
void BusiestScene() {
  curAnim = 4;
  curWeap = 4;
  curFrame = 0;
  flagMode = true;
  animate = true;
}

bool Ready() {
  static const bool ready = Start();
  return ready;
}

// The sample's attack animation made 100 frames long: its sheets repeated, and every weapon's
// point going round an ellipse of 6 by 4 pixels about the hand, so that the path has 100 marks
// and lines to draw. Built once.
constexpr int32_t longFrames = 100;

Anim MakeLong() {
  Anim a = anim[attackAnim];
  const int32_t n = anim[attackAnim].frames;
  for (int k = 0; k < 2; ++k) {
    Vec<uint32_t> rgba;
    int32_t w = 0, h = 0;
    std::u16string file = u"models/ranger/TEXTURES/";
    file += k == 0 ? a.name[0] : a.mask[0];
    LoadBitmap(file.c_str(), rgba, w, h);
    if (rgba.empty() || w < n * cellSize) return a;
    Vec<uint32_t> wide(static_cast<size_t>(longFrames) * cellSize * h);
    for (int32_t f = 0; f < longFrames; ++f)
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < cellSize; ++x)
          wide[(static_cast<size_t>(y) * longFrames + f) * cellSize + x] =
              rgba[static_cast<size_t>(y) * w + (f % n) * cellSize + x];
    (k == 0 ? a.a[0] : a.m[0]) = CreateTexture(wide, longFrames * cellSize, h);
  }
  a.frames = longFrames;
  for (WeapPoints& wp : a.weap) {
    wp.points.clear();
    for (int32_t f = 0; f < longFrames; ++f) {
      const double t = 2 * std::numbers::pi * f / longFrames;
      wp.points.push_back(Point{40 + static_cast<int32_t>(std::lround(6 * std::cos(t))),
                                35 + static_cast<int32_t>(std::lround(4 * std::sin(t)))});
    }
  }
  return a;
}

// While it lives, the long animation stands in for the attack animation.
struct LongAnim {
  LongAnim() {
    static Anim made = MakeLong();
    std::swap(anim[attackAnim], made);
    back = &made;
  }
  ~LongAnim() { std::swap(anim[attackAnim], *back); }
  Anim* back;
};

void Overlays(bool on) {
  showPath = on;
  showOnion = on;
}

void BM_Draw(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no GL context or no sample model");
    return;
  }
  BusiestScene();
  for (auto _ : state) {
    Draw();
    MekGL::glFinish();
  }
}
BENCHMARK(BM_Draw)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// The busiest picture with the point path and the onion skin on (argument 1) or off (0), on the
// sample (frames 0) or on the animation of 100 frames (frames 100).
void BM_DrawOverlays(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no GL context or no sample model");
    return;
  }
  std::optional<LongAnim> longer;
  if (state.range(1) == longFrames) longer.emplace();
  BusiestScene();
  Overlays(state.range(0) != 0);
  for (auto _ : state) {
    Draw();
    MekGL::glFinish();
  }
  Overlays(false);
}
BENCHMARK(BM_DrawOverlays)
    ->ArgsProduct({{0, 1}, {0, longFrames}})
    ->ArgNames({"overlays", "frames"})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Only what Draw itself costs: the commands are queued, GL's work is waited for outside the
// measured time.
void BM_DrawCommands(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no GL context or no sample model");
    return;
  }
  BusiestScene();
  for (auto _ : state) {
    Draw();
    state.PauseTiming();
    MekGL::glFinish();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DrawCommands)->Unit(benchmark::kMicrosecond);

// The four status lines alone: one batch of textured quads, a quad per character.
void BM_DrawState(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no GL context or no sample model");
    return;
  }
  BusiestScene();
  for (auto _ : state) {
    DrawState();
    MekGL::glFinish();
  }
}
BENCHMARK(BM_DrawState)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor of a picture: the buffer cleared and GL waited for, nothing drawn.
void BM_EmptyPicture(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no GL context or no sample model");
    return;
  }
  for (auto _ : state) {
    MekGL::glClearColor(0, 0, 0, 1);
    MekGL::glClear(MekGL::GL_COLOR_BUFFER_BIT);
    window->GLSwap();
    MekGL::glFinish();
  }
}
BENCHMARK(BM_EmptyPicture)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// With --count N, no benchmark runs: each picture below is drawn 3 times to warm (llvmpipe
// compiles its shaders at first use), then N times between callgrind's dumps, for instruction
// counts that a busy machine does not move (count.sh runs it under callgrind, with llvmpipe
// rasterising on the one thread).
void Clear() {
  MekGL::glClearColor(0, 0, 0, 1);
  MekGL::glClear(MekGL::GL_COLOR_BUFFER_BIT);
}

// The pictures that --count and --alternate draw.
struct Scene {
  const char* name;
  void (*draw)();
};
const Scene scenes[] = {
    {"busiest", [] { Draw(); }},
    {"noflag",
     [] {
       flagMode = false;
       Draw();
       flagMode = true;
     }},
    {"overlays",
     [] {
       Overlays(true);
       Draw();
       Overlays(false);
     }},
    {"long",
     [] {
       LongAnim longer;
       Draw();
     }},
    {"longoverlays",
     [] {
       LongAnim longer;
       Overlays(true);
       Draw();
       Overlays(false);
     }},
    {"empty",
     [] {
       Clear();
       window->GLSwap();
     }},
    {"text",
     [] {
       Clear();
       DrawState();
     }},
    {"sprites",  // the frame, its mask and the weapon
     [] {
       Clear();
       const TexRef& gun = weap[curWeap][WeapDir(curAnim)][WeapState(curAnim)].tex;
       DrawSprite({.tex = gun,
                   .x = wx,
                   .y = wy,
                   .fw = gun->w,
                   .fh = gun->h,
                   .sw = mdlScale,
                   .sh = mdlScale});
       DrawSprite({.tex = anim[curAnim].a[0],
                   .x = wx,
                   .y = wy,
                   .fw = cellSize,
                   .fh = cellSize,
                   .sw = mdlScale,
                   .sh = mdlScale});
       DrawSprite({.tex = anim[curAnim].m[0],
                   .x = wx,
                   .y = wy,
                   .fw = cellSize,
                   .fh = cellSize,
                   .sw = mdlScale,
                   .sh = mdlScale,
                   .cr = Mr,
                   .cg = Mg,
                   .cb = Mb});
     }},
    {"lines",
     [] {
       Clear();
       const int32_t s = mdlScale;
       DrawRect(wx, wy, wx + cellSize * s, wy + cellSize * s, 1, 1, 1, 1, 1);
       DrawRect(wx + 75, wy + 60, wx + 245, wy + 320, 1, 1, 1, 1, 1);
       DrawLine(wx + 160, wy + 160, wx + 280, wy - 15, 1, 1, 1, 1, 1);
       DrawLine(wx + 160, wy + 160, wx + 330, wy + 280, 1, 1, 1, 1, 1);
       DrawLine(wx + 160, wy + 160, wx + 370, wy + 160, 1, 1, 1, 1, 1);
     }},
    {"flag",
     [] {
       Clear();
       DrawSprite({.tex = flagTex,
                   .x = wx,
                   .y = wy,
                   .fw = cellSize,
                   .fh = cellSize,
                   .sw = mdlScale,
                   .sh = mdlScale,
                   .angle = flagAngle,
                   .flags = mirrorX});
     }},
};

void Count(int n) {
  if (!Ready()) std::exit(1);
  // What the loads' helper threads did goes into a dump of its own: zeroing the counts leaves the
  // other threads' counts to the next dump.
  CALLGRIND_DUMP_STATS_AT("start");
  for (const Scene& p : scenes) {
    BusiestScene();
    animate = false;  // the same picture every time
    for (int k = 0; k < 3; ++k) {
      p.draw();
      MekGL::glFinish();
    }
    CALLGRIND_ZERO_STATS;
    for (int k = 0; k < n; ++k) {
      p.draw();
      MekGL::glFinish();
    }
    CALLGRIND_DUMP_STATS_AT(p.name);
  }
}

// With --alternate N, no benchmark runs: every picture above is drawn in turn, N rounds of them
// after 20 to warm, each finished by GL, and the median process CPU of each is printed beside
// the empty picture's, with the median time the calling thread took to issue it (GL's work
// waited for afterwards): a load that drifts falls on all of them alike.
double Micros(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

void Alternate(int n) {
  if (!Ready()) std::exit(1);
  constexpr int warm = 20;
  constexpr size_t count = sizeof scenes / sizeof scenes[0];
  std::vector<std::vector<double>> cpu(count), issue(count);
  for (int r = 0; r < warm + n; ++r) {
    for (size_t k = 0; k < count; ++k) {
      BusiestScene();
      animate = false;
      const double a = Micros(CLOCK_PROCESS_CPUTIME_ID);
      const double t = Micros(CLOCK_THREAD_CPUTIME_ID);
      scenes[k].draw();
      const double issued = Micros(CLOCK_THREAD_CPUTIME_ID) - t;
      MekGL::glFinish();
      if (r < warm) continue;
      cpu[k].push_back(Micros(CLOCK_PROCESS_CPUTIME_ID) - a);
      issue[k].push_back(issued);
    }
  }
  auto Median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  double empty = 0;
  for (size_t k = 0; k < count; ++k)
    if (std::string(scenes[k].name) == "empty") empty = Median(cpu[k]);
  std::printf(
      "a picture, medians of %d alternating rounds: process CPU, then the thread issuing it\n", n);
  for (size_t k = 0; k < count; ++k) {
    const double m = Median(cpu[k]);
    std::printf("  %-12s %7.1f us  %5.2f x the empty one  %6.1f us\n", scenes[k].name, m, m / empty,
                Median(issue[k]));
  }
}

// With --first, no benchmark runs: the milliseconds of the first busiest picture, finished by GL,
// are printed. That picture is a part of start-up, and llvmpipe compiles its shaders in it.
void First() {
  if (!Ready()) std::exit(1);
  BusiestScene();
  timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  Draw();
  MekGL::glFinish();
  clock_gettime(CLOCK_MONOTONIC, &b);
  std::printf("first picture %.2f ms\n",
              (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6);
}

}  // namespace

// Ends as the editor ends: the textures still held (the sample's, the long animation's, the
// onion skin's) are released while GL is there, before the services shut down.
int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--first") {
    First();
    MekBase::End(0);
  }
  if (argc == 3 && std::string(argv[1]) == "--alternate") {
    Alternate(std::atoi(argv[2]));
    MekBase::End(0);
  }
  if (argc == 3 && std::string(argv[1]) == "--count") {
    Count(std::atoi(argv[2]));
    MekBase::End(0);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) MekBase::End(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  MekBase::End(0);
}
