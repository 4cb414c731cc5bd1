/* The reference for start-up timing and idle cost: the least an SDL2 program does to show one GL
   picture in a window like the editor's (same attributes, size and flags): open it, clear, swap
   once, quit. With the argument "idle" it keeps the window open afterwards and waits for events,
   waking every 100 ms, until it is closed: the floor of an editor left untouched. */
#include <SDL.h>
#include <string.h>

typedef void (*ClearColorFn)(float, float, float, float);
typedef void (*ClearFn)(unsigned);

int main(int argc, char** argv) {
  int idle = argc > 1 && strcmp(argv[1], "idle") == 0;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_Window* win =
      SDL_CreateWindow("bare GL window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                       SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (win == NULL) return 1;
  SDL_GLContext gl = SDL_GL_CreateContext(win);
  if (gl == NULL) return 1;
  ClearColorFn clearColor = (ClearColorFn)SDL_GL_GetProcAddress("glClearColor");
  ClearFn clear = (ClearFn)SDL_GL_GetProcAddress("glClear");
  if (clearColor == NULL || clear == NULL) return 1;
  clearColor(0.2f, 0.4f, 0.6f, 1.0f);
  clear(0x4000); /* GL_COLOR_BUFFER_BIT */
  SDL_GL_SwapWindow(win);
  while (idle) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 100) && e.type == SDL_QUIT) idle = 0;
  }
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
