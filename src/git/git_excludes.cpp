/*
 * Finds the user's global excludes file by asking git for its setting, with git's default place as
 * the fallback, and reads its text. The path is returned without a check that the file exists;
 * user_excludes finds that out when it opens it.
 */
#include "git/git_excludes.hpp"

#include "git/git_programs.hpp"
#include "core/process.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace rizu::shell {

std::optional<std::string> user_excludes_file(const fs::FileScope& scope) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // git gets this list alone, without the rest of this process's environment, so no other GIT_
    // variable set here can change which configuration it reads.
    std::vector<std::pair<std::string, std::string>> env{{"HOME", home}, {"GIT_CONFIG_NOSYSTEM", "1"},
                                                         // No repository is looked for, so none is read.
                                                         {"GIT_DIR", "/nonexistent"}, {"LC_ALL", "C"}};
    if (xdg && *xdg) env.emplace_back("XDG_CONFIG_HOME", xdg);
    try {
        const GitProgram git = git_program(scope);
        env.emplace_back("PATH", git.path);
        auto r = run_process({git.git, "config", "--global", "--includes", "--type=path", "--get", "core.excludesFile"},
                             "/", env, false);
        // An unset key makes git exit with 1, which leads to the default below, as does an answer
        // of just a newline.
        if (r.code == 0 && r.out.size() > 1 && r.out.back() == '\n') return r.out.substr(0, r.out.size() - 1);
    } catch (const std::runtime_error&) {
        // No git to ask: its default place.
    }
    return (xdg && *xdg ? std::string(xdg) : std::string(home) + "/.config") + "/git/ignore";
}

std::optional<std::string> user_excludes(const fs::FileScope& scope) {
    auto file = user_excludes_file(scope);
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace rizu::shell
