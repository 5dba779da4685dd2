// The GTK 3 + WebKitGTK 4.1 web-view host.
#pragma once

#include "platform/host.hpp"

#include <memory>

namespace rizu {

std::unique_ptr<WebHost> make_gtk_host();

}  // namespace rizu
