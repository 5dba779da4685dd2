#include "services/git_trust.hpp"

#include "core/ipc.hpp"
#include "services/file_scope.hpp"
#include "services/fs_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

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

std::optional<RepoTrust::Record> RepoTrust::identify(const std::string& repo) {
    const std::string path = fs::resolved_path(repo);
    struct stat st {};
    // The entry itself: a link put in place of ".git" is another entry.
    if (::lstat((path + "/.git").c_str(), &st) != 0) return std::nullopt;
    return Record{path, st.st_dev, st.st_ino};
}

bool RepoTrust::trusted(const std::string& repo) const {
    auto now = identify(repo);
    if (!now) return false;
    std::lock_guard lock(mutex_);
    return std::find(records_.begin(), records_.end(), *now) != records_.end();
}

bool RepoTrust::trust(const std::string& repo) {
    auto now = identify(repo);
    if (!now) return false;
    keep(*now);
    return true;
}

void RepoTrust::keep(const Record& record) {
    std::lock_guard lock(mutex_);
    // What was kept for this path before (another folder that stood there) is replaced.
    std::erase_if(records_, [&](const Record& r) { return r.path == record.path; });
    records_.push_back(record);
    save();
}

std::optional<RepoTrust::Identity> RepoTrust::identity_of(const std::string& repo) {
    const std::string path = fs::resolved_path(repo);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat tree {}, git {};
    const bool ok = ::fstat(fd, &tree) == 0 && ::fstatat(fd, ".git", &git, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(fd);
    if (!ok) return std::nullopt;
    return Identity{path, tree.st_dev, tree.st_ino, git.st_dev, git.st_ino};
}

bool RepoTrust::trust_if_unchanged(const Identity& taken) {
    if (identity_of(taken.path) != taken) return false;
    // The record names the ".git" entry that was asked about: one swapped in after this check is
    // another entry, which the record does not cover.
    keep(Record{taken.path, taken.git_device, taken.git_inode});
    return true;
}

void RepoTrust::save() const {
    if (store_.empty()) return;
    json list = json::array();
    for (const Record& r : records_)
        list.push_back({{"path", r.path},
                        {"device", static_cast<std::uint64_t>(r.device)},
                        {"inode", static_cast<std::uint64_t>(r.inode)}});
    try {
        std::error_code ec;
        stdfs::path folder = stdfs::path(store_).parent_path();
        stdfs::create_directories(folder, ec);
        stdfs::permissions(folder, stdfs::perms::owner_all, ec);
        fs::write_file_atomic(store_, json{{kStoreKey, list}}.dump(2) + "\n", 0600);
    } catch (const std::exception& e) {
        // Trusted for this run; the next run asks again.
        std::fprintf(stderr, "[git trust] could not keep the record: %s\n", e.what());
    }
}

std::optional<std::string> RepoTrust::refusal(const std::string& cwd) const {
    auto repo = repository_of(cwd);
    if (!repo || trusted(*repo)) return std::nullopt;
    return "git call refused: the repository \"" + *repo +
           "\" is not trusted: git runs nothing in it until you trust it";
}

}  // namespace rizu::shell
