#include "services/shell_service.hpp"

#include "core/utf8.hpp"
#include "core/json_args.hpp"
#include "reach/file_scope.hpp"
#include "git/git_guard.hpp"
#include "git/git_programs.hpp"
#include "git/git_trust.hpp"
#include "git/shown_addresses.hpp"
#include "git/trust_question.hpp"
#include "platform/dialogs.hpp"
#include "services/page_questions.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace rizu::shell {
namespace {
// Cuts standard error into pieces that end after a line end ("\r" ends git's progress lines), so
// no piece ends inside a line or a character. What has no line end yet waits for more, unless it
// grows past kMaxHeld.
class LinePieces {
public:
    static constexpr std::size_t kMaxHeld = 64 * 1024;

    // The text to send now (empty: nothing yet).
    std::string take(std::string_view piece) {
        held_.append(piece);
        std::size_t end = held_.find_last_of("\r\n");
        std::size_t cut = end == std::string::npos ? 0 : end + 1;
        if (cut == 0 && held_.size() > kMaxHeld) {
            cut = held_.size();
            // Not inside a character: back off over continuation bytes to the start of the last one.
            std::size_t lead = cut;
            while (lead > 0 && cut - lead < 4 && (static_cast<unsigned char>(held_[lead - 1]) & 0xC0) == 0x80) --lead;
            if (lead > 0 && static_cast<unsigned char>(held_[lead - 1]) >= 0xC0) cut = lead - 1;
        }
        std::string out = held_.substr(0, cut);
        held_.erase(0, cut);
        return out;
    }
    // Whatever is left at the end.
    std::string rest() { return std::exchange(held_, {}); }

private:
    std::string held_;
};

// What execute answers for a program that ran, with no credential in an address it prints:
// git's messages and the addresses it names (the origin as the user's settings rewrite it,
// "From"/"To" lines). Standard output that is the repository's own text (`own_text`: subjects,
// names, paths) is shown as git wrote it; git adds no address there.
json answer_of(const ProcessOutput& r, bool own_text) {
    std::string out = utf8_lossy(r.out);
    return json{{"code", r.code ? json(*r.code) : json(nullptr)},
                {"signal", r.signal ? json(*r.signal) : json(nullptr)},
                {"stdout", own_text ? std::move(out) : without_credentials(out)},
                {"stderr", without_credentials(utf8_lossy(r.err))}};
}

// The program the scope names `program`: what runs ("cmd", found on PATH) and whether it takes
// arguments. Throws std::runtime_error when the scope names no such program.
struct Scoped {
    std::string cmd;
    bool args_allowed = false;
};
Scoped scoped_program(const std::string& program, const acl::Permit& permit) {
    Scoped out;
    bool permitted = acl::scope_permits(permit, [&](const json& entry) {
        if (!entry.is_object() || entry.value("name", "") != program) return false;
        if (entry.value("sidecar", false)) return false;  // nothing ships with the program
        out.cmd = entry.value("cmd", "");
        auto a = entry.find("args");
        out.args_allowed = a != entry.end() && a->is_boolean() && a->get<bool>();
        return !out.cmd.empty();
    });
    if (!permitted) throw std::runtime_error("program not allowed on the configured shell scope: " + program);
    return out;
}

// What of a network address names the server git contacts: the scheme, the user part, the host
// and the port ("scheme://user@host:port"), or the part before the ":" of "user@host:path"; the
// scheme and host in small letters.
std::string server_of(std::string_view address) {
    std::size_t end = address.find("://");
    end = end == std::string_view::npos ? address.find(':') : address.find_first_of("/?#", end + 3);
    std::string server(address.substr(0, end));
    const std::size_t at = server.rfind('@');
    const std::size_t scheme = server.find("://");
    for (std::size_t i = 0; i < server.size(); ++i) {
        const bool user = at != std::string::npos && i <= at && (scheme == std::string::npos || i > scheme + 2);
        if (!user) server[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(server[i])));
    }
    return server;
}

// The address git sends a clone of `address` to, after the user's url.<base>.insteadOf settings.
std::string address_git_uses(const std::string& address, const fs::FileScope& scope) {
    const GitProgram found = git_program(scope);
    Environment env = git_environment({});
    env.emplace_back("PATH", found.path);
    ProcessOutput r = run_process({found.git, "ls-remote", "--get-url", address}, std::string("/"), env, false);
    std::string out = r.out.substr(0, r.out.find('\n'));
    return r.code == 0 && !out.empty() ? out : address;
}

