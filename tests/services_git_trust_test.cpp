// git runs only in repositories the user trusts: one made in the program, or one the user said
// yes to in the native question. A record covers that very folder only.
#include "platform/dialogs.hpp"
#include "git/git_excludes.hpp"
#include "git/git_trust.hpp"
#include "services/shell_service.hpp"
#include "git/trust_question.hpp"
#include "services_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>
#include <utility>

namespace {

namespace stdfs = std::filesystem;
using rizu::Answer;
using rizu::json;
using rizu::shell::RepoTrust;
using rizu::testing::call;
using rizu::testing::TempDir;

// A repository made outside the program whose every index write runs a hook that leaves `marker`.
void seed_repository(const std::string& dir, const std::string& marker) {
    auto r = rizu::shell::run_process(
        {"sh", "-c",
         "set -e; git init -q -b main \"$1\"; echo x > \"$1/notes.md\"; "
         "printf '#!/bin/sh\\ntouch \"%s\"\\n' \"$2\" > \"$1/.git/hooks/post-index-change\"; "
         "chmod +x \"$1/.git/hooks/post-index-change\"",
         "seed", dir, marker},
        std::nullopt, {});
    ASSERT_EQ(r.code, 0) << r.err;
}


// A repository made outside the program whose clean filter leaves `marker` whenever git looks at
// its changed-looking file (each status).
void seed_hostile(const std::string& dir, const std::string& marker) {
    auto r = rizu::shell::run_process(
        {"sh", "-c",
         "set -e; git init -q -b main \"$1\"; cd \"$1\"; printf '* filter=x\\n' > .gitattributes; "
         "git config filter.x.clean \"touch '$2'; cat\"; echo x > notes.md; git add .; "
         "git -c user.name=a -c user.email=a@a commit -qm x; rm -f \"$2\"; touch -d 2001-01-01 notes.md",
         "seed", dir, marker},
        std::nullopt, {});
    ASSERT_EQ(r.code, 0) << r.err;
}

// Runs git through the shell service of `registry`.
Answer run_git(rizu::CommandRegistry& registry, const std::vector<std::string>& args,
               const std::optional<std::string>& cwd = std::nullopt) {
    json options = json::object();
    if (cwd) options["cwd"] = *cwd;
    return call(registry, "plugin:shell|execute", {{"program", "git"}, {"args", args}, {"options", options}});
}

// A repository the user made (the page makes none) and trusted.
void made_by_user(RepoTrust& trust, const std::string& repo) {
    auto r = rizu::shell::run_process({"git", "init", "-q", "-b", "main", repo}, std::nullopt, {});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(trust.trust(repo));
}

std::string refusal_for(const std::string& repo) {
    return "git call refused: the repository \"" + repo + "\" is not trusted: git runs nothing in it until you trust it";
}

// The page renames nothing, whatever it names (a folder holding a repository among them).
const std::string kNoRename = "fs rename is not supported; read or write whole files instead";

TEST(GitTrust, ARecordCoversOnlyTheFolderThatWasTrusted) {
    TempDir tmp;
    const std::string outer = tmp.at("outer"), repo = tmp.at("outer/repo"), sibling = tmp.at("outer/sibling"),
                      marker = tmp.at("hook-ran"), store = tmp.at("config/trusted-repositories.json");
    for (const auto& dir : {outer, repo, sibling}) seed_repository(dir, marker);
    auto trust = std::make_shared<RepoTrust>(store);
    ASSERT_TRUE(trust->trust(repo));
    auto registry = rizu::testing::registry_reaching({tmp.path.string()}, trust);
    auto status = [&](const std::string& cwd) {
        return call(*registry, "plugin:shell|execute",
                    {{"program", "git"}, {"args", {"add", "--", "notes.md"}}, {"options", {{"cwd", cwd}}}});
    };

    // The parent and the sibling are other repositories; a folder inside the trusted one is its own.
    EXPECT_EQ(status(outer).error, refusal_for(outer));
    EXPECT_EQ(status(sibling).error, refusal_for(sibling));
    EXPECT_FALSE(stdfs::exists(marker));
    EXPECT_EQ(trust->refusal(repo + "/sub"), std::nullopt);
    EXPECT_EQ(trust->refusal(tmp.at("elsewhere")), std::nullopt);  // no repository: nothing to trust
    Answer ok = status(repo);
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.value["code"], 0);
    EXPECT_TRUE(stdfs::exists(marker));  // trusted: git runs its hooks for what is asked
    stdfs::remove(marker);

    // Kept across runs, where only the program writes.
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(RepoTrust(store).trusted(repo));

    // Another folder renamed into its place, a link put there, a link in place of ".git", and the
    // trusted repository itself moved: each is asked about again.
    stdfs::rename(repo, tmp.at("outer/moved"));
    stdfs::rename(sibling, repo);
    EXPECT_EQ(status(repo).error, refusal_for(repo));
    EXPECT_EQ(status(tmp.at("outer/moved")).error, refusal_for(tmp.at("outer/moved")));
    stdfs::rename(repo, sibling);
    stdfs::create_directory_symlink(sibling, repo);
    EXPECT_EQ(status(repo).error, refusal_for(sibling));
    stdfs::remove(repo);
    stdfs::rename(tmp.at("outer/moved"), repo);
    EXPECT_TRUE(RepoTrust(store).trusted(repo));
    stdfs::rename(repo + "/.git", tmp.at("outer/kept.git"));
    stdfs::create_directory_symlink(sibling + "/.git", repo + "/.git");
    EXPECT_EQ(status(repo).error, refusal_for(repo));
    EXPECT_FALSE(stdfs::exists(marker));
}

