/*
 * Gives a test its own folder and runs shell commands for it. The constructor changes the current
 * directory of the whole process, so nested objects must end in the reverse order of their
 * creation, and the destructor moves back out before it deletes the folder. Both command helpers
 * turn a wait status into a shell-style exit code.
 */
#include "support/TempDir.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <vector>

namespace quorvel::test {

TempDir::TempDir() : previous_(std::filesystem::current_path()) {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    // Make everything removable again (tests take write bits away).
    runCommand("chmod -R u+rwx " + shellQuote(path_.string()) + " 2>/dev/null");
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int runCommand(const std::string& command) {
    const int rc = std::system(command.c_str());
    if (rc == -1) return -1;
    // A command killed by signal 9 gives 128 + 9 = 137.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

std::string commandOutput(const std::string& command, int* status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int rc = ::pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
    return out;
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

bool haveFfmpeg() { return runCommand("ffmpeg -version >/dev/null 2>&1") == 0; }

}  // namespace quorvel::test
