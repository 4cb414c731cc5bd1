/* Preloaded into a program under measurement (LD_PRELOAD): its first SDL_GL_SwapWindow is done
   for real, then the X server is waited for until it has the picture, and the process ends at
   once with status 0. The program itself is unchanged; every program timed gets the same stop,
   so "start to first shown picture" is measured alike for all of them. */
#define _GNU_SOURCE
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

void SDL_GL_SwapWindow(SDL_Window* window) {
  void (*real)(SDL_Window*) = (void (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
  if (real == NULL) _exit(3);
  real(window);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    XSync(info.info.x11.display, False);
  _exit(0);
}
