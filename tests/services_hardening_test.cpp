// What a hostile page can still ask of the services: files that are not regular, reads past the
// limit, paths with a NUL inside, the temporaries of saves killed midway, and git told to run
// commands of the caller's choosing.
#include "core/encoding.hpp"
#include "services/fs_service.hpp"
#include "git/git_guard.hpp"
#include "services/services.hpp"
#include "services/shell_service.hpp"
#include "shell/askpass.hpp"
#include "services_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>

namespace {

using rizu::Answer;
using rizu::json;
using rizu::testing::call;
namespace stdfs = std::filesystem;

// Each test gets its own temporary folder and a registry that reaches that folder and /dev. The
// order of the two fields matters: registry_ is built from tmp_.path, and members are initialised
// in the order they are declared, so tmp_ has to stay first.
class FsHardening : public ::testing::Test {
protected:
    Answer fs(const std::string& cmd, json args) { return call(*registry_, "plugin:fs|" + cmd, std::move(args)); }
    std::string at(const std::string& name) const { return tmp_.at(name); }

    rizu::testing::TempDir tmp_;
    // The devices too: a page that reached one must still be refused by the read itself.
    std::unique_ptr<rizu::CommandRegistry> registry_ = rizu::testing::registry_reaching({tmp_.path.string(), "/dev"});
};

// /dev/zero never ends and a FIFO without a writer never answers: both are refused at once,
// as is a file past the read limit (a sparse one, so the test writes nothing).
TEST_F(FsHardening, ReadsOnlyRegularFilesUpToTheLimit) {
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    { std::ofstream(at("big.bin")); }
    // Truncating upward grows the empty file to one byte past kMaxReadSize, the smallest size that
    // must be refused. truncate does not create a file, so the line above has to run first.
    ASSERT_EQ(::truncate(at("big.bin").c_str(), static_cast<off_t>(rizu::fs::kMaxReadSize + 1)), 0);
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before anything reads it.
    std::ofstream(at("real.md")) << "# real";
    ASSERT_EQ(::symlink(at("real.md").c_str(), at("link.md").c_str()), 0);

    struct Case {
        std::string path;
        std::string error;  // empty: read
    };
    // The expected errors quote the path as the caller gave it. The link is the one that must be
    // read: it leads to a regular file within reach, so being a link is no ground for refusal.
    const Case cases[] = {
        {"/dev/zero", "failed to read \"/dev/zero\": not a regular file"},
        {at("pipe"), "failed to read \"" + at("pipe") + "\": not a regular file"},
        {at("big.bin"), "failed to read \"" + at("big.bin") + "\": the file is larger than 256 MiB"},
        {at("link.md"), ""},
    };
    for (const auto& c : cases) {
        for (const char* cmd : {"read_text_file", "read_file"}) {
            // The call runs on its own thread so that a read that blocks shows up as a timeout and
            // a named failure. The lambda holds c and cmd by reference, which works because both
            // ways out of this loop body wait for the answer first.
            auto answer = std::async(std::launch::async, [&] { return fs(cmd, {{"path", c.path}}); });
            if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                int unblock = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);  // let the reader go
                ADD_FAILURE() << cmd << " " << c.path << " did not answer";
                answer.wait();
                if (unblock >= 0) ::close(unblock);
                continue;
            }
            Answer a = answer.get();
            EXPECT_EQ(a.ok, c.error.empty()) << cmd << " " << c.path;
            if (!c.error.empty()) EXPECT_EQ(a.error, c.error) << cmd;
        }
    }
    // The source is within reach here, so the refusal comes from the command itself being
    // unsupported, and the target must not even be created as an empty file.
    Answer copy = fs("copy_file", {{"fromPath", "/dev/zero"}, {"toPath", at("zeros.txt")}});
    EXPECT_EQ(copy.error, "fs copy_file is not supported; read or write whole files instead");
    EXPECT_FALSE(stdfs::exists(at("zeros.txt")));
}

