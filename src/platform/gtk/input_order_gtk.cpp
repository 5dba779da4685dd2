// Keys and clicks reach the page in the order the user gave them.
//
// The engine hands the page one key at a time: the next key leaves the window's process only
// once the page has handled the one before it, and until then waits in a queue of its own.
// Pointer events go on another road and are handed over at once. So while the page's thread is
// busy (a frame being laid out, a loaded machine), typed keys pile up in that queue, and a click
// made after them reaches the page first: it opens a dialog or submits a form, and the keys
// typed before it land in the dialog or after the form was read.
//
// Here every event the display sends passes through one handler before GTK's own. A press on a
// web view that took keys since its last fence is held, and a fence key goes into the engine's
// key queue behind those keys; the page's listener (a script added to the main frame at document
// start) swallows it and says so. Then the held press, and whatever input came after it, goes on
// in its order. A press with no key before it passes at once. A page that gives no answer (it is
// loading, or an input method kept the fence key) holds nothing longer than kFenceWaitMs.
#include "platform/gtk/parts_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace rizu {
namespace {

constexpr const char* kFenceChannel = "rizuInputFence";
// The longest input waits for a page's answer to a fence.
constexpr guint kFenceWaitMs = 5000;

// The fence key: F24 with no key of the keyboard behind it. The engine gives the page no name for
// it ("Unidentified" as key and code) and 135, F24's key code; a real F24 key has a code of its own.
constexpr guint kFenceKeyval = GDK_KEY_F24;

// Added to the main frame at document start: its listener comes before any of the page's own.
constexpr std::string_view kFenceScript = R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.rizuInputFence;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  window.addEventListener('keydown', function (event) {
    if (!event.isTrusted || event.keyCode !== 135 || event.key !== 'Unidentified' || event.code !== 'Unidentified') return;
    event.preventDefault();
    event.stopImmediatePropagation();
    post('fence');
  }, true);
  post('ready');
})();
)JS";

struct Watched {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // The page's listener is there (it said so since the page last started loading).
    bool listening = false;
};

bool is_key(const GdkEvent* e) { return e->type == GDK_KEY_PRESS || e->type == GDK_KEY_RELEASE; }

bool is_pointer(const GdkEvent* e) {
    switch (e->type) {
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_MOTION_NOTIFY:
        case GDK_SCROLL:
        case GDK_ENTER_NOTIFY:
        case GDK_LEAVE_NOTIFY:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL:
            return true;
        default:
            return false;
    }
}

bool is_press(const GdkEvent* e) { return e->type == GDK_BUTTON_PRESS || e->type == GDK_TOUCH_BEGIN; }

class InputOrder {
public:
    static InputOrder& get() {
        static InputOrder* one = new InputOrder();  // lives as long as the display's event handler
        return *one;
    }

    void watch(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* ucm) {
        if (!webkit_user_content_manager_register_script_message_handler(ucm, kFenceChannel)) return;
        std::string signal = std::string("script-message-received::") + kFenceChannel;
        g_signal_connect(ucm, signal.c_str(), G_CALLBACK(&InputOrder::on_message), view);
        std::string source(kFenceScript);
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);
        g_signal_connect(view, "load-changed", G_CALLBACK(&InputOrder::on_load_changed), nullptr);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(&InputOrder::on_terminated), nullptr);
        g_signal_connect(view, "destroy", G_CALLBACK(&InputOrder::on_view_destroyed), nullptr);
        watched_.push_back(Watched{GTK_WIDGET(window), view, false});
        if (!installed_) {
            installed_ = true;
            gdk_event_handler_set(&InputOrder::on_event, this, nullptr);
        }
    }

