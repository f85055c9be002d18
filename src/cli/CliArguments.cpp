#include "cli/CliArguments.h"

#include "header/DataOptionText.h"

#include <utility>

namespace quorvel::cli {

std::string usageText() {
    return "Usage: quorvel-cli inspect [--json] FILE...\n"
           "       quorvel-cli check [--json] [--keep-sync] FILE...\n"
           "       quorvel-cli fix [--json] [--no-undo] [--dry-run] [--keep-sync] [HEADER OPTIONS] FILE...\n"
           "       quorvel-cli fix [HEADER OPTIONS] --output NEW.avi FILE\n"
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
           "--keep-sync keeps audio and video in sync where invalid data lies between\n"
           "two chunks: what it held (from the old index, a wrong size field, or an\n"
           "estimate) stands in the new index and in its place as empty video frames and\n"
           "silence; a chunk whose size field is wrong is kept at its true size.\n"
           "--json prints one JSON object per FILE, each on a line of its own (JSON Lines).\n"
           "A recording whose header is lost (a blank or garbled head in front of its\n"
           "data chunks) gets a new one; check tells what it needs. HEADER OPTIONS:\n"
           "  --reference GOOD.avi   take the header of a healthy recording of the same\n"
           "                         device and settings\n"
           "  --fps RATE             the frame rate (25, 29.97, 30000/1001) where the\n"
           "                         data carries none\n"
           "  --audio pcm:RATE:CHANNELS:BITS   the format of PCM audio\n"
           "  --audio aac:RATE:CHANNELS        AAC-LC audio of that rate and channels\n"
           "  --output NEW.avi       write the repaired recording to NEW.avi (needed when\n"
           "                         there is no room for a header in front of the data)\n"
           "\n"
           "Use -- before file names that begin with a dash.\n"
           "\n"
           "Exit status: 0 success (check: healthy); 1 inspect: some file has no video,\n"
           "check: a repair is needed, fix: the repair failed or did not start, undo: the\n"
           "file was not restored; 2 usage error; 3 fix, check: a file is not an AVI file\n"
           "with video (left untouched), check: or cannot be repaired; 130 fix, check:\n"
           "interrupted (the file is left as it was).\n";
}

namespace {

// A header option and its value (the next argument, or behind '='); false
// when `a` is none. What is wrong goes to out.status.
bool takeHeaderOption(const std::vector<std::string>& args, std::size_t& i, bool fix, CliArguments& out) {
    const std::string& a = args[i];
    const std::size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    if (name != "--reference" && name != "--fps" && name != "--audio" && !(fix && name == "--output")) return false;
    std::string value;
    if (eq != std::string::npos) {
        value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
        value = args[++i];
    } else {
        out.status = Status::failure("option '" + name + "' needs a value");
        return true;
    }
    if (name == "--reference") {
        out.headerSource.referencePath = value;
    } else if (name == "--output") {
        out.output = value;
    } else if (name == "--fps") {
        out.headerSource.data.fps = header::parseFrameRate(value);
        if (!out.headerSource.data.fps) {
            out.status = Status::failure("--fps: '" + value + "' is no frame rate (25, 29.97, 30000/1001)");
        }
    } else {
        if (!header::parseAudioFormat(value, out.headerSource.data)) {
            out.status = Status::failure("--audio: '" + value + "' is not pcm:RATE:CHANNELS:BITS or aac:RATE:CHANNELS");
        }
    }
    if (out.status.ok() && value.empty()) out.status = Status::failure("option '" + name + "' needs a value");
    return true;
}

// `out` as a usage error: what is wrong, for the user.
[[nodiscard]] CliArguments usageError(CliArguments& out, std::string what) {
    out.status = Status::failure(std::move(what));
    return std::move(out);
}

}  // namespace

CliArguments parseArguments(const std::vector<std::string>& args) {
    CliArguments out;
    if (args.empty()) return usageError(out, "missing command");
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
        return usageError(out, "unknown command '" + first + "'");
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
        } else if (!optionsEnded && a == "--keep-sync" && (command == Command::Fix || command == Command::Check)) {
            out.keepSync = true;
        } else if (!optionsEnded && a == "--dry-run" && (command == Command::Fix || command == Command::Check)) {
            command = Command::Check;
        } else if (!optionsEnded && (command == Command::Fix || command == Command::Check) &&
                   takeHeaderOption(args, i, command == Command::Fix, out)) {
            if (!out.status.ok()) return out;
        } else if (!optionsEnded && (a == "--help" || a == "-h")) {
            out.command = Command::Help;
            return out;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            return usageError(out, "unknown option '" + a + "'");
        } else {
            out.files.push_back(a);
        }
    }
    if (out.files.empty()) return usageError(out, "no FILE given");
    if (!out.output.empty() && (out.files.size() != 1 || command != Command::Fix)) {
        return usageError(out, command == Command::Fix ? "--output takes one FILE"
                                                       : "--output does not go with --dry-run");
    }
    out.command = command;
    return out;
}

}  // namespace quorvel::cli
