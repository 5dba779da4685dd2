// The command table: dispatch by exact name, argument errors, and the three shell commands.
#include "oauth/state.hpp"
#include "shell/commands.hpp"
#include "shell/hooks.hpp"

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace rizu {
namespace {

// Runs one request through the table and waits for its one answer (async ones included).
struct Call {
    // Read from the registry before the invoke, so a test can tell an unknown name from a known
    // command that answered with an error.
    bool handled = false;
    Answer answer;
};

// Each call() builds a new registry, so state_ and pool_ are what carries over between two calls
// in one test. GoogleTest makes a new fixture for each test, so nothing stored here reaches the
// next one.
class CommandTableTest : public ::testing::Test {
protected:
    // Turns the callback interface into a blocking one: the callback stores the answer under the
    // mutex, and the calling thread then waits until it is there. The same path serves commands
    // that answer inside invoke and those that answer from a pool thread.
    Call call(const std::string& name, json args, std::vector<std::string> argv = {"/usr/bin/rizurazede"}) {
        CommandEnv env;
        env.args = std::move(argv);
        env.oauth_state = state_;
        env.oauth = oauth::OAuthEnv{[](const std::string&, const json&) {}, &pool_};
        std::mutex m;
        std::condition_variable cv;
        std::optional<Answer> got;
        Call c;
        CommandRegistry registry;
        register_program_commands(registry, env);
        c.handled = registry.handles(name);
        registry.invoke("main", name, InvokeArgs{std::move(args), false}, [&](Answer a) {
            std::lock_guard lock(m);
            got = std::move(a);
            // Notified with the lock still held: the waiter cannot take the mutex, return and
            // destroy the condition variable while this call is using it.
            cv.notify_all();
        });
        // Locked only after invoke returns. A command that answers at once runs the callback on
        // this thread, and holding the non-recursive mutex across invoke would deadlock there.
        std::unique_lock lock(m);
        // The predicate is tested before sleeping, so an answer that came before the wait is not
        // missed. The ten seconds turn an answer that never comes into a failure naming the
        // command instead of a hang.
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.has_value(); })) << name;
        if (got) c.answer = std::move(*got);
        return c;
    }

    // Declared before pool_ so that it is destroyed after it: the pool's destructor stops and
    // joins its threads while this reference to the state still exists.
    std::shared_ptr<oauth::OAuthManagerState> state_ = std::make_shared<oauth::OAuthManagerState>();
    asio::thread_pool pool_{2};
};

TEST_F(CommandTableTest, TheTableHoldsNineteenNamesOfFiveToTwentyFourCharactersInLengthOrder) {
    const auto& table = command_table();
    std::size_t previous = 0, async = 0;
    for (const CommandInfo& c : table) {
        EXPECT_GE(c.name.size(), 5u);
        EXPECT_LE(c.name.size(), 24u);
        // Equal lengths may follow each other; only a shorter name after a longer one breaks the
        // order.
        EXPECT_GE(c.name.size(), previous) << c.name;
        previous = c.name.size();
        bool oauth = c.name.rfind("oauth_", 0) == 0;
        // Checked in both directions: an oauth_ name that is not Async fails, and so does an Async
        // entry without that prefix.
        EXPECT_EQ(c.run == CommandRun::Async, oauth) << c.name;
        async += oauth;
    }
    EXPECT_EQ(async, 16u);
}

TEST_F(CommandTableTest, NamesOutsideTheTableAreNotHandled) {
    // Near misses of real names: one letter short, other case, a trailing space, one letter too
    // many. They show that neither a prefix match nor case folding nor trimming takes place.
    for (const char* name : {"gree", "Greet", "GREET", "greet ", "oauth_update_flow_statuss", "open_file_from_arg",
                             "plugin:fs|read_file", ""}) {
        EXPECT_FALSE(call(name, json::object()).handled) << '"' << name << '"';
    }
    // An unknown name still gets its answer through the callback, so call() returns here without
    // running into its timeout.
    EXPECT_EQ(call("Greet", json::object()).answer.error, "Command Greet not found");
    EXPECT_EQ(command_not_found("Greet"), "Command Greet not found");
    // Confirms that the misspelt name is one character past the table's upper bound of 24, so the
    // list above also covers a name longer than the table allows.
    EXPECT_EQ(std::string("oauth_update_flow_statuss").size(), 25u);
}

