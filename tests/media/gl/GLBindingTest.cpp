// The GL binding without a GL: loaders that count, answer for some names only, or point at
// fakes in this file, and a recording log sink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Log.h"
#include "LogRecorder.h"
#include "MekGL.h"
#include "MekGLLin32.h"
#include "MekGLLin32Table.h"

using namespace MekGL;

namespace {

using TestSupport::LogRecorder;

// ---- fakes with the C commands' signatures; each keeps its arguments ----

struct Seen {
  // An empty string means no fake has run since SetUp reset the record, which is how tests show
  // that a call went nowhere.
  std::string call;
  GLbitfield mask = 0;
  GLfloat f[4] = {};
  GLdouble d[6] = {};
  GLint i[6] = {};
  GLenum e[3] = {};
  const void* ptr = nullptr;
  // The 64-bit arguments have fields of their own, so storing them cannot narrow the value a test
  // compares.
  GLuint64 u64 = 0;
  GLint64EXT i64 = 0;
} seen;

// FakeGetString returns this very array, so a test can compare pointers and need not compare text.
const GLubyte versionText[] = "fake 1.1";

void FakeClear(GLbitfield mask) {
  seen.call = "glClear";
  seen.mask = mask;
}
void FakeClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  seen.call = "glClearColor";
  seen.f[0] = r, seen.f[1] = g, seen.f[2] = b, seen.f[3] = a;
}
void FakeOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  seen.call = "glOrtho";
  seen.d[0] = l, seen.d[1] = r, seen.d[2] = b, seen.d[3] = t, seen.d[4] = n, seen.d[5] = f;
}
const GLubyte* FakeGetString(GLenum name) {
  seen.call = "glGetString";
  seen.e[0] = name;
  return versionText;
}
void FakeTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                    GLint border, GLenum format, GLenum type, const void* px) {
  seen.call = "glTexImage2D";
  seen.e[0] = target, seen.e[1] = format, seen.e[2] = type;
  // The integer arguments keep their order with the three enums taken out: level, internalformat,
  // width, height, border land in i[0] to i[4].
  seen.i[0] = level, seen.i[1] = internalformat, seen.i[2] = width, seen.i[3] = height;
  seen.i[4] = border;
  seen.ptr = px;
}
GLenum FakeClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  seen.call = "glClientWaitSync";
  seen.ptr = sync;
  seen.mask = flags;
  seen.u64 = timeout;
  // A non-zero result, so that a forwarder which dropped the return value could not pass for one
  // that returns it.
  return GL_CONDITION_SATISFIED;
}
void FakeVertexAttribL1i64NV(GLuint index, GLint64EXT x) {
  seen.call = "glVertexAttribL1i64NV";
  seen.i[0] = static_cast<GLint>(index);
  seen.i64 = x;
}
GLboolean FakeIsEnabled(GLenum cap) {
  seen.call = "glIsEnabled";
  seen.e[0] = cap;
  return GL_TRUE;
}

// The names CountingLoader resolves. PartialLoader hands these out too, so a command listed here
// can really be called under either loader, unless a test puts it in `missing`.
const std::map<std::string, void*> fakes = {
    {"glClear", reinterpret_cast<void*>(&FakeClear)},
    {"glClearColor", reinterpret_cast<void*>(&FakeClearColor)},
    {"glOrtho", reinterpret_cast<void*>(&FakeOrtho)},
    {"glGetString", reinterpret_cast<void*>(&FakeGetString)},
    {"glTexImage2D", reinterpret_cast<void*>(&FakeTexImage2D)},
    {"glClientWaitSync", reinterpret_cast<void*>(&FakeClientWaitSync)},
    {"glVertexAttribL1i64NV", reinterpret_cast<void*>(&FakeVertexAttribL1i64NV)},
    {"glIsEnabled", reinterpret_cast<void*>(&FakeIsEnabled)},
};

// ---- loaders ----

// Answers with the fakes, null for every other name, and keeps every question.
struct CountingLoader : LoaderHook {
  // Keeps order and repeats, so comparing it with the slot names shows both a wrong order and a
  // name asked twice.
  std::vector<std::string> asked;
  void* GetAddress(const char* name) override {
    asked.emplace_back(name);
    auto it = fakes.find(name);
    return it == fakes.end() ? nullptr : it->second;
  }
};

