/*
 * Cuts bytes into well-formed and ill-formed UTF-8 pieces and builds results from them. walk_utf8
 * makes one forward pass and hands each piece, in input order, to one of two callbacks;
 * utf8_chars, utf8_lossy and utf8_escaped differ in what those callbacks append. percent_decode
 * stands apart: it works byte by byte, and its result need not be valid UTF-8.
 */
#include "core/utf8.hpp"

namespace rizu {
namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Walks the bytes as UTF-8: each well-formed sequence goes to `valid`, each ill-formed one (its
// maximal valid prefix, at least one byte) to `invalid`.
template <typename Valid, typename Invalid>
void walk_utf8(std::string_view s, Valid valid, Invalid invalid) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < n) {
        unsigned char b = byte(i);
        if (b < 0x80) {
            valid(s.substr(i, 1));
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte (well-formed UTF-8 byte sequences).
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            // After E0 a second byte below A0 would be an overlong form; after ED one above 9F
            // would be a surrogate (U+D800 to U+DFFF).
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
            // U+10FFFF.
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            invalid(s.substr(i, 1));
            ++i;
            continue;
        }
        std::size_t k = 1;
        // Stops at the first byte that does not fit. For E2 82 41, `k` ends at 2: E2 82 is one
        // invalid piece, and 41 is read afresh as "A".
        for (; k < len && i + k < n; ++k) {
            unsigned char c = byte(i + k);
            unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
            if (c < min || c > max) break;
        }
        if (k == len) {
            valid(s.substr(i, len));
        } else {
            invalid(s.substr(i, k));
        }
        i += k;
    }
}
}  // namespace

// The pieces are views into `s`, which must outlive the result.
std::vector<Utf8Char> utf8_chars(std::string_view s) {
    std::vector<Utf8Char> out;
    walk_utf8(
        s,
        [&](std::string_view piece) {
            const auto lead = static_cast<unsigned char>(piece[0]);
            // The lead byte gives its low bits and each further byte six more: E2 82 AC starts as
            // 2, becomes 0x82, then 0x20AC.
            char32_t code = piece.size() == 1 ? lead : piece.size() == 2 ? lead & 0x1F : piece.size() == 3 ? lead & 0x0F : lead & 0x07;
            for (std::size_t k = 1; k < piece.size(); ++k) code = (code << 6) | (static_cast<unsigned char>(piece[k]) & 0x3F);
            out.push_back(Utf8Char{piece, code, true});
        },
        [&](std::string_view piece) { out.push_back(Utf8Char{piece, 0, false}); });
    return out;
}

std::string utf8_lossy(std::string_view s, std::string_view replacement) {
    std::string out;
    out.reserve(s.size());
    walk_utf8(
        s, [&](std::string_view piece) { out.append(piece); }, [&](std::string_view) { out.append(replacement); });
    return out;
}

std::string utf8_escaped(std::string_view s) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    walk_utf8(
        s,
        [&](std::string_view piece) {
            if (piece == "\\") out.append("\\\\");
            else out.append(piece);
        },
        [&](std::string_view piece) {
            for (char c : piece) {
                const auto b = static_cast<unsigned char>(c);
                out.append("\\x");
                out.push_back(digits[b >> 4]);
                out.push_back(digits[b & 15]);
            }
        });
    return out;
}

std::string percent_decode(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Both digits must lie inside the text, so the "%" in "a%4" is kept. Decoded bytes are not
        // read again: "%2541" gives "%41", not "A".
        if (t[i] == '%' && i + 2 < t.size()) {
            int h = hex_value(t[i + 1]), l = hex_value(t[i + 2]);
            if (h >= 0 && l >= 0) {
                out.push_back(static_cast<char>(h * 16 + l));
                i += 2;
                continue;
            }
        }
        out.push_back(t[i]);
    }
    return out;
}

}  // namespace rizu
