// The bridge's message format and origin rules, the host's main-loop queue, the configuration,
// and run() assembled over a host that needs no display.
#include "context/config.hpp"
#include "platform/bridge.hpp"
#include "platform/host.hpp"
#include "shell/app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <unistd.h>

namespace rizu {
namespace {

// Covers the three shapes a call may have: JSON arguments, bytes, and neither. In each the token
// must equal the one given to the parser.
TEST(BridgeMessage, ParsesCallsThatCarryTheToken) {
    ParsedCall ok = parse_bridge_message(R"({"token":"t0k","cmd":"greet","args":{"name":"Ada"}})", "t0k");
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.call.command, "greet");
    EXPECT_FALSE(ok.call.args.is_bytes);
    EXPECT_EQ(ok.call.args.value, json({{"name", "Ada"}}));

    // The bytes stay in the value as the base64 text they arrived in. is_bytes is what tells a
    // handler to treat them as data and not as a JSON string.
    ParsedCall bytes = parse_bridge_message(R"({"token":"t0k","cmd":"plugin:fs|write_file","bytes":"AAEC"})", "t0k");
    ASSERT_TRUE(bytes.ok);
    EXPECT_TRUE(bytes.call.args.is_bytes);
    EXPECT_EQ(bytes.call.args.value, json("AAEC"));

