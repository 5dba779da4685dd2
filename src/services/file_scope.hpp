// The folders and files the page may reach through the file-system service. The page cannot add
// to them: roots come from the shell alone (the application's own folders, what the user picked
// in a native dialog, the document named on the command line, and the folders picked earlier,
// which the shell keeps in its own configuration file). Paths are judged after symbolic links
// are resolved, so a link inside a granted folder cannot lead out of it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rizu::fs {

class FileScope {
public:
    enum class Access { Read, Write };

    // `store`: the file where folder grants are kept across runs (read now, rewritten on each new
    // folder grant); `never`: a folder no grant can reach (the store's own folder). Both may be
    // empty (nothing kept, nothing held back).
    explicit FileScope(std::string store = {}, std::string never = {});

    // A folder and everything below it.
    void grant_folder(const std::string& path);
    // A folder the user picked: granted now and on later runs.
    void grant_folder_kept(const std::string& path);
    // A file: its folder with everything below it (relative images, the repository around it).
    void grant_file(const std::string& path);

    // The error text when the page may not reach `path` (absolute) for `access`, else nothing.
    // `follow_last`: the last part is judged where a symbolic link there points (reads, writes
    // through the link); false for operations on the link itself (lstat, remove, rename).
    std::optional<std::string> refusal(const std::string& path, Access access, bool follow_last = true) const;

    // The granted folders as they are now, resolved.
    std::vector<std::string> roots() const;

private:
    bool add_root(const std::string& resolved);  // false: already there

    std::string store_;
    std::string never_;
    mutable std::mutex mutex_;
    std::vector<std::string> roots_;  // resolved folders, each with everything below it
    std::vector<std::string> kept_;   // those written to the store
};

// The path with symbolic links resolved as far as it exists, the rest made lexically normal.
// `follow_last` false keeps the last part itself (the link, not where it points).
std::string resolved_path(const std::string& path, bool follow_last = true);

// True when some part of the resolved path is ".git".
bool inside_git_folder(std::string_view resolved);

}  // namespace rizu::fs
