// A checked save of a 1 MiB document, as the page makes it (the stamp of the file it replaces
// given), over and over in a temporary folder (BENCH_DIR, else /tmp). Prints the median and the
// 95th percentile in milliseconds; not a test.
#include "services/services.hpp"
#include "reach/file_scope.hpp"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Times saves of a whole document through the service router, each checked against a stamp of the
// file on disk. The first stamp comes from a stat of the freshly written document, and each later
// one is the answer of the save before it, so the saves form a chain and must run in order. The
// first failed save ends the run with 1.
int main(int argc, char** argv) {
    const int saves = argc > 1 ? std::atoi(argv[1]) : 200;
    const char* base = std::getenv("BENCH_DIR");
    // mkdtemp writes the chosen name over the X's, so the path is built in a mutable string and
    // copied to dir only afterwards.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/rizu-save-bench-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl, doc = dir + "/doc.md";
    rizu::ServiceEnv env;
    env.file_scope = std::make_shared<rizu::fs::FileScope>();
    env.file_scope->grant_folder(dir);
    auto router = rizu::make_service_registry(std::move(env));
    auto call = [&](const std::string& cmd, rizu::json args) {
        rizu::Answer out = rizu::Answer::failure("no answer");
        router->invoke("main", cmd, rizu::InvokeArgs{std::move(args), false}, [&](rizu::Answer a) { out = std::move(a); });
        return out;
    };
    std::string text(1 << 20, 'x');
    // The temporary stream closes at the end of this statement, so the stat below sees the full
    // text.
    std::ofstream(doc) << text;
    rizu::json info = call("plugin:fs|stat", {{"path", doc}}).value;
    rizu::json expect = {{"fileId", info["fileId"]}, {"size", info["size"]}, {"mtime", info["mtime"]}};
    std::vector<double> ms;
    for (int i = 0; i < saves; ++i) {
        text[static_cast<std::size_t>(i) % text.size()] = static_cast<char>('a' + i % 26);
        const auto t0 = std::chrono::steady_clock::now();
        rizu::Answer a = call("plugin:fs|write_text_file", {{"path", doc}, {"contents", text}, {"expect", expect}});
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (!a.ok) {
            std::printf("save %d failed: %s\n", i, a.error.c_str());
            return 1;
        }
        expect = a.value;
    }
    std::filesystem::remove_all(dir);
    // With 200 saves, the sorted list gives index 100 as the median and 200 * 95 / 100 = 190 as
    // p95.
    std::sort(ms.begin(), ms.end());
    std::printf("checked save of 1 MiB: %d saves, median %.2f ms, p95 %.2f ms\n", saves, ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]);
    return 0;
}
