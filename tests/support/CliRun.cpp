/*
 * Runs the command-line tool as a process and judges a repaired file by exit status, printed lines
 * and the undo file beside it. brokenCliPromise drives check, a second fix and undo through
 * runCli, in that order, and returns at the first broken promise. Undo has to come last because it
 * replaces the repaired bytes that the earlier steps compare.
 */
#include "support/CliRun.h"

#include <filesystem>
#include <sstream>

#include "rebuild/undo/UndoName.h"
#include "support/RepairPromises.h"
#include "support/TempDir.h"

namespace quorvel::test {

CliRun runCli(const std::string& command, const std::string& file) {
    CliRun run;
    // The two paths are quoted for the shell but the command is not, so it must be a plain word.
    const std::string out =
        commandOutput(shellQuote(QUORVEL_CLI_PATH) + " " + command + " " + shellQuote(file), &run.status);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    return run;
}

std::optional<std::uint64_t> checkedByteCount(const CliRun& check) {
    const std::string prefix = "Bytes a repair would write differently: ";
    for (const std::string& l : check.lines) {
        // rfind from position 0 can match only at the start of the line.
        if (l.rfind(prefix, 0) == 0) return std::stoull(l.substr(prefix.size()));
    }
    return std::nullopt;
}

namespace {

[[nodiscard]] std::string joined(const CliRun& run) {
    std::string out;
    for (const std::string& l : run.lines) out += (out.empty() ? "" : " | ") + l;
    return out;
}

}  // namespace

std::string brokenCliPromise(const std::string& path, const Bytes& input) {
    // Read before the check runs, so the later comparison also finds bytes that the check itself
    // changed.
    const Bytes repaired = readFile(path);
    const CliRun check = runCli("check", path);
    if (check.status != 0 || check.lines.empty() || check.lines.back() != "Verdict: healthy") {
        return "quorvel-cli check of the repaired file: exit " + std::to_string(check.status) + ": " + joined(check);
    }
    // A missing line gives nullopt, which differs from 0 and so fails as well.
    if (checkedByteCount(check) != std::optional<std::uint64_t>(0)) {
        return "quorvel-cli check of the repaired file: bytes would change: " + joined(check);
    }
    const std::string undoName = rebuild::undoFileName(path);
    const bool kept = std::filesystem::exists(undoName);
    if (repaired == input && kept) return "an undo file beside a file quorvel-cli fix did not change";
    const Bytes undoBefore = kept ? readFile(undoName) : Bytes{};
    const CliRun again = runCli("fix", path);
    if (again.status != 0 || again.lines.empty() || again.lines.back() != "Fixed OK") {
        return "the second quorvel-cli fix: exit " + std::to_string(again.status) + ": " + joined(again);
    }
    if (std::string changed = changedBytes(repaired, readFile(path)); !changed.empty()) return changed;
    // The undo file is read only if it existed before, and by then the first comparison has shown
    // that it still does.
    if (kept != std::filesystem::exists(undoName) || (kept && readFile(undoName) != undoBefore)) {
        return "the second quorvel-cli fix, which changed nothing, changed the undo file";
    }
    // An unchanged file has no undo file, as tested above, so there is nothing to undo.
    if (repaired == input) return {};
    const CliRun undo = runCli("undo", path);
    if (undo.status != 0) return "quorvel-cli undo: exit " + std::to_string(undo.status) + ": " + joined(undo);
    if (readFile(path) != input) return "quorvel-cli undo did not give the input back";
    if (std::filesystem::exists(rebuild::undoFileName(path))) return "quorvel-cli undo left its undo file";
    return {};
}

}  // namespace quorvel::test
