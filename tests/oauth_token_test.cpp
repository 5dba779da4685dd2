// The token request: form bodies, headers and answer mapping, against a loopback stand-in of
// a token endpoint that records what it receives.
#include "oauth/commands.hpp"
#include "oauth/state.hpp"
#include "oauth/token_request.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rizu::oauth {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

// A token endpoint on 127.0.0.1: records each request (method, target, header lines, raw body)
// and answers with what `reply` gives. A reply with `hold` keeps the connection open, silent,
// until the stand-in ends (or two minutes pass: only a client that ignores its time limit waits
// that out, and it then sees the connection close); one with `stream` goes on sending bytes until the client hangs up.
class TokenEndpoint {
public:
    struct Request {
        std::string method, target, body;
        std::vector<std::string> headers;  // "name: value" as received
        // Counts header lines that begin with the given text, ignoring case. The colon belongs in
        // the argument: "accept:" then does not match "accept-encoding:". A value may follow it to
        // narrow the match. The size check comes first because std::equal would otherwise read
        // past the end of a shorter line.
        std::size_t count(std::string_view name_colon) const {
            std::size_t n = 0;
            for (const auto& h : headers) {
                if (h.size() >= name_colon.size() &&
                    std::equal(name_colon.begin(), name_colon.end(), h.begin(),
                               [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
                    ++n;
                }
            }
            return n;
        }
    };
    // The bytes are sent exactly as given, so a case can announce a length it never delivers or
    // leave a body unfinished. With both flags false the connection is shut down after the bytes.
    struct Reply {
        std::string bytes;
        bool hold = false;
        bool stream = false;
    };
    using ReplyFn = std::function<Reply(const Request&)>;

    // Port 0 lets the system pick a free port, which is read back after the bind. Listening starts
    // before the thread does, so a client that connects right after construction is queued and not
    // refused.
    explicit TokenEndpoint(ReplyFn reply) : reply_(std::move(reply)) {
        acceptor_.open(tcp::v4());
        acceptor_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        // Started in the constructor body, when the mutex, condition variable and request list are
        // already built. They are declared after thread_, so starting it in the initialiser list
        // would let serve() use them too early.
        thread_ = std::thread([this] { serve(); });
    }
    // Stops the thread from either place where it may wait: the notification ends a held reply,
    // and the connection made below wakes a blocking accept. The flag has to be set before that
    // connection, or serve() would treat it as a client and wait for its headers.
    ~TokenEndpoint() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            cv_.notify_all();
        }
        // Errors go into ec because a throw out of a destructor would end the program.
        asio::error_code ec;
        asio::io_context io;
        tcp::socket wake(io);
        wake.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_), ec);
        // The join must finish before the members go away, since serve() uses them until it
        // returns.
        thread_.join();
    }

    std::string url(std::string_view path = "/token") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    std::uint16_t port() const { return port_; }
    // Returns a copy made under the lock, because the serving thread may be appending at the same
    // time.
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Builds a complete answer whose Content-Length matches the body. Each line in extra_headers
    // must bring its own "\r\n", as the blank line that ends the headers follows directly.
    static Reply http(int status, std::string_view body, std::string_view extra_headers = "") {
        return Reply{"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n" + std::string(extra_headers) + "\r\n" + std::string(body)};
    }

