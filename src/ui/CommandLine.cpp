/*
 * Answers the program's arguments with text and an exit status, or with nothing when the start may
 * go on. The three scans walk argv from index 1, end at "--" and return at the first argument that
 * settles the matter. infoOption() has to be asked before the other two, since both of them report
 * --help and --version as unknown.
 */
#include "ui/CommandLine.h"

#include <array>
#include <string_view>

#include "base/Version.h"

namespace quorvel::ui {

namespace {

// A lone "-" is no option, and an empty argument fails the size test before a[0] is read.
bool isOption(std::string_view a) { return a.size() > 1 && a[0] == '-'; }

CommandLineAnswer unknown(std::string_view a) {
    return CommandLineAnswer{2, {}, "quorvel: unknown option '" + std::string(a) + "' (see quorvel --help)\n"};
}

// The toolkit's own options, with one dash or two; those of the first group take a value
// (the next argument, or behind '=').
constexpr std::array<std::string_view, 14> kToolkitWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "style", "stylesheet",
    "session", "display", "geometry", "title", "name", "dialogs", "fontengine"};
constexpr std::array<std::string_view, 5> kToolkitFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view n : names) {
        if (n == name) return true;
    }
    return false;
}

}  // namespace

std::string usageText() {
    return "usage: quorvel [FILE.avi]\n"
           "The window that checks and repairs AVI recordings: type or browse to a file,\n"
           "or drop files or a folder on it. For scripts and batch work: quorvel-cli --help.\n"
           "\n"
           "  -h, --help     show this text and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "The toolkit's own options (such as -platform offscreen) are taken as well.\n";
}

std::optional<CommandLineAnswer> infoOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") break;
        if (a == "--help" || a == "-h") return CommandLineAnswer{0, usageText(), {}};
        if (a == "--version") return CommandLineAnswer{0, std::string("quorvel ") + kProgramVersion + "\n", {}};
    }
    return std::nullopt;
}

std::optional<CommandLineAnswer> foreignOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") break;
        if (!isOption(a)) continue;
        // Strips one dash or two, so "--style=x" and "-style=x" both come down to "style" once the
        // part from '=' on is cut off.
        std::string_view name = a.substr(a.rfind("--", 0) == 0 ? 2 : 1);
        const std::size_t eq = name.find('=');
        const bool valueBehind = eq != std::string_view::npos;
        name = name.substr(0, eq);
        if (among(kToolkitWithValue, name)) {
            // Steps over the value, so that in "-title -x" the "-x" is not judged as an option. As
            // the last argument, the option just ends the loop.
            if (!valueBehind) ++i;
        } else if (!among(kToolkitFlags, name)) {
            return unknown(a);
        }
    }
    return std::nullopt;
}

std::optional<CommandLineAnswer> unknownOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") break;
        // No toolkit list is consulted here, so a toolkit option still in argv is reported as
        // well.
        if (isOption(a)) return unknown(a);
    }
    return std::nullopt;
}

}  // namespace quorvel::ui
