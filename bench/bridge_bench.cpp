// A 10 MB file through the native half of the bridge, both ways, as the page's fs calls cross it.
// Binary road (what the page uses; the budget applies to it):
// read  = fs read_file answering raw bytes;
// write = the call header judged and parsed + fs write_file of the raw body (temporary file,
//         fsync, rename).
// Message road with base64 (the fallback), for comparison:
// read  = fs read_file (file -> base64) + the bridge's reply text (answer envelope);
// write = the bridge message parsed + fs write_file (base64 -> temporary file, fsync, rename).
// Prints figures (median and p95 of several runs); not a test. With --samples it prints each
// run's binary-road figures instead ("sample <read ms> <write ms>"), for bridge.sh to set two
// builds side by side.
#include "platform/bridge.hpp"
#include "reach/file_scope.hpp"
#include "services/services.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    const bool samples = argc > 1 && std::string(argv[1]) == "--samples";
    constexpr std::size_t kSize = 10 * 1024 * 1024;
    char tmpl[] = "/tmp/rizu-bridge-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    const std::string file = (dir / "ten-megabytes.bin").string();

    std::string bytes(kSize, '\0');
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i + 8 <= kSize; i += 8) {
        auto v = rng();
        std::memcpy(bytes.data() + i, &v, 8);
    }

    rizu::ServiceEnv env;
    env.file_scope = std::make_shared<rizu::fs::FileScope>();
    env.file_scope->grant_folder(dir.string());
    auto router = rizu::make_service_registry(std::move(env));
    auto call_with = [&](const std::string& cmd, rizu::InvokeArgs args) {
        rizu::Answer out;
        router->invoke("main", cmd, std::move(args), [&](rizu::Answer a) { out = std::move(a); });
        if (!out.ok) {
            std::fprintf(stderr, "bridge bench: %s failed: %s\n", cmd.c_str(), out.error.c_str());
            std::exit(1);
        }
        return out;
    };
    auto call = [&](const std::string& cmd, rizu::json args) {
        return call_with(cmd, rizu::InvokeArgs{std::move(args), false});
    };

    // The page's request text for a write, built once as the bridge would receive it.
    std::string encoded;
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        encoded = call("plugin:fs|read_file", {{"path", file}}).value.get<std::string>();
    }
    const std::string token = rizu::make_bridge_token();
    const std::string request =
        rizu::json{{"token", token}, {"cmd", "plugin:fs|write_file"}, {"args", {{"path", file}, {"data", encoded}}}}
            .dump();

    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const std::string header = rizu::json{{"token", token}, {"cmd", "plugin:fs|write_file"}, {"args", {{"path", file}}}}.dump();
    const std::string raw_read_header =
        rizu::json{{"token", token}, {"cmd", "plugin:fs|read_file"}, {"args", {{"path", file}}}}.dump();
    std::vector<double> read_fs, read_text, write_text, write_fs, raw_read, raw_write;
    const int runs = samples ? 5 : 15;
    for (int run = 0; run < runs; ++run) {
        auto t0 = Clock::now();
        rizu::Answer a = call("plugin:fs|read_file", {{"path", file}});
        auto t1 = Clock::now();
        std::string envelope = rizu::answer_envelope(a);
        auto t2 = Clock::now();
        if (envelope.size() < kSize) return 1;
        read_fs.push_back(ms(t0, t1));
        read_text.push_back(ms(t1, t2));

        t0 = Clock::now();
        rizu::ParsedCall parsed = rizu::parse_bridge_message(request, token);
        t1 = Clock::now();
        if (!parsed.ok) return 1;
        call(parsed.call.command, std::move(parsed.call.args.value));
        t2 = Clock::now();
        write_text.push_back(ms(t0, t1));
        write_fs.push_back(ms(t1, t2));

        t0 = Clock::now();
        rizu::ParsedCall raw = rizu::parse_binary_call({"POST", "rizu://localhost", raw_read_header.c_str()}, token);
        rizu::Answer back = call_with(raw.call.command, std::move(raw.call.args));
        t1 = Clock::now();
        if (!back.bytes || back.bytes->size() != kSize) return 1;
        raw_read.push_back(ms(t0, t1));

        // The engine hands the body over as a copy of its own, made before the call reaches the
        // bridge. It is made outside the timed span: whether the allocator gives it pages used
        // before or fresh ones (10 MB of page faults, tens of ms on some machines) depends on
        // everything the process allocated until then, not on the road measured here.
        std::string body = bytes;
        t0 = Clock::now();
        raw = rizu::parse_binary_call({"POST", "rizu://localhost", header.c_str()}, token);
        raw.call.args.body = std::move(body);
        call_with(raw.call.command, std::move(raw.call.args));
        t1 = Clock::now();
        raw_write.push_back(ms(t0, t1));
        if (samples) std::printf("sample %.2f %.2f\n", raw_read.back(), raw_write.back());
    }
    const double read_ms = median(read_fs) + median(read_text);
    const double write_ms = median(write_text) + median(write_fs);
    std::filesystem::remove_all(dir);
    if (samples) return 0;

    std::printf("bridge (native side, 10 MB on the binary road): read %.1f ms (p95 %.1f), write %.1f ms (p95 %.1f); "
                "budget 200 ms each way\n",
                median(raw_read), p95(raw_read), median(raw_write), p95(raw_write));
    std::printf("bridge (native side, 10 MB as base64, the fallback): read %.1f ms (fs %.1f + reply text %.1f), "
                "write %.1f ms (message parse %.1f + fs %.1f)\n",
                read_ms, median(read_fs), median(read_text), write_ms, median(write_text), median(write_fs));
    return median(raw_read) < 200 && median(raw_write) < 200 ? 0 : 2;
}
