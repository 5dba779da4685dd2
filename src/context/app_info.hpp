// What the app service reports about the program.
#pragma once

#include <string_view>

namespace rizu::app_info {

inline constexpr std::string_view kName = "rizurazede";
inline constexpr std::string_view kVersion = "2.1.1";
inline constexpr std::string_view kIdentifier = "OrvanTessel.Rizurazede";
// Version of the shell itself (native side and bridge), reported by "shell_version".
inline constexpr std::string_view kShellVersion = "2.1.1";

}  // namespace rizu::app_info