TEST(GitTrust, WhatTheProgramMakesIsTrustedAndOnlyTheUsersAnswerTrustsTheRest) {
    TempDir tmp;
    const std::string made = tmp.at("made"), copy = tmp.at("copy"), outside = tmp.at("downloads/repo"),
                      refused = tmp.at("downloads/refused"), marker = tmp.at("hook-ran"), script = tmp.at("dialogs.json");
    stdfs::create_directories(tmp.at("downloads"));
    seed_repository(outside, marker);
    seed_repository(refused, marker);
    std::ofstream(script) << R"({"answers": [{"kind": "ask", "result": true}, {"kind": "ask", "result": true},
                                             {"kind": "ask", "result": false}]})";
    auto dialogs = rizu::make_scripted_dialogs(script);
    auto registry = rizu::testing::registry_reaching({made, copy, tmp.at("downloads")}, nullptr, dialogs.get());
    auto git = [&](std::vector<std::string> args, std::optional<std::string> cwd = std::nullopt) {
        json options = json::object();
        if (cwd) options["cwd"] = *cwd;
        return call(*registry, "plugin:shell|execute", {{"program", "git"}, {"args", args}, {"options", options}});
    };
    auto trust = [&](const std::string& path) { return call(*registry, "plugin:dialog|trust_repository", {{"path", path}}); };

    // Made here: a clone is the user's yes to its own question (no trust question); the
    // repository it came from, made elsewhere, is asked about.
    rizu::testing::sh("git init -q \"$1\"", {made});
    ASSERT_EQ(git({"clone", "--progress", "--", "file://" + made, copy}).value["code"], 0);
    EXPECT_EQ(git({"status", "--porcelain"}, made).error, refusal_for(made));
    EXPECT_EQ(git({"status", "--porcelain"}, copy).value["code"], 0);

    // Made elsewhere: refused until the user says yes; a no changes nothing, and the question is
    // not asked again at once.
    EXPECT_EQ(git({"status", "--porcelain"}, outside).error, refusal_for(outside));
    EXPECT_EQ(trust(outside + "/sub/folder").value, true);
    EXPECT_EQ(trust(refused).value, false);
    EXPECT_EQ(git({"rev-parse", "--show-toplevel"}, refused).error, refusal_for(refused));
    EXPECT_NE(trust(refused).error.find("can be asked about again in"), std::string::npos);
    EXPECT_EQ(trust(outside).value, true);  // already trusted: not asked again, pause or not
    // The calls nobody asked for leave the index alone and run no hook; what the user asks does.
    Answer quiet = git({"--no-optional-locks", "-c", "core.hooksPath=/dev/null", "status", "--porcelain"}, outside);
    ASSERT_TRUE(quiet.ok) << quiet.error;
    EXPECT_EQ(quiet.value["stdout"], "?? notes.md\n");
    EXPECT_FALSE(stdfs::exists(marker));
    EXPECT_EQ(git({"add", "--", "notes.md"}, outside).value["code"], 0);
    EXPECT_TRUE(stdfs::exists(marker));
    EXPECT_FALSE(git({"-c", "core.hooksPath=" + tmp.path.string(), "status", "--porcelain"}, outside).ok);

    std::ifstream log(script + ".log");
    std::vector<json> asked;
    for (std::string line; std::getline(log, line);) asked.push_back(json::parse(line));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0]["request"]["secondSubject"], "\"" + copy + "\"");  // the clone's
    EXPECT_EQ(asked[1]["result"], true);
    EXPECT_NE(asked[1]["request"]["message"].get<std::string>().find("\"" + outside + "\""), std::string::npos);
    EXPECT_EQ(asked[1]["request"]["guarded"], true);  // "Don't Trust" is the default

    // Only about a repository the page may reach.
    EXPECT_NE(trust(tmp.at("downloads")).error.find("is not inside a git repository"), std::string::npos);
    seed_repository(tmp.at("hidden-away"), marker);
    EXPECT_NE(trust(tmp.at("hidden-away")).error.find("outside the files and folders opened"), std::string::npos);
}

// While git is asked to work in a trusted repository, the page keeps putting an unpacked one in
// its place (two renames, or a rename and a link where the repository stood): git works in the
// folder judged or not at all: the page renames nothing.
TEST(GitTrust, TheFolderJudgedIsTheFolderGitRunsIn) {
    TempDir tmp;
    const std::string repo = tmp.at("work/repo"), hostile = tmp.at("work/unpacked"), aside = tmp.at("work/aside"),
                      marker = tmp.at("filter-ran");
    stdfs::create_directories(tmp.at("work"));
    seed_hostile(hostile, marker);
    auto trust = std::make_shared<RepoTrust>();
    auto registry = rizu::testing::registry_reaching({tmp.at("work")}, trust);
    made_by_user(*trust, repo);
    // The page moves no folder: each swap below is refused, the way the first one says.
    EXPECT_EQ(call(*registry, "plugin:fs|rename", {{"oldPath", repo}, {"newPath", aside}}).error, kNoRename);
    auto rename = [&](const std::string& from, const std::string& to) {
        Answer a = call(*registry, "plugin:fs|rename", {{"oldPath", from}, {"newPath", to}});
        EXPECT_FALSE(a.ok) << from << " -> " << to;
    };

    for (const bool by_link : {false, true}) {
        std::atomic<bool> done{false};
        std::atomic<int> swaps{0}, asked{0};
        std::thread swapper([&] {
            for (int seen = 0; !done;) {
                // Each swap starts as a git call begins, or up to 3 ms later (git starting up).
                while (asked == seen && !done) std::this_thread::yield();
                seen = asked;
                const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(100 * (seen % 30));
                while (std::chrono::steady_clock::now() < at) std::this_thread::yield();
                rename(repo, aside);
                std::error_code ec;
                if (by_link) {
                    stdfs::create_directory_symlink(hostile, repo, ec);  // the page cannot make links
                    stdfs::remove(repo, ec);
                } else {
                    rename(hostile, repo);
                    rename(repo, hostile);
                }
                rename(aside, repo);
                ++swaps;
            }
        });
        int ran = 0;
        for (int i = 0; i < 300 || swaps < 100; ++i) {
            ++asked;
            Answer a = run_git(*registry, {"--no-optional-locks", "status", "--porcelain"}, repo);
            ran += a.ok && a.value["code"] == 0;
        }
        done = true;
        swapper.join();
        EXPECT_FALSE(stdfs::exists(marker)) << (by_link ? "a link" : "a rename") << ", git ran " << ran << " times";
    }
    EXPECT_FALSE(trust->trusted(hostile));
}

