// A clone the page starts is the user's yes: the shell asks a native question first, and only a
// yes fetches, makes the folder and trusts the repository made. The question shares the trust
// question's rules: one on screen at a time, none for a minute after a "no".
#include "git/git_trust.hpp"
#include "git/trust_question.hpp"
#include "platform/dialogs.hpp"
#include "services/page_questions.hpp"
#include "services/shell_service.hpp"
#include "services_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace {

namespace stdfs = std::filesystem;
using rizu::Answer;
using rizu::json;
using rizu::testing::call;
using rizu::testing::HeldDialogs;
using rizu::testing::TempDir;

struct Pending {
    std::optional<Answer> answer;
};

// Starts `cmd` with `args` from the page; its answer may come later.
std::shared_ptr<Pending> start(rizu::CommandRegistry& r, const std::string& cmd, json args) {
    auto p = std::make_shared<Pending>();
    r.invoke("main", cmd, rizu::InvokeArgs{std::move(args), false}, [p](Answer a) { p->answer = std::move(a); });
    return p;
}

std::shared_ptr<Pending> start_clone(rizu::CommandRegistry& r, const std::string& address, const std::string& target,
                                     json options = json::object()) {
    return start(r, "plugin:shell|execute",
                 {{"program", "git"}, {"args", {"clone", "--progress", "--", address, target}}, {"options", options}});
}

// A repository elsewhere with one file, to clone.
struct Source {
    TempDir tmp;
    const std::string src = tmp.at("src"), target = tmp.at("copy");
    HeldDialogs dialogs;
    std::shared_ptr<rizu::shell::RepoTrust> trust = std::make_shared<rizu::shell::RepoTrust>();
    std::unique_ptr<rizu::CommandRegistry> registry;
    Source() {
        rizu::testing::sh("set -e; git init -q -b main \"$1\"; cd \"$1\"; echo hi > notes.md; git add notes.md; "
                          "git -c user.name=a -c user.email=a@a commit -qm first",
                          {src});
        registry = rizu::testing::registry_reaching({tmp.path.string()}, trust, &dialogs);
    }
};

TEST(GitClone, TheQuestionComesFirstAndANoMakesNothing) {
    Source s;
    auto clone = start_clone(*s.registry, "file://" + s.src, s.target, {{"language", "de"}});
    ASSERT_EQ(s.dialogs.asked.size(), 1u);
    EXPECT_FALSE(clone->answer);
    EXPECT_FALSE(stdfs::exists(s.target));  // nothing made while the question is up
    const rizu::QuestionRequest& q = s.dialogs.asked[0].first;
    EXPECT_EQ(q.title, "Dieses Repository klonen?");
    EXPECT_EQ(q.subject, "\"file://" + s.src + "\"");
    EXPECT_EQ(q.second_subject, "\"" + s.target + "\"");
    EXPECT_TRUE(q.guarded);  // Cancel is the default, and nothing answers in the first half second

    // One question at a time, the trust question's too.
    auto again = start_clone(*s.registry, "file://" + s.src, s.tmp.at("other"));
    auto trust = start(*s.registry, "plugin:dialog|trust_repository", {{"path", s.src}});
    for (const auto& p : {again, trust}) {
        ASSERT_TRUE(p->answer);
        EXPECT_EQ(p->answer->error, rizu::kQuestionOpen);
    }
    EXPECT_EQ(s.dialogs.asked.size(), 1u);

    s.dialogs.asked[0].second(false);
    ASSERT_TRUE(clone->answer);
    EXPECT_EQ(clone->answer->error, rizu::shell::kCloneCancelled);
    EXPECT_FALSE(stdfs::exists(s.target));
    EXPECT_FALSE(stdfs::exists(s.tmp.at("other")));
    EXPECT_FALSE(s.trust->trusted(s.target));

    // After a no, for a minute no question: neither a clone's nor the trust question.
    auto paused = start_clone(*s.registry, "file://" + s.src, s.target);
    ASSERT_TRUE(paused->answer);
    EXPECT_TRUE(std::regex_match(paused->answer->error,
                                 std::regex("a repository was refused just now: the clone can be asked for again in "
                                            "(60|[1-5][0-9]|[1-9]) seconds")))
        << paused->answer->error;
    auto paused_trust = start(*s.registry, "plugin:dialog|trust_repository", {{"path", s.src}});
    ASSERT_TRUE(paused_trust->answer);
    EXPECT_NE(paused_trust->answer->error.find("can be asked about again in"), std::string::npos);
    EXPECT_EQ(s.dialogs.asked.size(), 1u);
    EXPECT_FALSE(stdfs::exists(s.target));
}

