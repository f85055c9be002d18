/*
 * Turns the command line into a CliArguments: the first word picks help, version or a command, and
 * the rest are files and options checked against what that command takes. The option parsers share
 * the index i and move it onto a value they consume. They return whether the option is known and
 * put a bad value into out.status, which parseArguments looks at after each argument and turns
 * into a usage error. Along the way perFileArgs collects the words that a child process working on
 * one file has to be given again.
 */
#include "cli/CliArguments.h"

#include "header/DataOptionText.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace quorvel::cli {

namespace {

// The whole text must be the number: "4x", "-1", an empty text and a value beyond 32 bits are
// refused.
[[nodiscard]] bool parseUnsigned(std::string_view text, std::uint32_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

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
        // Advancing i keeps the caller's loop from taking the value as a file.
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
    // Catches "--reference=" and "--output=", whose values nothing above checks; an empty output
    // would otherwise read as not given.
    if (out.status.ok() && value.empty()) out.status = Status::failure("option '" + name + "' needs a value");
    return true;
}

// `out` as a usage error: what is wrong, for the user.
[[nodiscard]] CliArguments usageError(CliArguments& out, std::string what) {
    out.command = Command::UsageError;
    // The text is taken as a copy, since parseArguments passes the message held in out itself,
    // which is replaced here.
    out.status = Status::failure(std::move(what));
    return std::move(out);
}

// The options each command takes, beyond --json, --help and the header options.
struct CommandDoc {
    const char* name;
    Command command;
    bool folders;        // DIR, -r, -j
    bool headerOptions;  // --reference, --fps, --audio
};

constexpr CommandDoc kCommands[] = {
    {"inspect", Command::Inspect, false, false},
    {"check", Command::Check, true, true},
    {"fix", Command::Fix, true, true},
    {"undo", Command::Undo, true, false},
};

// The value of option a: behind '=' or the next argument.
[[nodiscard]] bool optionValue(const std::vector<std::string>& args, std::size_t& i, std::string& value) {
    // An empty value gives false too. The next argument is taken even if it begins with a dash, so
    // "-j --json" then fails as a number.
    const std::size_t eq = args[i].find('=');
    if (eq != std::string::npos) {
        value = args[i].substr(eq + 1);
    } else if (i + 1 < args.size()) {
        value = args[++i];
    } else {
        return false;
    }
    return !value.empty();
}

// One option of a command; false when it is not one. What is wrong goes to out.status.
bool takeOption(const CommandDoc& doc, const std::vector<std::string>& args, std::size_t& i, bool& dryRun,
                CliArguments& out) {
    const std::string& a = args[i];
    const std::string name = a.substr(0, a.find('='));
    const bool fix = doc.command == Command::Fix;
    if (a == "--json") {
        out.json = true;
    } else if (fix && a == "--no-undo") {
        out.noUndo = true;
    } else if (doc.headerOptions && a == "--keep-sync") {
        out.keepSync = true;
    } else if (fix && a == "--dry-run") {
        dryRun = true;
    } else if (doc.folders && (a == "-r" || a == "--recursive")) {
        out.recursive = true;
        return true;  // not for a run of one file
    } else if (doc.folders && (name == "-j" || name == "--jobs" || (a.rfind("-j", 0) == 0 && a.size() > 2))) {
        std::string value;
        // "-j4" carries its number in the same word; "-j=4", "-j 4" and "--jobs=4" go through
        // optionValue.
        if (a.rfind("-j", 0) == 0 && a.size() > 2 && a[2] != '=') {
            value = a.substr(2);
        } else if (!optionValue(args, i, value)) {
            out.status = Status::failure("option '" + name + "' needs a value");
            return true;
        }
        std::uint32_t n = 0;
        if (!parseUnsigned(value, n) || n == 0 || n > 256) {
            out.status = Status::failure("-j: '" + value + "' is no number of jobs (1 to 256)");
        }
        out.jobs = n;
        return true;  // not for a run of one file
    } else if (fix && name == "--log") {
        std::string value;
        if (!optionValue(args, i, value) || (value != "full" && value != "short")) {
            out.status = Status::failure("--log takes full or short");
            return true;
        }
        out.everyLogLine = value == "full";
        // Passed on as one word whichever way it was given, so "--log full" becomes "--log=full".
        out.perFileArgs.push_back("--log=" + value);
        return true;
    } else if (doc.headerOptions) {
        const std::size_t from = i;
        if (!takeHeaderOption(args, i, fix, out)) return false;
        // i may have moved to the value: "--fps 25" passes on two words, "--fps=25" one.
        for (std::size_t k = from; k <= i; ++k) out.perFileArgs.push_back(args[k]);
        return true;
    } else {
        return false;
    }
    out.perFileArgs.push_back(a);
    return true;
}

// What the options given together cannot do, whatever their order.
[[nodiscard]] std::string conflicts(const CliArguments& out, bool dryRun) {
    // Each conflict looked for here involves --output, so without it there is nothing to report.
    if (out.output.empty()) return {};
    if (dryRun) return "--output does not go with --dry-run";
    if (out.recursive || out.jobs > 1 || out.files.size() != 1) return "--output takes one FILE";
    return {};
}

}  // namespace

CliArguments parseArguments(const std::vector<std::string>& args) {
    CliArguments out;
    if (args.empty()) return usageError(out, "missing command");
    const std::string& first = args[0];
    if (first == "--help" || first == "-h" || first == "help") {
        out.command = Command::Help;
        if (first == "help" && args.size() > 1) out.helpTopic = args[1];
        if (args.size() > 2) return usageError(out, "help takes one topic");
        if (helpText(out.helpTopic).empty()) return usageError(out, "no help on '" + out.helpTopic + "'");
        return out;
    }
    if (first == "--version" || first == "-V") {
        out.command = Command::Version;
        return out;
    }
    const CommandDoc* doc = nullptr;
    for (const CommandDoc& d : kCommands) {
        if (first == d.name) doc = &d;
    }
    if (!doc) return usageError(out, "unknown command '" + first + "'");
    // A child parses these words with this same function, so the command has to come first.
    out.perFileArgs.push_back(first);
    bool optionsEnded = false;
    bool dryRun = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-", an empty argument and, behind "--", whatever follows count as files.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out.files.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            // Help wins over what follows it and over a missing FILE, but a wrong option in front
            // of it has already returned as an error.
            out.command = Command::Help;
            out.helpTopic = doc->name;
            return out;
        } else if (a == "--batch-child") {
            out.batchChild = true;
        } else if (!takeOption(*doc, args, i, dryRun, out)) {
            return usageError(out, "unknown option '" + a + "' for " + doc->name);
        }
        // The parse ends at the first bad value, so the user reads of one mistake at a time.
        if (!out.status.ok()) return usageError(out, out.status.message());
    }
    if (out.files.empty()) return usageError(out, std::string(doc->name) + ": no FILE given");
    if (const std::string what = conflicts(out, dryRun); !what.empty()) return usageError(out, what);
    // A dry run is parsed with the options of fix and then run as a check. perFileArgs keeps "fix"
    // and "--dry-run", so a child that parses them comes to the same command.
    out.command = dryRun ? Command::Check : doc->command;
    return out;
}

}  // namespace quorvel::cli
