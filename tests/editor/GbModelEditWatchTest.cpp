// Watching the model's files, against a watch service of the test's own that reports what the
// system would and keeps the clock: real files on disk, each way programs write them, a burst
// settling into one load after its quiet time, files still being written, MODEL.txt loaded in
// place or kept from unsaved edits, folders replaced, and what cannot be watched.
#include <SDL.h>
#include <SDL_image.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Files.h"
#include "GL.h"
#include "GbModelEdit.h"
#include "LogRecorder.h"
#include "MekWatch.h"

using namespace GbModelEdit;
namespace fs = std::filesystem;
using MekWatch::Change;
using MekWatch::What;

namespace {

// Says what the system would say, when the test says it; folders are numbered by their inode,
// as the system does, and a folder gone or no longer watched loses its number.
struct FakeWatch : MekWatch::Hook {
  bool open = false;
  int openErr = 0;                    // Open fails with it
  std::map<std::string, int> refuse;  // Add fails for that path with that error
  int64_t now = 1000;
  std::map<ino_t, int32_t> byInode;
  std::map<std::string, int32_t> byPath;  // the last number each path was given
  int32_t next = 1;
  std::vector<Change> queue;
  std::vector<int32_t> removed;

  bool Open(void (*)(), int& err) override {
    err = openErr;
    open = openErr == 0;
    return open;
  }
  void Close() override {
    open = false;
    byInode.clear();
    queue.clear();
  }
  int32_t Add(const char* path, int& err) override {
    err = 0;
    struct stat st {};
    if (!open) {
      err = EBADF;
    } else if (refuse.count(path)) {
      err = refuse[path];
    } else if (stat(path, &st) != 0) {
      err = errno;
    } else if (!S_ISDIR(st.st_mode)) {
      err = ENOTDIR;
    }
    if (err != 0) return -1;
    auto it = byInode.find(st.st_ino);
    const int32_t id = it != byInode.end() ? it->second : next++;
    byInode[st.st_ino] = id;
    byPath[path] = id;
    return id;
  }
  void Remove(int32_t id) override {
    removed.push_back(id);
    std::erase_if(byInode, [id](const auto& e) { return e.second == id; });
  }
  void Take(std::vector<Change>& out) override {
    out.insert(out.end(), queue.begin(), queue.end());
    queue.clear();
  }
  int64_t Now() override { return now; }

  // The number of the folder at `path` while it is watched, else the one it had last.
  int32_t IdOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && byInode.count(st.st_ino)) return byInode[st.st_ino];
    return byPath.count(path) ? byPath[path] : -1;
  }
  bool Watched(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && byInode.count(st.st_ino) > 0;
  }
  void Say(const std::string& folder, What w, const std::string& name, bool dir = false) {
    const int32_t id = IdOf(folder);
    if (id < 0 || !open) return;
    Change c;
    c.folder = id;
    c.what = w;
    c.dir = dir;
    c.name = name;
    c.at = now;
    queue.push_back(c);
  }
  // The folder is gone: its watch ends, as the system ends it.
  void Lost(const std::string& folder) {
    const int32_t id = IdOf(folder);
    Say(folder, What::lost, "");
    std::erase_if(byInode, [id](const auto& e) { return e.second == id; });
  }
};

FakeWatch& Fake() {
  static FakeWatch* f = [] {
    auto* w = new FakeWatch;
    MekWatch::SetHook(w);
    return w;
  }();
  return *f;
}

// The real decoder, counting what it is asked to decode.
struct CountingImages : MekSDLImage::Hook {
  std::map<std::string, int> loads;  // by file name
  std::unique_ptr<MekSDL::Surface> Load(const char16_t* file, uint64_t limit) override {
    ++loads[MekBase::ToBytes(file)];
    return TestSupport::RealImages().Load(file, limit);
  }
  bool Declared(const char16_t* file, uint64_t& pixels) override {
    return TestSupport::RealImages().Declared(file, pixels);
  }
  std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>& src,
                                          bool freesrc) override {
    return TestSupport::RealImages().LoadRW(src, freesrc);
  }
  MekBase::Set WasInit(MekBase::Set flags) override {
    return TestSupport::RealImages().WasInit(flags);
  }
};

