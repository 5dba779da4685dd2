/*
 * Answers one credential prompt from environment variables. The prompt's opening word picks the
 * variable, the quoted address in it is reduced to an origin, and the value is given out when that
 * origin equals the bound one. Both addresses pass through the same reduction, so letter case,
 * user-info and default ports make no difference. The decision reads its variables through a
 * function argument; the run around it supplies getenv and does the printing.
 */
#include "shell/askpass.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits.h>

namespace rizu {

std::string address_origin(std::string_view url) {
    auto sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return {};
    std::string scheme(url.substr(0, sep));
    std::string_view rest = url.substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return {};
    std::string host(authority), port;
    auto colon = authority.rfind(':');
    // A "]" after the last colon means the colon belongs to a bracketed IPv6 host: "[::1]" has no
    // port, "[::1]:8080" has port 8080.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = std::string(authority.substr(0, colon));
        port = std::string(authority.substr(colon + 1));
    }
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    scheme = lower(scheme);
    host = lower(host);
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::optional<std::string> askpass_answer(std::string_view prompt,
                                          const std::function<std::optional<std::string>(const char*)>& env) {
    const char* variable = nullptr;
    if (prompt.rfind("Username", 0) == 0) variable = "RIZU_GIT_USERNAME";
    else if (prompt.rfind("Password", 0) == 0) variable = "RIZU_GIT_PASSWORD";
    if (!variable) return std::nullopt;
    auto open = prompt.find('\'');
    auto close = prompt.rfind('\'');
    // With a single quote mark both searches land on the same position, which close <= open
    // rejects.
    if (open == std::string_view::npos || close <= open) return std::nullopt;
    const std::string asked = address_origin(prompt.substr(open + 1, close - open - 1));
    const auto bound = env("RIZU_GIT_ORIGIN");
    // Two unreadable addresses would both reduce to empty and compare equal, hence the separate
    // test for empty.
    if (asked.empty() || !bound || address_origin(*bound) != asked) return std::nullopt;
    return env(variable);
}

bool askpass_requested() {
    const char* v = std::getenv("RIZU_ASKPASS");
    return v && std::string_view(v) == "1";
}

int run_askpass(int argc, const char* const* argv) {
    if (argc < 2) return 1;
    auto answer = askpass_answer(argv[1], [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    });
    if (!answer) return 1;
    std::fwrite(answer->data(), 1, answer->size(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

std::string own_executable() {
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned count.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace rizu
