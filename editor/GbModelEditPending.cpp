// Temporary: the description loader is not in yet. Until it lands, loading only names the
// weapon sprites and loads the pictures, so the window shows and the loop runs.
#include <cctype>

#include "diagnostics/MekBase.h"
#include "editor/GbModelEdit.h"

namespace GbModelEdit {

void LoadModelConfig() {
  const char16_t* const dirs[numDirs] = {u"", u"_UP", u"_DN"};
  const char16_t* const states[numStates] = {u"", u"_FIRE"};
  for (int w = 0; w < numWeaps; ++w)
    for (int d = 0; d < numDirs; ++d)
      for (int s = 0; s < numStates; ++s) {
        FileName& name = weap[w][d][s].name;
        MekBase::Copy(name, nameLen, weapName[w]);
        for (int i = 0; name[i] != 0; ++i)
          if (name[i] < 128) name[i] = static_cast<char16_t>(std::toupper(name[i]));
        MekBase::Append(name, nameLen, dirs[d]);
        MekBase::Append(name, nameLen, states[s]);
      }
  LoadModelTextures();
}

}  // namespace GbModelEdit
