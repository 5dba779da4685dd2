#include "reach/held_places.hpp"

#include "reach/path_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string_view>

namespace rizu::fs {

namespace {

// Includes are followed this deep, as git follows them.
constexpr int kMaxIncludeDepth = 10;
// A settings file larger than this is read only this far.
constexpr std::size_t kMaxSettingsSize = 1 << 20;
// What was seen this recently may still change within the same tick of the file system's clock:
// found again at every look until it is older.
constexpr time_t kUnsettledSeconds = 2;

bool absolute(std::string_view p) { return !p.empty() && p[0] == '/'; }

std::string normal(const std::string& path) {
    std::string s = std::filesystem::path(path).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string env_or(const char* name, const std::string& otherwise) {
    const char* v = std::getenv(name);
    return v && absolute(v) ? std::string(v) : otherwise;
}

// A path value of git's settings with "~/" and "~user/" made absolute; nothing when it cannot be.
std::string expanded(const std::string& value, const std::string& home) {
    if (value.empty() || value[0] != '~') return value;
    const std::size_t slash = value.find('/');
    const std::string user = value.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string base = home;
    if (!user.empty()) {
        struct passwd pw {}, *found = nullptr;
        std::vector<char> buf(16384);
        base = ::getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) == 0 && found ? found->pw_dir : "";
    }
    if (base.empty()) return {};
    return slash == std::string::npos ? base : base + value.substr(slash);
}

// The settings in the text of one of git's settings files, as git reads them: `take(section,
// has_subsection, key, value)`, section and key in lower case. A line git would stop at is passed
// over, so what follows it is still seen.
void each_setting(std::string_view text,
                  const std::function<void(const std::string&, bool, const std::string&, const std::string&)>& take) {
    std::size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    const std::size_t n = text.size();
    auto blank = [&](std::size_t at) { return at < n && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r'); };
    auto to_line_end = [&] {
        while (i < n && text[i] != '\n') ++i;
    };
    std::string section;
    bool subsection = false;
    while (i < n) {
        const char c = text[i];
        if (c == '\n' || blank(i)) {
            ++i;
        } else if (c == '#' || c == ';') {
            to_line_end();
        } else if (c == '[') {
            ++i;
            section.clear();
            while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-' || text[i] == '.'))
                section += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
            // "[section.sub]", the older way of naming a subsection.
            subsection = section.find('.') != std::string::npos;
            section = section.substr(0, section.find('.'));
            while (blank(i)) ++i;
            if (i < n && text[i] == '"') {
                subsection = true;
                for (++i; i < n && text[i] != '"' && text[i] != '\n'; ++i) {
                    if (text[i] == '\\') ++i;
                }
            }
            while (i < n && text[i] != ']' && text[i] != '\n') ++i;
            if (i < n && text[i] == ']') ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            std::string key;
            while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-'))
                key += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
            while (blank(i)) ++i;
            if (i >= n || text[i] != '=') {
                to_line_end();
                continue;
            }
            ++i;
            std::string value;
            std::size_t spaces = 0;
            bool quoted = false;
            for (; i < n && text[i] != '\n'; ++i) {
                char v = text[i];
                if (!quoted && (v == ' ' || v == '\t' || v == '\r')) {
                    if (!value.empty()) ++spaces;
                    continue;
                }
                if (!quoted && (v == '#' || v == ';')) {
                    to_line_end();
                    break;
                }
                value.append(spaces, ' ');
                spaces = 0;
                if (v == '"') {
                    quoted = !quoted;
                    continue;
                }
                if (v == '\\' && i + 1 < n) {
                    v = text[++i];
                    if (v == '\n') continue;  // the value goes on on the next line
                    v = v == 'n' ? '\n' : v == 't' ? '\t' : v == 'b' ? '\b' : v;
                }
                value += v;
            }
            take(section, subsection, key, value);
        } else {
            to_line_end();
        }
    }
}

}  // namespace

UserPlaces UserPlaces::from_environment() {
    UserPlaces out;
    out.home = env_or("HOME", "");
    if (out.home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && absolute(pw->pw_dir)) out.home = pw->pw_dir;
    }
    if (const char* path = std::getenv("PATH")) {
        for (std::string_view rest = path; !rest.empty();) {
            const std::size_t colon = std::min(rest.find(':'), rest.size());
            if (absolute(rest.substr(0, colon))) out.program_folders.emplace_back(rest.substr(0, colon));
            rest.remove_prefix(std::min(colon + 1, rest.size()));
        }
    }
    const std::string config_home = env_or("XDG_CONFIG_HOME", out.home.empty() ? "" : out.home + "/.config");
    if (!out.home.empty()) out.git_configs.push_back(out.home + "/.gitconfig");
    if (!config_home.empty()) {
        out.git_configs.push_back(config_home + "/git/config");
        out.git_files = {config_home + "/git/attributes", config_home + "/git/ignore"};
    }
    if (const std::string global = env_or("GIT_CONFIG_GLOBAL", ""); !global.empty()) out.git_configs.push_back(global);
    out.git_configs.push_back(env_or("GIT_CONFIG_SYSTEM", "/etc/gitconfig"));
    return out;
}

namespace {

// Sorted; a place inside another that is held the same way adds nothing. Where a hidden link
// points is held only for paths the user reached through a folder above it, so each is kept.
void tidy(std::vector<HeldPlace>& places) {
    std::sort(places.begin(), places.end(), [](const HeldPlace& a, const HeldPlace& b) {
        return a.path != b.path ? a.path < b.path : a.kind < b.kind;
    });
    std::vector<HeldPlace> kept;
    std::string outer;  // the last kept place of the kinds held alike
    for (HeldPlace& p : places) {
        if (!kept.empty() && kept.back().path == p.path && kept.back().kind == p.kind) continue;
        const bool alike = p.kind != HeldKind::HiddenTarget;
        if (alike && !outer.empty() && path_within(p.path, outer)) continue;
        if (alike) outer = p.path;
        kept.push_back(std::move(p));
    }
    places = std::move(kept);
}

// One search: what it holds, and what it looked at to find it.
class Search {
public:
    explicit Search(HeldPlaces::Found& out) : out_(out) { out_ = {}; }
    ~Search() {
        // What changed within the last moments may change again unseen within the same tick of
        // the file system's clock: searched again at every look until it is older.
        const time_t recent = std::time(nullptr) - kUnsettledSeconds;
        out_.settled = std::none_of(out_.watched.begin(), out_.watched.end(), [&](const HeldPlaces::Seen& s) {
            return s.exists && (s.mtime.tv_sec >= recent || s.ctime.tv_sec >= recent);
        });
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    void watch(const std::string& path) {
        if (std::none_of(out_.watched.begin(), out_.watched.end(), [&](const auto& s) { return s.path == path; }))
            out_.watched.push_back(seen(path));
    }

    // Holds `path` by the name given (`with_name`), each link's target on the way, and where it ends.
    std::string hold(const std::string& path, HeldKind kind, bool with_name) {
        if (with_name) add(normal(path), kind);
        Walked w = walk_path(path, true, [&](const std::string&, const std::string& target) {
            add(target, kind);
            return true;
        });
        add(w.resolved, kind);
        return w.resolved;
    }

    // Holds where the links in `folder` point (only those with hidden names: `hidden_only`), and
    // notes the hidden folders there that are not links.
    void links_in(const std::string& folder, HeldKind kind, bool hidden_only) {
        watch(folder);
        DIR* listing = ::opendir(folder.c_str());
        if (!listing) return;
        std::vector<std::string> links;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            const bool hidden = name.size() > 1 && name[0] == '.' && name != "..";
            if (name == "." || name == ".." || (hidden_only && !hidden)) continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
            }
            if (type == DT_LNK) links.push_back(joined(folder, std::string(name)));
            if (type == DT_DIR && hidden) out_.hidden_folders.push_back(joined(folder, std::string(name)));
        }
        ::closedir(listing);
        for (const std::string& link : links) hold(link, kind, false);
    }

