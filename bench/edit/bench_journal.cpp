// What the recovery journal costs the editor's thread: one nudge of the sample model through the
// event handler and the loop's step before the picture, without a journal, with one (its record
// appended, the clock held so that no sync falls in the run), and with one on the real clock
// (a sync at most once a second, spread over the edits); one edit whose sync is due each time;
// and the first edit, which makes the journal. The journal lives in the system's temporary
// directory, as the model does.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "Files.h"
#include "GL.h"
#include "GbModelEdit.h"
#include "MekSDL.h"
#include "MekSDLImage.h"

#ifndef GB_DATA_DIR
#error GB_DATA_DIR must name the sample data directory
#endif

namespace {

using namespace GbModelEdit;

TestSupport::ModelDir* model = nullptr;
TestSupport::TempDir* state = nullptr;

bool Start() {
  static TestSupport::NoImages images;
  MekSDLImage::SetHook(&images);
  Init();
  model = new TestSupport::ModelDir();
  state = new TestSupport::TempDir();
  std::string bytes =
      TestSupport::ReadFile(std::string(GB_DATA_DIR) + "/models/ranger/TEXT/MODEL.txt");
  if (model->path.empty() || state->path.empty() || bytes.empty() || !model->WriteModel(bytes))
    return false;
  setenv("XDG_STATE_HOME", state->str().c_str(), 1);
  model->Use();
  return true;
}

bool Ready(benchmark::State& s) {
  static const bool ready = Start();
  if (!ready) s.SkipWithError("no sample model or no directory for it");
  return ready;
}

// The sample as a new editor has it, the first weapon's point of the first frame selected; with
// a journal or without. The journal of the run before goes first.
void Fresh(bool journal) {
  TickJournal(false, 0);
  model->Use();
  EmptyModel();
  LoadModelConfig();
  AfterLoad();
  ResetEditing();
  curAnim = curFrame = curWeap = 0;
  flagMode = false;
  if (!journal) srcPath[0] = 0;  // no model directory: no journal
  StartJournal();
  model->Use();
}

void Press(int scancode) {
  MekSDL::KeyDown ev;
  ev.state = 1;
  ev.keysym.scancode = scancode;
  EventHandler{}.Handle(ev);
}

uint64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

enum Clock : int { noJournal, held, real, syncEach };

// One nudge (a press of its own, so a step of its own) and the step before the picture; the
// point walks away from the saved one, so that there are always unsaved edits.
void BM_JournaledEdit(benchmark::State& s) {
  if (!Ready(s)) return;
  const auto clock = static_cast<Clock>(s.range(0));
  Fresh(clock != noJournal);
  uint64_t now = NowMs();
  int i = 0;
  for (auto _ : s) {
    Press(++i % 2 ? MekSDL::Right : MekSDL::Down);
    now = clock == real ? NowMs() : clock == syncEach ? now + 1000 : now;
    FollowEdits(now);
    if (i % 5000 == 0) {  // the history stays below its limit, where dropping steps costs more
      s.PauseTiming();
      Fresh(clock != noJournal);
      s.ResumeTiming();
    }
  }
  static const char* const labels[] = {"no journal", "journal, no sync in the run",
                                       "journal, real clock: a sync a second",
                                       "journal, a sync each edit"};
  s.SetLabel(labels[clock]);
  Fresh(false);
}
BENCHMARK(BM_JournaledEdit)
    ->Arg(noJournal)
    ->Arg(held)
    ->Arg(real)
    ->Arg(syncEach)
    ->Unit(benchmark::kMicrosecond);

// The first edit after a load or a save: the journal is made (the head holds the whole of
// MODEL.txt), put in place and synced at once, with its directory.
void BM_FirstEdit(benchmark::State& s) {
  if (!Ready(s)) return;
  for (auto _ : s) {
    s.PauseTiming();
    Fresh(true);
    s.ResumeTiming();
    Press(MekSDL::Right);
    FollowEdits(NowMs());
  }
  Fresh(false);
}
BENCHMARK(BM_FirstEdit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
