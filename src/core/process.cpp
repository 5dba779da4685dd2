/*
 * Starts programs with posix_spawn and gathers what they print. run_process builds the environment
 * and the child's file actions, spawns, closes its own write ends, drains both pipes and only then
 * reaps the child; start_detached leaves the reaping to a thread. The file actions run in the
 * child in the order they were added, so the standard streams are put in place before spawn's last
 * action closes everything from 3 up.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace rizu::shell {
namespace {

// Both ends are close-on-exec; the child gets its copies through dup2, which clears that flag on
// the new descriptor. Whoever closes an end early must set it to -1, or the destructor closes that
// number again, by then perhaps another file's.
struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        r = fds[0];
        w = fds[1];
    }
    ~Pipe() {
        if (r >= 0) ::close(r);
        if (w >= 0) ::close(w);
    }
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The child leads a new process group of its own.
    void own_group() {
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
};

// The pointers lead into the strings of `v`, so `v` must outlive the result unchanged. The null at
// the end marks where the list stops.
std::vector<char*> c_argv(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Adds its closing action to `setup`, so the caller must have added its own actions before.
pid_t spawn(const std::vector<std::string>& argv, SpawnSetup& setup, char** envp) {
    if (argv.empty() || argv[0].empty()) throw std::runtime_error("no program to run");
    // Last action: the child keeps only its three standard streams, none of the window's or the
    // web view's descriptors.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    auto cargv = c_argv(argv);
    pid_t pid = 0;
    // A program named by its path is started from there, never looked up on PATH.
    const auto start = argv[0].find('/') == std::string::npos ? ::posix_spawnp : ::posix_spawn;
    int rc = start(&pid, argv[0].c_str(), &setup.actions, &setup.attributes, cargv.data(), envp);
    // posix_spawn returns its error number instead of setting errno, so the text is made from
    // `rc`.
    if (rc != 0) throw std::runtime_error("failed to run " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

}  // namespace

ProcessOutput run_process(const std::vector<std::string>& argv, const std::optional<std::string>& cwd,
                          const std::vector<std::pair<std::string, std::string>>& env, bool inherit) {
    return run_process(argv, cwd, env, inherit, ProcessWatch{});
}

ProcessOutput run_process(const std::vector<std::string>& argv, const std::optional<std::string>& cwd,
                          const std::vector<std::pair<std::string, std::string>>& env, bool inherit,
                          const ProcessWatch& watch, int folder, int input) {
    // Environment: ours (unless not inherited), then the extra entries (later ones win).
    std::map<std::string, std::string> merged;
    for (char** e = inherit ? environ : nullptr; e && *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        // Cut at the first "=", so "A=b=c" gives the name A and the value "b=c"; an entry without
        // "=" is dropped.
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
    auto envp = c_argv(env_strings);

    Pipe out, err;
    SpawnSetup setup;
    if (input >= 0) posix_spawn_file_actions_adddup2(&setup.actions, input, 0);
    else posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.w, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err.w, 2);
    // An open folder wins over `cwd`. The change happens in the child alone, so this process keeps
    // its own working folder.
    if (folder >= 0) posix_spawn_file_actions_addfchdir_np(&setup.actions, folder);
    else if (cwd && !cwd->empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, cwd->c_str());
    if (watch.started) setup.own_group();
    pid_t pid = spawn(argv, setup, envp.data());
    if (watch.started) watch.started(pid);
    ::close(out.w);
    out.w = -1;
    ::close(err.w);
    err.w = -1;

    ProcessOutput result;
    // Both pipes are watched together: reading one to its end first could leave the program
    // blocked on the other once that pipe is full, and neither side would move.
    pollfd fds[2] = {{out.r, POLLIN, 0}, {err.r, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buf[65536];
    // Ends when both pipes reach end of file. That needs the write ends closed here, as above, and
    // also in every process that inherited them from the program.
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
                if (i == 1 && watch.err_piece) watch.err_piece(std::string_view(buf, static_cast<std::size_t>(n)));
            } else if (n == 0 || errno != EINTR) {
                // poll passes over a negative descriptor, so this stream drops out while the other
                // is still read. The Pipe keeps the real number and closes it.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    if (watch.ended) watch.ended();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program that exits with 3 gives code 3 and no signal; one ended by SIGKILL gives signal 9
    // and no code.
    if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

void start_detached(const std::vector<std::string>& argv) {
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = spawn(argv, setup, environ);
    // Without this wait the ended child would stay a zombie for as long as this process runs. The
    // thread holds just a copy of the id, so it may outlive the call.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}
}  // namespace rizu::shell
