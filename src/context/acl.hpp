// Which service commands the interface may call, from which window, and within which scopes.
// The tables are fixed at build time; `judge` is the one decision made from them.
#pragma once

#include "core/ipc.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rizu::acl {

using json = nlohmann::json;

// Where a request comes from: the interface served by the program itself, or a remote page.
enum class ExecutionContext { Local, Remote };

struct Grant {
    ExecutionContext context = ExecutionContext::Local;
    std::vector<std::string> windows;   // glob patterns matched against the calling window's label
    std::vector<std::string> webviews;  // none are granted
    std::optional<int> scope;           // id in the command-scope table
};

// Lists of JSON values a service interprets (paths for fs, programs for shell execute).
struct Scope {
    json allow = json::array();
    json deny = json::array();
};

using CommandTable = std::map<std::string, std::vector<Grant>, std::less<>>;

// The "path" of a file-system scope entry that stands for the roots the shell granted the page at
// run time (reach/file_scope.hpp); its "access" is "read" or "write".
inline constexpr std::string_view kGrantedRoots = "$GRANTED";

const CommandTable& allowed_commands();                   // 133 keys
const CommandTable& denied_commands();                    // empty
const std::map<int, Scope>& command_scopes();             // ids 1, 2 and 8
const std::map<std::string, Scope, std::less<>>& global_scopes();  // "fs"

// What a permitted request carries to its service: the scopes of every kept grant, in grant
// order, and the service's global scope (null when the service has none).
struct Permit {
    std::vector<const Scope*> scopes;
    const Scope* global = nullptr;
};

// Judges "plugin:<service>|<command>" from the window `window_label`. nullopt means refused.
std::optional<Permit> judge(const CommandName& name, std::string_view window_label,
                            ExecutionContext context = ExecutionContext::Local);

// "Command <command> not allowed by ACL", <command> being the part after the bar of
// "plugin:<service>|<command>" (the whole text when it has no bar).
std::string not_allowed(std::string_view command);

// Scope application shared by the services: true when `value` matches some allow entry and no
// deny entry, across the permit's scopes and its global scope. `matches` decides one entry.
template <typename Match>
bool scope_permits(const Permit& permit, Match&& matches) {
    bool allowed = false;
    auto visit = [&](const Scope* s) {
        if (!s) return true;
        for (const auto& d : s->deny)
            if (matches(d)) return false;
        for (const auto& a : s->allow)
            if (matches(a)) allowed = true;
        return true;
    };
    for (const Scope* s : permit.scopes)
        if (!visit(s)) return false;
    if (!visit(permit.global)) return false;
    return allowed;
}

}  // namespace rizu::acl
