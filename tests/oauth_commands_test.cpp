// The sign-in commands: flow bookkeeping, last error, fixed answers, events and their order.
#include "oauth/commands.hpp"
#include "oauth/state.hpp"

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace rizu::oauth {
namespace {

// Records events and answers in the order they happen.
struct Bridge {
    // Guards log. The event callback, the answer callback and take() lock it for their own access
    // only; it is not recursive, so holding it across a command would deadlock as soon as an event
    // arrives.
    std::mutex mutex;
    std::vector<std::string> log;  // "event <name> <payload>" or "answer <json>" / "error <text>"

    // The returned callback keeps a pointer to this Bridge, so the Bridge must outlive the
    // commands that use the environment.
    OAuthEnv env(asio::thread_pool* pool = nullptr) {
        return OAuthEnv{[this](const std::string& name, const json& payload) {
                            std::lock_guard lock(mutex);
                            // dump() writes compact JSON with the keys in alphabetical order,
                            // which is why the expected event texts put flow_id before provider.
                            log.push_back("event " + name + " " + payload.dump());
                        },
                        pool};
    }

    // Runs one command on the caller's thread; gives the answer text ("error: ..." on failure).
    std::string call(OAuthManagerState& state, const std::string& name, const json& args) {
        // Filled through a reference from the answer callback and read without waiting, so the
        // answer has to arrive before invoke_oauth_command returns. It stays empty if no answer
        // comes.
        std::string out;
        try {
            invoke_oauth_command(name, InvokeArgs{args, false}, state, env(), [&](Answer a) {
                // A failed answer goes into the log as "answer error: ...", with the same text
                // that the caller gets.
                out = a.ok ? answer_json_text(a) : "error: " + a.error;
                std::lock_guard lock(mutex);
                log.push_back("answer " + out);
            });
        } catch (const ArgError& e) {
            // A thrown refusal returns text in the same form as a failed answer but leaves no log
            // entry.
            out = "error: " + e.text;
        }
        return out;
    }

    // Hands out the log and leaves it empty, so the next call sees only newer entries. The tests
    // also use it to discard what their setup logged.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(log, {});
    }
};

// Turns an answer such as "\"abc\"" into abc. An error text is not JSON, so parse throws and the
// test fails there instead of going on with a bad id.
std::string unquote(const std::string& s) { return json::parse(s).get<std::string>(); }

TEST(OAuthCommands, FlowLifecycle) {
    OAuthManagerState state;
    Bridge b;
    std::string a1 = b.call(state, "oauth_authenticate", {{"request", {{"provider", "google"}}}});
    auto log = b.take();
    std::string id1 = unquote(a1);
    // The pattern is a random (version 4) UUID in lower case: the third group starts with 4, the
    // fourth with 8, 9, a or b. regex_match needs the whole id to fit.
    EXPECT_TRUE(std::regex_match(id1, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    ASSERT_EQ(log.size(), 2u);  // the event comes before the answer
    EXPECT_EQ(log[0], "event oauth-flow-started {\"flow_id\":\"" + id1 + "\",\"force_reauth\":false,\"provider\":\"google\"}");
    EXPECT_EQ(log[1], "answer " + a1);

    // The same provider again gives a second id and a second flow: flows are told apart by id, not
    // by provider.
    std::string id2 = unquote(b.call(state, "oauth_authenticate", {{"request", {{"provider", "google"}, {"force_reauth", true}}}}));
    EXPECT_NE(id1, id2);
    EXPECT_NE(b.take()[0].find("\"force_reauth\":true"), std::string::npos);
    EXPECT_EQ(state.flow_count(), 2u);

    EXPECT_EQ(b.call(state, "oauth_get_flow_status", {{"flowId", id1}}), "\"initiated\"");
    // An empty status is stored like any other. It reads back as "\"\"", which stays distinct from
    // the null given for an unknown flow.
    EXPECT_EQ(b.call(state, "oauth_update_flow_status", {{"flowId", id1}, {"status", ""}}), "null");
    EXPECT_EQ(b.call(state, "oauth_get_flow_status", {{"flowId", id1}}), "\"\"");
    // Updating an unknown id also answers null but creates nothing: its status is still null and
    // the count stays at 2.
    EXPECT_EQ(b.call(state, "oauth_update_flow_status", {{"flowId", "nope"}, {"status", "x"}}), "null");
    EXPECT_EQ(b.call(state, "oauth_get_flow_status", {{"flowId", "nope"}}), "null");
    EXPECT_EQ(state.flow_count(), 2u);
    b.take();

    // Completing removes the flow whatever the result says; a second call still reports.
    json result = {{"success", false}, {"provider", "box"}, {"unknown", 1}};
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(b.call(state, "oauth_complete_flow", {{"flowId", id1}, {"result", result}}), "null");
        log = b.take();
        ASSERT_EQ(log.size(), 2u);
        // The payload is rebuilt from the known fields: the absent error, error_description and
        // tokens appear as null, and the key "unknown" is dropped.
        EXPECT_EQ(log[0], "event oauth-flow-completed {\"flow_id\":\"" + id1 +
                              "\",\"result\":{\"error\":null,\"error_description\":null,\"provider\":\"box\","
                              "\"success\":false,\"tokens\":null}}");
    }
    EXPECT_EQ(b.call(state, "oauth_get_flow_status", {{"flowId", id1}}), "null");
    EXPECT_EQ(state.flow_count(), 1u);

    // An unreadable argument: error text, flow kept, no event.
    b.take();
    EXPECT_EQ(b.call(state, "oauth_complete_flow", {{"flowId", id2}}),
              "error: invalid args `result` for command `oauth_complete_flow`: command oauth_complete_flow missing "
              "required key result");
    EXPECT_TRUE(b.take().empty());
    EXPECT_EQ(b.call(state, "oauth_get_flow_status", {{"flowId", id2}}), "\"initiated\"");
}

TEST(OAuthCommands, LastErrorAndFlowRemoval) {
    OAuthManagerState state;
    Bridge b;
    // An empty provider name is accepted and still starts a flow.
    std::string id = unquote(b.call(state, "oauth_authenticate", {{"request", {{"provider", ""}}}}));
    b.take();
    EXPECT_EQ(b.call(state, "oauth_get_last_error", json::object()), "null");
    b.take();

    // With a null flowId the error is reported but belongs to no flow, so the open one stays.
    EXPECT_EQ(b.call(state, "oauth_handle_error", {{"flowId", nullptr}, {"error", "first"}}), "null");
    auto log = b.take();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], R"(event oauth-error {"error":"first","error_description":null,"flow_id":null})");
    EXPECT_EQ(state.flow_count(), 1u);

    // With a flow id the same command also removes that flow, and the new text replaces "first" as
    // the last error.
    EXPECT_EQ(b.call(state, "oauth_handle_error", {{"flowId", id}, {"error", "second"}, {"errorDescription", "why"}}), "null");
    EXPECT_EQ(b.take()[0], "event oauth-error {\"error\":\"second\",\"error_description\":\"why\",\"flow_id\":\"" + id + "\"}");
    EXPECT_EQ(state.flow_count(), 0u);
    EXPECT_EQ(b.call(state, "oauth_get_last_error", json::object()), "\"second\"");
    // Reading the last error does not clear it, so the second read gives the same text.
    EXPECT_EQ(b.call(state, "oauth_get_last_error", json::object()), "\"second\"");

    // Clearing errors touches only the last error; a flow started before it keeps its status.
    std::string kept = unquote(b.call(state, "oauth_authenticate", {{"request", {{"provider", "p"}}}}));
    EXPECT_EQ(b.call(state, "oauth_clear_errors", json::object()), "null");
    EXPECT_EQ(b.call(state, "oauth_get_last_error", json::object()), "null");
    EXPECT_EQ(b.call(state, "oauth_get_flow_status", {{"flowId", kept}}), "\"initiated\"");

    EXPECT_EQ(b.call(state, "oauth_handle_error", {{"error", 3}}),
              "error: invalid args `error` for command `oauth_handle_error`: invalid type: integer `3`, expected a string");
    // The refused call stored nothing: the last error is still null after the clear.
    EXPECT_EQ(b.call(state, "oauth_get_last_error", json::object()), "null");
}

