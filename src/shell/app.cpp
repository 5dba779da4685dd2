/*
 * Gathers hooks, commands and state in a builder, turns them into one application object around a
 * web host, and runs the host's event loop. Control goes from run() through build() to init(),
 * which hands the host its callbacks; the ready callback then creates the windows and the command
 * registry, and page requests reach that registry through invoke(). The callbacks hold a pointer
 * to the application object, so it must stay at one address while the host can call it. The
 * context is built beforehand on a thread of its own, and a startup failure ends the process.
 */
#include "shell/app.hpp"

#include "oauth/state.hpp"
#include "shell/askpass.hpp"
#include "git/git_trust.hpp"
#include "services/path_service.hpp"
#include "services/services.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace rizu {

namespace {
// Callers count on this not returning: run() uses the context and the application right after its
// checks, with no other way out.
[[noreturn]] void fatal(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    terminate_process(101);
}
}  // namespace

// The running application: owns the host, the thread pool, the OAuth state and the services.
class App {
public:
    // Empties the builder into the members. The pool gets 2 to 4 threads: an unknown processor
    // count, reported as 0, gives 2, and 16 gives 4.
    App(AppBuilder&& b, AppContext context, std::unique_ptr<WebHost> host)
        : command_line_(std::move(b.command_line_)),
          program_commands_(std::move(b.program_commands_)),
          window_event_hooks_(std::move(b.window_event_hooks_)),
          setup_(std::move(b.setup_)),
          page_ended_(std::move(b.page_ended_)),
          context_(std::move(context)),
          host_(std::move(host)),
          pool_(std::clamp(std::thread::hardware_concurrency(), 2u, 4u)) {
        // Read from the member, since the builder's own command line has already been moved away.
        env_.args = command_line_.args;
        env_.oauth_state = std::move(b.oauth_state_);
        env_.oauth = oauth::OAuthEnv{emitter(), &pool_};
    }

    // Describes the application to the host and connects its callbacks; no window or service
    // exists until the host reports ready. An error text from the host goes back to build().
    std::optional<std::string> init() {
        HostOptions options;
        options.app_name = context_.package.name;
        options.app_version = context_.config.version;
        options.identifier = context_.config.identifier;
        options.automation = command_line_.automation;
        options.page_scripts = service_page_scripts();
        // The host gets pointers into context_, not copies, so context_ must stay in place for as
        // long as the host may use them.
        options.assets = &context_.assets;
        options.default_icon = &context_.default_icon;

        HostHandlers handlers;
        handlers.ready = [this] { on_ready(); };
        handlers.invoke = [this](WebRequest r, Responder respond) { invoke(std::move(r), std::move(respond)); };
        handlers.window_event = [this](const std::string& label, WindowEvent e) {
            bool hold = false;
            // The hook stands left of ||, so every hook runs even after an earlier one has held
            // the event. With answers true, false the result is still true; the other order would
            // skip the second hook.
            for (const auto& hook : window_event_hooks_) hold = hook(label, e, emitter(), shutdown_) || hold;
            return hold;
        };
        handlers.page_ended = [this](const std::string& label, PageEnd why) {
            if (!page_ended_) return;
            // `label` is captured by value, so the reload function still names the right window if
            // the hook keeps a copy and calls it later.
            page_ended_(label, why, host_->service_parts(label).dialogs, [this, label] { host_->reload(label); },
                        shutdown_);
        };
        return host_->init(std::move(options), std::move(handlers));
    }

    int run() { return host_->run(); }

private:
    EmitFn emitter() {
        return [this](const std::string& event, const json& payload) { host_->emit(event, payload); };
    }

