// Keys and clicks reach the page in the order the user gave them.
//
// The engine hands the page one key at a time: the next key leaves the window's process only
// once the page has handled the one before it, and until then waits in a queue of its own.
// Pointer events take another road with a queue of its own that works the same way. So while the
// page's thread is busy (a frame being laid out, a loaded machine), input piles up in both queues,
// and one kind overtakes the other: a click made after typed keys reaches the page first (it
// opens a dialog or submits a form, and the keys land in the dialog or after the form was read),
// and a key typed after a click lands before it (a double click then a key types the key where the
// first click put the caret, and a key after a click on a button goes wherever the focus was).
//
// Here every event the display sends passes through one handler before GTK's own. Input to a
// watched web view is held, with all input to the watched views after it, when it would overtake:
// a press on a view that took keys since its last wait, and a key to a view that was handed
// button releases the page has not received yet. It waits until the page has received what came
// before it, then what was held goes on in its order. A press with no key before it, and a key
// with no click before it, pass at once.
//
// The page's half counts the input events it receives, in a script world of its own added to the
// main frame at document start, and answers with that count and its count of button releases
// (mouseup). Nothing goes into the engine's queues for this, so an input method, which sees every
// key first and may keep one (an open dead key), cannot hold input; and a wait ends when the page
// has handled what came before, however long its thread stays busy: it holds input no longer than
// the engine holds what it waits for.
// - After keys, the key queue is empty once the page, asked twice in a row, has received no event
//   between the two questions. Messages to the page are handled in the order they were sent: an
//   event queued when the first answer came back is sent on before the second question (the
//   engine sends the next event as soon as the page says it handled one, and that word comes
//   ahead of the answer), so the page would receive it before it answers the second.
// - After clicks, the page has them once its count of releases reaches the releases handed on to
//   it; or, where the page never sees a release (a drag the engine took over), once two answers
//   agree as above, and the count starts again from what the page saw.
//
// An input method that answers keys later (IBus, fcitx in their default mode) takes each key and
// puts a copy back into GDK's queue, marked with a bit of the modifier state of its own, once it
// has decided not to keep it; until then the key is in no queue the page's count can see. Such an
// input method is known by the copies it hands back: from the first one on, the keys handed on
// since the last copy came back are out, and a press after keys also waits for them. Its daemon
// answers the keys in the order it took them, so a copy that comes back answers every key handed on
// before it too, the ones it kept (a composition) with it: a key it keeps holds nothing once a key
// after it (its own release) comes back. The copies that come back go on at once: they are the keys
// handed on before. An input method that answers at once (GTK's own, IBus in its synchronous mode
// or with no daemon to ask) hands nothing back, and there no key is ever out. Only a key the input
// method keeps with none handed back after it (a lone modifier it takes for itself) is out for
// good: that part of the wait ends kInputMethodBoundMs after the last key handed on.
//
// A composition still open when a press comes is ended by the input method as the press reaches
// the view (IBus commits what it shows), and the engine sends the committed text to the page
// through its key queue, where the press, on the other road, overtakes it: the text would land at
// the click. So a press during which the input method ended a composition stops there, before the
// engine takes it, and waits like a press after keys; then it goes on, and the composition has
// nothing left to end. The view's handler for presses runs after the input method's: it is
// connected again each time a composition starts, and the input method connects its own when it
// takes the view.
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
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rizu {
namespace {

// The page's half lives in a script world of its own: the page neither sees nor changes it.
constexpr const char* kWorld = "rizu-input-order";

// Counts the input events the page receives, and the button releases among them: listeners on the
// window, before any of the page's own.
constexpr std::string_view kCounterScript = R"JS((() => {
  let seen = 0;
  let ups = 0;
  const count = (event) => { if (event.isTrusted) seen += 1; };
  for (const type of ['keydown', 'keyup', 'mousedown', 'mousemove', 'contextmenu', 'wheel', 'dragstart', 'dragend', 'drop'])
    addEventListener(type, count, true);
  addEventListener('mouseup', (event) => { if (event.isTrusted) { seen += 1; ups += 1; } }, true);
  globalThis.inputEventsSeen = () => `${seen} ${ups}`;
})();
)JS";

// The question: how many input events and button releases the page has received, as "<events>
// <releases>" (nothing where the count is not there).
constexpr const char* kQuestion = "typeof inputEventsSeen === 'function' ? inputEventsSeen() : null";

// Marks an event this handler put back into GDK's queue; GDK gives the field 0 or 1.
constexpr gint8 kPutBack = 0x40;

// The bit an input method that answers keys later sets on the copy of a key it hands back
// (IBus's forward mask; fcitx's GTK module uses the same bit for the same purpose).
constexpr guint kHandedBack = 1u << 25;

// How long after the last key handed on a press waits for keys out with no copy handed back after
// them: a key not answered by then is one the input method keeps for good. IBus in its default
// mode answers, measured on a machine at load 50: median 4 ms, p99 46 ms, longest 56 ms (1,000
// keys); with 24 more CPU burners: median 20 ms, p95 160 ms, p99 623 ms, longest 628 ms (600 keys).
constexpr gint64 kInputMethodBoundMs = 1500;

