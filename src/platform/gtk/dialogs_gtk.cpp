// Native dialogs with GTK: message boxes and file choosers, shown without blocking the main
// loop; each answers through its `done` when the user responds. RIZU_TEST_DIALOGS replaces them
// with the scripted dialogs (platform/dialogs.hpp).
#include "platform/gtk/parts_gtk.hpp"

#include <gtk/gtk.h>

#include <cctype>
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

// A question: its first button answers true; any other response (its second button, Escape,
// closing it) false. Answered once.
void on_question_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    p->answered = true;
    p->done(DialogResult{response == GTK_RESPONSE_ACCEPT ? std::vector<std::string>{"yes"} : std::vector<std::string>{}, {}});
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

class GtkDialogs final : public Dialogs {
public:
    explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}

    void message(const MessageRequest& req, DialogDone done) override {
        GtkMessageType type = message_type(req.kind);
        GtkWidget* dialog = gtk_message_dialog_new(parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                   type, GTK_BUTTONS_OK, "%s", req.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), req.title ? req.title->c_str() : "RizuRazede");
        g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), new Pending{std::move(done)},
                              free_pending, GConnectFlags(0));
        gtk_widget_show(dialog);
    }

    void ask(const QuestionRequest& req, std::function<void(bool)> done) override {
        GtkWidget* dialog = gtk_message_dialog_new(parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                   message_type(req.kind), GTK_BUTTONS_NONE, "%s", req.message.c_str());
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), req.no_label.c_str(), GTK_RESPONSE_REJECT, req.yes_label.c_str(),
                               GTK_RESPONSE_ACCEPT, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        gtk_window_set_title(GTK_WINDOW(dialog), req.title ? req.title->c_str() : "RizuRazede");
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
};

}  // namespace

std::unique_ptr<Dialogs> make_gtk_dialogs(GtkWindow* window) {
    if (const char* script = std::getenv("RIZU_TEST_DIALOGS"); script && *script) {
        return make_scripted_dialogs(script);
    }
    return std::make_unique<GtkDialogs>(window);
}

}  // namespace rizu
