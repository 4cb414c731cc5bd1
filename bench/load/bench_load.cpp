// Loading, measured in-process beside its floors: Parse against a plain scan of the same text,
// LoadModelConfig against reading and parsing the file, LoadModelTextures against decoding
// alone, LoadBitmap split into its decode, conversion and the copy of the rows, the copy against
// memcpy, and the upload, so that each step's share shows. The sample model, and models made
// from it with 100 times the frames or 100 times the text. GL runs on SDL's offscreen driver.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Files.h"
#include "GL.h"
#include "GbConfig.h"
#include "GbModelEdit.h"
#include "GbRandom.h"
#include "GbUtils.h"
#include "MekGL.h"
#include "MekSDL.h"
#include "MekSDLImage.h"

#ifndef GB_DATA_DIR
#error GB_DATA_DIR must name the sample data directory
#endif

namespace {

namespace fs = std::filesystem;
using namespace GbModelEdit;

// ---- the models ----

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Every "frames" times 100 and every point list 100 times as long.
std::string HundredTimesTheFrames(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    std::string cr;
    if (!line.empty() && line.back() == '\r') {
      cr = "\r";
      line.pop_back();
    }
    size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? "" : line.substr(0, eq);
    if (key == "frames") {
      line = key + "=" + std::to_string(100 * std::stoi(line.substr(eq + 1)));
    } else if (key.size() > 7 && key.compare(key.size() - 7, 7, "_points") == 0) {
      std::string list = line.substr(eq + 1), longer;
      for (int i = 0; i < 100; ++i) longer += (i ? "," : "") + list;
      line = key + "=" + longer;
    }
    out += line + cr + "\n";
  }
  return out;
}

// The text 100 times over, each copy's sections named apart: a description 100 times as large
// that parses without error.
std::string HundredTimesTheText(const std::string& text) {
  std::string out;
  for (int i = 0; i < 100; ++i)
    out += std::regex_replace(text, std::regex("\\[([A-Za-z0-9]+)\\]"),
                              "[$1" + std::to_string(i) + "]");
  return out;
}

struct Models {
  fs::path dir;  // holds sample/, x100frames/ and x100text/, each with TEXT/MODEL.txt
  std::u16string sample, x100frames, x100text;  // the decoded texts
};

GbUtils::Text Decoded(const fs::path& modelDir) {
  GbUtils::Loc loc = GbUtils::NewLoc(MekBase::FromBytes((modelDir / "TEXT").c_str()).c_str());
  return GbUtils::ReadText(loc, u"MODEL.txt");
}

Models MakeModels() {
  Models m;
  static TestSupport::TempDir tmp;
  if (tmp.path.empty()) std::abort();
  m.dir = tmp.path;
  std::string sample = ReadAll(fs::path(GB_DATA_DIR) / "models/ranger/TEXT/MODEL.txt");
  const std::pair<const char*, std::string> texts[] = {
      {"sample", sample},
      {"x100frames", HundredTimesTheFrames(sample)},
      {"x100text", HundredTimesTheText(sample)}};
  for (const auto& [name, text] : texts) {
    fs::create_directories(m.dir / name / "TEXT");
    std::ofstream(m.dir / name / "TEXT/MODEL.txt", std::ios::binary) << text;
  }
  m.sample = Decoded(m.dir / "sample").get();
  m.x100frames = Decoded(m.dir / "x100frames").get();
  m.x100text = Decoded(m.dir / "x100text").get();
  return m;
}

Models& TheModels() {
  static Models m = MakeModels();
  return m;
}

const std::u16string& TextOf(int which) {
  Models& m = TheModels();
  return which == 0 ? m.sample : which == 1 ? m.x100frames : m.x100text;
}
const char* const modelNames[] = {"sample", "x100frames", "x100text"};

// ---- the editor, up to its loop ----

// Records the names that decoded, so that the floors decode exactly those.
struct RecordingImages : MekSDLImage::Hook {
  MekSDLImage::Hook* real = nullptr;
  bool record = false;
  std::vector<std::string> decoded;
  std::unique_ptr<MekSDL::Surface> Load(const char16_t* file, uint64_t limit) override {
    std::unique_ptr<MekSDL::Surface> s = real->Load(file, limit);
    if (record && s) decoded.push_back(MekBase::ToBytes(file));
    return s;
  }
  bool Declared(const char16_t* file, uint64_t& pixels) override {
    return real->Declared(file, pixels);
  }
  std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>& src,
                                          bool freesrc) override {
    return real->LoadRW(src, freesrc);
  }
  MekBase::Set WasInit(MekBase::Set flags) override { return real->WasInit(flags); }
  // As the editor's own service, except while it records (on one thread, then).
  bool AnyThread() override { return !record && real->AnyThread(); }
};

