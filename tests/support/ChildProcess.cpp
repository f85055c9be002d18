/*
 * Starts a program in a forked child under the limits a test asks for and collects what it prints.
 * runChild opens the pipes and the program before the fork; childMain sets up the child's side and
 * ends in the exec or an exit. The parent meanwhile sends the optional signal, drains both pipes
 * to end of file and only then reaps the child.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorvel::test {

namespace {

[[noreturn]] void childMain(const std::vector<std::string>& argv, const ChildOptions& o, int program, int outFd,
                            int errFd) {
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    if (o.fileSizeLimit) {
        // With the signal ignored, a write past the limit fails with EFBIG instead of ending the
        // program.
        std::signal(SIGXFSZ, SIG_IGN);  // stays ignored across the exec
        const rlimit lim{rlim_t(*o.fileSizeLimit), rlim_t(*o.fileSizeLimit)};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(120);
    }
    if (o.unprivileged && ::geteuid() == 0) {
        // The groups and the gid go first: after setuid the process would lack the right to change
        // them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyId) != 0 || ::setuid(kNobodyId) != 0) ::_exit(121);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Through a descriptor opened before the privileges went: the unprivileged
    // user may not be allowed to walk the path to the program (a build in /root).
    ::fexecve(program, args.data(), environ);
    ::_exit(127);
}

}  // namespace

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const int program = ::open(argv.at(0).c_str(), O_RDONLY | O_CLOEXEC);
    if (program < 0) throw std::runtime_error("cannot open " + argv[0]);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) childMain(argv, options, program, outPipe[1], errPipe[1]);
    ::close(program);
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    ChildResult result;
    if (options.signalAfter) {
        std::this_thread::sleep_for(*options.signalAfter);
        // Still running (or a zombie) unless it was already reaped: WNOWAIT keeps it.
        siginfo_t info{};
        info.si_pid = 0;
        ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        // WNOHANG leaves si_pid at 0 when the child has not ended yet, so 0 means the signal meets
        // a running process.
        result.signalled = info.si_pid == 0;
        ::kill(pid, options.signal);
    }

    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other once that is full.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, std::size_t(n));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so a finished pipe stays in the array without
                // waking the loop.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.termSignal = WTERMSIG(status);
    }
    return result;
}

}  // namespace quorvel::test
