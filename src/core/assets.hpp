// The embedded asset table and the provider that serves it to the web view's private scheme.
// Plain data in, plain data out: the GTK backend only hands over the request path.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rizu {

// One file of the built interface: key "/" + path, value one Brotli stream.
struct AssetEntry {
    std::string_view key;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t original_size = 0;  // decompressed size when known (a hint; 0 = unknown)
};

// The table, sorted by key (the generator sorts it; any exact-match index serves).
struct AssetTable {
    const AssetEntry* entries = nullptr;
    std::size_t count = 0;

    const AssetEntry* find(std::string_view key) const;
};

// The table generated from ui/dist at build time (build/generated/asset_table.cpp).
const AssetTable& embedded_assets();

// What one request is answered with.
struct Asset {
    bool found = false;       // false only when not even "/index.html" could be served
    std::string key;          // the entry served, e.g. "/index.html"
    std::string body;         // decompressed content
    std::string mime_type;
    bool fallback = false;    // the request named no asset and got the start page
};

using AssetLog = std::function<void(const std::string& line)>;

class AssetProvider {
public:
    // `log` receives one line per request that ends at the fallback and per damaged entry;
    // by default those lines go to standard error.
    explicit AssetProvider(const AssetTable& table, AssetLog log = {});

    // Serves the request path (as the URI gives it, percent-encoded, leading "/").
    Asset serve(std::string_view request_path) const;

    // The entry's content, or nothing when the key is absent or its stream does not decode.
    std::optional<std::string> decompress(std::string_view key) const;

    const AssetTable& table() const { return *table_; }

private:
    const AssetTable* table_;
    AssetLog log_;
};

// The asset name a request path stands for: trailing "/" dropped, percent-decoded, invalid
// UTF-8 replaced, one leading "/" removed, "" -> "index.html".
std::string asset_name_for(std::string_view request_path);

// The keys tried for an asset name, in order.
std::string candidate_key(std::string_view name, int step);
inline constexpr int kCandidateSteps = 4;

// Content type from a known file signature at the start of `content`; empty when there is none.
// A signature that only says "plain text" counts as none.
std::string sniff_mime_type(std::string_view content);

// Content type by the part of `path` after its last "."; text/html for anything else.
std::string mime_type_by_extension(std::string_view path);

// Signature first (skipped for ".svg" paths), then the extension table.
std::string mime_type_for(std::string_view content, std::string_view path);

}  // namespace rizu
