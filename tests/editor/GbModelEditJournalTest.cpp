// The recovery journal in process: its file form read back whatever cut or damage it suffered,
// its name and directory, and the journal of a running editor: each edit in the file before the
// next picture, syncs about once a second while a key is held and once when it stops, no journal
// without unsaved edits, the restore at the next start (also onto a file changed on disk), and a
// journal another editor holds left alone.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include "FileFaults.h"
#include "GbModelEditJournal.h"
#include "MekSDL.h"
#include "ModelFixture.h"

namespace modelfile {
namespace {

JournalEntry At(int8_t a, int8_t w, int32_t f, int32_t x, int32_t y) {
  return JournalEntry{PointRef{a, w, f}, Point{x, y}};
}

// ---- the file form ----

struct Written {
  std::string bytes;
  size_t head = 0;
  std::vector<size_t> ends;  // where each record ends
  std::vector<std::vector<JournalEntry>> records;
};

Written ThreeRecords() {
  Written w;
  w.bytes = JournalHead("/models/ranger", "[Model]\r\nversion=1\r\n");
  w.head = w.bytes.size();
  w.records = {{At(0, 0, 0, 1, 20)},
               {At(flagRef, 0, 0, -5, 70000), At(angleRef, 0, 0, 341, 0)},
               {At(8, 9, 3, -2147483647 - 1, 2147483647)}};
  for (size_t i = 0; i < w.records.size(); ++i) {
    w.bytes += JournalRecord(1000 + static_cast<int64_t>(i), w.records[i]);
    w.ends.push_back(w.bytes.size());
  }
  return w;
}

TEST(JournalForm, ACutJournalGivesTheWholeRecordsBeforeTheCutOrIsCutShort) {
  const Written w = ThreeRecords();
  for (size_t n = 0; n <= w.bytes.size(); ++n) {
    JournalContent c = ReadJournal(w.bytes.substr(0, n), "/models/ranger");
    if (n < w.head) {
      EXPECT_EQ(c.fault, JournalFault::cutShort) << "cut at " << n;
      continue;
    }
    ASSERT_EQ(c.fault, JournalFault::none) << "cut at " << n;
    EXPECT_EQ(c.base, "[Model]\r\nversion=1\r\n");
    std::vector<JournalEntry> want;
    size_t whole = 0;
    while (whole < w.ends.size() && w.ends[whole] <= n) {
      want.insert(want.end(), w.records[whole].begin(), w.records[whole].end());
      ++whole;
    }
    EXPECT_EQ(c.entries, want) << "cut at " << n;
    EXPECT_EQ(c.records, whole) << "cut at " << n;
    EXPECT_EQ(c.time, whole == 0 ? 0 : 999 + static_cast<int64_t>(whole)) << "cut at " << n;
    EXPECT_EQ(c.end, whole == 0 ? w.head : w.ends[whole - 1]) << "cut at " << n;
  }
}

// Whatever one changed byte does, nothing is read that was not written: the entries are those of
// the records before the damage, or the journal cannot be read.
TEST(JournalForm, ADamagedByteNeverGivesAnEntryThatWasNotWritten) {
  const Written w = ThreeRecords();
  for (size_t i = 0; i < w.bytes.size(); ++i) {
    for (unsigned char flip : {0x01, 0x80, 0xFF}) {
      std::string b = w.bytes;
      b[i] = static_cast<char>(b[i] ^ flip);
      JournalContent c = ReadJournal(b, "/models/ranger");
      if (c.fault != JournalFault::none) continue;
      size_t k = 0;
      std::vector<JournalEntry> want;
      while (k < w.ends.size() && w.ends[k] <= i) {
        want.insert(want.end(), w.records[k].begin(), w.records[k].end());
        ++k;
      }
      EXPECT_EQ(c.entries, want) << "byte " << i << " ^ " << int(flip);
    }
  }
}

TEST(JournalForm, WhatIsNoJournalOfThisModel) {
  const Written w = ThreeRecords();
  std::string other = w.bytes;
  other[4] = 2;  // the version
  struct Case {
    const char* what;
    std::string bytes;
    std::string model;
    JournalFault fault;
  } cases[] = {
      {"nothing", "", "/models/ranger", JournalFault::cutShort},
      {"another file", "[Model]\nversion=1\n", "/models/ranger", JournalFault::notJournal},
      {"another version", other, "/models/ranger", JournalFault::otherVersion},
      {"another model's", w.bytes, "/models/ranger2", JournalFault::otherModel},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadJournal(c.bytes, c.model).fault, c.fault) << c.what;
  // A record that checks but is not one the editor writes (an entry cut short): no torn write,
  // so the journal cannot be read at all.
  std::string payload = JournalRecord(1, {At(0, 0, 0, 1, 1)}).substr(8, 13 + 5);
  payload[9] = 1;  // one entry
  std::string odd = JournalHead("/m", "") + JournalRecord(1, {At(0, 0, 0, 2, 2)});
  uLong crc = crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(payload.data()),
                    static_cast<uInt>(payload.size()));
  for (uint32_t v : {static_cast<uint32_t>(payload.size()), static_cast<uint32_t>(crc)})
    for (int i = 0; i < 4; ++i) odd.push_back(static_cast<char>(v >> (8 * i)));
  EXPECT_EQ(ReadJournal(odd + payload, "/m").fault, JournalFault::damaged);
}

TEST(JournalForm, NamesTellModelsApartAndAreFileNames) {
  const std::string paths[] = {"/models/ranger",
                               "/models/Ranger",
                               "/other/ranger",
                               "/models/ran ger",
                               "/models/ran_ger",
                               "/x/" + std::string(200, 'a'),
                               "/x/" + std::string(201, 'a'),
                               "/"};
  std::vector<std::string> names;
  for (const std::string& p : paths) {
    std::string n = JournalName(p);
    EXPECT_EQ(n.find('/'), std::string::npos) << n;
    EXPECT_LE(n.size(), 100u) << n;
    for (const std::string& m : names) EXPECT_NE(n, m);
    names.push_back(n);
  }
  EXPECT_EQ(JournalName("/models/ranger").rfind("ranger-", 0), 0u);
}

TEST(JournalForm, TheDirectoryFollowsXdgStateHome) {
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  std::string state = getenv("XDG_STATE_HOME") ? getenv("XDG_STATE_HOME") : "";
  setenv("HOME", "/home/modder", 1);
  setenv("XDG_STATE_HOME", "/state", 1);
  EXPECT_EQ(JournalDir(), "/state/gbmodeledit");
  setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored, as the standard says
  EXPECT_EQ(JournalDir(), "/home/modder/.local/state/gbmodeledit");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(JournalDir(), "/home/modder/.local/state/gbmodeledit");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_STATE_HOME", state.c_str(), 1);
}

// ---- the journal of a running editor ----

const char* const modelText =
    "[Model]\r\nversion=1\r\nflag_point=24:40\r\nflag_angle=-20\r\n\r\n"
    "[StandAnim]\r\nframes=2\r\nCSaw_points=0:20,1:21\r\nHGun_points=10:20,11:21\r\n";

class JournalTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    state = std::make_unique<TestSupport::TempDir>();
    setenv("XDG_STATE_HOME", state->str().c_str(), 1);
    FileFaults::Clear();
    Start(modelText);
  }
  void TearDown() override {
    if (held >= 0) close(held);
    StartJournal();  // lets go of the journal as a killed editor would
    state.reset();
    ModelTest::TearDown();
  }

  // An editor starting on the model: the load, then the journal.
  void Start(const std::string& text = "") {
    EmptyModel();
    if (!text.empty()) WriteFile(ModelFile(), text);
    LoadModelConfig();
    AfterLoad();
    ResetEditing();
    curAnim = 0;
    curWeap = 0;
    curFrame = 0;
    flagMode = false;
    StartJournal();
  }

  std::string Journal() const {
    return state->str() + "/gbmodeledit/" + JournalName(fs::canonical(dir).string());
  }
  bool HasJournal() const { return fs::exists(Journal()); }
  JournalContent Read() const {
    return ReadJournal(ReadFile(Journal()), fs::canonical(dir).string());
  }

  void Key(int sc, MekBase::Set mod = {}, bool repeat = false) {
    MekSDL::KeyDown k;
    k.state = 1;
    k.repeat = repeat ? 1 : 0;
    k.keysym.scancode = sc;
    k.keysym.mod = mod;
    EventHandler{}.Handle(k);
  }
  // The loop's step between its events and its picture, at `now` ms.
  void Picture() { FollowEdits(now); }

  std::unique_ptr<TestSupport::TempDir> state;
  uint64_t now = 100000;
  int held = -1;
};