// Answers every name with a distinct non-null address except the names in `missing`.
struct PartialLoader : LoaderHook {
  std::vector<std::string> missing;
  std::map<std::string, void*> given;
  void* GetAddress(const char* name) override {
    // Tested before the fakes, so a test can take the address away from a command that has a fake,
    // as is done with glGetString and glClear.
    if (std::find(missing.begin(), missing.end(), name) != missing.end()) return nullptr;
    auto it = fakes.find(name);
    // Made-up addresses serve only for comparison and must not be called. They step by 16 with the
    // number of names answered: the first is 0x100000, and after three names the next is 0x100030.
    // They stay distinct as long as each name is asked once per loader.
    void* a =
        it != fakes.end() ? it->second : reinterpret_cast<void*>(0x100000 + 16 * given.size());
    given[name] = a;
    return a;
  }
};

// Linear search by name through the slot table; -1 when no slot carries the name, which is not a
// valid index into `found`.
int SlotOf(const char* name) {
  for (int s = 0; s < MekGLLin32::slotCount; ++s)
    if (std::strcmp(MekGLLin32::Name(s), name) == 0) return s;
  return -1;
}

// The back-end installed, a recording sink in place of the real one for each test.
class GLBinding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool started = false;  // the back-end is installed once per process
    // A second Start ends the process with check 21, and SetUpTestSuite can run more than once in
    // a process, for instance when the tests are repeated.
    if (!started) MekGLLin32::Start();
    started = true;
  }
  void SetUp() override {
    // The recorder is a member of the fixture and dies with it, so the earlier sink is kept here
    // and put back in TearDown before that happens.
    saved = Log::hook;
    Log::SetHook(&log);
    seen = Seen();
  }
  void TearDown() override { Log::SetHook(saved); }
  // The loader must be in place before Init, which resolves the whole table through it and ends
  // the process when there is none.
  void InitWith(LoaderHook* l) {
    SetLoaderHook(l);
    MekGL::Init();
  }
  LogRecorder log;
  Log::Hook* saved = nullptr;
};

TEST_F(GLBinding, InitAsksOnceForEveryPlainNameAndDrawingAsksNone) {
  CountingLoader l;
  InitWith(&l);

  // Stops the test on a wrong count. The same number is compared again after drawing, to show that
  // no call looked a name up.
  ASSERT_EQ(l.asked.size(), static_cast<size_t>(MekGLLin32::slotCount));
  std::vector<std::string> expected;
  for (int s = 0; s < MekGLLin32::slotCount; ++s) expected.emplace_back(MekGLLin32::Name(s));
  EXPECT_EQ(l.asked, expected) << "Init must ask for each slot's name once, in slot order";
  // Sorted order is checked first because adjacent_find sees only neighbours: in a sorted list
  // equal names stand side by side, so finding no equal pair proves all names unique.
  EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end()));
  EXPECT_EQ(std::adjacent_find(expected.begin(), expected.end()), expected.end())
      << "a name has two slots";
  // Plain registry names, including those that have a slot but no forwarder.
  for (const char* n : {"glTexImage2D", "glBegin", "glViewport", "glDebugMessageCallback",
                        "glGetVkProcAddrNV", "glActiveTexture", "glActiveTextureARB"})
    EXPECT_EQ(std::count(l.asked.begin(), l.asked.end(), n), 1) << n;

  // A few frames' worth of calls.
  for (int frame = 0; frame < 3; ++frame) {
    // All four commands have fakes, so these twelve calls take the resolved path. A null slot
    // among them would show up in the log checked below.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glOrtho(0, 640, 480, 0, -1, 1);
    glGetString(GL_VERSION);
  }
  EXPECT_EQ(l.asked.size(), static_cast<size_t>(MekGLLin32::slotCount)) << "got lookups after Init";
  EXPECT_EQ(log.Utf8(), "");
}

