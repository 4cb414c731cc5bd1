// Image files into GL textures, and the loading of every picture of the model into its slot.
#include <cstddef>
#include <new>
#include <string>
#include <vector>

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

namespace {

// The GL texture of the w x h pixels at `rgba` with their ink: `ink` as InkBits gives it, or
// null to find it here.
TexRef Upload(const uint32_t* rgba, int32_t w, int32_t h, const Vec<uint64_t>* ink, bool sharp) {
  MekGL::GLuint id = 0;
  MekGL::glGenTextures(1, &id);
  if (id == 0) return nullptr;
  TexRef tex = std::make_shared<Texture>(static_cast<int32_t>(id), w, h);
  // Without room for the ink bits the texture is simply drawn whole.
  try {
    if (ink != nullptr) {
      tex->ink = *ink;
      tex->sharp = sharp;
    } else {
      tex->ink.resize(static_cast<size_t>(InkStride(w)) * static_cast<size_t>(h));
      tex->sharp = InkBits(rgba, w, h, tex->ink.data());
    }
  } catch (const std::bad_alloc&) {
    tex->ink.clear();
    tex->sharp = false;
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
                      MekGL::GL_UNSIGNED_BYTE, rgba);
  MekGL::glBindTexture(MekGL::GL_TEXTURE_2D, 0);
  return tex;
}

}  // namespace

TexRef CreateTexture(const Vec<uint32_t>& rgba, int32_t w, int32_t h) {
  MEK_CHECK(w > 0, 21);
  MEK_CHECK(h > 0, 22);
  MEK_CHECK(rgba.size() == static_cast<size_t>(w) * static_cast<size_t>(h), 20);
  return Upload(rgba.data(), w, h, nullptr, false);
}

TexRef CreateTexture(const Picture& p) {
  MEK_CHECK(p.w > 0 && p.h > 0 && p.rgba.size() == static_cast<size_t>(p.w) * p.h, 20);
  return Upload(p.rgba.data(), p.w, p.h, p.ink.empty() ? nullptr : &p.ink, p.sharp);
}

TexRef (*makeTexture)(Picture& p) = [](Picture& p) { return CreateTexture(p); };

TexRef KeepPixels(Picture& p) {
  MEK_CHECK(p.rgba.size() == static_cast<size_t>(p.w) * static_cast<size_t>(p.h), 20);
  TexRef tex = std::make_shared<Texture>(0, p.w, p.h);
  tex->rgba.swap(p.rgba);
  tex->ink.swap(p.ink);
  tex->sharp = p.sharp;
  return tex;
}

TexRef KeepSize(Picture& p) {
  Vec<uint32_t>().swap(p.rgba);
  return std::make_shared<Texture>(0, p.w, p.h);
}

TexRef TryTexture(const char16_t* filename, std::u16string& tried, PixelBudget* budget) {
  MEK_CHECK(filename != nullptr, 20);
  Picture p = TakePicture(filename, budget);
  tried = p.tried;
  TexRef tex;
  const uint64_t held = p.rgba.size();
  if (!p.rgba.empty()) tex = makeTexture(p);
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

void LoadSheets(const std::vector<std::u16string>& next) {
  // Slots without a name keep what they hold, and it counts first; the others let go of theirs
  // before the new sheets are decoded.
  uint64_t kept = 0;
  for (Anim& an : anim) {
    for (int k = 0; k < 2; ++k) {
      if (an.name[k][0] == 0 && an.a[k]) kept += uint64_t(an.a[k]->w) * uint64_t(an.a[k]->h);
      if (an.mask[k][0] == 0 && an.m[k]) kept += uint64_t(an.m[k]->w) * uint64_t(an.m[k]->h);
      if (an.name[k][0] != 0) an.a[k].reset();
      if (an.mask[k][0] != 0) an.m[k].reset();
    }
  }
  PixelBudget budget(kept < sheetBudget ? sheetBudget - kept : 0);
  if (DecodesAhead()) DecodeAhead(SheetFiles());
  DecodeAhead(next);
  for (int i = 0; i < numAnims; ++i) {
    Anim& an = anim[i];
    LoadSheet(i, u"resource", an.name[0], an.a[0], budget);
    LoadSheet(i, u"resource2", an.name[1], an.a[1], budget);
    LoadSheet(i, u"mask", an.mask[0], an.m[0], budget);
    LoadSheet(i, u"mask2", an.mask[1], an.m[1], budget);
  }
}

void LoadGameTextures() {
  if (DecodesAhead()) DecodeAhead(GameFiles());
  for (auto& byDir : weap)
    for (auto& byState : byDir)
      for (WeapSprite& ws : byState) ws.tex = LoadTexture(WeapPath(ws.name).c_str());
  flagTex = LoadTexture(DataFile(flagFile).c_str());
}

void LoadModelTextures() {
  LoadSheets(DecodesAhead() ? GameFiles() : std::vector<std::u16string>{});
  LoadGameTextures();
  DropAhead();
}

std::vector<std::u16string> SheetFiles() {
  std::vector<std::u16string> files;
  try {
    for (const Anim& an : anim)
      for (const FileName* n : {&an.name[0], &an.name[1], &an.mask[0], &an.mask[1]})
        if ((*n)[0] != 0) files.push_back(SheetPath(*n));
  } catch (const std::bad_alloc&) {
    // Those left out are decoded where they are taken.
  }
  return files;
}

std::vector<std::u16string> GameFiles() {
  std::vector<std::u16string> files;
  try {
    for (auto& byDir : weap)
      for (auto& byState : byDir)
        for (const WeapSprite& ws : byState) files.push_back(WeapPath(ws.name));
    files.push_back(DataFile(flagFile));
  } catch (const std::bad_alloc&) {
  }
  return files;
}

}  // namespace GbModelEdit
