// The GL binding's front: the installed objects. The forwarders are generated
// (media/gl/generated/MekGLForwarders*.cpp).
#include "MekGLHook.h"

namespace MekGL {

Hook* hook = nullptr;
LoaderHook* loader = nullptr;

void SetHook(Hook* h) {
  MEK_CHECK(h != nullptr, 20);
  MEK_CHECK(hook == nullptr, 21);
  hook = h;
}

void SetLoaderHook(LoaderHook* h) {
  MEK_CHECK(h != nullptr, 20);
  loader = h;
}

void Init() {
  MEK_CHECK(hook != nullptr, 20);
  MEK_CHECK(loader != nullptr, 21);
  hook->Init();
}

}  // namespace MekGL
