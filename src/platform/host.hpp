// The web-view host seam: one small interface whose shared part is written once here (main-loop
// queue, events, responders, and the road of every call: parse -> origin check -> dispatch ->
// reply, plus the private scheme's assets and the navigation rule), and whose platform part is a
// handful of *_impl virtuals implemented by one backend (gtk/host_gtk.cpp) that only passes text
// and bytes. Free of GTK and WebKit; errors are values.
#pragma once

#include "core/ipc.hpp"
#include "platform/bridge.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rizu {

class AssetProvider;
class Dialogs;
class WindowOps;
class Trash;
struct Icon;
struct WindowConfig;

// What a window reports to the shell.
enum class WindowEvent { CloseRequested, Destroyed, Other };

// Why the process that ran a window's page ended while the window stayed.
enum class PageEnd { Crashed, OutOfMemory };

// One call from a page: the calling window's label, the command name and its arguments.
struct WebRequest {
    std::string window_label;
    std::string command;
    InvokeArgs args;
};

// The shell's side, called by the host on the main thread.
struct HostHandlers {
    std::function<void()> ready;                                     // the event loop runs
    std::function<void(WebRequest, Responder)> invoke;               // a page called a command
    // Answers true when a close request must be held back (the window stays open).
    std::function<bool(const std::string& label, WindowEvent)> window_event;
    // The page of a window is gone (its process ended); the window shows nothing until reloaded.
    std::function<void(const std::string& label, PageEnd)> page_ended;
};

struct HostOptions {
    std::string app_name;                    // reported to automation clients
    std::string app_version;
    std::string identifier;                  // names the web-site data folder
    bool automation = false;                 // let WebKitWebDriver drive the window
    std::vector<std::string> page_scripts;   // run in the main frame after the bridge, in order
    const AssetProvider* assets = nullptr;   // serves the private scheme
    const Icon* default_icon = nullptr;      // for windows without an icon of their own
};

// One request on the private scheme (rizu://localhost/...), as the backend received it.
struct SchemeRequest {
    std::string uri;                          // the whole address
    std::string path;                         // its path, percent-encoded ("/" when empty)
    std::string method;
    std::optional<std::string> origin;        // the Origin header
    std::optional<std::string> call;          // the call header of the binary road
    std::string window_label;                 // the window whose view asked; empty for none of ours
    std::string page_uri;                     // the address that view shows; empty when unknown
    // Reads the request's body into `body`; an error text when that fails. Unset: no body.
    std::function<std::optional<std::string>(std::string& body)> read_body;
};

// The backend's answer to a scheme request.
struct SchemeResponse {
    bool found = true;          // false: fail the request as "not found" with `body` as its text
    int status = 200;
    std::string body;
    std::string content_type;
    bool call_answer = false;   // an answer to a call: never cached, its type in its own headers
};

// The native parts that the services need for one window, owned by the host.
struct ServiceParts {
    Dialogs* dialogs = nullptr;
    WindowOps* window = nullptr;
    Trash* trash = nullptr;  // one for the program
};

class WebHost {
public:
    virtual ~WebHost() = default;

    // Prepares the toolkit and the web context. An error text when that is impossible.
    std::optional<std::string> init(HostOptions options, HostHandlers handlers);
    // Creates and shows a window whose page is served from the asset table.
    std::optional<std::string> create_window(const WindowConfig& config) { return create_window_impl(config); }
    // The services' native parts for the window `label` (nulls when it does not exist).
    ServiceParts service_parts(const std::string& label) { return service_parts_impl(label); }
    // Runs the event loop; gives its exit code.
    int run() { return run_impl(); }
    // Loads the window's start page again (after its page ended).
    void reload(const std::string& label) { reload_impl(label); }

    // Any thread: runs `task` on the main loop. Tasks run in the order they were posted,
    // whatever thread posted them (first in, first out).
    void post(Task task);

    // Any thread: sends an event to every listener, native ones first, then the pages, in call
    // order. The payload crosses as data.
    void emit(const std::string& event, const json& payload);

    // Main thread: a native listener of an event.
    void listen(const std::string& event, std::function<void(const json&)> handler);

    // Wraps the delivery of one answer so that it may be called from any thread, at most once;
    // it is carried out on the main loop, in order with the events.
    Responder responder(std::function<void(Answer)> deliver);

protected:
    const HostOptions& options() const { return options_; }
    const HostHandlers& handlers() const { return handlers_; }

    // The scripts every main frame of the app's origin gets, in order: the bridge, then the
    // page scripts of the options.
    std::vector<std::string> main_frame_scripts() const;

    // Main thread: one message posted on the script channel by the page of `window_label`, which
    // shows `page_uri`; nullopt when the message was not text. Gives the reply to make at once:
    // the answer envelope when the answer is already there, else later_reply(id), and the answer
    // goes to the page later through answer_impl (see bridge.hpp). So the reply is always made
    // while the engine's objects that came with the message are valid: the engine may let go of
    // its script context once the handler has returned.
    std::string serve_message(const std::string& window_label, std::string_view page_uri,
                              std::optional<std::string> message);

    // Main thread: a request on the private scheme: an asset, or a call on the binary road.
    // `finish` is called once (possibly later, on the main thread).
    void serve_scheme(SchemeRequest request, std::function<void(SchemeResponse)> finish);

    // Whether a frame may go to `uri`; a refusal is logged.
    static bool allow_navigation(std::string_view uri);

    // Runs every posted task; the backend calls it on the main thread after wake_impl.
    void drain();

    virtual std::optional<std::string> init_impl() = 0;
    virtual std::optional<std::string> create_window_impl(const WindowConfig& config) = 0;
    virtual ServiceParts service_parts_impl(const std::string& label) = 0;
    virtual int run_impl() = 0;
    virtual void reload_impl(const std::string& label) = 0;
    // Any thread: arrange for drain() to run on the main thread.
    virtual void wake_impl() = 0;
    // Main thread: deliver an event to the pages (`payload_json` is the payload's JSON text).
    virtual void emit_impl(const std::string& event, const std::string& payload_json) = 0;
    // Main thread: deliver the answer of call `id` to the page of `window_label`: the function
    // answer_function_body() called with `token` (the bridge's), `id` and `envelope`.
    virtual void answer_impl(const std::string& window_label, const std::string& token, const std::string& id,
                             const std::string& envelope) = 0;

private:
    void dispatch(const std::string& window_label, BridgeCall call, std::function<void(Answer)> deliver);

    HostOptions options_;
    HostHandlers handlers_;
    std::string token_;  // known only to the injected bridge
    unsigned long long calls_ = 0;  // calls on the message channel so far
    std::mutex mutex_;
    std::deque<Task> queue_;
    bool scheduled_ = false;
    bool draining_ = false;
    std::vector<std::pair<std::string, std::function<void(const json&)>>> listeners_;
};

}  // namespace rizu
