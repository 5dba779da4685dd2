// Placeholder GTK service parts until the services land.
#include "platform/services.hpp"

namespace rizu {
class Dialogs {
public:
    virtual ~Dialogs() = default;
};
class WindowOps {
public:
    virtual ~WindowOps() = default;
};
std::unique_ptr<Dialogs> make_gtk_dialogs(void*) { return nullptr; }
std::unique_ptr<WindowOps> make_gtk_window_ops(void*) { return nullptr; }
}  // namespace rizu
