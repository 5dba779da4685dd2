#include "oauth/callback_server.hpp"

#include "core/utf8.hpp"

#include <asio.hpp>

#include <array>
#include <list>
#include <memory>

namespace rizu::oauth {

namespace {

// Percent-decodes a parameter value; the text stays as it is when the result is not UTF-8.
std::string decode_value(std::string_view v) {
    std::string out = percent_decode(v);
    return utf8_lossy(out) == out ? out : std::string(v);
}

}  // namespace

std::map<std::string, std::string> parse_callback_query(std::string_view request_bytes) {
    std::map<std::string, std::string> params;
    std::string text = utf8_lossy(request_bytes);
    std::string_view line(text);
    if (auto lf = line.find('\n'); lf != std::string_view::npos) {
        line = line.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    auto mark = line.find('?');
    if (mark == std::string_view::npos) return params;
    std::string_view rest = line.substr(mark + 1);
    auto space = rest.find(' ');
    if (space == std::string_view::npos) return params;
    std::string_view query = rest.substr(0, space);

    std::size_t start = 0;
    while (true) {
        auto amp = query.find('&', start);
        std::string_view piece = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
        if (auto eq = piece.find('='); eq != std::string_view::npos) {
            params.insert_or_assign(std::string(piece.substr(0, eq)), decode_value(piece.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return params;
}

namespace {

using Strand = asio::strand<asio::thread_pool::executor_type>;
using Acceptor = asio::ip::tcp::acceptor::rebind_executor<Strand>::other;
using Socket = asio::ip::tcp::socket::rebind_executor<Strand>::other;
using Timer = asio::steady_timer::rebind_executor<Strand>::other;

// One listener. Every handler runs on its strand, so its members need no lock.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(Strand strand, Acceptor acceptor, EmitFn emit, ListenerLimits limits)
        : strand_(strand), acceptor_(std::move(acceptor)), deadline_(strand), emit_(std::move(emit)),
          limits_(limits) {}

    void start() {
        asio::post(strand_, [self = shared_from_this()] {
            self->deadline_.expires_after(self->limits_.whole);
            self->deadline_.async_wait([self](const asio::error_code& ec) {
                if (!ec && self->phase_ == Phase::Waiting) self->finish();
            });
            self->accept_next();
        });
    }

private:
    struct Connection {
        explicit Connection(Socket s, Strand strand) : socket(std::move(s)), silence(strand) {}
        Socket socket;
        Timer silence;
        std::array<char, 2048> buffer{};
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    enum class Phase { Waiting, Answering, Ended };

    void accept_next() {
        acceptor_.async_accept([self = shared_from_this()](const asio::error_code& ec, Socket socket) {
            if (self->phase_ != Phase::Waiting) return;
            if (ec == asio::error::connection_aborted) {
                self->accept_next();  // the peer gave up before we took it; keep waiting
                return;
            }
            if (ec) {
                self->finish();
                return;
            }
            auto conn = std::make_shared<Connection>(std::move(socket), self->strand_);
            self->connections_.push_back(conn);
            self->watch(conn);
            self->accept_next();
        });
    }

    void watch(const ConnectionPtr& conn) {
        auto self = shared_from_this();
        conn->silence.expires_after(limits_.silent);
        conn->silence.async_wait([self, conn](const asio::error_code& ec) {
            if (!ec && self->phase_ == Phase::Waiting) self->drop(conn);
        });
        conn->socket.async_read_some(asio::buffer(conn->buffer),
                                     [self, conn](const asio::error_code& ec, std::size_t n) {
                                         if (self->phase_ != Phase::Waiting) return;
                                         if (ec || n == 0) {
                                             // Closed or failed before a request: not the redirect.
                                             self->drop(conn);
                                             return;
                                         }
                                         self->answer(conn, n);
                                     });
    }

    void answer(const ConnectionPtr& conn, std::size_t n) {
        phase_ = Phase::Answering;
        conn->silence.cancel();
        auto params = parse_callback_query(std::string_view(conn->buffer.data(), n));
        asio::async_write(conn->socket, asio::buffer(kCallbackAnswer.data(), kCallbackAnswer.size()),
                          [self = shared_from_this(), conn, params = std::move(params)](
                              const asio::error_code&, std::size_t) {
                              // A failed write changes nothing: the redirect is still reported.
                              if (self->emit_) {
                                  try {
                                      json payload = json::object();
                                      for (const auto& [name, value] : params) payload[name] = value;
                                      self->emit_("oauth-server-callback", payload);
                                  } catch (...) {
                                  }
                              }
                              self->finish();
                          });
    }

    void drop(const ConnectionPtr& conn) {
        asio::error_code ignored;
        conn->silence.cancel();
        conn->socket.close(ignored);
        connections_.remove(conn);
    }

    // Closes the connections, then the listening socket: the port is free again.
    void finish() {
        phase_ = Phase::Ended;
        asio::error_code ignored;
        for (auto& conn : connections_) {
            conn->silence.cancel();
            conn->socket.shutdown(asio::socket_base::shutdown_both, ignored);
            conn->socket.close(ignored);
        }
        connections_.clear();
        acceptor_.close(ignored);
        deadline_.cancel();
    }

    Strand strand_;
    Acceptor acceptor_;
    Timer deadline_;
    EmitFn emit_;
    ListenerLimits limits_;
    Phase phase_ = Phase::Waiting;
    std::list<ConnectionPtr> connections_;
};

}  // namespace

Answer start_callback_server(std::uint16_t port, EmitFn emit, asio::thread_pool& pool, ListenerLimits limits) {
    Strand strand = asio::make_strand(pool.get_executor());
    Acceptor acceptor(strand);
    asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    asio::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Answer::failure("Failed to bind to port " + std::to_string(port) + ": " + ec.message());

    std::make_shared<Listener>(strand, std::move(acceptor), std::move(emit), limits)->start();
    return Answer::success("http://localhost:" + std::to_string(port) + "/callback");
}

}  // namespace rizu::oauth
