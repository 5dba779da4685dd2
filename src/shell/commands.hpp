// The table of the program's own commands: dispatch by exact name, argument decoding, and the
// three shell commands. Service commands ("plugin:...") are routed elsewhere.
#pragma once

#include "oauth/commands.hpp"
#include "core/ipc.hpp"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rizu {

namespace oauth { class OAuthManagerState; }

// What the commands may use.
struct CommandEnv {
    std::vector<std::string> args;                    // the process's command line, as text
    std::shared_ptr<oauth::OAuthManagerState> oauth_state;
    oauth::OAuthEnv oauth;                            // emit + the thread pool
};

enum class CommandRun { Sync, Async };

struct CommandInfo {
    std::string_view name;
    CommandRun run;
};

// The nineteen names, in the order of their lengths.
const std::array<CommandInfo, 19>& command_table();

// Takes the request when `name` is in the table (5 to 24 characters, exact bytes) and answers it
// through `respond` (sync commands before returning, async ones when their task ends). Gives
// false when the name is not in the table; the caller then answers "Command <name> not found".
bool app_invoke_handler(const std::string& name, const InvokeArgs& args, const CommandEnv& env,
                        Responder respond);

// The bodies of the shell commands.
std::string greet(const std::string& name);
json get_command_line_args(const std::vector<std::string>& args);
json open_file_from_args(const std::vector<std::string>& args);

}  // namespace rizu
