// GTK 3 + WebKitGTK 4.1 backend of the web-view host: windows, the private scheme (assets and
// the bridge's binary road), the script message channel with reply, event delivery, navigation
// policy and the automation hook.
#include "platform/gtk/host_gtk.hpp"

#include "context/config.hpp"
#include "core/utf8.hpp"
#include "platform/bridge.hpp"
#include "platform/gtk/parts_gtk.hpp"
#include "platform/window_fit.hpp"


#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/stat.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace rizu {
namespace {

// The work area (logical pixels) of the monitor a new window opens on: the one at the given
// position, else the one under the pointer, else the primary one.
std::optional<WorkArea> work_area_for(std::optional<WindowPoint> at) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = nullptr;
    if (at) {
        monitor = gdk_display_get_monitor_at_point(display, at->x, at->y);
    } else if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
        if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
    }
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle r{};
    gdk_monitor_get_workarea(monitor, &r);
    return WorkArea{r.x, r.y, r.width, r.height};
}

const auto kStart = std::chrono::steady_clock::now();
// Memory the page's script engine sizes its heap for (256 MB; see GtkHost::init_impl).
constexpr const char* kScriptHeapMemory = "268435456";
// glibc's allocator: blocks from 128 KiB on mapped on their own, free memory above that at the
// heap's top returned (its starting values, which otherwise grow with the largest block freed).
constexpr const char* kPageMallocTunables = "glibc.malloc.mmap_threshold=131072:glibc.malloc.trim_threshold=131072";

// The folder "page-extension" beside the program's executable, or empty where it is missing.
std::string page_extension_dir() {
    g_autofree char* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (!exe) return {};
    g_autofree char* dir = g_path_get_dirname(exe);
    g_autofree char* pages = g_build_filename(dir, "page-extension", nullptr);
    return g_file_test(pages, G_FILE_TEST_IS_DIR) ? std::string(pages) : std::string();
}

bool env_flag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::string_view(v) != "0";
}

// A folder of ours, created when missing, readable by its owner only.
std::string private_dir(const char* base, const std::string& identifier) {
    std::string dir = std::string(base) + "/" + identifier;
    g_mkdir_with_parents(dir.c_str(), 0700);
    chmod(dir.c_str(), 0700);
    return dir;
}

// WebKit streams a scheme response to the page in reads of at most 8 KiB, one message each.
// A piece of 4 KiB or more travels through a shared-memory mapping of its own, which costs
// several times the copy; smaller pieces ride inside the message. So every answer, the page's
// own files as well as the answers to calls (which may be whole files), is handed out in pieces
// just under that size: a 10 MB file reaches the page about five times sooner, and the page's
// code at start about a tenth of a second sooner (measured with WebKitGTK 2.50).
constexpr gsize kInlinePiece = 4000;

struct PieceStream {
    GMemoryInputStream parent;
};
struct PieceStreamClass {
    GMemoryInputStreamClass parent;
};

G_DEFINE_TYPE(PieceStream, piece_stream, G_TYPE_MEMORY_INPUT_STREAM)

gssize (*memory_stream_read)(GInputStream*, void*, gsize, GCancellable*, GError**) = nullptr;

gssize piece_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                         GError** error) {
    return memory_stream_read(stream, buffer, std::min(count, kInlinePiece), cancellable, error);
}

void piece_stream_class_init(PieceStreamClass* klass) {
    GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
    memory_stream_read = input->read_fn;
    input->read_fn = piece_stream_read;
}

void piece_stream_init(PieceStream*) {}

GInputStream* piece_stream_new(GBytes* bytes) {
    auto* stream = G_INPUT_STREAM(g_object_new(piece_stream_get_type(), nullptr));
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
    return stream;
}

