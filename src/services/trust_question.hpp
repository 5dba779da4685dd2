// The native question that trusts a repository, and how it names the folder. The folder's name
// comes from whoever made it (an archive, a page script), so it is shown as data: characters that
// break or reorder lines are written as visible escapes, a long path is cut in its middle with the
// folder's own name whole, and the path stands quoted on a line of its own.
#pragma once

#include "platform/dialogs.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace rizu {

// Characters of a shown path at most (escapes count as the characters they show) before the
// middle is cut.
inline constexpr std::size_t kShownPathLimit = 100;

// `path` as the question shows it: "\\" for a backslash, "\n", "\r" and "\t", "\uXXXX" for the
// other control characters and for the characters that reorder, join or break text invisibly
// (bidirectional marks and overrides, zero-width characters, line and paragraph separators),
// "\xNN" for a byte that is not UTF-8. Longer than `limit`: the start, "…", and the last part
// whole.
std::string shown_path(std::string_view path, std::size_t limit = kShownPathLimit);

// The question about the repository whose work tree is `repo`.
QuestionRequest trust_question(const std::string& repo);

}  // namespace rizu