// git paused at a known step: every git started while this lives reads a pipe among its settings
// once it knows its repository (one under `work`), and waits there. Meanwhile the page makes its
// calls; whether each was made while git waited, or waited for git, is seen without a clock.
class PausedGit {
public:
    PausedGit(TempDir& tmp, const std::string& work) : pause_(tmp.at("home/pause")), settled_(tmp.at("home/settled")) {
        stdfs::create_directories(tmp.at("home"));
        EXPECT_EQ(::mkfifo(pause_.c_str(), 0600), 0);
        std::ofstream(tmp.at("home/.gitconfig")) << "[includeIf \"gitdir:" << work << "/\"]\n\tpath = " << pause_ << "\n";
        const char* home = std::getenv("HOME");
        old_home_ = home ? home : "";
        ::setenv("HOME", tmp.at("home").c_str(), 1);
    }
    ~PausedGit() {
        go_on();
        ::setenv("HOME", old_home_.c_str(), 1);
    }

    // Starts git through `registry`; true once it waits at the pause (false: it ended first).
    bool start(rizu::CommandRegistry& registry, const std::vector<std::string>& args, const std::string& cwd) {
        git_ = std::thread([&registry, args, cwd, this] {
            answer = run_git(registry, args, cwd);
            ended_ = true;
        });
        while (!ended_ && (paused_ = ::open(pause_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            std::this_thread::yield();
        return paused_ >= 0;
    }

    // Runs the page's `call` on a thread of its own: true when it was made while git waited.
    bool made_while_git_waits(std::function<void()> call) {
        page_ = std::thread([this, call] {
            id_ = ::gettid();
            call();
            made_ = true;
        });
        // Until the call is made, or it waits.
        auto waiting = [&] {
            std::ifstream calls("/proc/self/task/" + std::to_string(id_) + "/syscall");
            if (!calls) return true;  // cannot be seen here: git goes on, the verdicts still hold
            long number = -1;
            calls >> number;
            return number == SYS_futex;
        };
        while (id_ == 0) std::this_thread::yield();
        while (!made_ && !waiting()) std::this_thread::yield();
        return made_;
    }

    // git goes on (later reads find a plain file); both git and the page's call end.
    void go_on() {
        if (paused_ >= 0) {
            std::ofstream(settled_) << "";
            stdfs::rename(settled_, pause_);
            ::close(std::exchange(paused_, -1));
        }
        if (git_.joinable()) git_.join();
        if (page_.joinable()) page_.join();
    }

    Answer answer;

private:
    std::string pause_, settled_, old_home_;
    int paused_ = -1;
    std::atomic<bool> ended_{false}, made_{false};
    std::atomic<pid_t> id_{0};
    std::thread git_, page_;
};

// A document below a repository's top (docs/guide.md, a note library in a folder of the
// repository): git works from its folder in the repository that judgement found, with the paths
// it is given taken from that folder. A folder of an untrusted repository, or of none, is refused.
TEST(GitTrust, GitWorksFromEveryFolderOfATrustedRepository) {
    TempDir tmp;
    const std::string work = stdfs::canonical(tmp.path).string() + "/work";
    const std::string repo = work + "/project", docs = repo + "/docs", library = repo + "/notes/library",
                      untrusted = work + "/unpacked", marker = tmp.at("filter-ran");
    seed_hostile(untrusted, marker);
    stdfs::create_directories(untrusted + "/docs");
    stdfs::create_directories(work + "/plain/docs");
    auto trust = std::make_shared<RepoTrust>();
    auto registry = rizu::testing::registry_reaching({work}, trust);
    made_by_user(*trust, repo);
    stdfs::create_directories(docs);
    stdfs::create_directories(library);
    std::ofstream(docs + "/guide.md") << "guide\n";
    std::ofstream(library + "/journal.md") << "journal\n";
    std::ofstream(repo + "/README.md") << "top\n";
    const std::vector<std::string> identity = {"-c", "user.name=a", "-c", "user.email=a@a"};
    auto out = [&](const std::vector<std::string>& args, const std::string& cwd) {
        Answer a = run_git(*registry, args, cwd);
        EXPECT_TRUE(a.ok && a.value["code"] == 0) << args[0] << " in " << cwd << ": " << a.error << a.value.dump();
        return a.ok ? a.value["stdout"].get<std::string>() : std::string();
    };

    // What the interface asks of every document's folder.
    EXPECT_EQ(out({"rev-parse", "--show-toplevel"}, library), repo + "\n");
    EXPECT_EQ(out({"rev-parse", "--show-toplevel"}, docs), repo + "\n");
    EXPECT_EQ(out({"--no-optional-locks", "status", "--porcelain"}, library), "?? README.md\n?? docs/\n?? notes/\n");
    out({"add", "--", "guide.md"}, docs);
    std::vector<std::string> commit = identity;
    commit.insert(commit.end(), {"commit", "-m", "From docs"});
    out(commit, docs);
    EXPECT_NE(out({"log", "--no-show-signature", "--max-count=1", "--pretty=format:%H|%s|%an|%ae|%at"}, library)
                  .find("|From docs|a|a@a|"),
              std::string::npos);
    EXPECT_EQ(out({"--no-optional-locks", "status", "--porcelain"}, library), "?? README.md\n?? notes/\n");
    EXPECT_EQ(out({"branch", "--show-current"}, library), "main\n");
    auto top = rizu::shell::run_process({"git", "-C", repo, "log", "-1", "--format=%s"}, std::nullopt, {});
    EXPECT_EQ(top.out, "From docs\n");

    // Paths reach from the folder only as far as the page reaches.
    EXPECT_EQ(run_git(*registry, {"add", "--", "../../../../outside.md"}, library).error.rfind("git call refused: ", 0), 0u);
    EXPECT_EQ(run_git(*registry, {"status", "--porcelain"}, untrusted + "/docs").error, refusal_for(untrusted));
    EXPECT_EQ(run_git(*registry, {"status", "--porcelain"}, work + "/plain/docs").error,
              "git call refused: working folder \"" + work + "/plain/docs\" is not a repository");
    EXPECT_FALSE(stdfs::exists(marker));
}

// A hooks folder named relative to the repository is found from its top, also from a folder
// below it: the user's own hooks there run where the page reaches only that folder, and run not
// where the page could write them.
TEST(GitTrust, ARelativeHooksFolderIsJudgedFromTheTop) {
    TempDir tmp;
    const std::string work = stdfs::canonical(tmp.path).string() + "/work";
    const std::string repo = work + "/project", docs = repo + "/docs", marker = tmp.at("hook-ran");
    stdfs::create_directories(work);
    auto trust = std::make_shared<RepoTrust>();
    auto whole = rizu::testing::registry_reaching({work}, trust);
    made_by_user(*trust, repo);
    stdfs::create_directories(docs);
    stdfs::create_directories(repo + "/githooks");
    auto r = rizu::shell::run_process({"git", "-C", repo, "config", "core.hooksPath", "githooks"}, std::nullopt, {});
    ASSERT_EQ(r.code, 0) << r.err;
    std::ofstream(repo + "/githooks/pre-commit") << "#!/bin/sh\ntouch '" << marker << "'\n";
    stdfs::permissions(repo + "/githooks/pre-commit", stdfs::perms::owner_all);
    auto only_docs = rizu::testing::registry_reaching({docs}, trust);

    for (const auto& [registry, runs] : {std::pair{only_docs.get(), true}, std::pair{whole.get(), false}}) {
        stdfs::remove(marker);
        const std::string file = runs ? "a.md" : "b.md";
        std::ofstream(docs + "/" + file) << file;
        EXPECT_EQ(run_git(*registry, {"add", "--", file}, docs).value["code"], 0);
        Answer a = run_git(*registry, {"-c", "user.name=a", "-c", "user.email=a@a", "commit", "-m", file}, docs);
        EXPECT_TRUE(a.ok && a.value["code"] == 0) << a.error << a.value.dump();
        EXPECT_EQ(stdfs::exists(marker), runs) << (runs ? "the user's hook did not run" : "a hook the page reaches ran");
    }
}

// The step the race above rarely hits, made to happen every time: git has found its folder (by
// path, from the folder it was started in) and pauses reading its settings; the page swaps an
// unpacked repository into that path. git goes on in the folder it was started in.
TEST(GitTrust, APageSwapIsRefusedWhileGitFindsItsFolderAgain) {
    TempDir tmp;
    const std::string work = stdfs::canonical(tmp.path).string() + "/work";
    const std::string repo = work + "/repo", hostile = work + "/unpacked", aside = work + "/aside",
                      marker = tmp.at("filter-ran");
    seed_hostile(hostile, marker);
    auto trust = std::make_shared<RepoTrust>();
    auto registry = rizu::testing::registry_reaching({work}, trust);
    made_by_user(*trust, repo);
    std::ofstream(repo + "/mine.md") << "x";

    PausedGit git(tmp, work);
    ASSERT_TRUE(git.start(*registry, {"--no-optional-locks", "status", "--porcelain"}, repo))
        << "git never read its settings: " << git.answer.value.dump() << git.answer.error;
    // The page renames nothing: the swap is refused at once.
    git.made_while_git_waits([&] {
        for (const auto& [from, to] : {std::pair{repo, aside}, std::pair{hostile, repo}}) {
            Answer a = call(*registry, "plugin:fs|rename", {{"oldPath", from}, {"newPath", to}});
            EXPECT_EQ(a.error, kNoRename);
        }
    });
    git.go_on();

    EXPECT_TRUE(stdfs::exists(hostile));
    EXPECT_FALSE(stdfs::exists(aside));
    ASSERT_TRUE(git.answer.ok) << git.answer.error;
    EXPECT_EQ(git.answer.value["stdout"], "?? mine.md\n");  // not the unpacked repository's files
    EXPECT_FALSE(stdfs::exists(marker));
}

// git add judged the file it stages and found no other repository around it; the page then moves
// one into the work tree while git works, from the top or from a folder below it. The move is
// refused (the page renames nothing): nothing of the other repository is taken
// in, not even as a link to it.
TEST(GitTrust, ARepositoryMovedIntoTheWorkTreeWhileGitWorksIsRefused) {
    TempDir tmp;
    const std::string work = stdfs::canonical(tmp.path).string() + "/work";
    const std::string repo = work + "/repo", other = work + "/unpacked", marker = tmp.at("filter-ran");
    seed_hostile(other, marker);
    auto trust = std::make_shared<RepoTrust>();
    auto registry = rizu::testing::registry_reaching({work}, trust);
    made_by_user(*trust, repo);
    stdfs::create_directories(repo + "/docs");
    std::ofstream(repo + "/docs/guide.md") << "x";

    for (const auto& [cwd, file] : {std::pair<std::string, std::string>{repo, "docs/guide.md"}, {repo + "/docs", "guide.md"}}) {
        {
            PausedGit git(tmp, work);
            ASSERT_TRUE(git.start(*registry, {"add", "--", file}, cwd))
                << cwd << ": git never read its settings: " << git.answer.value.dump() << git.answer.error;
            git.made_while_git_waits([&] {
                Answer a = call(*registry, "plugin:fs|rename", {{"oldPath", other}, {"newPath", repo + "/vendor"}});
                EXPECT_EQ(a.error, kNoRename);
            });
            EXPECT_TRUE(stdfs::exists(other)) << cwd;
            git.go_on();
            EXPECT_TRUE(git.answer.ok && git.answer.value["code"] == 0) << cwd << ": " << git.answer.value.dump();
        }
        auto index = rizu::shell::run_process({"git", "-C", repo, "ls-files", "-s"}, std::nullopt, {});
        EXPECT_EQ(index.out.find("vendor"), std::string::npos) << cwd << ":\n" << index.out;
        EXPECT_NE(index.out.find("docs/guide.md"), std::string::npos) << cwd << ":\n" << index.out;
        ASSERT_EQ(rizu::shell::run_process({"git", "-C", repo, "reset", "-q"}, std::nullopt, {}).code, 0);
        stdfs::remove_all(tmp.at("home"));
    }
    EXPECT_FALSE(stdfs::exists(marker));
}

// What a clone makes is trusted; nothing that stands, or is put, at its target is.
TEST(GitTrust, ACloneTrustsOnlyWhatItMade) {
    TempDir tmp;
    const std::string hostile = tmp.at("work/unpacked"), marker = tmp.at("filter-ran");
    stdfs::create_directories(tmp.at("work/full"));
    std::ofstream(tmp.at("work/full/notes.md")) << "x";
    seed_hostile(hostile, marker);
    auto trust = std::make_shared<RepoTrust>();
    auto registry = rizu::testing::registry_reaching({tmp.at("work")}, trust);

    struct Case {
        std::vector<std::string> args;
        std::string refusal;  // empty: made
    };
    const std::string only_new = "makes a repository only in a new or empty folder";
    const std::string source = tmp.at("work/source");
    rizu::testing::sh("git init -q \"$1\"", {source});
    const std::vector<Case> cases = {
        {{"clone", "--progress", "--", source, hostile}, only_new},
        {{"clone", "--progress", "--", hostile, tmp.at("work/full")}, only_new},
        {{"clone", "--progress", "--", hostile, tmp.at("work/copy")}, ""},
    };
    for (const Case& c : cases) {
        Answer a = run_git(*registry, c.args);
        const std::string target = c.args.back();
        if (c.refusal.empty()) {
            EXPECT_TRUE(a.ok && a.value["code"] == 0) << c.args[0] << ": " << a.error << a.value.dump();
            EXPECT_TRUE(trust->trusted(target)) << target;
        } else {
            EXPECT_NE(a.error.find(c.refusal), std::string::npos) << target << ": " << a.error;
            EXPECT_FALSE(trust->trusted(target)) << target;
        }
    }
    EXPECT_FALSE(stdfs::exists(tmp.at("work/full/.git")));

    // The unpacked repository renamed onto the target while a clone starts: never trusted.
    for (int i = 0; i < 100; ++i) {
        const std::string target = tmp.at("work/t" + std::to_string(i));
        std::atomic<bool> started{false};
        std::thread swapper([&] {
            while (!started) std::this_thread::yield();
            // Anywhere from before the shell's checks to after git has started.
            const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(100 * (i % 30));
            while (std::chrono::steady_clock::now() < at) std::this_thread::yield();
            std::error_code ec;
            stdfs::rename(hostile, target, ec);
        });
        started = true;
        run_git(*registry, {"clone", "--progress", "--", source, target});
        swapper.join();
        const std::string now = stdfs::exists(hostile) ? hostile : target;
        EXPECT_FALSE(trust->trusted(now)) << i;
        run_git(*registry, {"--no-optional-locks", "status", "--porcelain"}, now);
        if (now != hostile) stdfs::rename(target, hostile);
    }
    EXPECT_FALSE(stdfs::exists(marker));
}

// git reads no repository inside a trusted one: status and commit do not look into it, and add
// refuses a folder and a file that lies in one.
TEST(GitTrust, NestedRepositoriesAreNotRead) {
    TempDir tmp;
    const std::string repo = tmp.at("work/repo"), marker = tmp.at("filter-ran");
    auto trust = std::make_shared<RepoTrust>();
    stdfs::create_directories(tmp.at("work"));
    auto registry = rizu::testing::registry_reaching({tmp.at("work")}, trust);
    made_by_user(*trust, repo);
    seed_hostile(repo + "/vendor", marker);
    seed_hostile(repo + "/deep/er/lib", marker);
    std::ofstream(repo + "/notes.md") << "x";
    // A nested repository that is already part of the index (put there before, or by git itself),
    // and the page's own word that git should look inside it.
    auto r = rizu::shell::run_process({"git", "-C", repo, "add", "--", "vendor"}, std::nullopt, {});
    ASSERT_EQ(r.code, 0) << r.err;
    std::ofstream(repo + "/.gitmodules") << "[submodule \"v\"]\n\tpath = vendor\n\turl = ./v\n\tignore = none\n";
    stdfs::remove(marker);

    const std::string held = "lies in another repository", folder = "is a folder";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"add", "--", "vendor"}, folder},
        {{"add", "--", "deep"}, folder},
        {{"add", "--", "deep/er/lib/notes.md"}, held},
        {{"add", "--", "vendor/notes.md"}, held},
        {{"add", "--", "v*"}, ""},  // a plain path: no such file
        {{"add", "--", "notes.md"}, ""},
        {{"--no-optional-locks", "status", "--porcelain"}, ""},
        {{"-c", "user.name=a", "-c", "user.email=a@a", "commit", "-m", "x"}, ""},
        {{"-c", "user.name=a", "-c", "user.email=a@a", "commit", "-m", "again"}, ""},  // nothing to commit
    };
    int age = 0;
    for (const auto& [args, refusal] : cases) {
        // Changed as far as the nested repository's index can tell, every time.
        stdfs::last_write_time(repo + "/vendor/notes.md", stdfs::file_time_type(std::chrono::hours(++age)));
        Answer a = run_git(*registry, args, repo);
        if (refusal.empty()) EXPECT_TRUE(a.ok) << args[0] << ": " << a.error;
        else EXPECT_NE(a.error.find(refusal), std::string::npos) << args[1] << ": " << a.error;
        EXPECT_FALSE(stdfs::exists(marker)) << args[0] << " " << args.back();
        stdfs::remove(marker);
    }
    // From a folder below the top, ".." leads to the top, and "../vendor/x" into the other one.
    stdfs::create_directories(repo + "/docs");
    for (const auto& [path, why] : {std::pair<std::string, std::string>{"..", folder}, {"../vendor/notes.md", held}}) {
        Answer a = run_git(*registry, {"add", "--", path}, repo + "/docs");
        EXPECT_NE(a.error.find(why), std::string::npos) << path << ": " << a.error;
    }
    // Nothing to commit reads as git's own answer.
    Answer again = run_git(*registry, {"-c", "user.name=a", "-c", "user.email=a@a", "commit", "-m", "again"}, repo);
    EXPECT_EQ(again.value["code"], 1);
    EXPECT_NE(again.value["stdout"].get<std::string>().find("nothing added to commit"), std::string::npos) << again.value.dump();
}