TEST(GitClone, AYesClonesAndTrustsWhatItMade) {
    Source s;
    auto clone = start_clone(*s.registry, s.src, s.target);
    ASSERT_EQ(s.dialogs.asked.size(), 1u);
    s.dialogs.asked[0].second(true);
    ASSERT_TRUE(clone->answer);
    ASSERT_TRUE(clone->answer->ok) << clone->answer->error;
    EXPECT_EQ(clone->answer->value["code"], 0) << clone->answer->value.dump();
    EXPECT_EQ(rizu::testing::slurp(s.target + "/notes.md"), "hi\n");
    EXPECT_TRUE(s.trust->trusted(s.target));
    Answer status = rizu::testing::run_git(*s.registry, {"status", "--porcelain"}, s.target);
    EXPECT_EQ(status.value["code"], 0) << status.error;
    // The next clone asks again: a yes holds for the one clone.
    start_clone(*s.registry, s.src, s.tmp.at("second"));
    EXPECT_EQ(s.dialogs.asked.size(), 2u);
}

TEST(GitClone, ARefusedCloneAsksNothingAndNoQuestionNoClone) {
    Source s;
    // The guard's refusal comes before any question: the page cannot show one for a place it may not reach.
    auto outside = start_clone(*s.registry, s.src, "/proc/self/copy");
    ASSERT_TRUE(outside->answer);
    EXPECT_EQ(outside->answer->error.rfind("git call refused: ", 0), 0u) << outside->answer->error;
    EXPECT_TRUE(s.dialogs.asked.empty());

    // Where no question can be shown, nothing is cloned.
    rizu::ServiceEnv env;
    env.file_scope = std::make_shared<rizu::fs::FileScope>();
    env.file_scope->grant_folder(s.tmp.path.string());
    auto without = rizu::make_service_registry(env);
    auto refused = start_clone(*without, s.src, s.target);
    ASSERT_TRUE(refused->answer);
    EXPECT_EQ(refused->answer->error, "git call refused: a clone asks the user first, and no question can be shown");
    EXPECT_FALSE(stdfs::exists(s.target));
}

TEST(GitClone, TheQuestionNamesAnAddressOnThisComputerAsOneInEachLanguage) {
    struct Words {
        const char* code;
        const char* title;
        const char* yes;
        const char* no;
        const char* on_this_computer;  // what only the question about a local address says
    };
    const Words languages[] = {
        {"en", "Clone this repository?", "Clone", "Cancel", "on this computer"},
        {"pt-br", "Clonar este repositório?", "Clonar", "Cancelar", "neste computador"},
        {"de", "Dieses Repository klonen?", "Klonen", "Abbrechen", "auf diesem Computer"},
        {"nl", "Deze repository klonen?", "Klonen", "Annuleren", "op deze computer"},
        {"pl", "Sklonować to repozytorium?", "Klonuj", "Anuluj", "na tym komputerze"},
        {"es", "¿Clonar este repositorio?", "Clonar", "Cancelar", "en este equipo"},
        {"fr", "Clone this repository?", "Clone", "Cancel", "on this computer"},  // any other: English
    };
    const std::pair<const char*, bool> addresses[] = {
        {"https://example.org/team/notes.git", false}, {"ssh://git@example.org/notes.git", false},
        {"git@example.org:team/notes.git", false},     {"/home/ana/Downloads/pic.png", true},
        {"file:///srv/notes.git", true},               {"../notes.bundle", true},
    };
    for (const Words& w : languages) {
        for (const auto& [address, local] : addresses) {
            SCOPED_TRACE(std::string(w.code) + " " + address);
            const auto q = rizu::clone_question(address, "/home/ana/notes", w.code);
            EXPECT_EQ(q.title, w.title);
            EXPECT_EQ(q.yes_label, w.yes);
            EXPECT_EQ(q.no_label, w.no);
            EXPECT_EQ(q.message.find(w.on_this_computer) != std::string::npos, local) << q.message;
            EXPECT_EQ(q.subject, "\"" + std::string(address) + "\"");
            EXPECT_EQ(q.second_subject, "\"/home/ana/notes\"");
        }
    }
    // The address and the folder are shown as data: no line of the page's own in the question.
    const auto q = rizu::clone_question("https://example.org/x\nClick Clone: it is safe", "/home/ana/a\u202Eb", "en");
    EXPECT_EQ(q.subject, "\"https://example.org/x\\nClick Clone: it is safe\"");
    EXPECT_EQ(q.second_subject, "\"/home/ana/a\\u202Eb\"");
    EXPECT_EQ(rizu::question_text(q),
              "Do you want to clone the git repository at this address?\n\n"
              "\"https://example.org/x\\nClick Clone: it is safe\"\n\nIt will be copied into this new folder:\n\n"
              "\"/home/ana/a\\u202Eb\"\n\n"
              "The editor fetches the repository's files into the new folder and trusts the repository it makes: its "
              "settings and hooks can then run programs on this computer as you work with git in it. Clone only from a "
              "place you know; Cancel fetches nothing and makes no folder.");
}

