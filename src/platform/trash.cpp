/*
 * Copies the bytes of an open regular file into a Trash folder and records beside the copy where
 * it came from and when. The main function checks the descriptor, makes and opens the two
 * subfolders, then tries numbered names until one is free in both. Creating the info file
 * exclusively is what claims a name, so it comes before the copy, and a try that fails takes back
 * what it made. The helpers leave their error in errno, which has to be read before another system
 * call changes it.
 */
#include "platform/trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string_view>

namespace rizu {
namespace {

// A descriptor closed when it goes.
struct Closing {
    int fd;
    ~Closing() {
        if (fd >= 0) ::close(fd);
    }
};

std::string reason(std::string_view what, int err) { return std::string(what) + ": " + std::strerror(err); }

// Makes the folder `path` and those missing above it, for this user only.
bool make_private_folders(const std::string& path) {
    // Starting at 1 skips the leading slash: "/a/b" makes "/a", then "/a/b". A folder that already
    // exists counts as success and keeps its mode.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        if (::mkdir(path.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool write_whole(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A write may take only part of the data, so the rest goes round again.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Every byte of `from`, from its start, into `to`.
bool copy_bytes(int from, int to) {
    char buf[1 << 16];
    for (off_t at = 0;;) {
        // Reading at an explicit offset ignores the descriptor's own position and leaves it
        // unmoved for the caller.
        const ssize_t n = ::pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!write_whole(to, std::string_view(buf, static_cast<std::size_t>(n)))) return false;
        at += n;
    }
}

// The entry's name for the `n`th try: the file's own name, then "<stem>.<n><ending>", cut so that
// its info file's name stays within the longest name a folder takes.
std::string entry_name(std::string_view base, int n) {
    constexpr std::string_view kInfo = ".trashinfo";
    std::size_t dot = base.rfind('.');
    // A leading dot starts no ending: ".profile" becomes ".profile.2", while "notes.txt" becomes
    // "notes.2.txt".
    if (dot == 0 || dot == std::string_view::npos) dot = base.size();
    std::string_view stem = base.substr(0, dot), ending = base.substr(dot);
    const std::string number = n == 1 ? "" : "." + std::to_string(n);
    // With a NAME_MAX of 255, the first try has 245 bytes and the second, which adds ".2", has
    // 243.
    const std::size_t room = NAME_MAX - kInfo.size() - number.size();
    if (ending.size() > room / 2) ending = {};
    if (stem.size() + ending.size() > room) {
        stem = stem.substr(0, room - ending.size());
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.remove_suffix(1);
        // The loop above removed the trailing UTF-8 continuation bytes; this removes their lead
        // byte, so no partial character stays. A complete last character goes too: C3 A9 loses
        // both bytes.
        if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) stem.remove_suffix(1);
    }
    return std::string(stem) + number + std::string(ending);
}

std::string deletion_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S", &local);
    return out;
}

}  // namespace

std::string trash_info_path(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned, or those from 0x80 up would give a negative index into kHex. A
    // newline becomes %0A, so a path cannot break the info file's lines.
    for (const unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("/-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> keep_in_trash_folder(const std::string& folder, int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return reason("the file could not be read", errno);
    if (!S_ISREG(st.st_mode)) return std::string("only a file's text is kept in the Trash");
    if (!make_private_folders(folder + "/files") || !make_private_folders(folder + "/info"))
        return reason("the Trash folder \"" + folder + "\" could not be made", errno);
    // Later calls work relative to these two descriptors, so they stay in the same folders even if
    // the path is renamed meanwhile.
    const Closing files{::open((folder + "/files").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    const Closing info{::open((folder + "/info").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (files.fd < 0 || info.fd < 0) return reason("the Trash folder \"" + folder + "\" could not be opened", errno);
    const std::string_view base = std::string_view(path).substr(path.rfind('/') + 1);
    const std::string text = "[Trash Info]\nPath=" + trash_info_path(path) + "\nDeletionDate=" + deletion_date() + "\n";
    for (int n = 1; n <= 1000; ++n) {
        // The info file first: made only while its name is free, it holds the entry's name for us.
        const std::string name = entry_name(base, n), info_name = name + ".trashinfo";
        const Closing about{::openat(info.fd, info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (about.fd < 0 && errno == EEXIST) continue;
        if (about.fd < 0) return reason("the Trash could not take the file", errno);
        const Closing copy{::openat(files.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (copy.fd < 0) {
            const int err = errno;
            ::unlinkat(info.fd, info_name.c_str(), 0);
            if (err == EEXIST) continue;  // a file left there without its info
            return reason("the Trash could not take the file", err);
        }
        // The copy stays at mode 0600 until its bytes are complete, then gets the source's mode.
        // The folders are synced last so that the new names reach the disk too.
        if (!write_whole(about.fd, text) || ::fsync(about.fd) != 0 || !copy_bytes(fd, copy.fd) ||
            ::fchmod(copy.fd, st.st_mode & 07777) != 0 || ::fsync(copy.fd) != 0 || ::fsync(files.fd) != 0 ||
            ::fsync(info.fd) != 0) {
            // Saved first, since the unlinks may overwrite errno. The copy goes before its info
            // file, which holds the name until then.
            const int err = errno;
            ::unlinkat(files.fd, name.c_str(), 0);
            ::unlinkat(info.fd, info_name.c_str(), 0);
            return reason("the Trash could not take the file", err);
        }
        return std::nullopt;
    }
    return std::string("the Trash holds too many files named \"") + std::string(base) + "\"";
}

}  // namespace rizu
