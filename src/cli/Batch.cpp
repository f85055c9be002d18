/*
 * Runs one command over a list of files, either one after another in this process or in child
 * processes that run this same program with one file each. Both ways return results in list order
 * and start no further file after a stop signal, so results[i] belongs to files[i] and a shorter
 * result list means files not reached. A child hands back its output and a one-byte tally through
 * memory files, and its exit status through waitpid. runBatch folds the statuses into one and,
 * unless JSON is asked for, prints the tally line to stderr, apart from the blocks.
 */
#include "cli/Batch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/ConsoleWindow.h"
#include "cli/ExitStatus.h"
#include "cli/FileList.h"
#include "cli/ProgressBar.h"

extern char** environ;

namespace quorvel::cli {

namespace {

// The descriptor a child of a batch tells its file's tally on.
constexpr int kResultFd = 3;

struct Block {
    std::string file;
    std::string error;  // a folder that could not be read
};

void header(const CliArguments& args, bool many, const std::string& file) {
    if (!many || args.json) return;
    std::printf("==> %s <==\n", file.c_str());
    std::fflush(stdout);
}

FileResult listError(const std::string& folder, const std::string& error) {
    printError(folder, error + "; check the folder's rights");
    return {kExitCannotWrite, Tally::Failed};
}

// Reads from the start, because the child's writes moved the offset that it shares with this
// descriptor. A descriptor of -1 makes read fail at once and gives an empty text, so this also
// works for a child whose files could not be made.
std::string readAll(int fd) {
    std::string out;
    char buf[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);) {
        if (n > 0) out.append(buf, std::size_t(n));
    }
    return out;
}

void writeAll(std::FILE* to, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

// One child: its file's output kept in memory until its block is printed.
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1, result = -1;
    int status = -1;  // its exit status once it ended
};

// Memory files take output without a reader, so a child does not block on a full pipe while the
// parent waits for another one. On false the descriptors made so far stay in c, and finishChild
// closes them.
[[nodiscard]] bool spawnChild(const CliArguments& args, const std::string& file, Child& c) {
    c.out = ::memfd_create("stdout", MFD_CLOEXEC);
    c.err = ::memfd_create("stderr", MFD_CLOEXEC);
    c.result = ::memfd_create("result", MFD_CLOEXEC);
    if (c.out < 0 || c.err < 0 || c.result < 0) return false;
    std::vector<std::string> words = args.perFileArgs;
    // The file comes behind "--", so that a name that begins with a dash is not read as an option.
    words.insert(words.end(), {"--batch-child", "--", file});
    std::vector<char*> argv{const_cast<char*>("quorvel-cli")};
    // argv points into words, which must not change from here until the spawn.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The originals are close-on-exec, so the child keeps its output under 1 and 2. The result is
    // copied last: if c.out or c.err is itself descriptor 3, it has already been copied when 3 is
    // replaced.
    posix_spawn_file_actions_adddup2(&actions, c.out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, c.err, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, c.result, kResultFd);
    const int rc = ::posix_spawn(&c.pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

// Prints a child's block and gives its result.
FileResult finishChild(const CliArguments& args, bool many, const ListedFile& file, Child& c, ProgressBar& bar) {
    bar.erase();
    header(args, many, file.path);
    writeAll(stdout, readAll(c.out));
    const std::string err = readAll(c.err);
    const std::string tally = readAll(c.result);
    // The child is not told that its file was found in a folder, so it reports a missing undo file
    // as it would for a named one; that text is dropped here.
    const bool quiet = file.inFolder && tally.size() == 1 && static_cast<Tally>(tally[0]) == Tally::NoUndo;
    if (!quiet) writeAll(stderr, err);
    for (const int fd : {c.out, c.err, c.result}) {
        if (fd >= 0) ::close(fd);
    }
    // A status of -1 means that the child did not start or was ended by a signal, and a missing
    // tally byte that it ended before reporting. Either way the file counts as failed.
    if (c.status < 0 || tally.size() != 1) {
        printError(file.path, "the run of this file ended without a result (exit " + std::to_string(c.status) +
                             "); run it on its own to see why");
        return {kExitCannotWrite, Tally::Failed};
    }
    return {c.status, static_cast<Tally>(tally[0])};
}

// Runs the files N at a time in child processes; results in list order.
std::vector<FileResult> runParallel(const CliArguments& args, const std::vector<ListedFile>& files) {
    const unsigned jobs = args.jobs;
    std::vector<FileResult> results;
    std::vector<Child> children(files.size());
    std::map<pid_t, std::size_t> running;
    std::size_t next = 0, printed = 0;
    const bool many = files.size() > 1;
    // On a terminal, the share of the files done, between the blocks.
    ProgressBar bar(!args.json && ::isatty(STDOUT_FILENO) ? stdout : nullptr, 0);
    while (printed < files.size()) {
        while (!stopSignalled() && running.size() < jobs && next < files.size()) {
            const std::size_t i = next++;
            // A folder that could not be read gets no child; its pid of -1 makes the printing
            // below take it as done.
            if (!files[i].error.empty()) continue;
            if (!spawnChild(args, files[i].path, children[i])) {
                children[i].status = -1;
                children[i].pid = -1;
                continue;
            }
            running[children[i].pid] = i;
        }
        // Blocks in name order, as soon as every one before has been printed.
        while (printed < next && (children[printed].pid < 0 || !running.count(children[printed].pid))) {
            // With two jobs, if the second file ends first, printed stays 0 until the first has
            // ended too; then both blocks come out one after the other.
            const ListedFile& f = files[printed];
            results.push_back(f.error.empty() ? finishChild(args, many, f, children[printed], bar)
                                              : listError(f.path, f.error));
            ++printed;
            bar.show(std::int32_t(printed * 100 / files.size()));
        }
        if (running.empty()) {
            if (stopSignalled() || next >= files.size()) break;
            continue;
        }
        int raw = 0;
        const pid_t pid = ::waitpid(-1, &raw, 0);
        if (pid < 0) {
            // When a stop signal breaks the wait, it is passed on to the running children, and the
            // loop goes on reaping them so that their blocks are still printed.
            if (errno == EINTR && stopSignalled()) {
                for (const auto& [p, i] : running) ::kill(p, SIGTERM);
            }
            continue;
        }
        const auto it = running.find(pid);
        if (it == running.end()) continue;
        children[it->second].status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        running.erase(it);
    }
    return results;
}

std::vector<FileResult> runInProcess(const CliArguments& args, const std::vector<ListedFile>& files,
                                     const FileCommand& command) {
    std::vector<FileResult> results;
    const bool many = files.size() > 1;
    for (const ListedFile& f : files) {
        if (stopSignalled()) break;
        header(args, many, f.path);
        results.push_back(f.error.empty() ? command(f.path, f.inFolder) : listError(f.path, f.error));
    }
    return results;
}

}  // namespace

std::string tallyLine(Command command, const std::vector<Tally>& tallies, std::size_t listed) {
    const auto n = [&](Tally t) { return std::to_string(std::count(tallies.begin(), tallies.end(), t)); };
    std::string line = std::to_string(listed) + (listed == 1 ? " file: " : " files: ");
    if (command == Command::Undo) {
        line += n(Tally::Restored) + " restored, " + n(Tally::NoUndo) + " without undo file, " + n(Tally::Failed) +
                " failed";
    } else if (command == Command::Check) {
        line += n(Tally::Healthy) + " healthy, " + n(Tally::NeedsRepair) + " need repair, " + n(Tally::Failed) +
                " failed, " + n(Tally::NotAvi) + " not AVI";
    } else {
        const auto failed = std::count(tallies.begin(), tallies.end(), Tally::Failed) +
                            std::count(tallies.begin(), tallies.end(), Tally::NeedsRepair);
        line += n(Tally::Healthy) + " healthy, " + n(Tally::Repaired) + " repaired, " + std::to_string(failed) +
                " failed, " + n(Tally::NotAvi) + " not AVI";
    }
    const auto stopped = std::count(tallies.begin(), tallies.end(), Tally::Interrupted);
    if (stopped > 0) line += ", " + std::to_string(stopped) + " interrupted";
    // 5 files listed with 3 tallies give "2 not reached".
    if (listed > tallies.size()) line += ", " + std::to_string(listed - tallies.size()) + " not reached";
    return line;
}

int runBatch(const CliArguments& args, const FileCommand& command) {
    installStopSignals();
    // A child lists no folders and prints no heading or tally line, which are the parent's work.
    // It runs its one file, writes the tally as a single byte on descriptor 3 and ends with the
    // file's own status.
    if (args.batchChild) {
        const FileResult r = command(args.files.front(), false);
        const char tally = static_cast<char>(r.tally);
        (void)!::write(kResultFd, &tally, 1);
        return r.status;
    }
    const std::vector<ListedFile> files = listFiles(args.files, args.recursive);
    const std::vector<FileResult> results =
        args.jobs > 1 && files.size() > 1 ? runParallel(args, files) : runInProcess(args, files, command);
    int status = kExitOk;
    std::vector<Tally> tallies;
    for (std::size_t i = 0; i < results.size(); ++i) {
        tallies.push_back(results[i].tally);
        // undo of a folder: its files that were never repaired are no failure.
        if (files[i].inFolder && results[i].tally == Tally::NoUndo) continue;
        status = batchStatus(status, results[i].status);
    }
    // A stop leaves files without a result even when those done all went well, so the status has
    // to show it.
    if (results.size() < files.size()) status = batchStatus(status, kExitInterrupted);
    if (files.empty()) {
        std::fprintf(stderr, "quorvel-cli: no AVI file found in %s\n", args.files.size() == 1 ? args.files[0].c_str()
                                                                                                : "the folders given");
        return kExitMissing;
    }
    const bool many = files.size() > 1 || args.files.size() > 1;
    if (many && !args.json) std::fprintf(stderr, "%s\n", tallyLine(args.command, tallies, files.size()).c_str());
    return status;
}

}  // namespace quorvel::cli