private:
    // Handles connections one after another, with one request on each. Socket errors land in ec
    // and drop the connection, since an exception leaving the thread function would terminate the
    // test program.
    void serve() {
        while (true) {
            asio::error_code ec;
            tcp::socket s(io_);
            acceptor_.accept(s, ec);
            {
                // Checked after every accept, because the destructor's wake-up connection looks
                // like any other client.
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            if (ec) continue;
            Request r;
            asio::streambuf buf;
            // read_until may take in more than the headers. It returns the length up to and
            // including the blank line, so whatever lies beyond `head` is already the start of the
            // body.
            std::size_t head = asio::read_until(s, buf, "\r\n\r\n", ec);
            if (ec) continue;
            std::string data(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
            std::string header_text = data.substr(0, head);
            r.body = data.substr(head);
            std::size_t pos = header_text.find("\r\n");
            std::string line = header_text.substr(0, pos);
            r.method = line.substr(0, line.find(' '));
            // The target lies between the first and the last space. In "POST /token HTTP/1.1"
            // these are at 4 and 11, which gives 11 - 4 - 1 = 6 characters: "/token".
            r.target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
            std::size_t length = 0;
            // Starts behind the request line's "\r\n" and goes line by line. The header text ends
            // with an empty line, so find() always has a "\r\n" to stop at, and that last empty
            // line is skipped.
            for (pos += 2; pos < header_text.size();) {
                std::size_t end = header_text.find("\r\n", pos);
                std::string h = header_text.substr(pos, end - pos);
                if (!h.empty()) {
                    // Wraps the single line in a temporary Request to reuse the case-insensitive
                    // match of count().
                    Request one;
                    one.headers.push_back(h);
                    if (one.count("content-length:")) length = std::stoul(h.substr(h.find(':') + 1));
                    r.headers.push_back(h);
                }
                pos = end + 2;
            }
            // The body may arrive in pieces after the headers. If the client closes early, the
            // part received so far is still recorded.
            while (r.body.size() < length) {
                char more[1024];
                std::size_t n = s.read_some(asio::buffer(more), ec);
                if (ec) break;
                r.body.append(more, n);
            }
            {
                // Recorded before the reply goes out, so once a client has its answer, requests()
                // already includes the request that led to it.
                std::lock_guard lock(mutex_);
                requests_.push_back(r);
            }
            // Runs on the serving thread and outside the lock, so what the callback captured must
            // outlive this object.
            Reply reply = reply_(r);
            asio::write(s, asio::buffer(reply.bytes), ec);
            // Filler for a streamed reply. Only a failed write ends that loop; stopping_ is not
            // looked at there, so the destructor's join waits for the client to close the
            // connection.
            const std::string more(64 * 1024, ' ');
            while (reply.stream && !ec) asio::write(s, asio::buffer(more), ec);
            if (reply.hold) {
                // The wait releases the lock, so requests() and the destructor can still take it.
                // The predicate covers a stop signalled before the wait began as well as spurious
                // wake-ups. A held request is the last one served, because the thread returns
                // afterwards.
                std::unique_lock lock(mutex_);
                cv_.wait_for(lock, 120s, [&] { return stopping_; });
                return;
            }
            s.shutdown(tcp::socket::shutdown_both, ec);
        }
    }

    ReplyFn reply_;
    // Must be declared before acceptor_, which is constructed from it and has to be destroyed
    // first. It is never run, as all socket calls here are blocking ones.
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    // Written before the thread starts and not changed after that, so it is read without the lock.
    std::uint16_t port_ = 0;
    std::thread thread_;
    // Guards stopping_ and requests_, which the test thread and the serving thread share.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::vector<Request> requests_;
};

// A complete code exchange whose values need form escaping; tests start from it and change single
// fields.
OAuthTokenExchangeRequest request_for(std::string url) {
    OAuthTokenExchangeRequest r;
    // Becomes c0de%2F%2B+%C3%A9: the literal plus must be escaped because a space is written as
    // "+", and é is escaped as its two UTF-8 bytes.
    r.code = "c0de/+ é";
    r.redirect_uri = "http://localhost:8080/callback";
    // Of the punctuation here only "~" is escaped, to %7E; ".", "_", "-" and "*" stay as they are.
    r.code_verifier = "v~e.r_i-f*y";
    r.client_id = "client id";
    r.token_url = std::move(url);
    r.scope = "files.readwrite offline_access";
    r.grant_type = "authorization_code";
    r.refresh_token = "";
    return r;
}

TEST(OAuthToken, FormBodies) {
    struct Case {
        const char* name;
        std::function<void(OAuthTokenExchangeRequest&)> change;
        const char* body;
    };
    // Only the exact text "refresh_token" selects the refresh form; "Refresh_Token" is sent as
    // given but with the code fields, and its refresh token is left out. An absent grant type
    // becomes authorization_code, while an empty one is sent empty. Empty scope, verifier and
    // refresh token are dropped, but empty client_id, code and redirect_uri are still written.
    const Case cases[] = {
        {"code exchange", [](auto&) {},
         "grant_type=authorization_code&client_id=client+id&code=c0de%2F%2B+%C3%A9"
         "&redirect_uri=http%3A%2F%2Flocalhost%3A8080%2Fcallback&code_verifier=v%7Ee.r_i-f*y"
         "&scope=files.readwrite+offline_access"},
        {"refresh", [](auto& r) { r.grant_type = "refresh_token"; r.refresh_token = "rt&1"; },
         "grant_type=refresh_token&client_id=client+id&refresh_token=rt%261&scope=files.readwrite+offline_access"},
        {"refresh without token", [](auto& r) { r.grant_type = "refresh_token"; r.scope = ""; },
         "grant_type=refresh_token&client_id=client+id"},
        {"grant type absent", [](auto& r) { r.grant_type.reset(); r.scope.reset(); },
         "grant_type=authorization_code&client_id=client+id&code=c0de%2F%2B+%C3%A9"
         "&redirect_uri=http%3A%2F%2Flocalhost%3A8080%2Fcallback&code_verifier=v%7Ee.r_i-f*y"},
        {"grant type empty", [](auto& r) { r.grant_type = ""; r.code = ""; r.redirect_uri = ""; r.code_verifier = ""; },
         "grant_type=&client_id=client+id&code=&redirect_uri=&scope=files.readwrite+offline_access"},
        {"other letter case", [](auto& r) { r.grant_type = "Refresh_Token"; r.refresh_token = "x"; r.scope = ""; },
         "grant_type=Refresh_Token&client_id=client+id&code=c0de%2F%2B+%C3%A9"
         "&redirect_uri=http%3A%2F%2Flocalhost%3A8080%2Fcallback&code_verifier=v%7Ee.r_i-f*y"},
        {"empty client id", [](auto& r) { r.client_id = ""; r.grant_type = "refresh_token"; r.scope.reset(); },
         "grant_type=refresh_token&client_id="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row changes a fresh request, so no change leaks into the next one.
        auto r = request_for("http://x/");
        c.change(r);
        EXPECT_EQ(form_urlencode(token_form_pairs(r)), c.body);
    }
}

// Runs oauth_exchange_code through the command entry and gives its answer text or error.
std::string exchange(const json& request) {
    OAuthManagerState state;
    asio::thread_pool pool(1);
    std::string out;
    // The callback writes to `out` by reference and may run on the pool's thread, so `out` and
    // `state` must live until the pool is done.
    invoke_oauth_command("oauth_exchange_code", InvokeArgs{{{"request", request}}, false}, state,
                         OAuthEnv{nullptr, &pool},
                         [&](Answer a) { out = a.ok ? answer_json_text(a) : "error: " + a.error; });
    // Waits for the work on the pool to finish; reading `out` before that could race with the
    // callback.
    pool.join();
    return out;
}

// refresh_token is filled in for either grant, so a body for authorization_code also shows that it
// is left out there.
json request_json(const std::string& url, const char* grant = "authorization_code") {
    return {{"code", "abc"},       {"redirect_uri", "http://localhost:8081/callback"},
            {"code_verifier", "ver"}, {"client_id", "cid"},
            {"token_url", url},    {"scope", "s1 s2"},
            {"grant_type", grant}, {"refresh_token", "r"}};
}

TEST(OAuthToken, SendsTheFormAndMapsTheAnswer) {
    // The keys come in another order than the answer expects, and one is unknown: the command
    // writes its own fixed order, drops "extra" and fills what is missing with null.
    TokenEndpoint endpoint([](const auto&) {
        return TokenEndpoint::http(200, R"({"token_type":"Bearer","expires_in":3600,"access_token":"at","extra":1})");
    });
    EXPECT_EQ(exchange(request_json(endpoint.url("/oauth2/token?x=1"))),
              R"({"access_token":"at","refresh_token":null,"expires_in":3600,"token_type":"Bearer","scope":null,)"
              R"("error":null,"error_description":null})");
    EXPECT_TRUE(exchange(request_json(endpoint.url(), "refresh_token")).starts_with(R"({"access_token":"at",)"));

    auto seen = endpoint.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    // The query part of token_url has to reach the endpoint unchanged.
    EXPECT_EQ(seen[0].target, "/oauth2/token?x=1");
    EXPECT_EQ(seen[0].body,
              "grant_type=authorization_code&client_id=cid&code=abc&redirect_uri=http%3A%2F%2Flocalhost%3A8081%2F"
              "callback&code_verifier=ver&scope=s1+s2");
    // Together with the next check this proves that there is a single Content-Type and that it is
    // the form type; a second one added by the HTTP client would raise this count to 2.
    EXPECT_EQ(seen[0].count("content-type:"), 1u);
    EXPECT_EQ(seen[0].count("content-type: application/x-www-form-urlencoded"), 1u);
    EXPECT_EQ(seen[0].count("accept: application/json"), 1u);
    EXPECT_EQ(seen[0].count("accept:"), 1u);
    // With an Expect header a client may wait for an interim 100 answer before sending the body,
    // and this endpoint never gives one.
    EXPECT_EQ(seen[0].count("expect:"), 0u);
    EXPECT_EQ(seen[1].body, "grant_type=refresh_token&client_id=cid&refresh_token=r&scope=s1+s2");
}

TEST(OAuthToken, AnswerMapping) {
    struct Case {
        int status;
        std::string body;
        std::string answer;  // the whole answer, or the beginning of an error
    };
    // The common tail of the answers in which only the first three fields differ.
    const std::string nulls = R"("token_type":null,"scope":null,"error":null,"error_description":null})";
    // The status plays no part: a 400 with JSON is mapped like a 200, and a 500 with "null" gives
    // all nulls. A value of the wrong type becomes null without an error. expires_in must be an
    // unsigned 64-bit integer, so 18446744073709551615 (2^64 - 1) is kept, while one more, -1,
    // 3600.0 and 1e3 become null. Only text that is not exactly one JSON document is an error.
    const Case cases[] = {
        {400, R"({"error":"invalid_grant","error_description":"expired"})",
         R"({"access_token":null,"refresh_token":null,"expires_in":null,"token_type":null,"scope":null,)"
         R"("error":"invalid_grant","error_description":"expired"})"},
        {200, R"({"expires_in":"3600"})", R"({"access_token":null,"refresh_token":null,"expires_in":null,)" + nulls},
        {200, R"({"expires_in":3600.0})", R"({"access_token":null,"refresh_token":null,"expires_in":null,)" + nulls},
        {200, R"({"expires_in":-1})", R"({"access_token":null,"refresh_token":null,"expires_in":null,)" + nulls},
        {200, R"({"expires_in":1e3})", R"({"access_token":null,"refresh_token":null,"expires_in":null,)" + nulls},
        {200, R"({"expires_in":18446744073709551616})",
         R"({"access_token":null,"refresh_token":null,"expires_in":null,)" + nulls},
        {200, R"({"expires_in":18446744073709551615})",
         R"({"access_token":null,"refresh_token":null,"expires_in":18446744073709551615,)" + nulls},
        {200, R"({"access_token":5,"refresh_token":"r\"t"})",
         R"({"access_token":null,"refresh_token":"r\"t","expires_in":null,)" + nulls},
        {200, "[]", R"({"access_token":null,"refresh_token":null,"expires_in":null,)" + nulls},
        {500, "null", R"({"access_token":null,"refresh_token":null,"expires_in":null,)" + nulls},
        {200, "", "error: Failed to parse token response: "},
        {500, "<html><body>Server error</body></html>", "error: Failed to parse token response: "},
        {200, R"({"a":1} {"b":2})", "error: Failed to parse token response: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        TokenEndpoint endpoint([&](const auto&) { return TokenEndpoint::http(c.status, c.body); });
        std::string got = exchange(request_json(endpoint.url()));
        // rfind with position 0 tests for a prefix, so rows that expect an error are compared by
        // their beginning only.
        if (c.answer.rfind("error: ", 0) == 0) {
            EXPECT_TRUE(got.starts_with(c.answer)) << got;
            // The error must go on after the fixed prefix, that is, carry some detail about the
            // failure.
            EXPECT_GT(got.size(), c.answer.size());
        } else {
            EXPECT_EQ(got, c.answer);
        }
    }
}

TEST(OAuthToken, UnreachableOrRefusedAddresses) {
    std::uint16_t closed;
    {
        // Binds a port the system picks, notes its number and closes the acceptor at the end of
        // the block, which leaves an address where nothing listens.
        asio::io_context io;
        tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        closed = a.local_endpoint().port();
    }
    // Malformed, relative and empty addresses, a refused connection and foreign schemes must all
    // give the same error prefix. The elements are spelled as std::string because the braced list
    // needs one common type.
    for (std::string url : {std::string("not a url"), std::string("/token"), std::string(""),
                            "http://127.0.0.1:" + std::to_string(closed) + "/token", std::string("ftp://127.0.0.1/x"),
                            std::string("file:///etc/passwd")}) {
        SCOPED_TRACE(url);
        std::string got = exchange(request_json(url));
        EXPECT_TRUE(got.starts_with("error: HTTP request failed: ")) << got;
    }
}

// A redirect that would post the code and verifier to another origin is refused; one that
// continues as a GET goes on without them; every address on the way is checked.
TEST(OAuthToken, Redirects) {
    TokenEndpoint other([](const auto&) { return TokenEndpoint::http(200, R"({"access_token":"other"})"); });
    // Declared before `endpoint`, whose callback refers to them, so they outlive its thread. They
    // change only between exchanges, when no request is being answered.
    std::string redirect_status, redirect_to;
    TokenEndpoint endpoint([&](const TokenEndpoint::Request& r) {
        // "/token" ends the chain, and every other path redirects again. "/again" therefore leads
        // back to itself until the limit of 10 redirects is hit.
        if (r.target == "/token") return TokenEndpoint::http(200, R"({"access_token":"a"})");
        return TokenEndpoint::http(std::stoi(redirect_status), "", "Location: " + redirect_to + "\r\n");
    });
    const std::string other_port = std::to_string(other.port());
    struct Case {
        const char* status;
        std::string location;
        std::string answer;  // the answer, or the beginning of the error
        const char* other_saw;  // the method the other origin received, "" for nothing
    };
    const Case cases[] = {
        {"307", "/token", R"({"access_token":"a",)", ""},
        {"308", endpoint.url(), R"({"access_token":"a",)", ""},
        {"307", other.url(), "error: HTTP request failed: refused a redirect that would send the request to another origin", ""},
        {"308", "http://localhost:" + other_port + "/token", "error: HTTP request failed: refused a redirect", ""},
        {"303", other.url(), R"({"access_token":"other",)", "GET"},
        {"302", "http://0.0.0.0:" + other_port + "/token", "error: HTTP request failed: refused plain http", ""},
        {"307", "https://127.0.0.1:" + other_port + "/token", "error: HTTP request failed: refused a redirect from http", ""},
        {"307", "/again", "error: HTTP request failed: more than 10 redirects", ""},
    };
    // `other` lives through all rows and keeps its requests, so each row is judged by how far this
    // running total grows.
    std::size_t other_seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.location);
        redirect_status = c.status;
        redirect_to = c.location;
        std::size_t before = endpoint.requests().size();
        EXPECT_TRUE(exchange(request_json(endpoint.url("/moved"))).starts_with(c.answer));
        auto seen = endpoint.requests();
        // Every hop on the first origin must repeat the POST with an identical body. The first
        // row, for example, records two requests, /moved and then /token.
        for (std::size_t i = before; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].method, "POST");
            EXPECT_EQ(seen[i].body, seen[before].body);
        }
        auto at_other = other.requests();
        // An empty other_saw starts with the terminating zero and adds 0, any other text adds 1.
        // This is an ASSERT because back() below needs at least one element.
        ASSERT_EQ(at_other.size(), other_seen + (*c.other_saw ? 1 : 0));
        if (*c.other_saw) {
            EXPECT_EQ(at_other.back().method, c.other_saw);
            EXPECT_EQ(at_other.back().body, "");
            // The code must not have moved from the dropped body into the query either.
            EXPECT_EQ(at_other.back().target.find("code"), std::string::npos);
        }
        other_seen = at_other.size();
    }
}

