// Request paths as the web view hands them to the asset provider: percent-decoding, UTF-8
// repair, the candidate keys and the content type, and a provider over a small table that must
// answer every path (the start page is the fallback).
#include "core/assets.hpp"
#include "core/utf8.hpp"

#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace rizu;

struct SmallTable {
    std::vector<std::string> keys = {"/a b.txt", "/assets/app.js", "/index.html", "/logo.svg"};
    std::vector<std::string> streams;
    std::vector<AssetEntry> entries;
    AssetTable table;

    SmallTable() {
        const std::string contents[] = {"text", "console.log(1)", "<!doctype html><p>start", "<svg/>"};
        for (const auto& content : contents) {
            std::string out(BrotliEncoderMaxCompressedSize(content.size()), '\0');
            std::size_t n = out.size();
            BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                  reinterpret_cast<const std::uint8_t*>(content.data()), &n,
                                  reinterpret_cast<std::uint8_t*>(out.data()));
            out.resize(n);
            streams.push_back(out);
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            entries.push_back({keys[i], reinterpret_cast<const unsigned char*>(streams[i].data()), streams[i].size(),
                               std::string_view(contents[i]).size()});
        }
        table = AssetTable{entries.data(), entries.size()};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SmallTable small;
    static const AssetProvider provider(small.table, [](const std::string&) {});
    const std::string_view path(reinterpret_cast<const char*>(data), size);

    std::string decoded = percent_decode(path);
    if (decoded.size() > path.size()) __builtin_trap();
    std::string text = utf8_lossy(path);
    if (utf8_lossy(text) != text) __builtin_trap();  // repaired text is UTF-8

    std::string name = asset_name_for(path);
    for (int step = 0; step < kCandidateSteps; ++step) candidate_key(name, step);
    mime_type_for(path, name);

    Asset served = provider.serve(path);
    if (!served.found || served.mime_type.empty()) __builtin_trap();
    return 0;
}
