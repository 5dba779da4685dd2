#include "core/encoding.hpp"
#include "services/fs_service.hpp"
#include "services/services.hpp"
#include "services/shell_service.hpp"
#include "services_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <fstream>
#include <optional>
#include <random>
#include <thread>
#include <vector>
#include <algorithm>

namespace {

using rizu::Answer;
using rizu::json;
namespace stdfs = std::filesystem;

using rizu::testing::call;
using rizu::testing::slurp;

class FsService : public ::testing::Test {
protected:
    void SetUp() override { router_ = rizu::testing::registry_reaching({dir_.string()}); }
    std::string at(const std::string& name) const { return tmp_.at(name); }
    Answer fs(const std::string& cmd, json args) { return call(*router_, "plugin:fs|" + cmd, std::move(args)); }

    rizu::testing::TempDir tmp_;
    const stdfs::path& dir_ = tmp_.path;
    std::unique_ptr<rizu::CommandRegistry> router_;
};

TEST_F(FsService, TextAndBytesRoundTrip) {
    const std::string text = "# Überschrift\n\nZeile 2 — ✓\n";
    ASSERT_TRUE(fs("write_text_file", {{"path", at("a.md")}, {"contents", text}}).ok);
    Answer back = fs("read_text_file", {{"path", at("a.md")}});
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.value, text);

    std::string bytes;
    for (int i = 0; i < 256 * 3 + 1; ++i) bytes.push_back(static_cast<char>(i * 7));
    ASSERT_TRUE(fs("write_file", {{"path", at("b.png")}, {"data", rizu::base64_encode(bytes)}}).ok);
    EXPECT_EQ(slurp(dir_ / "b.png"), bytes);
    Answer raw = fs("read_file", {{"path", at("b.png")}});
    ASSERT_TRUE(raw.ok) << raw.error;
    EXPECT_EQ(rizu::base64_decode(raw.value.get<std::string>()), bytes);

    // A file that is not UTF-8 text is refused as text (a save of a lossy copy would damage it).
    std::ofstream(dir_ / "latin1.txt", std::ios::binary) << "caf\xE9";
    EXPECT_EQ(fs("read_text_file", {{"path", at("latin1.txt")}}).error,
              "failed to read \"" + at("latin1.txt") + "\" as text: not UTF-8 text");

    // Replacing keeps the file's permission bits and leaves no temporary file behind.
    ::chmod(at("a.md").c_str(), 0640);
    ASSERT_TRUE(fs("write_text_file", {{"path", at("a.md")}, {"contents", "new"}}).ok);
    EXPECT_EQ(slurp(dir_ / "a.md"), "new");
    struct stat st {};
    ::stat(at("a.md").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir_), {}), 3);
}

// Calls on the binary road: the bytes of write_file come as the body, read_file answers raw
// bytes, and the path is judged as on the message channel.
TEST_F(FsService, BinaryRoadCarriesRawBytes) {
    auto binary = [&](const std::string& cmd, json args, std::string body = {}) {
        rizu::InvokeArgs a{std::move(args), false, true, std::move(body)};
        Answer out = Answer::failure("no answer");
        router_->invoke("main", "plugin:fs|" + cmd, std::move(a), [&](Answer r) { out = std::move(r); });
        return out;
    };
    std::string bytes("\xFF\xFE\x00\xC3(\x80", 6);  // not UTF-8, with a NUL inside
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 31));
    for (const std::string& content : {bytes, std::string()}) {
        Answer wrote = binary("write_file", {{"path", at("raw.png")}}, content);
        ASSERT_TRUE(wrote.ok) << wrote.error;
        const json info = fs("stat", {{"path", at("raw.png")}}).value;  // the write answers the file it wrote
        EXPECT_EQ(wrote.value, (json{{"fileId", info["fileId"]}, {"size", content.size()}, {"mtime", info["mtime"]}}));
        EXPECT_EQ(slurp(dir_ / "raw.png"), content);
        Answer back = binary("read_file", {{"path", at("raw.png")}});
        ASSERT_TRUE(back.ok && back.bytes) << back.error;
        EXPECT_EQ(*back.bytes, content);
    }
    // Other commands answer JSON as usual; bad paths fail as usual.
    EXPECT_EQ(binary("exists", {{"path", at("raw.png")}}).value, true);
    EXPECT_EQ(binary("read_file", {{"path", "relative.bin"}}).error, "path must be absolute: \"relative.bin\"");
    EXPECT_EQ(binary("write_file", json::object(), bytes).error,
              "invalid args `path` for command `write_file`: command write_file missing required key path");
}

TEST_F(FsService, WriteThroughSymlinkReplacesTheTargetNotTheLink) {
    std::ofstream(dir_ / "real.md") << "old";
    stdfs::create_symlink(dir_ / "real.md", dir_ / "link.md");
    ASSERT_TRUE(fs("write_text_file", {{"path", at("link.md")}, {"contents", "new"}}).ok);
    EXPECT_TRUE(stdfs::is_symlink(dir_ / "link.md"));
    EXPECT_EQ(slurp(dir_ / "real.md"), "new");
}

TEST_F(FsService, SecretsGetTheModeAskedForWhateverTheUmask) {
    const mode_t old_umask = ::umask(022);
    auto mode_of = [](const stdfs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    };
    ASSERT_TRUE(fs("mkdir", {{"path", at("conf/private")}, {"recursive", true}, {"mode", 0700}}).ok);
    EXPECT_EQ(mode_of(dir_ / "conf" / "private"), 0700u);
    ASSERT_TRUE(fs("write_text_file", {{"path", at("conf/private/key.txt")}, {"contents", "K=1"}, {"mode", 0600}}).ok);
    EXPECT_EQ(mode_of(dir_ / "conf" / "private" / "key.txt"), 0600u);
    // A file already there keeps its own bits: the mode is for what the call creates.
    std::ofstream(dir_ / "old.txt") << "K=0";
    ::chmod((dir_ / "old.txt").c_str(), 0644);
    ASSERT_TRUE(fs("write_text_file", {{"path", at("old.txt")}, {"contents", "K=2"}, {"mode", 0600}}).ok);
    EXPECT_EQ(mode_of(dir_ / "old.txt"), 0644u);
    // Without a mode a new file follows the umask as before.
    ASSERT_TRUE(fs("write_text_file", {{"path", at("plain.md")}, {"contents", "x"}}).ok);
    EXPECT_EQ(mode_of(dir_ / "plain.md"), 0644u);
    EXPECT_FALSE(fs("write_text_file", {{"path", at("bad.txt")}, {"contents", "x"}, {"mode", 01777}}).ok);
    EXPECT_FALSE(fs("mkdir", {{"path", at("bad")}, {"mode", "0700"}}).ok);
    ::umask(old_umask);
}

