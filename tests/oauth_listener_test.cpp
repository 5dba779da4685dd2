// The loopback listener over real sockets on 127.0.0.1, and its query parsing.
#include "oauth/callback_server.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace rizu::oauth {
namespace {

using namespace std::chrono_literals;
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
    bool wait_for(std::size_t n, std::chrono::milliseconds limit = 5s) {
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
    void send(std::string_view bytes) { asio::write(socket, asio::buffer(bytes.data(), bytes.size())); }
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
    EXPECT_TRUE(port_freed_within(port, 2s));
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
        c.send("GET /favicon.ico HTTP/1.1\r\n\r\n");
        EXPECT_EQ(c.read_all(), kCallbackAnswer);
    }
    ASSERT_TRUE(events.wait_for(2));
    EXPECT_EQ(events.got[0].second, json::object());
    // Once served, the same port can be bound again.
    EXPECT_TRUE(port_freed_within(port, 2s));
    ASSERT_TRUE(start_callback_server(port, events.emitter(), pool).ok);
    Client c(port);
    c.send("GET /?again=1 HTTP/1.1\r\n\r\n");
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
    EXPECT_TRUE(port_freed_within(port, 2s));
    pool.join();
    EXPECT_EQ(events.count(), 1u);
}

TEST(OAuthListener, GivesUpAfterTheWholeWait) {
    asio::thread_pool pool(2);
    Events events;
    std::uint16_t port = free_port();
    ASSERT_TRUE(start_callback_server(port, events.emitter(), pool, ListenerLimits{10s, 200ms}).ok);
    Client silent(port);
    EXPECT_EQ(silent.read_all(), "");
    EXPECT_TRUE(port_freed_within(port, 2s));
    pool.join();
    EXPECT_EQ(events.count(), 0u);
}

}  // namespace
}  // namespace rizu::oauth
