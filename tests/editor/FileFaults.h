// Faults of the file system on request, for the save's and the journal's failure paths that no
// real file system gives at will: this test binary's own rename, fsync and fdatasync stand in
// front of the C library's.
#pragma once

namespace FileFaults {

// When not 0, every rename fails with this error number.
extern int renameErr;
// When not 0, every fsync of a directory fails with this error number.
extern int dirSyncErr;
// When not 0, every fdatasync fails with this error number.
extern int dataSyncErr;
// How many fsyncs of directories, fdatasyncs and renames were asked for since the counts were
// last cleared.
extern int dirSyncs, dataSyncs, renames;

// Clears the faults and the counts.
void Clear();

}  // namespace FileFaults