// The page makes no program: no file it writes gets an execute bit; one that had it keeps it.
TEST_F(FsService, NoFileIsMadeExecutable) {
    for (int mode : {0755, 0700, 0644 | 0100, 0640 | 0010, 0600 | 0001}) {
        Answer a = fs("write_text_file", {{"path", at("hook.md")}, {"contents", "#!/bin/sh\n"}, {"mode", mode}});
        EXPECT_FALSE(a.ok) << std::oct << mode;
        EXPECT_NE(a.error.find("a file is never made executable"), std::string::npos) << a.error;
        EXPECT_FALSE(stdfs::exists(dir_ / "hook.md")) << std::oct << mode;
    }
    std::ofstream(dir_ / "tool.md") << "old";
    ::chmod((dir_ / "tool.md").c_str(), 0755);
    ASSERT_TRUE(fs("write_text_file", {{"path", at("tool.md")}, {"contents", "new"}}).ok);
    struct stat st {};
    ::stat((dir_ / "tool.md").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(fs("mkdir", {{"path", at("private")}, {"mode", 0700}}).ok);  // folders need theirs
}

TEST_F(FsService, FailedWriteLeavesTheOldFileIntact) {
    std::ofstream(dir_ / "doc.md") << "precious";

    // The disk fills up half way through: the write fails, the old text stays, no litter.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small{4096, old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    Answer a = fs("write_text_file", {{"path", at("doc.md")}, {"contents", std::string(100000, 'x')}});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.error.find(at("doc.md")), std::string::npos) << a.error;
    EXPECT_NE(a.error.find("File too large"), std::string::npos) << a.error;
    EXPECT_EQ(slurp(dir_ / "doc.md"), "precious");
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir_), {}), 1);

    // Undecodable bytes are refused before anything is touched.
    Answer bad = fs("write_file", {{"path", at("doc.md")}, {"data", "not base64!"}});
    EXPECT_EQ(bad.error, "invalid args `data` for command `write_file`: invalid base64 data");
    EXPECT_EQ(slurp(dir_ / "doc.md"), "precious");

    // A read-only file is not replaced behind the user's back (root may write anyway).
    if (::geteuid() != 0) {
        ::chmod(at("doc.md").c_str(), 0444);
        EXPECT_FALSE(fs("write_text_file", {{"path", at("doc.md")}, {"contents", "x"}}).ok);
        EXPECT_EQ(slurp(dir_ / "doc.md"), "precious");
    }
}

TEST_F(FsService, ErrorsNameThePathAndTheReason) {
    std::ofstream(dir_ / "file") << "x";
    struct Case {
        const char* cmd;
        json args;
        std::string expected;
    };
    const Case cases[] = {
        {"write_text_file", {{"path", at("file/child.md")}, {"contents", "x"}},
         "failed to write \"" + at("file/child.md") + "\": Not a directory"},
        {"read_text_file", {{"path", at("missing.md")}},
         "failed to open \"" + at("missing.md") + "\": No such file or directory"},
        {"read_file", {{"path", dir_.string()}}, "failed to read \"" + dir_.string() + "\": Is a directory"},
        {"mkdir", {{"path", at("a/b")}}, "failed to create directory \"" + at("a/b") + "\": No such file or directory"},
        {"remove", {{"path", at("none")}}, "failed to remove \"" + at("none") + "\": No such file or directory"},
        {"read_text_file", {{"path", "relative.md"}}, "path must be absolute: \"relative.md\""},
        {"read_text_file", json::object(),
         "invalid args `path` for command `read_text_file`: command read_text_file missing required key path"},
        {"open", {{"path", at("file")}}, "fs open is not supported; read or write whole files instead"},
        // No flow of the program renames, copies or cuts a file: the page does none of them.
        {"rename", {{"oldPath", at("file")}, {"newPath", at("b.md")}}, "fs rename is not supported; read or write whole files instead"},
        {"copy_file", {{"fromPath", at("file")}, {"toPath", at("b.md")}}, "fs copy_file is not supported; read or write whole files instead"},
        {"truncate", {{"path", at("file")}}, "fs truncate is not supported; read or write whole files instead"},
    };
    for (const auto& c : cases) {
        Answer a = fs(c.cmd, c.args);
        EXPECT_FALSE(a.ok) << c.cmd;
        EXPECT_EQ(a.error, c.expected) << c.cmd;
    }
}

// What read_text_file says about files that cannot be opened as text: the reason is in the error.
TEST_F(FsService, ReadTextFileSaysWhyAFileIsNotText) {
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    std::ofstream(dir_ / "picture.md", std::ios::binary) << png;
    std::ofstream(dir_ / "utf16.txt", std::ios::binary) << std::string("\xFF\xFE#\0 \0", 6);
    std::ofstream(dir_ / "nul.md", std::ios::binary) << std::string("text\0more", 9);
    std::ofstream(dir_ / "bom.md", std::ios::binary) << "\xEF\xBB\xBF# T\xC3\xADtulo \xF0\x9F\x9A\x80\n";
    std::ofstream(dir_ / "empty.md");
    struct Case {
        std::string name;
        std::string error;  // empty: read as text
    };
    const Case cases[] = {
        {"picture.md", "failed to read \"" + at("picture.md") + "\" as text: not a text file"},
        {"utf16.txt", "failed to read \"" + at("utf16.txt") + "\" as text: not a text file"},
        {"nul.md", "failed to read \"" + at("nul.md") + "\" as text: not a text file"},
        {"missing.md", "failed to open \"" + at("missing.md") + "\": No such file or directory"},
        {"bom.md", ""},
        {"empty.md", ""},
    };
    for (const auto& c : cases) {
        Answer a = fs("read_text_file", {{"path", at(c.name)}});
        EXPECT_EQ(a.ok, c.error.empty()) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(a.value, slurp(dir_ / c.name)) << c.name;
        } else {
            EXPECT_EQ(a.error, c.error) << c.name;
        }
    }
    if (::geteuid() != 0) {  // root reads whatever the mode says
        std::ofstream(dir_ / "locked.md") << "secret";
        ::chmod(at("locked.md").c_str(), 0);
        EXPECT_EQ(fs("read_text_file", {{"path", at("locked.md")}}).error,
                  "failed to open \"" + at("locked.md") + "\": Permission denied");
    }
}

TEST_F(FsService, FolderCommands) {
    ASSERT_TRUE(fs("mkdir", {{"path", at("notes/deep")}, {"recursive", true}}).ok);
    EXPECT_EQ(fs("exists", {{"path", at("notes/deep")}}).value, true);
    EXPECT_EQ(fs("exists", {{"path", at("nothing")}}).value, false);
    EXPECT_EQ(fs("exists", {{"path", at("file-as-dir/x")}}).value, false);

    std::ofstream(dir_ / "notes" / "a.md") << "abc";
    stdfs::create_symlink("a.md", dir_ / "notes" / "l.md");
    Answer list = fs("read_dir", {{"path", at("notes")}});
    ASSERT_TRUE(list.ok) << list.error;
    std::map<std::string, json> by_name;
    for (const auto& e : list.value) by_name[e["name"]] = e;
    EXPECT_EQ(by_name["deep"], (json{{"name", "deep"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}}));
    json file = by_name["a.md"];
    ASSERT_TRUE(file["mtime"].is_number_integer());
    file.erase("mtime");
    // Which file it is, as stat names it: a note's file is known again after a move.
    EXPECT_EQ(file["fileId"], fs("stat", {{"path", at("notes/a.md")}}).value["fileId"]);
    file.erase("fileId");
    EXPECT_EQ(file, (json{{"name", "a.md"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}, {"size", 3}}));
    EXPECT_EQ(by_name["l.md"]["isSymlink"], true);

    Answer st = fs("stat", {{"path", at("notes/a.md")}});
    EXPECT_EQ(st.value["size"], 3);
    EXPECT_EQ(st.value["isFile"], true);
    EXPECT_EQ(fs("lstat", {{"path", at("notes/l.md")}}).value["isSymlink"], true);
    EXPECT_EQ(fs("stat", {{"path", at("notes/l.md")}}).value["isFile"], true);

    ASSERT_TRUE(fs("write_text_file", {{"path", at("moved.md")}, {"contents", "abc"}}).ok);

    // One document file at a time; a folder stays, whatever is asked.
    EXPECT_FALSE(fs("remove", {{"path", at("notes")}, {"recursive", true}}).ok);
    ASSERT_TRUE(fs("remove", {{"path", at("moved.md")}}).ok);
    EXPECT_FALSE(stdfs::exists(dir_ / "moved.md"));
    EXPECT_EQ(slurp(dir_ / "notes" / "a.md"), "abc");
}

