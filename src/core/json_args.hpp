// Argument readers the services need beyond the common ones (core/ipc.hpp); same texts.
#pragma once

#include "core/ipc.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rizu {

// A list of strings; absent or null gives an empty list when `optional`.
std::vector<std::string> arg_string_list(const InvokeArgs& a, std::string_view cmd,
                                         std::string_view key, bool optional = false);

// An object (absent or null gives an empty object); other kinds fail with "expected a map".
json arg_opt_object(const InvokeArgs& a, std::string_view cmd, std::string_view key);

// Reads `field` of an option object handed as the argument `key`: absent or null gives nullopt,
// a wrong type fails as "invalid args `<key>` for command `<cmd>`: ...".
std::optional<std::string> option_string(const json& obj, std::string_view cmd,
                                         std::string_view key, std::string_view field);
std::optional<bool> option_bool(const json& obj, std::string_view cmd, std::string_view key,
                                std::string_view field);

}  // namespace rizu
