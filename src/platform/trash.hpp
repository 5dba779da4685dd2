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
};

}  // namespace rizu