    // Runs once the host is ready. Windows come first, because the service parts are then asked
    // for by the label "main"; a window that cannot be created ends the process.
    void on_ready() {
        for (const WindowConfig& w : context_.config.windows) {
            if (!w.create) continue;
            if (auto err = host_->create_window(window_for_run(w, command_line_.automation)))
                fatal("error while running rizurazede application: " + *err);
        }
        ServiceParts parts = host_->service_parts("main");
        ServiceEnv env;
        env.emit = emitter();
        // post() queues the task and never runs it inside the call, so the thread that asks for
        // the work is not held up by it.
        env.run_async = [this](Task t) { asio::post(pool_, std::move(t)); };
        env.dialogs = parts.dialogs;
        env.window = parts.window;
        env.trash = parts.trash;
        env.askpass = own_executable();
        env.file_scope = initial_file_scope(command_line_.args);
        // Kept beside the folder grants, in the settings folder the page cannot write.
        if (auto config = paths::base_directory("AppConfig"))
            env.repo_trust = std::make_shared<shell::RepoTrust>(*config + "/trusted-repositories.json");
        // From here on invoke() finds a registry. The program's commands join the services in the
        // same table, and the setup hook comes last, when both are in place.
        registry_ = make_service_registry(env);
        if (program_commands_) program_commands_(*registry_, env_);
        if (setup_) setup_(command_line_.args, emitter());
    }

    void invoke(WebRequest r, Responder respond) {
        // A request that arrives before on_ready() has built the registry still gets an answer,
        // the one for an unknown command, so the page is not left waiting.
        if (!registry_) return respond(Answer::failure(command_not_found(r.command)));
        registry_->invoke(r.window_label, r.command, std::move(r.args), std::move(respond));
    }

    // The order of these members matters, as they are destroyed in reverse: registry_ and env_ go
    // first, then pool_, whose destructor joins its threads while host_ still exists for tasks
    // that emit. context_ stands before host_ because the host was given pointers into it.
    CommandLine command_line_;
    ProgramCommands program_commands_;
    std::vector<WindowEventHook> window_event_hooks_;
    SetupHook setup_;
    PageEndedHook page_ended_;
    AppContext context_;
    std::unique_ptr<WebHost> host_;
    asio::thread_pool pool_;
    CommandEnv env_;
    std::unique_ptr<CommandRegistry> registry_;
    ShutdownOps shutdown_ = process_shutdown_ops();
};

AppBuilder::AppBuilder(CommandLine command_line) : command_line_(std::move(command_line)) {}

std::optional<std::string> AppBuilder::manage(std::shared_ptr<oauth::OAuthManagerState> state) {
    // A second call leaves the first state in place.
    if (oauth_state_) return "state for type 'OAuthManagerState' is already being managed";
    oauth_state_ = std::move(state);
    return std::nullopt;
}

AppBuilder& AppBuilder::program_commands(ProgramCommands commands) {
    program_commands_ = std::move(commands);
    return *this;
}

// Hooks add up here and run in the order given, whereas program_commands, setup and on_page_ended
// keep just the last one.
AppBuilder& AppBuilder::on_window_event(WindowEventHook hook) {
    window_event_hooks_.push_back(std::move(hook));
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::on_page_ended(PageEndedHook hook) {
    page_ended_ = std::move(hook);
    return *this;
}

// A missing host is refused before anything is moved, so the builder is still whole then; past
// that point it is spent, even when init() fails.
std::variant<std::unique_ptr<App>, std::string> AppBuilder::build(AppContext context, std::unique_ptr<WebHost> host) {
    if (!host) return std::string("no web-view host is available");
    auto app = std::make_unique<App>(std::move(*this), std::move(context), std::move(host));
    if (auto err = app->init()) return *err;
    return app;
}

std::shared_ptr<fs::FileScope> initial_file_scope(const std::vector<std::string>& args) {
    std::shared_ptr<fs::FileScope> scope;
    const std::optional<std::string> config = paths::base_directory("AppConfig");
    if (config) {
        scope = std::make_shared<fs::FileScope>(*config + "/file-scope.json", *config);
    } else {
        scope = std::make_shared<fs::FileScope>();
    }
    // The page's own data, the web view's data and cache beside it, and the settings the
    // interface keeps in the home folder: reached, but never moved or removed as a whole.
    if (auto data = paths::base_directory("AppData")) {
        scope->grant_folder(*data);
        scope->hold_settings_folder(*data);
    }
    // The cache folder is held but, unlike the data folder, not granted.
    if (auto cache = paths::base_directory("AppCache")) scope->hold_settings_folder(*cache);
    try {
        const std::string settings = paths::home_dir() + "/" + std::string(kHomeSettingsFolder);
        scope->grant_folder(settings);
        scope->hold_settings_folder(settings);
    } catch (const std::exception&) {
        // No home folder: nothing kept there.
    }
    // Whatever is granted: the folders programs start from, git's settings, hidden links' targets.
    scope->hold_user_places(fs::UserPlaces::from_environment());
    // A relative name is resolved against the current folder. If that fails, the document is left
    // ungranted and the program still starts.
    if (std::optional<std::string> doc = openable_document_arg(args)) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(*doc, ec);
        if (!ec) scope->grant_file(absolute.string());
    }
    return scope;
}