// The whole text is judged but the system would use it only up to the NUL.
TEST_F(FsHardening, PathsHoldingANulAreRefusedBeforeTheScope) {
    const std::string cut = at("a.md");
    // The length is given because a string built from a bare literal would stop at the leading NUL
    // and come out empty: 1 for the NUL, 7 for "/../../" and 12 for "elsewhere.md" make 20. Read
    // whole, the first ".." cancels "a.md" with its NUL and the second climbs out of the temporary
    // folder, while a system call would see just a.md inside it.
    const std::string with_nul = cut + std::string("\0/../../elsewhere.md", 20);
    for (const auto& [cmd, args] : std::vector<std::pair<std::string, json>>{
             {"write_text_file", {{"path", with_nul}, {"contents", "x"}}},
             {"read_text_file", {{"path", with_nul}}},
             {"exists", {{"path", with_nul}}},
             {"remove", {{"path", with_nul}}},
         }) {
        // The text of the error shows the order of the checks: the whole path also leaves the
        // folder, so a scope check made first would have answered with a different message.
        EXPECT_EQ(fs(cmd, args).error, "path holds a NUL character") << cmd;
    }
    // A write that passed the path on as a C string would have created this file.
    EXPECT_FALSE(stdfs::exists(cut));
}

// A save killed midway leaves its temporary, holding the newer text; folder listings never show
// such files. The next save in that folder removes it only once it is a few minutes old and the
// document holds the same text; until then it stays, the newer text's only copy.
TEST_F(FsHardening, AKilledSaveLeavesNothingBehindForLong) {
    std::ofstream(at("doc.md")) << "old text";
    // The save runs in a forked child because SIGKILL cannot be caught: no destructor or cleanup
    // gets to run, just as in a real kill, and the test process survives to look at what is left.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rizu::fs::write_file_atomic(at("doc.md"), [](const rizu::fs::ChunkSink& sink) {
            sink(std::string(1 << 20, 'x'));
            ::raise(SIGKILL);
        });
        ::_exit(0);
    }
    // The child reaches _exit(0) only if the save returned, so a death by signal proves that it
    // was cut off in the middle. doc.md must then still hold its old text, as the new text went to
    // the temporary.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(rizu::testing::slurp(at("doc.md")), "old text");

    std::vector<std::string> leftovers;
    for (const auto& e : stdfs::directory_iterator(tmp_.path)) {
        if (rizu::fs::is_save_temporary(e.path().filename().string())) leftovers.push_back(e.path().string());
    }
    ASSERT_EQ(leftovers.size(), 1u);
    // This name fits the pattern of a temporary and its write time is now, so it stands for a save
    // by another process. It must be hidden from the listing and outlive every save below.
    const std::string fresh = at(".other.md.rizu-Ab12Cd");  // a save that may still be running
    std::ofstream(fresh) << "in progress";
    // Without the leading dot this is an ordinary file of the user, which has to be listed and
    // kept.
    const std::string unlike = at("notes.rizu-Ab12Cd");     // not named like a temporary
    std::ofstream(unlike) << "mine";

    Answer listed = fs("read_dir", {{"path", tmp_.path.string()}});
    ASSERT_TRUE(listed.ok) << listed.error;
    std::vector<std::string> names;
    for (const auto& e : listed.value) names.push_back(e["name"].get<std::string>());
    // Folder order is unspecified, so the names are sorted before they are compared. The two names
    // missing from the expected list are the killed save's leftover and the fresh temporary.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"doc.md", "notes.rizu-Ab12Cd"}));

    // A save right away keeps the leftover (it could be a save still running) ...
    ASSERT_TRUE(fs("write_text_file", {{"path", at("other.md")}, {"contents", "new"}}).ok);
    EXPECT_TRUE(stdfs::exists(leftovers[0]));
    // ... and, left for longer than a few minutes, keeps it while the document holds other text ...
    const auto hour_ago = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
    // Setting the write time back makes the leftover count as old without the test having to wait.
    stdfs::last_write_time(leftovers[0], hour_ago);
    // The save is of other.md, but the leftover belongs to doc.md, which still says "old text".
    // Age alone must therefore not be enough to remove it, and the next line checks that its full
    // 1,048,576 characters are intact.
    ASSERT_TRUE(fs("write_text_file", {{"path", at("other.md")}, {"contents", "newer"}}).ok);
    EXPECT_EQ(rizu::testing::slurp(leftovers[0]), std::string(1 << 20, 'x'));
    // ... and removes it once the document holds its text.
    std::ofstream(at("doc.md"), std::ios::trunc) << std::string(1 << 20, 'x');
    // Both conditions now hold for the leftover: it is an hour old and doc.md has the same text.
    // The fresh file meets neither, being new and holding "in progress" where other.md holds
    // "newest".
    ASSERT_TRUE(fs("write_text_file", {{"path", at("other.md")}, {"contents", "newest"}}).ok);
    EXPECT_FALSE(stdfs::exists(leftovers[0]));
    EXPECT_TRUE(stdfs::exists(fresh));
    EXPECT_TRUE(stdfs::exists(unlike));
}

