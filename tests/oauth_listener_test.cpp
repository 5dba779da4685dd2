// The loopback listener over real sockets on 127.0.0.1, and its query parsing.
#include "oauth/callback_server.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace rizu::oauth {
namespace {

using namespace std::chrono_literals;

// Waits end as soon as what they wait for happens; only a hang reaches this.
constexpr std::chrono::milliseconds kHangLimit = 120s;
using asio::ip::tcp;

TEST(OAuthListener, QueryTable) {
    struct Case {
        std::string request;
        const char* params;  // the payload as JSON
    };
    const Case cases[] = {
        {"GET /callback?code=abc&state=xyz HTTP/1.1\r\nHost: x\r\n\r\n", R"({"code":"abc","state":"xyz"})"},
        {"GET /callback?code=a%20b+c HTTP/1.1\r\n", R"({"code":"a b+c"})"},
        {"GET /?x=%C3%A9 HTTP/1.1\r\n", R"({"x":"é"})"},
        {"GET /?x=%FF HTTP/1.1\r\n", R"({"x":"%FF"})"},
        {"GET /?x=%4 HTTP/1.1\r\n", R"({"x":"%4"})"},
        {"GET /?x=%zz HTTP/1.1\r\n", R"({"x":"%zz"})"},
        {"GET /?x=ab%4 HTTP/1.1\r\n", R"({"x":"ab%4"})"},
        {"GET /?%63ode=1 HTTP/1.1\r\n", R"({"%63ode":"1"})"},
        {"GET /?a=1&a=2 HTTP/1.1\r\n", R"({"a":"2"})"},
        {"GET /?flag&b=2 HTTP/1.1\r\n", R"({"b":"2"})"},
        {"GET /?=v HTTP/1.1\r\n", R"({"":"v"})"},
        {"GET /?a=b=c HTTP/1.1\r\n", R"({"a":"b=c"})"},
        {"GET /?&&& HTTP/1.1\r\n", R"({})"},
        {"GET /favicon.ico HTTP/1.1\r\n", R"({})"},
        {"GET /callback?code=abc", R"({})"},  // no space after the query
        {"", R"({})"},
        {"GET /?a=1 HTTP/1.1", R"({"a":"1"})"},               // no line end at all
        {"GET /?a=1\r HTTP/1.1\r\n", R"({"a":"1\r"})"},        // only a CR right before LF is removed
        {"GET /x HTTP/1.1\r\nReferer: /?a=1 z\r\n", R"({})"},  // only the first line counts
        {"GET /?y=\xff\xfe&z=%E2%82 HTTP/1.1\r\n", R"({"y":"\ufffd\ufffd","z":"%E2%82"})"},
        // Invalid bytes in the request: a cut sequence is one replacement, a surrogate or an
        // overlong form one per byte; escapes of such bytes stay undecoded.
        {"GET /?a=\xE2\x82z&b=\xED\xA0\x80&c=\xC0\xAF&d=%ED%A0%80&e=%F0%9F%98%80 HTTP/1.1\r\n",
         R"({"a":"\ufffdz","b":"\ufffd\ufffd\ufffd","c":"\ufffd\ufffd","d":"%ED%A0%80","e":"\ud83d\ude00"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        json payload = json::object();
        for (const auto& [k, v] : parse_callback_query(c.request)) payload[k] = v;
        EXPECT_EQ(payload, json::parse(c.params));
    }
}

TEST(OAuthListener, OnlyARedirectToTheCallbackPathCounts) {
    struct Case {
        std::string line;
        const char* params;  // the payload as JSON, or nullptr when the line is not the redirect
    };
    const Case cases[] = {
        {"GET /callback?code=abc&state=xyz HTTP/1.1", R"({"code":"abc","state":"xyz"})"},
        {"GET /callback?error=access_denied&error_description=no HTTP/1.0",
         R"({"error":"access_denied","error_description":"no"})"},
        {"GET /callback?state=x&code= HTTP/1.1", R"({"code":"","state":"x"})"},
        {"GET /callback?state=xyz HTTP/1.1", nullptr},
        {"GET /callback?codes=1&xerror=2 HTTP/1.1", nullptr},
        {"GET /callback HTTP/1.1", nullptr},
        {"GET /favicon.ico?code=1 HTTP/1.1", nullptr},
        {"GET /callbackx?code=1 HTTP/1.1", nullptr},
        {"GET /other?x=/callback?code=1 HTTP/1.1", nullptr},
        {"GET http://localhost:8080/callback?code=1 HTTP/1.1", nullptr},
        {"POST /callback?code=1 HTTP/1.1", nullptr},
        {"get /callback?code=1 HTTP/1.1", nullptr},
        {"GET  /callback?code=1 HTTP/1.1", nullptr},
        {"GET /callback?code=1 HTTP/2.0", nullptr},
        {"GET /callback?code=1 HTTP/1.1 x", nullptr},
        {"GET /callback?code=1", nullptr},
        {"G", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto got = parse_callback_request(c.line);
        if (!c.params) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        ASSERT_TRUE(got.has_value());
        json payload = json::object();
        for (const auto& [k, v] : *got) payload[k] = v;
        EXPECT_EQ(payload, json::parse(c.params));
    }
}

// Collects the events of the listeners.
struct Events {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<std::string, json>> got;

    EmitFn emitter() {
        return [this](const std::string& name, const json& payload) {
            std::lock_guard lock(mutex);
            got.emplace_back(name, payload);
            cv.notify_all();
        };
    }
    bool wait_for(std::size_t n, std::chrono::milliseconds limit = kHangLimit) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, [&] { return got.size() >= n; });
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return got.size();
    }
};

// A port that was free a moment ago.
std::uint16_t free_port() {
    asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return a.local_endpoint().port();
}

bool port_bindable(std::uint16_t port) {
    asio::io_context io;
    tcp::acceptor a(io);
    asio::error_code ec;
    a.open(tcp::v4(), ec);
    a.set_option(asio::socket_base::reuse_address(true), ec);
    a.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    return !ec;
}

bool port_freed_within(std::uint16_t port, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (port_bindable(port)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

struct Client {
    asio::io_context io;
    tcp::socket socket{io};
    explicit Client(std::uint16_t port) { socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port)); }
    // A peer that already closed makes the write fail; the tests look at what is read back.
    void send(std::string_view bytes) {
        asio::error_code ec;
        asio::write(socket, asio::buffer(bytes.data(), bytes.size()), ec);
    }
    // Everything up to the end of the stream.
    std::string read_all() {
        std::string out;
        asio::error_code ec;
        char buf[512];
        while (true) {
            std::size_t n = socket.read_some(asio::buffer(buf), ec);
            out.append(buf, n);
            if (ec) break;
        }
        return out;
    }
};

TEST(OAuthListener, AnswersOneRequestThenFreesThePort) {
    asio::thread_pool pool(2);
    Events events;
    std::uint16_t port = free_port();
    Answer started = start_callback_server(port, events.emitter(), pool);
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_EQ(started.value, "http://localhost:" + std::to_string(port) + "/callback");

    Client c(port);
    c.send("GET /callback?code=abc&state=xyz HTTP/1.1\r\nHost: localhost\r\n\r\n");
    std::string reply = c.read_all();
    EXPECT_EQ(reply.size(), 201u);
    EXPECT_EQ(reply, kCallbackAnswer);
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(events.got[0].first, "oauth-server-callback");
    EXPECT_EQ(events.got[0].second.dump(), R"({"code":"abc","state":"xyz"})");
    EXPECT_TRUE(port_freed_within(port, kHangLimit));
    pool.join();
    EXPECT_EQ(events.count(), 1u);
}

TEST(OAuthListener, BusyPortFailsAndAnotherPortWorks) {
    asio::thread_pool pool(2);
    Events events;
    std::uint16_t port = free_port();
    ASSERT_TRUE(start_callback_server(port, events.emitter(), pool).ok);
    Answer second = start_callback_server(port, events.emitter(), pool);
    EXPECT_FALSE(second.ok);
    std::string prefix = "Failed to bind to port " + std::to_string(port) + ": ";
    EXPECT_EQ(second.error.substr(0, prefix.size()), prefix);
    EXPECT_GT(second.error.size(), prefix.size());

    std::uint16_t other = free_port();
    Answer third = start_callback_server(other, events.emitter(), pool);
    ASSERT_TRUE(third.ok);
    EXPECT_EQ(third.value, "http://localhost:" + std::to_string(other) + "/callback");

    for (auto p : {port, other}) {
        Client c(p);
        c.send("GET /callback?error=x HTTP/1.1\r\n\r\n");
        EXPECT_EQ(c.read_all(), kCallbackAnswer);
    }
    ASSERT_TRUE(events.wait_for(2));
    EXPECT_EQ(events.got[0].second, json({{"error", "x"}}));
    // Once served, the same port can be bound again.
    EXPECT_TRUE(port_freed_within(port, kHangLimit));
    ASSERT_TRUE(start_callback_server(port, events.emitter(), pool).ok);
    Client c(port);
    c.send("GET /callback?code=again HTTP/1.1\r\n\r\n");
    EXPECT_EQ(c.read_all(), kCallbackAnswer);
    ASSERT_TRUE(events.wait_for(3));
    pool.join();
}

// Browsers open connections they never use, or close them unused: those are dropped and the
// listener waits on for the real redirect.
TEST(OAuthListener, SilentAndClosedConnectionsDoNotEndTheWait) {
    asio::thread_pool pool(2);
    Events events;
    std::uint16_t port = free_port();
    ASSERT_TRUE(start_callback_server(port, events.emitter(), pool, ListenerLimits{300ms, 60s}).ok);

    {
        Client closed(port);  // closes without sending
    }
    Client idle(port);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(idle.read_all(), "");  // dropped after the silent time, nothing answered
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 250ms);
    EXPECT_EQ(events.count(), 0u);

