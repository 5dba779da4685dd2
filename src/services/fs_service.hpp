// The file-system service: plain blocking functions, run on the thread pool.
// Every failure is an FsError whose text names the path and the operating system's reason.
#pragma once

#include "core/ipc.hpp"
#include "reach/fs_error.hpp"
#include "services/registry.hpp"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rizu {
class Trash;  // platform/trash.hpp
}

namespace rizu::fs {

class FileScope;

// The most a single read hands over (read_file, read_text_file, copy_file). Only regular files
// (or links to them) are read; anything else fails with "not a regular file".
inline constexpr std::uint64_t kMaxReadSize = 256ull << 20;

// What a write expects to find under the name it replaces: the file the document was read from
// or last written to (device and inode as "dev:ino", size, modification time in milliseconds).
// When another program has changed or replaced it, the write writes nothing and fails with a
// text holding kChangedOnDisk.
struct DiskStamp {
    std::string file_id;
    std::uint64_t size = 0;
    std::optional<std::int64_t> mtime;
};
inline constexpr std::string_view kChangedOnDisk = "the file was changed on disk by another program";

// The text of a create-only write ("createNew") that found its name taken: nothing was written.
inline constexpr std::string_view kAlreadyExists = "a file or folder of that name already exists";

std::string read_file(const std::string& path);
// The file's bytes as base64 text.
std::string read_file_base64(const std::string& path);

// Replaces (or creates) `path` with `data` so that a failure at any point leaves the old file
// as it was: the bytes go to a temporary file in the same folder, are flushed to disk and then
// renamed over the target. A symbolic link is followed, the target's permission bits, owner,
// group and extended attributes are kept, and a target the user may not write is refused. A file
// with other names (hard links), or one whose owner, group or attributes a new file of this user
// cannot take, is written in place instead, behind a safe copy `<name>.rizu-safe-XXXXXX` beside it
// that is removed once the new bytes are complete and synced. Temporaries that earlier saves killed midway
// left in the folder (ours, older than a few minutes) are removed first. `forced_mode`, when
// given, replaces the permission bits (a file holding a secret is written 0600).
void write_file_atomic(const std::string& path, std::string_view data, std::optional<mode_t> forced_mode = std::nullopt);

// The same, with the bytes handed over in pieces: `produce` calls its argument once per piece.
// Whatever `produce` throws aborts the write and leaves the old file as it was.
using ChunkSink = std::function<void(std::string_view)>;
void write_file_atomic(const std::string& path, const std::function<void(const ChunkSink&)>& produce,
                       std::optional<mode_t> forced_mode = std::nullopt);

// Registers "plugin:fs|<command>", run on the thread pool. Bad arguments fail with ArgError,
// failures with FsError. On the binary road (args.binary) read_file answers the raw bytes and
// write_file writes the call's body. Paths are judged by the tables' scopes and by `scope` (none:
// every path is refused). What the page removes, and a file its write replaces that the user did
// not choose (FileScope::chosen) while the write names no file it expects, goes to `trash`; none:
// such removals and writes are refused. A write's or a folder's mode is given only to what the
// call creates. The page renames, copies and cuts no file: those calls are refused.
void register_service(CommandRegistry& registry, std::shared_ptr<const FileScope> scope, Trash* trash = nullptr);

// For tests only; the program leaves it as it is. `before_replace` runs in a save that expects a
// file, between its check that the file is unchanged and the replace (a test puts another
// program's file under the name there). `plain_rename` makes the save act as on a file system
// whose rename takes no flags (no exchange, no rename that refuses to replace) and that has no
// second names for a file (exFAT through FUSE). `at_step` hears the steps of a save that expects a
// file: "written" once its bytes are in the temporary file, "leaving" right before the step that
// takes the old file's name from it, "placed" right after the save's file has the name, "last look"
// right before the old file's bytes are looked at for the last time.
struct SaveSeam {
    std::function<void(const std::string& path)> before_replace;
    bool plain_rename = false;
    std::function<void(std::string_view step)> at_step;
};
extern SaveSeam save_seam;

// True for the name of a save's temporary file, ".<name>.rizu-XXXXXX"; folder listings leave
// them out.
bool is_save_temporary(std::string_view name);

// The name a left-over of an unfinished save belongs to: "<name>" for its temporary
// ".<name>.rizu-XXXXXX" or its safe copy "<name>.rizu-safe-XXXXXX"; nothing for other names.
std::optional<std::string> leftover_owner(std::string_view name);

}  // namespace rizu::fs
