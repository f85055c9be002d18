#include "cli/CliArguments.h"

#include <charconv>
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

[[nodiscard]] bool parseUnsigned(std::string_view text, std::uint32_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// "25", "29.97" (as 2997/100) or "30000/1001".
[[nodiscard]] std::optional<header::Rational> parseRate(const std::string& text) {
    header::Rational r;
    const std::size_t slash = text.find('/');
    const std::size_t dot = text.find('.');
    if (slash != std::string::npos) {
        if (!parseUnsigned(std::string_view(text).substr(0, slash), r.num) ||
            !parseUnsigned(std::string_view(text).substr(slash + 1), r.den)) {
            return std::nullopt;
        }
    } else if (dot != std::string::npos) {
        const std::string digits = text.substr(0, dot) + text.substr(dot + 1);
        const std::size_t decimals = text.size() - dot - 1;
        if (decimals == 0 || decimals > 4 || !parseUnsigned(digits, r.num)) return std::nullopt;
        r.den = 1;
        for (std::size_t i = 0; i < decimals; ++i) r.den *= 10;
    } else {
        if (!parseUnsigned(text, r.num)) return std::nullopt;
        r.den = 1;
    }
    if (r.num == 0 || r.den == 0 || r.num / r.den > 1000) return std::nullopt;
    return r;
}

// "pcm:48000:2:16".
[[nodiscard]] std::optional<header::PcmFormat> parsePcm(const std::string& text) {
    if (text.rfind("pcm:", 0) != 0) return std::nullopt;
    header::PcmFormat f;
    const std::string_view rest = std::string_view(text).substr(4);
    const std::size_t a = rest.find(':');
    const std::size_t b = a == std::string_view::npos ? a : rest.find(':', a + 1);
    if (b == std::string_view::npos || !parseUnsigned(rest.substr(0, a), f.sampleRate) ||
        !parseUnsigned(rest.substr(a + 1, b - a - 1), f.channels) || !parseUnsigned(rest.substr(b + 1), f.bitsPerSample)) {
        return std::nullopt;
    }
    const bool bitsOk = f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32;
    if (f.sampleRate < 1000 || f.sampleRate > 384000 || f.channels == 0 || f.channels > 8 || !bitsOk) return std::nullopt;
    return f;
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
        out.headerSource.data.fps = parseRate(value);
        if (!out.headerSource.data.fps) {
            out.status = Status::failure("--fps: '" + value + "' is no frame rate (25, 29.97, 30000/1001)");
        }
    } else {
        out.headerSource.data.pcm = parsePcm(value);
        if (!out.headerSource.data.pcm) {
            out.status = Status::failure("--audio: '" + value + "' is not pcm:RATE:CHANNELS:BITS");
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
