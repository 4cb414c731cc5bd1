// The cost of one picture of the sample model: Draw with everything it shows (guides, outline,
// flag, hit box, weapon, frame, mask, four status lines), finished by GL, on SDL's offscreen
// driver. The buffer swap is left out (a window that does not swap); GL's own work is included
// by waiting for it after each picture.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "config/GbRandom.h"
#include "editor/GbModelEdit.h"
#include "media/MekGL.h"
#include "media/MekSDL.h"
#include "tests/support/GL.h"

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

// The four status lines alone: one textured quad, one draw, per character.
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

}  // namespace

BENCHMARK_MAIN();
