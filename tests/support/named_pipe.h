// Makes named pipes where the program expects files, for tests that it never
// waits on one: code that opens a pipe to read waits for a writer for ever.

#pragma once

#include <functional>
#include <string>

// Makes a named pipe at `path` (the test fails when it cannot).
void MakeNamedPipe(const std::string& path);

struct PipeRun {
    bool waited = false;  // `run` hung on the pipe and was let go
    std::string error;    // what() of an exception `run` threw, else empty
};

// Runs `run` in a thread of its own. When it has not ended after a few
// seconds, a writer opens and closes the pipe at `pipe`, so that a reader
// waiting on it goes on, and `waited` is set.
PipeRun RunBesidePipe(const std::string& pipe, const std::function<void()>& run);