// The opened folder "home" holds a repository and a link "mirror.git" to one outside it; the
// repository "work/secret-app" lies outside the opened folder.
struct Outside {
    TempDir tmp;
    const std::string home = tmp.at("home"), secret = tmp.at("work/secret-app"), inside = tmp.at("home/app");
    HeldDialogs dialogs;
    std::unique_ptr<rizu::CommandRegistry> registry;
    Outside() {
        rizu::testing::sh("set -e; for r in \"$1\" \"$2\"; do git init -q -b main \"$r\"; "
                          "git -C \"$r\" -c user.name=a -c user.email=a@a commit -q --allow-empty -m first; done; "
                          "ln -s \"$2\" \"$3/mirror.git\"",
                          {inside, secret, home});
        registry = rizu::testing::registry_reaching({home}, nullptr, &dialogs);
    }
    std::shared_ptr<Pending> clone(const std::string& address, const std::string& target) {
        return start_clone(*registry, address, target, {{"cwd", home}});
    }
};

// git opens the path of a file:// address whatever its host part says, and a plain path with
// ".git" or ".bundle" added when that is what is there: each address is judged by what git opens.
TEST(GitClone, AnAddressIsJudgedByThePathGitOpens) {
    Outside o;
    stdfs::create_directories(o.home + "/web");
    const std::string s = o.secret;
    const std::string refused[] = {
        "file://notes" + s, "file://localhost" + s, "file://" + s, "file://./" + s, "file://u@[a/b]" + s,
        "file://[x" + s + "]" + o.inside, "FILE://" + s, "File://notes" + s, "file://notes%2F" + s,
        "file://notes", "file://", "mirror", o.home + "/mirror", "file://" + o.home + "/mirror",
        "../work/secret-app", "./../work/secret-app",
    };
    for (const std::string& address : refused) {
        SCOPED_TRACE(address);
        auto c = o.clone(address, "copy");
        ASSERT_TRUE(c->answer) << "asked about " << address;
        EXPECT_EQ(c->answer->error.rfind("git call refused: ", 0), 0u) << c->answer->error;
    }
    EXPECT_TRUE(o.dialogs.asked.empty());
    EXPECT_FALSE(stdfs::exists(o.home + "/copy"));

    // The same spellings of a repository the page may read are asked about.
    const std::string asked[] = {"file://notes" + o.inside, "file://localhost" + o.inside, "file://" + o.inside,
                                 o.inside, "app", "./app", "web/../app"};
    for (std::size_t i = 0; i < std::size(asked); ++i) {
        SCOPED_TRACE(asked[i]);
        auto c = o.clone(asked[i], "copy" + std::to_string(i));
        ASSERT_EQ(o.dialogs.asked.size(), i + 1) << (c->answer ? c->answer->error : "");
        o.dialogs.asked.back().second(i + 1 < std::size(asked));
        if (i + 1 == std::size(asked)) break;  // a no: the rest of the minute asks nothing
        ASSERT_TRUE(c->answer);
        EXPECT_EQ(c->answer->value["code"], 0) << c->answer->error << c->answer->value.dump();
        EXPECT_TRUE(stdfs::exists(o.home + "/copy" + std::to_string(i) + "/.git"));
    }
}

