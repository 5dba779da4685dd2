// What the shell service lets `git` do for the page: exactly the git steps the program itself
// takes (one table of argument shapes in git_guard.cpp, each row with the flow that sends it), a
// fixed environment, and only inside the folders the page may reach through the file-system
// service (reach/file_scope.hpp): its working folder (a repository, except for clone), the
// folder a clone makes, the file an add stages and a clone's local address; never in a
// repository the user has not trusted (git/git_trust.hpp), and a commit only of staged files the
// page may read. Everything else is refused before git starts.
#pragma once

#include "reach/file_scope.hpp"
#include "git/git_programs.hpp"
#include "reach/path_walk.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rizu::shell {

class RepoTrust;

using Environment = std::vector<std::pair<std::string, std::string>>;

// nullopt when git may run with `args` (everything after the program name) in `cwd`, reaching
// only what `scope` lets the page reach; otherwise the reason, starting "git call refused: ".
// `args` must be one of the program's own git steps; its items are judged by `scope`: the working
// folder, the folder a clone makes, the file an add stages, and a clone's local address.
// Whether the repository is trusted is judged after, by git_launch, on the folder it opens.
std::optional<std::string> git_call_refusal(const std::vector<std::string>& args,
                                            const std::optional<std::string>& cwd, const fs::FileScope& scope);

// The address and the target folder (as given) of a clone, nullopt for any other call: what the
// shell asks the user about before a clone that git_call_refusal let pass starts.
struct CloneCall {
    std::string address, target;
    std::size_t target_at = 0;  // where the target stands in the arguments
};
std::optional<CloneCall> clone_call(const std::vector<std::string>& args);

// The folder a clone that git_call_refusal let pass makes, as the page's own write of it is
// walked: absolute, with "." and ".." taken away and links followed (`path`), and the folder that
// holds it, held open from that walk. Throws std::runtime_error with the refusal when it cannot
// be made (a folder on the way is not there).
struct CloneFolder {
    std::string path;
    fs::UniqueFd parent;
};
CloneFolder clone_folder(const std::string& target, const std::optional<std::string>& cwd,
                         const fs::FileScope& scope);

// A git call the shell lets run, as it starts it: the folder it was judged on, held open, so a
// rename after the judgement cannot send git elsewhere.
struct GitLaunch {
    fs::UniqueFd folder;            // where git starts; -1: no working folder
    std::vector<std::string> args;  // what git is given
    Environment env;                // set besides git_environment's
    // clone: the folder the shell made, or found empty, for git to fill (git runs in it,
    // given "." for its target); trusted afterwards when `trust_made` and git succeeded.
    fs::UniqueFd made;
    std::string made_path;
    bool trust_made = false;
    fs::UniqueFd made_parent;  // with `made_name`: where the shell created it (-1: it was there)
    std::string made_name;
    // The working folder and the target, kept from renames and removals until git has ended.
    std::vector<fs::FileScope::Hold> holds;
    // A commit that may find nothing to commit: git then shows the status, reading submodules as
    // the repository's own .gitmodules says. `nothing_to_commit` (exits 0 when there is nothing)
    // runs first; then `status_instead` answers in the commit's place, with exit status 1.
    std::vector<std::string> nothing_to_commit;
    std::vector<std::string> status_instead;
    // What the call may run that its settings name: asked of git first (`programs_query`, in the
    // same folder with the same environment), then judged by programs_judged.
    CallPrograms programs;
    std::vector<std::string> programs_query;
    bool push = false;  // a push: it never reaches a repository on this computer
    // commit: what is staged is listed by git first (NUL-separated paths from the top), in the
    // same folder with the same environment and settings, then judged by judge_staged.
    std::vector<std::string> staged;
    // push and pull of a branch: the branch named, and the query that tells which one is checked
    // out (git's "symbolic-ref"), judged by judge_branch before the call runs.
    std::string branch;
    std::vector<std::string> branch_query;
    std::string top;  // the work tree's top as walked
    // What the call prints on standard output is the repository's own text (the history, the
    // status, file, branch and setting names), with no address git adds: shown as git wrote it.
    bool own_text = false;
};

// For a call git_call_refusal let pass: opens the working folder (and, for a clone, the target)
// once, judges trust and the file an add stages on those descriptors, and gives the call as git
// runs it: never descending into submodules or nested repositories, paths taken as plain paths,
// and at a repository's top, its ".git" named relative to the folder. Throws std::runtime_error
// with the refusal. `asked`: for a clone, the folder its question named; the clone is refused
// unless its target, walked again, is that path in that very folder (nothing on the way moved or
// became a link since).
GitLaunch git_launch(const std::vector<std::string>& args, const std::optional<std::string>& cwd,
                     const fs::FileScope& scope, const RepoTrust& trust, const CloneFolder* asked = nullptr);

// For a commit (`listed`: what is staged, as its `staged` query listed it): throws
// std::runtime_error naming the first staged path the page may not read.
void judge_staged(const GitLaunch& launch, const std::string& listed, const fs::FileScope& scope);

// For a push or pull of `launch.branch` (`head`: what its `branch_query` printed): throws
// std::runtime_error unless that branch is the one checked out.
void judge_branch(const GitLaunch& launch, const std::string& head);

// What git wrote on standard error for `launch`, with its refusal of a push to a folder on this
// computer put in plain words.
std::string explained_error(const GitLaunch& launch, const std::string& err);

// The whole environment git starts with, but PATH (git_program's): HOME, TMPDIR, XDG_CONFIG_HOME, SSH_AUTH_SOCK and
// the locale taken from this process; the caller's locale, author and committer names and the
// credential variables RIZU_GIT_*; GIT_TERMINAL_PROMPT=0, GIT_ALLOW_PROTOCOL and PYTHONSAFEPATH=1
// fixed (a Python program git starts, a filter or a hook, imports nothing from the folder it runs
// in, where the page writes). When the
// caller hands credentials (RIZU_GIT_USERNAME or RIZU_GIT_PASSWORD) and `askpass` names the
// shell's own helper, git asks that helper (GIT_ASKPASS, with RIZU_ASKPASS=1); the caller never
// names a program. Throws std::runtime_error naming the first variable the caller may not set.
Environment git_environment(const Environment& requested, const std::string& askpass = {});

}  // namespace rizu::shell