    // Missing arguments become an empty object, not null, so a command can look up its keys
    // without a special case.
    ParsedCall no_args = parse_bridge_message(R"({"token":"t0k","cmd":"open_file_from_args"})", "t0k");
    ASSERT_TRUE(no_args.ok);
    EXPECT_EQ(no_args.call.args.value, json::object());
}

// The table goes through the ways to fail in turn: token missing, different or not a string,
// command missing, text that is not JSON, JSON that is not an object, and bytes that are not a
// string. Each must give a reason, not just a refusal.
TEST(BridgeMessage, RefusesCallsWithoutTheTokenAndMalformedMessages) {
    for (const char* text : {R"({"cmd":"greet","args":{}})", R"({"token":"other","cmd":"greet"})",
                             R"({"token":1,"cmd":"greet"})", R"({"token":"t0k","args":{}})", "not json", "[1,2]",
                             R"({"token":"t0k","cmd":"x","bytes":5})"}) {
        ParsedCall p = parse_bridge_message(text, "t0k");
        EXPECT_FALSE(p.ok) << text;
        EXPECT_FALSE(p.error.empty()) << text;
    }
    EXPECT_EQ(parse_bridge_message(R"({"cmd":"greet"})", "t0k").error,
              "calls are accepted only from the main frame of rizu://localhost");
}

// Arguments nested past the limit are refused from the text, before any value tree exists; brackets
// inside strings do not count. Both roads read calls through the same parser.
TEST(BridgeMessage, RefusesArgumentsNestedDeeperThanTheLimit) {
    // Builds a call whose arguments are depth arrays around inner: message(2) carries
    // "args":[[0]].
    auto message = [](std::size_t depth, const std::string& inner = "0") {
        return R"({"token":"t0k","cmd":"plugin:event|emit","args":)" + std::string(depth, '[') + inner +
               std::string(depth, ']') + "}";
    };
    const std::string refused = "malformed bridge message: arguments nested deeper than 512 levels";
    // The limit itself is allowed: 512 levels pass and 513 are refused.
    EXPECT_TRUE(parse_bridge_message(message(kMaxArgumentDepth), "t0k").ok);
    EXPECT_EQ(parse_bridge_message(message(kMaxArgumentDepth + 1), "t0k").error, refused);
    EXPECT_EQ(parse_bridge_message(message(100000), "t0k").error, refused);
    // One real level around a string with 5000 opening brackets, an escaped quote and a brace. The
    // count must skip the string and must not take the escaped quote for its end.
    EXPECT_TRUE(parse_bridge_message(message(1, "\"" + std::string(5000, '[') + "\\\"{\""), "t0k").ok);
    // The request holds only a pointer to the text, so the header string is kept in a variable
    // that lives until the parse is done.
    BinaryCallRequest deep{"POST", "rizu://localhost", nullptr};
    const std::string header = message(kMaxArgumentDepth + 1);
    deep.call = header.c_str();
    EXPECT_EQ(parse_binary_call(deep, "t0k").error, refused);
}

TEST(BinaryCall, TakesPostsFromTheAppOriginThatCarryTheToken) {
    const char* call = R"({"token":"t0k","cmd":"plugin:fs|write_file","args":{"path":"/tmp/a\u00e9.md"}})";
    // A null pointer stands for a request without an origin, which is accepted when the token is
    // right. The cast gives both list elements the same type, which the loop needs.
    for (const char* origin : {"rizu://localhost", static_cast<const char*>(nullptr)}) {
        ParsedCall ok = parse_binary_call({"POST", origin, call}, "t0k");
        ASSERT_TRUE(ok.ok) << ok.error;
        EXPECT_EQ(ok.call.command, "plugin:fs|write_file");
        // binary says that data travels in the request body, beside the arguments; is_bytes would
        // say that the arguments themselves are the data. A call on this road sets only the first.
        EXPECT_TRUE(ok.call.args.binary);
        EXPECT_FALSE(ok.call.args.is_bytes);
        EXPECT_EQ(ok.call.args.value, json({{"path", "/tmp/a\u00e9.md"}}));
    }

    const std::string refused = "calls are accepted only from the main frame of rizu://localhost";
    struct Case {
        BinaryCallRequest request;
        std::string error;
    };
    // Each row has one thing wrong. The first carries a valid token and origin, so it is the
    // method that refuses it. The origin "null" is a text that browsers send for documents without
    // an origin of their own, and it is refused although a missing origin is not. Bytes inside the
    // call are refused because this road has the body for them.
    for (const Case& c : std::vector<Case>{
             {{"GET", "rizu://localhost", call}, "calls on /__ipc must be POST requests"},
             {{"POST", "https://example.test", call}, refused},
             {{"POST", "null", call}, refused},
             {{"POST", "rizu://localhost", nullptr}, refused},
             {{"POST", "rizu://localhost", R"({"token":"other","cmd":"plugin:fs|read_file","args":{}})"}, refused},
             {{"POST", "rizu://localhost", R"({"cmd":"plugin:fs|read_file","args":{}})"}, refused},
             {{"POST", "rizu://localhost", R"({"token":"t0k","cmd":"plugin:fs|write_file","bytes":"AAEC"})"},
              "malformed bridge message: the bytes of a binary call travel as its body"},
         }) {
        ParsedCall p = parse_binary_call(c.request, "t0k");
        EXPECT_FALSE(p.ok) << c.request.method << " " << (c.request.call ? c.request.call : "(no call)");
        EXPECT_FALSE(p.call.args.binary);
        EXPECT_EQ(p.error, c.error);
    }
}

// Text that a command has already written as JSON goes into the envelope as it stands: "z" stays
// before "a", whereas parsing and dumping it again would sort the keys, as in the failure
// envelope, where "error" precedes "ok". The raw result is built with an explicit length because
// its first byte is zero and would otherwise end the string.
TEST(BridgeMessage, AnswerEnvelopesKeepWrittenJsonText) {
    // A result of raw bytes that reaches the message channel crosses as base64.
    EXPECT_EQ(answer_envelope(Answer::raw(std::string("\x00\xff\x80", 3))), R"({"ok":true,"value":"AP+A"})");
    EXPECT_EQ(answer_envelope(Answer::success("hi")), R"({"ok":true,"value":"hi"})");
    EXPECT_EQ(answer_envelope(Answer::success(nullptr)), R"({"ok":true,"value":null})");
    EXPECT_EQ(answer_envelope(Answer::written(R"({"z":1,"a":2})")), R"({"ok":true,"value":{"z":1,"a":2}})");
    EXPECT_EQ(answer_envelope(Answer::failure("Command Greet not found")),
              R"({"error":"Command Greet not found","ok":false})");
}

TEST(BridgeScript, DefinesOnlyTheInternalObjectAndCarriesTheToken) {
    std::string token = make_bridge_token();
    // FakeHost::token_call below cuts exactly 32 characters out of the script, so a change of the
    // token's length has to be made there too.
    EXPECT_EQ(token.size(), 32u);
    EXPECT_NE(token, make_bridge_token());
    std::string script = bridge_script(token);
    EXPECT_NE(script.find("'" + token + "'"), std::string::npos);
    EXPECT_NE(script.find("__RIZU_INTERNALS__"), std::string::npos);
    // This search cannot be satisfied by __RIZU_INTERNALS__, where a letter follows the single
    // underscore after RIZU.
    EXPECT_EQ(script.find("__RIZU__"), std::string::npos);
    EXPECT_EQ(script.find("__RIZU_IPC__"), std::string::npos);
    // The placeholder in the script's template must have been replaced by the token.
    EXPECT_EQ(script.find("@TOKEN@"), std::string::npos);
    // An event's payload reaches the page as JSON text and is parsed there.
    EXPECT_NE(emit_function_body().find("JSON.parse(payload)"), std::string_view::npos);
}

TEST(Origin, OnlyTheAppOriginIsTrusted) {
    // After the host name the address may end or go on with a path or a fragment.
    for (const char* yes : {"rizu://localhost", "rizu://localhost/", "rizu://localhost/index.html?x=1",
                            "rizu://localhost#top"}) {
        EXPECT_TRUE(is_app_url(yes)) << yes;
        EXPECT_TRUE(navigation_allowed(yes)) << yes;
    }
    // The first two begin with the app's address but continue the host name, so a plain prefix
    // comparison would let them through. The same host under http is refused as well, since the
    // scheme is part of the origin.
    for (const char* no : {"rizu://localhost.evil.example/", "rizu://localhostx/", "http://localhost/",
                           "https://example.org/", "file:///etc/passwd", "rizu://other/", "data:text/html,x",
                           "javascript:alert(1)"}) {
        EXPECT_FALSE(is_app_url(no)) << no;
        EXPECT_FALSE(navigation_allowed(no)) << no;
    }
    // about:blank would take the main frame out of the app like any other address.
    EXPECT_FALSE(navigation_allowed("about:blank"));
    // about:srcdoc is the address of a frame whose content is written inline in the page that
    // holds it, so such frames can still load.
    EXPECT_TRUE(navigation_allowed("about:srcdoc"));
    // The start page is served at the root, so its file name does not appear in the address; other
    // files keep theirs.
    EXPECT_EQ(app_url_for("index.html"), "rizu://localhost/");
    EXPECT_EQ(app_url_for("settings.html"), "rizu://localhost/settings.html");
}

// A host without a display: tasks wait in the queue until the test pumps them.
class FakeHost final : public WebHost {
public:
    // One list for whatever the host is asked to do, in order. Tests may add their own entries
    // from callbacks, which is how they compare the order of answers, events and native listeners.
    std::vector<std::string> log;
    std::optional<std::string> init_error;
    // Runs inside run_impl, in the place where a real host would be in its main loop.
    std::function<void(FakeHost&)> script;

