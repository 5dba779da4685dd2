// The loopback listener that receives the browser's redirect at the end of a sign-in: bound to
// 127.0.0.1 only, it waits for a GET of the callback path carrying "code" or "error", answers it
// with a fixed page, reports its query parameters as the event "oauth-server-callback", and frees
// its port. Anything else a local process sends is ignored; a listener that has to stop without a
// redirect reports "oauth-server-error".
#pragma once

#include "core/ipc.hpp"

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace asio { class thread_pool; }

namespace rizu::oauth {

// The whole answer to the browser (201 bytes).
inline constexpr std::string_view kCallbackAnswer =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html\r\n"
    "Content-Length: 117\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<html><body><h1>Authenticated!</h1><p>You can close this window now.</p>"
    "<script>window.close()</script></body></html>";

struct ListenerLimits {
    // A connection must deliver its whole request line within this time or it is dropped
    // (browsers open speculative connections that never carry a request); the listener goes on.
    std::chrono::milliseconds request{std::chrono::seconds(10)};
    // The listener gives up, frees its port and reports an error when no redirect came in this time.
    std::chrono::milliseconds whole{std::chrono::seconds(600)};
    // Connections held at once; one more drops the oldest, so a flood cannot keep the redirect out.
    std::size_t connections = 32;
};

// The longest request line read; a connection whose line is longer is dropped.
inline constexpr std::size_t kMaxRequestLine = 16 * 1024;

// The query parameters of a request's first line (the request's bytes read as UTF-8, invalid
// sequences replaced by U+FFFD): names as they stand, values percent-decoded
// when the decoded bytes are UTF-8 ("+" stays), the last of a repeated name winning.
std::map<std::string, std::string> parse_callback_query(std::string_view request_bytes);

// The parameters of the redirect, when the request line (without its line end) is
// "GET /callback?<query> HTTP/1.0" or "... HTTP/1.1" and the query carries "code" or "error";
// nothing for any other line.
std::optional<std::map<std::string, std::string>> parse_callback_request(std::string_view request_line);

// Binds 127.0.0.1:<port> and starts the listener on the pool. Answers the redirect address
// "http://localhost:<port>/callback", or the failure "Failed to bind to port <port>: <error>".
// A listener that stops without a redirect emits "oauth-server-error" with {"error", "port"}.
Answer start_callback_server(std::uint16_t port, EmitFn emit, asio::thread_pool& pool,
                             ListenerLimits limits = {});

}  // namespace rizu::oauth
