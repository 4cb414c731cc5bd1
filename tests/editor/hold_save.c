/* Preloaded into the editor by the save tests: the fsync of a save's temporary file (a name
   starting ".new") first creates the file named by GB_HOLD_MARKER, then waits up to 20 s for a
   signal before it syncs. The save is held between its write and its rename, as on a slow
   file system. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int fsync(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n > 0) {
    path[n] = 0;
    const char* base = strrchr(path, '/');
    const char* marker = getenv("GB_HOLD_MARKER");
    if (base != NULL && strncmp(base + 1, ".new", 4) == 0 && marker != NULL) {
      int m = open(marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (m >= 0) close(m);
      struct timespec ts = {20, 0};
      nanosleep(&ts, NULL); /* a signal ends the wait */
    }
  }
  return real(fd);
}
