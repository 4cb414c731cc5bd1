// Loads one picture as the editor loads a sprite, in a process of its own, so that a test can
// see what the load costs: the services and a GL context made as the editor makes them, then
// LoadTexture of the name given. Prints "texture <w> x <h>" or "no texture", then what the load
// logged. Usage: gb_load_texture_child <name>; status 0, or 2 without a GL context.
#include <cstdio>

#include "GL.h"
#include "GbModelEdit.h"
#include "LogRecorder.h"
#include "MekBase.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <name>\n", argv[0]);
    return 2;
  }
  if (!TestSupport::StartGL()) {
    std::puts("no GL context");
    return 2;
  }
  std::string log;
  {
    TestSupport::LogCapture capture;
    GbModelEdit::TexRef t = GbModelEdit::LoadTexture(MekBase::FromBytes(argv[1]).c_str());
    if (t)
      std::printf("texture %d x %d\n", t->w, t->h);
    else
      std::puts("no texture");
    log = capture.rec.Utf8();
  }
  std::fputs(log.c_str(), stdout);
  std::fflush(stdout);
  MekBase::End(0);
}