class GtkHost final : public WebHost {
public:
    ~GtkHost() override {
        for (auto& w : windows_) {
            if (w->ucm) g_object_unref(w->ucm);
        }
        if (context_) g_object_unref(context_);
    }

protected:
    std::optional<std::string> init_impl() override {
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = std::getenv("DISPLAY");
            return std::string("failed to initialize gtk: cannot open display ") + (display ? display : "(unset)");
        }
        log_startup_ = env_flag("RIZU_LOG_STARTUP");
        // Without a DRM device (no GPU, a virtual display) WebKit's DMA-BUF renderer paints
        // nothing; the older path works there. A value set by the user is kept.
        if (!g_file_test("/dev/dri", G_FILE_TEST_IS_DIR)) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
        // The page's script engine sizes its heap headroom by the machine's memory; an editor
        // with one page does not need gigabytes of headroom. Sized as for a small machine, the
        // web process holds ~40 MB less garbage with no measurable cost in typing. Read by the
        // web process when it starts; a value set by the user is kept.
        setenv("JSC_forceRAMSize", kScriptHeapMemory, 0);
        // Its top optimising tier holds much compiled code for little gain here: the page's hot
        // code (the Markdown parser in the preview's worker) runs in short bursts. Without it the
        // web process holds 10-30 MB less; typing and the first preview measured the same or
        // faster, and a whole 1 MB document renders in the background slightly slower.
        setenv("JSC_useFTLJIT", "false", 0);
        // The C allocator of the page's processes raises its thresholds for returning memory when a
        // large block is freed (an export's page bitmaps), and from then on keeps tens of MB freed
        // by the page for good. With the thresholds fixed at their starting values it gives them
        // back: 40 MB less held after an export. A value set by the user is kept.
        setenv("GLIBC_TUNABLES", kPageMallocTunables, 0);

        const std::string& id = options().identifier;
        std::string data_dir = private_dir(g_get_user_data_dir(), id);
        std::string cache_dir = private_dir(g_get_user_cache_dir(), id);
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        // One page, no back-forward cache to keep: the smallest cache model.
        webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        // Our module in the page's process (page/page_extension.cpp), built beside the program.
        // Without it the program works the same, holding more memory after an export.
        if (std::string pages = page_extension_dir(); !pages.empty())
            webkit_web_context_set_web_extensions_directory(context_, pages.c_str());

        std::string scheme(kAppScheme);
        webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkHost::on_scheme_request, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

