// Temporary directories and whole-file access for tests; see Files.h.
#include "Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "GbModelEditState.h"
#include "MekBase.h"

namespace TestSupport {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  // Copies the whole stream buffer. A file that did not open and an empty file both insert
  // nothing, so the caller gets "" for either.
  ss << f.rdbuf();
  return ss.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  fs::path p(path);
  // A bare file name has no parent to create. An error here is not reported itself; it shows when
  // the file cannot be opened.
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

TempDir::TempDir(const std::string& base) {
  std::error_code ec;
  std::string tmpl =
      (base.empty() ? fs::temp_directory_path(ec).string() : base) + "/gbtest-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer. On failure
  // the path stays empty, which the destructor takes as nothing to remove.
  char* p = mkdtemp(tmpl.data());
  path = p != nullptr ? fs::path(p) : fs::path();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code form keeps the destructor from throwing.
  if (!path.empty()) fs::remove_all(path, ec);
}

void ModelDir::Use() const {
  MekBase::Copy(GbModelEdit::srcPath, GbModelEdit::nameLen,
                MekBase::FromBytes(str().c_str()).c_str());
}

std::string FastTempBase() {
  struct stat st;
  if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  std::error_code ec;
  return fs::temp_directory_path(ec).string();
}

}  // namespace TestSupport