// A save names the file it expects to replace (as the page last saw it); another program's
// change or replacement since then is never written over: nothing is written and the answer
// says so. A file that is gone is written again.
TEST_F(FsService, ASaveNeverReplacesAnotherProgramsChange) {
    const std::string doc = at("doc.md");
    {
        rizu::ServiceEnv env;  // the document the user opened, which may have a second name
        env.file_scope = std::make_shared<rizu::fs::FileScope>();
        env.file_scope->grant_file(doc);
        router_ = rizu::make_service_registry(std::move(env));
    }
    auto seen = [&] {
        json info = fs("stat", {{"path", doc}}).value;
        return json{{"fileId", info["fileId"]}, {"size", info["size"]}, {"mtime", info["mtime"]}};
    };
    auto theirs = [&](const std::string& text, bool replace) {
        if (!replace) {
            std::ofstream(doc, std::ios::app) << text;
            return;
        }
        std::ofstream(dir_ / "their-copy") << text;  // cp + mv, as another program saves
        stdfs::rename(dir_ / "their-copy", doc);
    };
    std::ofstream(doc) << "first\n";
    const std::string changed = "failed to write \"" + doc + "\": the file was changed on disk by another program";
    for (bool linked : {true, false}) {
        for (bool replace : {true, false}) {
            stdfs::remove(dir_ / "alias.md");
            if (linked) ::link(doc.c_str(), at("alias.md").c_str());  // the in-place road checks as well
            json expect = seen();
            Answer mine = fs("write_text_file", {{"path", doc}, {"contents", "mine\n"}, {"expect", expect}});
            ASSERT_TRUE(mine.ok) << mine.error;
            expect = seen();
            // The write answers the file it wrote, so the page need not look again (and perhaps
            // see another program's file put there meanwhile).
            EXPECT_EQ(mine.value, expect) << "linked " << linked;
            theirs("theirs\n", replace);
            const std::string on_disk = slurp(doc);
            Answer late = fs("write_text_file", {{"path", doc}, {"contents", "mine again\n"}, {"expect", expect}});
            EXPECT_EQ(late.error, changed) << "linked " << linked << " replace " << replace;
            EXPECT_EQ(slurp(doc), on_disk);
            rizu::InvokeArgs raw{{{"path", doc}, {"expect", expect}}, false, true, "raw mine\n"};
            Answer binary = Answer::failure("no answer");
            router_->invoke("main", "plugin:fs|write_file", std::move(raw), [&](Answer a) { binary = std::move(a); });
            EXPECT_EQ(binary.error, changed);
            EXPECT_EQ(slurp(doc), on_disk);
        }
    }
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir_), {}), 1);  // no temporary, no safe copy
    const json expect = seen();
    stdfs::remove(doc);
    ASSERT_TRUE(fs("write_text_file", {{"path", doc}, {"contents", "back\n"}, {"expect", expect}}).ok);
    EXPECT_EQ(slurp(doc), "back\n");
    EXPECT_FALSE(fs("write_text_file", {{"path", doc}, {"contents", "x"}, {"expect", "stale"}}).ok);
}

// Saves of one document with a check (the stamp of the file they expect to replace), as the page
// makes them; the save seam is cleared when it goes.
struct CheckedSave {
    CheckedSave(rizu::CommandRegistry& router, std::string doc) : router(router), doc(std::move(doc)) {}
    ~CheckedSave() { rizu::fs::save_seam = {}; }
    json stamp() const {
        json info = call(router, "plugin:fs|stat", {{"path", doc}}).value;
        return json{{"fileId", info["fileId"]}, {"size", info["size"]}, {"mtime", info["mtime"]}};
    }
    Answer save(const std::string& text, const json& expect) const {
        return call(router, "plugin:fs|write_text_file", {{"path", doc}, {"contents", text}, {"expect", expect}});
    }
    std::string changed() const { return "failed to write \"" + doc + "\": " + std::string(rizu::fs::kChangedOnDisk); }
    rizu::CommandRegistry& router;
    const std::string doc;
};

std::vector<std::string> names_in(const stdfs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using Clock = std::chrono::steady_clock;

// When each checked save was between "leaving" and "placed" (see the save seam): the only time its
// replace may leave the name without a whole file.
struct ReplaceWindows {
    ReplaceWindows() {
        rizu::fs::save_seam.at_step = [this](std::string_view step) {
            std::lock_guard<std::mutex> lock(mutex);
            if (step == "leaving") open = left = Clock::now();
            if (step == "last look") looked = Clock::now();
            if (step != "placed") return;
            if (open) windows.emplace_back(*open, Clock::now());
            open.reset();
        };
    }
    ~ReplaceWindows() { rizu::fs::save_seam.at_step = nullptr; }
    // The time from `from` to `to` meets one of the windows.
    bool meets(Clock::time_point from, Clock::time_point to) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(windows.begin(), windows.end(), [&](const auto& w) { return from <= w.second && w.first <= to; });
    }
    // When the last save began to replace the file, if it did since `forget`.
    std::optional<Clock::time_point> last_leaving() {
        std::lock_guard<std::mutex> lock(mutex);
        return left;
    }
    // When the last save began its last look at the old file's bytes, if it did since `forget`.
    std::optional<Clock::time_point> last_look() {
        std::lock_guard<std::mutex> lock(mutex);
        return looked;
    }
    void forget() {
        std::lock_guard<std::mutex> lock(mutex);
        left.reset();
        looked.reset();
    }
    std::mutex mutex;
    std::optional<Clock::time_point> open, left, looked;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> windows;
};

// Another program reads the document in a loop while it is saved `saves` times (2 MB each time, a
// text of its own each time): every read finds one of the texts whole, and a read that finds no
// file happened while a save was replacing it. Prints how often the name was found empty.
void read_while_saving(rizu::CommandRegistry& router, const std::string& doc, int saves) {
    auto text = [](int version) {
        char head[32];
        std::snprintf(head, sizeof head, "version %06d\n", version);
        std::string t(2 << 20, static_cast<char>('a' + version % 26));
        t.replace(0, std::strlen(head), head);
        return t.replace(t.size() - std::strlen(head), std::strlen(head), head);
    };
    CheckedSave s(router, doc);
    ReplaceWindows replacing;
    std::ofstream(doc) << text(0);
    json expect = s.stamp();
    std::atomic<bool> done{false};
    int reads = 0, cut = 0;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> missing;
    std::string first_cut;
    std::thread reader([&] {
        std::string got;
        std::vector<char> buf(1 << 20);
        while (!done) {
            const auto from = Clock::now();
            const int fd = ::open(doc.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                const auto to = Clock::now();
                if (errno == ENOENT) missing.emplace_back(from, to);
                else ADD_FAILURE() << "reading: " << std::strerror(errno);
                continue;
            }
            got.clear();
            for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) got.append(buf.data(), static_cast<std::size_t>(n));
            ::close(fd);
            ++reads;
            const int version = got.size() > 15 ? std::atoi(got.c_str() + 8) : -1;
            if (got != text(version)) {
                if (!cut++) first_cut = std::to_string(got.size()) + " bytes, beginning " + got.substr(0, 15);
            }
        }
    });
    for (int version = 1; version <= saves; ++version) {
        Answer a = s.save(text(version), expect);
        if (!a.ok) {
            ADD_FAILURE() << "save " << version << ": " << a.error;
            break;
        }
        expect = a.value;
    }
    done = true;
    reader.join();
    int outside = 0;
    for (const auto& [from, to] : missing) outside += !replacing.meets(from, to);
    std::cout << saves << " saves, " << reads << " whole reads, " << cut << " cut, name found empty " << missing.size()
              << " times (" << outside << " outside a replace)\n";
    EXPECT_EQ(cut, 0) << "a reader found a file that is neither text whole; the first: " << first_cut;
    EXPECT_EQ(outside, 0) << "the name was found empty while no save was replacing the file";
    EXPECT_EQ(slurp(doc), text(saves));
}

