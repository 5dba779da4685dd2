// No answer of git gives the page a credential: every address in what git says loses its user
// part, password and query, in every spelling git prints; everything else stays as it was.
#include "git/git_programs.hpp"
#include "git/git_trust.hpp"
#include "git/shown_addresses.hpp"
#include "services/services.hpp"
#include "services_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using rizu::Answer;
using rizu::json;
using rizu::shell::without_credentials;
using rizu::testing::ScopedEnv;
using rizu::testing::sh;
using rizu::testing::TempDir;
using namespace std::string_literals;

TEST(GitAddresses, CredentialsLeaveEveryAddress) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        // The origin as get-url prints it: typed in .git/config, or rewritten by url.*.insteadOf.
        {"https://bob:s3cr3t@host/team/site.git\n", "https://host/team/site.git\n"},
        {"https://x-access-token:ghs_T0k3n@code.example.org/acme/app.git\n", "https://code.example.org/acme/app.git\n"},
        {"https://ghp_T0k3n@host/a.git", "https://host/a.git"},
        {"http://:pw@127.0.0.1:8080/a.git", "http://127.0.0.1:8080/a.git"},
        {"HTTPS://u:p@Host", "HTTPS://Host"},
        // A password holding '@', '?' or ':' goes whole.
        {"https://u:p@ss@host/a", "https://host/a"},
        {"https://u:pa?ss#x@host/a", "https://host/a"},
        {"https://oauth2:a:b:c@gitlab.example/g/p.git", "https://gitlab.example/g/p.git"},
        // Tokens in the query, and fragments.
        {"https://host/a.git?access_token=T1", "https://host/a.git"},
        {"https://host/a.git?private_token=T2&x=1#frag", "https://host/a.git"},
        {"https://u:p@host/a.git?t=T3", "https://host/a.git"},
        // git's messages, with the closing quote kept.
        {"fatal: unable to access 'https://127.0.0.1:9/team/site.git?private_token=Q/': Failed to connect\n",
         "fatal: unable to access 'https://127.0.0.1:9/team/site.git': Failed to connect\n"},
        {"fatal: repository 'https://bob:T@host/x/' not found\n", "fatal: repository 'https://host/x/' not found\n"},
        {"From https://x-access-token:T@host/acme/app\n * branch main -> FETCH_HEAD\n",
         "From https://host/acme/app\n * branch main -> FETCH_HEAD\n"},
        {"To https://u:T@host/a.git\n   1234567..89abcde  main -> main\n", "To https://host/a.git\n   1234567..89abcde  main -> main\n"},
        {"remote: see https://u:T@mirror/x?sig=S\r\nremote: done\r\n", "remote: see https://mirror/x\r\nremote: done\r\n"},
        {"error: failed to push some refs to \"https://u:T@host/a\"", "error: failed to push some refs to \"https://host/a\""},
        {"<https://u:T@a/b?c=d>(https://e:F@g/h)", "<https://a/b>(https://g/h)"},
        {"two: https://a:1@x/ and git://b:2@y/z", "two: https://x/ and git://y/z"},
        // ssh: a bare login name stays, a password never.
        {"ssh://git@host:2222/org/repo.git", "ssh://git@host:2222/org/repo.git"},
        {"git+ssh://deploy@host/org/repo.git", "git+ssh://deploy@host/org/repo.git"},
        {"ssh://git:pw@host/org/repo.git", "ssh://host/org/repo.git"},
        {"ssh://host/x?key=K", "ssh://host/x"},
        // Left as they are: plain addresses, scp-like ones, paths, names and e-mail addresses.
        {"https://host/team/site.git\n", "https://host/team/site.git\n"},
        {"http://[::1]:8080/a.git", "http://[::1]:8080/a.git"},
        {"git@github.example:org/repo.git\n", "git@github.example:org/repo.git\n"},
        {"file:///home/ann/back@up/repo.git", "file:///home/ann/back@up/repo.git"},
        {"/home/ann/work/repo\n", "/home/ann/work/repo\n"},
        {"0123abcd|Fix https handling|Ann Lee|ann@example.org|1700000000\n",
         "0123abcd|Fix https handling|Ann Lee|ann@example.org|1700000000\n"},
        {"Ann <ann@example.org>", "Ann <ann@example.org>"},
        {"M  notes.md\0?? a@b.md\0"s, "M  notes.md\0?? a@b.md\0"s},
        {"odd ://u:p@x and 1://y", "odd ://u:p@x and 1://y"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(without_credentials(c.in), c.out) << c.in;
}

