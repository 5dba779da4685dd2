#include "reach/file_scope.hpp"

#include "core/ipc.hpp"
#include "reach/fs_error.hpp"
#include "reach/store_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace rizu::fs {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kStoreKey = "folders";

// `path` is `root` or lies below it (both resolved).
bool within(std::string_view path, std::string_view root) { return path_within(path, root); }

std::string forbidden(const std::string& path, std::string_view why) {
    return "forbidden path: \"" + path + "\": " + std::string(why);
}

// The parts of `path` below `root` (both resolved, `path` within `root`).
std::vector<std::string_view> parts_below(std::string_view path, std::string_view root) {
    std::vector<std::string_view> parts;
    std::string_view rest = root == "/" ? path : path.substr(root.size());
    for (std::size_t at = 0; at < rest.size();) {
        std::size_t end = std::min(rest.find('/', at), rest.size());
        if (end > at) parts.push_back(rest.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

bool hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// A repository's ignore files, which the documentation scan reads to leave out what git leaves
// out: a ".gitignore" in any folder, and ".git/info/exclude". `parts` lie below a granted folder.
bool ignore_file(const std::vector<std::string_view>& parts) {
    auto hidden_before = [&](std::size_t end) {
        return std::any_of(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(end), hidden);
    };
    const std::size_t n = parts.size();
    if (n >= 1 && parts[n - 1] == ".gitignore") return !hidden_before(n - 1);
    if (n >= 3 && parts[n - 3] == ".git" && parts[n - 2] == "info" && parts[n - 1] == "exclude")
        return !hidden_before(n - 3);
    return false;
}

// A grant that would open the whole disk: never kept for later runs, never read back.
bool whole_disk(const std::string& resolved) { return resolved == "/"; }

// The program's own document kinds: what its flows write in the user's folders. Nothing the page
// writes there is then a script, a module, a start entry or a manifest that another program runs
// or reads as commands (a hook, a filter, `python -m`, `npm test` all read files from the work
// tree). Other kinds (a theme or language template) are written only where the user picked them
// in the Save dialog.
constexpr std::string_view kDocumentEndings[] = {
    ".md",        // Save, Save As and Export to Markdown; New Note; notes moved or uploaded as text
    ".markdown",  // a note of a library on this computer saved back; Save of a document opened so
    ".mdown",     // Save of a document opened from the command line or the Open dialog so named
    ".mkd",       // the same
    ".mkdn",      // the same
    ".mdwn",      // the same
    ".mdtxt",     // the same
    ".mdtext",    // the same
    ".txt",       // Export to TXT; a text note saved, moved or uploaded
    ".qvlt",      // Export Encrypted; an encrypted document saved; encrypted notes uploaded or moved
    ".png",       // Export to PNG
    ".pdf",       // Export to PDF
};

// Files that tools read as their instructions although the ending is a document's (lower case),
// wherever they lie.
constexpr std::string_view kManifestNames[] = {
    "cmakelists.txt",   // cmake runs it
    "conanfile.txt",    // conan installs what it names (and runs their recipes)
    "constraints.txt",  // pip installs what it pins, read beside a requirement file
    "runtime.txt",      // the interpreter a build service installs
    "apt.txt",          // system packages a build service installs
};
// The stem of the names pip's requirement files commonly carry ("requirements.txt",
// "requirements-dev.txt", "dev_requirements.txt"): pip installs what they name.
constexpr std::string_view kManifestStem = "requirements";
// pytest collects "test*.txt" as doctests by default and runs what they hold.
constexpr std::string_view kDoctestStem = "test";
// Folders of a Python package's records: their text files name plugins that are loaded.
constexpr std::string_view kPackageRecordEndings[] = {".dist-info", ".egg-info"};
// What makes a folder a place pytest or pip is run in: one of these files, or a Python file
// (pytest needs no settings: a folder of modules with its tests is run as it is). Lower case.
constexpr std::string_view kPythonProjectFiles[] = {"pyproject.toml", "setup.py", "setup.cfg", "pytest.ini",
                                                     "tox.ini", "conftest.py"};
constexpr std::string_view kTestFolders[] = {"tests", "test"};

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The last part of `path` as the page named it.
std::string_view last_part(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool manifest_stem(std::string_view lowered) {
    return lowered.starts_with(kManifestStem) || lowered.ends_with(kManifestStem);
}

// A relative name git takes in whatever folder it runs (core.excludesFile, core.attributesFile)
// ends `resolved`, or, for a move, a folder that would bring one: the held kind's text, first or
// second.
std::optional<bool> git_name_held(const std::vector<std::string>& git_names, std::string_view resolved, bool move) {
    auto ends_with = [&](std::string_view tail) {
        const std::size_t at = resolved.size() - tail.size();
        return resolved.size() > tail.size() && resolved.compare(at, tail.size(), tail) == 0 && resolved[at - 1] == '/';
    };
    for (const std::string& name : git_names) {
        if (ends_with(name)) return false;
        for (std::size_t slash = name.find('/'); move && slash != std::string::npos; slash = name.find('/', slash + 1)) {
            if (ends_with(std::string_view(name).substr(0, slash))) return true;
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_document_name(std::string_view name) {
    const std::string n = lower_ascii(name);
    const auto ending = std::find_if(std::begin(kDocumentEndings), std::end(kDocumentEndings),
                                     [&](std::string_view e) { return n.size() > e.size() && n.ends_with(e); });
    if (ending == std::end(kDocumentEndings)) return false;
    return std::find(std::begin(kManifestNames), std::end(kManifestNames), n) == std::end(kManifestNames);
}

namespace {

// The folders of `path` before its last part, lower case, in order.
std::vector<std::string> folders_of(std::string_view path) {
    const std::string_view name = last_part(path);
    const std::string_view folders = path.substr(0, static_cast<std::size_t>(name.data() - path.data()));
    std::vector<std::string> out;
    for (std::size_t at = 0; at < folders.size();) {
        std::size_t end = std::min(folders.find('/', at), folders.size());
        if (end > at) out.push_back(lower_ascii(folders.substr(at, end - at)));
        at = end + 1;
    }
    return out;
}

bool text_name(std::string_view lowered) { return lowered.size() > 4 && lowered.ends_with(".txt"); }

}  // namespace

bool is_document_path(std::string_view path) {
    const std::string_view name = last_part(path);
    if (!is_document_name(name)) return false;
    if (!text_name(lower_ascii(name))) return true;
    // Python reads a package's records from the folder that holds them.
    for (const std::string& folder : folders_of(path)) {
        if (std::any_of(std::begin(kPackageRecordEndings), std::end(kPackageRecordEndings),
                        [&](std::string_view e) { return folder.ends_with(e); }))
            return false;
    }
    return true;
}

bool is_python_tool_path(std::string_view path) {
    const std::string name = lower_ascii(last_part(path));
    if (!text_name(name)) return false;
    if (name.starts_with(kDoctestStem) || manifest_stem(name.substr(0, name.size() - 4))) return true;
    // pip reads a folder of requirement files as well ("-r requirements/base.txt").
    const std::vector<std::string> folders = folders_of(path);
    return std::any_of(folders.begin(), folders.end(), [](const std::string& f) { return manifest_stem(f); });
}

namespace {

bool python_file(std::string_view name) { return lower_ascii(name).ends_with(".py") && name.size() > 3; }

// The open folder `folder` holds a Python project's settings, a Python file, or a test folder
// holding one.
bool python_folder(int folder) {
    struct stat st {};
    for (std::string_view marker : kPythonProjectFiles) {
        if (::fstatat(folder, std::string(marker).c_str(), &st, 0) == 0) return true;
    }
    auto holds_python = [](int fd, bool look_into_tests) {
        DIR* listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            return false;
        }
        bool found = false;
        std::vector<std::string> tests;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (python_file(name)) {
                found = true;
                break;
            }
            const std::string lowered = lower_ascii(name);
            if (look_into_tests && std::find(std::begin(kTestFolders), std::end(kTestFolders), lowered) != std::end(kTestFolders))
                tests.emplace_back(name);
        }
        const int at = ::dirfd(listing);
        for (std::size_t i = 0; !found && i < tests.size(); ++i) {
            const int sub = ::openat(at, tests[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub < 0) continue;
            DIR* inner = ::fdopendir(sub);
            if (!inner) {
                ::close(sub);
                continue;
            }
            while (const dirent* entry = ::readdir(inner)) {
                if (python_file(entry->d_name)) {
                    found = true;
                    break;
                }
            }
            ::closedir(inner);
        }
        ::closedir(listing);
        return found;
    };
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return listed >= 0 && holds_python(listed, true);
}

}  // namespace

std::string resolved_path(const std::string& path, bool follow_last) {
    stdfs::path p(path);
    std::error_code ec;
    auto resolve = [&](const stdfs::path& q) {
        stdfs::path r = stdfs::weakly_canonical(q, ec);
        // A part that cannot be looked at (no search right): the system refuses that path too.
        return ec ? q.lexically_normal() : r;
    };
    stdfs::path name = p.filename();
    stdfs::path out = !follow_last && !name.empty() && name != "." && name != ".."
                          ? resolve(p.parent_path()) / name
                          : resolve(p);
    std::string s = out.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool is_git_folder_name(std::string_view name) {
    // Folded the way such file systems compare names: ASCII letters without case, the Turkish
    // dotted and dotless i as "i", and the zero-width and direction marks some of them skip.
    // Any other character outside ASCII cannot be part of ".git".
    std::string folded;
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(name[at + i]); };
        const std::size_t left = name.size() - at;
        if (byte(0) < 0x80) {
            char c = name[at++];
            folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else if (left >= 2 && byte(0) == 0xC4 && (byte(1) == 0xB0 || byte(1) == 0xB1)) {  // U+0130, U+0131
            folded += 'i';
            at += 2;
        } else if (left >= 3 && byte(0) == 0xE2 &&
                   ((byte(1) == 0x80 && ((byte(2) >= 0x8C && byte(2) <= 0x8F) ||     // U+200C..U+200F
                                         (byte(2) >= 0xAA && byte(2) <= 0xAE))) ||  // U+202A..U+202E
                    (byte(1) == 0x81 && byte(2) >= 0xAA && byte(2) <= 0xAF))) {     // U+206A..U+206F
            at += 3;
        } else if (left >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {  // U+FEFF
            at += 3;
        } else {
            return false;
        }
        if (folded.size() > 4 && folded.find_first_not_of(". ", 4) != std::string::npos) return false;
    }
    while (folded.size() > 4 && (folded.back() == '.' || folded.back() == ' ')) folded.pop_back();
    return folded == ".git";
}

bool inside_git_folder(std::string_view resolved) {
    for (std::size_t at = 0; at < resolved.size();) {
        std::size_t end = resolved.find('/', at);
        if (end == std::string_view::npos) end = resolved.size();
        if (is_git_folder_name(resolved.substr(at, end - at))) return true;
        at = end + 1;
    }
    return false;
}

FileScope::FileScope(std::string store, std::string never)
    : store_(std::move(store)), never_(never.empty() ? never : resolved_path(never)) {
    if (!never_.empty()) held_.push_back(never_);
    if (store_.empty()) return;
    std::ifstream in(store_);
    if (!in) return;
    json kept = json::parse(in, nullptr, false);
    if (!kept.is_object() || !kept.contains(kStoreKey) || !kept[kStoreKey].is_array()) {
        std::fprintf(stderr, "[file scope] ignoring %s: not a list of folders\n", store_.c_str());
        return;
    }
    for (const json& folder : kept[kStoreKey]) {
        if (!folder.is_string() || folder.get<std::string>().empty() || folder.get<std::string>()[0] != '/') continue;
        std::string resolved = resolved_path(folder.get<std::string>());
        if (whole_disk(resolved)) {
            std::fprintf(stderr, "[file scope] ignoring the whole disk kept in %s\n", store_.c_str());
            continue;
        }
        add_root(resolved);
        if (std::find(kept_.begin(), kept_.end(), resolved) == kept_.end()) kept_.push_back(resolved);
    }
}

bool FileScope::add_root(const std::string& resolved) {
    if (std::find(roots_.begin(), roots_.end(), resolved) != roots_.end()) return false;
    roots_.push_back(resolved);
    return true;
}

void FileScope::grant_folder(const std::string& path) {
    std::string resolved = resolved_path(path);
    std::lock_guard lock(mutex_);
    add_root(resolved);
}

void FileScope::grant_file(const std::string& path) {
    std::string resolved = resolved_path(path);
    std::string folder = stdfs::path(resolved).parent_path().string();
    std::lock_guard lock(mutex_);
    add_root(folder.empty() ? "/" : folder);
    if (std::find(opened_.begin(), opened_.end(), resolved) == opened_.end()) opened_.push_back(resolved);
}

void FileScope::hold_settings_folder(const std::string& path) {
    std::string resolved = resolved_path(path);
    std::lock_guard lock(mutex_);
    if (std::find(held_.begin(), held_.end(), resolved) == held_.end()) held_.push_back(resolved);
}

void FileScope::hold_user_places(UserPlaces user) {
    if (!user.home.empty()) home_ = resolved_path(user.home);
    user_places_ = std::make_unique<const HeldPlaces>(std::move(user));
}

void FileScope::grant_folder_kept(const std::string& path) {
    std::string resolved = resolved_path(path);
    std::lock_guard lock(mutex_);
    add_root(resolved);
    if (store_.empty() || whole_disk(resolved) || std::find(kept_.begin(), kept_.end(), resolved) != kept_.end())
        return;
    kept_.push_back(resolved);
    try {
        keep_store(store_, json{{kStoreKey, kept_}}.dump(2) + "\n");
    } catch (const std::exception& e) {
        // The folder stays granted for this run; the next run asks for it again.
        std::fprintf(stderr, "[file scope] could not keep the folder grant: %s\n", e.what());
    }
}

// Called with the lock held and `resolved` within some root.
std::optional<std::string_view> FileScope::hidden_refusal(const std::string& resolved, Access access) const {
    if (access == Access::Look) return std::nullopt;
    if (std::find(opened_.begin(), opened_.end(), resolved) != opened_.end()) return std::nullopt;
    for (const std::string& root : roots_) {
        if (!within(resolved, root)) continue;
        std::vector<std::string_view> parts = parts_below(resolved, root);
        if (std::none_of(parts.begin(), parts.end(), hidden)) return std::nullopt;
        if (access == Access::Read && ignore_file(parts)) return std::nullopt;
    }
    return "a hidden file or folder that was not opened in the program";
}

std::optional<std::string> FileScope::refusal(const std::string& path, Access access, bool follow_last) const {
    try {
        reach(path, access, follow_last);
    } catch (const FsError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

Walked FileScope::reach(const std::string& path, Access access, bool follow_last) const {
    const std::vector<std::string> granted = roots();
    auto inside = [&](const std::string& p) {
        return std::any_of(granted.begin(), granted.end(), [&](const std::string& r) { return within(p, r); });
    };
    // A link on the way to a granted folder is followed wherever it leads (the end is judged);
    // one inside them only to a place inside them.
    bool link_inside = false;
    Walked walked = walk_path(path, follow_last && access != Access::Move,
                              [&](const std::string& link, const std::string& target) {
                                  if (!inside(link)) return true;
                                  link_inside = true;
                                  return inside(target);
                              });
    walked.link_inside = link_inside;
    if (walked.link_refused) throw FsError(forbidden(path, "outside the files and folders opened in the program"));
    if (auto why = judged(path, walked, access, follow_last)) throw FsError(*why);
    return walked;
}

std::optional<std::string> FileScope::judged(const std::string& path, const Walked& walked, Access access,
                                             bool follow_last) const {
    const std::string& resolved = walked.resolved;
    // The store and the folder around it: a new grant there would last beyond this run.
    if (!never_.empty() && within(resolved, never_)) return forbidden(path, "the program's own settings");
    bool opened = false;
    std::vector<std::string> granted;
    {
        std::lock_guard lock(mutex_);
        if (std::none_of(roots_.begin(), roots_.end(), [&](const std::string& r) { return within(resolved, r); }))
            return forbidden(path, "outside the files and folders opened in the program");
        if ((access == Access::Write || access == Access::WriteFile || access == Access::Move) &&
            inside_git_folder(resolved))
            return forbidden(path, "only git itself writes inside a .git folder");
        if (auto why = hidden_refusal(resolved, access)) return forbidden(path, *why);
        if (access == Access::Move) {
            // Moving a folder away and back would swap what it holds: the settings (among them
            // the store of grants) or a granted folder the page reaches.
            for (const std::string& held : held_) {
                if (within(held, resolved)) return forbidden(path, "it holds the program's own settings");
            }
            for (const std::string& root : roots_) {
                if (root != resolved && within(root, resolved))
                    return forbidden(path, "it holds a folder opened in the program");
            }
            // Only when a link on the way changed between the wait in moving() and the walk.
            for (const std::string& folder : in_use_) {
                if (within(folder, resolved)) return forbidden(path, "git is working in it");
            }
        }
        opened = std::find(opened_.begin(), opened_.end(), resolved) != opened_.end();
        if (user_places_ && access != Access::Look) granted = roots_;
    }
    if (user_places_ && access != Access::Look) {
        if (auto why = held_refusal(resolved, access, opened, granted)) return forbidden(path, *why);
    }
    if ((access == Access::Write || access == Access::WriteFile) && follow_last && !opened && walked.dir.valid()) {
        // A second name of a file elsewhere (a hard link): writing through it would change that
        // file. Only the document the user opened is written whatever its links.
        struct stat st {};
        if (::fstatat(walked.dir.get(), walked.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_nlink > 1)
            return forbidden(path, "the file has other names (hard links) and was not opened in the program");
    }
    if (access == Access::WriteFile) return document_refusal(path, walked);
    return std::nullopt;
}

std::optional<std::string> FileScope::document_refusal(const std::string& path, const Walked& walked) const {
    // The user named the file, or it lies in the program's own folders (its settings, reports).
    if (chosen(walked.resolved)) return std::nullopt;
    // Both the name given and the one it leads to: a link "notes.md" to "run.sh" writes run.sh.
    if (!is_document_path(path) || !is_document_path(walked.resolved)) return forbidden(path, kNotADocument);
    if ((is_python_tool_path(path) || is_python_tool_path(walked.resolved)) && in_python_project(walked))
        return forbidden(path, kPythonToolName);
    return std::nullopt;
}

bool FileScope::in_python_project(const Walked& walked) const {
    // A link on the way inside the granted folders may bring the file into a project elsewhere
    // (pytest collects through links to folders): judged as one.
    if (walked.link_inside) return true;
    if (!walked.dir.valid()) return false;  // a folder on the way is missing: nothing is written
    const std::string folder = stdfs::path(walked.resolved).parent_path().string();
    // The folders from the file's up to the home folder (a home folder is no project, though
    // stray scripts lie there), or, outside it, up to the outermost granted folder holding it.
    std::size_t levels = 0;
    if (!home_.empty() && folder != home_ && within(folder, home_)) {
        levels = parts_below(folder, home_).size();
    } else if (folder != home_) {
        std::string outer;
        for (const std::string& root : roots()) {
            if (within(folder, root) && (outer.empty() || root.size() < outer.size())) outer = root;
        }
        if (outer.empty()) return true;
        levels = parts_below(folder, outer).size() + 1;
    }
    UniqueFd at(::openat(walked.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; i < levels && at.valid(); ++i) {
        if (python_folder(at.get())) return true;
        at = UniqueFd(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return false;
}

std::optional<std::string> FileScope::change_refusal(const std::string& path, const Walked& walked,
                                                     const struct stat& st) const {
    const std::string only(kChangesDocumentsOnly);
    // A folder brings what it holds wherever it goes, and takes it along when removed.
    if (S_ISDIR(st.st_mode)) return forbidden(path, "a folder; " + only);
    if (!S_ISREG(st.st_mode)) return forbidden(path, "a link or special file; " + only);
    if (auto why = document_refusal(path, walked)) {
        return why->ends_with(kPythonToolName) ? *why : forbidden(path, only);
    }
    return std::nullopt;
}

bool FileScope::chosen(const std::string& resolved) const {
    std::lock_guard lock(mutex_);
    return std::find(opened_.begin(), opened_.end(), resolved) != opened_.end() ||
           std::any_of(held_.begin(), held_.end(), [&](const std::string& h) { return within(resolved, h); });
}

std::string whole_folder_refusal(const std::string& path) {
    return forbidden(path, "a folder with all it holds; " + std::string(kChangesDocumentsOnly));
}

std::optional<std::string> FileScope::held_refusal(const std::string& resolved, Access access, bool opened,
                                                   const std::vector<std::string>& granted) const {
    // What each kind of held place is, and what a folder holding one is.
    auto texts = [](HeldKind kind) -> std::pair<std::string_view, std::string_view> {
        switch (kind) {
        case HeldKind::ProgramFolder:
            return {"in a folder programs are started from (on PATH)",
                    "it holds a folder programs are started from (on PATH)"};
        case HeldKind::Program:
            return {"a program started from a folder on PATH", "it holds a program started from a folder on PATH"};
        case HeldKind::GitSettings:
            return {"one of git's own settings files", "it holds one of git's own settings files"};
        case HeldKind::HiddenTarget:
            break;
        }
        return {"the target of a hidden link, not opened in the program", "it holds the target of a hidden link"};
    };
    const std::shared_ptr<const HeldNow> now = user_places_->now(granted);
    for (const HeldPlace& place : now->places) {
        if (within(resolved, place.path)) {
            if (place.kind == HeldKind::HiddenTarget) {
                // Held like the hidden name: reached when the user opened it, or picked a folder
                // inside it (as a hidden folder the user picked is reached).
                const bool picked = std::any_of(granted.begin(), granted.end(), [&](const std::string& r) {
                    return within(resolved, r) && within(r, place.path);
                });
                if (opened || picked) continue;
            } else if (access == Access::Read) {
                continue;
            }
            return std::string(texts(place.kind).first);
        }
        // Moving a folder away and back would swap what it holds.
        if (access == Access::Move && within(place.path, resolved)) return std::string(texts(place.kind).second);
    }
    if (access == Access::Read) return std::nullopt;
    // Names git takes in whatever folder it runs: the name itself, or a folder that would bring it.
    const std::optional<bool> holder = git_name_held(now->git_names, resolved, access == Access::Move);
    if (!holder) return std::nullopt;
    return std::string(*holder ? texts(HeldKind::GitSettings).second : texts(HeldKind::GitSettings).first);
}

std::vector<std::string> FileScope::roots() const {
    std::lock_guard lock(mutex_);
    return roots_;
}

FileScope::Hold FileScope::hold_for_git(std::vector<std::string> resolved) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return moving_ == 0; });
    in_use_.insert(in_use_.end(), resolved.begin(), resolved.end());
    return Hold(this, std::move(resolved));
}

FileScope::Hold FileScope::moving(const std::vector<std::string>& paths, const std::string& into) const {
    auto usable = [](const std::string& p) { return !p.empty() && p[0] == '/' && p.find('\0') == std::string::npos; };
    std::vector<std::string> moved;
    for (const std::string& p : paths) {
        if (usable(p)) moved.push_back(resolved_path(p, false));
    }
    const std::string arriving = usable(into) ? resolved_path(into, false) : std::string();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        return std::none_of(in_use_.begin(), in_use_.end(), [&](const std::string& folder) {
            return (!arriving.empty() && within(arriving, folder)) ||
                   std::any_of(moved.begin(), moved.end(), [&](const std::string& m) { return within(folder, m); });
        });
    });
    ++moving_;
    return Hold(this, {});
}

void FileScope::Hold::release() {
    if (!scope_) return;
    {
        std::lock_guard lock(scope_->mutex_);
        if (folders_.empty()) {
            --scope_->moving_;
        } else {
            auto& in_use = scope_->in_use_;
            for (const std::string& folder : folders_) in_use.erase(std::find(in_use.begin(), in_use.end(), folder));
        }
    }
    scope_->changed_.notify_all();
    scope_ = nullptr;
}

FileScope::Hold::Hold(Hold&& other) noexcept
    : scope_(std::exchange(other.scope_, nullptr)), folders_(std::move(other.folders_)) {}

FileScope::Hold& FileScope::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        scope_ = std::exchange(other.scope_, nullptr);
        folders_ = std::move(other.folders_);
    }
    return *this;
}

FileScope::Hold::~Hold() { release(); }

}  // namespace rizu::fs