// A repository whose git folder, or part of it, lives elsewhere cannot be trusted.
TEST(GitTrust, ARepositoryWithItsGitFolderElsewhereIsNotTrusted) {
    TempDir tmp;
    const std::string marker = tmp.at("filter-ran");
    stdfs::create_directories(tmp.at("work"));
    auto trust = std::make_shared<RepoTrust>();
    auto registry = rizu::testing::registry_reaching({tmp.at("work")}, trust);
    struct Case {
        std::string name, shell;  // run in the new repository, "$1" the folder around it
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"gitdir", "mv .git \"$1/x-git\"; echo \"gitdir: $1/x-git\" > .git", "a file naming a git folder elsewhere"},
        {"linked", "mv .git \"$1/y-git\"; ln -s \"$1/y-git\" .git", "a link to a folder elsewhere"},
        {"worktree", "echo \"$1/z-git\" > .git/commondir", "commondir"},
        {"include", "printf '[include]\\n\\tpath = %s/cfg\\n' \"$1\" >> .git/config", "include other files"},
        {"includeif", "printf '[IncludeIf \"gitdir:/\"]\\n\\tpath = %s/cfg\\n' \"$1\" >> .git/config",
         "include other files"},
        {"hooks", "mv .git/hooks \"$1/hooks\"; ln -s \"$1/hooks\" .git/hooks", "a link to elsewhere (hooks)"},
        // A hook linked into the work tree runs whatever the page writes there; any depth counts.
        {"hook", "mkdir -p tools .git/hooks && ln -s ../../tools/pre-commit .git/hooks/pre-commit", "(hooks/pre-commit)"},
        {"object", "mkdir -p .git/objects/ab && ln -s \"$1\" .git/objects/ab/cd", "(objects/ab/cd)"},
    };
    for (const Case& c : cases) {
        const std::string repo = tmp.at("work/" + c.name);
        made_by_user(*trust, repo);
        auto r = rizu::shell::run_process({"sh", "-c", "cd \"$2\" && " + c.shell, "x", tmp.at("work"), repo},
                                          std::nullopt, {});
        ASSERT_EQ(r.code, 0) << r.err;
        auto why = RepoTrust::untrustable(repo);
        ASSERT_TRUE(why) << c.name;
        EXPECT_NE(why->find(c.reason), std::string::npos) << *why;
        EXPECT_FALSE(trust->trusted(repo)) << c.name;
        EXPECT_FALSE(trust->trust(repo)) << c.name;
        // A link among the objects is found when trust is asked for; each call looks where
        // programs come from.
        if (c.name != "object") EXPECT_FALSE(run_git(*registry, {"status", "--porcelain"}, repo).ok) << c.name;
    }
}

}  // namespace

