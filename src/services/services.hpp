// The services the interface may call ("plugin:<service>|<command>"), each registering its
// commands in the one registry (services/registry.hpp). Free of GTK: the parts that need a
// display come in through Dialogs and WindowOps (platform/).
#pragma once

#include "core/ipc.hpp"
#include "services/registry.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rizu {

class Dialogs;    // native dialogs (platform/dialogs.hpp)
class WindowOps;  // the main window's controls (platform/window_ops.hpp)
class Trash;      // the desktop's Trash (platform/trash.hpp)
namespace fs {
class FileScope;  // what the file-system service may reach (reach/file_scope.hpp)
}
namespace shell {
class RepoTrust;  // the repositories git may run in (git/git_trust.hpp)
}
struct PageQuestions;  // the native questions a page can bring up (services/page_questions.hpp)

// What the services get from the host that runs them.
struct ServiceEnv {
    EmitFn emit;                                 // event to every listener
    std::function<void(Task)> run_async;         // on the thread pool (unset: run at once)
    Dialogs* dialogs = nullptr;                  // owned by the host
    WindowOps* window = nullptr;                 // owned by the host
    // Where the file-system service puts the documents the page removes or replaces (owned by the
    // host). Unset: such removals and replacements are refused.
    Trash* trash = nullptr;
    // The system opener for shell `open`; the address is appended as its last argument.
    std::vector<std::string> opener = {"xdg-open"};
    // The program that answers git's credential prompts (the program itself in askpass mode);
    // empty: git gets no helper and fails private remotes without asking.
    std::string askpass;
    // The roots the file-system service and git may reach; the dialogs add what the user picks.
    // Unset: the file-system service refuses every path and git reaches no folder.
    std::shared_ptr<fs::FileScope> file_scope;
    // The repositories git may run in; the dialog service's trust question adds to them.
    // Unset: only those git makes in this run.
    std::shared_ptr<shell::RepoTrust> repo_trust;
    // The trust and clone questions: one on screen at a time, none soon after a "no". Unset: one
    // set made for the registry.
    std::shared_ptr<PageQuestions> questions;
};

// Registers every service: fs, shell, path, dialog, window and webview, app, event, resources
// and tray.
void register_services(CommandRegistry& registry, const ServiceEnv& env);

// The scripts the services add to the page, in their order, run in the main frame after the
// bridge: the shell service takes clicked links with target "_blank" to its `open`, the dialog
// service takes window.alert to its `message`.
std::vector<std::string> service_page_scripts();

// The registry of the services (pool work through env.run_async); the program adds its own
// commands to it.
std::unique_ptr<CommandRegistry> make_service_registry(ServiceEnv env);

// The services kept in this folder's files beside fs, shell and path.
// What the user picks in an open or save dialog is granted in `scope` (when set): a folder for
// good (kept across runs), a file with its folder for this run. `trust_repository` {path,
// language?} asks the user whether to trust the repository around a folder the page may reach
// (named by that folder or by the repository's top), in the interface language of that code, and
// records a yes in `trust`; it answers whether the repository is trusted. The question is shown
// only as `asking` allows (none: a set of its own).
void register_dialog_service(CommandRegistry& registry, Dialogs* dialogs,
                             std::shared_ptr<fs::FileScope> scope = nullptr,
                             std::shared_ptr<shell::RepoTrust> trust = nullptr,
                             std::shared_ptr<PageQuestions> asking = nullptr);
void register_window_service(CommandRegistry& registry, WindowOps* window);
void register_app_service(CommandRegistry& registry, EmitFn emit);

}  // namespace rizu
