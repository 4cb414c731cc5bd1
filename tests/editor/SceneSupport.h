// Shared by the scene and input tests: the editor state put back to its first values, a window
// whose buffer swap is only counted, a GL binding that records the commands instead of drawing,
// events built the way the media layer delivers them, and a snapshot of the editable state.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "GL.h"
#include "GbModelEdit.h"
#include "MekSDL.h"

namespace SceneTest {

// ---- a window that draws nowhere ----

using TestSupport::NoSwapWindow;

// ---- the recording GL binding ----

struct GLCall {
  std::string name;
  std::vector<double> args;
};

// Every command the binding was asked for since the last ClearCalls.
extern std::vector<GLCall> glCalls;
void ClearCalls();
// The calls named `name`, in order.
std::vector<GLCall> CallsNamed(const std::string& name);

// Installs the GL back-end once and resolves it to the recording commands (those the editor
// uses; every other name gets no address). glGenTextures hands out 1, 2, 3, ...
void StartRecordingGL();

// ---- the editor state ----

// The state as Init leaves it, the model empty, with a NoSwapWindow as `window`, and nothing
// edited, copied or to undo.
void ResetState();
NoSwapWindow& TestWindow();

// Animation `a` gets `frames` frames and the speed `wait`; when it carries weapon points, every
// weapon gets an array whose point f is (10 * w + f, 20 + f).
void GiveFrames(int a, int frames, int wait);

// ---- events as the media layer delivers them ----

void Key(int scancode, MekBase::Set mod = {});
void KeyUp(int scancode, MekBase::Set mod = {});
void Press(int x, int y);
void Release(int x, int y);
void Motion(int xrel, int yrel, MekBase::Set buttons);
void QuitEvent();
void SizeChanged();

// ---- a snapshot of everything input may change ----

// Field name to value: selection, clock, modes, scales, view, colours, flag and every point of
// every present points array ("anim0.weap3[1].x").
using Snapshot = std::map<std::string, double>;
Snapshot Capture();
// "" when equal, else one "name: got X, expected Y" line per difference.
std::string Diff(const Snapshot& got, const Snapshot& expected);

}  // namespace SceneTest
