#include "git/git_trust.hpp"

#include "core/ipc.hpp"
#include "reach/file_scope.hpp"
#include "reach/fs_error.hpp"
#include "reach/store_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace rizu::shell {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kStoreKey = "repositories";

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A folder git takes for a repository's own folder when it starts there (a bare repository, or
// the inside of a ".git" folder): its settings and hooks apply as well.
bool looks_like_git_dir(const std::string& dir) {
    return exists(dir + "/HEAD") && exists(dir + "/objects") && exists(dir + "/refs");
}

std::string parent_of(const std::string& dir) {
    auto slash = dir.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

}  // namespace

RepoTrust::RepoTrust(std::string store) : store_(std::move(store)) {
    if (store_.empty()) return;
    std::ifstream in(store_);
    if (!in) return;
    json kept = json::parse(in, nullptr, false);
    if (!kept.is_object() || !kept.value(kStoreKey, json()).is_array()) return;
    for (const json& r : kept[kStoreKey]) {
        if (!r.is_object() || !r.value("path", json()).is_string() || !r.value("device", json()).is_number_unsigned() ||
            !r.value("inode", json()).is_number_unsigned())
            continue;
        records_.push_back(Record{r["path"].get<std::string>(), static_cast<dev_t>(r["device"].get<std::uint64_t>()),
                                  static_cast<ino_t>(r["inode"].get<std::uint64_t>())});
    }
}

std::optional<std::string> RepoTrust::repository_of(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return std::nullopt;
    for (std::string dir = fs::resolved_path(folder);; dir = parent_of(dir)) {
        if (exists((dir == "/" ? "" : dir) + "/.git") || looks_like_git_dir(dir)) return dir;
        if (dir == "/") return std::nullopt;
    }
}