// A port on this computer that refuses every connection: bound, so nothing else takes it, and
// never listening. git's messages then name the address it tried.
struct RefusingPort {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    RefusingPort() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port = ntohs(a.sin_port);
    }
    ~RefusingPort() { ::close(fd); }
};

// The user's own origins, each with a credential in another spelling: a token the user's
// url.*.insteadOf adds to every address of a host (the common recipe for private modules), a user
// name and password in .git/config, and a token in the query. Every step the page may send in
// those trusted repositories, answered or refused, streamed or not, shows the origin by its
// address alone.
TEST(GitAddresses, NoAnswerOrProgressGivesThePageACredential) {
    TempDir tmp;
    const std::string root = std::filesystem::canonical(tmp.path).string(), home = root + "/home", work = root + "/work";
    RefusingPort closed;
    ASSERT_NE(closed.port, 0);
    const std::string loop = "http://127.0.0.1:" + std::to_string(closed.port);
    const std::vector<std::string> tokens = {"T0k3n-insteadOf", "T0k3n-password", "T0k3n-query"};
    ScopedEnv home_env("HOME", home.c_str()), config_env("XDG_CONFIG_HOME", (home + "/.config").c_str());
    sh("mkdir -p \"$1\"; git config --global \"url.$2.insteadOf\" https://code.example.org/", {home, 
       "http://x-access-token:" + tokens[0] + "@127.0.0.1:" + std::to_string(closed.port) + "/"});
    struct Repo {
        std::string name, origin, shown;
    };
    const std::vector<Repo> repos = {
        {"app", "https://code.example.org/acme/app.git", loop + "/acme/app.git\n"},
        {"site", "http://bob:" + tokens[1] + "@127.0.0.1:" + std::to_string(closed.port) + "/team/site.git",
         loop + "/team/site.git\n"},
        {"query", loop + "/team/q.git?private_token=" + tokens[2], loop + "/team/q.git\n"},
    };
    auto trust = std::make_shared<rizu::shell::RepoTrust>();
    for (const Repo& r : repos) {
        sh("git init -q -b main \"$1\"; cd \"$1\"; echo '# Notes' > notes.md; git add notes.md; "
           "git -c user.name=u -c user.email=u@u commit -qm first; git remote add origin \"$2\"",
           {work + "/" + r.name, r.origin});
        ASSERT_TRUE(trust->trust(work + "/" + r.name));
    }

    std::mutex mutex;
    std::vector<std::string> streamed;
    rizu::ServiceEnv env;
    env.emit = [&](const std::string&, const json& payload) {
        std::lock_guard lock(mutex);
        streamed.push_back(payload.dump());
    };
    env.file_scope = std::make_shared<rizu::fs::FileScope>();
    env.file_scope->grant_folder(work);
    env.repo_trust = trust;
    env.dialogs = rizu::testing::saying_yes();
    auto registry = rizu::make_service_registry(env);

    const std::vector<std::vector<std::string>> steps = {
        {"remote"},         {"remote", "get-url", "origin"}, {"fetch", "origin"}, {"fetch"},
        {"pull", "--no-rebase", "origin", "main"}, {"pull", "--no-rebase"}, {"push", "origin", "main"}, {"push"},
    };
    int n = 0;
    for (const Repo& r : repos) {
        for (const auto& args : steps) {
            for (const bool stream : {false, true}) {
                json options = {{"cwd", work + "/" + r.name}, {"env", {{"LC_ALL", "C"}}}};
                if (stream) options["streamId"] = "s" + std::to_string(++n);
                const Answer a = rizu::testing::call(*registry, "plugin:shell|execute",
                                                     {{"program", "git"}, {"args", args}, {"options", options}});
                const std::string said = a.ok ? a.value.dump() : a.error;
                SCOPED_TRACE(r.name + ": " + json(args).dump() + " answered " + said);
                for (const std::string& t : tokens) EXPECT_EQ(said.find(t), std::string::npos) << t;
                ASSERT_TRUE(a.ok);
                if (args[0] == "remote" && args.size() > 1) EXPECT_EQ(a.value["stdout"], r.shown);
                if (args[0] == "fetch") EXPECT_NE(a.value["stderr"].get<std::string>().find(loop), std::string::npos);
            }
        }
    }
    std::lock_guard lock(mutex);
    EXPECT_FALSE(streamed.empty());
    for (const std::string& e : streamed) {
        for (const std::string& t : tokens) EXPECT_EQ(e.find(t), std::string::npos) << e;
    }
}

}  // namespace

