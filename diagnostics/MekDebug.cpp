// Placeholder entry until the full trap report lands: runs the main procedure once.
#include "diagnostics/MekDebug.h"

namespace MekDebug {

void Start() {}

void RunMain(void (*main)()) { main(); }

bool Trapped() { return false; }

}  // namespace MekDebug