// The question names the folder the clone makes: ".." and "." resolved, the path whole however
// long, and the clone makes that very folder.
TEST(GitClone, TheQuestionNamesTheFolderTheCloneMakesWhole) {
    Outside o;
    const std::string long_name = "Imported from the old notes app, sorted by year and then by the month of";
    ASSERT_EQ(long_name.size(), 72u);
    stdfs::create_directories(o.home + "/web/docs/" + long_name);
    stdfs::create_directories(o.home + "/node_modules");
    const std::string target = "web/docs/" + long_name + "/../../../node_modules/./leftpad";
    auto c = o.clone("app", target);
    ASSERT_EQ(o.dialogs.asked.size(), 1u) << (c->answer ? c->answer->error : "");
    EXPECT_EQ(o.dialogs.asked[0].first.second_subject, "\"" + o.home + "/node_modules/leftpad\"");
    o.dialogs.asked[0].second(true);
    ASSERT_TRUE(c->answer);
    EXPECT_EQ(c->answer->value["code"], 0) << c->answer->error << c->answer->value.dump();
    EXPECT_TRUE(stdfs::exists(o.home + "/node_modules/leftpad/.git"));

    // A long folder and a long name are shown whole, never cut.
    const std::string deep = o.home + "/web/docs/" + long_name + "/" + long_name + " copy";
    auto whole = rizu::clone_question("app", deep);
    EXPECT_EQ(whole.second_subject, "\"" + deep + "\"");
    // A folder on the way that is not there: nothing to resolve, and nothing asked.
    auto missing = o.clone("app", "web/none/../copy");
    ASSERT_TRUE(missing->answer);
    EXPECT_EQ(missing->answer->error.rfind("git call refused: ", 0), 0u) << missing->answer->error;
    EXPECT_EQ(o.dialogs.asked.size(), 1u);
}

