// A path walked one part at a time from "/", through folders held open, so that what a command
// judged is what it then reads, writes, renames or removes: the walk never lets the system follow
// a link on its own. A link met on the way is read, shown to the caller, and its target walked in
// its place; a folder renamed or swapped for a link after it was walked does not move the walk.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rizu::fs {

// An owned file descriptor (-1: none).
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_ = -1;
};

// Where a walk ended: the folder holding the last part (open for *at calls) and the part's name.
struct Walked {
    UniqueFd dir;          // -1 when a folder on the way could not be walked (see `missing`)
    std::string name;      // the last part; "." when the path ends at a folder ("/", "a/..")
    std::string resolved;  // the path as walked: links replaced by where they led, no "." or ".."
    int missing = 0;       // the system's reason a folder on the way was not walked, else 0
    bool link_refused = false;  // the walk stopped at a link the caller would not follow
    bool link_inside = false;   // set by the caller: a link inside the folders it grants was followed
};

// Decides, for a link at `link` (as walked) whose target is `target` (made absolute and
// lexically normal against the link's folder), whether the walk goes on there.
using LinkRule = std::function<bool(const std::string& link, const std::string& target)>;

// `path` is `root` or lies below it (both absolute, without "." or "..").
bool path_within(std::string_view path, std::string_view root);

// The open `folder` is what `path` names now: the same device and inode.
bool stands_at(int folder, const std::string& path);

// A file or folder as one look (stat, links followed) found it, or found it missing: a later look
// that finds it otherwise means it was changed, replaced, created or removed since.
struct Seen {
    std::string path;
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {}, ctime {};
    bool operator==(const Seen&) const;
};
Seen seen(const std::string& path);

// Walks absolute `path`. `follow_last` false: a link in the last place is the entry itself.
// A part that is missing or cannot be searched ends the real walk; the rest is taken lexically,
// so `resolved` still names what was asked for. At most 40 links are followed (then ELOOP).
Walked walk_path(const std::string& path, bool follow_last, const LinkRule& may_follow);

}  // namespace rizu::fs