        if (options().automation) {
            webkit_web_context_set_automation_allowed(context_, TRUE);
            g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkHost::on_automation_started), this);
        }

        if (const Icon* icon = options().default_icon) {
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         Icon::kWidth, Icon::kHeight, Icon::kWidth * 4, nullptr,
                                                         nullptr);
            gtk_window_set_default_icon(pixbuf);
            g_object_unref(pixbuf);
        }
        return std::nullopt;
    }

    std::optional<std::string> create_window_impl(const WindowConfig& c) override {
        auto w = std::make_unique<Window>();
        w->host = this;
        w->label = c.label;

        w->ucm = webkit_user_content_manager_new();
        std::string channel(kBridgeChannel);
        if (!webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm, channel.c_str(),
                                                                                   nullptr)) {
            return "could not register the script message channel";
        }
        std::string signal = "script-message-with-reply-received::" + channel;
        g_signal_connect(w->ucm, signal.c_str(), G_CALLBACK(&GtkHost::on_script_message), w.get());
        for (const std::string& script : main_frame_scripts()) add_main_frame_script(w->ucm, script);

        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_enable_developer_extras(settings, c.devtools);
        webkit_settings_set_enable_javascript(settings, !c.javascript_disabled);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        if (env_flag("RIZU_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
        if (c.user_agent) webkit_settings_set_user_agent(settings, c.user_agent->c_str());
        // WebKitGTK has no zoom shortcuts of its own, so "zoomHotkeysEnabled" false needs no
        // handler; with it true a key handler would have to be added here.

        w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                               w->ucm, "settings", settings, "is-controlled-by-automation",
                                               options().automation ? TRUE : FALSE, nullptr));
        g_object_unref(settings);

        GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        w->window = win;
        gtk_window_set_title(win, c.title.c_str());
        std::optional<WindowPoint> at;
        if (c.x && c.y) at = WindowPoint{static_cast<int>(*c.x), static_cast<int>(*c.y)};
        const WindowFit fit = fit_window({static_cast<int>(c.width), static_cast<int>(c.height)}, at,
                                         {static_cast<int>(c.min_width.value_or(0)), static_cast<int>(c.min_height.value_or(0))},
                                         work_area_for(at));
        gtk_window_set_default_size(win, fit.size.width, fit.size.height);
        if (fit.position) gtk_window_move(win, fit.position->x, fit.position->y);
        if (c.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
        GdkGeometry geometry{};
        int hints = 0;
        if (c.min_width || c.min_height) {
            geometry.min_width = static_cast<int>(c.min_width.value_or(0));
            geometry.min_height = static_cast<int>(c.min_height.value_or(0));
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (c.max_width || c.max_height) {
            geometry.max_width = static_cast<int>(c.max_width.value_or(G_MAXSHORT));
            geometry.max_height = static_cast<int>(c.max_height.value_or(G_MAXSHORT));
            hints |= GDK_HINT_MAX_SIZE;
        }
        if (hints) gtk_window_set_geometry_hints(win, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
        gtk_window_set_resizable(win, c.resizable);
        gtk_window_set_decorated(win, c.decorations);
        gtk_window_set_deletable(win, c.closable);
        gtk_window_set_keep_above(win, c.always_on_top);
        gtk_window_set_keep_below(win, c.always_on_bottom);
        gtk_window_set_skip_taskbar_hint(win, c.skip_taskbar);
        gtk_window_set_accept_focus(win, c.focusable);
        if (c.maximized) gtk_window_maximize(win);
        if (c.fullscreen) gtk_window_fullscreen(win);
        // "dragDropEnabled": the web view keeps GTK's drag-and-drop; a dropped file that would
        // navigate the page away is refused by the navigation policy below.

        g_signal_connect(win, "delete-event", G_CALLBACK(&GtkHost::on_delete), w.get());
        g_signal_connect(win, "destroy", G_CALLBACK(&GtkHost::on_destroy), w.get());
        g_signal_connect(win, "configure-event", G_CALLBACK(&GtkHost::on_other_event), w.get());
        g_signal_connect(win, "focus-in-event", G_CALLBACK(&GtkHost::on_other_event), w.get());
        g_signal_connect(win, "focus-out-event", G_CALLBACK(&GtkHost::on_other_event), w.get());
        g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkHost::on_decide_policy), w.get());
        g_signal_connect(w->view, "close", G_CALLBACK(&GtkHost::on_view_close), w.get());
        g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkHost::on_load_changed), w.get());
        g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&GtkHost::on_web_process_terminated), w.get());

        gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));
        keep_input_order(win, w->view, w->ucm);
        w->start_uri = app_url_for(c.url);
        webkit_web_view_load_uri(w->view, w->start_uri.c_str());
        if (c.visible) {
            gtk_widget_show_all(GTK_WIDGET(win));
            if (c.focus) gtk_window_present(win);
        }
        windows_.push_back(std::move(w));
        return std::nullopt;
    }

    ServiceParts service_parts_impl(const std::string& label) override {
        Window* w = find(label);
        if (!w) return {};
        if (!w->dialogs) w->dialogs = make_gtk_dialogs(w->window, options().automation);
        if (!w->window_ops) w->window_ops = make_gtk_window_ops(w->window, w->view);
        if (!trash_) trash_ = make_gio_trash();
        return ServiceParts{w->dialogs.get(), w->window_ops.get(), trash_.get()};
    }

    int run_impl() override {
        // First thing the loop does; a driver asking for the window earlier triggers it too.
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer self) -> gboolean {
                static_cast<GtkHost*>(self)->ready_once();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        gtk_main();
        return 0;
    }

    void reload_impl(const std::string& label) override {
        if (Window* w = find(label)) webkit_web_view_load_uri(w->view, w->start_uri.c_str());
    }

    void wake_impl() override {
        g_main_context_invoke(
            nullptr,
            [](gpointer self) -> gboolean {
                static_cast<GtkHost*>(self)->drain();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    void emit_impl(const std::string& event, const std::string& payload_json) override {
        std::string name = utf8_lossy(event);
        for (auto& w : windows_) {
            GVariantBuilder args;
            g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(name.c_str()));
            g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
            call_in_page(*w, emit_function_body(), g_variant_builder_end(&args));
        }
    }

    void answer_impl(const std::string& window_label, const std::string& token, const std::string& id,
                     const std::string& envelope) override {
        Window* w = find(window_label);
        if (!w) return;
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&args, "{sv}", "token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&args, "{sv}", "id", g_variant_new_string(id.c_str()));
        g_variant_builder_add(&args, "{sv}", "reply", g_variant_new_string(envelope.c_str()));
        call_in_page(*w, answer_function_body(), g_variant_builder_end(&args));
    }

private:
    struct Window {
        GtkHost* host = nullptr;
        std::string label;
        GtkWindow* window = nullptr;
        WebKitWebView* view = nullptr;
        WebKitUserContentManager* ucm = nullptr;
        std::string start_uri;
        bool handed_to_driver = false;
        std::unique_ptr<Dialogs> dialogs;
        std::unique_ptr<WindowOps> window_ops;
    };

    void ready_once() {
        if (ready_) return;
        ready_ = true;
        handlers().ready();
    }

    Window* find(const std::string& label) {
        for (auto& w : windows_) {
            if (w->label == label) return w.get();
        }
        return nullptr;
    }

    Window* find(const WebKitWebView* view) {
        for (auto& w : windows_) {
            if (view && w->view == view) return w.get();
        }
        return nullptr;
    }

    // Calls a function of `body` with `args` (a floating a{sv}) in the window's page, when it
    // shows the app; nothing of the engine's is kept past the call's end, and no page, nothing done.
    static void call_in_page(Window& w, std::string_view body, GVariant* args) {
        const char* uri = w.view ? webkit_web_view_get_uri(w.view) : nullptr;
        if (!uri || !is_app_url(uri)) {
            g_variant_unref(g_variant_ref_sink(args));
            return;
        }
        webkit_web_view_call_async_javascript_function(
            w.view, body.data(), static_cast<gssize>(body.size()), args, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer) {
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
                if (value) g_object_unref(value);
                if (error) g_error_free(error);  // no page to receive it: dropped
            },
            nullptr);
    }

    static void add_main_frame_script(WebKitUserContentManager* ucm, const std::string& source) {
        std::string pattern = std::string(kAppOrigin) + "/*";
        const char* allow[] = {pattern.c_str(), nullptr};
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);
    }

    // rizu://localhost/<path>: handed to the shared host as text and bytes; answered once.
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
        auto* self = static_cast<GtkHost*>(self_ptr);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const char* path = webkit_uri_scheme_request_get_path(request);
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        auto header = [headers](const char* name) -> std::optional<std::string> {
            const char* v = headers ? soup_message_headers_get_one(headers, name) : nullptr;
            return v ? std::optional<std::string>(v) : std::nullopt;
        };
        SchemeRequest r;
        r.uri = uri ? uri : "";
        r.path = path ? path : "";
        r.method = method ? method : "";
        r.origin = header("Origin");
        r.call = header(std::string(kCallHeader).c_str());
        if (Window* w = self->find(webkit_uri_scheme_request_get_web_view(request))) {
            r.window_label = w->label;
            const char* page = webkit_web_view_get_uri(w->view);
            r.page_uri = page ? page : "";
        }
        r.read_body = [request](std::string& data) -> std::optional<std::string> {
            GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
            if (!body) return std::nullopt;
            constexpr gsize kPiece = 1 << 20;
            GError* error = nullptr;
            for (;;) {
                std::size_t have = data.size();
                data.resize(have + kPiece);
                gsize got = 0;
                gboolean ok = g_input_stream_read_all(body, data.data() + have, kPiece, &got, nullptr, &error);
                data.resize(have + got);
                if (!ok || got < kPiece) break;
            }
            g_object_unref(body);
            if (!error) return std::nullopt;
            std::string text = error->message;
            g_error_free(error);
            return text;
        };
        g_object_ref(request);
        self->serve_scheme(std::move(r), [request](SchemeResponse answer) {
            if (answer.found) {
                finish_with(request, answer.status, std::move(answer.body), answer.content_type.c_str(),
                            answer.call_answer);
            } else {
                GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, answer.body.c_str());
                webkit_uri_scheme_request_finish_error(request, error);
                g_error_free(error);
            }
            g_object_unref(request);
        });
    }

    // Answers a request on the private scheme with `body`. An answer to a call (`call_answer`)
    // is never cached and carries its type in its own headers, where the page can read it.
    static void finish_with(WebKitURISchemeRequest* request, int status, std::string body, const char* type,
                            bool call_answer) {
        auto* owned = new std::string(std::move(body));
        GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                   [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
        GInputStream* stream = piece_stream_new(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : nullptr);
        if (call_answer) {
            SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
            soup_message_headers_append(headers, "Cache-Control", "no-store");
            soup_message_headers_append(headers, "Content-Type", type);
            webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        } else {
            webkit_uri_scheme_response_set_content_type(response, type);
        }
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // One call from a page on the script channel: handed to the shared host as text, and replied
    // to before this handler returns (with the answer, or with the note that it comes later), in
    // the script context the message came in. The engine may drop that context once it is idle,
    // so nothing of it is kept for later.
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer window_ptr) {
        auto* w = static_cast<Window*>(window_ptr);
        std::optional<std::string> message;
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            message = text;
            g_free(text);
        }
        const char* uri = webkit_web_view_get_uri(w->view);
        std::string text = w->host->serve_message(w->label, uri ? uri : "", std::move(message));
        JSCValue* reply_value = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
        webkit_script_message_reply_return_value(reply, reply_value);
        g_object_unref(reply_value);
        return TRUE;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (allow_navigation(uri ? uri : "(none)")) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer window_ptr) {
        auto* w = static_cast<Window*>(window_ptr);
        // TRUE holds the close back (unsaved changes: the interface asks first); FALSE lets it go on.
        return w->host->handlers().window_event(w->label, WindowEvent::CloseRequested) ? TRUE : FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer window_ptr) {
        auto* w = static_cast<Window*>(window_ptr);
        w->host->handlers().window_event(w->label, WindowEvent::Destroyed);
    }

    static gboolean on_other_event(GtkWidget*, GdkEvent*, gpointer window_ptr) {
        auto* w = static_cast<Window*>(window_ptr);
        w->host->handlers().window_event(w->label, WindowEvent::Other);
        return FALSE;
    }

    // window.close() or a driver's "close window": the same road as the title bar's close.
    static void on_view_close(WebKitWebView*, gpointer window_ptr) {
        gtk_window_close(static_cast<Window*>(window_ptr)->window);
    }

    // The page's process ended (it crashed or ran out of memory): the view is blank until the
    // page is loaded again. An end the program asked for itself is not reported.
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer window_ptr) {
        auto* w = static_cast<Window*>(window_ptr);
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !w->host->handlers().page_ended) return;
        w->host->handlers().page_ended(
            w->label, reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageEnd::OutOfMemory : PageEnd::Crashed);
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window_ptr) {
        auto* w = static_cast<Window*>(window_ptr);
        if (event != WEBKIT_LOAD_FINISHED) return;
#ifdef __GLIBC__
        // Serving the page's start-up files (decompressed on pool threads) leaves free memory in
        // the allocator's arenas; give it back once they have been fetched.
        g_timeout_add_seconds(3, [](gpointer) -> gboolean { malloc_trim(0); return G_SOURCE_REMOVE; }, nullptr);
#endif
        if (!w->host->log_startup_) return;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kStart);
        std::fprintf(stderr, "rizu: page loaded %s after %lld ms\n", webkit_web_view_get_uri(view),
                     static_cast<long long>(ms.count()));
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
        auto* self = static_cast<GtkHost*>(self_ptr);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, self->options().app_name.c_str());
        unsigned major = 0, minor = 0, micro = 0;
        std::sscanf(self->options().app_version.c_str(), "%u.%u.%u", &major, &minor, &micro);
        webkit_application_info_set_version(info, major, minor, micro);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkHost::on_create_web_view), self);
    }

    // The driver's browsing context is the main window's web view.
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self_ptr) {
        auto* self = static_cast<GtkHost*>(self_ptr);
        self->ready_once();
        Window* w = self->find("main");
        if (w && !w->handed_to_driver) {
            w->handed_to_driver = true;
            return w->view;
        }
        return nullptr;
    }

    WebKitWebContext* context_ = nullptr;
    bool log_startup_ = false;
    bool ready_ = false;
    std::vector<std::unique_ptr<Window>> windows_;
    std::unique_ptr<Trash> trash_;
};

}  // namespace

std::unique_ptr<WebHost> make_gtk_host() { return std::make_unique<GtkHost>(); }

}  // namespace rizu
