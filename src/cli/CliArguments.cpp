#include "cli/CliArguments.h"

namespace quorvel::cli {

std::string usageText() {
    return "Usage: quorvel-cli inspect [--json] FILE...\n"
           "       quorvel-cli fix FILE...\n"
           "       quorvel-cli --help | --version\n"
           "\n"
           "inspect  shows whether each FILE is an AVI file and how long its video is.\n"
           "fix      rebuilds the idx1 index of each FILE in place and corrects its header\n"
           "         counts. The temporary index ~temp.idx is made in the current directory.\n"
           "\n"
           "Use -- before file names that begin with a dash.\n"
           "\n"
           "Exit status: 0 success; 1 inspect: some file has no video, fix: the repair\n"
           "failed; 2 usage error; 3 fix: a file is not an AVI file with video (left\n"
           "untouched); 130 fix: interrupted (the file is left as it was).\n";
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
    } else {
        out.error = "unknown command '" + first + "'";
        return out;
    }
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a == "--json" && command == Command::Inspect) {
            out.json = true;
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
