/*
 * Drives the service registry the way a page does, one command name with JSON arguments per call,
 * and compares the answers with exact values and error texts. Most tests fill a ServiceEnv, pass
 * it to make_service_registry and read the Answer that call returns; a few go straight to
 * run_process and RunningStreams below the registry. Real programs run here, mainly git and sh, in
 * temporary folders that are removed when the test ends. The stream tests run their program on a
 * second thread and wait for its first output before they stop it, so the stop meets a running
 * process. What a registry borrows through its environment, such as captured variables and raw
 * dialog pointers, is declared before it and so outlives it.
 */
#include "git/git_trust.hpp"
#include "platform/dialogs.hpp"
#include "services/services.hpp"
#include "services/shell_service.hpp"
#include "services_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace {

using rizu::Answer;
using rizu::json;
namespace stdfs = std::filesystem;

using rizu::testing::call;
using rizu::testing::ScopedEnv;
using rizu::testing::TempDir;

// The error text tells which layer refused. The environment is empty, so a dialog request that got
// as far as its service would come back with that service's own error, such as "dialogs are not
// available", instead of the ACL one.
TEST(Router, RefusesWhatTheTablesDoNotAllowBeforeAnyServiceRuns) {
    TempDir tmp;
    const std::string marker = (tmp.path / "touched").string();
    auto router = rizu::make_service_registry(rizu::ServiceEnv{});
    struct Case {
        std::string cmd;
        json args;
        std::string window;
    };
    // The first four commands come from the window "main" and are refused for what they are. The
    // last two fail on the window label: git may be run from "main" in the tests below, while
    // "Main" gets nothing, so labels are compared with their case.
    const Case cases[] = {
        {"plugin:dialog|confirm", {{"message", "sure?"}}, "main"},
        {"plugin:dialog|ask", {{"message", "sure?"}}, "main"},
        {"plugin:shell|spawn", {{"program", "git"}, {"args", json::array()}}, "main"},
        {"plugin:window|set_decorations", {{"label", "main"}, {"value", false}}, "main"},
        {"plugin:fs|write_text_file", {{"path", marker}, {"contents", "x"}}, "other"},
        {"plugin:shell|execute", {{"program", "git"}, {"args", {"init", tmp.path.string()}}}, "Main"},
    };
    for (const auto& c : cases) {
        Answer a = call(*router, c.cmd, c.args, c.window);
        EXPECT_FALSE(a.ok);
        // The message names the command without its plugin: for "plugin:dialog|confirm" the text
        // after the bar gives "Command confirm not allowed by ACL".
        EXPECT_EQ(a.error, "Command " + c.cmd.substr(c.cmd.find('|') + 1) + " not allowed by ACL");
    }
    // An error answer alone would not show that nothing ran. The write would have left the marker
    // file and git init a .git folder.
    EXPECT_FALSE(stdfs::exists(marker));
    EXPECT_FALSE(stdfs::exists(tmp.path / ".git"));
}

