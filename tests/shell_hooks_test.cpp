// The document test, the setup hook, the window-event hook and the command line as text.
#include "shell/args.hpp"
#include "shell/hooks.hpp"
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace rizu {
namespace {

TEST(DocumentPath, TenEndingsCaseSensitive) {
    for (const char* yes : {"a.md", "a.markdown", "a.mdown", "a.mkd", "a.mkdn", "a.mdwn", "a.mdtxt", "a.mdtext",
                            "vault.qvlt", "todo.txt", ".md", "/home/x/My Notes/week 1.md"}) {
        EXPECT_TRUE(is_supported_document_path(yes)) << yes;
    }
    for (const char* no : {"md", "", "a.MD", "NOTES.MD", "a.Md", "a.md ", "a.md/", "a.pdf", "a.mdx", "a.text", "txt"}) {
        EXPECT_FALSE(is_supported_document_path(no)) << no;
    }
}

using Emitted = std::vector<std::pair<std::string, json>>;

Emitted run_setup(std::vector<std::string> args) {
    Emitted out;
    setup_open_file(args, [&](const std::string& e, const json& p) { out.emplace_back(e, p); });
    return out;
}

TEST(SetupOpenFile, AnnouncesTheFirstDocumentOnce) {
    Emitted first = run_setup({"/bin/rizurazede", "report.pdf", "notes.md", "tasks.txt"});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].first, "open-file");
    EXPECT_EQ(first[0].second, json("notes.md"));

    EXPECT_TRUE(run_setup({"/bin/rizurazede", "NOTES.MD"}).empty());
    EXPECT_EQ(run_setup({"/bin/rizurazede", "notes.md"}).at(0).second, json("notes.md"));
    EXPECT_EQ(run_setup({"/bin/rizurazede", ".md"}).at(0).second, json(".md"));
    EXPECT_TRUE(run_setup({"/bin/rizurazede", "md"}).empty());
    EXPECT_EQ(run_setup({"/bin/rizurazede", "safe/box.qvlt"}).at(0).second, json("safe/box.qvlt"));
    EXPECT_EQ(run_setup({"/bin/rizurazede", "/tmp/my notes/a b.md"}).at(0).second, json("/tmp/my notes/a b.md"));
    EXPECT_TRUE(run_setup({"/bin/rizurazede"}).empty());
    EXPECT_TRUE(run_setup({}).empty());
}

TEST(SetupOpenFile, ADocumentWhoseNameIsNotUtf8IsNotAnnounced) {
    EXPECT_TRUE(run_setup({"/bin/rizurazede", "caf\xE9.md"}).empty());
    EXPECT_TRUE(run_setup({"/bin/rizurazede", "dir\xFF\xFE/notes.md", "other.md"}).empty());
}

TEST(SetupOpenFile, AFailingEmitterIsIgnored) {
    EXPECT_NO_THROW(setup_open_file({"/bin/r", "a.md"}, [](const std::string&, const json&) {
        throw std::runtime_error("no listener");
    }));
}

struct Recorded {
    Emitted events;
    int cleanup_threads = 0;
    std::vector<int> exits;
};

bool send(Recorded& r, std::string_view label, WindowEvent e, bool emitter_fails = false,
          const CloseGuard* guard = nullptr) {
    ShutdownOps ops{[&] { ++r.cleanup_threads; }, [&](int status) { r.exits.push_back(status); }};
    return on_main_window_event(label, e, [&](const std::string& name, const json& p) {
        if (emitter_fails) throw std::runtime_error("gone");
        r.events.emplace_back(name, p);
    }, ops, guard);
}

// The page of the window ended: the scripted native question is answered Reload, Quit, or for
// a window of another label never asked.
struct PageEndRun {
    std::vector<std::string> log;  // the dialog log's lines
    int reloads = 0;
    std::vector<int> exits;
    bool unsaved_after = true;
};

