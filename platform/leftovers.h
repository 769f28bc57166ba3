// Temporary files that name the process that made them, so that those a
// crashed or killed process left behind can be told from those a running
// one still writes, and reclaimed whenever their folder is next locked or
// written.

#pragma once

#include <string>

// ".quendel-<process id>-": part of the name of every temporary file this
// process makes (".<name>.quendel-<id>-XXXXXX" beside a file it replaces,
// "<name>.quendel-<id>-download-<n>" for a download).
std::string TemporaryMark();

// Deletes the files in `dir` whose names hold ".quendel-<id>-" of a process
// that no longer runs. Files of running processes (this one included) and
// every other file stay. Failures are passed over: a leftover that cannot
// be deleted now is tried again the next time.
void ReclaimLeftovers(const std::string& dir);
// The same in the folder open as `dirFd`: the files go through that folder,
// also when it has been renamed or moved since it was opened.
void ReclaimLeftoversAt(int dirFd);
