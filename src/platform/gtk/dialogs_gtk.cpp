// Native dialogs with GTK: message boxes and file choosers, shown without blocking the main
// loop; each answers through its `done` when the user responds. RIZU_TEST_DIALOGS replaces them
// with the scripted dialogs (platform/dialogs.hpp).
#include "platform/gtk/parts_gtk.hpp"

#include <gtk/gtk.h>

#include "core/ipc.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace rizu {
namespace {

// Owned by the signal connection; freed when the dialog goes away.
struct Pending {
    DialogDone done;
    bool answered = false;
};

void free_pending(gpointer data, GClosure*) {
    auto* p = static_cast<Pending*>(data);
    if (!p->answered) p->done(DialogResult{});  // destroyed without an answer: cancelled
    delete p;
}

// "md" -> "*.[mM][dD]": extensions match whatever their letter case.
std::string pattern_for(const std::string& ext) {
    if (ext == "*" || ext.empty()) return "*";
    std::string p = "*.";
    for (unsigned char c : ext) {
        if (std::isalpha(c)) {
            p += '[';
            p += static_cast<char>(std::tolower(c));
            p += static_cast<char>(std::toupper(c));
            p += ']';
        } else if (c == '[' || c == ']' || c == '*' || c == '?') {
            p += '[';
            p += static_cast<char>(c);
            p += ']';
        } else {
            p += static_cast<char>(c);
        }
    }
    return p;
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, pattern_for(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    DialogResult result;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* it = files; it; it = it->next) {
            result.paths.emplace_back(static_cast<char*>(it->data));
            g_free(it->data);
        }
        g_slist_free(files);
    }
    p->answered = true;
    p->done(std::move(result));
    g_object_unref(dialog);  // the last reference: frees the dialog and, with it, `p`
}