TEST_F(JournalTest, EachEditIsInTheFileBeforeThePicture) {
  EXPECT_FALSE(HasJournal()) << "no journal before an edit";
  Key(MekSDL::Right);
  Picture();
  ASSERT_TRUE(HasJournal());
  JournalContent c = Read();
  ASSERT_EQ(c.fault, JournalFault::none);
  EXPECT_EQ(c.base, ReadFile(ModelFile())) << "the file the edits were made on";
  EXPECT_EQ(c.entries, std::vector<JournalEntry>{At(0, 0, 0, 1, 20)});
  Key(MekSDL::Grave);
  Key(MekSDL::E);
  Key(MekSDL::A);
  now += 27;
  Picture();
  c = Read();
  ASSERT_EQ(c.records, 2u);
  EXPECT_EQ(c.entries.back(), At(flagRef, 0, 0, 23, 40));
  EXPECT_EQ(c.entries[1], At(angleRef, 0, 0, 341, 0));
}

TEST_F(JournalTest, AHeldKeySyncsAboutOnceASecondAndOnceWhenItStops) {
  Key(MekSDL::Down);
  Picture();
  EXPECT_EQ(FileFaults::dataSyncs, 1) << "the first edit is synced at once";
  // Three seconds of key repeats, 30 a second, a picture after each.
  for (int i = 1; i < 90; ++i) {
    now += 33;
    Key(MekSDL::Down, {}, true);
    Picture();
  }
  EXPECT_GE(FileFaults::dataSyncs, 3);
  EXPECT_LE(FileFaults::dataSyncs, 4);
  int whileHeld = FileFaults::dataSyncs;
  // Released: the loop waits for events, looking at its flags every 100 ms.
  for (int i = 0; i < 30; ++i) {
    now += 100;
    Picture();
  }
  EXPECT_EQ(FileFaults::dataSyncs, whileHeld + 1) << "the last edits are synced once";
  EXPECT_EQ(Read().entries.back(), At(0, 0, 0, 0, 110));
}

