// Runs a command and reports its wall time and the bytes it had read from
// storage: the child's /proc/PID/io read_bytes, read after it ended and
// before it is reaped (waitid with WNOWAIT), so that nothing else is counted.
// The command's own output goes where it would; the report is one line,
// "SECONDS READ_BYTES EXIT_STATUS", appended to REPORT.
//
//   quorvel-io-run REPORT COMMAND [ARG...]

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long readBytes(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "read_bytes:") return value;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REPORT COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        ::_exit(127);
    }
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            std::perror("waitid");
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long bytes = readBytes(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::FILE* report = std::fopen(argv[1], "a");
    if (!report) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(report, "%.4f %lld %d\n", seconds, bytes, code);
    std::fclose(report);
    return code;
}