PageEndRun end_page(std::string_view label, PageEnd why, const char* answer) {
    const auto dir = std::filesystem::temp_directory_path() / ("rizu-page-end-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string script = (dir / "dialogs.json").string();
    std::filesystem::remove(script + ".log");
    std::ofstream(script) << R"({"answers": [{"kind": "ask", "result": )" << answer << "}]}";
    auto dialogs = make_scripted_dialogs(script);
    PageEndRun run;
    CloseGuard guard;
    guard.unsaved = true;
    ShutdownOps ops{[] {}, [&](int status) { run.exits.push_back(status); }};
    on_page_ended(label, why, dialogs.get(), [&] { ++run.reloads; }, ops, &guard);
    run.unsaved_after = guard.unsaved.load();
    std::ifstream log(script + ".log");
    for (std::string line; std::getline(log, line);) run.log.push_back(line);
    std::filesystem::remove_all(dir);
    return run;
}

TEST(PageEnded, SaysSoInANativeQuestionAndReloadsOrQuits) {
    PageEndRun reload = end_page("main", PageEnd::OutOfMemory, "true");
    ASSERT_EQ(reload.log.size(), 1u);
    json asked = json::parse(reload.log[0]);
    EXPECT_EQ(asked["kind"], "ask");
    EXPECT_EQ(asked["result"], true);
    EXPECT_NE(asked["request"]["message"].get<std::string>().find("ran out of memory"), std::string::npos);
    EXPECT_EQ(asked["request"]["yes"], "Reload");
    EXPECT_EQ(asked["request"]["no"], "Quit");
    EXPECT_EQ(asked["request"]["guarded"], false);  // "Reload" stays the default
    EXPECT_EQ(reload.reloads, 1);
    EXPECT_TRUE(reload.exits.empty());
    // The page that had unsaved changes is gone: a later close is not held back for it.
    EXPECT_FALSE(reload.unsaved_after);

    PageEndRun quit = end_page("main", PageEnd::Crashed, "false");
    ASSERT_EQ(quit.log.size(), 1u);
    EXPECT_NE(json::parse(quit.log[0])["request"]["message"].get<std::string>().find("stopped unexpectedly"), std::string::npos);
    EXPECT_EQ(quit.reloads, 0);
    EXPECT_EQ(quit.exits, std::vector<int>{0});

    PageEndRun other = end_page("Main", PageEnd::Crashed, "true");
    EXPECT_TRUE(other.log.empty());
    EXPECT_EQ(other.reloads, 0);
    EXPECT_TRUE(other.exits.empty());
}

TEST(MainWindowEvent, CloseRequestSendsAppCleanupAndStartsTheCleanupThread) {
    Recorded r;
    send(r, "main", WindowEvent::CloseRequested);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].first, "app-cleanup");
    EXPECT_TRUE(r.events[0].second.is_null());
    EXPECT_EQ(r.cleanup_threads, 1);
    EXPECT_TRUE(r.exits.empty());  // the close is not held back; destruction ends the process

    send(r, "main", WindowEvent::Destroyed);
    EXPECT_EQ(r.exits, std::vector<int>{0});
}

TEST(MainWindowEvent, UnsavedChangesHoldTheCloseBackAndAskTheInterface) {
    CloseGuard guard;
    Recorded r;
    EXPECT_FALSE(send(r, "main", WindowEvent::CloseRequested, false, &guard));  // nothing unsaved
    EXPECT_EQ(r.cleanup_threads, 1);

    guard.unsaved = true;
    Recorded held;
    EXPECT_TRUE(send(held, "main", WindowEvent::CloseRequested, false, &guard));
    ASSERT_EQ(held.events.size(), 1u);
    EXPECT_EQ(held.events[0].first, "close-requested");
    EXPECT_TRUE(held.events[0].second.is_null());
    EXPECT_EQ(held.cleanup_threads, 0);
    EXPECT_TRUE(held.exits.empty());
    EXPECT_TRUE(send(held, "main", WindowEvent::CloseRequested, true, &guard));  // even when nobody hears
    EXPECT_FALSE(send(held, "other", WindowEvent::CloseRequested, false, &guard));
    EXPECT_EQ(held.cleanup_threads, 0);

    guard.unsaved = false;  // saved or discarded: the next close goes as always
    EXPECT_FALSE(send(held, "main", WindowEvent::CloseRequested, false, &guard));
    EXPECT_EQ(held.events.back().first, "app-cleanup");
    EXPECT_EQ(held.cleanup_threads, 1);
}

TEST(MainWindowEvent, AFailedAppCleanupStillStartsTheCleanupThread) {
    Recorded r;
    send(r, "main", WindowEvent::CloseRequested, true);
    EXPECT_EQ(r.cleanup_threads, 1);
}

TEST(MainWindowEvent, OtherWindowsAndOtherEventsChangeNothing) {
    Recorded r;
    for (const char* label : {"Main", "MAIN", "main ", "mai", "settings", ""}) {
        send(r, label, WindowEvent::CloseRequested);
        send(r, label, WindowEvent::Destroyed);
    }
    send(r, "main", WindowEvent::Other);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.cleanup_threads, 0);
    EXPECT_TRUE(r.exits.empty());
}

