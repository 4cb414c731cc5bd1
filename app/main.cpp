// The process entry: brings the services up in their order, then runs the editor.
#include "GbModelEdit.h"
#include "GbRandom.h"
#include "MekBase.h"
#include "MekDebug.h"
#include "MekGLLin32.h"
#include "MekLog.h"
#include "MekSDLImageLin32.h"
#include "MekSDLLin32.h"
#include "MekWatchLin32.h"

int main(int argc, char** argv) {
  MekBase::argc = argc;
  MekBase::argv = argv;
  MekLog::Start();
  MekDebug::Start();
  MekSDLLin32::Start();
  MekSDLImageLin32::Start();
  MekGLLin32::Start();
  MekWatchLin32::Start();
  GbRandom::Start();
  GbModelEdit::Init();
  MekDebug::RunMain(GbModelEdit::Main);
  MekBase::End(0);  // Main ends the process itself; this is only reached if it returns
}
