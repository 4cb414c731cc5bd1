// The GL binding's back-end: a table of entry addresses, filled once by Init through the
// application's loader, and a Hook whose operations call through it.
#pragma once

namespace MekGLLin32 {

// Installs the back-end's hook (MekGL::SetHook); resolves nothing. Called once at start.
void Start();

}  // namespace MekGLLin32
