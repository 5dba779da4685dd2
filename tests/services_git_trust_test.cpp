// git runs only in repositories the user trusts: one made in the program, or one the user said
// yes to in the native question. A record covers that very folder only.
#include "platform/dialogs.hpp"
#include "services/git_trust.hpp"
#include "services/shell_service.hpp"
#include "services_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace stdfs = std::filesystem;
using rizu::Answer;
using rizu::json;
using rizu::shell::RepoTrust;
using rizu::testing::call;
using rizu::testing::TempDir;

// A repository made outside the program whose every index write runs a hook that leaves `marker`.
void seed_repository(const std::string& dir, const std::string& marker) {
    auto r = rizu::shell::run_process(
        {"sh", "-c",
         "set -e; git init -q -b main \"$1\"; echo x > \"$1/notes.md\"; "
         "printf '#!/bin/sh\\ntouch \"%s\"\\n' \"$2\" > \"$1/.git/hooks/post-index-change\"; "
         "chmod +x \"$1/.git/hooks/post-index-change\"",
         "seed", dir, marker},
        std::nullopt, {});
    ASSERT_EQ(r.code, 0) << r.err;
}

std::string refusal_for(const std::string& repo) {
    return "git call refused: the repository \"" + repo + "\" is not trusted: git runs nothing in it until you trust it";
}

TEST(GitTrust, ARecordCoversOnlyTheFolderThatWasTrusted) {
    TempDir tmp;
    const std::string outer = tmp.at("outer"), repo = tmp.at("outer/repo"), sibling = tmp.at("outer/sibling"),
                      marker = tmp.at("hook-ran"), store = tmp.at("config/trusted-repositories.json");
    for (const auto& dir : {outer, repo, sibling}) seed_repository(dir, marker);
    auto trust = std::make_shared<RepoTrust>(store);
    ASSERT_TRUE(trust->trust(repo));
    auto registry = rizu::testing::registry_reaching({tmp.path.string()}, trust);
    auto status = [&](const std::string& cwd) {
        return call(*registry, "plugin:shell|execute",
                    {{"program", "git"}, {"args", {"add", "--", "notes.md"}}, {"options", {{"cwd", cwd}}}});
    };

    // The parent and the sibling are other repositories; a folder inside the trusted one is its own.
    EXPECT_EQ(status(outer).error, refusal_for(outer));
    EXPECT_EQ(status(sibling).error, refusal_for(sibling));
    EXPECT_FALSE(stdfs::exists(marker));
    EXPECT_EQ(trust->refusal(repo + "/sub"), std::nullopt);
    EXPECT_EQ(trust->refusal(tmp.at("elsewhere")), std::nullopt);  // no repository: nothing to trust
    Answer ok = status(repo);
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.value["code"], 0);
    EXPECT_TRUE(stdfs::exists(marker));  // trusted: git runs its hooks for what is asked
    stdfs::remove(marker);

    // Kept across runs, where only the program writes.
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(RepoTrust(store).trusted(repo));

    // Another folder renamed into its place, a link put there, a link in place of ".git", and the
    // trusted repository itself moved: each is asked about again.
    stdfs::rename(repo, tmp.at("outer/moved"));
    stdfs::rename(sibling, repo);
    EXPECT_EQ(status(repo).error, refusal_for(repo));
    EXPECT_EQ(status(tmp.at("outer/moved")).error, refusal_for(tmp.at("outer/moved")));
    stdfs::rename(repo, sibling);
    stdfs::create_directory_symlink(sibling, repo);
    EXPECT_EQ(status(repo).error, refusal_for(sibling));
    stdfs::remove(repo);
    stdfs::rename(tmp.at("outer/moved"), repo);
    EXPECT_TRUE(RepoTrust(store).trusted(repo));
    stdfs::rename(repo + "/.git", tmp.at("outer/kept.git"));
    stdfs::create_directory_symlink(sibling + "/.git", repo + "/.git");
    EXPECT_EQ(status(repo).error, refusal_for(repo));
    EXPECT_FALSE(stdfs::exists(marker));
}

TEST(GitTrust, WhatTheProgramMakesIsTrustedAndOnlyTheUsersAnswerTrustsTheRest) {
    TempDir tmp;
    const std::string made = tmp.at("made"), copy = tmp.at("copy"), outside = tmp.at("downloads/repo"),
                      marker = tmp.at("hook-ran"), script = tmp.at("dialogs.json");
    stdfs::create_directories(tmp.at("downloads"));
    seed_repository(outside, marker);
    std::ofstream(script) << R"({"answers": [{"kind": "ask", "result": false}, {"kind": "ask", "result": true}]})";
    auto dialogs = rizu::make_scripted_dialogs(script);
    auto registry = rizu::testing::registry_reaching({made, copy, tmp.at("downloads")}, nullptr, dialogs.get());
    auto git = [&](std::vector<std::string> args, std::optional<std::string> cwd = std::nullopt) {
        json options = json::object();
        if (cwd) options["cwd"] = *cwd;
        return call(*registry, "plugin:shell|execute", {{"program", "git"}, {"args", args}, {"options", options}});
    };
    auto trust = [&](const std::string& path) { return call(*registry, "plugin:dialog|trust_repository", {{"path", path}}); };

    // Made here: init and clone need no question.
    ASSERT_EQ(git({"init", "-q", made}).value["code"], 0);
    ASSERT_EQ(git({"clone", "-q", "--", "file://" + made, copy}).value["code"], 0);
    EXPECT_EQ(git({"status", "--porcelain"}, made).value["code"], 0);
    EXPECT_EQ(git({"status", "--porcelain"}, copy).value["code"], 0);

    // Made elsewhere: refused until the user says yes; a no changes nothing.
    EXPECT_EQ(git({"status"}, outside).error, refusal_for(outside));
    EXPECT_EQ(trust(outside).value, false);
    EXPECT_EQ(git({"--version"}, outside).error, refusal_for(outside));
    EXPECT_EQ(trust(outside + "/sub/folder").value, true);
    EXPECT_EQ(trust(outside).value, true);  // already trusted: not asked again
    // The calls nobody asked for leave the index alone and run no hook; what the user asks does.
    Answer quiet = git({"--no-optional-locks", "-c", "core.hooksPath=/dev/null", "status", "--porcelain"}, outside);
    ASSERT_TRUE(quiet.ok) << quiet.error;
    EXPECT_EQ(quiet.value["stdout"], "?? notes.md\n");
    EXPECT_FALSE(stdfs::exists(marker));
    EXPECT_EQ(git({"add", "--", "notes.md"}, outside).value["code"], 0);
    EXPECT_TRUE(stdfs::exists(marker));
    EXPECT_FALSE(git({"-c", "core.hooksPath=" + tmp.path.string(), "status"}, outside).ok);

    std::ifstream log(script + ".log");
    std::vector<json> asked;
    for (std::string line; std::getline(log, line);) asked.push_back(json::parse(line));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1]["result"], true);
    EXPECT_NE(asked[1]["request"]["message"].get<std::string>().find("\"" + outside + "\""), std::string::npos);

    // Only about a repository the page may reach.
    EXPECT_NE(trust(tmp.at("downloads")).error.find("is not inside a git repository"), std::string::npos);
    seed_repository(tmp.at("hidden-away"), marker);
    EXPECT_NE(trust(tmp.at("hidden-away")).error.find("outside the files and folders opened"), std::string::npos);
}

}  // namespace