// A name matches when it has a leading dot, a document name, ".rizu-" and exactly six letters or
// digits at the end. The refused names each break one part: no dot, five characters, seven
// characters, a "!" among the six, no suffix, no document name, nothing at all. The rule has to be
// tight because a matching file is hidden from listings and may be deleted.
TEST(SaveTemporaryName, MatchesOnlyTheTemporariesOfSaves) {
    for (const char* yes : {".notes.md.rizu-AbC123", ".a.rizu-000000"}) {
        EXPECT_TRUE(rizu::fs::is_save_temporary(yes)) << yes;
    }
    for (const char* no : {"notes.md.rizu-AbC123", ".notes.md.rizu-AbC12", ".notes.md.rizu-AbC1234",
                           ".notes.md.rizu-AbC12!", ".notes.md", ".rizu-AbC123", ""}) {
        EXPECT_FALSE(rizu::fs::is_save_temporary(no)) << no;
    }
}

// Each of these ran a command of the caller's choosing, wrote where it liked or ran outside a
// repository; all are refused before git starts. The ordinary calls of the git features pass.
TEST(GitExecute, RefusesWhatTheGitFeaturesNeverAsk) {
    rizu::testing::TempDir tmp;
    auto registry = rizu::testing::registry_reaching({tmp.path.string()});
    // The keys cwd and env are left out of the options when not given, so a case without a folder
    // tests a call that names none, not one with an empty value.
    auto git = [&](std::vector<std::string> args, std::optional<std::string> cwd = std::nullopt, json env = nullptr) {
        json options = json::object();
        if (cwd) options["cwd"] = *cwd;
        if (!env.is_null()) options["env"] = env;
        return call(*registry, "plugin:shell|execute", {{"program", "git"}, {"args", args}, {"options", options}});
    };
    // The marker is the file that the commands smuggled into the cases would create, by touch or
    // as the target of log --output. If it exists at the end, one of them took effect.
    const std::string remote = tmp.at("remote.git"), work = tmp.at("work"), marker = tmp.at("ran");
    const std::string touch = "touch " + marker;
    rizu::testing::sh("git init -q --bare \"$1\"", {remote});
    // This clone goes through the same guarded call as the cases below, so it sets up the work
    // folder and also shows that an ordinary clone passes.
    ASSERT_EQ(git({"clone", "--progress", "--", "file://" + remote, work}).value["code"], 0);
    const std::string url = "file://" + remote, target = tmp.at("copy");

    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> cwd;
    };
    // The cases fall into groups: settings given by -c or --config that name a program, transports
    // such as ext:: that run a command, options that replace the program on the other side,
    // options that read or write a file of the caller's choice, subcommands and argument shapes
    // outside the accepted ones, and a working folder that is absent, relative or not a
    // repository. With no working folder, a relative clone target has nothing to be resolved
    // against.
    const Case refused[] = {
        {{"-c", "core.sshCommand=" + touch, "fetch"}, work},
        {{"-c", "alias.x=!" + touch, "x"}, work},
        {{"-c", "core.fsmonitor=" + touch, "status"}, work},
        {{"-c", "protocol.ext.allow=always", "clone", "ext::sh -c " + touch, target}, {}},
        {{"clone", "--", "ext::sh -c " + touch, target}, {}},
        {{"clone", "fd::0", target}, {}},
        {{"clone", "--upload-pack=" + touch, url, target}, {}},
        {{"clone", "-u", touch, url, target}, {}},
        {{"clone", "--config", "core.sshCommand=" + touch, url, target}, {}},
        {{"clone", "-c", "core.sshCommand=" + touch, url, target}, {}},
        {{"clone", "--template=" + tmp.path.string(), url, target}, {}},
        {{"clone", url, "relative-target"}, {}},
        {{"fetch", "--upload-pack=" + touch, "origin"}, work},
        {{"pull", "--upload-pack", touch}, work},
        {{"push", "--receive-pack=" + touch, "origin"}, work},
        {{"push", "--exec=" + touch, "origin"}, work},
        {{"remote", "add", "evil", "ext::sh -c " + touch}, work},
        {{"add", "--", "-A"}, work},
        {{"log", "--output=" + marker}, work},
        {{"diff", "--ext-diff"}, work},
        {{"var", "GIT_EDITOR"}, work},
        {{"config", "core.sshCommand", touch}, work},
        {{"config", "--get", "alias.x"}, work},
        {{"config", "user.name", "a", "b"}, work},
        {{"--version", "--exec-path=" + tmp.path.string()}, {}},
        {{"-C", work, "status"}, {}},
        {{"--exec-path=" + tmp.path.string(), "status"}, work},
        {{}, work},
        {{"status"}, {}},                   // no working folder
        {{"status"}, tmp.path.string()},    // a folder that is not a repository
        {{"status"}, "work"},               // not absolute
        {{"init"}, {}},
        {{"commit", "-m"}, work},
        {{"ls-files", "--exclude-from=" + marker}, work},
        {{"ls-files", "-X", marker}, work},
    };
    for (const auto& c : refused) {
        Answer a = git(c.args, c.cwd);
        EXPECT_FALSE(a.ok) << json(c.args).dump();
        // rfind with position 0 tests whether the text starts with the prefix. The prefix tells a
        // refusal by the guard from a failure that git itself would report.
        EXPECT_EQ(a.error.rfind("git call refused: ", 0), 0u) << json(c.args).dump() << ": " << a.error;
    }
    // The status call is one that passes by itself, so the extra variable must be what causes the
    // refusal, and the error has to name it.
    for (const char* name : {"LD_PRELOAD", "GIT_SSH_COMMAND", "GIT_ASKPASS", "SSH_ASKPASS", "GIT_CONFIG_PARAMETERS",
                             "GIT_EXEC_PATH", "PATH", "GIT_ALLOW_PROTOCOL", "GIT_DIR", "HOME"}) {
        Answer a = git({"status", "--porcelain"}, work, {{name, touch}});
        EXPECT_EQ(a.error, std::string("git call refused: the environment variable ") + name + " may not be set");
    }
    EXPECT_FALSE(stdfs::exists(marker));
    EXPECT_FALSE(stdfs::exists(target));

    // Nothing of the program's own environment reaches git but the fixed few.
    ::setenv("GIT_CONFIG_PARAMETERS", "'user.name=Leaked'", 1);
    // git reads GIT_CONFIG_PARAMETERS as settings given by -c, so an inherited value would make
    // this print "Leaked". The check looks for the absence of that word because the machine may
    // have a user.name of its own.
    Answer name = git({"config", "--get", "user.name"}, work);
    ::unsetenv("GIT_CONFIG_PARAMETERS");
    EXPECT_EQ(name.value["stdout"].get<std::string>().find("Leaked"), std::string::npos);
}

