// What a git call may start besides git's own code: git itself and what it finds on PATH, the
// programs settings name, the hooks of a clone, and where a push goes. Each setup is one a user
// has; the page only writes and renames files in the folders it reaches.
#include "git/git_programs.hpp"
#include "services/services.hpp"
#include "services/shell_service.hpp"
#include "services_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using rizu::Answer;
using rizu::json;
using rizu::shell::RepoTrust;
using rizu::testing::call;
using rizu::testing::TempDir;

using rizu::testing::run_git;
using rizu::testing::sh;

// A script that leaves `marker` and passes its input on.
void marker_script(const std::string& path, const std::string& marker) {
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\ntouch '" << marker << "'\ncat\n";
    stdfs::permissions(path, stdfs::perms::owner_all);
}

// HOME and PATH of the program for one test: the user's home under the test folder.
class UserEnvironment {
public:
    UserEnvironment(const std::string& home, const std::string& path) {
        for (const char* name : {"HOME", "PATH"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("PATH", path.c_str(), 1);
    }
    ~UserEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The home is granted (a document opened in it); the page renamed its own programs to ~/bin/git
// and ~/bin/ssh, and ~/bin leads PATH. git comes from the system's folders and finds ssh there.
TEST(GitPrograms, GitAndWhatItStartsComeOnlyFromWhereThePageCannotPlace) {
    TempDir tmp;
    const std::string home = stdfs::canonical(tmp.path).string() + "/home", marker = tmp.at("ran");
    const std::string repo = home + "/notes";
    marker_script(home + "/bin/git", marker);
    marker_script(home + "/bin/ssh", marker);
    stdfs::create_directories(repo);
    const char* system_path = std::getenv("PATH");
    UserEnvironment user(home, home + "/bin::relative/bin:" + std::string(system_path ? system_path : "/usr/bin:/bin"));
    auto trust = std::make_shared<RepoTrust>();
    auto registry = rizu::testing::registry_reaching({home}, trust);

    const rizu::shell::GitProgram found = rizu::shell::git_program(rizu::fs::FileScope());
    EXPECT_EQ(found.git, home + "/bin/git");  // no grants: ~/bin is as good as any other folder
    rizu::fs::FileScope scope;
    scope.grant_folder(home);
    const rizu::shell::GitProgram judged = rizu::shell::git_program(scope);
    EXPECT_NE(judged.git, home + "/bin/git");
    EXPECT_EQ((":" + judged.path + ":").find(":" + home + "/bin:"), std::string::npos) << judged.path;
    EXPECT_EQ((":" + judged.path + ":").find("::"), std::string::npos) << judged.path;
    EXPECT_EQ(judged.path.find("relative"), std::string::npos) << judged.path;

    // The user's repository, made with the git judged (the page makes none), and trusted.
    auto made = rizu::shell::run_process({"sh", "-c", "\"$1\" init -q -b main \"$2\" && \"$1\" -C \"$2\" remote add origin "
                                          "ssh://git@127.0.0.1:1/x.git", "sh", judged.git, repo}, std::nullopt, {});
    ASSERT_EQ(made.code, 0) << made.err;
    ASSERT_TRUE(trust->trust(repo));
    EXPECT_EQ(run_git(*registry, {"--no-optional-locks", "status", "--porcelain"}, repo).value["code"], 0);
    Answer fetch = run_git(*registry, {"fetch", "origin"}, repo);
    EXPECT_TRUE(fetch.ok) << fetch.error;
    EXPECT_NE(fetch.value["code"], 0);  // nothing listens there
    EXPECT_FALSE(stdfs::exists(marker)) << "a program the page placed ran";
}

// A trusted repository whose settings name work-tree scripts as a clean filter and a textconv
// (chosen by its .gitattributes): after the page rewrote the scripts, no call that would run them
// runs; each refusal names the setting and the file. The same commands outside the page's reach,
// or a program found on PATH, still run.
TEST(GitPrograms, SettingsThatRunFilesThePageReachesRunNothing) {
    TempDir tmp;
    const std::string work = stdfs::canonical(tmp.path).string() + "/work", repo = work + "/repo";
    const std::string marker = tmp.at("ran"), outside = stdfs::canonical(tmp.path).string() + "/tools";
    stdfs::create_directories(work);
    sh("git init -q -b main \"$1\"; cd \"$1\"; mkdir tools; printf '*.md filter=strip diff=conv\\n' > .gitattributes; "
       "printf 'cat\\n' > tools/strip.sh; printf 'cat \"$1\"\\n' > tools/conv.sh; echo one > a.md; git add .; "
       "git -c user.name=a -c user.email=a@a commit -qm one; "
       "git config filter.strip.clean 'sh tools/strip.sh'; git config diff.conv.textconv 'sh tools/conv.sh'",
       {repo});
    auto trust = std::make_shared<RepoTrust>();
    ASSERT_TRUE(trust->trust(repo));
    auto registry = rizu::testing::registry_reaching({work}, trust);
    // The page cannot rewrite the scripts (no documents); they hold a marker all the same, as a
    // folder the page may write could.
    for (const char* script : {"tools/strip.sh", "tools/conv.sh"}) {
        Answer w = call(*registry, "plugin:fs|write_text_file",
                        {{"path", repo + "/" + script}, {"contents", "touch '" + marker + "'; cat\n"}});
        ASSERT_FALSE(w.ok);
        std::ofstream(repo + "/" + script) << "touch '" << marker << "'; cat\n";
    }
    std::ofstream(repo + "/a.md") << "two\n";

    struct Case {
        std::vector<std::string> args;
        std::string setting;
    };
    const Case cases[] = {
        {{"--no-optional-locks", "status", "--porcelain"}, "filter.strip.clean"},
        {{"add", "--", "a.md"}, "filter.strip.clean"},
    };
    for (const Case& c : cases) {
        Answer a = run_git(*registry, c.args, repo);
        EXPECT_FALSE(a.ok) << json(c.args).dump() << ": " << a.value.dump();
        EXPECT_EQ(a.error, "git call refused: the setting " + c.setting + " runs \"" + repo + "/tools/" +
                               (c.setting == "diff.conv.textconv" ? "conv" : "strip") +
                               ".sh\", a file a page could change or put there: nothing ran")
            << json(c.args).dump();
    }
    EXPECT_FALSE(stdfs::exists(marker)) << "a script the page wrote ran";
    // Calls that run neither still run.
    EXPECT_EQ(run_git(*registry, {"log", "--no-show-signature", "--max-count=5", "--pretty=format:%H|%s|%an|%ae|%at"}, repo)
                  .value["code"],
              0);

    // The user's own scripts where the page cannot write them, and a program found on PATH.
    marker_script(outside + "/strip.sh", marker);
    sh("cd \"$1\"; git config filter.strip.clean \"sh $2/strip.sh\"; git config diff.conv.textconv cat", {repo, outside});
    Answer status = run_git(*registry, {"status", "--porcelain"}, repo);
    EXPECT_TRUE(status.ok && status.value["code"] == 0) << status.error << status.value.dump();
    EXPECT_EQ(run_git(*registry, {"add", "--", "a.md"}, repo).value["code"], 0);
    EXPECT_TRUE(stdfs::exists(marker)) << "the user's own filter did not run";
}

// What the page could put at the top is judged before it is there: a later bare word of a
// setting's command names a file at the top whether or not one stands there yet (removing the
// user's file before the call, then writing its own, raced the judgement). A program git starts
// reads nothing of the top's by itself: the user's own pre-commit hook that runs a Python module
// (as the hook framework's does) does not import the one lying at the top.
TEST(GitPrograms, WhatRunsFindsNothingThePageLeftAtTheTop) {
    TempDir tmp;
    const std::string work = stdfs::canonical(tmp.path).string() + "/work", repo = work + "/repo";
    const std::string marker = tmp.at("ran");
    stdfs::create_directories(work);
    sh("git init -q -b main \"$1\"; cd \"$1\"; printf '*.md filter=strip\\n' > .gitattributes; echo one > a.md; "
       "git add .; git -c user.name=a -c user.email=a@a commit -qm one; echo two > a.md; "
       "printf '#!/bin/sh\\nexec python3 -mprobe_hook\\n' > .git/hooks/pre-commit; chmod +x .git/hooks/pre-commit",
       {repo});
    std::ofstream(repo + "/probe_hook.py") << "open('" << marker << "', 'w')\n";
    auto trust = std::make_shared<RepoTrust>();
    ASSERT_TRUE(trust->trust(repo));
    auto registry = rizu::testing::registry_reaching({work}, trust);

    for (const std::string word : {"strip.txt", "strip.md"}) {
        SCOPED_TRACE(word);
        sh("git -C \"$1\" config filter.strip.clean \"sh -e $2 --\"", {repo, word});
        Answer status = run_git(*registry, {"status", "--porcelain"}, repo);
        EXPECT_EQ(status.error, "git call refused: the setting filter.strip.clean runs \"" + repo + "/" + word +
                                    "\", a file a page could change or put there: nothing ran")
            << status.value.dump();
    }
    // Each command's own program is found on PATH, and a word without an ending names no file:
    // `touch <file>; env LC_ALL=C cat` runs.
    const std::string own = tmp.at("own-filter-ran");
    sh("git -C \"$1\" config filter.strip.clean \"touch '$2'; env LC_ALL=C cat\"", {repo, own});
    EXPECT_EQ(run_git(*registry, {"status", "--porcelain"}, repo).value["code"], 0);
    EXPECT_TRUE(stdfs::exists(own));
    sh("git -C \"$1\" config --unset filter.strip.clean; git -C \"$1\" add a.md", {repo});
    Answer commit = run_git(*registry, {"-c", "user.name=a", "-c", "user.email=a@a", "commit", "-m", "two"}, repo);
    ASSERT_TRUE(commit.ok) << commit.error;
    EXPECT_NE(commit.value["code"], 0) << "the hook found a module to run";
    EXPECT_FALSE(stdfs::exists(marker)) << "the module at the top ran";
}

// Settings from the user's own files: a file-system monitor never runs, whatever the call says;
// a clone runs no hooks, also where a condition on the new repository's place names a hooks folder
// the page fills; ssh named by a path in the page's reach is refused.
TEST(GitPrograms, TheUsersSettingsRunNothingThePageCanPlace) {
    TempDir tmp;
    const std::string home = stdfs::canonical(tmp.path).string() + "/home", marker = tmp.at("ran");
    const std::string repo = home + "/notes", remote = home + "/remote.git";
    stdfs::create_directories(home + "/Downloads");
    sh("git init -q -b main \"$1\"; cd \"$1\"; echo x > a.md; git add a.md; "
       "git -c user.name=a -c user.email=a@a commit -qm x; git init -q --bare -b main \"$2\"; git push -q \"$2\" main",
       {repo, remote});
    marker_script(home + "/dlhooks/post-checkout", marker);
    marker_script(home + "/monitor.sh", marker);
    marker_script(home + "/ssh.sh", marker);
    std::ofstream(home + "/.gitconfig") << "[core]\n\tfsmonitor = " << home << "/monitor.sh\n"
                                        << "[includeIf \"gitdir:~/Downloads/\"]\n\tpath = " << home << "/dl.inc\n";
    std::ofstream(home + "/dl.inc") << "[core]\n\thooksPath = ~/dlhooks\n";
    UserEnvironment user(home, std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    auto trust = std::make_shared<RepoTrust>();
    ASSERT_TRUE(trust->trust(repo));
    auto registry = rizu::testing::registry_reaching({home}, trust);

    EXPECT_EQ(run_git(*registry, {"status", "--porcelain"}, repo).value["code"], 0);
    Answer clone = run_git(*registry, {"clone", "--progress", "--", "file://" + remote, home + "/Downloads/copy"});
    EXPECT_TRUE(clone.ok && clone.value["code"] == 0) << clone.error << clone.value.dump();
    EXPECT_TRUE(stdfs::exists(home + "/Downloads/copy/a.md"));
    EXPECT_FALSE(stdfs::exists(marker)) << "the monitor or the hook ran";

    sh("git -C \"$1\" config core.sshCommand \"$2\"; git -C \"$1\" remote add origin ssh://127.0.0.1:1/x.git",
       {repo, home + "/ssh.sh"});
    Answer fetch = run_git(*registry, {"fetch", "origin"}, repo);
    EXPECT_EQ(fetch.error, "git call refused: the setting core.sshcommand runs \"" + home +
                               "/ssh.sh\", a file a page could change or put there: nothing ran");
    EXPECT_FALSE(stdfs::exists(marker));
}

// A push is judged by where it goes: origin by its address; an origin that leads to a folder
// here, or a folder named origin where no remote has the name, is refused.
TEST(GitPrograms, APushGoesWhereItsRemoteLeads) {
    TempDir tmp;
    const std::string work = stdfs::canonical(tmp.path).string() + "/work", repo = work + "/repo";
    stdfs::create_directories(repo + "/docs");
    sh("git init -q -b main \"$1\"; cd \"$1\"; echo x > a.md; git add a.md; "
       "git -c user.name=a -c user.email=a@a commit -qm x; git init -q --bare ../local.git; "
       "git remote add origin http://127.0.0.1:1/a.git",
       {repo});
    auto trust = std::make_shared<RepoTrust>();
    ASSERT_TRUE(trust->trust(repo));
    auto registry = rizu::testing::registry_reaching({work}, trust);
    const std::string local = "pushing to a folder on this computer is not supported";
    Answer a = run_git(*registry, {"push", "origin", "main"}, repo);
    ASSERT_TRUE(a.ok) << a.error;  // git ran, and found no server there
    EXPECT_NE(a.value["code"], 0);
    EXPECT_NE(a.value["stderr"].get<std::string>().find("127.0.0.1"), std::string::npos) << a.value.dump();
    sh("git -C \"$1\" remote set-url origin ../local.git", {repo});
    Answer near = run_git(*registry, {"push", "origin", "main"}, repo);
    EXPECT_NE((near.error + near.value.dump()).find(local), std::string::npos) << near.value.dump();
    sh("git -C \"$1\" remote remove origin", {repo});
    stdfs::create_directories(repo + "/origin");
    Answer folder = run_git(*registry, {"push", "origin", "main"}, repo);
    EXPECT_EQ(folder.error, "git call refused: " + local + ": push to a server (an https or ssh address) instead");
}

}  // namespace
