#include "git/git_guard.hpp"

#include "reach/file_scope.hpp"
#include "git/git_programs.hpp"
#include "git/git_trust.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <variant>

namespace rizu::shell {
namespace {

enum class Kind { Flag, Value, OptionalValue };  // Value: the next item, or "--name=value"

struct Option {
    std::string_view name;
    Kind kind = Kind::Flag;
};

struct Subcommand {
    std::string_view name;
    std::vector<Option> options;
    bool repository = true;  // runs inside a repository (else: clone, init, --version)
    bool addresses = false;  // its positional items may be remote addresses
};

const std::vector<Subcommand>& subcommands() {
    using K = Kind;
    static const std::vector<Subcommand> table = {
        {"clone",
         {{"--progress"}, {"-q"}, {"--quiet"}, {"-v"}, {"--verbose"}, {"--bare"}, {"-n"}, {"--no-checkout"},
          {"--single-branch"}, {"--no-single-branch"}, {"--no-tags"}, {"--shallow-submodules"}, {"--depth", K::Value}, {"--branch", K::Value}, {"-b", K::Value},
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
          {"--follow"}, {"--no-show-signature"}}},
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
    return v == "true" || v == "false" || v == "yes" || v == "no" || v == "on" || v == "off" || v == "1" ||
           v == "0";
}
bool is_false(const std::string& v) { return v == "false" || v == "no" || v == "off" || v == "0"; }

const std::vector<std::pair<std::string_view, std::function<bool(const std::string&)>>>& config_keys() {
    static const std::vector<std::pair<std::string_view, std::function<bool(const std::string&)>>> keys = {
        {"user.name", [](const std::string&) { return true; }},
        {"user.email", [](const std::string&) { return true; }},
        {"core.fsmonitor", is_false},  // any other value names a program to run
        // Hooks off for the calls nobody asked for (status, the poll); any other folder holds hooks.
        {"core.hookspath", [](const std::string& v) { return v == "/dev/null"; }},
        {"core.quotepath", is_boolean},
        {"commit.gpgsign", is_false},
        {"color.ui", [](const std::string& v) { return is_boolean(v) || v == "auto" || v == "always" || v == "never"; }},
        {"init.defaultbranch", [](const std::string& v) { return !v.empty() && v[0] != '-'; }},
        {"pull.rebase", is_boolean},
        {"pull.ff", [](const std::string& v) { return is_boolean(v) || v == "only"; }},
    };
    return keys;
}

const std::function<bool(const std::string&)>* config_rule(std::string key) {
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [name, rule] : config_keys()) {
        if (name == key) return &rule;
    }
    return nullptr;
}

std::string refused(const std::string& why) { return "git call refused: " + why; }

std::optional<std::string> config_pair_refusal(const std::string& pair) {
    auto eq = pair.find('=');
    std::string key = pair.substr(0, eq);
    const auto* rule = config_rule(key);
    if (!rule) return refused("the setting " + key + " may not be given");
    if (eq == std::string::npos || !(*rule)(pair.substr(eq + 1)))
        return refused("the value of the setting " + key + " is not allowed");
    return std::nullopt;
}

// "config [--local|--global] [--get] <key> [<value>]" for the keys above.
std::optional<std::string> config_refusal(const std::vector<std::string>& rest) {
    std::size_t i = 0;
    if (i < rest.size() && (rest[i] == "--local" || rest[i] == "--global")) ++i;
    bool get = i < rest.size() && rest[i] == "--get";
    if (get) ++i;
    if (i >= rest.size()) return refused("config needs a setting");
    const std::string& key = rest[i];
    const auto* rule = config_rule(key);
    if (!rule) return refused("the setting " + key + " may not be read or written");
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

using Access = fs::FileScope::Access;

// What a call reaches on disk, judged as the file-system service judges the page's own paths.
class Reach {
public:
    Reach(const fs::FileScope& scope, const std::optional<std::string>& cwd) : scope_(scope) {
        if (cwd && !cwd->empty()) cwd_ = *cwd;
    }

    bool has_working_folder() const { return !cwd_.empty(); }

    // nullopt when git may reach `path` (absolute, or relative to the working folder) for `access`.
    std::optional<std::string> refusal(const std::string& path, Access access) const {
        if (!is_absolute(path) && cwd_.empty()) return refused("the path " + path + " needs a working folder");
        if (auto r = scope_.refusal(absolute(path), access)) return refused(*r);
        return std::nullopt;
    }

    // Something (a file, a folder, a link) is there.
    bool present(const std::string& path) const {
        struct stat st {};
        return (is_absolute(path) || !cwd_.empty()) && ::lstat(absolute(path).c_str(), &st) == 0;
    }

    // Nothing is there, or an empty folder.
    bool new_or_empty(const std::string& path) const {
        struct stat st {};
        const std::string p = absolute(path);
        if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT;
        std::error_code ec;
        return S_ISDIR(st.st_mode) && std::filesystem::is_empty(p, ec) && !ec;
    }

private:
    std::string absolute(const std::string& path) const { return is_absolute(path) ? path : cwd_ + "/" + path; }

    const fs::FileScope& scope_;
    std::string cwd_;
};

// The local path `address` names, or nullopt for a network address or, when `maybe_name`, a
// remote's name ("origin"), which git looks up before taking it for a path: the item is taken for
// a path when it holds a "/" or names something on disk.
std::optional<std::string> local_folder(const std::string& address, const Reach& reach, bool maybe_name) {
    auto path = local_path(address);
    if (path && maybe_name && path->find('/') == std::string::npos && !reach.present(*path)) return std::nullopt;
    return path;
}

// A remote address git reads from or writes to (`maybe_name`: see local_folder).
std::optional<std::string> address_refusal(const std::string& address, Access access, const Reach& reach,
                                           bool maybe_name = false) {
    auto path = local_folder(address, reach, maybe_name);
    if (!path) return std::nullopt;
    // git decodes a file:// address; one holding escapes is never one the git features make.
    if (*path != address && path->find('%') != std::string::npos)
        return refused("the address " + address + " is not allowed");
    return reach.refusal(*path, access);
}

// An item a push may take for a remote's name: git looks its settings up before taking it for a
// path (names hold no ":" and never start with "/" or ".").
bool may_name_remote(const std::string& item) {
    return !item.empty() && item[0] != '/' && item[0] != '.' && item.find(':') == std::string::npos;
}

// A push's address when it is no configured remote: a path, or a name git takes for one.
std::optional<std::string> push_address_refusal(const std::string& item, const Reach& reach) {
    if (local_folder(item, reach, true)) return refused(kLocalPush);
    return address_refusal(item, Access::Write, reach, true);
}

std::optional<std::string> working_folder_refusal(const Subcommand* sub, const std::optional<std::string>& cwd,
                                                  const std::vector<std::string>& positional, const Reach& reach) {
    const bool repository = sub && sub->repository;
    if (!cwd || cwd->empty()) {
        if (repository) return refused(std::string(sub->name) + " runs only inside a repository folder");
        // Without a working folder, what clone and init create must be named by an absolute path.
        if (sub && sub->name == "clone" && (positional.size() < 2 || !is_absolute(positional[1])))
            return refused("clone needs an absolute target folder");
        if (sub && sub->name == "init" && (positional.empty() || !is_absolute(positional[0])))
            return refused("init needs an absolute folder");
        return std::nullopt;
    }
    if (!is_absolute(*cwd)) return refused("working folder \"" + *cwd + "\" is not an absolute path");
    struct stat st {};
    if (::stat(cwd->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "working folder \"" + *cwd + "\" is not a folder";
    // A repository command changes the work tree and the repository; the others only start there.
    // Whether it lies in a repository is judged by git_launch, on the folder it opens.
    return reach.refusal(*cwd, repository ? Access::Write : Access::Read);
}

// What the positional items of `sub` reach: folders clone and init create, local addresses, and
// paths (after "--", or before it when they name something on disk; revisions and names do not).
std::optional<std::string> positional_refusal(const Subcommand& sub, const std::vector<std::string>& positional,
                                              std::size_t first_path, const Reach& reach) {
    if (sub.name == "clone") {
        if (positional.size() != 2) return refused("clone takes one address and one target folder");
        if (auto r = address_refusal(positional[0], Access::Read, reach)) return r;
        return reach.refusal(positional[1], Access::Write);
    }
    if (sub.name == "init") {
        if (positional.size() > 1) return refused("init takes one folder");
        const std::string target = positional.empty() ? "." : positional[0];
        if (auto r = reach.refusal(target, Access::Write)) return r;
        if (!reach.new_or_empty(target)) return refused("init makes a repository only in a new or empty folder");
        return std::nullopt;
    }
    if (sub.name == "fetch" || sub.name == "pull" || sub.name == "push") {
        if (positional.empty()) return std::nullopt;
        // A push to what may be a remote is judged by the remote's address once its settings are read.
        if (sub.name == "push")
            return may_name_remote(positional[0]) ? std::nullopt : push_address_refusal(positional[0], reach);
        return address_refusal(positional[0], Access::Read, reach, true);
    }
    if (sub.name == "remote") {
        const std::string verb = positional.empty() ? "" : positional[0];
        // add <name> <address>, set-url <name> <address> [<old>]: later pushes write there.
        if ((verb == "add" || verb == "set-url") && positional.size() > 2)
            return address_refusal(positional[2], Access::Write, reach);
        if (verb == "show" && positional.size() > 1) return address_refusal(positional[1], Access::Read, reach, true);
        return std::nullopt;
    }
    for (std::size_t k = 0; k < positional.size(); ++k) {
        if (k < first_path && !reach.present(positional[k])) continue;
        if (auto r = reach.refusal(positional[k], Access::Read)) return r;
    }
    return std::nullopt;
}

// A call taken apart: its subcommand, the items that are not options, where the paths after
// "--" begin, and the files its options name for git to read.
struct Parsed {
    const Subcommand* sub = nullptr;  // null for "--version" and "config"
    std::string name;
    std::size_t at = 0;             // where the subcommand stands in the arguments
    std::vector<std::string> rest;  // everything after the subcommand
    std::vector<std::string> positional;
    std::vector<std::size_t> positional_at;  // where each stands in the arguments
    std::vector<std::string> read_files;
    std::size_t first_path = std::string::npos;
    std::size_t dashdash = std::string::npos;  // where "--" stands in `rest`
};

std::variant<std::string, Parsed> parse_call(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a.find('\0') != std::string::npos) return refused("an argument holds a NUL character");
    }
    // Options of git itself: "-c key=value" for the settings above, --no-pager, and
    // --no-optional-locks (a status that leaves the index as it is).
    std::size_t i = 0;
    while (i < args.size() && (args[i] == "-c" || args[i] == "--no-pager" || args[i] == "--no-optional-locks")) {
        if (args[i] == "-c") {
            if (i + 1 >= args.size()) return refused("-c needs a setting");
            if (auto r = config_pair_refusal(args[i + 1])) return *r;
            i += 2;
        } else {
            ++i;
        }
    }
    if (i >= args.size()) return refused("no git command given");
    Parsed p;
    p.name = args[i];
    p.at = i;
    p.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    if (p.name == "--version" || p.name == "config") return p;
    const auto& table = subcommands();
    auto sub = std::find_if(table.begin(), table.end(), [&](const Subcommand& s) { return s.name == p.name; });
    if (sub == table.end()) return refused("the git command " + p.name + " is not allowed");
    p.sub = &*sub;

    const std::vector<std::string>& rest = p.rest;
    for (std::size_t k = 0; k < rest.size(); ++k) {
        const std::string& a = rest[k];
        const bool paths_only = p.first_path != std::string::npos;
        if (!paths_only && a == "--") {
            p.first_path = p.positional.size();
            p.dashdash = k;
            continue;
        }
        if (paths_only || a.empty() || a[0] != '-') {
            // An address or a path: never one that git could take for an option.
            if (!a.empty() && a[0] == '-') return refused("the argument " + a + " starts with \"-\"");
            if (sub->addresses && is_helper_address(a)) return refused("the address " + a + " is not allowed");
            p.positional.push_back(a);
            p.positional_at.push_back(i + 1 + k);
            continue;
        }
        if (sub->name == "log" && a.size() > 1 &&
            std::all_of(a.begin() + 1, a.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;  // "-10": the number of entries
        const std::string option = a.substr(0, a.find('='));
        const bool attached = option.size() != a.size();
        auto spec = std::find_if(sub->options.begin(), sub->options.end(),
                                 [&](const Option& o) { return o.name == option; });
        if (spec == sub->options.end() || (attached && (spec->kind == Kind::Flag || option.rfind("--", 0) != 0)))
            return refused("the option " + a + " of git " + p.name + " is not allowed");
        if (spec->kind == Kind::Value && !attached) {
            if (k + 1 >= rest.size()) return refused("the option " + a + " of git " + p.name + " needs a value");
            ++k;  // its value, whatever it holds
        }
        // commit -F <file>: the message is read from that file ("-": standard input, closed).
        if (sub->name == "commit" && (option == "-F" || option == "--file")) {
            const std::string value = attached ? a.substr(option.size() + 1) : rest[k];
            if (value != "-") p.read_files.push_back(value);
        }
    }
    return p;
}

}  // namespace

std::optional<CloneCall> clone_call(const std::vector<std::string>& args) {
    auto parsed = parse_call(args);
    const Parsed* p = std::get_if<Parsed>(&parsed);
    if (!p || p->name != "clone" || p->positional.size() != 2) return std::nullopt;
    return CloneCall{p->positional[0], p->positional[1]};
}

std::optional<std::string> git_call_refusal(const std::vector<std::string>& args,
                                            const std::optional<std::string>& cwd, const fs::FileScope& scope) {
    const Reach reach(scope, cwd);
    if (cwd && cwd->find('\0') != std::string::npos) return refused("the working folder holds a NUL character");
    auto parsed = parse_call(args);
    if (auto* r = std::get_if<std::string>(&parsed)) return *r;
    const Parsed& p = std::get<Parsed>(parsed);

    std::optional<std::string> refusal;
    if (p.name == "--version") {
        if (!p.rest.empty()) return refused("--version takes nothing after it");
        refusal = working_folder_refusal(nullptr, cwd, {}, reach);
    } else if (p.name == "config") {
        static const Subcommand config{"config", {}, true, false};
        if (auto r = config_refusal(p.rest)) return r;
        refusal = working_folder_refusal(&config, cwd, {}, reach);
    } else {
        const Subcommand& sub = *p.sub;
        if (sub.name == "remote" && !p.positional.empty()) {
            static const std::array<std::string_view, 7> verbs = {"add",     "remove",  "rm",  "rename",
                                                                  "get-url", "set-url", "show"};
            if (std::find(verbs.begin(), verbs.end(), p.positional[0]) == verbs.end())
                return refused("git remote " + p.positional[0] + " is not allowed");
        }
        refusal = working_folder_refusal(&sub, cwd, p.positional, reach);
        for (const std::string& file : p.read_files) {
            if (refusal) break;
            refusal = reach.refusal(file, Access::Read);
        }
        if (!refusal)
            refusal = positional_refusal(sub, p.positional, std::min(p.first_path, p.positional.size()), reach);
        const auto& r = p.rest;
        if (!refusal && sub.name == "add" &&
            (std::find(r.begin(), r.end(), "-f") != r.end() || std::find(r.begin(), r.end(), "--force") != r.end()))
            refusal = refused("add --force is not allowed: git add takes in only what the ignore rules let in");
    }
    return refusal;
}

namespace {

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

// The folder at `path` (absolute), walked and judged once for `access`, held open.
fs::UniqueFd open_judged(const fs::FileScope& scope, const std::string& path, Access access, std::string& resolved) {
    fs::Walked w;
    try {
        w = scope.reach(path, access);
    } catch (const std::exception& e) {
        refuse(refused(e.what()));
    }
    resolved = w.resolved;
    fs::UniqueFd folder(w.dir.valid() ? ::openat(w.dir.get(), w.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                      : -1);
    if (!folder.valid()) refuse("working folder \"" + path + "\" is not a folder");
    return folder;
}

// A folder git works in: open, and the path it was walked by (git finds it again by that path).
struct InPlace {
    int folder;
    std::string resolved;
};

// Kept from renames and removals from now until git ends; then each folder must still stand at
// its path, else nothing runs.
void hold_in_place(const fs::FileScope& scope, const std::vector<InPlace>& folders, const std::string& shown,
                   GitLaunch& out) {
    std::vector<std::string> paths;
    for (const InPlace& f : folders) paths.push_back(f.resolved);
    out.holds.push_back(scope.hold_for_git(std::move(paths)));
    for (const InPlace& f : folders) {
        if (!fs::stands_at(f.folder, f.resolved))
            refuse(refused("the folder \"" + shown + "\" was moved while git was starting: nothing ran"));
    }
}

bool empty_folder(int folder) {
    DIR* listing = ::fdopendir(::dup(folder));
    if (!listing) return false;
    bool empty = true;
    while (const dirent* e = ::readdir(listing)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(listing);
    return empty;
}

// The target of clone or init: created here when new (else an empty folder as it is), and
// opened once; git then fills that very folder.
void make_target(const fs::FileScope& scope, const std::string& path, const std::string& verb, GitLaunch& out) {
    fs::Walked w;
    try {
        w = scope.reach(path, Access::Write);
    } catch (const std::exception& e) {
        refuse(refused(e.what()));
    }
    const std::string only_new = refused(verb + " makes a repository only in a new or empty folder");
    if (!w.dir.valid()) refuse(refused("the folder " + path + " cannot be made: " + std::strerror(w.missing)));
    if (w.name == ".") {
        out.made = fs::UniqueFd(::openat(w.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else {
        if (::mkdirat(w.dir.get(), w.name.c_str(), 0777) == 0) {
            out.made_parent = std::move(w.dir);
            out.made_name = w.name;
        } else if (errno != EEXIST) {
            refuse(refused("the folder " + path + " cannot be made: " + std::strerror(errno)));
        }
        const int parent = out.made_parent.valid() ? out.made_parent.get() : w.dir.get();
        out.made = fs::UniqueFd(::openat(parent, w.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    // Judged on the descriptor git starts in: whatever was renamed to the path meanwhile.
    if (!out.made.valid() || !empty_folder(out.made.get())) refuse(only_new);
    out.made_path = w.resolved;
    hold_in_place(scope, {{out.made.get(), out.made_path}}, path, out);
}

// The first repository other than the one whose top is `dir` (when `top`) found in `dir` or
// below it: a ".git" entry in a folder there. Links are not followed.
std::optional<std::string> nested_repository(int dir, const std::string& shown, bool top) {
    DIR* listing = ::fdopendir(::dup(dir));
    if (!listing) return std::nullopt;
    std::vector<std::string> folders;
    std::optional<std::string> found;
    while (const dirent* e = ::readdir(listing)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (fs::is_git_folder_name(name)) {
            if (!top) {
                found = shown;
                break;
            }
            continue;  // the repository's own
        }
        struct stat st {};
        if (e->d_type == DT_DIR ||
            (e->d_type == DT_UNKNOWN && ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)))
            folders.push_back(name);
    }
    ::closedir(listing);
    if (found) return found;
    for (const std::string& name : folders) {
        fs::UniqueFd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.valid()) continue;
        if (auto f = nested_repository(sub.get(), shown == "." ? name : shown + "/" + name, false)) return f;
    }
    return std::nullopt;
}

// The same for `path` (relative to the working folder `from`, or absolute) in the repository
// whose top is `top`.
std::optional<std::string> nested_repository_at(int from, int top, const std::string& path) {
    fs::UniqueFd target(::openat(from, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target.valid()) return std::nullopt;  // a file, a link, or nothing: no repository in it
    struct stat a {}, b {};
    const bool is_top = ::fstat(top, &a) == 0 && ::fstat(target.get(), &b) == 0 && a.st_dev == b.st_dev &&
                        a.st_ino == b.st_ino;
    return nested_repository(target.get(), path, is_top);
}

// What git shows the page of files. git reads the whole work tree, and in it files the page may
// not read itself (a hidden .env, a key under ~/.ssh when the home is a repository): so whatever
// git prints of files' contents, or stages for a later diff to print, is judged by the same rule
// as the page's own reads (fs::FileScope, Access::Read).

// The paths a revision argument names objects by, as git reads them: "HEAD:.env", "main~2:a/b",
// ":.env" and ":0:.env" (the index), "HEAD:./x" and "HEAD:../x" (from the working folder), each
// piece of a range ("A:x..B:y"). The path follows the first ":" outside "{...}"; ":/text"
// searches the messages and names none. Each with whether it is taken from the working folder.
std::vector<std::pair<std::string, bool>> object_paths(const std::string& arg) {
    std::vector<std::string> pieces = {arg};
    for (std::size_t at = 0, dots; (dots = arg.find("..", at)) != std::string::npos; at = dots + 2) {
        pieces.push_back(arg.substr(at, dots - at));
        if (arg.find("..", dots + 2) == std::string::npos) pieces.push_back(arg.substr(dots + 2));
    }
    std::vector<std::pair<std::string, bool>> out;
    for (std::string piece : pieces) {
        while (!piece.empty() && piece[0] == '^') piece.erase(0, 1);
        std::optional<std::string> path;
        if (!piece.empty() && piece[0] == ':') {
            if (piece.size() > 1 && piece[1] == '/') continue;
            const bool stage = piece.size() > 2 && piece[1] >= '0' && piece[1] <= '3' && piece[2] == ':';
            path = piece.substr(stage ? 3 : 1);
        } else {
            int depth = 0;
            for (std::size_t i = 0; i < piece.size() && !path; ++i) {
                if (piece[i] == '{') ++depth;
                else if (piece[i] == '}' && depth > 0) --depth;
                else if (piece[i] == ':' && depth == 0) path = piece.substr(i + 1);
            }
        }
        if (!path) continue;
        const bool here = path->rfind("./", 0) == 0 || path->rfind("../", 0) == 0;
        out.emplace_back(*path, here);
    }
    return out;
}

// Pathspecs, after "--", that keep a diff or a log with contents to what the page may read:
// every hidden name at any depth is left out, and every place in the tree held from the page
// (where a hidden link points). When the top itself is out of the page's reach (a home folder
// that is a repository, worked in from ~/Documents), only the opened folders inside the tree are
// shown, unless the call names paths of its own (each already judged). The names of changes
// (status, log --name-only) stay as git gives them: the page may see what exists.
std::vector<std::string> shown_pathspecs(const fs::FileScope& scope, const std::string& top, bool own_paths) {
    auto below_top = [&](const std::string& path) { return path.substr(top == "/" ? 1 : top.size() + 1); };
    std::vector<std::string> out;
    if (!own_paths && scope.refusal(top, Access::Read)) {
        for (const std::string& root : scope.roots()) {
            if (root != top && fs::path_within(root, top) && !scope.refusal(root, Access::Read))
                out.push_back(":(top,literal)" + below_top(root));
        }
        if (out.empty()) refuse(refused("nothing of the repository at \"" + top + "\" lies in the folders opened in the program"));
    }
    out.insert(out.end(), {":(exclude,top,glob)**/.*", ":(exclude,top,glob)**/.*/**"});
    for (const std::string& held : scope.unreadable_within(top)) out.push_back(":(exclude,top,literal)" + below_top(held));
    return out;
}

}  // namespace

GitLaunch git_launch(const std::vector<std::string>& args, const std::optional<std::string>& cwd,
                     const fs::FileScope& scope, const RepoTrust& trust) {
    auto parsed = parse_call(args);
    if (auto* r = std::get_if<std::string>(&parsed)) refuse(*r);
    const Parsed& p = std::get<Parsed>(parsed);
    const std::string name = p.name;
    const bool repository = name == "config" || (p.sub && p.sub->repository);

    GitLaunch out;
    out.args = args;
    std::string here;  // the working folder as walked
    RepoTrust::Judged judged;
    if (cwd && !cwd->empty()) {
        out.folder = open_judged(scope, *cwd, repository ? Access::Write : Access::Read, here);
        judged = trust.judge(out.folder.get(), here);
        if (judged.refusal) refuse(*judged.refusal);
        if (repository && !judged.repository) refuse(refused("working folder \"" + *cwd + "\" is not a repository"));
        std::vector<InPlace> held = {{out.folder.get(), here}};
        // git works in the whole work tree: its top is held too.
        if (repository && judged.levels > 0) held.push_back({judged.top.get(), *judged.repository});
        hold_in_place(scope, held, *cwd, out);
        if (repository) {
            // git finds the repository the judgement found, by the same steps up from the folder
            // it starts in, never through a path; paths it is given stay relative to that folder.
            std::string up = judged.levels > 0 ? ".." : ".";
            for (int i = 1; i < judged.levels; ++i) up += "/..";
            out.env = {{"GIT_DIR", up + "/.git"}, {"GIT_WORK_TREE", up}};
            for (int i = 0; i < judged.levels; ++i) out.to_top += "../";
        }
    }
    const bool bare = std::find(p.rest.begin(), p.rest.end(), "--bare") != p.rest.end();
    if (name == "init" || name == "clone") {
        const std::size_t item = name == "clone" ? 1 : 0;
        const std::string target = p.positional.size() > item ? p.positional[item] : ".";
        make_target(scope, is_absolute(target) ? target : *cwd + "/" + target, name, out);
        out.trust_made = !bare;
        if (p.positional.size() > item) out.args[p.positional_at[item]] = ".";
        // A local address relative to the working folder: git now starts in the target.
        if (name == "clone" && !is_absolute(p.positional[0]) && local_path(p.positional[0]) == p.positional[0])
            out.args[p.positional_at[0]] = *cwd + "/" + p.positional[0];
        out.folder = fs::UniqueFd(::dup(out.made.get()));
    }
    auto given = [&](std::initializer_list<std::string_view> options) {
        return std::any_of(p.rest.begin(), p.rest.end(), [&](const std::string& a) {
            return std::find(options.begin(), options.end(), a) != options.end();
        });
    };
    if (name == "add") {
        // Without paths, -A and -u take the whole work tree, wherever in it git starts.
        const int top = judged.top.valid() ? judged.top.get() : out.folder.get();
        std::vector<std::pair<int, std::string>> paths;
        for (const std::string& path : p.positional) paths.emplace_back(out.folder.get(), path);
        if (paths.empty() && given({"-A", "--all", "-u", "--update"})) paths.emplace_back(top, ".");
        for (const auto& [from, path] : paths) {
            if (auto nested = nested_repository_at(from, top, path))
                refuse(refused("\"" + path + "\" is or holds another repository (" + *nested +
                               "): git add does not take in a repository nobody trusted"));
        }
    }
    // A submodule's own setting in .gitmodules (a file the page writes) outweighs the settings
    // forced on every call: status and diff are told on the command line, checkout lists no local
    // changes, and a commit with nothing to commit shows the status without reading submodules.
    const std::vector<std::string> before(out.args.begin(), out.args.begin() + static_cast<std::ptrdiff_t>(p.at));
    auto call = [&](std::vector<std::string> tail) {
        std::vector<std::string> full = forced_settings(name);
        full.insert(full.end(), before.begin(), before.end());
        full.insert(full.end(), tail.begin(), tail.end());
        return full;
    };
    // What the call may run that its settings name is judged from the top of the work tree,
    // wherever git starts.
    out.top = name == "clone" ? out.made_path : judged.repository.value_or(here);
    out.programs = call_programs(name, before, p.rest, out.top);

    // The call's own items: options (with their values), revisions, and paths (after "--", or
    // before it when they name something on disk, as git_call_refusal judged them; all of add's).
    const Reach reach(scope, cwd);
    std::vector<std::string> options, revisions, paths;
    for (std::size_t k = 0, next = 0; k < p.rest.size(); ++k) {
        const std::size_t at = p.at + 1 + k;
        if (k == p.dashdash) continue;
        if (next < p.positional.size() && p.positional_at[next] == at) {
            const bool path = name == "add" || next >= p.first_path || reach.present(p.positional[next]);
            (path ? paths : revisions).push_back(p.positional[next++]);
        } else {
            options.push_back(p.rest[k]);
        }
    }
    // An object named by its path is judged by that path: "HEAD:.env" is the file .env.
    static const std::array<std::string_view, 5> take_revisions = {"diff", "log", "checkout", "branch", "rev-parse"};
    if (std::find(take_revisions.begin(), take_revisions.end(), name) != take_revisions.end()) {
        for (const std::string& revision : revisions) {
            for (const auto& [path, from_here] : object_paths(revision)) {
                const std::string whole = (from_here ? here : out.top) + (path.empty() ? "" : "/" + path);
                if (auto r = scope.refusal(whole, Access::Read)) refuse(refused(*r));
            }
        }
    }

    std::vector<std::string> tail(out.args.begin() + static_cast<std::ptrdiff_t>(p.at), out.args.end());
    // A diff, or a log with the changes' contents or counts, shows only paths the page may read.
    const bool shows_files = name == "diff" || (name == "log" && out.programs.patch);
    if (shows_files) {
        // --follow takes one path and follows it to its earlier names, whatever they were.
        if (given({"--follow"})) refuse(refused("log --follow shows no changes with -p or --stat"));
        for (const std::string& path : paths) {
            if (auto r = reach.refusal(path, Access::Read)) refuse(*r);
        }
        tail = {name};
        if (name == "diff") tail.push_back("--ignore-submodules=all");
        tail.insert(tail.end(), options.begin(), options.end());
        tail.insert(tail.end(), revisions.begin(), revisions.end());
        tail.push_back("--");
        for (const std::string& path : paths) tail.push_back(":(literal)" + path);
        const std::vector<std::string> shown = shown_pathspecs(scope, out.top, !paths.empty());
        tail.insert(tail.end(), shown.begin(), shown.end());
    } else {
        // Every other call takes its paths as plain paths, without any pathspec magic.
        out.env.emplace_back("GIT_LITERAL_PATHSPECS", "1");
    }
    if (name == "add") {
        // Staged: only what the dry run listed and staged_paths judged, handed over on standard input.
        std::vector<std::string> dry = {"add", "--dry-run"};
        dry.insert(dry.end(), options.begin(), options.end());
        dry.push_back("--");
        dry.insert(dry.end(), paths.begin(), paths.end());
        out.expansion = call(dry);
        tail = {"add"};
        tail.insert(tail.end(), options.begin(), options.end());
        tail.insert(tail.end(), {"--pathspec-from-file=-", "--pathspec-file-nul"});
    }
    if (name == "status") tail.insert(tail.begin() + 1, "--ignore-submodules=all");
    if (name == "checkout" && !given({"-q", "--quiet"})) tail.insert(tail.begin() + 1, "-q");
    if (name == "commit" && !given({"--allow-empty", "--amend"})) {
        // With -a or paths: what the commit takes from the work tree, else what is staged.
        const bool worktree = given({"-a", "--all"}) || !p.positional.empty();
        std::vector<std::string> check = {"diff", worktree ? "HEAD" : "--cached", "--quiet", "--ignore-submodules=dirty"};
        if (!p.positional.empty()) {
            check.push_back("--");
            check.insert(check.end(), p.positional.begin(), p.positional.end());
        }
        out.nothing_to_commit = call(check);
        out.status_instead = call({"-c", "advice.statusHints=false", "status", "--ignore-submodules=all"});
    }
    if (name == "commit" && (given({"-a", "--all"}) || !p.positional.empty())) {
        // What a commit takes from the work tree (the tracked files changed there) is judged as an
        // add of it would be, so a tracked hidden file never goes into history the page can push.
        // Listed by a diff told on its command line to leave nested repositories alone.
        std::vector<std::string> changed = {"diff", "--name-only", "-z", "--no-renames", "--ignore-submodules=all", "--"};
        changed.insert(changed.end(), p.positional.begin(), p.positional.end());
        out.expansion = call(changed);
        out.stages = false;
    }
    if (name == "init" || name == "clone") tail.insert(tail.begin() + 1, "--template=");
    out.args = call(tail);
    if (name == "push") out.env.emplace_back("GIT_ALLOW_PROTOCOL", kPushProtocols);
    out.push = name == "push";
    if (name == "push" && !p.positional.empty() && may_name_remote(p.positional[0])) {
        out.programs.remote = p.positional[0];
        if (cwd && !cwd->empty()) out.programs.unless_remote = push_address_refusal(p.positional[0], reach);
    }
    out.programs_query = programs_query(out.programs, out.made_path);
    return out;
}

std::string staged_paths(const GitLaunch& launch, const std::string& listed, const fs::FileScope& scope) {
    // git writes each path as it is, so a name holding a line end and "'" reads like two lines:
    // a line ends an entry only where what it names stands there as a file (or, removed, is no
    // folder); otherwise the line end belongs to the name. What git is then given is exactly the
    // names judged here, each a file, never a folder that would bring in more.
    auto kind_at = [&](const std::string& name) {
        struct stat st {};
        if (::lstat((launch.top + "/" + name).c_str(), &st) != 0) return errno == ENOENT ? 'n' : '?';
        return S_ISDIR(st.st_mode) ? 'd' : 'f';
    };
    const std::vector<std::string> lines = cut_at(listed, '\n');
    const std::string unclear = refused("what git add would stage could not be told apart");
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool adds = lines[i].rfind("add '", 0) == 0;
        if (!adds && lines[i].rfind("remove '", 0) != 0) refuse(unclear);
        std::string name = lines[i].substr(adds ? 5 : 8);
        for (;;) {
            const bool ends = name.size() > 0 && name.back() == '\'';
            const char kind = ends ? kind_at(name.substr(0, name.size() - 1)) : '?';
            if (ends && (adds ? kind == 'f' : kind != 'd' && kind != '?')) break;
            if (i + 1 >= lines.size()) refuse(unclear);
            name += "\n" + lines[++i];
        }
        name.pop_back();
        // A removal stages nothing of the file: only the user's own change to the tree.
        if (adds) {
            if (auto r = scope.refusal(launch.top + "/" + name, Access::Read))
                refuse(refused("git add would stage \"" + name + "\", which the page may not read: " + *r));
        }
        out += launch.to_top + name + '\0';
    }
    return out;
}

void judge_taken(const GitLaunch& launch, const std::string& listed, const fs::FileScope& scope) {
    for (const std::string& name : cut_at(listed, '\0')) {
        struct stat st {};
        // A removed file takes nothing from the work tree.
        if (name.empty() || ::lstat((launch.top + "/" + name).c_str(), &st) != 0) continue;
        if (auto r = scope.refusal(launch.top + "/" + name, Access::Read))
            refuse(refused("git commit would take \"" + name + "\", which the page may not read: " + *r));
    }
}

std::string explained_error(const GitLaunch& launch, const std::string& err) {
    if (launch.push && err.find("transport 'file' not allowed") != std::string::npos) return refused(kLocalPush) + "\n";
    return err;
}

Environment git_environment(const Environment& requested, const std::string& askpass) {
    Environment env;
    auto inherit = [&](const char* name, const char* fallback = nullptr) {
        const char* v = std::getenv(name);
        if (v && *v) env.emplace_back(name, v);
        else if (fallback) env.emplace_back(name, fallback);
    };
    inherit("HOME");
    inherit("TMPDIR");
    inherit("XDG_CONFIG_HOME");
    inherit("SSH_AUTH_SOCK");
    inherit("LANG");
    inherit("LC_ALL");
    static const std::regex credential("^RIZU_GIT_[A-Z0-9_]+$");
    static const std::array<std::string_view, 6> passable = {"LANG",           "LC_ALL",          "GIT_AUTHOR_NAME",
                                                              "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME",
                                                              "GIT_COMMITTER_EMAIL"};
    for (const auto& [name, value] : requested) {
        if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
            throw std::runtime_error("git call refused: an environment variable holds a NUL character");
        if (name == "GIT_TERMINAL_PROMPT" && value == "0") continue;  // set below anyway
        bool allowed = std::find(passable.begin(), passable.end(), name) != passable.end() ||
                       std::regex_match(name, credential);
        if (!allowed) throw std::runtime_error("git call refused: the environment variable " + name + " may not be set");
        std::erase_if(env, [&](const auto& e) { return e.first == name; });
        env.emplace_back(name, value);
    }
    env.emplace_back("GIT_TERMINAL_PROMPT", "0");
    env.emplace_back("GIT_ALLOW_PROTOCOL", "file:git:http:https:ssh");
    env.emplace_back("PYTHONSAFEPATH", "1");
    const bool credentials = std::any_of(requested.begin(), requested.end(), [](const auto& e) {
        return e.first == "RIZU_GIT_USERNAME" || e.first == "RIZU_GIT_PASSWORD";
    });
    if (credentials && !askpass.empty()) {
        env.emplace_back("GIT_ASKPASS", askpass);
        env.emplace_back("RIZU_ASKPASS", "1");
    }
    return env;
}

}  // namespace rizu::shell
