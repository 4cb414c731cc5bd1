// Owning handles for what the report's tables are read from: a file descriptor, and libelf's
// and libdw's sessions on it. Each is released when its owner goes, on every path out.
#pragma once

#include <elfutils/libdw.h>
#include <libelf.h>
#include <unistd.h>

#include <memory>

namespace MekDebugHandles {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { Close(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);  // async-signal-safe: the report may close what it opened
    fd_ = -1;
  }
  int fd_ = -1;
};

struct ElfEnd {
  void operator()(Elf* e) const { elf_end(e); }
};
struct DwarfEnd {
  void operator()(Dwarf* d) const { dwarf_end(d); }
};

using ElfPtr = std::unique_ptr<Elf, ElfEnd>;
using DwarfPtr = std::unique_ptr<Dwarf, DwarfEnd>;

}  // namespace MekDebugHandles
