// Starting programs from an argument vector (never through a command shell) and collecting what
// they print.
#pragma once

#include <sys/types.h>

#include <functional>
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

// What a caller of run_process may watch while the program runs (any member may be unset).
struct ProcessWatch {
    // The program started: its process id, which is also the id of its own new process group
    // (set: the program and its children can be ended together).
    std::function<void(pid_t)> started;
    // A piece of standard error, as it arrives (also kept in ProcessOutput::err).
    std::function<void(std::string_view)> err_piece;
    // Both outputs have closed; the program has not been reaped yet, so its group id is still
    // taken.
    std::function<void()> ended;
};
// `folder`: an open folder the program starts in instead of `cwd` (-1: none); `input`: an open
// file the program reads as its standard input (-1: closed).
ProcessOutput run_process(const std::vector<std::string>& argv, const std::optional<std::string>& cwd,
                          const std::vector<std::pair<std::string, std::string>>& env, bool inherit,
                          const ProcessWatch& watch, int folder = -1, int input = -1);

// Starts `argv` without waiting for it (its end is collected in the background). Throws
// std::runtime_error when it cannot be started.
void start_detached(const std::vector<std::string>& argv);

}  // namespace rizu::shell