// Decodes nothing: LoadModelConfig then measures the description alone.
TestSupport::NoImages noImages;
RecordingImages images;

bool Start() {
  GbRandom::Start();
  Init();
  if (chdir(GB_DATA_DIR) != 0) return false;
  if (!TestSupport::StartGL()) return false;
  images.real = &TestSupport::RealImages();
  TestSupport::Images().target = &images;
  MekBase::Copy(srcPath, nameLen, u"models/ranger");
  images.record = true;
  LoadModelConfig();
  images.record = false;
  return anim[0].a[0] != nullptr && !images.decoded.empty();
}

bool Ready(benchmark::State& state) {
  static const bool ready = Start();
  if (!ready) state.SkipWithError("no GL context or no sample model");
  return ready;
}

void UseModel(const fs::path& dir) {
  MekBase::Copy(srcPath, nameLen, MekBase::FromBytes(dir.c_str()).c_str());
}

// ---- the description ----

// The rate of both is that of the text as a file: one byte per character in these ASCII models.

// The floor of Parse: one pass over the text that looks at every character once, as the parser
// must, and stores nothing.
void BM_ScanText(benchmark::State& state) {
  const std::u16string& t = TextOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    size_t items = 0;
    for (const char16_t* p = t.c_str(); *p != 0; ++p) items += *p == u'=' || *p == u'[';
    benchmark::DoNotOptimize(items);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
  state.SetLabel(modelNames[state.range(0)]);
}
BENCHMARK(BM_ScanText)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_Parse(benchmark::State& state) {
  const std::u16string& t = TextOf(static_cast<int>(state.range(0)));
  int32_t res = 0;
  for (auto _ : state) {
    std::unique_ptr<GbConfig::Config> c = GbConfig::Parse(t.c_str());
    res = c->res;
    benchmark::DoNotOptimize(c.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
  state.SetLabel(std::string(modelNames[state.range(0)]) + (res ? " (parse error)" : ""));
}
BENCHMARK(BM_Parse)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The floor of LoadModelConfig's description part: the file read and parsed, nothing used.
void BM_ReadAndParse(benchmark::State& state) {
  if (!Ready(state)) return;
  fs::path dir = TheModels().dir / modelNames[state.range(0)] / "TEXT";
  std::u16string d = MekBase::FromBytes(dir.c_str());
  for (auto _ : state) {
    GbUtils::Loc loc = GbUtils::NewLoc(d.c_str());
    GbUtils::Text text = GbUtils::ReadText(loc, u"MODEL.txt");
    std::unique_ptr<GbConfig::Config> c = GbConfig::Parse(text.get());
    benchmark::DoNotOptimize(c.get());
  }
  state.SetLabel(modelNames[state.range(0)]);
}
BENCHMARK(BM_ReadAndParse)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// LoadModelConfig with an image service that decodes nothing: the description, its points and
// the 61 or more texture attempts that find no image.
void BM_LoadModelConfigNoImages(benchmark::State& state) {
  if (!Ready(state)) return;
  TestSupport::Images().target = &noImages;
  UseModel(TheModels().dir / modelNames[state.range(0)]);
  for (auto _ : state) LoadModelConfig();
  TestSupport::Images().target = &images;
  state.SetLabel(modelNames[state.range(0)]);
}
BENCHMARK(BM_LoadModelConfigNoImages)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// ---- textures ----

// The whole load as the editor does it at start and on the reload key.
void BM_LoadModelConfig(benchmark::State& state) {
  if (!Ready(state)) return;
  MekBase::Copy(srcPath, nameLen, u"models/ranger");
  for (auto _ : state) {
    LoadModelConfig();
    MekGL::glFinish();
  }
  state.SetLabel("sample, with its images");
}
BENCHMARK(BM_LoadModelConfig)->Unit(benchmark::kMillisecond);

void BM_LoadModelTextures(benchmark::State& state) {
  if (!Ready(state)) return;
  MekBase::Copy(srcPath, nameLen, u"models/ranger");
  LoadModelConfig();
  for (auto _ : state) {
    LoadModelTextures();
    MekGL::glFinish();
  }
  state.counters["images"] = static_cast<double>(images.decoded.size());
}
BENCHMARK(BM_LoadModelTextures)->Unit(benchmark::kMillisecond);

// The floor: the same files decoded by SDL2_image, and nothing else.
void BM_DecodeOnly(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    for (const std::string& f : images.decoded) SDL_FreeSurface(IMG_Load(f.c_str()));
  }
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);

// Times the image service's decode and the conversion of what it decoded, inside LoadBitmap.
// The converted surface is handed on as the service made it, so the copy runs unchanged.
double decodeSeconds = 0, convertSeconds = 0;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct TimedSurface : MekSDL::Surface {
  std::unique_ptr<MekSDL::Surface> inner;
  explicit TimedSurface(std::unique_ptr<MekSDL::Surface> s) : inner(std::move(s)) {}
  std::unique_ptr<MekSDL::Surface> ConvertSurfaceFormat(uint32_t format,
                                                        MekBase::Set flags) override {
    double t = Now();
    std::unique_ptr<MekSDL::Surface> r = inner->ConvertSurfaceFormat(format, flags);
    convertSeconds += Now() - t;
    return r;
  }
  int32_t GetPixel(int x, int y) override { return inner->GetPixel(x, y); }
  void GetSize(int& w, int& h) override { inner->GetSize(w, h); }
  bool GetPixels(uint32_t* out) override { return inner->GetPixels(out); }
};

struct TimedImages : MekSDLImage::Hook {
  MekSDLImage::Hook* real = nullptr;
  std::unique_ptr<MekSDL::Surface> Load(const char16_t* file, uint64_t limit) override {
    double t = Now();
    std::unique_ptr<MekSDL::Surface> s = real->Load(file, limit);
    decodeSeconds += Now() - t;
    if (!s) return nullptr;
    return std::make_unique<TimedSurface>(std::move(s));
  }
  bool Declared(const char16_t* file, uint64_t& pixels) override {
    return real->Declared(file, pixels);
  }
  std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>& src,
                                          bool freesrc) override {
    return real->LoadRW(src, freesrc);
  }
  MekBase::Set WasInit(MekBase::Set flags) override { return real->WasInit(flags); }
};