// The configuration must allow the tools as well: with devtools false, neither automation nor the
// variable turns them on. The value must be exactly "1"; "true" does not count.
WindowConfig window_for_run(WindowConfig window, bool automation) {
    const char* flag = std::getenv("RIZU_DEVTOOLS");
    window.devtools = window.devtools && (automation || (flag && std::string_view(flag) == "1"));
    return window;
}

namespace {
// Shared by the two threads without a lock: the new thread writes `outcome`, and the caller reads
// it only after joining.
struct ContextJob {
    const AssetTable* assets;
    ContextOutcome outcome;
};

// An exception must not leave a thread's entry function, which would end the process, so each one
// becomes an error text and `context` stays empty.
void* context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->outcome.context.emplace(build_app_context(*job->assets));
    } catch (const std::exception& e) {
        job->outcome.error = e.what();
    } catch (...) {
        job->outcome.error = "unknown error";
    }
    return nullptr;
}
}  // namespace

ContextOutcome build_context_on_thread(const AssetTable& assets) {
    ContextJob job{&assets, {}};
    pthread_attr_t attr;
    pthread_t thread;
    // The chain stops at the first step that fails, so `started` is true only when there is a
    // thread to join.
    bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kContextStackSize) == 0 &&
                   pthread_create(&thread, &attr, context_thread, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        job.outcome.thread_failed = true;
        job.outcome.error = "unable to create thread with 8MiB stack";
        // Moved explicitly, because a member of a local variable is not moved by a plain return.
        return std::move(job.outcome);
    }
    // `job` lives on this stack, so the thread must be finished before the function returns.
    pthread_join(thread, nullptr);
    return std::move(job.outcome);
}

int run(CommandLine command_line, const AssetTable& assets, const HostFactory& make_host) {
    // 1. The builder with the shell's defaults.
    AppBuilder builder(std::move(command_line));
    // 2. The one OAuth state (the services, with their page scripts, come with the application).
    if (auto err = builder.manage(std::make_shared<oauth::OAuthManagerState>())) fatal(*err);
    // 3. The command table; the interface reports unsaved changes to the close guard.
    auto guard = std::make_shared<CloseGuard>();
    // One guard is shared by this function and the two hooks below, and their copies keep it
    // alive. It is set on the function's own copy of the environment, not on the application's.
    builder.program_commands([guard](CommandRegistry& registry, CommandEnv env) {
        env.close_guard = guard;
        register_program_commands(registry, std::move(env));
    });
    // 4. The window-event hook.
    builder.on_window_event([guard](std::string_view label, WindowEvent e, const EmitFn& emit, const ShutdownOps& ops) {
        return on_main_window_event(label, e, emit, ops, guard.get());
    });
    // 5. The setup hook; a page that ended is offered to be loaded again.
    builder.setup(setup_open_file);
    builder.on_page_ended([guard](std::string_view label, PageEnd why, Dialogs* dialogs,
                                  const std::function<void()>& reload, const ShutdownOps& ops) {
        on_page_ended(label, why, dialogs, reload, ops, guard.get());
    });
    // 6. The context, on a thread with an 8 MiB stack.
    ContextOutcome built = build_context_on_thread(assets);
    // Checked first, since the context is empty after either failure and the next line would name
    // the wrong one.
    if (built.thread_failed) fatal("fatal error: " + built.error);
    if (!built.context) fatal("error: the generated context failed during creation: " + built.error);
    // 7. The application.
    auto app = builder.build(std::move(*built.context), make_host());
    if (auto* err = std::get_if<std::string>(&app)) fatal("error while running rizurazede application: " + *err);
    // 8. The event loop.
    return std::get<std::unique_ptr<App>>(app)->run();
}

}  // namespace rizu
