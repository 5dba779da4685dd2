/*
 * Turns a token exchange record into a URL-encoded form, posts it with libcurl and reads the JSON
 * answer. request_tokens drives it all: check_target approves the address before anything is sent,
 * on_header and on_body collect each response in one Transfer, and a loop follows redirects by
 * hand, checking every new address the same way. Failures come back as text whose prefix depends
 * on how far the exchange got. An error reported by the endpoint in JSON is not such a failure: it
 * arrives in the response's own error members.
 */
#include "oauth/token_request.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

namespace rizu::oauth {

// A refresh leaves out the code, redirect address and verifier even when the record holds them. A
// code exchange sends code and redirect_uri even when empty, while an empty verifier, scope or
// refresh token is dropped rather than sent as a blank field.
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
    // The bytes are taken as unsigned because c >> 4 indexes the digit table, and a negative char
    // would index before it. "a b&" becomes "a+b%26": 0x26 splits into the digits 2 and 6.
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
    // Valid JSON that is not an object, such as an array, gives a response with every member
    // absent, not an error.
    if (!body.is_object()) return r;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = body.find(key);
        if (it == body.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    r.access_token = text("access_token");
    r.refresh_token = text("refresh_token");
    // Only a non-negative JSON integer counts: 3600 is taken, while "3600", -1 and 3600.0 leave
    // expires_in absent.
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

// One response: its body (at most kMaxTokenAnswer bytes) and whether its headers were complete.
struct Transfer {
    std::string body;
    long status = 0;
    bool headers_done = false;
    bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // The size is tested before appending, so the body never grows past the limit; exactly
    // kMaxTokenAnswer bytes still pass. too_large lets request_tokens tell this stop from other
    // write errors.
    if (t->body.size() + size * count > kMaxTokenAnswer) {
        t->too_large = true;
        return 0;  // ends the transfer with a write error
    }
    t->body.append(data, size * count);
    return size * count;
}

// Only the line is folded to lower case, so the prefix must be given in lower case.
bool starts_with_nocase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
    }
    return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // A status line opens each header block, so a final answer after an interim one overwrites its
    // status. "HTTP/1.1 200 OK" gives the three characters after the first space, 200. They are
    // copied into a string because strtol needs a terminating zero, which curl's header data does
    // not have.
    if (starts_with_nocase(line, "http/")) {
        auto space = line.find(' ');
        t->status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        t->headers_done = false;
    } else if ((line == "\r\n" || line == "\n") && t->status >= 200) {
        t->headers_done = true;  // an interim 1xx block is not the answer
    }
    return size * count;
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One deleter for all curl handles: the pointer type held by the unique_ptr picks the matching
// release function.
struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    void operator()(char* s) const { curl_free(s); }
};

// Gives one part of the address in lower case, so that schemes and hosts compare equal whatever
// their spelling, or an empty string when the part is missing. curl allocates the text, hence the
// owning pointer.
std::string url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || !raw) return {};
    std::unique_ptr<char, CurlDeleter> owned(raw);
    std::string text(raw);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "localhost", 127.0.0.0/8, ::1 and ::ffff:127.0.0.0/104: addresses that never leave this computer.
bool loopback_host(std::string host) {
    // Names are not resolved: any name but "localhost" fails the address parsing below and counts
    // as remote, even if it would resolve to 127.0.0.1.
    if (host == "localhost") return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        // inet_pton does not accept a zone suffix, so it is cut off first.
        if (auto zone = host.find('%'); zone != std::string::npos) host.resize(zone);
        in6_addr a{};
        if (inet_pton(AF_INET6, host.c_str(), &a) != 1) return false;
        // In a mapped address the IPv4 part starts at byte 12, so that byte is the 127 of
        // 127.0.0.1.
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// An address checked before it is asked: https anywhere, http only on loopback.
struct Target {
    std::string origin;   // "scheme://host:port"
    std::string refused;  // why it may not be asked; empty when it may
};

Target check_target(CURLU* url) {
    std::string scheme = url_part(url, CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        return {{}, "unsupported URL scheme \"" + scheme + "\": only http and https are allowed"};
    }
    std::string host = url_part(url, CURLUPART_HOST);
    if (scheme == "http" && !loopback_host(host)) {
        return {{}, "refused plain http to \"" + host + "\": only https, or http to this computer, is allowed"};
    }
    // The port is always written out, so that an https address without a port and the same one
    // with :443 have equal origins.
    return {scheme + "://" + host + ":" + url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT), {}};
}

