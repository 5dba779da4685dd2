/*
 * Walks an absolute path one part at a time, holding an open descriptor for each folder passed, so
 * that each step starts from the folder already reached and not from a name looked up again. Links
 * are read by hand, put to the caller's rule and spliced into the parts still to walk. The walk
 * yields the resolved path plus an open folder and a name to use in it. The helpers at the end
 * compare paths by text, folders by identity, and files by a snapshot of their stat data.
 */
#include "reach/path_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

namespace rizu::fs {

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

// Without the self check, the descriptor would be closed and its dead number kept.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

namespace {

constexpr int kMaxLinks = 40;  // what the system allows on one path

// Empty parts vanish, so "a//b/" gives a, b. Parts are gathered first so that inserting at the
// front keeps their order.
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
    // Worked out on text alone: in /h/u, "../x" gives /h/x, and ".." at the root stays there.
    // Links inside the target are not resolved here; the walk meets them later.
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

// True for an empty rest too, so in "a/." the part a still counts as the last.
bool only_dots(const std::deque<std::string>& parts) {
    for (const auto& p : parts) {
        if (p != ".") return false;
    }
    return true;
}

}  // namespace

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
            // After a missing part, names is longer than the open folders; a folder is closed only
            // when its own name was the one removed.
            if (open.size() > names.size() + 1) open.pop_back();
            continue;
        }
        const bool last = only_dots(parts);
        // Once a part could not be entered, the rest is added by name only, and the first error is
        // kept.
        if (out.missing || open.size() != names.size() + 1) {
            names.push_back(std::move(part));
            continue;
        }
        if (last && !follow_last) {
            names.push_back(std::move(part));
            ended_on_name = true;
            break;
        }
        // Opens a link itself, not its target, so the type check and the reading of the link below
        // concern the same object even if the name is replaced meanwhile.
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
            // A result that fills the buffer may have been cut short, so it counts as too long.
            if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) {
                out.missing = n < 0 ? errno : ENAMETOOLONG;
                names.push_back(std::move(part));
                continue;
            }
            const std::string target(buf, static_cast<std::size_t>(n));
            std::vector<std::string> at_link = names;
            at_link.push_back(part);
            // Asked before anything of the target is opened. On refusal the resolved path ends at
            // the link's own name and no folder is handed out.
            if (!may_follow(joined(at_link), lexical_target(names, target))) {
                out.link_refused = true;
                names = std::move(at_link);
                break;
            }
            // An absolute target starts over from the root descriptor; a relative one goes on from
            // the link's folder, whose names do not include the link.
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
        // The path ended on a folder itself, as "/" or "/a/.." do, so the open folder is that one
        // and the name is ".".
        out.name = ".";
        if (!out.missing && !out.link_refused && open.size() == names.size() + 1) out.dir = std::move(open.back());
        else if (!out.missing) out.missing = ENOENT;
    }
    return out;
}

bool path_within(std::string_view path, std::string_view root) {
    if (root == "/") return true;
    // The character after the root must be a slash: /a/b holds /a/b/c but not /a/bc.
    return path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/');
}

// Device and inode together identify the folder, so this turns false once another folder has taken
// the path, or when either lookup fails.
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
    // Follows links, so a change in what a link leads to shows as well. Any failure, not just
    // absence, leaves exists unset.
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