TEST_F(CommandTableTest, ArgumentErrorsCarryTheExactTexts) {
    struct Case {
        const char* name;
        json args;
        std::string error;
    };
    // A missing key and a key holding null give different texts: the first is "missing required
    // key", the second a type error. In the last case flowId is null and draws no complaint; the
    // error names only the absent key.
    const Case cases[] = {
        {"greet", json::object(), "invalid args `name` for command `greet`: command greet missing required key name"},
        {"greet", {{"name", 5}},
         "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string"},
        {"greet", {{"name", nullptr}}, "invalid args `name` for command `greet`: invalid type: null, expected a string"},
        {"oauth_handle_error", {{"flowId", nullptr}},
         "invalid args `error` for command `oauth_handle_error`: command oauth_handle_error missing required key "
         "error"},
    };
    for (const Case& c : cases) {
        Call r = call(c.name, c.args);
        ASSERT_TRUE(r.handled) << c.name;
        EXPECT_FALSE(r.answer.ok) << c.name;
        EXPECT_EQ(r.answer.error, c.error);
    }
    // 70000 is above 65535, the largest port number, so decoding fails although the value is an
    // integer.
    Call port = call("oauth_start_server", {{"port", 70000}});
    ASSERT_TRUE(port.handled);
    EXPECT_FALSE(port.answer.ok);
    // Only the start is compared, up to the colon and space; the reason after it is left open and
    // printed on failure.
    EXPECT_EQ(port.answer.error.rfind("invalid args `port` for command `oauth_start_server`: ", 0), 0u)
        << port.answer.error;
}

TEST_F(CommandTableTest, BytePayloadsFailArgumentDecoding) {
    CommandRegistry registry;
    // Registering works with a default CommandEnv, without OAuth state or pool, and greet fails on
    // its arguments here before anything else matters.
    register_program_commands(registry, CommandEnv{});
    ASSERT_TRUE(registry.handles("greet"));
    std::optional<Answer> got;
    // No lock or wait is needed: the answer has to be there when invoke returns, which the next
    // assertion demands.
    registry.invoke("main", "greet", InvokeArgs{json("AAEC"), true}, [&](Answer a) { got = a; });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->error,
              "invalid args `name` for command `greet`: command greet expected a value for key name but the IPC "
              "call used a bytes payload");
}

TEST_F(CommandTableTest, SetUnsavedChangesSetsTheCloseGuard) {
    // The environment and the test hold the same guard, so a change made by the command is visible
    // through this pointer.
    auto guard = std::make_shared<CloseGuard>();
    CommandEnv env;
    env.close_guard = guard;
    CommandRegistry registry;
    register_program_commands(registry, env);
    // Returns an empty optional if no answer came during invoke; value() at the callers then
    // throws and fails the test.
    auto send = [&](json args) {
        std::optional<Answer> got;
        registry.invoke("main", "set_unsaved_changes", InvokeArgs{std::move(args), false}, [&](Answer a) { got = a; });
        return got;
    };
    ASSERT_TRUE(send({{"unsaved", true}}).value().ok);
    EXPECT_TRUE(guard->unsaved);
    ASSERT_TRUE(send({{"unsaved", false}}).value().ok);
    EXPECT_FALSE(guard->unsaved);
    EXPECT_FALSE(send({{"unsaved", "yes"}}).value().ok);
    // The guard was false before the refused call, so this shows that the text "yes" was not taken
    // as true.
    EXPECT_FALSE(guard->unsaved);
}

TEST_F(CommandTableTest, GreetAnswersAtOnce) {
    Call r = call("greet", {{"name", "Ada"}});
    ASSERT_TRUE(r.answer.ok);
    const std::string text = r.answer.value.get<std::string>();
    EXPECT_EQ(text.rfind("Hello, Ada! ", 0), 0u) << text;
    // Something must follow the greeting, but its wording is not fixed.
    EXPECT_GT(text.size(), std::string("Hello, Ada! ").size());
}

TEST_F(CommandTableTest, OpenFileFromArgsTakesTheFirstDocumentAfterTheProgramPath) {
    struct Case {
        std::vector<std::string> argv;
        json expected;
    };
    // With report.pdf, notes.md and tasks.txt the answer is notes.md: the unsupported ending is
    // passed over and the first match in argument order wins. Endings are case-sensitive, so
    // readme.MD gives null.
    const Case cases[] = {
        {{"/opt/rizurazede", "notes.txt", "readme.md"}, "notes.txt"},
        {{"/opt/rizurazede", "readme.MD"}, nullptr},
        {{"/opt/rizurazede"}, nullptr},
        {{}, nullptr},
        {{"/opt/rizurazede", "report.pdf", "notes.md", "tasks.txt"}, "notes.md"},
        {{"/opt/rizurazede", "My Notes/week 1.md"}, "My Notes/week 1.md"},
        {{"/opt/rizurazede", "../vault/secret.qvlt"}, "../vault/secret.qvlt"},
        {{"notes.md"}, nullptr},  // the program path is never a document
    };
    for (const Case& c : cases) {
        Call r = call("open_file_from_args", json::object(), c.argv);
        // Finding no document is a success with a null value, not an error, even for an empty
        // argument list.
        ASSERT_TRUE(r.answer.ok);
        EXPECT_EQ(r.answer.value, c.expected) << json(c.argv).dump();
    }
}

