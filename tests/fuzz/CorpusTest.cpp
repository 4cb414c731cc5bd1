// Every saved input of every fuzz target, run as an ordinary test: the seeds (written by hand, and
// the "found-" inputs that longer fuzzing runs kept for new coverage, merged), and the inputs that
// once broke a property (regressions/), which must keep passing in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"

namespace {

namespace fs = std::filesystem;

// A broken property ends the input's run; the test goes on with the next input.
struct Broken {
  std::string what;
};
void Throw(const std::string& what) { throw Broken{what}; }

struct Target {
  const char* name;
  int (*run)(const uint8_t*, size_t);
};

const Target targets[] = {{"parse", Fuzz::Parse},       {"strtoint", Fuzz::StrToInt},
                          {"readtext", Fuzz::ReadText}, {"points", Fuzz::Points},
                          {"model", Fuzz::Model},       {"save", Fuzz::Save},
                          {"image", Fuzz::Image}};

std::vector<fs::path> Inputs(const std::string& target) {
  std::vector<fs::path> r;
  for (const char* kind : {"corpus", "regressions"}) {
    fs::path d = fs::path(GB_FUZZ_DIR) / kind / target;
    if (!fs::is_directory(d)) continue;
    for (const auto& e : fs::directory_iterator(d))
      if (e.is_regular_file()) r.push_back(e.path());
  }
  std::sort(r.begin(), r.end());
  return r;
}

class SavedInputs : public ::testing::TestWithParam<Target> {
 protected:
  static void SetUpTestSuite() { Fuzz::Init(); }
};

TEST_P(SavedInputs, KeepEveryPropertyOfTheirTarget) {
  const Target& t = GetParam();
  std::vector<fs::path> inputs = Inputs(t.name);
  EXPECT_FALSE(inputs.empty()) << "no saved inputs for " << t.name;
  for (const fs::path& p : inputs) {
    std::string bytes;
    ASSERT_TRUE(Fuzz::ReadBytes(p.string(), bytes)) << p;
    void (*before)(const std::string&) = Fuzz::fail;
    Fuzz::fail = Throw;
    try {
      t.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const Broken& b) {
      ADD_FAILURE() << p.filename() << ": " << b.what;
    }
    Fuzz::fail = before;
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, SavedInputs, ::testing::ValuesIn(targets),
                         [](const ::testing::TestParamInfo<Target>& i) { return i.param.name; });

}  // namespace
