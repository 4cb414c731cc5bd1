// The folder watch service: tells what other programs do to the entries of watched folders, and
// to the folders themselves, without anyone looking at the files again and again. The changes
// are collected while the program does other things and taken in one go; a wake-up call says
// when there are some.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MekBase.h"

namespace MekWatch {

enum class What : int8_t {
  writing,   // an entry is being written: made, or written into and not yet closed
  written,   // an entry is complete: closed after writing, renamed here, or its attributes changed
  gone,      // an entry was removed, or renamed away
  lost,      // the folder itself was removed, renamed or unmounted: its watch has ended
  overflow,  // changes were lost: anything may have changed (folder -1)
};

struct Change {
  int32_t folder = -1;  // what Add gave for the folder
  What what = What::written;
  bool dir = false;  // the entry is a folder
  std::string name;  // the entry's name in the folder (bytes); empty for the folder itself
  int64_t at = 0;    // when the service saw it, on the clock of Now
};

struct Hook : MekBase::Hook {
  // Opens the service; false with `err` (an errno value) when the system gives none. `wake` is
  // then called, on a thread of the service, each time changes start to wait for Take.
  virtual bool Open(void (*wake)(), int& err) = 0;
  // Every watch ends, and what was not taken is dropped. Nothing happens when not open.
  virtual void Close() = 0;
  // Watches the folder at `path` (bytes); its number, or -1 with `err` (an errno value). A
  // folder watched already under another path gives the same number.
  virtual int32_t Add(const char* path, int& err) = 0;
  virtual void Remove(int32_t folder) = 0;
  // Appends the changes seen since the last call, in the order they happened; never waits.
  virtual void Take(std::vector<Change>& out) = 0;
  // Milliseconds of a clock that only goes forward.
  virtual int64_t Now() = 0;
};

// The installed back-end, null until one is installed.
extern Hook* hook;

// Installs the back-end once: `h` not null (20), none installed before (21).
void SetHook(Hook* h);

// Each forwards to `hook`, which must be installed (20).
bool Open(void (*wake)(), int& err);
void Close();
int32_t Add(const char* path, int& err);  // `path` not null (21)
void Remove(int32_t folder);
void Take(std::vector<Change>& out);
int64_t Now();

}  // namespace MekWatch