namespace {

fs::UniqueFd open_folder(const std::string& path) {
    return fs::UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

bool present_at(int dir, const char* name) {
    struct stat st {};
    return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool looks_like_git_dir_at(int dir) {
    return present_at(dir, "HEAD") && present_at(dir, "objects") && present_at(dir, "refs");
}

// Why the folder `dir` (shown as `shown`, relative to ".git") cannot be trusted: a link at any
// depth in it (a hook linked into the work tree runs whatever the page writes there). Entries
// are told apart by what the listing says, so a large object store costs no stat per object.
// Not `deep`: below the top only the hooks folder is walked, where programs come from (the
// object store's hundreds of folders hold data only, and each git call would pay for them).
std::optional<std::string> link_below(int dir, const std::string& shown, bool deep) {
    DIR* listing = ::fdopendir(::dup(dir));
    if (!listing) return "its .git folder cannot be read" + (shown.empty() ? std::string() : " (" + shown + ")");
    std::optional<std::string> why;
    std::vector<std::string> folders;
    while (const dirent* e = ::readdir(listing)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = e->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN && ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        const std::string path = shown.empty() ? name : shown + "/" + name;
        if (type == DT_LNK) {
            why = "its .git folder holds a link to elsewhere (" + path + ")";
            break;
        }
        if (type == DT_DIR && (deep || !shown.empty() || name == "hooks")) folders.push_back(name);
    }
    ::closedir(listing);
    for (std::size_t k = 0; !why && k < folders.size(); ++k) {
        fs::UniqueFd sub(::openat(dir, folders[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const std::string path = shown.empty() ? folders[k] : shown + "/" + folders[k];
        why = sub.valid() ? link_below(sub.get(), path, deep) : "its .git folder cannot be read (" + path + ")";
    }
    return why;
}

// Why the work tree open as `folder` cannot be trusted (see RepoTrust::untrustable); `deep` as
// for link_below: the whole of ".git" when trust is given, where programs come from at each call.
std::optional<std::string> untrustable_at(int folder, bool deep = true) {
    struct stat st {};
    if (::fstatat(folder, ".git", &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return "its .git is a link to a folder elsewhere";
    if (!S_ISDIR(st.st_mode)) return "its .git is a file naming a git folder elsewhere";
    fs::UniqueFd git(::openat(folder, ".git", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!git.valid()) return "its .git folder cannot be read";
    if (::fstatat(git.get(), "commondir", &st, AT_SYMLINK_NOFOLLOW) == 0)
        return "it is a worktree whose git folder lives elsewhere (commondir)";
    if (auto why = link_below(git.get(), "", deep)) return why;
    // [include] and [includeIf "..."] read settings from files outside ".git".
    fs::UniqueFd config(::openat(git.get(), "config", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!config.valid()) return std::nullopt;
    std::string text;
    char buf[8192];
    for (ssize_t n; (n = ::read(config.get(), buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    static const std::regex include(R"(\[[ \t]*include)", std::regex::icase);
    if (std::regex_search(text, include)) return "its settings include other files (include.path, includeIf)";
    return std::nullopt;
}

std::string not_trusted(const std::string& repo) {
    return "git call refused: the repository \"" + repo +
           "\" is not trusted: git runs nothing in it until you trust it";
}

}  // namespace

std::optional<RepoTrust::Record> RepoTrust::identify(int folder, const std::string& path) {
    struct stat git {};
    // The folder still stands at `path`; the ".git" entry itself (a link put there is another).
    if (!fs::stands_at(folder, path) || ::fstatat(folder, ".git", &git, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return Record{path, git.st_dev, git.st_ino};
}

bool RepoTrust::known(const Record& r) const {
    std::lock_guard lock(mutex_);
    return std::find(records_.begin(), records_.end(), r) != records_.end();
}

bool RepoTrust::add(const Record& r) {
    std::lock_guard lock(mutex_);
    // What was kept for this path before (another folder that stood there) is replaced.
    std::erase_if(records_, [&](const Record& k) { return k.path == r.path; });
    records_.push_back(r);
    save();
    return true;
}

bool RepoTrust::trusted(const std::string& repo) const {
    const std::string path = fs::resolved_path(repo);
    fs::UniqueFd folder = open_folder(path);
    if (!folder.valid() || untrustable_at(folder.get())) return false;
    auto now = identify(folder.get(), path);
    return now && known(*now);
}

bool RepoTrust::trust(const std::string& repo) {
    const std::string path = fs::resolved_path(repo);
    fs::UniqueFd folder = open_folder(path);
    return folder.valid() && trust_made(folder.get(), path);
}

bool RepoTrust::trust_made(int folder, const std::string& path) {
    if (untrustable_at(folder)) return false;
    auto now = identify(folder, path);
    return now && add(*now);
}

std::optional<std::string> RepoTrust::untrustable(const std::string& repo) {
    fs::UniqueFd folder = open_folder(fs::resolved_path(repo));
    return folder.valid() ? untrustable_at(folder.get()) : std::nullopt;
}

RepoTrust::Judged RepoTrust::judge(int folder, const std::string& path) const {
    int levels = 0;
    fs::UniqueFd level(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::string at = path;; at = parent_of(at)) {
        Judged j;
        if (!level.valid()) {
            j.refusal = "git call refused: the folders around \"" + at + "\" cannot be read";
            return j;
        }
        if (present_at(level.get(), ".git") || looks_like_git_dir_at(level.get())) {
            j.repository = at;
            j.levels = levels;
            auto now = identify(level.get(), at);
            if (!now || !known(*now)) j.refusal = not_trusted(at);
            else if (auto why = untrustable_at(level.get(), false))
                j.refusal = "git call refused: the repository \"" + at + "\" cannot be trusted: " + *why;
            j.top = std::move(level);
            return j;
        }
        if (at == "/") return j;
        level = fs::UniqueFd(::openat(level.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        ++levels;
    }
}

std::optional<std::string> RepoTrust::repository_around(const fs::FileScope& scope, const std::string& path) const {
    std::string refusal;
    try {
        // A file, or a folder not made yet, is judged from the nearest folder holding it.
        for (std::string at = path;; at = parent_of(at)) {
            fs::Walked w = scope.reach(at, fs::FileScope::Access::Read);
            fs::UniqueFd folder(w.dir.valid() ? ::openat(w.dir.get(), w.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1);
            if (folder.valid()) return judge(folder.get(), w.resolved).repository;
            if (at == "/") return std::nullopt;
        }
    } catch (const fs::FsError& e) {
        refusal = e.what();
    }
    // Not a folder the page may reach: asked about only as the top of a repository that holds one,
    // found from each such folder through "..", never through `path`.
    struct stat asked {};
    fs::UniqueFd at = open_folder(fs::resolved_path(path));
    if (at.valid() && ::fstat(at.get(), &asked) == 0) {
        for (const std::string& root : scope.roots()) {
            fs::UniqueFd folder = open_folder(root);
            if (!folder.valid()) continue;
            Judged j = judge(folder.get(), root);
            struct stat top {};
            if (j.top.valid() && ::fstat(j.top.get(), &top) == 0 && top.st_dev == asked.st_dev && top.st_ino == asked.st_ino)
                return j.repository;
        }
    }
    throw std::runtime_error(refusal);
}

namespace {

// What stands as the open work tree `folder`: the folder and its ".git" entry, by device and inode.
std::optional<RepoTrust::Identity> identity_at(int folder, const std::string& path) {
    struct stat tree {}, git {};
    if (folder < 0 || ::fstat(folder, &tree) != 0 || ::fstatat(folder, ".git", &git, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return RepoTrust::Identity{path, tree.st_dev, tree.st_ino, git.st_dev, git.st_ino};
}

}  // namespace

std::optional<RepoTrust::Identity> RepoTrust::identity_of(const std::string& repo) {
    const std::string path = fs::resolved_path(repo);
    return identity_at(open_folder(path).get(), path);
}

bool RepoTrust::trust_if_unchanged(const Identity& taken) {
    // Judged and recorded on one open folder: the one asked about, if it still stands at its path
    // with the same ".git" entry; one swapped in after this is another entry, not covered.
    fs::UniqueFd folder = open_folder(taken.path);
    return identity_at(folder.get(), taken.path) == taken && trust_made(folder.get(), taken.path);
}

void RepoTrust::save() const {
    if (store_.empty()) return;
    json list = json::array();
    for (const Record& r : records_)
        list.push_back({{"path", r.path},
                        {"device", static_cast<std::uint64_t>(r.device)},
                        {"inode", static_cast<std::uint64_t>(r.inode)}});
    try {
        fs::keep_store(store_, json{{kStoreKey, list}}.dump(2) + "\n");
    } catch (const std::exception& e) {
        // Trusted for this run; the next run asks again.
        std::fprintf(stderr, "[git trust] could not keep the record: %s\n", e.what());
    }
}

std::optional<std::string> RepoTrust::refusal(const std::string& cwd) const {
    auto repo = repository_of(cwd);
    if (!repo) return std::nullopt;
    fs::UniqueFd folder = open_folder(*repo);
    if (!folder.valid()) return not_trusted(*repo);
    return judge(folder.get(), *repo).refusal;
}

}  // namespace rizu::shell
