// Placeholder until the sink lands: installs nothing, so log calls are dropped.
#include "diagnostics/MekLog.h"

namespace MekLog {

bool console = true;
bool beep = true;

void Start() {}

}  // namespace MekLog