    // A silent connection still open does not hold up the real request.
    Client silent(port);
    Client real(port);
    real.send("GET /callback?code=xyz HTTP/1.1\r\n\r\n");
    EXPECT_EQ(real.read_all(), kCallbackAnswer);
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(events.got[0].second.dump(), R"({"code":"xyz"})");
    EXPECT_EQ(silent.read_all(), "");  // closed when the listener ended
    EXPECT_TRUE(port_freed_within(port, kHangLimit));
    pool.join();
    EXPECT_EQ(events.count(), 1u);
}

TEST(OAuthListener, GivingUpIsReportedAsAnError) {
    asio::thread_pool pool(2);
    Events events;
    std::uint16_t port = free_port();
    ASSERT_TRUE(start_callback_server(port, events.emitter(), pool, ListenerLimits{10s, 200ms}).ok);
    Client silent(port);
    EXPECT_EQ(silent.read_all(), "");
    EXPECT_TRUE(port_freed_within(port, kHangLimit));
    pool.join();
    ASSERT_EQ(events.count(), 1u);
    EXPECT_EQ(events.got[0].first, "oauth-server-error");
    EXPECT_EQ(events.got[0].second["port"], port);
    EXPECT_TRUE(events.got[0].second["error"].is_string());
}

// Whatever other local processes send first (a byte, a request for another path, a line that
// never ends), the browser's redirect that follows is the one answered and reported, also when
// its request line arrives in pieces.
TEST(OAuthListener, TheRealRedirectWinsOverEarlierNoise) {
    asio::thread_pool pool(2);
    Events events;
    std::uint16_t port = free_port();
    ASSERT_TRUE(start_callback_server(port, events.emitter(), pool, ListenerLimits{5s, 60s}).ok);

    const std::string noise[] = {
        "G",
        "GET /callback?co",
        "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "GET /callback HTTP/1.1\r\n\r\n",
        "GET /callback?state=only HTTP/1.1\r\n\r\n",
        "POST /callback?code=evil HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        "\r\n\r\n",
        "GET /callback?code=" + std::string(kMaxRequestLine + 10, 'a') + " HTTP/1.1\r\n\r\n",
        "GET /callback?code=" + std::string(kMaxRequestLine + 10, 'a'),
    };
    std::vector<std::unique_ptr<Client>> clients;
    for (const auto& bytes : noise) {
        clients.push_back(std::make_unique<Client>(port));
        clients.back()->send(bytes);
    }
    {
        Client gone(port);
        gone.send("G");
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(events.count(), 0u);

    Client real(port);
    real.send("GET /callback?code=real&sta");
    std::this_thread::sleep_for(100ms);
    real.send("te=s1 HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n");
    EXPECT_EQ(real.read_all(), kCallbackAnswer);
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(events.got[0].first, "oauth-server-callback");
    EXPECT_EQ(events.got[0].second.dump(), R"({"code":"real","state":"s1"})");
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clients[i]->read_all(), "");
    }
    EXPECT_TRUE(port_freed_within(port, kHangLimit));
    pool.join();
    EXPECT_EQ(events.count(), 1u);
}

