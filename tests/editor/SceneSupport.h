// Shared by the scene and input tests: the editor state put back to its first values, a window
// whose buffer swap is only counted, a GL binding that records the commands instead of drawing,
// events built the way the media layer delivers them, and a snapshot of the editable state.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "editor/GbModelEdit.h"
#include "media/MekSDL.h"

namespace SceneTest {

// ---- a window that draws nowhere ----

// Reports a fixed drawable size and counts the swaps. `inner`, when set, is asked for the size
// instead (a real window whose context is current).
struct NoSwapWindow : MekSDL::Window {
  int w = 640, h = 480;
  int swaps = 0;
  std::shared_ptr<MekSDL::Window> inner;

  void Destroy() override {}
  std::shared_ptr<MekSDL::GLContext> GLCreateContext() override { return nullptr; }
  void GLGetDrawableSize(int& ow, int& oh) override {
    if (inner) {
      inner->GLGetDrawableSize(ow, oh);
    } else {
      ow = w;
      oh = h;
    }
  }
  bool GLMakeCurrent(const std::shared_ptr<MekSDL::GLContext>&) override { return true; }
  void GLSwap() override { ++swaps; }
  uint32_t GetID() override { return 1; }
  void Hide() override {}
  bool SetInputFocus() override { return true; }
  void Show() override {}
};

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

// Installs the GL back-end once and resolves it to the recording commands (the 25 the editor
// uses; every other name gets no address). glGenTextures hands out 1, 2, 3, ...
void StartRecordingGL();

// ---- the editor state ----

// The state as Init leaves it, the model empty, with a NoSwapWindow as `window`.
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
