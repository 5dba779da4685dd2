// The dialog service: message, open and save, answered when the user responds. Runs on the main
// thread, where the native dialogs live.
#include "core/json_args.hpp"
#include "platform/dialogs.hpp"
#include "reach/file_scope.hpp"
#include "git/git_trust.hpp"
#include "services/services.hpp"
#include "git/trust_question.hpp"
#include "services/page_questions.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace rizu {
namespace {

std::vector<DialogFilter> read_filters(const json& options, std::string_view cmd) {
    std::vector<DialogFilter> out;
    auto it = options.find("filters");
    if (it == options.end() || it->is_null()) return out;
    if (!it->is_array()) throw arg_error(cmd, "options", "field filters: " + invalid_type(*it, "a sequence"));
    for (const auto& f : *it) {
        if (!f.is_object() || !f.value("name", json()).is_string() || !f.value("extensions", json()).is_array())
            throw arg_error(cmd, "options", "field filters: each filter needs a name and a list of extensions");
        DialogFilter filter{f["name"].get<std::string>(), {}};
        for (const auto& e : f["extensions"]) {
            if (!e.is_string()) throw arg_error(cmd, "options", "field filters: " + invalid_type(e, "a string"));
            filter.extensions.push_back(e.get<std::string>());
        }
        out.push_back(std::move(filter));
    }
    return out;
}

// The answer of an open or save dialog: null when cancelled, a path, or a list of them. What the
// user picked becomes reachable through the file-system service before the page hears of it.
DialogDone paths_answer(Responder respond, bool many, bool folders, std::shared_ptr<fs::FileScope> scope) {
    return [respond = std::move(respond), many, folders, scope = std::move(scope)](DialogResult r) {
        if (!r.error.empty()) return respond(Answer::failure(r.error));
        if (r.paths.empty()) return respond(Answer::success(nullptr));
        if (scope) {
            for (const std::string& p : r.paths) {
                if (p.empty() || p[0] != '/') continue;
                if (folders) scope->grant_folder_kept(p);
                else scope->grant_file(p);
            }
        }
        respond(Answer::success(many ? json(r.paths) : json(r.paths.front())));
    };
}

}  // namespace

void register_dialog_service(CommandRegistry& registry, Dialogs* dialogs, std::shared_ptr<fs::FileScope> scope,
                             std::shared_ptr<shell::RepoTrust> trust, std::shared_ptr<PageQuestions> asking) {
    if (!asking) asking = std::make_shared<PageQuestions>();
    auto with_dialogs = [dialogs](auto body) {
        return [dialogs, body](ServiceCall& c) {
            if (!dialogs) throw std::runtime_error("dialogs are not available");
            body(*dialogs, c);
        };
    };
    registry.add("dialog", "message", RunOn::Main, with_dialogs([](Dialogs& d, ServiceCall& c) {
        MessageRequest req;
        req.message = arg_string(c.args, c.command, "message");
        req.title = arg_opt_string(c.args, c.command, "title");
        req.kind = arg_opt_string(c.args, c.command, "kind").value_or("info");
        d.message(req, [respond = c.respond](DialogResult r) {
            respond(r.error.empty() ? Answer::success() : Answer::failure(r.error));
        });
    }));
    registry.add("dialog", "open", RunOn::Main, with_dialogs([scope](Dialogs& d, ServiceCall& c) {
        json options = arg_opt_object(c.args, c.command, "options");
        OpenRequest req;
        req.title = option_string(options, c.command, "options", "title");
        req.directory = option_bool(options, c.command, "options", "directory").value_or(false);
        req.multiple = option_bool(options, c.command, "options", "multiple").value_or(false);
        req.filters = read_filters(options, c.command);
        req.default_path = option_string(options, c.command, "options", "defaultPath");
        d.open(req, paths_answer(c.respond, req.multiple, req.directory, scope));
    }));
    registry.add("dialog", "save", RunOn::Main, with_dialogs([scope](Dialogs& d, ServiceCall& c) {
        json options = arg_opt_object(c.args, c.command, "options");
        SaveRequest req;
        req.title = option_string(options, c.command, "options", "title");
        req.filters = read_filters(options, c.command);
        req.default_path = option_string(options, c.command, "options", "defaultPath");
        d.save(req, paths_answer(c.respond, false, false, scope));
    }));
    // Only the user answers: the page names a folder, the question and its answer are native. The
    // answer holds for the repository that stood there when the question was asked: one put in its
    // place while the question was up is not trusted.
    registry.add("dialog", "trust_repository", RunOn::Main, with_dialogs([scope, trust, asking](Dialogs& d, ServiceCall& c) {
        const std::string path = arg_string(c.args, c.command, "path");
        // The page names its language by code only; the words are the program's own.
        const std::string language = arg_opt_string(c.args, c.command, "language").value_or("en");
        if (!trust) throw std::runtime_error("repository trust is not available");
        if (path.find('\0') != std::string::npos) throw std::runtime_error("the path holds a NUL character");
        if (!scope) throw std::runtime_error("forbidden path: \"" + path + "\"");
        // The repository around a folder the user opened, its top found from that folder.
        const auto repo = trust->repository_around(*scope, path);
        if (!repo) throw std::runtime_error("\"" + path + "\" is not inside a git repository");
        if (trust->trusted(*repo)) return c.respond(Answer::success(true));
        if (auto why = shell::RepoTrust::untrustable(*repo))
            throw std::runtime_error("the repository \"" + *repo + "\" cannot be trusted: " + *why);
        if (asking->open == PageQuestions::About::Clone) throw std::runtime_error(kQuestionOpen);
        if (asking->open) {
            if (asking->subject != *repo) throw std::runtime_error("another repository's trust question is open: answer it first");
            asking->sharing.push_back(c.respond);
            return;
        }
        if (const long long left = asking->pause_left())
            throw std::runtime_error("the repository was refused just now: it can be asked about again in " +
                                     std::to_string(left) + " seconds");
        const auto taken = shell::RepoTrust::identity_of(*repo);
        if (!taken) throw std::runtime_error("\"" + path + "\" is not inside a git repository");
        asking->open = PageQuestions::About::Trust;
        asking->subject = *repo;
        d.ask(trust_question(*repo, language), [respond = c.respond, trust, asking, taken = *taken](bool yes) {
            Answer answer = Answer::success(false);
            if (yes && trust->trust_if_unchanged(taken)) answer = Answer::success(true);
            else if (yes) answer = Answer::failure("the folder changed while the trust question was shown: nothing was trusted");
            auto sharing = std::exchange(asking->sharing, {});
            asking->answered(yes);
            respond(answer);
            for (const Responder& r : sharing) r(answer);
        });
    }));
}

}  // namespace rizu