    // Stands for one turn of the main loop. wake_impl does nothing, so queued work stays where it
    // is until this is called.
    void pump() { drain(); }

    // A message posted by the page of window "main" showing the app: what is replied at once.
    std::string message(const std::string& text) { return serve_message("main", "rizu://localhost/", text); }
    // The same for a call carrying the bridge's token (read from the bridge script) and `rest`.
    std::string token_call(const std::string& rest) {
        const std::string script = main_frame_scripts().front();
        // "var TOKEN = '" is 13 characters long, so the token starts right after the quote.
        const std::size_t at = script.find("var TOKEN = '") + 13;
        return message(R"({"token":")" + script.substr(at, 32) + "\"," + rest + "}");
    }

    Answer call(const std::string& cmd, json args) {
        // The result is shared with the responder because an answer may come after the wait below
        // has given up and this function has returned.
        auto done = std::make_shared<std::optional<Answer>>();
        handlers().invoke(WebRequest{"main", cmd, InvokeArgs{std::move(args), false}},
                          responder([done](Answer a) { *done = std::move(a); }));
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Answers may be produced on other threads but are delivered through the queue, so waiting
        // without pumping would not see them. After 10 s the call gives up and returns "no
        // answer".
        while (!*done && std::chrono::steady_clock::now() < until) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done->value_or(Answer::failure("no answer"));
    }

protected:
    std::optional<std::string> init_impl() override {
        log.push_back("init");
        // No value means that the host started; a text is the reason why it did not.
        return init_error;
    }
    std::optional<std::string> create_window_impl(const WindowConfig& c) override {
        log.push_back("window " + c.label + " " + c.title);
        return std::nullopt;
    }
    ServiceParts service_parts_impl(const std::string&) override { return {}; }
    int run_impl() override {
        // ready comes before the script, so what the app does on start is queued ahead of the
        // script's own calls. The last pump delivers what is left, and 7 is an unusual status by
        // which a test can see that run() passes it on.
        handlers().ready();
        if (script) script(*this);
        pump();
        return 7;
    }
    void reload_impl(const std::string& label) override { log.push_back("reload " + label); }
    void wake_impl() override {}
    void emit_impl(const std::string& event, const std::string& payload) override {
        log.push_back("event " + event + " " + payload);
    }
    void answer_impl(const std::string& window, const std::string& token, const std::string& id,
                     const std::string& envelope) override {
        // The token is random, so only its length is logged; that is the 32 in the expected lines.
        log.push_back("answer " + window + " " + std::to_string(token.size()) + " " + id + " " + envelope);
    }
};

