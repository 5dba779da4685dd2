#include "services/fs_service.hpp"

#include "core/encoding.hpp"
#include "core/utf8.hpp"
#include "services/file_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace rizu::fs {
namespace stdfs = std::filesystem;

namespace {

[[noreturn]] void fail(std::string_view what, const std::string& path, int err) {
    throw FsError(std::string(what) + " \"" + path + "\": " + std::strerror(err));
}

[[noreturn]] void fail(std::string_view what, const std::string& path, const std::error_code& ec) {
    throw FsError(std::string(what) + " \"" + path + "\": " + ec.message());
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

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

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

json file_info(const struct stat& st) {
    auto ms = [](const struct timespec& ts) {
        return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    return json{{"isFile", S_ISREG(st.st_mode)},
                {"isDirectory", S_ISDIR(st.st_mode)},
                {"isSymlink", S_ISLNK(st.st_mode)},
                {"size", static_cast<std::uint64_t>(st.st_size)},
                {"mtime", ms(st.st_mtim)},
                {"atime", ms(st.st_atim)},
                {"readonly", (st.st_mode & 0222) == 0},
                {"mode", static_cast<std::uint32_t>(st.st_mode)},
                {"uid", st.st_uid},
                {"gid", st.st_gid}};
}

using Access = FileScope::Access;

// What a command judges its paths by: the scopes the tables granted the request, and the roots
// the shell granted the page.
struct Judge {
    const acl::Permit& permit;
    const FileScope& scope;
};

// A path argument: absolute, granted by the tables for `access` ("$GRANTED" entries: the file
// scope's roots, for reading, or for writing too), and inside the file scope's roots.
// `follow_last` false: the last part is judged itself, not where a link there points.
std::string scoped_path(const InvokeArgs& args, std::string_view cmd, std::string_view key, const Judge& judge,
                        Access access, bool follow_last = true) {
    std::string path = arg_string(args, cmd, key);
    // The system would read the path only up to a NUL: refuse it before the scope sees the whole.
    if (path.find('\0') != std::string::npos) throw FsError("path holds a NUL character");
    if (path.empty() || path[0] != '/') throw FsError("path must be absolute: \"" + path + "\"");
    bool permitted = acl::scope_permits(judge.permit, [&](const json& entry) {
        return entry.value("path", json()) == acl::kGrantedRoots &&
               (access == Access::Look || access == Access::Read || entry.value("access", json()) == "write");
    });
    if (!permitted) throw FsError("forbidden path: \"" + path + "\"");
    if (auto refused = judge.scope.refusal(path, access, follow_last)) throw FsError(*refused);
    return path;
}

bool opt_flag(const InvokeArgs& args, std::string_view cmd, std::string_view key) {
    return arg_opt_bool(args, cmd, key).value_or(false);
}

// Optional permission bits ("mode", 0 to 0777) for what a command creates: files holding secrets
// are written 0600 and their folders made 0700, whatever the umask.
std::optional<mode_t> opt_mode(const InvokeArgs& args, std::string_view cmd) {
    const json* v = lookup_arg(args, cmd, "mode", true);
    if (!v) return std::nullopt;
    if (!v->is_number_integer() || v->get<std::int64_t>() < 0 || v->get<std::int64_t>() > 0777)
        throw arg_error(cmd, "mode", invalid_type(*v, "permission bits from 0 to 0o777"));
    return static_cast<mode_t>(v->get<std::int64_t>());
}

json stat_of(std::string_view cmd, const InvokeArgs& args, const Judge& judge,
             int (*stat_fn)(const char*, struct stat*)) {
    std::string path = scoped_path(args, cmd, "path", judge, Access::Look, stat_fn != ::lstat);
    struct stat st {};
    if (stat_fn(path.c_str(), &st) != 0) fail("failed to get information on", path, errno);
    return file_info(st);
}

}  // namespace

namespace {

// How old a temporary of an unfinished save must be before a later save in its folder removes it.
constexpr std::chrono::minutes kStaleTemporaryAge{5};

// Removes what saves killed midway left in `dir`: regular files of ours named like the
// temporaries above, untouched for a few minutes. Failures are ignored; the save goes on.
void remove_stale_temporaries(const std::string& dir) {
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() < 0) return;
    DIR* listing = ::fdopendir(dfd.release());
    if (!listing) return;
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_save_temporary(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
        if (now - modified < kStaleTemporaryAge) continue;  // perhaps a save still running
        ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

// Hands the bytes of `path` to `take` in pieces of `piece_size` bytes (the last one shorter),
// after telling `expect` the size the file reports.
template <typename Expect, typename Take>
void read_in_pieces(const std::string& path, std::size_t piece_size, Expect&& expect, Take&& take) {
    // Opened without blocking, so a FIFO cannot hold the worker at open(); only regular files
    // (also behind a link) are read, and only up to the read limit.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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

}  // namespace

std::string read_file(const std::string& path) {
    std::string out;
    read_in_pieces(path, 1 << 20, [&](std::size_t size) { out.reserve(size); },
                   [&](std::string_view bytes) { out.append(bytes); });
    return out;
}

std::string read_file_base64(const std::string& path) {
    // Encoded piece by piece (pieces of a multiple of 3 bytes), so the raw bytes never sit in
    // memory all at once.
    std::string out;
    read_in_pieces(path, 3 << 20, [&](std::size_t size) { out.reserve((size + 2) / 3 * 4); },
                   [&](std::string_view bytes) { out += base64_encode(bytes); });
    return out;
}

void write_file_atomic(const std::string& path, std::string_view data, std::optional<mode_t> forced_mode) {
    write_file_atomic(path, [data](const ChunkSink& sink) { sink(data); }, forced_mode);
}

void write_file_atomic(const std::string& path, const std::function<void(const ChunkSink&)>& produce,
                       std::optional<mode_t> forced_mode) {
    std::string target = path;
    struct stat st {};
    bool existing = false;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) fail("failed to write", path, errno);
        target = real;
        std::free(real);
    }
    if (::stat(target.c_str(), &st) == 0) {
        existing = true;
        if (S_ISDIR(st.st_mode)) fail("failed to write", path, EISDIR);
        if (::access(target.c_str(), W_OK) != 0) fail("failed to write", path, errno);
    } else if (errno != ENOENT) {
        fail("failed to write", path, errno);
    }
    const mode_t mode = forced_mode ? *forced_mode : existing ? (st.st_mode & 07777) : (0666 & ~current_umask());

    stdfs::path t(target);
    std::string dir = t.parent_path().string();
    if (dir.empty()) dir = ".";
    remove_stale_temporaries(dir);
    std::string tmp = (stdfs::path(dir) / ("." + t.filename().string() + ".rizu-XXXXXX")).string();
    Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (fd.get() < 0) fail("failed to write", path, errno);
    try {
        produce([&](std::string_view chunk) { write_all(fd.get(), chunk, path); });
        if (::fchmod(fd.get(), mode) != 0) fail("failed to write", path, errno);
        if (::fsync(fd.get()) != 0) fail("failed to write", path, errno);
        if (::close(fd.release()) != 0) fail("failed to write", path, errno);
        if (::rename(tmp.c_str(), target.c_str()) != 0) fail("failed to write", path, errno);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    // Make the rename itself durable.
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) ::fsync(dfd.get());
}

namespace {

using Command = json (*)(std::string_view cmd, const InvokeArgs& args, const Judge& judge);

// The service's commands on the message road; read_file and write_file take the binary road too.
const std::pair<std::string_view, Command> kCommands[] = {
    {"exists",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         std::string path = scoped_path(args, cmd, "path", judge, Access::Look);
         struct stat st {};
         if (::stat(path.c_str(), &st) == 0) return true;
         if (errno == ENOENT || errno == ENOTDIR) return false;
         fail("failed to check", path, errno);
     }},
    {"read_file",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         return read_file_base64(scoped_path(args, cmd, "path", judge, Access::Read));
     }},
    {"read_text_file",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         // Only text comes back: a file with NUL bytes or with bytes that are not UTF-8 is refused
         // rather than turned into text that a later save would write back damaged.
         std::string path = scoped_path(args, cmd, "path", judge, Access::Read);
         std::string bytes = read_file(path);
         if (bytes.find('\0') != std::string::npos)
             throw FsError("failed to read \"" + path + "\" as text: not a text file");
         if (utf8_lossy(bytes) != bytes)
             throw FsError("failed to read \"" + path + "\" as text: not a text file (not UTF-8)");
         return bytes;
     }},
    {"write_file",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         std::string path = scoped_path(args, cmd, "path", judge, Access::Write);
         const json* data = lookup_arg(args, cmd, "data", false);
         if (!data->is_string()) throw arg_error(cmd, "data", invalid_type(*data, "a string"));
         const std::string& text = data->get_ref<const std::string&>();
         // Decoded piece by piece straight into the temporary file: no second copy of the bytes.
         write_file_atomic(path, [&](const ChunkSink& sink) {
             constexpr std::size_t kPiece = 1 << 20;  // a multiple of 4 characters
             for (std::size_t at = 0; at < text.size() || at == 0; at += kPiece) {
                 std::string_view piece = std::string_view(text).substr(at, kPiece);
                 auto bytes = base64_decode(piece);
                 bool padded_inside = at + kPiece < text.size() && piece.back() == '=';
                 if (!bytes || padded_inside) throw arg_error(cmd, "data", "invalid base64 data");
                 sink(*bytes);
                 if (text.empty()) break;
             }
         });
         return nullptr;
     }},
    {"write_text_file",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         std::string path = scoped_path(args, cmd, "path", judge, Access::Write);
         const json* contents = lookup_arg(args, cmd, "contents", false);
         if (!contents->is_string()) throw arg_error(cmd, "contents", invalid_type(*contents, "a string"));
         write_file_atomic(path, contents->get_ref<const std::string&>(), opt_mode(args, cmd));
         return nullptr;
     }},
    {"read_dir",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         std::string path = scoped_path(args, cmd, "path", judge, Access::Read);
         std::error_code ec;
         stdfs::directory_iterator it(path, ec), end;
         if (ec) fail("failed to read directory", path, ec);
         json entries = json::array();
         for (; it != end; it.increment(ec)) {
             if (ec) fail("failed to read directory", path, ec);
             if (is_save_temporary(it->path().filename().string())) continue;  // an unfinished save
             std::error_code tec;
             auto type = it->symlink_status(tec).type();
             entries.push_back({{"name", utf8_lossy(it->path().filename().string())},
                                {"isDirectory", type == stdfs::file_type::directory},
                                {"isFile", type == stdfs::file_type::regular},
                                {"isSymlink", type == stdfs::file_type::symlink}});
         }
         if (ec) fail("failed to read directory", path, ec);
         return entries;
     }},
    {"mkdir",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         std::string path = scoped_path(args, cmd, "path", judge, Access::Write);
         const std::optional<mode_t> mode = opt_mode(args, cmd);
         if (opt_flag(args, cmd, "recursive")) {
             std::error_code ec;
             stdfs::create_directories(path, ec);
             if (ec) fail("failed to create directory", path, ec);
             // The folder asked for gets the mode (parents keep the default), also when it was
             // already there: a private folder must not stay readable by others.
         } else if (::mkdir(path.c_str(), mode.value_or(0777)) != 0) {
             fail("failed to create directory", path, errno);
         }
         if (mode && ::chmod(path.c_str(), *mode) != 0) fail("failed to create directory", path, errno);
         return nullptr;
     }},
    {"remove",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         std::string path = scoped_path(args, cmd, "path", judge, Access::Move);
         struct stat st {};
         if (::lstat(path.c_str(), &st) != 0) fail("failed to remove", path, errno);
         if (opt_flag(args, cmd, "recursive") && S_ISDIR(st.st_mode)) {
             std::error_code ec;
             // Everything the tree holds goes with it: each entry must be one the page may remove
             // (not a repository's .git folder, a hidden name, a settings or granted folder).
             for (stdfs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
                 if (auto refused = judge.scope.refusal(it->path().string(), Access::Move)) throw FsError(*refused);
             }
             if (ec) fail("failed to remove", path, ec);
             stdfs::remove_all(path, ec);
             if (ec) fail("failed to remove", path, ec);
         } else if (::remove(path.c_str()) != 0) {
             fail("failed to remove", path, errno);
         }
         return nullptr;
     }},
    {"rename",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         std::string from = scoped_path(args, cmd, "oldPath", judge, Access::Move);
         std::string to = scoped_path(args, cmd, "newPath", judge, Access::Move);
         if (::rename(from.c_str(), to.c_str()) != 0) fail("failed to rename to \"" + to + "\"", from, errno);
         return nullptr;
     }},
    {"copy_file",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         std::string from = scoped_path(args, cmd, "fromPath", judge, Access::Read);
         std::string to = scoped_path(args, cmd, "toPath", judge, Access::Write);
         write_file_atomic(to, read_file(from));
         return nullptr;
     }},
    {"stat", [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         return stat_of(cmd, args, judge, ::stat);
     }},
    {"lstat", [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         return stat_of(cmd, args, judge, ::lstat);
     }},
    {"truncate",
     [](std::string_view cmd, const InvokeArgs& args, const Judge& judge) -> json {
         std::string path = scoped_path(args, cmd, "path", judge, Access::Write);
         auto len = arg_opt_u64(args, cmd, "len").value_or(0);
         if (::truncate(path.c_str(), static_cast<off_t>(len)) != 0) fail("failed to truncate", path, errno);
         return nullptr;
     }},
};

}  // namespace

void register_service(CommandRegistry& registry, std::shared_ptr<const FileScope> scope) {
    if (!scope) scope = std::make_shared<FileScope>();  // no roots: every path is refused
    for (const auto& [name, command] : kCommands) {
        registry.add("fs", name, RunOn::Pool, answering([command, scope](ServiceCall& c) -> Answer {
            const Judge judge{c.permit, *scope};
            // The binary road: read_file answers the raw bytes, write_file writes the call's body.
            if (c.args.binary && c.command == "read_file")
                return Answer::raw(read_file(scoped_path(c.args, c.command, "path", judge, Access::Read)));
            if (c.args.binary && c.command == "write_file") {
                write_file_atomic(scoped_path(c.args, c.command, "path", judge, Access::Write), c.args.body);
                return Answer::success(nullptr);
            }
            return Answer::success(command(c.command, c.args, judge));
        }));
    }
    // File handles, line iterators and watches: the interface reads and writes whole files.
    registry.add("fs", "*", RunOn::Pool, [](ServiceCall& c) {
        throw FsError("fs " + c.command + " is not supported; read or write whole files instead");
    });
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
