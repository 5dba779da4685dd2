// The status call the git indicator makes, through the shell service as the page calls it, in a
// trusted repository of 300 committed files with a few changed: what the shell's judgement adds
// to a git run. Made at the repository's top, or with --in <folder> from that folder of it (where
// the notes lie), as for a document there. With --history <count>: the history's call instead,
// listing that many commits of a repository of 1,000 whose subjects carry links. Prints median
// and p95, or each sample with --samples.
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
    std::string in, history;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--samples") samples = true;
        else if (a == "--in" && i + 1 < argc) in = argv[++i];
        else if (a == "--history" && i + 1 < argc) history = argv[++i];
    }
    char tmpl[] = "/tmp/rizu-git-status-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    const std::string repo = (dir / "repo").string();
    // The history's repository: 1,000 commits written in one stream, each subject with a link.
    const char* seed_history =
        "set -e; git init -q -b main \"$1\"; cd \"$1\"; i=0; while [ $i -lt 1000 ]; do i=$((i + 1)); "
        "m=\"Note $i: see https://example.org/docs/page-$i?q=rizu&lang=en#top for details\"; "
        "printf 'commit refs/heads/main\\ncommitter Ann Lee <ann@example.org> %d +0000\\ndata %d\\n%s\\n"
        "M 644 inline notes.md\\ndata %d\\n%s\\n\\n' $((1700000000 + i)) ${#m} \"$m\" ${#i} \"$i\"; "
        "done | git fast-import --quiet; git reset -q --hard";
    const char* seed_status =
        "set -e; git init -q -b main \"$1\"; cd \"$1\"; mkdir -p notes; "
        "for i in $(seq 1 300); do echo \"line $i\" > notes/n$i.md; done; git add .; "
        "git -c user.name=b -c user.email=b@b commit -qm seed; echo changed >> notes/n7.md; echo new > new.md";
    auto seeded = rizu::shell::run_process({"sh", "-c", history.empty() ? seed_status : seed_history, "seed", repo},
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
    const rizu::json call =
        history.empty()
            ? rizu::json{"--no-optional-locks", "-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false", "status",
                         "--porcelain"}
            : rizu::json{"--no-optional-locks", "-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false", "log",
                         "--no-show-signature", "--max-count=" + history, "--pretty=format:%H|%s|%an|%ae|%at"};
    const rizu::json args = {
        {"program", "git"},
        {"args", call},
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
    const std::string what = history.empty() ? "git status through the shell" + (in.empty() ? "" : " from " + in)
                                              : "the history of 1,000 commits through the shell, " + history + " listed";
    std::printf("%s: median %.2f ms, p95 %.2f ms (%zu calls)\n", what.c_str(), ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.size());
    return 0;
}
