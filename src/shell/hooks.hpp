// The window-event hook, the setup hook and the document test they share with the commands.
#pragma once

#include "platform/dialogs.hpp"
#include "platform/host.hpp"
#include "core/ipc.hpp"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rizu {

// True when `path` ends (byte for byte, case-sensitively) with one of the ten document endings.
bool is_supported_document_path(std::string_view path);

// The first argument after the program path that passes the document test, unchanged.
std::optional<std::string> first_document_arg(const std::vector<std::string>& args);

// Why the document path cannot be opened, or nullopt when it can. The interface and the bridge
// carry paths as UTF-8 text, so a path of other bytes is refused: any text standing for it would
// name another file. The refusal shows the path with those bytes escaped (caf\xE9.md).
// A relative path is refused when the folder the program started in no longer exists: the
// command line's names are made absolute against that folder, and one still relative names no
// file anywhere.
std::optional<std::string> document_path_refusal(std::string_view path);

// The first document argument when it can be opened (see document_path_refusal).
std::optional<std::string> openable_document_arg(const std::vector<std::string>& args);

// Sends "open-file" with the first document argument, if there is one and it can be opened.
// Always succeeds.
void setup_open_file(const std::vector<std::string>& args, const EmitFn& emit);

// How the window hook ends the process; replaced in tests.
struct ShutdownOps {
    std::function<void()> start_cleanup_thread;  // detached thread running exit_after_cleanup_delay
    std::function<void(int)> exit_process;       // ends the process at once
};

// The real ones: a detached std::thread (fatal "failed to spawn thread" when it cannot start)
// and an immediate exit that runs no destructors.
ShutdownOps process_shutdown_ops();

// Set by the interface ("set_unsaved_changes") while its document has changes not yet saved:
// a close request then waits for the interface's own question instead of ending the program.
struct CloseGuard {
    std::atomic<bool> unsaved{false};
};

// Reacts to an event of the window `label`: only the window labelled exactly "main" counts.
// Close requested: "app-cleanup" (null) to every listener, then the cleanup thread; destroyed:
// exit with status 0. Everything else: nothing.
// While `guard` says the document is unsaved, a close request is held back instead: only
// "close-requested" (null) is sent, and the answer is true (the window must stay).
bool on_main_window_event(std::string_view label, WindowEvent event, const EmitFn& emit,
                          const ShutdownOps& ops, const CloseGuard* guard = nullptr);

// The page of the window `label` ended while the window stayed (its process crashed or ran out
// of memory), leaving the window blank. For the window "main": says so in a native question and
// offers to load the page again (`reload`) or to end the program (status 0). The unsaved state
// the page had reported went with it, so `guard` is cleared either way.
void on_page_ended(std::string_view label, PageEnd why, Dialogs* dialogs, const std::function<void()>& reload,
                   const ShutdownOps& ops, CloseGuard* guard = nullptr);

// Body of the shut-down thread: sleeps 500 ms, then ends the process with status 0.
[[noreturn]] void exit_after_cleanup_delay();

// Flushes standard output and error, then ends the process without running destructors.
[[noreturn]] void terminate_process(int status);

}  // namespace rizu
