// The model checker's process entry: the log, the trap report, SDL without subsystems (surfaces
// need none: no display is opened) and the image service, then the checker.
#include "base/MekBase.h"
#include "check/GbModelCheck.h"
#include "config/GbRandom.h"
#include "diagnostics/MekDebug.h"
#include "diagnostics/MekLog.h"
#include "editor/GbModelEdit.h"
#include "media/sdl2/MekSDLImageLin32.h"
#include "media/sdl2/MekSDLLin32.h"

int main(int argc, char** argv) {
  MekBase::argc = argc;
  MekBase::argv = argv;
  MekLog::Start();
  MekDebug::Start();
  MekSDLLin32::Start(0);
  MekSDLImageLin32::Start();
  GbRandom::Start();
  GbModelEdit::Init();
  MekDebug::RunMain(GbModelCheck::Main);
  MekBase::End(GbModelCheck::unusable);  // Main ends the process itself
}