namespace history {

// The history line as the interface reads it: the id from the front, the time, e-mail and name
// from the end, the subject between (a "|" in it stays there).
struct Entry {
    std::string id, subject, name, email, time;
    bool operator==(const Entry&) const = default;
};
std::vector<Entry> parsed(const std::string& out) {
    std::vector<Entry> entries;
    for (const std::string& line : rizu::shell::cut_at(out, '\n')) {
        std::vector<std::string> f = rizu::shell::cut_at(line, '|');
        if (!line.empty() && line.back() == '|') f.emplace_back();
        if (f.size() < 5) continue;
        std::string subject = f[1];
        for (std::size_t k = 2; k + 3 < f.size(); ++k) subject += "|" + f[k];
        entries.push_back({f[0], subject, f[f.size() - 3], f[f.size() - 2], f.back()});
    }
    return entries;
}

}  // namespace history

// The history shows the repository's own text as git wrote it: links in subjects (a query, a
// fragment, a bare host, an '@'), names and e-mail addresses, every field in its place.
TEST(GitAddresses, TheHistoryListsEveryCommitAsWritten) {
    TempDir tmp;
    const std::string repo = std::filesystem::canonical(tmp.path).string() + "/notes";
    const std::vector<std::string> subjects = {
        "First notes",
        "See https://example.org/search?q=rizu&lang=en#top for details",
        "Docs moved to https://docs.example.org",
        "Fix the install link (see https://example.org/docs/install#linux)",
        "Mid-subject https://example.org/x?y=1 then words",
        "Thanks to https://example.org/@ann for https://ann@example.org",
        "Pipes | https://example.org/a|b?c=d|e stay",
    };
    sh("git init -q -b main \"$1\"", {repo});
    for (const std::string& s : subjects)
        sh("cd \"$1\"; echo \"$2\" >> notes.md; git add -A; "
           "git -c user.name='Ann Lee' -c user.email=ann@example.org commit -qm \"$2\"",
           {repo, s});
    auto trust = std::make_shared<rizu::shell::RepoTrust>();
    ASSERT_TRUE(trust->trust(repo));
    auto registry = rizu::testing::registry_reaching({repo}, trust);

    const Answer log = rizu::testing::run_git(
        *registry, {"log", "--no-show-signature", "--max-count=50", "--pretty=format:%H|%s|%an|%ae|%at"}, repo);
    ASSERT_TRUE(log.ok) << log.error;
    const std::vector<history::Entry> entries = history::parsed(log.value["stdout"].get<std::string>());
    ASSERT_EQ(entries.size(), subjects.size()) << log.value["stdout"];
    for (std::size_t k = 0; k < subjects.size(); ++k) {
        const history::Entry& e = entries[subjects.size() - 1 - k];
        EXPECT_EQ(e.subject, subjects[k]);
        EXPECT_EQ(e.id.size(), 40u) << e.id;
        EXPECT_EQ(e.name, "Ann Lee");
        EXPECT_EQ(e.email, "ann@example.org");
        EXPECT_FALSE(e.time.empty());
    }
}
