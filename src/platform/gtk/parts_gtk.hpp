// The GTK implementations of the services' native parts, created by the GTK host once a window
// exists. Dialogs honour RIZU_TEST_DIALOGS.
#pragma once

#include "platform/dialogs.hpp"
#include "platform/trash.hpp"
#include "platform/window_ops.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace rizu {

// `automation`: the test hook is on (questions report what they show on stderr).
std::unique_ptr<Dialogs> make_gtk_dialogs(GtkWindow* window, bool automation = false);
std::unique_ptr<WindowOps> make_gtk_window_ops(GtkWindow* window, WebKitWebView* view);
std::unique_ptr<Trash> make_gio_trash();

// Keys typed into `view` before a press on it reach its page before the press does (see
// input_order_gtk.cpp); `ucm` is the view's content manager, which carries the page's half.
void keep_input_order(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* ucm);

}  // namespace rizu
