/* The floor of the editor's start-up: the same work done plainly. Opens a window like the
   editor's (same attributes, size and flags), decodes every image file named on the command
   line with SDL2_image, converts it to RGBA bytes and uploads it as a texture, draws each
   texture once, swaps and quits. run.sh names the 82 files the editor loads for the sample model
   (its 20 sheets, the 60 weapon sprites, the flag and the font). */
#include <SDL.h>
#include <SDL_image.h>
#include <stdio.h>

typedef void (*VoidFn)(void);
typedef void (*EnumFn)(unsigned);
typedef void (*Enum2Fn)(unsigned, unsigned);
typedef void (*GenFn)(int, unsigned*);
typedef void (*TexParamFn)(unsigned, unsigned, float);
typedef void (*TexImageFn)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
typedef void (*Vec2Fn)(double, double);
typedef void (*OrthoFn)(double, double, double, double, double, double);
typedef void (*ClearColorFn)(float, float, float, float);

#define GL_TEXTURE_2D 0x0DE1
#define GL_BLEND 0x0BE2
#define GL_QUADS 7
#define GL_RGBA 0x1908
#define GL_UNSIGNED_BYTE 0x1401
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_MAG_FILTER 0x2800
#define GL_NEAREST 0x2600
#define GL_SRC_ALPHA 0x0302
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
#define GL_PROJECTION 0x1701
#define GL_COLOR_BUFFER_BIT 0x4000

#define GL(type, name) type name = (type)SDL_GL_GetProcAddress(#name)

int main(int argc, char** argv) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_Window* win =
      SDL_CreateWindow("same-work floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                       SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (win == NULL) return 1;
  SDL_GLContext gl = SDL_GL_CreateContext(win);
  if (gl == NULL) return 1;
  GL(EnumFn, glEnable);
  GL(EnumFn, glMatrixMode);
  GL(VoidFn, glLoadIdentity);
  GL(OrthoFn, glOrtho);
  GL(Enum2Fn, glBlendFunc);
  GL(Enum2Fn, glBindTexture);
  GL(GenFn, glGenTextures);
  GL(TexParamFn, glTexParameterf);
  GL(TexImageFn, glTexImage2D);
  GL(EnumFn, glBegin);
  GL(VoidFn, glEnd);
  GL(Vec2Fn, glTexCoord2d);
  GL(Vec2Fn, glVertex2d);
  GL(ClearColorFn, glClearColor);
  GL(EnumFn, glClear);
  if (glEnable == NULL || glMatrixMode == NULL || glLoadIdentity == NULL || glOrtho == NULL ||
      glBlendFunc == NULL || glBindTexture == NULL || glGenTextures == NULL ||
      glTexParameterf == NULL || glTexImage2D == NULL || glBegin == NULL || glEnd == NULL ||
      glTexCoord2d == NULL || glVertex2d == NULL || glClearColor == NULL || glClear == NULL)
    return 1;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 640, 480, 0, -1, 1);
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (int i = 1; i < argc; ++i) {
    SDL_Surface* raw = IMG_Load(argv[i]);
    if (raw == NULL) {
      fprintf(stderr, "cannot load %s\n", argv[i]);
      return 1;
    }
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(raw);
    if (s == NULL || s->pitch != s->w * 4) return 1;
    unsigned id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, s->w, s->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, s->pixels);
    glBegin(GL_QUADS);
    glTexCoord2d(0, 0);
    glVertex2d(0, 0);
    glTexCoord2d(1, 0);
    glVertex2d(s->w, 0);
    glTexCoord2d(1, 1);
    glVertex2d(s->w, s->h);
    glTexCoord2d(0, 1);
    glVertex2d(0, s->h);
    glEnd();
    SDL_FreeSurface(s);
  }
  SDL_GL_SwapWindow(win);
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(win);
  IMG_Quit();
  SDL_Quit();
  return 0;
}