    // A settings file of git: held, and what it includes and names held too.
    void git_config(const std::string& file, const std::string& home, int depth = 0) {
        if (depth > kMaxIncludeDepth || std::find(read_.begin(), read_.end(), file) != read_.end()) return;
        read_.push_back(file);
        const std::string resolved = git_file(file);
        for (const auto& [key, value] : settings_naming_files(file)) {
            const std::string path = expanded(value, home);
            if (path.empty()) continue;
            if (key == "path") {
                // Relative to the including file: by the name git read it by, and where that led.
                if (absolute(path)) {
                    git_config(path, home, depth + 1);
                } else {
                    git_config(normal(joined(folder_of(file), path)), home, depth + 1);
                    git_config(normal(joined(folder_of(resolved), path)), home, depth + 1);
                }
            } else if (absolute(path)) {
                git_file(path);
            } else {
                // Taken by git from the folder it runs in, whichever that is.
                std::string name = normal(path);
                while (name.rfind("../", 0) == 0) name.erase(0, 3);
                if (!name.empty() && name != "." && name != "..") out_.held.git_names.push_back(name);
            }
        }
    }

    std::string git_file(const std::string& path) {
        watch(path);
        return hold(path, HeldKind::GitSettings, true);
    }

private:
    void add(const std::string& path, HeldKind kind) { out_.held.places.push_back({path, kind}); }

