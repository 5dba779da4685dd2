// Text helpers shared by the command line and the asset provider.
#pragma once

#include <string>
#include <string_view>

namespace rizu {

// The bytes as UTF-8 text: every ill-formed sequence (its maximal valid prefix, at least one
// byte) becomes `replacement` (U+FFFD unless given). Well-formed input comes back unchanged.
std::string utf8_lossy(std::string_view bytes, std::string_view replacement = "\xEF\xBF\xBD");

// The bytes as UTF-8 text that names them exactly: every byte of an ill-formed sequence is
// written as \xHH (upper-case hex) and a backslash as two, so no other bytes read the same.
std::string utf8_escaped(std::string_view bytes);

// Decodes %XX escapes into bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace rizu