struct Watched {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Button releases handed on to the view, and the page's count of those it received, as last
    // heard (both counted from the document's start).
    double ups_handed = 0;
    double ups_seen = 0;
    // The view's handler for presses, connected after the input method's.
    gulong press_handler = 0;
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

// A release the page sees as a mouseup (the engine passes on the first three buttons).
bool is_release(const GdkEvent* e) { return e->type == GDK_BUTTON_RELEASE && e->button.button >= 1 && e->button.button <= 3; }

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
        if (WebKitInputMethodContext* im = webkit_web_view_get_input_method_context(view)) {
            g_signal_connect(im, "preedit-started", G_CALLBACK(&InputOrder::on_composition_started), view);
            g_signal_connect(im, "preedit-finished", G_CALLBACK(&InputOrder::on_composition_ended), nullptr);
            g_signal_connect(im, "committed", G_CALLBACK(&InputOrder::on_composition_ended), nullptr);
        }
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

    Watched* find(WebKitWebView* view) {
        for (Watched& w : watched_)
            if (w.view == view) return &w;
        return nullptr;
    }

    void route(GdkEvent* event) {
        if (event->any.send_event & kPutBack) {
            // Its turn came before it was put back: it goes on, and the rest after it.
            event->any.send_event &= ~kPutBack;
            dispatch(event);
            if (put_back_ > 0 && --put_back_ == 0) pump();
            return;
        }
        if (is_key(event) && (event->key.state & kHandedBack)) {
            // A key handed on before whatever waits now, wherever the focus went meanwhile.
            key_handed_back(event);
            if (Watched* w = target(event)) typed_into_ = w->view;
            gtk_main_do_event(event);
            return;
        }
        Watched* w = target(event);
        if (!w) {
            gtk_main_do_event(event);
        } else if (waiting_ || put_back_ || !held_.empty()) {
            held_.push_back(gdk_event_copy(event));
        } else if (!starts_wait(event, *w)) {
            hand_on(event, *w);  // straight from GDK's queue: what follows it is still there
        }
    }

    void hand_on(GdkEvent* event, Watched& w) {
        if (is_release(event)) w.ups_handed += 1;
        if (is_key(event)) {
            typed_into_ = w.view;
            if (hands_keys_back_) {
                keys_out_.push_back(OutKey{event->type, event->key.hardware_keycode, event->key.time});
                last_key_out_ = g_get_monotonic_time();
            }
        }
        dispatch(event);
    }

    // Gives GTK a piece of input, noting whether the input method ended a composition on its way.
    void dispatch(GdkEvent* event) {
        in_press_ = is_press(event);
        composition_ended_ = false;
        gtk_main_do_event(event);
        in_press_ = false;
    }

    static void on_composition_started(WebKitInputMethodContext*, WebKitWebView* view) {
        // After the input method's own handler, which it has connected by now.
        InputOrder& self = get();
        if (Watched* w = self.find(view)) {
            if (w->press_handler) g_signal_handler_disconnect(view, w->press_handler);
            w->press_handler = g_signal_connect(view, "button-press-event", G_CALLBACK(&InputOrder::on_view_press), nullptr);
        }
    }

    static void on_composition_ended(WebKitInputMethodContext*) {
        InputOrder& self = get();
        if (self.in_press_) self.composition_ended_ = true;
    }

    // A press the view is about to take: if the input method just ended a composition, its text
    // is on its way to the page, and the press waits for it.
    static gboolean on_view_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
        InputOrder& self = get();
        if (!self.in_press_ || !self.composition_ended_ || event->type != GDK_BUTTON_PRESS) return FALSE;
        self.in_press_ = self.composition_ended_ = false;
        self.held_.push_front(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
        self.waiting_ = WEBKIT_WEB_VIEW(widget);
        self.after_keys_ = true;
        ++self.round_;
        self.last_seen_.reset();
        self.ask();
        return TRUE;
    }

    // The input method handed back a key taken before: the page's key queue has it now, and the
    // input method has answered every key handed on before it.
    void key_handed_back(const GdkEvent* copy) {
        hands_keys_back_ = true;
        const auto it = std::find_if(keys_out_.begin(), keys_out_.end(), [copy](const OutKey& k) {
            return k.type == copy->type && k.keycode == copy->key.hardware_keycode && k.time == copy->key.time;
        });
        keys_out_.erase(keys_out_.begin(), it == keys_out_.end() ? keys_out_.begin() : it + 1);
        if (keys_out_.empty() && waiting_for_keys_out_) ask_again();
    }

