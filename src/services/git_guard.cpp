/*
 * Decides whether a git command line may run and builds the environment it runs with.
 * git_call_refusal reads the arguments left to right: leading settings, then the command name,
 * then that command's options and positional items, each held against allow lists, and last the
 * working folder. It returns nullopt for an acceptable call and the reason as text otherwise.
 * git_environment works separately on the variables, starts from an empty list and throws on a
 * name it doesn't allow. The tables are function-local statics that nothing here changes after
 * they are built.
 */
#include "services/git_guard.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string_view>

namespace rizu::shell {
namespace {

// OptionalValue takes its value only as "--name=value" and never uses up the next item: in "pull
// --rebase origin" the word origin is still checked as a positional item.
enum class Kind { Flag, Value, OptionalValue };  // Value: the next item, or "--name=value"

// The name includes its dashes and is compared whole, so bundled short options such as "-am" match
// nothing unless listed themselves, as "-vv" is.
struct Option {
    std::string_view name;
    // Flag is the default, so a bare {"-q"} in the table is an option without a value.
    Kind kind = Kind::Flag;
};

struct Subcommand {
    std::string_view name;
    std::vector<Option> options;
    bool repository = true;  // runs inside a repository (else: clone, init, --version)
    bool addresses = false;  // its positional items may be remote addresses
};

// The allow list of commands: a command or option missing here is refused. Kinds belong to one
// command, not to the spelling: "-n" is a flag for push but takes a value for log. A wrong kind
// matters, because a flag entered as Value makes the parser skip the next item unchecked, and a
// Value entered as Flag makes its value count as a positional item.
const std::vector<Subcommand>& subcommands() {
    using K = Kind;
    static const std::vector<Subcommand> table = {
        {"clone",
         {{"--progress"}, {"-q"}, {"--quiet"}, {"-v"}, {"--verbose"}, {"--bare"}, {"-n"}, {"--no-checkout"},
          {"--single-branch"}, {"--no-single-branch"}, {"--no-tags"}, {"--recurse-submodules"},
          {"--shallow-submodules"}, {"--depth", K::Value}, {"--branch", K::Value}, {"-b", K::Value},
          {"--origin", K::Value}, {"-o", K::Value}, {"--shallow-since", K::Value}, {"--filter", K::Value}},
         false, true},
        {"init", {{"-q"}, {"--quiet"}, {"--bare"}, {"--initial-branch", K::Value}, {"-b", K::Value}}, false},
        {"status",
         {{"--porcelain", K::OptionalValue}, {"-s"}, {"--short"}, {"-b"}, {"--branch"}, {"--long"}, {"-z"},
          {"--ignored"}, {"--untracked-files", K::OptionalValue}}},
        {"add",
         {{"-A"}, {"--all"}, {"-u"}, {"--update"}, {"-f"}, {"--force"}, {"-v"}, {"--verbose"}, {"-n"},
          {"--dry-run"}, {"-N"}, {"--intent-to-add"}}},
        {"commit",
         {{"-m", K::Value}, {"--message", K::Value}, {"--author", K::Value}, {"--date", K::Value},
          {"-F", K::Value}, {"--file", K::Value}, {"--cleanup", K::Value}, {"-a"}, {"--all"},
          {"--allow-empty"}, {"--allow-empty-message"}, {"--amend"}, {"--no-edit"}, {"-q"}, {"--quiet"},
          {"--no-verify"}, {"-s"}, {"--signoff"}, {"--no-gpg-sign"}, {"-v"}}},
        {"push",
         {{"-u"}, {"--set-upstream"}, {"--tags"}, {"--follow-tags"}, {"--force-with-lease", K::OptionalValue},
          {"-f"}, {"--force"}, {"-q"}, {"--quiet"}, {"-v"}, {"--verbose"}, {"--progress"}, {"--porcelain"},
          {"-n"}, {"--dry-run"}, {"--no-verify"}, {"--all"}, {"-d"}, {"--delete"}},
         true, true},
        {"pull",
         {{"--rebase", K::OptionalValue}, {"--no-rebase"}, {"--ff"}, {"--no-ff"}, {"--ff-only"}, {"-q"},
          {"--quiet"}, {"-v"}, {"--verbose"}, {"--progress"}, {"--autostash"}, {"--no-edit"}, {"--tags"},
          {"-p"}, {"--prune"}, {"--all"}, {"--depth", K::Value}},
         true, true},
        {"fetch",
         {{"--all"}, {"-p"}, {"--prune"}, {"-t"}, {"--tags"}, {"--no-tags"}, {"-q"}, {"--quiet"}, {"-v"},
          {"--verbose"}, {"--progress"}, {"-n"}, {"--dry-run"}, {"--unshallow"}, {"--depth", K::Value}},
         true, true},
        {"log",
         {{"--max-count", K::Value}, {"-n", K::Value}, {"--pretty", K::OptionalValue}, {"--format", K::Value},
          {"--author", K::Value}, {"--since", K::Value}, {"--until", K::Value}, {"--grep", K::Value},
          {"--skip", K::Value}, {"--date", K::Value}, {"--oneline"}, {"--all"}, {"--graph"},
          {"--decorate", K::OptionalValue}, {"--no-decorate"}, {"--reverse"}, {"--stat"}, {"--name-only"},
          {"--name-status"}, {"-p"}, {"--patch"}, {"--no-color"}, {"--no-merges"}, {"--first-parent"},
          {"--follow"}}},
        {"branch",
         {{"--show-current"}, {"-a"}, {"--all"}, {"-r"}, {"--remotes"}, {"-v"}, {"-vv"}, {"--verbose"},
          {"-l"}, {"--list"}, {"-d"}, {"-D"}, {"--delete"}, {"-m"}, {"-M"}, {"--move"}, {"-f"}, {"--force"},
          {"--set-upstream-to", K::Value}, {"-u", K::Value}, {"--unset-upstream"}, {"--merged"},
          {"--no-merged"}, {"--no-color"}}},
        {"remote", {{"-v"}, {"--verbose"}}, true, true},
        {"rev-parse",
         {{"--abbrev-ref", K::OptionalValue}, {"--show-toplevel"}, {"--git-dir"}, {"--absolute-git-dir"},
          {"--is-inside-work-tree"}, {"--is-bare-repository"}, {"--verify"}, {"--short", K::OptionalValue},
          {"--symbolic-full-name"}, {"-q"}, {"--quiet"}}},
        {"checkout",
         {{"-b", K::Value}, {"-B", K::Value}, {"-f"}, {"--force"}, {"-q"}, {"--quiet"}, {"--detach"}, {"-t"},
          {"--track"}, {"--no-track"}}},
        {"ls-files",
         {{"-c"}, {"--cached"}, {"-o"}, {"--others"}, {"--exclude-standard"}, {"-z"}, {"--deduplicate"},
          {"--full-name"}}},
        {"diff",
         {{"--cached"}, {"--staged"}, {"--stat"}, {"--name-only"}, {"--name-status"}, {"--numstat"},
          {"--shortstat"}, {"--no-color"}, {"--no-ext-diff"}, {"--no-textconv"}, {"-w"}, {"-p"}, {"--patch"},
          {"--quiet"}, {"--exit-code"}, {"--unified", K::Value}}},
    };
    return table;
}

// Configuration a call may set with "-c key=value" or through "config": keys that run nothing.
bool is_boolean(const std::string& v) {
    // Only these lower-case spellings pass; "True" or an empty value is refused.
    return v == "true" || v == "false" || v == "yes" || v == "no" || v == "on" || v == "off" || v == "1" ||
           v == "0";
}
bool is_false(const std::string& v) { return v == "false" || v == "no" || v == "off" || v == "0"; }

// Each key is paired with the test its value must pass. Keys are written in lower case because
// config_rule lowers the asked-for key before comparing.
const std::vector<std::pair<std::string_view, std::function<bool(const std::string&)>>>& config_keys() {
    static const std::vector<std::pair<std::string_view, std::function<bool(const std::string&)>>> keys = {
        {"user.name", [](const std::string&) { return true; }},
        {"user.email", [](const std::string&) { return true; }},
        {"core.fsmonitor", is_false},  // any other value names a program to run
        {"core.quotepath", is_boolean},
        {"commit.gpgsign", is_false},
        {"color.ui", [](const std::string& v) { return is_boolean(v) || v == "auto" || v == "always" || v == "never"; }},
        {"init.defaultbranch", [](const std::string& v) { return !v.empty() && v[0] != '-'; }},
        {"pull.rebase", is_boolean},
        {"pull.ff", [](const std::string& v) { return is_boolean(v) || v == "only"; }},
    };
    return keys;
}

// Returns the value test for a key, or null when the key isn't listed. The key is taken by value,
// so lowering it leaves the caller's spelling intact for its message. The pointer leads into a
// static table and stays valid.
const std::function<bool(const std::string&)>* config_rule(std::string key) {
    // Git ignores case in section and variable names, so "Core.FSMonitor" must meet the same rule
    // as "core.fsmonitor". The unsigned char parameter keeps std::tolower defined for bytes above
    // 127.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [name, rule] : config_keys()) {
        if (name == key) return &rule;
    }
    return nullptr;
}

std::string refused(const std::string& why) { return "git call refused: " + why; }

// Checks the text after "-c". The split is at the first "=", so "user.name=a=b" has the value
// "a=b".
std::optional<std::string> config_pair_refusal(const std::string& pair) {
    auto eq = pair.find('=');
    std::string key = pair.substr(0, eq);
    const auto* rule = config_rule(key);
    if (!rule) return refused("the setting " + key + " may not be given");
    // Git reads "-c key" without "=" as true, which would get past the value test, so a missing
    // "=" is refused for every key.
    if (eq == std::string::npos || !(*rule)(pair.substr(eq + 1)))
        return refused("the value of the setting " + key + " is not allowed");
    return std::nullopt;
}

// "config [--local|--global] [--get] <key> [<value>]" for the keys above.
std::optional<std::string> config_refusal(const std::vector<std::string>& rest) {
    std::size_t i = 0;
    // Other options, "--system" or "--unset" for example, aren't skipped here; they end up in the
    // place of the key and fail the lookup.
    if (i < rest.size() && (rest[i] == "--local" || rest[i] == "--global")) ++i;
    bool get = i < rest.size() && rest[i] == "--get";
    if (get) ++i;
    if (i >= rest.size()) return refused("config needs a setting");
    const std::string& key = rest[i];
    const auto* rule = config_rule(key);
    if (!rule) return refused("the setting " + key + " may not be read or written");
    // With "--get pull.ff", i is 1 and the size 2, so this is a read. With "pull.ff only", i is 0
    // and the size 2, so the last item goes on to the value test.
    if (i + 1 == rest.size()) return std::nullopt;  // read
    if (get || i + 2 != rest.size()) return refused("config takes one setting and at most one value");
    if (!(*rule)(rest[i + 1])) return refused("the value of the setting " + key + " is not allowed");
    return std::nullopt;
}

// "<transport>::<address>" runs a remote helper of that name (ext:: runs any command).
bool is_helper_address(const std::string& arg) {
    static const std::regex helper("^[A-Za-z][A-Za-z0-9+.-]*::");
    return std::regex_search(arg, helper);
}

bool is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Checks where the call would run. A null sub stands for --version, which needs no repository but
// still has a given folder checked. An empty cwd is treated like a missing one.
std::optional<std::string> working_folder_refusal(const Subcommand* sub, const std::optional<std::string>& cwd,
                                                  const std::vector<std::string>& positional) {
    const bool repository = sub && sub->repository;
    if (!cwd || cwd->empty()) {
        // The repository flag is true only when sub is set, so reading sub->name here can't meet a
        // null pointer.
        if (repository) return refused(std::string(sub->name) + " runs only inside a repository folder");
        // Without a working folder, what clone and init create must be named by an absolute path.
        if (sub && sub->name == "clone" && (positional.size() < 2 || !is_absolute(positional[1])))
            return refused("clone needs an absolute target folder");
        if (sub && sub->name == "init" && (positional.empty() || !is_absolute(positional[0])))
            return refused("init needs an absolute folder");
        return std::nullopt;
    }
    // A relative folder would depend on the current folder of this process, so it is refused
    // before stat resolves it.
    if (!is_absolute(*cwd)) return refused("working folder \"" + *cwd + "\" is not an absolute path");
    struct stat st {};
    if (::stat(cwd->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "working folder \"" + *cwd + "\" is not a folder";
    // Only the presence of ".git" directly in the folder counts. It may be a file, as in linked
    // worktrees, but a subfolder of a repository is refused.
    if (repository && ::stat((*cwd + "/.git").c_str(), &st) != 0)
        return refused("working folder \"" + *cwd + "\" is not a repository");
    return std::nullopt;
}

}  // namespace

std::optional<std::string> git_call_refusal(const std::vector<std::string>& args,
                                            const std::optional<std::string>& cwd) {
    // A std::string can hold a NUL, but a program argument ends at the first one, so git would
    // receive a shorter text than the one checked here.
    for (const std::string& a : args) {
        if (a.find('\0') != std::string::npos) return refused("an argument holds a NUL character");
    }
    if (cwd && cwd->find('\0') != std::string::npos) return refused("the working folder holds a NUL character");

    // Options of git itself: "-c key=value" for the settings above, and --no-pager.
    std::size_t i = 0;
    // Only these two are accepted before the command name. Another global option, such as "-C",
    // stops the loop, is taken for the command name and is refused.
    while (i < args.size() && (args[i] == "-c" || args[i] == "--no-pager")) {
        if (args[i] == "-c") {
            if (i + 1 >= args.size()) return refused("-c needs a setting");
            if (auto r = config_pair_refusal(args[i + 1])) return r;
            i += 2;
        } else {
            ++i;
        }
    }
    if (i >= args.size()) return refused("no git command given");
    const std::string& name = args[i];
    // The loop and the check above guarantee that i is a valid index, so the range is at worst
    // empty.
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    if (name == "--version") {
        if (!rest.empty()) return refused("--version takes nothing after it");
        return working_folder_refusal(nullptr, cwd, {});
    }
    if (name == "config") {
        // Not in the table, because config has its own argument check; this entry only makes the
        // folder check demand a repository, even with "--global".
        static const Subcommand config{"config", {}, true, false};
        if (auto r = config_refusal(rest)) return r;
        return working_folder_refusal(&config, cwd, {});
    }
    const auto& table = subcommands();
    auto sub = std::find_if(table.begin(), table.end(), [&](const Subcommand& s) { return s.name == name; });
    if (sub == table.end()) return refused("the git command " + name + " is not allowed");

    // Collected without the options, so the folder check finds clone's target at index 1 and the
    // remote check its verb at index 0.
    std::vector<std::string> positional;
    bool paths_only = false;  // after "--"
    for (std::size_t k = 0; k < rest.size(); ++k) {
        const std::string& a = rest[k];
        if (!paths_only && a == "--") {
            paths_only = true;
            continue;
        }
        // Empty items count as positional. A leading "-" is refused even after "--", so a file
        // named "-x" has to be given as "./-x".
        if (paths_only || a.empty() || a[0] != '-') {
            // An address or a path: never one that git could take for an option.
            if (!a.empty() && a[0] == '-') return refused("the argument " + a + " starts with \"-\"");
            if (sub->addresses && is_helper_address(a)) return refused("the address " + a + " is not allowed");
            positional.push_back(a);
            continue;
        }
        // The size test keeps a lone "-" out, since all_of is true for an empty range.
        if (sub->name == "log" && a.size() > 1 &&
            std::all_of(a.begin() + 1, a.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;  // "-10": the number of entries
        // For "--depth=1" this gives "--depth" and attached is true; for "--depth" the text is
        // unchanged and attached is false.
        const std::string option = a.substr(0, a.find('='));
        const bool attached = option.size() != a.size();
        auto spec = std::find_if(sub->options.begin(), sub->options.end(),
                                 [&](const Option& o) { return o.name == option; });
        // An attached value needs a long option that takes one: "--depth=1" passes, "--bare=1" and
        // "-b=main" are refused. "-bmain" is refused too, as the table has no such name.
        if (spec == sub->options.end() || (attached && (spec->kind == Kind::Flag || option.rfind("--", 0) != 0)))
            return refused("the option " + a + " of git " + name + " is not allowed");
        // In "commit -m --amend" the second item is the message, so it must be skipped here or it
        // would be read as an option.
        if (spec->kind == Kind::Value && !attached) {
            if (k + 1 >= rest.size()) return refused("the option " + a + " of git " + name + " needs a value");
            ++k;  // its value, whatever it holds
        }
    }
    // A bare "remote" or "remote -v" only lists and needs no verb. Otherwise the first positional
    // item must be one of these, so "remote prune origin" is refused.
    if (sub->name == "remote" && !positional.empty()) {
        static const std::array<std::string_view, 7> verbs = {"add", "remove", "rm", "rename", "get-url", "set-url",
                                                              "show"};
        if (std::find(verbs.begin(), verbs.end(), positional[0]) == verbs.end())
            return refused("git remote " + positional[0] + " is not allowed");
    }
    return working_folder_refusal(&*sub, cwd, positional);
}

// Builds the whole environment from nothing, so a variable of this process such as GIT_DIR isn't
// carried over unless it is named here. Later steps depend on the order: inherited values, then
// requested ones, then the fixed ones.
Environment git_environment(const Environment& requested, const std::string& askpass) {
    Environment env;
    auto inherit = [&](const char* name, const char* fallback = nullptr) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as unset, so an empty PATH gets the fallback.
        if (v && *v) env.emplace_back(name, v);
        else if (fallback) env.emplace_back(name, fallback);
    };
    inherit("HOME");
    inherit("PATH", "/usr/local/bin:/usr/bin:/bin");
    inherit("TMPDIR");
    inherit("XDG_CONFIG_HOME");
    inherit("SSH_AUTH_SOCK");
    inherit("LANG");
    inherit("LC_ALL");
    // Used with regex_match on the whole name. RIZU_ASKPASS lacks the "GIT_" part, so a request
    // can't set it.
    static const std::regex credential("^RIZU_GIT_[A-Z0-9_]+$");
    static const std::array<std::string_view, 6> passable = {"LANG",           "LC_ALL",          "GIT_AUTHOR_NAME",
                                                              "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME",
                                                              "GIT_COMMITTER_EMAIL"};
    for (const auto& [name, value] : requested) {
        if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
            throw std::runtime_error("git call refused: an environment variable holds a NUL character");
        // Only the value "0" is tolerated; any other value falls through to the allow check and
        // throws.
        if (name == "GIT_TERMINAL_PROMPT" && value == "0") continue;  // set below anyway
        bool allowed = std::find(passable.begin(), passable.end(), name) != passable.end() ||
                       std::regex_match(name, credential);
        if (!allowed) throw std::runtime_error("git call refused: the environment variable " + name + " may not be set");
        // Removes the earlier entry first, so each name appears once: a requested LANG replaces
        // the inherited one, and of two requests for the same name the last wins.
        std::erase_if(env, [&](const auto& e) { return e.first == name; });
        env.emplace_back(name, value);
    }
    env.emplace_back("GIT_TERMINAL_PROMPT", "0");
    // Git refuses transports outside this list. That also covers addresses that never pass through
    // the arguments, such as a remote's stored URL.
    env.emplace_back("GIT_ALLOW_PROTOCOL", "file:git:http:https:ssh");
    // Looks at the names alone, so an empty user name or password still counts as a credential.
    const bool credentials = std::any_of(requested.begin(), requested.end(), [](const auto& e) {
        return e.first == "RIZU_GIT_USERNAME" || e.first == "RIZU_GIT_PASSWORD";
    });
    // Without a helper path the credential variables are still passed on, but git gets no
    // GIT_ASKPASS from here to ask with.
    if (credentials && !askpass.empty()) {
        env.emplace_back("GIT_ASKPASS", askpass);
        env.emplace_back("RIZU_ASKPASS", "1");
    }
    return env;
}

}  // namespace rizu::shell
