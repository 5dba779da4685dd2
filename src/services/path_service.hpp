// The path service: the user's folders and lexical path operations ("/" separated).
#pragma once

#include "core/ipc.hpp"
#include "services/registry.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace rizu::paths {

std::string home_dir();
// The folder named by `directory` ("Home", "AppData", ...), or nullopt for an unknown name.
std::optional<std::string> base_directory(std::string_view directory);

// Registers "plugin:path|<command>". Bad arguments fail with ArgError, failures with
// std::runtime_error.
void register_service(CommandRegistry& registry);

}  // namespace rizu::paths