void show_chooser(GtkFileChooserNative* native, DialogDone done) {
    g_signal_connect_data(native, "response", G_CALLBACK(on_chooser_response), new Pending{std::move(done)},
                          free_pending, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void on_message_response(GtkDialog* dialog, gint, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    p->answered = true;
    p->done(DialogResult{});
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkMessageType message_type(const std::string& kind) {
    return kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
}

// A question's text as markup, laid out as question_text: the program's words plain, the subject
// (and the second) on its own line in bold monospace. Every part is escaped: nothing of a name is read as markup.
std::string question_markup(const QuestionRequest& req) {
    std::string markup;
    auto add = [&markup](const std::string& part, const char* open, const char* close) {
        if (part.empty()) return;
        gchar* escaped = g_markup_escape_text(part.c_str(), -1);
        markup += (markup.empty() ? "" : "\n\n") + std::string(open) + escaped + close;
        g_free(escaped);
    };
    add(req.message, "", "");
    add(req.subject, "<b><tt>", "</tt></b>");
    add(req.second_words, "", "");
    add(req.second_subject, "<b><tt>", "</tt></b>");
    add(req.detail, "", "");
    return markup;
}

// A question: its first button answers true; any other response (its second button, Escape,
// closing it) false. Answered once.
void on_question_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    p->answered = true;
    p->done(DialogResult{response == GTK_RESPONSE_ACCEPT ? std::vector<std::string>{"yes"} : std::vector<std::string>{}, {}});
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A guarded question's buttons take no input in the first half second after it shows, so a key
// or click meant for the window under it (which a page can time) answers nothing.
constexpr guint kSettleMs = 500;

// Kept on the dialog object and freed with it; the timer holds a reference to the dialog.
struct Settling {
    GtkWidget* buttons[2];  // "no", "yes"
    gint64 shown = 0;       // monotonic microseconds when it was mapped; 0 before
    bool report = false;
    bool gone = false;      // the dialog was destroyed (answered)
    bool guarded = false;   // QuestionRequest::guarded
};

bool settling(const Settling& s) {
    return s.guarded && (s.shown == 0 || g_get_monotonic_time() - s.shown < gint64(kSettleMs) * 1000);
}

gboolean on_question_key(GtkWidget*, GdkEvent*, gpointer data) {
    return settling(*static_cast<Settling*>(data)) ? TRUE : FALSE;  // TRUE: swallowed
}

gboolean on_question_settled(gpointer dialog) {
    auto* s = static_cast<Settling*>(g_object_get_data(G_OBJECT(dialog), "rizu-settling"));
    if (s->gone) return G_SOURCE_REMOVE;
    if (s->guarded) {
        for (GtkWidget* b : s->buttons) gtk_widget_set_sensitive(b, TRUE);
        gtk_widget_grab_focus(s->buttons[0]);  // "no" has the focus
    }
    if (s->report) {
        std::fprintf(stderr, "[dialog] question ready\n");
        std::fflush(stderr);
    }
    return G_SOURCE_REMOVE;
}

// The test hook (--automation): what the question shows, as read from its labels (and their
// markup), and where its buttons stand on the screen and what they say, one JSON line on stderr,
// so a test can read it and click there; a second line once the buttons take input.
void report_question(GtkWidget* dialog, const Settling& s) {
    std::string text, markup;
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* it = labels; it; it = it->next)
        if (GTK_IS_LABEL(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
            text += gtk_label_get_text(GTK_LABEL(it->data));
            markup += gtk_label_get_label(GTK_LABEL(it->data));
        }
    g_list_free(labels);
    json where = json::object();
    const char* names[] = {"no", "yes"};
    for (int i = 0; i < 2; ++i) {
        int x = 0, y = 0;
        const gchar* label = gtk_button_get_label(GTK_BUTTON(s.buttons[i]));
        GtkAllocation a;
        gtk_widget_get_allocation(s.buttons[i], &a);
        gdk_window_get_origin(gtk_widget_get_window(s.buttons[i]), &x, &y);
        where[names[i]] = {{"x", x + a.x + a.width / 2},
                           {"y", y + a.y + a.height / 2},
                           {"label", label ? label : ""}};
    }
    std::fprintf(stderr, "[dialog] question shown: %s\n",
                 json{{"text", text}, {"markup", markup}, {"buttons", where}}.dump(-1, ' ', true).c_str());
    std::fflush(stderr);
}

gboolean on_question_mapped(GtkWidget* dialog, GdkEvent*, gpointer data) {
    auto* s = static_cast<Settling*>(data);
    if (s->shown) return FALSE;
    s->shown = g_get_monotonic_time();
    g_timeout_add_full(G_PRIORITY_DEFAULT, kSettleMs, on_question_settled, g_object_ref(dialog), g_object_unref);
    if (s->report) report_question(dialog, *s);
    return FALSE;
}

class GtkDialogs final : public Dialogs {
public:
    GtkDialogs(GtkWindow* parent, bool report) : parent_(parent), report_(report) {}

    void message(const MessageRequest& req, DialogDone done) override {
        GtkMessageType type = message_type(req.kind);
        GtkWidget* dialog = gtk_message_dialog_new(parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                   type, GTK_BUTTONS_OK, "%s", req.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), req.title ? req.title->c_str() : "RizuRazede");
        g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), new Pending{std::move(done)},
                              free_pending, GConnectFlags(0));
        gtk_widget_show(dialog);
    }

    // A guarded question: the second answer ("no") is the default and has the focus, nothing
    // answers in the first half second after it shows, and the first ("yes") answers only a
    // click. Otherwise the first is the default.
    void ask(const QuestionRequest& req, std::function<void(bool)> done) override {
        GtkWidget* dialog = gtk_message_dialog_new(parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                   message_type(req.kind), GTK_BUTTONS_NONE, nullptr);
        gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog), question_markup(req).c_str());
        // A path is shown whole: where a long one has no space to wrap at, it wraps at any character.
        GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
        for (GList* it = labels; it; it = it->next)
            if (GTK_IS_LABEL(it->data)) gtk_label_set_line_wrap_mode(GTK_LABEL(it->data), PANGO_WRAP_WORD_CHAR);
        g_list_free(labels);
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), req.no_label.c_str(), GTK_RESPONSE_REJECT, req.yes_label.c_str(),
                               GTK_RESPONSE_ACCEPT, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), req.guarded ? GTK_RESPONSE_REJECT : GTK_RESPONSE_ACCEPT);
        gtk_window_set_title(GTK_WINDOW(dialog), req.title ? req.title->c_str() : "RizuRazede");
        auto* settle = new Settling{{gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT),
                                     gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT)},
                                    0,
                                    report_,
                                    false,
                                    req.guarded};
        if (req.guarded) {
            for (GtkWidget* b : settle->buttons) gtk_widget_set_sensitive(b, FALSE);
            // The yes takes a click only: keys meant for the editor (an arrow, Tab, then Return or
            // space) never move the focus to it nor answer it.
            gtk_widget_set_can_focus(settle->buttons[1], FALSE);
        }
        g_object_set_data_full(G_OBJECT(dialog), "rizu-settling", settle, [](gpointer p) { delete static_cast<Settling*>(p); });
        g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) { static_cast<Settling*>(p)->gone = true; }), settle);
        g_signal_connect(dialog, "map-event", G_CALLBACK(on_question_mapped), settle);
        g_signal_connect(dialog, "key-press-event", G_CALLBACK(on_question_key), settle);
        g_signal_connect(dialog, "key-release-event", G_CALLBACK(on_question_key), settle);
        DialogDone answer = [done = std::move(done)](DialogResult r) { done(!r.paths.empty()); };
        g_signal_connect_data(dialog, "response", G_CALLBACK(on_question_response), new Pending{std::move(answer)},
                              free_pending, GConnectFlags(0));
        gtk_widget_show(dialog);
    }

    void open(const OpenRequest& req, DialogDone done) override {
        const char* fallback = req.directory ? "Open Folder" : "Open File";
        GtkFileChooserNative* native = gtk_file_chooser_native_new(
            req.title ? req.title->c_str() : fallback, parent_,
            req.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        auto* chooser = GTK_FILE_CHOOSER(native);
        gtk_file_chooser_set_select_multiple(chooser, req.multiple);
        if (!req.directory) add_filters(chooser, req.filters);
        if (req.default_path && !req.default_path->empty()) {
            std::error_code ec;
            if (std::filesystem::is_directory(*req.default_path, ec)) {
                gtk_file_chooser_set_current_folder(chooser, req.default_path->c_str());
            } else if (req.default_path->front() == '/') {
                gtk_file_chooser_set_filename(chooser, req.default_path->c_str());
            }
        }
        show_chooser(native, std::move(done));
    }

    void save(const SaveRequest& req, DialogDone done) override {
        GtkFileChooserNative* native = gtk_file_chooser_native_new(
            req.title ? req.title->c_str() : "Save File", parent_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        auto* chooser = GTK_FILE_CHOOSER(native);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        add_filters(chooser, req.filters);
        if (req.default_path && !req.default_path->empty()) {
            std::filesystem::path p(*req.default_path);
            std::error_code ec;
            if (p.is_absolute() && std::filesystem::is_directory(p, ec)) {
                gtk_file_chooser_set_current_folder(chooser, p.c_str());
            } else {
                if (p.is_absolute() && p.has_parent_path())
                    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
                gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
            }
        }
        show_chooser(native, std::move(done));
    }

private:
    GtkWindow* parent_;
    bool report_;
};

}  // namespace

std::unique_ptr<Dialogs> make_gtk_dialogs(GtkWindow* window, bool automation) {
    if (const char* script = std::getenv("RIZU_TEST_DIALOGS"); script && *script) {
        return make_scripted_dialogs(script, std::make_unique<GtkDialogs>(window, automation));
    }
    return std::make_unique<GtkDialogs>(window, automation);
}

}  // namespace rizu
