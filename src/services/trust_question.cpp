#include "services/trust_question.hpp"

#include "core/utf8.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace rizu {
namespace {

// Characters that reorder, join or break the text around them without showing themselves.
bool invisible_format(char32_t c) {
    return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB);
}

// Each character of `text` as it is shown, one entry per character: bytes that are not UTF-8
// and backslashes as utf8_escaped writes them, characters that do not show themselves escaped.
std::vector<std::string> shown_chars(std::string_view text) {
    std::vector<std::string> out;
    char buf[12];
    for (const Utf8Char& ch : utf8_chars(text)) {
        if (!ch.valid) {
            out.push_back(utf8_escaped(ch.bytes));
        } else if (ch.code == '\n') {
            out.emplace_back("\\n");
        } else if (ch.code == '\r') {
            out.emplace_back("\\r");
        } else if (ch.code == '\t') {
            out.emplace_back("\\t");
        } else if (ch.code < 0x20 || (ch.code >= 0x7F && ch.code < 0xA0) || invisible_format(ch.code)) {
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(ch.code));
            out.emplace_back(buf);
        } else {
            out.push_back(utf8_escaped(ch.bytes));  // a backslash doubled
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += chars[i];
    return out;
}

}  // namespace

std::string shown_path(std::string_view path, std::size_t limit) {
    const auto slash = path.find_last_of('/');
    const std::string_view head = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
    const std::vector<std::string> start = shown_chars(head), name = shown_chars(path.substr(head.size()));
    if (start.size() + name.size() <= limit) return joined(start, 0, start.size()) + joined(name, 0, name.size());
    // Some of the start stays even beside a name that takes the whole room: it tells where it is.
    constexpr std::size_t kLeastStart = 16;
    const std::size_t room = limit > name.size() + 2 ? limit - name.size() - 2 : 0;  // "…/" takes two
    const std::size_t keep = std::min(start.size(), std::max(room, kLeastStart));
    if (keep == start.size()) return joined(start, 0, start.size()) + joined(name, 0, name.size());
    return joined(start, 0, keep) + "\xE2\x80\xA6/" + joined(name, 0, name.size());
}

QuestionRequest trust_question(const std::string& repo) {
    QuestionRequest q;
    q.kind = "warning";
    q.title = "Trust this repository?";
    q.message = "Do you trust the git repository in this folder?\n\n\"" + shown_path(repo) +
                "\"\n\nA repository's settings and hooks can run programs on this computer. Until you trust "
                "it, the editor runs no git command in it: no status, no history, no commit, no fetch.\n\n"
                "Trust it only if you know where it comes from.";
    q.yes_label = "Trust";
    q.no_label = "Don't Trust";
    q.guarded = true;
    return q;
}

}  // namespace rizu
