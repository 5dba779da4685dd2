// Places the page never reaches, whatever folder was granted, because something runs from them or
// reads them as its settings: the folders programs are started from (PATH) and the programs linked
// there, the files git reads as its own settings, and where hidden links point (~/.bashrc ->
// ~/dotfiles/bashrc is held like ~/.bashrc). Each is held by every name that leads to it: the name
// as given, the target of each link on the way, and where it ends.
//
// They are found again whenever what they were found from changed (a folder listed, a settings
// file read), so a link or an include added while the program runs is held from then on.
#pragma once

#include "reach/path_walk.hpp"

#include <sys/types.h>

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rizu::fs {

// Where the user's programs and settings are, from the program's environment.
struct UserPlaces {
    std::string home;                          // empty: no home folder
    std::vector<std::string> program_folders;  // PATH's entries; relative and empty ones are left out
    std::vector<std::string> git_configs;      // git's settings files, read for what they include and name
    std::vector<std::string> git_files;        // git's other own files (attributes, ignore)

    // HOME, PATH, XDG_CONFIG_HOME, GIT_CONFIG_GLOBAL and GIT_CONFIG_SYSTEM as the process has them.
    static UserPlaces from_environment();
};

enum class HeldKind {
    ProgramFolder,  // a folder on PATH: nothing written, moved in, out or onto it
    Program,        // where a link in a folder on PATH points
    GitSettings,    // a file git reads as its settings: never written, moved or removed
    HiddenTarget,   // where a hidden link points: held like the hidden name itself
};

struct HeldPlace {
    std::string path;  // absolute, without "." or ".."
    HeldKind kind;
    bool operator==(const HeldPlace&) const = default;
};

struct HeldNow {
    std::vector<HeldPlace> places;
    // Relative names core.excludesFile or core.attributesFile give: git takes them in whatever
    // folder it runs, so a path ending in one of them is held as git's settings.
    std::vector<std::string> git_names;
};

class HeldPlaces {
public:
    explicit HeldPlaces(UserPlaces user) : user_(std::move(user)) {}

    // The held places as they are now. `roots`: the granted folders (resolved); hidden links in
    // each of them and in the folders above it up to the home folder count, besides those of the
    // home folder itself and the links one level inside its hidden folders.
    std::shared_ptr<const HeldNow> now(const std::vector<std::string>& roots) const;

    // Each search's files and folders as it found them: another look that finds one otherwise
    // searches again.
    using Seen = fs::Seen;
    // What one search found (the links of one folder, or git's settings files), and from what.
    struct Found {
        std::vector<Seen> watched;
        bool settled = false;  // nothing watched had changed in the last moments
        HeldNow held;
        std::vector<std::string> hidden_folders;  // of the home folder: searched one level down
        bool current() const;
    };

private:
    const Found& links_in(const std::string& folder, HeldKind kind, bool hidden_only, bool& changed) const;

    UserPlaces user_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Found> folders_;  // by folder, kind and which names count
    mutable Found git_;
    mutable std::vector<std::string> searched_;  // the keys of folders_ that `all_` was made from
    mutable std::shared_ptr<const HeldNow> all_;
};

}  // namespace rizu::fs
