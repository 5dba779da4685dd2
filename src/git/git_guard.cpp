#include "git/git_guard.hpp"

#include "reach/file_scope.hpp"
#include "git/git_programs.hpp"
#include "git/git_trust.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <variant>

namespace rizu::shell {
namespace {

std::string refused(const std::string& why) { return "git call refused: " + why; }

// The git steps the program takes for the page, each as the interface's flow sends it (after the
// options of git itself below). A call is one of these rows or it does not run.
enum class Item {
    Word,     // exactly `text`
    Count,    // `text` followed by a number
    Text,     // any value: a message, an identity
    Address,  // where a clone reads from: a network address, or a local one the page may read
    Target,   // the folder a clone makes: new or empty, where the page may write
    File,     // one file of the work tree the page may read, never a folder
    Branch,   // a branch name: the one checked out, when the call runs
};

struct Token {
    Item item;
    std::string_view text = {};
};

struct Part {
    std::vector<Token> tokens;
    bool optional = false;  // present when its first word is
};

struct Shape {
    std::string_view flow;  // who sends it
    std::string_view name;  // the subcommand
    std::vector<Part> parts;
};

Part word(std::string_view w) { return {{{Item::Word, w}}}; }
Part item(Item i, std::string_view text = {}) { return {{{i, text}}}; }
Part optional(std::string_view w, Item i) { return {{{Item::Word, w}, {i}}, true}; }

const std::vector<Shape>& shapes() {
    using I = Item;
    static const std::vector<Shape> table = {
        {"the clone dialog", "clone",
         {word("--progress"), optional("--depth", I::Count), optional("--branch", I::Branch), word("--"),
          item(I::Address), item(I::Target)}},
        {"Save & Stage", "add", {word("--"), item(I::File)}},
        {"Commit, with the identity fields", "commit", {word("-m"), item(I::Text), optional("--author", I::Text)}},
        {"the commit identity fields", "config", {word("--get"), word("user.name")}},
        {"the commit identity fields", "config", {word("--get"), word("user.email")}},
        {"Push, Pull and Fetch (the remotes)", "remote", {}},
        {"the credentials' origin", "remote", {word("get-url"), word("origin")}},
        {"the current branch", "branch", {word("--show-current")}},
        {"the current branch, HEAD detached", "rev-parse", {word("--abbrev-ref"), word("HEAD")}},
        {"the repository around an opened folder", "rev-parse", {word("--show-toplevel")}},
        {"Push, without an origin", "push", {}},
        {"Push", "push", {word("origin"), item(I::Branch)}},
        {"Pull, without an origin", "pull", {word("--no-rebase")}},
        {"Pull", "pull", {word("--no-rebase"), word("origin"), item(I::Branch)}},
        {"Fetch and its poll, without an origin", "fetch", {}},
        {"Fetch and its poll", "fetch", {word("origin")}},
        {"the status", "status", {word("--porcelain")}},
        {"the history", "log",
         {word("--no-show-signature"), item(I::Count, "--max-count="), word("--pretty=format:%H|%s|%an|%ae|%at")}},
        {"the AI repository scan", "ls-files", {word("--cached"), word("--others"), word("--exclude-standard"), word("-z")}},
    };
    return table;
}

// A shape as text: "clone --progress [--depth <number>] ...".
std::string shown(const Shape& s) {
    auto token = [](const Token& t) -> std::string {
        switch (t.item) {
        case Item::Word: return std::string(t.text);
        case Item::Count: return std::string(t.text) + "<number>";
        case Item::Text: return "<text>";
        case Item::Address: return "<address>";
        case Item::Target: return "<folder>";
        case Item::File: return "<file>";
        case Item::Branch: return "<branch>";
        }
        return {};
    };
    std::string out(s.name);
    for (const Part& p : s.parts) {
        std::string part;
        for (const Token& t : p.tokens) part += (part.empty() ? "" : " ") + token(t);
        out += " " + (p.optional ? "[" + part + "]" : part);
    }
    return out;
}

bool is_count(std::string_view s) {
    return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The items of `rest` (the arguments after the subcommand, the first at `base` in the call) as
// `shape` takes them, each with where it stands; nullopt when they are not that shape.
using Bound = std::vector<std::pair<Item, std::size_t>>;
std::optional<Bound> match(const Shape& shape, const std::vector<std::string>& rest, std::size_t base) {
    Bound out;
    std::size_t k = 0;
    for (const Part& part : shape.parts) {
        if (part.optional && (k >= rest.size() || rest[k] != part.tokens[0].text)) continue;
        for (const Token& t : part.tokens) {
            if (k >= rest.size()) return std::nullopt;
            const std::string& a = rest[k];
            switch (t.item) {
            case Item::Word:
                if (a != t.text) return std::nullopt;
                break;
            case Item::Count:
                if (a.rfind(t.text, 0) != 0 || !is_count(std::string_view(a).substr(t.text.size()))) return std::nullopt;
                break;
            default:
                out.emplace_back(t.item, base + k);
            }
            ++k;
        }
    }
    if (k != rest.size()) return std::nullopt;
    return out;
}

// Settings the program's own calls give with "-c key=value": none of them runs anything.
bool setting_allowed(std::string key, const std::string& value) {
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    if (key == "user.name" || key == "user.email") return true;
    if (key == "core.fsmonitor") return value == "false";  // any other value names a program to run
    // Hooks off for the calls nobody asked for (status, the poll); any other folder holds hooks.
    if (key == "core.hookspath") return value == "/dev/null";
    return false;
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

    std::string absolute(const std::string& path) const { return is_absolute(path) ? path : cwd_ + "/" + path; }

private:
    const fs::FileScope& scope_;
    std::string cwd_;
};

// The first bytes of the file at `path` are `signature`.
bool starts_with(const std::string& path, std::string_view signature) {
    fs::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    std::string head(signature.size(), '\0');
    return file.valid() && ::read(file.get(), head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
           head == signature;
}

bool present_at(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A local clone address (`path`, as the address names it) is a repository's own folder or a
// bundle file, found as git looks for it: the first of "<path>/.git", "<path>", "<path>.git/.git"
// and "<path>.git" that is a git folder (HEAD, objects and refs) or a file naming one elsewhere
// ("gitdir: ..."), else "<path>.bundle" or "<path>" as a bundle file. What git would read is
// judged there; a file or setting that sends git to a repository elsewhere (a "gitdir:" file, a
// git folder whose objects live elsewhere) is refused, as is anything but a repository or a
// bundle.
std::optional<std::string> local_address_refusal(const std::string& address, const std::string& path,
                                                 const Reach& reach) {
    const std::string base = reach.absolute(path);
    const auto refused_address = [&](const std::string& why) { return refused("the address " + address + " " + why); };
    for (const std::string_view suffix : {"/.git", "", ".git/.git", ".git"}) {
        const std::string at = base + std::string(suffix);
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            if (starts_with(at, "gitdir:"))
                return refused_address("names a file that sends git to a repository elsewhere (gitdir:)");
            continue;
        }
        if (!S_ISDIR(st.st_mode) || !present_at(at + "/HEAD") || !present_at(at + "/objects") ||
            !present_at(at + "/refs"))
            continue;
        // A ".git" inside the folder named: its own folder, judged as the folder holding it.
        const bool inside = suffix.ends_with("/.git");
        struct stat own {};
        if (inside && (::lstat(at.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)))
            return refused_address("names a repository whose .git is a link to elsewhere");
        if (auto r = reach.refusal(inside ? at.substr(0, at.size() - 5) : at, Access::Read)) return r;
        if (present_at(at + "/commondir") || present_at(at + "/objects/info/alternates"))
            return refused_address("names a repository that keeps its objects elsewhere");
        return std::nullopt;
    }
    for (const std::string_view suffix : {".bundle", ""}) {
        const std::string at = base + std::string(suffix);
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (auto r = reach.refusal(at, Access::Read)) return r;
        if (!starts_with(at, "# v2 git bundle\n") && !starts_with(at, "# v3 git bundle\n")) break;
        return std::nullopt;
    }
    return refused_address("is neither a repository's folder nor a git bundle");
}

// A clone's address: a network one, or a local one the page may read, judged by the path git
// opens (a file:// address's host part is passed over by git), or refused when git would read it
// otherwise than it looks.
std::optional<std::string> address_refusal(const std::string& address, const Reach& reach) {
    if (is_helper_address(address)) return refused("the address " + address + " is not allowed");
    const AddressPlace place = address_place(address);
    if (place.kind == AddressPlace::Network) return std::nullopt;
    if (place.kind == AddressPlace::Unclear) return refused("the address " + address + " is not allowed");
    if (auto r = reach.refusal(place.path, Access::Read)) return r;
    return local_address_refusal(address, place.path, reach);
}

// A name git takes for a branch and nothing else.
bool branch_name(const std::string& name) {
    static const std::regex plain("^[A-Za-z0-9_][A-Za-z0-9._/+-]*$");
    return std::regex_match(name, plain) && name.find("..") == std::string::npos &&
           name.find("//") == std::string::npos && name.back() != '/' && name.back() != '.';
}

// A call taken apart: the options of git itself, its row of the table, and its judged items.
struct Parsed {
    const Shape* shape = nullptr;
    std::string name;
    std::size_t at = 0;             // where the subcommand stands in the arguments
    std::vector<std::string> rest;  // everything after the subcommand
    Bound items;
    std::optional<std::string> item(const std::vector<std::string>& args, Item kind) const {
        for (const auto& [k, at] : items) {
            if (k == kind) return args[at];
        }
        return std::nullopt;
    }
};

std::variant<std::string, Parsed> parse_call(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a.find('\0') != std::string::npos) return refused("an argument holds a NUL character");
    }
    // Options of git itself: "-c key=value" for the settings above, and --no-optional-locks (a
    // status that leaves the index as it is).
    std::size_t i = 0;
    while (i < args.size() && (args[i] == "-c" || args[i] == "--no-optional-locks")) {
        if (args[i] == "-c") {
            if (i + 1 >= args.size()) return refused("-c needs a setting");
            const std::string& pair = args[i + 1];
            const auto eq = pair.find('=');
            const std::string key = pair.substr(0, eq);
            if (eq == std::string::npos || !setting_allowed(key, pair.substr(eq + 1)))
                return refused("the setting " + pair + " may not be given");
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
    std::string forms;
    for (const Shape& s : shapes()) {
        if (s.name != p.name) continue;
        if (auto bound = match(s, p.rest, i + 1)) {
            p.shape = &s;
            p.items = std::move(*bound);
            break;
        }
        forms += (forms.empty() ? "" : "; ") + shown(s);
    }
    if (!p.shape && forms.empty())
        return refused("git " + p.name + " is not one of the git steps the program takes");
    if (!p.shape) return refused("git " + p.name + " runs only as the program sends it: " + forms);
    for (const auto& [kind, at] : p.items) {
        const std::string& a = args[at];
        if (kind == Item::Text) continue;
        // An address, a path or a name: never one that git could take for an option.
        if (a.empty() || a[0] == '-') return refused("the argument \"" + a + "\" starts with \"-\" or is empty");
        if (kind == Item::Branch && !branch_name(a)) return refused("\"" + a + "\" is not a branch name");
    }
    return p;
}

std::optional<std::string> working_folder_refusal(bool repository, const Parsed& p, const std::vector<std::string>& args,
                                                  const std::optional<std::string>& cwd, const Reach& reach) {
    if (!cwd || cwd->empty()) {
        if (repository) return refused(p.name + " runs only inside a repository folder");
        // Without a working folder, what a clone makes must be named by an absolute path.
        if (!is_absolute(*p.item(args, Item::Target))) return refused("clone needs an absolute target folder");
        return std::nullopt;
    }
    if (!is_absolute(*cwd)) return refused("working folder \"" + *cwd + "\" is not an absolute path");
    struct stat st {};
    if (::stat(cwd->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "working folder \"" + *cwd + "\" is not a folder";
    // A repository command changes the work tree and the repository; a clone only starts there.
    // Whether it lies in a repository is judged by git_launch, on the folder it opens.
    return reach.refusal(*cwd, repository ? Access::Write : Access::Read);
}

}  // namespace

std::optional<CloneCall> clone_call(const std::vector<std::string>& args) {
    auto parsed = parse_call(args);
    const Parsed* p = std::get_if<Parsed>(&parsed);
    if (!p || p->name != "clone") return std::nullopt;
    CloneCall out;
    for (const auto& [kind, at] : p->items) {
        if (kind == Item::Address) out.address = args[at];
        if (kind == Item::Target) {
            out.target = args[at];
            out.target_at = at;
        }
    }
    return out;
}

std::optional<std::string> git_call_refusal(const std::vector<std::string>& args,
                                            const std::optional<std::string>& cwd, const fs::FileScope& scope) {
    const Reach reach(scope, cwd);
    if (cwd && cwd->find('\0') != std::string::npos) return refused("the working folder holds a NUL character");
    auto parsed = parse_call(args);
    if (auto* r = std::get_if<std::string>(&parsed)) return *r;
    const Parsed& p = std::get<Parsed>(parsed);
    if (auto r = working_folder_refusal(p.name != "clone", p, args, cwd, reach)) return r;
    for (const auto& [kind, at] : p.items) {
        const std::string& a = args[at];
        std::optional<std::string> r;
        if (kind == Item::Address) r = address_refusal(a, reach);
        if (kind == Item::Target) r = reach.refusal(a, Access::Write);
        if (kind == Item::File) r = reach.refusal(a, Access::Read);
        if (r) return r;
    }
    return std::nullopt;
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

// The folder a clone makes (`path` absolute), walked and judged for a write, its folder open.
fs::Walked walked_target(const fs::FileScope& scope, const std::string& path) {
    fs::Walked w;
    try {
        w = scope.reach(path, Access::Write);
    } catch (const std::exception& e) {
        refuse(refused(e.what()));
    }
    if (!w.dir.valid()) refuse(refused("the folder " + path + " cannot be made: " + std::strerror(w.missing)));
    return w;
}

bool same_folder(int a, int b) {
    struct stat sa {}, sb {};
    return a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The target of clone or init: created here when new (else an empty folder as it is), and
// opened once; git then fills that very folder. `asked` (see git_launch): where the question
// said it would be.
void make_target(const fs::FileScope& scope, const std::string& path, const std::string& verb, GitLaunch& out,
                 const CloneFolder* asked) {
    fs::Walked w = walked_target(scope, path);
    if (asked && (w.resolved != asked->path || !same_folder(w.dir.get(), asked->parent.get())))
        refuse(refused("a folder on the way to " + asked->path +
                       " was moved or became a link after the question: nothing was cloned"));
    const std::string only_new = refused(verb + " makes a repository only in a new or empty folder");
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


// The file an add stages: not a folder (which brings in all below it), and in no repository
// below the top (`top`, as walked) that nobody trusted.
void judge_added(const std::string& path, const std::string& absolute, const std::string& top) {
    const std::filesystem::path whole = std::filesystem::path(absolute).lexically_normal();
    struct stat st {};
    if (::lstat(whole.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        refuse(refused("git add takes one file, and \"" + path + "\" is a folder"));
    for (std::filesystem::path up = whole.parent_path(); up.string().size() > top.size() && up != up.parent_path();
         up = up.parent_path()) {
        if (::lstat((up / ".git").c_str(), &st) == 0)
            refuse(refused("\"" + path + "\" lies in another repository (" + up.string().substr(top.size() + 1) +
                           "): git add does not take in a repository nobody trusted"));
    }
}

}  // namespace

GitLaunch git_launch(const std::vector<std::string>& args, const std::optional<std::string>& cwd,
                     const fs::FileScope& scope, const RepoTrust& trust, const CloneFolder* asked) {
    auto parsed = parse_call(args);
    if (auto* r = std::get_if<std::string>(&parsed)) refuse(*r);
    const Parsed& p = std::get<Parsed>(parsed);
    const std::string name = p.name;
    const bool repository = name != "clone";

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
        }
    }
    if (name == "clone") {
        std::size_t address = 0, target = 0;
        for (const auto& [kind, at] : p.items) {
            if (kind == Item::Address) address = at;
            if (kind == Item::Target) target = at;
        }
        const std::string& made = args[target];
        make_target(scope, is_absolute(made) ? made : *cwd + "/" + made, name, out, asked);
        out.trust_made = true;
        out.args[target] = ".";
        // A local address relative to the working folder: git now starts in the target.
        if (!is_absolute(args[address]) && local_path(args[address]) == args[address])
            out.args[address] = *cwd + "/" + args[address];
        out.folder = fs::UniqueFd(::dup(out.made.get()));
    }
    const Reach reach(scope, cwd);
    if (auto file = p.item(args, Item::File)) judge_added(*file, reach.absolute(*file), *judged.repository);
    // A submodule's own setting in .gitmodules (a file the page writes) outweighs the settings
    // forced on every call: status is told on the command line, and a commit with nothing to
    // commit shows the status without reading submodules.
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
    // Every call takes its paths as plain paths, without any pathspec magic.
    out.env.emplace_back("GIT_LITERAL_PATHSPECS", "1");

    std::vector<std::string> tail(out.args.begin() + static_cast<std::ptrdiff_t>(p.at), out.args.end());
    if (name == "status") tail.insert(tail.begin() + 1, "--ignore-submodules=all");
    if (name == "commit") {
        out.nothing_to_commit = call({"diff", "--cached", "--quiet", "--ignore-submodules=dirty"});
        out.status_instead = call({"-c", "advice.statusHints=false", "status", "--ignore-submodules=all"});
        // What the commit takes: every staged path, against HEAD (or nothing, before the first
        // commit), judged as the page's own read of it would be.
        out.staged = call({"diff", "--cached", "--name-only", "-z", "--no-renames", "--ignore-submodules=all"});
    }
    if (name == "push" || name == "pull") {
        if (auto branch = p.item(args, Item::Branch)) {
            out.branch = *branch;
            out.branch_query = call({"symbolic-ref", "-q", "HEAD"});
        }
    }
    if (name == "clone") tail.insert(tail.begin() + 1, "--template=");
    out.args = call(tail);
    if (name == "push") out.env.emplace_back("GIT_ALLOW_PROTOCOL", kPushProtocols);
    out.push = name == "push";
    static const std::array<std::string_view, 7> own_text = {"log",       "status", "ls-files", "branch",
                                                             "rev-parse", "config", "commit"};
    out.own_text = std::find(own_text.begin(), own_text.end(), name) != own_text.end();
    if (name == "push" && p.item(args, Item::Branch)) {
        // "origin" is taken for a folder of that name when no remote has it.
        out.programs.remote = "origin";
        if (cwd && !cwd->empty() && reach.present("origin")) out.programs.unless_remote = refused(kLocalPush);
    }
    out.programs_query = programs_query(out.programs, out.made_path);
    return out;
}

CloneFolder clone_folder(const std::string& target, const std::optional<std::string>& cwd,
                         const fs::FileScope& scope) {
    const std::string path = is_absolute(target) || !cwd ? target : *cwd + "/" + target;
    fs::Walked w = walked_target(scope, path);
    return CloneFolder{std::move(w.resolved), std::move(w.dir)};
}

void judge_staged(const GitLaunch& launch, const std::string& listed, const fs::FileScope& scope) {
    for (const std::string& name : cut_at(listed, '\0')) {
        if (name.empty()) continue;
        if (auto r = scope.refusal(launch.top + "/" + name, Access::Read))
            refuse(refused("\"" + name + "\" is staged, and the page may not read it (" + *r +
                           "): commit it where it was staged"));
    }
}

void judge_branch(const GitLaunch& launch, const std::string& head) {
    std::string current = head.substr(0, head.find('\n'));
    const std::string prefix = "refs/heads/";
    current = current.rfind(prefix, 0) == 0 ? current.substr(prefix.size()) : std::string();
    if (current != launch.branch)
        refuse(refused("git " + launch.programs.name + " takes only the branch checked out (" +
                       (current.empty() ? std::string("none") : current) + "), not \"" + launch.branch + "\""));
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