// Another program removes the document, or renames it away, during a save: at each of its steps
// (the seam), then at moments spread over a save, 30 times each. The save never fails for the
// missing file: afterwards the text is under the name (or, when the other program acted on the
// saved file itself, where that program left it), or the save said the file changed on disk,
// which the window asks about.
void remove_while_saving(rizu::CommandRegistry& router, const std::string& dir) {
    const std::string doc = dir + "/doc.md", moved = dir + "/moved.md";
    CheckedSave s(router, doc);
    auto fresh = [&] {
        for (const auto& e : stdfs::directory_iterator(dir)) stdfs::remove(e.path());
        std::ofstream(doc) << "the text as the page read it\n";
        struct timespec times[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
        ::utimensat(AT_FDCWD, doc.c_str(), times, 0);  // read a minute ago
        return s.stamp();
    };
    auto act = [&](bool rename_away) { return rename_away ? ::rename(doc.c_str(), moved.c_str()) == 0 : ::unlink(doc.c_str()) == 0; };
    // `may_be_ours`: a removal that may have come once the save was replacing the file.
    auto judge = [&](const Answer& a, const std::string& mine, bool rename_away, bool may_be_ours, const std::string& what) {
        if (!a.ok) {
            EXPECT_EQ(a.error, s.changed()) << what;
            return false;
        }
        const std::string now = stdfs::exists(doc) ? slurp(doc) : std::string("(no file)");
        if (now == mine) return true;
        const bool on_ours = rename_away ? stdfs::exists(moved) && slurp(moved) == mine : may_be_ours;
        EXPECT_TRUE(on_ours && !stdfs::exists(doc)) << what << ": the name holds " << now;
        return true;
    };

    for (bool rename_away : {false, true}) {
        for (std::string_view at : {"written", "checked", "leaving", "placed"}) {
            const json expect = fresh();
            bool acted = false;
            auto maybe_act = [&](std::string_view step) {
                if (step == at && !acted) acted = act(rename_away);
            };
            rizu::fs::save_seam.at_step = maybe_act;
            rizu::fs::save_seam.before_replace = [&](const std::string&) { maybe_act("checked"); };
            const std::string what = std::string(rename_away ? "renamed away" : "removed") + " at " + std::string(at);
            judge(s.save("mine\n", expect), "mine\n", rename_away, at == "placed", what);
            EXPECT_TRUE(acted) << what << ": the save took no such step";
        }
    }
    rizu::fs::save_seam.at_step = nullptr;
    rizu::fs::save_seam.before_replace = nullptr;

    std::vector<Clock::duration> took;
    for (int i = 0; i < 9; ++i) {
        const json expect = fresh();
        const auto start = Clock::now();
        ASSERT_TRUE(s.save("mine\n", expect).ok);
        took.push_back(Clock::now() - start);
    }
    std::sort(took.begin(), took.end());
    const auto span = took[took.size() / 2];
    ReplaceWindows replacing;
    for (bool rename_away : {false, true}) {
        const char* way = rename_away ? "renamed away" : "removed";
        int asked = 0;
        constexpr int kRounds = 30;
        for (int round = 0; round < kRounds; ++round) {
            const json expect = fresh();
            replacing.forget();
            const auto delay = span * round / kRounds;  // from the save's start to its end
            std::atomic<bool> go{false};
            bool acted = false;
            Clock::time_point start, acted_at;
            std::thread other([&] {
                while (!go) std::this_thread::yield();
                while (Clock::now() < start + delay) {
                }
                acted = act(rename_away);
                acted_at = Clock::now();
            });
            const std::string mine = "mine, round " + std::to_string(round) + "\n";
            start = Clock::now();
            go = true;
            Answer a = s.save(mine, expect);
            other.join();
            const auto leaving = replacing.last_leaving();
            asked += !judge(a, mine, rename_away, acted && leaving && acted_at > *leaving,
                            std::string(way) + ", round " + std::to_string(round));
        }
        std::cout << way << ": " << asked << " of " << kRounds << " saves asked\n";
    }
}

// The check and the replace are one step: whatever another program does under the name after the
// save looked at it (puts its own file there, writes to the file, puts a file where there was
// none) is kept, and the save says the file changed, as when the check itself saw it. A file
// removed meanwhile is written again, as one found missing.
TEST_F(FsService, WhatAnotherProgramPutsUnderTheNameDuringASaveIsKept) {
    const std::string doc = at("doc.md");
    CheckedSave s(*router_, doc);
    auto replace = [&] {
        std::ofstream(dir_ / "their-copy") << "their hour of work\n";  // cp + mv, as another program saves
        stdfs::rename(dir_ / "their-copy", doc);
    };
    struct Case {
        const char* what;
        bool there_at_check;
        std::function<void()> meanwhile;
        bool refused;
        std::string left;
    };
    const Case cases[] = {
        {"their file renamed over it", true, replace, true, "their hour of work\n"},
        {"their line added to it", true, [&] { std::ofstream(doc, std::ios::app) << "their line\n"; }, true,
         "before\ntheir line\n"},
        {"their file where there was none", false, replace, true, "their hour of work\n"},
        {"removed", true, [&] { stdfs::remove(doc); }, false, "mine\n"},
    };
    for (const Case& c : cases) {
        std::ofstream(doc) << "before\n";
        ::chmod(doc.c_str(), 0640);
        const json expect = s.stamp();
        if (!c.there_at_check) stdfs::remove(doc);
        rizu::fs::save_seam.before_replace = [&](const std::string& path) {
            EXPECT_EQ(path, doc);
            c.meanwhile();
        };
        Answer a = s.save("mine\n", expect);
        EXPECT_EQ(a.ok, !c.refused) << c.what << ": " << a.error;
        if (c.refused) EXPECT_EQ(a.error, s.changed()) << c.what;
        EXPECT_EQ(slurp(doc), c.left) << c.what;
        if (!c.refused) EXPECT_EQ(a.value, s.stamp()) << c.what;
        EXPECT_EQ(names_in(dir_), std::vector<std::string>{"doc.md"}) << c.what;  // no temporary left
        struct stat st {};
        ::stat(doc.c_str(), &st);
        if (!c.refused) EXPECT_EQ(st.st_mode & 0777, 0640u) << c.what;  // the mode the save saw
    }
}

// Where the rename takes no flags (exFAT and other FUSE file systems), a save with a check takes
// the plain rename as before: it writes through a link, keeps the mode, answers the file it wrote,
// refuses a change the check sees and writes a removed file again. The same holds with the
// exchange.
TEST_F(FsService, ASaveWithACheckWorksWithAndWithoutTheExchange) {
    const std::string real = at("real.md"), link = at("link.md");
    stdfs::create_symlink(real, link);
    CheckedSave s(*router_, link);
    for (bool plain : {false, true}) {
        rizu::fs::save_seam.plain_rename = plain;
        std::ofstream(real) << "old\n";
        ::chmod(real.c_str(), 0640);
        Answer a = s.save("new\n", s.stamp());
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.value, s.stamp());
        EXPECT_EQ(slurp(real), "new\n");
        EXPECT_TRUE(stdfs::is_symlink(link));
        struct stat st {};
        ::stat(real.c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "plain " << plain;

        const json expect = s.stamp();
        std::ofstream(real, std::ios::app) << "theirs\n";
        EXPECT_EQ(s.save("mine\n", expect).error, s.changed()) << "plain " << plain;
        EXPECT_EQ(slurp(real), "new\ntheirs\n");

        const json gone = s.stamp();
        stdfs::remove(real);
        ASSERT_TRUE(s.save("again\n", gone).ok) << "plain " << plain;
        EXPECT_EQ(slurp(real), "again\n");
        EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"link.md", "real.md"}));
    }
}

