// The process's command line as the commands and hooks see it.
#pragma once

#include <string>
#include <vector>

namespace rizu {

struct CommandLine {
    std::vector<std::string> args;  // program path first; every argument as UTF-8 text
    bool automation = false;        // "--automation" was given (it is not kept in `args`)
};

// Arguments that are not valid UTF-8 are converted with replacement characters. The test hook
// "--automation" (after the program path) is taken out, so the interface never sees it.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace rizu
