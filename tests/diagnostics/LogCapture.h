// Catches what the sink writes to file descriptor 1, one message per write call: fd 1 is
// pointed at a sequenced-packet socket for the duration of a capture.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

class LogCapture {
 public:
  LogCapture() {
    std::fflush(stdout);
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv_) != 0) return;
    saved_ = dup(1);
    dup2(sv_[0], 1);
    close(sv_[0]);
  }
  ~LogCapture() { Stop(); }

  // Restores fd 1 and returns each write call's bytes.
  std::vector<std::string> Stop() {
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
      saved_ = -1;
      char buf[65536];
      for (;;) {
        ssize_t n = recv(sv_[1], buf, sizeof buf, 0);
        if (n <= 0) break;
        writes_.emplace_back(buf, static_cast<size_t>(n));
      }
      close(sv_[1]);
    }
    return writes_;
  }

  std::string Text() {
    std::string all;
    for (const std::string& w : Stop()) all += w;
    return all;
  }

 private:
  int sv_[2] = {-1, -1};
  int saved_ = -1;
  std::vector<std::string> writes_;
};

inline std::string Hex(const std::string& s) {
  std::string r;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    r += b;
  }
  return r;
}
