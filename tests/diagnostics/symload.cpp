// Measures what the trap report's tables cost a program at start-up: `symload <elf> [rounds]`
// times MekDebugSym::Load, which MekDebug::Start calls (the table section when the file holds
// one), and MekDebugSym::Build, the same tables made from the debug information, which the
// build step runs and start-up falls back to. Each the best of `rounds`, and the first round.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "MekDebugSym.h"

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The first and the best time of `rounds` calls of load(path, 0); false when it fails.
bool Time(bool (*load)(const char*, uint64_t), const char* path, int rounds, double* first,
          double* best) {
  *best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    double t0 = Now();
    if (!load(path, 0)) return false;
    double t = Now() - t0;
    if (i == 0) *first = t;
    if (t < *best) *best = t;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <elf> [rounds]\n", argv[0]);
    return 2;
  }
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (rounds < 1) rounds = 1;
  double loadFirst, loadBest, buildFirst, buildBest;
  if (!Time(MekDebugSym::Load, argv[1], rounds, &loadFirst, &loadBest)) {
    std::fprintf(stderr, "%s: no debug information\n", argv[1]);
    return 1;
  }
  bool section = MekDebugSym::From() == MekDebugSym::Source::section;
  Time(MekDebugSym::Build, argv[1], rounds, &buildFirst, &buildBest);
  MekDebugSym::Counts c = MekDebugSym::Sizes();
  std::printf("%s: %d units, %d procedures, %d variables, %d types, %d fields\n", argv[1], c.units,
              c.procs, c.vars, c.types, c.fields);
  std::printf("  start-up (%s): %.2f ms first, %.2f ms best of %d\n",
              section ? "table section" : "no table section: built", loadFirst, loadBest, rounds);
  std::printf("  built from the debug information: %.2f ms first, %.2f ms best of %d\n", buildFirst,
              buildBest, rounds);
  return 0;
}
