// Every program a git call may start besides git's own code, and why each is allowed or not.
// Read top to bottom: where programs come from (the page's reach), git itself and its PATH, the
// settings forced on each call, which settings name programs and in which calls, how a command a
// setting names is judged, hooks folders, and where a push goes.
#include "git/git_programs.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <tuple>

namespace rizu::shell {
namespace {

using Access = fs::FileScope::Access;

std::string refused(const std::string& why) { return "git call refused: " + why; }
[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(refused(why)); }

bool is_absolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

}  // namespace

// 1. The page's reach. A program is safe to start only where the page can place nothing: not the
// file, not a file in the folder, not its own folder moved in place of the folder or of one
// holding it. "." and ".." are not followed here, so a path holding them is taken for one it could.
bool page_may_place(const fs::FileScope& scope, const std::string& path) {
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t next = path.find('/', at + 1);
        const std::string part = path.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        if (part == "." || part == "..") return true;
        at = next;
    }
    if (!scope.refusal(path, Access::Write) || !scope.refusal(path + "/pre-commit", Access::Write)) return true;
    for (std::string at = path; at.size() > 1; at = at.substr(0, std::max<std::size_t>(at.find_last_of('/'), 1))) {
        if (!scope.refusal(at, Access::Move, false)) return true;
    }
    return false;
}

