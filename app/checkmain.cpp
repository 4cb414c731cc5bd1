// The model checker's process entry: the log, the trap report, SDL without subsystems (surfaces
// need none: no display is opened) and the image service, then the checker.
#include "GbModelCheck.h"
#include "GbModelEditState.h"
#include "GbRandom.h"
#include "MekBase.h"
#include "MekDebug.h"
#include "MekLog.h"
#include "MekSDLImageLin32.h"
#include "MekSDLLin32.h"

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