// LoadBitmap of every image, split in the same iterations into the decode, the conversion and
// the rest: the array and the copy of the rows into it.
void BM_LoadBitmap(benchmark::State& state) {
  if (!Ready(state)) return;
  std::vector<std::u16string> names;
  for (const std::string& f : images.decoded) names.push_back(MekBase::FromBytes(f.c_str()));
  TimedImages timed;
  timed.real = images.real;
  TestSupport::Images().target = &timed;
  decodeSeconds = convertSeconds = 0;
  double total = 0;
  for (auto _ : state) {
    double t = Now();
    for (const std::u16string& n : names) {
      Vec<uint32_t> rgba;
      int32_t w = 0, h = 0;
      LoadBitmap(n.c_str(), rgba, w, h);
      benchmark::DoNotOptimize(rgba.data());
    }
    total += Now() - t;
  }
  TestSupport::Images().target = &images;
  double n = static_cast<double>(state.iterations());
  state.counters["decode_us"] = 1e6 * decodeSeconds / n;
  state.counters["convert_us"] = 1e6 * convertSeconds / n;
  state.counters["copy_us"] = 1e6 * (total - decodeSeconds - convertSeconds) / n;
}
BENCHMARK(BM_LoadBitmap)->Unit(benchmark::kMillisecond);

// The floor of the copy: the same pixels into an array of the same kind, row by row with
// memcpy.
void BM_PixelMemcpy(benchmark::State& state) {
  if (!Ready(state)) return;
  std::vector<SDL_Surface*> surfaces;
  for (const std::string& f : images.decoded) {
    SDL_Surface* s = IMG_Load(f.c_str());
    surfaces.push_back(SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0));
    SDL_FreeSurface(s);
  }
  for (auto _ : state) {
    for (SDL_Surface* s : surfaces) {
      Vec<uint32_t> rgba(static_cast<size_t>(s->w) * s->h);
      for (int y = 0; y < s->h; ++y)
        std::memcpy(rgba.data() + static_cast<size_t>(y) * s->w,
                    static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch,
                    static_cast<size_t>(s->w) * 4);
      benchmark::DoNotOptimize(rgba.data());
    }
  }
  for (SDL_Surface* s : surfaces) SDL_FreeSurface(s);
}
BENCHMARK(BM_PixelMemcpy)->Unit(benchmark::kMillisecond);

// CreateTexture of every image's pixels, and the release of the texture.
void BM_Upload(benchmark::State& state) {
  if (!Ready(state)) return;
  std::vector<Vec<uint32_t>> px;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (const std::string& f : images.decoded) {
    std::u16string n = MekBase::FromBytes(f.c_str());
    Vec<uint32_t> rgba;
    int32_t w = 0, h = 0;
    LoadBitmap(n.c_str(), rgba, w, h);
    px.push_back(std::move(rgba));
    sizes.emplace_back(w, h);
  }
  for (auto _ : state) {
    for (size_t i = 0; i < px.size(); ++i) {
      TexRef t = CreateTexture(px[i], sizes[i].first, sizes[i].second);
      benchmark::DoNotOptimize(t.get());
    }
    MekGL::glFinish();
  }
}
BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(TheModels().dir, ec);
  return 0;
}
