#pragma once
// A fresh folder for one file-system test, made the current directory for the
// test's life (the rebuild puts "~temp.idx" there) and removed afterwards.

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    [[nodiscard]] std::string file(const std::string& name) const { return (path_ / name).string(); }
    // The names left in the folder, sorted.
    [[nodiscard]] std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// Runs a shell command; returns its exit status (-1 when it could not run).
int runCommand(const std::string& command);
// Runs a shell command and returns what it printed on stdout.
std::string commandOutput(const std::string& command, int* status = nullptr);
// Quotes a string for the shell.
std::string shellQuote(const std::string& s);
[[nodiscard]] bool haveFfmpeg();

}  // namespace quorvel::test