// 2. git and its PATH. git is started by its absolute path, found only in folders of PATH the
// page can place nothing in; git finds ssh, gpg, credential helpers and pagers on the same PATH,
// so it is given only those folders. A relative or empty entry would be looked up from wherever
// git runs: dropped.
// Found once for each PATH and each set of granted folders: only a new grant changes what the page
// reaches (it makes no links and reaches no folder above its grants); its held folders are set
// when the scope is made.
GitProgram git_program(const fs::FileScope& scope) {
    const char* set = std::getenv("PATH");
    const std::string search = set && *set ? set : "/usr/local/bin:/usr/bin:/bin";
    static std::mutex mutex;
    static std::optional<std::tuple<const fs::FileScope*, std::string, std::vector<std::string>>> found_for;
    static GitProgram found;
    auto key = std::make_tuple(&scope, search, scope.roots());
    {
        std::lock_guard lock(mutex);
        if (found_for == key) return found;
    }
    GitProgram out;
    for (std::size_t at = 0; at <= search.size();) {
        std::size_t end = search.find(':', at);
        if (end == std::string::npos) end = search.size();
        const std::string entry = search.substr(at, end - at);
        at = end + 1;
        if (!is_absolute(entry) || page_may_place(scope, entry)) continue;
        out.path += (out.path.empty() ? "" : ":") + entry;
        struct stat st {};
        const std::string git = entry + "/git";
        if (out.git.empty() && ::stat(git.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(git.c_str(), X_OK) == 0 &&
            !page_may_place(scope, git))
            out.git = git;
    }
    if (out.git.empty()) refuse("no git program was found in a folder of PATH that no page can write");
    std::lock_guard lock(mutex);
    found_for = std::move(key);
    found = out;
    return out;
}

// 3. Forced on every call, before the page's own settings (which can only say the same):
// - never into a submodule or a nested repository, whose settings and hooks nobody trusted;
// - no file-system monitor: core.fsmonitor names a program, and may come from any settings file;
// - a clone runs no hooks: its only hooks come from the user's settings, under conditions
//   (includeIf "gitdir:...") that cannot be judged before the repository exists.
// `config` reads and writes settings and runs nothing: it is given only the first, so a setting
// it reads back is the one in the file.
std::vector<std::string> forced_settings(const std::string& name) {
    std::vector<std::string> out = {"-c", "diff.ignoreSubmodules=all",     "-c", "submodule.recurse=false",
                                    "-c", "fetch.recurseSubmodules=false", "-c", "push.recurseSubmodules=no"};
    if (name == "config" || name == "--version") return out;
    out.insert(out.end(), {"-c", "core.fsmonitor=false"});
    // A clone goes where the page says: no header the user set for every server (an empty
    // value empties the list) rides along.
    if (name == "clone") out.insert(out.end(), {"-c", "core.hooksPath=/dev/null", "-c", "http.extraHeader="});
    return out;
}

// Calls that never run a hook (nor update a reference, which runs reference-transaction); every
// other one is judged for where its hooks would come from, unless the call turned them off itself
// (the page may set core.hooksPath only to /dev/null) or they are forced off (clone).
CallPrograms call_programs(const std::string& name, const std::vector<std::string>& before,
                           const std::vector<std::string>& rest, std::string top) {
    static const std::array<std::string_view, 10> none = {"status", "add",    "log",       "diff",  "ls-files",
                                                          "rev-parse", "init", "config", "--version", "clone"};
    const bool off = std::any_of(before.begin(), before.end(), [](std::string a) {
        std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
        return a.rfind("core.hookspath=", 0) == 0;
    });
    CallPrograms call;
    call.name = name;
    call.top = std::move(top);
    call.hooks = !off && std::find(none.begin(), none.end(), name) == none.end();
    // A log that compares contents ("log-p" below) converts them as diff does.
    call.patch = std::any_of(rest.begin(), rest.end(), [](const std::string& a) {
        return a == "-p" || a == "--patch" || a == "--stat";
    });
    return call;
}

namespace {

// 4. Settings that name a program, and the calls that may start it. Keys as git lists them:
// section and name in lower case, the middle part as written.
struct Runs {
    std::string_view keys;   // an extended regular expression
    std::string_view calls;  // space-separated subcommands
};

constexpr std::array<Runs, 6> kRuns = {{
    // A filter runs on a file's contents as git reads the work tree (status, add, diff, commit -a)
    // or writes it (checkout, the merge of a pull, the checkout of a clone).
    {R"(filter\..+\.(clean|smudge|process))", " status add commit diff checkout pull clone "},
    // A diff driver converts or compares contents for what is shown (by log only with -p or --stat).
    {R"(diff\..+\.(textconv|command)|diff\.external)", " diff log-p pull "},
    // A merge driver merges a file's versions.
    {R"(merge\..+\.driver)", " pull "},
    // Talking to a server: ssh, a proxy, the asker of passwords, credential helpers, the programs
    // started at the other end (on this computer for a local address).
    {R"(core\.(sshcommand|gitproxy|askpass|alternaterefscommand)|credential\.(.+\.)?helper|)"
     R"(remote\..+\.(uploadpack|receivepack))",
     " clone fetch pull push remote "},
    // Signing and checking signatures.
    {R"(gpg\.(.+\.)?program|gpg\.ssh\.defaultkeycommand)", " commit log pull "},
    // An editor for a message, a pager for long output.
    {R"(core\.(editor|pager)|sequence\.editor|pager\..+)", " commit pull log diff branch status "},
}};

bool runs_in(const Runs& r, const CallPrograms& call) {
    auto listed = [&](const std::string& name) { return r.calls.find(" " + name + " ") != std::string_view::npos; };
    return listed(call.name) || (call.name == "log" && call.patch && listed("log-p"));
}

std::string regex_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// "~" and "~user" as git and the shell read them at the start of a path; nullopt when there is
// no such user.
std::optional<std::string> tilde_expanded(const std::string& word, const std::string& home) {
    if (word.empty() || word[0] != '~') return word;
    const std::size_t slash = word.find('/');
    const std::string user = word.substr(1, slash == std::string::npos ? slash : slash - 1);
    std::string base = home;
    if (!user.empty()) {
        const passwd* pw = ::getpwnam(user.c_str());
        if (!pw || !pw->pw_dir) return std::nullopt;
        base = pw->pw_dir;
    }
    return base + (slash == std::string::npos ? "" : word.substr(slash));
}

// 5. A command a setting names, judged by the files it names. git runs it from the work tree's
// top, through the shell when it holds shell syntax. Each word that names a path (holds a "/", or
// comes after a program's name: `sh strip.sh`, `node convert`) is taken from the top when
// relative; when the page could place a program there, the command is not run. A later bare word
// is judged whether or not its file is there yet: the page could remove the user's file before the
// call and write its own after the judgement; a missing one counts when it is a file name with an
// ending the page could create (the file service decides; a word without an ending, a subcommand
// as in `git-lfs clean` or an option's value as in `-o IdentitiesOnly=yes`, is never a file the
// page makes: it writes only documents). A program's own name (the first word of each command the
// shell runs) without a "/" is found on git's PATH (judged above). Options, addresses and git's
// placeholders ("%f") name no file of their own; "--file=x" names x.
std::optional<std::string> command_in_reach(const std::string& command, const std::string& top,
                                            const std::string& home, const fs::FileScope& scope) {
    std::vector<std::string> words;
    std::vector<bool> leads;  // the word names the program of a command (`touch x; cat`: touch, cat)
    std::string word;
    bool command_start = true;
    for (char c : command + " ") {
        if (std::string_view(" \t\n;&|()<>`'\"=!").find(c) != std::string_view::npos) {
            if (!word.empty()) {
                words.push_back(std::exchange(word, {}));
                leads.push_back(std::exchange(command_start, false));
            }
            if (std::string_view("\n;&|()`").find(c) != std::string_view::npos) command_start = true;
        } else {
            word += c;
        }
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w[0] == '-' || w[0] == '%' || w.find("://") != std::string::npos) continue;
        const auto expanded = tilde_expanded(w, home);
        if (!expanded) return w;
        const std::string path = is_absolute(*expanded) ? *expanded : top + "/" + *expanded;
        struct stat st {};
        if (expanded->find('/') == std::string::npos) {
            if (leads[i]) continue;
            if (::lstat(path.c_str(), &st) != 0) {
                const std::size_t dot = expanded->rfind('.');
                const bool ending = dot != std::string::npos && dot > 0 && dot + 1 < expanded->size();
                if (ending && !scope.refusal(path, Access::Write)) return path;
                continue;
            }
        }
        if (page_may_place(scope, path)) return path;
    }
    return std::nullopt;
}

// 6. The hooks folder a setting names is kept when the page can place nothing in it; otherwise
// the call runs with no hooks, as it does when the folder cannot be told ("~user" of nobody).
// Unset, git takes the repository's own .git/hooks, which the page cannot reach.
bool hooks_in_reach(const std::string& folder, const std::string& top, const std::string& home,
                    const fs::FileScope& scope) {
    if (folder == "/dev/null") return false;
    const auto expanded = tilde_expanded(folder, home);
    if (!expanded || expanded->empty()) return true;
    return page_may_place(scope, is_absolute(*expanded) ? *expanded : top + "/" + *expanded);
}

}  // namespace

