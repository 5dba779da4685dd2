#include "reach/path_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

namespace rizu::fs {

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

namespace {

constexpr int kMaxLinks = 40;  // what the system allows on one path

void split_into(std::string_view path, std::deque<std::string>& parts, bool at_front) {
    std::vector<std::string> found;
    for (std::size_t at = 0; at < path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        if (end > at) found.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    if (at_front) {
        parts.insert(parts.begin(), found.begin(), found.end());
    } else {
        parts.insert(parts.end(), found.begin(), found.end());
    }
}

std::string joined(const std::vector<std::string>& names) {
    if (names.empty()) return "/";
    std::string out;
    for (const auto& n : names) out += "/" + n;
    return out;
}

// `target` of a link in the folder `names`, absolute and without "." or "..".
std::string lexical_target(const std::vector<std::string>& names, const std::string& target) {
    std::vector<std::string> out;
    if (target.empty() || target[0] != '/') out = names;
    std::deque<std::string> parts;
    split_into(target, parts, false);
    for (auto& p : parts) {
        if (p == ".") continue;
        if (p == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(std::move(p));
    }
    return joined(out);
}

bool only_dots(const std::deque<std::string>& parts) {
    for (const auto& p : parts) {
        if (p != ".") return false;
    }
    return true;
}

// The names in the folder `dir` (open, perhaps O_PATH), sorted; false (errno set) when it cannot
// be listed.
bool names_in(int dir, std::vector<std::string>& names) {
    UniqueFd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = fd.valid() ? ::fdopendir(fd.get()) : nullptr;
    if (!listing) return false;
    fd.release();
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int err = errno;
    ::closedir(listing);
    errno = err;
    std::sort(names.begin(), names.end());
    return err == 0;
}

}  // namespace

Listing list_below(int folder, std::size_t limit) {
    Listing out;
    // The folders being listed, outermost first: each open, with its names and the next to look at.
    struct Level {
        UniqueFd dir;
        std::string relative;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    std::vector<Level> open;
    auto enter = [&](UniqueFd dir, std::string relative) {
        if (open.size() == kMaxListedDepth) {  // each level holds a descriptor open
            out.error = ENAMETOOLONG;
            return false;
        }
        Level level{std::move(dir), std::move(relative), {}, 0};
        if (!level.dir.valid() || !names_in(level.dir.get(), level.names)) {
            out.error = errno;
            return false;
        }
        open.push_back(std::move(level));
        return true;
    };
    if (!enter(UniqueFd(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)), "")) return out;
    while (!open.empty()) {
        Level& level = open.back();
        if (level.next == level.names.size()) {
            open.pop_back();
            continue;
        }
        const std::string& name = level.names[level.next++];
        struct stat st {};
        if (::fstatat(level.dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            out.error = errno;
            return out;
        }
        if (out.entries.size() == limit) {
            out.more = true;
            return out;
        }
        std::string relative = level.relative.empty() ? name : level.relative + "/" + name;
        out.entries.push_back(Below{relative, st.st_mode});
        if (S_ISDIR(st.st_mode) &&
            !enter(UniqueFd(::openat(level.dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                   std::move(relative)))
            return out;
    }
    return out;
}

Walked walk_path(const std::string& path, bool follow_last, const LinkRule& may_follow) {
    Walked out;
    std::vector<UniqueFd> open;       // open[i]: the folder named by the first i parts of `names`
    std::vector<std::string> names;  // the walked path's parts
    open.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!open.back().valid()) out.missing = errno;
    std::deque<std::string> parts;
    split_into(path, parts, false);
    int links = 0;
    bool ended_on_name = false;

    while (!parts.empty()) {
        std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (!names.empty()) names.pop_back();
            if (open.size() > names.size() + 1) open.pop_back();
            continue;
        }
        const bool last = only_dots(parts);
        if (out.missing || open.size() != names.size() + 1) {
            names.push_back(std::move(part));
            continue;
        }
        if (last && !follow_last) {
            names.push_back(std::move(part));
            ended_on_name = true;
            break;
        }
        UniqueFd here(::openat(open.back().get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!here.valid() || ::fstat(here.get(), &st) != 0) {
            if (last) {  // the entry itself may be missing: what to do then is the command's to say
                names.push_back(std::move(part));
                ended_on_name = true;
                break;
            }
            out.missing = errno;
            names.push_back(std::move(part));
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) {
                out.missing = ELOOP;
                names.push_back(std::move(part));
                continue;
            }
            char buf[PATH_MAX];
            ssize_t n = ::readlinkat(here.get(), "", buf, sizeof buf);
            if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) {
                out.missing = n < 0 ? errno : ENAMETOOLONG;
                names.push_back(std::move(part));
                continue;
            }
            const std::string target(buf, static_cast<std::size_t>(n));
            std::vector<std::string> at_link = names;
            at_link.push_back(part);
            if (!may_follow(joined(at_link), lexical_target(names, target))) {
                out.link_refused = true;
                names = std::move(at_link);
                break;
            }
            if (!target.empty() && target[0] == '/') {
                open.resize(1);
                names.clear();
            }
            split_into(target, parts, true);
            continue;
        }
        if (last) {
            names.push_back(std::move(part));
            ended_on_name = true;
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            out.missing = ENOTDIR;
            names.push_back(std::move(part));
            continue;
        }
        open.push_back(std::move(here));
        names.push_back(std::move(part));
    }

    out.resolved = joined(names);
    if (ended_on_name) {
        out.name = names.back();
        if (!out.missing && !out.link_refused) out.dir = std::move(open.back());
    } else {
        out.name = ".";
        if (!out.missing && !out.link_refused && open.size() == names.size() + 1) out.dir = std::move(open.back());
        else if (!out.missing) out.missing = ENOENT;
    }
    return out;
}

bool path_within(std::string_view path, std::string_view root) {
    if (root == "/") return true;
    return path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/');
}

bool stands_at(int folder, const std::string& path) {
    struct stat held {}, there {};
    return ::fstat(folder, &held) == 0 && ::stat(path.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
           held.st_ino == there.st_ino;
}

bool Seen::operator==(const Seen& o) const {
    return path == o.path && exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
}

Seen seen(const std::string& path) {
    Seen s;
    s.path = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

}  // namespace rizu::fs
