// What the shell service lets `git` do: the subcommands and options the git features use, a
// fixed environment, and a working folder that is a repository (or, for clone and init, an
// existing folder). Everything else is refused before git starts.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rizu::shell {

using Environment = std::vector<std::pair<std::string, std::string>>;

// nullopt when git may run with `args` (everything after the program name) in `cwd`; otherwise
// the reason, starting "git call refused: ".
std::optional<std::string> git_call_refusal(const std::vector<std::string>& args,
                                            const std::optional<std::string>& cwd);

// The whole environment git starts with: HOME, PATH, TMPDIR, XDG_CONFIG_HOME, SSH_AUTH_SOCK and
// the locale taken from this process; the caller's locale, author and committer names and the
// credential variables RIZU_GIT_*; GIT_TERMINAL_PROMPT=0 and GIT_ALLOW_PROTOCOL fixed. When the
// caller hands credentials (RIZU_GIT_USERNAME or RIZU_GIT_PASSWORD) and `askpass` names the
// shell's own helper, git asks that helper (GIT_ASKPASS, with RIZU_ASKPASS=1); the caller never
// names a program. Throws std::runtime_error naming the first variable the caller may not set.
Environment git_environment(const Environment& requested, const std::string& askpass = {});

}  // namespace rizu::shell
