/*
 * Registers the program's own commands and holds the bodies of the synchronous ones. Registration
 * moves the environment into one shared object, which the handlers that need it keep alive after
 * the function returns. Synchronous handlers hand back their result through answering(), while
 * sign-in handlers pass the call's respond function on to the oauth code. The table drives the
 * asynchronous registrations; synchronous commands are registered by hand, so a new Sync row needs
 * its own call here.
 */
#include "shell/commands.hpp"

#include "core/utf8.hpp"
#include "shell/hooks.hpp"

#include <memory>
#include <stdexcept>

namespace rizu {

const std::array<CommandInfo, 19>& command_table() {
    static constexpr std::array<CommandInfo, 19> table = {{
        {"greet", CommandRun::Sync},
        {"oauth_logout", CommandRun::Async},
        {"oauth_get_status", CommandRun::Async},
        {"oauth_authenticate", CommandRun::Async},
        {"oauth_handle_error", CommandRun::Async},
        {"oauth_clear_errors", CommandRun::Async},
        {"oauth_start_server", CommandRun::Async},
        {"open_file_from_args", CommandRun::Sync},
        {"oauth_get_providers", CommandRun::Async},
        {"oauth_complete_flow", CommandRun::Async},
        {"oauth_exchange_code", CommandRun::Async},
        {"oauth_get_all_status", CommandRun::Async},
        {"oauth_refresh_tokens", CommandRun::Async},
        {"oauth_get_last_error", CommandRun::Async},
        {"get_command_line_args", CommandRun::Sync},
        {"oauth_get_flow_status", CommandRun::Async},
        {"oauth_validate_config", CommandRun::Async},
        {"oauth_get_config_status", CommandRun::Async},
        {"oauth_update_flow_status", CommandRun::Async},
    }};
    return table;
}

std::string greet(const std::string& name) {
    return "Hello, " + name + "! You've been greeted from the native side of RizuRazede!";
}

json get_command_line_args(const std::vector<std::string>& args) {
    json list = json::array();
    for (const std::string& a : args) list.push_back(utf8_lossy(a));
    return list;
}

Answer open_file_from_args(const std::vector<std::string>& args) {
    // No document is a success with an empty result, while a document that is refused is a failure
    // carrying the reason. The search stops at the first match, so a refused first document is not
    // replaced by a later one.
    std::optional<std::string> doc = first_document_arg(args);
    if (doc) {
        if (std::optional<std::string> refusal = document_path_refusal(*doc)) return Answer::failure(*refusal);
    }
    return Answer::success(optional_text_node(doc));
}

void register_program_commands(CommandRegistry& registry, CommandEnv env) {
    auto shared = std::make_shared<const CommandEnv>(std::move(env));
    registry.add_program_command("greet", RunOn::Main, answering([](ServiceCall& c) {
        return greet(arg_string(c.args, "greet", "name"));
    }));
    registry.add_program_command("get_command_line_args", RunOn::Main,
                                 answering([shared](ServiceCall&) { return get_command_line_args(shared->args); }));
    registry.add_program_command("open_file_from_args", RunOn::Main,
                                 answering([shared](ServiceCall&) { return open_file_from_args(shared->args); }));
    // The interface says whether its document has unsaved changes; a close then waits for it.
    auto guard = shared->close_guard ? shared->close_guard : std::make_shared<CloseGuard>();
    // If the environment brought no guard, the command writes to a private one: the call still
    // succeeds, but no window hook sees the value.
    registry.add_program_command("set_unsaved_changes", RunOn::Main, answering([guard](ServiceCall& c) {
        // A missing flag counts as false, which lets the window close.
        guard->unsaved = arg_opt_bool(c.args, "set_unsaved_changes", "unsaved").value_or(false);
        return json(nullptr);
    }));
    // The sign-in commands decode their arguments at once and run their bodies on the pool.
    for (const CommandInfo& row : command_table()) {
        // The Sync rows were registered above with their own bodies.
        if (row.run != CommandRun::Async) continue;
        // The name is captured as a view; it stays valid because the table is static and its names
        // are string literals.
        registry.add_program_command(row.name, RunOn::Main, [shared, name = row.name](ServiceCall& c) {
            // The state is checked when the command is called, so registration works without one.
            if (!shared->oauth_state)
                throw std::runtime_error("state not managed for field `state` on command `" + std::string(name) + "`");
            oauth::invoke_oauth_command(name, c.args, *shared->oauth_state, shared->oauth, c.respond);
        });
    }
}

}  // namespace rizu
