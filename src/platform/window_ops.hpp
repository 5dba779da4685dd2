// The main window's controls behind the platform seam. Called on the main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rizu {

struct WindowPoint {
    int x = 0;
    int y = 0;
};

struct WindowSize {
    int width = 0;
    int height = 0;
};

struct MonitorInfo {
    std::optional<std::string> name;
    WindowSize size;          // physical pixels
    WindowPoint position;     // physical pixels
    WindowSize work_size;     // physical pixels
    WindowPoint work_position;
    double scale_factor = 1.0;
};

// Positions and sizes in physical pixels; setters take logical pixels.
struct WindowState {
    std::string title;
    WindowPoint inner_position;
    WindowPoint outer_position;
    WindowSize inner_size;
    WindowSize outer_size;
    double scale_factor = 1.0;
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool focused = false;
    bool visible = false;
    bool decorated = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool enabled = true;
    bool always_on_top = false;
    std::optional<std::string> theme;  // "light" or "dark"
};

class WindowOps {
public:
    virtual ~WindowOps() = default;
    virtual WindowState state() = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_size(WindowSize logical) = 0;
    virtual void set_position(WindowPoint logical) = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void toggle_maximize() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void close() = 0;  // as if the user closed it: the close hook runs
    virtual void toggle_devtools() = 0;
    virtual std::vector<MonitorInfo> monitors() = 0;
    virtual std::optional<MonitorInfo> current_monitor() = 0;
    virtual std::optional<MonitorInfo> primary_monitor() = 0;
    virtual std::optional<MonitorInfo> monitor_at(WindowPoint physical) = 0;
    virtual WindowPoint cursor_position() = 0;  // physical pixels, screen coordinates
};

}  // namespace rizu
