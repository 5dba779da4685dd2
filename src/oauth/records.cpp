/*
 * Turns JSON arguments into OAuth records and writes records back as JSON. On the way in, an _arg
 * function passes its reader to read_arg, the reader has read_fields check the value against a
 * table of fields, and the record is then built from the slots by index. Table order, slot numbers
 * and the record's member order therefore have to change together. Reasons for refusal travel back
 * as text until read_arg throws them. On the way out, records become either json nodes or text
 * appended by ObjectTextWriter, which keeps keys in the order they are written.
 */
#include "oauth/records.hpp"

#include <array>
#include <span>

namespace rizu::oauth {

namespace {

// The Opt kinds accept null, and in an object the key may be left out. In an array their element
// must still be there, if only as null.
enum class Kind { Text, Boolean, OptText, OptBoolean, OptTokens };

struct Field {
    std::string_view key;
    Kind kind;
};

bool is_required(Kind k) { return k == Kind::Text || k == Kind::Boolean; }

// Checks one member against the kind of its field; gives the reason when it is refused.
std::optional<std::string> check_kind(const json& v, Kind k) {
    switch (k) {
        case Kind::Text:
            if (!v.is_string()) return invalid_type(v, "a string");
            break;
        case Kind::Boolean:
            if (!v.is_boolean()) return invalid_type(v, "a boolean");
            break;
        case Kind::OptText:
            if (!v.is_null() && !v.is_string()) return invalid_type(v, "a string");
            break;
        case Kind::OptBoolean:
            if (!v.is_null() && !v.is_boolean()) return invalid_type(v, "a boolean");
            break;
        // Decodes the nested record only to learn whether it is acceptable;
        // deserialize_oauth_result decodes it again to keep it. The recursion ends there, as the
        // token record has no field of this kind.
        case Kind::OptTokens:
            if (!v.is_null()) {
                auto tokens = deserialize_oauth_tokens(v);
                if (auto* reason = std::get_if<std::string>(&tokens)) return *reason;
            }
            break;
    }
    return std::nullopt;
}

// Reads a record's fields from an object (members in key order) or an array (elements in
// field order). On success every slot points at the value met for its field, or is null when
// the field was not met; otherwise the first reason is given.
std::optional<std::string> read_fields(const json& v, std::string_view record,
                                       std::span<const Field> fields,
                                       std::vector<const json*>& slots) {
    // Slots point into v rather than copying, so v must stay alive and unchanged until the record
    // is built.
    slots.assign(fields.size(), nullptr);
    if (v.is_object()) {
        // Unknown members are ignored. A wrong type is reported before an absent field:
        // {"force_reauth":1} is refused for the number, not for the lack of a provider.
        for (auto it = v.begin(); it != v.end(); ++it) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (it.key() != fields[i].key) continue;
                if (auto reason = check_kind(it.value(), fields[i].kind)) return reason;
                slots[i] = &it.value();
                break;
            }
        }
        // Runs in table order, so an empty object given for OAuthTokens names access_token first.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (is_required(fields[i].kind) && !slots[i]) {
                return "missing field `" + std::string(fields[i].key) + "`";
            }
        }
        return std::nullopt;
    }
    if (v.is_array()) {
        // With two fields, ["x"] passes element 0 and stops at i = 1 with "invalid length 1",
        // while [5] is refused for its type before the length matters.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i >= v.size()) {
                return "invalid length " + std::to_string(i) + ", expected struct " +
                       std::string(record) + " with " + std::to_string(fields.size()) + " elements";
            }
            if (auto reason = check_kind(v[i], fields[i].kind)) return reason;
            slots[i] = &v[i];
        }
        // Reached only when all fields were accepted, so ["x",null,1] for two fields gives
        // "invalid length 3".
        if (v.size() > fields.size()) {
            return "invalid length " + std::to_string(v.size()) + ", expected fewer elements in array";
        }
        return std::nullopt;
    }
    return invalid_type(v, "struct " + std::string(record));
}

// Like bool_of, needs a slot that is set. This holds for required fields once read_fields has
// succeeded, and these helpers must not be called before that.
std::string text_of(const json* slot) { return slot->get<std::string>(); }
bool bool_of(const json* slot) { return slot->get<bool>(); }

// An absent key and an explicit null both become nullopt, so later code cannot tell them apart.
std::optional<std::string> opt_text_of(const json* slot) {
    if (!slot || slot->is_null()) return std::nullopt;
    return slot->get<std::string>();
}

std::optional<bool> opt_bool_of(const json* slot) {
    if (!slot || slot->is_null()) return std::nullopt;
    return slot->get<bool>();
}

