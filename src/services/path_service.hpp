// The path service: the user's folders and lexical path operations ("/" separated).
#pragma once

#include "core/ipc.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace rizu::paths {

std::string home_dir();
// The folder named by `directory` ("Home", "AppData", ...), or nullopt for an unknown name.
std::optional<std::string> base_directory(std::string_view directory);

// Serves "plugin:path|<command>". Throws ArgError for bad arguments, std::runtime_error for
// failures.
json serve(std::string_view command, const InvokeArgs& args);

}  // namespace rizu::paths
