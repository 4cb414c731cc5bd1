// Saving, measured beside its floors on the sample model in a directory of the system's
// temporary file system: SaveModel (MODEL.txt read again, parsed with the baseline, the values
// merged and patched in, the file replaced in one step), the same steps without the write, the
// one-step replace of the same bytes alone, and the plain write of the same bytes with and
// without its sync.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Files.h"
#include "GL.h"
#include "GbConfig.h"
#include "GbModelEdit.h"
#include "GbUtils.h"
#include "MekSDLImage.h"

#ifndef GB_DATA_DIR
#error GB_DATA_DIR must name the sample data directory
#endif

namespace {

using namespace GbModelEdit;

TestSupport::ModelDir* model = nullptr;
std::string bytes;  // the sample's MODEL.txt

bool Start() {
  static TestSupport::NoImages images;
  MekSDLImage::SetHook(&images);
  Init();
  model = new TestSupport::ModelDir();
  bytes = TestSupport::ReadFile(std::string(GB_DATA_DIR) + "/models/ranger/TEXT/MODEL.txt");
  if (model->path.empty() || bytes.empty() || !model->WriteModel(bytes)) return false;
  model->Use();
  LoadModelConfig();
  return saved.valid;
}

bool Ready(benchmark::State& state) {
  static const bool ready = Start();
  if (!ready) state.SkipWithError("no sample model or no directory for it");
  return ready;
}

// The save key. Arg 0: nothing edited, the same bytes go out; arg 1: one point edited before
// each save, so that each one writes a changed value.
void BM_SaveModel(benchmark::State& state) {
  if (!Ready(state)) return;
  bool edit = state.range(0) == 1;
  int32_t n = 0;
  for (auto _ : state) {
    if (edit) anim[0].weap[0].points[0].x = 41 + (++n & 1);
    if (!SaveModel()) state.SkipWithError("the save failed");
  }
  anim[0].weap[0].points[0].x = 41;
  SaveModel();
  state.SetLabel(edit ? "a point edited each time" : "unedited");
}
BENCHMARK(BM_SaveModel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What the save does before it writes: the file read again, it and the baseline parsed, every
// value the editor writes set in the patch, the edits made on the bytes.
void BM_ReadAndPatch(benchmark::State& state) {
  if (!Ready(state)) return;
  std::u16string text = MekBase::FromBytes(model->TextDir().c_str());
  for (auto _ : state) {
    GbUtils::Loc loc = GbUtils::NewLoc(text.c_str());
    GbUtils::TextFile disk;
    GbUtils::ReadTextFile(loc, u"MODEL.txt", disk);
    GbConfig::Spans spans;
    std::unique_ptr<GbConfig::Config> d = GbConfig::Parse(disk.text.get(), &spans);
    std::unique_ptr<GbConfig::Config> b = GbConfig::Parse(disk.text.get());
    GbConfig::Patch patch(disk.text.get(), *d, spans);
    for (const GbConfig::Section* s = b->sections.get(); s; s = s->next.get())
      for (const GbConfig::Key* k = s->keys.get(); k; k = k->next.get())
        patch.Set(s->name.s, k->name.s, k->value.get());
    std::string out;
    GbUtils::Patched(disk, patch.Edits(), out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ReadAndPatch)->Unit(benchmark::kMicrosecond);

// The floor with the same safety: the one-step replace of the same bytes.
void BM_WriteText(benchmark::State& state) {
  if (!Ready(state)) return;
  std::u16string text = MekBase::FromBytes(model->TextDir().c_str());
  for (auto _ : state) {
    GbUtils::Loc loc = GbUtils::NewLoc(text.c_str());
    if (!GbUtils::WriteText(loc, u"MODEL.txt", bytes)) state.SkipWithError("the write failed");
  }
}
BENCHMARK(BM_WriteText)->Unit(benchmark::kMicrosecond);

// The plain write of the same bytes over the file: open, write, (sync,) close.
void BM_PlainWrite(benchmark::State& state) {
  if (!Ready(state)) return;
  bool sync = state.range(0) == 1;
  std::string path = model->str() + "/plain.txt";
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok =
        fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (sync && ok) ok = fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!ok) state.SkipWithError("the write failed");
  }
  state.SetLabel(sync ? "with fsync" : "without fsync");
}
BENCHMARK(BM_PlainWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete model;
  return 0;
}
