/*
 * Decides whether a command may run for a given window and context, and under which scopes. A
 * compile-time list of rows is expanded once, on first use, into a table of grants per command;
 * judge looks a command up there, keeps the grants that fit the caller and gathers their scopes
 * into a Permit. A command that is absent from the table, or has no fitting grant, gets no Permit.
 * Judging reads no call arguments, so holding a path or program to the gathered scopes is left to
 * whoever receives the Permit.
 */
#include "context/acl.hpp"

#include <fnmatch.h>

#include <array>

namespace rizu::acl {
namespace {

// One row of the resolved allow table: `unscoped` grants without a scope, plus one grant with
// `scope` when it is not 0. Every grant is local and for the window "main".
struct Row {
    std::string_view key;
    // The defaults give a row that names only its key one grant without a scope.
    int unscoped = 1;
    // A number from command_scopes, not a count. 0 is taken to mean no scope, so it cannot serve
    // as a scope's number.
    int scope = 0;
};

// The four shapes below carry an empty key because they are only templates: with() copies their
// two numbers and puts the real key in.
constexpr Row kRead{"", 0, 1};       // one grant with scope 1
constexpr Row kReadBoth{"", 1, 1};   // one without a scope, one with scope 1
constexpr Row kWrite{"", 0, 2};      // one grant with scope 2
constexpr Row kWriteBoth{"", 1, 2};  // one without a scope, one with scope 2

constexpr Row with(std::string_view key, Row shape) { return Row{key, shape.unscoped, shape.scope}; }

// to_array deduces the length from the rows, which lets the assertion after the list compare it
// with a fixed number.
constexpr auto kRows = std::to_array<Row>({
    // app (8)
    {"plugin:app|bundle_type"}, {"plugin:app|identifier"}, {"plugin:app|name"},
    {"plugin:app|register_listener"}, {"plugin:app|remove_listener"},
    {"plugin:app|supports_multiple_windows"}, {"plugin:app|version"}, {"plugin:app|shell_version"},
    // dialog (4); trust_repository asks the user, and only the user's answer trusts
    {"plugin:dialog|message"}, {"plugin:dialog|open"}, {"plugin:dialog|save"}, {"plugin:dialog|trust_repository"},
    // event (4)
    {"plugin:event|emit"}, {"plugin:event|emit_to"}, {"plugin:event|listen"}, {"plugin:event|unlisten"},
    // fs (28)
    with("plugin:fs|fstat", kRead), with("plugin:fs|lstat", kRead), with("plugin:fs|open", kRead),
    with("plugin:fs|read", kRead), with("plugin:fs|seek", kRead), with("plugin:fs|stat", kRead),
    with("plugin:fs|unwatch", kRead), with("plugin:fs|watch", kRead),
    with("plugin:fs|exists", kReadBoth), with("plugin:fs|read_dir", kReadBoth),
    with("plugin:fs|read_file", kReadBoth), with("plugin:fs|read_text_file", kReadBoth),
    with("plugin:fs|read_text_file_lines", kReadBoth),
    with("plugin:fs|read_text_file_lines_next", kReadBoth),
    with("plugin:fs|copy_file", kWrite), with("plugin:fs|create", kWrite),
    with("plugin:fs|ftruncate", kWrite), with("plugin:fs|remove", kWrite),
    with("plugin:fs|rename", kWrite), with("plugin:fs|truncate", kWrite),
    with("plugin:fs|write", kWrite), with("plugin:fs|write_file", kWrite),
    with("plugin:fs|write_text_file", kWrite), with("plugin:fs|mkdir", kWriteBoth),
    {"plugin:fs|scope-app-index"}, {"plugin:fs|scope-app-recursive"},
    {"plugin:fs|read_git_excludes"},  // the user's own global git excludes; the page names no path
    with("plugin:fs|leftovers", kRead),  // what killed saves left beside a document, with other text
    // image (5)
    {"plugin:image|from_bytes"}, {"plugin:image|from_path"}, {"plugin:image|new"},
    {"plugin:image|rgba"}, {"plugin:image|size"},
    // menu (22)
    {"plugin:menu|append"}, {"plugin:menu|create_default"}, {"plugin:menu|get"},
    {"plugin:menu|insert"}, {"plugin:menu|is_checked"}, {"plugin:menu|is_enabled"},
    {"plugin:menu|items"}, {"plugin:menu|new"}, {"plugin:menu|popup"}, {"plugin:menu|prepend"},
    {"plugin:menu|remove"}, {"plugin:menu|remove_at"}, {"plugin:menu|set_accelerator"},
    {"plugin:menu|set_as_app_menu"}, {"plugin:menu|set_as_help_menu_for_nsapp"},
    {"plugin:menu|set_as_window_menu"}, {"plugin:menu|set_as_windows_menu_for_nsapp"},
    {"plugin:menu|set_checked"}, {"plugin:menu|set_enabled"}, {"plugin:menu|set_icon"},
    {"plugin:menu|set_text"}, {"plugin:menu|text"},
    // path (8)
    {"plugin:path|basename"}, {"plugin:path|dirname"}, {"plugin:path|extname"},
    {"plugin:path|is_absolute"}, {"plugin:path|join"}, {"plugin:path|normalize"},
    {"plugin:path|resolve"}, {"plugin:path|resolve_directory"},
    // resources (1)
    {"plugin:resources|close"},
    // shell (3); kill ends only a program that execute started, so it needs no scope
    {"plugin:shell|execute", 2, 8}, {"plugin:shell|kill"}, {"plugin:shell|open", 3, 0},
    // tray (12): no tray service exists, so these reach nothing
    {"plugin:tray|get_by_id"}, {"plugin:tray|new"}, {"plugin:tray|remove_by_id"},
    {"plugin:tray|set_icon"}, {"plugin:tray|set_icon_as_template"},
    {"plugin:tray|set_icon_with_as_template"}, {"plugin:tray|set_menu"},
    {"plugin:tray|set_show_menu_on_left_click"}, {"plugin:tray|set_temp_dir_path"},
    {"plugin:tray|set_title"}, {"plugin:tray|set_tooltip"}, {"plugin:tray|set_visible"},
    // webview (4)
    {"plugin:webview|get_all_webviews"}, {"plugin:webview|internal_toggle_devtools"},
    {"plugin:webview|webview_position"}, {"plugin:webview|webview_size"},
    // window (36)
    {"plugin:window|activity_name"}, {"plugin:window|available_monitors"},
    {"plugin:window|close"}, {"plugin:window|current_monitor"},
    {"plugin:window|cursor_position"}, {"plugin:window|get_all_windows"},
    {"plugin:window|hide"}, {"plugin:window|inner_position"}, {"plugin:window|inner_size"},
    {"plugin:window|internal_toggle_maximize"}, {"plugin:window|is_always_on_top"},
    {"plugin:window|is_closable"}, {"plugin:window|is_decorated"}, {"plugin:window|is_enabled"},
    {"plugin:window|is_focused"}, {"plugin:window|is_fullscreen"},
    {"plugin:window|is_maximizable"}, {"plugin:window|is_maximized"},
    {"plugin:window|is_minimizable"}, {"plugin:window|is_minimized"},
    {"plugin:window|is_resizable"}, {"plugin:window|is_visible"}, {"plugin:window|maximize"},
    {"plugin:window|minimize"}, {"plugin:window|monitor_from_point"},
    {"plugin:window|outer_position"}, {"plugin:window|outer_size"},
    {"plugin:window|primary_monitor"}, {"plugin:window|scale_factor"},
    {"plugin:window|scene_identifier"}, {"plugin:window|set_position"},
    {"plugin:window|set_size"}, {"plugin:window|set_title", 2, 0}, {"plugin:window|show"},
    {"plugin:window|theme"}, {"plugin:window|title", 3, 0},
});
// A row added or dropped must change this number too, so the allow list cannot grow or shrink
// unnoticed. It counts rows, not distinct keys: a repeated key would pass here if the total fits,
// and its grants would be added to those of the earlier row.
static_assert(kRows.size() == 135);

// Every grant in the allow table is made here, so the context and window limits of all commands
// are set in this one place. nullopt makes a grant without a scope.
Grant main_grant(std::optional<int> scope) {
    return Grant{ExecutionContext::Local, {"main"}, {}, scope};
}

// The label is copied because fnmatch needs a terminated string, which a string_view does not
// promise. The pattern is a shell wildcard: "main" matches only that exact label, while "main*"
// would also match "main-2".
bool window_matches(const std::string& pattern, std::string_view label) {
    return fnmatch(pattern.c_str(), std::string(label).c_str(), 0) == 0;
}

}  // namespace

const CommandTable& allowed_commands() {
    // Built once, on the first call, and kept until the program ends; judge can therefore hold
    // references into it.
    static const CommandTable table = [] {
        CommandTable t;
        for (const Row& r : kRows) {
            auto& grants = t[std::string(r.key)];
            // "plugin:shell|execute" with {2, 8} becomes three grants, two without a scope and one
            // with scope 8. "plugin:fs|stat", of shape kRead, becomes a single grant with scope 1.
            for (int i = 0; i < r.unscoped; ++i) grants.push_back(main_grant(std::nullopt));
            if (r.scope != 0) grants.push_back(main_grant(r.scope));
        }
        return t;
    }();
    return table;
}

// Empty, so it refuses nothing at present. judge asks it before the allow table, so a key entered
// here would be refused whatever its grants say.
const CommandTable& denied_commands() {
    static const CommandTable table;
    return table;
}

// A scope number used in kRows needs an entry here, since judge adds a scope to the Permit only
// when it finds one. Permits hold pointers to these values, so the map has to stay static and
// unchanged.
const std::map<int, Scope>& command_scopes() {
    static const std::map<int, Scope> scopes = {
        // Reading, and creating, changing or removing: only within the granted roots.
        {1, Scope{json::array({{{"path", kGrantedRoots}, {"access", "read"}}}), json::array()}},
        {2, Scope{json::array({{{"path", kGrantedRoots}, {"access", "write"}}}), json::array()}},
        {8, Scope{json::array({{{"args", true}, {"cmd", "git"}, {"name", "git"}, {"sidecar", false}}}),
                  json::array()}},
    };
    return scopes;
}

// Keyed by service name, not by full command. Only "fs" has an entry, a default-made Scope, so
// only Permits for that service get their global pointer set here.
const std::map<std::string, Scope, std::less<>>& global_scopes() {
    static const std::map<std::string, Scope, std::less<>> scopes = {{"fs", Scope{}}};
    return scopes;
}

// Returns nullopt for a refusal. A Permit with an empty scopes list is still a grant, so callers
// must test the optional and not the list.
std::optional<Permit> judge(const CommandName& name, std::string_view window_label,
                            ExecutionContext context) {
    const std::string_view key = name.full;
    if (denied_commands().find(key) != denied_commands().end()) return std::nullopt;
    auto it = allowed_commands().find(key);
    if (it == allowed_commands().end()) return std::nullopt;

    Permit permit;
    // Kept apart from permit.scopes because a fitting grant without a scope adds nothing to that
    // list.
    bool kept = false;
    // The loop does not stop at the first fit, since a later grant may bring a scope. For
    // "plugin:fs|exists" the first grant has none and the second adds scope 1, so the Permit ends
    // with one scope and shows no trace of the unscoped grant.
    for (const Grant& g : it->second) {
        if (g.context != context) continue;
        bool window_ok = false;
        // One matching pattern is enough; a grant with no window patterns fits no window.
        for (const auto& pattern : g.windows) window_ok = window_ok || window_matches(pattern, window_label);
        if (!window_ok) continue;
        kept = true;
        if (g.scope) {
            auto s = command_scopes().find(*g.scope);
            if (s != command_scopes().end()) permit.scopes.push_back(&s->second);
        }
    }
    if (!kept) return std::nullopt;

    // The service's global scope, if it has one.
    if (auto g = global_scopes().find(name.service); g != global_scopes().end()) permit.global = &g->second;
    return permit;
}

// A command without a bar is named whole. The view is passed by value, so cutting its prefix
// leaves the caller's unchanged.
std::string not_allowed(std::string_view command) {
    // The refusal names the command itself: "confirm" of "plugin:dialog|confirm".
    if (auto bar = command.rfind('|'); bar != std::string_view::npos) command.remove_prefix(bar + 1);
    return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace rizu::acl
