/*
 * Replaces a small file whole: the text goes to a temporary beside it, is synced, and takes the
 * name by rename; the first failure skips the later steps, removes the temporary and throws.
 */
#include "reach/store_file.hpp"

#include "reach/fs_error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace rizu::fs {

void keep_store(const std::string& path, std::string_view text) {
    namespace stdfs = std::filesystem;
    const stdfs::path folder = stdfs::path(path).parent_path();
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    stdfs::permissions(folder, stdfs::perms::owner_all, ec);
    auto failed = [&](int err) { return FsError("failed to write " + path + ": " + std::strerror(err)); };
    std::string tmp = path + ".rizu-XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) throw failed(errno);
    int err = 0;
    for (std::size_t done = 0; !err && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n >= 0) done += static_cast<std::size_t>(n);
        else if (errno != EINTR) err = errno;
    }
    // Synced before the rename, so that a crash cannot leave the name on a file whose bytes never
    // reached the disk.
    if (!err && (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0)) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        throw failed(err);
    }
    // The new file has its name by now, so a failure to sync the folder is not reported.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace rizu::fs