// One repository serves the whole test, and the steps build on each other: the failing rev-parse
// needs a repository without commits, the commit needs the file added just before, and the log
// reads that commit back.
TEST(ShellExecute, RunsGitFromPathAndRefusesOtherPrograms) {
    TempDir tmp;
    // git prints the top folder with symbolic links resolved, and the output is compared as a
    // whole string below. Without canonical the test would fail wherever the temporary folder is
    // reached through a link.
    const std::string top = std::filesystem::canonical(tmp.path).string();
    auto trust = std::make_shared<rizu::shell::RepoTrust>();
    rizu::testing::sh("git init -q \"$1\"", {top});
    // The repository is made by sh, outside the registry, so the registry does not know it as one
    // of its own. It has to be in the trust object before git is called there.
    ASSERT_TRUE(trust->trust(top));
    auto router = rizu::testing::registry_reaching({top}, trust);
    Answer v = call(*router, "plugin:shell|execute",
                    {{"program", "git"}, {"args", {"rev-parse", "--show-toplevel"}}, {"options", {{"cwd", top}}}});
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.value["code"], 0);
    // A program that exits by itself has a code and a null signal; one ended by a signal has it
    // the other way round, as the killed clone below shows.
    EXPECT_EQ(v.value["signal"], nullptr);
    EXPECT_EQ(v.value["stdout"], top + "\n");

    // Working folder, exit code and standard error of a failing command: no commit yet.
    Answer r = call(*router, "plugin:shell|execute",
                    {{"program", "git"}, {"args", {"rev-parse", "--abbrev-ref", "HEAD"}}, {"options", {{"cwd", top}}}});
    // A failing git is still a successful answer: ok says that the program ran, and its exit code
    // and standard error travel in the value. ok is false when the request is refused or cannot be
    // started, as at the end of this test.
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.value["code"], 0);
    EXPECT_NE(r.value["stderr"].get<std::string>().find("unknown revision"), std::string::npos) << r.value.dump();

    // The environment reaches git, and arguments stay arguments: no shell ever sees them.
    const json identity = {{"GIT_AUTHOR_NAME", "Ada"}, {"GIT_AUTHOR_EMAIL", "ada@example.org"},
                           {"GIT_COMMITTER_NAME", "Ada"}, {"GIT_COMMITTER_EMAIL", "ada@example.org"}};
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // git add reads it.
    std::ofstream(top + "/a.md") << "a";
    ASSERT_TRUE(call(*router, "plugin:shell|execute",
                     {{"program", "git"}, {"args", {"add", "--", "a.md"}}, {"options", {{"cwd", top}}}}).ok);
    // Under a shell, $(touch pwned) would create a file in the working folder and the backticks
    // would be replaced by the output of id. The commit must carry both as plain text.
    Answer lit = call(*router, "plugin:shell|execute",
                      {{"program", "git"}, {"args", {"commit", "-m", "$(touch pwned);`id`"}},
                       {"options", {{"cwd", top}, {"env", identity}}}});
    ASSERT_TRUE(lit.ok) << lit.error;
    EXPECT_EQ(lit.value["code"], 0) << lit.value["stderr"];
    Answer log = call(*router, "plugin:shell|execute",
                      {{"program", "git"},
                       {"args", {"log", "--no-show-signature", "--max-count=1", "--pretty=format:%H|%s|%an|%ae|%at"}},
                       {"options", {{"cwd", top}}}});
    // The format puts bars between the fields, so this one search checks the unchanged subject and
    // the author name taken from the passed environment, without knowing the hash in front of
    // them.
    EXPECT_NE(log.value["stdout"].get<std::string>().find("|$(touch pwned);`id`|Ada|"), std::string::npos) << log.value.dump();
    EXPECT_FALSE(stdfs::exists(tmp.path / "pwned"));

    // The program name must match the scope exactly: a full path to git is refused like any other
    // program, and so is an empty name, whose message simply ends after the colon and space.
    for (const char* program : {"sh", "/usr/bin/git", "ls", ""}) {
        Answer a = call(*router, "plugin:shell|execute", {{"program", program}, {"args", {"--version"}}});
        EXPECT_FALSE(a.ok) << program;
        EXPECT_EQ(a.error, std::string("program not allowed on the configured shell scope: ") + program);
    }
    // A working folder that does not exist fails the request itself, so there is no exit code to
    // look at, only the error.
    Answer missing_dir = call(*router, "plugin:shell|execute",
                              {{"program", "git"}, {"args", {"status", "--porcelain"}}, {"options", {{"cwd", (tmp.path / "no").string()}}}});
    EXPECT_FALSE(missing_dir.ok);
    EXPECT_NE(missing_dir.error.find("is not a folder"), std::string::npos);
}

