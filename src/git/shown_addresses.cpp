#include "git/shown_addresses.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace rizu::shell {
namespace {

bool scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
}

// Where an address ends in a text: a character no address holds unescaped.
bool ends_address(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || c == '"' || c == '<' || c == '>' || c == '`';
}

// What closes an address in a message, kept after a dropped query.
bool closing(char c) {
    return std::string_view("'\":,;.)]}!").find(c) != std::string_view::npos;
}

// The schemes whose user part is a login name, never a secret.
bool ssh_scheme(std::string_view scheme) {
    std::string lower(scheme);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "ssh" || lower == "git+ssh" || lower == "ssh+git";
}

}  // namespace

std::string without_credentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;  // text before this is in `out`
    for (;;) {
        const std::size_t sep = text.find("://", done);
        if (sep == std::string_view::npos) break;
        // The scheme: a letter, then letters, digits, '+', '.' and '-'.
        std::size_t start = sep;
        while (start > done && scheme_char(text[start - 1])) --start;
        while (start < sep && !std::isalpha(static_cast<unsigned char>(text[start]))) ++start;
        const std::size_t after = sep + 3;
        if (start == sep) {
            out.append(text.substr(done, after - done));
            done = after;
            continue;
        }
        std::size_t end = after;
        while (end < text.size() && !ends_address(text[end])) ++end;
        const std::string_view address = text.substr(after, end - after);

        out.append(text.substr(done, after - done));
        // The user part: up to the last '@' before the path.
        std::size_t host = 0;
        const std::size_t path = std::min(address.find('/'), address.size());
        if (const std::size_t at = address.substr(0, path).rfind('@'); at != std::string_view::npos) {
            const std::string_view user = address.substr(0, at);
            const bool login = ssh_scheme(text.substr(start, sep - start)) && !user.empty() &&
                               user.find(':') == std::string_view::npos;
            if (login) out.append(user).append("@");
            host = at + 1;
        }
        const std::string_view rest = address.substr(host);
        const std::size_t query = rest.find_first_of("?#");
        if (query == std::string_view::npos) {
            out.append(rest);
        } else {
            std::size_t tail = rest.size();
            while (tail > query + 1 && closing(rest[tail - 1])) --tail;
            out.append(rest.substr(0, query)).append(rest.substr(tail));
        }
        done = end;
    }
    out.append(text.substr(done));
    return out;
}

}  // namespace rizu::shell
