// Byte payloads cross the bridge as base64 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rizu {

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);
// Decodes standard base64 (padding optional, no white space). nullopt for malformed input.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace rizu
