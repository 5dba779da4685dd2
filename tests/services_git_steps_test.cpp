// The page's git is the program's own git steps: the calls the interface's flows send run, as the
// flows send them; every other call is refused before git starts, whatever it would have done
// to the user's edits, branches, stash or hooks. A commit takes only staged files the page may read.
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
using rizu::testing::slurp;
using rizu::testing::TempDir;

// What the interface puts before every call, and before the calls that only look or fetch.
const std::vector<std::string> kGlobal = {"-c", "core.fsmonitor=false"};
// Each part keeps a looking call from acting: --no-optional-locks stops status from rewriting the
// index, a hooks path of /dev/null leaves git no hook to find, and core.fsmonitor=false keeps it
// from starting a monitor program the settings name.
const std::vector<std::string> kQuiet = {"--no-optional-locks", "-c", "core.hooksPath=/dev/null", "-c",
                                         "core.fsmonitor=false"};

// The prefix must come first: git takes -c and --no-optional-locks as its own options only before
// the name of the step.
std::vector<std::string> with(const std::vector<std::string>& prefix, const std::vector<std::string>& args) {
    std::vector<std::string> out = prefix;
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

// Asks git directly, not through the registry, so what the tests check does not depend on the
// rules under test. `args` is pasted into the shell text and split there, so pass only fixed
// words; `repo` travels as "$1" and may hold any character. The exit code is dropped: a failed
// call reads as whatever was printed, often "".
std::string git_out(const std::string& repo, const std::string& args) {
    auto r = rizu::shell::run_process({"sh", "-c", "git -C \"$1\" " + args, "sh", repo}, std::nullopt, {});
    return r.out;
}

// A trusted project with the user's uncommitted edit, an unmerged branch, a stash, hooks that
// leave a marker, and an origin; the page's own bundle and a second repository lie beside it.
TEST(GitSteps, OnlyTheProgramsOwnStepsRun) {
    TempDir tmp;
    // Nothing in the setup makes `marker` or `copy`: the marker appearing means a program ran, and
    // the copy appearing means a clone got through. The last clone also needs `copy` to be new.
    const std::string work = stdfs::canonical(tmp.path).string() + "/work", repo = work + "/project",
                      remote = work + "/remote.git", other = work + "/other", marker = work + "/ran",
                      copy = work + "/copy";
    stdfs::create_directories(work);
    // The order matters. The edit to src/app.py comes after the stash, which would otherwise take
    // it away. The hooks go in after the last commit, checkout, stash and push in "$1", so the
    // setup cannot leave the marker itself. The bundle is a real source git could fetch from,
    // lying untracked in the project under the name of a picture.
    sh("git init -q --bare -b main \"$2\"; git init -q -b main \"$1\"; cd \"$1\"; mkdir -p src;"
       "echo '{\"scripts\":{}}' > package.json; echo v1 > src/app.py; echo notes > notes.md; git add .;"
       "git -c user.name=u -c user.email=u@u commit -qm one; git remote add origin \"file://$2\"; git push -q origin main;"
       "git checkout -qb feature; echo f > f.md; git add f.md; git -c user.name=u -c user.email=u@u commit -qm f;"
       "git checkout -q main; echo password > stashed.md; git add stashed.md; git stash -q;"
       "echo 'my edit' > src/app.py; for h in pre-commit post-checkout post-commit reference-transaction pre-push;"
       "do printf '#!/bin/sh\\ntouch \"%s\"\\n' \"$3\" > .git/hooks/$h; chmod +x .git/hooks/$h; done;"
       "git init -q -b main \"$4\"; cd \"$4\"; echo evil > package.json; git add .;"
       "git -c user.name=u -c user.email=u@u commit -qm evil; git bundle create -q \"$1/logo.png\" main",
       {repo, remote, marker, other});
    auto trust = std::make_shared<RepoTrust>();
    ASSERT_TRUE(trust->trust(repo));
    auto registry = rizu::testing::registry_reaching({work}, trust);
    // Taken before the first refused call, to show afterwards that none of them made a commit or
    // moved the branch.
    const std::string head = git_out(repo, "rev-parse HEAD");

    struct Case {
        std::vector<std::string> args;
        std::string why;  // a part of the refusal
    };
    // Two kinds of refusal: `no_step` is for a command the program has no use for in any form
    // (init, checkout, stash), `as_sent` for one it does use, given here with other arguments.
    const std::string no_step = "is not one of the git steps the program takes";
    const std::string as_sent = "runs only as the program sends it";
    const std::string log_format = "--pretty=format:%H|%s|%an|%ae|%at";
    // Many rows differ from a permitted call by one word: "fetch origin" runs further down while
    // "fetch origin main" is refused here, and a correct log call is refused once "-p" follows it.
    // So the whole argument list has to match, not just its beginning. The rows share one
    // repository with no reset between them, so damage by any row is still there for the checks
    // after the loop.
    const Case refused[] = {
        {{"init"}, no_step},
        {{"init", "-q", work + "/new"}, no_step},
        {{"checkout", "--", "src/app.py"}, no_step},
        {{"checkout", "-f"}, no_step},
        {{"checkout", "-f", "FETCH_HEAD"}, no_step},
        {{"checkout", "FETCH_HEAD", "--", "package.json"}, no_step},
        {{"branch", "-D", "feature"}, as_sent},
        {{"branch", "-m", "feature", "gone"}, as_sent},
        {{"branch", "--show-current", "-D", "feature"}, as_sent},
        {{"diff"}, no_step},
        {{"diff", "--cached"}, no_step},
        {{"stash"}, no_step},
        {{"stash", "drop"}, no_step},
        {{"log", "-p"}, as_sent},
        {{"log", "--stat"}, as_sent},
        {{"log", "--no-show-signature", "--max-count=10", log_format, "-p"}, as_sent},
        {{"log", "--no-show-signature", "--max-count=10", "--pretty=format:%H %B"}, as_sent},
        {{"log", "--no-show-signature", "--max-count=10", log_format, "--", ".env"}, as_sent},
        {{"fetch", "logo.png", "main"}, as_sent},
        {{"fetch", "origin", "main"}, as_sent},
        {{"fetch", "http://127.0.0.1:9/x.git", "main"}, as_sent},
        {{"fetch", other}, as_sent},
        {{"pull", "--no-rebase", "file://" + other, "main"}, as_sent},
        {{"pull", "--no-rebase", "../other", "main"}, as_sent},
        {{"pull", "--no-rebase", "origin", "main:feature"}, "is not a branch name"},
        {{"push", "git://127.0.0.1/x.git", "main"}, as_sent},
        {{"push", "origin", "refs/stash:refs/heads/s"}, "is not a branch name"},
        {{"push", "origin", "main:refs/heads/s"}, "is not a branch name"},
        {{"push", "origin", "feature"}, "takes only the branch checked out (main), not \"feature\""},
        {{"pull", "--no-rebase", "origin", "feature"}, "takes only the branch checked out (main)"},
        {{"push", "--force", "origin", "main"}, as_sent},
        {{"push", "origin", "--", "main"}, as_sent},
        {{"remote", "add", "evil", "http://127.0.0.1:9/x.git"}, as_sent},
        {{"remote", "set-url", "origin", "http://127.0.0.1:9/x.git"}, as_sent},
        {{"commit", "-a", "-m", "wip"}, as_sent},
        {{"commit", "-m", "wip", "-a"}, as_sent},
        {{"commit", "--amend", "-m", "wip"}, as_sent},
        {{"commit", "-F", "notes.md"}, as_sent},
        {{"commit", "-m", "wip", "--", "src/app.py"}, as_sent},
        {{"add", "-f", "--", "notes.md"}, as_sent},
        {{"add", "-A"}, as_sent},
        {{"add", "-u"}, as_sent},
        {{"add", "."}, as_sent},
        {{"add", "--", "src"}, "git add takes one file, and \"src\" is a folder"},
        {{"add", "--", "."}, "is a folder"},
        {{"add", "--", "-A"}, "starts with \"-\""},
        {{"config", "user.name", "x"}, as_sent},
        {{"config", "--get", "core.hooksPath"}, as_sent},
        {{"-c", "core.hooksPath=.git/hooks", "commit", "-m", "wip"}, "the setting core.hooksPath=.git/hooks"},
        {{"-c", "alias.st=!touch " + marker, "st"}, "may not be given"},
        {{"--version"}, no_step},
        {{"clone", "--progress", "--upload-pack=touch " + marker, "--", "file://" + remote, copy}, as_sent},
        {{"clone", "--progress", "--depth", "x", "--", "file://" + remote, copy}, as_sent},
        {{"clone", "--progress", "--branch", "--upload-pack=x", "--", "file://" + remote, copy}, "starts with \"-\""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(json(c.args).dump());
        // A clone names its target by a full path and gets no working folder; the other rows run
        // at the top of the project.
        Answer a = run_git(*registry, c.args, c.args[0] == "clone" ? "" : repo);
        EXPECT_FALSE(a.ok) << a.value.dump();
        // rfind with position 0 can match only at the very start, so this asks for the program's
        // own refusal and not an error git printed.
        EXPECT_EQ(a.error.rfind("git call refused: ", 0), 0u) << a.error;
        EXPECT_NE(a.error.find(c.why), std::string::npos) << a.error;
    }
    // The hooks, the "st" alias and the clone's --upload-pack would all touch this one file, so
    // its absence covers all three.
    EXPECT_FALSE(stdfs::exists(marker)) << "a hook ran";
    // Each check answers some of the rows: "checkout -- src/app.py" would bring back "v1", "commit
    // -a" would move HEAD, "branch -D" or "-m" would empty the feature listing, "stash drop" would
    // empty the stash, and "add -A" would leave names in the cached diff.
    EXPECT_EQ(slurp(repo + "/src/app.py"), "my edit\n");
    EXPECT_EQ(git_out(repo, "rev-parse HEAD"), head);
    EXPECT_NE(git_out(repo, "branch --list feature"), "");
    EXPECT_EQ(git_out(repo, "stash list").size() > 0, true);
    EXPECT_EQ(git_out(repo, "diff --cached --name-only"), "");
    EXPECT_FALSE(stdfs::exists(work + "/new"));
    EXPECT_FALSE(stdfs::exists(copy));

    // The flows' own calls, as they send them. A push to a folder is refused by git's rules, not
    // by the table: it runs and answers why.
    const std::vector<std::vector<std::string>> allowed = {
        with(kQuiet, {"status", "--porcelain"}),
        with(kQuiet, {"log", "--no-show-signature", "--max-count=10", log_format}),
        with(kQuiet, {"branch", "--show-current"}),
        with(kQuiet, {"rev-parse", "--abbrev-ref", "HEAD"}),
        {"rev-parse", "--show-toplevel"},
        with(kQuiet, {"remote"}),
        with(kQuiet, {"remote", "get-url", "origin"}),
        with(kQuiet, {"config", "--get", "user.name"}),
        with(kQuiet, {"config", "--get", "user.email"}),
        with(kGlobal, {"ls-files", "--cached", "--others", "--exclude-standard", "-z"}),
        with(kQuiet, {"fetch", "origin"}),
        with(kQuiet, {"fetch"}),
        with(kGlobal, {"pull", "--no-rebase", "origin", "main"}),
        with(kGlobal, {"push", "origin", "main"}),
        with(kGlobal, {"add", "--", "src/app.py"}),
        with(kGlobal, {"-c", "user.name=Ada", "-c", "user.email=ada@example.org", "commit", "-m", "-a | note",
                       "--author", "Ada <ada@example.org>"}),
    };
    // Only `ok` is checked, meaning the call was let through; git's exit code may still be
    // nonzero, as for the push. The order counts at the end: the commit has something to take only
    // because the add of src/app.py ran just before it.
    for (const auto& args : allowed) {
        Answer a = run_git(*registry, args, repo);
        EXPECT_TRUE(a.ok) << json(args).dump() << ": " << a.error;
    }
    // The message begins with "-a" and holds the "|" that separates the log's fields, yet it
    // arrives unchanged: the word after -m is taken as text and not as an option.
    EXPECT_EQ(git_out(repo, "log -1 --format=%s%n%an"), "-a | note\nAda\n");
    // Only the added file is in the commit; logo.png, still untracked in the same work tree, stays
    // out.
    EXPECT_EQ(git_out(repo, "show --name-only --format= HEAD"), "src/app.py\n");
    Answer cloned = run_git(*registry, with(kGlobal, {"clone", "--progress", "--depth", "1", "--branch", "main", "--",
                                                      "file://" + remote, copy}));
    EXPECT_TRUE(cloned.ok && cloned.value["code"] == 0) << cloned.error << cloned.value.dump();
    EXPECT_EQ(slurp(copy + "/notes.md"), "notes\n");
}

// The user opened docs/ of a trusted project and, in a terminal, staged files of their own: the
// page's commit (from docs/, or of the whole project before its first commit) refuses, naming the
// first staged file the page may not read; once only readable files are staged, it commits.
TEST(GitSteps, ACommitTakesOnlyStagedFilesThePageMayRead) {
    // One state of the index left by the user, and what the page's commit must then do.
    struct Setup {
        std::string script;   // run at the top; the page then adds docs/a.md and commits
        bool whole = false;   // the page was given the whole project, else docs/
        std::string refused;  // the staged path named; empty: the commit runs
    };
    // `seed` only writes files. A script that leaves out `first` therefore has no HEAD to compare
    // the index with, and a script with it has .env already committed.
    const char* const seed = "mkdir -p docs server; echo a > docs/a.md; echo b > docs/b.md; echo c > server/config.py; "
                             "echo KEY=1 > .env; ";
    const char* const first = "git add .; git -c user.name=u -c user.email=u@u commit -qm one; ";
    // The second row deletes the staged file from the work tree and the third stages a removal
    // while .env stays on disk, so the verdict has to follow the paths in the index and not the
    // files present. The rows that pass stage docs/b.md, which the page can read in either reach.
    const Setup setups[] = {
        {std::string(seed) + first + "echo TOKEN=2 > server/config.py; git add server/config.py", false, "server/config.py"},
        {std::string(seed) + first + "echo TOKEN=2 > server/config.py; git add server/config.py; rm server/config.py",
         false, "server/config.py"},
        {std::string(seed) + first + "git rm -q --cached .env", true, ".env"},
        {std::string(seed) + first + "echo KEY=2 > .env; git add .env", true, ".env"},
        {std::string(seed) + "git add .env", true, ".env"},  // before the first commit
        {std::string(seed) + "git add docs/b.md", true, ""},
        {std::string(seed) + first + "echo b2 > docs/b.md; git add docs/b.md", false, ""},
    };
    for (const Setup& s : setups) {
        SCOPED_TRACE(s.script);
        TempDir tmp;
        const std::string repo = stdfs::canonical(tmp.path).string() + "/project";
        sh("git init -q -b main \"$1\"; cd \"$1\"; " + s.script, {repo});
        // Trust and reach are separate: the whole repository is trusted, so git may run in it,
        // while the page may read only the folder given to the registry below.
        auto trust = std::make_shared<RepoTrust>();
        ASSERT_TRUE(trust->trust(repo));
        auto registry = rizu::testing::registry_reaching({s.whole ? repo : repo + "/docs"}, trust);
        // Changes the committed "a" to "page", so the add has something to stage. The stream is a
        // temporary and closes at the end of this statement, before git reads the file.
        std::ofstream(repo + "/docs/a.md") << "page\n";
        // The add succeeds even with an unreadable file already staged; only the commit looks at
        // everything in the index.
        ASSERT_EQ(run_git(*registry, {"add", "--", "a.md"}, repo + "/docs").value["code"], 0);
        // Before the first commit this prints nothing, so `before` is "". Both comparisons below
        // still hold: a first commit gives a hash that differs from "", and a refused one leaves
        // it "".
        const std::string before = git_out(repo, "rev-parse -q --verify HEAD");
        Answer a = run_git(*registry, {"-c", "user.name=p", "-c", "user.email=p@p", "commit", "-m", "wip"}, repo + "/docs");
        if (s.refused.empty()) {
            EXPECT_TRUE(a.ok && a.value["code"] == 0) << a.error << a.value.dump();
            EXPECT_NE(git_out(repo, "rev-parse -q --verify HEAD"), before);
            continue;
        }
        EXPECT_FALSE(a.ok) << a.value.dump();
        // The path is named from the top of the repository although the commit runs in docs/:
        // "server/config.py", not "../server/config.py".
        EXPECT_EQ(a.error.rfind("git call refused: \"" + s.refused + "\" is staged, and the page may not read it", 0), 0u)
            << a.error;
        EXPECT_NE(a.error.find("commit it where it was staged"), std::string::npos) << a.error;
        EXPECT_EQ(git_out(repo, "rev-parse -q --verify HEAD"), before) << "a commit was made";
    }
}

}  // namespace
