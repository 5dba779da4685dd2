// The process's command line as the commands and hooks see it.
#pragma once

#include <string>
#include <vector>

namespace rizu {

struct CommandLine {
    std::vector<std::string> args;  // program path first; every argument exactly as given
    bool automation = false;        // "--automation" was given (it is not kept in `args`)
};

// Arguments keep their bytes, UTF-8 or not: a path names its own file, never the file named by
// a lossy form of it. The test hook "--automation" (after the program path) is taken out, so the
// interface never sees it.
CommandLine parse_command_line(int argc, const char* const* argv);

// The folder the program was started in, as the system names it (no symbolic link on the way),
// or "" when it has none (removed since).
std::string start_folder();

// `arg` named from `folder` (absolute), as an absolute path to the very file the system would
// open by that name from there: "." parts and doubled slashes drop out; a name that steps out
// with ".." gets its folder as the system finds it (a link before the ".." leads elsewhere than
// the letters say), its last part kept as given. An absolute `arg`, or no folder, leaves `arg` as
// it is.
std::string named_from(const std::string& arg, const std::string& folder);

// The command line with every document argument (is_supported_document_path) named from
// `folder`: done once at start, so the interface, the file scope and the commands all see the
// same absolute path for the file the user named in the folder they were in.
CommandLine with_documents_named_from(CommandLine command_line, const std::string& folder);

}  // namespace rizu
