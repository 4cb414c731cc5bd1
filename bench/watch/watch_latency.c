/* The time from the end of a write to the new picture, as a person sees it: writes a file the
   editor shows (a new file renamed over it, as image and text editors save), then looks at the
   editor's window on the X server until its pixels change.
     watch_latency <window id> <rounds> <file> <content A> <content B> [key]
   Each round writes the other content, then waits for the picture to hold still again. With a
   key (an X keysym, with "ctrl+" for left Ctrl), the write is followed by that key pressed
   through XTEST, and the time runs from the key: the same reload asked for by hand. Prints one
   line per round, milliseconds; exits 1 when a picture did not change within 5 s. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*FakeKeyFn)(Display*, unsigned int, Bool, unsigned long);

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static char* ReadAll(const char* path, long* len) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  *len = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* buf = malloc(*len > 0 ? *len : 1);
  if (fread(buf, 1, *len, f) != (size_t)*len) *len = -1;
  fclose(f);
  return buf;
}

/* A new file beside `path`, renamed over it. */
static int WriteOver(const char* path, const char* data, long len) {
  char tmp[4096];
  snprintf(tmp, sizeof tmp, "%s.bench-new", path);
  FILE* f = fopen(tmp, "wb");
  if (!f) return 0;
  int ok = fwrite(data, 1, len, f) == (size_t)len;
  ok = fclose(f) == 0 && ok;
  return ok && rename(tmp, path) == 0;
}

/* The window's pixels; NULL when they cannot be had. */
static XImage* Shot(Display* d, Window w, int width, int height) {
  return XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
}

static int Same(XImage* a, XImage* b) {
  return a->bytes_per_line == b->bytes_per_line && a->height == b->height &&
         memcmp(a->data, b->data, (size_t)a->bytes_per_line * a->height) == 0;
}

/* Waits until two looks 100 ms apart are alike; the picture then. */
static XImage* Still(Display* d, Window w, int width, int height) {
  XImage* last = Shot(d, w, width, height);
  for (int i = 0; i < 100 && last; ++i) {
    usleep(100000);
    XImage* now = Shot(d, w, width, height);
    if (!now) break;
    int same = Same(now, last);
    XDestroyImage(last);
    last = now;
    if (same) break;
  }
  return last;
}

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    fprintf(stderr, "usage: %s <window id> <rounds> <file> <content A> <content B> [key]\n",
            argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cannot open display\n");
    return 1;
  }
  Window w = (Window)strtoul(argv[1], NULL, 0);
  int rounds = atoi(argv[2]);
  const char* file = argv[3];
  long len[2];
  char* content[2] = {ReadAll(argv[4], &len[0]), ReadAll(argv[5], &len[1])};
  if (!content[0] || !content[1] || len[0] < 0 || len[1] < 0) {
    fprintf(stderr, "cannot read the contents\n");
    return 1;
  }
  FakeKeyFn fake = NULL;
  KeyCode ctrl = 0, key = 0;
  if (argc == 7) {
    void* lib = dlopen("libXtst.so.6", RTLD_NOW);
    fake = lib ? (FakeKeyFn)dlsym(lib, "XTestFakeKeyEvent") : NULL;
    const char* name = argv[6];
    if (strncmp(name, "ctrl+", 5) == 0) {
      ctrl = XKeysymToKeycode(d, XK_Control_L);
      name += 5;
    }
    key = XKeysymToKeycode(d, XStringToKeysym(name));
    if (!fake || key == 0) {
      fprintf(stderr, "no XTEST or no key %s\n", argv[6]);
      return 1;
    }
  }
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return 1;
  for (int r = 0; r < rounds; ++r) {
    XImage* before = Still(d, w, a.width, a.height);
    if (!before) return 1;
    if (!WriteOver(file, content[(r + 1) % 2], len[(r + 1) % 2])) {
      fprintf(stderr, "cannot write %s\n", file);
      return 1;
    }
    double t0 = Now();
    if (fake) {
      if (ctrl) fake(d, ctrl, True, CurrentTime);
      fake(d, key, True, CurrentTime);
      fake(d, key, False, CurrentTime);
      if (ctrl) fake(d, ctrl, False, CurrentTime);
      XSync(d, False);
      t0 = Now();
    }
    double t1 = 0;
    while (Now() - t0 < 5000) {
      XImage* now = Shot(d, w, a.width, a.height);
      int same = now && Same(now, before);
      if (now) XDestroyImage(now);
      if (!same) {
        t1 = Now();
        break;
      }
      usleep(1000);
    }
    XDestroyImage(before);
    if (t1 == 0) {
      fprintf(stderr, "round %d: the picture did not change\n", r);
      return 1;
    }
    printf("%.1f\n", t1 - t0);
    fflush(stdout);
  }
  XCloseDisplay(d);
  return 0;
}