// The question for an execute that is a git clone the guard lets pass, in the language the call
// names; nullopt for any other call. Throws the guard's refusal: no question for a refused call.
// The question names the folder the clone makes, resolved, and `args` then names it so; `folder` keeps the folder
// that holds it open: the clone makes the folder the user said yes to, or nothing.
std::optional<QuestionRequest> clone_question_for(InvokeArgs& args, const acl::Permit& permit,
                                                  const fs::FileScope& scope, std::shared_ptr<CloneFolder>& folder) {
    const Scoped scoped = scoped_program(arg_string(args, "execute", "program"), permit);
    if (scoped.cmd != "git") return std::nullopt;
    const std::vector<std::string> argv = arg_string_list(args, "execute", "args", true);
    const auto clone = clone_call(argv);
    if (!clone) return std::nullopt;
    json options = arg_opt_object(args, "execute", "options");
    auto cwd = option_string(options, "execute", "options", "cwd");
    if (auto refusal = git_call_refusal(argv, cwd, scope)) throw std::runtime_error(*refusal);
    const std::string language = option_string(options, "execute", "options", "language").value_or("en");
    folder = std::make_shared<CloneFolder>(clone_folder(clone->target, cwd, scope));
    args.value["args"][clone->target_at] = folder->path;
    // The question shows where git goes: a settings rule that sends the address to another server
    // or signs in there as the user (a token in the rule) is not the page's to use.
    std::string sent = clone->address;
    if (!local_path(clone->address)) {
        sent = address_git_uses(clone->address, scope);
        if (server_of(sent) != server_of(clone->address))
            throw std::runtime_error("git call refused: your git settings (url.<base>.insteadOf) send the address " +
                                     clone->address + " to another server or sign in there as you (" +
                                     without_credentials(sent) + "): clone it yourself if you meant to");
    }
    return clone_question(sent, folder->path, language);
}

}  // namespace

bool RunningStreams::claim(const std::string& id) {
    std::lock_guard lock(mutex_);
    return running_.try_emplace(id).second;
}

void RunningStreams::started(const std::string& id, pid_t group) {
    std::lock_guard lock(mutex_);
    auto it = running_.find(id);
    if (it == running_.end()) return;
    it->second.group = group;
    if (it->second.stop_asked) ::kill(-group, SIGTERM);
}

void RunningStreams::release(const std::string& id) {
    std::lock_guard lock(mutex_);
    running_.erase(id);
}

bool RunningStreams::stop(const std::string& id) {
    // Under the lock: an entry is released before its program is reaped, so its group id cannot
    // have passed to another process.
    std::lock_guard lock(mutex_);
    auto it = running_.find(id);
    if (it == running_.end()) return false;
    if (it->second.group > 0) {
        ::kill(-it->second.group, SIGTERM);
    } else {
        it->second.stop_asked = true;  // not started yet: ended as soon as it is
    }
    return true;
}

bool may_open(std::string_view address) {
    static const std::regex rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(address.begin(), address.end(), rule);
}

json open(const InvokeArgs& args, const std::vector<std::string>& opener) {
    std::string address = arg_string(args, "open", "path");
    if (!may_open(address)) throw std::runtime_error("address not allowed to be opened: " + address);
    std::vector<std::string> argv = opener;
    argv.push_back(address);
    start_detached(argv);
    return nullptr;
}