// Plain http goes only to this computer: any other address is refused before anything is sent.
TEST(OAuthToken, PlainHttpOnlyToLoopback) {
    TokenEndpoint endpoint([](const auto&) { return TokenEndpoint::http(200, R"({"access_token":"a"})"); });
    std::string port = std::to_string(endpoint.port());
    for (std::string host : {"127.0.0.1", "localhost", "LocalHost", "[::ffff:127.0.0.1]", "2130706433"}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(exchange(request_json("http://" + host + ":" + port + "/token")).starts_with(R"({"access_token":"a",)"));
    }
    std::size_t asked = endpoint.requests().size();
    // Unspecified addresses are not loopback, although some systems connect them to the local
    // machine. They must be refused by the rule itself, not by a failed connection.
    for (std::string host : {"0.0.0.0", "[::]", "0"}) {
        SCOPED_TRACE(host);
        std::string got = exchange(request_json("http://" + host + ":" + port + "/token"));
        EXPECT_TRUE(got.starts_with("error: HTTP request failed: refused plain http")) << got;
    }
    // An unchanged count shows that the refusals came before any request reached the endpoint.
    EXPECT_EQ(endpoint.requests().size(), asked);
}

// An answer body larger than 1 MiB ends the request with a clear error, whether it announces its
// length or streams without end (the size error, not the far time limit, ends it); 1 MiB exactly
// is still read.
TEST(OAuthToken, AnswerSizeLimit) {
    // The JSON text is 20 characters long, so the padding brings the body to exactly
    // kMaxTokenAnswer. Spaces after the document are valid JSON whitespace and do not disturb
    // parsing.
    const std::string fits = R"({"access_token":"a"})" + std::string(kMaxTokenAnswer - 20, ' ');
    struct Case {
        const char* name;
        TokenEndpoint::Reply reply;
        bool ok;
    };
    // The first two replies set `stream`, so the endpoint would never finish by itself: the client
    // has to give up for the row to end.
    const Case cases[] = {
        {"no length, endless", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"access_token\":\"", false, true}, false},
        {"announced 1 GiB", {"HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n{", false, true}, false},
        {"exactly 1 MiB", TokenEndpoint::http(200, fits), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenEndpoint endpoint([&](const auto&) { return c.reply; });
        // Calls request_tokens() directly because exchange() has no way to pass limits. They are
        // set generously so that the size check, not the time, decides the outcome.
        auto outcome = request_tokens(request_for(endpoint.url()), TokenRequestLimits{60s, 120s});
        if (c.ok) {
            ASSERT_TRUE(std::holds_alternative<TokenEndpointResponse>(outcome));
            EXPECT_EQ(std::get<TokenEndpointResponse>(outcome).access_token, "a");
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
            EXPECT_EQ(std::get<std::string>(outcome), "Failed to parse token response: the answer is larger than 1 MiB");
        }
    }
}

