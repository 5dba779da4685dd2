/*
 * Turns argv into a command line without the test flag and makes document arguments absolute.
 * with_documents_named_from passes each document argument to named_from, which leaves it alone
 * when the folder is empty, as start_folder answers on failure.
 */
#include "shell/args.hpp"

#include "shell/hooks.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace rizu {

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine cl;
    for (int i = 0; i < argc; ++i) {
        std::string_view raw = argv[i] ? std::string_view(argv[i]) : std::string_view();
        // Position 0 is the program path and is kept whatever it says.
        if (i > 0 && raw == "--automation") {
            cl.automation = true;
            continue;
        }
        cl.args.emplace_back(raw);
    }
    return cl;
}

std::string start_folder() {
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? std::string() : here.string();
}

std::string named_from(const std::string& arg, const std::string& folder) {
    if (arg.empty() || arg.front() == '/' || folder.empty() || folder.front() != '/') return arg;
    std::string joined = folder;
    if (joined.back() != '/') joined += '/';
    joined += arg;

    std::vector<std::string_view> parts;
    bool steps_out = false;
    for (std::size_t at = 0; at <= joined.size();) {
        std::size_t end = joined.find('/', at);
        if (end == std::string::npos) end = joined.size();
        std::string_view part(joined.data() + at, end - at);
        if (!part.empty() && part != ".") parts.push_back(part);
        // From /home/u/a, "../b/x.json" sets this: /home/u/a/../b is then resolved by the system
        // and x.json is put back after it.
        steps_out = steps_out || part == "..";
        at = end + 1;
    }
    // A name ending in ".." has no last part to keep apart.
    if (parts.empty() || parts.back() == "..") return joined;
    const std::string name(parts.back());
    parts.pop_back();
    std::string dir;
    for (std::string_view p : parts) (dir += '/') += p;

    if (steps_out) {
        // The folder as the system reaches it; where it cannot be found, the name as given (the
        // system answers for it when the file is opened).
        char* real = ::realpath(dir.empty() ? "/" : dir.c_str(), nullptr);
        if (!real) return joined;
        dir = real;
        std::free(real);
        // Root becomes empty, so the result is /name and not //name.
        if (dir == "/") dir.clear();
    }
    return dir + "/" + name;
}

CommandLine with_documents_named_from(CommandLine command_line, const std::string& folder) {
    // Starts at 1 to leave the program path as given.
    for (std::size_t i = 1; i < command_line.args.size(); ++i) {
        std::string& arg = command_line.args[i];
        if (is_supported_document_path(arg)) arg = named_from(arg, folder);
    }
    return command_line;
}

}  // namespace rizu