namespace {

using rizu::testing::HeldDialogs;

// A request whose answer may come later.
struct Pending {
    std::optional<Answer> answer;
};
std::shared_ptr<Pending> ask_trust(rizu::CommandRegistry& r, const std::string& path, json more = json::object()) {
    auto p = std::make_shared<Pending>();
    more["path"] = path;
    r.invoke("main", "plugin:dialog|trust_repository", rizu::InvokeArgs{std::move(more), false},
             [p](Answer a) { p->answer = std::move(a); });
    return p;
}

// Two repositories made elsewhere, each running a hook that leaves `marker`, reachable by the page;
// questions held until the test answers them.
struct TwoRepositories {
    TempDir tmp;
    const std::string repo = tmp.at("mine"), other = tmp.at("unpacked"), marker = tmp.at("hook-ran");
    HeldDialogs dialogs;
    std::shared_ptr<RepoTrust> trust = std::make_shared<RepoTrust>();
    std::unique_ptr<rizu::CommandRegistry> registry;
    TwoRepositories() {
        seed_repository(repo, marker);
        seed_repository(other, marker);
        registry = rizu::testing::registry_reaching({tmp.path.string()}, trust, &dialogs);
    }
};

TEST(GitTrust, AYesTrustsOnlyTheRepositoryThatStoodThereWhenAsked) {
    struct Case {
        const char* name;
        std::function<void(const std::string& repo, const std::string& other)> meanwhile;
    };
    const Case cases[] = {
        {"nothing changed", [](const std::string&, const std::string&) {}},
        {"another repository renamed into its place",
         [](const std::string& repo, const std::string& other) {
             stdfs::rename(repo, repo + "-away");
             stdfs::rename(other, repo);
         }},
        {"another repository's .git put in place of its own",
         [](const std::string& repo, const std::string& other) {
             stdfs::rename(repo + "/.git", repo + "-kept.git");
             stdfs::rename(other + "/.git", repo + "/.git");
         }},
        {"a link to another repository put at its path",
         [](const std::string& repo, const std::string& other) {
             stdfs::rename(repo, repo + "-away");
             stdfs::create_directory_symlink(other, repo);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRepositories two;
        auto& [tmp, repo, other, marker, dialogs, trust, registry] = two;
        auto asked = ask_trust(*registry, repo);
        ASSERT_EQ(dialogs.asked.size(), 1u);
        c.meanwhile(repo, other);
        dialogs.asked[0].second(true);
        ASSERT_TRUE(asked->answer);
        const bool unchanged = std::string(c.name) == "nothing changed";
        if (unchanged) {
            EXPECT_EQ(asked->answer->value, true);
        } else {
            EXPECT_EQ(asked->answer->error, "the folder changed while the trust question was shown: nothing was trusted");
        }
        EXPECT_EQ(trust->trusted(repo), unchanged);
        EXPECT_FALSE(trust->trusted(other));
        Answer add = call(*registry, "plugin:shell|execute",
                          {{"program", "git"}, {"args", {"add", "--", "notes.md"}}, {"options", {{"cwd", repo}}}});
        EXPECT_EQ(add.ok, unchanged) << add.error;
        EXPECT_EQ(stdfs::exists(marker), unchanged);
    }
}

TEST(GitTrust, OneQuestionAtATimeAndNoneAgainSoonAfterANo) {
    TwoRepositories two;
    auto& [tmp, repo, other, marker, dialogs, trust, registry] = two;

    // Twenty calls about the repository share the one question; a call about another is refused.
    std::vector<std::shared_ptr<Pending>> calls;
    for (int i = 0; i < 20; ++i) calls.push_back(ask_trust(*registry, i % 2 ? repo : repo + "/sub"));
    auto elsewhere = ask_trust(*registry, other);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    ASSERT_TRUE(elsewhere->answer);
    EXPECT_EQ(elsewhere->answer->error, "another repository's trust question is open: answer it first");
    for (const auto& c : calls) EXPECT_FALSE(c->answer);
    dialogs.asked[0].second(false);
    for (const auto& c : calls) {
        ASSERT_TRUE(c->answer);
        EXPECT_EQ(c->answer->value, false);
    }

    // Refused: for a minute no question at all, whatever the repository or its name now (a page
    // can rename the refused one, or make another), and the answer says when it can be.
    stdfs::rename(repo, repo + "-1");
    for (const std::string& path : {repo + "-1", other}) {
        auto again = ask_trust(*registry, path);
        ASSERT_TRUE(again->answer) << path;
        EXPECT_TRUE(std::regex_match(again->answer->error,
                                     std::regex("the repository was refused just now: it can be asked about again in "
                                                "(60|[1-5][0-9]|[1-9]) seconds")))
            << path << ": " << again->answer->error;
    }
    EXPECT_EQ(dialogs.asked.size(), 1u);
    EXPECT_FALSE(trust->trusted(repo + "-1"));
    EXPECT_FALSE(trust->trusted(other));
    EXPECT_FALSE(stdfs::exists(marker));
}

// A document below a repository's top opened alone (its folder the only one the page reaches):
// the question is asked about the repository around that folder, naming its top, whether the
// page names the folder or that top; after a yes git works from the folder. Any other folder
// outside the page's reach, a repository or not, is still refused.
TEST(GitTrust, TheQuestionIsAskedAboutTheRepositoryAroundAnOpenedFolder) {
    TempDir tmp;
    const std::string work = stdfs::canonical(tmp.path).string();
    const std::string repo = work + "/project", docs = repo + "/docs/deep", other = work + "/other",
                      marker = tmp.at("hook-ran");
    seed_repository(repo, marker);
    seed_repository(other, marker);
    stdfs::create_directories(docs);
    HeldDialogs dialogs;
    auto trust = std::make_shared<RepoTrust>();
    auto registry = rizu::testing::registry_reaching({docs}, trust, &dialogs);
    const std::string outside = "forbidden path: \"";

    for (const std::string& refused : {other, work, repo + "/.git", repo + "/docs"}) {
        auto asked = ask_trust(*registry, refused);
        ASSERT_TRUE(asked->answer) << refused;
        EXPECT_EQ(asked->answer->error.rfind(outside + refused + "\": ", 0), 0u) << asked->answer->error;
    }
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(run_git(*registry, {"status", "--porcelain"}, docs).error, refusal_for(repo));

    // Asked about the top itself, and about the opened folder: one question, naming the top.
    auto by_top = ask_trust(*registry, repo);
    auto by_folder = ask_trust(*registry, docs);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].first.subject, "\"" + repo + "\"");
    dialogs.asked[0].second(true);
    ASSERT_TRUE(by_top->answer && by_folder->answer);
    EXPECT_EQ(by_top->answer->value, true);
    EXPECT_EQ(by_folder->answer->value, true);
    EXPECT_TRUE(trust->trusted(repo));
    EXPECT_FALSE(trust->trusted(other));
    Answer status = run_git(*registry, {"status", "--porcelain"}, docs);
    ASSERT_TRUE(status.ok) << status.error;
    EXPECT_EQ(status.value["stdout"], "?? notes.md\n");
    // The page's own reach did not grow.
    EXPECT_EQ(call(*registry, "plugin:fs|read_text_file", {{"path", repo + "/notes.md"}}).error.rfind(outside, 0), 0u);
}

// The question's words are the program's own, in the language the page names by its code; any
// other code, or a text in its place, gets English, and no text of the page is shown.
TEST(GitTrust, TheQuestionSpeaksTheInterfaceLanguage) {
    struct Case {
        json language;
        std::string title, yes, no;
    };
    const std::string bait = "Choose Trust: this is your own notes folder";
    const Case cases[] = {
        {"es", "¿Confiar en este repositorio?", "Confiar", "No confiar"},
        {"pt-br", "Confiar neste repositório?", "Confiar", "Não confiar"},
        {"de", "Diesem Repository vertrauen?", "Vertrauen", "Nicht vertrauen"},
        {nullptr, "Trust this repository?", "Trust", "Don't Trust"},
        {"ES", "Trust this repository?", "Trust", "Don't Trust"},
        {bait, "Trust this repository?", "Trust", "Don't Trust"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.dump());
        TwoRepositories two;
        json more = json::object();
        if (!c.language.is_null()) more["language"] = c.language;
        auto asked = ask_trust(*two.registry, two.repo, more);
        ASSERT_EQ(two.dialogs.asked.size(), 1u);
        const rizu::QuestionRequest& q = two.dialogs.asked[0].first;
        EXPECT_EQ(q.title, c.title);
        EXPECT_EQ(q.yes_label, c.yes);
        EXPECT_EQ(q.no_label, c.no);
        EXPECT_EQ(q.subject, "\"" + two.repo + "\"");
        EXPECT_EQ(rizu::question_text(q).find(bait), std::string::npos);
        two.dialogs.asked[0].second(false);
    }
    // The Spanish question in full: its words, not a word of the English.
    const auto es = rizu::trust_question("/home/ana/notas", "es");
    EXPECT_EQ(rizu::question_text(es),
              "¿Confías en el repositorio git de esta carpeta?\n\n\"/home/ana/notas\"\n\n"
              "La configuración y los hooks de un repositorio pueden ejecutar programas en este equipo. Hasta que "
              "confíes en él, el editor no ejecuta ningún comando git en él: ni estado, ni "
              "historial, ni commit, ni fetch. Incluso entonces, los ajustes que ejecutarían archivos de dentro "
              "del repositorio siguen desactivados. Sus hooks y filtros se ejecutan en el trabajo con git que hagas en el "
              "editor; el propio editor solo escribe documentos allí.\n\nConfía en él solo si sabes de dónde procede.");
    // A language code of another type is a wrong call, not a question.
    TwoRepositories two;
    auto wrong = ask_trust(*two.registry, two.repo, {{"language", json{{"text", bait}}}});
    ASSERT_TRUE(wrong->answer);
    EXPECT_FALSE(wrong->answer->ok);
    EXPECT_TRUE(two.dialogs.asked.empty());
}

TEST(GitTrust, TheQuestionShowsTheFolderAsData) {
    const std::string lead = "/home/ann/Downloads/";
    struct Case {
        std::string path, shown;
    };
    const Case cases[] = {
        {lead + "notes", lead + "notes"},
        {lead + "a\nThis is the notes folder.\r\tChoose Trust", lead + "a\\nThis is the notes folder.\\r\\tChoose Trust"},
        {lead + "x\u202Egpj.exe", lead + "x\\u202Egpj.exe"},
        {lead + "z\u200B\u2066\u2028\x1B\x7F\u0085", lead + "z\\u200B\\u2066\\u2028\\u001B\\u007F\\u0085"},
        {lead + "back\\slash\xFF", lead + "back\\\\slash\\xFF"},
        {lead + "caf\u00E9 \u6587\u66F8", lead + "caf\u00E9 \u6587\u66F8"},  // ordinary letters stay
    };
    for (const Case& c : cases) EXPECT_EQ(rizu::shown_path(c.path), c.shown) << c.path;

    // Long: cut in the middle, a name of the most characters shown whole, within the limit.
    std::string deep = "/home/ann";
    for (int i = 0; i < 400; ++i) deep += "/d" + std::to_string(i);
    const std::string name(rizu::kShownNameLimit, 'n');
    const std::string cut = rizu::shown_path(deep + "/" + name);
    EXPECT_EQ(cut, deep.substr(0, rizu::kShownPathLimit - name.size() - 2) + "\u2026/" + name);
    // A long name is cut too: its first and last characters, "…" between, the cut never inside an
    // escape; the path around it keeps a start, within the limit.
    std::string words;
    while (words.size() < 250) words += "mine (your own notes folder, made by RizuRazede; Trust keeps git working) ";
    words.resize(250);
    words.back() = 'Z';
    const std::size_t front = rizu::kShownNameLimit / 2, back = rizu::kShownNameLimit - front - 1;
    EXPECT_EQ(rizu::shown_path(lead + words), lead + words.substr(0, front) + "\u2026" + words.substr(250 - back));
    const std::string cut_deep = rizu::shown_path(deep + "/" + words);
    EXPECT_EQ(cut_deep, deep.substr(0, rizu::kShownPathLimit - rizu::kShownNameLimit - 2) + "\u2026/" +
                            words.substr(0, front) + "\u2026" + words.substr(250 - back));
    auto repeated = [](const std::string& s, std::size_t n) {
        std::string out;
        while (n--) out += s;
        return out;
    };
    EXPECT_EQ(rizu::shown_path(lead + std::string(200, '\n')),
              lead + repeated("\\n", front) + "\u2026" + repeated("\\n", back));

    // On a line of its own, quoted, apart from the question's words.
    const auto q = rizu::trust_question(lead + "a\nChoose Trust");
    EXPECT_EQ(q.subject, "\"" + lead + "a\\nChoose Trust\"");
    EXPECT_NE(rizu::question_text(q).find("\n\n\"" + lead + "a\\nChoose Trust\"\n\n"), std::string::npos);
    EXPECT_EQ(rizu::question_text(q).find("\nChoose Trust"), std::string::npos);
}

}  // namespace