// git reaches only what the file-system service would let the page reach: a page script once
// read a private key (init there, add -f, diff --cached), wrote into an autostart folder with a
// clone, and read another repository's history. Each road is refused before git starts; the
// repository and the clone folder the user chose still work.
TEST(GitExecute, ReachesOnlyTheFoldersThePageMayReach) {
    rizu::testing::TempDir tmp;
    const std::string chosen = tmp.at("chosen"), repo = tmp.at("chosen/repo"), remote = tmp.at("chosen/remote.git"),
                      outside = tmp.at("outside"), ssh = tmp.at("home/.ssh"), key = tmp.at("home/.ssh/id_ed25519"),
                      autostart = tmp.at("home/.config/autostart");
    stdfs::create_directories(ssh);
    stdfs::create_directories(autostart);
    std::ofstream(key) << "PRIVATE KEY\n";
    // With sh -c the word after the script becomes $0, so "seed" fills that place and $1 to $4 are
    // repo, outside, remote and the link. The script runs through run_process directly, not
    // through the registry, since it has to build a repository beyond the page's reach. The
    // identity is given by -c so that the commits do not depend on the machine's git settings.
    auto seed = rizu::shell::run_process(
        {"sh", "-c",
         "set -e; for r in \"$1\" \"$2\"; do git init -q -b main \"$r\"; echo secret > \"$r/notes.md\"; "
         "git -C \"$r\" add notes.md; git -C \"$r\" -c user.name=t -c user.email=t@t commit -q -m secret; done; "
         "git init -q --bare \"$3\"; ln -s \"$2\" \"$4\"",
         "seed", repo, outside, remote, tmp.at("chosen/link")},
        std::nullopt, {});
    ASSERT_EQ(seed.code, 0) << seed.err;

    // The user trusted the repository they chose.
    auto trust = std::make_shared<rizu::shell::RepoTrust>();
    ASSERT_TRUE(trust->trust(repo));
    // Only chosen is within reach, not the whole temporary folder. The folders outside and home
    // are its siblings, so a path that climbs out of chosen lands on something real.
    auto registry = rizu::testing::registry_reaching({chosen}, trust);
    auto git = [&](std::vector<std::string> args, std::optional<std::string> cwd = std::nullopt) {
        json options = json::object();
        if (cwd) options["cwd"] = *cwd;
        return call(*registry, "plugin:shell|execute", {{"program", "git"}, {"args", args}, {"options", options}});
    };
    const std::string outside_reach = "outside the files and folders opened in the program";
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> cwd;
        std::string why;  // a part of the refusal
    };
    // Paths are judged by where they lead. chosen/link lies inside but points to outside;
    // "../../home/.ssh/id_ed25519" from chosen/repo climbs to the temporary folder and down into
    // home; "../outside" is resolved against the working folder. A hidden folder is refused even
    // inside chosen, and so is an address with "%2e%2e", the escaped form of "..". In the last
    // case the target is chosen itself, which already holds repositories.
    const Case refused[] = {
        {{"rev-parse", "--show-toplevel"}, ssh, outside_reach},
        {{"clone", "--progress", "--", "file://" + remote, chosen + "/.config/autostart"}, {}, "a hidden file or folder"},
        {{"add", "--", ".secret"}, repo, "a hidden file or folder"},
        {{"add", "--", "../../home/.ssh/id_ed25519"}, repo, outside_reach},
        {{"status", "--porcelain"}, outside, outside_reach},
        {{"status", "--porcelain"}, tmp.at("chosen/link"), outside_reach},
        {{"clone", "--progress", "--", "file://" + remote, autostart + "/x"}, {}, outside_reach},
        {{"clone", "--progress", "--", "file://" + outside, tmp.at("chosen/copy")}, {}, outside_reach},
        {{"clone", "--progress", "--", outside, tmp.at("chosen/copy")}, {}, outside_reach},
        {{"clone", "--progress", "--", "../outside", "copy"}, chosen, outside_reach},
        {{"clone", "--progress", "--", "file://" + chosen + "/%2e%2e/outside", tmp.at("chosen/copy")}, {}, "is not allowed"},
        {{"clone", "--progress", "--", "ext::sh -c x", tmp.at("chosen/copy")}, {}, "is not allowed"},
        {{"clone", "--progress", "--", "file://" + remote, chosen}, {}, "clone makes a repository only in a new or empty folder"},
    };
    for (const auto& c : refused) {
        Answer a = git(c.args, c.cwd);
        EXPECT_FALSE(a.ok) << json(c.args).dump() << ": " << a.value.dump();
        EXPECT_EQ(a.error.rfind("git call refused: ", 0), 0u) << json(c.args).dump() << ": " << a.error;
        EXPECT_NE(a.error.find(c.why), std::string::npos) << json(c.args).dump() << ": " << a.error;
    }
    // Refusal must also leave no trace: no repository, clone folder or hidden parent folder may
    // have been made before the call was turned down.
    EXPECT_FALSE(stdfs::exists(ssh + "/.git"));
    EXPECT_FALSE(stdfs::exists(tmp.at("chosen/.git")));
    EXPECT_TRUE(stdfs::is_empty(autostart));
    EXPECT_FALSE(stdfs::exists(tmp.at("chosen/copy")));
    EXPECT_FALSE(stdfs::exists(tmp.at("chosen/.ssh")));
    EXPECT_FALSE(stdfs::exists(tmp.at("chosen/.config")));

    // Inside the chosen folder: clones, and the repository's own paths.
    auto ran = [&](std::vector<std::string> args, std::optional<std::string> cwd = std::nullopt) {
        Answer a = git(args, cwd);
        EXPECT_TRUE(a.ok) << json(args).dump() << ": " << a.error;
        EXPECT_EQ(a.value["code"], 0) << json(args).dump() << ": " << a.value["stderr"];
        // A call that failed may carry no text here. Falling back to an empty string lets the
        // expectations above report the failure with its arguments.
        return a.value["stdout"].is_string() ? a.value["stdout"].get<std::string>() : std::string();
    };
    // The bare remote starts empty and is filled by running git directly, because the registry's
    // git does not push to a folder on this computer.
    ASSERT_EQ(rizu::shell::run_process({"git", "-C", repo, "push", "-q", remote, "main"}, std::nullopt, {}).code, 0);
    ran({"clone", "--progress", "--", "file://" + remote, tmp.at("chosen/copy")});
    // Source and target are both relative here and are resolved against the working folder, the
    // accepted counterpart of the refused "../outside" clone.
    ran({"clone", "--progress", "--", "remote.git", "copy2"}, chosen);
    ran({"add", "--", "notes.md"}, repo);
    // git prints this path with links resolved, so the comparison needs a temporary folder whose
    // own path has none.
    EXPECT_EQ(ran({"rev-parse", "--show-toplevel"}, repo), repo + "\n");
}