// The caller's time limit ends a request the endpoint never finishes: with nothing answered the
// request failed; with the headers in and the body stalled the answer could not be read. Only the
// limit ends either one (the endpoint holds the connection open), and no time is measured here. A
// limit is also the time the headers have to arrive, which a loaded machine can stretch past any
// fixed figure; a stalled body whose headers came too late reads as nothing answered, so that case
// is asked again with a limit twice as long until the headers come in time.
TEST(OAuthToken, TimeLimits) {
    // Needs both the kind of failure and the words "timed out", so a refused connection with the
    // same prefix does not count. Used through EXPECT_PRED2, it gets both arguments printed on
    // failure.
    const auto timed_out = [](const std::string& got, const std::string& kind) {
        return got.starts_with(kind) && got.find("timed out") != std::string::npos;
    };
    {
        // Sends no bytes and holds the connection. The endpoint's destructor releases the hold at
        // the end of the block, so the test does not sit out the two minutes.
        TokenEndpoint silent([](const auto&) { return TokenEndpoint::Reply{"", true}; });
        auto outcome = request_tokens(request_for(silent.url()), TokenRequestLimits{30s, 1s});
        ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
        EXPECT_PRED2(timed_out, std::get<std::string>(outcome), "HTTP request failed: ");
    }
    std::string got;
    // Tries 1, 2, 4 and so on up to 64 seconds, seven rounds at most. If the headers are late even
    // in the last one, `got` keeps the "HTTP request failed" text and the check after the loop
    // fails.
    for (std::chrono::milliseconds limit = 1s; limit <= 64s; limit *= 2) {
        // A new endpoint each round, because a held reply ends the serving thread of the old one.
        TokenEndpoint cut([](const auto&) {
            // Announces 100 bytes but delivers 8, so the headers are complete while the body stays
            // open.
            return TokenEndpoint::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"access", true};
        });
        auto outcome = request_tokens(request_for(cut.url()), TokenRequestLimits{30s, limit});
        ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
        got = std::get<std::string>(outcome);
        // Only a timeout before the headers is worth another round. Any other text, including an
        // unexpected error, leaves the loop and is judged below.
        if (!timed_out(got, "HTTP request failed: ")) break;
    }
    EXPECT_PRED2(timed_out, got, "Failed to parse token response: ");
}

}  // namespace
}  // namespace rizu::oauth
