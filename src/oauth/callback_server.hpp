// The loopback listener that receives the browser's redirect at the end of a sign-in: bound to
// 127.0.0.1 only, it answers the first request with a fixed page, reports the request's query
// parameters as the event "oauth-server-callback", and frees its port.
#pragma once

#include "core/ipc.hpp"

#include <chrono>
#include <cstdint>
#include <map>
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
    // A connection that sends nothing for this long is dropped (browsers open speculative
    // connections that never carry a request); the listener goes on waiting.
    std::chrono::milliseconds silent{std::chrono::seconds(10)};
    // The listener gives up and frees its port when no request arrived in this time.
    std::chrono::milliseconds whole{std::chrono::seconds(600)};
};

// The query parameters of a request's first line (the request's bytes read as UTF-8, invalid
// sequences replaced by U+FFFD): names as they stand, values percent-decoded
// when the decoded bytes are UTF-8 ("+" stays), the last of a repeated name winning.
std::map<std::string, std::string> parse_callback_query(std::string_view request_bytes);

// Binds 127.0.0.1:<port> and starts the listener on the pool. Answers the redirect address
// "http://localhost:<port>/callback", or the failure "Failed to bind to port <port>: <error>".
Answer start_callback_server(std::uint16_t port, EmitFn emit, asio::thread_pool& pool,
                             ListenerLimits limits = {});

}  // namespace rizu::oauth