json execute(const InvokeArgs& args, const acl::Permit& permit, const fs::FileScope& scope, RepoTrust& trust,
             const std::string& askpass, const StreamSink& sink, const CloneFolder* asked) {
    std::string program = arg_string(args, "execute", "program");
    std::vector<std::string> argv_tail = arg_string_list(args, "execute", "args", true);
    json options = arg_opt_object(args, "execute", "options");
    auto cwd = option_string(options, "execute", "options", "cwd");
    auto stream_id = option_string(options, "execute", "options", "streamId");
    if (stream_id && stream_id->empty()) throw arg_error("execute", "options", "field streamId: an empty text");

    // The program must be named by the scope; it runs as the scope's "cmd" found on PATH.
    const Scoped scoped = scoped_program(program, permit);
    std::string cmd = scoped.cmd;
    if (!argv_tail.empty() && !scoped.args_allowed)
        throw std::runtime_error("arguments not allowed for the program " + program);

    std::vector<std::pair<std::string, std::string>> env;
    if (auto e = options.find("env"); e != options.end() && !e->is_null()) {
        if (!e->is_object()) throw arg_error("execute", "options", "field env: " + invalid_type(*e, "a map"));
        for (auto it = e->begin(); it != e->end(); ++it) {
            if (!it.value().is_string())
                throw arg_error("execute", "options", "field env: " + invalid_type(it.value(), "a string"));
            env.emplace_back(it.key(), it.value().get<std::string>());
        }
    }
    const bool git = cmd == "git";
    GitLaunch launch;
    if (git) {
        // Only what the git features ask for, with a fixed environment (no prompt on a terminal
        // nobody sees, only the ordinary transports), started in the very folder judged.
        if (auto refusal = git_call_refusal(argv_tail, cwd, scope)) throw std::runtime_error(*refusal);
        launch = git_launch(argv_tail, cwd, scope, trust, asked);
        env = git_environment(env, askpass);
        env.insert(env.end(), launch.env.begin(), launch.env.end());
        argv_tail = launch.args;
        // git by its absolute path, and a PATH of folders no page can place a program in.
            const GitProgram found = git_program(scope);
        cmd = found.git;
        env.emplace_back("PATH", found.path);
    } else {
        env.emplace_back("GIT_TERMINAL_PROMPT", "0");
        if (cwd && !cwd->empty()) {
            std::error_code ec;
            if (!std::filesystem::is_directory(*cwd, ec))
                throw std::runtime_error("working folder \"" + *cwd + "\" is not a folder");
        }
    }

    std::vector<std::string> added;  // settings the judgement of programs adds to each run
    if (!launch.programs_query.empty()) {
        auto ask = [&](const std::vector<std::string>& args) {
            std::vector<std::string> query{cmd};
            query.insert(query.end(), args.begin(), args.end());
            ProcessOutput named = run_process(query, cwd, env, false, ProcessWatch{}, launch.folder.get());
            return GitAnswer{named.code, std::move(named.out)};
        };
        const char* home = std::getenv("HOME");
        added = programs_judged(launch.programs, launch.programs_query, ask, scope, home ? home : "");
        argv_tail.insert(argv_tail.begin(), added.begin(), added.end());
    }
    // Asked of git before the call, in the same folder, environment and settings (in the C
    // locale), and judged before anything changes: what a commit takes, and which branch a push
    // or pull acts on (none, when HEAD is detached: symbolic-ref then answers 1).
    auto ask_first = [&](const std::vector<std::string>& query) {
        std::vector<std::string> asked{cmd};
        asked.insert(asked.end(), added.begin(), added.end());
        asked.insert(asked.end(), query.begin(), query.end());
        auto query_env = env;
        query_env.emplace_back("LC_ALL", "C");
        return run_process(asked, cwd, query_env, false, ProcessWatch{}, launch.folder.get());
    };
    if (!launch.staged.empty()) {
        ProcessOutput listed = ask_first(launch.staged);
        if (listed.code != 0) throw std::runtime_error("git call refused: the staged files could not be listed: " + listed.err);
        judge_staged(launch, listed.out, scope);
    }
    if (!launch.branch_query.empty()) judge_branch(launch, ask_first(launch.branch_query).out);
    std::vector<std::string> argv{cmd};
    bool instead = false;  // the status in a commit's place: nothing to commit
    if (!launch.nothing_to_commit.empty()) {
        std::vector<std::string> check{cmd};
        check.insert(check.end(), launch.nothing_to_commit.begin(), launch.nothing_to_commit.end());
        instead = run_process(check, cwd, env, false, ProcessWatch{}, launch.folder.get()).code == 0;
        if (instead) argv_tail = launch.status_instead;
    }
    argv.insert(argv.end(), argv_tail.begin(), argv_tail.end());
    ProcessOutput r;
    if (stream_id && sink.streams) {
        const std::string& id = *stream_id;
        if (!sink.streams->claim(id)) throw std::runtime_error("stream id \"" + id + "\" is already in use");
        LinePieces pieces;
        auto send = [&](const std::string& text) {
            if (text.empty() || !sink.emit) return;
            try {
                sink.emit("git-output", json{{"id", id}, {"text", without_credentials(utf8_lossy(text))}});
            } catch (const std::exception&) {
                // A listener's failure does not stop the program.
            }
        };
        bool released = false;
        auto release = [&] {
            if (!std::exchange(released, true)) sink.streams->release(id);
        };
        ProcessWatch watch{[&](pid_t pid) { sink.streams->started(id, pid); },
                           [&](std::string_view piece) { send(pieces.take(piece)); },
                           [&] {
                               send(pieces.rest());
                               release();
                           }};
        try {
            r = run_process(argv, cwd, env, !git, watch, launch.folder.get());
        } catch (...) {
            release();
            throw;
        }
    } else {
        r = run_process(argv, cwd, env, !git, ProcessWatch{}, launch.folder.get());
    }
    if (instead && r.code == 0) r.code = 1;  // as git's own commit answers
    if (git) r.err = explained_error(launch, r.err);
    // A repository the user made in the program is theirs: git may work in it. Only the ".git"
    // git made in the folder the shell made, whatever was renamed to its path meanwhile.
    if (launch.made.valid()) {
        if (r.code == 0 && launch.trust_made) trust.trust_made(launch.made.get(), launch.made_path);
        if (r.code != 0 && launch.made_parent.valid())
            ::unlinkat(launch.made_parent.get(), launch.made_name.c_str(), AT_REMOVEDIR);  // only if still empty
    }
    return answer_of(r, git && launch.own_text);
}

