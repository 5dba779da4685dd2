#include "services/fs_service.hpp"

#include "core/encoding.hpp"
#include "core/utf8.hpp"
#include "platform/trash.hpp"
#include "reach/file_scope.hpp"
#include "git/git_excludes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <fstream>
#include <random>

namespace rizu::fs {

SaveSeam save_seam;

namespace {

[[noreturn]] void fail(std::string_view what, const std::string& path, int err) {
    throw FsError(std::string(what) + " \"" + path + "\": " + std::strerror(err));
}

// The process's file-creation mask, read without changing it (umask() would race other threads).
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

using Fd = UniqueFd;

void write_all(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("failed to write", path, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::int64_t ms(const struct timespec& ts) { return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000; }

// Which file this is (device and inode): a file replaced by another under the same name has
// another. Text, since an inode need not fit a script's number.
std::string file_id(const struct stat& st) {
    return std::to_string(static_cast<std::uint64_t>(st.st_dev)) + ":" + std::to_string(static_cast<std::uint64_t>(st.st_ino));
}

// The file as the stamp of a write names it (what "stat" answers for it, in the same units).
DiskStamp stamp_of(const struct stat& st) {
    return DiskStamp{file_id(st), static_cast<std::uint64_t>(st.st_size), ms(st.st_mtim)};
}

json file_info(const struct stat& st) {
    return json{{"isFile", S_ISREG(st.st_mode)},
                {"isDirectory", S_ISDIR(st.st_mode)},
                {"isSymlink", S_ISLNK(st.st_mode)},
                {"size", static_cast<std::uint64_t>(st.st_size)},
                {"mtime", ms(st.st_mtim)},
                {"atime", ms(st.st_atim)},
                {"readonly", (st.st_mode & 0222) == 0},
                {"mode", static_cast<std::uint32_t>(st.st_mode)},
                {"uid", st.st_uid},
                {"gid", st.st_gid},
                {"fileId", file_id(st)}};
}

using Access = FileScope::Access;

// What a command judges its paths by: the scopes the tables granted the request, and the roots
// the shell granted the page.
struct Judge {
    const acl::Permit& permit;
    const FileScope& scope;
    Trash* trash;  // where removed and replaced documents go; none: they stay
};

// A path argument: absolute, granted by the tables for `access` ("$GRANTED" entries: the file
// scope's roots, for reading, or for writing too), and inside the file scope's roots; walked once,
// and what the walk reached is what the command uses.
// `follow_last` false: the last part is judged itself, not where a link there points.
struct Scoped {
    std::string path;  // as the page gave it, for messages
    Walked at;
};

Scoped scoped(const InvokeArgs& args, std::string_view cmd, std::string_view key, const Judge& judge, Access access,
              bool follow_last = true) {
    std::string path = arg_string(args, cmd, key);
    // The system would read the path only up to a NUL: refuse it before the scope sees the whole.
    if (path.find('\0') != std::string::npos) throw FsError("path holds a NUL character");
    if (path.empty() || path[0] != '/') throw FsError("path must be absolute: \"" + path + "\"");
    bool permitted = acl::scope_permits(judge.permit, [&](const json& entry) {
        return entry.value("path", json()) == acl::kGrantedRoots &&
               (access == Access::Look || access == Access::Read || entry.value("access", json()) == "write");
    });
    if (!permitted) throw FsError("forbidden path: \"" + path + "\"");
    Walked at = judge.scope.reach(path, access, follow_last);
    return Scoped{std::move(path), std::move(at)};
}

// The folder a walk ended in, or the reason it could not be walked.
int folder_of(const Scoped& s, std::string_view what) {
    if (!s.at.dir.valid()) fail(what, s.path, s.at.missing);
    return s.at.dir.get();
}

bool opt_flag(const InvokeArgs& args, std::string_view cmd, std::string_view key) {
    return arg_opt_bool(args, cmd, key).value_or(false);
}

// Optional permission bits ("mode", 0 to 0777) for what a command creates: files holding secrets
// are written 0600 and their folders made 0700, whatever the umask. A file never gets an execute
// bit: the page makes no program (a hook, a launcher) for anything to run.
std::optional<mode_t> opt_mode(const InvokeArgs& args, std::string_view cmd, bool file) {
    const json* v = lookup_arg(args, cmd, "mode", true);
    if (!v) return std::nullopt;
    if (!v->is_number_integer() || v->get<std::int64_t>() < 0 || v->get<std::int64_t>() > 0777)
        throw arg_error(cmd, "mode", invalid_type(*v, "permission bits from 0 to 0o777"));
    const auto mode = static_cast<mode_t>(v->get<std::int64_t>());
    if (file && (mode & 0111) != 0)
        throw arg_error(cmd, "mode", "a file is never made executable (execute bits 0o111 are not allowed)");
    return mode;
}

json stat_of(std::string_view cmd, const InvokeArgs& args, const Judge& judge, bool follow) {
    Scoped s = scoped(args, cmd, "path", judge, Access::Look, follow);
    struct stat st {};
    if (::fstatat(folder_of(s, "failed to get information on"), s.at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        fail("failed to get information on", s.path, errno);
    return file_info(st);
}

}  // namespace

namespace {

// How old a temporary of an unfinished save must be before a later save in its folder removes it.
constexpr std::chrono::minutes kStaleTemporaryAge{5};

// `dir` (open for *at calls, perhaps O_PATH) opened for listing or syncing.
Fd reopen_folder(int dir) { return Fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

// Up to `size` bytes of `fd` from `at`, fewer only at its end; -1 when it cannot be read.
ssize_t pread_full(int fd, char* buf, std::size_t size, off_t at) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, buf + got, size - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// True when `a` and `b` (open for reading) hold the same bytes.
bool same_bytes(int a, int b) {
    struct stat sa {}, sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size) return false;
    std::vector<char> x(256 << 10), y(256 << 10);
    for (off_t at = 0;;) {
        const ssize_t n = pread_full(a, x.data(), x.size(), at), m = pread_full(b, y.data(), y.size(), at);
        if (n < 0 || n != m || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) return false;
        if (n == 0) return true;
        at += n;
    }
}

// A left-over of an unfinished save in `dir`, `name` in it, found as `st` (not followed): a regular
// file of ours named like a save's temporary or safe copy. The name it belongs to, else nothing.
std::optional<std::string> our_leftover(int dir, const char* name, struct stat& st) {
    auto owner = leftover_owner(name);
    if (!owner) return std::nullopt;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
    return owner;
}

// True when the file `owner` in `dir` holds the very bytes of the left-over `name`: its text is
// under a name already.
bool text_under_name(int dir, const std::string& owner, const char* name) {
    Fd leftover(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    Fd named(::openat(dir, owner.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (leftover.get() < 0 || named.get() < 0 || ::fstat(named.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return same_bytes(leftover.get(), named.get());
}

// Cleans what saves killed midway left in `dir` (temporaries and safe copies of ours, untouched
// for a few minutes): one is removed only when the file it belongs to holds the same bytes. One
// holding other text (newer than the name's, when the save was killed right before its rename)
// stays, for the user to be offered when the document is opened. Failures are ignored; the save
// goes on.
void remove_stale_temporaries(int dir) {
    Fd dfd = reopen_folder(dir);
    if (dfd.get() < 0) return;
    DIR* listing = ::fdopendir(dfd.release());
    if (!listing) return;
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(listing)) {
        struct stat st {};
        auto owner = our_leftover(::dirfd(listing), entry->d_name, st);
        if (!owner) continue;
        const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
        if (now - modified < kStaleTemporaryAge) continue;  // perhaps a save still running
        if (text_under_name(::dirfd(listing), *owner, entry->d_name)) ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

// A walk that any link may lead anywhere (the program's own files, outside the page's reach).
Walked walk_anywhere(const std::string& path, bool follow_last = true) {
    return walk_path(path, follow_last, [](const std::string&, const std::string&) { return true; });
}

// Hands the bytes of the walked file to `take` in pieces of `piece_size` bytes (the last one
// shorter), after telling `expect` the size the file reports.
template <typename Expect, typename Take>
void read_in_pieces(const Walked& at, const std::string& path, std::size_t piece_size, Expect&& expect, Take&& take) {
    if (!at.dir.valid()) fail("failed to open", path, at.missing);
    // Opened without blocking, so a FIFO cannot hold the worker at open(); only regular files
    // (also behind a link, which the walk followed) are read, and only up to the read limit.
    Fd fd(::openat(at.dir.get(), at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (fd.get() < 0) fail("failed to open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("failed to read", path, errno);
    if (S_ISDIR(st.st_mode)) fail("failed to read", path, EISDIR);
    if (!S_ISREG(st.st_mode)) throw FsError("failed to read \"" + path + "\": not a regular file");
    auto too_large = [&] {
        throw FsError("failed to read \"" + path + "\": the file is larger than " +
                      std::to_string(kMaxReadSize >> 20) + " MiB");
    };
    if (static_cast<std::uint64_t>(st.st_size) > kMaxReadSize) too_large();
    expect(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
    std::uint64_t total = 0;
    std::string piece(piece_size, '\0');
    std::size_t have = 0;
    for (;;) {
        ssize_t n = ::read(fd.get(), piece.data() + have, piece.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("failed to read", path, errno);
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (total > kMaxReadSize) too_large();  // grew while being read
        have += static_cast<std::size_t>(n);
        if (have == piece.size()) {
            take(std::string_view(piece));
            have = 0;
        }
    }
    take(std::string_view(piece.data(), have));
}

std::string read_at(const Walked& at, const std::string& path) {
    std::string out;
    read_in_pieces(at, path, 1 << 20, [&](std::size_t size) { out.reserve(size); },
                   [&](std::string_view bytes) { out.append(bytes); });
    return out;
}

std::string read_base64_at(const Walked& at, const std::string& path) {
    // Encoded piece by piece (pieces of a multiple of 3 bytes), so the raw bytes never sit in
    // memory all at once.
    std::string out;
    read_in_pieces(at, path, 3 << 20, [&](std::size_t size) { out.reserve((size + 2) / 3 * 4); },
                   [&](std::string_view bytes) { out += base64_encode(bytes); });
    return out;
}

// A new file `<prefix>XXXXXX` in `dir`, created for writing only by us; its name in `name`.
Fd create_unique(int dir, const std::string& prefix, std::string& name) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i) name += kChars[rng() % (sizeof kChars - 1)];
        Fd fd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return Fd(-1);
}

void sync_folder(int dir) {
    Fd dfd = reopen_folder(dir);
    if (dfd.get() >= 0) ::fsync(dfd.get());
}

// Another program changed or replaced the file since `expected` was taken from it.
bool changed_since(const struct stat& now, const DiskStamp& expected) {
    return file_id(now) != expected.file_id || static_cast<std::uint64_t>(now.st_size) != expected.size ||
           (expected.mtime && ms(now.st_mtim) != *expected.mtime);
}

[[noreturn]] void changed_on_disk(const std::string& path) {
    throw FsError("failed to write \"" + path + "\": " + std::string(kChangedOnDisk));
}

[[noreturn]] void changed_and_kept(const std::string& path, const std::string& kept) {
    throw FsError("failed to write \"" + path + "\": " + std::string(kChangedOnDisk) + "; the file found there is kept as \"" +
                  kept + "\" beside it");
}

// A digest of every byte of the file `fd` (read from its start), or none when it cannot be read.
std::optional<std::uint64_t> digest_of(int fd) {
    static thread_local std::vector<char> buf(256 << 10);  // one buffer a thread: no fresh pages each time
    std::uint64_t digest = 0xcbf29ce484222325ull;
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        digest = (digest ^ std::hash<std::string_view>{}(std::string_view(buf.data(), static_cast<std::size_t>(n)))) *
                 0x100000001b3ull;
        at += n;
    }
    return digest ^ static_cast<std::uint64_t>(at);
}

// What a save with a check saw of the file it is to replace: the file itself, held open (unless it
// could not be opened for reading), as it was then, and a digest of its bytes. The check is the
// moment the file must stay as it was until the save's own file takes its place: its bytes count
// too, since a file system that keeps whole seconds shows a rewrite of the same size in the same
// second by them alone.
struct Baseline {
    Fd held;
    struct stat st {};
    std::optional<std::uint64_t> digest;
};

// The file at `name` in `dir` must still be the one of `expected` (when given); a missing file is
// written again. What the check saw, when a file is there.
std::optional<Baseline> check_unchanged(int dir, const std::string& name, const std::string& path,
                                        const std::optional<DiskStamp>& expected) {
    if (!expected) return std::nullopt;
    Baseline base;
    if (::fstatat(dir, name.c_str(), &base.st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;
        fail("failed to write", path, errno);
    }
    if (changed_since(base.st, *expected)) changed_on_disk(path);
    if (!S_ISREG(base.st.st_mode)) return base;
    base.held = Fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!base.held.valid()) return base;  // not readable: judged by the look alone
    struct stat held {}, after {};
    if (::fstat(base.held.get(), &held) != 0) fail("failed to write", path, errno);
    if (changed_since(held, *expected)) changed_on_disk(path);
    base.digest = digest_of(base.held.get());
    // Written to while it was read: the digest may hold part of another program's write.
    if (::fstat(base.held.get(), &after) != 0 || changed_since(after, *expected)) changed_on_disk(path);
    base.st = held;
    return base;
}

// `now` (the file as it is now, by a look at a name or at the file held) is still the file the check
// saw, with the same bytes (unless `bytes` is false: then the same file, size and time).
bool as_checked(const Baseline& base, const struct stat& now, const DiskStamp& expected, bool bytes = true) {
    if (changed_since(now, expected)) return false;
    if (!base.held.valid()) return true;
    if (now.st_dev != base.st.st_dev || now.st_ino != base.st.st_ino) return false;
    return !bytes || !base.digest || digest_of(base.held.get()) == base.digest;
}

// What a save keeps of the file it replaces besides its permission bits: its owner and group and
// its extended attributes.
struct Identity {
    uid_t uid;
    gid_t gid;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// The names of the extended attributes `list` (listxattr and kin) answers; none where the file
// system keeps none; nothing when they cannot be read.
template <typename List>
std::optional<std::vector<std::string>> attribute_names(List&& list) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t size = list(nullptr, 0);
        if (size < 0) break;
        std::string buf(static_cast<std::size_t>(size), '\0');
        size = list(buf.data(), buf.size());
        if (size < 0 && errno == ERANGE) continue;  // grew meanwhile
        if (size < 0) break;
        std::vector<std::string> names;
        for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
            names.emplace_back(buf.c_str() + at);
            at += names.back().size() + 1;
        }
        return names;
    }
    if (errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS) return std::vector<std::string>{};
    return std::nullopt;
}

// The value `get` (getxattr and kin) answers for one attribute; nothing when it cannot be read.
template <typename Get>
std::optional<std::string> attribute_value(Get&& get) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t size = get(nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        size = get(value.data(), value.size());
        if (size < 0 && errno == ERANGE) continue;
        if (size < 0) return std::nullopt;
        value.resize(static_cast<std::size_t>(size));
        return value;
    }
    return std::nullopt;
}

// The identity of the file `name` in `dir` (`st`: its look); nothing when its attributes cannot be
// read.
std::optional<Identity> identity_of(int dir, const std::string& name, const struct stat& st) {
    Identity id{st.st_uid, st.st_gid, {}};
    // The folder is open only for *at calls; the attribute calls take a name, through it.
    const std::string at = "/proc/self/fd/" + std::to_string(dir) + "/" + name;
    auto names = attribute_names([&](char* buf, std::size_t size) { return ::llistxattr(at.c_str(), buf, size); });
    if (!names) return std::nullopt;
    for (const std::string& attr : *names) {
        auto value = attribute_value([&](void* buf, std::size_t size) { return ::lgetxattr(at.c_str(), attr.c_str(), buf, size); });
        if (!value) return std::nullopt;
        id.attributes.emplace_back(attr, std::move(*value));
    }
    return id;
}

// Gives the new file `fd` the identity `id`: the owner and group both, and exactly its attributes.
// False when any part of it cannot be given (another user's file, an attribute this user may not
// set): the save then writes into the file itself rather than change what it was.
bool give_identity(int fd, const Identity& id) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return false;
    if ((mine.st_uid != id.uid || mine.st_gid != id.gid) && ::fchown(fd, id.uid, id.gid) != 0) return false;
    auto own = attribute_names([&](char* buf, std::size_t size) { return ::flistxattr(fd, buf, size); });
    if (!own) return false;
    for (const auto& [attr, value] : id.attributes) {
        auto now = attribute_value([&](void* buf, std::size_t size) { return ::fgetxattr(fd, attr.c_str(), buf, size); });
        if (now == value) continue;
        if (::fsetxattr(fd, attr.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    for (const std::string& attr : *own) {
        const bool theirs = std::any_of(id.attributes.begin(), id.attributes.end(), [&](const auto& a) { return a.first == attr; });
        if (!theirs && ::fremovexattr(fd, attr.c_str()) != 0) return false;
    }
    return true;
}

// Test hook, off unless the environment names a file: an in-place save stops half way through
// its write, after the safe copy is complete, writes its process id to that file and waits to
// be killed.
void pause_for_tests_if_asked() {
    const char* mark = std::getenv("RIZU_TEST_PAUSE_SAVE");
    if (!mark || !*mark) return;
    std::ofstream(mark) << ::getpid() << "\n";
    for (;;) ::pause();
}

void pwrite_all(int fd, std::string_view data, off_t offset, const std::string& path) {
    while (!data.empty()) {
        ssize_t n = ::pwrite(fd, data.data(), data.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("failed to write", path, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
}

// Copies the whole of `from` into `to` (from `at` on: what is before it is there already), and cuts
// `to` to that length unless `to` is a file made just now (`cut` false), where whatever another
// program wrote past the end since is its own.
void copy_contents(int from, int to, const std::string& path, off_t at = 0, bool cut = true) {
    std::string buf(1 << 20, '\0');
    for (;;) {
        ssize_t n = ::pread(from, buf.data(), buf.size(), at);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("failed to write", path, errno);
        }
        if (n == 0) break;
        pwrite_all(to, std::string_view(buf.data(), static_cast<std::size_t>(n)), at, path);
        at += n;
    }
    if (cut && ::ftruncate(to, at) != 0) fail("failed to write", path, errno);
}

// A file with more than one name is written in place, so that every name shows the new text.
// Its old bytes go first to a safe copy `<name>.rizu-safe-XXXXXX` beside it, synced; the copy
// is removed only once the new text is complete and synced. A failed write puts the old text
// back from it; when even that fails the copy stays and the error names it. Answers the file as
// written, or nothing when no file is under the name any more (removed or renamed away).
std::optional<DiskStamp> write_in_place(int dir, const std::string& name, const std::string& path, std::string_view data,
                                        std::optional<mode_t> forced_mode, const std::optional<DiskStamp>& expected) {
    Fd target(::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (target.get() < 0 && errno == ENOENT) return std::nullopt;
    if (target.get() < 0) fail("failed to write", path, errno);
    struct stat before {};
    if (::fstat(target.get(), &before) != 0) fail("failed to write", path, errno);
    if (!S_ISREG(before.st_mode)) throw FsError("failed to write \"" + path + "\": not a regular file");
    if (expected && changed_since(before, *expected)) changed_on_disk(path);

    std::string safe_name;
    Fd safe = create_unique(dir, name + ".rizu-safe-", safe_name);
    if (safe.get() < 0) fail("failed to write", path, errno);
    auto drop_safe = [&] { ::unlinkat(dir, safe_name.c_str(), 0); };
    try {
        copy_contents(target.get(), safe.get(), path);
        if (::fchmod(safe.get(), before.st_mode & 07777) != 0 || ::fsync(safe.get()) != 0)
            fail("failed to write", path, errno);
        sync_folder(dir);
        // Still the same file under the name, unchanged, right before it is overwritten.
        struct stat now {};
        if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != before.st_ino ||
            now.st_dev != before.st_dev || (expected && changed_since(now, *expected)))
            changed_on_disk(path);
    } catch (...) {
        drop_safe();
        throw;
    }
    struct stat written {};
    try {
        pwrite_all(target.get(), data.substr(0, data.size() / 2), 0, path);
        pause_for_tests_if_asked();
        pwrite_all(target.get(), data.substr(data.size() / 2), static_cast<off_t>(data.size() / 2), path);
        if (::ftruncate(target.get(), static_cast<off_t>(data.size())) != 0) fail("failed to write", path, errno);
        if (forced_mode && ::fchmod(target.get(), *forced_mode) != 0) fail("failed to write", path, errno);
        if (::fsync(target.get()) != 0) fail("failed to write", path, errno);
        if (::fstat(target.get(), &written) != 0) fail("failed to write", path, errno);
    } catch (const FsError& e) {
        try {
            copy_contents(safe.get(), target.get(), path);
            if (::fsync(target.get()) != 0) fail("failed to write", path, errno);
        } catch (const FsError&) {
            throw FsError(std::string(e.what()) + "; the old text is kept in \"" + safe_name + "\"");
        }
        drop_safe();
        throw;
    }
    drop_safe();
    sync_folder(dir);
    return stamp_of(written);
}

[[noreturn]] void name_taken(const std::string& path) {
    throw FsError("failed to write \"" + path + "\": " + std::string(kAlreadyExists));
}

// Tells the test seam that a checked save reached `what`.
void step(std::string_view what) {
    if (save_seam.at_step) save_seam.at_step(what);
}

// The rename's flags are not known to the file system (exFAT, many FUSE file systems).
bool no_flagged_rename(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// renameat2 within `dir`; the test seam makes it fail as where the rename takes no flags.
int rename_flagged(int dir, const std::string& from, const std::string& to, unsigned flags) {
    if (save_seam.plain_rename) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(dir, from.c_str(), dir, to.c_str(), flags);
}

// A second name within `dir`; the test seam refuses it as a file system without links (exFAT
// through FUSE) does.
int link_within(int dir, const std::string& from, const std::string& to) {
    if (save_seam.plain_rename) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(dir, from.c_str(), dir, to.c_str(), 0);
}

// What a new file needs to be made under the name itself, filled from the complete temporary:
// where the file system has neither a rename that refuses to replace nor second names.
struct Filling {
    int fd;               // the temporary, open for reading
    mode_t mode;          // its bits
    struct stat& written;  // the file as named
};

// Gives the complete temporary file `tmp` the name `name` only while that name is free (a file, a
// link, a folder: anything there keeps it), so the name never shows part of the bytes. A file
// system without a rename that refuses to replace takes a second link instead. One without links
// either gets the name created exclusively and filled when `fill` says how (a new file), and else
// takes it by a plain rename right after a look finds it free (a save). False, with `tmp` still
// there, when the name is taken.
bool place_new(int dir, const std::string& tmp, const std::string& name, const std::string& path, const Filling* fill) {
    if (rename_flagged(dir, tmp, name, RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (!no_flagged_rename(errno)) fail("failed to write", path, errno);
    if (link_within(dir, tmp, name) == 0) {
        ::unlinkat(dir, tmp.c_str(), 0);
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) fail("failed to write", path, errno);
    if (!fill) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
        if (errno != ENOENT) fail("failed to write", path, errno);
        if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) fail("failed to write", path, errno);
        return true;
    }
    // The first bytes are at hand before the name is made and written right after, so that a
    // program opening the new name finds them there as soon as it can.
    std::string head(1 << 20, '\0');
    ssize_t got;
    while ((got = ::pread(fill->fd, head.data(), head.size(), 0)) < 0 && errno == EINTR) {
    }
    if (got < 0) fail("failed to write", path, errno);
    head.resize(static_cast<std::size_t>(got));
    Fd named(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fill->mode));
    if (named.get() < 0) {
        if (errno == EEXIST) return false;
        fail("failed to write", path, errno);
    }
    try {
        pwrite_all(named.get(), head, 0, path);
        copy_contents(fill->fd, named.get(), path, static_cast<off_t>(head.size()), false);
        if (::fchmod(named.get(), fill->mode) != 0 || ::fsync(named.get()) != 0 || ::fstat(named.get(), &fill->written) != 0)
            fail("failed to write", path, errno);
    } catch (...) {
        ::unlinkat(dir, name.c_str(), 0);  // ours, made just now: no half file stays
        throw;
    }
    ::unlinkat(dir, tmp.c_str(), 0);
    return true;
}

// The old file is out of the name now (`out` names it, unless it has no name left); it goes, and
// the bytes of the one held open are looked at once more after that, as the save's last step (the
// folder is synced first). When another program wrote into it meanwhile (through a descriptor it
// opened before), its file comes back as a safe copy `<name>.rizu-safe-XXXXXX`, whose name is
// answered.
std::optional<std::string> retire(int dir, const std::string& out, const std::string& name, const std::string& path,
                                  const Baseline& base, const DiskStamp& expected) {
    if (!out.empty()) ::unlinkat(dir, out.c_str(), 0);
    sync_folder(dir);
    step("last look");
    struct stat now {};
    if (!base.held.valid() || ::fstat(base.held.get(), &now) != 0 || as_checked(base, now, expected)) return std::nullopt;
    std::string kept;
    Fd copy = create_unique(dir, name + ".rizu-safe-", kept);
    if (copy.get() < 0) fail("failed to write", path, errno);
    copy_contents(base.held.get(), copy.get(), path);
    if (::fchmod(copy.get(), base.st.st_mode & 07777) != 0 || ::fsync(copy.get()) != 0) fail("failed to write", path, errno);
    return kept;
}

// The save's file is under the name and the old one is out of it (`out`, as for retire). When
// another program wrote into the old one meanwhile, its file takes the name back and the save
// fails as changed on disk.
void settle(int dir, const std::string& out, const std::string& name, const std::string& path, const Baseline& base,
            const DiskStamp& expected) {
    const auto kept = retire(dir, out, name, path, base, expected);
    if (!kept) return;
    if (::renameat(dir, kept->c_str(), dir, name.c_str()) != 0) changed_and_kept(path, *kept);
    changed_on_disk(path);
}

// Without the exchange (exFAT, many FUSE file systems): the save's complete file is renamed over
// the old one, which stays held open, so the name never goes without a whole file. Right before,
// the old file's bytes are compared with what the check saw and a look finds that very file under
// the name; a file changed or put there by another program stays, and the save fails as changed on
// disk. What another program writes into the old file until the end comes back (settle). False,
// with `tmp` still there, when the name was found empty (the file removed or renamed away).
bool replace_over(int dir, const std::string& tmp, const std::string& name, const std::string& path,
                  const DiskStamp& expected, const Baseline& base) {
    const auto refuse = [&](int err) {
        ::unlinkat(dir, tmp.c_str(), 0);
        if (err == 0) changed_on_disk(path);
        fail("failed to write", path, err);
    };
    struct stat now {};
    if (base.held.valid() && (::fstat(base.held.get(), &now) != 0 || !as_checked(base, now, expected))) refuse(0);
    step("leaving");
    if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        refuse(errno);
    }
    if (!as_checked(base, now, expected, false)) refuse(0);
    if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) refuse(errno);
    step("placed");
    settle(dir, "", name, path, base, expected);
    return true;
}

// Puts the complete temporary `tmp` under `name` in place of what is there, and removes it when
// that fails. A save with a check (`expected`; `base`: what the check saw of the file there) makes
// the replace itself the check: the two files trade places in one step, and when the one that came
// out is not the file the check saw, with the same bytes (another program put its own under the
// name, or wrote to it, after the check) they trade back and the save fails as changed on disk. A
// name found empty (the file removed or renamed away since) is taken only while it stays empty.
void replace_checked(int dir, const std::string& tmp, const std::string& name, const std::string& path,
                     const std::optional<DiskStamp>& expected, std::optional<Baseline>& base) {
    const auto drop_tmp = [&] { ::unlinkat(dir, tmp.c_str(), 0); };
    const auto give_up = [&](int err) {
        drop_tmp();
        if (err == 0) changed_on_disk(path);
        fail("failed to write", path, err);
    };
    if (expected && base) {
        step("leaving");
        if (rename_flagged(dir, tmp, name, RENAME_EXCHANGE) == 0) {
            step("placed");
            // Another program's file came out: the two trade back. Its bytes are looked at once the
            // old file has no name (settle), and a change there brings them back.
            struct stat out {};
            if (::fstatat(dir, tmp.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0 || !as_checked(*base, out, *expected, false)) {
                if (rename_flagged(dir, tmp, name, RENAME_EXCHANGE) != 0) changed_and_kept(path, tmp);
                give_up(0);
            }
            settle(dir, tmp, name, path, *base, *expected);
            return;
        }
        if (errno == ENOENT) base.reset();  // removed since the check: written again, as a missing file
        else if (!no_flagged_rename(errno)) give_up(errno);
        else if (replace_over(dir, tmp, name, path, *expected, *base)) return;
        else base.reset();
    }
    if (expected) {
        bool placed = false;
        try {
            placed = place_new(dir, tmp, name, path, nullptr);
        } catch (...) {
            drop_tmp();
            throw;
        }
        if (!placed) give_up(0);
        step("placed");
        return;
    }
    if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) give_up(errno);
}

// Moves the entry the walk `at` reached (of `path`, found there as `st`) into the desktop's Trash,
// so that the user can put it back; fails, leaving it, when that cannot be done or another entry
// took the name since the look.
void put_in_trash(const Walked& at, const std::string& path, const struct stat& st, Trash* trash, std::string_view what) {
    if (!trash) throw FsError(std::string(what) + " \"" + path + "\": the desktop's Trash is not available to keep the file");
    struct stat now {}, named {};
    if (::fstatat(at.dir.get(), at.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) fail(what, path, errno);
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino || ::lstat(at.resolved.c_str(), &named) != 0 ||
        named.st_dev != st.st_dev || named.st_ino != st.st_ino)
        throw FsError(std::string(what) + " \"" + path + "\": " + std::string(kChangedOnDisk));
    if (auto why = trash->put(at.resolved))
        throw FsError(std::string(what) + " \"" + path + "\": the file could not be put in the Trash (" + *why + ")");
}

// Before a write over the file `s` names that the user did not choose: a copy of the text there (a
// regular file, not empty) goes to the Trash, and the file as copied is answered, for the write to
// replace only while the name still holds it (the write is then checked like a Save, and the name
// never goes without a whole file). Nothing when there is no such text; without a Trash, or when
// it cannot take the copy, the write is refused.
std::optional<DiskStamp> keep_in_trash(const Scoped& s, Trash* trash) {
    if (!s.at.dir.valid()) return std::nullopt;
    Fd file(::openat(s.at.dir.get(), s.at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return std::nullopt;
    const std::string what = "failed to write \"" + s.path + "\": ";
    if (!trash) throw FsError(what + "the desktop's Trash is not available to keep the text it holds");
    if (auto why = trash->keep(file.get(), s.at.resolved)) throw FsError(what + "its text could not be kept in the Trash (" + *why + ")");
    return stamp_of(st);
}

// What a write may do to what its name holds: replace it (only while it is still `expected`, when
// given), or, for a new file ("createNew"), find nothing there at all.
struct Replacing {
    std::optional<DiskStamp> expected;
    bool create_new = false;
    // The permission bits given are for a file the write creates: one already there keeps its own.
    bool mode_if_created = false;
};

// The whole of what `fd` holds, from its start.
std::string contents_of(int fd, const std::string& path) {
    std::string out, buf(1 << 20, '\0');
    for (;;) {
        ssize_t n = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("failed to write", path, errno);
        }
        if (n == 0) return out;
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
}

// The write itself, in the folder the walk reached. Answers the file as written, taken from its own
// descriptor: a look afterwards could see another program's file put there meanwhile.
DiskStamp write_at(const Walked& at, const std::string& path, const std::function<void(const ChunkSink&)>& produce,
                   std::optional<mode_t> forced_mode, const Replacing& how) {
    if (!at.dir.valid()) fail("failed to write", path, at.missing);
    const int dir = at.dir.get();
    struct stat st {};
    bool existing = false;
    if (::fstatat(dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        existing = true;
        if (how.create_new) name_taken(path);
        if (S_ISDIR(st.st_mode)) fail("failed to write", path, EISDIR);
        // Gone since the look (removed or renamed away): written again below, as a missing file.
        if (::faccessat(dir, at.name.c_str(), W_OK, 0) != 0 && errno != ENOENT) fail("failed to write", path, errno);
    } else if (errno != ENOENT) {
        fail("failed to write", path, errno);
    }
    if (how.mode_if_created && existing) forced_mode.reset();
    // Whether the file under the name is to keep what it is (its identity, or all its names).
    bool keep = existing && S_ISREG(st.st_mode);
    // The bytes, where a write into the file itself needed them all first and found it gone.
    std::optional<std::string> gathered;
    if (keep && st.st_nlink > 1) {
        // Every piece first: nothing of the file is touched when the bytes turn out bad.
        std::string data;
        produce([&](std::string_view chunk) { data.append(chunk); });
        if (auto done = write_in_place(dir, at.name, path, data, forced_mode, how.expected)) return *done;
        gathered = std::move(data);
        keep = false;
    }
    const mode_t mode = forced_mode ? *forced_mode : existing ? (st.st_mode & 07777) : (0666 & ~current_umask());

    remove_stale_temporaries(dir);
    std::string tmp;
    Fd fd = create_unique(dir, "." + at.name + ".rizu-", tmp);
    if (fd.get() < 0) fail("failed to write", path, errno);
    struct stat written {};
    std::optional<Baseline> base;
    try {
        if (gathered) write_all(fd.get(), *gathered, path);
        else produce([&](std::string_view chunk) { write_all(fd.get(), chunk, path); });
        if (how.expected) step("written");
        if (keep) {
            // The new file takes the old one's owner, group and attributes; where this user cannot
            // give them, the text goes into the old file itself, which keeps them (unless it is gone
            // by then: the new file then takes the free name).
            const std::optional<Identity> identity = identity_of(dir, at.name, st);
            if (!identity || !give_identity(fd.get(), *identity)) {
                if (auto done = write_in_place(dir, at.name, path, contents_of(fd.get(), path), forced_mode, how.expected)) {
                    ::unlinkat(dir, tmp.c_str(), 0);
                    return *done;
                }
            }
        }
        if (::fchmod(fd.get(), mode) != 0) fail("failed to write", path, errno);
        if (::fsync(fd.get()) != 0) fail("failed to write", path, errno);
        if (::fstat(fd.get(), &written) != 0) fail("failed to write", path, errno);
        const Filling fill{fd.get(), mode, written};
        if (how.create_new && !place_new(dir, tmp, at.name, path, &fill)) name_taken(path);
        if (::close(fd.release()) != 0) fail("failed to write", path, errno);
        if (!how.create_new) {
            base = check_unchanged(dir, at.name, path, how.expected);
            if (save_seam.before_replace && how.expected) save_seam.before_replace(path);
        }
    } catch (...) {
        ::unlinkat(dir, tmp.c_str(), 0);
        throw;
    }
    if (!how.create_new) replace_checked(dir, tmp, at.name, path, how.expected, base);
    // Make the rename itself durable (a replace that held the old file open has done so already).
    if (!base) sync_folder(dir);
    return stamp_of(written);
}

}  // namespace

std::string read_file(const std::string& path) { return read_at(walk_anywhere(path), path); }

std::string read_file_base64(const std::string& path) { return read_base64_at(walk_anywhere(path), path); }

void write_file_atomic(const std::string& path, std::string_view data, std::optional<mode_t> forced_mode) {
    write_file_atomic(path, [data](const ChunkSink& sink) { sink(data); }, forced_mode);
}

void write_file_atomic(const std::string& path, const std::function<void(const ChunkSink&)>& produce,
                       std::optional<mode_t> forced_mode) {
    write_at(walk_anywhere(path), path, produce, forced_mode, Replacing{});
}

namespace {

// What a write expects to replace ("expect": {fileId, size, mtime}), when the page says.
std::optional<DiskStamp> opt_expected(const InvokeArgs& args, std::string_view cmd) {
    const json* v = lookup_arg(args, cmd, "expect", true);
    if (!v || v->is_null()) return std::nullopt;
    auto bad = [&] { return arg_error(cmd, "expect", invalid_type(*v, "{fileId, size, mtime}")); };
    if (!v->is_object()) throw bad();
    const json id = v->value("fileId", json()), size = v->value("size", json()), mtime = v->value("mtime", json());
    if (!id.is_string() || !size.is_number_unsigned() || !(mtime.is_null() || mtime.is_number_integer())) throw bad();
    DiskStamp stamp{id.get<std::string>(), size.get<std::uint64_t>(), std::nullopt};
    if (mtime.is_number_integer()) stamp.mtime = mtime.get<std::int64_t>();
    return stamp;
}

Replacing opt_replacing(const InvokeArgs& args, std::string_view cmd) {
    Replacing how{opt_expected(args, cmd), opt_flag(args, cmd, "createNew")};
    if (how.create_new && how.expected) throw arg_error(cmd, "expect", "a new file (createNew) replaces no file");
    return how;
}

// The path a write names, judged for writing. A new file is judged by its own name: a link there
// takes the name, it is no road to another place.
Scoped write_target(const InvokeArgs& args, std::string_view cmd, const Judge& judge) {
    return scoped(args, cmd, "path", judge, Access::WriteFile, !opt_flag(args, cmd, "createNew"));
}

// Answers the written file as {fileId, size, mtime}, the form a later write expects it in. A file
// the write replaces is kept in the Trash unless the user chose it or the page names the file it
// expects there; a mode is only for a file the write creates.
json write_scoped(const Scoped& s, const Judge& judge, const std::function<void(const ChunkSink&)>& produce,
                  std::optional<mode_t> mode, Replacing how) {
    if (!how.expected && !how.create_new && !judge.scope.chosen(s.at.resolved)) how.expected = keep_in_trash(s, judge.trash);
    how.mode_if_created = true;
    const DiskStamp written = write_at(s.at, s.path, produce, mode, how);
    return json{{"fileId", written.file_id}, {"size", written.size}, {"mtime", *written.mtime}};
}

// Creates the folder `path` and the folders missing above it, each walked and judged as the
// page's own request would be. False when `path` was a folder already.
bool make_folders(const Judge& judge, const std::string& path, int depth = 0) {
    Walked at = judge.scope.reach(path, Access::Write);
    if (!at.dir.valid() && at.missing == ENOENT && depth < 256) {
        std::string parent = path;
        while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
        parent.erase(std::max<std::size_t>(parent.rfind('/'), 1));
        if (parent != path) {
            make_folders(judge, parent, depth + 1);
            at = judge.scope.reach(path, Access::Write);
        }
    }
    if (!at.dir.valid()) fail("failed to create directory", path, at.missing);
    if (::mkdirat(at.dir.get(), at.name.c_str(), 0777) == 0) return true;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::fstatat(at.dir.get(), at.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) return false;
    fail("failed to create directory", path, err);
}

using Command = json (*)(std::string_view cmd, const InvokeArgs& args, const Judge& judge);

// The service's commands on the message road; read_file and write_file take the binary road too.
const std::pair<std::string_view, Command> kCommands[] = {
    {"exists",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         Scoped s = scoped(args, cmd, "path", judge, Access::Look);
         if (!s.at.dir.valid()) {
             if (s.at.missing == ENOENT || s.at.missing == ENOTDIR) return false;
             fail("failed to check", s.path, s.at.missing);
         }
         struct stat st {};
         if (::fstatat(s.at.dir.get(), s.at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
         if (errno == ENOENT || errno == ENOTDIR) return false;
         fail("failed to check", s.path, errno);
     }},
    {"read_file",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         Scoped s = scoped(args, cmd, "path", judge, Access::Read);
         return read_base64_at(s.at, s.path);
     }},
    {"read_text_file",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         // Only text comes back: a file with NUL bytes or with bytes that are not UTF-8 is refused
         // rather than turned into text that a later save would write back damaged.
         Scoped s = scoped(args, cmd, "path", judge, Access::Read);
         std::string bytes = read_at(s.at, s.path);
         if (bytes.find('\0') != std::string::npos)
             throw FsError("failed to read \"" + s.path + "\" as text: not a text file");
         if (utf8_lossy(bytes) != bytes)
             throw FsError("failed to read \"" + s.path + "\" as text: not UTF-8 text");
         return bytes;
     }},
    {"write_file",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         Scoped s = write_target(args, cmd, judge);
         const json* data = lookup_arg(args, cmd, "data", false);
         if (!data->is_string()) throw arg_error(cmd, "data", invalid_type(*data, "a string"));
         const std::string& text = data->get_ref<const std::string&>();
         // Decoded piece by piece straight into the temporary file: no second copy of the bytes.
         return write_scoped(s, judge, [&](const ChunkSink& sink) {
             constexpr std::size_t kPiece = 1 << 20;  // a multiple of 4 characters
             for (std::size_t at = 0; at < text.size() || at == 0; at += kPiece) {
                 std::string_view piece = std::string_view(text).substr(at, kPiece);
                 auto bytes = base64_decode(piece);
                 bool padded_inside = at + kPiece < text.size() && piece.back() == '=';
                 if (!bytes || padded_inside) throw arg_error(cmd, "data", "invalid base64 data");
                 sink(*bytes);
                 if (text.empty()) break;
             }
         }, std::nullopt, opt_replacing(args, cmd));
     }},
    {"write_text_file",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         Scoped s = write_target(args, cmd, judge);
         const json* contents = lookup_arg(args, cmd, "contents", false);
         if (!contents->is_string()) throw arg_error(cmd, "contents", invalid_type(*contents, "a string"));
         const std::string& text = contents->get_ref<const std::string&>();
         return write_scoped(s, judge, [&](const ChunkSink& sink) { sink(text); }, opt_mode(args, cmd, true),
                             opt_replacing(args, cmd));
     }},
    {"read_dir",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         Scoped s = scoped(args, cmd, "path", judge, Access::Read);
         Fd folder(::openat(folder_of(s, "failed to read directory"), s.at.name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
         if (folder.get() < 0) fail("failed to read directory", s.path, errno);
         DIR* listing = ::fdopendir(folder.get());
         if (!listing) fail("failed to read directory", s.path, errno);
         folder.release();
         std::unique_ptr<DIR, int (*)(DIR*)> close_listing(listing, ::closedir);
         json entries = json::array();
         errno = 0;
         while (const dirent* entry = ::readdir(listing)) {
             std::string_view name = entry->d_name;
             if (name == "." || name == ".." || is_save_temporary(name)) continue;  // an unfinished save
             struct stat st {};
             const bool seen = ::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
             json item{{"name", utf8_lossy(std::string(name))},
                       {"isDirectory", seen && S_ISDIR(st.st_mode)},
                       {"isFile", seen && S_ISREG(st.st_mode)},
                       {"isSymlink", seen && S_ISLNK(st.st_mode)}};
             // A file's size and time come with it: a listing of many files needs no look at each.
             if (seen && S_ISREG(st.st_mode)) {
                 item["size"] = static_cast<std::uint64_t>(st.st_size);
                 item["mtime"] = ms(st.st_mtim);
                 item["fileId"] = file_id(st);
             }
             entries.push_back(std::move(item));
             errno = 0;
         }
         if (errno) fail("failed to read directory", s.path, errno);
         return entries;
     }},
    {"mkdir",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         Scoped s = scoped(args, cmd, "path", judge, Access::Write);
         const std::optional<mode_t> mode = opt_mode(args, cmd, false);
         if (opt_flag(args, cmd, "recursive")) {
             // The folder asked for gets the mode when this call makes it (parents keep the
             // default); one already there keeps its own.
             if (!make_folders(judge, s.path)) return nullptr;
             s = scoped(args, cmd, "path", judge, Access::Write);
         } else if (::mkdirat(folder_of(s, "failed to create directory"), s.at.name.c_str(), mode.value_or(0777)) != 0) {
             fail("failed to create directory", s.path, errno);
         }
         if (mode) {
             Fd made(::openat(folder_of(s, "failed to create directory"), s.at.name.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
             if (made.get() < 0 || ::fchmod(made.get(), *mode) != 0) fail("failed to create directory", s.path, errno);
         }
         return nullptr;
     }},
    {"remove",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         const auto moving = judge.scope.moving({arg_string(args, cmd, "path")});
         Scoped s = scoped(args, cmd, "path", judge, Access::Move);
         // One document file at a time: nothing the page asks removes a folder with what it holds.
         if (opt_flag(args, cmd, "recursive")) throw FsError(whole_folder_refusal(s.path));
         const int dir = folder_of(s, "failed to remove");
         const char* name = s.at.name.c_str();
         struct stat st {};
         if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) fail("failed to remove", s.path, errno);
         if (auto why = judge.scope.change_refusal(s.path, s.at, st)) throw FsError(*why);
         // To the Trash, whence the user can put it back; a folder put under the name since the look
         // stays (the look is made again right before).
         put_in_trash(s.at, s.path, st, judge.trash, "failed to remove");
         return nullptr;
     }},
    {"leftovers",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         // What saves of the document killed midway left beside it that holds other text than the
         // document: its newer text, when a save was killed right before its rename (a temporary
         // no older than the document; an older one is the text a save took out of the name), or
         // the whole old text of a file with two names whose write in place was cut. Newest
         // first, each with its text when that is UTF-8 text.
         Scoped s = scoped(args, cmd, "path", judge, Access::Read);
         Fd folder = reopen_folder(folder_of(s, "failed to look beside"));
         DIR* listing = folder.get() < 0 ? nullptr : ::fdopendir(folder.get());
         if (!listing) fail("failed to look beside", s.path, errno);
         folder.release();
         std::unique_ptr<DIR, int (*)(DIR*)> close_listing(listing, ::closedir);
         struct stat named {};
         const bool has_name = ::fstatat(::dirfd(listing), s.at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
         std::vector<std::pair<std::int64_t, json>> found;
         while (const dirent* entry = ::readdir(listing)) {
             struct stat st {};
             if (our_leftover(::dirfd(listing), entry->d_name, st) != s.at.name) continue;
             if (text_under_name(::dirfd(listing), s.at.name, entry->d_name)) continue;
             const auto when = [](const struct stat& x) { return std::pair(x.st_mtim.tv_sec, x.st_mtim.tv_nsec); };
             if (is_save_temporary(entry->d_name) && has_name && when(st) < when(named)) continue;
             json item{{"name", utf8_lossy(entry->d_name)}, {"size", static_cast<std::uint64_t>(st.st_size)}, {"mtime", ms(st.st_mtim)}};
             Walked at;
             at.dir = Fd(::dup(::dirfd(listing)));
             at.name = entry->d_name;
             try {
                 std::string text = read_at(at, s.path);
                 if (text.find('\0') == std::string::npos && utf8_lossy(text) == text) item["text"] = std::move(text);
             } catch (const FsError&) {
                 // Reported without its text.
             }
             found.emplace_back(ms(st.st_mtim), std::move(item));
         }
         std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
         json out = json::array();
         for (auto& [when, item] : found) out.push_back(std::move(item));
         return out;
     }},
    {"stat", [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         return stat_of(cmd, args, judge, true);
     }},
    {"lstat", [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         return stat_of(cmd, args, judge, false);
     }},
};

}  // namespace

void register_service(CommandRegistry& registry, std::shared_ptr<const FileScope> scope, Trash* trash) {
    if (!scope) scope = std::make_shared<FileScope>();  // no roots: every path is refused
    for (const auto& [name, command] : kCommands) {
        registry.add("fs", name, RunOn::Pool, answering([command, scope, trash](ServiceCall& c) -> Answer {
            const Judge judge{c.permit, *scope, trash};
            // The binary road: read_file answers the raw bytes, write_file writes the call's body.
            if (c.args.binary && c.command == "read_file") {
                Scoped s = scoped(c.args, c.command, "path", judge, Access::Read);
                return Answer::raw(read_at(s.at, s.path));
            }
            if (c.args.binary && c.command == "write_file") {
                Scoped s = write_target(c.args, c.command, judge);
                const std::string& body = c.args.body;
                return Answer::success(
                    write_scoped(s, judge, [&](const ChunkSink& sink) { sink(body); }, std::nullopt, opt_replacing(c.args, c.command)));
            }
            return Answer::success(command(c.command, c.args, judge));
        }));
    }
    // The user's own global git excludes file (null when there is none): the documentation scan
    // leaves out what it names where git may not run. The page names no path.
    registry.add("fs", "read_git_excludes", RunOn::Pool, answering([scope](ServiceCall&) -> Answer {
        auto text = shell::user_excludes(*scope);
        return Answer::success(text ? json(*text) : json(nullptr));
    }));
    // File handles, line iterators and watches: the interface reads and writes whole files. Nor
    // does it rename, copy or cut a file: the page has none of those steps.
    registry.add("fs", "*", RunOn::Pool, [](ServiceCall& c) {
        throw FsError("fs " + c.command + " is not supported; read or write whole files instead");
    });
}

std::optional<std::string> leftover_owner(std::string_view name) {
    constexpr std::string_view safe = ".rizu-safe-";
    constexpr std::size_t kRandom = 6;
    if (is_save_temporary(name)) return std::string(name.substr(1, name.size() - 1 - std::string_view(".rizu-").size() - kRandom));
    if (name.size() < 1 + safe.size() + kRandom || name.substr(name.size() - kRandom - safe.size(), safe.size()) != safe)
        return std::nullopt;
    for (char c : name.substr(name.size() - kRandom)) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::string(name.substr(0, name.size() - kRandom - safe.size()));
}

bool is_save_temporary(std::string_view name) {
    constexpr std::string_view mark = ".rizu-";
    constexpr std::size_t kRandom = 6;  // what mkostemp puts in place of XXXXXX
    if (name.size() < 1 + 1 + mark.size() + kRandom || name.front() != '.') return false;
    if (name.substr(name.size() - kRandom - mark.size(), mark.size()) != mark) return false;
    for (char c : name.substr(name.size() - kRandom)) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace rizu::fs
