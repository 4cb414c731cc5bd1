/* What xdotool cannot do for the scene test:
     xhelper close <window id>   asks the window to close, as a window manager's close button
                                 does (a WM_PROTOCOLS message with WM_DELETE_WINDOW);
     xhelper chord <keysym>+...  presses exactly the keys named, in order, then releases them in
                                 the reverse order. xdotool adds the first key of a modifier's
                                 group (left Ctrl) when asked for another one (right Ctrl).
     xhelper keys <chord>...     each chord as above, one after the other, all sent at once: the
                                 editor takes them in one batch of events.
   Keys go through the XTEST extension, loaded at run time so no development files are needed. */
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*FakeKeyFn)(Display*, unsigned int, Bool, unsigned long);

static int Close(Display* d, const char* id) {
  Window w = (Window)strtoul(id, NULL, 0);
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  Status ok = XSendEvent(d, w, False, NoEventMask, &ev);
  XSync(d, False);
  return ok ? 0 : 1;
}

static FakeKeyFn Fake(void) {
  void* lib = dlopen("libXtst.so.6", RTLD_NOW);
  FakeKeyFn fake = lib ? (FakeKeyFn)dlsym(lib, "XTestFakeKeyEvent") : NULL;
  if (!fake) fprintf(stderr, "no XTEST library\n");
  return fake;
}

/* The key codes of a chord "a+b+c" into codes[8]; their number, or -1 after a message. */
static int Codes(Display* d, const char* chord, KeyCode* codes) {
  int n = 0;
  char buf[256];
  snprintf(buf, sizeof buf, "%s", chord);
  for (char* name = strtok(buf, "+"); name && n < 8; name = strtok(NULL, "+")) {
    KeySym sym = XStringToKeysym(name);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) {
      fprintf(stderr, "no key for %s\n", name);
      return -1;
    }
    codes[n++] = code;
  }
  return n;
}

/* With `pause`, each key event is synced and followed by 30 ms; without, nothing waits. */
static void Press(Display* d, FakeKeyFn fake, const KeyCode* codes, int n, int pause) {
  for (int i = 0; i < n; ++i) {
    fake(d, codes[i], True, CurrentTime);
    if (pause) {
      XSync(d, False);
      usleep(30000);
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    fake(d, codes[i], False, CurrentTime);
    if (pause) {
      XSync(d, False);
      usleep(30000);
    }
  }
}

static int Chord(Display* d, const char* chord) {
  FakeKeyFn fake = Fake();
  KeyCode codes[8];
  int n = Codes(d, chord, codes);
  if (!fake || n < 0) return 1;
  Press(d, fake, codes, n, 1);
  return 0;
}

static int Keys(Display* d, int count, char** chords) {
  FakeKeyFn fake = Fake();
  if (!fake) return 1;
  for (int k = 0; k < count; ++k) {
    KeyCode codes[8];
    int n = Codes(d, chords[k], codes);
    if (n < 0) return 1;
    Press(d, fake, codes, n, 0);
  }
  XSync(d, False);
  return 0;
}

int main(int argc, char** argv) {
  int keys = argc >= 3 && strcmp(argv[1], "keys") == 0;
  if (!keys && (argc != 3 || (strcmp(argv[1], "close") != 0 && strcmp(argv[1], "chord") != 0))) {
    fprintf(stderr, "usage: %s close <window id> | chord <keysym>+... | keys <chord>...\n",
            argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cannot open display\n");
    return 1;
  }
  int res = keys                            ? Keys(d, argc - 2, argv + 2)
            : strcmp(argv[1], "close") == 0 ? Close(d, argv[2])
                                            : Chord(d, argv[2]);
  XCloseDisplay(d);
  return res;
}