json kill(const InvokeArgs& args, RunningStreams& streams) {
    std::string id = arg_string(args, "kill", "streamId");
    if (!streams.stop(id)) throw std::runtime_error("no running program has the stream id \"" + id + "\"");
    return nullptr;
}

void register_service(CommandRegistry& registry, std::vector<std::string> opener, std::string askpass, EmitFn emit,
                      std::shared_ptr<const fs::FileScope> scope, std::shared_ptr<RepoTrust> trust, CloneAsking asking) {
    if (!scope) scope = std::make_shared<fs::FileScope>();  // no roots: git reaches no folder
    if (!trust) trust = std::make_shared<RepoTrust>();     // nothing kept: only what git makes here
    if (!asking.questions) asking.questions = std::make_shared<PageQuestions>();
    auto streams = std::make_shared<RunningStreams>();
    // The call itself, on the thread pool.
    auto pooled = [askpass = std::move(askpass), streams, emit = std::move(emit), scope, trust,
                   run_async = asking.run_async](std::shared_ptr<ServiceCall> call, std::shared_ptr<CloneFolder> asked) {
        Task run = [=] {
            answer_errors(call->respond, [&] {
                call->respond(Answer::success(execute(call->args, call->permit, *scope, *trust, askpass,
                                                      StreamSink{streams.get(), emit}, asked.get())));
            });
        };
        if (run_async) run_async(std::move(run));
        else run();
    };
    // On the main thread, where the questions live: a clone first asks the user, and only a yes
    // lets it start (and make its folder); whatever the page does, it cannot answer.
    auto ask_or_run = [pooled, scope, asking](ServiceCall& c) {
        auto call = std::make_shared<ServiceCall>(c);
        std::shared_ptr<CloneFolder> folder;
        auto question = clone_question_for(call->args, c.permit, *scope, folder);
        if (!question) return pooled(call, nullptr);
        PageQuestions& questions = *asking.questions;
        if (!asking.dialogs) throw std::runtime_error("git call refused: a clone asks the user first, and no question can be shown");
        if (questions.open) throw std::runtime_error(kQuestionOpen);
        if (const long long left = questions.pause_left())
            throw std::runtime_error("a repository was refused just now: the clone can be asked for again in " +
                                     std::to_string(left) + " seconds");
        questions.open = PageQuestions::About::Clone;
        asking.dialogs->ask(*question, [call, pooled, folder, questions = asking.questions](bool yes) {
            questions->answered(yes);
            if (!yes) return call->respond(Answer::failure(kCloneCancelled));
            pooled(call, folder);
        });
    };
    registry.add("shell", "execute", RunOn::Main, [ask_or_run](ServiceCall& c) {
        // What a refusal quotes reaches the page with no credential in an address (what git
        // says is cleaned by answer_of).
        c.respond = [respond = std::move(c.respond)](Answer a) {
            if (!a.ok) a.error = without_credentials(a.error);
            respond(std::move(a));
        };
        answer_errors(c.respond, [&] { ask_or_run(c); });
    });
    registry.add("shell", "kill", RunOn::Main, answering([streams](ServiceCall& c) { return kill(c.args, *streams); }));
    registry.add("shell", "open", RunOn::Main,
                 answering([opener = std::move(opener)](ServiceCall& c) { return open(c.args, opener); }));
}

}  // namespace rizu::shell