// A PNG of w x h pixels of one colour (red in the low byte, alpha high).
bool WriteSheet(const std::string& file, uint32_t px, int w = 128, int h = 64) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
  if (s == nullptr) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch + 4 * x, &px, 4);
  bool ok = IMG_SavePNG(s, file.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

constexpr uint32_t red = 0xff0000ff, green = 0xff00ff00, blue = 0xffff0000, grey = 0xff808080;

const char* const modelText =
    "[Model]\r\nversion=1\r\nflag_point=24:40\r\nflag_angle=-20\r\n\r\n"
    "[StandAnim]\r\nresource=STAND\r\nmask=STANDM\r\nframes=2\r\n"
    "CSaw_points=1:2,3:4\r\nHGun_points=5:6,7:8\r\n\r\n"
    "[WalkAnim]\r\nresource=WALK.png\r\nframes=3\r\nCSaw_points=1:1,2:2,3:3\r\n";

class EditorWatch : public ::testing::Test {
 public:  // the ways of writing a table lists reach the fixture's folders
  static void SetUpTestSuite() { Init(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::StartGL());
    Fake();
    keptMake = makeTexture;
    makeTexture = KeepPixels;  // the pixels stay to be looked at
    TestSupport::Images().target = &images;
    cwdBefore = fs::current_path();
    model = root.str() + "/model";
    game = root.str() + "/game";
    fs::create_directories(model + "/TEXT");
    fs::create_directories(model + "/TEXTURES");
    fs::create_directories(game + "/WEAPONS");
    fs::create_directories(game + "/TEXTURES");
    ASSERT_TRUE(TestSupport::WriteFile(model + "/TEXT/MODEL.txt", modelText));
    ASSERT_TRUE(WriteSheet(model + "/TEXTURES/STAND.png", red));
    ASSERT_TRUE(WriteSheet(model + "/TEXTURES/STANDM.png", grey));
    ASSERT_TRUE(WriteSheet(model + "/TEXTURES/WALK.png", red, 192));
    ASSERT_TRUE(WriteSheet(game + "/WEAPONS/CSAW.png", red, 16, 8));
    ASSERT_TRUE(WriteSheet(game + "/TEXTURES/FLAGBLUE.png", red, 64, 64));
    ASSERT_TRUE(WriteSheet(game + "/default.png", red, 128, 128));
    fs::current_path(game);
    MekBase::Copy(srcPath, nameLen, u"../model");
    EmptyModel();
    ResetEditing();
    curAnim = curFrame = curWeap = 0;
    flagMode = animate = false;
    font = LoadTexture(fontFile);
    LoadModelConfig();
    AfterLoad();
    Fake().now = 1000;
    Fake().refuse.clear();
    Fake().openErr = 0;
    Fake().removed.clear();
    SetWatching(true);
    log.rec.Clear();
  }
  void TearDown() override {
    SetWatching(false);
    dataDir.clear();
    TestSupport::Images().target = &TestSupport::RealImages();
    fs::current_path(cwdBefore);
    makeTexture = keptMake;
    EmptyModel();
    font.reset();
  }

  // The log lines since the last call, without those of textures that the game lacks.
  std::vector<std::string> Lines() {
    std::vector<std::string> r;
    for (const std::string& l : log.rec.Lines()) {
      if (l.rfind("unable to load texture 'WEAPONS/", 0) != 0 || l.find("CSAW'") != l.npos)
        r.push_back(l);
    }
    log.rec.Clear();
    return r;
  }
  // Steps the editor at each moment from now to `ms` later, as its loop would; true when one
  // of the steps changed the picture.
  bool StepFor(int64_t ms) {
    bool shown = WatchStep();
    for (int64_t t = 0; t < ms; ++t) {
      ++Fake().now;
      shown = WatchStep() || shown;
    }
    return shown;
  }
  std::string Sheets() const { return model + "/TEXTURES"; }
  std::string Text() const { return model + "/TEXT"; }
  static uint32_t PixelOf(const TexRef& t) { return t && !t->rgba.empty() ? t->rgba[0] : 0; }

  TestSupport::LogCapture log;
  CountingImages images;
  TestSupport::TempDir root;
  std::string model, game;
  fs::path cwdBefore;
  TexRef (*keptMake)(Picture&) = nullptr;
};

// However a program writes the sheet, the new picture shows once the burst has been quiet for
// quietTime, and not before; nothing is logged, and the sheets it did not touch stay the same
// objects.
TEST_F(EditorWatch, ASheetWrittenAnyWayShowsOnceTheBurstIsQuiet) {
  struct Case {
    const char* how;
    std::function<void(EditorWatch&)> write;
  };
  const Case cases[] = {
      {"written in place",
       [](EditorWatch& t) {
         ASSERT_TRUE(WriteSheet(t.Sheets() + "/STAND.png", green));
         Fake().Say(t.Sheets(), What::writing, "STAND.png");
         Fake().Say(t.Sheets(), What::written, "STAND.png");
       }},
      {"a new file renamed over it",
       [](EditorWatch& t) {
         ASSERT_TRUE(WriteSheet(t.Sheets() + "/.STAND.png.kra", green));
         fs::rename(t.Sheets() + "/.STAND.png.kra", t.Sheets() + "/STAND.png");
         Fake().Say(t.Sheets(), What::writing, ".STAND.png.kra");
         Fake().Say(t.Sheets(), What::written, ".STAND.png.kra");
         Fake().Say(t.Sheets(), What::gone, ".STAND.png.kra");
         Fake().Say(t.Sheets(), What::written, "STAND.png");
       }},
      {"deleted and made again",
       [](EditorWatch& t) {
         fs::remove(t.Sheets() + "/STAND.png");
         ASSERT_TRUE(WriteSheet(t.Sheets() + "/STAND.png", green));
         Fake().Say(t.Sheets(), What::gone, "STAND.png");
         Fake().Say(t.Sheets(), What::writing, "STAND.png");
         Fake().Say(t.Sheets(), What::written, "STAND.png");
       }},
      {"the folder replaced",
       [](EditorWatch& t) {
         fs::rename(t.Sheets(), t.model + "/TEXTURES.old");
         fs::create_directory(t.Sheets());
         fs::copy(t.model + "/TEXTURES.old", t.Sheets());
         ASSERT_TRUE(WriteSheet(t.Sheets() + "/STAND.png", green));
         Fake().Lost(t.Sheets());
         Fake().Say(t.model, What::gone, "TEXTURES", true);
         Fake().Say(t.model, What::written, "TEXTURES", true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TearDown();
    SetUp();
    const TexRef mask = anim[0].m[0], walk = anim[1].a[0];
    ASSERT_EQ(PixelOf(anim[0].a[0]), red);
    c.write(*this);
    EXPECT_FALSE(StepFor(quietTime - 1)) << "shown before the burst was quiet";
    EXPECT_EQ(PixelOf(anim[0].a[0]), red);
    EXPECT_TRUE(StepFor(1));
    EXPECT_EQ(PixelOf(anim[0].a[0]), green);
    if (std::string(c.how) != "the folder replaced") {
      EXPECT_EQ(anim[0].m[0], mask) << "a sheet that did not change was loaded again";
      EXPECT_EQ(anim[1].a[0], walk);
    } else {
      EXPECT_TRUE(Fake().Watched(Sheets())) << "the new folder is not watched";
    }
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    EXPECT_FALSE(StepFor(10 * quietTime)) << "loaded again with nothing new";
  }
}

// Every write of a burst moves its end on; the burst is one load after the last one.
TEST_F(EditorWatch, ABurstOfWritesIsOneLoadAfterTheLast) {
  TexRef before = anim[0].a[0];
  const uint32_t colours[] = {green, blue, grey, green, blue};
  for (uint32_t colour : colours) {
    ASSERT_TRUE(WriteSheet(Sheets() + "/STAND.png", colour));
    Fake().Say(Sheets(), What::written, "STAND.png");
    EXPECT_FALSE(StepFor(quietTime / 2));
    EXPECT_EQ(anim[0].a[0], before) << "loaded within the burst";
  }
  EXPECT_TRUE(StepFor(quietTime / 2));
  EXPECT_EQ(PixelOf(anim[0].a[0]), blue);
}

// A file written into and not closed waits for its close; one kept open for writeGrace without
// a change is tried, and its failure is not told while it is open.
TEST_F(EditorWatch, AFileStillBeingWrittenWaitsForItsClose) {
  const std::string file = Sheets() + "/STAND.png";
  ASSERT_TRUE(WriteSheet(file, green));
  const std::string whole = TestSupport::ReadFile(file);
  ASSERT_TRUE(TestSupport::WriteFile(file, whole.substr(0, whole.size() / 2)));
  Fake().Say(Sheets(), What::writing, "STAND.png");
  images.loads.clear();
  EXPECT_FALSE(StepFor(writeGrace - 1));
  EXPECT_EQ(PixelOf(anim[0].a[0]), red) << "a half-written file was shown";
  EXPECT_EQ(images.loads["../model/TEXTURES/STAND.png"], 0) << "decoded while being written";
  ASSERT_TRUE(TestSupport::WriteFile(file, whole));
  Fake().Say(Sheets(), What::written, "STAND.png");
  EXPECT_TRUE(StepFor(quietTime));
  EXPECT_EQ(PixelOf(anim[0].a[0]), green);
  EXPECT_EQ(Lines(), std::vector<std::string>{});

  ASSERT_TRUE(TestSupport::WriteFile(file, whole.substr(0, 100)));
  Fake().Say(Sheets(), What::writing, "STAND.png");
  EXPECT_FALSE(StepFor(writeGrace + 1)) << "tried, and failed";
  EXPECT_EQ(PixelOf(anim[0].a[0]), green);
  EXPECT_EQ(Lines(), std::vector<std::string>{}) << "a file still open was told";
  ASSERT_TRUE(WriteSheet(file, blue));
  Fake().Say(Sheets(), What::written, "STAND.png");
  EXPECT_TRUE(StepFor(quietTime));
  EXPECT_EQ(PixelOf(anim[0].a[0]), blue);
}

// A picture whose file goes away keeps its last picture and is told as a reload tells it; when
// the file comes back it shows. The game's pictures and the font are watched alike.
TEST_F(EditorWatch, APictureGoneKeepsItsLastOneAndComesBack) {
  struct Case {
    std::string folder, file;
    TexRef* slot;
    std::vector<std::string> told;
  };
  const std::vector<Case> cases = {
      {Sheets(),
       "WALK.png",
       &anim[1].a[0],
       {"unable to load texture '../model/TEXTURES/WALK.png'"}},
      {game + "/WEAPONS",
       "CSAW.png",
       &weap[0][0][0].tex,
       {"unable to load texture 'WEAPONS/CSAW'"}},
      {game + "/TEXTURES",
       "FLAGBLUE.png",
       &flagTex,
       {"unable to load texture 'TEXTURES/FLAGBLUE'"}},
      {game, "default.png", &font, {"unable to load texture 'default'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const TexRef before = *c.slot;
    ASSERT_EQ(PixelOf(before), red);
    fs::remove(c.folder + "/" + c.file);
    Fake().Say(c.folder, What::gone, c.file);
    StepFor(quietTime);
    EXPECT_EQ(*c.slot, before) << "the last picture went";
    EXPECT_EQ(Lines(), c.told);
    ASSERT_TRUE(WriteSheet(c.folder + "/" + c.file, blue, before->w, before->h));
    Fake().Say(c.folder, What::writing, c.file);
    Fake().Say(c.folder, What::written, c.file);
    EXPECT_TRUE(StepFor(quietTime));
    EXPECT_EQ(PixelOf(*c.slot), blue);
  }
}

// With --data the game's pictures are watched in the data directory, wherever the editor runs.
TEST_F(EditorWatch, TheGamesPicturesAreWatchedInTheDataDirectory) {
  SetWatching(false);
  dataDir = MekBase::FromBytes(game.c_str());
  fs::current_path(root.path);
  MekBase::Copy(srcPath, nameLen, MekBase::FromBytes(model.c_str()).c_str());
  LoadModelConfig();
  AfterLoad();
  ASSERT_EQ(PixelOf(weap[0][0][0].tex), red);
  SetWatching(true);
  ASSERT_TRUE(WriteSheet(game + "/WEAPONS/CSAW.png", blue, 16, 8));
  ASSERT_TRUE(WriteSheet(game + "/TEXTURES/FLAGBLUE.png", blue, 64, 64));
  Fake().Say(game + "/WEAPONS", What::written, "CSAW.png");
  Fake().Say(game + "/TEXTURES", What::written, "FLAGBLUE.png");
  EXPECT_TRUE(StepFor(quietTime));
  EXPECT_EQ(PixelOf(weap[0][0][0].tex), blue);
  EXPECT_EQ(PixelOf(flagTex), blue);
}

// Without unsaved edits a changed MODEL.txt is loaded as left Ctrl+O loads it, and the editor
// stays where the modder was: animation, frame (within the new frames), weapon, flag mode,
// scales and playback.
TEST_F(EditorWatch, MODELtxtChangedIsLoadedInPlace) {
  curAnim = 1;
  curFrame = 2;
  curWeap = 1;
  flagMode = true;
  animate = true;
  mdlScale = 3;
  textScale = 4;
  std::string text = modelText;
  text.replace(text.find("frames=3"), 8, "frames=2");
  text.replace(text.find("CSaw_points=1:1,2:2,3:3"), 23, "CSaw_points=9:9,8:8");
  text.replace(text.find("flag_angle=-20"), 14, "flag_angle=30");
  ASSERT_TRUE(TestSupport::WriteFile(Text() + "/MODEL.txt.new", text));
  fs::rename(Text() + "/MODEL.txt.new", Text() + "/MODEL.txt");
  Fake().Say(Text(), What::written, "MODEL.txt.new");
  Fake().Say(Text(), What::written, "MODEL.txt");
  ASSERT_TRUE(WriteSheet(game + "/default.png", blue, 128, 128));  // the font, in the same burst
  Fake().Say(game, What::written, "default.png");
  EXPECT_TRUE(StepFor(quietTime));
  EXPECT_EQ(Lines(), std::vector<std::string>{"MODEL.txt changed on disk: reloaded"});
  EXPECT_EQ(PixelOf(font), blue);
  EXPECT_EQ(anim[1].frames, 2);
  EXPECT_EQ(anim[1].weap[0].points[0], (Point{9, 9}));
  EXPECT_EQ(flagAngle, 30);
  EXPECT_FALSE(Unsaved()) << "what was loaded is the baseline";
  EXPECT_EQ(curAnim, 1);
  EXPECT_EQ(curFrame, 1) << "the last frame that is left";
  EXPECT_EQ(curWeap, 1);
  EXPECT_TRUE(flagMode);
  EXPECT_TRUE(animate);
  EXPECT_EQ(mdlScale, 3);
  EXPECT_EQ(textScale, 4);
  mdlScale = 5;
  textScale = 2;
}

// With unsaved point edits a changed MODEL.txt is not loaded: the edits stay, one line says so
// (once for the same text), and a save merges both.
TEST_F(EditorWatch, MODELtxtChangedKeepsUnsavedEditsAndASaveMergesThem) {
  StorePoint(PointRef{0, 0, 1}, Point{30, 31});
  EndStep();
  ASSERT_TRUE(Unsaved());
  std::string text = modelText;
  text.replace(text.find("HGun_points=5:6,7:8"), 19, "HGun_points=50:60,70:80");
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(TestSupport::WriteFile(Text() + "/MODEL.txt", text));
    Fake().Say(Text(), What::writing, "MODEL.txt");
    Fake().Say(Text(), What::written, "MODEL.txt");
    EXPECT_FALSE(StepFor(quietTime));
    EXPECT_EQ(Lines(), i == 0 ? std::vector<std::string>{"MODEL.txt changed on disk: your unsaved "
                                                         "point edits are kept; a save merges "
                                                         "them with it"}
                              : std::vector<std::string>{})
        << "write " << i;
  }
  EXPECT_EQ(anim[0].weap[0].points[1], (Point{30, 31})) << "the edit went";
  EXPECT_EQ(anim[0].weap[1].points[0], (Point{5, 6})) << "the file was loaded over the edits";
  Undo();
  Redo();
  EXPECT_EQ(anim[0].weap[0].points[1], (Point{30, 31})) << "the history went";
  ASSERT_TRUE(SaveModel());
  const std::string saved = TestSupport::ReadFile(Text() + "/MODEL.txt");
  EXPECT_NE(saved.find("CSaw_points=1:2,30:31"), std::string::npos) << saved;
  EXPECT_NE(saved.find("HGun_points=50:60,70:80"), std::string::npos) << saved;
}

// A save that merged what another program wrote leaves a file that the editor does not show:
// with nothing unsaved after it, that file is loaded as any change is. Also when the save came
// before the burst of the other program's write had ended, with nothing to save of its own.
TEST_F(EditorWatch, WhatASaveMergedFromDiskIsShown) {
  for (bool edited : {true, false}) {
    SCOPED_TRACE(edited ? "edits saved with the change" : "a save within the burst");
    TearDown();
    SetUp();
    if (edited) {
      StorePoint(PointRef{0, 0, 1}, Point{30, 31});
      EndStep();
    }
    std::string text = modelText;
    text.replace(text.find("HGun_points=5:6,7:8"), 19, "HGun_points=50:60,70:80");
    text.replace(text.find("frames=3"), 33, "frames=2\r\nCSaw_points=1:1,2:2");
    ASSERT_TRUE(TestSupport::WriteFile(Text() + "/MODEL.txt", text));
    Fake().Say(Text(), What::written, "MODEL.txt");
    EXPECT_FALSE(StepFor(edited ? quietTime : quietTime / 2));
    Lines();
    ASSERT_TRUE(SaveModel());
    Fake().Say(Text(), What::written, ".MODEL.txt.tmp");
    Fake().Say(Text(), What::written, "MODEL.txt");
    EXPECT_TRUE(StepFor(quietTime));
    EXPECT_EQ(Lines(), std::vector<std::string>{"MODEL.txt changed on disk: reloaded"});
    EXPECT_EQ(anim[0].weap[1].points[0], (Point{50, 60}));
    EXPECT_EQ(anim[1].frames, 2);
    EXPECT_EQ(anim[0].weap[0].points[1], edited ? (Point{30, 31}) : (Point{3, 4}));
    EXPECT_FALSE(Unsaved());
    EXPECT_FALSE(StepFor(10 * quietTime)) << "loaded again with nothing new";
  }
}

// The editor's own save changes the file on disk into what it already holds: nothing is loaded,
// nothing told, and the history stays.
TEST_F(EditorWatch, TheEditorsOwnSaveIsNoChange) {
  StorePoint(PointRef{0, 0, 0}, Point{11, 12});
  EndStep();
  ASSERT_TRUE(SaveModel());
  Fake().Say(Text(), What::writing, ".MODEL.txt.tmp");
  Fake().Say(Text(), What::written, ".MODEL.txt.tmp");
  Fake().Say(Text(), What::gone, ".MODEL.txt.tmp");
  Fake().Say(Text(), What::written, "MODEL.txt");
  EXPECT_FALSE(StepFor(quietTime));
  EXPECT_EQ(Lines(), std::vector<std::string>{});
  Undo();
  EXPECT_EQ(anim[0].weap[0].points[0], (Point{1, 2})) << "the history went";
}

// The whole model directory replaced (a checkout, an archive unpacked): the new one is watched,
// its MODEL.txt and sheets load, also when it appears only after the old one's burst ended.
TEST_F(EditorWatch, TheModelDirectoryReplacedIsWatchedAndLoaded) {
  for (bool later : {false, true}) {
    SCOPED_TRACE(later ? "made after a pause" : "made at once");
    TearDown();
    SetUp();
    const std::string fresh = root.str() + "/fresh";
    fs::copy(model, fresh, fs::copy_options::recursive);
    std::string text = modelText;
    text.replace(text.find("CSaw_points=1:2,3:4"), 19, "CSaw_points=7:7,7:7");
    ASSERT_TRUE(TestSupport::WriteFile(fresh + "/TEXT/MODEL.txt", text));
    ASSERT_TRUE(WriteSheet(fresh + "/TEXTURES/STAND.png", blue));
    fs::rename(model, root.str() + "/old");
    Fake().Lost(Text());
    Fake().Lost(Sheets());
    Fake().Lost(model);
    Fake().Say(root.str(), What::gone, "model", true);
    if (later) {
      EXPECT_FALSE(StepFor(quietTime));
      EXPECT_EQ(Lines(), std::vector<std::string>{}) << "a folder not there yet was told";
    }
    fs::rename(fresh, model);
    Fake().Say(root.str(), What::written, "model", true);
    // What is written into the new folders at once belongs to the burst.
    EXPECT_FALSE(StepFor(quietTime - 1));
    ASSERT_TRUE(WriteSheet(Sheets() + "/STAND.png", green));
    Fake().Say(Sheets(), What::written, "STAND.png");
    EXPECT_FALSE(StepFor(quietTime - 1)) << "the new folder's write did not move the burst's end";
    EXPECT_TRUE(StepFor(1));
    EXPECT_EQ(Lines(), std::vector<std::string>{"MODEL.txt changed on disk: reloaded"});
    EXPECT_EQ(anim[0].weap[0].points[0], (Point{7, 7}));
    EXPECT_EQ(PixelOf(anim[0].a[0]), green);
    for (const std::string& f : {model, Text(), Sheets()})
      EXPECT_TRUE(Fake().Watched(f)) << f << " is not watched";
    fs::remove_all(root.str() + "/old");
  }
}

// Changes were lost (the system's queue ran over): every folder is watched again and every
// picture and MODEL.txt is looked at.
TEST_F(EditorWatch, LostChangesLoadEverythingAgain) {
  ASSERT_TRUE(WriteSheet(Sheets() + "/STANDM.png", blue));
  ASSERT_TRUE(WriteSheet(game + "/WEAPONS/CSAW.png", blue, 16, 8));
  Change c;
  c.what = What::overflow;
  c.at = Fake().now;
  Fake().queue.push_back(c);
  EXPECT_TRUE(StepFor(quietTime));
  EXPECT_EQ(PixelOf(anim[0].m[0]), blue);
  EXPECT_EQ(PixelOf(weap[0][0][0].tex), blue);
  EXPECT_EQ(Lines(), std::vector<std::string>{}) << "an unchanged MODEL.txt was loaded";
}

// Where the system cannot watch, one line says why: then the editor works as without watching,
// or without the folder that cannot be watched; the line is not repeated.
TEST_F(EditorWatch, WhatCannotBeWatchedIsToldOnce) {
  SetWatching(false);
  Lines();
  Fake().openErr = EMFILE;
  SetWatching(true);
  EXPECT_FALSE(Watching());
  EXPECT_EQ(Lines(), std::vector<std::string>{
                         "unable to watch the model's files: the limit of watching programs or "
                         "of open files is reached (24)"});
  Fake().openErr = 0;
  Fake().refuse["../model/TEXTURES"] = ENOSPC;
  SetWatching(true);
  EXPECT_TRUE(Watching());
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "watching the model's files: on",
                         "unable to watch '../model/TEXTURES': the system's limit of watches is "
                         "reached (28)"}));
  ASSERT_TRUE(WriteSheet(Sheets() + "/STAND.png", green));
  Fake().Lost(model);  // the folders are tried again, the refused one too
  StepFor(quietTime);
  EXPECT_EQ(Lines(), std::vector<std::string>{}) << "told again";
  ASSERT_TRUE(TestSupport::WriteFile(Text() + "/MODEL.txt", std::string(modelText) + "\r\n"));
  Fake().Say(Text(), What::written, "MODEL.txt");
  EXPECT_TRUE(StepFor(quietTime)) << "the folders that could be watched are";
}

// Left Ctrl+W turns watching on and off, with a line each time; while off, nothing is taken.
TEST_F(EditorWatch, LeftCtrlWTurnsWatchingOnAndOff) {
  auto ctrlW = [] {
    MekSDL::KeyDown k;
    k.state = 1;
    k.keysym.scancode = MekSDL::W;
    k.keysym.mod = MekSDL::ModLctrl;
    EventHandler().Handle(k);
  };
  ctrlW();
  EXPECT_FALSE(Watching());
  EXPECT_EQ(Lines(), std::vector<std::string>{"watching the model's files: off"});
  EXPECT_FALSE(Fake().open) << "the service stays open";
  ASSERT_TRUE(WriteSheet(Sheets() + "/STAND.png", green));
  Fake().Say(Sheets(), What::written, "STAND.png");
  EXPECT_FALSE(StepFor(quietTime));
  EXPECT_EQ(PixelOf(anim[0].a[0]), red);
  ctrlW();
  EXPECT_TRUE(Watching());
  EXPECT_EQ(Lines(), std::vector<std::string>{"watching the model's files: on"});
  Fake().Say(Sheets(), What::written, "STAND.png");
  EXPECT_TRUE(StepFor(quietTime));
  EXPECT_EQ(PixelOf(anim[0].a[0]), green);
}

// The loop waits for events as long as it likes while nothing waits, and no longer than the
// end of a burst while one goes on.
TEST_F(EditorWatch, TheLoopsWaitEndsWithTheBurst) {
  EXPECT_EQ(WatchWait(100), 100u);
  Fake().Say(Sheets(), What::written, "STAND.png");
  WatchStep();
  EXPECT_EQ(WatchWait(1000), static_cast<uint32_t>(quietTime));
  Fake().now += 30;
  EXPECT_EQ(WatchWait(1000), static_cast<uint32_t>(quietTime - 30));
  EXPECT_EQ(WatchWait(10), 10u);
  Fake().Say(Sheets(), What::writing, "STAND.png");
  StepFor(quietTime);
  EXPECT_EQ(WatchWait(100000), static_cast<uint32_t>(writeGrace - quietTime))
      << "a file being written waits for its grace";
  SetWatching(false);
  EXPECT_EQ(WatchWait(100), 100u);
}

}  // namespace