TEST(OAuthCommands, FixedAnswersAndEvents) {
    struct Case {
        const char* name;
        const char* args;
        const char* answer;
        const char* event;  // "" when none
    };
    // Answers are compared as text, so key order and spacing count. The logout request is given in
    // two forms: an object, where a missing revoke_tokens becomes false, and an array read by
    // position as provider, then revoke_tokens.
    const Case cases[] = {
        {"oauth_get_status", R"({"provider":"dropbox"})",
         R"({"provider":"dropbox","is_authenticated":false,"expires_at":null,"last_refresh":null})",
         R"(event oauth-status-requested {"provider":"dropbox"})"},
        {"oauth_get_all_status", "{}", "[]", "event oauth-all-status-requested {}"},
        {"oauth_logout", R"({"request":{"provider":"box"}})", "true",
         R"(event oauth-logout-requested {"provider":"box","revoke_tokens":false})"},
        {"oauth_logout", R"({"request":["box",true]})", "true",
         R"(event oauth-logout-requested {"provider":"box","revoke_tokens":true})"},
        {"oauth_get_providers", "{}", "[]", "event oauth-providers-requested {}"},
        {"oauth_refresh_tokens", R"({"provider":"onedrive"})", "true",
         R"(event oauth-refresh-requested {"provider":"onedrive"})"},
        {"oauth_validate_config", "{}", "true", "event oauth-config-validation-requested {}"},
        {"oauth_get_config_status", "{}", "{}", "event oauth-config-status-requested {}"},
        {"oauth_get_status", R"({"provider":null})",
         "error: invalid args `provider` for command `oauth_get_status`: invalid type: null, expected a string", ""},
        {"oauth_get_flow_status", "{}",
         "error: invalid args `flowId` for command `oauth_get_flow_status`: command oauth_get_flow_status missing "
         "required key flowId",
         ""},
        {"oauth_update_flow_status", R"({"flowId":"x","status":false})",
         "error: invalid args `status` for command `oauth_update_flow_status`: invalid type: boolean `false`, "
         "expected a string",
         ""},
    };
    // One state serves all cases, while each case gets a fresh Bridge, so log[0] is that case's
    // own event.
    OAuthManagerState state;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bridge b;
        EXPECT_EQ(b.call(state, c.name, json::parse(c.args)), c.answer);
        auto log = b.take();
        if (*c.event) {
            ASSERT_EQ(log.size(), 2u);
            EXPECT_EQ(log[0], c.event);
        } else {
            // A refusal may be thrown (no entry) or answered (one entry). Two entries would mean
            // that an event went out as well.
            EXPECT_LE(log.size(), 1u);
        }
    }
}

