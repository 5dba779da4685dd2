// The table of the program's own commands, registered by exact name beside the services, and the
// three shell commands.
#pragma once

#include "oauth/commands.hpp"
#include "core/ipc.hpp"
#include "services/registry.hpp"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rizu {

namespace oauth { class OAuthManagerState; }
struct CloseGuard;

// What the commands may use.
struct CommandEnv {
    std::vector<std::string> args;                    // the process's command line, as text
    std::shared_ptr<oauth::OAuthManagerState> oauth_state;
    oauth::OAuthEnv oauth;                            // emit + the thread pool
    std::shared_ptr<CloseGuard> close_guard;          // "set_unsaved_changes" writes it
};

enum class CommandRun { Sync, Async };

struct CommandInfo {
    std::string_view name;
    CommandRun run;
};

// The nineteen names, in the order of their lengths.
const std::array<CommandInfo, 19>& command_table();

// Registers the table's commands (exact names) in the one registry: the sync ones answer at
// once, the sign-in ones when their task on the pool ends. A name outside the table is answered
// by the registry as "Command <name> not found".
void register_program_commands(CommandRegistry& registry, CommandEnv env);

// The bodies of the shell commands.
std::string greet(const std::string& name);
// Every argument as text; one that is not UTF-8 with replacement characters (for showing only).
json get_command_line_args(const std::vector<std::string>& args);
// The first document argument's path, null without one, or a failure saying why it cannot be opened.
Answer open_file_from_args(const std::vector<std::string>& args);

}  // namespace rizu
