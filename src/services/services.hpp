// The services the interface may call ("plugin:<service>|<command>"), behind the permission
// tables. Free of GTK: the parts that need a display come in through Dialogs and WindowOps.
#pragma once

#include "core/ipc.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rizu {

class Dialogs;    // native dialogs (platform/dialogs.hpp)
class WindowOps;  // the main window's controls (platform/window_ops.hpp)

// What the services get from the host that runs them.
struct ServiceEnv {
    EmitFn emit;                                 // event to every listener
    std::function<void(Task)> run_async;         // on the thread pool (unset: run at once)
    Dialogs* dialogs = nullptr;                  // owned by the host
    WindowOps* window = nullptr;                 // owned by the host
    // The system opener for shell `open`; the address is appended as its last argument.
    std::vector<std::string> opener = {"xdg-open"};
};

class PluginRouter {
public:
    virtual ~PluginRouter() = default;
    // Judges and serves one request named "plugin:<service>|<command>" from the window
    // `window_label`. Called on the main thread; answers once through `respond`, possibly later
    // and from another thread. `args` is taken by value: move it in, file contents can be large.
    virtual void invoke(const std::string& window_label, const std::string& command,
                        InvokeArgs args, Responder respond) = 0;
};

std::unique_ptr<PluginRouter> make_plugin_router(ServiceEnv env);

// GTK implementations, created by the backend once the main window exists (`gtk_window` is a
// GtkWindow*, `web_view` the WebKitWebView it shows). Dialogs honour RIZU_TEST_DIALOGS.
std::unique_ptr<Dialogs> make_gtk_dialogs(void* gtk_window);
std::unique_ptr<WindowOps> make_gtk_window_ops(void* gtk_window, void* web_view);

}  // namespace rizu
