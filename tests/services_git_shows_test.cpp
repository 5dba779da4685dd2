// git shows the page nothing it may not read itself: an add stages only files the page may read
// (judged on what it would stage), a diff or a log with contents leaves out hidden files and the
// places held from the page, and an object named by its path ("HEAD:.env") is judged by that
// path. In a trusted project, and in a home folder that is a repository worked in from
// ~/Documents. Each setup is the user's own; the page only calls git.
#include "reach/file_scope.hpp"
#include "git/git_trust.hpp"
#include "services/services.hpp"
#include "services_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using rizu::Answer;
using rizu::json;
using rizu::shell::RepoTrust;
using rizu::testing::run_git;
using rizu::testing::sh;
using rizu::testing::TempDir;

const char* const kCommit = "git -c user.name=u -c user.email=u@u commit -qm";

struct Case {
    std::vector<std::string> args;
    std::string in;       // the folder below the top it runs in ("": the top)
    std::string refused;  // a part of the refusal; empty: it runs
};

// Each call of `cases` from `top` is refused with its reason, or runs and shows the changes of
// `shown` and none of the words of `hidden`.
void expect_shown(rizu::CommandRegistry& registry, const std::string& top, const std::vector<Case>& cases,
                  const std::string& shown, const std::vector<std::string>& hidden) {
    for (const Case& c : cases) {
        SCOPED_TRACE(json(c.args).dump() + " in " + c.in);
        const Answer a = run_git(registry, c.args, c.in.empty() ? top : top + "/" + c.in);
        if (!c.refused.empty()) {
            EXPECT_FALSE(a.ok) << a.value.dump();
            EXPECT_EQ(a.error.rfind("git call refused: ", 0), 0u) << a.error;
            EXPECT_NE(a.error.find(c.refused), std::string::npos) << a.error;
            continue;
        }
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.value["code"], 0) << a.value.dump();
        const std::string out = a.value["stdout"];
        if (c.args[0] == "diff" || c.args[0] == "log") EXPECT_NE(out.find(shown), std::string::npos) << out;
        for (const std::string& word : hidden) EXPECT_EQ(out.find(word), std::string::npos) << word << " in " << out;
    }
}

std::string staged(const std::string& repo) {
    auto r = rizu::shell::run_process({"git", "-C", repo, "diff", "--cached", "--name-status"}, std::nullopt, {});
    return r.out;
}

// A project the user trusted: .env ignored and never committed, a secret committed long ago in a
// hidden folder. The page may read the project but no hidden file in it.
TEST(GitShows, AddStagesOnlyWhatThePageMayRead) {
    TempDir tmp;
    const std::string work = stdfs::canonical(tmp.path).string() + "/work", repo = work + "/project";
    stdfs::create_directories(work);
    sh("git init -q -b main \"$1\"; cd \"$1\"; mkdir -p a/.secret docs; echo .env > .gitignore; "
       "echo one > notes.md; echo deep > a/.secret/x; echo old > docs/old.md; git add .; " + std::string(kCommit) +
           " one; echo KEY=ignored > .env; echo deeper > a/.secret/x; echo two > notes.md; echo new > docs/new.md; "
           "rm docs/old.md",
       {repo});
    std::ofstream(repo + "/x'\nadd 'docs") << "x";
    auto trust = std::make_shared<RepoTrust>();
    ASSERT_TRUE(trust->trust(repo));
    auto registry = rizu::testing::registry_reaching({work}, trust);

    const std::string deep = "git add would stage \"a/.secret/x\", which the page may not read";
    const std::vector<Case> refused = {
        {{"add", "-f", "--", ".env"}, "", "a hidden file or folder"},
        {{"add", "-f", "--", "notes.md"}, "", "add --force is not allowed"},
        {{"add", "--force", "."}, "", "add --force is not allowed"},
        {{"add", "."}, "", deep},
        {{"add", "-A"}, "docs", deep},
        {{"add", "--all", "--", "."}, "", deep},
        {{"add", "-u"}, "", deep},
        {{"add", "--", "a"}, "", deep},
        {{"add", "-n", "-v", "--", "a"}, "", deep},
        // A commit that takes changes from the work tree itself is judged as that add would be.
        {{"commit", "-a", "-m", "x"}, "", "git commit would take \"a/.secret/x\""},
        {{"commit", "-m", "x", "--", "a"}, "docs/..", "git commit would take \"a/.secret/x\""},
    };
    expect_shown(*registry, repo, refused, "", {});
    EXPECT_EQ(staged(repo), "") << "a refused add staged something";

    // What the page may read is staged as asked: a file; the new and removed files of a folder;
    // a name holding a line end and "'" that reads like an add of the folder docs.
    EXPECT_EQ(run_git(*registry, {"add", "--", "x'\nadd 'docs"}, repo).value["code"], 0);
    EXPECT_EQ(staged(repo), "A\t\"x'\\nadd 'docs\"\n") << "more than the one file was staged";
    EXPECT_EQ(run_git(*registry, {"add", "--", "notes.md"}, repo).value["code"], 0);
    Answer folder = run_git(*registry, {"add", "-A", "--", "."}, repo + "/docs");
    EXPECT_TRUE(folder.ok && folder.value["code"] == 0) << folder.error << folder.value.dump();
    EXPECT_EQ(staged(repo), "A\tdocs/new.md\nD\tdocs/old.md\nM\tnotes.md\nA\t\"x'\\nadd 'docs\"\n");
    Answer nothing = run_git(*registry, {"add", "-A", "--", "docs"}, repo);
    EXPECT_TRUE(nothing.ok && nothing.value["code"] == 0) << nothing.error << nothing.value.dump();
}