    // The settings of `file` that name more of git's settings files: ("path", an include) and
    // ("file", core.excludesFile or core.attributesFile).
    static std::vector<std::pair<std::string, std::string>> settings_naming_files(const std::string& file) {
        std::vector<std::pair<std::string, std::string>> found;
        UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return found;
        std::string text(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxSettingsSize), '\0');
        const ssize_t n = ::read(fd.get(), text.data(), text.size());
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        each_setting(text, [&](const std::string& section, bool sub, const std::string& key, const std::string& value) {
            // Every include, whatever its condition: which one holds depends on where git runs.
            if ((section == "include" || section == "includeif") && key == "path") found.emplace_back("path", value);
            if (section == "core" && !sub && (key == "excludesfile" || key == "attributesfile"))
                found.emplace_back("file", value);
        });
        return found;
    }

    HeldPlaces::Found& out_;
    std::vector<std::string> read_;
};

}  // namespace

bool HeldPlaces::Found::current() const {
    return settled && std::all_of(watched.begin(), watched.end(), [](const Seen& s) { return seen(s.path) == s; });
}

const HeldPlaces::Found& HeldPlaces::links_in(const std::string& folder, HeldKind kind, bool hidden_only,
                                              bool& changed) const {
    const std::string key = folder + '\0' + std::to_string(static_cast<int>(kind)) + (hidden_only ? "h" : "a");
    Found& found = folders_[key];
    if (std::find(searched_.begin(), searched_.end(), key) != searched_.end()) return found;  // this look's
    searched_.push_back(key);
    if (found.current()) return found;
    // A folder changes with every file saved in it; what it holds changes far more rarely, and only
    // then is the whole set made again.
    const bool first = found.watched.empty();
    const std::vector<HeldPlace> before = std::move(found.held.places);
    {
        Search search(found);
        if (kind == HeldKind::Program) {
            // A folder on PATH: itself by every name, and where the links in it point.
            search.watch(folder);
            search.links_in(search.hold(folder, HeldKind::ProgramFolder, true), kind, hidden_only);
        } else {
            search.links_in(folder, kind, hidden_only);
        }
    }
    if (first || found.held.places != before) changed = true;
    return found;
}

std::shared_ptr<const HeldNow> HeldPlaces::now(const std::vector<std::string>& roots) const {
    std::lock_guard lock(mutex_);
    const std::vector<std::string> before = std::move(searched_);
    searched_.clear();
    bool changed = !all_;
    for (const std::string& folder : user_.program_folders) links_in(folder, HeldKind::Program, false, changed);
    if (!user_.home.empty()) {
        // The home folder's hidden links, and the links one level inside its hidden folders.
        const Found& home = links_in(user_.home, HeldKind::HiddenTarget, true, changed);
        for (const std::string& folder : std::vector<std::string>(home.hidden_folders)) links_in(folder, HeldKind::HiddenTarget, false, changed);
    }
    for (const std::string& root : roots) {
        for (std::string folder = root;; folder = folder_of(folder)) {
            links_in(folder, HeldKind::HiddenTarget, true, changed);
            if (user_.home.empty() || folder == user_.home || !path_within(folder, user_.home)) break;
        }
    }
    if (!git_.current()) {
        changed = true;
        Search search(git_);
        for (const std::string& file : user_.git_configs) search.git_config(file, user_.home);
        for (const std::string& file : user_.git_files) search.git_file(file);
    }
    if (!changed && searched_ == before) return all_;
    auto all = std::make_shared<HeldNow>(git_.held);
    for (const std::string& key : searched_) {
        const HeldNow& held = folders_[key].held;
        all->places.insert(all->places.end(), held.places.begin(), held.places.end());
    }
    tidy(all->places);
    all_ = std::move(all);
    return all_;
}

}  // namespace rizu::fs
