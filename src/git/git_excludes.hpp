// The user's own global excludes file of git, for the documentation scan of a repository git may
// not run in: what git itself would leave out there. Only the user's own files are read, never a
// repository's settings.
#pragma once

#include "reach/file_scope.hpp"

#include <optional>
#include <string>

namespace rizu::shell {

// The file core.excludesFile names in the user's own git configuration (~/.gitconfig and
// $XDG_CONFIG_HOME/git/config, as git reads them, includes and "~/" resolved), else
// $XDG_CONFIG_HOME/git/ignore ($XDG_CONFIG_HOME unset or empty: ~/.config). nullopt when there is
// no home folder to find them in. git is the one git_program finds where `scope` lets the page
// place nothing.
std::optional<std::string> user_excludes_file(const fs::FileScope& scope = fs::FileScope());

// The text of that file; nullopt when there is none or it cannot be read.
std::optional<std::string> user_excludes(const fs::FileScope& scope = fs::FileScope());

}  // namespace rizu::shell
