/*
 * Turns a request path into the decompressed body and content type of an embedded asset. serve
 * derives a name from the path and tries up to four keys in order; decompress looks each one up by
 * binary search and decodes its Brotli stream, and the first that decodes is served. The type then
 * comes from the body's leading bytes, or failing that from the extension of the requested name. A
 * provider holds only a pointer to its table, which must therefore outlive it.
 */
#include "core/assets.hpp"

#include "core/utf8.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cctype>
#include <iostream>
#include <memory>

namespace rizu {

const AssetEntry* AssetTable::find(std::string_view key) const {
    const AssetEntry* end = entries + count;
    // The binary search relies on entries being in ascending key order; an unsorted table would
    // make present keys look absent. lower_bound stops at the first key not less than the wanted
    // one, which may be a larger key, hence the equality test below.
    const AssetEntry* it = std::lower_bound(entries, end, key,
                                            [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    return it != end && it->key == key ? it : nullptr;
}

AssetProvider::AssetProvider(const AssetTable& table, AssetLog log) : table_(&table), log_(std::move(log)) {
    // Calling an empty std::function throws, so a default is installed here and the other methods
    // can log without checking.
    if (!log_) log_ = [](const std::string& line) { std::cerr << line << '\n'; };
}

std::optional<std::string> AssetProvider::decompress(std::string_view key) const {
    const AssetEntry* e = table_->find(key);
    if (!e) return std::nullopt;
    // The deleter frees the decoder on every way out, including an exception from growing the
    // string.
    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> dec(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!dec) return std::nullopt;
    // The decoder writes straight into the result, grown as needed: going through a small
    // bounce buffer makes it copy everything out of its window-sized ring buffer, about five
    // times slower for a large script.
    std::string out(e->original_size ? e->original_size : std::max<std::size_t>(e->size * 4, 4096), '\0');
    // Bytes of `out` filled so far. With no size hint the buffer starts at four times the
    // compressed size but at least 4096: 500 bytes give 4096, 3000 give 12000.
    std::size_t used = 0;
    std::size_t avail_in = e->size;
    const std::uint8_t* next_in = e->data;
    for (;;) {
        // Both output values are worked out anew on each pass, since resize may move the buffer.
        // The input pointer and count are advanced by the decoder and must carry over.
        std::size_t avail_out = out.size() - used;
        std::uint8_t* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + used;
        BrotliDecoderResult r =
            BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        used = out.size() - avail_out;
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            if (avail_in != 0) break;  // trailing bytes after the stream: damaged
            // Drops the unused tail when the hint or the guess was larger than the content.
            out.resize(used);
            return out;
        }
        if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;  // error, or the stream ended early
        // Growing keeps the bytes already written, and doubling keeps the number of passes small
        // even when the hint is far too low.
        out.resize(std::max<std::size_t>(out.size() * 2, 4096));
    }
    // An absent key returns earlier without a log line, because serve routinely probes keys that
    // do not exist.
    log_("[assets] damaged entry " + std::string(key) + ": its Brotli stream does not decode");
    return std::nullopt;
}

std::string asset_name_for(std::string_view path) {
    // The slash goes before decoding, so an encoded one at the end is not taken for it. "/docs/"
    // becomes "docs", and "/" becomes empty and then "index.html".
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string name = utf8_lossy(percent_decode(path));
    if (name.empty()) return "index.html";
    if (name.front() == '/') name.erase(0, 1);
    return name;
}

// For "docs" the steps give "/docs", "/docs.html", "/docs/index.html" and "/index.html". The last
// ignores the name, so serve must reach it only after the others; kCandidateSteps has to match the
// number of cases.
std::string candidate_key(std::string_view name, int step) {
    switch (step) {
        case 0: return "/" + std::string(name);
        case 1: return "/" + std::string(name) + ".html";
        case 2: return "/" + std::string(name) + "/index.html";
        default: return "/index.html";
    }
}

Asset AssetProvider::serve(std::string_view request_path) const {
    const std::string name = asset_name_for(request_path);
    Asset a;
    for (int step = 0; step < kCandidateSteps; ++step) {
        std::string key = candidate_key(name, step);
        std::optional<std::string> body = decompress(key);
        // A damaged entry counts like an absent one, so a later key can still answer the request.
        if (!body) continue;
        a.found = true;
        // Only the last step can be a fallback, and a request for the start page itself is not
        // reported as one.
        a.fallback = step == kCandidateSteps - 1 && name != "index.html";
        a.key = std::move(key);
        a.body = std::move(*body);
        break;
    }
    if (!a.found) {
        log_("[assets] nothing to serve for " + std::string(request_path) + ": /index.html is missing");
        return a;
    }
    if (a.fallback) {
        log_("[assets] no asset for " + std::string(request_path) + "; serving /index.html");
    }
    // HTML text is repaired before its type is judged; other bodies stay byte for byte, as
    // replacing bytes would ruin binary data.
    if (a.key.size() >= 5 && a.key.compare(a.key.size() - 5, 5, ".html") == 0) a.body = utf8_lossy(a.body);
    // Uses the requested name, not the key served. A start page answering "missing.js" therefore
    // gets text/html only if its body is recognised as HTML; otherwise the extension decides.
    a.mime_type = mime_type_for(a.body, name);
    return a;
}

namespace {

// The length test comes first because compare throws when `at` lies past the end.
bool starts_with(std::string_view s, std::string_view prefix, std::size_t at = 0) {
    return s.size() >= at + prefix.size() && s.compare(at, prefix.size(), prefix) == 0;
}

// ISO base media files: "ftyp" at 4 and the major brand at 8.
std::string sniff_ftyp(std::string_view c) {
    // The brand occupies bytes 8 to 11, so at least 12 bytes are needed. Brands are four
    // characters, padded with spaces, and an unlisted one such as "isom" counts as MP4.
    if (!starts_with(c, "ftyp", 4) || c.size() < 12) return {};
    std::string_view brand = c.substr(8, 4);
    if (brand == "avif" || brand == "avis") return "image/avif";
    if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1") return "image/heif";
    if (brand == "qt  ") return "video/quicktime";
    if (brand == "M4A ") return "audio/mp4";
    if (brand == "M4V " || brand == "M4VH" || brand == "M4VP") return "video/x-m4v";
    if (brand == "3gp4" || brand == "3gp5" || brand == "3g2a") return "video/3gpp";
    return "video/mp4";
}

// HTML that starts with one of the usual opening tags (after white space), case-insensitive,
// followed by a space or ">".
bool looks_like_html(std::string_view c) {
    static constexpr std::array<std::string_view, 17> tags = {
        "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
        "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
    std::size_t i = 0;
    while (i < c.size() && (c[i] == ' ' || c[i] == '\t' || c[i] == '\n' || c[i] == '\r')) ++i;
    for (std::string_view tag : tags) {
        // One byte must follow the tag, as it is read below.
        if (c.size() < i + tag.size() + 1) continue;
        bool match = true;
        for (std::size_t k = 0; k < tag.size() && match; ++k) {
            // Only the content is upper-cased, so the tags in the list must be written in
            // capitals. The cast is needed because toupper is undefined for negative char values.
            match = std::toupper(static_cast<unsigned char>(c[i + k])) == tag[k];
        }
        if (!match) continue;
        char next = c[i + tag.size()];
        // The following byte separates tags sharing a beginning: "<br>" matches "<B" but goes on,
        // since "r" follows, and is accepted at "<BR". A comment opening accepts any next byte.
        if (tag == "<!--" || next == ' ' || next == '>') return true;
    }
    return false;
}

}  // namespace

std::string sniff_mime_type(std::string_view c) {
    struct Magic {
        std::string_view bytes;
        std::size_t offset;
        std::string_view type;
    };
    using namespace std::literals;
    // The sv suffix keeps embedded zero bytes in the length, which a plain C string would cut off.
    // Literals such as "\x7F" "ELF" are split because E would otherwise be read as another hex
    // digit. The first matching row wins.
    static const std::array<Magic, 37> table = {{
        {"\x89PNG\r\n\x1a\n"sv, 0, "image/png"},
        {"\xFF\xD8\xFF"sv, 0, "image/jpeg"},
        {"GIF87a"sv, 0, "image/gif"},
        {"GIF89a"sv, 0, "image/gif"},
        {"II*\0"sv, 0, "image/tiff"},
        {"MM\0*"sv, 0, "image/tiff"},
        {"\0\0\1\0"sv, 0, "image/vnd.microsoft.icon"},
        {"8BPS"sv, 0, "image/vnd.adobe.photoshop"},
        {"\xFF\x0A"sv, 0, "image/jxl"},
        {"\0\0\0\x0CJXL \r\n\x87\n"sv, 0, "image/jxl"},
        {"wOFF"sv, 0, "font/woff"},
        {"wOF2"sv, 0, "font/woff2"},
        {"\0\1\0\0\0"sv, 0, "font/ttf"},
        {"OTTO"sv, 0, "font/otf"},
        {"%PDF"sv, 0, "application/pdf"},
        {"PK\3\4"sv, 0, "application/zip"},
        {"\x1F\x8B"sv, 0, "application/gzip"},
        {"BZh"sv, 0, "application/x-bzip2"},
        {"7z\xBC\xAF\x27\x1C"sv, 0, "application/x-7z-compressed"},
        {"\xFD" "7zXZ\0"sv, 0, "application/x-xz"},
        {"Rar!\x1A\x07"sv, 0, "application/vnd.rar"},
        {"\x28\xB5\x2F\xFD"sv, 0, "application/zstd"},
        {"ustar"sv, 257, "application/x-tar"},
        {"{\\rtf"sv, 0, "application/rtf"},
        {"\0asm"sv, 0, "application/wasm"},
        {"SQLite format 3\0"sv, 0, "application/vnd.sqlite3"},
        {"\x7F" "ELF"sv, 0, "application/x-executable"},
        {"\x1A\x45\xDF\xA3"sv, 0, "video/webm"},
        {"FLV\x01"sv, 0, "video/x-flv"},
        {"ID3"sv, 0, "audio/mpeg"},
        {"OggS"sv, 0, "audio/ogg"},
        {"fLaC"sv, 0, "audio/x-flac"},
        {"MThd"sv, 0, "audio/midi"},
        {"#!AMR"sv, 0, "audio/amr"},
        {"<?xml "sv, 0, "text/xml"},
        {"\xEF\xBB\xBF"sv, 0, "text/plain"},
        {"#!"sv, 0, "text/x-shellscript"},
    }};
    for (const Magic& m : table) {
        if (!starts_with(c, m.bytes, m.offset)) continue;
        // A UTF-8 byte order mark ends the search without an answer, so a marked style sheet still
        // gets its type from the extension.
        if (m.type == "text/plain") return {};
        // WebM and Matroska share this signature; the name "webm" within the first 64 bytes tells
        // them apart.
        if (m.type == "video/webm" && c.substr(0, 64).find("webm") == std::string_view::npos) {
            return "video/x-matroska";
        }
        return std::string(m.type);
    }
    // Bytes 4 to 7 hold a length, so the form is read at 8. An unlisted form falls through to the
    // checks below.
    if (starts_with(c, "RIFF") && c.size() >= 12) {
        std::string_view form = c.substr(8, 4);
        if (form == "WEBP") return "image/webp";
        if (form == "WAVE") return "audio/x-wav";
        if (form == "AVI ") return "video/x-msvideo";
    }
    if (std::string t = sniff_ftyp(c); !t.empty()) return t;
    // Bitmap: "BM" and two reserved words of zero.
    if (starts_with(c, "BM") && c.size() >= 14 && c.substr(6, 4) == "\0\0\0\0"sv) return "image/bmp";
    if (looks_like_html(c)) return "text/html";
    return {};
}

std::string mime_type_by_extension(std::string_view path) {
    // Only the last dot counts, so "app.min.js" gives "js". The comparison is case-sensitive: "JS"
    // finds no row and ends as text/html.
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return "text/html";
    std::string_view ext = path.substr(dot + 1);
    struct Row {
        std::string_view ext, type;
    };
    static constexpr std::array<Row, 17> table = {{
        {"bin", "application/octet-stream"}, {"css", "text/css"}, {"less", "text/css"},
        {"sass", "text/css"}, {"styl", "text/css"}, {"csv", "text/csv"}, {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"}, {"js", "text/javascript"}, {"mjs", "text/javascript"},
        {"json", "application/json"}, {"jsonld", "application/ld+json"}, {"mp4", "video/mp4"},
        {"rtf", "application/rtf"}, {"svg", "image/svg+xml"}, {"txt", "text/plain"},
        {"", "text/html"},
    }};
    for (const Row& r : table) {
        if (r.ext == ext) return std::string(r.type);
    }
    return "text/html";
}

std::string mime_type_for(std::string_view content, std::string_view path) {
    // An SVG may open with an XML declaration, which the signature table would report as text/xml,
    // so its extension decides alone.
    bool svg = path.size() >= 4 && path.substr(path.size() - 4) == ".svg";
    if (!svg) {
        if (std::string t = sniff_mime_type(content); !t.empty()) return t;
    }
    return mime_type_by_extension(path);
}

}  // namespace rizu
