// A local HTTP server for tests, listening on 127.0.0.1.

#include "test_http_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace {
// Upper bound for a server whose destructor is not reached, as in a hung test.
constexpr auto kLongestLife = std::chrono::minutes(3);
// At 200 bytes every 5 ms, a body of 3025 bytes takes 16 pieces and at least 80 ms, long enough
// for a test to act during the download.
constexpr size_t kSlowPiece = 200;
constexpr auto kSlowPause = std::chrono::milliseconds(5);
}  // namespace

// State shared by the test's thread, the listener, the request handlers and the watchdog. The
// mutex guards `routes` and `requests` and serves `stopSignal`. The threads hold a plain pointer
// to this object, so both have to be joined before it goes away.
struct TestHttpServer::Shared {
    // A route as kept: the body shared, not copied for each request.
    struct Stored {
        int status = 200;
        std::shared_ptr<const std::string> body;
        TestRoute::Mode mode = TestRoute::Mode::Normal;
        std::string contentType;
        std::function<void()> beforeAnswer;
    };
    httplib::Server server;
    mutable std::mutex mutex;
    std::map<std::string, Stored> routes;
    std::vector<TestRequest> requests;
    std::atomic<bool> stopping{false};
    std::condition_variable stopSignal;
    std::thread listener;
    std::thread watchdog;

    // True after the full pause, false as soon as the server is stopping. The mutex is released
    // during the wait, so other requests go on.
    bool Wait(std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex);
        return !stopSignal.wait_for(lock, pause, [this] { return stopping.load(); });
    }
};

TestHttpServer::TestHttpServer() : shared_(std::make_shared<Shared>()) {
    Shared* s = shared_.get();
    s->server.Get(R"(.*)", [s](const httplib::Request& req, httplib::Response& res) {
        Shared::Stored route;
        {
            // The request is recorded before the lookup, so one answered with 404 counts too. The
            // route is copied and the lock dropped before the answer, because `beforeAnswer` may
            // call Set or Remove, which take the same non-recursive mutex.
            std::lock_guard lock(s->mutex);
            TestRequest seen;
            seen.path = req.path;
            for (const auto& [name, value] : req.headers) seen.headers[name] = value;
            s->requests.push_back(std::move(seen));
            auto it = s->routes.find(req.path);
            if (it == s->routes.end()) {
                res.status = 404;
                res.set_content("not here", "text/plain");
                return;
            }
            route = it->second;
        }
        // A hook that changes this path affects the next request; this one answers from its copy.
        if (route.beforeAnswer) route.beforeAnswer();
        res.status = route.status;
        const std::shared_ptr<const std::string> body = route.body;
        switch (route.mode) {
            case TestRoute::Mode::Normal:
                if (body->empty()) {
                    res.set_content(std::string(), route.contentType.c_str());
                    break;
                }
                res.set_content_provider(
                    body->size(), route.contentType.c_str(),
                    [body](size_t offset, size_t length, httplib::DataSink& sink) {
                        // httplib asks again with a higher offset until the announced size is
                        // reached: 150000 bytes go out as 65536, 65536 and 18928.
                        return sink.write(body->data() + offset, std::min<size_t>(length, 1 << 16));
                    });
                break;
            case TestRoute::Mode::Slow:
                res.set_content_provider(body->size(), route.contentType.c_str(),
                                         [s, body](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (!s->Wait(kSlowPause)) return false;
                                             const size_t n =
                                                 std::min(kSlowPiece, body->size() - offset);
                                             return sink.write(body->data() + offset, n);
                                         });
                break;
            case TestRoute::Mode::Stall:
                res.set_content_provider(
                    body->size(), route.contentType.c_str(),
                    [s, body](size_t offset, size_t, httplib::DataSink& sink) {
                        // The first call sends up to 100 bytes. The next one, at offset 100, holds
                        // the connection for up to 500 rounds of 20 ms, about ten seconds, and
                        // then breaks it off.
                        if (offset == 0)
                            return sink.write(body->data(), std::min<size_t>(100, body->size()));
                        // Nothing more, until the client gives up or the
                        // server stops.
                        for (int i = 0; i < 500 && sink.is_writable(); ++i) {
                            if (!s->Wait(std::chrono::milliseconds(20))) break;
                        }
                        return false;
                    });
                break;
            case TestRoute::Mode::Endless:
                res.set_chunked_content_provider(route.contentType.c_str(),
                                                 [s, body](size_t, httplib::DataSink& sink) {
                                                     return !s->stopping && sink.is_writable() &&
                                                            sink.write(body->data(), body->size());
                                                 });
                break;
            case TestRoute::Mode::Truncated:
                res.set_content_provider(body->size(), route.contentType.c_str(),
                                         [body](size_t offset, size_t, httplib::DataSink& sink) {
                                             // Returning false on the second call ends the answer
                                             // short of its announced size, at 1512 of 3025 bytes
                                             // for example.
                                             if (offset > 0) return false;
                                             return sink.write(body->data(), body->size() / 2);
                                         });
                break;
        }
    });
    port_ = s->server.bind_to_any_port("127.0.0.1");
    s->listener = std::thread([s] { s->server.listen_after_bind(); });
    // Both the destructor and the time limit stop the server through this thread. The mutex is
    // released first, so that handlers still needing it can finish.
    s->watchdog = std::thread([s] {
        std::unique_lock lock(s->mutex);
        s->stopSignal.wait_for(lock, kLongestLife, [s] { return s->stopping.load(); });
        lock.unlock();
        s->server.stop();
    });
    // Gives the listener up to 5000 rounds of 1 ms to come up, so that a first request, or a stop
    // right after construction, finds the server running.
    for (int i = 0; i < 5000 && !s->server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The flag is set under the mutex so that a thread just about to wait cannot miss the signal. The
// watchdog then stops the server, which lets the listener's call return; without that the second
// join would not end.
TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->stopSignal.notify_all();
    shared_->watchdog.join();
    shared_->listener.join();
}

std::string TestHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::Serve(const std::string& path, const std::string& body) {
    TestRoute route;
    route.body = body;
    Set(path, route);
}

void TestHttpServer::Set(const std::string& path, const TestRoute& route) {
    // The body is copied before the lock is taken, so requests wait only for the move into the
    // map.
    Shared::Stored stored;
    stored.status = route.status;
    stored.body = std::make_shared<const std::string>(route.body);
    stored.mode = route.mode;
    stored.contentType = route.contentType;
    stored.beforeAnswer = route.beforeAnswer;
    std::lock_guard lock(shared_->mutex);
    shared_->routes[path] = std::move(stored);
}

void TestHttpServer::Remove(const std::string& path) {
    std::lock_guard lock(shared_->mutex);
    shared_->routes.erase(path);
}

std::vector<TestRequest> TestHttpServer::Requests() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->requests;
}

// Counts requests on arrival, whether or not their answer was completed. The path must match
// exactly, so the manifest's ".sig" is not counted with the manifest.
int TestHttpServer::RequestCount(const std::string& path) const {
    std::lock_guard lock(shared_->mutex);
    int count = 0;
    for (const TestRequest& r : shared_->requests) count += r.path == path;
    return count;
}
