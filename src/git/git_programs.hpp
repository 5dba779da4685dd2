// What a git call may run besides the page's own arguments, judged in one place: the git program
// and the PATH it finds other programs on, the settings forced on every call, the hooks folder,
// the programs a repository's or the user's settings name (filters, diff and merge drivers,
// ssh, credential helpers, gpg, editors, pagers) and where a push really goes. The file scope
// (reach/file_scope.hpp) only answers whether the page may reach a path; every rule about
// programs is in git_programs.cpp, read top to bottom.
#pragma once

#include "reach/file_scope.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rizu::shell {

// The page could put a program at `path` (absolute): write that file, write into that folder, or
// move its own file or folder into its place or into the place of a folder holding it. A path
// named through "." or ".." is taken for one it could.
bool page_may_place(const fs::FileScope& scope, const std::string& path);

// git and the PATH it runs with: only the absolute entries of this program's PATH (unset or
// empty: /usr/local/bin:/usr/bin:/bin) where the page can place nothing, and git as the first
// executable "git" found in them.
// Throws std::runtime_error ("git call refused: ...") when there is none.
struct GitProgram {
    std::string git;   // absolute
    std::string path;  // the PATH git is given
};
GitProgram git_program(const fs::FileScope& scope);

// What git_launch tells the judgement about a call.
struct CallPrograms {
    std::string name;               // the subcommand ("status", "clone", ...)
    std::string top;                // the work tree's top as walked: where relative commands and folders lie
    bool hooks = false;             // the call may run hooks and did not turn them off itself
    bool patch = false;             // log: it shows the changes' contents (-p, --stat)
    std::optional<std::string> remote;  // push: its first positional item, maybe a configured remote
    std::optional<std::string> unless_remote;  // the refusal that holds when `remote` is no configured remote
};

// What `name` (with the page's own git options `before` it, its own arguments `rest`) may run that its settings name, for a
// work tree whose top is `top`.
CallPrograms call_programs(const std::string& name, const std::vector<std::string>& before,
                           const std::vector<std::string>& rest, std::string top);

// What a push may speak: not "file", so a repository on this computer never receives.
constexpr const char* kPushProtocols = "git:http:https:ssh";

// Settings set on every call (the page's own may only say the same): no descent into submodules,
// no file-system monitor, and for a clone no hooks at all.
std::vector<std::string> forced_settings(const std::string& name);

// The one settings query made before `call` (arguments after "git"), in the same folder with the
// same environment as the call; empty when the call runs nothing its settings name.
std::vector<std::string> programs_query(const CallPrograms& call, const std::string& clone_target);

// What git answered: its exit status and standard output.
struct GitAnswer {
    std::optional<int> code;
    std::string out;
};
using AskGit = std::function<GitAnswer(const std::vector<std::string>& args)>;

// The query's answer (asked through `ask`, or kept from an earlier call while the settings files
// stay as they were), judged: the settings to add to the call's own (hooks off when their folder
// is in the page's reach), or throws std::runtime_error naming the setting and the file when a
// program a setting names is in the page's reach, or a push goes to a folder on this computer.
// `home`: where "~" leads.
std::vector<std::string> programs_judged(const CallPrograms& call, const std::vector<std::string>& query,
                                         const AskGit& ask, const fs::FileScope& scope, const std::string& home);

// `text` cut at each `end` character (not kept); a last piece without one counts too. git's
// listings, one entry a line or a NUL.
std::vector<std::string> cut_at(const std::string& text, char end);

// The refusal of a push to a folder on this computer, after "git call refused: ".
extern const std::string kLocalPush;

// Where git reads a clone address from. A file:// address names the path after its host part,
// whatever the host ("file://any/srv/x" is /srv/x, as "file:///srv/x" and "file://localhost/srv/x");
// an address whose first ":" comes before any "/" is taken by git for a host over ssh, and any
// other without a scheme is a path. Unclear: a file address that git reads otherwise than it
// looks (escapes, which git decodes before it finds the path; a host in brackets; no path; the
// scheme not in small letters).
struct AddressPlace {
    enum Kind { Network, Local, Unclear } kind;
    std::string path;  // Local: the path git opens (relative to where git starts when not absolute)
};
AddressPlace address_place(const std::string& address);

// The path on this computer an address names ("/srv/repo.git", "../other", "/srv/repo.git" for
// "file:///srv/repo.git"), the address itself when unclear, or nullopt for a network address
// ("https://host/x", "host:path" over ssh).
std::optional<std::string> local_path(const std::string& address);

}  // namespace rizu::shell
