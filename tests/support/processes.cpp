// Forks one process per copy and collects how each ended.

#include "processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

bool RunInProcessesAtOnce(int copies, const std::function<bool(int copy)>& work) {
    std::vector<pid_t> children;
    bool ok = true;
    for (int copy = 0; copy < copies; ++copy) {
        const pid_t child = ::fork();
        if (child < 0) {
            ok = false;
            break;
        }
        if (child == 0) {
            bool done = false;
            try {
                done = work(copy);
            } catch (...) {
            }
            // No destructors, no gtest teardown: those belong to the parent.
            ::_exit(done ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ok = ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
             WEXITSTATUS(status) == 0 && ok;
    }
    return ok;
}
