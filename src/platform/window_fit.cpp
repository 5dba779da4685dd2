#include "platform/window_fit.hpp"

#include <algorithm>

namespace rizu {

WindowFit fit_window(WindowSize configured, std::optional<WindowPoint> position, WindowSize minimum,
                     std::optional<WorkArea> work) {
    WindowFit fit{configured, position};
    if (!work || work->width <= 0 || work->height <= 0) return fit;
    fit.size.width = std::max(std::min(configured.width, work->width), minimum.width);
    fit.size.height = std::max(std::min(configured.height, work->height), minimum.height);
    if (position) {
        // Right and bottom edges first, so that a window larger than the area keeps its top left in view.
        const int x = std::min(position->x, work->x + work->width - fit.size.width);
        const int y = std::min(position->y, work->y + work->height - fit.size.height);
        fit.position = WindowPoint{std::max(x, work->x), std::max(y, work->y)};
    }
    return fit;
}

}  // namespace rizu
