// Preloaded into the editor by make_sample_screenshot.sh: the monotonic clock, which the editor
// seeds its random colours from, reads one fixed time for the first seconds of the process and
// goes on from there, so that every run draws the same colours.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>

enum { frozenSeconds = 10, base = 86400 };

int clock_gettime(clockid_t id, struct timespec* t) {
  static int (*real)(clockid_t, struct timespec*);
  static time_t start = -1;
  if (real == NULL) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  const int r = real(id, t);
  if (r != 0 || id != CLOCK_MONOTONIC) return r;
  if (start < 0) start = t->tv_sec;
  const time_t since = t->tv_sec - start;
  if (since < frozenSeconds) {
    t->tv_sec = base;
    t->tv_nsec = 0;
  } else {
    t->tv_sec = base + since;
  }
  return 0;
}
