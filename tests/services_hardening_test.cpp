// What a hostile page can still ask of the file service: files that are not regular, reads past
// the limit, paths with a NUL inside, and the temporaries of saves killed midway.
#include "core/encoding.hpp"
#include "services/fs_service.hpp"
#include "services/services.hpp"
#include "services_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>

namespace {

using rizu::Answer;
using rizu::json;
using rizu::testing::call;
namespace stdfs = std::filesystem;

class FsHardening : public ::testing::Test {
protected:
    Answer fs(const std::string& cmd, json args) { return call(*registry_, "plugin:fs|" + cmd, std::move(args)); }
    std::string at(const std::string& name) const { return tmp_.at(name); }

    rizu::testing::TempDir tmp_;
    std::unique_ptr<rizu::CommandRegistry> registry_ = rizu::make_service_registry(rizu::ServiceEnv{});
};

// /dev/zero never ends and a FIFO without a writer never answers: both are refused at once,
// as is a file past the read limit (a sparse one, so the test writes nothing).
TEST_F(FsHardening, ReadsOnlyRegularFilesUpToTheLimit) {
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    { std::ofstream(at("big.bin")); }
    ASSERT_EQ(::truncate(at("big.bin").c_str(), static_cast<off_t>(rizu::fs::kMaxReadSize + 1)), 0);
    std::ofstream(at("real.md")) << "# real";
    ASSERT_EQ(::symlink(at("real.md").c_str(), at("link.md").c_str()), 0);

    struct Case {
        std::string path;
        std::string error;  // empty: read
    };
    const Case cases[] = {
        {"/dev/zero", "failed to read \"/dev/zero\": not a regular file"},
        {at("pipe"), "failed to read \"" + at("pipe") + "\": not a regular file"},
        {at("big.bin"), "failed to read \"" + at("big.bin") + "\": the file is larger than 256 MiB"},
        {at("link.md"), ""},
    };
    for (const auto& c : cases) {
        for (const char* cmd : {"read_text_file", "read_file"}) {
            auto answer = std::async(std::launch::async, [&] { return fs(cmd, {{"path", c.path}}); });
            if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                int unblock = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);  // let the reader go
                ADD_FAILURE() << cmd << " " << c.path << " did not answer";
                answer.wait();
                if (unblock >= 0) ::close(unblock);
                continue;
            }
            Answer a = answer.get();
            EXPECT_EQ(a.ok, c.error.empty()) << cmd << " " << c.path;
            if (!c.error.empty()) EXPECT_EQ(a.error, c.error) << cmd;
        }
    }
    Answer copy = fs("copy_file", {{"fromPath", "/dev/zero"}, {"toPath", at("zeros")}});
    EXPECT_EQ(copy.error, "failed to read \"/dev/zero\": not a regular file");
    EXPECT_FALSE(stdfs::exists(at("zeros")));
}

// The whole text is judged but the system would use it only up to the NUL.
TEST_F(FsHardening, PathsHoldingANulAreRefusedBeforeTheScope) {
    const std::string cut = at("a.md");
    const std::string with_nul = cut + std::string("\0/../../elsewhere.md", 20);
    for (const auto& [cmd, args] : std::vector<std::pair<std::string, json>>{
             {"write_text_file", {{"path", with_nul}, {"contents", "x"}}},
             {"read_text_file", {{"path", with_nul}}},
             {"exists", {{"path", with_nul}}},
             {"rename", {{"oldPath", at("b.md")}, {"newPath", with_nul}}},
         }) {
        EXPECT_EQ(fs(cmd, args).error, "path holds a NUL character") << cmd;
    }
    EXPECT_FALSE(stdfs::exists(cut));
}

// A save killed midway leaves its temporary; the next save in that folder removes it once it is a
// few minutes old, and folder listings never show such files.
TEST_F(FsHardening, AKilledSaveLeavesNothingBehindForLong) {
    std::ofstream(at("doc.md")) << "old text";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rizu::fs::write_file_atomic(at("doc.md"), [](const rizu::fs::ChunkSink& sink) {
            sink(std::string(1 << 20, 'x'));
            ::raise(SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(rizu::testing::slurp(at("doc.md")), "old text");

    std::vector<std::string> leftovers;
    for (const auto& e : stdfs::directory_iterator(tmp_.path)) {
        if (rizu::fs::is_save_temporary(e.path().filename().string())) leftovers.push_back(e.path().string());
    }
    ASSERT_EQ(leftovers.size(), 1u);
    const std::string fresh = at(".other.md.rizu-Ab12Cd");  // a save that may still be running
    std::ofstream(fresh) << "in progress";
    const std::string unlike = at("notes.rizu-Ab12Cd");     // not named like a temporary
    std::ofstream(unlike) << "mine";

    Answer listed = fs("read_dir", {{"path", tmp_.path.string()}});
    ASSERT_TRUE(listed.ok) << listed.error;
    std::vector<std::string> names;
    for (const auto& e : listed.value) names.push_back(e["name"].get<std::string>());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"doc.md", "notes.rizu-Ab12Cd"}));

    // A save right away keeps the leftover (it could be a save still running) ...
    ASSERT_TRUE(fs("write_text_file", {{"path", at("other.md")}, {"contents", "new"}}).ok);
    EXPECT_TRUE(stdfs::exists(leftovers[0]));
    // ... and removes it once it has been left for longer than a few minutes.
    const auto hour_ago = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
    stdfs::last_write_time(leftovers[0], hour_ago);
    ASSERT_TRUE(fs("write_text_file", {{"path", at("other.md")}, {"contents", "newer"}}).ok);
    EXPECT_FALSE(stdfs::exists(leftovers[0]));
    EXPECT_TRUE(stdfs::exists(fresh));
    EXPECT_TRUE(stdfs::exists(unlike));
    EXPECT_EQ(rizu::testing::slurp(at("doc.md")), "old text");
}

TEST(SaveTemporaryName, MatchesOnlyTheTemporariesOfSaves) {
    for (const char* yes : {".notes.md.rizu-AbC123", ".a.rizu-000000"}) {
        EXPECT_TRUE(rizu::fs::is_save_temporary(yes)) << yes;
    }
    for (const char* no : {"notes.md.rizu-AbC123", ".notes.md.rizu-AbC12", ".notes.md.rizu-AbC1234",
                           ".notes.md.rizu-AbC12!", ".notes.md", ".rizu-AbC123", ""}) {
        EXPECT_FALSE(rizu::fs::is_save_temporary(no)) << no;
    }
}

}  // namespace
