/*
 * Finds the user's folders and does path arithmetic on text. Each command is a row of one table
 * that reads its arguments and returns json, or throws to refuse. Joined and split paths pass
 * through one normal form, so the rows agree on dots and trailing slashes. No row checks that the
 * path it returns exists.
 */
#include "services/path_service.hpp"

#include "context/app_info.hpp"
#include "core/utf8.hpp"
#include "core/json_args.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace rizu::paths {
namespace stdfs = std::filesystem;

namespace {

// An empty variable counts as unset: its first character is not "/", so the fallback is used.
std::string env_dir(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // XDG: a relative value is invalid and must be ignored.
    if (v && v[0] == '/') return v;
    return fallback;
}

// Lexically normal form without a trailing "/" (except for the root itself).
std::string normal(const stdfs::path& p) {
    // Works on the text alone: "/a/./b/../c/" becomes "/a/c/" here and "/a/c" after the loop. A
    // ".." removes the name before it even when that name is a symbolic link.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    // An empty path stays empty when normalized, so joining no parts at all gives ".".
    return s.empty() ? "." : s;
}

std::string join_all(const std::vector<std::string>& parts) {
    stdfs::path p;
    // An absolute part replaces what came before it: "/a" then "b" gives "/a/b", but "/a" then
    // "/b" gives "/b".
    for (const auto& part : parts) p /= part;
    return normal(p);
}

}  // namespace

std::string home_dir() {
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    throw std::runtime_error("the home directory is unknown");
}

std::optional<std::string> base_directory(std::string_view d) {
    const std::string id(app_info::kIdentifier);
    // Lambdas delay the home lookup until a name needs it, so "Temp" still works when home_dir()
    // would throw.
    auto data = [] { return env_dir("XDG_DATA_HOME", home_dir() + "/.local/share"); };
    auto config = [] { return env_dir("XDG_CONFIG_HOME", home_dir() + "/.config"); };
    auto cache = [] { return env_dir("XDG_CACHE_HOME", home_dir() + "/.cache"); };
    if (d == "Home") return home_dir();
    if (d == "AppData" || d == "AppLocalData") return data() + "/" + id;
    if (d == "AppConfig") return config() + "/" + id;
    if (d == "AppCache") return cache() + "/" + id;
    if (d == "Data" || d == "LocalData") return data();
    if (d == "Config") return config();
    if (d == "Cache") return cache();
    if (d == "Temp") return env_dir("TMPDIR", "/tmp");
    return std::nullopt;
}

namespace {

using Command = json (*)(std::string_view cmd, const InvokeArgs& args);

const std::pair<std::string_view, Command> kCommands[] = {
    {"resolve_directory",
     [](std::string_view cmd, const InvokeArgs& args) -> json {
         std::string d = arg_string(args, cmd, "directory");
         auto base = base_directory(d);
         if (!base) throw std::runtime_error("unknown directory: " + d);
         auto sub = arg_opt_string(args, cmd, "path");
         return utf8_lossy(sub && !sub->empty() ? join_all({*base, *sub}) : *base);
     }},
    {"join", [](std::string_view cmd, const InvokeArgs& args) -> json {
         return join_all(arg_string_list(args, cmd, "paths"));
     }},
    {"resolve",
     [](std::string_view cmd, const InvokeArgs& args) -> json {
         // The working folder goes first, so relative parts start from it: in "/w", the parts "a"
         // and "../b" give "/w/b". An absolute part discards it.
         std::vector<std::string> parts{stdfs::current_path().string()};
         for (auto& p : arg_string_list(args, cmd, "paths")) parts.push_back(std::move(p));
         return utf8_lossy(join_all(parts));
     }},
    {"normalize", [](std::string_view cmd, const InvokeArgs& args) -> json {
         return normal(arg_string(args, cmd, "path"));
     }},
    {"is_absolute", [](std::string_view cmd, const InvokeArgs& args) -> json {
         return stdfs::path(arg_string(args, cmd, "path")).is_absolute();
     }},
    {"basename",
     [](std::string_view cmd, const InvokeArgs& args) -> json {
         std::string path = arg_string(args, cmd, "path");
         // Normalizing first matters: filename() of "/a/b/" is empty, while that of "/a/b" is "b".
         std::string name = stdfs::path(normal(path)).filename().string();
         if (name.empty() || name == "/" || name == "." || name == "..")
             throw std::runtime_error("path has no file name: \"" + path + "\"");
         // The ending is cut only when something remains: ".txt" keeps its name for the ending
         // ".txt". It is matched as plain text, so "txt" turns "a.txt" into "a.".
         if (auto ext = arg_opt_string(args, cmd, "ext");
             ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
             name.resize(name.size() - ext->size());
         }
         return name;
     }},
    {"dirname",
     [](std::string_view cmd, const InvokeArgs& args) -> json {
         std::string path = arg_string(args, cmd, "path");
         std::string n = normal(path);
         auto parent = stdfs::path(n).parent_path().string();
         // The parent of "/" is "/" itself, so the root needs its own test; a lone name such as
         // "a" has an empty parent.
         if (n == "/" || parent.empty()) throw std::runtime_error("path has no parent: \"" + path + "\"");
         return parent;
     }},
    {"extname",
     [](std::string_view cmd, const InvokeArgs& args) -> json {
         std::string path = arg_string(args, cmd, "path");
         std::string ext = stdfs::path(normal(path)).extension().string();
         // extension() includes the dot, which is dropped: "a.tar.gz" gives "gz". A name like
         // ".profile" has no extension and gives "".
         return ext.empty() ? ext : ext.substr(1);
     }},
};

}  // namespace

void register_service(CommandRegistry& registry) {
    for (const auto& [name, command] : kCommands) {
        registry.add("path", name, RunOn::Main,
                     answering([command](ServiceCall& c) { return command(c.command, c.args); }));
    }
}

}  // namespace rizu::paths
