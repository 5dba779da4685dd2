/*
 * Connects the command line, the window's events and the end of the process. A document argument
 * is found by its ending, checked for being openable and announced to the page. A close request
 * either goes to the page as a question, when the guard reports unsaved text, or starts a delayed
 * exit; the window's destruction exits at once. Process endings go through ShutdownOps, so the
 * hooks themselves can run without ending the process.
 */
#include "shell/hooks.hpp"

#include "shell/args.hpp"

#include "core/utf8.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace rizu {

bool is_supported_document_path(std::string_view path) {
    static constexpr std::array<std::string_view, 10> endings = {
        ".md", ".markdown", ".mdown", ".mkd", ".mkdn", ".mdwn", ".mdtxt", ".mdtext", ".qvlt", ".txt"};
    for (std::string_view e : endings) {
        // The size test must come first: for a shorter path the subtraction would wrap around and
        // substr would throw.
        if (path.size() >= e.size() && path.substr(path.size() - e.size()) == e) return true;
    }
    return false;
}

std::optional<std::string> first_document_arg(const std::vector<std::string>& args) {
    // Index 0 is the program's own path, not a document.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (is_supported_document_path(args[i])) return args[i];
    }
    return std::nullopt;
}

std::optional<std::string> document_path_refusal(std::string_view path) {
    // The lossy conversion replaces invalid bytes, so a text it leaves unchanged is valid UTF-8.
    if (utf8_lossy(path) == path) {
        // Named from the folder the program started in (with_documents_named_from) unless that
        // folder was gone: a name still relative then names no file anywhere.
        if (path.empty() || path.front() == '/' || !start_folder().empty()) return std::nullopt;
        return "The folder RizuRazede was started in no longer exists, so \"" + std::string(path) + "\" cannot be opened";
    }
    const std::size_t cut = path.rfind('/');
    const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    // If the last component is valid text, the bad bytes must lie before it: "caf\xE9/a.md" blames
    // the folder, "docs/caf\xE9.md" the file.
    const bool name_is_text = utf8_lossy(name) == name;
    return std::string(name_is_text ? "This file's folder name" : "This file's name") +
           " is not valid UTF-8, so it cannot be opened: " + utf8_escaped(path);
}

std::optional<std::string> openable_document_arg(const std::vector<std::string>& args) {
    std::optional<std::string> doc = first_document_arg(args);
    if (doc && document_path_refusal(*doc)) return std::nullopt;
    return doc;
}

void setup_open_file(const std::vector<std::string>& args, const EmitFn& emit) {
    if (std::optional<std::string> doc = openable_document_arg(args)) {
        try {
            emit("open-file", json(*doc));
        } catch (...) {
            // A failure to send is ignored; start-up goes on.
        }
    }
}

void terminate_process(int status) {
    // _exit does not flush the stdio buffers, so output still waiting in them would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

void exit_after_cleanup_delay() {
    std::this_thread::sleep_for(std::chrono::seconds(0) + std::chrono::nanoseconds(500'000'000));
    terminate_process(0);
}

ShutdownOps process_shutdown_ops() {
    return ShutdownOps{
        [] {
            try {
                // Nothing joins this thread, and destroying a joinable std::thread would call
                // std::terminate, hence the detach.
                std::thread(exit_after_cleanup_delay).detach();
            } catch (const std::system_error&) {
                std::fputs("fatal error: failed to spawn thread\n", stderr);
                // Without the thread no delayed exit would come, so the process ends here with
                // status 101.
                terminate_process(101);
            }
        },
        [](int status) { terminate_process(status); },
    };
}

bool on_main_window_event(std::string_view label, WindowEvent event, const EmitFn& emit,
                          const ShutdownOps& ops, const CloseGuard* guard) {
    if (label != "main") return false;
    switch (event) {
        case WindowEvent::CloseRequested:
            if (guard && guard->unsaved.load()) {
                try {
                    emit("close-requested", nullptr);
                } catch (...) {
                    // Nobody heard it: the unsaved text matters more than this close.
                }
                // True holds the window open even when the send failed, so unsaved text is not
                // dropped unasked.
                return true;
            }
            try {
                emit("app-cleanup", nullptr);
            } catch (...) {
                // Ignored: shut-down goes on.
            }
            // The exit now comes from whichever is first: this thread after its delay, or the
            // Destroyed event.
            ops.start_cleanup_thread();
            break;  // the close is not held back
        case WindowEvent::Destroyed:
            ops.exit_process(0);
            break;
        case WindowEvent::Other:
            break;
    }
    return false;
}

void on_page_ended(std::string_view label, PageEnd why, Dialogs* dialogs, const std::function<void()>& reload,
                   const ShutdownOps& ops, CloseGuard* guard) {
    if (label != "main") return;
    // Cleared before the question appears: the page that would have handled a held-back close is
    // gone.
    if (guard) guard->unsaved.store(false);
    QuestionRequest question;
    question.kind = "error";
    question.title = "RizuRazede";
    question.message = std::string(why == PageEnd::OutOfMemory
                                       ? "The editor ran out of memory and was stopped, and the window is now empty."
                                       : "The editor stopped unexpectedly and the window is now empty.") +
                       " Changes that were not saved are lost.\n\nReload the editor?";
    question.yes_label = "Reload";
    question.no_label = "Quit";
    // With no dialogs to ask through, the page is simply loaded again.
    if (!dialogs) {
        reload();
        return;
    }
    // The callback holds copies of both functions, so it does not depend on the caller's
    // references when the answer arrives.
    dialogs->ask(question, [reload, exit = ops.exit_process](bool again) {
        if (again) reload();
        else exit(0);
    });
}

}  // namespace rizu
