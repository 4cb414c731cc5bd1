// Image files into GL textures, and the loading of every picture of the model into its slot.
#include <cstddef>
#include <new>
#include <string>

#include "GbModelEditLoad.h"
#include "MekBase.h"
#include "MekGL.h"
#include "MekSDL.h"
#include "MekSDLImage.h"

namespace GbModelEdit {

// Without a context there is nothing to delete into: at the end of the process, textures that
// outlive the shutdown step (which releases the slots and then drops the context) skip GL.
Texture::~Texture() {
  MekGL::GLuint t = static_cast<MekGL::GLuint>(id);
  id = 0;
  if (t != 0 && context) MekGL::glDeleteTextures(1, &t);
}

bool PixelBudget::Take(uint64_t n) {
  uint64_t left = left_.load();
  do {
    if (n > left) return false;
  } while (!left_.compare_exchange_weak(left, left - n));
  return true;
}

void LoadBitmap(const char16_t* file, Vec<uint32_t>& rgba, int32_t& w, int32_t& h, uint64_t limit) {
  rgba.clear();
  w = 0;
  h = 0;
  std::unique_ptr<MekSDL::Surface> img = MekSDLImage::Load(file, limit);
  if (!img) return;
  std::unique_ptr<MekSDL::Surface> conv = img->ConvertSurfaceFormat(MekSDL::ABGR8888, {});
  img.reset();
  if (!conv) return;
  int sw = 0, sh = 0;
  conv->GetSize(sw, sh);
  // An empty image has no pixels to upload: treated as unreadable.
  if (sw <= 0 || sh <= 0) return;
  try {
    rgba.resize(static_cast<size_t>(sw) * static_cast<size_t>(sh));
  } catch (const std::bad_alloc&) {
    rgba.clear();
    return;
  } catch (const std::length_error&) {
    rgba.clear();
    return;
  }
  // Row by row from the top; ABGR8888 keeps red in the low byte, so the bytes in memory are
  // red, green, blue, alpha. Four bytes a pixel, so the surface copies whole rows.
  if (!conv->GetPixels(rgba.data())) {
    rgba.clear();
    return;
  }
  w = sw;
  h = sh;
}

void LoadBitmap(const char16_t* file, Vec<uint32_t>& rgba, int32_t& w, int32_t& h,
                PixelBudget& budget) {
  // What the file declares is taken before the decoder runs; a file whose size cannot be told
  // in advance takes all that is left until it is decoded.
  rgba.clear();
  w = h = 0;
  uint64_t taken = 0;
  if (!MekSDLImage::Declared(file, taken)) taken = budget.Left();
  if (!budget.Take(taken)) return;
  LoadBitmap(file, rgba, w, h, taken);
  const uint64_t held = rgba.size();
  if (held <= taken) {
    budget.Give(taken - held);
  } else if (!budget.Take(held - taken)) {  // only a service that decodes past its limit
    budget.Give(taken);
    rgba.clear();
    w = h = 0;
  }
}

TexRef CreateTexture(const Vec<uint32_t>& rgba, int32_t w, int32_t h) {
  MEK_CHECK(w > 0, 21);
  MEK_CHECK(h > 0, 22);
  MEK_CHECK(rgba.size() == static_cast<size_t>(w) * static_cast<size_t>(h), 20);

  MekGL::GLuint id = 0;
  MekGL::glGenTextures(1, &id);
  if (id == 0) return nullptr;
  TexRef tex = std::make_shared<Texture>(static_cast<int32_t>(id), w, h);
  // Without room for the ink bits the texture is simply drawn whole.
  try {
    tex->ink.resize(static_cast<size_t>(InkStride(w)) * static_cast<size_t>(h));
    tex->sharp = InkBits(rgba.data(), w, h, tex->ink.data());
  } catch (const std::bad_alloc&) {
    tex->ink.clear();
  }

  MekGL::glBindTexture(MekGL::GL_TEXTURE_2D, id);
  MekGL::glTexParameterf(MekGL::GL_TEXTURE_2D, MekGL::GL_TEXTURE_MIN_FILTER,
                         static_cast<float>(MekGL::GL_NEAREST));
  MekGL::glTexParameterf(MekGL::GL_TEXTURE_2D, MekGL::GL_TEXTURE_MAG_FILTER,
                         static_cast<float>(MekGL::GL_NEAREST));
  MekGL::glTexParameterf(MekGL::GL_TEXTURE_2D, MekGL::GL_TEXTURE_WRAP_S,
                         static_cast<float>(MekGL::GL_MIRRORED_REPEAT));
  MekGL::glTexParameterf(MekGL::GL_TEXTURE_2D, MekGL::GL_TEXTURE_WRAP_T,
                         static_cast<float>(MekGL::GL_MIRRORED_REPEAT));
  // Row 0 of the array, the image's top row, becomes texture row t = 0.
  MekGL::glTexImage2D(MekGL::GL_TEXTURE_2D, 0, MekGL::GL_RGBA, w, h, 0, MekGL::GL_RGBA,
                      MekGL::GL_UNSIGNED_BYTE, rgba.data());
  MekGL::glBindTexture(MekGL::GL_TEXTURE_2D, 0);
  return tex;
}

TexRef (*makeTexture)(Vec<uint32_t>& rgba, int32_t w, int32_t h) =
    [](Vec<uint32_t>& rgba, int32_t w, int32_t h) { return CreateTexture(rgba, w, h); };

TexRef KeepPixels(Vec<uint32_t>& rgba, int32_t w, int32_t h) {
  MEK_CHECK(rgba.size() == static_cast<size_t>(w) * static_cast<size_t>(h), 20);
  TexRef tex = std::make_shared<Texture>(0, w, h);
  tex->rgba.swap(rgba);
  return tex;
}

TexRef KeepSize(Vec<uint32_t>& rgba, int32_t w, int32_t h) {
  Vec<uint32_t>().swap(rgba);
  return std::make_shared<Texture>(0, w, h);
}

TexRef TryTexture(const char16_t* filename, std::u16string& tried, PixelBudget* budget) {
  MEK_CHECK(filename != nullptr, 20);
  Vec<uint32_t> rgba;
  int32_t w = 0, h = 0;
  tried.clear();
  for (const char16_t* ext : pictureExts) {
    std::u16string name = std::u16string(filename) + ext;
    tried += (tried.empty() ? u"" : u", ") + name;
    if (budget != nullptr) {
      LoadBitmap(name.c_str(), rgba, w, h, *budget);
    } else {
      LoadBitmap(name.c_str(), rgba, w, h);
    }
    if (!rgba.empty()) break;
  }
  TexRef tex;
  const uint64_t held = rgba.size();
  if (!rgba.empty()) tex = makeTexture(rgba, w, h);
  if (!tex && budget != nullptr) budget->Give(held);
  return tex;
}

std::u16string SheetPath(const FileName& name) {
  char16_t path[sheetPathLen];
  MekBase::Copy(path, sheetPathLen, srcPath);
  MekBase::Append(path, sheetPathLen, u"/TEXTURES/");
  MekBase::Append(path, sheetPathLen, name);
  return path;
}

std::u16string WeapPath(const FileName& name) {
  char16_t path[weapPathLen];
  MekBase::Copy(path, weapPathLen, weapFolder);
  MekBase::Append(path, weapPathLen, name);
  return DataFile(path);
}

TexRef LoadPicture(const char16_t* filename, const GbConfig::Section* sec, const char16_t* key,
                   PixelBudget* budget) {
  std::u16string tried;
  TexRef tex = TryTexture(filename, tried, budget);
  // One report per failing name, however many files were tried.
  if (!tex) Tell(Problem::noTexture, sec, key, u"", filename, tried);
  return tex;
}

const GbConfig::Section* SheetSection(int32_t i) {
  return conf ? conf->FindSection(animName[i]) : nullptr;
}

void CheckSheet(int32_t i, const char16_t* key, const FileName& name, const TexRef& slot) {
  const GbConfig::Section* sec = SheetSection(i);
  const int32_t frames = anim[i].frames;
  if (!slot || frames == 0) return;
  if (slot->w < int64_t{frames} * cellSize) {
    Report r = About(Problem::sheetNarrow, sec, key);
    r.from = slot->w / cellSize;  // the first frame that is cut
    r.to = frames;
    r.p[0] = name;
    r.p[1] = MekBase::IntToText(slot->w);
    r.p[2] = MekBase::IntToText(frames);
    reportHook->Take(r);
  }
  if (slot->h < cellSize) {
    Report r = About(Problem::sheetLow, sec, key);
    r.to = frames;
    r.p[0] = name;
    r.p[1] = MekBase::IntToText(slot->h);
    reportHook->Take(r);
  }
}

namespace {

// Loads the sheet `name` of animation i, given by `key`, into `slot` within `budget`; an empty
// name leaves the slot as it was. A sheet too small for the frames is reported: they would be
// cut.
void LoadSheet(int i, const char16_t* key, const FileName& name, TexRef& slot,
               PixelBudget& budget) {
  if (name[0] == 0) return;
  slot.reset();  // the sheet it held goes before the new one is decoded
  slot = LoadPicture(SheetPath(name).c_str(), SheetSection(i), key, &budget);
  CheckSheet(i, key, name, slot);
}

}  // namespace

TexRef LoadTexture(const char16_t* filename) { return LoadPicture(filename, nullptr, nullptr); }

uint64_t SheetRoom(const TexRef* except) {
  uint64_t held = 0;
  for (const Anim& an : anim) {
    for (int k = 0; k < 2; ++k) {
      for (const TexRef* t : {&an.a[k], &an.m[k]}) {
        if (t != except && *t) held += uint64_t((*t)->w) * uint64_t((*t)->h);
      }
    }
  }
  return held < sheetBudget ? sheetBudget - held : 0;
}

void LoadSheets() {
  // Slots without a name keep what they hold, and it counts first.
  uint64_t kept = 0;
  for (const Anim& an : anim) {
    for (int k = 0; k < 2; ++k) {
      if (an.name[k][0] == 0 && an.a[k]) kept += uint64_t(an.a[k]->w) * uint64_t(an.a[k]->h);
      if (an.mask[k][0] == 0 && an.m[k]) kept += uint64_t(an.m[k]->w) * uint64_t(an.m[k]->h);
    }
  }
  PixelBudget budget(kept < sheetBudget ? sheetBudget - kept : 0);
  for (int i = 0; i < numAnims; ++i) {
    Anim& an = anim[i];
    LoadSheet(i, u"resource", an.name[0], an.a[0], budget);
    LoadSheet(i, u"resource2", an.name[1], an.a[1], budget);
    LoadSheet(i, u"mask", an.mask[0], an.m[0], budget);
    LoadSheet(i, u"mask2", an.mask[1], an.m[1], budget);
  }
}

void LoadGameTextures() {
  for (auto& byDir : weap)
    for (auto& byState : byDir)
      for (WeapSprite& ws : byState) ws.tex = LoadTexture(WeapPath(ws.name).c_str());
  flagTex = LoadTexture(DataFile(flagFile).c_str());
}

void LoadModelTextures() {
  LoadSheets();
  LoadGameTextures();
}

}  // namespace GbModelEdit