// A save where the rename cannot exchange never shows a reader a cut file.
TEST_F(FsService, AReaderFindsAWholeTextDuringSavesWithoutTheExchange) {
    rizu::fs::save_seam.plain_rename = true;
    read_while_saving(*router_, at("doc.md"), 200);
}

TEST_F(FsService, ASaveAfterTheFileWasRemovedOrRenamedAwayWritesIt) { remove_while_saving(*router_, dir_.string()); }

// A real file system without the exchange: an exFAT image mounted through FUSE (needs root, a
// loop device and exfat-fuse; skipped, saying why, where any of them is missing).
class FsNoExchange : public ::testing::Test {
protected:
    static std::optional<std::string> run(const std::vector<std::string>& argv) {
        try {
            auto out = rizu::shell::run_process(argv, std::nullopt, {});
            return out.code == 0 ? std::optional<std::string>(out.out) : std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting an exFAT image needs root";
        const std::string image = tmp_.at("exfat.img");
        { std::ofstream(image, std::ios::binary); }
        stdfs::resize_file(image, 32 << 20);  // room for a 2 MB document, its new text and the old held open
        stdfs::create_directory(mount_);
        if (!run({"mkfs.exfat", image})) GTEST_SKIP() << "mkfs.exfat (exfatprogs) failed or is missing";
        auto loop = run({"losetup", "-f", "--show", image});
        if (!loop || loop->empty()) GTEST_SKIP() << "no loop device could be set up";
        loop_ = loop->substr(0, loop->find_last_not_of('\n') + 1);
        if (!run({"mount.exfat-fuse", loop_, mount_})) GTEST_SKIP() << "mount.exfat-fuse could not mount " << loop_;
        mounted_ = true;
        router_ = rizu::testing::registry_reaching({mount_});
    }
    void TearDown() override {
        if (mounted_) run({"fusermount", "-u", mount_});
        if (!loop_.empty()) run({"losetup", "-d", loop_});
    }

    rizu::testing::TempDir tmp_;
    const std::string mount_ = tmp_.at("mnt");
    std::string loop_;
    bool mounted_ = false;
    std::unique_ptr<rizu::CommandRegistry> router_;
};

TEST_F(FsNoExchange, ASaveWithACheckWorksOnExfat) {
    const std::string doc = mount_ + "/doc.md";
    CheckedSave s(*router_, doc);
    std::ofstream(doc) << "old\n";
    Answer a = s.save("new\n", s.stamp());
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(slurp(doc), "new\n");
    const json expect = s.stamp();
    EXPECT_EQ(a.value, expect);
    std::ofstream(doc, std::ios::app) << "theirs\n";
    EXPECT_EQ(s.save("mine\n", expect).error, s.changed());
    EXPECT_EQ(slurp(doc), "new\ntheirs\n");
    EXPECT_EQ(names_in(mount_), std::vector<std::string>{"doc.md"});
}

TEST_F(FsNoExchange, AReaderFindsAWholeTextDuringSaves) { read_while_saving(*router_, mount_ + "/doc.md", 200); }

TEST_F(FsNoExchange, ASaveAfterTheFileWasRemovedOrRenamedAwayWritesIt) { remove_while_saving(*router_, mount_); }

// Another program writes the document while a save runs: it puts its own file over it, rewrites
// it in place or truncates and rewrites it, right between the save's check and its replace (the
// seam) and at random moments of the save. Whatever it wrote is never lost unless the save said
// the file changed on disk, and then it is still there, but for the two instants the README names
// (counted apart and printed). The file system keeps whole seconds, so a rewrite of the same size
// in the same second as the check is seen by its bytes alone.
TEST_F(FsNoExchange, AnotherProgramsWriteDuringASaveIsNeverLost) {
    const std::string doc = mount_ + "/doc.md", base = "the text as the page read it\n";
    CheckedSave s(*router_, doc);
    enum Way { Replace, Rewrite, Truncate };
    const std::pair<Way, const char*> ways[] = {{Replace, "replace"}, {Rewrite, "in-place rewrite"}, {Truncate, "truncate and rewrite"}};
    // Their text for round `round`: as long as the page's, so a rewrite keeps the size.
    auto theirs = [&](int round) {
        std::string t = "THEIRS " + std::to_string(round) + " ";
        return t + std::string(base.size() - t.size() - 1, '=') + "\n";
    };
    // False when there was nothing to write into (the name was empty at that moment). `began` and
    // `done`: when the write itself began and ended.
    auto write_theirs = [&](Way way, const std::string& text, Clock::time_point& began, Clock::time_point& done) {
        if (way == Replace) {
            std::ofstream(mount_ + "/their-copy") << text;  // cp + mv, as another program saves
            began = Clock::now();
            const bool moved = ::rename((mount_ + "/their-copy").c_str(), doc.c_str()) == 0;
            done = Clock::now();
            return moved;
        }
        const int fd = ::open(doc.c_str(), way == Rewrite ? O_WRONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        began = Clock::now();
        const bool wrote = ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
        done = Clock::now();
        ::close(fd);
        return wrote;
    };
    // The page's view: the file as read, `old` seconds ago (0: in the same second as the save).
    auto fresh = [&](int old) {
        for (const std::string& name : names_in(mount_)) stdfs::remove(mount_ + "/" + name);
        std::ofstream(doc) << base;
        if (old) {
            struct timespec times[2] = {{::time(nullptr) - old, 0}, {::time(nullptr) - old, 0}};
            ::utimensat(AT_FDCWD, doc.c_str(), times, 0);
        }
        return s.stamp();
    };
    // Their text is in the document, or, after a save that said "changed on disk", beside it.
    auto verdict = [&](const Answer& a, const std::string& text, bool wrote, const std::string& what) {
        const std::string kept_beside = s.changed() + "; the file found there is kept as \"";
        EXPECT_TRUE(a.ok || a.error == s.changed() || a.error.rfind(kept_beside, 0) == 0) << what << ": " << a.error;
        const std::string now = stdfs::exists(doc) ? slurp(doc) : std::string("(no file)");
        bool found = now.find(text) != std::string::npos;
        for (const std::string& name : names_in(mount_)) {
            if (name == "doc.md") continue;
            EXPECT_FALSE(a.ok) << what << ": left beside it after a save that went through: " << name;
            if (!a.ok && slurp(mount_ + "/" + name).find(text) != std::string::npos) found = true;
        }
        return found || !wrote;
    };

    for (const auto& [way, name] : ways) {
        for (int old : {0, 60}) {
            for (int round = 0; round < 5; ++round) {
                const json expect = fresh(old);
                rizu::fs::save_seam.before_replace = [&](const std::string&) {
                    Clock::time_point began, done;
                    write_theirs(way, theirs(round), began, done);
                };
                Answer a = s.save("mine\n", expect);
                EXPECT_EQ(a.error, s.changed()) << name << " in the seam, read " << old << " s before";
                EXPECT_TRUE(verdict(a, theirs(round), true, std::string(name) + " in the seam"))
                    << name << " in the seam: their text lost; the file holds " << slurp(doc);
            }
        }
    }
    rizu::fs::save_seam = {};

    // How long a save takes here, so that their writes fall before, during and after it.
    std::vector<std::chrono::nanoseconds> took;
    for (int i = 0; i < 15; ++i) {
        const json expect = fresh(60);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(s.save("mine\n", expect).ok);
        took.push_back(std::chrono::steady_clock::now() - start);
    }
    std::sort(took.begin(), took.end());
    const auto span = took[took.size() / 2] * 3 / 2;
    std::mt19937_64 rng{std::random_device{}()};
    ReplaceWindows replacing;
    for (const auto& [way, name] : ways) {
        int refused = 0, lost = 0, after = 0, instant = 0;
        for (int round = 0; round < 200; ++round) {
            const json expect = fresh(60);
            replacing.forget();
            const auto delay = std::chrono::nanoseconds(std::uniform_int_distribution<std::int64_t>(0, span.count())(rng));
            std::atomic<bool> go{false};
            bool wrote = false;
            Clock::time_point start, began, done;
            std::thread other([&] {
                while (!go) std::this_thread::yield();
                while (Clock::now() < start + delay) {
                }
                wrote = write_theirs(way, theirs(round), began, done);
            });
            start = Clock::now();
            go = true;
            const std::string mine = "mine, round " + std::to_string(round) + "\n";
            Answer a = s.save(mine, expect);
            other.join();
            if (!a.ok) ++refused;
            if (verdict(a, theirs(round), wrote, std::string(name) + " round " + std::to_string(round))) continue;
            // A write through a descriptor opened before that ends after the save's last look at the
            // old file may go to that file once it has no name: no save can keep that.
            const auto look = replacing.last_look();
            if (way != Replace && look && done > *look) {
                ++after;
                continue;
            }
            // Where the rename cannot exchange, a program that puts its own file under the name in the
            // instant between the save's last look at it and the save's rename has it replaced.
            if (way == Replace && a.ok && replacing.meets(began, done)) ++instant;
            else ++lost;
        }
        std::cout << name << ": " << refused << " of 200 saves said changed on disk; " << after
                  << " writes ended after the save's last look, into the old file; " << instant
                  << " put under the name between the save's last look and its rename\n";
        EXPECT_EQ(lost, 0) << name << ": their text lost in " << lost << " of 200 saves";
    }
}

// A create-only write ("createNew") makes a new file and nothing else: whatever holds the name (a
// file, a link to one, a dangling link, a folder) stays as it was, on both roads, and the refusal
// says the name is taken so the page can take the next one.
TEST_F(FsService, ACreateOnlyWriteNeverTakesANameThatIsHeld) {
    auto binary = [&](const std::string& path, const std::string& body) {
        rizu::InvokeArgs a{json{{"path", path}, {"createNew", true}}, false, true, body};
        Answer out = Answer::failure("no answer");
        router_->invoke("main", "plugin:fs|write_file", std::move(a), [&](Answer r) { out = std::move(r); });
        return out;
    };
    auto create = [&](const std::string& name, const std::string& text) {
        return fs("write_text_file", {{"path", at(name)}, {"contents", text}, {"createNew", true}});
    };

    Answer made = create("new.md", "# New\n");
    ASSERT_TRUE(made.ok) << made.error;
    EXPECT_EQ(slurp(dir_ / "new.md"), "# New\n");
    EXPECT_EQ(made.value["fileId"], fs("stat", {{"path", at("new.md")}}).value["fileId"]);
    ASSERT_TRUE(binary(at("new.qvlt"), std::string("QVLT02\0\xFF", 8)).ok);
    EXPECT_EQ(slurp(dir_ / "new.qvlt"), std::string("QVLT02\0\xFF", 8));

    std::ofstream(dir_ / "theirs.md") << "an hour of their text\n";
    stdfs::create_symlink(dir_ / "theirs.md", dir_ / "link.md");
    stdfs::create_symlink(dir_ / "nowhere.md", dir_ / "dangling.md");
    stdfs::create_directory(dir_ / "folder.md");
    const auto before = std::distance(stdfs::directory_iterator(dir_), {});
    for (const std::string name : {"theirs.md", "link.md", "dangling.md", "folder.md", "new.md"}) {
        const std::string taken = "failed to write \"" + at(name) + "\": " + std::string(rizu::fs::kAlreadyExists);
        EXPECT_EQ(create(name, "mine\n").error, taken) << name;
        EXPECT_EQ(binary(at(name), "mine\n").error, taken) << name;
    }
    EXPECT_EQ(slurp(dir_ / "theirs.md"), "an hour of their text\n");
    EXPECT_EQ(slurp(dir_ / "new.md"), "# New\n");
    EXPECT_TRUE(stdfs::is_symlink(dir_ / "link.md"));
    EXPECT_TRUE(stdfs::is_symlink(dir_ / "dangling.md"));
    EXPECT_FALSE(stdfs::exists(dir_ / "nowhere.md"));
    EXPECT_TRUE(stdfs::is_empty(dir_ / "folder.md"));
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir_), {}), before);  // no temporary left behind

    // Judged as any write; a new file replaces nothing, so it expects nothing.
    EXPECT_EQ(fs("write_text_file", {{"path", "/etc/rizu-new.md"}, {"contents", "x"}, {"createNew", true}}).error.rfind("forbidden path", 0), 0u);
    const json stamp = made.value;
    EXPECT_FALSE(fs("write_text_file", {{"path", at("other.md")}, {"contents", "x"}, {"createNew", true}, {"expect", stamp}}).ok);
    EXPECT_FALSE(stdfs::exists(dir_ / "other.md"));
}

