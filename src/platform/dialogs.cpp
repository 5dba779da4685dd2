/*
 * Stands in for real dialogs by reading the replies from a JSON file and appending each request
 * with its outcome to a log beside it. Open, save and ask requests pull their reply through
 * next(), which turns the JSON into a DialogResult, while message requests skip it. The position
 * in the answer list is the state that links one request to the next. The log entry is written
 * before the caller's callback runs, so code reacting to the callback already finds it there.
 */
#include "platform/dialogs.hpp"

#include "core/ipc.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

namespace rizu {
namespace {

json filters_json(const std::vector<DialogFilter>& filters) {
    // Starting from an empty array logs a request without filters as [] rather than null.
    json out = json::array();
    for (const auto& f : filters) out.push_back({{"name", f.name}, {"extensions", f.extensions}});
    return out;
}

class ScriptedDialogs final : public Dialogs {
public:
    ScriptedDialogs(std::string script, std::unique_ptr<Dialogs> native)
        : script_(std::move(script)), native_(std::move(native)) {}

    void message(const MessageRequest& req, DialogDone done) override {
        json request{{"message", req.message}, {"title", optional_text_node(req.title)}, {"kind", req.kind}};
        record("message", request, DialogResult{});
        done(DialogResult{});
    }

    void open(const OpenRequest& req, DialogDone done) override {
        json request{{"title", optional_text_node(req.title)}, {"directory", req.directory},
                     {"multiple", req.multiple}, {"filters", filters_json(req.filters)},
                     {"defaultPath", optional_text_node(req.default_path)}};
        answer("open", request, std::move(done));
    }

    void save(const SaveRequest& req, DialogDone done) override {
        json request{{"title", optional_text_node(req.title)},
                     {"filters", filters_json(req.filters)},
                     {"defaultPath", optional_text_node(req.default_path)}};
        answer("save", request, std::move(done));
    }

    void ask(const QuestionRequest& req, std::function<void(bool)> done) override {
        json request{{"message", question_text(req)}, {"subject", req.subject},
                     {"secondSubject", req.second_subject},
                     {"title", optional_text_node(req.title)}, {"kind", req.kind},
                     {"yes", req.yes_label}, {"no", req.no_label}, {"guarded", req.guarded}};
        DialogResult result = next("ask");
        // Without a native implementation, a "native" answer falls through to the comparison with
        // "true" below and so counts as no.
        if (native_ && result.paths == std::vector<std::string>{"native"}) {
            // Shown as the program shows it, for the user (or a test's real input) to answer.
            native_->ask(req, [this, request, done = std::move(done)](bool yes) {
                write_log({{"kind", "ask"}, {"request", request}, {"result", yes}, {"native", true}});
                done(yes);
            });
            return;
        }
        // Cancelled, exhausted and failed answers all become no; the log alone tells an error
        // apart, since the callback carries just a bool.
        bool yes = result.error.empty() && result.paths == std::vector<std::string>{"true"};
        json entry{{"kind", "ask"}, {"request", request}};
        if (result.error.empty()) entry["result"] = yes;
        else entry["error"] = result.error;
        write_log(entry);
        done(yes);
    }

private:
    void answer(const std::string& kind, const json& request, DialogDone done) {
        DialogResult result = next(kind);
        record(kind, request, result);
        done(std::move(result));
    }

    DialogResult next(const std::string& kind) {
        std::ifstream in(script_);
        if (!in) return DialogResult{{}, "dialog script not readable: " + script_};
        // With exceptions turned off, malformed JSON comes back as a discarded value and is
        // reported as an error result.
        json script = json::parse(in, nullptr, false);
        if (script.is_discarded()) return DialogResult{{}, "dialog script is not valid JSON: " + script_};
        const json answers = script.is_array() ? script : script.value("answers", json::array());
        if (!answers.is_array()) return DialogResult{{}, "dialog script has no answer list"};
        // Counted before the answer is checked, so a mismatched or malformed answer is used up
        // too, while an unreadable or unparsable script uses up none.
        std::size_t index = used_++;
        if (index >= answers.size()) return DialogResult{};  // out of answers: cancelled
        const json& a = answers[index];
        if (!a.is_object()) return DialogResult{{}, "dialog script answer " + std::to_string(index) + " is not an object"};
        if (a.contains("kind") && a["kind"] != kind)
            return DialogResult{{}, "dialog script answer " + std::to_string(index) + " is for " +
                                        a["kind"].dump() + ", not " + kind};
        if (a.contains("error") && a["error"].is_string()) return DialogResult{{}, a["error"].get<std::string>()};
        DialogResult r;
        const json result = a.value("result", json(nullptr));
        // Booleans travel as the path text "true" or "false", which ask compares against.
        if (result.is_boolean()) r.paths.push_back(result.get<bool>() ? "true" : "false");
        if (kind == "ask" && a.value("native", false)) r.paths.push_back("native");
        if (result.is_string()) r.paths.push_back(result.get<std::string>());
        if (result.is_array())
            for (const auto& p : result)
                if (p.is_string()) r.paths.push_back(p.get<std::string>());
        return r;
    }

    void record(const std::string& kind, const json& request, const DialogResult& r) {
        json entry{{"kind", kind}, {"request", request}};
        if (!r.error.empty()) {
            entry["error"] = r.error;
        } else if (r.paths.empty()) {
            entry["result"] = nullptr;
        } else if (r.paths.size() == 1 && !request.value("multiple", false)) {
            // One path is logged as plain text unless the request allowed several: with "multiple"
            // true, a single "/a" is logged as ["/a"]. Save requests have no such field and count
            // as false.
            entry["result"] = r.paths.front();
        } else {
            entry["result"] = r.paths;
        }
        write_log(entry);
    }

    void write_log(const json& entry) {
        std::lock_guard lock(log_mutex_);
        // The temporary stream closes at the end of the statement, so the line is flushed before
        // the caller goes on.
        std::ofstream(script_ + ".log", std::ios::app) << entry.dump() << '\n';
    }

    std::string script_;
    // May be null; ask alone uses it.
    std::unique_ptr<Dialogs> native_;
    std::size_t used_ = 0;
    std::mutex log_mutex_;
};

}  // namespace

std::string question_text(const QuestionRequest& req) {
    std::string text = req.message;
    // Empty parts add no separator: message "Open?" with subject "/a" and nothing else gives
    // "Open?", a blank line, then "/a".
    for (const std::string* part : {&req.subject, &req.second_words, &req.second_subject, &req.detail})
        if (!part->empty()) text += (text.empty() ? "" : "\n\n") + *part;
    return text;
}

std::unique_ptr<Dialogs> make_scripted_dialogs(std::string script_path, std::unique_ptr<Dialogs> native) {
    return std::make_unique<ScriptedDialogs>(std::move(script_path), std::move(native));
}

}  // namespace rizu
