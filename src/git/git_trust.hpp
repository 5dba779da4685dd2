// Which repositories git may run in. A repository made elsewhere (unpacked from an archive,
// copied from a stick) carries settings and hooks that name programs; git runs them when it works
// there. So git runs only in a repository the user created or cloned in the program, or trusted
// through a native question the page cannot answer. The records live in the program's settings
// folder, which the page cannot write, keyed by the work tree's real path (links resolved) and the
// device and inode of its ".git" entry: a sibling, a parent, a folder renamed into the place of a
// trusted one or a link put there is a different repository and is asked about again.
#pragma once

#include "reach/path_walk.hpp"

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rizu::fs {
class FileScope;
}

namespace rizu::shell {

class RepoTrust {
public:
    // `store`: the file the records are kept in (read now, rewritten on each new record); empty:
    // records last for this run only.
    explicit RepoTrust(std::string store = {});

    // The work tree whose repository git would find from `folder` (absolute): the nearest folder
    // at or above it, links resolved, that holds a ".git" entry; nullopt when there is none.
    static std::optional<std::string> repository_of(const std::string& folder);

    // `repo` (a work tree as repository_of gives it) is trusted as it is now.
    bool trusted(const std::string& repo) const;

    // Records `repo` as it is now; false when it holds no ".git" entry or cannot be trusted.
    bool trust(const std::string& repo);

    // The reason git may not start in `cwd`: it lies inside a repository that is not trusted.
    std::optional<std::string> refusal(const std::string& cwd) const;

    // What stands at a work tree at one moment: its real path, and the folder itself and its
    // ".git" entry by device and inode, both read from one opened folder.
    struct Identity {
        std::string path;
        dev_t tree_device = 0;
        ino_t tree_inode = 0;
        dev_t git_device = 0;
        ino_t git_inode = 0;
        bool operator==(const Identity&) const = default;
    };
    // nullopt when `repo` holds no ".git" entry (or cannot be opened).
    static std::optional<Identity> identity_of(const std::string& repo);

    // Records the repository `taken` names only if that very one still stands there (the folder
    // and its ".git" entry unchanged); false, recording nothing, when another one does.
    bool trust_if_unchanged(const Identity& taken);

    // Why `repo` can never be trusted, else nullopt: part of its git folder lives outside the
    // ".git" folder in it, where the page's writes reach (".git" a file naming a folder elsewhere,
    // or a link; a link anywhere inside ".git"; a worktree's "commondir"; settings that include other files).
    static std::optional<std::string> untrustable(const std::string& repo);

    // The same judgement made on the open folder `folder`, walked as the absolute `path`: the
    // repository git finds from it is the one of the folder's own ".git" entry, else of the
    // nearest folder above it (through "..", as the system finds it, not through `path`).
    struct Judged {
        std::optional<std::string> repository;  // its work tree; nullopt: none
        fs::UniqueFd top;                       // that work tree, as the judgement opened it
        int levels = 0;                         // how many ".." lead from `folder` up to it
        std::optional<std::string> refusal;     // set when git may not start in `folder`
    };
    Judged judge(int folder, const std::string& path) const;

    // The repository a trust question may be asked about for `path` (absolute): the one git finds
    // from `path` when the page may reach that folder (judged by `scope`), its top found as
    // `judge` finds it; or `path` itself when it is the top of a repository around a folder the
    // page may reach. nullopt: the folder lies in no repository. Throws std::runtime_error with
    // the refusal for any other path.
    std::optional<std::string> repository_around(const fs::FileScope& scope, const std::string& path) const;

    // Records the ".git" inside the open folder `folder`, if that folder still stands at `path`
    // and can be trusted: what git made there, whatever another folder renamed to `path` holds.
    bool trust_made(int folder, const std::string& path);

private:
    struct Record {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Record&) const = default;
    };
    // The record for the work tree open as `folder`, if it stands at `path` (resolved) now.
    static std::optional<Record> identify(int folder, const std::string& path);
    bool known(const Record& r) const;
    bool add(const Record& r);
    void save() const;  // with the lock held

    std::string store_;
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

}  // namespace rizu::shell
