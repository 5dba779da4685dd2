// git's credential helper: the program started by git (GIT_ASKPASS) with RIZU_ASKPASS=1 and git's
// prompt as its one argument. It answers from RIZU_GIT_USERNAME / RIZU_GIT_PASSWORD, and only for
// the origin in RIZU_GIT_ORIGIN: credentials are never offered to another origin.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rizu {

// "scheme://host[:port]" of an address: lower case, user-info and default ports (80, 443)
// dropped; empty when the text holds no such address.
std::string address_origin(std::string_view url);

// What to print for git's `prompt` ("Username for 'https://host': ", "Password for
// 'https://user@host': "), reading the variables through `env`; nullopt: answer nothing.
std::optional<std::string> askpass_answer(std::string_view prompt,
                                          const std::function<std::optional<std::string>(const char*)>& env);

// True when the process was started as git's credential helper.
bool askpass_requested();

// The helper's whole run: prints the answer and a line feed and gives 0, or prints nothing and
// gives 1. Never logs.
int run_askpass(int argc, const char* const* argv);

// The running program's own path (for GIT_ASKPASS); empty when unknown.
std::string own_executable();

}  // namespace rizu
