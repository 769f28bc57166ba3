// A small HTTP server for the update tests: listens on 127.0.0.1 on a free
// port, in a thread of its own, and stops when the object goes away (and in
// any case after a few minutes).

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

struct TestRoute {
    enum class Mode {
        Normal,     // the body at once
        Slow,       // the body in small pieces with pauses
        Stall,      // part of the body, then nothing more
        Truncated,  // announces the whole body, sends half and hangs up
        Endless,    // the body over and over, chunked, until the client hangs up
    };
    int status = 200;
    std::string body;
    Mode mode = Mode::Normal;
    std::string contentType = "application/octet-stream";
    // Runs in the server's thread when the request has arrived, before the
    // answer is sent (something that happens during the download).
    std::function<void()> beforeAnswer;
};

struct TestRequest {
    std::string path;
    std::map<std::string, std::string> headers;
};

class TestHttpServer {
  public:
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // "http://127.0.0.1:<port>" + path (path begins with "/").
    std::string Url(const std::string& path) const;
    int Port() const { return port_; }

    void Serve(const std::string& path, const std::string& body);
    void Set(const std::string& path, const TestRoute& route);
    // Unknown paths answer 404.
    void Remove(const std::string& path);

    std::vector<TestRequest> Requests() const;
    int RequestCount(const std::string& path) const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    int port_ = 0;
};