// The bridge carries paths as text: a document named with other bytes is refused with the reason,
// those bytes shown escaped (so the text names no other file), and no later argument is opened
// in its place.
TEST_F(CommandTableTest, OpenFileFromArgsRefusesADocumentWhoseNameIsNotUtf8) {
    struct Case {
        std::vector<std::string> argv;
        std::string error;
    };
    const std::string name = "This file's name is not valid UTF-8, so it cannot be opened: ";
    const std::string folder = "This file's folder name is not valid UTF-8, so it cannot be opened: ";
    // Each byte that is not valid UTF-8 is shown as \x and two hex digits, while a valid sequence
    // such as the first letter of the last case stays as it is. When both folder and file name are
    // bad, the text speaks of the name.
    const Case cases[] = {
        {{"/opt/rizurazede", "caf\xE9.md"}, name + "caf\\xE9.md"},
        {{"/opt/rizurazede", "/home/a/bad\xFF\xFEname.md", "good.md"}, name + "/home/a/bad\\xFF\\xFEname.md"},
        {{"/opt/rizurazede", "dir\xFF\xFE/notes.md"}, folder + "dir\\xFF\\xFE/notes.md"},
        {{"/opt/rizurazede", "dir\xFF/half\xE2\x82.txt"}, name + "dir\\xFF/half\\xE2\\x82.txt"},
        // A backslash of the name is doubled, so the text cannot stand for a name typed that way.
        {{"/opt/rizurazede", "caf\\xE9\xE9.md"}, name + "caf\\\\xE9\\xE9.md"},
        {{"/opt/rizurazede", "\xC3\xA9t\xE9.md"}, name + "\xC3\xA9t\\xE9.md"},
    };
    for (const Case& c : cases) {
        Call r = call("open_file_from_args", json::object(), c.argv);
        EXPECT_FALSE(r.answer.ok) << c.error;
        EXPECT_EQ(r.answer.error, c.error);
    }
    // Only a document argument counts: other arguments in any bytes are passed over.
    Call other = call("open_file_from_args", json::object(), {"/opt/rizurazede", "--x\xFF", "plan.md"});
    ASSERT_TRUE(other.answer.ok);
    EXPECT_EQ(other.answer.value, json("plan.md"));
}

// A name given relative to a folder that was removed before the program started names no file
// anywhere: it is refused, saying so, rather than read as a name the file service cannot take. An
// absolute name still opens.
TEST_F(CommandTableTest, OpenFileFromArgsSaysTheStartFolderIsGone) {
    // A writable array, because mkdtemp replaces the trailing X characters in place.
    char made[] = "/tmp/rizu-gone-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    // Must be read before the folder is removed, since current_path fails once the working
    // directory no longer exists.
    const std::filesystem::path back = std::filesystem::current_path();
    ASSERT_EQ(::chdir(made), 0);
    ASSERT_EQ(::rmdir(made), 0);
    Call relative = call("open_file_from_args", json::object(), {"/opt/rizurazede", "gone.md"});
    Call absolute = call("open_file_from_args", json::object(), {"/opt/rizurazede", "/docs/here.md"});
    // The working directory belongs to the whole process, so it is restored before the checks: a
    // failing ASSERT returns early and would leave later tests in the removed folder.
    std::filesystem::current_path(back);
    EXPECT_FALSE(relative.answer.ok);
    EXPECT_EQ(relative.answer.error, "The folder RizuRazede was started in no longer exists, so \"gone.md\" cannot be opened");
    ASSERT_TRUE(absolute.answer.ok);
    EXPECT_EQ(absolute.answer.value, json("/docs/here.md"));
}

TEST_F(CommandTableTest, GetCommandLineArgsListsEveryArgumentProgramPathFirst) {
    Call r = call("get_command_line_args", json::object(), {"./build/rizurazede", "a b.md", "--flag"});
    ASSERT_TRUE(r.answer.ok);
    // Nothing is filtered or resolved here, unlike open_file_from_args: the flag stays and the
    // relative program path is kept as given.
    EXPECT_EQ(r.answer.value, json::array({"./build/rizurazede", "a b.md", "--flag"}));
}

TEST_F(CommandTableTest, OAuthCommandsRunOnThePoolAndShareTheOneState) {
    Call set = call("oauth_handle_error", {{"error", "access_denied"}});
    ASSERT_TRUE(set.handled);
    EXPECT_TRUE(set.answer.ok) << set.answer.error;
    // This call has a registry of its own, so it can see the error only through the shared state_.
    Call last = call("oauth_get_last_error", json::object());
    ASSERT_TRUE(last.answer.ok) << last.answer.error;
    ASSERT_TRUE(last.answer.value.is_string());
    EXPECT_NE(last.answer.value.get<std::string>().find("access_denied"), std::string::npos);
}

}  // namespace
}  // namespace rizu