// Lowers the process's limit of open descriptors for one test.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = std::min(soft, saved_.rlim_cur);
        setrlimit(RLIMIT_NOFILE, &lower);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Another process that opens many connections to a port and keeps them open until it is
// destroyed. It is forked before any thread of the test starts and uses system calls only.
class FloodProcess {
public:
    FloodProcess(std::uint16_t port, int connections) {
        if (pipe(go_) != 0 || pipe(done_) != 0) return;
        child_ = fork();
        if (child_ != 0) {
            close(go_[0]);
            close(done_[1]);
            return;
        }
        close(go_[1]);
        close(done_[0]);
        char byte;
        if (read(go_[0], &byte, 1) != 1) _exit(1);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < connections; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0) break;
            if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) close(fd);
        }
        if (write(done_[1], "d", 1) != 1) _exit(1);
        while (read(go_[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    ~FloodProcess() {
        if (child_ <= 0) return;
        close(go_[1]);  // the child ends when it reads the end of this pipe
        int status = 0;
        waitpid(child_, &status, 0);
        close(done_[0]);
    }
    bool started() const { return child_ > 0; }
    // Starts the connections and waits until all of them were tried.
    bool flood() {
        char byte;
        return write(go_[1], "g", 1) == 1 && read(done_[0], &byte, 1) == 1;
    }

private:
    int go_[2] = {-1, -1};
    int done_[2] = {-1, -1};
    pid_t child_ = -1;
};

// Hundreds of idle connections from another process, more than this process may hold
// descriptors, come before the redirect: the listener keeps only a few of them and the
// redirect still wins.
TEST(OAuthListener, TheRealRedirectWinsOverAConnectionFlood) {
    std::uint16_t port = free_port();
    FloodProcess flood(port, 600);
    ASSERT_TRUE(flood.started());
    DescriptorLimit limit(open_descriptors() + 100);
    asio::thread_pool pool(2);
    Events events;
    ASSERT_TRUE(start_callback_server(port, events.emitter(), pool).ok);
    ASSERT_TRUE(flood.flood());

    Client real(port);
    real.send("GET /callback?code=real HTTP/1.1\r\n\r\n");
    std::string reply = real.read_all();
    EXPECT_EQ(reply, kCallbackAnswer);
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(events.got[0].second.dump(), R"({"code":"real"})");
    pool.join();
    EXPECT_EQ(events.count(), 1u);
}

}  // namespace
}  // namespace rizu::oauth
