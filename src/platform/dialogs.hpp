// Native dialogs behind the platform seam. Called on the main thread; each request ends by
// calling its `done` exactly once, on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rizu {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots; "*" for every file
};

struct MessageRequest {
    std::string message;
    std::optional<std::string> title;
    std::string kind = "info";  // "info", "warning" or "error"
};

struct OpenRequest {
    std::optional<std::string> title;
    bool directory = false;
    bool multiple = false;
    std::vector<DialogFilter> filters;
    std::optional<std::string> default_path;
};

struct SaveRequest {
    std::optional<std::string> title;
    std::vector<DialogFilter> filters;
    std::optional<std::string> default_path;
};

// A question with two answers; `done` gets true for the first.
struct QuestionRequest {
    std::string message;
    // What the question is about when whoever made it chose its name (a folder's): shown after
    // `message` on a line of its own, in a style apart from the program's words, and never read
    // as markup. Empty for none.
    std::string subject;
    // For a question about two things: the program's words that say what the second is, and the
    // second subject, shown after them as `subject` is. Empty for none.
    std::string second_words;
    std::string second_subject;
    std::string detail;  // the program's words after the subjects
    std::optional<std::string> title;
    std::string kind = "warning";  // "info", "warning" or "error"
    std::string yes_label;
    std::string no_label;
    // For a question a page could time its input against: the second answer is the default and
    // has the focus, and no key or click answers in the first half second after it shows.
    bool guarded = false;
};

// The question's whole text as it reads: message, subject, second words and subject, and detail,
// a blank line between.
std::string question_text(const QuestionRequest& req);

// The outcome of one dialog: the chosen paths (empty when cancelled), or an error text.
struct DialogResult {
    std::vector<std::string> paths;
    std::string error;
};

using DialogDone = std::function<void(DialogResult)>;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void message(const MessageRequest& req, DialogDone done) = 0;
    virtual void open(const OpenRequest& req, DialogDone done) = 0;
    virtual void save(const SaveRequest& req, DialogDone done) = 0;
    virtual void ask(const QuestionRequest& req, std::function<void(bool)> done) = 0;
};

// Scripted dialogs for tests: answers come from the JSON file `script_path`, and every request is
// recorded in `script_path` + ".log".
//
// The script is one JSON object {"answers": [...]} (a bare array is accepted too). Each `open`,
// `save` and `ask` request takes the next answer in order; `message` requests take none. An answer is
//   {"kind": "open" | "save" | "ask" (optional; a mismatch answers an error),
//    "result": null (cancelled) | "<path>" | ["<path>", ...] | true | false (ask: the first answer or not),
//    "error": "<text>" (optional; the request fails with it),
//    "native": true (ask only: the question is shown by `native`, when given, and answered there)}
// When the answers run out the dialog counts as cancelled. The script is re-read for every
// request, so a test may append answers while the program runs.
//
// The log holds one JSON object per line, in request order:
//   {"kind": "message" | "open" | "save" | "ask", "request": {...the request's fields; a question's
//    "message" is its whole text (question_text), its "subject" (and "secondSubject") also on its own...},
//    "result": null | "<path>" | ["<path>", ...] | true | false, "error": "<text>" (only on failure)}
std::unique_ptr<Dialogs> make_scripted_dialogs(std::string script_path, std::unique_ptr<Dialogs> native = nullptr);

}  // namespace rizu