// A call's answer is made on the main loop, after the message's handler has returned: the reply
// made at once says so, and the answer goes to the page with the call's number. A refusal is
// there at once and goes in the reply.
TEST(HostQueue, TheMessageIsRepliedToAtOnceAndItsAnswerFollows) {
    FakeHost host;
    HostHandlers handlers;
    // Responds while still inside the handler, the earliest moment possible, and the answer must
    // wait for the queue even so.
    handlers.invoke = [](WebRequest r, Responder respond) { respond(Answer::success(r.args.value["n"])); };
    ASSERT_FALSE(host.init({}, std::move(handlers)));
    EXPECT_EQ(host.message("not json"), R"({"error":"malformed bridge message","ok":false})");
    EXPECT_EQ(host.message(R"({"token":"other","cmd":"x"})"), R"({"error":")" + foreign_call_error() + R"(","ok":false})");
    // Drops the "init" entry, so the checks below see only what the calls add.
    host.log.clear();
    // Refused messages are counted too: this is the third message to the host, so its number is 3
    // and the next one's is 4.
    EXPECT_EQ(host.token_call(R"("cmd":"count","args":{"n":1})"), R"({"later":"3"})");
    EXPECT_EQ(host.token_call(R"("cmd":"count","args":{"n":2})"), R"({"later":"4"})");
    EXPECT_TRUE(host.log.empty());
    host.pump();
    EXPECT_EQ(host.log, (std::vector<std::string>{R"(answer main 32 3 {"ok":true,"value":1})",
                                                  R"(answer main 32 4 {"ok":true,"value":2})"}));
}

// Events and answers share one queue. With separate ones each kind would keep its own order, but
// an answer could overtake the event sent before it.
TEST(HostQueue, EventsAndAnswersArriveInTheOrderTheyWereSent) {
    FakeHost host;
    ASSERT_FALSE(host.init({}, {}));
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            host.emit("tick", i);
            // i is copied because the callback runs during the pump, long after the loop has
            // ended. The callback writes to the log on the thread that pumps, not on the worker.
            host.responder([&, i](Answer a) { host.log.push_back("answer " + std::to_string(i) + " " + a.value.dump()); })(
                Answer::success(i));
        }
    });
    // The worker is finished before the queue is drained, so the log is touched by one thread
    // only.
    worker.join();
    host.pump();
    ASSERT_EQ(host.log.size(), 1u + 400u);
    // Entry 0 is "init"; then each round adds two. Round 0 fills entries 1 and 2, round 199 fills
    // 399 and 400.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(host.log[1 + 2 * i], "event tick " + std::to_string(i));
        EXPECT_EQ(host.log[2 + 2 * i], "answer " + std::to_string(i) + " " + std::to_string(i));
    }
}

// The second answer is dropped and does not replace the first. Both are given before the pump, so
// it is the responder that keeps count, not the delivery.
TEST(HostQueue, AResponderAnswersOnce) {
    FakeHost host;
    int delivered = 0;
    Responder r = host.responder([&](Answer) { ++delivered; });
    r(Answer::success(1));
    r(Answer::failure("again"));
    host.pump();
    EXPECT_EQ(delivered, 1);
}

TEST(HostQueue, NativeListenersHearEventsBeforeThePages) {
    FakeHost host;
    json heard;
    // A native listener receives the JSON value, while the page's side gets it as JSON text, hence
    // the quotes around notes.md in the log. "init" is absent because this test does not call
    // init.
    host.listen("open-file", [&](const json& p) {
        heard = p;
        host.log.push_back("native");
    });
    host.emit("open-file", "notes.md");
    host.pump();
    EXPECT_EQ(heard, json("notes.md"));
    EXPECT_EQ(host.log, (std::vector<std::string>{"native", "event open-file \"notes.md\""}));
}