// Two clones of one bare repository, work and other, go through the whole round: add, commit,
// push, fetch, pull, log and listing. All but the pushes that must succeed and the setup go
// through the registry, and exact outputs are compared, so a guard that became too strict or
// altered an argument would show here.
TEST(GitExecute, TheGitFeaturesCallsRunAgainstARealRemote) {
    rizu::testing::TempDir tmp;
    auto registry = rizu::testing::registry_reaching({tmp.path.string()});
    // These variables are accepted, unlike those in the refusal test. git needs a committer as
    // well as an author: the committer comes from here, the author from --author on each commit.
    const json env = {{"GIT_TERMINAL_PROMPT", "0"}, {"LC_ALL", "C"}, {"GIT_COMMITTER_NAME", "Ada"},
                      {"GIT_COMMITTER_EMAIL", "ada@example.org"}, {"RIZU_GIT_USERNAME", "ada"},
                      {"RIZU_GIT_PASSWORD", "secret"}, {"RIZU_GIT_ORIGIN", "https://example.org"}};
    auto git = [&](std::vector<std::string> args, std::optional<std::string> cwd = std::nullopt) {
        // git takes -c only before the subcommand, hence the insertion at the front. The same
        // setting with a command as its value is refused in the test above, so the guard has to
        // look at the value and not just the name.
        args.insert(args.begin(), {"-c", "core.fsmonitor=false"});
        json options = {{"env", env}};
        if (cwd) options["cwd"] = *cwd;
        Answer a = call(*registry, "plugin:shell|execute", {{"program", "git"}, {"args", args}, {"options", options}});
        EXPECT_TRUE(a.ok) << json(args).dump() << ": " << a.error;
        EXPECT_EQ(a.value["code"], 0) << json(args).dump() << ": " << a.value["stderr"];
        return a.value["stdout"].is_string() ? a.value["stdout"].get<std::string>() : std::string();
    };
    const std::string remote = tmp.at("remote.git"), work = tmp.at("work"), other = tmp.at("other");
    // Naming the first branch keeps the test independent of the machine's default branch name.
    rizu::testing::sh("git init -q --bare --initial-branch=main \"$1\"", {remote});
    git({"clone", "--progress", "--depth", "1", "--", "file://" + remote, work});
    std::ofstream(work + "/notes.md") << "# Notes\n";
    git({"add", "--", "notes.md"}, work);
    // The first column is the state in the index and the second that of the working tree, so a
    // newly staged file without later edits reads "A", a blank, the separating blank and the name.
    EXPECT_EQ(git({"status", "--porcelain"}, work), "A  notes.md\n");
    // The message starts with a dash and holds a bar on purpose: it must be taken as the value of
    // -m and not as an option, and it must come through the log below, whose fields are separated
    // by bars.
    git({"commit", "-m", "-first | note", "--author", "Ada <ada@example.org>"}, work);
    const std::string branch = git({"branch", "--show-current"}, work);
    EXPECT_EQ(branch, "main\n");
    EXPECT_EQ(git({"rev-parse", "--abbrev-ref", "HEAD"}, work), "main\n");
    EXPECT_EQ(git({"remote"}, work), "origin\n");
    EXPECT_EQ(git({"remote", "get-url", "origin"}, work), "file://" + remote + "\n");
    // origin names a folder here: git itself refuses the push, and the answer says why.
    auto pushed = call(*registry, "plugin:shell|execute",
                       {{"program", "git"}, {"args", {"push", "origin", "main"}}, {"options", {{"env", env}, {"cwd", work}}}});
    ASSERT_TRUE(pushed.ok) << pushed.error;
    // This refusal differs in shape from the earlier ones: the call itself is ok, and the refusal
    // arrives as git's exit code 128 with the reason in stderr.
    EXPECT_EQ(pushed.value["code"], 128);
    EXPECT_EQ(pushed.value["stderr"], "git call refused: pushing to a folder on this computer is not supported: "
                                      "push to a server (an https or ssh address) instead\n");
    // Runs git without the registry, since the guarded push has just been shown to refuse a remote
    // that is a folder.
    auto push = [](const std::string& from) {
        return rizu::shell::run_process({"git", "-C", from, "push", "-q", "origin", "main"}, std::nullopt, {}).code;
    };
    ASSERT_EQ(push(work), 0);
    // --branch main fails on a remote that lacks that branch, so the push from work has to come
    // first.
    git({"clone", "--progress", "--branch", "main", "--", "file://" + remote, other});
    std::ofstream(other + "/second.md") << "2\n";
    git({"add", "--", "second.md"}, other);
    git({"commit", "-m", "second", "--author", "Bo <bo@example.org>"}, other);
    ASSERT_EQ(push(other), 0);
    git({"fetch", "origin"}, work);
    // work has no commits of its own since its push, so the pull moves the branch forward without
    // a merge commit and the log has two entries.
    git({"pull", "--no-rebase", "origin", "main"}, work);
    std::string log = git({"log", "--no-show-signature", "--max-count=5", "--pretty=format:%H|%s|%an|%ae|%at"}, work);
    log = std::regex_replace(log, std::regex("[0-9a-f]{40}\\||\\|[0-9]+(\n|$)"), "$1");
    EXPECT_EQ(log, "second|Bo|bo@example.org\n-first | note|Ada|ada@example.org");
    std::ofstream(work + "/.gitignore") << "*.log\n";
    std::ofstream(work + "/debug.log") << "x\n";
    // -z ends each name with a NUL, so the expected text needs its length: 11 for .gitignore, 9
    // for notes.md and 10 for second.md, NULs included, make 30. debug.log is missing because
    // --exclude-standard applies the new .gitignore, which is itself listed as an untracked file.
    EXPECT_EQ(git({"ls-files", "--cached", "--others", "--exclude-standard", "-z"}, work),
              std::string(".gitignore\0notes.md\0second.md\0", 30));
    rizu::testing::sh("git -C \"$1\" config user.name 'Ada Lovelace'", {work});
    EXPECT_EQ(git({"config", "--get", "user.name"}, work), "Ada Lovelace\n");
}