TEST_F(GLBinding, ArgumentsAndResultsPassUnchanged) {
  CountingLoader l;
  InitWith(&l);

  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(seen.call, "glClear");
  // The two bits joined: 0x4000 for colour and 0x0100 for depth.
  EXPECT_EQ(seen.mask, 0x4100u);

  // Fractions without an exact binary form, a negative and a tiny value. Exact equality is right
  // here, since a forwarder does no arithmetic and the same float must arrive.
  glClearColor(1.0f / 3, 0.1f, -2.5f, 1e-30f);
  EXPECT_EQ(seen.call, "glClearColor");
  EXPECT_EQ(seen.f[0], 1.0f / 3);
  EXPECT_EQ(seen.f[1], 0.1f);
  EXPECT_EQ(seen.f[2], -2.5f);
  EXPECT_EQ(seen.f[3], 1e-30f);

  // Double precision survives: 0.1 is not a float.
  glOrtho(0.1, 640.25, 480.5, 1.0 / 3, -1e300, 1e-300);
  EXPECT_EQ(seen.call, "glOrtho");
  // The last two also lie outside the range of a float: narrowed, -1e300 would overflow and 1e-300
  // would become zero.
  const double d[6] = {0.1, 640.25, 480.5, 1.0 / 3, -1e300, 1e-300};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(seen.d[k], d[k]) << "argument " << k;

  EXPECT_EQ(glGetString(GL_VERSION), versionText);
  EXPECT_EQ(seen.e[0], static_cast<GLenum>(GL_VERSION));

  const unsigned char px[4] = {1, 2, 3, 4};
  // The five integers all differ, so two swapped arguments cannot go unnoticed, and the negative
  // height shows that the sign survives.
  glTexImage2D(GL_TEXTURE_2D, 3, GL_RGBA, 640, -480, 1, GL_BGRA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(seen.call, "glTexImage2D");
  EXPECT_EQ(seen.e[0], static_cast<GLenum>(GL_TEXTURE_2D));
  EXPECT_EQ(seen.e[1], static_cast<GLenum>(GL_BGRA));
  EXPECT_EQ(seen.e[2], static_cast<GLenum>(GL_UNSIGNED_BYTE));
  const GLint ints[5] = {3, static_cast<GLint>(GL_RGBA), 640, -480, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(seen.i[k], ints[k]) << "integer argument " << k;
  EXPECT_EQ(seen.ptr, px);

  // 64-bit values keep their high half.
  GLsync sync = reinterpret_cast<GLsync>(0x1234);
  // Cut to 32 bits, this timeout would arrive as 0x76543210.
  EXPECT_EQ(glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 0xFEDCBA9876543210ull),
            static_cast<GLenum>(GL_CONDITION_SATISFIED));
  EXPECT_EQ(seen.ptr, sync);
  EXPECT_EQ(seen.u64, 0xFEDCBA9876543210ull);
  // A negative value with bits set in both halves, so that losing either the high half or the sign
  // changes it.
  glVertexAttribL1i64NV(7, -0x123456789ABCDEFll);
  EXPECT_EQ(seen.call, "glVertexAttribL1i64NV");
  EXPECT_EQ(seen.i[0], 7);
  EXPECT_EQ(seen.i64, -0x123456789ABCDEFll);

  EXPECT_EQ(glIsEnabled(GL_BLEND), static_cast<GLboolean>(GL_TRUE));
  EXPECT_EQ(seen.e[0], static_cast<GLenum>(GL_BLEND));
  EXPECT_EQ(log.Utf8(), "");
}

TEST_F(GLBinding, UnresolvedNamesLeaveNullSlotsAndLogNothing) {
  PartialLoader l;
  // Every third name has no address, and neither has the last one; the fakes all have one.
  for (int s = 0; s < MekGLLin32::slotCount; ++s) {
    // The last slot is left out on purpose whatever its index, so the end of the table is covered
    // even when that index is not a multiple of three.
    const bool last = s == MekGLLin32::slotCount - 1;
    if ((s % 3 == 0 || last) && fakes.count(MekGLLin32::Name(s)) == 0)
      l.missing.emplace_back(MekGLLin32::Name(s));
  }
  InitWith(&l);

  int nulls = 0;
  for (int s = 0; s < MekGLLin32::slotCount; ++s) {
    // `given` holds only the names that were answered, so a name absent from it must have a null
    // slot.
    auto it = l.given.find(MekGLLin32::Name(s));
    void* expected = it == l.given.end() ? nullptr : it->second;
    EXPECT_EQ(MekGLLin32::found[s], expected) << MekGLLin32::Name(s);
    nulls += MekGLLin32::found[s] == nullptr;
  }
  EXPECT_EQ(static_cast<size_t>(nulls), l.missing.size());
  // Each slot's name falls on one side, answered or missing; a name that was never asked would
  // make the sum too small.
  EXPECT_EQ(l.given.size() + l.missing.size(), static_cast<size_t>(MekGLLin32::slotCount));
  EXPECT_EQ(log.Utf8(), "");

  // The resolved commands still work.
  glClear(GL_STENCIL_BUFFER_BIT);
  EXPECT_EQ(seen.call, "glClear");
  EXPECT_EQ(seen.mask, static_cast<GLbitfield>(GL_STENCIL_BUFFER_BIT));
}

// The stand-ins report each command once per run, so each case uses commands of its own.
TEST_F(GLBinding, CallThroughNullSlotLogsTheNameOnceAndReturnsZero) {
  PartialLoader l;
  // These commands differ in what they return: nothing, a pointer, an enum, a float, a boolean, a
  // sync object and a 64-bit handle. Each kind of result needs its own zero.
  l.missing = {"glAccum",  "glGetString", "glCheckFramebufferStatus", "glGetPathLengthNV",
               "glIsList", "glFenceSync", "glGetTextureHandleARB"};
  InitWith(&l);
  // Resolving to null is silent; only a call through the null slot is reported.
  EXPECT_EQ(log.Utf8(), "");

  glAccum(GL_ACCUM, 0.5f);
  // Other arguments, same command: the report goes by command, so no second line appears.
  glAccum(GL_LOAD, 1.0f);
  EXPECT_EQ(log.Utf8(), "GL command without an entry point: glAccum\n");

  log.Clear();
  EXPECT_EQ(glGetString(GL_VERSION), nullptr);
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), 0u);
  EXPECT_EQ(glGetPathLengthNV(1, 0, 2), 0.0f);
  EXPECT_EQ(glIsList(1), 0);
  EXPECT_EQ(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), nullptr);
  EXPECT_EQ(glGetTextureHandleARB(5), 0u);
  // A second call of glGetString, after other commands were reported. It still returns null, and
  // the expected text below has its name only once.
  EXPECT_EQ(glGetString(GL_VENDOR), nullptr);
  EXPECT_EQ(log.Utf8(),
            "GL command without an entry point: glGetString\n"
            "GL command without an entry point: glCheckFramebufferStatus\n"
            "GL command without an entry point: glGetPathLengthNV\n"
            "GL command without an entry point: glIsList\n"
            "GL command without an entry point: glFenceSync\n"
            "GL command without an entry point: glGetTextureHandleARB\n");
  EXPECT_EQ(seen.call, "") << "a null slot reached a fake";
}

