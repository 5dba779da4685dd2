/*
 * Converts bytes to base64 and back by packing three bytes, or four 6-bit digits, into one 24-bit
 * number. Both directions size the output exactly beforehand and write by index, so the size
 * formulas and the loops must agree. Whole groups go first, then a shorter remainder.
 */
#include "core/encoding.hpp"

#include <array>
#include <cstdint>

namespace rizu {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> t{};
    // 0xFF marks bytes outside the alphabet. Digits are at most 63, so bit 7 alone tells them
    // apart and one OR checks four at once; "=" inside the text is refused this way too.
    for (auto& v : t) v = 0xFF;
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 3 bytes give 4 characters, 4 give 8.
    out.resize((bytes.size() + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0, o = 0;
    for (; i + 3 <= n; i += 3) {
        std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    // One byte gives two digits: "M" (0x4D) splits into 19 and 16, hence "TQ==".
    if (n - i == 1) {
        std::uint32_t v = in[i] << 16;
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = '=';
        out[o++] = '=';
    } else if (n - i == 2) {
        std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    std::size_t n = text.size();
    std::size_t pad = 0;
    while (pad < 2 && n > 0 && text[n - 1] == '=') --n, ++pad;
    // A single leftover digit has only 6 bits, too few for a byte. Padding may be absent but not
    // partial: "TQ" and "TQ==" pass, "TQ=" does not.
    if (n % 4 == 1 || (pad && (n + pad) % 4 != 0)) return std::nullopt;
    std::string out;
    // Two leftover digits add one byte, three add two: n = 6 gives 4 bytes.
    out.resize(n / 4 * 3 + (n % 4 ? n % 4 - 1 : 0));
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0, o = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint8_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]], d = kDecode[in[i + 3]];
        if ((a | b | c | d) & 0x80) return std::nullopt;
        std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        out[o++] = static_cast<char>(v >> 16);
        out[o++] = static_cast<char>((v >> 8) & 0xFF);
        out[o++] = static_cast<char>(v & 0xFF);
    }
    std::size_t rest = n - i;
    if (rest) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < rest; ++k) {
            std::uint8_t c = kDecode[in[i + k]];
            if (c & 0x80) return std::nullopt;
            v |= static_cast<std::uint32_t>(c) << (18 - 6 * k);
        }
        out[o++] = static_cast<char>(v >> 16);
        if (rest == 3) out[o++] = static_cast<char>((v >> 8) & 0xFF);
    }
    return out;
}

}  // namespace rizu