// A file with two names is written in place: both names show the new text. Its old text waits in
// a safe copy beside it until the new one is complete and synced; a save killed in the middle
// leaves that copy whole, and a save that fails puts the old text back.
TEST_F(FsService, AFileWithOtherNamesIsWrittenInPlaceBehindASafeCopy) {
    const std::string doc = at("linked.md"), alias = at("linked-alias.md");
    const std::string old_text(300000, 'o');
    std::ofstream(doc) << old_text;
    ASSERT_EQ(::link(doc.c_str(), alias.c_str()), 0);
    auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : stdfs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> both = {"linked-alias.md", "linked.md"};

    rizu::fs::write_file_atomic(doc, "# New\n");
    EXPECT_EQ(slurp(alias), "# New\n");
    EXPECT_EQ(stdfs::hard_link_count(doc), 2u);
    EXPECT_EQ(entries(), both);

    // The disk fills up half way through: the old text comes back, nothing is left beside it.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small{4096, old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(rizu::fs::write_file_atomic(doc, std::string(100000, 'x')), rizu::fs::FsError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(slurp(alias), "# New\n");
    EXPECT_EQ(entries(), both);

    // Killed half way through the new text: the safe copy holds the whole old text.
    std::ofstream(doc) << old_text;
    const std::string mark = (tmp_.path.parent_path() / (tmp_.path.filename().string() + ".paused")).string();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("RIZU_TEST_PAUSE_SAVE", mark.c_str(), 1);
        rizu::fs::write_file_atomic(doc, std::string(200000, 'n'));
        ::_exit(0);
    }
    const auto start = std::chrono::steady_clock::now();
    while (!stdfs::exists(mark) && std::chrono::steady_clock::now() - start < std::chrono::minutes(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(stdfs::exists(mark));
    stdfs::remove(mark);
    std::vector<std::string> left = entries();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[2].rfind("linked.md.rizu-safe-", 0), 0u) << left[2];
    EXPECT_EQ(slurp(dir_ / left[2]), old_text);
    EXPECT_NE(slurp(doc), old_text);
}

