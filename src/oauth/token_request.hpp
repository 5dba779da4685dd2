// The token request made on the interface's behalf: an OAuth 2.0 code exchange (with the PKCE
// verifier) or refresh, posted as a URL-encoded form to the endpoint the interface names.
#pragma once

#include "oauth/records.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace rizu::oauth {

// The endpoint's answer, read leniently: a member of the wrong type is simply absent.
struct TokenEndpointResponse {
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::uint64_t> expires_in;
    std::optional<std::string> token_type;
    std::optional<std::string> scope;
    std::optional<std::string> error;
    std::optional<std::string> error_description;
};

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// The form pairs in the order they are sent; a grant type of exactly "refresh_token" makes a
// refresh, anything else a code exchange.
FormPairs token_form_pairs(const OAuthTokenExchangeRequest& request);

// application/x-www-form-urlencoded serialization: bytes other than ASCII letters, digits and
// "*-._" are percent-encoded, a space becomes "+".
std::string form_urlencode(const FormPairs& pairs);

TokenEndpointResponse token_response_from_json(const json& body);

// Appends the answer's compact JSON text, all seven keys in declared order.
void serialize_token_endpoint_response(const TokenEndpointResponse& r, std::string& out);

// The largest answer body read; a longer one fails the request.
inline constexpr std::size_t kMaxTokenAnswer = 1024 * 1024;

struct TokenRequestLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    std::chrono::milliseconds total{std::chrono::seconds(60)};
};

// Posts the form to request.token_url: https (TLS verified), or http to a loopback address only.
// Redirects stay on the scheme and pass the same checks; 307 and 308, which send the form again,
// are followed only within the same origin, 301, 302 and 303 continue as a GET without the form.
// Gives the endpoint's answer, or the error text "HTTP request failed: ..." (nothing usable
// arrived) or "Failed to parse token response: ..." (the body could not be read, is larger than
// kMaxTokenAnswer, or is not one JSON value).
std::variant<TokenEndpointResponse, std::string> request_tokens(const OAuthTokenExchangeRequest& request,
                                                                TokenRequestLimits limits = {});

}  // namespace rizu::oauth
