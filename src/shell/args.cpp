#include "shell/args.hpp"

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
        cl.args.emplace_back(raw);
    }
    return cl;
}

}  // namespace rizu
