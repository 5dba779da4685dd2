// The one kind of failure of the file-system reach rules and the file service: its text names
// the path and the reason.
#pragma once

#include <stdexcept>

namespace rizu::fs {

struct FsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace rizu::fs