// The one place where a reason becomes an exception, worded with the command and argument it
// belongs to. T follows from the reader passed in, and the record owns copies of its values.
template <class T>
T read_arg(const InvokeArgs& args, std::string_view command, std::string_view key,
           Read<T> (*reader)(const json&)) {
    const json* v = lookup_arg(args, command, key, false);
    auto read = reader(*v);
    if (auto* reason = std::get_if<std::string>(&read)) throw arg_error(command, key, *reason);
    return std::get<T>(std::move(read));
}

}  // namespace

// {"provider":"x"} fills slot 0 and leaves slot 1 null, so force_reauth comes out as nullopt
// rather than false; the default is chosen by the command.
Read<OAuthAuthRequest> deserialize_oauth_auth_request(const json& v) {
    static constexpr std::array<Field, 2> fields{{{"provider", Kind::Text}, {"force_reauth", Kind::OptBoolean}}};
    std::vector<const json*> s;
    if (auto reason = read_fields(v, "OAuthAuthRequest", fields, s)) return *reason;
    return OAuthAuthRequest{text_of(s[0]), opt_bool_of(s[1])};
}

Read<OAuthLogoutRequest> deserialize_oauth_logout_request(const json& v) {
    static constexpr std::array<Field, 2> fields{{{"provider", Kind::Text}, {"revoke_tokens", Kind::OptBoolean}}};
    std::vector<const json*> s;
    if (auto reason = read_fields(v, "OAuthLogoutRequest", fields, s)) return *reason;
    return OAuthLogoutRequest{text_of(s[0]), opt_bool_of(s[1])};
}

// Only refresh_token may be absent or null. expires_at is taken as any string, and its format is
// not checked here.
Read<OAuthTokens> deserialize_oauth_tokens(const json& v) {
    static constexpr std::array<Field, 5> fields{{{"access_token", Kind::Text},
                                                  {"refresh_token", Kind::OptText},
                                                  {"expires_at", Kind::Text},
                                                  {"scope", Kind::Text},
                                                  {"token_type", Kind::Text}}};
    std::vector<const json*> s;
    if (auto reason = read_fields(v, "OAuthTokens", fields, s)) return *reason;
    return OAuthTokens{text_of(s[0]), opt_text_of(s[1]), text_of(s[2]), text_of(s[3]), text_of(s[4])};
}

// The fields are not compared with each other: success may be true without tokens, or false
// without an error.
Read<OAuthResult> deserialize_oauth_result(const json& v) {
    static constexpr std::array<Field, 5> fields{{{"success", Kind::Boolean},
                                                  {"provider", Kind::Text},
                                                  {"tokens", Kind::OptTokens},
                                                  {"error", Kind::OptText},
                                                  {"error_description", Kind::OptText}}};
    std::vector<const json*> s;
    if (auto reason = read_fields(v, "OAuthResult", fields, s)) return *reason;
    OAuthResult r{bool_of(s[0]), text_of(s[1]), std::nullopt, opt_text_of(s[3]), opt_text_of(s[4])};
    // The std::get cannot meet a reason here, since check_kind has already decoded this same value
    // successfully.
    if (s[2] && !s[2]->is_null()) r.tokens = std::get<OAuthTokens>(deserialize_oauth_tokens(*s[2]));
    return r;
}

// The first five texts are required whichever grant_type is given, even for a request that carries
// a refresh_token. They may be empty strings, because only the type is checked.
Read<OAuthTokenExchangeRequest> deserialize_oauth_token_exchange_request(const json& v) {
    static constexpr std::array<Field, 8> fields{{{"code", Kind::Text},
                                                  {"redirect_uri", Kind::Text},
                                                  {"code_verifier", Kind::Text},
                                                  {"client_id", Kind::Text},
                                                  {"token_url", Kind::Text},
                                                  {"scope", Kind::OptText},
                                                  {"grant_type", Kind::OptText},
                                                  {"refresh_token", Kind::OptText}}};
    std::vector<const json*> s;
    if (auto reason = read_fields(v, "OAuthTokenExchangeRequest", fields, s)) return *reason;
    return OAuthTokenExchangeRequest{text_of(s[0]),    text_of(s[1]),    text_of(s[2]),
                                     text_of(s[3]),    text_of(s[4]),    opt_text_of(s[5]),
                                     opt_text_of(s[6]), opt_text_of(s[7])};
}

// The command and key given here serve both the lookup and the error text, so they must match the
// names the caller uses.
OAuthAuthRequest oauth_auth_request_arg(const InvokeArgs& args) {
    return read_arg(args, "oauth_authenticate", "request", deserialize_oauth_auth_request);
}

