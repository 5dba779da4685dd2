/* The floor for bench/startup.sh: a bare window with one web view (the same WebKitGTK as the
 * program, the same cache model) whose page holds only a text area with the text of FILE.
 * Prints "page loaded at <epoch ms>" on standard error once the page has loaded, then keeps
 * running until it is closed or killed.
 *
 * A FILE whose name ends in ".html" is the page itself (for a static copy of a rendered page).
 *
 * Usage: rizu_bareview FILE */
#include <gtk/gtk.h>
#include <stdio.h>
#include <sys/time.h>
#include <webkit2/webkit2.h>

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event != WEBKIT_LOAD_FINISHED) return;
    struct timeval tv;
    gettimeofday(&tv, NULL);
    fprintf(stderr, "page loaded at %lld\n", (long long)tv.tv_sec * 1000 + tv.tv_usec / 1000);
    fflush(stderr);
}

static gchar *escape_html(const gchar *text) {
    GString *out = g_string_new(NULL);
    for (const gchar *p = text; *p; p++) {
        switch (*p) {
        case '<': g_string_append(out, "&lt;"); break;
        case '&': g_string_append(out, "&amp;"); break;
        default: g_string_append_c(out, *p);
        }
    }
    return g_string_free(out, FALSE);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    if (!g_file_test("/dev/dri", G_FILE_TEST_IS_DIR)) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    gchar *text = NULL;
    if (!g_file_get_contents(argv[1], &text, NULL, NULL)) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    gchar *escaped = escape_html(text);
    gchar *page = g_str_has_suffix(argv[1], ".html") ? g_strdup(text) : g_strdup_printf(
        "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
        "<body style=\"margin:0\"><textarea style=\"width:100vw;height:100vh;box-sizing:border-box;"
        "font:14px monospace\">%s</textarea></body></html>",
        escaped);

    WebKitWebContext *context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    g_free(page);
    g_free(escaped);
    g_free(text);
    return 0;
}