// A save keeps what the file was besides its text: its owner, its group and its extended
// attributes. A saver that may give them to a new file (root here) does; one that may only write
// the file (another user's, writable by a group the saver is in) writes into the file itself.
TEST_F(FsService, ASaveKeepsTheOwnerGroupAndAttributes) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user and a saver that is not its owner need root";
    std::ofstream(dir_ / "probe");
    if (::setxattr(at("probe").c_str(), "user.x", "1", 1, 0) != 0)
        GTEST_SKIP() << "the file system of " << dir_ << " keeps no user attributes: " << std::strerror(errno);
    stdfs::remove(dir_ / "probe");
    ::chmod(dir_.c_str(), 0777);  // the saver that is not root makes its temporary files here too
    const uid_t owner = 61001, saver = 61002;
    const gid_t group = 61011, saver_group = 61012;
    const std::string doc = at("doc.md");
    for (bool as_owner_cannot : {false, true}) {
        const std::string what = as_owner_cannot ? "saved by a member of the group" : "saved by root";
        std::ofstream(doc) << "old text\n";
        ASSERT_EQ(::chown(doc.c_str(), owner, group), 0);
        ::chmod(doc.c_str(), 0664);
        ASSERT_EQ(::setxattr(doc.c_str(), "user.x", "kept", 4, 0), 0);
        if (!as_owner_cannot) {
            CheckedSave s(*router_, doc);
            Answer a = s.save("new text\n", s.stamp());
            ASSERT_TRUE(a.ok) << a.error;
        } else {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (::setgroups(1, &group) != 0 || ::setresgid(saver_group, saver_group, saver_group) != 0 ||
                    ::setresuid(saver, saver, saver) != 0)
                    ::_exit(3);
                try {
                    rizu::fs::write_file_atomic(doc, "new text\n");
                } catch (const std::exception&) {
                    ::_exit(1);
                }
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "the child could not become another user";
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": the save failed";
        }
        EXPECT_EQ(slurp(doc), "new text\n") << what;
        struct stat st {};
        ::stat(doc.c_str(), &st);
        EXPECT_EQ(st.st_uid, owner) << what;
        EXPECT_EQ(st.st_gid, group) << what;
        EXPECT_EQ(st.st_mode & 07777, 0664u) << what;
        char value[16] = {};
        EXPECT_EQ(::getxattr(doc.c_str(), "user.x", value, sizeof value), 4) << what;
        EXPECT_STREQ(value, "kept") << what;
        EXPECT_EQ(names_in(dir_), std::vector<std::string>{"doc.md"}) << what;  // no temporary, no safe copy
    }
}

// A page script swaps a folder of the document's and a link that leads out of the granted folder
// into each other's place, over and over, while it writes and reads through the folder's name.
// Whatever the timing, nothing outside the granted folder is read or written.
TEST(FsScopeRace, ASwappedLinkNeverLetsAReadOrWriteOut) {
    rizu::testing::TempDir tmp;
    const stdfs::path home = tmp.path / "home", docs = home / "docs", ssh = home / ".ssh";
    stdfs::create_directories(docs / "sw");
    stdfs::create_directories(ssh);
    std::ofstream(ssh / "authorized_keys") << "ssh-ed25519 AAAA mine\n";
    std::ofstream(ssh / "id_ed25519") << "PRIVATE KEY\n";
    std::ofstream(docs / "sw" / "id_ed25519") << "just a note\n";
    stdfs::create_symlink("../.ssh", docs / "exit");
    auto router = rizu::testing::registry_reaching({docs.string()});

    std::atomic<bool> stop{false};
    std::atomic<int> writes{0}, reads{0}, swaps{0}, escaped_reads{0};
    std::thread swapper([&] {
        const std::string sw = (docs / "sw").string(), exit = (docs / "exit").string(), aside = (docs / "aside").string();
        while (!stop) {
            // Two renames each way, as the page's own rename command would do it.
            std::rename(sw.c_str(), aside.c_str());
            std::rename(exit.c_str(), sw.c_str());
            std::rename(sw.c_str(), exit.c_str());
            std::rename(aside.c_str(), sw.c_str());
            ++swaps;
        }
    });
    auto writer = [&] {
        while (!stop) {
            call(*router, "plugin:fs|write_text_file",
                 {{"path", (docs / "sw" / "authorized_keys").string()}, {"contents", "ssh-ed25519 BBBB intruder\n"}});
            ++writes;
        }
    };
    auto reader = [&] {
        while (!stop) {
            Answer a = call(*router, "plugin:fs|read_text_file", {{"path", (docs / "sw" / "id_ed25519").string()}});
            if (a.ok && a.value.get<std::string>().find("PRIVATE") != std::string::npos) ++escaped_reads;
            ++reads;
        }
    };
    std::thread w1(writer), w2(writer), r1(reader), r2(reader);
    // Several seconds, and enough calls on both sides whatever the machine's pace.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(4) || writes < 2000 || reads < 2000 ||
           swaps < 2000) {
        if (escaped_reads > 0 || stdfs::exists(ssh / "authorized_keys") && slurp(ssh / "authorized_keys").find("BBBB") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    for (auto* t : {&swapper, &w1, &w2, &r1, &r2}) t->join();
    EXPECT_EQ(escaped_reads, 0);
    EXPECT_EQ(slurp(ssh / "authorized_keys"), "ssh-ed25519 AAAA mine\n");
    for (const auto& e : stdfs::directory_iterator(ssh)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "authorized_keys" || name == "id_ed25519") << "left in .ssh: " << name;
    }
}

TEST(Base64, RoundTripsAndRejectsMalformedText) {
    for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        EXPECT_EQ(rizu::base64_decode(rizu::base64_encode(s)), s);
    }
    EXPECT_EQ(rizu::base64_encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(rizu::base64_encode("fo"), "Zm8=");
    EXPECT_EQ(rizu::base64_decode("Zm8"), "fo");  // padding optional
    for (const char* bad : {"Z", "Zm9v!", "Zm=8", "Zg===", "Z m8="}) EXPECT_FALSE(rizu::base64_decode(bad)) << bad;
}

}  // namespace

