// The main window's controls with GTK. Sizes and positions are reported in physical pixels
// (logical pixels times the scale factor); setters take logical pixels, as GTK does.
#include "platform/gtk/parts_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace rizu {
namespace {

// GDK 3 gives a monitor's geometry and work area in logical pixels, so each value is multiplied by
// this monitor's own scale: 1920 x 1080 at scale 2 is reported as 3840 x 2160. The work area is
// the geometry less what panels and docks reserve.
MonitorInfo monitor_info(GdkMonitor* m) {
    MonitorInfo info;
    const int scale = gdk_monitor_get_scale_factor(m);
    GdkRectangle geo, work;
    gdk_monitor_get_geometry(m, &geo);
    gdk_monitor_get_workarea(m, &work);
    // GDK may know no model; the name then keeps its default.
    if (const char* model = gdk_monitor_get_model(m)) info.name = model;
    info.scale_factor = scale;
    info.position = {geo.x * scale, geo.y * scale};
    info.size = {geo.width * scale, geo.height * scale};
    info.work_position = {work.x * scale, work.y * scale};
    info.work_size = {work.width * scale, work.height * scale};
    return info;
}

class GtkWindowOps final : public WindowOps {
public:
    GtkWindowOps(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {}

    // Fills in what GTK itself knows first, then replaces the geometry with GDK's figures once the
    // window has a GdkWindow.
    WindowState state() override {
        WindowState s;
        if (const char* t = gtk_window_get_title(window_)) s.title = t;
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        s.scale_factor = scale;
        int w = 0, h = 0, x = 0, y = 0;
        gtk_window_get_size(window_, &w, &h);
        s.inner_size = {w * scale, h * scale};
        // Stands in until the frame can be measured: outer and inner are taken as equal.
        s.outer_size = s.inner_size;
        gtk_window_get_position(window_, &x, &y);
        s.outer_position = {x * scale, y * scale};
        s.inner_position = s.outer_position;
        // Null until the window is realized; the four state flags below then keep their defaults.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
            GdkRectangle frame;
            // The frame includes the window manager's title bar and borders, while the origin
            // below is where the content starts. At scale 2, a frame at (100, 50) with its origin
            // at (100, 87) gives outer (200, 100) and inner (200, 174).
            gdk_window_get_frame_extents(gdk, &frame);
            s.outer_position = {frame.x * scale, frame.y * scale};
            s.outer_size = {frame.width * scale, frame.height * scale};
            int ox = 0, oy = 0;
            gdk_window_get_origin(gdk, &ox, &oy);
            s.inner_position = {ox * scale, oy * scale};
            // A set of bits: a window can be maximized and minimized at once, so each is tested by
            // itself.
            const GdkWindowState st = gdk_window_get_state(gdk);
            s.maximized = st & GDK_WINDOW_STATE_MAXIMIZED;
            s.minimized = st & GDK_WINDOW_STATE_ICONIFIED;
            s.fullscreen = st & GDK_WINDOW_STATE_FULLSCREEN;
            s.always_on_top = st & GDK_WINDOW_STATE_ABOVE;
        }
        s.focused = gtk_window_is_active(window_);
        s.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
        s.decorated = gtk_window_get_decorated(window_);
        s.resizable = gtk_window_get_resizable(window_);
        // GTK 3 keeps no separate setting for this, so it follows resizable.
        s.maximizable = s.resizable;
        s.minimizable = true;
        s.closable = gtk_window_get_deletable(window_);
        s.enabled = gtk_widget_get_sensitive(GTK_WIDGET(window_));
        s.theme = prefers_dark() ? "dark" : "light";
        return s;
    }

    void set_title(const std::string& title) override { gtk_window_set_title(window_, title.c_str()); }
    // At scale 2, a window that state() reports as 1600 wide is set with 800.
    void set_size(WindowSize s) override { gtk_window_resize(window_, s.width, s.height); }
    // A request only: the window manager may place the window elsewhere, and Wayland ignores it.
    void set_position(WindowPoint p) override { gtk_window_move(window_, p.x, p.y); }
    void minimize() override { gtk_window_iconify(window_); }
    void maximize() override { gtk_window_maximize(window_); }
    void toggle_maximize() override {
        if (gtk_window_is_maximized(window_)) {
            gtk_window_unmaximize(window_);
        } else {
            gtk_window_maximize(window_);
        }
    }
    void show() override { gtk_widget_show(GTK_WIDGET(window_)); }
    void hide() override { gtk_widget_hide(GTK_WIDGET(window_)); }
    // Asks as the title bar's close button does: a delete-event handler can still keep the window
    // open.
    void close() override { gtk_window_close(window_); }

    void toggle_devtools() override {
        // Only a window made with the developer tools may open them.
        if (!view_ || !webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view_))) return;
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
        // The inspector has a view of its own only while it is open, so this tells open from
        // closed.
        if (webkit_web_inspector_get_web_view(inspector)) {
            webkit_web_inspector_close(inspector);
        } else {
            webkit_web_inspector_show(inspector);
        }
    }

    std::vector<MonitorInfo> monitors() override {
        std::vector<MonitorInfo> out;
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
            out.push_back(monitor_info(gdk_display_get_monitor(display, i)));
        return out;
    }

    std::optional<MonitorInfo> current_monitor() override {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        // Before the window is realized it is on no monitor.
        if (!gdk) return std::nullopt;
        GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window_)), gdk);
        return m ? std::optional(monitor_info(m)) : std::nullopt;
    }

    std::optional<MonitorInfo> primary_monitor() override {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkMonitor* m = gdk_display_get_primary_monitor(display);
        // Some displays name no primary monitor (Wayland has none); the first one stands in, and
        // the result is empty only with no monitors at all.
        if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
        return m ? std::optional(monitor_info(m)) : std::nullopt;
    }

    // Takes physical pixels, as monitor_info() reports them. Right and bottom edges are exclusive:
    // with two 1920-wide monitors side by side from 0, x = 1919 is on the first and x = 1920 on
    // the second. Where monitors overlap, the first listed wins.
    std::optional<MonitorInfo> monitor_at(WindowPoint p) override {
        for (const auto& m : monitors()) {
            if (p.x >= m.position.x && p.x < m.position.x + m.size.width && p.y >= m.position.y &&
                p.y < m.position.y + m.size.height)
                return m;
        }
        return std::nullopt;
    }

    WindowPoint cursor_position() override {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        int x = 0, y = 0;
        // With no seat or pointer the position stays (0, 0).
        if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        return {x * scale, y * scale};
    }

private:
    bool prefers_dark() {
        GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_));
        // A gboolean, not a bool: g_object_get writes a whole int through the pointer.
        gboolean dark = FALSE;
        gchar* theme = nullptr;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
        // Either sign is enough: the preference set for the application, or a theme named like
        // "Adwaita-dark".
        bool result = dark || (theme && (std::strstr(theme, "dark") || std::strstr(theme, "Dark")));
        // g_object_get handed over a copy of the name; g_free accepts null.
        g_free(theme);
        return result;
    }

    // Both pointers are borrowed: no reference is taken, so the window and the view must outlive
    // this object.
    GtkWindow* window_;
    WebKitWebView* view_;
};

}  // namespace

std::unique_ptr<WindowOps> make_gtk_window_ops(GtkWindow* window, WebKitWebView* view) {
    return std::make_unique<GtkWindowOps>(window, view);
}

}  // namespace rizu
