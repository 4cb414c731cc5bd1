// Faults of the file system on request, for the save's failure paths that no real file system
// gives at will: this test binary's own rename and fsync stand in front of the C library's.
#pragma once

namespace FileFaults {

// When not 0, every rename fails with this error number.
extern int renameErr;
// When not 0, every fsync of a directory fails with this error number.
extern int dirSyncErr;
// How many fsyncs of directories and renames were asked for since the counts were last cleared.
extern int dirSyncs, renames;

// Clears the faults and the counts.
void Clear();

}  // namespace FileFaults