TEST(Configuration, TheOneWindowAndThePackage) {
    static const AssetTable empty;
    AppContext ctx = build_app_context(empty);
    EXPECT_EQ(ctx.config.product_name, "rizurazede");
    EXPECT_EQ(ctx.config.identifier, "OrvanTessel.Rizurazede");
    EXPECT_EQ(ctx.config.capabilities, (std::vector<std::string>{"default", "shell-scope", "window-scope"}));
    EXPECT_FALSE(ctx.config.content_security_policy);
    EXPECT_EQ(ctx.package.name, "rizurazede");
    EXPECT_EQ(ctx.package.version, (SemVer{2, 1, 1}));
    EXPECT_EQ(ctx.package.description, "Kevo Markdown Editor");
    ASSERT_EQ(ctx.config.windows.size(), 1u);
    const WindowConfig& w = ctx.config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "RizuRazede");
    EXPECT_EQ(w.width, 1850);
    EXPECT_EQ(w.height, 900);
    EXPECT_EQ(w.min_width, 800);
    EXPECT_EQ(w.min_height, 600);
    EXPECT_TRUE(w.create && w.resizable && w.decorations && w.drag_drop_enabled && w.devtools && w.visible);
    EXPECT_FALSE(w.center || w.zoom_hotkeys_enabled || w.always_on_top || w.use_https_scheme || w.x || w.max_width);
    // sizeof gives the whole icon because the pixels are an array inside the struct, not a
    // pointer: 1024 bytes, or 256 pixels of four bytes.
    EXPECT_EQ(sizeof(ctx.default_icon.rgba), 1024u);
}

// The parser takes exactly three plain numbers. A single 0 is fine, as in 10.0.42, but a leading
// zero is refused, and so are signs, spaces and the pre-release suffix that semantic versioning
// itself allows.
TEST(Configuration, SemanticVersions) {
    EXPECT_EQ(parse_semver("2.1.1"), (SemVer{2, 1, 1}));
    EXPECT_EQ(parse_semver("10.0.42"), (SemVer{10, 0, 42}));
    for (const char* bad : {"", "2.1", "2.1.1.1", "02.1.1", "2.x.1", "2.1.1-beta", " 2.1.1", "-2.1.1"}) {
        EXPECT_FALSE(parse_semver(bad)) << bad;
    }
}

TEST(Context, BuiltOnItsOwnThread) {
    static const AssetTable empty;
    ContextOutcome built = build_context_on_thread(empty);
    ASSERT_TRUE(built.context);
    // A thread that could not run is reported apart from the context, so both fields are checked.
    EXPECT_FALSE(built.thread_failed);
    EXPECT_EQ(built.context->config.windows.at(0).title, "RizuRazede");
    EXPECT_EQ(kContextStackSize, 8u * 1024 * 1024);
}

// Runs the whole start with the fake host and compares the order of its log. The commands are
// called from within the script because the host exists only while run() does.
TEST(Run, AssemblesTheShellCreatesTheWindowThenAnnouncesTheDocument) {
    static const AssetTable empty;
    std::vector<std::string> log;
    std::vector<Answer> answers;
    // Two file names are given: the PDF is passed over and notes.md is the one announced and
    // returned by open_file_from_args.
    const char* argv[] = {"/usr/bin/rizurazede", "--automation", "report.pdf", "notes.md"};
    int code = run(parse_command_line(4, argv), empty, [&] {
        auto host = std::make_unique<FakeHost>();
        host->script = [&](FakeHost& h) {
            answers.push_back(h.call("greet", {{"name", "Ada"}}));
            // Command names are compared with their case, so "Greet" is unknown although "greet"
            // is answered.
            answers.push_back(h.call("Greet", {{"name", "Ada"}}));
            answers.push_back(h.call("open_file_from_args", json::object()));
            answers.push_back(h.call("get_command_line_args", json::object()));
            answers.push_back(h.call("oauth_get_last_error", json::object()));
            answers.push_back(h.call("plugin:app|version", json::object()));
            log = h.log;  // the host ends with run()
        };
        return host;
    });
    EXPECT_EQ(code, 7);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "init");
    EXPECT_EQ(log[1], "window main RizuRazede");
    // Announced once the window exists. The event was queued by the time the script made its first
    // call, whose pump delivered it.
    EXPECT_EQ(log[2], "event open-file \"notes.md\"");
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(answers[1].error, "Command Greet not found");
    EXPECT_EQ(answers[2].value, json("notes.md"));
    // The switch --automation is taken out of the list; the PDF stays, although it was not opened.
    EXPECT_EQ(answers[3].value, json({"/usr/bin/rizurazede", "report.pdf", "notes.md"}));
    EXPECT_TRUE(answers[4].ok) << answers[4].error;
    EXPECT_TRUE(answers[4].value.is_null());
    EXPECT_TRUE(answers[5].ok) << answers[5].error;
    EXPECT_EQ(answers[5].value, json("2.1.1"));
}