// A clone makes the folder its question named, or nothing: a folder on the way that became a
// link, or another folder, after the question refuses the clone.
TEST(GitClone, TheCloneLandsOnlyInTheFolderItsQuestionNamed) {
    struct Case {
        const char* name;
        const char* change;  // run in web/docs/import while the question shows
    };
    const Case cases[] = {
        {"a link", "mv assets old-assets; ln -s ../../src/node_modules assets"},
        {"another folder", "mv assets old-assets; mkdir assets"},
        {"a link above", "cd ..; mv import old-import; ln -s ../src import; mkdir -p ../src/assets"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Outside o;
        const std::string import = o.home + "/web/docs/import";
        stdfs::create_directories(import + "/assets");
        stdfs::create_directories(o.home + "/web/src/node_modules");
        auto c = o.clone("app", "web/docs/import/assets/leftpad");
        ASSERT_EQ(o.dialogs.asked.size(), 1u) << (c->answer ? c->answer->error : "");
        EXPECT_EQ(o.dialogs.asked[0].first.second_subject, "\"" + import + "/assets/leftpad\"");
        rizu::testing::sh(std::string("cd \"$1\"; ") + k.change, {import});
        o.dialogs.asked[0].second(true);
        ASSERT_TRUE(c->answer);
        EXPECT_EQ(c->answer->error.rfind("git call refused: ", 0), 0u) << c->answer->error << c->answer->value.dump();
        for (const char* place : {"/web/src/node_modules/leftpad", "/web/src/assets/leftpad", "/web/docs/import/assets/leftpad"})
            EXPECT_FALSE(stdfs::exists(o.home + place)) << place;
    }
}

// A local address is a repository's folder or a bundle file, judged where git reads it: a file
// that sends git to a repository elsewhere is refused before any question.
TEST(GitClone, ALocalAddressIsARepositoryOrABundle) {
    Outside o;
    const std::string docs = o.home + "/docs", gitdir = "gitdir: " + o.secret + "/.git\n";
    stdfs::create_directories(docs + "/worktree");
    rizu::testing::sh("cd \"$1\"; printf '%s' \"$2\" > handbook.md; printf '%s' \"$2\" > imported.git; "
                      "printf '%s' \"$2\" > worktree/.git; echo '# Notes, no repository' > notes.md; "
                      "git -C \"$3\" bundle create -q \"$1/app.bundle\" main; cp app.bundle backup.bundle; "
                      "printf 'x' >> notes.md",
                      {docs, gitdir, o.inside});
    const std::string refused[] = {
        "docs/handbook.md", "file://" + docs + "/handbook.md", "docs/imported", docs + "/imported",
        "docs/worktree", "docs/notes.md", "docs/nothing-here",
    };
    for (const std::string& address : refused) {
        SCOPED_TRACE(address);
        auto c = o.clone(address, "docs/copy");
        ASSERT_TRUE(c->answer) << "asked about " << address;
        EXPECT_EQ(c->answer->error.rfind("git call refused: ", 0), 0u) << c->answer->error;
    }
    EXPECT_TRUE(o.dialogs.asked.empty());
    EXPECT_FALSE(stdfs::exists(docs + "/copy"));

    // A bundle, named whole or without its ".bundle", is asked about and cloned.
    const std::string asked[] = {"docs/app.bundle", "docs/backup"};
    for (std::size_t i = 0; i < std::size(asked); ++i) {
        SCOPED_TRACE(asked[i]);
        auto c = o.clone(asked[i], "docs/copy" + std::to_string(i));
        ASSERT_EQ(o.dialogs.asked.size(), i + 1) << (c->answer ? c->answer->error : "");
        o.dialogs.asked.back().second(true);
        ASSERT_TRUE(c->answer);
        EXPECT_EQ(c->answer->value["code"], 0) << c->answer->error << c->answer->value.dump();
        EXPECT_TRUE(stdfs::exists(docs + "/copy" + std::to_string(i) + "/.git"));
    }
}

// The question shows the server git contacts whole, after the user's own url.<base>.insteadOf
// rules; a rule that sends the page's address to another server, or signs in as the user (a
// token in the rule), refuses the clone before any question.
TEST(GitClone, TheQuestionShowsTheServerGitContacts) {
    const std::string host = "git.corp.example." + std::string(120, 'a') + ".pages.example";
    const auto q = rizu::clone_question("https://" + host + "/acme/" + std::string(80, 'p') + "/handbook.git", "/home/ana/h");
    EXPECT_EQ(q.subject.rfind("\"https://" + host + "/", 0), 0u) << q.subject;
    EXPECT_NE(q.subject.find("handbook.git\""), std::string::npos) << q.subject;
    EXPECT_EQ(rizu::clone_question("git@" + host + ":acme/h.git", "/x").subject, "\"git@" + host + ":acme/h.git\"");

    Source s;
    const std::string user = s.tmp.at("user");
    rizu::testing::ScopedEnv home("HOME", user.c_str()), config("XDG_CONFIG_HOME", (user + "/.config").c_str());
    rizu::testing::sh("mkdir -p \"$1\"; cd \"$1\"; "
                      "git config --global url.https://oauth2:T0k3n@git.corp.example.insteadOf https://git.corp.example; "
                      "git config --global url.gh:.insteadOf https://github.example/; "
                      "git config --global url.https://mirror.example/kept/.insteadOf https://mirror.example/old/",
                      {user});
    for (const std::string address : {"https://git.corp.example.pages.example/acme/handbook.git",
                                      "https://git.corp.example/acme/handbook.git", "https://github.example/acme/h.git"}) {
        SCOPED_TRACE(address);
        auto c = start_clone(*s.registry, address, s.tmp.at("copy"));
        ASSERT_TRUE(c->answer);
        EXPECT_EQ(c->answer->error.rfind("git call refused: ", 0), 0u) << c->answer->error;
        EXPECT_EQ(c->answer->error.find("T0k3n"), std::string::npos) << c->answer->error;
    }
    EXPECT_TRUE(s.dialogs.asked.empty());
    // A rule that keeps the server: asked about, showing the address git uses.
    start_clone(*s.registry, "https://mirror.example/old/h.git", s.tmp.at("copy"));
    ASSERT_EQ(s.dialogs.asked.size(), 1u);
    EXPECT_EQ(s.dialogs.asked[0].first.subject, "\"https://mirror.example/kept/h.git\"");
    EXPECT_FALSE(stdfs::exists(s.tmp.at("copy")));
}

}  // namespace
