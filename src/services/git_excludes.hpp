// The user's own global excludes file of git, for the documentation scan of a repository git may
// not run in: what git itself would leave out there. Only the user's own files are read, never a
// repository's settings.
#pragma once

#include <optional>
#include <string>

namespace rizu::shell {

// The file core.excludesFile names in the user's own git configuration (~/.gitconfig and
// $XDG_CONFIG_HOME/git/config, as git reads them, includes and "~/" resolved), else
// $XDG_CONFIG_HOME/git/ignore ($XDG_CONFIG_HOME unset or empty: ~/.config). nullopt when there is
// no home folder to find them in.
std::optional<std::string> user_excludes_file();

// The text of that file; nullopt when there is none or it cannot be read.
std::optional<std::string> user_excludes();

}  // namespace rizu::shell
