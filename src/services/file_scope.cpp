/*
 * Holds the granted folders and judges requested paths against them. Grants and requests go
 * through the same link resolution, so the check is a comparison of resolved text. Folders picked
 * by the user are also written to a JSON store, which the constructor reads back. The mutex guards
 * both lists; the store path and the held-back folder are set at construction and read without it.
 */
#include "services/file_scope.hpp"

#include "core/ipc.hpp"
#include "services/fs_service.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace rizu::fs {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kStoreKey = "folders";

// `path` is `root` or lies below it (both resolved).
bool within(std::string_view path, std::string_view root) {
    if (root == "/") return true;
    // The root must end at a part boundary: "/a/doc" holds "/a/doc/x" but not "/a/docs".
    return path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/');
}

std::string forbidden(const std::string& path, std::string_view why) {
    return "forbidden path: \"" + path + "\": " + std::string(why);
}

}  // namespace

std::string resolved_path(const std::string& path, bool follow_last) {
    stdfs::path p(path);
    std::error_code ec;
    auto resolve = [&](const stdfs::path& q) {
        stdfs::path r = stdfs::weakly_canonical(q, ec);
        // A part that cannot be looked at (no search right): the system refuses that path too.
        return ec ? q.lexically_normal() : r;
    };
    stdfs::path name = p.filename();
    // Only the parent is resolved when the link itself is meant; an empty name, "." or ".." names
    // no entry of its own, so the whole path is resolved.
    stdfs::path out = !follow_last && !name.empty() && name != "." && name != ".."
                          ? resolve(p.parent_path()) / name
                          : resolve(p);
    // Lexical normalizing keeps a final slash, and a root "/a/b/" would then not match "/a/b".
    std::string s = out.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Compares whole parts, so "/a/.git/config" matches and "/a/.gitignore" does not.
bool inside_git_folder(std::string_view resolved) {
    for (std::size_t at = 0; at < resolved.size();) {
        std::size_t end = resolved.find('/', at);
        if (end == std::string_view::npos) end = resolved.size();
        if (resolved.substr(at, end - at) == ".git") return true;
        at = end + 1;
    }
    return false;
}

FileScope::FileScope(std::string store, std::string never)
    : store_(std::move(store)), never_(never.empty() ? never : resolved_path(never)) {
    if (store_.empty()) return;
    std::ifstream in(store_);
    if (!in) return;
    // Parses without throwing: broken JSON gives a discarded value, which fails the object test
    // below.
    json kept = json::parse(in, nullptr, false);
    if (!kept.is_object() || !kept.contains(kStoreKey) || !kept[kStoreKey].is_array()) {
        std::fprintf(stderr, "[file scope] ignoring %s: not a list of folders\n", store_.c_str());
        return;
    }
    for (const json& folder : kept[kStoreKey]) {
        if (!folder.is_string() || folder.get<std::string>().empty() || folder.get<std::string>()[0] != '/') continue;
        std::string resolved = resolved_path(folder.get<std::string>());
        add_root(resolved);
        if (std::find(kept_.begin(), kept_.end(), resolved) == kept_.end()) kept_.push_back(resolved);
    }
}

// Callers hold the mutex, except the constructor, whose object no other thread has yet.
bool FileScope::add_root(const std::string& resolved) {
    if (std::find(roots_.begin(), roots_.end(), resolved) != roots_.end()) return false;
    roots_.push_back(resolved);
    return true;
}

void FileScope::grant_folder(const std::string& path) {
    std::string resolved = resolved_path(path);
    std::lock_guard lock(mutex_);
    add_root(resolved);
}

void FileScope::grant_file(const std::string& path) {
    std::string resolved = resolved_path(path);
    std::string folder = stdfs::path(resolved).parent_path().string();
    std::lock_guard lock(mutex_);
    add_root(folder.empty() ? "/" : folder);
}

void FileScope::grant_folder_kept(const std::string& path) {
    std::string resolved = resolved_path(path);
    std::lock_guard lock(mutex_);
    add_root(resolved);
    // A folder already in the kept list causes no new write, even when its earlier write failed;
    // the next new folder writes the whole list, that one included.
    if (store_.empty() || std::find(kept_.begin(), kept_.end(), resolved) != kept_.end()) return;
    kept_.push_back(resolved);
    try {
        std::error_code ec;
        stdfs::path folder = stdfs::path(store_).parent_path();
        stdfs::create_directories(folder, ec);
        stdfs::permissions(folder, stdfs::perms::owner_all, ec);
        // Written with the mutex held, so that two grants cannot store their lists in the wrong
        // order.
        write_file_atomic(store_, json{{kStoreKey, kept_}}.dump(2) + "\n", 0600);
    } catch (const std::exception& e) {
        // The folder stays granted for this run; the next run asks for it again.
        std::fprintf(stderr, "[file scope] could not keep the folder grant: %s\n", e.what());
    }
}

std::optional<std::string> FileScope::refusal(const std::string& path, Access access, bool follow_last) const {
    const std::string resolved = resolved_path(path, follow_last);
    // Tested before the roots, so a grant of a folder above it does not open it.
    if (!never_.empty() && within(resolved, never_)) return forbidden(path, "the program's own settings");
    {
        std::lock_guard lock(mutex_);
        if (std::none_of(roots_.begin(), roots_.end(), [&](const std::string& r) { return within(resolved, r); }))
            return forbidden(path, "outside the files and folders opened in the program");
    }
    // Judged on the resolved path, so a link leading into a .git folder is refused too; reading
    // there stays allowed.
    if (access == Access::Write && inside_git_folder(resolved))
        return forbidden(path, "only git itself writes inside a .git folder");
    return std::nullopt;
}

std::vector<std::string> FileScope::roots() const {
    std::lock_guard lock(mutex_);
    return roots_;
}

}  // namespace rizu::fs
