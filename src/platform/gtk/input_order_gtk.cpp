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
// web view that took keys since its last wait is held, with all input to the watched views after
// it, until the engine's key queue is empty; then what was held goes on in its order. A press
// with no key before it passes at once.
//
// The key queue is empty once the page, asked twice in a row, has received no key event between
// the two questions. Messages to the page are handled in the order they were sent: a key queued
// when the first answer came back is sent on before the second question (the engine sends the
// next key as soon as the page says it handled one, and that word comes ahead of the answer), so
// the page would receive it before it answers the second. The page's half counts the key events
// it receives, in a script world of its own added to the main frame at document start. Nothing
// goes into the key queue for this, so an input method, which sees every key first and may keep
// one (an open dead key), cannot hold input; and the wait ends when the page has handled the keys
// before the press, however long its thread stays busy: it holds the press no longer than the
// engine holds those keys.
//
// What was held goes on as GDK gave it. GDK follows the second and third press of a double or
// triple click with an event of its own that says so, and the engine drops such a press when that
// event is next in GDK's queue. A held press whose double- or triple-press event follows it is
// therefore put back into GDK's queue together with that event, and the rest waits until both
// came through.
#include "platform/gtk/parts_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rizu {
namespace {

// The page's half lives in a script world of its own: the page neither sees nor changes it.
constexpr const char* kWorld = "rizu-input-order";

// Counts the key events the page receives: a listener on the window, before any of the page's own.
constexpr std::string_view kCounterScript = R"JS((() => {
  let seen = 0;
  const count = (event) => { if (event.isTrusted) seen += 1; };
  addEventListener('keydown', count, true);
  addEventListener('keyup', count, true);
  globalThis.keyEventsSeen = () => seen;
})();
)JS";

// The question: how many key events the page has received (-1 where the count is not there).
constexpr const char* kQuestion = "typeof keyEventsSeen === 'function' ? keyEventsSeen() : -1";

// Marks an event this handler put back into GDK's queue; GDK gives the field 0 or 1.
constexpr gint8 kPutBack = 0x40;

struct Watched {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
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

// `next` is the double- or triple-press event GDK made of the press `press`.
bool completes(const GdkEvent* press, const GdkEvent* next) {
    return press->type == GDK_BUTTON_PRESS && (next->type == GDK_2BUTTON_PRESS || next->type == GDK_3BUTTON_PRESS) &&
           next->button.window == press->button.window && next->button.button == press->button.button;
}

class InputOrder {
public:
    static InputOrder& get() {
        static InputOrder* one = new InputOrder();  // lives as long as the display's event handler
        return *one;
    }

    void watch(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* ucm) {
        std::string source(kCounterScript);
        WebKitUserScript* script = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
                                                                    nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);
        g_signal_connect(view, "load-changed", G_CALLBACK(&InputOrder::on_load_changed), nullptr);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(&InputOrder::on_terminated), nullptr);
        g_signal_connect(view, "destroy", G_CALLBACK(&InputOrder::on_view_destroyed), nullptr);
        watched_.push_back(Watched{GTK_WIDGET(window), view});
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
        if (!is_key(event) && !is_pointer(event)) return nullptr;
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
        if (event->any.send_event & kPutBack) {
            // Its turn came before it was put back: it goes on, and the rest after it.
            event->any.send_event &= ~kPutBack;
            gtk_main_do_event(event);
            if (put_back_ > 0 && --put_back_ == 0) pump();
            return;
        }
        Watched* w = target(event);
        if (!w) {
            gtk_main_do_event(event);
        } else if (waiting_ || put_back_ || !held_.empty()) {
            held_.push_back(gdk_event_copy(event));
        } else if (!starts_wait(event, *w)) {
            gtk_main_do_event(event);  // straight from GDK's queue: what follows it is still there
        }
    }

    // Input whose turn it is goes on unless it is a press after keys: that one waits for them.
    bool starts_wait(GdkEvent* event, Watched& w) {
        if (is_key(event)) {
            typed_into_ = w.view;
            return false;
        }
        if (!is_press(event) || typed_into_ != w.view) return false;
        typed_into_ = nullptr;
        held_.push_front(gdk_event_copy(event));
        waiting_ = w.view;
        ++round_;
        last_seen_.reset();
        ask();
        return true;
    }

    // Hands on what was held, in its order, until a press has to wait again.
    void pump() {
        while (!waiting_ && !put_back_ && !held_.empty()) {
            GdkEvent* event = held_.front();
            held_.pop_front();
            Watched* w = target(event);
            if (w && starts_wait(event, *w)) {
                gdk_event_free(event);
                return;
            }
            if (!held_.empty() && completes(event, held_.front())) {
                GdkEvent* multi = held_.front();
                held_.pop_front();
                put_back(event);
                put_back(multi);
                return;
            }
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
    }

    void put_back(GdkEvent* event) {
        event->any.send_event |= kPutBack;
        gdk_event_put(event);
        gdk_event_free(event);
        ++put_back_;
    }

    // Handed on from the main loop, not from inside the engine's message delivery.
    void pump_soon() {
        if (pump_queued_) return;
        pump_queued_ = true;
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer self_ptr) -> gboolean {
                auto* self = static_cast<InputOrder*>(self_ptr);
                self->pump_queued_ = false;
                self->pump();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    void ask() {
        webkit_web_view_evaluate_javascript(waiting_, kQuestion, -1, kWorld, nullptr, nullptr, &InputOrder::on_answer,
                                            GUINT_TO_POINTER(round_));
    }

    static void on_answer(GObject* source, GAsyncResult* result, gpointer round) {
        InputOrder& self = get();
        auto* view = WEBKIT_WEB_VIEW(source);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, &error);
        if (error) g_error_free(error);
        const bool answered = value != nullptr;
        const double seen = answered && jsc_value_is_number(value) ? jsc_value_to_double(value) : -1;
        if (value) g_object_unref(value);
        if (self.waiting_ != view || GPOINTER_TO_UINT(round) != self.round_) return;  // a wait that ended
        if (!answered || (self.last_seen_ && *self.last_seen_ == seen)) {
            self.end_wait();  // no key between two answers, or a page that cannot answer
        } else {
            self.last_seen_ = seen;
            self.ask();
        }
    }

    void end_wait() {
        waiting_ = nullptr;
        ++round_;
        pump_soon();
    }

    // The page that would answer is gone or going: nothing waits for it.
    void page_gone(WebKitWebView* view) {
        if (typed_into_ == view) typed_into_ = nullptr;
        if (waiting_ == view) end_wait();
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
    // The view that took keys since its last wait.
    WebKitWebView* typed_into_ = nullptr;
    // The view whose key queue a held press waits for; input to the watched views waits in `held_`.
    WebKitWebView* waiting_ = nullptr;
    // Input to the watched views not handed on yet, in its order.
    std::deque<GdkEvent*> held_;
    // Events put back into GDK's queue that have not come through again; the rest waits for them.
    unsigned put_back_ = 0;
    // Counts the waits; an answer names the wait it belongs to.
    guint round_ = 0;
    // The page's count of key events at the last answer in this wait.
    std::optional<double> last_seen_;
    bool pump_queued_ = false;
    bool installed_ = false;
};

}  // namespace

void keep_input_order(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* ucm) {
    InputOrder::get().watch(window, view, ucm);
}

}  // namespace rizu
