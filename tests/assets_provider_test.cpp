// The asset provider over a small table made here: fallback order, percent-decoding, damaged
// entries and content types.
#include "core/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace rizu {
namespace {

// Compresses test content into the form the table stores. The size variable goes in as the
// buffer's capacity and comes back as the compressed length, so the string is cut to it
// afterwards. The check is an EXPECT because ASSERT macros cannot be used in a function that
// returns a value.
std::string brotli(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(),
                                      reinterpret_cast<const uint8_t*>(data.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// The length is given because the text contains zero bytes, at which a plain literal conversion
// would stop: 8 signature bytes, 4 length bytes and "IHDR" make 16.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kIndex = "<!doctype html>\n<html><head><meta charset=\"UTF-8\"></head><body>start</body></html>";

// Builds the asset table in memory and serves single paths from it. The strings live in the
// fixture's deques and the entries refer to them, so the table is valid as long as the fixture is.
// Log lines from all calls in a test collect in one list.
class AssetProviderTest : public ::testing::Test {
protected:
    AssetProviderTest() {
        add("/index.html", kIndex);
        add("/about.html", "<!doctype html><title>about</title>");
        add("/guide/index.html", "<!doctype html><title>guide</title>");
        add("/release/latest.json", R"({"version":"2.1.1"})");
        add("/package.json", R"({"name":"rizurazede"})");
        add("/themes/default.css", ":root { --bg: #fff; }");
        add("/assets/pdf.worker.min.mjs", "export const worker = 1;");
        add("/assets/index-abc123.js", "import './x.js';");
        add("/LICENSE", "MIT License\n\nCopyright ...");
        add("/badge", kPng);
        add("/logo.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        add("/notes.txt", "\xEF\xBB\xBFplain text with a byte-order mark");
        // A lone 0xE9 is Latin-1 for an accented e and not valid UTF-8, which gives the
        // replacement test its input.
        add("/broken.html", "<p>caf\xE9</p>");
        add("/fonts/katex.woff2", std::string("wOF2\0\1\0\0", 8));
        add("/data.bin", "\x01\x02\x03");
        // Stored without compression, so decoding it as brotli fails from the start.
        add_raw("/damaged.js", "this is not a brotli stream at all");
        std::string css = brotli(std::string(20000, 'a') + "}");
        // Half of a valid stream: decoding begins well but runs out of input before the end.
        add_raw("/truncated.css", css.substr(0, css.size() / 2));
        add("/large.txt", std::string(300000, 'x'));          // grows far past the first guess
        // The hint is the decompressed size, 5 for "exact"; entries added without one have 0.
        add("/hinted.txt", "exact", 5);                        // size known from the generator
        // Sorting has to wait until the last entry is added and must precede the next line,
        // because the table keeps a pointer into the vector, which a later push_back could
        // invalidate.
        std::sort(entries_.begin(), entries_.end(), [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
        table_ = AssetTable{entries_.data(), entries_.size()};
    }

    void add(const std::string& key, const std::string& content, std::size_t hint = 0) {
        add_raw(key, brotli(content), hint);
    }
    void add_raw(const std::string& key, const std::string& stored, std::size_t hint = 0) {
        // A deque leaves existing elements in place when it grows at the end. In a vector, short
        // strings would move together with their characters and the pointers stored in earlier
        // entries would dangle.
        keys_.push_back(key);
        blobs_.push_back(stored);
        entries_.push_back(AssetEntry{keys_.back(), reinterpret_cast<const unsigned char*>(blobs_.back().data()),
                                      blobs_.back().size(), hint});
    }

    Asset serve(std::string_view path) {
        // A new provider for each call, so nothing but the log carries over from one request to
        // the next.
        AssetProvider provider(table_, [this](const std::string& line) { log_.push_back(line); });
        return provider.serve(path);
    }

    std::deque<std::string> keys_, blobs_;
    std::vector<AssetEntry> entries_;
    AssetTable table_;
    std::vector<std::string> log_;
};

// The fallback flag marks the start page standing in for something else. "/about" reaching
// "/about.html" and "/" reaching "/index.html" are ordinary hits, while "/themes/" has no page of
// its own and gets the start page with the flag set. The type follows the asset that was served,
// so "/missing.css" comes back as HTML.
TEST_F(AssetProviderTest, FallbackOrderAndContentTypes) {
    struct Case {
        const char* path;
        const char* key;
        const char* type;
        bool fallback;
    };
    const Case cases[] = {
        {"/", "/index.html", "text/html", false},
        {"", "/index.html", "text/html", false},
        {"/index.html", "/index.html", "text/html", false},
        {"/notes", "/index.html", "text/html", true},
        {"/themes/", "/index.html", "text/html", true},
        {"/about", "/about.html", "text/html", false},
        {"/guide", "/guide/index.html", "text/html", false},
        {"/guide/", "/guide/index.html", "text/html", false},
        {"/release%2Flatest.json", "/release/latest.json", "application/json", false},
        {"/release/latest.json", "/release/latest.json", "application/json", false},
        {"/package.json", "/package.json", "application/json", false},
        {"/themes/default.css", "/themes/default.css", "text/css", false},
        {"/assets/pdf.worker.min.mjs", "/assets/pdf.worker.min.mjs", "text/javascript", false},
        {"/assets/index-abc123.js", "/assets/index-abc123.js", "text/javascript", false},
        {"/LICENSE", "/LICENSE", "text/html", false},           // no ".", no signature
        {"/badge", "/badge", "image/png", false},               // no ".", a signature
        {"/logo.svg", "/logo.svg", "image/svg+xml", false},     // no sniffing for .svg
        {"/notes.txt", "/notes.txt", "text/plain", false},      // a plain-text mark counts as none
        {"/fonts/katex.woff2", "/fonts/katex.woff2", "font/woff2", false},
        {"/data.bin", "/data.bin", "application/octet-stream", false},
        {"/damaged.js", "/index.html", "text/html", true},  // damaged counts as missing; the start page sniffs as HTML
        {"/truncated.css", "/index.html", "text/html", true},     // a cut stream is damaged too
        {"/missing.css", "/index.html", "text/html", true},
        {"/%FF", "/index.html", "text/html", true},
    };
    for (const Case& c : cases) {
        Asset a = serve(c.path);
        // Stops at the first path without an answer, since the fields compared next would mean
        // nothing.
        ASSERT_TRUE(a.found) << c.path;
        EXPECT_EQ(a.key, c.key) << c.path;
        EXPECT_EQ(a.mime_type, c.type) << c.path;
        EXPECT_EQ(a.fallback, c.fallback) << c.path;
    }
}

TEST_F(AssetProviderTest, ServesTheDecompressedBytes) {
    EXPECT_EQ(serve("/").body, kIndex);
    EXPECT_EQ(serve("/badge").body, kPng);
    EXPECT_EQ(serve("/release%2Flatest.json").body, R"({"version":"2.1.1"})");
    // The compressed form of 300000 equal bytes is tiny and the entry has no size hint, so the
    // output buffer must grow repeatedly without losing bytes.
    EXPECT_EQ(serve("/large.txt").body, std::string(300000, 'x'));
    EXPECT_EQ(serve("/hinted.txt").body, "exact");
}

TEST_F(AssetProviderTest, HtmlIsServedAsUtf8WithInvalidBytesReplaced) {
    // The one invalid byte becomes EF BF BD, the UTF-8 form of U+FFFD; the text around it is
    // unchanged.
    EXPECT_EQ(serve("/broken.html").body, "<p>caf\xEF\xBF\xBD</p>");
}

TEST_F(AssetProviderTest, FallbacksAndDamagedEntriesAreLogged) {
    serve("/notes");
    serve("/damaged.js");
    // One line comes from "/notes" falling back to the start page and two from "/damaged.js":
    // first the damaged entry, then the fallback it causes. The ASSERT protects the indexing
    // below.
    ASSERT_EQ(log_.size(), 3u);
    EXPECT_NE(log_[0].find("/notes"), std::string::npos);
    EXPECT_NE(log_[1].find("damaged entry /damaged.js"), std::string::npos);
    EXPECT_NE(log_[2].find("/damaged.js"), std::string::npos);
    // Emptied so that the check below sees just the two direct hits, which must log nothing.
    log_.clear();
    serve("/");
    serve("/themes/default.css");
    EXPECT_TRUE(log_.empty());
}

TEST_F(AssetProviderTest, CandidateKeysFollowTheFallbackOrder) {
    // The name loses its slashes at both ends and its percent-encoding, and an empty name becomes
    // the start page.
    EXPECT_EQ(asset_name_for("/themes/"), "themes");
    EXPECT_EQ(asset_name_for("/"), "index.html");
    EXPECT_EQ(asset_name_for("/a%20b/"), "a b");
    const char* expected[] = {"/notes", "/notes.html", "/notes/index.html", "/index.html"};
    // The exact name is tried first, then with ".html", then as a folder's index, and last the
    // start page. The list must hold at least kCandidateSteps elements, as the loop indexes it by
    // step.
    for (int step = 0; step < kCandidateSteps; ++step) EXPECT_EQ(candidate_key("notes", step), expected[step]);
}

TEST(AssetProviderNoStartPage, AnswersNotFoundInsteadOfFailing) {
    // A default table has no entries, so even the last candidate, the start page, is missing.
    AssetTable empty;
    AssetProvider provider(empty, [](const std::string&) {});
    EXPECT_FALSE(provider.serve("/").found);
}

TEST(ContentTypes, SignatureFirstThenTheExtensionTable) {
    EXPECT_EQ(sniff_mime_type(std::string("\xFF\xD8\xFF\xE0", 4)), "image/jpeg");
    EXPECT_EQ(sniff_mime_type("GIF89a...."), "image/gif");
    // The length is explicit because of the four zero bytes between "RIFF" and "WEBP": 4 + 4 + 8
    // makes 16.
    EXPECT_EQ(sniff_mime_type(std::string("RIFF\0\0\0\0WEBPVP8 ", 16)), "image/webp");
    EXPECT_EQ(sniff_mime_type("%PDF-1.7"), "application/pdf");
    EXPECT_EQ(sniff_mime_type(std::string("\0asm\1\0\0\0", 8)), "application/wasm");
    EXPECT_EQ(sniff_mime_type("  <!DOCTYPE html><html>"), "text/html");
    // An empty result means that no signature was recognised. A byte-order mark counts as none, so
    // "/notes.txt" above still gets its type from its extension.
    EXPECT_EQ(sniff_mime_type("\xEF\xBB\xBFhello"), "");
    EXPECT_EQ(sniff_mime_type("export default 1;"), "");
    EXPECT_EQ(sniff_mime_type(""), "");
    struct Row {
        const char* path;
        const char* type;
    };
    // Names without a known extension give "text/html", including "a.png", which relies on its
    // signature instead. In "v1.2/readme" the dot belongs to the folder and does not start an
    // extension.
    const Row rows[] = {
        {"a.bin", "application/octet-stream"}, {"a.css", "text/css"}, {"a.less", "text/css"},
        {"a.sass", "text/css"}, {"a.styl", "text/css"}, {"a.csv", "text/csv"}, {"a.html", "text/html"},
        {"a.ico", "image/vnd.microsoft.icon"}, {"a.js", "text/javascript"}, {"a.mjs", "text/javascript"},
        {"a.json", "application/json"}, {"a.jsonld", "application/ld+json"}, {"a.mp4", "video/mp4"},
        {"a.rtf", "application/rtf"}, {"a.svg", "image/svg+xml"}, {"a.txt", "text/plain"},
        {"a.png", "text/html"}, {"noext", "text/html"}, {"v1.2/readme", "text/html"}, {"a.", "text/html"},
    };
    for (const Row& r : rows) EXPECT_EQ(mime_type_by_extension(r.path), r.type) << r.path;
    // The same PNG bytes give two answers: ".svg" takes precedence over the signature, but ".css"
    // yields to it.
    EXPECT_EQ(mime_type_for(std::string("\x89PNG\r\n\x1a\n", 8), "x.svg"), "image/svg+xml");
    EXPECT_EQ(mime_type_for(std::string("\x89PNG\r\n\x1a\n", 8), "x.css"), "image/png");
}

}  // namespace
}  // namespace rizu
