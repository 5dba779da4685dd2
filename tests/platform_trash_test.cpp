// The copy a write keeps in the desktop's Trash, laid out as file managers read it.
#include "platform/trash.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

namespace stdfs = std::filesystem;

std::string slurp(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Folder {
    stdfs::path path;
    Folder() {
        char tmpl[] = "/tmp/rizu-trash-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Folder() { stdfs::remove_all(path); }
};

// Each file's text is kept under files/ with its own name (a number before the ending when the
// name is taken), its info file says where it was (escaped as an address path) and when, the
// copy keeps the file's mode, and the Trash's folders are made for this user only.
TEST(TrashCopy, KeepsEachTextWithWhereItCameFrom) {
    Folder docs, home;
    const stdfs::path trash = home.path / "data" / "Trash";
    const std::string long_name = std::string(250, 'x') + ".md";
    struct Case {
        std::string name, text;
        mode_t mode;
        std::string entry, info_path;
    };
    const Case cases[] = {
        {"chapter4.md", "first\n", 0640, "chapter4.md", "/chapter4.md"},
        {"chapter4.md", "second\n", 0600, "chapter4.2.md", "/chapter4.md"},
        {"chapter4.md", "third\n", 0644, "chapter4.3.md", "/chapter4.md"},
        {"scan.pdf", std::string("%PDF\0\1\2", 7), 0644, "scan.pdf", "/scan.pdf"},
        {".hidden", "h", 0600, ".hidden", "/.hidden"},
        {"Über 100% (draft).md", "u", 0644, "Über 100% (draft).md", "/%C3%9Cber%20100%25%20(draft).md"},
        {long_name, "long", 0644, std::string(245 - 3, 'x') + ".md", "/" + long_name},
    };
    for (const Case& c : cases) {
        const stdfs::path file = docs.path / c.name;
        std::ofstream(file, std::ios::binary) << c.text;
        ::chmod(file.c_str(), c.mode);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto why = rizu::keep_in_trash_folder(trash.string(), fd, file.string());
        ::close(fd);
        ASSERT_FALSE(why) << c.name << ": " << *why;
        EXPECT_EQ(slurp(file), c.text) << c.name << ": the file itself stays";
        const stdfs::path kept = trash / "files" / c.entry;
        EXPECT_EQ(slurp(kept), c.text) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(kept.c_str(), &st), 0) << kept;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
        const std::string info = slurp(trash / "info" / (c.entry + ".trashinfo"));
        const std::regex layout("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(info, m, layout)) << info;
        EXPECT_EQ(m[1].str(), rizu::trash_info_path(docs.path.string()) + c.info_path);
    }
    for (const stdfs::path& made : {home.path / "data", trash, trash / "files", trash / "info"}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    // Only a file's text is kept: a folder is refused and leaves nothing behind.
    const int dir = ::open(docs.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_TRUE(rizu::keep_in_trash_folder(trash.string(), dir, docs.path.string()));
    ::close(dir);
    EXPECT_EQ(std::distance(stdfs::directory_iterator(trash / "info"), stdfs::directory_iterator()), 7);
}

}  // namespace