    // Input whose turn it is goes on unless it would overtake what came before: then it waits.
    bool starts_wait(GdkEvent* event, Watched& w) {
        if (is_key(event)) {
            if (w.ups_handed <= w.ups_seen) return false;
            after_keys_ = false;  // a key after clicks
        } else {
            if (!is_press(event) || typed_into_ != w.view) return false;
            typed_into_ = nullptr;
            after_keys_ = true;
        }
        held_.push_front(gdk_event_copy(event));
        waiting_ = w.view;
        ++round_;
        last_seen_.reset();
        ask();
        return true;
    }

    // Hands on what was held, in its order, until something has to wait again.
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
            if (w) {
                hand_on(event, *w);
            } else {
                gtk_main_do_event(event);
            }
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

    // The page's queues are asked about afresh: two answers in a row must agree again.
    void ask_again() {
        waiting_for_keys_out_ = false;
        ++round_;
        last_seen_.reset();
        ask();
    }

    static void on_answer(GObject* source, GAsyncResult* result, gpointer round) {
        InputOrder& self = get();
        auto* view = WEBKIT_WEB_VIEW(source);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, &error);
        if (error) g_error_free(error);
        std::optional<double> seen, ups;
        if (value && jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            double a = 0, b = 0;
            if (text && std::sscanf(text, "%lf %lf", &a, &b) == 2) {
                seen = a;
                ups = b;
            }
            g_free(text);
        }
        if (value) g_object_unref(value);
        if (self.waiting_ != view || GPOINTER_TO_UINT(round) != self.round_) return;  // a wait that ended
        Watched* w = self.find(view);
        if (!seen || !w) {
            self.end_wait();  // a page that cannot answer
            return;
        }
        w->ups_seen = std::max(w->ups_seen, *ups);
        const bool agreed = self.last_seen_ && *self.last_seen_ == *seen;
        if (agreed) w->ups_handed = w->ups_seen;  // nothing in flight: releases it never saw never come
        if (agreed || (!self.after_keys_ && w->ups_seen >= w->ups_handed)) {
            if (self.after_keys_ && !self.keys_out_.empty()) {
                self.wait_for_keys_out();
            } else {
                self.end_wait();
            }
        } else {
            self.last_seen_ = seen;
            self.ask();
        }
    }

    // The page has every key handed on, but the input method has some not handed back yet: the
    // wait goes on until they come back, or until the input method has had them long enough.
    void wait_for_keys_out() {
        waiting_for_keys_out_ = true;
        const gint64 left_ms = kInputMethodBoundMs - (g_get_monotonic_time() - last_key_out_) / 1000;
        g_timeout_add(
            static_cast<guint>(std::max<gint64>(0, left_ms)),
            [](gpointer round) -> gboolean {
                InputOrder& self = get();
                if (!self.waiting_for_keys_out_ || GPOINTER_TO_UINT(round) != self.round_) return G_SOURCE_REMOVE;
                // Kept for good. Said on the error stream: it is the one wait with a fixed length.
                std::fprintf(stderr, "rizu: a click waited %lld ms for %zu keys the input method kept\n",
                             static_cast<long long>(kInputMethodBoundMs), self.keys_out_.size());
                self.keys_out_.clear();
                self.ask_again();
                return G_SOURCE_REMOVE;
            },
            GUINT_TO_POINTER(round_));
    }

    void end_wait() {
        waiting_ = nullptr;
        waiting_for_keys_out_ = false;
        ++round_;
        pump_soon();
    }

    // The page that would answer is gone or going: nothing waits for it, and the new document
    // counts from nothing.
    void page_gone(WebKitWebView* view) {
        if (typed_into_ == view) typed_into_ = nullptr;
        if (Watched* w = find(view)) w->ups_handed = w->ups_seen = 0;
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
    // The view whose queues a held piece of input waits for; input to the watched views waits in `held_`.
    WebKitWebView* waiting_ = nullptr;
    // The wait is for a press after keys (else for a key after clicks).
    bool after_keys_ = false;
    // The page has every key handed on; the wait is for keys the input method has not handed back.
    bool waiting_for_keys_out_ = false;
    // Input to the watched views not handed on yet, in its order.
    std::deque<GdkEvent*> held_;
    // Events put back into GDK's queue that have not come through again; the rest waits for them.
    unsigned put_back_ = 0;
    // Counts the waits and their restarts; an answer or a timer names the one it belongs to.
    guint round_ = 0;
    // The page's count of input events at the last answer in this wait.
    std::optional<double> last_seen_;
    // The input method hands keys back later (it handed one back): the keys handed on to it since
    // the last one it handed back, and when the last key was handed on.
    struct OutKey {
        GdkEventType type;
        guint16 keycode;
        guint32 time;
    };
    bool hands_keys_back_ = false;
    std::deque<OutKey> keys_out_;
    gint64 last_key_out_ = 0;
    bool pump_queued_ = false;
    bool installed_ = false;
    // A press is being handed to GTK, and the input method ended a composition meanwhile.
    bool in_press_ = false;
    bool composition_ended_ = false;
};

}  // namespace

void keep_input_order(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* ucm) {
    InputOrder::get().watch(window, view, ucm);
}

}  // namespace rizu