TEST_F(JournalTest, AJournalRemovedBehindTheEditorsBackIsWrittenAgainAtTheNextSync) {
  Key(MekSDL::Right);
  Picture();
  fs::remove_all(state->str() + "/gbmodeledit");
  Key(MekSDL::Down);
  now += 1000;
  Picture();
  ASSERT_TRUE(HasJournal());
  EXPECT_EQ(Read().entries, std::vector<JournalEntry>{At(0, 0, 0, 1, 21)}) << "every edit";
}

TEST_F(JournalTest, NoJournalWithoutUnsavedEdits) {
  struct Step {
    const char* what;
    std::function<void()> act;
    bool journal;
  };
  std::vector<Step> steps = {
      {"a nudge", [&] { Key(MekSDL::Right); }, true},
      {"undone back to the saved points", [&] { Key(MekSDL::Z, MekSDL::ModLctrl); }, false},
      {"redone", [&] { Key(MekSDL::Y, MekSDL::ModLctrl); }, true},
      {"saved", [&] { Key(MekSDL::S, MekSDL::ModLctrl); }, false},
      {"a nudge after the save", [&] { Key(MekSDL::Left); }, true},
      {"reloaded", [&] { Key(MekSDL::O, MekSDL::ModLctrl); }, false},
      {"a nudge after the reload", [&] { Key(MekSDL::Left); }, true},
      {"a refused save (the key changed on disk too)",
       [&] {
         std::string t = ReadFile(ModelFile());
         t.replace(t.find("CSaw_points=1:20"), 16, "CSaw_points=7:7");
         WriteFile(ModelFile(), t);
         Key(MekSDL::S, MekSDL::ModLctrl);
       },
       true},
  };
  for (const Step& s : steps) {
    s.act();
    now += 27;
    Picture();
    EXPECT_EQ(HasJournal(), s.journal) << s.what;
  }
  EXPECT_EQ(TakeLines().back(),
            "error: [StandAnim:CSaw_points] changed on disk since it was loaded, config not saved");
}