// A document named with bytes that are not UTF-8 cannot cross the bridge as text: it is refused
// with the reason, and the file whose name is its lossy form (beside it) is never within reach.
TEST(Run, ADocumentWhoseNameIsNotUtf8IsRefusedAndItsLossyTwinStaysOutOfReach) {
    static const AssetTable empty;
    // mkdtemp writes the final name into this array, so it must not be a string literal.
    char tmpl[] = "/tmp/rizu-args-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    // A lone E9 byte is not valid UTF-8. Converted with loss it becomes the replacement character
    // U+FFFD, whose three bytes EF BF BD make the name of the twin below.
    std::ofstream(dir / "caf\xE9.md") << "# mine\n";
    std::ofstream(dir / "caf\xEF\xBF\xBD.md") << "# twin\n";
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The argument is a bare file name and is resolved against the working folder, so the process
    // has to be there while run() works.
    std::filesystem::current_path(dir);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    std::vector<std::string> log;
    std::vector<Answer> answers;
    const char* argv[] = {"/usr/bin/rizurazede", "caf\xE9.md"};
    run(parse_command_line(2, argv), empty, [&] {
        auto host = std::make_unique<FakeHost>();
        host->script = [&](FakeHost& h) {
            answers.push_back(h.call("open_file_from_args", json::object()));
            answers.push_back(h.call("get_command_line_args", json::object()));
            answers.push_back(h.call("plugin:fs|read_text_file", {{"path", (dir / "caf\xEF\xBF\xBD.md").string()}}));
            log = h.log;
        };
        return host;
    });
    // The folder and the environment belong to the whole process and are restored before the
    // checks, so a failing assertion cannot leave them changed for later tests. The working folder
    // must be left before it is removed.
    std::filesystem::current_path(cwd);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(dir);

    // rfind with position 0 matches only at the start of a line, so this says that no document was
    // announced.
    for (const std::string& line : log) EXPECT_EQ(line.rfind("event open-file", 0), std::string::npos) << line;
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[0].ok);
    // The bad byte is spelled out as the four characters \xE9, which keeps the error itself valid
    // text for the bridge.
    EXPECT_EQ(answers[0].error, "This file's name is not valid UTF-8, so it cannot be opened: caf\\xE9.md");
    // The argument list, by contrast, is given in its lossy form. It happens to name an existing
    // file, and the next check shows that being listed grants no access to it.
    EXPECT_EQ(answers[1].value, json({"/usr/bin/rizurazede", "caf\xEF\xBF\xBD.md"}));
    EXPECT_FALSE(answers[2].ok) << answers[2].value.dump();
}

TEST(Run, AHostThatCannotStartEndsTheProcessWithStatus101) {
    // run() ends the process here, so it has to happen in a child. The threadsafe style starts the
    // test program afresh for that, since a process forked while other threads run may find locks
    // held by threads it does not have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const AssetTable empty;
    const char* argv[] = {"/usr/bin/rizurazede"};
    EXPECT_EXIT(run(parse_command_line(1, argv), empty,
                    [] {
                        auto host = std::make_unique<FakeHost>();
                        // Has to be set before the host is returned, because run() calls init on
                        // it afterwards. The text must come back at the end of the message on
                        // standard error, which EXPECT_EXIT matches as a pattern.
                        host->init_error = "cannot open display :99";
                        return host;
                    }),
                ::testing::ExitedWithCode(101), "error while running rizurazede application: cannot open display :99");
}

}  // namespace
}  // namespace rizu
