// The one registry of commands: every service registers its commands (name, handler) here, and
// the program registers its own. A call takes one road: its name is read once, a service command
// is judged once against the permission tables, its handler runs where it was registered to run,
// and whatever the handler throws becomes the answer in one place.
#pragma once

#include "context/acl.hpp"
#include "core/ipc.hpp"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

namespace rizu {

// One request as its handler sees it.
struct ServiceCall {
    std::string window_label;
    std::string command;  // the part after "|" for a service, the whole name for the program's own
    InvokeArgs args;
    acl::Permit permit;   // what the tables granted (empty for the program's own commands)
    Responder respond;    // the one answer: at once, or later from any thread
};

// Where a handler runs: on the main thread, where requests arrive, or on the thread pool
// (blocking work: files, programs).
enum class RunOn { Main, Pool };

class CommandRegistry {
public:
    // Answers through `call.respond`. What it throws (ArgError: its text; any other exception:
    // what()) becomes the answer.
    using Handler = std::function<void(ServiceCall& call)>;

    // `run_async` runs pool handlers; unset, they run at once on the caller's thread.
    explicit CommandRegistry(std::function<void(Task)> run_async = {});

    // "plugin:<service>|<command>"; the command "*" takes every command of the service that has
    // no handler of its own.
    void add(std::string_view service, std::string_view command, RunOn where, Handler handler);
    // One of the program's own commands (no "plugin:" prefix; the permission tables do not apply).
    void add_program_command(std::string_view name, RunOn where, Handler handler);

    // True when a handler takes `name`.
    bool handles(const CommandName& name) const;

    // Serves one request from the window `window_label`; answers once through `respond`.
    // Main thread. `args` is taken by value: file contents can be large.
    void invoke(const std::string& window_label, const std::string& name, InvokeArgs args, Responder respond);

private:
    struct Entry {
        RunOn where;
        Handler handler;
    };
    const Entry* find(const CommandName& name) const;

    std::function<void(Task)> run_async_;
    std::map<std::string, Entry, std::less<>> entries_;
};

// Runs `body`; when it throws, answers with the text of what it threw. The one place where
// errors become answers.
void answer_errors(const Responder& respond, const std::function<void()>& body);

// A handler from a function of the call that gives the result (a json value or an Answer).
template <typename F>
CommandRegistry::Handler answering(F f) {
    return [f = std::move(f)](ServiceCall& call) {
        if constexpr (std::is_same_v<std::invoke_result_t<F&, ServiceCall&>, Answer>) {
            call.respond(f(call));
        } else {
            call.respond(Answer::success(f(call)));
        }
    };
}

}  // namespace rizu
