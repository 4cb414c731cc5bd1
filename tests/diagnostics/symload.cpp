// Measures how long the trap report's tables take to build from a program's debug
// information: `symload <elf> [rounds]`. The cost is what MekDebug::Start adds to start-up.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "diagnostics/MekDebugSym.h"

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <elf> [rounds]\n", argv[0]);
    return 2;
  }
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    double t0 = Now();
    if (!MekDebugSym::Load(argv[1], 0)) {
      std::fprintf(stderr, "%s: no debug information\n", argv[1]);
      return 1;
    }
    double t = Now() - t0;
    if (t < best) best = t;
  }
  MekDebugSym::Counts c = MekDebugSym::Sizes();
  std::printf(
      "%s: %.2f ms (best of %d); %d units, %d procedures, %d variables, %d types, %d fields\n",
      argv[1], best, rounds, c.units, c.procs, c.vars, c.types, c.fields);
  return 0;
}
