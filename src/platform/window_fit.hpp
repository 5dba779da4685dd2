// The size and place a new window opens with, given the screen area it may use. Pure: the GTK
// backend asks the display for the work area and applies the answer.
#pragma once

#include "platform/window_ops.hpp"

#include <optional>

namespace rizu {

// A rectangle of the screen in logical pixels (the monitor's area less panels and docks).
struct WorkArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct WindowFit {
    WindowSize size;
    std::optional<WindowPoint> position;  // unset: the system places the window
};

// Keeps the configured size when it fits the work area, else shrinks each side that does not to
// the work area (never below the minimum size, which the window cannot go under anyway). A given
// position is moved only as far as needed to bring the window inside the work area. Without a
// known work area (or an empty one) the configuration is taken as it is.
WindowFit fit_window(WindowSize configured, std::optional<WindowPoint> position, WindowSize minimum,
                     std::optional<WorkArea> work);

}  // namespace rizu
