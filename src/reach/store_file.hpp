// The small files where the shell keeps what the user granted or trusted across runs.
#pragma once

#include <string>
#include <string_view>

namespace rizu::fs {

// Writes `text` to the store file `path` as one step (a new file renamed over the old, both made
// durable), mode 0600, in a folder made owner-only when missing. Throws FsError on failure; the
// old file stays as it was.
void keep_store(const std::string& path, std::string_view text);

}  // namespace rizu::fs