// The same project with .env, a key and a hidden folder committed by the user outside the
// program, changed since, some of it staged: diffs and logs with contents show the notes only,
// from the top and from a folder below it; an object named by a hidden path is refused.
TEST(GitShows, PrintedChangesLeaveOutWhatThePageMayNotRead) {
    TempDir tmp;
    const std::string work = stdfs::canonical(tmp.path).string() + "/work", repo = work + "/project";
    stdfs::create_directories(work);
    sh("git init -q -b main \"$1\"; cd \"$1\"; mkdir -p a/.secret .ssh docs; echo KEY=first-secret > .env; "
       "echo PRIVATE-1 > .ssh/id_ed25519; echo deep-secret-1 > a/.secret/x; echo 'note one' > notes.md; "
       "echo d > docs/d.md; git add .; " + std::string(kCommit) + " one; "
       "echo KEY=second-secret > .env; echo PRIVATE-2 > .ssh/id_ed25519; "
       "echo deep-secret-2 > a/.secret/x; echo 'note two' > notes.md; git add -A; " + kCommit + " two; "
       "echo KEY=staged-secret > .env; echo 'note staged' > notes.md; git add -A; "
       "echo KEY=work-secret > .env; echo PRIVATE-3 > .ssh/id_ed25519; echo 'note work' > notes.md",
       {repo});
    auto trust = std::make_shared<RepoTrust>();
    ASSERT_TRUE(trust->trust(repo));
    auto registry = rizu::testing::registry_reaching({work}, trust);

    const std::string hidden = "a hidden file or folder that was not opened in the program";
    const std::vector<Case> cases = {
        {{"diff"}, "", ""},
        {{"diff", "--cached"}, "", ""},
        {{"diff", "HEAD~1", "HEAD"}, "", ""},
        {{"diff", "--stat", "HEAD~1"}, "docs", ""},
        {{"diff", "HEAD~1", "--", "."}, "", ""},
        {{"diff", "HEAD~1", "notes.md"}, "", ""},
        {{"diff", "HEAD:", "HEAD~1:"}, "", ""},
        {{"log", "-p"}, "", ""},
        {{"log", "--patch", "--format=%s", "-n", "5"}, "docs", ""},
        {{"log", "--stat"}, "", ""},
        {{"log", "--name-only", "--", "notes.md"}, "", ""},
        {{"rev-parse", "HEAD:notes.md", ":/one"}, "", ""},
        {{"rev-parse", "HEAD:.env"}, "", hidden},
        {{"rev-parse", ":.env"}, "", hidden},
        {{"rev-parse", ":0:.ssh/id_ed25519"}, "", hidden},
        {{"rev-parse", "HEAD~1:docs/../.env"}, "", hidden},
        {{"rev-parse", "HEAD:../.env"}, "docs", hidden},
        {{"rev-parse", "HEAD:./.env"}, "", hidden},
        {{"diff", "HEAD:.ssh", "HEAD:docs"}, "", hidden},
        {{"diff", "HEAD~1:a/.secret", "HEAD:a/.secret"}, "", hidden},
        {{"diff", "HEAD~1..HEAD:.env"}, "", hidden},
        {{"checkout", "HEAD:a/.secret", "--", "x"}, "", hidden},
        {{"log", "-p", "--follow", "--", "notes.md"}, "", "log --follow"},
    };
    expect_shown(*registry, repo, cases, "notes.md", {"secret", "PRIVATE", ".env", "id_ed25519", "a/.secret"});
    EXPECT_FALSE(stdfs::exists(repo + "/x"));
    // The notes' own changes are all there.
    const std::string log = run_git(*registry, {"log", "-p"}, repo).value["stdout"];
    for (const char* line : {"+note one", "-note one", "+note two"}) EXPECT_NE(log.find(line), std::string::npos) << log;
}