// The caller hands credentials as variables and never names a program: git asks the shell's own
// helper, which answers only for the origin the credentials are bound to.
TEST(GitCredentials, OnlyTheShellsHelperAnswersAndOnlyForTheBoundOrigin) {
    auto has = [](const rizu::shell::Environment& env, const std::string& name, const std::string& value) {
        return std::find(env.begin(), env.end(), std::pair<std::string, std::string>{name, value}) != env.end();
    };
    const rizu::shell::Environment creds = {{"RIZU_GIT_USERNAME", "ada"}, {"RIZU_GIT_PASSWORD", "pw"}};
    // The second argument is the program that git is to ask, and it must come back unchanged as
    // GIT_ASKPASS. Terminal prompts are turned off so that git fails instead of waiting for
    // someone to type.
    auto env = rizu::shell::git_environment(creds, "/opt/rizurazede");
    EXPECT_TRUE(has(env, "GIT_ASKPASS", "/opt/rizurazede"));
    EXPECT_TRUE(has(env, "RIZU_ASKPASS", "1"));
    EXPECT_TRUE(has(env, "GIT_TERMINAL_PROMPT", "0"));
    // Without credentials there is nothing to answer with, so no helper may be named.
    auto plain = rizu::shell::git_environment({{"LC_ALL", "C"}}, "/opt/rizurazede");
    EXPECT_FALSE(std::any_of(plain.begin(), plain.end(), [](const auto& e) { return e.first == "GIT_ASKPASS"; }));

    std::map<std::string, std::string> vars = {
        {"RIZU_GIT_USERNAME", "ada"}, {"RIZU_GIT_PASSWORD", "pw"}, {"RIZU_GIT_ORIGIN", "https://example.org"}};
    // Stands in for the environment, which keeps the test from changing the real one. It holds
    // vars by reference, so the erase further down takes effect in later calls.
    auto lookup = [&](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    struct Case {
        const char* prompt;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        {"Username for 'https://example.org': ", "ada"},
        {"Password for 'https://ada@example.org': ", "pw"},
        {"Password for 'https://ada@EXAMPLE.org:443/repo.git': ", "pw"},
        {"Password for 'https://ada@example.org:8443': ", std::nullopt},
        {"Password for 'http://ada@example.org': ", std::nullopt},
        {"Password for 'https://example.org.evil.test': ", std::nullopt},
        {"Password for 'https://example.org@evil.test': ", std::nullopt},
        {"Enter passphrase for key '/home/ada/.ssh/id': ", std::nullopt},
        {"Password: ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rizu::askpass_answer(c.prompt, lookup), c.answer) << c.prompt;
    vars.erase("RIZU_GIT_ORIGIN");
    // With no bound origin the helper gives nothing, even though the user name and password are
    // still there.
    EXPECT_EQ(rizu::askpass_answer("Password for 'https://example.org': ", lookup), std::nullopt);
    // Scheme and host are put in lower case, and port 80 is dropped as the default for http, along
    // with the path.
    EXPECT_EQ(rizu::address_origin("HTTP://Host:80/x"), "http://host");
    // The user and password are dropped, 8443 stays because it is not the default for https, and
    // the "?" ends the address part even without a slash.
    EXPECT_EQ(rizu::address_origin("https://u:p@h:8443?x"), "https://h:8443");
}

}  // namespace
