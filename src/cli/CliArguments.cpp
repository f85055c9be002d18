#include "cli/CliArguments.h"

namespace quorvel::cli {

std::string usageText() {
    return "Usage: quorvel-cli inspect [--json] FILE...\n"
           "       quorvel-cli check [--json] FILE...\n"
           "       quorvel-cli fix [--json] [--no-undo] [--dry-run] FILE...\n"
           "       quorvel-cli undo [--json] FILE...\n"
           "       quorvel-cli --help | --version\n"
           "\n"
           "inspect  shows whether each FILE is an AVI file and how long its video is.\n"
           "check    works out what a repair of each FILE would change, and writes nothing\n"
           "         (fix --dry-run does the same).\n"
           "fix      rebuilds the idx1 index of each FILE in place and corrects its header\n"
           "         counts. The temporary index ~temp.idx is made in the current directory.\n"
           "         The old bytes go to FILE.undo first (not with --no-undo); deleting\n"
           "         FILE.undo accepts the repair.\n"
           "undo     puts each FILE back as it was before its first repair and removes\n"
           "         FILE.undo.\n"
           "\n"
           "--json prints one JSON object per FILE, each on a line of its own (JSON Lines).\n"
           "Use -- before file names that begin with a dash.\n"
           "\n"
           "Exit status: 0 success (check: healthy); 1 inspect: some file has no video,\n"
           "check: a repair is needed, fix: the repair failed or did not start, undo: the\n"
           "file was not restored; 2 usage error; 3 fix, check: a file is not an AVI file\n"
           "with video (left untouched), check: or cannot be repaired; 130 fix, check:\n"
           "interrupted (the file is left as it was).\n";
}

CliArguments parseArguments(const std::vector<std::string>& args) {
    CliArguments out;
    if (args.empty()) {
        out.error = "missing command";
        return out;
    }
    const std::string& first = args[0];
    if (first == "--help" || first == "-h" || first == "help") {
        out.command = Command::Help;
        return out;
    }
    if (first == "--version" || first == "-V") {
        out.command = Command::Version;
        return out;
    }
    Command command;
    if (first == "inspect") {
        command = Command::Inspect;
    } else if (first == "fix") {
        command = Command::Fix;
    } else if (first == "check") {
        command = Command::Check;
    } else if (first == "undo") {
        command = Command::Undo;
    } else {
        out.error = "unknown command '" + first + "'";
        return out;
    }
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a == "--json") {
            out.json = true;
        } else if (!optionsEnded && a == "--no-undo" && first == "fix") {
            out.noUndo = true;
        } else if (!optionsEnded && a == "--dry-run" && (command == Command::Fix || command == Command::Check)) {
            command = Command::Check;
        } else if (!optionsEnded && (a == "--help" || a == "-h")) {
            out.command = Command::Help;
            return out;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            out.error = "unknown option '" + a + "'";
            return out;
        } else {
            out.files.push_back(a);
        }
    }
    if (out.files.empty()) {
        out.error = "no FILE given";
        return out;
    }
    out.command = command;
    return out;
}

}  // namespace quorvel::cli