TEST_F(JournalTest, TheNextStartRestoresTheEditsAsOneStep) {
  Key(MekSDL::Right);
  Key(MekSDL::Right);
  Picture();
  Key(MekSDL::Grave);
  Key(MekSDL::E);
  now += 27;
  Picture();
  TakeLines();
  Start();  // the editor was killed: a new one starts on the same model
  std::vector<std::string> lines = TakeLines();
  ASSERT_EQ(lines.size(), 1u) << Joined(lines);
  EXPECT_TRUE(lines[0].rfind("restored 2 unsaved point edits from ", 0) == 0 &&
              lines[0].find(" (left Ctrl+O discards them)") == lines[0].size() - 28)
      << lines[0];
  EXPECT_EQ(anim[0].weap[0].points[0], (Point{2, 20}));
  EXPECT_EQ(flagAngle, 341);
  EXPECT_TRUE(Unsaved());
  EXPECT_EQ(ReadFile(ModelFile()), modelText) << "MODEL.txt waits for a save";
  Key(MekSDL::Z, MekSDL::ModLctrl);
  EXPECT_FALSE(Unsaved()) << "one undo takes the restored edits back";
  Picture();
  EXPECT_FALSE(HasJournal());
}

// Killed again after editing on from a restore: the journal gives both the restored edits and
// the new ones, also when the journal restored from ended in a record cut short.
TEST_F(JournalTest, EditsAfterARestoreAreKeptForTheNextStart) {
  for (bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "the journal's last record cut short" : "a whole journal");
    Key(MekSDL::Right);
    Picture();
    if (torn) {
      Key(MekSDL::Right);
      now += 27;
      Picture();
      std::string j = ReadFile(Journal());
      WriteFile(Journal(), j.substr(0, j.size() - 3));
    }
    Start();  // killed: the first edit comes back
    ASSERT_EQ(anim[0].weap[0].points[0], (Point{1, 20}));
    Key(MekSDL::Down);
    now += 27;
    Picture();
    TakeLines();
    Start();  // killed again
    std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u) << Joined(lines);
    EXPECT_EQ(lines[0].rfind("restored 1 unsaved point edit from ", 0), 0u) << lines[0];
    EXPECT_EQ(anim[0].weap[0].points[0], (Point{1, 21})) << "the edit made after the restore";
    Key(MekSDL::O, MekSDL::ModLctrl);  // discarded: the next round starts from the file
    Picture();
    ASSERT_FALSE(HasJournal());
  }
}

std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  return s.replace(s.find(from), from.size(), to);
}

TEST_F(JournalTest, RestoredEditsAreMergedWithTheFileAsItIsOnDisk) {
  Key(MekSDL::Right);
  Picture();
  // Killed; meanwhile the modder gives the animation a third frame and turns the flag on disk.
  const std::string turned = Replaced(modelText, "flag_angle=-20", "flag_angle=90");
  WriteFile(ModelFile(), Replaced(turned, "frames=2", "frames=3"));
  Start();
  TakeLines();
  EXPECT_EQ(anim[0].frames, 2) << "the edits were made on two frames";
  EXPECT_EQ(anim[0].weap[0].points[0], (Point{1, 20}));
  Key(MekSDL::S, MekSDL::ModLctrl);
  EXPECT_EQ(TakeLines(), std::vector<std::string>{
                             "error: [StandAnim:CSaw_points] frames of the animation changed on "
                             "disk since it was loaded, config not saved"});
  EXPECT_EQ(ReadFile(ModelFile()), Replaced(turned, "frames=2", "frames=3"));
  // Back to two frames: the turn on disk stays, and the point is written.
  WriteFile(ModelFile(), turned);
  Key(MekSDL::S, MekSDL::ModLctrl);
  const std::string text = ReadFile(ModelFile());
  EXPECT_NE(text.find("\r\nflag_angle=90\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nCSaw_points=1:20,1:21\r\n"), std::string::npos) << text;
  Picture();
  EXPECT_FALSE(HasJournal());
}

