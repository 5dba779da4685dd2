// The status call the git indicator makes, through the shell service as the page calls it, in a
// trusted repository of 300 committed files with a few changed: what the shell's judgement adds
// to a git run. Made at the repository's top, or with --in <folder> from that folder of it (where
// the notes lie), as for a document there. Prints median and p95, or each sample with --samples.
#include "reach/file_scope.hpp"
#if __has_include("reach/held_places.hpp")
#include "reach/held_places.hpp"
#endif
#include "git/git_trust.hpp"
#include "services/services.hpp"
#include "services/shell_service.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    bool samples = false;
    std::string in;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--samples") samples = true;
        else if (a == "--in" && i + 1 < argc) in = argv[++i];
    }
    char tmpl[] = "/tmp/rizu-git-status-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    const std::string repo = (dir / "repo").string();
    auto seeded = rizu::shell::run_process(
        {"sh", "-c",
         "set -e; git init -q -b main \"$1\"; cd \"$1\"; mkdir -p notes; "
         "for i in $(seq 1 300); do echo \"line $i\" > notes/n$i.md; done; git add .; "
         "git -c user.name=b -c user.email=b@b commit -qm seed; echo changed >> notes/n7.md; echo new > new.md",
         "seed", repo},
        std::nullopt, {});
    if (seeded.code != 0) {
        std::fprintf(stderr, "git status bench: seeding failed: %s\n", seeded.err.c_str());
        return 1;
    }

    rizu::ServiceEnv env;
    env.file_scope = std::make_shared<rizu::fs::FileScope>();
    env.file_scope->grant_folder(dir.string());
#if __has_include("reach/held_places.hpp")
    // As the program holds them: the user's PATH folders, git's settings files, hidden links.
    env.file_scope->hold_user_places(rizu::fs::UserPlaces::from_environment());
#endif
    env.repo_trust = std::make_shared<rizu::shell::RepoTrust>();
    env.repo_trust->trust(repo);
    auto router = rizu::make_service_registry(std::move(env));
    const rizu::json args = {
        {"program", "git"},
        {"args", {"--no-optional-locks", "-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false", "status",
                  "--porcelain"}},
        {"options", {{"cwd", in.empty() ? repo : repo + "/" + in}, {"env", {{"GIT_TERMINAL_PROMPT", "0"}, {"LC_ALL", "C"}}}}}};

    std::vector<double> ms;
    for (int i = 0; i < 220; ++i) {
        rizu::Answer out;
        const auto start = std::chrono::steady_clock::now();
        router->invoke("main", "plugin:shell|execute", rizu::InvokeArgs{args, false},
                       [&](rizu::Answer a) { out = std::move(a); });
        const auto end = std::chrono::steady_clock::now();
        if (!out.ok || out.value["code"] != 0) {
            std::fprintf(stderr, "git status bench: the call failed: %s %s\n", out.error.c_str(), out.value.dump().c_str());
            return 1;
        }
        if (i >= 20) ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());  // warm
    }
    std::filesystem::remove_all(dir);
    if (samples) {
        for (double v : ms) std::printf("sample %.3f\n", v);
        return 0;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("git status through the shell%s: median %.2f ms, p95 %.2f ms (%zu calls)\n",
                in.empty() ? "" : (" from " + in).c_str(), ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.size());
    return 0;
}
