#include "shell/args.hpp"

#include "core/utf8.hpp"

#include <string_view>

namespace rizu {

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine cl;
    for (int i = 0; i < argc; ++i) {
        std::string_view raw = argv[i] ? std::string_view(argv[i]) : std::string_view();
        if (i > 0 && raw == "--automation") {
            cl.automation = true;
            continue;
        }
        cl.args.push_back(utf8_lossy(raw));
    }
    return cl;
}

}  // namespace rizu
