// What a local process may send the sign-in listener: the request line decides, and whatever is
// reported must make a JSON payload that can be written.
#include "oauth/callback_server.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rizu;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    rizu::oauth::parse_callback_query(bytes);

    std::string_view line = bytes.substr(0, bytes.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto params = rizu::oauth::parse_callback_request(line);
    if (!params) return 0;
    if (!line.starts_with("GET /callback?") || (!params->contains("code") && !params->contains("error"))) {
        __builtin_trap();
    }
    json payload = json::object();
    for (const auto& [name, value] : *params) payload[name] = value;
    payload.dump();  // throws, and so fails the run, on text that is not UTF-8
    return 0;
}