OAuthLogoutRequest oauth_logout_request_arg(const InvokeArgs& args) {
    return read_arg(args, "oauth_logout", "request", deserialize_oauth_logout_request);
}

OAuthResult oauth_result_arg(const InvokeArgs& args) {
    return read_arg(args, "oauth_complete_flow", "result", deserialize_oauth_result);
}

OAuthTokenExchangeRequest oauth_token_exchange_request_arg(const InvokeArgs& args) {
    return read_arg(args, "oauth_exchange_code", "request", deserialize_oauth_token_exchange_request);
}

json serialize_oauth_tokens(const OAuthTokens& t) {
    json o = json::object();
    o["access_token"] = t.access_token;
    o["refresh_token"] = optional_text_node(t.refresh_token);
    o["expires_at"] = t.expires_at;
    o["scope"] = t.scope;
    o["token_type"] = t.token_type;
    return o;
}

json serialize_oauth_result(const OAuthResult& r) {
    json o = json::object();
    o["success"] = r.success;
    o["provider"] = r.provider;
    // Both branches must have the type json, hence the explicit null. The key is written even when
    // there are no tokens.
    o["tokens"] = r.tokens ? serialize_oauth_tokens(*r.tokens) : json(nullptr);
    o["error"] = optional_text_node(r.error);
    o["error_description"] = optional_text_node(r.error_description);
    return o;
}

std::string json_string_literal(std::string_view s) {
    // Compact output without escaping non-ASCII text. The replace handler puts U+FFFD in place of
    // invalid UTF-8, where the default handler would throw. A quote inside the text is escaped, so
    // a"b becomes "a\"b".
    return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Appends to what out already holds, which lets serialize_list place objects one after another in
// one string. The closing brace comes only from close(), which must be the last call.
ObjectTextWriter::ObjectTextWriter(std::string& out) : out_(out) { out_ += '{'; }

// The comma goes before a key, not after a value, so the last member needs no special treatment.
// Each value must follow its key directly.
void ObjectTextWriter::key(std::string_view k) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += json_string_literal(k);
    out_ += ':';
}

ObjectTextWriter& ObjectTextWriter::text(std::string_view k, std::string_view value) {
    key(k);
    out_ += json_string_literal(value);
    return *this;
}

ObjectTextWriter& ObjectTextWriter::text(std::string_view k, const std::optional<std::string>& value) {
    // The explicit view selects the overload above. A plain std::string converts equally well to
    // either parameter type and would be ambiguous, which is why the callers below wrap their
    // strings too.
    if (value) return text(k, std::string_view(*value));
    key(k);
    out_ += "null";
    return *this;
}

ObjectTextWriter& ObjectTextWriter::boolean(std::string_view k, bool value) {
    key(k);
    out_ += value ? "true" : "false";
    return *this;
}

// An absent number becomes null, so it stays distinct from 0.
ObjectTextWriter& ObjectTextWriter::unsigned_number(std::string_view k,
                                                    const std::optional<std::uint64_t>& value) {
    key(k);
    out_ += value ? std::to_string(*value) : std::string("null");
    return *this;
}

void ObjectTextWriter::close() { out_ += '}'; }

void serialize_provider_status(const OAuthProviderStatus& s, std::string& out) {
    ObjectTextWriter(out)
        .text("provider", std::string_view(s.provider))
        .boolean("is_authenticated", s.is_authenticated)
        .text("expires_at", s.expires_at)
        .text("last_refresh", s.last_refresh)
        .close();
}

// A record with the name a, the display name A and enabled set gives
// {"name":"a","display_name":"A","enabled":true}, with the keys in call order.
void serialize_provider_info(const OAuthProviderInfo& i, std::string& out) {
    ObjectTextWriter(out)
        .text("name", std::string_view(i.name))
        .text("display_name", std::string_view(i.display_name))
        .boolean("enabled", i.enabled)
        .close();
}

namespace {
// Writes the separators itself and leaves the elements to write, which must append to out and not
// replace it. An empty list gives "[]", and two elements have one comma between them.
template <class T>
void serialize_list(const std::vector<T>& list, std::string& out, void (*write)(const T&, std::string&)) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        write(list[i], out);
    }
    out += ']';
}
}  // namespace

void serialize_provider_status_list(const std::vector<OAuthProviderStatus>& list, std::string& out) {
    serialize_list(list, out, serialize_provider_status);
}

void serialize_provider_info_list(const std::vector<OAuthProviderInfo>& list, std::string& out) {
    serialize_list(list, out, serialize_provider_info);
}

}  // namespace rizu::oauth