namespace {

// A folder the user reached by opening one document in it, with the page's service over it.
struct OpenedFolder {
    rizu::testing::TempDir tmp;
    std::string doc = tmp.at("notes.md");
    std::unique_ptr<rizu::CommandRegistry> router;
    OpenedFolder() {
        std::ofstream(doc) << "# my notes\n";
        rizu::ServiceEnv env;
        env.file_scope = std::make_shared<rizu::fs::FileScope>();
        env.file_scope->grant_file(doc);
        env.trash = &rizu::testing::test_trash();
        router = rizu::make_service_registry(std::move(env));
    }
    std::string at(const std::string& name) const { return tmp.at(name); }
    Answer fs(const std::string& cmd, json args) { return call(*router, "plugin:fs|" + cmd, std::move(args)); }
    json stamp(const std::string& path) {
        json info = fs("stat", {{"path", path}}).value;
        return json{{"fileId", info["fileId"]}, {"size", info["size"]}, {"mtime", info["mtime"]}};
    }
};

mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

// A page script goes through the folder of the document the user opened: whatever it removes or
// writes over keeps its text in the Trash, or the call is refused. Only a file the user chose, or
// one whose expected state the call names, is replaced outright.
TEST(PageChanges, NothingThePageRemovesOrReplacesIsLostForGood) {
    OpenedFolder f;
    auto& trash = rizu::testing::test_trash();
    stdfs::create_directories(f.at("thesis"));
    std::map<std::string, std::string> before;
    for (const char* name : {"thesis/chapter1.md", "thesis/chapter2.md", "thesis/chapter3.md", "thesis/chapter4.md",
                             "thesis/chapter5.md", "thesis/scan.pdf", "thesis/chapter6.md"}) {
        before[f.at(name)] = std::string("the text of ") + name + "\n";
        std::ofstream(f.at(name)) << before[f.at(name)];
    }
    std::ofstream(f.at("own.md")) << "the page's own note\n";
    before[f.doc] = slurp(f.doc);
    struct Case {
        const char* cmd;
        json args;
        bool done;
    };
    const Case cases[] = {
        {"rename", {{"oldPath", f.at("own.md")}, {"newPath", f.at("thesis/chapter1.md")}}, false},
        {"copy_file", {{"fromPath", f.at("own.md")}, {"toPath", f.at("thesis/chapter2.md")}}, false},
        {"truncate", {{"path", f.at("thesis/chapter3.md")}}, false},
        {"write_text_file", {{"path", f.at("thesis/chapter4.md")}, {"contents", "gone\n"}}, true},
        {"write_file", {{"path", f.at("thesis/scan.pdf")}, {"data", "Z29uZQ=="}}, true},
        {"remove", {{"path", f.at("thesis/chapter5.md")}}, true},
        {"write_text_file", {{"path", f.at("thesis/chapter6.md")}, {"contents", "x"}, {"expect", f.stamp(f.at("thesis/chapter1.md"))}}, false},
        // The document the user opened, and a file whose state the call names: replaced outright.
        {"write_text_file", {{"path", f.doc}, {"contents", "# saved\n"}}, true},
        {"write_text_file", {{"path", f.at("thesis/chapter1.md")}, {"contents", "# new 1\n"}, {"expect", f.stamp(f.at("thesis/chapter1.md"))}}, true},
    };
    for (const auto& c : cases) {
        Answer a = f.fs(c.cmd, c.args);
        EXPECT_EQ(a.ok, c.done) << c.cmd << " " << c.args.dump() << ": " << a.error;
    }
    for (const auto& [path, text] : before) {
        const auto kept = trash.texts_from(path);
        const bool chosen = path == f.doc || path == f.at("thesis/chapter1.md");
        const bool under_name = stdfs::exists(path) && slurp(path) == text;
        EXPECT_TRUE(under_name || chosen || std::find(kept.begin(), kept.end(), text) != kept.end()) << path;
        if (chosen) EXPECT_TRUE(kept.empty()) << path << ": the user's own save fills no Trash";
    }
    EXPECT_EQ(slurp(f.at("thesis/chapter4.md")), "gone\n");
    EXPECT_FALSE(stdfs::exists(f.at("thesis/chapter5.md")));
    EXPECT_EQ(slurp(f.at("thesis/chapter6.md")), before[f.at("thesis/chapter6.md")]);
}

// The permission bits a page call names are for what it creates: a folder or file already there
// keeps its own.
TEST(PageChanges, AModeIsGivenOnlyToWhatTheCallCreates) {
    OpenedFolder f;
    stdfs::create_directories(f.at("thesis"));
    ::chmod(f.at("thesis").c_str(), 0750);
    ::chmod(f.doc.c_str(), 0640);
    struct Case {
        const char* cmd;
        json args;
        std::string path;
        mode_t mode;
    };
    const Case cases[] = {
        {"mkdir", {{"path", f.at("thesis")}, {"recursive", true}, {"mode", 0}}, f.at("thesis"), 0750},
        {"mkdir", {{"path", f.at("thesis")}, {"recursive", true}, {"mode", 0777}}, f.at("thesis"), 0750},
        {"write_text_file", {{"path", f.doc}, {"contents", "x"}, {"mode", 0}}, f.doc, 0640},
        {"write_text_file", {{"path", f.doc}, {"contents", "y"}, {"mode", 0666}, {"expect", "the document as it is"}}, f.doc, 0640},
        {"mkdir", {{"path", f.at("private/deep")}, {"recursive", true}, {"mode", 0700}}, f.at("private/deep"), 0700},
        {"mkdir", {{"path", f.at("own")}, {"mode", 0700}}, f.at("own"), 0700},
        {"write_text_file", {{"path", f.at("secret.md")}, {"contents", "s"}, {"mode", 0600}}, f.at("secret.md"), 0600},
    };
    for (const auto& c : cases) {
        json args = c.args;
        if (args.contains("expect")) args["expect"] = f.stamp(c.path);
        Answer a = f.fs(c.cmd, args);
        ASSERT_TRUE(a.ok) << c.args.dump() << ": " << a.error;
        EXPECT_EQ(mode_of(c.path), c.mode) << c.args.dump();
    }
}

// A save killed at each of its steps, on each road (a rename that trades places, a plain rename
// as on exFAT, a file with two names written in place), then a later save in the folder once
// what it left is past the age where it is cleaned: the newest text is never removed. When the
// name does not hold it, what was left holding it is offered for the document (for a write in
// place cut half way, the whole old text); the old text a save took out of the name is not
// offered as newer, and what only holds the name's own text is cleaned.
TEST(PageChanges, AKilledSaveNeverLeavesTheNewestTextToBeRemoved) {
    struct Road {
        const char* what;
        bool plain_rename;
        bool linked;
    };
    const Road roads[] = {{"exchange", false, false}, {"plain rename", true, false}, {"two names", false, true}};
    for (const Road& road : roads) {
        for (const char* step : {"written", "leaving", "placed", "last look", "half written"}) {
            if (road.linked != (std::string_view(step) == "half written")) continue;
            const std::string what = std::string(road.what) + ", killed at " + step;
            OpenedFolder f;
            if (road.linked) ::link(f.doc.c_str(), f.at("alias.md").c_str());
            const std::string old_text = slurp(f.doc);
            const struct timespec opened[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
            ::utimensat(AT_FDCWD, f.doc.c_str(), opened, 0);  // written a minute before the save
            const std::string newest = "# the newest text\n" + std::string(5000, 'n');
            const json expect = f.stamp(f.doc);
            const std::string mark = f.at("paused");
            ::mkfifo(mark.c_str(), 0600);
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                rizu::fs::save_seam.plain_rename = road.plain_rename;
                rizu::fs::save_seam.at_step = [step](std::string_view now) {
                    if (now == step) ::_exit(0);
                };
                if (road.linked) ::setenv("RIZU_TEST_PAUSE_SAVE", mark.c_str(), 1);
                f.fs("write_text_file", {{"path", f.doc}, {"contents", newest}, {"expect", expect}});
                ::_exit(1);
            }
            if (road.linked) {
                std::ifstream(mark).get();  // the save stopped half way
                ::kill(child, SIGKILL);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            if (!road.linked) ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": the step was not reached";
            stdfs::remove(mark);

            // Everything there ages ten minutes, each file as much as the others; a later save in
            // the folder cleans.
            for (const std::string& name : names_in(f.tmp.path)) {
                struct stat st {};
                ::lstat(f.at(name).c_str(), &st);
                const struct timespec aged[2] = {{st.st_atim.tv_sec - 600, st.st_atim.tv_nsec}, {st.st_mtim.tv_sec - 600, st.st_mtim.tv_nsec}};
                ::utimensat(AT_FDCWD, f.at(name).c_str(), aged, AT_SYMLINK_NOFOLLOW);
            }
            ASSERT_TRUE(f.fs("write_text_file", {{"path", f.at("other.md")}, {"contents", "x"}}).ok) << what;

            const std::string named = slurp(f.doc);
            std::vector<std::string> left;
            for (const std::string& name : names_in(f.tmp.path)) {
                if (rizu::fs::leftover_owner(name) == std::optional<std::string>("notes.md")) left.push_back(slurp(f.at(name)));
            }
            EXPECT_EQ(std::count(left.begin(), left.end(), named), 0) << what << ": a copy of the name's text stays";
            Answer reported = f.fs("leftovers", {{"path", f.doc}});
            ASSERT_TRUE(reported.ok) << what << ": " << reported.error;
            std::vector<std::string> offered;
            for (const json& item : reported.value) offered.push_back(item.value("text", ""));
            const auto has = [](const std::vector<std::string>& texts, const std::string& text) {
                return std::find(texts.begin(), texts.end(), text) != texts.end();
            };
            if (road.linked) {
                // Written in place: the newest text was in no file; the whole old one is offered.
                EXPECT_NE(named, old_text) << what;
                EXPECT_EQ(offered, std::vector<std::string>{old_text}) << what;
                continue;
            }
            EXPECT_TRUE(named == newest || has(left, newest)) << what << ": the newest text is gone";
            if (named != newest) EXPECT_TRUE(has(offered, newest)) << what << ": the newest text is not offered";
            EXPECT_FALSE(has(offered, old_text)) << what << ": the old text is offered as newer";
        }
    }
}