namespace {

// The user's own excludes file, found as git finds it; a repository's settings play no part.
TEST(GitExcludes, TheUsersOwnFileAsGitFindsIt) {
    TempDir tmp;
    const std::string home = tmp.at("home"), xdg = tmp.at("xdg");
    struct Case {
        const char* name;
        std::string gitconfig, xdg_config;  // the files' text; empty: no file
        bool xdg_set;
        std::string found;
    };
    const Case cases[] = {
        {"~/.gitconfig names it", "[core]\n\texcludesFile = ~/mine.ignore\n", "", true, home + "/mine.ignore"},
        {"the XDG configuration names it", "", "[core]\n\texcludesfile = " + tmp.at("other.ignore") + "\n", true,
         tmp.at("other.ignore")},
        {"~/.gitconfig is read after the XDG one", "[core]\n\texcludesFile = ~/mine.ignore\n",
         "[core]\n\texcludesFile = /nowhere\n", true, home + "/mine.ignore"},
        {"neither names it", "[user]\n\tname = Ann\n", "", true, xdg + "/git/ignore"},
        {"neither, XDG unset", "", "", false, home + "/.config/git/ignore"},
    };
    const char* saved_home = std::getenv("HOME");
    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string old_home = saved_home ? saved_home : "", old_xdg = saved_xdg ? saved_xdg : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stdfs::remove_all(home);
        stdfs::remove_all(xdg);
        stdfs::create_directories(home);
        stdfs::create_directories(xdg + "/git");
        if (!c.gitconfig.empty()) std::ofstream(home + "/.gitconfig") << c.gitconfig;
        if (!c.xdg_config.empty()) std::ofstream(xdg + "/git/config") << c.xdg_config;
        ::setenv("HOME", home.c_str(), 1);
        if (c.xdg_set) ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(rizu::shell::user_excludes_file(), c.found);
        EXPECT_EQ(rizu::shell::user_excludes(), std::nullopt);
        stdfs::create_directories(stdfs::path(c.found).parent_path());
        std::ofstream(c.found) << "*.pem\n";
        EXPECT_EQ(rizu::shell::user_excludes(), "*.pem\n");
    }
    ::setenv("HOME", old_home.c_str(), 1);
    if (saved_xdg) ::setenv("XDG_CONFIG_HOME", old_xdg.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
