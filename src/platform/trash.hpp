// The desktop's Trash behind the platform seam: what the file service takes away from the user's
// folders goes there, where the file manager lists it and can put it back. Thread-safe; called
// from the thread pool.
#pragma once

#include <optional>
#include <string>

namespace rizu {

class Trash {
public:
    virtual ~Trash() = default;
    // Moves the entry at `path` (absolute; a link there is moved itself, not followed) into the
    // Trash of the disk it lies on, remembering where it came from. Nothing on success, else the
    // reason (the entry stays where it was).
    virtual std::optional<std::string> put(const std::string& path) = 0;
    // Puts a copy of the bytes the regular file `fd` holds (open for reading) into the Trash, as
    // the file `path` (absolute) it was read from, so that the user can put that text back there
    // while the file itself stays. Nothing on success, else the reason (nothing is kept).
    virtual std::optional<std::string> keep(int fd, const std::string& path) = 0;
};

// The copy of Trash::keep, made in the Trash folder `folder` as the freedesktop.org Trash lays it
// out (the file under files/, where it came from and when under info/<its name>.trashinfo; the
// folders are made as needed, for this user only). The entry is named as `path` is, with a number
// added before its ending when that name is taken.
std::optional<std::string> keep_in_trash_folder(const std::string& folder, int fd, const std::string& path);

// A path as a Trash's info file holds it: each byte other than letters, digits, "/" and
// "-_.!~*'()" as %XX.
std::string trash_info_path(const std::string& path);

}  // namespace rizu