// Both runs go straight to run_process, without a registry. The first lists the descriptors a
// child inherits; the second checks its environment, input, both outputs and exit code in one
// script.
TEST(ShellExecute, ChildSeesNoTerminalPromptClosedInputAndNoOtherDescriptors) {
    int null_fd = ::open("/dev/null", O_RDONLY);
    // F_DUPFD returns the lowest free descriptor from 100 upwards and leaves close-on-exec off, so
    // a plain fork and exec would hand it to the child. The high number cannot be mistaken for the
    // few low ones that ls itself uses.
    int leaked = ::fcntl(null_fd, F_DUPFD, 100);  // not close-on-exec, as a toolkit's might be
    ::close(null_fd);
    // /proc/self is ls here, so the list shows what came through run_process and sh. The
    // descriptor has to stay open until this call returns, or there would be nothing to inherit.
    auto fds = rizu::shell::run_process({"sh", "-c", "ls /proc/self/fd"}, std::nullopt, {});
    ::close(leaked);
    // If fcntl had failed, the value would be -1 and the search below would pass without having
    // tested anything.
    ASSERT_GE(leaked, 100);
    EXPECT_EQ(fds.out.find(std::to_string(leaked)), std::string::npos) << fds.out;

    // cat copies standard input until it ends. With an input left open it would block and the call
    // would hang; with a closed one it adds nothing, so the output is exactly the "0" of the
    // variable.
    auto out = rizu::shell::run_process({"sh", "-c", "printf %s \"$GIT_TERMINAL_PROMPT\"; cat; echo err >&2; exit 3"},
                                        std::nullopt, {{"GIT_TERMINAL_PROMPT", "0"}});
    EXPECT_EQ(out.out, "0");
    EXPECT_EQ(out.err, "err\n");
    EXPECT_EQ(out.code, 3);
    // A program that cannot be found is an exception, not an exit code, so callers must handle
    // both.
    EXPECT_THROW(rizu::shell::run_process({"no-such-program-rizu"}, std::nullopt, {}), std::runtime_error);
}

TEST(ShellOpen, OpensOnlyAddressesWithAnAllowedScheme) {
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.org/page", true}, {"http://localhost:8080/x", true},
        {"mailto:someone@example.org", true}, {"tel:12345", true},
        {"example.org", false}, {"www.example.org/page", false}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false}, {"https://", false}, {"https://x", false},
        {"-https://example.org", false}, {"ftp://example.org", false},
    };
    for (const auto& c : cases) EXPECT_EQ(rizu::shell::may_open(c.address), c.allowed) << c.address;

    // The opener gets the address as one argument of its own.
    TempDir tmp;
    const std::string log = (tmp.path / "opened").string();
    rizu::ServiceEnv env;
    // With sh -c, the word after the script becomes $0 and the address appended by the service
    // becomes $1. The script writes to a .part file and then renames it, so the log appears only
    // once it is complete and the polling below cannot read half an address.
    env.opener = {"sh", "-c", "printf '%s' \"$1\" > '" + log + ".part' && mv '" + log + ".part' '" + log + "'", "opener"};
    auto router = rizu::make_service_registry(env);
    // The space, semicolon and $(id) would be split or run if the address were pasted into a
    // command line. The log must hold them unchanged.
    const std::string address = "https://example.org/a b;$(id)";
    ASSERT_TRUE(call(*router, "plugin:shell|open", {{"path", address}}).ok);
    Answer refused = call(*router, "plugin:shell|open", {{"path", "example.org"}});
    EXPECT_EQ(refused.error, "address not allowed to be opened: example.org");
    // The answer may arrive before the opener has written its file, so the test polls, for at most
    // 6000 × 20 ms = 120 s.
    for (int i = 0; i < 6000 && !stdfs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rizu::testing::slurp(log), address);
}