TEST(MainWindowEvent, TheCleanupThreadEndsTheProcessWithStatusZeroAfterHalfASecond) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit comes from the thread (status 0, not the 3 below) and not before half a second: a
    // lower bound on the time, which a busy machine can only lengthen.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            process_shutdown_ops().start_cleanup_thread();
            std::fprintf(stderr, "cleanup started\n");
            std::this_thread::sleep_for(std::chrono::seconds(30));
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "cleanup started");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
}

TEST(CommandLine, ArgumentsKeepTheirBytesAndTheAutomationFlagIsTakenOut) {
    const char* argv[] = {"/usr/bin/rizurazede", "--automation", "caf\xC3\xA9.md", "bad\xFF\xFEname.md",
                          "half\xE2\x82.md"};
    CommandLine cl = parse_command_line(5, argv);
    EXPECT_TRUE(cl.automation);
    ASSERT_EQ(cl.args.size(), 4u);
    EXPECT_EQ(cl.args[0], "/usr/bin/rizurazede");
    EXPECT_EQ(cl.args[1], "caf\xC3\xA9.md");
    // Kept as given: the path names its own file, never the one named by a lossy form of it.
    EXPECT_EQ(cl.args[2], "bad\xFF\xFEname.md");
    EXPECT_EQ(cl.args[3], "half\xE2\x82.md");

    const char* plain[] = {"/usr/bin/rizurazede", "notes.md"};
    CommandLine p = parse_command_line(2, plain);
    EXPECT_FALSE(p.automation);
    EXPECT_EQ(p.args, (std::vector<std::string>{"/usr/bin/rizurazede", "notes.md"}));
}

// A document named in a terminal is the file the system would open by that name from the folder
// the program was started in: ".." steps out as the system steps (through a link's target, not
// back along the letters), and the last part stays the name the user gave.
TEST(CommandLine, ADocumentNamedFromTheStartFolderBecomesThatFilesAbsolutePath) {
    char tmpl[] = "/tmp/rizu-named-XXXXXX";
    const std::filesystem::path top = std::filesystem::canonical(::mkdtemp(tmpl));
    const std::string here = (top / "docs").string();
    std::filesystem::create_directories(top / "docs/sub");
    std::filesystem::create_directories(top / "elsewhere/inner");
    std::filesystem::create_directory_symlink(top / "elsewhere/inner", top / "docs/link");
    const std::string t = top.string();
    struct Case {
        std::string arg, named;
    };
    const Case cases[] = {
        {"doc.md", here + "/doc.md"},
        {"./doc.md", here + "/doc.md"},
        {"sub//x.md", here + "/sub/x.md"},
        {"../x.md", t + "/x.md"},
        {"sub/../../x.md", t + "/x.md"},
        {"link/x.md", here + "/link/x.md"},           // a link not stepped out of: kept by its name
        {"link/../x.md", t + "/elsewhere/x.md"},      // where the system goes, not "docs/x.md"
        {"gone/../x.md", here + "/gone/../x.md"},     // no such folder: as given, for the system to answer
        {"caf\xE9.md", here + "/caf\xE9.md"},         // bytes kept
        {"/abs/./y.md", "/abs/./y.md"},               // absolute: as given
    };
    for (const Case& c : cases) EXPECT_EQ(named_from(c.arg, here), c.named) << c.arg;
    EXPECT_EQ(named_from("../x.md", "/"), "/x.md");
    EXPECT_EQ(named_from("doc.md", ""), "doc.md");  // no start folder known: unchanged

    // Only document arguments are files to the program; the rest pass as given.
    const char* argv[] = {"rizurazede", "--automation", "--flag", "notes", "../x.md"};
    CommandLine cl = with_documents_named_from(parse_command_line(5, argv), here);
    EXPECT_TRUE(cl.automation);
    EXPECT_EQ(cl.args, (std::vector<std::string>{"rizurazede", "--flag", "notes", t + "/x.md"}));
    std::filesystem::remove_all(top);
}

TEST(Utf8, IllFormedSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string in, out;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain"},
        {"\xF0\x9F\x93\x9D note", "\xF0\x9F\x93\x9D note"},
        {"\xC0\xAF", r + r},                 // overlong
        {"\xED\xA0\x80", r + r + r},         // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r}, // above U+10FFFF
        {"\xE2\x82", r},                     // truncated: one replacement
        {"a\x80" "b", "a" + r + "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
    EXPECT_EQ(percent_decode("/release%2Flatest.json"), "/release/latest.json");
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(percent_decode("a%20b%e2%9c%93"), "a b\xE2\x9C\x93");
}

}  // namespace
}  // namespace rizu
