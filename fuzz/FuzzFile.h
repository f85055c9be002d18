#pragma once
// The fuzz input as a real file: the inspection and the rebuild open files by
// name. The file lives in a private folder (on tmpfs when there is one, so
// that the commit's sync costs nothing), which goes away when the fuzzer ends,
// also when it stops on a finding.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::fuzz {

class FuzzFile {
public:
    // Makes the folder; aborts when it cannot.
    FuzzFile();
    ~FuzzFile();

    // Replaces the file's content with the input.
    void write(const std::uint8_t* data, std::size_t size);
    // The file's current size and content.
    [[nodiscard]] std::string read() const;

    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] const std::string& folder() const noexcept { return folder_; }

private:
    std::string folder_;
    std::string path_;
};

// Makes a folder the current directory for its life ("~temp.idx" goes into
// the current directory); libFuzzer reads its corpus by relative names, so the
// fuzzer must be back where it started between runs.
class InFolder {
public:
    explicit InFolder(const std::string& folder);
    ~InFolder();
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    int previous_;
};

// Aborts, so that libFuzzer reports the input, when `ok` is false.
void check(bool ok, const char* what);

}  // namespace quorvel::fuzz
