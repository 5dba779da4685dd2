#include "oauth/token_request.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

namespace rizu::oauth {

FormPairs token_form_pairs(const OAuthTokenExchangeRequest& r) {
    std::string grant = r.grant_type.value_or("authorization_code");
    bool refresh = grant == "refresh_token";
    FormPairs pairs;
    pairs.emplace_back("grant_type", grant);
    pairs.emplace_back("client_id", r.client_id);
    if (refresh) {
        if (r.refresh_token && !r.refresh_token->empty()) pairs.emplace_back("refresh_token", *r.refresh_token);
    } else {
        pairs.emplace_back("code", r.code);
        pairs.emplace_back("redirect_uri", r.redirect_uri);
        if (!r.code_verifier.empty()) pairs.emplace_back("code_verifier", r.code_verifier);
    }
    if (r.scope && !r.scope->empty()) pairs.emplace_back("scope", *r.scope);
    return pairs;
}

namespace {
void form_encode_into(std::string_view s, std::string& out) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
            c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
}
}  // namespace

std::string form_urlencode(const FormPairs& pairs) {
    std::string out;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += '&';
        form_encode_into(pairs[i].first, out);
        out += '=';
        form_encode_into(pairs[i].second, out);
    }
    return out;
}

TokenEndpointResponse token_response_from_json(const json& body) {
    TokenEndpointResponse r;
    if (!body.is_object()) return r;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = body.find(key);
        if (it == body.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    r.access_token = text("access_token");
    r.refresh_token = text("refresh_token");
    if (auto it = body.find("expires_in"); it != body.end() && it->is_number_unsigned()) {
        r.expires_in = it->get<std::uint64_t>();
    }
    r.token_type = text("token_type");
    r.scope = text("scope");
    r.error = text("error");
    r.error_description = text("error_description");
    return r;
}

void serialize_token_endpoint_response(const TokenEndpointResponse& r, std::string& out) {
    ObjectTextWriter(out)
        .text("access_token", r.access_token)
        .text("refresh_token", r.refresh_token)
        .unsigned_number("expires_in", r.expires_in)
        .text("token_type", r.token_type)
        .text("scope", r.scope)
        .text("error", r.error)
        .text("error_description", r.error_description)
        .close();
}

namespace {

struct Transfer {
    std::string body;
    // Follows the header blocks: true once the headers of a response that is not followed
    // further (anything but a redirect with a Location) are complete.
    long status = 0;
    bool location = false;
    bool final_headers = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->body.append(data, size * count);
    return size * count;
}

bool starts_with_nocase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = line[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i]) return false;
    }
    return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (starts_with_nocase(line, "http/")) {
        auto space = line.find(' ');
        t->status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        t->location = false;
        t->body.clear();  // a redirect's own body is not the answer
    } else if (starts_with_nocase(line, "location:")) {
        t->location = true;
    } else if (line == "\r\n" || line == "\n") {
        bool redirect = t->status >= 300 && t->status < 400 && t->location;
        if (t->status >= 200 && !redirect) t->final_headers = true;
    }
    return size * count;
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    void operator()(char* s) const { curl_free(s); }
};

}  // namespace

std::variant<TokenEndpointResponse, std::string> request_tokens(const OAuthTokenExchangeRequest& request,
                                                                TokenRequestLimits limits) {
    static const std::string kSendFailed = "HTTP request failed: ";
    static const std::string kParseFailed = "Failed to parse token response: ";
    init_curl_once();

    std::unique_ptr<CURLU, CurlDeleter> url(curl_url());
    if (!url) return kSendFailed + "out of memory";
    if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, request.token_url.c_str(), 0); rc != CURLUE_OK) {
        return kSendFailed + curl_url_strerror(rc);
    }
    // Redirects may not leave the scheme the address started with.
    std::string scheme;
    {
        char* raw = nullptr;
        if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) == CURLUE_OK && raw) {
            std::unique_ptr<char, CurlDeleter> owned(raw);
            scheme = raw;
        }
    }
    if (scheme != "http" && scheme != "https") {
        return kSendFailed + "unsupported URL scheme \"" + scheme + "\": only http and https are allowed";
    }

    std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
    if (!h) return kSendFailed + "out of memory";
    std::string body = form_urlencode(token_form_pairs(request));
    curl_slist* list = nullptr;
    // "Expect:" keeps curl from waiting for a 100 Continue before a larger body.
    for (const char* line : {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json", "Expect:"}) {
        curl_slist* next = curl_slist_append(list, line);
        if (!next) {
            curl_slist_free_all(list);
            return kSendFailed + "out of memory";
        }
        list = next;
    }
    std::unique_ptr<curl_slist, CurlDeleter> headers(list);

    Transfer t;
    char error_text[CURL_ERROR_SIZE] = {0};
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_CURLU, url.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, scheme.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is not the endpoint's
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        std::string why = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc));
        return (t.final_headers ? kParseFailed : kSendFailed) + why;
    }
    try {
        return token_response_from_json(json::parse(t.body));
    } catch (const json::exception& e) {
        return kParseFailed + e.what();
    }
}

}  // namespace rizu::oauth
