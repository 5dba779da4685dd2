// The folders and files the page may reach through the file-system service. The page cannot add
// to them: roots come from the shell alone (the application's own folders, what the user picked
// in a native dialog, the document named on the command line, and the folders picked earlier,
// which the shell keeps in its own configuration file). Paths are judged after symbolic links
// are resolved, so a link inside a granted folder cannot lead out of it.
//
// Inside a granted folder, hidden names (a part starting with ".", at any depth below the folder)
// hold what other programs keep: keys, shell start-up files, settings. The page reaches them only
// when the user opened that very file or picked that folder; it may still see whether they exist,
// and read a repository's ignore files for the documentation scan.
//
// Some places stay out of reach whatever was granted (held_places.hpp): the folders on PATH, git's
// own settings files, and where hidden links point.
//
// Files the page writes there are documents: a name of one of the program's own document kinds
// (is_document_path; in a Python project not a name its tools read, is_python_tool_path), or a
// file the user named (opened, or picked in the Save dialog). The page
// removes and renames such files only, one at a time: never a folder (change_refusal).
#pragma once

#include "reach/held_places.hpp"
#include "reach/path_walk.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rizu::fs {

class FileScope {
public:
    enum class Access {
        Look,   // what is there: exists, stat, lstat (also of hidden names)
        Read,   // the contents: read a file, list a folder
        Write,  // the contents changed, or the entry created (a folder made, git's folders)
        WriteFile,  // Write of a file through the file service: also judged by its name (document_refusal)
        Move,   // the entry itself renamed, moved or removed (a link there is not followed)
    };

    // `store`: the file where folder grants are kept across runs (read now, rewritten on each new
    // folder grant); `never`: a folder no grant can reach (the store's own folder), held like the
    // folders of hold_settings_folder. Both may be empty (nothing kept, nothing held back).
    explicit FileScope(std::string store = {}, std::string never = {});

    // A folder and everything below it.
    void grant_folder(const std::string& path);
    // A folder the user picked: granted now and on later runs (the whole disk only for this run).
    void grant_folder_kept(const std::string& path);
    // A file the user opened: its folder with everything below it (relative images, the rest of
    // the folder), and the file itself even when its name is hidden or it has other links. The
    // repository around a folder lying lower is git's to reach (git/git_trust.hpp), not the
    // page's.
    void grant_file(const std::string& path);
    // A folder where the program keeps its settings: no rename, move or removal through the page
    // reaches it or a folder holding it.
    void hold_settings_folder(const std::string& path);

    // The places held whatever folder is granted (held_places.hpp), found from `user`: the folders
    // on PATH and what links there, git's own settings files, and where hidden links point.
    // Called before the scope is shared.
    void hold_user_places(UserPlaces user);

    // The error text when the page may not reach `path` (absolute) for `access`, else nothing.
    // `follow_last`: the last part is judged where a symbolic link there points (reads, writes
    // through the link); false for operations on the link itself (lstat). Move never follows it.
    std::optional<std::string> refusal(const std::string& path, Access access, bool follow_last = true) const;

    // The same judgement, made on the path as walked from "/" one open folder at a time (a link
    // inside the granted folders is followed only to a place inside them); what the walk reached
    // is handed back for the command to use, so a link swapped in after the judgement changes
    // nothing. Throws FsError with the refusal's text.
    Walked reach(const std::string& path, Access access, bool follow_last = true) const;

    // The error text when the file `walked` (the walk of `path`) may not be written, created or
    // renamed onto for its name: the name the page gave, or the one it leads to, is no document's
    // (is_document_name), and the file is neither one the user named nor in the program's own
    // folders. Else nothing.
    std::optional<std::string> document_refusal(const std::string& path, const Walked& walked) const;

    // The error text when the entry `walked` (the walk of `path`, judged for Move), found as `st`
    // (the entry itself, a link not followed), may not be removed or renamed away: only a file
    // the page may write by its name (document_refusal) is, never a folder, whatever it holds or
    // however empty, a link or a special file. Else nothing.
    std::optional<std::string> change_refusal(const std::string& path, const Walked& walked, const struct stat& st) const;

    // True when the user chose the file `resolved` (opened it, or picked it in the Save dialog), or
    // it lies in the program's own folders: a write there may replace what it holds.
    bool chosen(const std::string& resolved) const;

    // The granted folders as they are now, resolved.
    std::vector<std::string> roots() const;

    // Held for the time a git program runs in its folders, or while a rename or removal is made.
    // git finds its folders again by path (as it starts and as it works), so while it runs the
    // page's renames, moves and removals of those folders, or of a folder holding one, wait for
    // it; so does a rename into one of them (a repository moved into the work tree would be
    // taken in by a git that judged the tree before).
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