// Hops count from 0, so ten redirects are followed, eleven requests in all, and the eleventh
// redirect is an error.
constexpr int kMaxRedirects = 10;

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
    Target target = check_target(url.get());
    if (!target.refused.empty()) return kSendFailed + target.refused;
    // The first scheme binds the whole chain: even a redirect from http on loopback to https is
    // refused below.
    const std::string scheme = url_part(url.get(), CURLUPART_SCHEME);

    std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
    if (!h) return kSendFailed + "out of memory";
    // curl keeps only a pointer to this text, so it must live until the last transfer is done.
    std::string body = form_urlencode(token_form_pairs(request));
    curl_slist* list = nullptr;
    // "Expect:" keeps curl from waiting for a 100 Continue before a larger body.
    for (const char* line : {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json", "Expect:"}) {
        // A failed append returns null and leaves the old list allocated, so the result is checked
        // before list is replaced.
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
    // Redirects are followed here, one by one, so that each new address is checked first.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // This refuses an answer whose announced length is too large; on_body covers those that
    // announce none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxTokenAnswer));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is not the endpoint's
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

    // One deadline covers all hops: if the first request took 12 of 60 seconds, the next gets
    // 48000 ms.
    const auto deadline = std::chrono::steady_clock::now() + limits.total;
    bool post = true;
    for (int hop = 0;; ++hop) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // At least 1 ms, because curl takes 0 as no time limit at all.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
        curl_easy_setopt(c, CURLOPT_CURLU, url.get());
        // Each hop starts empty, so a redirect's body neither mixes with the final answer nor
        // counts towards its limit. Assigning in place keeps the address given to the callbacks
        // valid.
        t = Transfer{};
        error_text[0] = 0;
        CURLcode rc = curl_easy_perform(c);
        // Tested before the general failure, since a stop by on_body also shows up as an error
        // code.
        if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
            return kParseFailed + "the answer is larger than " + std::to_string(kMaxTokenAnswer / (1024 * 1024)) + " MiB";
        }
        if (rc != CURLE_OK) {
            std::string why = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc));
            return (t.headers_done ? kParseFailed : kSendFailed) + why;
        }
        // The text belongs to the curl handle and is used before the next transfer. A redirect
        // status without a Location header leaves it null, and the response is then read as the
        // answer.
        char* location = nullptr;
        bool redirect = (t.status == 301 || t.status == 302 || t.status == 303 || t.status == 307 || t.status == 308) &&
                        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location;
        if (!redirect) break;
        if (hop == kMaxRedirects) return kSendFailed + "more than " + std::to_string(kMaxRedirects) + " redirects";
        std::string from = target.origin;
        if (CURLUcode urc = curl_url_set(url.get(), CURLUPART_URL, location, 0); urc != CURLUE_OK) {
            return kSendFailed + "redirect to an unusable address: " + curl_url_strerror(urc);
        }
        target = check_target(url.get());
        if (!target.refused.empty()) return kSendFailed + target.refused;
        if (url_part(url.get(), CURLUPART_SCHEME) != scheme) {
            return kSendFailed + "refused a redirect from " + scheme + " to another scheme";
        }
        // 307 and 308 send the form again; the code and verifier go nowhere but where they were sent.
        bool keeps_body = post && (t.status == 307 || t.status == 308);
        // Once a hop has turned into a GET, a later 307 may lead to another origin, as there is no
        // form left to send.
        if (keeps_body && target.origin != from) {
            return kSendFailed + "refused a redirect that would send the request to another origin (" +
                   target.origin + ")";
        }
        if (post && !keeps_body) {
            post = false;  // 301, 302 and 303 continue as a GET without the form, as browsers do
            curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        }
    }
    try {
        // The HTTP status is not consulted: a 400 with {"error":"invalid_grant"} gives a response
        // with error set. An empty or non-JSON body throws and becomes the parse error text.
        return token_response_from_json(json::parse(t.body));
    } catch (const json::exception& e) {
        return kParseFailed + e.what();
    }
}

}  // namespace rizu::oauth
