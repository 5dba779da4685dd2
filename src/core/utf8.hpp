// Text helpers shared by the command line and the asset provider.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rizu {

// The bytes as UTF-8 text: every ill-formed sequence (its maximal valid prefix, at least one
// byte) becomes `replacement` (U+FFFD unless given). Well-formed input comes back unchanged.
std::string utf8_lossy(std::string_view bytes, std::string_view replacement = "\xEF\xBF\xBD");

// The bytes as UTF-8 text that names them exactly: every byte of an ill-formed sequence is
// written as \xHH (upper-case hex) and a backslash as two, so no other bytes read the same.
std::string utf8_escaped(std::string_view bytes);

// The bytes cut into characters: each well-formed sequence with its code point, and each
// ill-formed one (its maximal valid prefix, at least one byte) with `valid` false.
struct Utf8Char {
    std::string_view bytes;
    char32_t code = 0;
    bool valid = true;
};
std::vector<Utf8Char> utf8_chars(std::string_view bytes);

// Decodes %XX escapes into bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace rizu