    private:
        friend class FileScope;
        Hold(const FileScope* scope, std::vector<std::string> folders) : scope_(scope), folders_(std::move(folders)) {}
        void release();
        const FileScope* scope_ = nullptr;
        std::vector<std::string> folders_;  // empty: a rename or removal
    };

    // git works in `resolved` (folders as walked; at once, so no rename waits for one while git
    // waits for it): waits for the renames and removals under way to end.
    Hold hold_for_git(std::vector<std::string> resolved) const;
    // A rename or removal of `paths` (absolute, as the page gave them), taken before they are
    // walked and judged: waits while git works in one of them or in a folder inside them, or in
    // a folder holding `into` (where a rename puts its entry), and keeps git from starting
    // anywhere until the change is made.
    Hold moving(const std::vector<std::string>& paths, const std::string& into = {}) const;

private:
    bool add_root(const std::string& resolved);  // false: already there
    std::optional<std::string_view> hidden_refusal(const std::string& resolved, Access access) const;
    std::optional<std::string> judged(const std::string& path, const Walked& walked, Access access,
                                      bool follow_last) const;
    std::optional<std::string> held_refusal(const std::string& resolved, Access access, bool opened,
                                            const std::vector<std::string>& granted) const;

    // A file Python's tools read by its name lies in a Python project: its folder, or one above
    // it below the home folder (else up to the outermost granted folder), holds a project's
    // settings or a Python file, looked at through the folders as walked.
    bool in_python_project(const Walked& walked) const;

    std::string store_;
    std::string never_;
    std::string home_;  // resolved; empty: none known
    std::vector<std::string> held_;  // resolved settings folders, `never` among them
    std::unique_ptr<const HeldPlaces> user_places_;  // none: nothing held besides the above
    mutable std::mutex mutex_;
    std::vector<std::string> roots_;   // resolved folders, each with everything below it
    std::vector<std::string> kept_;    // those written to the store
    std::vector<std::string> opened_;  // resolved files the user opened
    mutable std::vector<std::string> in_use_;  // resolved folders git works in, one per hold
    mutable int moving_ = 0;                   // renames and removals under way
    mutable std::condition_variable changed_;  // a hold of either kind ended
};

// The path with symbolic links resolved as far as it exists, the rest made lexically normal.
// `follow_last` false keeps the last part itself (the link, not where it points).
std::string resolved_path(const std::string& path, bool follow_last = true);

// True for a file name of one of the program's own document kinds (Markdown, text, the encrypted
// documents, the export images and PDF), other than the files that tools read or run by their
// name wherever they lie, with nothing set by the user ("CMakeLists.txt", "conanfile.txt").
// Letter case is not told apart, as some disks do not.
bool is_document_name(std::string_view name);

// is_document_name for the last part of `path`; a ".txt" file is no document either in a Python
// package's record folder ("x.dist-info/entry_points.txt": its plugins are loaded).
bool is_document_path(std::string_view path);

// True for a text file that Python's tools read by its name: pytest's doctest files ("test*.txt"),
// pip's requirement files ("requirements.txt", "dev_requirements.txt"), and a ".txt" below a
// folder so named ("requirements/base.txt"). Such a file is a document outside a Python project
// (a note "Testing ideas.txt"); inside one the page does not write, rename or remove it.
bool is_python_tool_path(std::string_view path);

// The refusal text of a write onto a file name that is no document's.
inline constexpr std::string_view kNotADocument =
    "RizuRazede writes Markdown, text and its export files here; use Save As to choose another kind of file";

// The refusal text of a write, rename or removal of a file Python's tools read by its name
// (is_python_tool_path), in a Python project.
inline constexpr std::string_view kPythonToolName =
    "in a Python project, pytest runs files named test*.txt and pip reads requirement files, so RizuRazede does "
    "not write, rename or remove them there";

// The refusal text of a removal or rename of anything but a document file.
inline constexpr std::string_view kChangesDocumentsOnly = "RizuRazede removes and renames Markdown, text and export files only";

// The refusal text of a removal of a folder with everything it holds (a recursive removal).
std::string whole_folder_refusal(const std::string& path);

// True for a name that a file system matching names without case takes for ".git": any case
// (".GIT", ".Git"), trailing dots and spaces that such systems drop, and characters some of
// them ignore.
bool is_git_folder_name(std::string_view name);

// True when some part of the resolved path is a ".git" folder by is_git_folder_name.
bool inside_git_folder(std::string_view resolved);

}  // namespace rizu::fs