TEST_F(JournalTest, EditsThatDoNotFitTheirOwnFileAreSetAsideAndTheFileOnDiskStays) {
  // Records that check, made on a file with three frames, and one of them names a fourth; then
  // a record cut short.
  const std::string base = Replaced(modelText, "frames=2", "frames=3");
  const std::string written =
      JournalHead(fs::canonical(dir).string(), base) + JournalRecord(1, {At(0, 0, 1, 5, 5)}) +
      JournalRecord(2, {At(0, 0, 3, 9, 9)}) + JournalRecord(3, {At(0, 0, 0, 7, 7)}).substr(0, 9);
  WriteFile(Journal(), written);
  Start();
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"recovery journal " + Journal() +
                                                  " cannot be read (damaged): set aside as " +
                                                  Journal() + ".unreadable"})
      << "the loads of the journal's file and of the file on disk say nothing";
  EXPECT_EQ(anim[0].frames, 2) << "the file on disk";
  EXPECT_EQ(anim[0].weap[0].points[1], (Point{1, 21})) << "no edit applied in part";
  EXPECT_FALSE(Unsaved());
  EXPECT_EQ(ReadFile(Journal() + ".unreadable"), written) << "set aside as it was";
  EXPECT_NE(dynamic_cast<LogReport*>(reportHook), nullptr) << "loads report to the log again";
  Key(MekSDL::Right);
  Picture();
  EXPECT_EQ(Read().base, modelText) << "a new journal, of the file shown";
}

TEST_F(JournalTest, AJournalAnotherEditorHoldsIsLeftAlone) {
  // Another editor's live journal, with an edit of its own.
  const std::string before =
      JournalHead(fs::canonical(dir).string(), modelText) + JournalRecord(1, {At(0, 0, 0, 9, 9)});
  WriteFile(Journal(), before);
  held = open(Journal().c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  Start();
  EXPECT_EQ(TakeLines(), std::vector<std::string>{
                             "another editor keeps the recovery journal of this model: it is "
                             "left alone, and this editor keeps none"});
  EXPECT_FALSE(Unsaved()) << "nothing restored";
  Key(MekSDL::Down);
  Picture();
  EXPECT_EQ(KeepJournal(), std::u16string(u"unsaved point edits lost"));
  EXPECT_EQ(ReadFile(Journal()), before);
  EXPECT_TRUE(TakeLines().empty()) << "said once";
}

TEST_F(JournalTest, AModelDroppedOntoTheWindowGetsItsJournalBack) {
  TestSupport::ModelDir other;
  ASSERT_TRUE(other.WriteModel(modelText));
  const std::string real = fs::canonical(other.path).string();
  WriteFile(state->str() + "/gbmodeledit/" + JournalName(real),
            JournalHead(real, modelText) + JournalRecord(1, {At(0, 1, 1, 5, 6)}));
  Key(MekSDL::Right);
  Picture();
  Key(MekSDL::Left);  // back to the saved points: nothing to ask about
  Picture();
  TakeLines();
  MekSDL::DropFile drop;
  drop.file = other.str();
  EventHandler{}.Handle(drop);
  std::vector<std::string> lines = TakeLines();
  ASSERT_EQ(lines.size(), 1u) << Joined(lines);
  EXPECT_EQ(lines[0].rfind("restored 1 unsaved point edit from ", 0), 0u) << lines[0];
  EXPECT_EQ(anim[0].weap[1].points[1], (Point{5, 6}));
  EXPECT_FALSE(HasJournal()) << "the model shown before has none";
  Key(MekSDL::S, MekSDL::ModLctrl);
  EXPECT_NE(other.ReadModel().find("HGun_points=10:20,5:6"), std::string::npos);
}

TEST_F(JournalTest, AJournalThatCannotBeWrittenGivesOneLineAndEditingGoesOn) {
  std::string file = state->str() + "/gbmodeledit";
  WriteFile(file, "a file where the directory would be");
  Key(MekSDL::Right);
  Picture();
  Key(MekSDL::Right);
  Picture();
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"error: no recovery journal can be kept in " +
                                                  file + " (1): editing goes on without recovery"});
  EXPECT_EQ(anim[0].weap[0].points[0], (Point{2, 20}));
  EXPECT_TRUE(Save());
}

TEST_F(JournalTest, AFailedSyncGivesUpTheJournalWithOneLine) {
  FileFaults::dataSyncErr = EIO;
  Key(MekSDL::Right);
  Picture();
  Key(MekSDL::Right);
  Picture();
  EXPECT_EQ(TakeLines(),
            std::vector<std::string>{"error: no recovery journal can be kept in " + state->str() +
                                     "/gbmodeledit (5): editing goes on without "
                                     "recovery"});
}

}  // namespace
}  // namespace modelfile
