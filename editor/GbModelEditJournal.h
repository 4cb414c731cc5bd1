// The recovery journal's file form: what the editor appends while there are unsaved point edits
// and reads back at the next start. Records carry a checksum each, so that a record cut short by
// a crash or a power cut is recognised and dropped, never applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GbModelEditState.h"

namespace GbModelEdit {

// An entry of an edit record: the point at `at` holds `v`; at angleRef, the flag's angle is v.x.
struct JournalEntry {
  PointRef at;
  Point v;
  bool operator==(const JournalEntry&) const = default;
};

// Why a journal cannot be used. The texts are in JournalFaultText.
enum class JournalFault { none, cutShort, notJournal, otherVersion, otherModel, damaged };
const char16_t* JournalFaultText(JournalFault f);

// A journal as read: the model's real path and MODEL.txt as it was when the edits were made
// (the head), then the entries of every complete record, in order. A record that does not check
// ends the journal there: it was being written when the editor ended.
struct JournalContent {
  JournalFault fault = JournalFault::none;
  std::string model;
  std::string base;
  std::vector<JournalEntry> entries;
  int64_t time = 0;    // of the last complete record (seconds since 1970); 0 without one
  size_t records = 0;  // complete edit records
  size_t end = 0;      // bytes up to the end of the last complete record
};

// The head of a new journal: the marker, the version, and the record of the model's real path
// and its MODEL.txt bytes.
std::string JournalHead(const std::string& model, const std::string& base);
// One edit record of `entries`, made at `time`.
std::string JournalRecord(int64_t time, const std::vector<JournalEntry>& entries);
// Reads `bytes` as the journal of the model at the real path `model`.
JournalContent ReadJournal(const std::string& bytes, const std::string& model);

// The journal's file name for the model at the real path `model`: its last component, cut and
// made safe, and a hash of the whole path.
std::string JournalName(const std::string& model);

// Where journals are kept: $XDG_STATE_HOME/gbmodeledit, or ~/.local/state/gbmodeledit when it
// is unset or not absolute. "" when there is no home directory either.
std::string JournalDir();

}  // namespace GbModelEdit
