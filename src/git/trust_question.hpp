// The native questions that trust a repository and that clone one, and how they name the folder
// and the address. The folder's name comes from whoever made it (an archive, a page script), so
// it is shown as data: characters that break or reorder lines are written as visible escapes, a
// long path is cut in its middle and a long name in its own (the folder a clone makes is shown
// whole), and the path stands quoted on a line of its own, apart from the question's words.
// Those words come from the program's own table, in the language of the interface.
#pragma once

#include "platform/dialogs.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace rizu {

// Characters of a shown path at most (escapes count as the characters they show) before the
// middle is cut.
inline constexpr std::size_t kShownPathLimit = 100;
// Characters of the folder's own name at most: a longer one keeps its first and last characters
// with "…" between.
inline constexpr std::size_t kShownNameLimit = 48;

// `path` as the question shows it: "\\" for a backslash, "\n", "\r" and "\t", "\uXXXX" for the
// other control characters and for the characters that reorder, join or break text invisibly
// (bidirectional marks and overrides, zero-width characters, line and paragraph separators),
// "\xNN" for a byte that is not UTF-8. A name longer than kShownNameLimit is cut in its middle;
// a path still longer than `limit`: the start, "…", and the name.
std::string shown_path(std::string_view path, std::size_t limit = kShownPathLimit);

// `path` shown as shown_path shows it, but whole, however long.
std::string shown_whole_path(std::string_view path);

// A clone address as the question shows it: escaped as shown_path escapes, and where it names a
// server ("scheme://user@host:port/path", "user@host:path"), what git contacts (the scheme, the
// user part, the host and the port) always whole; only a long path after it is shortened.
std::string shown_address(std::string_view address, std::size_t limit = kShownPathLimit);

// The question about the repository whose work tree is `repo`, in the interface language whose
// code is `language` ("en", "pt-br", "de", "nl", "pl", "es"); English for any other.
QuestionRequest trust_question(const std::string& repo, std::string_view language = "en");

// The question that asks whether to clone the repository at `address` into the new folder
// `folder`, in the interface language of the code `language` (as trust_question). Both are shown
// as data, the folder whole (the dialog wraps it); an address on this computer (a path, a file://
// address, a bundle file) is called one.
QuestionRequest clone_question(const std::string& address, const std::string& folder, std::string_view language = "en");

}  // namespace rizu