// A stream of a running git: its standard error arrives as "git-output" events while it runs,
// and kill ends git with its children. The remote's pack stalls after its first 8 KiB while a
// marker file exists (a pack-objects hook from the user's global configuration), so the clone is
// caught mid-transfer; the same clone runs through once the marker is gone.
TEST(GitStream, ProgressArrivesWhileCloningAndKillLeavesNothingBehind) {
    TempDir tmp;
    const std::string src = tmp.at("src"), target = tmp.at("clones/src"), stall = tmp.at("stall"),
                      hook_pid = tmp.at("hook.pid"), hook = tmp.at("slow-pack");
    stdfs::create_directories(tmp.path / "home");
    stdfs::create_directories(tmp.path / "clones");
    // $$ is the hook's own process id, saved so the test can look for the process later. "$@" is
    // the pack command git hands to the hook; dd passes on its first 8192 bytes, the loop holds
    // the rest back while the marker exists, and cat then sends the remainder. fullblock makes dd
    // gather short pipe reads until the block is full.
    std::ofstream(hook) << "#!/bin/sh\necho $$ > '" << hook_pid << "'\n"
                        << "\"$@\" | { dd bs=8192 count=1 iflag=fullblock 2>/dev/null; "
                        << "while [ -e '" << stall << "' ]; do sleep 0.1; done; cat; }\n";
    stdfs::permissions(hook, stdfs::perms::owner_all);
    // git takes this setting from the user's or system's configuration and ignores it in the
    // repository's own, which is why the test supplies a whole home folder.
    std::ofstream(tmp.at("home/.gitconfig")) << "[uploadpack]\n\tpackObjectsHook = " << hook << "\n";
    // The source path is $0 of the script. Random contents do not compress and give 300 different
    // blobs, about 90 KB in total, so the pack is far larger than the 8 KiB let through. With one
    // tree and one commit that makes 302 objects, the number expected at the end.
    auto seed = rizu::shell::run_process(
        {"sh", "-c",
         "set -e; git init -q -b main \"$0\"; cd \"$0\"; for i in $(seq 1 300); do head -c 300 /dev/urandom > f$i; "
         "done; git add .; git -c user.name=t -c user.email=t@t commit -q -m seed",
         src},
        std::nullopt, {});
    ASSERT_EQ(seed.code, 0) << seed.err;
    // Set after seeding, so it is the clone, and the remote side it starts, that read the
    // .gitconfig with the hook.
    ScopedEnv home("HOME", (tmp.path / "home").c_str());

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<json> events;
    rizu::ServiceEnv env;
    // Events may arrive on the thread that runs the clone while the test thread reads them, so the
    // list is changed under the mutex and the waiting test is woken after each one.
    env.emit = [&](const std::string& name, const json& payload) {
        if (name != "git-output") return;
        std::lock_guard lock(mutex);
        events.push_back(payload);
        changed.notify_all();
    };
    env.file_scope = std::make_shared<rizu::fs::FileScope>();
    env.file_scope->grant_folder(tmp.path.string());
    // A clone is put to the user as a question, and this user agrees at once.
    env.dialogs = rizu::testing::saying_yes();
    auto router = rizu::make_service_registry(env);
    auto clone = [&](const std::string& id) {
        // The id is copied because the parameter is gone when clone returns, while the task goes
        // on. The captured references are to locals of the test, which live longer.
        return std::async(std::launch::async, [&router, &src, &target, id] {
            return call(*router, "plugin:shell|execute",
                        {{"program", "git"},
                         {"args", {"-c", "core.fsmonitor=false", "clone", "--progress", "--", "file://" + src, target}},
                         {"options", {{"env", {{"LC_ALL", "C"}}}, {"streamId", id}}}});
        });
    };
    // Reads the events without locking, so the caller must hold the mutex. Locking here would
    // deadlock, since the wait below calls it from its predicate with the mutex already held.
    auto text_of = [&](const std::string& id) {
        std::string all;
        for (const auto& e : events) {
            if (e["id"] != id) continue;
            const std::string t = e["text"].get<std::string>();
            // git redraws its progress line with a carriage return, so a piece may end in \r as
            // well as \n.
            EXPECT_TRUE(!t.empty() && (t.back() == '\r' || t.back() == '\n')) << json(t).dump();  // whole lines only
            all += t;
        }
        return all;
    };

    // The marker must exist before the clone starts, or the pack could pass through without
    // stalling.
    std::ofstream(stall).close();
    auto running = clone("clone-1");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] {
            return text_of("clone-1").find("Receiving objects:") != std::string::npos;
        })) << "no progress arrived";
    }
    // A wait of zero length only asks for the state: timeout means the call has not returned, so
    // the progress was delivered during the run and not with the answer.
    EXPECT_EQ(running.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // One running program per id; an id nobody runs cannot be killed.
    Answer twice = call(*router, "plugin:shell|execute",
                        {{"program", "git"},
                         {"args", {"clone", "--progress", "--", "file://" + src, (tmp.path / "second").string()}},
                         {"options", {{"streamId", "clone-1"}}}});
    // The second request is refused and the first keeps its id, so the kill below still reaches
    // the first clone.
    EXPECT_EQ(twice.error, "stream id \"clone-1\" is already in use");
    EXPECT_EQ(call(*router, "plugin:shell|kill", {{"streamId", "clone-9"}}).error,
              "no running program has the stream id \"clone-9\"");
    EXPECT_EQ(call(*router, "plugin:shell|kill", json::object()).error,
              "invalid args `streamId` for command `kill`: command kill missing required key streamId");

    const auto asked = std::chrono::steady_clock::now();
    Answer killed = call(*router, "plugin:shell|kill", {{"streamId", "clone-1"}});
    ASSERT_TRUE(killed.ok) << killed.error;
    ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "kill did not end the clone";
    // The marker is still there, so the transfer cannot finish by itself; an end within 10 s comes
    // from the kill.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    Answer ended = running.get();
    ASSERT_TRUE(ended.ok) << ended.error;
    EXPECT_EQ(ended.value["code"], nullptr);
    EXPECT_EQ(ended.value["signal"], SIGTERM);
    EXPECT_NE(ended.value["stderr"].get<std::string>().find("Receiving objects:"), std::string::npos);
    // SIGTERM, unlike SIGKILL, gives git the chance to remove the folder it was filling.
    EXPECT_FALSE(stdfs::exists(target)) << "git left its half-done clone";
    // The remote's hook, a grandchild of git, ended too (a zombie nobody reaps counts as ended).
    auto alive = [](const std::string& pid) {
        // The line reads like "4242 (slow-pack) S 1 ...". The name may itself contain spaces or
        // parentheses, so the last ')' is the fixed point and the state letter stands two
        // characters after it. If the file is gone, the process has ended.
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        auto paren = line.rfind(')');
        return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
    };
    std::string pid = rizu::testing::slurp(hook_pid);
    pid.erase(pid.find_last_not_of('\n') + 1);
    // With an empty id, alive would open /proc/stat, find no parenthesis there and report the hook
    // as ended, so the check below would prove nothing.
    ASSERT_FALSE(pid.empty());
    for (int i = 0; i < 2400 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(alive(pid)) << "the hook " << pid << " still runs";

    // The same clone, to the same folder under the same id, now runs through.
    stdfs::remove(stall);
    // This works only if the killed run gave its id back and left no folder in the way.
    Answer again = clone("clone-1").get();
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.value["code"], 0) << again.value["stderr"];
    EXPECT_TRUE(stdfs::exists(target + "/f300"));
    std::lock_guard lock(mutex);
    // Both runs share the id, so the text holds the events of both; only the second can have
    // reached 302 of 302.
    EXPECT_NE(text_of("clone-1").find("Receiving objects: 100% (302/302)"), std::string::npos);
}