TEST(OAuthCommands, KnowsExactlyItsSixteenNames) {
    const char* names[] = {"oauth_authenticate",   "oauth_get_status",        "oauth_get_all_status",
                           "oauth_logout",         "oauth_get_providers",     "oauth_refresh_tokens",
                           "oauth_get_flow_status", "oauth_update_flow_status", "oauth_complete_flow",
                           "oauth_handle_error",   "oauth_get_last_error",    "oauth_clear_errors",
                           "oauth_validate_config", "oauth_get_config_status", "oauth_start_server",
                           "oauth_exchange_code"};
    for (const char* n : names) EXPECT_TRUE(is_oauth_command(n)) << n;
    // Near misses in letter case, a bare prefix and a trailing space: the whole name must match,
    // not just its start.
    for (const char* n : {"oauth_Authenticate", "oauth_", "greet", "oauth_authenticate "}) EXPECT_FALSE(is_oauth_command(n)) << n;
}

// Flows started, changed and ended from many threads at once through the pool.
TEST(OAuthCommands, ConcurrentFlows) {
    OAuthManagerState state;
    asio::thread_pool pool(8);
    // Atomic because the pool's threads may emit events at the same time.
    std::atomic<int> events{0};
    OAuthEnv env{[&](const std::string&, const json&) { ++events; }, &pool};

    // Runs one command on the pool and waits for its answer.
    auto call = [&](const std::string& name, const json& args) {
        // These locals are used by the callback on a pool thread, so call must not return before
        // the answer is in.
        std::mutex m;
        std::condition_variable cv;
        std::optional<Answer> got;
        invoke_oauth_command(name, InvokeArgs{args, false}, state, env, [&](Answer a) {
            std::lock_guard lock(m);
            got = std::move(a);
            // Notified while the lock is held: otherwise the waiter could see the answer, return
            // and destroy cv before notify_one runs.
            cv.notify_one();
        });
        std::unique_lock lock(m);
        // The predicate covers an answer that arrives before the wait starts, as well as spurious
        // wakeups.
        cv.wait(lock, [&] { return got.has_value(); });
        return *got;
    };

    constexpr int kThreads = 8, kFlows = 40;
    std::mutex ids_mutex;
    std::set<std::string> kept;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it; the rest is captured by reference and outlives
        // the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFlows; ++i) {
                std::string id = call("oauth_authenticate", {{"request", {{"provider", "p" + std::to_string(t)}}}}).value;
                call("oauth_update_flow_status", {{"flowId", id}, {"status", "step" + std::to_string(i)}});
                // No other thread knows this id, so the status must be exactly the one just
                // written. The value is compared directly, without the JSON quotes that
                // Bridge::call returns.
                EXPECT_EQ(call("oauth_get_flow_status", {{"flowId", id}}).value, "step" + std::to_string(i));
                // Of 40 flows, the 20 odd ones are completed, the 10 divisible by 4 end with an
                // error, and the 10 left over (2, 6, 10, ...) stay open.
                if (i % 2) {
                    call("oauth_complete_flow", {{"flowId", id}, {"result", {{"success", true}, {"provider", "p"}}}});
                } else if (i % 4 == 0) {
                    call("oauth_handle_error", {{"flowId", id}, {"error", "e" + std::to_string(t)}});
                } else {
                    std::lock_guard lock(ids_mutex);
                    kept.insert(id);
                }
                // The last error is shared by all threads, so its text is unpredictable here; the
                // call only adds reads that compete with the writes.
                call("oauth_get_last_error", json::object());
            }
        });
    }
    // The threads go first, since they still post commands; joining the pool then lets running
    // handlers finish before the totals are read.
    for (auto& th : threads) th.join();
    pool.join();
    EXPECT_EQ(state.flow_count(), kept.size());
    // 8 * 40 / 4 = 80. A repeated id would collapse in the set and make it smaller.
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(kThreads * kFlows / 4));
    // 8 * (40 + 30) = 560. Status updates and reads must emit nothing, or the total would be
    // higher.
    EXPECT_EQ(events.load(), kThreads * (kFlows + kFlows * 3 / 4));  // started; completed or error for 3 in 4
    for (const auto& id : kept) EXPECT_TRUE(state.flow_status(id).has_value());
}

}  // namespace
}  // namespace rizu::oauth
