// Running test code in several processes at once, as several copies of the
// program would run.

#pragma once

#include <functional>

// Runs `work(copy)` for copy 0 to copies - 1, each in a process of its own
// started by fork, all at once, and waits for them. True when every process
// ended with `work` returning true; false when one returned false, threw,
// died or could not be started.
bool RunInProcessesAtOnce(int copies, const std::function<bool(int copy)>& work);