TEST_F(GLBinding, InitAgainResolvesEveryNameAgainAndOverwritesTheTable) {
  CountingLoader first;
  InitWith(&first);
  const int clear = SlotOf("glClear");
  ASSERT_GE(clear, 0);
  EXPECT_EQ(MekGLLin32::found[clear], reinterpret_cast<void*>(&FakeClear));

  PartialLoader second;
  // The report comes once per run, so this test's expected log line relies on no earlier test
  // having called glClear through a null slot.
  second.missing = {"glClear"};
  InitWith(&second);
  // One name short of the full table, which shows that the second Init asked for every slot again
  // and not just for the null ones.
  EXPECT_EQ(second.given.size(), static_cast<size_t>(MekGLLin32::slotCount - 1));
  EXPECT_EQ(MekGLLin32::found[clear], nullptr);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(seen.call, "") << "glClear still reached the first loader's address";
  EXPECT_EQ(log.Utf8(), "GL command without an entry point: glClear\n");

  // A name that had no address gets one.
  InitWith(&first);
  glClear(GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(seen.call, "glClear");
  EXPECT_EQ(seen.mask, static_cast<GLbitfield>(GL_DEPTH_BUFFER_BIT));
  // The second loader gave this name an address and the first has none for it, so null here shows
  // that a later Init also overwrites a resolved slot with null.
  EXPECT_EQ(MekGLLin32::found[SlotOf("glDebugMessageCallback")], nullptr);
}

TEST(GLEnumerants, CarryTheRegistryValuesAndTypes) {
  EXPECT_EQ(GL_TEXTURE_2D, 0x0DE1u);
  EXPECT_EQ(GL_BLEND, 0x0BE2u);
  EXPECT_EQ(GL_QUADS, 0x0007u);
  EXPECT_EQ(GL_MIRRORED_REPEAT, 0x8370u);
  EXPECT_EQ(GL_COLOR_BUFFER_BIT, 0x4000u);
  EXPECT_EQ(GL_ALL_ATTRIB_BITS, 0xFFFFFFFFu);
  EXPECT_EQ(GL_TIMEOUT_IGNORED, 0xFFFFFFFFFFFFFFFFull);
  // The comparison above would also hold for another 64-bit type, so the type is pinned
  // separately.
  static_assert(std::is_same_v<decltype(GL_TIMEOUT_IGNORED), const GLuint64>);
  // A signed enumerant: the value must stay negative and not turn into a large unsigned number.
  EXPECT_EQ(GL_NEXT_BUFFER_NV, -2);
  EXPECT_EQ(GL_INVALID_INDEX, 0xFFFFFFFFu);
  // One name, two values in the registry: the desktop one.
  EXPECT_EQ(GL_ACTIVE_PROGRAM_EXT, 0x8B8Du);
  // Enumerants that no feature or extension of the registry names are there too.
  EXPECT_EQ(GL_DOUBLE_EXT, 0x140Au);
  EXPECT_EQ(GL_TEXTURE_3D_BINDING_OES, 0x806Au);
}

// ---- the preconditions: a violated check ends the process with its number ----

[[noreturn]] void ReportCheck(int n) {
  // The number goes to stderr because EXPECT_EXIT matches its pattern there; that is how a test
  // tells which check fired.
  std::fprintf(stderr, "check %d\n", n);
  std::fflush(stderr);
  // Ends the process at once, without exit handlers or static destructors. Status 3 sets this exit
  // apart from an ordinary success or failure.
  _exit(3);
}

TEST(GLBindingChecks, NullObjectsASecondBackEndAndMissingLoaderAreViolatedPreconditions) {
  // In this style each child is a fresh run of the program that executes only this test. It
  // therefore does not inherit the back-end which the GLBinding fixture may have installed in the
  // parent, and the handlers and null pointers set below stay in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        MekBase::haltHandler = ReportCheck;
        SetHook(nullptr);
      },
      ::testing::ExitedWithCode(3), "check 20");
  // The first Start must succeed for the second to be the violation.
  EXPECT_EXIT(
      {
        MekBase::haltHandler = ReportCheck;
        MekGLLin32::Start();
        MekGLLin32::Start();
      },
      ::testing::ExitedWithCode(3), "check 21");
  EXPECT_EXIT(
      {
        MekBase::haltHandler = ReportCheck;
        SetLoaderHook(nullptr);
      },
      ::testing::ExitedWithCode(3), "check 20");
  // The back-end is installed first so that the missing loader is what fails: without a hook Init
  // stops at check 20, as the last case shows.
  EXPECT_EXIT(
      {
        MekBase::haltHandler = ReportCheck;
        MekGLLin32::Start();
        MekGL::loader = nullptr;
        MekGL::Init();
      },
      ::testing::ExitedWithCode(3), "check 21");
  EXPECT_EXIT(
      {
        MekBase::haltHandler = ReportCheck;
        MekGL::hook = nullptr;
        MekGL::Init();
      },
      ::testing::ExitedWithCode(3), "check 20");
}

}  // namespace
