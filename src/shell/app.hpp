// run(): the application builder and the order in which the shell is put together.
#pragma once

#include "context/config.hpp"
#include "platform/host.hpp"
#include "shell/args.hpp"
#include "core/assets.hpp"
#include "reach/file_scope.hpp"
#include "services/registry.hpp"
#include "shell/commands.hpp"
#include "shell/hooks.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace rizu {

using ProgramCommands = std::function<void(CommandRegistry& registry, CommandEnv env)>;
// Answers true to hold a close request back (the window stays).
using WindowEventHook =
    std::function<bool(std::string_view label, WindowEvent event, const EmitFn& emit, const ShutdownOps& ops)>;
using SetupHook = std::function<void(const std::vector<std::string>& args, const EmitFn& emit)>;
// The page of a window ended; `reload` loads it again.
using PageEndedHook = std::function<void(std::string_view label, PageEnd why, Dialogs* dialogs,
                                         const std::function<void()>& reload, const ShutdownOps& ops)>;
using HostFactory = std::function<std::unique_ptr<WebHost>()>;

class App;

// Collects what the application is made of; build() puts it together.
class AppBuilder {
public:
    explicit AppBuilder(CommandLine command_line);

    // The one OAuth state; an error when one is already managed.
    std::optional<std::string> manage(std::shared_ptr<oauth::OAuthManagerState> state);
    // Registers the program's own commands beside the services.
    AppBuilder& program_commands(ProgramCommands commands);
    AppBuilder& on_window_event(WindowEventHook hook);
    AppBuilder& setup(SetupHook hook);
    AppBuilder& on_page_ended(PageEndedHook hook);

    // The application, or the error that kept it from being built.
    std::variant<std::unique_ptr<App>, std::string> build(AppContext context, std::unique_ptr<WebHost> host);

private:
    friend class App;
    CommandLine command_line_;
    std::shared_ptr<oauth::OAuthManagerState> oauth_state_;
    ProgramCommands program_commands_;
    std::vector<WindowEventHook> window_event_hooks_;
    SetupHook setup_;
    PageEndedHook page_ended_;
};

// Builds the context on a thread with an 8 MiB stack and waits for it. On failure writes the
// reason to standard error and gives nothing; `thread_failed` tells which failure it was.
struct ContextOutcome {
    std::optional<AppContext> context;
    bool thread_failed = false;
    std::string error;
};
ContextOutcome build_context_on_thread(const AssetTable& assets);

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// The folder in the user's home where the interface keeps its AI settings.
inline constexpr std::string_view kHomeSettingsFolder = ".rizurazede";

// What the page may reach through the file-system service when the program starts: the
// application's data folder, its settings folder in the home folder, the folders the user picked
// on earlier runs (kept in the shell's own configuration folder, which the page never reaches) and
// the document named on the command line `args`.
std::shared_ptr<fs::FileScope> initial_file_scope(const std::vector<std::string>& args);

// The window as the shell creates it: the web view's developer tools only for automation or when
// RIZU_DEVTOOLS=1 is set, never in an ordinary run.
WindowConfig window_for_run(WindowConfig window, bool automation);

// The whole program: assembles the shell in order and runs the event loop. Returns the loop's
// exit code; fatal errors end the process with status 101.
int run(CommandLine command_line, const AssetTable& assets, const HostFactory& make_host);

}  // namespace rizu
