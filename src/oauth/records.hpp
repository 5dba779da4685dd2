// The plain records that the sign-in commands exchange with the interface, with their readers
// (JSON value to record, or a reason text) and writers (record to JSON text or value tree).
#pragma once

#include "core/ipc.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rizu::oauth {

struct OAuthAuthRequest {
    std::string provider;
    std::optional<bool> force_reauth;
};

struct OAuthLogoutRequest {
    std::string provider;
    std::optional<bool> revoke_tokens;
};

struct OAuthTokens {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::string expires_at;  // carried as given, never parsed
    std::string scope;
    std::string token_type;
};

struct OAuthResult {
    bool success = false;
    std::string provider;
    std::optional<OAuthTokens> tokens;
    std::optional<std::string> error;
    std::optional<std::string> error_description;
};

struct OAuthTokenExchangeRequest {
    std::string code;
    std::string redirect_uri;
    std::string code_verifier;
    std::string client_id;
    std::string token_url;
    std::optional<std::string> scope;
    std::optional<std::string> grant_type;
    std::optional<std::string> refresh_token;
};

struct OAuthProviderStatus {
    std::string provider;
    bool is_authenticated = false;
    std::optional<std::string> expires_at;
    std::optional<std::string> last_refresh;
};

struct OAuthProviderInfo {
    std::string name;
    std::string display_name;
    bool enabled = false;
};

// What a reader gives: the record, or the reason it was refused.
template <class T>
using Read = std::variant<T, std::string>;

Read<OAuthAuthRequest> deserialize_oauth_auth_request(const json& v);
Read<OAuthLogoutRequest> deserialize_oauth_logout_request(const json& v);
Read<OAuthTokens> deserialize_oauth_tokens(const json& v);
Read<OAuthResult> deserialize_oauth_result(const json& v);
Read<OAuthTokenExchangeRequest> deserialize_oauth_token_exchange_request(const json& v);

// Argument readers: look the record up under its key and read it; throw ArgError with the
// whole error text ("invalid args `<key>` for command `<command>`: <reason>").
OAuthAuthRequest oauth_auth_request_arg(const InvokeArgs& args);            // "request", oauth_authenticate
OAuthLogoutRequest oauth_logout_request_arg(const InvokeArgs& args);        // "request", oauth_logout
OAuthResult oauth_result_arg(const InvokeArgs& args);                       // "result", oauth_complete_flow
OAuthTokenExchangeRequest oauth_token_exchange_request_arg(const InvokeArgs& args);  // "request", oauth_exchange_code

// Value-tree writers (keys come out in byte order).
json serialize_oauth_tokens(const OAuthTokens& t);
json serialize_oauth_result(const OAuthResult& r);

// Text writers: append compact JSON with the keys in declared order.
void serialize_provider_status(const OAuthProviderStatus& s, std::string& out);
void serialize_provider_status_list(const std::vector<OAuthProviderStatus>& list, std::string& out);
void serialize_provider_info(const OAuthProviderInfo& i, std::string& out);
void serialize_provider_info_list(const std::vector<OAuthProviderInfo>& list, std::string& out);

// Writes one JSON object as compact text, fields in the order they are added.
class ObjectTextWriter {
public:
    explicit ObjectTextWriter(std::string& out);
    ObjectTextWriter& text(std::string_view key, std::string_view value);
    ObjectTextWriter& text(std::string_view key, const std::optional<std::string>& value);
    ObjectTextWriter& boolean(std::string_view key, bool value);
    ObjectTextWriter& unsigned_number(std::string_view key, const std::optional<std::uint64_t>& value);
    void close();

private:
    void key(std::string_view k);
    std::string& out_;
    bool first_ = true;
};

// A text as a JSON string literal (RFC 8259 escapes).
std::string json_string_literal(std::string_view s);

}  // namespace rizu::oauth
