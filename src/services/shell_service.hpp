// The shell service: opening addresses with the system opener and running the scoped program.
// Programs always start from an argument vector, never through a command shell.
#pragma once

#include "context/acl.hpp"
#include "core/ipc.hpp"
#include "core/process.hpp"
#include "services/registry.hpp"

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rizu {
class Dialogs;
struct PageQuestions;
}  // namespace rizu

namespace rizu::fs {
class FileScope;
}

namespace rizu::shell {

class RepoTrust;
struct CloneFolder;

// The executes started with a stream id that still run, each with its program's process group.
// Any thread.
class RunningStreams {
public:
    // Takes `id` for a program about to start; false when a running execute holds it.
    bool claim(const std::string& id);
    // The program of `id` runs as the process group `group`; ends it at once when a stop was
    // asked before it started.
    void started(const std::string& id, pid_t group);
    // Gives `id` back (its program's output has ended).
    void release(const std::string& id);
    // Sends SIGTERM to the program of `id` and its children; false when no execute holds `id`.
    bool stop(const std::string& id);

private:
    struct Entry {
        pid_t group = 0;       // 0 until the program runs
        bool stop_asked = false;
    };
    std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> running_;
};


// The rule an address must meet for `open`: "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+".
bool may_open(std::string_view address);

// `open` {path}: hands the address to `opener` (the system opener's argument vector, the address
// appended). Throws std::runtime_error for a refused address or a failed start.
json open(const InvokeArgs& args, const std::vector<std::string>& opener);

// Where `execute` sends what a program started with a stream id writes while it runs.
struct StreamSink {
    RunningStreams* streams = nullptr;
    EmitFn emit;  // "git-output" {id, text}
};

// `execute` {program, args, options: {cwd, env, streamId}}: runs a program of the permit's scope,
// waits and answers {code, signal, stdout, stderr}. git runs only as git/git_guard.hpp
// allows, reaching only what `scope` lets the page reach. Blocking: registered to run on the thread pool. `askpass` is the shell's own credential
// helper for git (empty: none). With a streamId (and `sink.streams`), the program runs in its own
// process group that `kill` can end, and each piece of its standard error is emitted as
// "git-output" {id, text} while it runs, cut after the last line end ("\r" or "\n") it holds.
// git starts only in a repository `trust` holds trusted; one that clone or init made succeeds
// becomes trusted. `asked`: for a clone the user said yes to, the folder its question named.
json execute(const InvokeArgs& args, const acl::Permit& permit, const fs::FileScope& scope, RepoTrust& trust,
             const std::string& askpass = {}, const StreamSink& sink = {}, const CloneFolder* asked = nullptr);

// `kill` {streamId}: ends the running execute started with that stream id (SIGTERM to its process
// group); its execute then answers with the signal. An id no running execute holds is an error.
json kill(const InvokeArgs& args, RunningStreams& streams);

// How a clone the page starts asks the user first: a native question (clone_question) on
// `dialogs` (none: no clone runs), shown only as `questions` allows (none: a set of its own); after
// a yes the clone runs on `run_async` (unset: at once), after a no nothing is fetched or made.
struct CloneAsking {
    Dialogs* dialogs = nullptr;
    std::shared_ptr<PageQuestions> questions;
    std::function<void(Task)> run_async;
};

// The answer to a clone the user said no to.
inline constexpr const char* kCloneCancelled = "the clone was cancelled: nothing was fetched and no folder was made";

// Registers "plugin:shell|execute" (on the thread pool, with the credential helper `askpass`;
// streams emitted through `emit`; git reaching what `scope` lets the page reach, none: no folder;
// running in the repositories `trust` holds, none: only those it makes itself),
// "plugin:shell|kill" and "plugin:shell|open" (with `opener`). A git clone first asks the user as
// `asking` says, with the words in the language whose code is the option `language`.
void register_service(CommandRegistry& registry, std::vector<std::string> opener, std::string askpass = {},
                      EmitFn emit = {}, std::shared_ptr<const fs::FileScope> scope = nullptr,
                      std::shared_ptr<RepoTrust> trust = nullptr, CloneAsking asking = {});

}  // namespace rizu::shell