// The home folder is a repository the user trusted; the page was given ~/Documents (a document
// opened there). ~/.notesrc is a link into Documents, so its target is held from the page like the
// hidden name. git from ~/Documents shows and stages only what the page may read.
TEST(GitShows, AHomeThatIsARepositoryShowsOnlyTheOpenedFolders) {
    TempDir tmp;
    const std::string home = stdfs::canonical(tmp.path).string() + "/home", docs = home + "/Documents";
    stdfs::create_directories(home);
    sh("cd \"$1\"; git init -q -b main; mkdir -p .ssh work Documents; echo PRIVATE-1 > .ssh/id_ed25519; "
       "echo plan-secret-1 > work/plan.txt; echo 'doc one' > Documents/n.md; echo rc-secret-1 > Documents/rc.txt; "
       "git add .; " + std::string(kCommit) + " one; ln -s Documents/rc.txt .notesrc; "
       "echo PRIVATE-2 > .ssh/id_ed25519; echo plan-secret-2 > work/plan.txt; echo 'doc two' > Documents/n.md; "
       "echo rc-secret-2 > Documents/rc.txt",
       {home});
    auto trust = std::make_shared<RepoTrust>();
    ASSERT_TRUE(trust->trust(home));
    rizu::ServiceEnv env;
    env.repo_trust = trust;
    env.file_scope = std::make_shared<rizu::fs::FileScope>();
    env.file_scope->hold_user_places(rizu::fs::UserPlaces{home, {}, {}, {}});
    env.file_scope->grant_file(docs + "/n.md");
    auto registry = rizu::make_service_registry(std::move(env));

    const std::string outside = "outside the files and folders opened in the program";
    const std::string held = "the target of a hidden link";
    const std::vector<Case> cases = {
        {{"diff"}, "Documents", ""},
        {{"diff", "HEAD"}, "Documents", ""},
        {{"log", "-p"}, "Documents", ""},
        {{"log", "--stat", "--format=%s"}, "Documents", ""},
        {{"diff", "--", "."}, "Documents", ""},
        {{"rev-parse", "HEAD:Documents/n.md"}, "Documents", ""},
        {{"diff", "--", "../work"}, "Documents", outside},
        {{"rev-parse", "HEAD:work/plan.txt"}, "Documents", outside},
        {{"rev-parse", "HEAD:"}, "Documents", outside},
        {{"rev-parse", "HEAD:Documents/rc.txt"}, "Documents", held},
        {{"add", "-A"}, "Documents", "which the page may not read"},
        {{"add", "."}, "Documents", "git add would stage \"Documents/rc.txt\""},
    };
    expect_shown(*registry, home, cases, "n.md", {"PRIVATE", "plan", "rc-secret", "id_ed25519", "rc.txt"});
    EXPECT_EQ(staged(home), "");
    EXPECT_EQ(run_git(*registry, {"add", "--", "n.md"}, docs).value["code"], 0);
    EXPECT_EQ(staged(home), "M\tDocuments/n.md\n");
}

}  // namespace
