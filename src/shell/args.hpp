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

}  // namespace rizu
