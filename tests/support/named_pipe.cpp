// Named pipes for the tests that nothing waits on one.

#include "named_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <future>
#include <thread>

void MakeNamedPipe(const std::string& path) {
    // A failed ASSERT returns from this function only; the calling test runs on unless it checks
    // for the failure.
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

PipeRun RunBesidePipe(const std::string& pipe, const std::function<void()>& run) {
    PipeRun result;
    std::promise<std::string> done;
    std::future<std::string> ended = done.get_future();
    // The lambda uses this function's locals by reference, so the thread must be joined before
    // returning. An exception leaving it would terminate the test program, hence the catch-all.
    std::thread thread([&] {
        try {
            run();
            done.set_value("");
        } catch (const std::exception& e) {
            done.set_value(e.what());
        } catch (...) {
            done.set_value("?");
        }
    });
    if (ended.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        result.waited = true;
        // Each opening of a writer lets the readers waiting then go on.
        while (ended.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            // With O_NONBLOCK the open fails at once when no reader is there, where it would
            // otherwise block this loop as well.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    thread.join();
    result.error = ended.get();
    return result;
}