private:
    static void on_event(GdkEvent* event, gpointer self) { static_cast<InputOrder*>(self)->route(event); }

    // The watched view a piece of input goes to: pointer input on the view itself, keys to its
    // window while the view has the focus there.
    Watched* target(GdkEvent* event) {
        GtkWidget* widget = gtk_get_event_widget(event);
        if (!widget) return nullptr;
        for (Watched& w : watched_) {
            if (is_pointer(event) && widget == GTK_WIDGET(w.view)) return &w;
            if (is_key(event) && gtk_widget_get_toplevel(widget) == w.window &&
                gtk_window_get_focus(GTK_WINDOW(w.window)) == GTK_WIDGET(w.view))
                return &w;
        }
        return nullptr;
    }

    void route(GdkEvent* event) {
        Watched* w = (is_key(event) || is_pointer(event)) ? target(event) : nullptr;
        if (!w) {
            gtk_main_do_event(event);
            return;
        }
        if (fencing_) {
            held_.push_back(gdk_event_copy(event));
            return;
        }
        if (is_key(event)) {
            typed_into_ = w->view;
        } else if (is_press(event) && typed_into_ == w->view && w->listening) {
            typed_into_ = nullptr;
            fencing_ = w->view;
            held_.push_back(gdk_event_copy(event));
            give_up_ = g_timeout_add(kFenceWaitMs, &InputOrder::on_give_up, this);
            if (!send_fence(*w, event)) release_soon();
            return;
        }
        gtk_main_do_event(event);
    }

    // The fence key, into the engine's key queue behind the keys typed before the press.
    static bool send_fence(const Watched& w, const GdkEvent* press) {
        GdkWindow* toplevel = gtk_widget_get_window(w.window);
        if (!toplevel) return false;
        GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
        key->key.window = GDK_WINDOW(g_object_ref(toplevel));
        key->key.send_event = TRUE;
        key->key.time = gdk_event_get_time(press);
        key->key.keyval = kFenceKeyval;
        key->key.string = g_strdup("");
        key->key.hardware_keycode = 0;
        if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(toplevel))) {
            gdk_event_set_device(key, gdk_seat_get_keyboard(seat));
        }
        gtk_widget_event(GTK_WIDGET(w.view), key);
        gdk_event_free(key);
        return true;
    }

    // The page has handled every key before the fence: what was held goes on, in its order. Each
    // event goes through `route` again, so a later press after later keys is fenced in its turn.
    void release() {
        fencing_ = nullptr;
        if (give_up_) g_source_remove(give_up_);
        give_up_ = 0;
        std::deque<GdkEvent*> pending;
        pending.swap(held_);
        while (!pending.empty()) {
            GdkEvent* event = pending.front();
            pending.pop_front();
            if (fencing_) {
                held_.push_back(event);
                continue;
            }
            route(event);
            gdk_event_free(event);
        }
    }

    // Released from the main loop, not from inside the engine's message delivery.
    void release_soon() {
        if (release_queued_ || !fencing_) return;
        release_queued_ = true;
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer self_ptr) -> gboolean {
                auto* self = static_cast<InputOrder*>(self_ptr);
                self->release_queued_ = false;
                if (self->fencing_) self->release();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    // No answer in time: the input goes on as the engine would have taken it.
    static gboolean on_give_up(gpointer self_ptr) {
        auto* self = static_cast<InputOrder*>(self_ptr);
        self->give_up_ = 0;
        self->release_soon();
        return G_SOURCE_REMOVE;
    }

    Watched* find(WebKitWebView* view) {
        auto it = std::find_if(watched_.begin(), watched_.end(), [view](const Watched& w) { return w.view == view; });
        return it == watched_.end() ? nullptr : &*it;
    }

    // The page that would answer a fence is gone or going: nothing waits for it.
    void page_gone(WebKitWebView* view) {
        if (Watched* w = find(view)) w->listening = false;
        if (typed_into_ == view) typed_into_ = nullptr;
        if (fencing_ == view) release_soon();
    }

    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view_ptr) {
        auto* view = static_cast<WebKitWebView*>(view_ptr);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        InputOrder& self = get();
        if (!jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        const std::string_view said(text);
        if (said == "ready") {
            if (Watched* w = self.find(view)) w->listening = true;
        } else if (said == "fence" && self.fencing_ == view) {
            self.release_soon();
        }
        g_free(text);
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
        if (event == WEBKIT_LOAD_STARTED) get().page_gone(view);
    }

    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) { get().page_gone(view); }

    static void on_view_destroyed(GtkWidget* widget, gpointer) {
        InputOrder& self = get();
        auto* view = WEBKIT_WEB_VIEW(widget);
        self.page_gone(view);
        self.watched_.erase(std::remove_if(self.watched_.begin(), self.watched_.end(),
                                           [view](const Watched& w) { return w.view == view; }),
                            self.watched_.end());
    }

    std::vector<Watched> watched_;
    // The view that took keys since its last fence.
    WebKitWebView* typed_into_ = nullptr;
    // The view whose fence key is on its way; input to the watched views waits in `held_`.
    WebKitWebView* fencing_ = nullptr;
    std::deque<GdkEvent*> held_;
    // The bound on the wait for the fence on its way.
    guint give_up_ = 0;
    bool release_queued_ = false;
    bool installed_ = false;
};

}  // namespace

void keep_input_order(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* ucm) {
    InputOrder::get().watch(window, view, ucm);
}

}  // namespace rizu