// 7. Pushes. A push to a repository on this computer runs that repository's hooks and settings
// (pre-receive, update, post-receive...) as the receiving side: a folder the page may have
// written. Refused by name when the address is a path. A configured remote goes where its own
// address leads, whatever its name holds ("team/main") or whatever folder shares it ("docs"), and
// git itself refuses a local one (GIT_ALLOW_PROTOCOL without "file"): the name is no path.
const std::string kLocalPush =
    "pushing to a folder on this computer is not supported: push to a server (an https or ssh address) instead";

AddressPlace address_place(const std::string& address) {
    static const std::regex url("^([A-Za-z][A-Za-z0-9+.-]*)://");
    std::smatch m;
    if (std::regex_search(address, m, url)) {
        const std::string scheme = m[1];
        std::string lower = scheme;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower != "file") return {AddressPlace::Network, {}};
        const std::string rest = address.substr(static_cast<std::size_t>(m.length(0)));
        // git takes only "file" in small letters for a file address, and decodes escapes before
        // it splits the host from the path (an escaped "/" or "]" moves where the path starts).
        if (scheme != "file" || rest.find('%') != std::string::npos) return {AddressPlace::Unclear, {}};
        // The host part, up to the first "/", is passed over: git opens the path after it. One in
        // brackets ends at its "]" for git, wherever a "/" stands inside.
        const auto slash = rest.find('/');
        if (slash == std::string::npos) return {AddressPlace::Unclear, {}};
        const std::string_view host = std::string_view(rest).substr(0, slash);
        if (host.find_first_of("[]") != std::string_view::npos) return {AddressPlace::Unclear, {}};
        return {AddressPlace::Local, rest.substr(slash)};
    }
    const auto colon = address.find(':'), slash = address.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return {AddressPlace::Network, {}};
    return {AddressPlace::Local, address};
}

std::optional<std::string> local_path(const std::string& address) {
    AddressPlace place = address_place(address);
    if (place.kind == AddressPlace::Network) return std::nullopt;
    if (place.kind == AddressPlace::Unclear) return address;
    return std::move(place.path);
}

std::vector<std::string> cut_at(const std::string& text, char end) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = text.find(end, at);
        if (next == std::string::npos) next = text.size();
        pieces.push_back(text.substr(at, next - at));
        at = next + 1;
    }
    return pieces;
}

std::vector<std::string> programs_query(const CallPrograms& call, const std::string& clone_target) {
    std::string keys;
    auto add = [&](std::string_view k) { keys += (keys.empty() ? "" : "|") + std::string(k); };
    for (const Runs& r : kRuns) {
        if (runs_in(r, call)) add(r.keys);
    }
    if (call.hooks) add(R"(core\.hookspath)");
    if (call.remote) add("remote\\." + regex_escaped(*call.remote) + "\\.(url|pushurl)");
    if (keys.empty()) return {};
    // The files each setting came from, and the files they include: what the answer depends on.
    add(R"(include\.path|includeif\..+\.path)");
    std::vector<std::string> query = {"config", "-z", "--show-origin", "--get-regexp", "^(" + keys + ")$"};
    // A clone reads the user's settings only, with the conditions of the repository it makes.
    if (call.name == "clone") query.insert(query.begin(), "--git-dir=" + clone_target + "/.git");
    return query;
}

namespace {

// One answer of the query: each setting with the file it came from.
struct Setting {
    std::string origin, key, value;
};

std::vector<Setting> settings_of(const std::string& answer) {
    const std::vector<std::string> fields = cut_at(answer, '\0');
    std::vector<Setting> out;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        const std::size_t nl = fields[i + 1].find('\n');
        out.push_back({fields[i], fields[i + 1].substr(0, nl), nl == std::string::npos ? "" : fields[i + 1].substr(nl + 1)});
    }
    return out;
}

