// git shows the page nothing it may not read itself: an add stages one file the page may read,
// nothing prints the contents of files or objects, and a commit takes only staged files the page
// may read. In a trusted project, and in a home folder that is a repository worked in from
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
        if (c.args[0] == "log") EXPECT_NE(out.find(shown), std::string::npos) << out;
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

    const std::string hidden = "a hidden file or folder", as_sent = "runs only as the program sends it";
    const std::vector<Case> refused = {
        {{"add", "-f", "--", ".env"}, "", as_sent},
        {{"add", "--", ".env"}, "", hidden},
        {{"add", "--", "a/.secret/x"}, "", hidden},
        {{"add", "--", "x"}, "a/.secret", hidden},
        {{"add", "--force", "."}, "", as_sent},
        {{"add", "."}, "", as_sent},
        {{"add", "-A"}, "docs", as_sent},
        {{"add", "-u"}, "", as_sent},
        {{"add", "--", "a"}, "", "is a folder"},
        {{"add", "--", "."}, "docs", "is a folder"},
        {{"commit", "-a", "-m", "x"}, "", as_sent},
        {{"commit", "-m", "x", "--", "a"}, "docs/..", as_sent},
    };
    expect_shown(*registry, repo, refused, "", {});
    EXPECT_EQ(staged(repo), "") << "a refused add staged something";

    // What the page may read is staged as asked: a file; a removed file; a name holding a line
    // end and "'" that reads like an add of the folder docs.
    EXPECT_EQ(run_git(*registry, {"add", "--", "x'\nadd 'docs"}, repo).value["code"], 0);
    EXPECT_EQ(staged(repo), "A\t\"x'\\nadd 'docs\"\n") << "more than the one file was staged";
    EXPECT_EQ(run_git(*registry, {"add", "--", "notes.md"}, repo).value["code"], 0);
    EXPECT_EQ(run_git(*registry, {"add", "--", "new.md"}, repo + "/docs").value["code"], 0);
    EXPECT_EQ(run_git(*registry, {"add", "--", "docs/old.md"}, repo).value["code"], 0);
    EXPECT_EQ(staged(repo), "A\tdocs/new.md\nD\tdocs/old.md\nM\tnotes.md\nA\t\"x'\\nadd 'docs\"\n");
}

// The same project with .env, a key and a hidden folder committed by the user outside the
// program, changed since, some of it staged: no call prints the contents of changes or of objects
// named by a path; the history shows the notes' commits and nothing of the files.
TEST(GitShows, NothingPrintsTheContentsOfFiles) {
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

    const std::string no_step = "is not one of the git steps", as_sent = "runs only as the program sends it";
    const std::vector<Case> cases = {
        {{"log", "--no-show-signature", "--max-count=10", "--pretty=format:%H|%s|%an|%ae|%at"}, "", ""},
        {{"log", "--no-show-signature", "--max-count=10", "--pretty=format:%H|%s|%an|%ae|%at"}, "docs", ""},
        {{"diff"}, "", no_step},
        {{"diff", "--cached"}, "", no_step},
        {{"show", "HEAD:.env"}, "", no_step},
        {{"cat-file", "-p", "HEAD:.env"}, "", no_step},
        {{"log", "-p"}, "", as_sent},
        {{"log", "--stat"}, "", as_sent},
        {{"log", "--no-show-signature", "--max-count=10", "--pretty=format:%H|%s|%an|%ae|%at", "-p"}, "", as_sent},
        {{"rev-parse", "HEAD:.env"}, "", as_sent},
        {{"checkout", "HEAD:a/.secret", "--", "x"}, "", no_step},
    };
    expect_shown(*registry, repo, cases, "|two|", {"secret", "PRIVATE", ".env", "id_ed25519", "note"});
    EXPECT_FALSE(stdfs::exists(repo + "/x"));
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
        {{"log", "--no-show-signature", "--max-count=10", "--pretty=format:%H|%s|%an|%ae|%at"}, "Documents", ""},
        {{"add", "--", "../work/plan.txt"}, "Documents", outside},
        {{"add", "--", "../.ssh/id_ed25519"}, "Documents", outside},
        {{"add", "--", "rc.txt"}, "Documents", held},
        {{"add", "-A"}, "Documents", "runs only as the program sends it"},
    };
    expect_shown(*registry, home, cases, "|one|", {"PRIVATE", "plan", "rc-secret", "id_ed25519", "rc.txt"});
    EXPECT_EQ(staged(home), "");
    EXPECT_EQ(run_git(*registry, {"add", "--", "n.md"}, docs).value["code"], 0);
    EXPECT_EQ(staged(home), "M\tDocuments/n.md\n");

    // The user staged a plan from a terminal: the page's commit from ~/Documents names it and
    // commits nothing; once it is unstaged, the page's own change is committed.
    sh("cd \"$1\"; git add work/plan.txt", {home});
    const std::vector<std::string> commit = {"-c", "user.name=p", "-c", "user.email=p@p", "commit", "-m", "doc"};
    Answer refused = run_git(*registry, commit, docs);
    EXPECT_FALSE(refused.ok) << refused.value.dump();
    EXPECT_NE(refused.error.find("\"work/plan.txt\" is staged, and the page may not read it"), std::string::npos)
        << refused.error;
    EXPECT_EQ(staged(home), "M\tDocuments/n.md\nM\twork/plan.txt\n");
    sh("cd \"$1\"; git reset -q -- work/plan.txt", {home});
    Answer made = run_git(*registry, commit, docs);
    EXPECT_TRUE(made.ok && made.value["code"] == 0) << made.error << made.value.dump();
    EXPECT_EQ(staged(home), "");
}

}  // namespace