// stop ends the program with its children: a child still holding standard error open would keep
// the answer back for 30 s. A stop asked before the program has started ends it as it starts.
TEST(GitStream, StopEndsTheProgramWithItsChildrenEvenBeforeItStarts) {
    rizu::shell::RunningStreams streams;
    // Ties one run to the registry of streams: started hands over the process id that stop needs,
    // and ended gives the id back. wrote may be null when nobody waits for output; otherwise the
    // program must write to standard error just once, because a promise can be set only once.
    auto watch_of = [&](const std::string& id, std::promise<void>* wrote) {
        rizu::shell::ProcessWatch watch;
        watch.started = [&streams, id](pid_t pid) { streams.started(id, pid); };
        watch.ended = [&streams, id] { streams.release(id); };
        if (wrote) watch.err_piece = [wrote](std::string_view) { wrote->set_value(); };
        return watch;
    };
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(streams.claim("a"));
    EXPECT_FALSE(streams.claim("a"));
    std::promise<void> wrote;
    auto running = std::async(std::launch::async, [&] {
        // The sleep is started before the echo, so when "started" arrives the child already exists
        // and holds standard error open.
        return rizu::shell::run_process({"sh", "-c", "sleep 30 & echo started >&2; wait"}, std::nullopt, {}, true,
                                        watch_of("a", &wrote));
    });
    ASSERT_EQ(wrote.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(streams.stop("a"));
    ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(running.get().signal, SIGTERM);
    EXPECT_FALSE(streams.stop("a"));  // released once its output ended

    ASSERT_TRUE(streams.claim("a"));
    // No process exists yet, but the id is claimed, so the stop is accepted and remembered. It
    // takes effect when the run below reports its process id through started.
    EXPECT_TRUE(streams.stop("a"));
    auto early = rizu::shell::run_process({"sh", "-c", "sleep 30 & wait"}, std::nullopt, {}, true, watch_of("a", nullptr));
    EXPECT_EQ(early.signal, SIGTERM);
    // The time covers both runs. A single surviving sleep would have held its run for 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(Router, PathEventAppAndUnsupportedServices) {
    std::vector<std::pair<std::string, json>> emitted;
    rizu::ServiceEnv env;
    env.emit = [&](const std::string& e, const json& p) { emitted.emplace_back(e, p); };
    auto router = rizu::make_service_registry(env);
    // These are set after the registry is built, so the paths expected below show that directories
    // are looked up when asked for. XDG paths must be absolute; the relative one is ignored and
    // AppData falls back to .local/share under HOME.
    ScopedEnv home("HOME", "/home/tester"), data("XDG_DATA_HOME", "relative/ignored");

    struct Case {
        const char* cmd;
        json args;
        json value;  // expected answer, or
        const char* error;
    };
    // An example of join: "a/", "./b" and "../c" make a/b/../c, which is reduced to "a/c" by text
    // alone, without such folders existing. A row with both value and error null expects success
    // with a null value, as for emit.
    const Case cases[] = {
        {"plugin:path|resolve_directory", {{"directory", "Home"}}, "/home/tester", nullptr},
        {"plugin:path|resolve_directory", {{"directory", "AppData"}},
         "/home/tester/.local/share/OrvanTessel.Rizurazede", nullptr},
        {"plugin:path|resolve_directory", {{"directory", "Nowhere"}}, nullptr, "unknown directory: Nowhere"},
        {"plugin:path|join", {{"paths", {"/home/tester", ".rizurazede", "kevoai-config.env"}}},
         "/home/tester/.rizurazede/kevoai-config.env", nullptr},
        {"plugin:path|join", {{"paths", {"a/", "./b", "../c"}}}, "a/c", nullptr},
        {"plugin:path|normalize", {{"path", "/a//b/./c/../d/"}}, "/a/b/d", nullptr},
        {"plugin:path|basename", {{"path", "/notes/today.md"}}, "today.md", nullptr},
        {"plugin:path|basename", {{"path", "/notes/today.md"}, {"ext", ".md"}}, "today", nullptr},
        {"plugin:path|dirname", {{"path", "/notes/today.md"}}, "/notes", nullptr},
        {"plugin:path|dirname", {{"path", "/"}}, nullptr, "path has no parent: \"/\""},
        {"plugin:path|extname", {{"path", "/notes/today.tar.md"}}, "md", nullptr},
        {"plugin:path|is_absolute", {{"path", "notes"}}, false, nullptr},
        {"plugin:path|join", {{"paths", "oops"}}, nullptr,
         "invalid args `paths` for command `join`: invalid type: string \"oops\", expected a sequence"},
        {"plugin:app|name", json::object(), "rizurazede", nullptr},
        {"plugin:app|version", json::object(), "2.1.1", nullptr},
        {"plugin:app|identifier", json::object(), "OrvanTessel.Rizurazede", nullptr},
        {"plugin:event|emit", {{"event", "open-file"}, {"payload", "/x.md"}}, nullptr, nullptr},
        {"plugin:event|emit", {{"event", "bad name!"}}, nullptr, "invalid event name: bad name!"},
        {"plugin:tray|new", json::object(), nullptr, "plugin tray not found"},
        {"plugin:menu|new", json::object(), nullptr, "menu new is not supported"},
        {"plugin:resources|close", {{"rid", 7}}, nullptr, "resource id 7 is invalid"},
        {"plugin:resources|close", json::array(), nullptr, "resource id null is invalid"},
        {"plugin:window|title", {{"label", "main"}}, nullptr, "the window is not available"},
        {"plugin:window|title", {{"label", "other"}}, nullptr, "window not found: other"},
        {"plugin:dialog|open", json::object(), nullptr, "dialogs are not available"},
    };
    for (const auto& c : cases) {
        Answer a = call(*router, c.cmd, c.args);
        if (c.error) {
            EXPECT_EQ(a.error, c.error) << c.cmd << " " << c.args.dump();
        } else {
            EXPECT_TRUE(a.ok) << c.cmd << ": " << a.error;
            EXPECT_EQ(a.value, c.value) << c.cmd << " " << c.args.dump();
        }
    }
    // The table emits twice, but the event with the invalid name is refused before it reaches
    // env.emit.
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0], (std::pair<std::string, json>{"open-file", "/x.md"}));
}