std::vector<std::string> judged(const CallPrograms& call, const std::optional<int>& code, const std::string& answer,
                                const fs::FileScope& scope, const std::string& home) {
    if (code != 0 && code != 1) refuse("git could not list the programs its settings name");  // 1: none set
    bool hooks_off = false;
    bool remote_set = false;
    const std::string remote = call.remote ? "remote." + *call.remote + "." : std::string();
    for (const Setting& s : code == 0 ? settings_of(answer) : std::vector<Setting>{}) {
        if (s.key == "include.path" || (s.key.rfind("includeif.", 0) == 0 && s.key.size() > 5 &&
                                        s.key.compare(s.key.size() - 5, 5, ".path") == 0))
            continue;
        if (s.key == "core.hookspath") {
            hooks_off = hooks_in_reach(s.value, call.top, home, scope);  // the last one set counts
        } else if (call.remote && (s.key == remote + "url" || s.key == remote + "pushurl")) {
            remote_set = true;
        } else if (auto file = command_in_reach(s.value, call.top, home, scope)) {
            refuse("the setting " + s.key + " runs \"" + *file + "\", a file a page could change or put there: nothing ran");
        }
    }
    // A configured remote goes where its address leads; git refuses a local one itself.
    if (call.unless_remote && !remote_set) throw std::runtime_error(*call.unless_remote);
    if (hooks_off && call.hooks) return {"-c", "core.hooksPath=/dev/null"};
    return {};
}

// 8. An answer is kept while every settings file git could have read for it stays as it was (same
// file, size and change times, or still missing): the status the window polls then starts one
// program, not two. The files: the system's, the user's, the repository's (and its HEAD, for
// conditions on the branch), and each file a setting came from or an include names.
struct Kept {
    GitAnswer answer;
    std::vector<fs::Seen> stamps;
};

std::vector<fs::Seen> stamps_for(const CallPrograms& call, const std::vector<std::string>& query, const GitAnswer& answer,
                              const std::string& home) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::vector<std::string> files = {"/etc/gitconfig", "/usr/local/etc/gitconfig", home + "/.gitconfig",
                                      (xdg && *xdg ? std::string(xdg) : home + "/.config") + "/git/config"};
    const std::string git_dir = query[0].rfind("--git-dir=", 0) == 0 ? query[0].substr(10) : call.top + "/.git";
    for (const char* name : {"/config", "/config.worktree", "/HEAD"}) files.push_back(git_dir + name);
    for (const Setting& s : answer.code == 0 ? settings_of(answer.out) : std::vector<Setting>{}) {
        const std::string from = s.origin.rfind("file:", 0) == 0 ? s.origin.substr(5) : std::string();
        if (is_absolute(from)) files.push_back(from);
        if (s.key != "include.path" && s.key.rfind("includeif.", 0) != 0) continue;
        auto path = tilde_expanded(s.value, home);
        if (!path || path->empty()) continue;
        if (!is_absolute(*path)) path = from.substr(0, from.find_last_of('/') + 1) + *path;
        files.push_back(*path);
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    std::vector<fs::Seen> out;
    for (const std::string& f : files) out.push_back(fs::seen(f));
    return out;
}

}  // namespace

std::vector<std::string> programs_judged(const CallPrograms& call, const std::vector<std::string>& query,
                                         const AskGit& ask, const fs::FileScope& scope, const std::string& home) {
    static std::mutex mutex;
    static std::map<std::string, Kept> kept;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string key = call.top + '\0' + home + '\0' + (xdg ? xdg : "");
    for (const std::string& q : query) key += '\0' + q;
    std::optional<GitAnswer> answer;
    {
        std::lock_guard lock(mutex);
        auto it = kept.find(key);
        if (it != kept.end()) {
            bool same = true;
            for (const fs::Seen& s : it->second.stamps) same = same && fs::seen(s.path) == s;
            if (same) answer = it->second.answer;
        }
    }
    if (!answer) {
        // Stamped before git reads: a change while it reads makes the next call ask again.
        const std::vector<fs::Seen> before = stamps_for(call, query, GitAnswer{1, {}}, home);
        answer = ask(query);
        std::vector<fs::Seen> stamps = stamps_for(call, query, *answer, home);
        for (const fs::Seen& b : before) {
            for (fs::Seen& s : stamps) {
                if (s.path == b.path && !(s == b)) s.exists = !s.exists;  // never matches again
            }
        }
        std::lock_guard lock(mutex);
        if (kept.size() > 64) kept.clear();
        kept[key] = Kept{*answer, std::move(stamps)};
    }
    return judged(call, answer->code, answer->out, scope, home);
}
}  // namespace rizu::shell
