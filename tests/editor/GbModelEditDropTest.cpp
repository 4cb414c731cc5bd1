// A model directory dropped onto the window, through SDL's own event queue and the SDL back-end's
// translation: opened as if named on the command line, asked about first when there are unsaved
// edits (with a message box that answers as the test says), and anything else refused on one
// log line with nothing changed.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Files.h"
#include "GL.h"
#include "GbModelEdit.h"
#include "LogRecorder.h"
#include "MekSDL.h"
#include "MekSDLImage.h"
#include "MekSDLLin32.h"
#include "SceneSupport.h"

namespace {

using namespace GbModelEdit;
using namespace SceneTest;
using TestSupport::ModelDir;

// SDL's event queue and the back-end's translation, with a message box that answers as told.
struct Service : MekSDLLin32::Hook {
  bool canShow = true;
  int32_t answer = -1;
  std::vector<std::vector<std::u16string>> boxes;  // the buttons' texts of each box shown
  bool ShowMessageBox(uint32_t, const std::shared_ptr<MekSDL::Window>&, const char16_t*,
                      const char16_t*, const MekSDL::MessageBoxButton* buttons, int32_t count,
                      int32_t& chosen) override {
    boxes.emplace_back();
    for (int32_t i = 0; i < count; ++i) boxes.back().push_back(buttons[i].text);
    chosen = canShow ? answer : -1;
    return canShow;
  }
};

Service& TheService() {
  static Service s;
  static TestSupport::NoImages images;  // sheets and sprites are logged as missing
  static bool started = false;
  if (!started) {
    started = true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_Init(SDL_INIT_EVENTS);
    MekSDL::SetHook(&s);
    MekSDLImage::SetHook(&images);
  }
  return s;
}

// As a desktop drops it: SDL_DROPFILE with a copy of the path that the receiver frees.
void DropThroughSdl(const std::string& path) {
  SDL_Event e{};
  e.drop.type = SDL_DROPFILE;
  e.drop.file = SDL_strdup(path.c_str());
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EventHandler handler;
  int taken = 0;
  while (MekSDL::HandleEvent(handler)) ++taken;
  EXPECT_GE(taken, 1);
}

std::string Model(int frames, const std::string& points) {
  return "[Model]\nversion=1\nflag_point=3:4\n[StandAnim]\nframes=" + std::to_string(frames) +
         "\nCSaw_points=" + points + "\n";
}

class DropTest : public ::testing::Test {
 protected:
  ModelDir first, second;
  TestSupport::LogCapture log;
  void SetUp() override {
    StartRecordingGL();
    Service& s = TheService();
    s.canShow = true;
    s.answer = -1;
    s.boxes.clear();
    ResetState();
    ASSERT_TRUE(first.WriteModel(Model(1, "1:1")));
    ASSERT_TRUE(second.WriteModel(Model(2, "7:8,9:10")));
    first.Use();
    LoadModelConfig();
    AfterLoad();
    curWeap = 0;
    log.rec.Clear();
  }
  void TearDown() override { ResetState(); }
  // Moves the CSaw point of the first model: an unsaved edit.
  void Edit() {
    Key(MekSDL::Right);
    ASSERT_TRUE(Unsaved());
  }
  bool Shows(const ModelDir& d) {
    return std::u16string(srcPath) == MekBase::FromBytes(d.str().c_str());
  }
};

TEST_F(DropTest, ModelDirectoryOpensAsIfGivenOnTheCommandLine) {
  DropThroughSdl(second.str());
  EXPECT_TRUE(Shows(second));
  EXPECT_EQ(anim[0].frames, 2);
  EXPECT_EQ(anim[0].weap[0].points[1], (Point{9, 10}));
  EXPECT_TRUE(TheService().boxes.empty()) << "nothing unsaved, nothing asked";
  EXPECT_FALSE(Unsaved());
  // a save goes into the dropped model's file
  Key(MekSDL::Right);
  Key(MekSDL::S, MekSDL::ModLctrl);
  EXPECT_NE(second.ReadModel().find("CSaw_points=8:8,9:10"), std::string::npos)
      << second.ReadModel();
  EXPECT_EQ(first.ReadModel(), Model(1, "1:1"));
}

// The quit prompt's three choices, with their words for opening; no box: nothing opened and
// the edits kept.
TEST_F(DropTest, UnsavedEditsAreAskedAboutFirst) {
  struct Case {
    const char* name;
    bool canShow;
    int32_t answer;
    bool opens;
    bool saved;        // the edit is in the first model's file
    std::string line;  // the log's line about it, "" for none
  } cases[] = {
      {"save and open", true, 0, true, true, ""},
      {"open without saving", true, 1, true, false, ""},
      {"cancel", true, 2, false, false, ""},
      {"box closed", true, -1, false, false, ""},
      {"no box", false, -1, false, false,
       "no message box could be shown: " + second.str() +
           " not opened, the unsaved point edits are kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Edit();
    TheService().canShow = c.canShow;
    TheService().answer = c.answer;
    DropThroughSdl(second.str());
    ASSERT_EQ(TheService().boxes.size(), 1u);
    EXPECT_EQ(TheService().boxes[0],
              (std::vector<std::u16string>{u"Save and open", u"Open without saving", u"Cancel"}));
    EXPECT_EQ(Shows(second), c.opens);
    EXPECT_EQ(Shows(first), !c.opens);
    EXPECT_EQ(first.ReadModel().find("CSaw_points=2:1\n") != std::string::npos, c.saved)
        << first.ReadModel();
    if (!c.opens) {
      EXPECT_TRUE(Unsaved()) << "the edit is still there";
      EXPECT_EQ(anim[0].weap[0].points[0], (Point{2, 1}));
    }
    const std::vector<std::string> lines = log.rec.Lines();
    if (c.line.empty()) {
      for (const std::string& l : lines) EXPECT_EQ(l.find("dropped"), std::string::npos) << l;
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
  }
}

// A dropped model whose description does not load is shown as the editor started on it shows it:
// nothing of the model before stays, and nothing is saved into the new model's file.
TEST_F(DropTest, DroppedModelThatDoesNotLoadKeepsNothingOfTheOneBefore) {
  const std::string broken = "[Model]\nversion=1\n[StandAnim]\nframes=2\n_broken\n";
  ASSERT_TRUE(TestSupport::WriteFile(second.ModelFile(), broken));
  DropThroughSdl(second.str());
  EXPECT_TRUE(Shows(second));
  EXPECT_EQ(anim[0].frames, 0);
  EXPECT_TRUE(anim[0].weap[0].points.empty());
  EXPECT_EQ(flagPoint, (Point{0, 0}));
  EXPECT_FALSE(Unsaved());
  // Fixed on disk, but never loaded: a save still writes nothing of the first model into it.
  const std::string fixed = "[Model]\nversion=1\n[StandAnim]\nframes=2\n";
  ASSERT_TRUE(TestSupport::WriteFile(second.ModelFile(), fixed));
  log.rec.Clear();
  Key(MekSDL::S, MekSDL::ModLctrl);
  EXPECT_EQ(second.ReadModel(), fixed);
  EXPECT_NE(log.rec.Utf8().find("error: no model description loaded, nothing saved"),
            std::string::npos)
      << log.rec.Utf8();
}

// A save that fails keeps the model shown and its edits.
TEST_F(DropTest, FailedSaveOpensNothing) {
  Edit();
  TheService().answer = 0;
  ASSERT_TRUE(TestSupport::WriteFile(first.ModelFile(), "not a model"));
  DropThroughSdl(second.str());
  EXPECT_TRUE(Shows(first));
  EXPECT_TRUE(Unsaved());
  EXPECT_NE(log.rec.Utf8().find("not opening " + second.str() + ": the point edits were not saved"),
            std::string::npos)
      << log.rec.Utf8();
}

// Without TEXT/MODEL.txt as a file under a directory: one line, nothing changed, not even asked.
TEST_F(DropTest, AnythingButAModelDirectoryLogsOneLineAndChangesNothing) {
  TestSupport::TempDir other;
  ASSERT_TRUE(TestSupport::WriteFile(other.str() + "/plain.txt", "x"));
  ASSERT_TRUE(TestSupport::WriteFile(other.str() + "/dirmodel/TEXT/MODEL.txt/x", "x"));
  const std::vector<std::string> drops = {
      other.str(),                 // a directory without TEXT/MODEL.txt
      other.str() + "/plain.txt",  // a file
      other.str() + "/missing",    // nothing there
      other.str() + "/dirmodel",   // MODEL.txt a directory
      first.ModelFile(),           // the description itself
  };
  for (const std::string& d : drops) {
    SCOPED_TRACE(d);
    SetUp();
    Edit();
    Snapshot before = Capture();
    DropThroughSdl(d);
    EXPECT_EQ(Diff(Capture(), before), "");
    EXPECT_TRUE(Shows(first));
    EXPECT_TRUE(TheService().boxes.empty());
    EXPECT_EQ(log.rec.Lines(),
              std::vector<std::string>{"dropped " + d +
                                       " is not a model directory (no TEXT/MODEL.txt): nothing "
                                       "opened"});
  }
}

}  // namespace
