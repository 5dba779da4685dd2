// Shared by the service tests: calling the router as the shell does, and temporary folders.
#pragma once

#include "reach/file_scope.hpp"
#include "git/git_trust.hpp"
#include "platform/dialogs.hpp"
#include "platform/trash.hpp"
#include "services/services.hpp"
#include "services/shell_service.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rizu::testing {

// One request from the window `window`; the answer it gave (requests here answer at once).
inline Answer call(CommandRegistry& r, const std::string& cmd, json args, const std::string& window = "main") {
    Answer out = Answer::failure("no answer");
    r.invoke(window, cmd, InvokeArgs{std::move(args), false}, [&](Answer a) { out = std::move(a); });
    return out;
}

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/rizu-svc-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string at(const std::string& name) const { return (path / name).string(); }
};

// Questions that stay on screen until the test answers them; the other dialogs are cancelled.
class HeldDialogs final : public Dialogs {
public:
    std::vector<std::pair<QuestionRequest, std::function<void(bool)>>> asked;
    void message(const MessageRequest&, DialogDone done) override { done({}); }
    void open(const OpenRequest&, DialogDone done) override { done({}); }
    void save(const SaveRequest&, DialogDone done) override { done({}); }
    void ask(const QuestionRequest& q, std::function<void(bool)> done) override { asked.emplace_back(q, std::move(done)); }
};

// A user who says yes to every question (a clone's, for the tests about what the clone does).
class SayingYes final : public Dialogs {
public:
    void message(const MessageRequest&, DialogDone done) override { done({}); }
    void open(const OpenRequest&, DialogDone done) override { done({}); }
    void save(const SaveRequest&, DialogDone done) override { done({}); }
    void ask(const QuestionRequest&, std::function<void(bool)> done) override { done(true); }
};
inline Dialogs* saying_yes() {
    static SayingYes yes;
    return &yes;
}

// A Trash kept in a folder of its own, laid out as the desktop's: a copy is kept as the program
// keeps one, and a file put there is kept the same way and then removed from its place.
class FolderTrash final : public Trash {
public:
    std::optional<std::string> put(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return std::string(std::strerror(errno));
        auto why = keep(fd, path);
        ::close(fd);
        if (!why && ::unlink(path.c_str()) != 0) why = std::string(std::strerror(errno));
        return why;
    }
    std::optional<std::string> keep(int fd, const std::string& path) override {
        std::lock_guard lock(mutex_);
        return keep_in_trash_folder(folder_.path.string(), fd, path);
    }
    // The text of each entry that came from `path`, as the entries' info files tell.
    std::vector<std::string> texts_from(const std::string& path) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        const std::filesystem::path info = folder_.path / "info";
        if (!std::filesystem::exists(info)) return out;
        for (const auto& entry : std::filesystem::directory_iterator(info)) {
            std::ifstream about(entry.path());
            const std::string text((std::istreambuf_iterator<char>(about)), std::istreambuf_iterator<char>());
            if (text.find("\nPath=" + trash_info_path(path) + "\n") == std::string::npos) continue;
            std::ifstream kept(folder_.path / "files" / entry.path().stem(), std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>());
        }
        return out;
    }
    std::filesystem::path folder() const { return folder_.path; }

private:
    std::mutex mutex_;
    TempDir folder_;
};

// The Trash of the registries made here.
inline FolderTrash& test_trash() {
    static FolderTrash trash;
    return trash;
}

// The services with the file-system service reaching `folders` (and what is below them), git
// running in the repositories `trust` holds (unset: only those it makes) and dialogs `dialogs`
// (unset: a user who says yes).
inline std::unique_ptr<CommandRegistry> registry_reaching(const std::vector<std::string>& folders,
                                                          std::shared_ptr<shell::RepoTrust> trust = nullptr,
                                                          Dialogs* dialogs = nullptr) {
    ServiceEnv env;
    env.repo_trust = std::move(trust);
    env.dialogs = dialogs ? dialogs : saying_yes();
    env.file_scope = std::make_shared<fs::FileScope>();
    env.trash = &test_trash();
    for (const auto& f : folders) env.file_scope->grant_folder(f);
    return make_service_registry(std::move(env));
}

// git as the page calls it, in `cwd` when given, in the C locale.
inline Answer run_git(CommandRegistry& registry, const std::vector<std::string>& args, const std::string& cwd = {}) {
    json options = {{"env", {{"LC_ALL", "C"}}}};
    if (!cwd.empty()) options["cwd"] = cwd;
    return call(registry, "plugin:shell|execute", {{"program", "git"}, {"args", args}, {"options", options}});
}

// A set-up step of the user's own, run by sh with `args` as $1, $2...
inline void sh(const std::string& script, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {"sh", "-c", "set -e; " + script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = shell::run_process(argv, std::nullopt, {});
    ASSERT_EQ(r.code, 0) << script << ": " << r.err;
}

// An environment variable of this process set for one test, then put back as it was.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    ScopedEnv(const char* n, const char* value) : name(n) {
        if (const char* v = std::getenv(n)) old = v;
        ::setenv(n, value, 1);
    }
    ~ScopedEnv() {
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace rizu::testing
