/*
 * Pins down the access tables and the judgement made from them. The first test checks the tables'
 * shape, grant by grant and scope by scope; the later ones ask judge() about a command key and a
 * window label, then look at the permit it returns. The expected numbers mirror the resolved
 * tables, so a change in the granted permissions has to be matched here.
 */
#include "context/acl.hpp"

#include <gtest/gtest.h>

namespace {

using rizu::acl::ExecutionContext;
using rizu::acl::judge;

TEST(AclTables, ShapeOfTheResolvedTables) {
    const auto& allowed = rizu::acl::allowed_commands();
    EXPECT_EQ(allowed.size(), 135u);
    EXPECT_TRUE(rizu::acl::denied_commands().empty());

    std::map<std::string, int> per_service;
    for (const auto& [key, grants] : allowed) {
        // A key reads "plugin:<service>|<command>", and "plugin:" is 7 characters long. In
        // "plugin:fs|stat" the bar is at 9, so substr(7, 2) gives "fs".
        ++per_service[key.substr(7, key.find('|') - 7)];
        for (const auto& g : grants) {
            EXPECT_EQ(g.context, ExecutionContext::Local) << key;
            EXPECT_EQ(g.windows, std::vector<std::string>{"main"}) << key;
            EXPECT_TRUE(g.webviews.empty()) << key;
        }
    }
    // These counts add up to the 135 keys expected above, so a command added to a service changes
    // both.
    EXPECT_EQ(per_service, (std::map<std::string, int>{{"app", 8}, {"dialog", 4}, {"event", 4},
                                                       {"fs", 28}, {"image", 5}, {"menu", 22},
                                                       {"path", 8}, {"resources", 1}, {"shell", 3},
                                                       {"tray", 12}, {"webview", 4}, {"window", 36}}));

    // Grant counts and scope ids where they differ from one unscoped grant.
    struct Case {
        const char* key;
        // One element for each grant, in table order; nullopt stands for a grant without a scope,
        // a number for the id of its scope.
        std::vector<std::optional<int>> scopes;
    };
    const Case cases[] = {
        {"plugin:shell|execute", {std::nullopt, std::nullopt, 8}},
        {"plugin:shell|open", {std::nullopt, std::nullopt, std::nullopt}},
        {"plugin:shell|kill", {std::nullopt}},
        {"plugin:window|title", {std::nullopt, std::nullopt, std::nullopt}},
        {"plugin:window|set_title", {std::nullopt, std::nullopt}},
        {"plugin:fs|stat", {1}},
        {"plugin:fs|read_text_file", {std::nullopt, 1}},
        {"plugin:fs|write_file", {2}},
        {"plugin:fs|mkdir", {std::nullopt, 2}},
        {"plugin:fs|scope-app-index", {std::nullopt}},
        {"plugin:dialog|open", {std::nullopt}},
    };
    for (const auto& c : cases) {
        std::vector<std::optional<int>> got;
        // at() throws for a key missing from the table, which fails the test instead of comparing
        // an empty list.
        for (const auto& g : allowed.at(c.key)) got.push_back(g.scope);
        EXPECT_EQ(got, c.scopes) << c.key;
    }

    const auto& scopes = rizu::acl::command_scopes();
    // An ASSERT, so the lookups by id below are not reached with a table of another size. The ids
    // 1, 2 and 8 are map keys, not positions.
    ASSERT_EQ(scopes.size(), 3u);
    EXPECT_EQ(scopes.at(1).allow, nlohmann::json::parse(R"([{"path":"$GRANTED","access":"read"}])"));
    EXPECT_EQ(scopes.at(2).allow, nlohmann::json::parse(R"([{"path":"$GRANTED","access":"write"}])"));
    EXPECT_EQ(scopes.at(8).allow,
              nlohmann::json::parse(R"([{"args":true,"cmd":"git","name":"git","sidecar":false}])"));
    for (const auto& [id, s] : scopes) EXPECT_TRUE(s.deny.empty()) << id;
    ASSERT_EQ(rizu::acl::global_scopes().size(), 1u);
    EXPECT_TRUE(rizu::acl::global_scopes().at("fs").allow.empty());
}

// Window labels and keys are compared exactly: "Main", "main2", an empty label and "plugin:Fs" are
// all refused where "main" and "plugin:fs" pass. A refusal shows as a judge() result without a
// value.
TEST(AclJudge, AllowsAndRefuses) {
    struct Case {
        const char* key;
        const char* window;
        bool allowed;
    };
    const Case cases[] = {
        {"plugin:fs|read_text_file", "main", true},
        {"plugin:dialog|open", "main", true},
        {"plugin:shell|execute", "main", true},
        {"plugin:window|set_title", "main", true},
        {"plugin:tray|new", "main", true},  // allowed by the table; no service answers it
        {"plugin:dialog|confirm", "main", false},
        {"plugin:dialog|ask", "main", false},
        {"plugin:shell|spawn", "main", false},
        {"plugin:shell|kill", "main", true},
        {"plugin:shell|kill", "second", false},
        {"plugin:shell|stdin_write", "main", false},
        {"plugin:window|set_decorations", "main", false},
        {"plugin:window|set_always_on_top", "main", false},
        {"plugin:fs|read_text_file", "second", false},
        {"plugin:fs|read_text_file", "Main", false},
        {"plugin:fs|read_text_file", "main2", false},
        {"plugin:fs|read_text_file", "", false},
        {"plugin:Fs|read_text_file", "main", false},
        {"greet", "main", false},  // the program's own commands never reach these tables
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge(c.key, c.window).has_value(), c.allowed) << c.key << " from " << c.window;
    }
    // The same key from "main" is permitted in the default context, as the next test shows; the
    // table's grants are all Local, so a Remote caller matches none.
    EXPECT_FALSE(judge("plugin:fs|read_file", "main", ExecutionContext::Remote));
    // The message names the part after the bar; a key without a bar, such as "greet", appears
    // whole.
    EXPECT_EQ(rizu::acl::not_allowed("plugin:dialog|confirm"), "Command confirm not allowed by ACL");
    EXPECT_EQ(rizu::acl::not_allowed("plugin:window|set_decorations"), "Command set_decorations not allowed by ACL");
    EXPECT_EQ(rizu::acl::not_allowed("greet"), "Command greet not allowed by ACL");
}

TEST(AclJudge, PermitCarriesTheScopesOfKeptGrantsAndTheGlobalScope) {
    auto read = judge("plugin:fs|read_file", "main");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->scopes.size(), 1u);
    // Addresses are compared, not contents: the permit must point at the table's own scope entry,
    // so the table has to outlive it.
    EXPECT_EQ(read->scopes[0], &rizu::acl::command_scopes().at(1));
    EXPECT_EQ(read->global, &rizu::acl::global_scopes().at("fs"));

    auto exec = judge("plugin:shell|execute", "main");
    ASSERT_TRUE(exec);
    // The table gives this command three grants, two of them unscoped. Those add nothing to the
    // list, which leaves the one scope with id 8.
    ASSERT_EQ(exec->scopes.size(), 1u);
    EXPECT_EQ(exec->scopes[0], &rizu::acl::command_scopes().at(8));
    // The single global scope belongs to "fs", so a shell command gets a null pointer that users
    // of a permit must expect.
    EXPECT_EQ(exec->global, nullptr);

    auto open = judge("plugin:shell|open", "main");
    ASSERT_TRUE(open);
    // An empty scope list is still a permit: all three grants of this command are unscoped.
    EXPECT_TRUE(open->scopes.empty());
}

}  // namespace
