#include "shell/commands.hpp"

#include "shell/hooks.hpp"

#include <algorithm>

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

json get_command_line_args(const std::vector<std::string>& args) { return json(args); }

json open_file_from_args(const std::vector<std::string>& args) {
    return optional_text_node(first_document_arg(args));
}

namespace {

Answer run_sync(std::string_view name, const InvokeArgs& args, const CommandEnv& env) {
    if (name == "greet") return Answer::success(greet(arg_string(args, "greet", "name")));
    if (name == "get_command_line_args") return Answer::success(get_command_line_args(env.args));
    return Answer::success(open_file_from_args(env.args));  // open_file_from_args
}

}  // namespace

bool app_invoke_handler(const std::string& name, const InvokeArgs& args, const CommandEnv& env,
                        Responder respond) {
    if (name.size() < 5 || name.size() > 24) return false;
    const auto& table = command_table();
    auto row = std::find_if(table.begin(), table.end(),
                            [&](const CommandInfo& c) { return c.name.size() == name.size() && c.name == name; });
    if (row == table.end()) return false;

    try {
        if (row->run == CommandRun::Sync) {
            respond(run_sync(row->name, args, env));
        } else if (env.oauth_state) {
            oauth::invoke_oauth_command(row->name, args, *env.oauth_state, env.oauth, respond);
        } else {
            respond(Answer::failure("state not managed for field `state` on command `" + name + "`"));
        }
    } catch (const ArgError& e) {
        respond(Answer::failure(e.text));
    }
    return true;
}

}  // namespace rizu