// Answers are taken from the script by position, counted from 0, and requests are appended to a
// log beside it. The calls below depend on their order: adding or moving one shifts the answers of
// those after it.
TEST(ScriptedDialogs, AnswersInOrderAndRecordsEveryRequest) {
    TempDir tmp;
    const std::string script = (tmp.path / "dialogs.json").string();
    std::ofstream(script) << R"({"answers": [
        {"kind": "open", "result": "/tmp/a.md"},
        {"kind": "open", "result": ["/tmp/a.md", "/tmp/b.md"]},
        {"kind": "save", "result": null},
        {"kind": "open", "result": "/x"},
        {"error": "boom"}
    ]})";
    auto dialogs = rizu::make_scripted_dialogs(script);
    rizu::ServiceEnv env;
    // The registry gets a plain pointer; the unique_ptr above stays the owner and has to outlive
    // the router.
    env.dialogs = dialogs.get();
    auto router = rizu::make_service_registry(env);

    json filters = json::array({{{"name", "Markdown"}, {"extensions", {"md", "markdown", "txt"}}}});
    EXPECT_EQ(call(*router, "plugin:dialog|open", {{"options", {{"multiple", false}, {"filters", filters}}}}).value, "/tmp/a.md");
    // A message takes no answer from the script: the next open still gets answer 1, the list of
    // two files. It is logged all the same.
    EXPECT_EQ(call(*router, "plugin:dialog|message", {{"message", "Saved"}}).value, nullptr);
    EXPECT_EQ(call(*router, "plugin:dialog|open", {{"options", {{"multiple", true}}}}).value,
              json::array({"/tmp/a.md", "/tmp/b.md"}));
    EXPECT_EQ(call(*router, "plugin:dialog|save", {{"options", {{"defaultPath", "vudozoderi.vo"}}}}).value, nullptr);
    // The wrong kind still uses up answer 3, so the next open gets answer 4, the "boom" error,
    // which names no kind and fits the request.
    EXPECT_EQ(call(*router, "plugin:dialog|save", json::object()).error,
              "dialog script answer 3 is for \"open\", not save");
    EXPECT_EQ(call(*router, "plugin:dialog|open", json::object()).error, "boom");
    EXPECT_EQ(call(*router, "plugin:dialog|open", json::object()).value, nullptr);  // out of answers
    EXPECT_EQ(call(*router, "plugin:dialog|open", {{"options", {{"filters", "md"}}}}).error,
              "invalid args `options` for command `open`: field filters: invalid type: string \"md\", expected a sequence");

    std::ifstream log(script + ".log");
    std::vector<json> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(json::parse(line));
    // Eight requests were made, but the last one failed while its options were read and did not
    // reach the dialogs, so it left no line.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0]["kind"], "open");
    EXPECT_EQ(lines[0]["request"]["filters"], filters);
    EXPECT_EQ(lines[0]["result"], "/tmp/a.md");
    EXPECT_EQ(lines[1]["kind"], "message");
    EXPECT_EQ(lines[1]["request"]["message"], "Saved");
    EXPECT_EQ(lines[3]["request"]["defaultPath"], "vudozoderi.vo");
    // The log records failed requests with their error in place of a result; index 4 is the
    // mismatched save, the fifth request counting the message.
    EXPECT_EQ(lines[4]["error"], "dialog script answer 3 is for \"open\", not save");
}

}  // namespace
