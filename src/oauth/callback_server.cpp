/*
 * Binds a loopback port, reads the first line of incoming connections and reports the one that
 * carries the sign-in redirect. start_callback_server opens the port on the calling thread, so a
 * bind error is its direct answer, then hands the acceptor to a Listener that lives on through the
 * handlers holding it. The Listener moves from Waiting to Answering to Ended, or straight from
 * Waiting to Ended on a timeout or a failed accept. Its asynchronous handlers check that phase
 * first, because a completion may already be queued when the phase changes.
 */
#include "oauth/callback_server.hpp"

#include "core/utf8.hpp"

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <list>
#include <memory>

namespace rizu::oauth {

namespace {

// Percent-decodes a parameter value; the text stays as it is when the result is not UTF-8.
std::string decode_value(std::string_view v) {
    std::string out = percent_decode(v);
    // The lossy conversion alters only invalid bytes, so equality means the decoded text is valid:
    // "%41" becomes "A", while "%FF" decodes to a lone byte and stays "%FF".
    return utf8_lossy(out) == out ? out : std::string(v);
}

}  // namespace

std::map<std::string, std::string> parse_callback_query(std::string_view request_bytes) {
    std::map<std::string, std::string> params;
    // The views below point into this string, so it must stay in place until the map holds its own
    // copies.
    std::string text = utf8_lossy(request_bytes);
    std::string_view line(text);
    if (auto lf = line.find('\n'); lf != std::string_view::npos) {
        line = line.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    auto mark = line.find('?');
    if (mark == std::string_view::npos) return params;
    std::string_view rest = line.substr(mark + 1);
    // The query ends at the first space after the mark. Without that space the map stays empty,
    // even when pairs follow the mark.
    auto space = rest.find(' ');
    if (space == std::string_view::npos) return params;
    std::string_view query = rest.substr(0, space);

    std::size_t start = 0;
    while (true) {
        auto amp = query.find('&', start);
        // For "a=1&b=2" the first round finds amp at 3 and takes "a=1"; the second starts at 4,
        // finds no "&" and takes the rest. After a trailing "&" start equals the length, which
        // substr accepts, giving an empty piece.
        std::string_view piece = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
        // The first "=" splits, so "a=b=c" gives the value "b=c". A piece without "=" is skipped.
        if (auto eq = piece.find('='); eq != std::string_view::npos) {
            params.insert_or_assign(std::string(piece.substr(0, eq)), decode_value(piece.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return params;
}

std::optional<std::map<std::string, std::string>> parse_callback_request(std::string_view line) {
    constexpr std::string_view kStart = "GET /callback?";
    if (!line.starts_with(kStart)) return std::nullopt;
    // The search begins at 14, past the prefix, or it would stop at the space after GET.
    auto space = line.find(' ', kStart.size());
    if (space == std::string_view::npos) return std::nullopt;
    // Whatever follows that space must be exactly a version, so a second space in the line also
    // refuses it.
    std::string_view version = line.substr(space + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
    auto params = parse_callback_query(line);
    // Only the presence of the name counts: "code=" passes with an empty value, while "c%6Fde=1"
    // does not, since names are not decoded.
    if (!params.contains("code") && !params.contains("error")) return std::nullopt;
    return params;
}

namespace {

using Strand = asio::strand<asio::thread_pool::executor_type>;
using Acceptor = asio::ip::tcp::acceptor::rebind_executor<Strand>::other;
using Socket = asio::ip::tcp::socket::rebind_executor<Strand>::other;
using Timer = asio::steady_timer::rebind_executor<Strand>::other;

// Accept failures that pass: the process is short of descriptors or memory for a moment.
bool short_of_resources(const asio::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == std::errc::too_many_files_open_in_system;
}

// One listener. Every handler runs on its strand, so its members need no lock.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(Strand strand, Acceptor acceptor, std::uint16_t port, EmitFn emit, ListenerLimits limits)
        : strand_(strand), acceptor_(std::move(acceptor)), deadline_(strand), pause_(strand), port_(port),
          emit_(std::move(emit)), limits_(limits) {}

    // Separate from the constructor because shared_from_this needs an owning shared_ptr to exist
    // already. The posted handler carries the first lasting reference to the listener.
    void start() {
        asio::post(strand_, [self = shared_from_this()] {
            self->deadline_.expires_after(self->limits_.whole);
            self->deadline_.async_wait([self](const asio::error_code& ec) {
                // finish() cancels this timer, which arrives here as an error. The timer still
                // runs while Answering, and the phase check then leaves the outcome to answer().
                if (ec || self->phase_ != Phase::Waiting) return;
                self->stop("No sign-in redirect arrived in time");
            });
            self->accept_next();
        });
    }

private:
    // Handlers hold it by shared_ptr, so chunk outlives a read that is still pending after the
    // connection has left the list.
    struct Connection {
        explicit Connection(Socket s, Strand strand) : socket(std::move(s)), limit(strand) {}
        Socket socket;
        Timer limit;
        std::string received;
        std::array<char, 2048> chunk{};
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    enum class Phase { Waiting, Answering, Ended };

    // Keeps one accept outstanding: a completion starts the next one, waits for pause_ first, or
    // ends the listener.
    void accept_next() {
        acceptor_.async_accept([self = shared_from_this()](const asio::error_code& ec, Socket socket) {
            // Comes before the error checks because finish() closes the acceptor, and the aborted
            // accept must not be reported as a failure.
            if (self->phase_ != Phase::Waiting) return;
            if (ec == asio::error::connection_aborted) {
                self->accept_next();  // the peer gave up before we took it; keep waiting
                return;
            }
            if (short_of_resources(ec)) {
                // Give up the oldest connection and try again a little later.
                if (!self->connections_.empty()) self->drop(self->connections_.front());
                // Retrying at once would spin for as long as the shortage lasts.
                self->pause_.expires_after(std::chrono::milliseconds(50));
                self->pause_.async_wait([self](const asio::error_code& wait_ec) {
                    if (!wait_ec && self->phase_ == Phase::Waiting) self->accept_next();
                });
                return;
            }
            if (ec) {
                self->stop("Failed to accept a connection: " + ec.message());
                return;
            }
            // A limit of 0 counts as 1. With 32 held and a limit of 32, the front goes first, so
            // the list never exceeds the limit.
            if (self->connections_.size() >= std::max<std::size_t>(self->limits_.connections, 1)) {
                self->drop(self->connections_.front());
            }
            auto conn = std::make_shared<Connection>(std::move(socket), self->strand_);
            self->connections_.push_back(conn);
            conn->limit.expires_after(self->limits_.request);
            conn->limit.async_wait([self, conn](const asio::error_code& wait_ec) {
                if (!wait_ec && self->phase_ == Phase::Waiting) self->drop(conn);
            });
            self->read_more(conn);
            self->accept_next();
        });
    }

    // Reads until the end of the request line, then answers the redirect or drops the connection.
    void read_more(const ConnectionPtr& conn) {
        conn->socket.async_read_some(
            asio::buffer(conn->chunk), [self = shared_from_this(), conn](const asio::error_code& ec, std::size_t n) {
                // drop() may have closed the socket after this read completed but before its
                // handler ran.
                if (self->phase_ != Phase::Waiting || !conn->socket.is_open()) return;
                if (ec) {
                    self->drop(conn);  // closed or failed before a whole request line
                    return;
                }
                // Earlier bytes are known to hold no line feed, so only the new ones are searched.
                std::size_t scanned = conn->received.size();
                conn->received.append(conn->chunk.data(), n);
                auto lf = conn->received.find('\n', scanned);
                if (lf == std::string::npos) {
                    // At most 16384 bytes are kept before another read of up to 2048, so received
                    // never exceeds 18432 bytes.
                    if (conn->received.size() > kMaxRequestLine) {
                        self->drop(conn);
                    } else {
                        self->read_more(conn);
                    }
                    return;
                }
                std::string_view line(conn->received.data(), lf);
                if (line.ends_with('\r')) line.remove_suffix(1);
                // The length is checked again because the line feed may arrive in the very chunk
                // that passes the limit.
                auto params = line.size() <= kMaxRequestLine ? parse_callback_request(line) : std::nullopt;
                if (!params) {
                    self->drop(conn);
                    return;
                }
                self->answer(conn, std::move(*params));
            });
    }

    void answer(const ConnectionPtr& conn, std::map<std::string, std::string> params) {
        // Set before the write starts, so no other connection can be answered and pending accepts
        // and reads are not renewed. The other connections stay open until finish().
        phase_ = Phase::Answering;
        conn->limit.cancel();
        // The page is a constant with static storage, so the buffer needs no copy to outlive the
        // write.
        asio::async_write(conn->socket, asio::buffer(kCallbackAnswer.data(), kCallbackAnswer.size()),
                          [self = shared_from_this(), conn, params = std::move(params)](
                              const asio::error_code&, std::size_t) {
                              // A failed write changes nothing: the redirect is still reported.
                              json payload = json::object();
                              for (const auto& [name, value] : params) payload[name] = value;
                              // The event goes out while the port is still held; stop() does the
                              // reverse and frees the port first.
                              self->emit("oauth-server-callback", payload);
                              self->finish();
                          });
    }

    void emit(const std::string& name, const json& payload) {
        if (!emit_) return;
        // An exception must not escape into the pool thread, nor skip the finish() that follows in
        // answer().
        try {
            emit_(name, payload);
        } catch (...) {
        }
    }

    // Closes a connection. Bytes the peer sent after the request line are read first: closing
    // with unread bytes would reset the connection and could lose the page already written.
    static void close(const ConnectionPtr& conn) {
        asio::error_code ignored;
        conn->limit.cancel();
        // available() counts bytes that can be read without waiting, so this loop does not block
        // on a silent peer.
        while (conn->socket.is_open()) {
            std::size_t pending = conn->socket.available(ignored);
            if (ignored || pending == 0) break;
            conn->socket.read_some(asio::buffer(conn->chunk), ignored);
            if (ignored) break;
        }
        conn->socket.shutdown(asio::socket_base::shutdown_both, ignored);
        conn->socket.close(ignored);
    }

    void drop(const ConnectionPtr& conn) {
        close(conn);
        connections_.remove(conn);
    }

    // Closes the connections, then the listening socket: the port is free again.
    void finish() {
        // Set before anything closes, so the handlers aborted below return at once. The listener
        // is destroyed when the last of them lets go of it.
        phase_ = Phase::Ended;
        for (auto& conn : connections_) close(conn);
        connections_.clear();
        asio::error_code ignored;
        acceptor_.close(ignored);
        deadline_.cancel();
        pause_.cancel();
    }

    // Ends without a redirect and says why.
    void stop(const std::string& why) {
        finish();
        emit("oauth-server-error", json{{"error", why}, {"port", port_}});
    }

    Strand strand_;
    Acceptor acceptor_;
    Timer deadline_;
    Timer pause_;
    std::uint16_t port_;
    EmitFn emit_;
    ListenerLimits limits_;
    Phase phase_ = Phase::Waiting;
    std::list<ConnectionPtr> connections_;
};

}  // namespace

Answer start_callback_server(std::uint16_t port, EmitFn emit, asio::thread_pool& pool, ListenerLimits limits) {
    // Acceptor, timers and accepted sockets share this one strand, which is what keeps their
    // handlers from overlapping.
    Strand strand = asio::make_strand(pool.get_executor());
    Acceptor acceptor(strand);
    asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    // Each step runs only while ec is clear, so the message names the first failure. The address
    // option must come before bind to have an effect.
    asio::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Answer::failure("Failed to bind to port " + std::to_string(port) + ": " + ec.message());

    std::make_shared<Listener>(strand, std::move(acceptor), port, std::move(emit), limits)->start();
    // The port is already listening, so a browser that connects before the first accept is queued
    // by the system.
    return Answer::success("http://localhost:" + std::to_string(port) + "/callback");
}

}  // namespace rizu::oauth
