// Asset provider throughput: decompress-and-serve of the largest script chunk of the real table.
// Prints figures; not a test.
#include "core/assets.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// Picks the script entry with the largest size field, serves it over and over through an
// AssetProvider, and prints the median time and the throughput of the served bytes. One serve
// before the timing fixes the expected body length; a timed run that yields another length ends
// the program with 1, as does a table without a script.
int main() {
    const rizu::AssetTable& table = rizu::embedded_assets();
    const rizu::AssetEntry* largest = nullptr;
    for (std::size_t i = 0; i < table.count; ++i) {
        const rizu::AssetEntry& e = table.entries[i];
        bool script = e.key.size() > 3 && (e.key.ends_with(".js") || e.key.ends_with(".mjs"));
        if (script && (!largest || e.size > largest->size)) largest = &e;
    }
    if (!largest) {
        std::printf("assets: the table has no script chunk\n");
        return 1;
    }
    rizu::AssetProvider provider(table, [](const std::string&) {});
    const std::string path(largest->key);
    std::size_t bytes = provider.serve(path).body.size();

    std::vector<double> ms;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // At least five runs, however slow they are; after that the loop ends at two seconds or 500
    // runs, whichever comes first.
    while (ms.size() < 5 || (std::chrono::steady_clock::now() < until && ms.size() < 500)) {
        auto t0 = std::chrono::steady_clock::now();
        rizu::Asset a = provider.serve(path);
        auto t1 = std::chrono::steady_clock::now();
        if (a.body.size() != bytes) return 1;
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2];
    std::printf("assets: %zu entries; largest script %s: %zu bytes stored, %zu bytes served\n", table.count,
                path.c_str(), largest->size, bytes);
    // 3,000,000 bytes served in a median of 6 ms give 3 / 0.006 = 500 MB/s.
    std::printf("assets: decompress-and-serve median %.2f ms over %zu runs = %.0f MB/s of served content\n",
                median, ms.size(), bytes / 1e6 / (median / 1e3));
    return 0;
}
