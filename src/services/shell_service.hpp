// The shell service: opening addresses with the system opener and running the scoped program.
// Programs always start from an argument vector, never through a command shell.
#pragma once

#include "context/acl.hpp"
#include "core/ipc.hpp"
#include "services/registry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rizu::shell {

struct ProcessOutput {
    std::optional<int> code;    // exit status, when the program exited
    std::optional<int> signal;  // the signal that ended it, otherwise
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] looked up on PATH) with standard input closed, in `cwd` when given, with
// the environment of this process plus `env` (later entries win), or with `env` alone when
// `inherit` is false. Waits for the end and captures both outputs. Throws std::runtime_error
// when the program cannot be started.
ProcessOutput run_process(const std::vector<std::string>& argv, const std::optional<std::string>& cwd,
                          const std::vector<std::pair<std::string, std::string>>& env, bool inherit = true);

// Starts `argv` without waiting for it (its end is collected in the background). Throws
// std::runtime_error when it cannot be started.
void start_detached(const std::vector<std::string>& argv);

// The rule an address must meet for `open`: "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+".
bool may_open(std::string_view address);

// `open` {path}: hands the address to `opener` (the system opener's argument vector, the address
// appended). Throws std::runtime_error for a refused address or a failed start.
json open(const InvokeArgs& args, const std::vector<std::string>& opener);

// `execute` {program, args, options: {cwd, env}}: runs a program of the permit's scope, waits and
// answers {code, signal, stdout, stderr}. git runs only as services/git_guard.hpp allows. Blocking: registered to run on the thread pool.
// `askpass` is the shell's own credential helper for git (empty: none).
json execute(const InvokeArgs& args, const acl::Permit& permit, const std::string& askpass = {});

// Registers "plugin:shell|execute" (on the thread pool, with the credential helper `askpass`) and
// "plugin:shell|open" (with `opener`).
void register_service(CommandRegistry& registry, std::vector<std::string> opener, std::string askpass = {});

}  // namespace rizu::shell
