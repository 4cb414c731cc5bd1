// The process entry: brings the services up in their order, then runs the editor.
#include "base/MekBase.h"
#include "config/GbRandom.h"
#include "diagnostics/MekDebug.h"
#include "diagnostics/MekLog.h"
#include "editor/GbModelEdit.h"
#include "media/gl/MekGLLin32.h"
#include "media/sdl2/MekSDLImageLin32.h"
#include "media/sdl2/MekSDLLin32.h"

int main(int argc, char** argv) {
  MekBase::argc = argc;
  MekBase::argv = argv;
  MekLog::Start();
  MekDebug::Start();
  MekSDLLin32::Start();
  MekSDLImageLin32::Start();
  MekGLLin32::Start();
  GbRandom::Start();
  GbModelEdit::Init();
  MekDebug::RunMain(GbModelEdit::Main);
  MekBase::End(0);  // Main ends the process itself; this is only reached if it returns
}
