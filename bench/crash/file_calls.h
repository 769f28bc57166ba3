// The crash driver's hold on the C library's file calls: the driver defines
// open, write, fsync, close, rename, link, unlink and their kin itself (so
// the writers linked into it call these first), counts those on files in
// one folder, and kills the process before, or fails, the Nth of them.

#pragma once

#include <string>

enum class FileCall { Open, Write, Flush, Close, Rename, Link, Unlink, Other };

// Starts counting the calls on files under `folder` (a real path, no
// symbolic links). Counting stays off until this is called.
void WatchFileCalls(const std::string& folder);
// Stops counting; the counts so far stay readable.
void StopWatchingFileCalls();

// The process kills itself (SIGKILL) just before the Nth counted call.
void KillBeforeFileCall(long n);
// The Nth counted write, flush (fsync, fdatasync), close, rename or link
// fails with `error` and does nothing (a close still frees its descriptor,
// as the kernel does after a failed close).
void FailFileCall(long n, int error);

// How many calls were counted (all of them, or only those a fault can hit).
long CountedFileCalls();
long FaultableFileCalls();
// The call the fault hit and the file it was on; Other and empty while no
// fault was injected.
FileCall FailedCallKind();
const std::string& FailedCallFile();
const char* FileCallName(FileCall call);
