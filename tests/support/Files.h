// Files for tests: a fresh temporary directory removed with everything in it, a model directory
// in one that the editor is pointed at, and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>

namespace TestSupport {

// Every byte of `path`; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes `bytes` to `path`, making the missing directories on the way; false when it could not.
bool WriteFile(const std::string& path, const std::string& bytes);

// A fresh, empty directory below `base` (the system's temporary directory when empty), removed
// with everything in it when the object goes.
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const std::string& base = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string str() const { return path.string(); }
};

// A model directory of its own: TEXT/MODEL.txt and TEXTURES/ below a TempDir.
struct ModelDir : TempDir {
  using TempDir::TempDir;
  std::string TextDir() const { return str() + "/TEXT"; }
  std::string ModelFile() const { return str() + "/TEXT/MODEL.txt"; }
  std::string Textures() const { return str() + "/TEXTURES"; }
  bool WriteModel(const std::string& bytes) const { return WriteFile(ModelFile(), bytes); }
  std::string ReadModel() const { return ReadFile(ModelFile()); }
  // Makes this the editor's model directory (srcPath).
  void Use() const;
};

// A directory on tmpfs when the machine has one (/dev/shm), else the temporary directory: for
// tests that write many files.
std::string FastTempBase();

}  // namespace TestSupport
